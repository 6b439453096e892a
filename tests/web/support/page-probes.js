'use strict';
/*
 * Probes of the pages' script policy, shared by the tests in Chromium and in the real webview.
 *   const { PAGES, insertHostileText, loadCheckedScripts } = require('./support/page-probes');
 *   PAGES                  [{ file, signedIn, ready }]: each built page, and a function (run in the
 *                          page, seeing only its globals) that holds once the page's own scripts have run
 *   insertHostileText      a function to run inside a page (page.evaluate, or its source text through
 *                          WebDriver): it puts into the page what a remote text could carry, bypassing
 *                          every escaping: an <img> with an onerror handler through innerHTML, a <script>
 *                          through a parsed fragment (the way that runs scripts) and a script element
 *                          with inline text. It answers { ran: [what ran], refused: [directives reported
 *                          by securitypolicyviolation] } once all three have either run or been refused.
 *   loadCheckedScripts     a function to run inside a page with a list of { src, integrity }: adds each
 *                          as js/api.js adds the push SDK and answers, per script, the directives that
 *                          refused it ([] when the policy let it through), or ['loaded'].
 *   insertFrame            a function to run inside a page with an address: adds an <iframe> of it the
 *                          way slipped markup would and answers { refused: [directives], loaded } once the
 *                          policy refused it or the frame's document has loaded.
 */

const PAGES = [
  { file: 'welcome.html', signedIn: false, ready: () => document.getElementById('wlFeatures').href === 'https://pellor.app/features' },
  { file: 'login.html', signedIn: false, ready: () => /\/privacy$/.test(document.getElementById('siPrivacy').href) },
  { file: 'index.html', signedIn: true, ready: () => !!document.querySelector('.pk-sidebar') && document.querySelector('.pk-title').textContent === 'Dashboard' },
  { file: 'pos.html', signedIn: true, ready: () => document.querySelectorAll('#posProducts .pos-row').length > 0 },
  { file: 'settings.html', signedIn: true,
    ready: () => document.querySelector('.pk-title').textContent === 'Settings' && document.querySelectorAll('#channelList .st-row').length === 5 },
  { file: 'wholesale.html', signedIn: true, ready: () => !!document.querySelector('.pk-sidebar') && document.querySelector('.pk-title').textContent === 'Wholesale' },
  { file: 'wholesale-customer-new.html', signedIn: true,
    ready: () => !!document.querySelector('.pk-sidebar') && document.querySelector('.pk-title').textContent === 'Add wholesale customer' },
  { file: 'wholesale-invoice-new.html', signedIn: true,
    ready: () => !!document.querySelector('.pk-sidebar') && document.querySelector('.pk-title').textContent === 'Create invoice' },
  { file: 'inventory.html', signedIn: true,
    ready: () => document.querySelector('.pk-title').textContent === 'Inventory' && !!document.querySelector('#invBody .inv-row') },
  { file: 'add-stock.html', signedIn: true,
    ready: () => document.querySelector('.pk-title').textContent === 'Add Stock' && document.getElementById('supplier').options.length > 1 },
  { file: 'item-request.html', signedIn: true,
    ready: () => document.querySelector('.pk-title').textContent === 'Create New Item' && !/Loading/.test(document.getElementById('history').textContent) },
  { file: 'orders-full.html', signedIn: true,
    ready: () => document.querySelector('.pk-title').textContent === 'Orders' && !/Loading/.test(document.getElementById('ordList').textContent) },
  { file: 'stocktake.html', signedIn: true,
    ready: () => document.querySelector('.pk-title').textContent === 'Stock take' && !!document.querySelector('#stBody tr.st-row') },
  { file: 'staff.html', signedIn: true,
    ready: () => document.querySelector('.pk-title').textContent === 'Staff' && !!document.querySelector('#staffBody .st-row') },
  { file: 'staff-detail.html', signedIn: true,
    ready: () => !!document.querySelector('.pk-sidebar') && document.getElementById('detailSub').textContent === 'No staff id given.' },
  { file: 'create-grn.html', signedIn: true,
    ready: () => document.querySelector('.pk-title').textContent === 'Create GRN' && document.getElementById('supplier').options.length > 1 },
  { file: 'grn-history.html', signedIn: true,
    ready: () => document.querySelector('.pk-title').textContent === 'Receiving history' && !!document.querySelector('#ghBody .gh-row') },
  { file: 'catalogue-copy.html', signedIn: true,
    ready: () => document.querySelector('.pk-title').textContent === 'Catalogue Copy' && !!document.querySelector('#copyList .cc-copy') },
  { file: 'credit.html', signedIn: true,
    ready: () => document.querySelector('.pk-title').textContent === 'Credit Management' && !!document.querySelector('#tableBody tbody tr') },
];

// Runs in the page: plain ES5 and nothing from the outside scope.
function insertHostileText() {
  return new Promise(function (resolve) {
    var ran = [];
    var refused = [];
    window.__hostileRan = ran;
    function settle() {
      if (ran.length + refused.length >= 3) resolve({ ran: ran.slice().sort(), refused: refused.slice().sort() });
    }
    ran.settle = settle;
    document.addEventListener('securitypolicyviolation', function (e) {
      refused.push(e.violatedDirective);
      settle();
    });
    var box = document.createElement('div');
    document.body.appendChild(box);
    box.innerHTML = '<img src="hostile-missing.png" onerror="window.__hostileRan.push(\'img onerror\'); window.__hostileRan.settle()">';
    box.appendChild(document.createRange().createContextualFragment(
      '<script>window.__hostileRan.push("fragment script"); window.__hostileRan.settle()<\/script>'));
    var el = document.createElement('script');
    el.textContent = 'window.__hostileRan.push("script text"); window.__hostileRan.settle()';
    box.appendChild(el);
  });
}

function loadCheckedScripts(list) {
  return Promise.all(list.map(function (s) {
    return new Promise(function (resolve) {
      var seen = [];
      document.addEventListener('securitypolicyviolation', function (e) { if (e.blockedURI === s.src) seen.push(e.violatedDirective); });
      var el = document.createElement('script');
      el.src = s.src;
      el.integrity = s.integrity;
      el.crossOrigin = 'anonymous';
      // A refusal is reported before the error event's handlers have all run.
      el.addEventListener('error', function () { setTimeout(function () { resolve(seen); }, 0); });
      el.addEventListener('load', function () { resolve(['loaded']); });
      document.head.appendChild(el);
    });
  }));
}

function insertFrame(url) {
  return new Promise(function (resolve) {
    var refused = [];
    var frame = document.createElement('iframe');
    function settle(loaded) { frame.remove(); resolve({ refused: refused, loaded: loaded }); }
    document.addEventListener('securitypolicyviolation', function (e) {
      if (e.blockedURI.indexOf(url) === 0 || url.indexOf(e.blockedURI) === 0) { refused.push(e.violatedDirective); settle(false); }
    });
    // A refused frame may still fire load, for the empty document it is left with.
    frame.addEventListener('load', function () {
      var href = null;
      try { href = frame.contentWindow.location.href; } catch (e) { href = 'another origin'; }
      if (href !== 'about:blank') setTimeout(function () { if (!refused.length) settle(true); }, 0);
    });
    frame.src = url;
    document.body.appendChild(frame);
  });
}

module.exports = { PAGES, insertHostileText, loadCheckedScripts, insertFrame };
