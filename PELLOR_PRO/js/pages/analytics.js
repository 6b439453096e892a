(function () {
  'use strict';

  // ======================================================================
  // State
  // ======================================================================
  var DAY = 86400000;
  var DASH = '\u2014';
  var STAFF_COLOURS = ['#1f4842', '#2a5a52', '#c88a2c', '#1d5fd6', '#8b5cf6', '#f5a524'];
  var PERIOD_OF_TAB = { day: 'today', week: 'week', month: 'month' };

  var pid = null;
  var custom = null;            // {from, to} once a custom range is applied
  var headline = null;          // the eight answers of the headline figures
  var kept = { overview: {}, trend: {}, staff: {}, channel: {} };
  var visits = null;            // the daily series of the last 365 days (promise)
  var tabs = { overview: 'week', trend: 'months', visitors: 'daily', staff: 'week', channel: 'week' };
  var products = { tab: 'all', term: '', sort: 'profit', desc: true };
  var updatedAt = Date.now();
  var refreshing = false;
  var pharmacy = null;          // the switcher's pharmacy, for the exported report
  var reading = [];             // the section reads under way, which the export waits for

  var esc = Pellor.escapeHtml;
  var $ = function (id) { return document.getElementById(id); };

  Pellor.requireAuth();
  var frame = PellorChrome.mount({ title: 'Analytics', page: 'analytics.html' });
  var showToast = window.showToast = PellorChrome.makeToast({ ms: 2600 });
  Pellor.requirePermission('financial_reports').catch(function (e) { console.warn('analytics: access', e); });

  frame.actions.innerHTML =
    '<span class="an-updated" id="updatedText">Updated just now</span>' +
    '<button type="button" class="stk-btn-ghost an-top-btn" id="rangeBtn"><i class="ph ph-calendar-dots"></i><span id="rangeLabel">Custom range</span></button>' +
    '<button type="button" class="stk-btn-ghost an-top-btn" id="refreshBtn"><i class="ph ph-arrows-clockwise"></i><span class="an-top-word">Refresh</span></button>' +
    '<button type="button" class="pk-btn an-top-btn" id="exportBtn"><i class="ph ph-export"></i><span class="an-top-word">Export report</span></button>';

  // ======================================================================
  // Numbers and dates (pure)
  // ======================================================================
  function given(v) { return v !== null && v !== undefined && String(v).trim() !== ''; }
  function text(v) { return v === null || v === undefined ? '' : String(v); }
  function num(v) { var n = Number(v); return given(v) && isFinite(n) ? n : 0; }
  function listOf(v) { return Array.isArray(v) ? v.filter(function (x) { return x && typeof x === 'object'; }) : []; }
  function money(n) { return Pellor.fmtMoney(num(n)); }
  function plural(n, one) { return one + (n === 1 ? '' : 's'); }

  // Rounded to `decimals` (one unless said), trailing zeros dropped, with a decimal comma (or `point`).
  function fmtNum(v, decimals, point) {
    var d = decimals === undefined ? 1 : decimals;
    var f = Math.pow(10, d);
    var r = Math.round(num(v) * f) / f;
    if (r === 0) r = 0;
    var s = String(r);
    if (/e/.test(s)) s = r.toFixed(d).replace(/\.?0+$/, '');
    return point ? s : s.replace('.', ',');
  }
  function change(cur, prev) {
    var c = num(cur);
    var p = num(prev);
    if (p === 0) return c > 0 ? 100 : 0;
    return (c - p) / p * 100;
  }
  function scoreBand(score) {
    var s = num(score);
    if (s >= 85) return { status: 'Excellent performance', colour: '#1f9254', bg: '#e7f8ec' };
    if (s >= 60) return { status: 'Good performance', colour: '#c88a2c', bg: '#fff2df' };
    return { status: 'Needs attention', colour: '#f73540', bg: '#fdeceb' };
  }
  function onlineShare(p) {
    var sold = num(p.units_sold);
    var online = sold > 0 ? Math.round(num(p.units_online) / sold * 100) : 0;
    return { online: online, offline: 100 - online };
  }
  function categoryLabel(c) {
    if (!given(c)) return 'Uncategorized';
    return String(c).replace(/_/g, ' ').split(' ').map(function (w) { return w ? w.charAt(0).toUpperCase() + w.slice(1) : w; }).join(' ');
  }

  function pad(n) { return (n < 10 ? '0' : '') + n; }
  function utcDay(t) { var d = new Date(t); return d.getUTCFullYear() + '-' + pad(d.getUTCMonth() + 1) + '-' + pad(d.getUTCDate()); }
  function dayMs(s) { var m = /^(\d{4})-(\d{2})-(\d{2})/.exec(text(s)); return m ? Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])) : NaN; }
  function localDate(s) {
    var m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text(s));
    return m ? new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])) : new Date(s);
  }
  function dayMonth(d) { return d.toLocaleDateString('en-GB', { day: '2-digit', month: 'short' }); }

  // The headline windows: the last 30 days (UTC) and the 30 before, or a custom range and as many days before it.
  function headlineWindows(range, now) {
    var t = now === undefined ? Date.now() : now;
    if (range) {
      var from = dayMs(range.from);
      var len = Math.round((dayMs(range.to) - from) / DAY) + 1;
      return { current: { from: range.from, to: range.to }, previous: { from: utcDay(from - len * DAY), to: utcDay(from - DAY) } };
    }
    return { current: { from: utcDay(t - 29 * DAY), to: utcDay(t) }, previous: { from: utcDay(t - 59 * DAY), to: utcDay(t - 30 * DAY) } };
  }
  // The windows of the profit and loss trend, oldest first, in UTC.
  function trendWindows(kind, now) {
    var d = new Date(now === undefined ? Date.now() : now);
    var y = d.getUTCFullYear();
    var m = d.getUTCMonth();
    var out = [];
    var win = function (a, b, label) { out.push({ from: utcDay(a), to: utcDay(b - DAY), label: label }); };
    var k;
    if (kind === 'quarters') {
      var q = Math.floor(m / 3);
      for (k = 3; k >= 0; k--) {
        var qs = Date.UTC(y, (q - k) * 3, 1);
        var qd = new Date(qs);
        win(qs, Date.UTC(qd.getUTCFullYear(), qd.getUTCMonth() + 3, 1), 'Q' + (Math.floor(qd.getUTCMonth() / 3) + 1) + ' \'' + pad(qd.getUTCFullYear() % 100));
      }
    } else if (kind === 'years') {
      for (k = 2; k >= 0; k--) win(Date.UTC(y - k, 0, 1), Date.UTC(y - k + 1, 0, 1), String(y - k));
    } else {
      for (k = 5; k >= 0; k--) {
        var ms = Date.UTC(y, m - k, 1);
        win(ms, Date.UTC(y, m - k + 1, 1), new Date(ms).toLocaleDateString('en-GB', { month: 'short', timeZone: 'UTC' }));
      }
    }
    return out;
  }
  function channelWindow(tab, now) {
    var t = now === undefined ? Date.now() : now;
    var back = tab === 'today' ? 0 : tab === 'month' ? 29 : 6;
    return { from: utcDay(t - back * DAY), to: utcDay(t) };
  }
  // Visits grouped by day (the last 30), week from Monday (the last 16) or calendar month (the last 12).
  function groupVisits(points, kind) {
    var rows = listOf(points).map(function (p) { return { day: text(p.bucket).slice(0, 10), visits: num(p.visits) }; })
      .filter(function (p) { return /^\d{4}-\d{2}-\d{2}$/.test(p.day); });
    if (kind === 'daily') {
      return rows.slice(-30).map(function (p) { return { key: p.day, label: dayMonth(localDate(p.day)), value: p.visits }; });
    }
    var groups = [];
    var byKey = {};
    rows.forEach(function (p) {
      var d = localDate(p.day);
      var key;
      var label;
      if (kind === 'weekly') {
        var monday = new Date(d.getFullYear(), d.getMonth(), d.getDate() - ((d.getDay() + 6) % 7));
        key = monday.getFullYear() + '-' + pad(monday.getMonth() + 1) + '-' + pad(monday.getDate());
        label = dayMonth(monday);
      } else {
        key = d.getFullYear() + '-' + pad(d.getMonth() + 1);
        label = d.toLocaleDateString('en-GB', { month: 'short', year: '2-digit' });
      }
      if (!byKey[key]) { byKey[key] = { key: key, label: label, value: 0 }; groups.push(byKey[key]); }
      byKey[key].value += p.visits;
    });
    return groups.slice(kind === 'weekly' ? -16 : -12);
  }
  function pointLabel(tab, iso) {
    var d = new Date(iso);
    if (isNaN(d.getTime())) return text(iso);
    if (tab === 'day') return d.toLocaleTimeString('en-GB', { hour: 'numeric', minute: '2-digit', hour12: true }).replace(':00', '').replace(/\s/g, '');
    if (tab === 'week') return d.toLocaleDateString('en-GB', { weekday: 'short' });
    return dayMonth(d);
  }

  // ======================================================================
  // Reads
  // ======================================================================
  function P(rest) { return '/pharmacies/' + encodeURIComponent(pid) + rest; }
  // A range the user chose takes only its own saved copy when offline.
  function customQuery(w, extra) { return Object.assign({ period: 'custom', date_from: w.from, date_to: w.to }, extra || {}); }
  function readOpts(exact) { return exact ? { exactCopyOnly: true } : {}; }
  function report(name, query, exact) { return Pellor.request(P('/reports/' + name), Object.assign({ query: query }, readOpts(exact))); }

  async function loadHeadline() {
    var w = headlineWindows(custom);
    var exact = !!custom;
    var r = await Promise.all([
      report('dashboard', customQuery(w.current), exact), report('dashboard', customQuery(w.previous), exact),
      report('top-products', customQuery(w.current, { limit: 100 }), exact), report('top-products', customQuery(w.previous, { limit: 100 }), exact),
      report('conversion', customQuery(w.current), exact), report('conversion', customQuery(w.previous), exact),
      Pellor.get(P('/pos/sales'), { date_from: w.current.from, date_to: w.current.to }),
      Pellor.get(P('/pos/sales'), { date_from: w.previous.from, date_to: w.previous.to }),
    ]);
    headline = { dash: [r[0], r[1]], top: [r[2], r[3]], conv: [r[4], r[5]], pos: [r[6], r[7]] };
    renderHeadline();
    renderProducts();
  }

  function keptRead(area, key, read) {
    if (!kept[area][key]) {
      kept[area][key] = read().catch(function (e) { delete kept[area][key]; throw e; });
    }
    return kept[area][key];
  }
  function loadOverview() {
    var tab = tabs.overview;
    return keptRead('overview', tab, function () { return report('revenue-series', { period: PERIOD_OF_TAB[tab] }); })
      .then(function (a) { if (tabs.overview === tab) renderOverview(a); }, function (e) { if (tabs.overview === tab) renderOverviewFailed(); throw e; });
  }
  function loadSparks() {
    return keptRead('overview', 'month', function () { return report('revenue-series', { period: 'month' }); }).then(renderSparks);
  }
  function loadTrend() {
    var kind = tabs.trend;
    return keptRead('trend', kind, function () {
      var wins = trendWindows(kind);
      return Promise.all(wins.map(function (w) {
        return report('top-products', customQuery(w, { limit: 100 })).then(function (a) {
          var list = listOf(a && a.products);
          var revenue = list.reduce(function (s, p) { return s + num(p.revenue); }, 0);
          var cost = list.reduce(function (s, p) { return s + num(p.cost); }, 0);
          return { label: w.label, revenue: revenue, cost: cost, profit: revenue - cost };
        });
      }));
    }).then(function (pts) { if (tabs.trend === kind) renderTrend(pts); }, function (e) { if (tabs.trend === kind) $('trendChart').innerHTML = failed(); throw e; });
  }
  function loadVisitors() {
    if (!visits) {
      visits = Pellor.get(P('/analytics/timeseries'), { days: 365 }).then(function (a) {
        return Array.isArray(a) ? a : listOf(a && a.points);
      }).catch(function (e) { visits = null; throw e; });
    }
    return visits.then(renderVisitors, function (e) { renderVisitorsFailed(); throw e; });
  }
  function loadStaff() {
    var tab = tabs.staff;
    return keptRead('staff', tab, function () { return report('staff-performance', { period: PERIOD_OF_TAB[tab === 'today' ? 'day' : tab] }); })
      .then(function (a) { if (tabs.staff === tab) renderStaff(a); }, function (e) { if (tabs.staff === tab) $('staffBody').innerHTML = failed(); throw e; });
  }
  function loadChannel() {
    var tab = tabs.channel;
    return keptRead('channel', tab, function () { return report('dashboard', customQuery(channelWindow(tab))); })
      .then(function (a) { if (tabs.channel === tab) renderChannel(a); }, function (e) { if (tabs.channel === tab) $('channelBody').innerHTML = failed(); throw e; });
  }
  function loadPerformance() {
    var q = custom ? customQuery(custom) : { period: 'month' };
    return report('performance-score', q, !!custom).then(renderPerformance, function (e) { renderPerformanceFailed(); throw e; });
  }
  function loadCohorts() {
    return report('cohort-retention', { weeks: 6 }).then(renderCohorts, function (e) {
      $('cohortBody').innerHTML = '<div class="an-empty error">Could not load cohort data</div>';
      throw e;
    });
  }
  var LOAD_FAILED = 'Could not load';
  function failed() { return '<div class="an-empty error">' + LOAD_FAILED + '</div>'; }
  function quiet(p, what) { return track(p.catch(function (e) { console.warn('analytics: ' + what, e); })); }
  // Every section read the page starts is kept here until it settles, so the export can wait for them.
  function track(p) {
    reading.push(p);
    var done = function () { var i = reading.indexOf(p); if (i >= 0) reading.splice(i, 1); };
    p.then(done, done);
    return p;
  }
  function loadPharmacy() {
    return PellorDoc.loadLetterhead().then(function (got) {
      if (got) pharmacy = got.letterhead;
    }, function (e) { console.warn('analytics: pharmacy', e); });
  }

  // ======================================================================
  // Rendering: headline figures
  // ======================================================================
  function pill(el, value) {
    var up = value >= 0;
    el.hidden = false;
    el.className = 'an-pill ' + (up ? 'up' : 'down');
    el.innerHTML = '<i class="ph ' + (up ? 'ph-arrow-up' : 'ph-arrow-down') + '" aria-hidden="true"></i>' + esc(fmtNum(Math.abs(value)) + '%');
  }
  function sales(a) { return (a && a.sales) || {}; }
  function countOf(list) { return Array.isArray(list) ? list.length : 0; }
  function lastStep(conv) { var f = listOf(conv && conv.funnel); return f.length ? num(f[f.length - 1].percent) : 0; }

  // The four headline figures of the eight answers, each with its change against the previous window.
  function headlineFigures(h) {
    var rev = [num(sales(h.dash[0]).revenue), num(sales(h.dash[1]).revenue)];
    var orders = [num(sales(h.dash[0]).order_count) + countOf(h.pos[0]), num(sales(h.dash[1]).order_count) + countOf(h.pos[1])];
    var aov = [orders[0] ? rev[0] / orders[0] : 0, orders[1] ? rev[1] / orders[1] : 0];
    var c0 = h.conv[0] || {};
    var rate = [num(c0.returning_customer_rate), num((h.conv[1] || {}).returning_customer_rate)];
    var conv = [lastStep(h.conv[0]), lastStep(h.conv[1])];
    return {
      sales: money(rev[0]), salesChange: change(rev[0], rev[1]),
      profit: money(listOf(h.top[0] && h.top[0].products).reduce(function (s, p) { return s + num(p.profit); }, 0)),
      aov: money(aov[0]), aovChange: change(aov[0], aov[1]),
      returning: fmtNum(rate[0], 0) + '%', returningChange: rate[0] - rate[1],
      conversion: fmtNum(conv[0]) + '%', conversionChange: conv[0] - conv[1],
    };
  }

  function renderHeadline() {
    var h = headline;
    var f = headlineFigures(h);
    $('figSales').textContent = f.sales;
    pill($('pillSales'), f.salesChange);
    $('figSalesSub').innerHTML = '<b>' + esc(f.profit + ' profit') + '</b> <span>this period</span>';
    $('figAov').textContent = f.aov;
    pill($('pillAov'), f.aovChange);
    $('figAovSub').textContent = custom ? 'vs the previous equal period' : 'vs last 30 days';
    var c0 = h.conv[0] || {};
    $('figReturning').textContent = f.returning;
    pill($('pillReturning'), f.returningChange);
    var total = num(c0.total_customers);
    $('figReturningSub').textContent = num(c0.returning_customers) + ' of ' + total + ' ' + plural(total, 'customer') + ' returning';
    $('figConversion').textContent = f.conversion;
    pill($('pillConversion'), f.conversionChange);
    $('funnel').innerHTML = listOf(c0.funnel).map(function (s) {
      var pc = Math.max(0, Math.min(100, num(s.percent)));
      return '<div class="an-step"><span class="an-step-label">' + esc(s.label) + '</span><span class="an-bar"><span style="width:' + pc + '%"></span></span>' +
        '<span class="an-step-pc">' + esc(fmtNum(s.percent, 0) + '%') + '</span></div>';
    }).join('');
  }

  // A small trend line in a 64 x 26 box, 2 units in from each edge.
  function sparkPath(values) {
    if (values.length < 2) return '';
    var min = Math.min.apply(null, values);
    var max = Math.max.apply(null, values);
    var span = max - min || 1;
    return values.map(function (v, i) {
      var x = 2 + i / (values.length - 1) * 60;
      var y = 24 - (v - min) / span * 22;
      return (i ? 'L' : 'M') + x.toFixed(2) + ' ' + y.toFixed(2);
    }).join(' ');
  }
  function renderSparks(a) {
    var pts = listOf(a && a.points);
    var draw = function (id, values, colour) {
      var d = sparkPath(values);
      $(id).innerHTML = d ? '<svg viewBox="0 0 64 26" width="64" height="26" aria-hidden="true"><path d="' + d + '" fill="none" stroke="' + colour +
        '" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/></svg>' : '';
    };
    draw('sparkSales', pts.map(function (p) { return num(p.revenue); }), '#1f4842');
    draw('sparkAov', pts.map(function (p) { return num(p.order_count) ? num(p.revenue) / num(p.order_count) : 0; }), '#c88a2c');
  }

  // ======================================================================
  // Rendering: sales overview
  // ======================================================================
  function overviewGeometry(values) {
    var W = 900;
    var H = 220;
    var pad = 24;
    var min = Math.min.apply(null, values);
    var max = Math.max.apply(null, values);
    var span = max - min || 1;
    return values.map(function (v, i) {
      return { x: values.length === 1 ? W / 2 : i / (values.length - 1) * W, y: H - pad - (v - min) / span * (H - 2 * pad) };
    });
  }
  function renderOverview(a) {
    var tab = tabs.overview;
    var pts = listOf(a && a.points);
    if (!pts.length) pts = [{ bucket_start: new Date().toISOString(), revenue: 0 }];
    var values = pts.map(function (p) { return num(p.revenue); });
    var sum = values.reduce(function (s, v) { return s + v; }, 0);
    $('overviewTotal').textContent = money(sum);
    $('overviewNote').textContent = pts.length + ' data point' + (pts.length === 1 ? '' : 's') + ' · app & web orders only';
    var g = overviewGeometry(values);
    var line = g.map(function (p, i) { return (i ? 'L' : 'M') + p.x.toFixed(1) + ' ' + p.y.toFixed(1); }).join(' ');
    var area = line + ' L' + g[g.length - 1].x.toFixed(1) + ' 220 L' + g[0].x.toFixed(1) + ' 220 Z';
    var at = Math.min(Math.floor(pts.length * 0.62), pts.length - 1);
    var m = g[at];
    var label = pointLabel(tab, pts[at].bucket_start) + ' \u00b7 ' + money(values[at]);
    $('overviewChart').innerHTML =
      '<svg viewBox="0 0 900 220" preserveAspectRatio="none" class="an-area" aria-hidden="true">' +
      '<defs><linearGradient id="anArea" x1="0" x2="0" y1="0" y2="1"><stop offset="0" stop-color="#1f4842" stop-opacity=".22"/><stop offset="1" stop-color="#1f4842" stop-opacity="0"/></linearGradient></defs>' +
      '<path d="' + area + '" fill="url(#anArea)"/><path d="' + line + '" fill="none" stroke="#1f4842" stroke-width="2.5" vector-effect="non-scaling-stroke"/>' +
      '<line x1="' + m.x.toFixed(1) + '" x2="' + m.x.toFixed(1) + '" y1="0" y2="220" stroke="#1f4842" stroke-dasharray="4 4" vector-effect="non-scaling-stroke"/>' +
      '</svg>' +
      '<span class="an-marker" style="left:' + (m.x / 9).toFixed(2) + '%;top:' + (m.y / 2.2).toFixed(2) + '%"></span>' +
      '<span class="an-marker-label" id="overviewMarker" style="left:' + (m.x / 9).toFixed(2) + '%">' + esc(label) + '</span>' +
      '<div class="an-axis">' + pts.map(function (p, i) {
        var every = Math.ceil(pts.length / 12);
        return '<span style="left:' + (g[i].x / 9).toFixed(2) + '%">' + (i % every === 0 ? esc(pointLabel(tab, p.bucket_start)) : '') + '</span>';
      }).join('') + '</div>';
  }
  function renderOverviewFailed() {
    $('overviewTotal').textContent = DASH;
    $('overviewNote').textContent = '';
    $('overviewChart').innerHTML = failed();
  }

  // ======================================================================
  // Rendering: profit and loss trend
  // ======================================================================
  function renderTrend(pts) {
    var W = 600;
    var H = 220;
    var all = [];
    pts.forEach(function (p) { all.push(p.revenue, p.cost, p.profit); });
    var lo = Math.min(0, Math.min.apply(null, all));
    var hi = Math.max.apply(null, all);
    var span = hi - lo || 1;
    var y = function (v) { return H - 20 - (v - lo) / span * (H - 40); };
    var x = function (i) { return pts.length === 1 ? W / 2 : 30 + i / (pts.length - 1) * (W - 60); };
    var series = [['cost', '#f73540'], ['revenue', '#1f4842'], ['profit', '#1f9254']];
    var svg = '<svg viewBox="0 0 ' + W + ' ' + H + '" preserveAspectRatio="none" class="an-lines" aria-hidden="true">' +
      '<line x1="0" x2="' + W + '" y1="' + y(0).toFixed(1) + '" y2="' + y(0).toFixed(1) + '" stroke="#b9c4c1" stroke-dasharray="5 5"/>';
    series.forEach(function (s) {
      svg += '<path d="' + pts.map(function (p, i) { return (i ? 'L' : 'M') + x(i).toFixed(1) + ' ' + y(p[s[0]]).toFixed(1); }).join(' ') +
        '" fill="none" stroke="' + s[1] + '" stroke-width="2.2" vector-effect="non-scaling-stroke"/>';
      // Dots as round caps of zero-length strokes, so the stretched box keeps them round.
      svg += pts.map(function (p, i) {
        return '<path class="an-dot-mark" d="M' + x(i).toFixed(1) + ' ' + y(p[s[0]]).toFixed(1) + ' l0 0" stroke="' + s[1] +
          '" stroke-width="7" stroke-linecap="round" vector-effect="non-scaling-stroke"/>';
      }).join('');
    });
    svg += '</svg>';
    $('trendChart').innerHTML = svg + '<div class="an-trend-axis">' + pts.map(function (p, i) {
      return '<span style="left:' + (x(i) / W * 100).toFixed(2) + '%">' + esc(p.label) + '</span>';
    }).join('') + '</div>';
    var last = pts[pts.length - 1] || { revenue: 0, cost: 0, profit: 0 };
    var margin = last.revenue ? last.profit / last.revenue * 100 : 0;
    $('trendRevenue').textContent = money(last.revenue);
    $('trendCost').textContent = money(last.cost);
    $('trendProfit').textContent = money(last.profit);
    $('trendMargin').textContent = '(' + fmtNum(margin) + '% margin)';
  }

  // ======================================================================
  // Rendering: visitors
  // ======================================================================
  var VISIT_UNIT = { daily: 'day', weekly: 'week', monthly: 'month' };
  function renderVisitors(points) {
    var kind = tabs.visitors;
    var unit = VISIT_UNIT[kind];
    var rows = groupVisits(points, kind);
    var total = rows.reduce(function (s, r) { return s + r.value; }, 0);
    $('visitAvgName').textContent = 'Average per ' + unit;
    $('visitBusyName').textContent = 'Busiest ' + unit;
    $('visitTotal').textContent = Pellor.fmtNumber(total);
    if (!rows.length || total === 0) {
      $('visitAvg').textContent = '0';
      $('visitBusy').textContent = DASH;
      $('visitChart').innerHTML = '<div class="an-empty">No visits recorded yet in this window</div>';
      return;
    }
    $('visitAvg').textContent = fmtNum(total / rows.length, 1, true);
    var best = rows[0];
    rows.forEach(function (r) { if (r.value > best.value) best = r; });
    $('visitBusy').textContent = Pellor.fmtNumber(best.value) + ' \u00b7 ' + best.label;
    var max = best.value;
    var every = Math.ceil(rows.length / 12);
    $('visitChart').innerHTML = '<div class="an-bars">' + rows.map(function (r, i) {
      return '<div class="an-col" data-tip-label="' + esc(r.label) + '" data-tip-count="' + esc(r.value + ' ' + plural(r.value, 'visitor')) + '">' +
        '<span class="an-col-bar" style="height:' + (r.value / max * 100).toFixed(2) + '%"></span>' +
        '<span class="an-col-label">' + (i % every === 0 ? esc(r.label) : '') + '</span></div>';
    }).join('') + '</div><div class="an-tip" id="visitTip" hidden></div>';
  }
  function renderVisitorsFailed() {
    $('visitTotal').textContent = DASH;
    $('visitChart').innerHTML = failed();
  }
  $('visitChart').addEventListener('mouseover', function (ev) {
    var col = ev.target.closest('.an-col');
    var tip = $('visitTip');
    if (!tip) return;
    if (!col) { tip.hidden = true; return; }
    tip.innerHTML = '<b>' + esc(col.getAttribute('data-tip-label')) + '</b><span>' + esc(col.getAttribute('data-tip-count')) + '</span>';
    tip.hidden = false;
    var box = $('visitChart').getBoundingClientRect();
    var r = col.getBoundingClientRect();
    var top = col.querySelector('.an-col-bar').getBoundingClientRect().top;
    tip.style.left = (r.left - box.left + r.width / 2) + 'px';
    tip.style.top = (top - box.top - 6) + 'px';
  });
  $('visitChart').addEventListener('mouseleave', function () { var tip = $('visitTip'); if (tip) tip.hidden = true; });

  // ======================================================================
  // Rendering: staff, channels, performance, cohorts
  // ======================================================================
  var NO_STAFF = 'No in-store sales attributed to staff in this period';
  // Each row's count line: its sales and its share of the top seller's revenue.
  function staffRows(a) {
    var staff = listOf(a && a.staff);
    var top = staff.length ? num(staff[0].revenue) || 1 : 1;
    return staff.map(function (s) {
      var pc = Math.max(0, Math.min(100, num(s.revenue) / top * 100));
      var n = num(s.sales_count);
      return { s: s, pc: pc, line: n + ' ' + (n === 1 ? 'in-store sale' : 'in-store sales') + ' \u00b7 ' + fmtNum(pc, 0) + '% of top seller' };
    });
  }
  function renderStaff(a) {
    var rows = staffRows(a);
    if (!rows.length) { $('staffBody').innerHTML = '<div class="an-empty">' + NO_STAFF + '</div>'; return; }
    $('staffBody').innerHTML = rows.map(function (r, i) {
      var s = r.s;
      var pc = r.pc;
      return '<div class="an-staff' + (i === 0 ? ' top' : '') + '">' +
        '<span class="an-rank">' + (i === 0 ? '<i class="ph-fill ph-star" aria-label="Top seller"></i>' : '') + (i + 1) + '</span>' +
        '<span class="an-initials" style="background:' + STAFF_COLOURS[i % STAFF_COLOURS.length] + '">' + esc(Pellor.initials(s.staff_name)) + '</span>' +
        '<div class="an-staff-main"><div class="an-staff-line"><b class="an-staff-name">' + esc(s.staff_name) + '</b><b class="an-staff-rev">' + esc(money(s.revenue)) + '</b></div>' +
        '<span class="an-bar"><span style="width:' + pc.toFixed(2) + '%"></span></span>' +
        '<small class="an-staff-sub">' + esc(r.line) + '</small></div></div>';
    }).join('');
  }

  // The two channels' revenue, their total and each one's share of it.
  function channelSplit(a) {
    var s = sales(a);
    var online = Math.max(0, num(s.online_revenue));
    var offline = Math.max(0, num(s.offline_revenue));
    var total = online + offline;
    var pc = function (v) { return total ? fmtNum(v / total * 100) + '%' : '0%'; };
    return { online: online, offline: offline, total: total, onlineShare: pc(online), offlineShare: pc(offline) };
  }
  function renderChannel(a) {
    var split = channelSplit(a);
    var online = split.online;
    var offline = split.offline;
    var total = split.total;
    var C = 2 * Math.PI * 76;
    var ring = '<circle cx="100" cy="100" r="76" fill="none" stroke="#e6ebe9" stroke-width="26"/>';
    if (total > 0) {
      var share = online / total;
      var seg = function (startFrac, frac, colour) {
        if (frac <= 0) return '';
        var gap = frac >= 1 ? 0 : 0.014;
        var len = Math.max(0, frac - 2 * gap) * C;
        return '<circle cx="100" cy="100" r="76" fill="none" stroke="' + colour + '" stroke-width="26" stroke-dasharray="' + len.toFixed(2) + ' ' + C.toFixed(2) +
          '" stroke-dashoffset="' + (-(startFrac + gap) * C).toFixed(2) + '" transform="rotate(-90 100 100)"/>';
      };
      ring = seg(0, share, '#1d5fd6') + seg(share, 1 - share, '#1f9254');
    }
    $('channelBody').innerHTML =
      '<div class="an-donut"><svg viewBox="0 0 200 200" aria-hidden="true">' + ring + '</svg>' +
      '<div class="an-donut-centre"><b id="channelTotal">' + esc('TZS ' + fmtNum(total / 1000000, 1, true) + 'M') + '</b><span>Total revenue</span></div></div>' +
      '<div class="an-legend">' +
      '<div class="an-legend-row"><span class="an-dot" style="background:#1d5fd6"></span><div><b>Online</b><small>Web &amp; app orders</small></div>' +
      '<div class="an-legend-fig"><b>' + esc(money(online)) + '</b><small>' + esc(split.onlineShare) + '</small></div></div>' +
      '<div class="an-legend-row"><span class="an-dot" style="background:#1f9254"></span><div><b>Offline</b><small>In-store POS</small></div>' +
      '<div class="an-legend-fig"><b>' + esc(money(offline)) + '</b><small>' + esc(split.offlineShare) + '</small></div></div></div>';
  }

  function bar(pc) { return '<span class="an-bar"><span style="width:' + Math.max(0, Math.min(100, num(pc))).toFixed(2) + '%"></span></span>'; }
  function renderPerformance(a) {
    var p = a || {};
    var band = scoreBand(p.score);
    var score = Math.max(0, Math.min(100, num(p.score)));
    $('scoreRing').setAttribute('stroke', band.colour);
    $('scoreRing').setAttribute('stroke-dashoffset', (314.16 * (1 - score / 100)).toFixed(2));
    $('scoreValue').textContent = fmtNum(p.score, 0);
    $('scoreStatus').textContent = band.status;
    $('scoreStatus').style.color = band.colour;
    $('scoreStatus').style.background = band.bg;
    $('scoreStatus').hidden = false;
    if (given(p.period_start) || given(p.period_end)) $('perfSub').textContent = text(p.period_start) + ' to ' + text(p.period_end);
    var reviews = num(p.review_count);
    var rows = [
      ['Order Fulfillment Rate', fmtNum(p.fulfillment_rate) + '%', bar(p.fulfillment_rate)],
      ['Cancellation Rate', fmtNum(p.cancellation_rate) + '%', bar(p.cancellation_rate)],
      ['Customer Rating', reviews > 0 ? fmtNum(p.customer_rating) + ' \u2605 avg (' + reviews + ' ' + plural(reviews, 'review') + ')' : 'No reviews yet',
        bar(reviews > 0 ? num(p.customer_rating) / 5 * 100 : 0)],
      ['Avg. Fulfillment Time', given(p.avg_fulfillment_minutes) ? fmtNum(p.avg_fulfillment_minutes) + ' min' : DASH, ''],
    ];
    $('perfRows').innerHTML = rows.map(function (r) {
      return '<div class="an-perf-row"><div class="an-perf-line"><span>' + esc(r[0]) + '</span><b>' + esc(r[1]) + '</b></div>' + r[2] + '</div>';
    }).join('');
  }
  function renderPerformanceFailed() {
    $('scoreValue').textContent = '--';
    $('scoreStatus').hidden = true;
    $('perfRows').innerHTML = failed();
  }

  function cohortColour(pc) {
    var f = Math.max(0, Math.min(100, num(pc))) / 100;
    var mix = function (a, b) { return Math.round(a + (b - a) * f); };
    return 'rgb(' + mix(236, 31) + ',' + mix(244, 72) + ',' + mix(233, 66) + ')';
  }
  function renderCohorts(a) {
    var rows = listOf(a && a.weeks);
    if (!rows.length) { $('cohortBody').innerHTML = '<div class="an-empty">Not enough repeat customers yet to show cohorts</div>'; return; }
    var maxOff = 0;
    rows.forEach(function (c) { listOf(c.weeks).forEach(function (w) { maxOff = Math.max(maxOff, num(w.week_offset)); }); });
    var head = '<tr><th>Cohort</th>';
    for (var k = 0; k <= maxOff; k++) head += '<th>W' + k + '</th>';
    head += '</tr>';
    var body = rows.map(function (c) {
      var size = num(c.cohort_size);
      var cells = '';
      for (var off = 0; off <= maxOff; off++) {
        var w = listOf(c.weeks).filter(function (x) { return num(x.week_offset) === off; })[0];
        if (!w) { cells += '<td class="an-cell empty"></td>'; continue; }
        var t = fmtNum(w.retained_percent) + '%';
        var style = off === 0 ? '' : ' style="background:' + cohortColour(w.retained_percent) + (num(w.retained_percent) > 50 ? ';color:#fff' : '') + '"';
        cells += '<td class="an-cell' + (off === 0 ? ' first' : '') + '"' + style + ' title="' + esc(t + ' retained') + '">' + esc(t) + '</td>';
      }
      return '<tr><th scope="row"><b>' + esc(given(c.cohort_start) ? dayMonth(localDate(text(c.cohort_start).slice(0, 10))) : DASH) + '</b><small>' +
        esc(size + ' ' + plural(size, 'customer')) + '</small></th>' + cells + '</tr>';
    }).join('');
    $('cohortBody').innerHTML = '<table class="an-cohorts"><thead>' + head + '</thead><tbody>' + body + '</tbody></table>';
  }

  // ======================================================================
  // Rendering: profit and loss by product
  // ======================================================================
  var SORT_KEYS = { units: 'units_sold', revenue: 'revenue', cost: 'cost', profit: 'profit', margin: 'margin_percent' };
  function productRows() {
    var list = headline ? listOf(headline.top[0] && headline.top[0].products) : [];
    var needle = products.term.trim().toLowerCase();
    var key = SORT_KEYS[products.sort];
    return list.filter(function (p) {
      if (products.tab === 'profitable' && num(p.profit) < 0) return false;
      if (products.tab === 'loss' && num(p.profit) >= 0) return false;
      return !needle || text(p.medicine_name).toLowerCase().indexOf(needle) >= 0;
    }).map(function (p, i) { return { p: p, i: i }; }).sort(function (a, b) {
      var d = num(a.p[key]) - num(b.p[key]);
      return (products.desc ? -d : d) || a.i - b.i;
    }).map(function (x) { return x.p; });
  }
  // A product row's texts, as the table and the exported report write them.
  function productCells(p) {
    var split = onlineShare(p);
    var profit = num(p.profit);
    var gain = profit >= 0;
    return {
      split: split, gain: gain, category: categoryLabel(p.category), splitText: split.online + '% online \u00b7 ' + split.offline + '% offline',
      units: Pellor.fmtNumber(num(p.units_sold)), revenue: money(p.revenue), cost: money(p.cost),
      profit: (gain ? '+' : '-') + money(Math.abs(profit)), margin: (gain ? '+' : '') + fmtNum(p.margin_percent) + '%',
      status: gain ? 'Profitable' : 'Loss',
    };
  }
  function renderProducts() {
    Array.prototype.forEach.call(document.querySelectorAll('#productHead [data-sort]'), function (th) {
      var k = th.getAttribute('data-sort');
      th.classList.toggle('sorted', k === products.sort);
      th.querySelector('.an-arrow').textContent = k === products.sort ? (products.desc ? '\u25be' : '\u25b4') : '';
    });
    if (!headline) return;
    var rows = productRows();
    if (!rows.length) { $('productBody').innerHTML = '<tr><td colspan="8" class="an-empty">No products match your filters</td></tr>'; return; }
    $('productBody').innerHTML = rows.map(function (p) {
      var c = productCells(p);
      var split = c.split;
      var tone = c.gain ? 'gain' : 'loss';
      var pic = given(p.image_url) && /^https?:\/\//i.test(String(p.image_url))
        ? '<img src="' + esc(p.image_url) + '" alt="">' : esc(text(p.medicine_name).charAt(0).toUpperCase() || '?');
      return '<tr class="an-product">' +
        '<td><div class="an-prod"><span class="an-prod-pic">' + pic + '</span><div><b class="an-prod-name">' + esc(p.medicine_name) + '</b>' +
        '<small>' + esc(c.category) + '</small></div></div></td>' +
        '<td><div class="an-split"><span class="an-split-bar"><span class="on" style="width:' + split.online + '%"></span><span class="off" style="width:' + split.offline + '%"></span></span>' +
        '<small class="an-split-text">' + esc(c.splitText) + '</small></div></td>' +
        '<td class="num">' + esc(c.units) + '</td>' +
        '<td class="num">' + esc(c.revenue) + '</td>' +
        '<td class="num">' + esc(c.cost) + '</td>' +
        '<td class="num ' + tone + '">' + esc(c.profit) + '</td>' +
        '<td class="num ' + tone + '">' + esc(c.margin) + '</td>' +
        '<td><span class="stk-pill ' + (c.gain ? 'ok' : 'red') + '">' + c.status + '</span></td></tr>';
    }).join('');
  }

  // ======================================================================
  // Export report: the printed report and the product table as a spreadsheet
  // ======================================================================
  // Resolves once no section read is under way, a read started meanwhile included.
  async function readsSettled() {
    while (reading.length) await Promise.all(reading.map(function (p) { return p.catch(function () {}); }));
  }
  // The kept answer of a section's shown tab ({answer}), or null when its read failed or never ran.
  function shownAnswer(area) {
    var p = kept[area][tabs[area]];
    return p ? p.then(function (a) { return { answer: a }; }, function () { return null; }) : Promise.resolve(null);
  }
  function tabLabel(id) { var b = $(id).querySelector('[data-tab].on'); return b ? b.textContent.trim() : ''; }
  function rangeText() {
    var w = headlineWindows(custom).current;
    return custom ? PellorChrome.rangeLabel(custom.from, custom.to) : 'Last 30 days (' + PellorChrome.rangeLabel(w.from, w.to) + ')';
  }
  function signed(v) { return (v >= 0 ? '+' : '-') + fmtNum(Math.abs(v)) + '%'; }

  function reportDocument(parts) {
    var p = pharmacy || {};
    var or = function (v) { return given(v) ? String(v) : DASH; };
    var f = parts.headline ? headlineFigures(parts.headline) : null;
    var rows = parts.headline ? productRows() : [];
    var staff = parts.staff ? staffRows(parts.staff.answer) : null;
    var split = parts.channel ? channelSplit(parts.channel.answer) : null;
    var productLines = rows.map(function (x) {
      var c = productCells(x);
      return { product: { text: text(x.medicine_name), sub: c.category + ' \u00b7 ' + c.splitText }, units: c.units, revenue: c.revenue, cost: c.cost,
        profit: { text: c.profit, flag: !c.gain }, margin: c.margin };
    });
    if (!parts.headline) productLines = [{ product: LOAD_FAILED }];
    else if (!rows.length) productLines = [{ product: 'No products match your filters' }];
    return {
      title: 'Analytics Report',
      subtitle: rangeText(),
      reference: [['Report date', Pellor.fmtDay(new Date())], ['Products', String(rows.length)]],
      from: { label: 'From', rows: [['Pharmacy', given(p.name) ? String(p.name) : 'Pellor pharmacy'], ['Address', or(p.address)],
        ['Phone', or(p.phone)], ['Email', or(p.email)]] },
      to: { label: 'Headline figures', rows: f ? [
        ['Total Sales', f.sales + ' (' + signed(f.salesChange) + ')'], ['Profit', f.profit],
        ['Average Order Value', f.aov + ' (' + signed(f.aovChange) + ')'],
        ['Returning Customer Rate', f.returning + ' (' + signed(f.returningChange) + ')'],
        ['Conversion Rate', f.conversion + ' (' + signed(f.conversionChange) + ')'],
        ['Change', custom ? 'vs the previous equal period' : 'vs last 30 days'],
      ] : [['Headline figures', LOAD_FAILED]] },
      columns: [{ key: 'product', label: 'Product', primary: true }, { key: 'units', label: 'Units', num: true },
        { key: 'revenue', label: 'Revenue', num: true }, { key: 'cost', label: 'Cost', num: true },
        { key: 'profit', label: 'Profit', num: true }, { key: 'margin', label: 'Margin', num: true }],
      rows: productLines,
      notes: { label: 'Staff performance \u00b7 ' + tabLabel('staffTabs'), lines: !staff ? [LOAD_FAILED] : !staff.length ? [NO_STAFF]
        : staff.map(function (r, i) { return (i + 1) + '. ' + text(r.s.staff_name) + ' \u2014 ' + money(r.s.revenue) + ' \u00b7 ' + r.line; }) },
      totalsLabel: 'Online vs offline \u00b7 ' + tabLabel('channelTabs'),
      totals: split ? [['Online', money(split.online) + ' (' + split.onlineShare + ')'], ['Offline', money(split.offline) + ' (' + split.offlineShare + ')']]
        : [['Online vs offline', LOAD_FAILED]],
      grandTotal: split ? ['Total revenue', money(split.total)] : null,
      terms: 'This report reflects the figures of the Analytics page for the period above; changes compare with the period before it.',
      signature: { name: given(p.name) ? String(p.name) : '', role: 'Authorised signature' },
    };
  }

  // The product table as shown (tab, search and sort), with the figures as numbers.
  function productSheet() {
    var rows = headline ? productRows() : [];
    return [['Product', 'Category', 'Units sold', 'Online %', 'Offline %', 'Revenue (TZS)', 'Cost (TZS)', 'Profit (TZS)', 'Margin %', 'Status']]
      .concat(rows.map(function (p) {
        var c = productCells(p);
        return [text(p.medicine_name), c.category, num(p.units_sold), c.split.online, c.split.offline, num(p.revenue), num(p.cost), num(p.profit),
          num(p.margin_percent), c.status];
      }));
  }

  var exporting = false;
  async function exportReport() {
    if (exporting) return;
    exporting = true;
    var btn = $('exportBtn');
    Pellor.setButtonLoading(btn, true);
    try {
      await readsSettled();
      var got = await Promise.all([shownAnswer('staff'), shownAnswer('channel')]);
      var w = headlineWindows(custom).current;
      if (headline) PellorCsv.download('pellor-analytics-products-' + w.from + '-to-' + w.to + '.csv', PellorCsv.text(productSheet()));
      PellorDoc.print(reportDocument({ headline: headline, staff: got[0], channel: got[1] }));
    } finally {
      exporting = false;
      Pellor.setButtonLoading(btn, false);
    }
  }
  $('exportBtn').addEventListener('click', function () { exportReport().catch(function (e) { console.warn('analytics: export', e); }); });

  // ======================================================================
  // Handlers
  // ======================================================================
  function wireTabs(id, area, load) {
    $(id).addEventListener('click', function (ev) {
      var b = ev.target.closest('[data-tab]');
      if (!b || b.classList.contains('on')) return;
      tabs[area] = b.getAttribute('data-tab');
      Array.prototype.forEach.call($(id).querySelectorAll('[data-tab]'), function (x) { x.classList.toggle('on', x === b); });
      quiet(load(), area);
    });
  }
  wireTabs('overviewTabs', 'overview', loadOverview);
  wireTabs('visitorTabs', 'visitors', loadVisitors);
  wireTabs('staffTabs', 'staff', loadStaff);
  wireTabs('channelTabs', 'channel', loadChannel);
  var trendSelect = $('trendSelect');
  PellorChrome.customSelect(trendSelect, { minWidth: 170 });
  trendSelect.addEventListener('change', function () { tabs.trend = trendSelect.value; quiet(loadTrend(), 'trend'); });

  $('productTabs').addEventListener('click', function (ev) {
    var b = ev.target.closest('[data-tab]');
    if (!b) return;
    products.tab = b.getAttribute('data-tab');
    Array.prototype.forEach.call($('productTabs').querySelectorAll('[data-tab]'), function (x) { x.classList.toggle('on', x === b); });
    renderProducts();
  });
  $('productSearch').addEventListener('input', function () { products.term = $('productSearch').value; renderProducts(); });
  $('productHead').addEventListener('click', function (ev) {
    var th = ev.target.closest('[data-sort]');
    if (!th) return;
    var k = th.getAttribute('data-sort');
    if (k === products.sort) products.desc = !products.desc;
    else { products.sort = k; products.desc = true; }
    renderProducts();
  });

  // ---- custom range ----
  $('rangeBtn').addEventListener('click', function () {
    PellorChrome.openRangeCalendar($('rangeBtn'), {
      from: custom ? custom.from : '', to: custom ? custom.to : '',
      onApply: function (from, to) {
        custom = { from: from, to: to };
        var label = PellorChrome.rangeLabel(from, to);
        $('rangeLabel').textContent = label;
        $('rangeBtn').classList.add('set');
        showToast('Showing ' + label);
        quiet(rangeChanged(), 'custom range');
      },
      onClear: function () {
        if (!custom) return;
        custom = null;
        $('rangeLabel').textContent = 'Custom range';
        $('rangeBtn').classList.remove('set');
        quiet(rangeChanged(), 'custom range');
      },
    });
  });
  function clearHeadline() {
    headline = null;
    ['figSales', 'figAov', 'figReturning', 'figConversion'].forEach(function (id) { $(id).textContent = DASH; });
    ['pillSales', 'pillAov', 'pillReturning', 'pillConversion'].forEach(function (id) { $(id).hidden = true; });
    ['figSalesSub', 'figAovSub', 'figReturningSub', 'funnel'].forEach(function (id) { $(id).innerHTML = ''; });
    $('productBody').innerHTML = '';
  }
  function rangeChanged() {
    clearHeadline();
    return Promise.all([loadHeadline().catch(function (e) {
      var message = (e && e.message) || 'Could not load';
      $('productBody').innerHTML = '<tr><td colspan="8" class="an-empty error">' + esc(message) + '</td></tr>';
      showToast(message, true);
      throw e;
    }), loadPerformance()]);
  }

  // ---- refresh and its ticker ----
  function tick() {
    var s = Math.floor((Date.now() - updatedAt) / 1000);
    $('updatedText').textContent = s < 5 ? 'Updated just now' : s < 60 ? 'Updated ' + s + 's ago' : 'Updated ' + Math.floor(s / 60) + 'm ago';
  }
  setInterval(tick, 5000);

  function everything() {
    return Promise.all([loadHeadline(), loadSparks(), loadOverview(), loadTrend(), loadVisitors(), loadStaff(), loadChannel(), loadCohorts(), loadPerformance()]);
  }
  function refresh() { return track(refreshAll()); }
  async function refreshAll() {
    if (refreshing) return;
    refreshing = true;
    $('refreshBtn').disabled = true;
    kept = { overview: {}, trend: {}, staff: {}, channel: {} };
    visits = null;
    try {
      await everything();
      updatedAt = Date.now();
      tick();
      showToast('Analytics refreshed');
    } catch (e) {
      console.warn('analytics: refresh', e);
      showToast('Could not refresh — please try again', true);
    } finally {
      refreshing = false;
      $('refreshBtn').disabled = false;
    }
  }
  $('refreshBtn').addEventListener('click', refresh);

  // ---- first load ----
  // The headline figures (and the product table, which shares their reads) come first; if one of their
  // reads fails the load stops there. The cohorts and the performance card load on their own.
  async function firstLoad() {
    pid = await Pellor.ensurePharmacyId();
    var side = Promise.all([quiet(loadCohorts(), 'cohorts'), quiet(loadPerformance(), 'performance')]);
    try {
      await loadHeadline();
    } catch (e) {
      console.warn('analytics: headline', e);
      await side;
      return;
    }
    await Promise.all([side, quiet(loadSparks(), 'trend lines'), quiet(loadOverview(), 'overview'), quiet(loadTrend(), 'profit and loss'),
      quiet(loadVisitors(), 'visitors'), quiet(loadStaff(), 'staff'), quiet(loadChannel(), 'channels')]);
  }

  loadPharmacy();
  window.__analytics = {
    reportDocument: reportDocument, productSheet: productSheet,
    fmtNum: fmtNum, change: change, scoreBand: scoreBand, onlineShare: onlineShare, categoryLabel: categoryLabel,
    headlineWindows: headlineWindows, trendWindows: trendWindows, channelWindow: channelWindow, groupVisits: groupVisits, pointLabel: pointLabel,
  };
  window.__analyticsReady = track(firstLoad().catch(function (e) { console.warn('analytics: first load', e); }));
})();
