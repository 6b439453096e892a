(function () {
  'use strict';
  Pellor.requireAuth();
  var frame = PellorChrome.mount({ title: 'Dashboard', nav: 'dashboard' });
  var showToast = window.showToast = PellorChrome.makeToast({ ms: 3000 });
  var esc = Pellor.escapeHtml;
  var DB = window.PellorDesktopDB || { isDesktop: false };
  var desktop = !!DB.isDesktop;

  var DAY = 86400000;
  var SVGNS = 'http://www.w3.org/2000/svg';

  var currentPeriod = 'week';
  var currentCustomFrom = null;
  var currentCustomTo = null;
  var currentMetric = 'orders';
  var allOrders = [];
  var allPosSales = [];
  var allInvoices = [];
  var pharmacyId = null;
  var pharmacyReady = Pellor.ensurePharmacyId().then(function (id) { pharmacyId = id; return id; });
  pharmacyReady.catch(function () { /* the load reports it */ });

  var GROUPS = {
    pending: ['pending_prescription', 'awaiting_payment', 'payment_submitted', 'payment_rejected'],
    processing: ['order_confirmed', 'preparing', 'ready_for_pickup', 'out_for_delivery'],
    cancelled: ['cancelled', 'prescription_rejected'],
    delivered: ['delivered'],
  };
  function groupOf(status) {
    for (var g in GROUPS) if (GROUPS[g].indexOf(status) >= 0) return g;
    return null;
  }
  function revenueEligible(o) {
    var g = groupOf(o && o.status);
    return g !== 'pending' && g !== 'cancelled';
  }

  // ---- small helpers --------------------------------------------------------------
  function $(id) { return document.getElementById(id); }
  function num(v) { var n = Number(v); return isFinite(n) ? n : 0; }
  function time(v) {
    if (v === null || v === undefined || v === '') return NaN;
    var t = new Date(v).getTime();
    return isNaN(t) ? NaN : t;
  }
  function within(t, start, end) { return !isNaN(t) && t >= start && t < end; }
  function plain(s) { return String(s).replace(/[\u202f\u00a0]/g, ' '); }
  function pad(n) { return (n < 10 ? '0' : '') + n; }
  // The service reads these as calendar dates of the pharmacy's own day, so
  // they are the local date, not the UTC date of a local midnight.
  function localDate(d) { return d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate()); }
  function parseYmd(s) {
    var m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(s || ''));
    if (!m) return null;
    var d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
    return isNaN(d.getTime()) ? null : d;
  }
  function grouped(n) { return Pellor.fmtNumber(num(n)); }
  function listOf(v) {
    if (Array.isArray(v)) return v;
    if (v && typeof v === 'object') {
      var keys = ['items', 'results', 'data', 'orders', 'sales', 'invoices', 'reviews'];
      for (var i = 0; i < keys.length; i++) if (Array.isArray(v[keys[i]])) return v[keys[i]];
    }
    return [];
  }
  function P() { return '/pharmacies/' + encodeURIComponent(pharmacyId); }

  // ---- periods ----------------------------------------------------------------------
  function getPeriodRange(period, from, to) {
    var now = new Date();
    var n = now.getTime();
    var start;
    var end;
    if (period === 'day') {
      var today = new Date(now.getFullYear(), now.getMonth(), now.getDate());
      var tomorrow = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1);
      var yesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1);
      return { start: today.getTime(), end: tomorrow.getTime(), prevStart: yesterday.getTime(), prevEnd: today.getTime() };
    }
    if (period === 'week') return { start: n - 7 * DAY, end: n, prevStart: n - 14 * DAY, prevEnd: n - 7 * DAY };
    if (period === 'year') {
      var y1 = new Date(now.getTime()); y1.setFullYear(y1.getFullYear() - 1);
      var y2 = new Date(now.getTime()); y2.setFullYear(y2.getFullYear() - 2);
      return { start: y1.getTime(), end: n, prevStart: y2.getTime(), prevEnd: y1.getTime() };
    }
    if (period === 'alltime') return { start: new Date(1970, 0, 1).getTime(), end: n, prevStart: null, prevEnd: null };
    if (period === 'custom') {
      var f = parseYmd(from);
      var t = parseYmd(to);
      if (f && t) {
        start = f.getTime();
        end = new Date(t.getFullYear(), t.getMonth(), t.getDate(), 23, 59, 59, 999).getTime();
        var len = Math.max(end - start, DAY);
        return { start: start, end: end, prevStart: start - len, prevEnd: start };
      }
    }
    return { start: n - 30 * DAY, end: n, prevStart: n - 60 * DAY, prevEnd: n - 30 * DAY };
  }

  var COMPARE = {
    day: 'Compare to yesterday', week: 'Compare to last week', month: 'Compare to last month',
    year: 'Compare to last year', alltime: 'All-time total', custom: 'Compare to previous period',
  };
  function compareLabel(period) { return COMPARE[period] || 'Compare to last month'; }

  function changePct(cur, prev) {
    var p = num(prev);
    if (!p) return null;
    return (num(cur) - p) / p * 100;
  }

  // ---- offline notice -------------------------------------------------------------
  function showOfflineNotice(cachedAt) {
    var el = $('dbOffline');
    if (!el) {
      el = document.createElement('div');
      el.id = 'dbOffline';
      el.className = 'db-offline';
      el.setAttribute('role', 'status');
      el.innerHTML = '<i class="ph ph-cloud-slash" aria-hidden="true"></i><span></span>';
      var content = frame.content || $('pkContent');
      content.insertBefore(el, content.firstChild);
    }
    el.querySelector('span').textContent = 'Offline \u2014 showing data saved on this computer' +
      (cachedAt ? ' from ' + Pellor.timeAgo(cachedAt) : '');
  }

  var snapshotRead = null;
  function readSnapshot() {
    if (!desktop || !DB.getDashboardSnapshot) return Promise.resolve(null);
    if (!snapshotRead) {
      snapshotRead = pharmacyReady.then(function (id) { return DB.getDashboardSnapshot(id); })
        .catch(function () { return null; })
        .then(function (s) { snapshotRead = null; return s; });
    }
    return snapshotRead;
  }
  function saveSnapshot(figures) {
    if (!desktop || !pharmacyId || !DB.saveDashboardSnapshot) return;
    DB.saveDashboardSnapshot(pharmacyId, figures);
  }

  // ---- key figures --------------------------------------------------------------------
  function reportQuery(start, end, fromOverride) {
    return { period: 'custom', date_from: fromOverride || localDate(new Date(start)), date_to: localDate(new Date(end - 1)) };
  }
  function pill(el, change) {
    if (change === null || change === undefined) { el.className = 'db-change'; el.innerHTML = ''; return; }
    var up = change >= 0;
    var whole = Math.round(change);
    el.className = 'db-change ' + (up ? 'up' : 'down');
    el.innerHTML = '<i class="ph ph-trend-' + (up ? 'up' : 'down') + '" aria-hidden="true"></i>' + (up ? '+' + whole : String(whole)) + '%';
  }
  function figuresOf(report) {
    var r = report || {};
    var s = r.sales || {};
    var c = r.credits || {};
    return { revenue: num(s.revenue), orders: num(s.order_count), customers: num(s.customer_count), credits: num(c.issued) };
  }
  function renderKpis(current, preceding, period) {
    var cur = figuresOf(current);
    var prev = preceding ? figuresOf(preceding) : null;
    var label = compareLabel(period);
    $('kpiRevenue').textContent = Pellor.fmtMoney(cur.revenue);
    $('kpiOrders').textContent = grouped(cur.orders);
    $('kpiCredits').textContent = Pellor.fmtMoney(cur.credits);
    $('kpiCustomers').textContent = grouped(cur.customers);
    $('kpiRevenueSub').textContent = label;
    $('kpiOrdersSub').textContent = label;
    $('kpiCustomersSub').textContent = label;
    $('kpiCreditsSub').textContent = period === 'alltime' ? 'Total wholesale credit issued' : 'Credit issued, ' + label.toLowerCase();
    [['revenue', 'kpiRevenueChange'], ['orders', 'kpiOrdersChange'], ['credits', 'kpiCreditsChange'], ['customers', 'kpiCustomersChange']]
      .forEach(function (p) { pill($(p[1]), prev ? changePct(cur[p[0]], prev[p[0]]) : null); });
  }

  var kpiRun = 0;
  function computeAndRenderKpis() {
    var run = ++kpiRun;
    var period = currentPeriod;
    var range = getPeriodRange(period, currentCustomFrom, currentCustomTo);
    var job = pharmacyReady.then(function () {
      var curQ = reportQuery(range.start, range.end);
      var calls = [Pellor.get(P() + '/reports/dashboard', curQ)];
      if (period !== 'alltime') calls.push(Pellor.get(P() + '/reports/dashboard', reportQuery(range.prevStart, range.prevEnd)));
      return Promise.all(calls);
    }).then(function (ans) {
      if (run !== kpiRun) return;
      var preceding = period === 'alltime' ? null : ans[1];
      renderKpis(ans[0], preceding, period);
      saveSnapshot({ kpis: ans[0] });
    }, function (e) {
      console.error('Dashboard KPI fetch failed:', e);
      if (run !== kpiRun) return;
      return readSnapshot().then(function (snap) {
        if (run !== kpiRun || !snap || !snap.kpis) return;
        renderKpis(snap.kpis, null, period);
        showOfflineNotice(snap.cachedAt);
      });
    });
    return job.then(function () { if (run === kpiRun) return renderStatusDial(range); });
  }

  // ---- orders by status dial --------------------------------------------------------------
  var SEG_COLORS = { delivered: '#1f4842', pending: '#bcf49d', processing: '#1d5fd6', pos: '#8b5cf6', cancelled: '#f73540' };
  var SEG_NAMES = { delivered: 'Delivered', pending: 'Pending', processing: 'Processing', pos: 'In-store (POS)', cancelled: 'Cancelled' };
  var SEG_ORDER = ['delivered', 'pending', 'processing', 'pos', 'cancelled'];

  function computeSegments(range) {
    var c = { delivered: 0, pending: 0, processing: 0, cancelled: 0, pos: 0 };
    allOrders.forEach(function (o) {
      if (!within(time(o.created_at), range.start, range.end)) return;
      var g = groupOf(o.status);
      if (g) c[g] += 1;
    });
    allPosSales.forEach(function (s) { if (within(time(s.sold_at), range.start, range.end)) c.pos += 1; });
    return SEG_ORDER.map(function (k) { return { v: c[k], color: SEG_COLORS[k] }; });
  }

  function renderStatusDial(range) {
    var segs;
    if (desktop && !allOrders.length && !allPosSales.length) {
      return readSnapshot().then(function (snap) {
        var saved = snap && Array.isArray(snap.ordersByStatus) && snap.ordersByStatus.length ? snap.ordersByStatus : null;
        drawDial(saved || computeSegments(range));
      });
    }
    segs = computeSegments(range);
    drawDial(segs);
    if (desktop && pharmacyId) saveSnapshot({ ordersByStatus: segs });
  }

  function drawDial(segs) {
    var list = Array.isArray(segs) ? segs : [];
    var total = list.reduce(function (s, x) { return s + num(x && x.v); }, 0);
    var cx = 160;
    var cy = 165;
    var ticks = '';
    for (var k = 0; k < 24; k++) {
      var f = (k + 0.5) / 24;
      var color = '#e8eaf0';
      if (total > 0) {
        var run = 0;
        for (var i = 0; i < list.length; i++) {
          run += num(list[i].v) / total;
          if (run >= f - 1e-9) { color = /^#[0-9a-fA-F]{3,8}$/.test(String(list[i].color)) ? list[i].color : '#e8eaf0'; break; }
        }
      }
      var a = (180 + k * (180 / 23)) * Math.PI / 180;
      ticks += '<line class="tick" x1="' + (cx + 115 * Math.cos(a)).toFixed(2) + '" y1="' + (cy + 115 * Math.sin(a)).toFixed(2) +
        '" x2="' + (cx + 150 * Math.cos(a)).toFixed(2) + '" y2="' + (cy + 150 * Math.sin(a)).toFixed(2) +
        '" stroke="' + color + '" stroke-width="11" stroke-linecap="round"/>';
    }
    var legend = SEG_ORDER.map(function (key, i) {
      var v = list[i] ? num(list[i].v) : 0;
      return '<span><i style="background:' + SEG_COLORS[key] + '"></i>' + esc(SEG_NAMES[key]) + ' · ' + grouped(v) + '</span>';
    }).join('');
    $('statusDial').innerHTML =
      '<svg viewBox="0 0 320 180" role="img" aria-label="Orders by status">' + ticks +
      '<text x="160" y="130" text-anchor="middle" font-size="13" fill="#6b6f6e">Total Orders</text>' +
      '<text x="160" y="162" text-anchor="middle" font-size="28" font-weight="800" fill="#1a1a1a" id="dialTotal">' + esc(grouped(total)) + '</text></svg>' +
      '<div class="db-dial-legend">' + legend + '</div>';
  }

  // ---- histogram ----------------------------------------------------------------------------
  function addMonths(d, n) { return new Date(d.getFullYear(), d.getMonth() + n, d.getDate(), d.getHours(), d.getMinutes(), d.getSeconds(), d.getMilliseconds()); }
  function addDays(d, n) { return new Date(d.getFullYear(), d.getMonth(), d.getDate() + n, d.getHours(), d.getMinutes(), d.getSeconds(), d.getMilliseconds()); }

  function buildBuckets(period, range) {
    var span = Math.max(1, (range.end - range.start) / DAY);
    var first = new Date(range.start);
    var unit;
    var count;
    if (period === 'day') { unit = 'hour3'; count = 8; }
    else if (period === 'month') { unit = 'week'; count = Math.ceil(span / 7); }
    else if (period === 'year') { unit = 'month'; count = 12; first = new Date(first.getFullYear(), first.getMonth(), 1); }
    else if (period === 'alltime') { var now = new Date(); unit = 'month'; count = 12; first = new Date(now.getFullYear(), now.getMonth() - 11, 1); }
    else if (period === 'custom') {
      if (span <= 10) { unit = 'day'; count = Math.ceil(span); }
      else if (span <= 70) { unit = 'week'; count = Math.ceil(span / 7); }
      else { unit = 'month'; count = Math.ceil(span / 30); }
      // Long custom ranges would crowd the chart.
      count = Math.min(10, Math.max(1, count));
    } else { unit = 'day'; count = 7; }
    function at(i) {
      if (unit === 'hour3') return new Date(first.getTime() + i * 3 * 3600000);
      if (unit === 'day') return addDays(first, i);
      if (unit === 'week') return addDays(first, 7 * i);
      return addMonths(first, i);
    }
    var out = [];
    for (var i = 0; i < count; i++) {
      var s = at(i);
      var e = at(i + 1);
      var label;
      if (unit === 'hour3') label = s.toLocaleTimeString('en-US', { hour: 'numeric' });
      else if (unit === 'month') label = s.toLocaleDateString('en-US', { month: 'short' });
      else label = s.toLocaleDateString('en-US', { month: 'short', day: 'numeric' });
      out.push({ start: s.getTime(), end: e.getTime(), label: plain(label), active: false });
    }
    var now2 = Date.now();
    var hit = out.filter(function (b) { return now2 >= b.start && now2 < b.end; })[0] || out[out.length - 1];
    if (hit) hit.active = true;
    return out;
  }

  function revenueItems() {
    var items = [];
    allOrders.forEach(function (o) { if (revenueEligible(o)) items.push({ t: time(o.created_at), v: num(o.total) }); });
    allPosSales.forEach(function (s) { items.push({ t: time(s.sold_at), v: num(s.total) }); });
    allInvoices.forEach(function (inv) {
      // An invoice made from an order is already counted with that order.
      if (inv.order_id !== null && inv.order_id !== undefined && inv.order_id !== '') return;
      (Array.isArray(inv.payments) ? inv.payments : []).forEach(function (p) {
        if (String(p && p.method).toLowerCase() === 'credit') return;
        items.push({ t: time(p.paid_at), v: num(p.amount) });
      });
    });
    return items;
  }
  function sumIn(items, start, end) {
    return items.reduce(function (s, it) { return within(it.t, start, end) ? s + it.v : s; }, 0);
  }
  function customersIn(start, end) {
    var seen = {};
    var n = 0;
    allOrders.forEach(function (o) {
      if (!revenueEligible(o) || !within(time(o.created_at), start, end)) return;
      if (o.customer_id === null || o.customer_id === undefined) return;
      var k = String(o.customer_id);
      if (!seen[k]) { seen[k] = true; n += 1; }
    });
    return n;
  }
  function countIn(field, start, end) {
    return allOrders.reduce(function (s, o) { return within(time(o[field]), start, end) ? s + 1 : s; }, 0);
  }
  function metricTotal(metric, start, end) {
    if (start === null || end === null) return 0;
    if (metric === 'orders') return countIn('created_at', start, end);
    if (metric === 'revenue') return sumIn(revenueItems(), start, end);
    if (metric === 'credits') return allInvoices.reduce(function (s, i) { return within(time(i.issued_at), start, end) ? s + num(i.amount) : s; }, 0);
    return customersIn(start, end);
  }

  var METRICS = {
    orders: { name: 'Orders', title: 'Average Orders Created', labels: ['Avg. Order Placed', 'Avg. Order Fulfilled'] },
    revenue: { name: 'Revenue', title: 'Revenue Over Time', labels: ['Avg. Revenue / Period', 'Best Period'] },
    credits: { name: 'Credits', title: 'Credit Issued Over Time', labels: ['Avg. Credit Issued', 'Peak Period'] },
    customers: { name: 'Customers', title: 'Customers Over Time', labels: ['Avg. Customers / Period', 'Peak Period'] },
  };

  function renderHistogramSection() {
    var metric = METRICS[currentMetric] ? currentMetric : 'orders';
    var m = METRICS[metric];
    var range = getPeriodRange(currentPeriod, currentCustomFrom, currentCustomTo);
    var buckets = buildBuckets(currentPeriod, range);
    var fmt = metric === 'revenue' || metric === 'credits' ? Pellor.fmtMoney : grouped;
    var avg = function (xs) { return xs.length ? xs.reduce(function (s, x) { return s + x; }, 0) / xs.length : 0; };
    var sum1;
    var sum2;
    if (metric === 'orders') {
      buckets.forEach(function (b) { b.placed = countIn('created_at', b.start, b.end); b.fulfilled = countIn('delivered_at', b.start, b.end); b.value = b.placed; });
      sum1 = grouped(Math.round(avg(buckets.map(function (b) { return b.placed; }))));
      sum2 = grouped(Math.round(avg(buckets.map(function (b) { return b.fulfilled; }))));
    } else {
      var items = metric === 'revenue' ? revenueItems() : null;
      buckets.forEach(function (b) {
        b.value = metric === 'revenue' ? sumIn(items, b.start, b.end) : metricTotal(metric, b.start, b.end);
      });
      var vals = buckets.map(function (b) { return b.value; });
      var mean = avg(vals);
      sum1 = fmt(metric === 'customers' ? Math.round(mean) : mean);
      sum2 = fmt(vals.length ? Math.max.apply(null, vals) : 0);
    }
    $('histTitle').textContent = m.title;
    $('histSumLabel1').textContent = m.labels[0];
    $('histSumLabel2').textContent = m.labels[1];
    $('histSumValue1').textContent = sum1;
    $('histSumValue2').textContent = sum2;

    var total = metricTotal(metric, range.start, range.end);
    var prev = currentPeriod === 'alltime' ? 0 : metricTotal(metric, range.prevStart, range.prevEnd);
    var ch = changePct(total, prev);
    var arrow;
    var change;
    if (ch === null) { arrow = '<span class="g-up">\u2191</span>'; change = '<span class="g-up">\u2014</span>'; }
    else {
      var up = ch >= 0;
      arrow = '<span class="' + (up ? 'g-up' : 'g-down') + '">' + (up ? '\u2191' : '\u2193') + '</span>';
      change = '<span class="' + (up ? 'g-up' : 'g-down') + '">' + (up ? '+' : '-') + Math.abs(ch).toFixed(1) + '%</span>';
    }
    $('histGrowth').innerHTML = '<span>' + esc(m.name) + '</span><b>' + esc(fmt(total)) + '</b>' + arrow + change;
    $('histChart').innerHTML = chartSvg(metric, buckets, fmt);
  }

  function compact(v) {
    var a = Math.abs(v);
    if (a >= 1e9) return (v / 1e9).toFixed(a >= 1e10 ? 0 : 1).replace(/\.0$/, '') + 'B';
    if (a >= 1e6) return (v / 1e6).toFixed(a >= 1e7 ? 0 : 1).replace(/\.0$/, '') + 'M';
    if (a >= 1e4) return Math.round(v / 1e3) + 'K';
    return String(Math.round(v));
  }

  function chartSvg(metric, buckets, fmt) {
    var W = 540;
    var H = 250;
    var L = 34;
    var B = 24;
    var T = 60;
    var plotH = H - T - B;
    var largest = buckets.reduce(function (s, b) { return Math.max(s, b.value, b.fulfilled || 0); }, 0);
    var max = Math.max(10, largest) * 1.15;
    var y = function (v) { return T + plotH - (v / max) * plotH; };
    var out = '<svg viewBox="0 0 ' + W + ' ' + H + '" role="img" aria-label="' + esc(METRICS[metric].title) + '">';
    for (var g = 0; g <= 5; g++) {
      var gv = Math.round(max * g / 5);
      var gy = y(gv).toFixed(1);
      out += '<line x1="' + L + '" x2="' + W + '" y1="' + gy + '" y2="' + gy + '" stroke="#eef0ee" stroke-width="1"/>' +
        '<text x="' + (L - 6) + '" y="' + (Number(gy) + 4) + '" text-anchor="end" font-size="10" fill="#9a9c9b">' + esc(compact(gv)) + '</text>';
    }
    var n = buckets.length;
    var barW = 36;
    var gap = Math.max(0, (W - L - n * barW) / (n + 1));
    function bar(x, v, fill, cls) {
      var h = Math.max(1, (v / max) * plotH);
      return '<rect class="' + cls + '" x="' + x.toFixed(1) + '" y="' + (T + plotH - h).toFixed(1) + '" width="' + barW + '" height="' + h.toFixed(1) +
        '" rx="7" fill="' + fill + '"/>';
    }
    var callout = '';
    buckets.forEach(function (b, i) {
      var x = L + gap + i * (barW + gap);
      var cx = x + barW / 2;
      if (metric === 'orders') {
        out += bar(x, b.placed, b.active ? '#bcf49d' : '#dcefd3', 'bar placed' + (b.active ? ' active' : ''));
        out += bar(x, b.fulfilled, b.active ? '#1f4842' : '#5f8b80', 'bar fulfilled' + (b.active ? ' active' : ''));
      } else {
        out += bar(x, b.value, b.active ? '#1f4842' : '#cfe9c2', 'bar' + (b.active ? ' active' : ''));
      }
      out += '<text class="blabel" x="' + cx.toFixed(1) + '" y="' + (H - 6) + '" text-anchor="middle" font-size="10.5" fill="' +
        (b.active ? '#1a1a1a' : '#9a9c9b') + '"' + (b.active ? ' font-weight="700"' : '') + '>' + esc(b.label) + '</text>';
      if (b.active) {
        var text = metric === 'orders' ? null : fmt(b.value);
        var w = metric === 'orders' ? 112 : Math.max(64, text.length * 6.6 + 18);
        var top = Math.max(4, y(Math.max(b.value, b.fulfilled || 0)) - 52);
        var left = Math.min(W - w - 2, Math.max(2, cx - w / 2));
        callout = '<g class="callout"><rect x="' + left.toFixed(1) + '" y="' + top.toFixed(1) + '" width="' + w.toFixed(1) + '" height="44" rx="9" fill="#16332f"/>';
        if (metric === 'orders') {
          callout += '<text x="' + (left + 10).toFixed(1) + '" y="' + (top + 15).toFixed(1) + '" font-size="9" fill="#bcf49d" font-weight="700">\u25CF PLACED</text>' +
            '<text x="' + (left + w - 10).toFixed(1) + '" text-anchor="end" y="' + (top + 15).toFixed(1) + '" font-size="11" fill="#fff" font-weight="800">' + esc(grouped(b.placed)) + '</text>' +
            '<text x="' + (left + 10).toFixed(1) + '" y="' + (top + 34).toFixed(1) + '" font-size="9" fill="#9fd4c3" font-weight="700">\u25CF FULFILLED</text>' +
            '<text x="' + (left + w - 10).toFixed(1) + '" text-anchor="end" y="' + (top + 34).toFixed(1) + '" font-size="11" fill="#fff" font-weight="800">' + esc(grouped(b.fulfilled)) + '</text>';
        } else {
          callout += '<text x="' + (left + w / 2).toFixed(1) + '" y="' + (top + 27).toFixed(1) + '" text-anchor="middle" font-size="12" fill="#fff" font-weight="800">' + esc(text) + '</text>';
        }
        callout += '</g>';
      }
    });
    return out + callout + '</svg>';
  }

  // ---- best-selling medicines ---------------------------------------------------------------
  var DONUT_COLORS = ['#1f4842', '#58c62f', '#98b2be', '#249459', '#cfd8da'];
  var topRun = 0;

  function renderTopDrugs(products) {
    var box = $('topDrugs');
    var list = (Array.isArray(products) ? products : []).slice(0, 5);
    if (!list.length) { box.innerHTML = '<div class="db-empty">No sales recorded yet this period.</div>'; return; }
    var R = 95;
    var C = 2 * Math.PI * R;
    var total = list.reduce(function (s, p) { return s + num(p.revenue); }, 0);
    var denom = total > 0 ? total : 0;
    var cum = 0;
    var segs = '';
    var shares = list.map(function (p) { return denom ? num(p.revenue) / denom : 1 / list.length; });
    list.forEach(function (p, i) {
      var share = total > 0 ? shares[i] : 1 / list.length;
      var len = Math.max(6, share * C - 52);
      segs += '<circle class="seg" data-i="' + i + '" cx="120" cy="120" r="' + R + '" fill="none" stroke="' + DONUT_COLORS[i] +
        '" stroke-width="42" stroke-linecap="round" stroke-dasharray="' + len.toFixed(2) + ' ' + C.toFixed(2) +
        '" stroke-dashoffset="' + (-(cum * C + 26)).toFixed(2) + '" transform="rotate(-90 120 120)"/>';
      cum += share;
    });
    var money = Pellor.fmtMoney(total);
    var fs = money.length > 12 ? 15 : money.length > 8 ? 18 : 22;
    box.innerHTML =
      '<svg viewBox="0 0 240 240" role="img" aria-label="Best-selling medicines">' + segs +
      '<text x="120" y="120" text-anchor="middle" font-size="' + fs + '" font-weight="800" fill="#1a1a1a" id="donutTotal">' + esc(money) + '</text>' +
      '<text x="120" y="142" text-anchor="middle" font-size="12" fill="#6b6f6e">' + esc('Top ' + list.length + ' Revenue') + '</text></svg>' +
      '<ul class="db-legend">' + list.map(function (p, i) {
        return '<li data-i="' + i + '"><span class="sw" style="background:' + DONUT_COLORS[i] + '"></span><span class="nm">' + esc(p.medicine_name) + '</span></li>';
      }).join('') + '</ul><div class="db-tip" id="donutTip" hidden></div>';

    var tip = box.querySelector('#donutTip');
    function hover(i, ev) {
      Array.prototype.forEach.call(box.querySelectorAll('.seg'), function (s) { s.style.opacity = Number(s.getAttribute('data-i')) === i ? '1' : '0.4'; });
      Array.prototype.forEach.call(box.querySelectorAll('.db-legend li'), function (li) { li.classList.toggle('hl', Number(li.getAttribute('data-i')) === i); });
      tip.textContent = String(list[i].medicine_name == null ? '' : list[i].medicine_name) + ': ' + Math.round(shares[i] * 100) + '%';
      tip.hidden = false;
      var r = box.getBoundingClientRect();
      tip.style.left = Math.max(0, (ev ? ev.clientX - r.left : 0) + 12) + 'px';
      tip.style.top = Math.max(0, (ev ? ev.clientY - r.top : 0) - 10) + 'px';
    }
    function leave() {
      Array.prototype.forEach.call(box.querySelectorAll('.seg'), function (s) { s.style.opacity = ''; });
      Array.prototype.forEach.call(box.querySelectorAll('.db-legend li'), function (li) { li.classList.remove('hl'); });
      tip.hidden = true;
    }
    Array.prototype.forEach.call(box.querySelectorAll('.seg, .db-legend li'), function (el) {
      var i = Number(el.getAttribute('data-i'));
      el.addEventListener('mousemove', function (ev) { hover(i, ev); });
      el.addEventListener('mouseleave', leave);
    });
  }

  function refreshTopDrugs() {
    var run = ++topRun;
    var period = currentPeriod;
    var range = getPeriodRange(period, currentCustomFrom, currentCustomTo);
    return pharmacyReady.then(function () {
      var q = reportQuery(range.start, range.end, period === 'alltime' ? '2000-01-01' : null);
      q.limit = 5;
      return Pellor.get(P() + '/reports/top-products', q);
    }).then(function (ans) {
      if (run !== topRun) return;
      var products = (ans && Array.isArray(ans.products) ? ans.products : []).slice(0, 5);
      renderTopDrugs(products);
      saveSnapshot({ topProducts: products });
    }, function (e) {
      console.error('Top products refresh failed:', e);
      if (run !== topRun) return;
      return readSnapshot().then(function (snap) {
        if (run !== topRun) return;
        if (snap && Array.isArray(snap.topProducts) && snap.topProducts.length) {
          renderTopDrugs(snap.topProducts);
          showOfflineNotice(snap.cachedAt);
        } else if ($('topDrugs').querySelector('.db-empty')) {
          renderTopDrugs([]);
        }
      });
    });
  }

  // ---- satisfaction -----------------------------------------------------------------------
  function renderSatisfaction(reviews) {
    var list = Array.isArray(reviews) ? reviews : [];
    var total = list.length;
    var pos = 0;
    var neu = 0;
    var neg = 0;
    list.forEach(function (r) {
      var v = num(r && r.rating);
      if (v >= 4) pos += 1; else if (v === 3) neu += 1; else if (v <= 2) neg += 1;
    });
    var pct = function (n) { return total ? Math.round(n / total * 100) : 0; };
    var row = function (id, label, n, color) {
      var p = pct(n);
      return '<div class="db-sat-row" id="' + id + '"><div class="lbl"><span>' + label + '</span><b>' + p + '%</b></div>' +
        '<div class="db-sat-bar"><div style="width:' + p + '%;background:' + color + '"></div></div></div>';
    };
    $('satisfaction').innerHTML = '<div class="db-sat-total" id="satTotal">' + esc(grouped(total) + (total === 1 ? ' Customer' : ' Customers')) + '</div>' +
      row('satPositive', 'Positive', pos, '#1f4842') + row('satNeutral', 'Neutral', neu, '#98b2be') + row('satNegative', 'Negative', neg, '#f73540');
  }

  // ---- avatar ---------------------------------------------------------------------------
  var avatarBtn = $('pkAvatar');
  function localPhotoFallback(user) {
    if (!desktop || !avatarBtn || !user || user.id == null) return;
    var img = avatarBtn.querySelector('img');
    if (!img) return;
    img.addEventListener('error', function () {
      DB.getProfilePhotoDataUrl(user.id).then(function (dataUrl) {
        if (!dataUrl) { avatarBtn.textContent = Pellor.initials(user.full_name); return; }
        var local = document.createElement('img');
        local.alt = '';
        local.addEventListener('error', function () { avatarBtn.textContent = Pellor.initials(user.full_name); });
        local.src = dataUrl;
        avatarBtn.textContent = '';
        avatarBtn.appendChild(local);
      });
    });
  }
  function renderUser(user) {
    if (!avatarBtn || !user) return;
    avatarBtn.textContent = Pellor.initials(user.full_name);
    if (user.profile_photo_url) {
      var img = document.createElement('img');
      img.alt = '';
      img.addEventListener('error', function () { avatarBtn.textContent = Pellor.initials(user.full_name); });
      img.src = String(user.profile_photo_url);
      avatarBtn.textContent = '';
      avatarBtn.appendChild(img);
      localPhotoFallback(user);
    }
    var first = user.full_name ? String(user.full_name).trim().split(/\s+/)[0] : '';
    $('dbHello').textContent = first ? 'Welcome back, ' + first : 'Welcome back';
  }

  // ---- selectors -------------------------------------------------------------------------
  function onOutside(wrap, menu, close) {
    document.addEventListener('click', function (ev) {
      if (menu.hidden) return;
      if (wrap.contains(ev.target) || (picker && picker.el.contains(ev.target))) return;
      close();
    });
  }

  var metricMenu = $('metricMenu');
  $('metricPill').addEventListener('click', function () { metricMenu.hidden = !metricMenu.hidden; });
  onOutside($('metricPill').parentNode, metricMenu, function () { metricMenu.hidden = true; });
  metricMenu.addEventListener('click', function (ev) {
    var b = ev.target.closest('[data-metric]');
    if (!b) return;
    currentMetric = b.getAttribute('data-metric');
    Array.prototype.forEach.call(metricMenu.querySelectorAll('[data-metric]'), function (x) { x.classList.toggle('on', x === b); });
    $('metricLabel').textContent = METRICS[currentMetric].name;
    metricMenu.hidden = true;
    renderHistogramSection();
  });

  var rangeMenu = $('rangeMenu');
  var customBox = $('customBox');
  var pendingFrom = null;
  var pendingTo = null;
  function closeRange() { rangeMenu.hidden = true; customBox.hidden = true; closePicker(); }
  $('rangePill').addEventListener('click', function () { if (rangeMenu.hidden) rangeMenu.hidden = false; else closeRange(); });
  onOutside($('rangeWrap'), rangeMenu, closeRange);
  var PERIOD_NAMES = { alltime: 'All time', day: 'Day', week: 'Week', month: 'Month', year: 'Year' };
  function markPeriod(p) {
    Array.prototype.forEach.call(rangeMenu.querySelectorAll('[data-period]'), function (x) { x.classList.toggle('on', x.getAttribute('data-period') === p); });
  }
  rangeMenu.addEventListener('click', function (ev) {
    var b = ev.target.closest('[data-period]');
    if (!b) return;
    var p = b.getAttribute('data-period');
    if (p === 'custom') { customBox.hidden = !customBox.hidden; if (customBox.hidden) closePicker(); return; }
    $('rangeLabel').textContent = PERIOD_NAMES[p];
    markPeriod(p);
    closeRange();
    window.onBarChartRangeChange(p, null, null);
  });
  function shortDay(ymd) { var d = parseYmd(ymd); return d ? plain(d.toLocaleDateString('en-US', { month: 'short', day: 'numeric' })) : ''; }
  $('customApply').addEventListener('click', function () {
    if (pendingFrom && pendingTo) {
      $('rangeLabel').textContent = shortDay(pendingFrom) + ' - ' + shortDay(pendingTo);
      markPeriod('custom');
      closeRange();
      window.onBarChartRangeChange('custom', pendingFrom, pendingTo);
    } else {
      $('rangeLabel').textContent = 'Custom range';
      closeRange();
    }
  });
  function paintDateButtons() {
    $('customFrom').textContent = PellorChrome.fmtDateButton(pendingFrom || '');
    $('customTo').textContent = PellorChrome.fmtDateButton(pendingTo || '');
  }
  ['customFrom', 'customTo'].forEach(function (id) {
    $(id).addEventListener('click', function () {
      var which = $(id).getAttribute('data-which');
      if (picker && picker.__which === which) { closePicker(); return; }
      openPicker(which);
    });
  });

  // The shared calendar with its month and twelve-year views, opened beside
  // the range list (to its left when the right side has no room).
  var picker = null;
  function closePicker() { if (picker) picker.close(); }
  function openPicker(which) {
    closePicker();
    picker = PellorChrome.openCalendar($(which === 'from' ? 'customFrom' : 'customTo'), {
      value: which === 'from' ? pendingFrom : pendingTo,
      jump: true, levels: 'stop', rows: 6, id: 'dbPicker', className: 'db-picker', parent: $('rangeWrap'),
      title: which === 'from' ? 'From date' : 'To date',
      place: function (el) {
        el.style.top = rangeMenu.offsetTop + 'px';
        el.style.height = rangeMenu.offsetHeight + 'px';
        var roomRight = window.innerWidth - rangeMenu.getBoundingClientRect().right;
        if (roomRight >= 270) el.style.left = (rangeMenu.offsetLeft + rangeMenu.offsetWidth) + 'px';
        else el.style.left = (rangeMenu.offsetLeft - 264) + 'px';
      },
      onPick: function (v) {
        if (which === 'from') pendingFrom = v; else pendingTo = v;
        paintDateButtons();
      },
      onClose: function () { picker = null; },
    });
    picker.__which = which;
  }

  window.onBarChartRangeChange = function (period, from, to) {
    currentPeriod = period || 'month';
    if (currentPeriod === 'custom') { currentCustomFrom = from || null; currentCustomTo = to || null; }
    else { currentCustomFrom = null; currentCustomTo = null; }
    computeAndRenderKpis();
    renderHistogramSection();
    return refreshTopDrugs();
  };

  // ---- permissions ----------------------------------------------------------------------
  var membershipSettled = Pellor.loadMembership().then(function () {
    if (Pellor.can('financial_reports')) return;
    Array.prototype.forEach.call(document.querySelectorAll('#dbCard [data-fin]'), function (el) { el.hidden = true; el.style.display = 'none'; });
    $('dbBottom').classList.remove('with-divs');
    if (currentMetric === 'revenue' || currentMetric === 'credits') {
      currentMetric = 'orders';
      $('metricLabel').textContent = 'Orders';
      renderHistogramSection();
    }
  }, function () { /* unknown membership: nothing hidden; the service still enforces */ });

  // ---- load -------------------------------------------------------------------------------
  function loadDashboard() {
    var user = Pellor.getUser();
    renderUser(user);
    Pellor.refreshUser().then(function (fresh) {
      renderUser(fresh);
      if (desktop && fresh && fresh.profile_photo_url) DB.saveProfilePhotoFromUrl(fresh.id, fresh.profile_photo_url);
    }, function () { /* the stored user stays */ });

    renderHistogramSection();
    // The membership goes first: it shapes the page, and the frame's
    // navigation waits for it too.
    return Promise.all([pharmacyReady, membershipSettled]).then(function (r) {
      var pid = r[0];
      var base = '/pharmacies/' + encodeURIComponent(pid);
      return Promise.all([
        Pellor.get(base + '/orders'),
        Pellor.get('/reviews', { target_type: 'pharmacy', target_id: pid }),
        Pellor.get(base + '/pos/sales').catch(function () { return []; }),
        Pellor.get(base + '/wholesale/invoices').catch(function () { return []; }),
      ]);
    }).then(function (ans) {
      allOrders = listOf(ans[0]);
      var reviews = listOf(ans[1]);
      allPosSales = listOf(ans[2]);
      allInvoices = listOf(ans[3]);
      computeAndRenderKpis();
      renderSatisfaction(reviews);
      renderHistogramSection();
      return refreshTopDrugs().then(function () { saveSnapshot({ satisfaction: reviews }); });
    }).catch(function (e) {
      console.error('Dashboard load failed:', e);
      renderSatisfaction([]);
      if (!desktop) {
        computeAndRenderKpis();
        return refreshTopDrugs();
      }
      return readSnapshot().then(function (snap) {
        if (snap && Array.isArray(snap.satisfaction)) renderSatisfaction(snap.satisfaction);
        computeAndRenderKpis();
        var top = refreshTopDrugs();
        if (snap) showOfflineNotice(snap.cachedAt);
        return top;
      });
    });
  }

  renderSatisfaction([]);
  drawDial([]);
  window.__dashboardReady = loadDashboard().then(function () { return true; }, function () { return false; });
})();
