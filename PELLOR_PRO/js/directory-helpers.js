(function () {
  'use strict';

  // What the customer and supplier pages compute alike: avatar colours and
  // initials, tab membership by channel, recency, the figures and the colour
  // of a purchase's status, and the folding search of their toolbars.
  var PALETTE = ['#1f4842', '#2a5a52', '#7a5cc4', '#c2571c', '#1f9254', '#b4308f', '#2878e0', '#c88a2c'];
  var DAY_MS = 86400000;
  var SOURCES = ['wholesale', 'retail', 'physical', 'app'];

  function esc(s) {
    return String(s == null ? '' : s).replace(/[&<>"']/g, function (c) {
      return { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c];
    });
  }

  // The same id always gets the same colour, on every computer.
  function colourFor(id) {
    var s = String(id == null ? '' : id);
    var h = 0;
    for (var i = 0; i < s.length; i++) h = (h * 31 + s.charCodeAt(i)) % 65536;
    return PALETTE[h % PALETTE.length];
  }

  function initialsOf(name) {
    var words = String(name == null ? '' : name).trim().split(/\s+/).filter(Boolean).slice(0, 2);
    var out = words.map(function (w) { return Array.from(w)[0] || ''; }).join('').toUpperCase();
    return out || '?';
  }

  // A photo only from http(s) or a data picture; anything else shows the initials.
  function pictureOk(url) { return typeof url === 'string' && /^(https?:\/\/|data:image\/)/i.test(url.trim()); }

  function avatarHtml(photo, name, background, extraClass) {
    var cls = 'dr-av' + (extraClass ? ' ' + extraClass : '');
    if (pictureOk(photo)) return '<span class="' + cls + '"><img src="' + esc(photo.trim()) + '" alt=""></span>';
    return '<span class="' + cls + '" style="background:' + esc(background) + '">' + esc(initialsOf(name)) + '</span>';
  }

  function channelsOf(c) {
    var list = c && Array.isArray(c.channels) ? c.channels.filter(function (x) { return typeof x === 'string' && x; }) : [];
    return list.length ? list : (c && c.source ? [c.source] : []);
  }

  function underTab(c, tab) { return tab === 'all' || channelsOf(c).indexOf(tab) >= 0; }

  // Whole days since the last purchase; null when there is none or it is not a date.
  function daysSince(when, now) {
    if (when === null || when === undefined || when === '') return null;
    var t = new Date(when).getTime();
    if (!isFinite(t)) return null;
    return Math.floor((now - t) / DAY_MS);
  }

  function num(v) { var n = Number(v); return isFinite(n) ? n : 0; }

  function customerFigures(list, now) {
    var sources = {};
    var spent = 0;
    var owed = 0;
    var active = 0;
    list.forEach(function (c) {
      if (c.source) sources[c.source] = true;
      spent += num(c.total_spent);
      owed += num(c.outstanding);
      var d = daysSince(c.last_purchase_at, now);
      if (d !== null && d <= 30) active++;
    });
    var n = Object.keys(sources).length;
    return { count: list.length, channels: n, channelsText: n ? 'across ' + n + (n === 1 ? ' channel' : ' channels') : 'across every channel',
      spent: spent, owed: owed, active: active };
  }

  var TONES = { paid: 'green', delivered: 'green', unpaid: 'red', overdue: 'red', partial: 'amber' };
  function statusText(status) { return String(status == null ? '' : status).toLowerCase().replace(/_/g, ' '); }
  function statusTone(status) { return TONES[String(status == null ? '' : status).toLowerCase()] || 'neutral'; }

  function count(n) { return window.Pellor.fmtNumber(Number(n || 0)); }

  // A search field that opens from its button and folds away again on a
  // click outside it while it is empty. onInput gets the field's text.
  function foldingSearch(box, button, input, onInput) {
    button.addEventListener('click', function () {
      box.classList.add('open');
      input.focus();
    });
    input.addEventListener('input', function () { onInput(input.value); });
    document.addEventListener('click', function (ev) {
      if (box.classList.contains('open') && !box.contains(ev.target) && !input.value.trim()) box.classList.remove('open');
    });
  }

  window.PellorDirectory = {
    PALETTE: PALETTE, SOURCES: SOURCES, colourFor: colourFor, initialsOf: initialsOf, pictureOk: pictureOk, avatarHtml: avatarHtml,
    channelsOf: channelsOf, underTab: underTab, daysSince: daysSince, customerFigures: customerFigures, statusText: statusText,
    statusTone: statusTone, count: count, foldingSearch: foldingSearch,
  };
})();
