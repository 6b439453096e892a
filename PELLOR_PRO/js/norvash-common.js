/*
 * What the marketplace pages share: short references, status pills,
 * avatars, the quote sums, the hub's figures and the comparison's ranking.
 * Plain functions over the service's records, so each rule is written once
 * and can be tried without a page. Publishes `PellorNorvash`. Needs js/api.js.
 */
(function () {
  'use strict';

  var DASH = '—';
  var esc = function (v) { return window.Pellor.escapeHtml(v); };

  function given(v) { return v !== null && v !== undefined && String(v).trim() !== ''; }
  function num(v) { var n = Number(v); return given(v) && isFinite(n) ? n : 0; }
  function listOf(v) { return Array.isArray(v) ? v.filter(function (x) { return x && typeof x === 'object'; }) : []; }

  function ref(prefix, id) { return prefix + String(id == null ? '' : id).slice(0, 8).toUpperCase(); }

  // Whole shillings, grouped.
  function tzs(n) { return window.Pellor.fmtMoney(num(n)); }

  // ---- pills and avatars -------------------------------------------------------
  var TONE = { pending: 'blue', viewed: 'blue', sent: 'blue', quoted: 'green', accepted: 'green', declined: 'red', expired: 'red',
    'payment pending': 'amber' };
  function tone(status) { return Object.prototype.hasOwnProperty.call(TONE, status) ? TONE[status] : 'grey'; }
  function pillHtml(status) {
    var s = status == null ? '' : String(status);
    return '<span class="nv-pill ' + tone(s) + '">' + esc(s.replace(/_/g, ' ')) + '</span>';
  }
  function initialsOf(name) {
    var words = String(given(name) ? name : 'NVSH').trim().split(/\s+/).filter(Boolean);
    if (words.length === 1) return words[0].slice(0, 2).toUpperCase();
    return (words[0].charAt(0) + words[words.length - 1].charAt(0)).toUpperCase();
  }
  function avatarHtml(url, name, cls) {
    var c = 'nv-avatar' + (cls ? ' ' + cls : '');
    if (given(url) && /^(https?:|data:image\/|images\/)/i.test(String(url))) {
      return '<span class="' + c + '"><img src="' + esc(url) + '" alt="" loading="lazy"></span>';
    }
    return '<span class="' + c + '">' + esc(initialsOf(name)) + '</span>';
  }
  function place(p) {
    var parts = [p && p.city, p && p.region].filter(given);
    return parts.length ? parts.join(', ') : 'Location unknown';
  }

  // ---- quotes ------------------------------------------------------------------
  // A line without a price has no total (null); in a sum it counts 0.
  function lineTotal(item) {
    if (!item || item.unit_price === null || item.unit_price === undefined || item.unit_price === '') return null;
    return num(item.unit_price) * num(item.quantity_offered) * (1 - num(item.discount_percent) / 100);
  }
  function sumTotal(items) {
    return listOf(items).reduce(function (s, i) { var t = lineTotal(i); return s + (t === null ? 0 : t); }, 0);
  }
  // The status a quote shows: payment pending first, then expired, then its own.
  function quoteStatus(q) {
    if (q.payment_pending) return 'payment pending';
    if (q.is_expired) return 'expired';
    return q.status == null ? '' : String(q.status);
  }
  function isOpen(q) { return q.status === 'sent' && !q.is_expired; }

  var METHOD_LABELS = { cash_pay: 'Cash Pay', cash_on_delivery: 'Cash on Delivery', mobile_money: 'Direct Pay', credit: 'Credit' };
  function methodLabel(code) { return Object.prototype.hasOwnProperty.call(METHOD_LABELS, code) ? METHOD_LABELS[code] : String(code == null ? '' : code); }

  // ---- the hub's figures -------------------------------------------------------
  function acceptance(quotes) {
    var accepted = 0;
    var decided = 0;
    listOf(quotes).forEach(function (q) {
      if (q.status === 'accepted') { accepted++; decided++; } else if (q.status === 'declined') decided++;
    });
    return { value: decided ? Math.round(accepted / decided * 100) + '%' : DASH, sub: accepted + ' of ' + decided + ' decided' };
  }

  // Hours from a request's creation to each of its quotes; a quote stamped
  // before its request (a clock out of step) says nothing and is left out.
  function responseTime(requests, quotes) {
    var made = {};
    listOf(requests).forEach(function (r) { made[String(r.id)] = r.created_at; });
    var spans = [];
    listOf(quotes).forEach(function (q) {
      if (!Object.prototype.hasOwnProperty.call(made, String(q.request_id)) || !given(q.sent_at)) return;
      var h = (new Date(q.sent_at).getTime() - new Date(made[String(q.request_id)]).getTime()) / 3600000;
      if (isFinite(h) && h >= 0) spans.push(h);
    });
    if (!spans.length) return DASH;
    var mean = spans.reduce(function (s, h) { return s + h; }, 0) / spans.length;
    return mean < 24 ? mean.toFixed(1) + 'h' : (mean / 24).toFixed(1) + 'd';
  }

  // A plain substring test over the serialised items, field names included.
  function matchesSearch(items, term) {
    var t = String(term || '').toLowerCase();
    if (!t) return true;
    var text;
    try { text = JSON.stringify(items === undefined ? null : items); } catch (e) { text = ''; }
    return String(text).toLowerCase().indexOf(t) >= 0;
  }
  function onDay(stamp, day) { return !day || String(stamp == null ? '' : stamp).slice(0, 10) === day; }

  // ---- the comparison -----------------------------------------------------------
  var GREEN = [188, 244, 157];
  var GREY = [230, 230, 230];
  var RED = [247, 170, 170];
  function mix(a, b, t) { return a.map(function (v, i) { return Math.round(v + (b[i] - v) * t); }); }
  // Rank r (from 0) of n usable prices: green for the cheapest, through grey, to red.
  function rankColour(r, n) {
    if (n <= 1) return GREEN.slice();
    var t = r / (n - 1);
    return t <= 0.5 ? mix(GREEN, GREY, 2 * t) : mix(GREY, RED, 2 * t - 1);
  }
  // The sum row: dark for the lowest to light for the highest, text readable on it.
  function sumShade(r, n) {
    var v = n <= 1 ? 26 : Math.round(26 + (214 - 26) * (r / (n - 1)));
    var bg = [v, v, v];
    var lum = (0.299 * bg[0] + 0.587 * bg[1] + 0.114 * bg[2]) / 255;
    return { bg: bg, fg: lum < 0.5 ? '#ffffff' : '#1a1a1a' };
  }
  function rgb(c) { return 'rgb(' + c.join(', ') + ')'; }

  function offered(e) { return !!e && e.match_status === 'available' && !e.is_expired; }
  // Ranked by its price per base unit.
  function usable(e) { return offered(e) && given(e.normalized_unit_price); }
  // Shown with its price and counted in its pharmacy's total: an offer out of
  // stock, not registered or expired cannot be taken, whatever it is priced.
  function takeable(e) { return offered(e) && given(e.unit_price); }

  function byName(a, b) { return String(a.name || '').localeCompare(String(b.name || '')); }

  // The grid of one comparison: columns (pharmacies by name), rows (per item,
  // each pharmacy's entry with its colour), totals and the proposal.
  function compare(data) {
    var items = listOf(data && data.items);
    var cols = [];
    var seen = {};
    items.forEach(function (it) {
      listOf(it.quotes).forEach(function (e) {
        var id = String(e.recipient_pharmacy_id);
        if (seen[id]) return;
        seen[id] = { id: id, name: e.recipient_name, logo: e.recipient_logo };
        cols.push(seen[id]);
      });
    });
    cols.sort(byName);
    var totals = {};
    var rows = items.map(function (it) {
      var entries = listOf(it.quotes);
      var ranked = entries.filter(usable).map(function (e, i) { return { e: e, i: i }; })
        .sort(function (a, b) { return Number(a.e.normalized_unit_price) - Number(b.e.normalized_unit_price) || a.i - b.i; });
      var cells = {};
      cols.forEach(function (c) {
        var e = entries.filter(function (x) { return String(x.recipient_pharmacy_id) === c.id; })[0] || null;
        var at = -1;
        ranked.forEach(function (x, k) { if (x.e === e) at = k; });
        cells[c.id] = { entry: e, price: takeable(e) ? e.unit_price : null, colour: at >= 0 ? rankColour(at, ranked.length) : null };
        if (takeable(e)) {
          var t = totals[c.id] || (totals[c.id] = { sum: 0, covered: 0, quoteId: null });
          t.sum += num(e.unit_price) * num(e.quantity_offered);
          t.covered++;
          t.quoteId = e.quote_id;
        }
      });
      return { item: it, cells: cells };
    });
    var withTotal = cols.filter(function (c) { return totals[c.id]; });
    var order = withTotal.slice().sort(function (a, b) { return totals[a.id].sum - totals[b.id].sum || byName(a, b); });
    order.forEach(function (c, r) { totals[c.id].shade = sumShade(r, order.length); });
    return { columns: cols, rows: rows, totals: totals, proposal: propose(withTotal, totals, items.length) };
  }

  function propose(cols, totals, itemCount) {
    if (!cols.length) return null;
    var full = cols.filter(function (c) { return totals[c.id].covered >= itemCount; });
    var pool = full;
    var label = 'Cheapest overall — quoted every item';
    if (!full.length) {
      var most = Math.max.apply(null, cols.map(function (c) { return totals[c.id].covered; }));
      pool = cols.filter(function (c) { return totals[c.id].covered === most; });
      label = 'Cheapest overall — partial match';
    }
    var best = pool.slice().sort(function (a, b) { return totals[a.id].sum - totals[b.id].sum || byName(a, b); })[0];
    var t = totals[best.id];
    return { label: label, pharmacy: best, sum: t.sum, covered: t.covered, items: itemCount, quoteId: t.quoteId, complete: full.length > 0 };
  }

  // ---- the payment proof --------------------------------------------------------
  function webAddress(url) { return given(url) && /^https?:\/\//i.test(String(url).trim()); }
  function isPicture(url) { return /\.(png|jpe?g|gif|webp|bmp|heic)(\?.*)?$/i.test(String(url || '').split('#')[0]); }

  window.PellorNorvash = {
    DASH: DASH, ref: ref, tzs: tzs, tone: tone, pillHtml: pillHtml, initialsOf: initialsOf, avatarHtml: avatarHtml, place: place,
    lineTotal: lineTotal, sumTotal: sumTotal, quoteStatus: quoteStatus, isOpen: isOpen, methodLabel: methodLabel,
    acceptance: acceptance, responseTime: responseTime, matchesSearch: matchesSearch, onDay: onDay,
    rankColour: rankColour, sumShade: sumShade, rgb: rgb, compare: compare, webAddress: webAddress, isPicture: isPicture,
    given: given, num: num, listOf: listOf,
  };
})();
