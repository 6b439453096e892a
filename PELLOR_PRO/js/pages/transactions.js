(function () {
  'use strict';

  // ======================================================================
  // State
  // ======================================================================
  var L = window.PellorLedger;
  var esc = Pellor.escapeHtml;
  var money = Pellor.fmtMoney;
  var $ = function (id) { return document.getElementById(id); };
  var STATUS_TONES = { Paid: 'paid', Pending: 'pending', Credit: 'credit', Rejected: 'rejected', Cancelled: 'cancelled' };
  var NOT_SYNCED = 'This report has not synced yet — email it once it has.';

  var lists = { orders: [], sales: [], customers: [], invoices: [] };
  var allRows = [];
  var shownRows = [];
  var loadFailed = false;
  var filter = { type: 'All', channel: 'All', dateFrom: '', dateTo: '', search: '', searchText: '' };
  var editing = { from: '', to: '' };
  var pharmacyId = null;
  var letterhead = null;       // for documents; null until the pharmacy read succeeds
  var receiptShop = null;      // the receipt's pharmacy; none when that read failed
  var receipt = null;          // { form, payload } of the open reprint
  var downloading = false;

  Pellor.requireAuth();
  Pellor.requirePermission('financial_reports').catch(function () { /* the no-access card is painted; the page loads behind it */ });
  var frame = PellorChrome.mount({ title: 'Transactions', back: { href: 'index.html', label: 'Back' } });
  var showToast = window.showToast = PellorChrome.makeToast({ ms: 2800, errorForm: true });
  frame.actions.innerHTML =
    '<label class="tx-top-search"><i class="ph ph-magnifying-glass" aria-hidden="true"></i>' +
    '<input type="search" id="txSearch" placeholder="Search customer, phone or reference…" autocomplete="off" aria-label="Search transactions"></label>' +
    '<a class="tx-new-sale" href="pos.html"><i class="ph ph-plus" aria-hidden="true"></i>New Sale</a>';

  // The ledger's calendar opens to the left of its panel.
  function placeLeft(el, anchor) {
    var pop = $('datePop').getBoundingClientRect();
    var r = anchor.getBoundingClientRect();
    var left = pop.left - el.offsetWidth - 8;
    if (left < 8) left = Math.max(8, Math.min(r.left, window.innerWidth - el.offsetWidth - 8));
    el.style.left = left + 'px';
    el.style.top = Math.max(8, Math.min(r.top, window.innerHeight - el.offsetHeight - 8)) + 'px';
  }
  var fromPicker = PellorChrome.datePicker($('dateFrom'), { weekStart: 0, place: placeLeft, onChange: function (v) { editing.from = v; } });
  var toPicker = PellorChrome.datePicker($('dateTo'), { weekStart: 0, place: placeLeft, onChange: function (v) { editing.to = v; } });
  PellorChrome.customSelect($('channelSelect'), { minWidth: 220 });

  function text(v) { return v === null || v === undefined ? '' : String(v); }
  function blank(v) { return text(v).trim() === ''; }
  function list(v) { return Array.isArray(v) ? v.filter(Boolean) : []; }
  function webUrl(v) { var s = text(v).trim(); return /^https?:\/\//i.test(s) ? s : ''; }
  function pharmacyPath(rest) { return '/pharmacies/' + encodeURIComponent(pharmacyId) + rest; }
  function messageOf(e, fallback) { return e && e.message ? e.message : fallback; }

  // ======================================================================
  // Loading
  // ======================================================================
  // Each list that cannot be read counts as empty; the others still show.
  function quietly(promise, what) {
    return promise.then(list, function (e) { console.warn('transactions: ' + what, e); return []; });
  }

  async function loadLists() {
    pharmacyId = await Pellor.ensurePharmacyId();
    var got = await Promise.all([
      quietly(Pellor.get(pharmacyPath('/orders')), 'orders'),
      quietly(Pellor.get(pharmacyPath('/pos/sales')), 'sales'),
      quietly(Pellor.get(pharmacyPath('/wholesale/customers')), 'customers'),
      quietly(Pellor.get(pharmacyPath('/wholesale/invoices')), 'invoices'),
    ]);
    lists = { orders: got[0], sales: got[1], customers: got[2], invoices: got[3] };
    try {
      allRows = L.buildRows(lists);
      loadFailed = false;
    } catch (e) {
      console.warn('transactions: rows', e);
      allRows = [];
      loadFailed = true;
    }
  }

  async function firstLoad() {
    try { await loadLists(); } catch (e) { console.warn('transactions: load', e); allRows = []; loadFailed = true; }
    render();
    $('txList').setAttribute('data-loaded', '1');
  }

  async function loadPharmacy() {
    try {
      var got = await PellorDoc.loadLetterhead();
      if (!got) return;
      letterhead = got.letterhead;
      var where = [got.pharmacy.city, got.pharmacy.region].filter(function (x) { return !blank(x); }).join(', ');
      receiptShop = { name: got.pharmacy.name, address: where || 'Pharmacy' };
    } catch (e) { console.warn('transactions: pharmacy', e); }
  }

  // Only members who may reconcile cash see the tool; until the membership is known nobody does.
  async function showCashButton() {
    try {
      await Pellor.loadMembership();
      $('cashBtn').hidden = !Pellor.can('cash_reports');
    } catch (e) { console.warn('transactions: membership', e); }
  }

  // ======================================================================
  // The ledger
  // ======================================================================
  function avatarHtml(r) {
    var photo = webUrl(r.customerPhoto);
    return '<span class="tx-avatar">' + (photo ? '<img src="' + esc(photo) + '" alt="" loading="lazy">' : esc(Pellor.initials(r.customer))) +
      '<span class="tx-dot ' + (r.channel === 'Online' ? 'online' : 'offline') + '" title="' + esc(r.channel) + '"></span></span>';
  }

  function rowHtml(r, i) {
    var when = L.rowWhen(r.dateIso);
    var tone = STATUS_TONES[r.status] || 'other';
    var reprint = r.type === 'Retail' && r.approved && r.raw;
    return '<div class="tx-grid tx-row" data-i="' + i + '">' +
      '<span class="tx-who">' + avatarHtml(r) + '<span class="tx-stack"><b class="tx-name">' + esc(r.customer) + '</b><small class="tx-ref">' + esc(r.orderId) + '</small></span></span>' +
      '<span class="tx-stack"><b class="tx-pay">' + esc(r.payment) + '</b><small class="tx-pay-sub">' + esc(r.paymentSub) + '</small></span>' +
      '<span class="tx-stack"><b>' + esc(when.date) + '</b><small>' + esc(when.time) + '</small></span>' +
      '<span class="tx-col-approval"><span class="tx-chip tx-approval ' + (r.approved ? 'tx-approved' : 'tx-unapproved') + '">' +
        (r.approved ? 'Approved' : 'Not Approved') + '</span></span>' +
      '<span class="tx-money"><span class="tx-amount">' + esc(money(r.amount)) + '</span><span class="tx-chip tx-status tx-s-' + tone + '">' + esc(r.status) + '</span></span>' +
      '<span>' + (reprint ? '<button type="button" class="tx-print" data-reprint="' + i + '" title="Reprint receipt" aria-label="Reprint receipt"><i class="ph ph-printer"></i></button>' : '') + '</span>' +
      '</div>';
  }

  function renderFigures() {
    var f = L.figures(shownRows, money);
    $('figTotal').textContent = f.total;
    $('figTotalSub').textContent = f.totalSub;
    $('figProfit').textContent = f.profit;
    $('figProfitSub').textContent = f.profitSub;
    $('figMargin').textContent = f.margin;
    $('figMarginSub').textContent = f.marginSub;
  }

  function renderToolbar() {
    Array.prototype.forEach.call($('typeTabs').querySelectorAll('button'), function (b) {
      var on = b.getAttribute('data-type') === filter.type;
      b.classList.toggle('on', on);
      b.setAttribute('aria-selected', String(on));
    });
    $('dateLabel').textContent = L.dateRangeLabel(filter.dateFrom, filter.dateTo);
    $('datePill').classList.toggle('on', !!(filter.dateFrom || filter.dateTo));
  }

  function render() {
    renderToolbar();
    shownRows = L.filterRows(allRows, filter);
    renderFigures();
    var box = $('txList');
    if (loadFailed) { box.innerHTML = '<div class="tx-empty">Could not load transactions. Please refresh.</div>'; return; }
    if (!shownRows.length) { box.innerHTML = '<div class="tx-empty">No transactions match these filters</div>'; return; }
    box.innerHTML = shownRows.map(rowHtml).join('');
  }

  // ======================================================================
  // Receipt reprint
  // ======================================================================
  function openReceipt(r) {
    var form = L.receiptForm(r);
    if (!form) return;
    var payload = L.receiptPayload(form, receiptShop);
    receipt = { form: form, payload: payload };
    PellorReceipt.configure(payload.pharmacy);
    $('receiptBody').innerHTML = PellorReceipt.html(payload);
    $('receiptDlg').classList.add('open');
  }
  function closeReceipt() { $('receiptDlg').classList.remove('open'); }

  async function downloadReceipt() {
    if (downloading || !receipt) return;
    downloading = true;
    try {
      await PellorReceipt.savePdf($('receiptBody'), 'Pellor-Receipt-' + receipt.form.number + '.pdf');
    } catch (e) {
      console.warn('transactions: receipt pdf', e);
    } finally {
      downloading = false;
    }
  }

  function shareReceipt() {
    if (!receipt) return;
    PellorReceipt.share(L.receiptShareText(receipt.form, receipt.payload, money), function (t) { PellorClickToChat.open(t); });
  }

  // ======================================================================
  // Ledger handlers
  // ======================================================================
  $('typeTabs').addEventListener('click', function (ev) {
    var b = ev.target.closest('[data-type]');
    if (!b) return;
    filter.type = b.getAttribute('data-type');
    render();
  });
  $('channelSelect').addEventListener('change', function () {
    filter.channel = $('channelSelect').value;
    render();
  });
  $('txSearch').addEventListener('input', function () {
    filter.searchText = $('txSearch').value;
    filter.search = filter.searchText.trim().toLowerCase();
    render();
  });
  $('datePill').addEventListener('click', function () {
    var open = $('datePop').hidden;
    if (open) {
      editing = { from: filter.dateFrom, to: filter.dateTo };
      fromPicker.set(editing.from);
      toPicker.set(editing.to);
    }
    $('datePop').hidden = !open;
  });
  // Both dates as picked: a From after the To simply lists nothing.
  $('dateApply').addEventListener('click', function () {
    filter.dateFrom = editing.from;
    filter.dateTo = editing.to;
    $('datePop').hidden = true;
    PellorChrome.closeCalendar();
    render();
  });
  $('dateClear').addEventListener('click', function () {
    editing = { from: '', to: '' };
    fromPicker.set('');
    toPicker.set('');
    filter.dateFrom = '';
    filter.dateTo = '';
    $('datePop').hidden = true;
    PellorChrome.closeCalendar();
    render();
  });
  document.addEventListener('click', function (ev) {
    var t = ev.target;
    if (!t || !t.closest || t.closest('.pk-cal')) return;
    if (!t.closest('#dateDrop')) $('datePop').hidden = true;
    if (!t.closest('#periodBox')) $('periodPop').hidden = true;
  }, true);
  $('printBtn').addEventListener('click', function () { PellorDoc.print(L.reportModel(shownRows, filter, letterhead, money)); });
  $('txList').addEventListener('click', function (ev) {
    var b = ev.target.closest('[data-reprint]');
    if (b) openReceipt(shownRows[Number(b.getAttribute('data-reprint'))]);
  });
  $('receiptDlg').addEventListener('click', function (ev) {
    if (ev.target === $('receiptDlg') || ev.target.closest('[data-close]')) closeReceipt();
  });
  // A photo that does not load gives way to the initials.
  $('txList').addEventListener('error', function (ev) {
    var img = ev.target;
    if (!img || img.tagName !== 'IMG' || !img.parentNode) return;
    var row = img.closest('[data-i]');
    var r = row ? shownRows[Number(row.getAttribute('data-i'))] : null;
    img.replaceWith(document.createTextNode(Pellor.initials(r ? r.customer : '')));
  }, true);
  $('rcPrint').addEventListener('click', function () { if (receipt) PellorReceipt.print(receipt.payload); });
  $('rcShare').addEventListener('click', shareReceipt);
  $('rcDownload').addEventListener('click', downloadReceipt);

  // ======================================================================
  // Cash reconciliation
  // ======================================================================
  var today = new Date();
  var cash = {
    period: 'day', date: L.ymd(today), month: L.ymd(today).slice(0, 7), year: today.getFullYear(), from: '', to: '',
    customer: null, customers: null, summary: null, range: null, saved: null, historyRead: false, historyFlight: null,
    busy: { generate: false, save: false, send: false },
  };
  PellorChrome.customSelect($('periodSelect'), { minWidth: 170 });
  PellorChrome.datePicker($('dayPick'), { value: cash.date, weekStart: 0, onChange: function (v) { cash.date = v; renderPeriod(); } });
  PellorChrome.datePicker($('rangeFrom'), { weekStart: 0, onChange: function (v) { cash.from = v; renderPeriod(); } });
  PellorChrome.datePicker($('rangeTo'), { weekStart: 0, onChange: function (v) { cash.to = v; renderPeriod(); } });

  function currentRange() { return L.periodRange(cash.period, cash); }

  function renderPeriod() {
    var p = cash.period;
    $('popDay').hidden = p !== 'day' && p !== 'week';
    $('popDayLabel').textContent = p === 'week' ? 'Any date in that week' : 'Date';
    $('popMonth').hidden = p !== 'month';
    $('popYear').hidden = p !== 'year';
    $('popCustomer').hidden = p !== 'customer';
    $('popRange').hidden = p !== 'customer' && p !== 'custom';
    var mm = L.periodRange('month', cash);
    $('monthText').textContent = mm.label;
    $('yearText').textContent = String(cash.year);
    $('yearSub').textContent = '1 Jan – 31 Dec ' + cash.year;
    var label = currentRange().label;
    $('periodLabel').textContent = label || (p === 'customer' ? 'Select customer & dates' : 'Select date range');
    var chosen = $('custChosen');
    chosen.hidden = !cash.customer;
    chosen.innerHTML = cash.customer
      ? '<span class="cr-chip">' + esc(cash.customer.name) + '<button type="button" id="custClear" aria-label="Clear customer"><i class="ph ph-x"></i></button></span>' : '';
    $('custSearch').hidden = !!cash.customer;
  }

  function renderFiguresPanel() {
    var s = cash.summary || {};
    var figs = L.FIGURES.map(function (f) { return [f[1], s[f[0]]]; });
    figs.push(['System-computed cash in hand', s.computed_cash_in_hand]);
    $('cashFigures').innerHTML = figs.map(function (f, i) {
      return '<div class="cr-fig' + (i === figs.length - 1 ? ' cr-main' : '') + '"><span>' + esc(f[0]) + '</span><b>' + esc(money(f[1])) + '</b></div>';
    }).join('');
  }

  function renderDifference() {
    if (!cash.summary) return;
    var d = L.differenceOf($('countedInput').value, cash.summary.computed_cash_in_hand);
    var box = $('diffBox');
    box.className = 'cr-diff cr-' + d.state;
    $('diffLabel').textContent = L.DIFF_LABELS[d.state];
    $('diffValue').textContent = L.diffFigure(d, money);
  }

  function docModel() {
    var user = Pellor.getUser() || {};
    return L.cashDocModel({
      summary: cash.summary, label: cash.range ? cash.range.label : '', counted: $('countedInput').value,
      reason: $('reasonInput').value.trim(), notes: $('notesInput').value.trim(), preparedBy: user.full_name, now: new Date(),
      pharmacy: letterhead ? { name: letterhead.name, phone: letterhead.phone } : null,
    }, money);
  }

  function renderPreview() {
    var box = $('cashPreview');
    if (!cash.summary) {
      box.innerHTML = '<div class="cr-preview-empty">Generate a report to see the printed document here — it keeps updating as you fill it in.</div>';
      return;
    }
    var zoom = L.previewZoom(box.clientWidth);
    box.innerHTML = '<div class="cr-preview-page">' + PellorDoc.html(docModel()) + '</div>';
    box.firstChild.style.zoom = String(zoom);
  }

  function clearResult() {
    cash.summary = null;
    cash.range = null;
    $('cashResults').hidden = true;
    $('mailRow').hidden = true;
    renderPreview();
  }

  function showSummary(summary, range) {
    cash.summary = summary && typeof summary === 'object' ? summary : {};
    cash.range = range;
    renderFiguresPanel();
    $('cashResults').hidden = false;
    renderDifference();
    renderPreview();
  }

  async function generate() {
    if (cash.busy.generate) return;
    var range = currentRange();
    if (!range.from || !range.to) { showToast('Pick a date first', true); return; }
    if (cash.period === 'customer' && !cash.customer) { showToast('Select a customer first', true); return; }
    if (range.from > range.to) { showToast('The "From" date must be before the "To" date', true); return; }
    var btn = $('generateBtn');
    cash.busy.generate = true;
    btn.textContent = 'Computing…';
    btn.disabled = true;
    $('periodPop').hidden = true;
    try {
      pharmacyId = await Pellor.ensurePharmacyId();
      var query = { date_from: range.from, date_to: range.to };
      if (cash.period === 'customer') query.customer_id = cash.customer.id;
      var summary = await Pellor.get(pharmacyPath('/reports/cash-summary'), query);
      $('countedInput').value = '';
      $('reasonInput').value = '';
      $('notesInput').value = '';
      showSummary(summary, range);
      $('cashResults').scrollIntoView({ behavior: 'smooth', block: 'start' });
    } catch (e) {
      console.warn('transactions: cash summary', e);
      showToast(messageOf(e, 'Could not compute the report'), true);
    } finally {
      cash.busy.generate = false;
      btn.textContent = 'Generate';
      btn.disabled = false;
    }
  }

  function orNull(v) { var t = text(v).trim(); return t ? t : null; }

  async function save() {
    if (cash.busy.save) return;
    if (!cash.summary || !cash.range) { showToast('Generate the report first', true); return; }
    if (blank($('countedInput').value)) { showToast('Enter the cash counted first', true); return; }
    var btn = $('saveBtn');
    cash.busy.save = true;
    var was = btn.innerHTML;
    btn.textContent = 'Saving…';
    btn.disabled = true;
    try {
      var body = {
        period_type: cash.period, date_from: cash.range.from, date_to: cash.range.to,
        customer_id: cash.period === 'customer' && cash.customer ? cash.customer.id : (cash.summary.customer_id || null),
        counted_cash_in_hand: Number($('countedInput').value), difference_reason: orNull($('reasonInput').value),
        cashier_notes: orNull($('notesInput').value),
      };
      var saved = await Pellor.post(pharmacyPath('/reports/cash-reports'), body);
      cash.saved = saved && typeof saved === 'object' ? saved : null;
      showToast('Report saved');
      loadHistory(true);
    } catch (e) {
      console.warn('transactions: save cash report', e);
      showToast(messageOf(e, 'Could not save the report'), true);
    } finally {
      cash.busy.save = false;
      btn.innerHTML = was;
      btn.disabled = false;
    }
  }

  // A report saved offline carries a placeholder id until its write is sent;
  // the real id is used once the queue has learned it.
  function sendableId(report) {
    var id = text(report && report.id);
    if (id.indexOf('local-') !== 0) return id;
    var Q = window.PellorQueue;
    var real = Q && typeof Q.resolvedId === 'function' ? Q.resolvedId(id) : null;
    return real && String(real).indexOf('local-') !== 0 ? String(real) : null;
  }

  async function sendMail() {
    if (cash.busy.send) return;
    if (!cash.saved || blank(cash.saved.id)) { showToast('Save the report first, then email it', true); return; }
    var emails = L.splitEmails($('mailInput').value);
    if (!emails.length) { showToast('Enter at least one email address', true); return; }
    var id = sendableId(cash.saved);
    if (!id) { showToast(NOT_SYNCED, true); return; }
    var btn = $('mailSend');
    cash.busy.send = true;
    btn.textContent = 'Sending…';
    btn.disabled = true;
    try {
      await Pellor.post(pharmacyPath('/reports/cash-reports/' + encodeURIComponent(id) + '/send'), { emails: emails });
      showToast('Report emailed');
      $('mailRow').hidden = true;
    } catch (e) {
      console.warn('transactions: email cash report', e);
      showToast(messageOf(e, 'Could not send the email'), true);
    } finally {
      cash.busy.send = false;
      btn.textContent = 'Send';
      btn.disabled = false;
    }
  }

  function sendChat() {
    if (!cash.summary) { showToast('Generate the report first', true); return; }
    PellorClickToChat.open(L.messengerText({ summary: cash.summary, label: cash.range ? cash.range.label : '', counted: $('countedInput').value }, money));
  }

  // ---- history ----
  var historyRows = [];
  function renderHistory() {
    var box = $('historyList');
    if (!historyRows.length) { box.innerHTML = '<li class="cr-none">No saved reports yet</li>'; return; }
    box.innerHTML = historyRows.map(function (r, i) {
      var h = L.historyRow(r, money);
      return '<li data-h="' + i + '" tabindex="0"><div class="cr-hist-main"><b>' + esc(h.title) + '</b><small>' + esc(h.sub) + '</small></div>' +
        '<span class="' + (h.figure.tone === 'good' ? 'cr-good' : 'cr-bad') + '">' + esc(h.figure.text) + '</span></li>';
    }).join('');
  }

  function loadHistory(force) {
    if (cash.historyRead && !force) return Promise.resolve();
    if (cash.historyFlight && !force) return cash.historyFlight;
    var flight = (async function () {
      try {
        pharmacyId = await Pellor.ensurePharmacyId();
        var got = await Pellor.get(pharmacyPath('/reports/cash-reports'));
        historyRows = list(got).filter(function (r) { return typeof r === 'object'; });
        cash.historyRead = true;
        renderHistory();
      } catch (e) {
        console.warn('transactions: cash report history', e);
      } finally {
        if (cash.historyFlight === flight) cash.historyFlight = null;
        $('historyList').setAttribute('data-reads', String(Number($('historyList').getAttribute('data-reads') || 0) + 1));
      }
    })();
    cash.historyFlight = flight;
    return flight;
  }

  function viewReport(r) {
    if (!r) return;
    var summary = {};
    L.FIGURES.forEach(function (f) { summary[f[0]] = r[f[0]]; });
    summary.computed_cash_in_hand = r.computed_cash_in_hand;
    summary.customer_name = r.customer_name;
    summary.customer_id = r.customer_id;
    var label = r.date_from === r.date_to ? L.gbDay(r.date_from) : L.gbDay(r.date_from) + ' – ' + L.gbDay(r.date_to);
    showSummary(summary, { from: text(r.date_from), to: text(r.date_to), label: label });
    $('countedInput').value = r.counted_cash_in_hand === null || r.counted_cash_in_hand === undefined ? '' : String(r.counted_cash_in_hand);
    $('reasonInput').value = text(r.difference_reason);
    $('notesInput').value = text(r.cashier_notes);
    cash.saved = r;
    renderDifference();
    renderPreview();
  }

  // ---- customers ----
  // Read on the first focus and kept; read again on a later focus only while the list is empty.
  var customersFlight = null;
  function ensureCustomers() {
    if ((cash.customers && cash.customers.length) || customersFlight) return customersFlight;
    customersFlight = (async function () {
      try {
        pharmacyId = await Pellor.ensurePharmacyId();
        cash.customers = list(await Pellor.get(pharmacyPath('/wholesale/customers')));
      } catch (e) {
        console.warn('transactions: customers', e);
        cash.customers = [];
      } finally {
        customersFlight = null;
      }
      renderCustomerList();
    })();
    return customersFlight;
  }
  function renderCustomerList() {
    var box = $('custList');
    var q = $('custSearch').value.trim().toLowerCase();
    if (!q || cash.customer) { box.hidden = true; return; }
    var found = (cash.customers || []).filter(function (c) { return text(c.name).toLowerCase().indexOf(q) >= 0; }).slice(0, 20);
    box.hidden = false;
    box.innerHTML = found.length ? found.map(function (c, i) {
      return '<button type="button" data-c="' + i + '">' + esc(c.name) + '</button>';
    }).join('') : '<div class="cr-none">No customers found</div>';
    box.__found = found;
  }

  // ---- the panel ----
  function openPanel() {
    $('cashBack').classList.add('open');
    $('cashPanel').classList.add('open');
    renderPeriod();
    renderPreview();
    loadHistory(false);
  }
  function closePanel() {
    $('cashBack').classList.remove('open');
    $('cashPanel').classList.remove('open');
    $('periodPop').hidden = true;
    PellorChrome.closeCalendar();
  }

  $('cashBtn').addEventListener('click', openPanel);
  $('cashClose').addEventListener('click', closePanel);
  $('cashBack').addEventListener('click', closePanel);
  $('periodSelect').addEventListener('change', function () {
    cash.period = $('periodSelect').value;
    clearResult();
    renderPeriod();
    $('periodPop').hidden = false;
  });
  $('periodBtn').addEventListener('click', function () {
    renderPeriod();
    $('periodPop').hidden = !$('periodPop').hidden;
  });
  $('periodPop').addEventListener('click', function (ev) {
    var m = ev.target.closest('[data-month-step]');
    if (m) {
      var parts = cash.month.split('-');
      var d = new Date(Number(parts[0]), Number(parts[1]) - 1 + Number(m.getAttribute('data-month-step')), 1);
      cash.month = L.ymd(d).slice(0, 7);
      renderPeriod();
      return;
    }
    var y = ev.target.closest('[data-year-step]');
    if (y) { cash.year += Number(y.getAttribute('data-year-step')); renderPeriod(); return; }
    if (ev.target.closest('#custClear')) { cash.customer = null; $('custSearch').value = ''; renderPeriod(); renderCustomerList(); return; }
    var c = ev.target.closest('[data-c]');
    if (c) {
      var pick = ($('custList').__found || [])[Number(c.getAttribute('data-c'))];
      if (pick) cash.customer = { id: pick.id, name: text(pick.name) };
      $('custSearch').value = '';
      renderCustomerList();
      renderPeriod();
    }
  });
  $('custSearch').addEventListener('focus', ensureCustomers);
  $('custSearch').addEventListener('input', renderCustomerList);
  $('generateBtn').addEventListener('click', generate);
  ['countedInput', 'reasonInput', 'notesInput'].forEach(function (id) {
    $(id).addEventListener('input', function () { renderDifference(); renderPreview(); });
  });
  window.addEventListener('resize', function () { if ($('cashPanel').classList.contains('open')) renderPreview(); });
  $('saveBtn').addEventListener('click', save);
  $('docPrint').addEventListener('click', function () {
    if (!cash.summary) { showToast('Generate the report first', true); return; }
    PellorDoc.print(docModel());
  });
  $('docDownload').addEventListener('click', function () {
    if (!cash.summary) { showToast('Generate the report first', true); return; }
    showToast('Choose "Save as PDF" in the print dialog to download');
    PellorDoc.print(docModel());
  });
  $('mailBtn').addEventListener('click', function () {
    $('mailRow').hidden = !$('mailRow').hidden;
    if (!$('mailRow').hidden) $('mailInput').focus();
  });
  $('mailSend').addEventListener('click', sendMail);
  $('chatBtn').addEventListener('click', sendChat);
  $('historyList').addEventListener('click', function (ev) {
    var li = ev.target.closest('[data-h]');
    if (li) viewReport(historyRows[Number(li.getAttribute('data-h'))]);
  });
  $('historyList').addEventListener('keydown', function (ev) {
    var li = ev.target.closest('[data-h]');
    if (li && (ev.key === 'Enter' || ev.key === ' ')) { ev.preventDefault(); viewReport(historyRows[Number(li.getAttribute('data-h'))]); }
  });

  document.addEventListener('keydown', function (ev) {
    if (ev.key !== 'Escape') return;
    $('datePop').hidden = true;
    if ($('receiptDlg').classList.contains('open')) { closeReceipt(); return; }
    if ($('cashPanel').classList.contains('open')) closePanel();
  });

  // ======================================================================
  // Start
  // ======================================================================
  renderToolbar();
  renderPeriod();
  loadPharmacy();
  showCashButton();
  firstLoad();
})();
