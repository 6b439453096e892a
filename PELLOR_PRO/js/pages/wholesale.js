(function () {
  'use strict';

  // ======================================================================
  // State
  // ======================================================================
  var WS = window.PellorWholesale;
  var WD = window.PellorWholesaleDialogs;
  var esc = Pellor.escapeHtml;
  var $ = function (id) { return document.getElementById(id); };

  var TABS = ['customers', 'invoices', 'proforma', 'payments'];
  var PLACEHOLDERS = {
    customers: 'Search customers...', invoices: 'Search invoices or customers...',
    proforma: 'Search proforma or customers...', payments: 'Search payments or customers...',
  };
  var FILTER_LABELS = { today: 'Today', week: 'This week', month: 'This month', custom: 'Custom range' };
  var FILTER_WORDS = { today: 'today', week: 'this week', month: 'this month', custom: 'this range' };
  var PROFORMA_ACTIVE = { draft: true, sent: true };
  var DRAFT_SAVE_MS = 1200;
  var DRAFT_WAIT_MS = 4000;
  var TOAST_DELAY_MS = 350;

  var customers = [];
  var invoices = [];
  var proformas = [];
  var payments = [];
  var accountPayments = [];
  var stockItems = [];
  var docPharmacy = null;
  var tab = 'customers';
  var search = '';
  var filter = { mode: 'today', custom: null };
  var today = WS.wsToday();

  // The create-invoice panel; each form carries the draft behind it.
  var form = null;
  var draftSaving = false;
  var draftTimer = null;
  var draftCount = 0;
  var lineSeq = 0;

  Pellor.requireAuth();
  var frame = PellorChrome.mount({ title: 'Wholesale', nav: 'wholesale' });
  var showToast = window.showToast = PellorChrome.makeToast({ ms: 2800 });
  Pellor.requirePermission('inventory_edit', 'view_wholesale').catch(function (e) { console.warn('wholesale: access', e); });

  frame.actions.innerHTML = '<div class="wh-search" id="searchBox"><button type="button" class="pk-icon-btn" id="searchBtn" aria-label="Search">' +
    '<i class="ph ph-magnifying-glass"></i></button><input type="search" id="searchInput" autocomplete="off"></div>';

  function customerById(id) {
    for (var i = 0; i < customers.length; i++) if (String(customers[i].id) === String(id)) return customers[i];
    return null;
  }
  function termsText(c) { return c && c.terms !== null && c.terms !== undefined && c.terms !== '' ? String(c.terms) : '\u2014'; }
  function plural(n, word) { return n + ' ' + word + (n === 1 ? '' : 's'); }
  function fail(err, fallback) { showToast((err && err.message) || fallback); }

  function range() {
    if (filter.mode === 'today') return { from: today, to: today };
    if (filter.mode === 'week') return { from: WS.wsAddDays(today, -6), to: today };
    if (filter.mode === 'month') return { from: WS.wsAddDays(today, -29), to: today };
    return filter.custom;
  }
  function matches(hay, q) {
    return hay.some(function (h) { return h !== null && h !== undefined && String(h).toLowerCase().indexOf(q) >= 0; });
  }
  function newestFirst(a, b) { return String(b.date || '') < String(a.date || '') ? -1 : String(b.date || '') > String(a.date || '') ? 1 : 0; }

  // The service lists payments only inside invoices, so an account payment
  // recorded here stays listed until a loaded invoice shows it allocated.
  // One recorded offline keeps its placeholder here; the invoice names the
  // id the queue learned for it once sent.
  function knownPayments() {
    var allocated = {};
    invoices.forEach(function (inv) {
      inv.payments.forEach(function (p) { if (p && p.account_payment_id) allocated[String(p.account_payment_id)] = true; });
    });
    return WS.wsFlattenPayments(invoices).concat(accountPayments.filter(function (r) {
      return !allocated[String(r.id)] && !allocated[PellorQueue.resolvedId(r.id)];
    }));
  }
  // Every payment row, plus one for each invoice that reached paid without any.
  function settledEntries() {
    var rows = payments.slice();
    invoices.forEach(function (inv) {
      if (WS.wsDisplayStatus(inv, today) !== 'paid' || inv.payments.length) return;
      rows.push({ id: inv.id, invoiceId: inv.id, customerId: inv.customerId, invoiceDisplayId: inv.displayId, date: inv.date,
        amount: inv.paid || inv.amount, method: 'Settled', implied: true });
    });
    return rows;
  }
  function openInvoicesInRange() {
    var r = range();
    return invoices.filter(function (i) { return WS.wsIsOpen(i, today) && WS.wsInRange(i.date, r); });
  }

  // ======================================================================
  // Loading
  // ======================================================================
  async function loadLists() {
    try {
      var got = await Promise.all([WS.wsFetchCustomers(), WS.wsFetchInvoices(), WS.wsFetchProformas()]);
      customers = got[0];
      invoices = got[1];
      proformas = got[2];
      payments = knownPayments();
    } catch (err) {
      console.warn('wholesale: lists', err);
      fail(err, 'Could not load wholesale data. Please refresh.');
    }
  }
  async function refreshDraftCount() {
    var drafts = await WS.wsFetchDrafts();
    draftCount = drafts.length;
    $('draftsCount').textContent = String(draftCount);
    $('draftsBtn').hidden = draftCount < 1;
    return drafts;
  }
  async function start() {
    var stock = WS.wsFetchStockItems().then(function (items) { stockItems = items; });
    WS.wsFetchDocPharmacy().then(function (ph) { docPharmacy = ph; }, function (e) { console.warn('wholesale: pharmacy', e); });
    await Promise.all([loadLists(), stock]);
    redraw();
    refreshDraftCount();
    var q = new URLSearchParams(location.search);
    var view = q.get('view');
    openTab(TABS.indexOf(view) >= 0 ? view : 'customers');
    var toast = q.get('toast');
    if (toast) {
      setTimeout(function () { showToast(toast); }, TOAST_DELAY_MS);
      history.replaceState(null, '', location.pathname + (view ? '?view=' + encodeURIComponent(view) : ''));
    }
  }

  // ======================================================================
  // Rendering
  // ======================================================================
  function avatar(c, size) {
    var name = c ? c.name : '?';
    var cls = 'ws-avatar' + (size ? ' ws-avatar-' + size : '');
    var inner = c && c.photo ? '<img alt="" src="' + esc(c.photo) + '" data-fallback="' + esc(WS.wsInitials(name)) + '">' : esc(WS.wsInitials(name));
    return '<span class="' + cls + '" style="background:' + esc(WS.wsColorFor(c ? c.id : '')) + '">' + inner + '</span>';
  }
  // A photo that fails to load is removed, leaving the initials.
  function wirePhotos(root) {
    Array.prototype.forEach.call(root.querySelectorAll('.ws-avatar img'), function (img) {
      img.addEventListener('error', function () { img.parentNode.textContent = img.getAttribute('data-fallback') || ''; });
    });
  }
  function pill(label, tone) { return '<span class="ws-pill ws-pill-' + tone + '">' + esc(label) + '</span>'; }
  function invoicePill(inv) {
    var s = WS.wsDisplayStatus(inv, today);
    var meta = WS.WS_INVOICE_STATUS[s] || { label: String(s || ''), tone: 'mid' };
    var badge = WS.wsReturnBadge(inv);
    return pill(meta.label, meta.tone) + (badge ? ' <span class="ws-badge">' + esc(badge) + '</span>' : '');
  }
  // A status the table does not know keeps its own word on a neutral pill.
  function proformaPill(p) {
    var st = WS.WS_PROFORMA_STATUS[p.status] || { label: String(p.status || '\u2014'), tone: 'mid' };
    var html = pill(st.label, st.tone);
    if (p.status === 'converted') {
      var inv = invoiceById(p.convertedInvoiceId);
      html += '<div class="ws-sub">\u2192 ' + esc(inv ? inv.displayId : 'invoice') + '</div>';
    }
    return html;
  }
  function invoiceById(id) {
    for (var i = 0; i < invoices.length; i++) if (String(invoices[i].id) === String(id)) return invoices[i];
    return null;
  }
  function proformaById(id) {
    for (var i = 0; i < proformas.length; i++) if (String(proformas[i].id) === String(id)) return proformas[i];
    return null;
  }
  function menuCell(kind, id) {
    return '<td class="ws-menu-cell"><button type="button" class="ws-dots" data-menu="' + kind + '" data-id="' + esc(id) + '" aria-label="Actions">' +
      '<i class="ph ph-dots-three-vertical"></i></button></td>';
  }

  function renderFigures() {
    var open = invoices.filter(function (i) { return WS.wsIsOpen(i, today); });
    var overdue = invoices.filter(function (i) { return WS.wsDisplayStatus(i, today) === 'overdue'; });
    var month = today.slice(0, 7);
    var thisMonth = invoices.filter(function (i) { return WS.wsDay(i.date).slice(0, 7) === month; });
    var sum = function (list, f) { return list.reduce(function (s, x) { return s + f(x); }, 0); };
    $('figOutstanding').textContent = WS.wsTzs(sum(open, WS.wsBalance));
    $('figOutstandingSub').textContent = open.length + ' invoice' + (open.length === 1 ? '' : 's') + ' unpaid';
    $('figMonth').textContent = WS.wsTzs(sum(thisMonth.filter(function (i) { return i.status !== 'cancelled'; }), function (i) { return i.amount; }));
    $('figMonthSub').textContent = thisMonth.length + ' invoices issued';
    $('figCustomers').textContent = String(customers.filter(function (c) { return c.status === 'active'; }).length);
    $('figCustomersSub').textContent = customers.length + ' total on record';
    $('figOverdue').textContent = WS.wsTzs(sum(overdue, WS.wsBalance));
    $('figOverdueSub').textContent = overdue.length + ' invoice' + (overdue.length === 1 ? '' : 's') + ' past due';
    $('figOverdueWarn').hidden = overdue.length < 1;
    $('figOverdueWarn').querySelector('span').textContent = String(overdue.length);
  }

  function renderCounts() {
    var r = range();
    var counts = {
      customers: customers.filter(function (c) { return WS.wsInRange(c.since, r); }).length,
      invoices: openInvoicesInRange().length,
      proforma: proformas.filter(function (p) { return WS.wsInRange(p.date, r); }).length,
      payments: settledEntries().filter(function (p) { return WS.wsInRange(p.date, r); }).length,
    };
    Array.prototype.forEach.call(document.querySelectorAll('[data-count]'), function (el) {
      el.textContent = String(counts[el.getAttribute('data-count')]);
    });
  }

  function renderCustomers() {
    var q = search.trim().toLowerCase();
    var rows = customers.filter(function (c) { return !q || matches([c.name, c.contact, c.location], q); });
    if (!rows.length) return '<div class="ws-empty">No customers match your search</div>';
    return '<table class="ws-table"><thead><tr><th>Customer</th><th>Segment</th><th class="ws-num">Orders</th><th class="ws-num">Total spent</th>' +
      '<th class="ws-num">Outstanding</th><th>Status</th><th></th></tr></thead><tbody>' + rows.map(function (c) {
      var st = WS.WS_CUSTOMER_STATUS[c.status];
      return '<tr class="ws-click' + (c.status === 'inactive' ? ' ws-dim' : '') + '" data-customer="' + esc(c.id) + '">' +
        '<td><div class="ws-who">' + avatar(c) + '<div><div class="ws-strong">' + esc(c.name) + '</div><div class="ws-sub">' +
        esc(c.contact + ' \u00b7 ' + c.location) + '</div></div></div></td>' +
        '<td>' + esc(c.type) + '<div class="ws-sub">Terms: Net ' + esc(termsText(c)) + '</div></td>' +
        '<td class="ws-num">' + WS.wsCustomerOrders(c.id, invoices) + '</td>' +
        '<td class="ws-num">' + esc(WS.wsTzs(WS.wsCustomerSpent(c.id, invoices))) + '</td>' +
        '<td class="ws-num' + (c.outstanding > 0 ? ' ws-red' : '') + '">' + esc(WS.wsTzs(c.outstanding)) + '</td>' +
        '<td>' + pill(st.label, st.tone) + '</td>' + menuCell('customer', c.id) + '</tr>';
    }).join('') + '</tbody></table>';
  }

  function renderInvoices() {
    var q = search.trim().toLowerCase();
    var rows = openInvoicesInRange().filter(function (i) {
      var c = customerById(i.customerId);
      return !q || matches([i.displayId, c && c.name], q);
    }).sort(newestFirst);
    if (!rows.length) {
      return '<div class="ws-empty">' + (q ? 'No unpaid invoices match your search' : 'No unpaid invoices issued ' + FILTER_WORDS[filter.mode] +
        ' \u2014 settled ones are under Payments, or widen the date filter above') + '</div>';
    }
    return '<table class="ws-table"><thead><tr><th>Invoice</th><th>Customer</th><th>Due date</th><th class="ws-num">Amount</th>' +
      '<th class="ws-num">Balance</th><th>Status</th><th></th></tr></thead><tbody>' + rows.map(function (i) {
      var c = customerById(i.customerId);
      var overdue = WS.wsDisplayStatus(i, today) === 'overdue';
      var bal = WS.wsBalance(i);
      var under = overdue ? '<div class="ws-sub ws-red">' + WS.wsDayDiff(i.dueDate, today) + 'd overdue</div>'
        : '<div class="ws-sub">Net ' + esc(termsText(c)) + '</div>';
      return '<tr class="ws-click" data-invoice="' + esc(i.id) + '"><td><div class="ws-strong">' + esc(i.displayId) + '</div><div class="ws-sub">' +
        esc(WS.wsFmtDate(i.date)) + '</div></td>' +
        '<td><div class="ws-who">' + avatar(c, 'sm') + '<span>' + esc(c ? c.name : 'Unknown customer') + '</span></div></td>' +
        '<td>' + esc(WS.wsFmtDate(i.dueDate)) + under + '</td>' +
        '<td class="ws-num">' + esc(WS.wsTzs(i.amount)) + '</td>' +
        '<td class="ws-num ' + (bal > 0 ? 'ws-red' : 'ws-green') + '">' + esc(WS.wsTzs(bal)) + '</td>' +
        '<td>' + invoicePill(i) + '</td>' + menuCell('invoice', i.id) + '</tr>';
    }).join('') + '</tbody></table>';
  }

  function renderProforma() {
    var q = search.trim().toLowerCase();
    var r = range();
    var rows = proformas.filter(function (p) {
      var c = customerById(p.customerId);
      return WS.wsInRange(p.date, r) && (!q || matches([p.displayId, c && c.name], q));
    }).sort(newestFirst);
    var head = '<div class="wh-tab-head"><div class="ws-strong">Proforma invoices</div><div class="ws-sub">Quotes and estimates before a sale is confirmed</div></div>';
    if (!rows.length) {
      return head + '<div class="ws-empty">' + (q ? 'No proforma invoices match your search' : 'No proforma invoices created ' + FILTER_WORDS[filter.mode] +
        ' \u2014 widen the date filter above') + '</div>';
    }
    return head + '<table class="ws-table"><thead><tr><th>Proforma</th><th>Customer</th><th>Valid until</th><th class="ws-num">Amount</th><th>Status</th><th></th></tr></thead><tbody>' +
      rows.map(function (p) {
        var c = customerById(p.customerId);
        var expired = p.status !== 'converted' && p.validUntil && WS.wsDay(p.validUntil) < today;
        return '<tr><td><div class="ws-strong">' + esc(p.displayId) + '</div><div class="ws-sub">' + esc(WS.wsFmtDate(p.date)) + '</div></td>' +
          '<td><div class="ws-who">' + avatar(c, 'sm') + '<span>' + esc(c ? c.name : 'Unknown customer') + '</span></div></td>' +
          '<td>' + esc(WS.wsFmtDate(p.validUntil)) + '<div class="ws-sub' + (expired ? ' ws-red' : '') + '">' + (expired ? 'Expired' : 'Valid until') + '</div></td>' +
          '<td class="ws-num">' + esc(WS.wsTzs(p.amount)) + '</td><td>' + proformaPill(p) + '</td>' + menuCell('proforma', p.id) + '</tr>';
      }).join('') + '</tbody></table>';
  }

  function renderPayments() {
    var q = search.trim().toLowerCase();
    var r = range();
    var me = Pellor.getUser() || {};
    var rows = settledEntries().filter(function (p) {
      var c = customerById(p.customerId);
      return WS.wsInRange(p.date, r) && (!q || matches([p.invoiceDisplayId, c && c.name], q));
    }).sort(newestFirst);
    if (!rows.length) {
      return '<div class="ws-empty">' + (q ? 'No payments match your search' : 'No payments recorded ' + FILTER_WORDS[filter.mode] +
        ' \u2014 widen the date filter above') + '</div>';
    }
    return '<table class="ws-table"><thead><tr><th>Payment</th><th>Customer</th><th>Invoice</th><th>Method</th><th class="ws-num">Amount</th><th></th><th></th></tr></thead><tbody>' +
      rows.map(function (p) {
        var c = customerById(p.customerId);
        var ref = p.implied ? p.invoiceDisplayId : 'PMT-' + String(p.id || '').slice(0, 8).toUpperCase();
        var by = p.implied ? 'Invoice settled in full' : 'Recorded by ' + (p.recordedBy && String(p.recordedBy) === String(me.id) ? me.full_name : 'Pharmacy staff');
        return '<tr data-payment="' + esc(p.id) + '"><td><div class="ws-strong">' + esc(ref) + '</div><div class="ws-sub">' + esc(WS.wsFmtDate(p.date)) + '</div></td>' +
          '<td><div class="ws-who">' + avatar(c, 'sm') + '<span>' + esc(c ? c.name : 'Unknown customer') + '</span></div></td>' +
          '<td>' + esc(p.invoiceDisplayId || 'Account balance') + '</td><td><span class="ws-dot" style="background:' + esc(WS.wsMethodColor(p.method)) +
          '"></span>' + esc(p.method) + '</td>' +
          '<td class="ws-num ws-green">' + esc(WS.wsTzs(p.amount)) + '</td><td class="ws-sub">' + esc(by) + '</td>' +
          menuCell('payment', p.id + '|' + (p.invoiceId || '')) + '</tr>';
      }).join('') + '</tbody></table>';
  }

  function renderTab() {
    var body = $('tabBody');
    body.innerHTML = tab === 'customers' ? renderCustomers() : tab === 'invoices' ? renderInvoices() : tab === 'proforma' ? renderProforma() : renderPayments();
    wirePhotos(body);
  }

  function redraw() {
    renderFigures();
    renderCounts();
    renderTab();
  }

  function openTab(name) {
    tab = name;
    Array.prototype.forEach.call(document.querySelectorAll('.wh-tab'), function (b) { b.classList.toggle('on', b.getAttribute('data-tab') === name); });
    $('searchInput').placeholder = PLACEHOLDERS[name];
    $('primaryText').textContent = name === 'proforma' ? 'New proforma' : 'Create invoice';
    renderCounts();
    renderTab();
  }

  // ---- row menus ----------------------------------------------------------
  var openMenu = window.PellorWholesaleDialogs.openMenu;
  var closeMenu = window.PellorWholesaleDialogs.closeMenu;

  function messageLink(c) {
    var q = [['new', '1'], ['type', 'wholesale'], ['refId', c.id], ['name', c.contact], ['business', c.name], ['phone', c.phone],
      ['email', c.email], ['location', c.location]];
    return 'messages.html?' + q.map(function (p) { return p[0] + '=' + encodeURIComponent(p[1] === null || p[1] === undefined ? '' : p[1]); }).join('&');
  }
  function profileLink(c) { return 'wholesale-customer.html?id=' + encodeURIComponent(c.id); }

  function customerMenu(button, c) {
    openMenu(button, [
      { label: 'View profile', run: function () { location.href = profileLink(c); } },
      { label: 'Create invoice', run: function () { openInvoicePanel(c); } },
      { label: 'Record payment', run: function () { openPayment(c, null); } },
      { label: 'Send message', run: function () { location.href = messageLink(c); } },
      { label: c.status === 'active' ? 'Mark inactive' : 'Mark active', run: function () { toggleStatus(c); } },
    ]);
  }

  function invoiceMenu(button, inv) {
    var s = WS.wsDisplayStatus(inv, today);
    var c = customerById(inv.customerId);
    openMenu(button, [
      { label: 'View details', run: function () { openInvoiceDialog(inv); } },
      { label: 'Record payment', disabled: s === 'paid', run: function () { openPayment(c, inv); } },
      { label: s === 'paid' ? 'Download invoice' : 'Print invoice', run: function () { printInvoice(inv); } },
      { label: 'Download receipt', disabled: s !== 'paid', run: function () { printReceipt(inv); } },
      { label: 'Delete invoice', danger: true, disabled: !(inv.paid <= 0 && inv.status !== 'paid' && inv.status !== 'cancelled'), run: function () { voidInvoice(inv); } },
      { label: 'Return items', disabled: !WD.canReturn(inv), run: function () { openReturn(inv); } },
      { label: 'Send reminder', disabled: s === 'paid', run: function () {
        showToast('Reminder sent to ' + (c ? c.name : 'the customer') + ' (demo only \u2014 not yet wired to SMS)');
      } },
    ]);
  }

  // ======================================================================
  // Customers: status
  // ======================================================================
  async function toggleStatus(c) {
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
      redraw();
      showToast(c.name + ' marked ' + c.status);
    } catch (err) {
      fail(err, 'Could not update customer status');
    }
  }

  // ======================================================================
  // Invoices: dialog, printing, void
  // ======================================================================
  var dialogInvoice = null;
  function openDialog(id) { $(id).hidden = false; }
  function closeDialog(id) { $(id).hidden = true; }

  function openInvoiceDialog(inv) {
    dialogInvoice = inv;
    var c = customerById(inv.customerId);
    var paid = WS.wsDisplayStatus(inv, today) === 'paid';
    $('idTitle').textContent = inv.displayId;
    $('idSub').textContent = (c ? c.name : 'Unknown customer') + ' \u00b7 Issued ' + WS.wsFmtDate(inv.date);
    $('idPills').innerHTML = invoicePill(inv);
    $('idLines').innerHTML = inv.items.map(function (l) {
      return '<tr><td>' + esc(l.name) + '</td><td class="ws-num">' + esc(l.qty) + '</td><td class="ws-num">' + esc(WS.wsTzs(l.price)) +
        '</td><td class="ws-num">' + esc(WS.wsTzs(l.qty * l.price)) + '</td></tr>';
    }).join('');
    var bal = WS.wsBalance(inv);
    $('idTotal').textContent = WS.wsTzs(inv.amount);
    $('idPaid').textContent = WS.wsTzs(inv.paid);
    $('idBalance').textContent = WS.wsTzs(bal);
    $('idBalance').className = 'ws-strong ' + (bal > 0 ? 'ws-red' : 'ws-green');
    $('idReturns').hidden = !inv.returns.length;
    $('idReturnList').innerHTML = inv.returns.map(function (r) {
      var tag = r.reason_tag ? ' \u00b7 ' + String(r.reason_tag).replace(/_/g, ' ') : '';
      var items = (Array.isArray(r.items) ? r.items : []).map(function (it) {
        return (it.quantity === undefined ? '' : it.quantity) + '\u00d7 (batch ' + (it.batch_number || '\u2014') + ')';
      }).join(', ');
      return '<div class="wh-return"><div style="display:flex;justify-content:space-between"><b>' + esc(WS.wsFmtDate(r.created_at) + tag) + '</b>' +
        '<span style="color:var(--amber);font-weight:800">\u2212TZS ' + esc(WS.wsFmt(r.refund_amount)) + '</span></div>' +
        '<div>' + esc(r.reason || '') + '</div><div class="ws-sub">' + esc(items) + '</div></div>';
    }).join('');
    $('idPrintBtn').querySelector('span').textContent = paid ? 'Download invoice' : 'Print invoice';
    $('idReceiptBtn').hidden = !paid;
    $('idReturnBtn').hidden = !WD.canReturn(inv);
    $('idPayBtn').hidden = paid;
    openDialog('invDialog');
  }

  function printInvoice(inv) {
    PellorDoc.configure(docPharmacy);
    PellorDoc.print(WS.wsInvoiceDocument(inv, customerById(inv.customerId), docPharmacy || {}, today));
  }
  function printReceipt(inv) {
    if (WS.wsDisplayStatus(inv, today) !== 'paid') { showToast('A receipt can only be issued once the invoice is paid'); return; }
    PellorReceipt.configure(docPharmacy);
    PellorReceipt.print(WS.wsReceiptPayload(inv, customerById(inv.customerId), docPharmacy));
  }

  async function voidInvoice(inv) {
    var c = customerById(inv.customerId);
    var ok = window.confirm('Delete ' + inv.displayId + '?\n\nThe invoice will be voided and ' + WS.wsTzs(inv.amount) + ' credited back to ' +
      (c ? c.name : 'the customer') + '\'s balance. This cannot be undone.');
    if (!ok) return;
    try {
      var ans = await WS.wsCancelInvoice(inv);
      if (ans && (ans._optimistic || ans._pending)) {
        // Queued: the service has not answered, so the lists cannot be read back yet.
        inv.status = 'cancelled';
        redraw();
      } else {
        await loadLists();
        redraw();
      }
      showToast(inv.displayId + ' deleted');
    } catch (err) {
      fail(err, 'Could not delete this invoice');
    }
  }

  // ======================================================================
  // Payments and returns (the shared dialogs)
  // ======================================================================
  function openPayment(c, inv) {
    if (!c) { showToast('This invoice\'s customer is not loaded'); return; }
    WD.openPayment({
      full: true, customer: c, invoice: inv, customers: customers, invoices: invoices, toast: showToast,
      onRecorded: function (r) {
        payments.unshift(r.row);
        if (r.account) accountPayments.unshift(r.row);
        openTab(r.account ? 'payments' : 'invoices');
        renderFigures();
      },
    });
  }
  function openReturn(inv) {
    WD.openReturn({
      invoice: inv, customer: customerById(inv.customerId), toast: showToast,
      onRecorded: async function () { await loadLists(); redraw(); },
    });
  }
  // An account payment names no invoice: its items do nothing.
  function paymentMenu(button, invoiceId) {
    var inv = invoiceId ? invoiceById(invoiceId) : null;
    var act = function (fn) { return function () { if (inv) fn(inv); }; };
    openMenu(button, [
      { label: 'View invoice', run: act(openInvoiceDialog) },
      { label: 'Print invoice', run: act(printInvoice) },
      { label: 'Download invoice', run: act(printInvoice) },
      { label: 'Download receipt', run: act(printReceipt) },
      { label: 'Return items', disabled: !WD.canReturn(inv), run: act(openReturn) },
    ]);
  }

  // ======================================================================
  // Proformas: menu, conversion, deletion, printing
  // ======================================================================
  function proformaMenu(button, pf) {
    var active = !!PROFORMA_ACTIVE[pf.status];
    openMenu(button, [
      { label: 'Convert to invoice', disabled: !active, run: function () { convertProforma(pf); } },
      { label: 'Send to customer', disabled: pf.status !== 'draft', run: function () {
        showToast('Marking a proforma \u201csent\u201d is not yet supported by the backend \u2014 share it with the customer directly for now.');
      } },
      { label: 'Edit proforma', disabled: !active, run: function () { openProformaPanel(pf); } },
      { label: 'Print proforma', run: function () { printProforma(pf); } },
      { label: 'Delete', danger: true, disabled: pf.status !== 'draft', run: function () { deleteProforma(pf); } },
    ]);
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
      invoices.unshift(inv);
      pf.status = 'converted';
      pf.convertedInvoiceId = inv.id;
      var c = customerById(pf.customerId);
      if (c) c.outstanding += inv.amount;
      redraw();
      showToast(pf.displayId + ' converted to ' + inv.displayId);
    } catch (err) {
      fail(err, 'Could not convert this proforma');
    }
  }

  async function deleteProforma(pf) {
    if (!window.confirm('Delete ' + pf.displayId + '?')) return;
    try {
      await WS.wsDeleteProforma(pf.id);
      proformas = proformas.filter(function (x) { return x !== pf; });
      redraw();
      showToast((pf.displayId || 'Proforma') + ' deleted');
    } catch (err) {
      fail(err, 'Could not delete this proforma');
    }
  }

  function printProforma(pf) {
    PellorDoc.configure(docPharmacy);
    PellorDoc.print(WS.wsProformaDocument(pf, customerById(pf.customerId), docPharmacy || {}, today));
  }

  // ======================================================================
  // Proforma panel (new and edit)
  // ======================================================================
  var pform = null;
  var pfPickers = {};
  function openProformaPanel(pf) {
    var edit = !!pf;
    pform = {
      edit: pf || null,
      customer: edit ? customerById(pf.customerId) : null,
      date: edit ? String(pf.date || today).slice(0, 10) : today,
      valid: edit ? String(pf.validUntil || '').slice(0, 10) : WS.wsAddDays(today, 14),
      lines: edit && pf.items.length ? pf.items.map(function (l) {
        return newLine({ medicineId: l.medicineId || null, name: l.name, qty: l.qty, price: l.price, badge: l.medicineId ? 'In stock' : null });
      }) : [newLine()],
      notes: '',
    };
    $('pfCrumb').textContent = edit ? 'Edit proforma' : 'New proforma';
    $('pfSubmitBtn').textContent = edit ? 'Save changes' : 'Create proforma';
    $('pfNotes').value = '';
    $('pfCustSearch').value = '';
    pfPickers.date.set(pform.date);
    pfPickers.valid.set(pform.valid);
    paintPfCustomer();
    paintPfLines();
    paintPfPreview();
    $('pfBackdrop').hidden = false;
  }
  function closeProformaPanel() { $('pfBackdrop').hidden = true; PellorItemSearch.close(); }
  function pfValidLines() {
    return pform.lines.map(function (l) { return { medicineId: l.medicineId, name: l.name, qty: Number(l.qty), price: Number(l.price) }; })
      .filter(WS.wsValidLine);
  }
  // Editing keeps the proforma's customer: the update carries none.
  function paintPfCustomer() {
    var c = pform.customer;
    var fixed = !!pform.edit;
    $('pfPicker').hidden = !!c || fixed;
    $('pfCustChip').hidden = !c && !fixed;
    if (c || fixed) {
      $('pfCustChip').innerHTML = avatar(c) + '<div><div class="ws-strong">' + esc(c ? c.name : 'Unknown customer') + '</div><div class="ws-sub">' +
        esc(c ? c.contact + ' \u00b7 ' + c.location : '') + '</div></div>' +
        (fixed ? '' : '<button type="button" class="ws-x" id="pfCustClear" aria-label="Clear customer"><i class="ph ph-x"></i></button>');
      wirePhotos($('pfCustChip'));
    }
  }
  function paintPfResults() {
    var t = $('pfCustSearch').value.trim();
    var q = t.toLowerCase();
    var list = customers.filter(function (c) { return c.status === 'active' && (!q || matches([c.name, c.location, c.contact], q)); });
    var box = $('pfCustResults');
    box.innerHTML = list.length ? list.map(function (c) {
      return '<button type="button" class="ws-result" data-id="' + esc(c.id) + '">' + avatar(c, 'sm') + '<div><div class="ws-strong">' + esc(c.name) +
        '</div><div class="ws-sub">' + esc(c.location + ' \u00b7 Net ' + termsText(c)) + '</div></div></button>';
    }).join('') : '<div class="ws-result-note">No customers match \u201c' + esc(t) + '\u201d</div>';
    wirePhotos(box);
    box.hidden = false;
  }
  function paintPfLines() { paintLineRows($('pfLines'), pform.lines); }
  function paintPfPreview() {
    var lines = pfValidLines();
    var c = pform.customer;
    $('pfPreview').innerHTML = '<div class="ws-preview-head">' + (c ? avatar(c) : '<span class="ws-avatar"><i class="ph ph-user"></i></span>') +
      '<div><div class="ws-strong">' + esc(c ? c.name : 'No customer selected') + '</div><div class="ws-sub">Wholesale proforma</div></div></div>' +
      '<div class="ws-preview-row"><span class="ws-sub">Valid until</span><span>' + esc(pform.valid ? WS.wsFmtDate(pform.valid) : '\u2014') + '</span></div>' +
      (lines.length ? lines.map(function (l) {
        var gen = WS.wsGenericAndForm(l.name);
        return '<div class="ws-preview-row"><div><div class="ws-strong">' + esc(WS.wsBrandOnly(l.name)) + '</div>' + (gen ? '<div class="ws-sub">' + esc(gen) + '</div>' : '') +
          '<div class="ws-sub">Qty ' + esc(l.qty) + '</div></div><span>' + esc(WS.wsTzs(l.qty * l.price)) + '</span></div>';
      }).join('') : '<div class="ws-preview-row ws-sub">No line items yet</div>') +
      '<div class="ws-preview-total"><span>Estimated total</span><span>' + esc(WS.wsTzs(WS.wsGross(lines))) + '</span></div>' +
      '<p class="ws-caption">This is a live preview \u2014 the proforma is saved as a draft once you click \u201cSave as draft\u201d.</p>';
    wirePhotos($('pfPreview'));
    var done = [!!c, lines.length > 0, !!pform.valid];
    $('pfChkCustomer').classList.toggle('done', done[0]);
    $('pfChkLine').classList.toggle('done', done[1]);
    $('pfChkValid').classList.toggle('done', done[2]);
    var n = done.filter(Boolean).length;
    var len = 2 * Math.PI * 14;
    $('pfRing').style.strokeDasharray = String(len);
    $('pfRing').style.strokeDashoffset = String(len * (1 - n / 3));
    $('pfSubmitBtn').disabled = n < 3;
  }
  async function submitProforma() {
    if (!pform.customer) { showToast('Select a customer first'); return; }
    var lines = WS.wsMergeLines(pfValidLines());
    if (!lines.length) { showToast('Add at least one valid line item'); return; }
    var items = lines.map(function (l) { return { medicine_name: l.name, quantity: l.qty, unit_price: l.price, medicine_id: l.medicineId || null }; });
    var valid = pform.valid || WS.wsAddDays(today, 14);
    var btn = $('pfSubmitBtn');
    var c = pform.customer;
    var edit = pform.edit;
    Pellor.setButtonLoading(btn, true, 'Saving\u2026');
    try {
      var pf;
      if (edit) {
        pf = await WS.wsUpdateProforma(edit.id, { valid_until: valid, items: items });
        // An answer queued offline carries only what was sent.
        if (pf.id === undefined || pf.id === null) pf.id = edit.id;
        if (pf.customerId === undefined || pf.customerId === null) pf.customerId = edit.customerId;
        if (!pf.date) pf.date = edit.date;
        if (pf.displayId === 'Pending sync' && edit.displayId) pf.displayId = edit.displayId;
        if (!pf.status) pf.status = edit.status;
        var at = proformas.indexOf(edit);
        if (at >= 0) proformas[at] = pf; else proformas.push(pf);
      } else {
        pf = await WS.wsCreateProforma({ customer_id: c.id, valid_until: valid, items: items });
        if (!pf.date) pf.date = new Date().toISOString();
        proformas.push(pf);
      }
      renderCounts();
      if (tab === 'proforma') renderTab();
      closeProformaPanel();
      showToast(edit ? pf.displayId + ' updated' : pf.displayId + ' saved as a draft for ' + c.name);
    } catch (err) {
      fail(err, 'Could not save this proforma');
    } finally {
      Pellor.setButtonLoading(btn, false);
      if (pform) paintPfPreview();
    }
  }

  function bindProformaPanel() {
    pfPickers.date = PellorChrome.datePicker($('pfDate'), { value: today, onChange: function (v) { pform.date = v; } });
    pfPickers.valid = PellorChrome.datePicker($('pfValid'), { value: WS.wsAddDays(today, 14), onChange: function (v) { pform.valid = v; paintPfPreview(); } });
    $('pfCloseBtn').addEventListener('click', closeProformaPanel);
    $('pfCancelBtn').addEventListener('click', closeProformaPanel);
    $('pfSubmitBtn').addEventListener('click', submitProforma);
    $('pfCustSearch').addEventListener('focus', paintPfResults);
    $('pfCustSearch').addEventListener('input', paintPfResults);
    document.addEventListener('click', function (ev) { if (!$('pfPicker').contains(ev.target)) $('pfCustResults').hidden = true; });
    // A proforma is a quote: choosing its customer leaves the dates alone.
    $('pfCustResults').addEventListener('click', function (ev) {
      var b = ev.target.closest('.ws-result');
      if (!b) return;
      pform.customer = customerById(b.getAttribute('data-id'));
      $('pfCustResults').hidden = true;
      paintPfCustomer();
      paintPfPreview();
    });
    $('pfCustChip').addEventListener('click', function (ev) {
      if (!ev.target.closest('#pfCustClear')) return;
      pform.customer = null;
      paintPfCustomer();
      paintPfPreview();
      $('pfCustSearch').focus();
    });
    $('pfNotes').addEventListener('input', function () { pform.notes = $('pfNotes').value; });
    $('pfAddLine').addEventListener('click', function () { pform.lines.push(newLine()); paintPfLines(); paintPfPreview(); });
    wireLineRows($('pfLines'), function () { return pform; }, function () { paintPfLines(); paintPfPreview(); }, paintPfPreview, false);
  }

  // ======================================================================
  // Create-invoice panel
  // ======================================================================
  function blankForm(customer) {
    return {
      customer: customer || null, date: today, due: WS.wsAddDays(today, 30), lines: [newLine()], discount: '', discountMode: 'pct', notes: '',
      draft: { id: null, tail: Promise.resolve(), next: null, done: false },
    };
  }
  function newLine(from) {
    var l = { key: ++lineSeq, medicineId: null, name: '', image: null, badge: null, qty: 1, price: '' };
    return from ? Object.assign(l, from) : l;
  }
  function validLines(f) {
    return f.lines.map(function (l) { return { medicineId: l.medicineId, name: l.name, qty: Number(l.qty), price: Number(l.price) }; })
      .filter(WS.wsValidLine);
  }
  function effectiveDiscount(f) {
    return WS.wsEffectiveDiscount(f.discount, f.discountMode, WS.wsGross(WS.wsMergeLines(validLines(f))));
  }
  function meaningful(f) {
    return !!f.customer || validLines(f).length > 0 || f.notes.trim() !== '' || Number(f.discount) > 0;
  }
  function draftBody(f) {
    return {
      draft_type: 'invoice', customer_id: f.customer ? f.customer.id : null,
      items: validLines(f).map(function (l) { return { medicine_name: l.name, quantity: l.qty, unit_price: l.price, medicine_id: l.medicineId || null }; }),
      due_at: f.due || null, discount_percent: effectiveDiscount(f), notes: f.notes.trim() || null,
    };
  }

  var datePickers = {};
  function paintPanel() {
    draftSaving = false;
    $('invCustSearch').value = '';
    $('invDiscount').value = form.discount;
    $('invNotes').value = form.notes;
    datePickers.date.set(form.date);
    datePickers.due.set(form.due);
    paintCustomer();
    paintLines();
    paintDiscountMode();
    paintPreview();
    draftSaving = true;
  }
  function openInvoicePanel(customer) {
    clearTimeout(draftTimer);
    form = blankForm(null);
    paintPanelWith(customer);
    $('invBackdrop').hidden = false;
  }
  function paintPanelWith(customer) {
    draftSaving = false;
    if (customer) chooseCustomer(customer, true);
    paintPanel();
  }
  function closeInvoicePanel() {
    $('invBackdrop').hidden = true;
    PellorItemSearch.close();
  }

  // ---- bill to ----
  function paintCustomer() {
    var c = form.customer;
    $('invPicker').hidden = !!c;
    $('invCustChip').hidden = !c;
    if (c) {
      $('invCustChip').innerHTML = avatar(c) + '<div><div class="ws-strong">' + esc(c.name) + '</div><div class="ws-sub">' +
        esc(c.contact + ' \u00b7 Net ' + termsText(c) + ' terms') + '</div></div><button type="button" class="ws-x" id="invCustClear" aria-label="Clear customer"><i class="ph ph-x"></i></button>';
      wirePhotos($('invCustChip'));
    }
  }
  function paintCustomerResults() {
    var t = $('invCustSearch').value.trim();
    var q = t.toLowerCase();
    var list = customers.filter(function (c) { return c.status === 'active' && (!q || matches([c.name, c.location, c.contact], q)); });
    var box = $('invCustResults');
    box.innerHTML = list.length ? list.map(function (c) {
      return '<button type="button" class="ws-result" data-id="' + esc(c.id) + '">' + avatar(c, 'sm') + '<div><div class="ws-strong">' + esc(c.name) +
        '</div><div class="ws-sub">' + esc(c.location + ' \u00b7 Net ' + termsText(c)) + '</div></div></button>';
    }).join('') : '<div class="ws-result-note">No customers match \u201c' + esc(t) + '\u201d</div>';
    wirePhotos(box);
    box.hidden = false;
  }
  function chooseCustomer(c, quiet) {
    form.customer = c;
    if (c && c.terms !== null && c.terms !== undefined && c.terms !== '') form.due = WS.wsAddDays(form.date || today, Number(c.terms));
    $('invCustResults').hidden = true;
    if (!quiet) { datePickers.due.set(form.due); paintCustomer(); changed(); }
  }

  // ---- lines ----
  function lineTotalText(l) { return WS.wsTzs(Number(l.qty) * Number(l.price) || 0); }
  // The invoice's and the proforma's item lines are drawn and found alike.
  function paintLineRows(box, lines) {
    box.innerHTML = lines.map(function (l) {
      var thumb = l.image ? '<img alt="" src="' + esc(l.image) + '">' : '<i class="ph ph-pill"></i>';
      return '<div class="wh-line" data-key="' + l.key + '">' +
        '<button type="button" class="wh-item-btn' + (l.name ? '' : ' empty') + '" data-act="item"><span class="wh-thumb">' + thumb + '</span>' +
        '<span class="wh-item-name">' + esc(l.name || 'Choose an item') + '</span>' + (l.badge ? '<span class="ws-badge">' + esc(l.badge) + '</span>' : '') + '</button>' +
        '<input type="number" class="ws-input" data-f="qty" min="1" step="1" value="' + esc(l.qty) + '" aria-label="Quantity">' +
        '<input type="number" class="ws-input" data-f="price" min="0" step="any" value="' + esc(l.price) + '" aria-label="Unit price">' +
        '<span class="wh-line-total">' + esc(lineTotalText(l)) + '</span>' +
        '<button type="button" class="ws-x" data-act="remove" aria-label="Remove line"><i class="ph ph-x"></i></button></div>';
    }).join('');
    Array.prototype.forEach.call(box.querySelectorAll('.wh-thumb img'), function (img) {
      img.addEventListener('error', function () { img.parentNode.innerHTML = '<i class="ph ph-pill"></i>'; });
    });
  }
  function lineIn(lines, el) {
    var row = el.closest('.wh-line');
    if (!row) return null;
    var key = Number(row.getAttribute('data-key'));
    return lines.filter(function (l) { return l.key === key; })[0] || null;
  }
  // A line's item is picked, its figures typed and the line removed the same
  // way on both forms; `redraw` paints the rows again, `typed` follows an edit.
  function wireLineRows(box, docOf, redraw, typed, askPrice) {
    box.addEventListener('click', function (ev) {
      var b = ev.target.closest('[data-act]');
      var l = b && lineIn(docOf().lines, b);
      if (!l) return;
      if (b.getAttribute('data-act') === 'remove') {
        docOf().lines = docOf().lines.filter(function (x) { return x !== l; });
        redraw();
        return;
      }
      PellorItemSearch.open(b, {
        items: stockItems,
        onPick: function (item) {
          var priced = item.price !== null && item.price !== undefined;
          l.medicineId = item.medicineId;
          l.name = item.label;
          l.image = item.image;
          l.badge = item.inStock ? 'In stock' : 'New';
          if (priced) l.price = item.price;
          redraw();
          if (askPrice && !priced) {
            var row = box.querySelector('.wh-line[data-key="' + l.key + '"] [data-f="price"]');
            if (row) row.focus();
          }
        },
      });
    });
    box.addEventListener('input', function (ev) {
      var f = ev.target.getAttribute('data-f');
      var l = f && lineIn(docOf().lines, ev.target);
      if (!l) return;
      l[f] = ev.target.value;
      ev.target.closest('.wh-line').querySelector('.wh-line-total').textContent = lineTotalText(l);
      typed();
    });
  }
  function paintLines() { paintLineRows($('invLines'), form.lines); }

  // ---- discount, preview, checklist ----
  function paintDiscountMode() {
    Array.prototype.forEach.call($('invDiscMode').querySelectorAll('button'), function (b) { b.classList.toggle('on', b.getAttribute('data-mode') === form.discountMode); });
    if (form.discountMode === 'pct') $('invDiscount').setAttribute('max', '100'); else $('invDiscount').removeAttribute('max');
  }
  function paintPreview() {
    var lines = validLines(form);
    var gross = WS.wsGross(lines);
    var v = Number(form.discount);
    var off;
    if (form.discountMode === 'pct') {
      off = 'TZS ' + WS.wsFmt(v > 0 ? gross * Math.min(v, 100) / 100 : 0) + ' off';
    } else {
      off = (gross > 0 && v > 0 ? WS.wsFmtPct(Math.min(v, gross) / gross * 100) : '0') + '% off';
    }
    $('invDiscLine').textContent = off;
    var dp = WS.wsEffectiveDiscount(form.discount, form.discountMode, WS.wsGross(WS.wsMergeLines(lines)));
    var total = gross - (dp ? gross * dp / 100 : 0);
    var c = form.customer;
    $('invPreview').innerHTML = '<div class="ws-preview-head">' + (c ? avatar(c) : '<span class="ws-avatar"><i class="ph ph-user"></i></span>') +
      '<div><div class="ws-strong">' + esc(c ? c.name : 'No customer selected') + '</div><div class="ws-sub">Wholesale invoice</div></div></div>' +
      '<div class="ws-preview-row"><span class="ws-sub">Due date</span><span>' + esc(form.due ? WS.wsFmtDate(form.due) : '\u2014') + '</span></div>' +
      (lines.length ? lines.map(function (l) {
        var gen = WS.wsGenericAndForm(l.name);
        return '<div class="ws-preview-row"><div><div class="ws-strong">' + esc(WS.wsBrandOnly(l.name)) + '</div>' + (gen ? '<div class="ws-sub">' + esc(gen) + '</div>' : '') +
          '<div class="ws-sub">Qty ' + esc(l.qty) + '</div></div><span>' + esc(WS.wsTzs(l.qty * l.price)) + '</span></div>';
      }).join('') : '<div class="ws-preview-row ws-sub">No line items yet</div>') +
      '<div class="ws-preview-total"><span>Total due</span><span>' + esc(WS.wsTzs(total)) + '</span></div>' +
      '<p class="ws-caption">This is a live preview \u2014 the invoice is created once you click \u201cCreate invoice\u201d.</p>';
    wirePhotos($('invPreview'));
    var done = [!!c, lines.length > 0, !!form.due];
    $('invChkCustomer').classList.toggle('done', done[0]);
    $('invChkLine').classList.toggle('done', done[1]);
    $('invChkDue').classList.toggle('done', done[2]);
    var n = done.filter(Boolean).length;
    var len = 2 * Math.PI * 14;
    $('invRing').style.strokeDasharray = String(len);
    $('invRing').style.strokeDashoffset = String(len * (1 - n / 3));
    $('invSubmitBtn').disabled = n < 3;
  }

  // ---- drafts ----
  function changed() {
    paintPreview();
    scheduleDraft();
  }
  function scheduleDraft() {
    if (!draftSaving) return;
    clearTimeout(draftTimer);
    var f = form;
    draftTimer = setTimeout(function () { saveDraft(f).catch(function () {}); }, DRAFT_SAVE_MS);
  }
  // A form's draft requests go one at a time. A save asked for while another
  // is under way waits for it, so it patches the draft the first one created
  // instead of creating a second; any number of changes made meanwhile make
  // one save, of the latest form. Offline this keeps the queued create ahead
  // of the update that names its placeholder id.
  function draftStep(k, work) {
    var run = k.tail.then(work);
    k.tail = run.catch(function (e) { console.warn('wholesale: draft', e); });
    return run;
  }
  function saveDraft(f) {
    var k = f.draft;
    if (k.done) return Promise.resolve();
    if (!k.next) k.next = draftStep(k, function () { k.next = null; return writeDraft(f); });
    return k.next;
  }
  // A draft saved offline has a placeholder id until the queue sends it; the
  // saves after that go to the id the service gave it.
  function knownDraftId(k) {
    var Q = window.PellorQueue;
    if (k.id && String(k.id).indexOf('local-') === 0 && Q && typeof Q.resolvedId === 'function') k.id = Q.resolvedId(k.id) || k.id;
    return k.id;
  }
  async function writeDraft(f) {
    var k = f.draft;
    if (k.done) return;
    knownDraftId(k);
    if (!meaningful(f)) {
      if (k.id) {
        var gone = k.id;
        k.id = null;
        await WS.wsDeleteDraft(gone);
      }
      return;
    }
    var body = draftBody(f);
    if (k.id) { await WS.wsUpdateDraft(k.id, body); return; }
    var made = await WS.wsCreateDraft(body);
    if (made && made.id !== undefined) k.id = made.id;
  }
  // A form that became an invoice, or was cleared, saves nothing more; its
  // draft is deleted once the saves before have ended, even one answered
  // long after. Resolves true when there was a draft to delete.
  function dropDraft(f) {
    var k = f.draft;
    k.done = true;
    return draftStep(k, async function () {
      if (!knownDraftId(k)) return false;
      var gone = k.id;
      k.id = null;
      await WS.wsDeleteDraft(gone);
      return true;
    });
  }
  // How long the user waits on a slow draft request: a few seconds at most.
  function waitBriefly(run) {
    return Promise.race([run.catch(function () {}), new Promise(function (r) { setTimeout(r, DRAFT_WAIT_MS); })]);
  }

  async function openDrafts() {
    $('draftsList').innerHTML = '<div class="ws-empty">Loading\u2026</div>';
    openDialog('draftsDialog');
    var drafts = await refreshDraftCount();
    paintDrafts(drafts);
  }
  function paintDrafts(drafts) {
    if (!drafts.length) { $('draftsList').innerHTML = '<div class="ws-empty">No saved drafts right now.</div>'; return; }
    $('draftsList').innerHTML = drafts.map(function (d, i) {
      var c = customerById(d.customer_id);
      var items = Array.isArray(d.items) ? d.items : [];
      var sum = items.reduce(function (s, l) { return s + (Number(l.quantity) || 0) * (Number(l.unit_price) || 0); }, 0);
      var line = [plural(items.length, 'item'), WS.wsTzs(sum), 'updated ' + WS.wsFmtDate(d.updated_at)].join(' \u00b7 ');
      return '<div class="wh-draft-row" data-i="' + i + '">' + (c ? avatar(c, 'sm') : '<span class="ws-avatar ws-avatar-sm"><i class="ph ph-note-pencil"></i></span>') +
        '<div><div class="ws-strong">' + esc(c ? c.name : 'No customer yet') + '</div><div class="ws-sub">' + esc(line) + '</div></div>' +
        '<button type="button" class="ws-btn" data-act="resume">Resume</button>' +
        '<button type="button" class="ws-x" data-act="discard" aria-label="Discard draft"><i class="ph ph-trash"></i></button></div>';
    }).join('');
    $('draftsList').__drafts = drafts;
  }
  function resumeDraft(d) {
    closeDialog('draftsDialog');
    clearTimeout(draftTimer);
    form = blankForm(null);
    form.draft.id = d.id;
    form.customer = customerById(d.customer_id);
    form.due = d.due_at ? WS.wsDay(d.due_at) : WS.wsAddDays(today, 30);
    form.discount = d.discount_percent === null || d.discount_percent === undefined ? '' : String(d.discount_percent);
    form.notes = d.notes || '';
    var lines = (Array.isArray(d.items) ? d.items : []).map(function (l) {
      return newLine({ medicineId: l.medicine_id || null, name: l.medicine_name || '', qty: l.quantity, price: l.unit_price,
        badge: l.medicine_id ? 'In stock' : null });
    });
    form.lines = lines.length ? lines : [newLine()];
    paintPanel();
    $('invBackdrop').hidden = false;
    showToast('Resumed your saved draft');
  }
  async function discardDraft(d) {
    var c = customerById(d.customer_id);
    if (!window.confirm('Discard ' + (c ? 'the draft for ' + c.name : 'this draft') + '? This can\'t be undone.')) return;
    try { await WS.wsDeleteDraft(d.id); } catch (e) { console.warn('wholesale: discard', e); }
    if (form && form.draft.id && String(form.draft.id) === String(d.id)) form.draft.id = null;
    paintDrafts(await refreshDraftCount());
  }

  async function saveAsDraft() {
    if (!meaningful(form)) { showToast('Add a customer or an item first'); return; }
    clearTimeout(draftTimer);
    var btn = $('invDraftBtn');
    Pellor.setButtonLoading(btn, true, 'Saving\u2026');
    var saved = saveDraft(form);
    await waitBriefly(saved);
    Pellor.setButtonLoading(btn, false);
    saved.catch(function () {}).then(refreshDraftCount);
    closeInvoicePanel();
    showToast('Saved as draft \u2014 resume it anytime from Drafts');
  }
  function clearForm() {
    if (meaningful(form) && !window.confirm('Clear this invoice? Everything entered so far, including the saved draft if there is one, will be discarded.')) return;
    clearTimeout(draftTimer);
    var dropped = dropDraft(form);
    form = blankForm(null);
    paintPanel();
    dropped.catch(function () {}).then(refreshDraftCount);
  }

  // ---- submit ----
  async function submitInvoice() {
    if (!form.customer) { showToast('Select a customer first'); return; }
    var lines = WS.wsMergeLines(validLines(form));
    if (!lines.length) { showToast('Add at least one valid line item'); return; }
    var f = form;
    var body = {
      customer_id: form.customer.id,
      due_at: form.due || WS.wsAddDays(today, 30),
      discount_percent: effectiveDiscount(form),
      items: lines.map(function (l) { return { medicine_name: l.name, quantity: l.qty, unit_price: l.price, medicine_id: l.medicineId || null }; }),
    };
    var btn = $('invSubmitBtn');
    var name = form.customer.name;
    Pellor.setButtonLoading(btn, true, 'Saving\u2026');
    try {
      var inv = await WS.wsCreateInvoice(body);
      if (f === form) clearTimeout(draftTimer);
      // The invoice never waits on its draft: the draft goes once its own requests end.
      dropDraft(f).then(function (gone) { if (gone) refreshDraftCount(); }, function () {});
      invoices.unshift(inv);
      payments = knownPayments();
      redraw();
      closeInvoicePanel();
      showToast(inv._pending ? 'Invoice for ' + name + ' saved offline \u2014 will get its invoice number and sync automatically once you\'re back online.'
        : inv.displayId + ' created for ' + name);
    } catch (err) {
      fail(err, 'Could not create this invoice');
    } finally {
      Pellor.setButtonLoading(btn, false);
      if (form) paintPreview();
    }
  }

  // ======================================================================
  // Handlers
  // ======================================================================
  // Top-bar search, folded until its icon is pressed.
  var searchBox = $('searchBox');
  $('searchBtn').addEventListener('click', function () { searchBox.classList.add('open'); $('searchInput').focus(); });
  $('searchInput').addEventListener('input', function () { search = $('searchInput').value; renderTab(); });
  document.addEventListener('click', function (ev) { if (!searchBox.contains(ev.target)) searchBox.classList.remove('open'); });
  $('searchInput').addEventListener('keydown', function (ev) { if (ev.key === 'Escape') { searchBox.classList.remove('open'); $('searchInput').blur(); } });

  $('tabs').addEventListener('click', function (ev) {
    var b = ev.target.closest('.wh-tab');
    if (!b) return;
    search = '';
    $('searchInput').value = '';
    openTab(b.getAttribute('data-tab'));
  });

  // Date filter: the preset list, or the range calendar while in custom mode.
  function setFilter(mode, custom) {
    filter = { mode: mode, custom: custom === undefined ? filter.custom : custom };
    $('filterLabel').textContent = mode === 'custom' && filter.custom ? PellorChrome.rangeLabel(filter.custom.from, filter.custom.to) : FILTER_LABELS[mode];
    Array.prototype.forEach.call($('filterMenu').querySelectorAll('button'), function (b) { b.classList.toggle('on', b.getAttribute('data-mode') === mode); });
    renderCounts();
    renderTab();
  }
  function openRange() {
    PellorChrome.openRangeCalendar($('filterBtn'), {
      from: filter.custom && filter.custom.from, to: filter.custom && filter.custom.to,
      onApply: function (from, to) { setFilter('custom', { from: from, to: to }); },
      onClear: function () { setFilter('today', null); },
    });
  }
  $('filterBtn').addEventListener('click', function () {
    if (filter.mode === 'custom') { $('filterMenu').hidden = true; openRange(); return; }
    $('filterMenu').hidden = !$('filterMenu').hidden;
  });
  $('filterMenu').addEventListener('click', function (ev) {
    var b = ev.target.closest('[data-mode]');
    if (!b) return;
    $('filterMenu').hidden = true;
    var mode = b.getAttribute('data-mode');
    if (mode === 'custom') { setFilter('custom'); openRange(); return; }
    setFilter(mode);
  });
  document.addEventListener('click', function (ev) { if (!$('filterWrap').contains(ev.target)) $('filterMenu').hidden = true; });

  $('primaryBtn').addEventListener('click', function () { if (tab === 'proforma') openProformaPanel(null); else openInvoicePanel(null); });

  // Table rows and their menus.
  $('tabBody').addEventListener('click', function (ev) {
    var dots = ev.target.closest('[data-menu]');
    if (dots) {
      ev.stopPropagation();
      var id = dots.getAttribute('data-id');
      var kind = dots.getAttribute('data-menu');
      if (kind === 'customer') { var c = customerById(id); if (c) customerMenu(dots, c); }
      else if (kind === 'proforma') { var pf = proformaById(id); if (pf) proformaMenu(dots, pf); }
      else if (kind === 'payment') paymentMenu(dots, id.slice(id.lastIndexOf('|') + 1));
      else { var inv = invoiceById(id); if (inv) invoiceMenu(dots, inv); }
      return;
    }
    var row = ev.target.closest('tr[data-customer]');
    if (row) { var cust = customerById(row.getAttribute('data-customer')); if (cust) location.href = profileLink(cust); return; }
    var irow = ev.target.closest('tr[data-invoice]');
    if (irow) { var i2 = invoices.filter(function (i) { return String(i.id) === irow.getAttribute('data-invoice'); })[0]; if (i2) openInvoiceDialog(i2); }
  });
  window.addEventListener('resize', closeMenu);
  window.addEventListener('scroll', closeMenu, true);

  // Dialogs.
  Array.prototype.forEach.call(document.querySelectorAll('[data-close]'), function (b) {
    b.addEventListener('click', function () { closeDialog(b.getAttribute('data-close')); });
  });
  ['invDialog', 'draftsDialog'].forEach(function (id) {
    $(id).addEventListener('click', function (ev) { if (ev.target === $(id)) closeDialog(id); });
  });
  $('idPrintBtn').addEventListener('click', function () { if (dialogInvoice) printInvoice(dialogInvoice); });
  $('idReceiptBtn').addEventListener('click', function () { if (dialogInvoice) printReceipt(dialogInvoice); });
  $('idReturnBtn').addEventListener('click', function () { if (dialogInvoice) { closeDialog('invDialog'); openReturn(dialogInvoice); } });
  $('idPayBtn').addEventListener('click', function () {
    if (dialogInvoice) { closeDialog('invDialog'); openPayment(customerById(dialogInvoice.customerId), dialogInvoice); }
  });
  $('draftsBtn').addEventListener('click', openDrafts);
  $('draftsList').addEventListener('click', function (ev) {
    var b = ev.target.closest('[data-act]');
    if (!b) return;
    var d = ($('draftsList').__drafts || [])[Number(b.closest('.wh-draft-row').getAttribute('data-i'))];
    if (!d) return;
    if (b.getAttribute('data-act') === 'resume') resumeDraft(d); else discardDraft(d);
  });

  // The create-invoice panel.
  datePickers.date = PellorChrome.datePicker($('invDate'), {
    value: today,
    onChange: function (v) {
      form.date = v;
      if (form.customer && form.customer.terms !== null && form.customer.terms !== undefined) {
        form.due = WS.wsAddDays(v, Number(form.customer.terms));
        datePickers.due.set(form.due);
      }
      changed();
    },
  });
  datePickers.due = PellorChrome.datePicker($('invDue'), { value: WS.wsAddDays(today, 30), onChange: function (v) { form.due = v; changed(); } });
  $('invCloseBtn').addEventListener('click', closeInvoicePanel);
  $('invCancelBtn').addEventListener('click', closeInvoicePanel);
  $('invClearBtn').addEventListener('click', clearForm);
  $('invDraftBtn').addEventListener('click', saveAsDraft);
  $('invSubmitBtn').addEventListener('click', submitInvoice);
  $('invCustSearch').addEventListener('focus', paintCustomerResults);
  $('invCustSearch').addEventListener('input', paintCustomerResults);
  document.addEventListener('click', function (ev) { if (!$('invPicker').contains(ev.target)) $('invCustResults').hidden = true; });
  $('invCustResults').addEventListener('click', function (ev) {
    var b = ev.target.closest('.ws-result');
    if (b) chooseCustomer(customerById(b.getAttribute('data-id')));
  });
  $('invCustChip').addEventListener('click', function (ev) {
    if (!ev.target.closest('#invCustClear')) return;
    form.customer = null;
    paintCustomer();
    changed();
    $('invCustSearch').focus();
  });
  $('invAddLine').addEventListener('click', function () { form.lines.push(newLine()); paintLines(); changed(); });
  wireLineRows($('invLines'), function () { return form; }, function () { paintLines(); changed(); }, changed, true);
  $('invDiscount').addEventListener('input', function () { form.discount = $('invDiscount').value; changed(); });
  $('invDiscMode').addEventListener('click', function (ev) {
    var b = ev.target.closest('[data-mode]');
    if (!b || b.getAttribute('data-mode') === form.discountMode) return;
    form.discountMode = b.getAttribute('data-mode');
    form.discount = '';
    $('invDiscount').value = '';
    paintDiscountMode();
    changed();
  });
  $('invNotes').addEventListener('input', function () { form.notes = $('invNotes').value; scheduleDraft(); });

  // The add-customer panel.
  mountAddCustomerPanel({
    openButtonId: 'addCustomerBtn',
    termsFallback: 30,
    queueOpeningBalance: false,
    onCreated: function (raw, opening) {
      var c = WS.wsAdaptCustomer(raw);
      customers.push(c);
      redraw();
      if (opening && opening.failed) showToast(c.name + ' added, but the previous balance couldn\'t be recorded \u2014 add it from their profile');
      else if (opening) showToast(c.name + ' added with a ' + WS.wsTzs(opening.amount) + ' previous balance on the credit ledger');
      else showToast(c.name + ' added to your wholesale customers');
    },
    onError: function (err) { fail(err, 'Could not add this customer'); },
  });
  PellorChrome.customSelect($('acType'));
  PellorChrome.customSelect($('acTerms'));
  bindProformaPanel();

  start();
})();
