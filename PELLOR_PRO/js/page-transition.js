/*
 * A page-turning animation across real navigations (`PageTransition`). The
 * page being left plays the cover half and then navigates; the page that
 * loads reads the direction from session storage and plays the reveal half.
 * A forward turn sweeps left to right, a back turn right to left. Under
 * reduced motion nothing is shown and navigation is immediate.
 *
 *   PageTransition.goForward(url)   PageTransition.goBack(url)
 *   PageTransition.bind()           wires a[data-pt-forward], a[data-pt-back] not yet wired (safe to repeat)
 */
(function () {
  'use strict';

  var KEY = 'pellorPageTransitionDir';
  var NAVIGATE_AFTER_MS = 460; // the cover takes 520 ms: almost in place when the next page starts
  var HALF_MS = 520;

  var CSS =
    '.pt-overlay{position:fixed;inset:0;z-index:99999;pointer-events:none;visibility:hidden;' +
    'background:linear-gradient(120deg,#fbfbfd 0%,#f3f5f1 55%,#e9ede7 100%);transform:scaleX(0)}' +
    '.pt-overlay::before{content:"";position:absolute;top:0;bottom:0;width:26px}' +
    '.pt-overlay.pt-forward::before{right:0;box-shadow:inset -26px 0 26px -18px rgba(22,51,47,.22)}' +
    '.pt-overlay.pt-back::before{left:0;box-shadow:inset 26px 0 26px -18px rgba(22,51,47,.22)}' +
    '.pt-overlay.pt-covered{visibility:visible;transform:perspective(1600px) scaleX(1)}' +
    '.pt-overlay.pt-cover-forward,.pt-overlay.pt-reveal-forward,.pt-overlay.pt-cover-back,.pt-overlay.pt-reveal-back{' +
    'visibility:visible;animation-duration:' + HALF_MS + 'ms;animation-timing-function:cubic-bezier(.5,0,.25,1);animation-fill-mode:both}' +
    '.pt-overlay.pt-cover-forward{transform-origin:left center;animation-name:pt-cover-forward}' +
    '.pt-overlay.pt-reveal-forward{transform-origin:right center;animation-name:pt-reveal-forward}' +
    '.pt-overlay.pt-cover-back{transform-origin:right center;animation-name:pt-cover-back}' +
    '.pt-overlay.pt-reveal-back{transform-origin:left center;animation-name:pt-reveal-back}' +
    '@keyframes pt-cover-forward{0%{transform:perspective(1600px) scaleX(0) rotateY(0deg)}' +
    '55%{transform:perspective(1600px) scaleX(1.02) rotateY(-3deg)}100%{transform:perspective(1600px) scaleX(1) rotateY(0deg)}}' +
    '@keyframes pt-reveal-forward{0%{transform:perspective(1600px) scaleX(1) rotateY(0deg)}' +
    '40%{transform:perspective(1600px) scaleX(.42) rotateY(5deg)}100%{transform:perspective(1600px) scaleX(0) rotateY(0deg)}}' +
    '@keyframes pt-cover-back{0%{transform:perspective(1600px) scaleX(0) rotateY(0deg)}' +
    '55%{transform:perspective(1600px) scaleX(1.02) rotateY(3deg)}100%{transform:perspective(1600px) scaleX(1) rotateY(0deg)}}' +
    '@keyframes pt-reveal-back{0%{transform:perspective(1600px) scaleX(1) rotateY(0deg)}' +
    '40%{transform:perspective(1600px) scaleX(.42) rotateY(-5deg)}100%{transform:perspective(1600px) scaleX(0) rotateY(0deg)}}';

  function reducedMotion() {
    try { return !!(window.matchMedia && window.matchMedia('(prefers-reduced-motion: reduce)').matches); } catch (e) { return false; }
  }

  function ensureStyles() {
    if (document.getElementById('ptStyles')) return;
    var st = document.createElement('style');
    st.id = 'ptStyles';
    st.textContent = CSS;
    (document.head || document.documentElement).appendChild(st);
  }

  function overlay() {
    ensureStyles();
    var el = document.getElementById('ptOverlay');
    if (!el) {
      el = document.createElement('div');
      el.id = 'ptOverlay';
      el.className = 'pt-overlay';
      el.setAttribute('aria-hidden', 'true');
      (document.body || document.documentElement).appendChild(el);
    }
    return el;
  }

  function navigate(url) { window.location.href = url; }

  function go(url, direction) {
    if (!url) return;
    if (reducedMotion()) { navigate(url); return; }
    var el = overlay();
    el.className = 'pt-overlay pt-' + direction + ' pt-cover-' + direction;
    try { window.sessionStorage.setItem(KEY, direction); } catch (e) { /* the next page then plays nothing */ }
    setTimeout(function () { navigate(url); }, NAVIGATE_AFTER_MS);
  }

  function arrive() {
    var dir = null;
    try {
      dir = window.sessionStorage.getItem(KEY);
      window.sessionStorage.removeItem(KEY);
    } catch (e) { dir = null; }
    if ((dir !== 'forward' && dir !== 'back') || reducedMotion()) return;
    var el = overlay();
    el.className = 'pt-overlay pt-' + dir + ' pt-covered';
    window.requestAnimationFrame(function () {
      el.addEventListener('animationend', function done() {
        el.removeEventListener('animationend', done);
        el.className = 'pt-overlay';
      });
      el.className = 'pt-overlay pt-' + dir + ' pt-reveal-' + dir;
    });
  }

  function onClick(direction) {
    return function (ev) {
      if (ev.defaultPrevented || ev.button !== 0 || ev.ctrlKey || ev.shiftKey || ev.altKey || ev.metaKey) return;
      var a = ev.currentTarget;
      var target = (a.getAttribute('target') || '').toLowerCase();
      if (target && target !== '_self') return;
      ev.preventDefault();
      go(a.href, direction);
    };
  }

  function bind() {
    var links = document.querySelectorAll('a[data-pt-forward], a[data-pt-back]');
    Array.prototype.forEach.call(links, function (a) {
      if (a.__ptWired) return;
      a.__ptWired = true;
      a.addEventListener('click', onClick(a.hasAttribute('data-pt-forward') ? 'forward' : 'back'));
    });
  }

  window.PageTransition = {
    goForward: function (url) { go(url, 'forward'); },
    goBack: function (url) { go(url, 'back'); },
    bind: bind,
  };

  function start() { arrive(); bind(); }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();
