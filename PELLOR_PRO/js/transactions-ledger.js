'use strict';
// The transactions page's reckoning, kept apart from its markup: the four
// lists merged into one ledger, its filters and figures, the receipt that a
// settled retail sale reprints, the printed report, and the cash report's
// periods, difference and texts. Publishes `PellorLedger`. Plain values in,
// plain values out: money goes through the `money` function handed in, so
// nothing here needs the page.
(function () {
  var ORDER_PAYMENT_LABELS = { cash_pay: 'Cash', cash_on_delivery: 'Cash on Delivery', mobile_money: 'Direct Pay', credit: 'Credit' };
  var MM_CHANNEL_LABELS = { mpesa: 'M-Pesa', tigopesa: 'Tigo Pesa', airtelmoney: 'Airtel Money', halopesa: 'HaloPesa' };
  var POS_PAYMENT_LABELS = { cash: 'Cash', mobile_money: 'Mobile Money', wholesale_credit: 'Wholesale Credit', retail_credit: 'Retail Credit' };
  var CANCELLED_ORDER_STATUSES = ['cancelled', 'prescription_rejected'];
  var SHORT_MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
  var MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November', 'December'];
  var DASHES = new Array(31).join('-');
  // Differences smaller than this either way are rounding, not money. The
  // slack keeps a counted 1000.01 against 1000 (0.00999… in floating point)
  // on the side of the cent it is.
  var BALANCE_EDGE = 0.01;
  var FLOAT_SLACK = 1e-9;
  function isBalanced(diff) { return Math.abs(diff) < BALANCE_EDGE - FLOAT_SLACK; }

  function has(map, key) { return key !== null && key !== undefined && Object.prototype.hasOwnProperty.call(map, key); }
  function text(v) { return v === null || v === undefined ? '' : String(v); }
  function blank(v) { return text(v).trim() === ''; }
  function num(v) { var n = Number(v); return isFinite(n) ? n : 0; }
  function list(v) { return Array.isArray(v) ? v.filter(function (x) { return x && typeof x === 'object'; }) : []; }
  function labelIn(map, key) { return has(map, key) ? map[key] : text(key); }
  function costOf(v) {
    if (v === null || v === undefined || v === '') return null;
    var n = Number(v);
    return isFinite(n) ? n : null;
  }
  function shortRef(prefix, id) { return prefix + text(id).slice(0, 8).toUpperCase(); }
  function plural(n, one) { return n + ' ' + one + (n === 1 ? '' : 's'); }

  // ---- days ---------------------------------------------------------------
  function pad(n) { return (n < 10 ? '0' : '') + n; }
  function ymd(d) { return d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate()); }
  function parseYmd(s) {
    var m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text(s));
    if (!m) return null;
    var d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
    return isNaN(d.getTime()) ? null : d;
  }
  // A time as the service sends it; a bare calendar day is that day here.
  function toDate(v) {
    if (blank(v)) return null;
    var day = parseYmd(v);
    if (day) return day;
    var d = new Date(v);
    return isNaN(d.getTime()) ? null : d;
  }
  // The local calendar day a row happened on, so an evening sale in
  // Dar es Salaam is not filed under the next UTC day.
  function localDay(v) { var d = toDate(v); return d ? ymd(d) : ''; }
  function plainSpaces(s) { return s.replace(/[\u202f\u00a0]/g, ' '); }
  function usDay(s) { var d = parseYmd(s); return d ? SHORT_MONTHS[d.getMonth()] + ' ' + d.getDate() : ''; }
  function usDayYear(s) { var d = parseYmd(s); return d ? SHORT_MONTHS[d.getMonth()] + ' ' + d.getDate() + ', ' + d.getFullYear() : ''; }
  function gbDay(s) { var d = parseYmd(s); return d ? pad(d.getDate()) + ' ' + SHORT_MONTHS[d.getMonth()] + ' ' + d.getFullYear() : ''; }
  function gbNumeric(v) { var d = toDate(v); return d ? pad(d.getDate()) + '/' + pad(d.getMonth() + 1) + '/' + d.getFullYear() : ''; }
  function gbDateTime(d) {
    return gbNumeric(d) + ', ' + pad(d.getHours()) + ':' + pad(d.getMinutes());
  }

  // ---- the ledger ---------------------------------------------------------
  function orderRow(o) {
    var pays = list(o.payments);
    var latest = pays.length ? pays[pays.length - 1] : null;
    var row = {
      orderId: shortRef('#ORD-', o.id), customer: blank(o.customer_name) ? 'Customer' : text(o.customer_name),
      customerPhone: text(o.customer_phone), customerPhoto: blank(o.customer_profile_image_url) ? null : text(o.customer_profile_image_url),
      amount: o.total, type: o.order_type === 'wholesale' ? 'Wholesale' : 'Retail', channel: 'Online',
      payment: labelIn(ORDER_PAYMENT_LABELS, o.payment_method), paymentSub: '', cost: costOf(o.cost), sourceType: 'order', raw: o,
    };
    if (CANCELLED_ORDER_STATUSES.indexOf(o.status) >= 0) {
      row.dateIso = latest && !blank(latest.submitted_at) ? latest.submitted_at : o.created_at;
      row.paymentSub = latest && !blank(latest.channel) ? labelIn(MM_CHANNEL_LABELS, latest.channel) : '';
      row.approved = false;
      row.status = 'Cancelled';
    } else if (latest) {
      row.dateIso = latest.submitted_at;
      row.paymentSub = has(MM_CHANNEL_LABELS, latest.channel) ? MM_CHANNEL_LABELS[latest.channel] : '';
      row.approved = latest.status === 'confirmed';
      row.status = latest.status === 'confirmed' ? 'Paid' : latest.status === 'rejected' ? 'Rejected' : 'Pending';
    } else {
      row.dateIso = o.created_at;
      row.approved = true;
      row.status = 'Paid';
    }
    return row;
  }

  function saleRow(s) {
    var m = s.payment_method;
    return {
      orderId: blank(s.invoice_number) ? shortRef('#SALE-', s.id) : text(s.invoice_number),
      customer: blank(s.customer_name) ? 'Walk-in customer' : text(s.customer_name), customerPhone: text(s.customer_phone),
      customerPhoto: blank(s.customer_profile_image_url) ? null : text(s.customer_profile_image_url),
      dateIso: s.sold_at, amount: s.total,
      status: m === 'wholesale_credit' || m === 'retail_credit' ? 'Credit' : 'Paid',
      type: m === 'wholesale_credit' ? 'Wholesale' : m === 'retail_credit' ? 'Credit' : 'Retail',
      channel: 'Offline', payment: labelIn(POS_PAYMENT_LABELS, m), paymentSub: '', approved: true, cost: costOf(s.cost),
      sourceType: 'pos', raw: s,
    };
  }

  function invoiceRow(inv, customers) {
    var c = customers.find(function (x) { return !blank(inv.customer_id) && String(x.id) === String(inv.customer_id); }) || null;
    var retail = !!c && c.customer_type === 'retail';
    var real = list(inv.payments).find(function (p) { return text(p.method).toLowerCase() !== 'credit'; }) || null;
    return {
      orderId: text(inv.invoice_number), customer: c && !blank(c.name) ? text(c.name) : 'Wholesale customer',
      customerPhone: c ? text(c.phone) : '', customerPhoto: c && !blank(c.buyer_pharmacy_image_url) ? text(c.buyer_pharmacy_image_url) : null,
      dateIso: inv.issued_at, amount: inv.amount, status: inv.status === 'paid' ? 'Paid' : 'Credit',
      type: retail ? 'Credit' : 'Wholesale', channel: 'Offline',
      payment: real ? text(real.method) : 'Credit',
      paymentSub: real ? (retail ? 'Retail' : 'Wholesale') : (retail ? 'Retail Credit' : 'Wholesale Credit'),
      approved: inv.status === 'paid' || inv.status === 'partial', cost: null,
    };
  }

  function timeOf(r) { var d = toDate(r.dateIso); return d ? d.getTime() : -Infinity; }

  // lists: { orders, sales, customers, invoices } as the service answered (a failed read is an empty list).
  function buildRows(lists) {
    var l = lists || {};
    var orders = list(l.orders);
    var customers = list(l.customers);
    var rows = [];
    var orderIds = {};
    orders.forEach(function (o) {
      orderIds[text(o.id)] = true;
      // A registered customer's copy of a counter sale: the sale itself is listed.
      if (!blank(o.pos_sale_id)) return;
      rows.push(orderRow(o));
    });
    list(l.sales).forEach(function (s) { rows.push(saleRow(s)); });
    list(l.invoices).forEach(function (inv) {
      if (inv.status === 'cancelled') return;
      if (!blank(inv.order_id) && orderIds[text(inv.order_id)]) return;
      rows.push(invoiceRow(inv, customers));
    });
    return rows.sort(function (a, b) { var ta = timeOf(a); var tb = timeOf(b); return tb > ta ? 1 : tb < ta ? -1 : 0; });
  }

  // filter: { type, channel, dateFrom, dateTo, search } (search trimmed and lower-cased).
  function filterRows(rows, filter) {
    var f = filter || {};
    var q = text(f.search).trim().toLowerCase();
    return (rows || []).filter(function (r) {
      if (f.type && f.type !== 'All' && r.type !== f.type) return false;
      if (f.channel && f.channel !== 'All' && r.channel !== f.channel) return false;
      if (f.dateFrom || f.dateTo) {
        var day = localDay(r.dateIso);
        if (!day) return false;
        if (f.dateFrom && day < f.dateFrom) return false;
        if (f.dateTo && day > f.dateTo) return false;
      }
      if (q && [r.customer, r.customerPhone, r.orderId].join(' ').toLowerCase().indexOf(q) < 0) return false;
      return true;
    });
  }

  function figures(rows, money) {
    var settled = (rows || []).filter(function (r) { return r.approved; });
    if (!settled.length) {
      return { total: '—', totalSub: 'No transactions', profit: '—', profitSub: 'No transactions', margin: '—', marginSub: 'Profit ÷ revenue (cost-known sales)' };
    }
    var revenue = settled.reduce(function (s, r) { return s + num(r.amount); }, 0);
    var costed = settled.filter(function (r) { return r.cost !== null && r.cost !== undefined; });
    var costedRevenue = costed.reduce(function (s, r) { return s + num(r.amount); }, 0);
    var profit = costed.reduce(function (s, r) { return s + num(r.amount) - num(r.cost); }, 0);
    var margin = !costed.length ? '—' : (costedRevenue > 0 ? profit / costedRevenue * 100 : 0).toFixed(1) + '%';
    return {
      total: money(revenue), totalSub: plural(settled.length, 'transaction'),
      profit: money(profit),
      profitSub: costed.length < settled.length ? costed.length + ' of ' + settled.length + ' with known cost' : 'Across ' + plural(settled.length, 'transaction'),
      margin: margin, marginSub: 'Profit ÷ revenue (cost-known sales)',
    };
  }

  function dateRangeLabel(from, to) {
    if (from && to) return usDay(from) + ' - ' + usDay(to);
    if (from) return 'From ' + usDay(from);
    if (to) return 'Until ' + usDay(to);
    return 'All Dates';
  }

  function rowWhen(iso) {
    var d = toDate(iso);
    if (!d) return { date: '—', time: '' };
    return {
      date: plainSpaces(d.toLocaleDateString('en-US', { month: 'short', day: 'numeric', year: 'numeric' })),
      time: plainSpaces(d.toLocaleTimeString('en-US', { hour: 'numeric', minute: '2-digit' })),
    };
  }

  // The printed list: every listed row, settled or not, counts in its total.
  function reportModel(rows, filter, letterhead, money) {
    var f = filter || {};
    var lh = letterhead || {};
    var none = '—';
    var subtitle = (f.type && f.type !== 'All' ? f.type : 'All Types');
    if (f.channel === 'Online') subtitle += ' · Online Ordered';
    else if (f.channel === 'Offline') subtitle += ' · Offline Sales';
    subtitle += ' · ' + plural(rows.length, 'transaction');
    if (f.dateFrom && f.dateTo) subtitle += ' · ' + usDayYear(f.dateFrom) + ' to ' + usDayYear(f.dateTo);
    else if (f.dateFrom) subtitle += ' · From ' + usDayYear(f.dateFrom);
    else if (f.dateTo) subtitle += ' · Until ' + usDayYear(f.dateTo);
    var q = text(f.searchText).trim();
    if (q) subtitle += ' · Search: "' + q + '"';
    return {
      title: 'Transactions Report',
      subtitle: subtitle,
      from: { label: 'From', rows: [['Pharmacy', blank(lh.name) ? 'Pellor pharmacy' : lh.name], ['Address', blank(lh.address) ? none : lh.address],
        ['Phone', blank(lh.phone) ? none : lh.phone], ['Email', blank(lh.email) ? none : lh.email]] },
      columns: [
        { key: 'order', label: 'Order', primary: true }, { key: 'customer', label: 'Customer' }, { key: 'type', label: 'Type' },
        { key: 'channel', label: 'Channel' }, { key: 'date', label: 'Date' }, { key: 'payment', label: 'Payment' },
        { key: 'approval', label: 'Approval' }, { key: 'amount', label: 'Amount', num: true }, { key: 'status', label: 'Status' },
      ],
      rows: rows.map(function (r) {
        var w = rowWhen(r.dateIso);
        return {
          order: r.orderId, customer: r.customer, type: r.type, channel: r.channel, date: w.time ? w.date + ' ' + w.time : w.date,
          payment: r.payment + (r.paymentSub ? ' (' + r.paymentSub + ')' : ''), approval: r.approved ? 'Approved' : 'Not Approved',
          amount: money(r.amount), status: r.status,
        };
      }),
      totalsLabel: 'Summary',
      totals: [['Total transactions', String(rows.length)]],
      grandTotal: ['Total amount', money(rows.reduce(function (s, r) { return s + num(r.amount); }, 0))],
      signature: { name: blank(lh.name) ? 'Pellor pharmacy' : lh.name, role: 'Authorised signature' },
    };
  }

  // ---- receipts -----------------------------------------------------------
  function lineTotal(it) {
    var gross = num(it.unit_price) * num(it.quantity);
    return gross - gross * num(it.discount_percent) / 100;
  }

  // The one receipt form of a sale or an order; null for anything else.
  function receiptForm(row) {
    if (!row || !row.raw) return null;
    var s = row.raw;
    var items = list(s.items).map(function (it) {
      return { name: text(it.medicine_name), qty: num(it.quantity), unitPrice: num(it.unit_price),
        discountPercent: row.sourceType === 'pos' ? num(it.discount_percent) : 0, total: 0 };
    });
    items.forEach(function (it) { it.total = lineTotal({ unit_price: it.unitPrice, quantity: it.qty, discount_percent: it.discountPercent }); });
    if (row.sourceType === 'pos') {
      var cash = s.payment_method === 'cash';
      return {
        number: blank(s.invoice_number) ? row.orderId : text(s.invoice_number), items: items, subtotal: num(s.subtotal),
        discount: num(s.discount_amount), deliveryFee: 0, total: num(s.total), date: s.sold_at,
        method: labelIn(POS_PAYMENT_LABELS, s.payment_method),
        paid: cash && !blank(s.cash_received) ? num(s.cash_received) : num(s.total), change: cash ? num(s.change_given) : 0,
        customer: row.customer,
      };
    }
    if (row.sourceType === 'order') {
      return {
        number: row.orderId, items: items, subtotal: num(s.subtotal), discount: num(s.discount_amount), deliveryFee: num(s.delivery_fee),
        total: num(s.total), date: !blank(s.delivered_at) ? s.delivered_at : !blank(s.confirmed_at) ? s.confirmed_at : s.created_at,
        method: labelIn(ORDER_PAYMENT_LABELS, s.payment_method), paid: num(s.total), change: 0, customer: row.customer,
      };
    }
    return null;
  }

  function receiptDate(v) {
    var d = toDate(v) || new Date();
    return plainSpaces(d.toLocaleDateString('en-US', { weekday: 'long', month: 'long', day: 'numeric' }));
  }
  function greeting(name) {
    var t = text(name).trim();
    if (!t || t === 'Walk-in customer' || t === 'Customer') return 'Guest';
    return t.split(/\s+/)[0];
  }
  function suffix(pct) { return pct > 0 ? ' (-' + pct + '%)' : ''; }

  function receiptPayload(form, pharmacy) {
    return {
      headline: 'Your purchase is complete.',
      description: 'Thank you for shopping with us. Keep this receipt for your records.',
      reference: form.number, date: receiptDate(form.date), customer: greeting(form.customer),
      items: form.items.map(function (it) { return { name: it.name + suffix(it.discountPercent), qty: it.qty, unitPrice: it.unitPrice, total: it.total }; }),
      subtotal: form.subtotal, discount: form.discount, deliveryFee: form.deliveryFee, total: form.total, method: form.method,
      paidAmount: form.paid, changeGiven: form.change, pharmacy: pharmacy || null,
    };
  }

  function receiptShareText(form, payload, money) {
    var p = payload || {};
    var shop = p.pharmacy && !blank(p.pharmacy.name) ? text(p.pharmacy.name) : 'Pellor Pharmacy';
    var lines = [shop.toUpperCase(), 'Order: ' + form.number, 'Placed: ' + p.date, DASHES];
    form.items.forEach(function (it) { lines.push(it.name + ' x' + it.qty + suffix(it.discountPercent) + '  ' + money(it.total)); });
    lines.push(DASHES, 'Subtotal: ' + money(form.subtotal));
    if (form.discount > 0) lines.push('Discount: - ' + money(form.discount));
    if (form.deliveryFee > 0) lines.push('Delivery Fee: ' + money(form.deliveryFee));
    lines.push('Order Total: ' + money(form.total), DASHES);
    return lines.join('\n');
  }

  // ---- the cash report ----------------------------------------------------
  // state: { date, month ('YYYY-MM'), year (number), from, to } as the panel holds them.
  function periodRange(period, state) {
    var s = state || {};
    var d;
    if (period === 'day') {
      d = parseYmd(s.date);
      return d ? { from: s.date, to: s.date, label: gbDay(s.date) } : { from: '', to: '', label: '' };
    }
    if (period === 'week') {
      d = parseYmd(s.date);
      if (!d) return { from: '', to: '', label: '' };
      var back = (d.getDay() + 6) % 7; // days since Monday
      var mon = ymd(new Date(d.getFullYear(), d.getMonth(), d.getDate() - back));
      var sun = ymd(new Date(d.getFullYear(), d.getMonth(), d.getDate() - back + 6));
      return { from: mon, to: sun, label: gbDay(mon) + ' – ' + gbDay(sun) };
    }
    if (period === 'month') {
      var m = /^(\d{4})-(\d{2})$/.exec(text(s.month));
      if (!m) return { from: '', to: '', label: '' };
      var y = Number(m[1]);
      var mi = Number(m[2]) - 1;
      return { from: ymd(new Date(y, mi, 1)), to: ymd(new Date(y, mi + 1, 0)), label: MONTHS[mi] + ' ' + y };
    }
    if (period === 'year') {
      var yr = Number(s.year);
      if (!(yr > 0)) return { from: '', to: '', label: '' };
      return { from: yr + '-01-01', to: yr + '-12-31', label: String(yr) };
    }
    var from = parseYmd(s.from) ? s.from : '';
    var to = parseYmd(s.to) ? s.to : '';
    return { from: from, to: to, label: from && to ? gbDay(from) + ' – ' + gbDay(to) : '' };
  }

  function differenceOf(counted, computed) {
    var diff = num(counted) - num(computed);
    var state = isBalanced(diff) ? 'balanced' : diff > 0 ? 'over' : 'short';
    return { diff: diff, state: state };
  }
  var DIFF_LABELS = { balanced: 'Balanced — matches exactly', over: 'Cash over', short: 'Cash short' };
  var STAMPS = { balanced: 'Balanced', over: 'Cash Over', short: 'Cash Short' };
  function diffFigure(d, money) { return (d.state === 'short' ? '-' : '') + money(Math.abs(d.diff)); }
  function signedDiff(d, money) { return (d.state === 'short' ? '-' : '+') + money(Math.abs(d.diff)); }

  var FIGURES = [
    ['total_transactions', 'Total transactions'], ['orders_transactions', 'Transactions from orders'],
    ['credit_paid', 'Credit paid (past invoices)'], ['credit_issued', 'Credit issued'],
    ['outstanding_credit', 'Outstanding credit'], ['total_expenses', 'Total expenses'],
  ];

  // o: { summary, label, counted, reason, notes, preparedBy, now (Date), pharmacy {name, phone} }
  function cashDocModel(o, money) {
    var s = o.summary || {};
    var d = differenceOf(o.counted, s.computed_cash_in_hand);
    var ph = o.pharmacy || {};
    var reference = [['Prepared by', blank(o.preparedBy) ? '-' : o.preparedBy], ['Generated', gbDateTime(o.now || new Date())]];
    if (!blank(s.customer_name)) reference.push(['Customer', text(s.customer_name)]);
    var notes = [];
    if (!blank(o.reason)) notes.push('Reason for difference: ' + text(o.reason));
    if (!blank(o.notes)) notes.push('Cashier notes: ' + text(o.notes));
    var model = {
      title: 'Cash Reconciliation', subtitle: o.label, stamp: STAMPS[d.state], stampMuted: d.state === 'balanced',
      reference: reference,
      from: { label: 'Pharmacy', rows: [['Name', blank(ph.name) ? '-' : ph.name], ['Phone', blank(ph.phone) ? '-' : ph.phone]] },
      columns: [{ key: 'item', label: 'Item', primary: true }, { key: 'amount', label: 'Amount', num: true }],
      rows: FIGURES.map(function (f) { return { item: f[1], amount: money(s[f[0]]) }; }),
      totalsLabel: 'Reconciliation',
      totals: [['System-computed cash in hand', money(s.computed_cash_in_hand)], ['Cash counted', money(o.counted)]],
      grandTotal: ['Difference', signedDiff(d, money)],
      signature: { name: blank(o.preparedBy) ? '' : o.preparedBy, role: 'Cashier' },
    };
    if (notes.length) model.notes = { label: 'Notes', lines: notes };
    return model;
  }

  function messengerText(o, money) {
    var s = o.summary || {};
    var d = differenceOf(o.counted, s.computed_cash_in_hand);
    var lines = ['*Cash Reconciliation Report*', 'Period: ' + o.label];
    if (!blank(s.customer_name)) lines.push('Customer: ' + s.customer_name);
    lines.push('', 'Total transactions: ' + money(s.total_transactions), 'Transactions from orders: ' + money(s.orders_transactions),
      'Credit paid: ' + money(s.credit_paid), 'Credit issued: ' + money(s.credit_issued),
      'Outstanding credit: ' + money(s.outstanding_credit), 'Total expenses: ' + money(s.total_expenses), '',
      'System-computed cash in hand: ' + money(s.computed_cash_in_hand), 'Cash counted: ' + money(o.counted),
      'Difference: ' + signedDiff(d, money));
    return lines.join('\n');
  }

  // One row of "Previous reports".
  function historyRow(r, money) {
    var range = r.date_from === r.date_to ? gbDay(r.date_from) : gbDay(r.date_from) + ' – ' + gbDay(r.date_to);
    var diff = num(r.difference);
    // A report saved offline has no difference until the service has worked it out.
    var figure = r.difference === null || r.difference === undefined ? { text: '', tone: 'good' }
      : isBalanced(diff) ? { text: 'Balanced', tone: 'good' }
      : diff > 0 ? { text: '+' + money(diff), tone: 'bad' } : { text: money(diff), tone: 'bad' };
    return {
      title: range + (blank(r.customer_name) ? '' : ' · ' + r.customer_name),
      sub: (blank(r.created_by_name) ? '' : r.created_by_name + ' · ') + gbNumeric(r.created_at),
      figure: figure,
    };
  }

  function splitEmails(value) {
    return text(value).split(',').map(function (s) { return s.trim(); }).filter(Boolean);
  }

  function previewZoom(width) {
    var w = width > 0 ? width : 360;
    return Math.min(1, Math.max(0.3, (w - 64) / 794));
  }

  var PellorLedger = {
    ORDER_PAYMENT_LABELS: ORDER_PAYMENT_LABELS, MM_CHANNEL_LABELS: MM_CHANNEL_LABELS, POS_PAYMENT_LABELS: POS_PAYMENT_LABELS,
    CANCELLED_ORDER_STATUSES: CANCELLED_ORDER_STATUSES, FIGURES: FIGURES, DIFF_LABELS: DIFF_LABELS,
    buildRows: buildRows, filterRows: filterRows, figures: figures, dateRangeLabel: dateRangeLabel, rowWhen: rowWhen,
    reportModel: reportModel, receiptForm: receiptForm, receiptPayload: receiptPayload, receiptShareText: receiptShareText,
    periodRange: periodRange, differenceOf: differenceOf, diffFigure: diffFigure, signedDiff: signedDiff,
    cashDocModel: cashDocModel, messengerText: messengerText, historyRow: historyRow, splitEmails: splitEmails,
    previewZoom: previewZoom, localDay: localDay, ymd: ymd, gbDay: gbDay, parseYmd: parseYmd,
  };
  if (typeof window !== 'undefined') window.PellorLedger = PellorLedger;
  if (typeof module !== 'undefined' && module.exports) module.exports = PellorLedger;
})();
