(function () {
  'use strict';

  // ======================================================================
  // State
  // ======================================================================
  var WS = window.PellorWholesale;
  var WD = window.PellorWholesaleDialogs;
  var esc = Pellor.escapeHtml;
  var $ = function (id) { return document.getElementById(id); };
  // The profile shows what was billed: lines keep their stored names.
  WS.configure({ storedLineNames: true });

  var TERMS = [7, 14, 30, 45];
  var MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
  var METHOD_COLORS = { 'Mobile Money (M-Pesa)': '#1f4842' };
  // Store insights name their look; only these reach the markup.
  var INSIGHT_ICONS = {
    'trend-down': 'ph-trend-down', 'trend-up': 'ph-trend-up', package: 'ph-package', warning: 'ph-warning', clock: 'ph-clock',
    pill: 'ph-pill', chart: 'ph-chart-line', info: 'ph-info', star: 'ph-star', 'shopping-cart': 'ph-shopping-cart',
  };
  var INSIGHT_TONES = { critical: 'red', high: 'red', danger: 'red', warning: 'amber', medium: 'amber', info: 'blue', low: 'blue',
    positive: 'green', success: 'green', good: 'green' };

  var id = new URLSearchParams(location.search).get('id');
  var today = WS.wsToday();
  var customer = null;
  var notes = [];
  var customers = [];
  var allInvoices = [];
  var allProformas = [];
  var stockItems = [];
  var myInvoices = [];
  var myProformas = [];
  var myPayments = [];
  var tab = 'overview';

  Pellor.requireAuth();
  var frame = PellorChrome.mount({ title: 'Wholesale customer', nav: 'wholesale', page: 'wholesale.html', back: { href: 'wholesale.html', label: 'Wholesale' } });
  var showToast = window.showToast = PellorChrome.makeToast({ ms: 2800 });
  Pellor.requirePermission('inventory_edit', 'view_wholesale').catch(function (e) { console.warn('customer: access', e); });

  function num(v) { var n = Number(v); return isFinite(n) ? n : 0; }
  function plural(n, word) { return n + ' ' + word + (n === 1 ? '' : 's'); }
  function fail(err, fallback) { showToast((err && err.message) || fallback); }
  function pill(label, tone) { return '<span class="ws-pill ws-pill-' + tone + '">' + esc(label) + '</span>'; }
  function newestFirst(a, b) { return String(b.date || '') < String(a.date || '') ? -1 : String(b.date || '') > String(a.date || '') ? 1 : 0; }
  function mine(list) { return list.filter(function (x) { return String(x.customerId) === String(id); }); }
  function live(list) { return list.filter(function (i) { return i.status !== 'cancelled'; }); }
  function dayOf(v) { return WS.wsDay(v); }
  function dayMonth(v) {
    var d = dayOf(v);
    if (!d) return '\u2014';
    return d.slice(8, 10) + ' ' + MONTHS[Number(d.slice(5, 7)) - 1];
  }
  function setText(elId, v) { $(elId).textContent = v; }
  function placeholderText(v) { return v === null || v === undefined || v === '' || v === 'Not specified' || v === '\u2014' ? '' : String(v); }
  function invoiceById(x) { return allInvoices.filter(function (i) { return String(i.id) === String(x); })[0] || null; }
  function proformaById(x) { return allProformas.filter(function (p) { return String(p.id) === String(x); })[0] || null; }
  function customerById(x) { return customers.filter(function (c) { return String(c.id) === String(x); })[0] || null; }

  function avatar(c, cls) {
    var name = c ? c.name : '?';
    var inner = c && c.photo ? '<img alt="" src="' + esc(c.photo) + '" data-fallback="' + esc(WS.wsInitials(name)) + '">' : esc(WS.wsInitials(name));
    return '<span class="ws-avatar' + (cls ? ' ' + cls : '') + '" style="background:' + esc(WS.wsColorFor(c ? c.id : '')) + '">' + inner + '</span>';
  }
  function wirePhotos(root) {
    Array.prototype.forEach.call(root.querySelectorAll('.ws-avatar img'), function (img) {
      img.addEventListener('error', function () { img.parentNode.textContent = img.getAttribute('data-fallback') || ''; });
    });
  }

  // One "customer since" for the header and the details: the record's own
  // date, else the earliest document of the account.
  function sinceDate() {
    if (customer.since) return customer.since;
    var dates = myInvoices.map(function (i) { return i.date; }).concat(myProformas.map(function (p) { return p.date; })).filter(Boolean).map(dayOf).sort();
    return dates[0] || null;
  }

  // ======================================================================
  // Loading
  // ======================================================================
  function notFound() {
    $('profile').hidden = true;
    $('notFound').hidden = false;
    setTopTitle('Customer not found', '');
  }
  function setTopTitle(title, sub) {
    var t = frame.topbar.querySelector('.pk-title');
    t.textContent = title;
    if (sub) {
      var s = document.createElement('span');
      s.className = 'wc-title-sub';
      s.textContent = sub;
      t.appendChild(s);
    }
  }

  async function load() {
    try {
      var got = await Promise.all([WS.wsFetchCustomers(), WS.wsFetchInvoices(), WS.wsFetchProformas(),
        WS.wsFetchStockItems().catch(function () { return []; })]);
      customers = got[0];
      allInvoices = got[1];
      allProformas = got[2];
      stockItems = got[3];
    } catch (err) {
      console.warn('customer: lists', err);
      fail(err, 'Could not load this customer. Please refresh.');
    }
    customer = id ? customerById(id) : null;
    if (!customer) { notFound(); return false; }
    try {
      var detail = await WS.wsGetCustomerDetail(id);
      notes = detail && Array.isArray(detail.notes) ? detail.notes : [];
    } catch (e) {
      notes = [];
    }
    derive();
    return true;
  }
  function derive() {
    myInvoices = mine(allInvoices).sort(newestFirst);
    myProformas = mine(allProformas).sort(newestFirst);
    myPayments = WS.wsFlattenPayments(myInvoices).sort(newestFirst);
  }

  async function start() {
    if (!id) { notFound(); return; }
    if (!(await load())) return;
    $('notFound').hidden = true;
    $('profile').hidden = false;
    drawAll();
    openTab('overview');
    loadStoreInsights();
    loadComplaints();
  }

  function drawAll() {
    derive();
    renderHeader();
    renderFigures();
    renderCounts();
    renderInvoices();
    renderProformas();
    renderPayments();
    renderDetails();
    renderOverview();
  }

  // ======================================================================
  // Header and figures
  // ======================================================================
  function lastActivity() {
    var dates = myInvoices.map(function (i) { return i.date; }).concat(myProformas.map(function (p) { return p.date; }), myPayments.map(function (p) { return p.date; }))
      .filter(Boolean).map(dayOf).sort();
    if (!dates.length) return 'No activity yet';
    var diff = WS.wsDayDiff(dates[dates.length - 1], today);
    return diff <= 0 ? 'Today' : diff === 1 ? 'Yesterday' : diff + ' days ago';
  }
  function renderHeader() {
    var c = customer;
    setTopTitle(c.name, 'Wholesale customer profile');
    $('idAvatar').innerHTML = avatar(c);
    wirePhotos($('idAvatar'));
    setText('idName', c.name);
    var st = WS.WS_CUSTOMER_STATUS[c.status];
    $('idStatus').innerHTML = pill(st.label, st.tone);
    $('idSegment').innerHTML = pill(c.type, 'mid');
    setText('fContact', placeholderText(c.contact) || '\u2014');
    setText('fPhone', placeholderText(c.phone) || '\u2014');
    setText('fEmail', placeholderText(c.email) || '\u2014');
    $('fEmail').title = placeholderText(c.email);
    setText('fLocation', placeholderText(c.location) || '\u2014');
    $('fLocation').title = placeholderText(c.location);
    setText('fTerms', 'Net ' + (c.terms === null || c.terms === undefined ? '\u2014' : c.terms));
    var since = sinceDate();
    setText('fSince', since ? dayMonth(since) : '\u2014');
    setText('fLast', lastActivity());
  }

  function renderFigures() {
    var inv = live(myInvoices);
    var sum = function (list, f) { return list.reduce(function (s, x) { return s + f(x); }, 0); };
    setText('kInvoiced', WS.wsTzs(sum(inv, function (i) { return i.amount; })));
    setText('kInvoicedSub', plural(inv.length, 'invoice'));
    setText('kOutstanding', WS.wsTzs(customer.outstanding));
    setText('kOutstandingSub', customer.outstanding > 0 ? 'Awaiting payment' : 'Fully settled');
    $('kOutstandingSub').className = 'wc-figure-sub ' + (customer.outstanding > 0 ? 'ws-red' : 'ws-green');
    setText('kPaid', WS.wsTzs(sum(myInvoices, function (i) { return i.paid; })));
    setText('kPaidSub', plural(myPayments.length, 'payment'));
    var open = myProformas.filter(function (p) { return p.status === 'draft' || p.status === 'sent' || p.status === 'accepted'; });
    setText('kProforma', WS.wsTzs(sum(open, function (p) { return p.amount; })));
    var active = myProformas.filter(function (p) { return p.status !== 'converted' && p.status !== 'expired'; }).length;
    setText('kProformaSub', plural(active, 'active quote'));
  }

  function renderCounts() {
    var counts = { invoices: myInvoices.length, proforma: myProformas.length, payments: myPayments.length };
    Array.prototype.forEach.call(document.querySelectorAll('[data-count]'), function (el) { el.textContent = String(counts[el.getAttribute('data-count')]); });
  }

  function openTab(name) {
    tab = name;
    Array.prototype.forEach.call(document.querySelectorAll('.wc-tab'), function (b) { b.classList.toggle('on', b.getAttribute('data-tab') === name); });
    Array.prototype.forEach.call(document.querySelectorAll('[data-pane]'), function (p) { p.hidden = p.getAttribute('data-pane') !== name; });
  }

  // ======================================================================
  // Tabs
  // ======================================================================
  function invoicePill(inv) {
    var s = WS.wsDisplayStatus(inv, today);
    var meta = WS.WS_INVOICE_STATUS[s] || { label: String(s || ''), tone: 'mid' };
    var badge = WS.wsReturnBadge(inv);
    return pill(meta.label, meta.tone) + (badge ? ' <span class="ws-badge">' + esc(badge) + '</span>' : '');
  }
  function proformaPill(p) {
    var st = WS.WS_PROFORMA_STATUS[p.status] || { label: String(p.status || '\u2014'), tone: 'mid' };
    var html = pill(st.label, st.tone);
    if (p.status === 'converted') {
      var inv = invoiceById(p.convertedInvoiceId);
      html += '<div class="ws-sub">\u2192 ' + esc(inv ? inv.displayId : 'invoice') + '</div>';
    }
    return html;
  }
  function menuCell(kind, x) {
    return '<td class="ws-menu-cell"><button type="button" class="ws-dots" data-menu="' + kind + '" data-id="' + esc(x) + '" aria-label="Actions">' +
      '<i class="ph ph-dots-three-vertical"></i></button></td>';
  }
  function methodDot(m) { return '<span class="ws-dot" style="background:' + esc(METHOD_COLORS[m] || WS.wsMethodColor(m)) + '"></span>'; }

  function renderInvoices() {
    var pane = document.querySelector('[data-pane="invoices"]');
    if (!myInvoices.length) { pane.innerHTML = '<div class="ws-empty">No invoices yet for this customer</div>'; return; }
    pane.innerHTML = '<table class="ws-table"><thead><tr><th>Invoice</th><th>Due date</th><th class="ws-num">Amount</th><th class="ws-num">Balance</th><th>Status</th><th></th></tr></thead><tbody>' +
      myInvoices.map(function (i) {
        var bal = WS.wsBalance(i);
        var overdue = WS.wsDisplayStatus(i, today) === 'overdue';
        var under = overdue ? '<div class="ws-sub ws-red">' + WS.wsDayDiff(i.dueDate, today) + 'd overdue</div>'
          : '<div class="ws-sub">Net ' + esc(customer.terms === null || customer.terms === undefined ? '\u2014' : customer.terms) + '</div>';
        return '<tr class="ws-click" data-invoice="' + esc(i.id) + '"><td><div class="ws-strong">' + esc(i.displayId) + '</div><div class="ws-sub">' + esc(WS.wsFmtDate(i.date)) + '</div></td>' +
          '<td>' + esc(WS.wsFmtDate(i.dueDate)) + under + '</td><td class="ws-num">' + esc(WS.wsTzs(i.amount)) + '</td>' +
          '<td class="ws-num ' + (bal > 0 ? 'ws-red' : 'ws-green') + '">' + esc(WS.wsTzs(bal)) + '</td><td>' + invoicePill(i) + '</td>' + menuCell('invoice', i.id) + '</tr>';
      }).join('') + '</tbody></table>';
  }
  function renderProformas() {
    var pane = document.querySelector('[data-pane="proforma"]');
    if (!myProformas.length) { pane.innerHTML = '<div class="ws-empty">No proforma invoices yet for this customer</div>'; return; }
    pane.innerHTML = '<table class="ws-table"><thead><tr><th>Proforma</th><th>Customer</th><th>Valid until</th><th class="ws-num">Amount</th><th>Status</th><th></th></tr></thead><tbody>' +
      myProformas.map(function (p) {
        var expired = p.status !== 'converted' && p.validUntil && dayOf(p.validUntil) < today;
        return '<tr><td><div class="ws-strong">' + esc(p.displayId) + '</div><div class="ws-sub">' + esc(WS.wsFmtDate(p.date)) + '</div></td>' +
          '<td><div class="ws-who">' + avatar(customer, 'ws-avatar-sm') + '<span>' + esc(customer.name) + '</span></div></td>' +
          '<td>' + esc(WS.wsFmtDate(p.validUntil)) + '<div class="ws-sub' + (expired ? ' ws-red' : '') + '">' + (expired ? 'Expired' : 'Valid until') + '</div></td>' +
          '<td class="ws-num">' + esc(WS.wsTzs(p.amount)) + '</td><td>' + proformaPill(p) + '</td>' + menuCell('proforma', p.id) + '</tr>';
      }).join('') + '</tbody></table>';
    wirePhotos(pane);
  }
  function recorder(p) {
    var me = Pellor.getUser() || {};
    return 'Recorded by ' + (p.recordedBy && String(p.recordedBy) === String(me.id) ? me.full_name : 'Pharmacy staff');
  }
  function renderPayments() {
    var pane = document.querySelector('[data-pane="payments"]');
    if (!myPayments.length) { pane.innerHTML = '<div class="ws-empty">No payments recorded yet for this customer</div>'; return; }
    pane.innerHTML = '<table class="ws-table"><thead><tr><th>Payment</th><th>Invoice</th><th>Method</th><th class="ws-num">Amount</th><th></th></tr></thead><tbody>' +
      myPayments.map(function (p) {
        return '<tr><td><div class="ws-strong">' + esc('PMT-' + String(p.id || '').slice(0, 8).toUpperCase()) + '</div><div class="ws-sub">' + esc(WS.wsFmtDate(p.date)) + '</div></td>' +
          '<td>' + esc(p.invoiceDisplayId || '\u2014') + '</td><td>' + methodDot(p.method) + esc(p.method) + '</td>' +
          '<td class="ws-num ws-green">' + esc(WS.wsTzs(p.amount)) + '</td><td class="ws-sub">' + esc(recorder(p)) + '</td></tr>';
      }).join('') + '</tbody></table>';
  }
  function renderDetails() {
    var c = customer;
    var since = sinceDate();
    var rows = [
      ['Contact person', placeholderText(c.contact) || '\u2014'], ['Phone', placeholderText(c.phone) || '\u2014'],
      ['Email', placeholderText(c.email) || '\u2014'], ['Location', placeholderText(c.location) || '\u2014'], ['Segment', c.type],
      ['Payment terms', 'Net ' + (c.terms === null || c.terms === undefined ? '\u2014' : c.terms)],
      ['Credit limit', c.creditLimit ? WS.wsTzs(c.creditLimit) : '\u2014'],
      ['Customer since', since ? WS.wsFmtDate(since) : '\u2014'],
      ['Recent notes', notes.length ? notes.slice(0, 3).map(function (n) { return WS.wsFmtDate(n.created_at) + ': ' + (n.body || ''); }).join(' \u00b7 ') : '\u2014'],
    ];
    $('details').innerHTML = rows.map(function (r) { return '<div>' + esc(r[0]) + '</div><div data-detail="' + esc(r[0]) + '">' + esc(r[1]) + '</div>'; }).join('');
  }

  // ======================================================================
  // Overview
  // ======================================================================
  function meanGap(list) {
    var days = list.map(function (i) { return dayOf(i.date); }).filter(Boolean).sort();
    if (days.length < 2) return null;
    var total = 0;
    for (var i = 1; i < days.length; i++) total += WS.wsDayDiff(days[i - 1], days[i]);
    return { gap: Math.round(total / (days.length - 1)), last: days[days.length - 1] };
  }
  function sixMonthsBefore(day) {
    var y = Number(day.slice(0, 4)), m = Number(day.slice(5, 7)) - 1, d = Number(day.slice(8, 10));
    var t = new Date(y, m - 6, 1);
    var last = new Date(t.getFullYear(), t.getMonth() + 1, 0).getDate();
    t.setDate(Math.min(d, last));
    return t;
  }
  function ymd(d) { var p = function (n) { return (n < 10 ? '0' : '') + n; }; return d.getFullYear() + '-' + p(d.getMonth() + 1) + '-' + p(d.getDate()); }

  function renderGrid() {
    var start = sixMonthsBefore(today);
    start.setDate(start.getDate() - start.getDay());
    var values = {};
    myInvoices.forEach(function (i) { var d = dayOf(i.date); if (d) values[d] = (values[d] || 0) + num(i.amount); });
    var cells = [];
    var cursor = new Date(start.getTime());
    var total = 0;
    var max = 1;
    while (ymd(cursor) <= today) {
      var key = ymd(cursor);
      var v = values[key] || 0;
      total += v;
      if (v > max) max = v;
      cells.push({ day: key, dow: cursor.getDay(), v: v, month: cursor.getMonth(), date: cursor.getDate() });
      cursor.setDate(cursor.getDate() + 1);
    }
    var level = function (v) { return v <= 0 ? 0 : v > max * 0.75 ? 4 : v > max * 0.5 ? 3 : v > max * 0.25 ? 2 : 1; };
    var left = 28, top = 16;
    var svg = '';
    var lastLabel = -99;
    cells.forEach(function (c, i) {
      var week = Math.floor(i / 7);
      if (c.date === 1 || i === 0) {
        if (week - lastLabel >= 3) {
          svg += '<text x="' + (left + week * 14) + '" y="10" font-size="9" fill="#6b6f6e">' + MONTHS[c.month] + '</text>';
          lastLabel = week;
        }
      }
      var tip = WS.wsFmtDate(c.day) + ' \u2014 ' + (c.v > 0 ? WS.wsTzs(c.v) : 'No activity');
      svg += '<rect class="l' + level(c.v) + '" data-day="' + c.day + '" data-level="' + level(c.v) + '" x="' + (left + week * 14) + '" y="' + (top + c.dow * 14) +
        '" width="11" height="11" rx="2"><title>' + esc(tip) + '</title></rect>';
    });
    [['Mon', 1], ['Wed', 3], ['Fri', 5]].forEach(function (r) {
      svg += '<text x="0" y="' + (top + r[1] * 14 + 9) + '" font-size="9" fill="#6b6f6e">' + r[0] + '</text>';
    });
    var weeks = Math.ceil(cells.length / 7);
    $('grid').innerHTML = '<svg viewBox="0 0 ' + (left + weeks * 14) + ' ' + (top + 7 * 14) + '" width="' + (left + weeks * 14) + '" role="img" aria-label="Invoiced per day">' + svg + '</svg>';
    $('gridSum').innerHTML = 'TZS <b>' + esc(WS.wsFmt(total)) + '</b> invoiced over the last 6 months';
  }

  function renderTimeline() {
    var events = [];
    myInvoices.forEach(function (i) {
      events.push({ date: i.date, kind: 'down', text: 'Invoice ' + i.displayId + ' issued', amount: '+TZS ' + WS.wsFmt(i.amount) });
    });
    myPayments.forEach(function (p) {
      events.push({ date: p.date, kind: 'up', text: 'Payment received against ' + (p.invoiceDisplayId || '\u2014') + ' (' + p.method + ')', amount: '\u2212TZS ' + WS.wsFmt(p.amount) });
    });
    myProformas.forEach(function (p) {
      if (p.status === 'converted') return;
      events.push({ date: p.date, kind: 'quote', text: 'Proforma ' + p.displayId + ' ' + (p.status === 'draft' ? 'saved as draft' : 'sent to customer'), amount: '' });
    });
    events.sort(newestFirst);
    $('timeline').innerHTML = events.length ? events.slice(0, 10).map(function (e) {
      var icon = e.kind === 'down' ? 'ph-arrow-down' : e.kind === 'up' ? 'ph-arrow-up' : 'ph-file-text';
      return '<div class="wc-event"><span class="wc-ico ' + e.kind + '"><i class="ph ' + icon + '"></i></span><div><div class="ws-strong">' + esc(e.text) + '</div>' +
        '<div class="ws-sub">' + esc(WS.wsFmtDate(e.date)) + '</div></div>' + (e.amount ? '<span class="ws-strong">' + esc(e.amount) + '</span>' : '') + '</div>';
    }).join('') : '<div class="ws-empty">No activity yet for this customer</div>';
  }

  function figures() {
    var inv = live(myInvoices);
    var overdue = inv.filter(function (i) { return WS.wsDisplayStatus(i, today) === 'overdue'; });
    var atRisk = overdue.reduce(function (s, i) { return s + WS.wsBalance(i); }, 0);
    var balances = inv.reduce(function (s, i) { return s + Math.max(0, WS.wsBalance(i)); }, 0);
    var paidDays = inv.filter(function (i) { return i.payments.length; }).map(function (i) {
      var last = i.payments.map(function (p) { return dayOf(p.paid_at); }).filter(Boolean).sort().pop();
      return last ? WS.wsDayDiff(dayOf(i.date), last) : null;
    }).filter(function (d) { return d !== null; });
    var avg = paidDays.length ? Math.round(paidDays.reduce(function (s, d) { return s + d; }, 0) / paidDays.length) : null;
    var pct = customer.creditLimit > 0 ? Math.round(balances / customer.creditLimit * 100) : null;
    return { inv: inv, overdue: overdue, atRisk: atRisk, balances: balances, avg: avg, pct: pct, gap: meanGap(inv) };
  }

  function renderImpact(f) {
    var cells = [
      ['Revenue at risk', WS.wsTzs(f.atRisk), f.atRisk > 0 ? 'red' : ''],
      ['Avg. days to pay', f.avg === null ? '\u2014' : plural(f.avg, 'day'), f.avg !== null && customer.terms !== null && customer.terms !== undefined && f.avg > num(customer.terms) ? 'amber' : ''],
      ['Credit utilisation', f.pct === null ? 'No limit set' : f.pct + '%', f.pct !== null && f.pct >= 80 ? 'amber' : ''],
      ['Order frequency', f.gap ? 'Every ' + plural(f.gap.gap, 'day') : '\u2014', ''],
    ];
    $('impact').innerHTML = cells.map(function (c) {
      return '<div data-impact="' + esc(c[0]) + '"><div class="ws-sub">' + esc(c[0]) + '</div><b class="' + c[2] + '">' + esc(c[1]) + '</b></div>';
    }).join('');
  }

  function insightCard(tone, icon, title, text, link) {
    return '<div class="wc-insight wc-tone-' + tone + '" data-insight="' + esc(title) + '"><i class="ph ' + icon + '"></i><div><b>' + esc(title) + '</b><div>' + esc(text) + '</div>' +
      (link ? '<button type="button" class="wc-link" data-go="' + link[1] + '">' + esc(link[0]) + '</button>' : '') + '</div></div>';
  }
  function renderInsights(f) {
    var cards = [];
    if (f.overdue.length) {
      cards.push(insightCard('red', 'ph-warning', 'Payment risk rising', plural(f.overdue.length, 'invoice') + ' overdue -- TZS ' + WS.wsFmt(f.atRisk) + ' at risk.',
        ['View overdue invoices', 'invoices']));
    }
    if (customer.creditLimit > 0) {
      var text = 'TZS ' + WS.wsFmt(f.balances) + ' of TZS ' + WS.wsFmt(customer.creditLimit) + ' limit in use (' + f.pct + '%).';
      cards.push(f.pct >= 80 ? insightCard('amber', 'ph-gauge', 'Credit limit nearly reached', text, ['Review credit terms', 'details'])
        : insightCard('violet', 'ph-shield-check', 'Healthy credit headroom', text));
    }
    if (f.gap) {
      var since = WS.wsDayDiff(f.gap.last, today);
      cards.push(since > 1.6 * f.gap.gap
        ? insightCard('amber', 'ph-trend-down', 'Order frequency declining', 'Usually orders every ' + f.gap.gap + ' days -- it\'s been ' + since + ' since the last one.',
          ['View activity', 'invoices'])
        : insightCard('green', 'ph-trend-up', 'Steady ordering pattern', 'Ordering roughly every ' + f.gap.gap + ' days, in line with usual activity.'));
    }
    if (!cards.length) cards.push(insightCard('green', 'ph-check-circle', 'Account in good standing', 'No overdue balances or unusual activity to flag right now.'));
    $('insights').innerHTML = cards.join('');
  }

  function renderBreakdown() {
    var rows = myInvoices.map(function (i) { return { date: i.date, number: i.displayId, kind: 'Invoice', value: i.amount }; })
      .concat(myProformas.map(function (p) { return { date: p.date, number: p.displayId, kind: 'Proforma', value: p.amount }; })).sort(newestFirst);
    $('breakdown').innerHTML = rows.length ? rows.map(function (r) {
      return '<div class="wc-row"><div><div class="ws-strong">' + esc(r.number) + '</div><div class="ws-sub">' + esc(r.kind) + '</div></div>' +
        '<span class="ws-sub">' + esc(dayMonth(r.date)) + '</span><span class="ws-strong">' + esc(WS.wsTzs(r.value)) + '</span></div>';
    }).join('') : '<div class="ws-empty">No invoices or proforma yet</div>';
  }

  function renderOutstanding() {
    var rows = live(myInvoices).filter(function (i) { return WS.wsBalance(i) > 0; }).sort(function (a, b) {
      return String(a.dueDate || '9999') < String(b.dueDate || '9999') ? -1 : String(a.dueDate || '9999') > String(b.dueDate || '9999') ? 1 : 0;
    });
    $('outstandingList').innerHTML = rows.length ? rows.map(function (i) {
      var overdue = WS.wsDisplayStatus(i, today) === 'overdue';
      return '<div class="wc-row"><div><div class="ws-strong">' + esc(i.displayId) + '</div><div class="ws-sub' + (overdue ? ' ws-red' : '') + '">' +
        esc((overdue ? 'Overdue since ' : 'Due ') + WS.wsFmtDate(i.dueDate)) + '</div></div><span class="ws-strong">' + esc(WS.wsTzs(WS.wsBalance(i))) + '</span>' +
        '<button type="button" class="ws-btn" data-confirm="' + esc(i.id) + '">Confirm payment</button></div>';
    }).join('') : '<div class="ws-empty">All invoices are settled \ud83c\udf89</div>';
  }

  function renderOverview() {
    renderGrid();
    renderTimeline();
    var f = figures();
    renderImpact(f);
    renderInsights(f);
    renderBreakdown();
    renderOutstanding();
  }

  // ---- store insights and complaints: never an error, hidden on failure ----
  async function loadStoreInsights() {
    try {
      var ans = await WS.wsFetchStoreInsights(id);
      if (!ans || ans.available !== true) { $('storeBlock').hidden = true; return; }
      var list = Array.isArray(ans.insights) ? ans.insights.filter(Boolean) : [];
      $('storeInsights').innerHTML = list.length ? list.map(function (x) {
        var tone = INSIGHT_TONES[String(x.severity || '').toLowerCase()] || 'blue';
        var icon = INSIGHT_ICONS[String(x.icon || '').replace(/^ph-/, '')] || 'ph-lightbulb';
        return '<div class="wc-insight wc-tone-' + tone + '" data-store-insight><i class="ph ' + icon + '"></i><div><b>' + esc(x.title || '') + '</b><div>' + esc(x.message || '') + '</div></div></div>';
      }).join('') : '<div class="ws-empty">Nothing unusual to flag in their stock right now.</div>';
      $('storeBlock').hidden = false;
    } catch (e) {
      console.warn('customer: store insights', e);
      $('storeBlock').hidden = true;
    }
  }

  async function loadComplaints() {
    try {
      var list = (await WS.wsFetchComplaints(id)).filter(Boolean);
      $('complaintsBlock').hidden = !list.length;
      $('complaints').innerHTML = list.map(function (k) {
        var open = k.status === 'open';
        return '<div class="wc-complaint" data-complaint="' + esc(k.id) + '"><div class="wc-complaint-head"><i class="ph ' + (open ? 'ph-warning' : 'ph-check-circle') + '"></i>' +
          esc(k.category || '') + '</div><div>' + esc(k.message || '') + '</div><div class="ws-sub">' + esc(WS.wsFmtDate(k.created_at)) + '</div>' +
          (k.seller_response ? '<div class="ws-sub"><b>Your response:</b> ' + esc(k.seller_response) + '</div>'
            : '<button type="button" class="wc-link" data-respond>Respond</button><div class="wc-reply" hidden><textarea class="ws-input" maxlength="2000" placeholder="How are you addressing this?"></textarea>' +
              '<button type="button" class="ws-btn ws-btn-primary" data-send>Send response</button></div>') + '</div>';
      }).join('');
    } catch (e) {
      console.warn('customer: complaints', e);
      $('complaintsBlock').hidden = true;
    }
  }

  async function sendResponse(card) {
    var box = card.querySelector('textarea');
    var text = box.value.trim();
    if (!text) { showToast('Write a response first'); return; }
    var btn = card.querySelector('[data-send]');
    Pellor.setButtonLoading(btn, true, 'Sending\u2026');
    try {
      await WS.wsRespondComplaint(card.getAttribute('data-complaint'), text);
      showToast('Response sent');
      await loadComplaints();
    } catch (err) {
      fail(err, 'Could not send response');
    } finally {
      Pellor.setButtonLoading(btn, false);
    }
  }

  // ======================================================================
  // Row menus
  // ======================================================================
  var openMenu = window.PellorWholesaleDialogs.openMenu;
  var closeMenu = window.PellorWholesaleDialogs.closeMenu;

  function invoiceMenu(button, inv) {
    var s = WS.wsDisplayStatus(inv, today);
    var closed = s === 'paid' || s === 'cancelled';
    openMenu(button, [
      { label: 'View details', run: function () { openInvoiceDialog(inv); } },
      { label: 'Record payment', disabled: closed, run: function () { openPayment(inv); } },
      { label: 'Download PDF', run: function () { printInvoice(inv); } },
      { label: 'Return items', disabled: !WD.canReturn(inv), run: function () { openReturn(inv); } },
      { label: 'Send reminder', disabled: closed, run: function () { showToast('Reminder sent to ' + customer.name + ' (demo only \u2014 not yet wired to SMS)'); } },
    ]);
  }
  // The profile may delete a proforma in any status but converted.
  function proformaMenu(button, pf) {
    openMenu(button, [
      { label: 'Convert to invoice', disabled: !(pf.status === 'draft' || pf.status === 'sent'), run: function () { convertProforma(pf); } },
      { label: 'Send to customer', disabled: pf.status !== 'draft', run: function () {
        showToast('Marking a proforma \u201csent\u201d is not yet supported by the backend \u2014 share it with the customer directly for now.');
      } },
      { label: 'Delete', danger: true, disabled: pf.status === 'converted', run: function () { deleteProforma(pf); } },
    ]);
  }
  function messageLink(c) {
    var q = [['new', '1'], ['type', 'wholesale'], ['refId', c.id], ['name', c.contact], ['business', c.name], ['phone', c.phone],
      ['email', c.email], ['location', c.location]];
    return 'messages.html?' + q.map(function (p) { return p[0] + '=' + encodeURIComponent(p[1] === null || p[1] === undefined ? '' : p[1]); }).join('&');
  }
  function moreMenu(button) {
    openMenu(button, [
      { label: 'Edit details', run: openEdit },
      { label: 'Send message', run: function () { location.href = messageLink(customer); } },
      { label: 'Add previous balance', run: function () { $('balAmount').value = ''; $('balNote').value = ''; $('balDialog').hidden = false; } },
      { label: customer.status === 'active' ? 'Mark inactive' : 'Mark active', run: toggleStatus },
    ]);
  }

  // ======================================================================
  // Writes
  // ======================================================================
  function openPayment(inv) {
    WD.openPayment({
      full: false, customer: customer, invoice: inv || null, invoices: myInvoices, busyText: 'Saving\u2026', toast: showToast,
      onRecorded: function () { drawAll(); },
    });
  }
  function openReturn(inv) {
    WD.openReturn({
      invoice: inv, customer: customer, busyText: 'Submitting\u2026', toast: showToast,
      onRecorded: async function () { if (await load()) drawAll(); },
    });
  }

  async function convertProforma(pf) {
    if (pf.status === 'converted') return;
    try {
      var inv = await WS.wsConvertProforma(pf.id);
      // Queued offline the answer knows only a local id: the amount and lines are the proforma's own.
      if (inv._pending || !inv.items.length) {
        if (!inv.amount) inv.amount = pf.amount;
        if (!inv.items.length) inv.items = pf.items.slice();
        if (!inv.customerId) inv.customerId = pf.customerId;
        if (!inv.date) inv.date = new Date().toISOString();
      }
      allInvoices.unshift(inv);
      pf.status = 'converted';
      pf.convertedInvoiceId = inv.id;
      customer.outstanding += inv.amount;
      drawAll();
      showToast(pf.displayId + ' converted to ' + inv.displayId);
    } catch (err) {
      fail(err, 'Could not convert this proforma');
    }
  }
  async function deleteProforma(pf) {
    if (!window.confirm('Delete ' + pf.displayId + '?')) return;
    try {
      await WS.wsDeleteProforma(pf.id);
      allProformas = allProformas.filter(function (x) { return x !== pf; });
      drawAll();
      showToast((pf.displayId || 'Proforma') + ' deleted');
    } catch (err) {
      fail(err, 'Could not delete this proforma');
    }
  }

  async function toggleStatus() {
    var c = customer;
    var suspend = c.status === 'active';
    try {
      var ans = await WS.wsSuspendCustomer(c.id, suspend);
      var next = suspend ? 'inactive' : 'active';
      if (ans && (ans._optimistic || ans._pending)) {
        c.status = next;
      } else {
        var fresh = WS.wsAdaptCustomer(ans || {});
        Object.keys(fresh).forEach(function (k) { if (fresh[k] !== undefined) c[k] = fresh[k]; });
        if (!ans || ans.is_suspended === undefined) c.status = next;
      }
      renderHeader();
      showToast(c.name + ' marked ' + c.status);
    } catch (err) {
      fail(err, 'Could not update customer status');
    }
  }

  async function addBalance() {
    var amount = Number($('balAmount').value);
    if (!(amount > 0)) { showToast('Enter an amount greater than zero'); return; }
    var note = $('balNote').value.trim();
    var body = { amount: amount };
    if (note) body.note = note;
    var btn = $('balSubmit');
    Pellor.setButtonLoading(btn, true, 'Saving\u2026');
    try {
      await WS.wsRecordOpeningBalance(id, body);
      customer.outstanding += amount;
      $('balDialog').hidden = true;
      renderFigures();
      renderOverview();
      showToast(WS.wsTzs(amount) + ' previous balance added to their credit account');
    } catch (err) {
      fail(err, 'Could not add this balance');
    } finally {
      Pellor.setButtonLoading(btn, false);
    }
  }

  // ---- invoice dialog ----
  var dialogInvoice = null;
  function openInvoiceDialog(inv) {
    dialogInvoice = inv;
    $('idTitle').textContent = inv.displayId;
    $('idSub').textContent = customer.name + ' \u00b7 Issued ' + WS.wsFmtDate(inv.date);
    $('idPills').innerHTML = invoicePill(inv);
    $('idLines').innerHTML = inv.items.map(function (l) {
      return '<tr><td>' + esc(l.name) + '</td><td class="ws-num">' + esc(l.qty) + '</td><td class="ws-num">' + esc(WS.wsTzs(l.price)) +
        '</td><td class="ws-num">' + esc(WS.wsTzs(l.qty * l.price)) + '</td></tr>';
    }).join('');
    var bal = WS.wsBalance(inv);
    $('idTotal').textContent = WS.wsTzs(inv.amount);
    $('idPaid').textContent = WS.wsTzs(inv.paid);
    $('idBalance').textContent = WS.wsTzs(bal);
    $('idBalance').className = bal > 0 ? 'ws-red' : 'ws-green';
    $('idReturns').hidden = !inv.returns.length;
    $('idReturnList').innerHTML = inv.returns.map(function (r) {
      var tag = r.reason_tag ? ' \u00b7 ' + String(r.reason_tag).replace(/_/g, ' ') : '';
      var items = (Array.isArray(r.items) ? r.items : []).map(function (it) {
        return (it.quantity === undefined ? '' : it.quantity) + '\u00d7 (batch ' + (it.batch_number || '\u2014') + ')';
      }).join(', ');
      return '<div class="wh-return ws-section" style="padding:10px 12px;margin:8px 0 0"><div style="display:flex;justify-content:space-between"><b>' + esc(WS.wsFmtDate(r.created_at) + tag) + '</b>' +
        '<span style="color:var(--amber);font-weight:800">\u2212TZS ' + esc(WS.wsFmt(r.refund_amount)) + '</span></div>' +
        '<div>' + esc(r.reason || '') + '</div><div class="ws-sub">' + esc(items) + '</div></div>';
    }).join('');
    $('idReturnBtn').hidden = !WD.canReturn(inv);
    $('idPayBtn').hidden = WS.wsDisplayStatus(inv, today) === 'paid';
    $('invDialog').hidden = false;
  }
  var docPharmacy = null;
  function printInvoice(inv) {
    var go = function () {
      PellorDoc.configure(docPharmacy);
      PellorDoc.print(WS.wsInvoiceDocument(inv, customer, docPharmacy || {}, today));
    };
    if (docPharmacy) { go(); return; }
    WS.wsFetchDocPharmacy().then(function (ph) { docPharmacy = ph; go(); }, function () { go(); });
  }

  // ---- edit customer ----
  function openEdit() {
    var c = customer;
    $('edName').value = c.name || '';
    $('edContact').value = placeholderText(c.contact);
    $('edPhone').value = placeholderText(c.phone);
    $('edEmail').value = placeholderText(c.email);
    $('edLocation').value = placeholderText(c.location);
    $('edSegment').value = c.type;
    // Terms outside the usual four stay choosable, so saving does not change them.
    var terms = TERMS.slice();
    var own = c.terms === null || c.terms === undefined || c.terms === '' ? null : Number(c.terms);
    if (own !== null && isFinite(own) && terms.indexOf(own) < 0) terms.push(own);
    terms.sort(function (a, b) { return a - b; });
    $('edTerms').innerHTML = terms.map(function (t) { return '<option value="' + t + '">Net ' + t + '</option>'; }).join('');
    $('edTerms').value = String(own !== null && isFinite(own) ? own : 30);
    $('edLimit').value = c.creditLimit > 0 ? String(c.creditLimit) : '';
    $('edNote').value = '';
    paintEditPreview();
    $('editBackdrop').hidden = false;
  }
  function paintEditPreview() {
    var name = $('edName').value.trim() || customer.name;
    $('edPvAvatar').innerHTML = avatar({ id: customer.id, name: name, photo: customer.photo });
    wirePhotos($('edPvAvatar'));
    $('edPvName').textContent = name;
    $('edPvSub').textContent = ($('edContact').value.trim() || 'No contact set') + ' \u00b7 ' + customer.type;
    $('edPvPhone').textContent = $('edPhone').value.trim() || '\u2014';
    $('edPvEmail').textContent = $('edEmail').value.trim() || '\u2014';
    $('edPvLocation').textContent = $('edLocation').value.trim() || '\u2014';
    $('edPvLimit').textContent = $('edLimit').value.trim() ? WS.wsTzs($('edLimit').value) : '\u2014';
  }
  async function saveEdit() {
    var name = $('edName').value.trim();
    var phone = $('edPhone').value.trim();
    if (!name || !phone) { showToast('Business name and phone are required'); return; }
    var limit = $('edLimit').value.trim();
    var body = {
      name: name, contact_name: $('edContact').value.trim() || null, phone: phone, email: $('edEmail').value.trim() || null,
      address: $('edLocation').value.trim() || null, credit_period_days: Number($('edTerms').value) || 30,
      credit_limit: limit === '' ? null : Number(limit),
    };
    var note = $('edNote').value.trim();
    var btn = $('edSubmit');
    Pellor.setButtonLoading(btn, true, 'Saving\u2026');
    try {
      var ans = await WS.wsUpdateCustomer(id, body);
      // A queued answer holds only what was sent: the outstanding, status and segment stay.
      var fresh = WS.wsAdaptCustomer(Object.assign({}, ans || {}, body));
      ['name', 'contact', 'phone', 'email', 'location', 'terms', 'creditLimit'].forEach(function (k) { customer[k] = fresh[k]; });
      if (ans && !(ans._optimistic || ans._pending)) {
        var full = WS.wsAdaptCustomer(ans);
        if (ans.outstanding !== undefined) customer.outstanding = full.outstanding;
        if (ans.is_suspended !== undefined) customer.status = full.status;
      }
      if (note) {
        try {
          var n = await WS.wsAddCustomerNote(id, note);
          notes.unshift({ created_at: (n && n.created_at) || new Date().toISOString(), body: (n && n.body) || note });
        } catch (e) { console.warn('customer: note', e); }
      }
      renderHeader();
      renderDetails();
      renderInvoices();
      $('editBackdrop').hidden = true;
      showToast('Customer details updated');
    } catch (err) {
      fail(err, 'Could not save these changes');
    } finally {
      Pellor.setButtonLoading(btn, false);
    }
  }

  // ---- new proforma for this customer ----
  var pform = null;
  var lineSeq = 0;
  var pfPickers = {};
  function newLine() { return { key: ++lineSeq, name: '', qty: 1, price: '' }; }
  function pfValid() {
    return pform.lines.map(function (l) { return { name: l.name, qty: Number(l.qty), price: Number(l.price) }; }).filter(WS.wsValidLine);
  }
  function openProforma() {
    pform = { date: today, valid: WS.wsAddDays(today, 14), lines: [newLine()] };
    pfPickers.date.set(pform.date);
    pfPickers.valid.set(pform.valid);
    $('pfNotes').value = '';
    paintPfLines();
    paintPfPreview();
    $('pfBackdrop').hidden = false;
  }
  function lineTotal(l) { return WS.wsTzs(Number(l.qty) * Number(l.price) || 0); }
  function paintPfLines() {
    $('pfLines').innerHTML = pform.lines.map(function (l) {
      return '<div class="wh-line" style="display:grid;grid-template-columns:minmax(0,1fr) 64px 96px 92px 34px;gap:8px;align-items:center;margin-bottom:8px" data-key="' + l.key + '">' +
        '<button type="button" class="ws-btn" style="justify-content:flex-start;min-width:0;overflow:hidden" data-act="item"><span class="wh-item-name">' + esc(l.name || 'Choose an item') + '</span></button>' +
        '<input type="number" class="ws-input" data-f="qty" min="1" step="1" value="' + esc(l.qty) + '" aria-label="Quantity">' +
        '<input type="number" class="ws-input" data-f="price" min="0" step="any" value="' + esc(l.price) + '" aria-label="Unit price">' +
        '<span class="ws-strong" style="text-align:right" data-total>' + esc(lineTotal(l)) + '</span>' +
        '<button type="button" class="ws-x" data-act="remove" aria-label="Remove line"><i class="ph ph-x"></i></button></div>';
    }).join('');
  }
  function paintPfPreview() {
    var lines = pfValid();
    $('pfPreview').innerHTML = '<div class="ws-preview-head">' + avatar(customer) + '<div><div class="ws-strong">' + esc(customer.name) + '</div><div class="ws-sub">Wholesale proforma</div></div></div>' +
      '<div class="ws-preview-row"><span class="ws-sub">Valid until</span><span>' + esc(pform.valid ? WS.wsFmtDate(pform.valid) : '\u2014') + '</span></div>' +
      lines.map(function (l) {
        return '<div class="ws-preview-row"><div><div class="ws-strong">' + esc(WS.wsBrandOnly(l.name)) + '</div><div class="ws-sub">Qty ' + esc(l.qty) + '</div></div><span>' +
          esc(WS.wsTzs(l.qty * l.price)) + '</span></div>';
      }).join('') +
      '<div class="ws-preview-total"><span>Estimated total</span><span>' + esc(WS.wsTzs(WS.wsGross(lines))) + '</span></div>';
    wirePhotos($('pfPreview'));
    $('pfChkLine').classList.toggle('done', lines.length > 0);
    $('pfChkValid').classList.toggle('done', !!pform.valid);
  }
  function pfLineOf(el) {
    var row = el.closest('[data-key]');
    return row ? pform.lines.filter(function (l) { return l.key === Number(row.getAttribute('data-key')); })[0] || null : null;
  }
  async function submitProforma() {
    var lines = pfValid();
    if (!lines.length) { showToast('Add at least one valid line item'); return; }
    var body = { customer_id: customer.id, valid_until: pform.valid || WS.wsAddDays(today, 14),
      items: lines.map(function (l) { return { medicine_name: l.name, quantity: l.qty, unit_price: l.price }; }) };
    var btn = $('pfSubmit');
    Pellor.setButtonLoading(btn, true, 'Saving\u2026');
    try {
      var pf = await WS.wsCreateProforma(body);
      if (!pf.date) pf.date = new Date().toISOString();
      allProformas.push(pf);
      derive();
      renderCounts();
      renderProformas();
      renderFigures();
      $('pfBackdrop').hidden = true;
      showToast(pf.displayId + ' saved as a draft for ' + customer.name);
    } catch (err) {
      fail(err, 'Could not save this proforma');
    } finally {
      Pellor.setButtonLoading(btn, false);
    }
  }

  // ======================================================================
  // Handlers
  // ======================================================================
  $('tabs').addEventListener('click', function (ev) { var b = ev.target.closest('.wc-tab'); if (b) openTab(b.getAttribute('data-tab')); });
  $('profile').addEventListener('click', function (ev) {
    var go = ev.target.closest('[data-go]');
    if (go) { openTab(go.getAttribute('data-go')); return; }
    var conf = ev.target.closest('[data-confirm]');
    if (conf) { var ci = invoiceById(conf.getAttribute('data-confirm')); if (ci) openPayment(ci); return; }
    var dots = ev.target.closest('[data-menu]');
    if (dots) {
      ev.stopPropagation();
      var x = dots.getAttribute('data-id');
      if (dots.getAttribute('data-menu') === 'invoice') { var inv = invoiceById(x); if (inv) invoiceMenu(dots, inv); }
      else { var pf = proformaById(x); if (pf) proformaMenu(dots, pf); }
      return;
    }
    var row = ev.target.closest('tr[data-invoice]');
    if (row) { var ri = invoiceById(row.getAttribute('data-invoice')); if (ri) openInvoiceDialog(ri); return; }
    var respond = ev.target.closest('[data-respond]');
    if (respond) { respond.nextElementSibling.hidden = false; respond.hidden = true; respond.nextElementSibling.querySelector('textarea').focus(); return; }
    var send = ev.target.closest('[data-send]');
    if (send) sendResponse(send.closest('[data-complaint]'));
  });
  window.addEventListener('resize', closeMenu);
  window.addEventListener('scroll', closeMenu, true);
  $('moreBtn').addEventListener('click', function (ev) { ev.stopPropagation(); moreMenu($('moreBtn')); });
  $('payBtn').addEventListener('click', function () { openPayment(null); });
  $('newProformaBtn').addEventListener('click', openProforma);
  Array.prototype.forEach.call(document.querySelectorAll('[data-close]'), function (b) {
    b.addEventListener('click', function () { $(b.getAttribute('data-close')).hidden = true; if (b.getAttribute('data-close') === 'pfBackdrop') PellorItemSearch.close(); });
  });
  ['invDialog', 'balDialog'].forEach(function (x) { $(x).addEventListener('click', function (ev) { if (ev.target === $(x)) $(x).hidden = true; }); });
  $('idReturnBtn').addEventListener('click', function () { if (dialogInvoice) { $('invDialog').hidden = true; openReturn(dialogInvoice); } });
  $('idPayBtn').addEventListener('click', function () { if (dialogInvoice) { $('invDialog').hidden = true; openPayment(dialogInvoice); } });
  $('balSubmit').addEventListener('click', addBalance);
  $('edSubmit').addEventListener('click', saveEdit);
  ['edName', 'edContact', 'edPhone', 'edEmail', 'edLocation', 'edLimit'].forEach(function (x) { $(x).addEventListener('input', paintEditPreview); });
  PellorChrome.customSelect($('edTerms'));

  pfPickers.date = PellorChrome.datePicker($('pfDate'), { value: today, onChange: function (v) { pform.date = v; } });
  pfPickers.valid = PellorChrome.datePicker($('pfValid'), { value: WS.wsAddDays(today, 14), onChange: function (v) { pform.valid = v; paintPfPreview(); } });
  $('pfAddLine').addEventListener('click', function () { pform.lines.push(newLine()); paintPfLines(); paintPfPreview(); });
  $('pfSubmit').addEventListener('click', submitProforma);
  $('pfLines').addEventListener('input', function (ev) {
    var f = ev.target.getAttribute('data-f');
    var l = f && pfLineOf(ev.target);
    if (!l) return;
    l[f] = ev.target.value;
    ev.target.closest('[data-key]').querySelector('[data-total]').textContent = lineTotal(l);
    paintPfPreview();
  });
  $('pfLines').addEventListener('click', function (ev) {
    var b = ev.target.closest('[data-act]');
    var l = b && pfLineOf(b);
    if (!l) return;
    if (b.getAttribute('data-act') === 'remove') {
      pform.lines = pform.lines.filter(function (x) { return x !== l; });
      paintPfLines();
      paintPfPreview();
      return;
    }
    PellorItemSearch.open(b, {
      items: stockItems, width: 480, flipBelow: 400, compact: true,
      onPick: function (item) {
        l.name = item.label;
        if (item.price !== null && item.price !== undefined) l.price = item.price;
        paintPfLines();
        paintPfPreview();
      },
    });
  });

  start();
})();
