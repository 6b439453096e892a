(function () {
  'use strict';

  // ======================================================================
  // State
  // ======================================================================
  var WS = window.PellorWholesale;
  var esc = Pellor.escapeHtml;
  var $ = function (id) { return document.getElementById(id); };

  var CR_STATUS = {
    good: { label: 'Good standing', tone: 'green' },
    due_soon: { label: 'Due soon', tone: 'amber' },
    overdue: { label: 'Overdue', tone: 'red' },
    suspended: { label: 'Suspended', tone: 'mid' },
  };
  var CR_TYPE_LABEL = {
    retail: 'Retail credit customer', pharmacy: 'Pharmacy', clinic: 'Clinic', hospital: 'Hospital',
    dispensary: 'Dispensary', distributor: 'Distributor',
  };
  var CR_PALETTE = ['#1f4842', '#2a5a52', '#c88a2c', '#1d5fd6', '#8b5cf6', '#f5a524', '#0f6e56'];
  var LEDGER_RAW_METHOD_LABELS = {
    cash: 'Cash', cash_pay: 'Cash', cash_on_delivery: 'Cash on Delivery', mobile_money: 'Mobile Money',
    bank_transfer: 'Bank Transfer', cheque: 'Cheque', credit: 'Credit',
  };
  var LEDGER_DESC_DISPLAY_MAX = 90;
  var SUSPEND_REASONS = [
    ['90+ days overdue', 'Balance has been unpaid for a long time'],
    ['Disputed invoice', 'Customer disagrees with a charge'],
    ['Fraud or risk flag', 'Suspicious activity on the account'],
    ['Other', 'Add your own reason below'],
  ];
  var DUE_SOON_DAYS = 7;
  var COLLECTION_DAYS = 30;
  var LOW_AVAILABLE_SHARE = 0.15;
  var MENU_WIDTH = 200;
  var MENU_EDGE = 12;
  var ACCOUNT_ENTRY = '__account';

  var accounts = [];
  var invoices = [];
  var tab = 'all';
  var search = '';
  var openId = null;
  var ledger = [];
  var ledgerSeq = 0;
  var notesSeq = 0;
  var docPharmacy = null;
  var payMethod = 'Cash';
  var payAccount = null;
  var suspendAccount = null;
  var limitAccount = null;
  var followAccount = null;

  Pellor.requireAuth();
  var frame = PellorChrome.mount({ title: 'Credit Management', back: { href: 'index.html', label: 'Back' } });
  var showToast = window.showToast = PellorChrome.makeToast({ ms: 3000 });
  Pellor.requirePermission('financial_management').catch(function (e) { console.warn('credit: access', e); });

  var titleEl = frame.topbar.querySelector('.pk-title');
  var subEl = document.createElement('span');
  subEl.className = 'cr-title-sub';
  titleEl.parentNode.insertBefore(subEl, titleEl.nextSibling);
  var backEl = frame.topbar.querySelector('.pk-back');

  function blank(v) { return v === null || v === undefined || v === ''; }
  function num(v) { var n = Number(v); return blank(v) || !isFinite(n) ? 0 : n; }
  function fail(err, fallback) { showToast((err && err.message) || fallback); }
  function plural(n, word) { return n + ' ' + word + (n === 1 ? '' : 's'); }
  function accountById(id) {
    for (var i = 0; i < accounts.length; i++) if (String(accounts[i].id) === String(id)) return accounts[i];
    return null;
  }
  function segmentWord(a) { return CR_TYPE_LABEL[a && a.typeRaw] || 'Credit customer'; }
  function whoLine(a) { return a.contact || segmentWord(a); }
  function money(v) { return WS.wsTzs(v); }
  function today() { return WS.wsToday(); }
  function pad(n) { return (n < 10 ? '0' : '') + n; }
  function timeOf(v) {
    var d = blank(v) ? null : new Date(v);
    return d && !isNaN(d.getTime()) ? pad(d.getHours()) + ':' + pad(d.getMinutes()) : '';
  }

  // ======================================================================
  // Accounts and their derived fields
  // ======================================================================
  function adaptAccount(c) {
    c = c || {};
    return {
      id: c.id,
      name: blank(c.name) ? '' : String(c.name),
      contact: blank(c.contact_name) ? null : String(c.contact_name),
      phone: blank(c.phone) ? '' : String(c.phone),
      email: blank(c.email) ? null : String(c.email),
      address: blank(c.address) ? null : String(c.address),
      typeRaw: c.customer_type,
      terms: c.credit_period_days,
      limit: num(c.credit_limit),
      outstanding: num(c.outstanding),
      since: c.created_at,
      isSuspended: c.is_suspended === true,
      photo: blank(c.buyer_pharmacy_image_url) ? null : c.buyer_pharmacy_image_url,
    };
  }
  // Only the fields an answer carries: a queued answer holds no more than was sent.
  function takeAnswer(a, raw) {
    if (!raw || typeof raw !== 'object') return;
    var fresh = adaptAccount(raw);
    var map = { name: 'name', contact_name: 'contact', phone: 'phone', email: 'email', address: 'address', customer_type: 'typeRaw',
      credit_period_days: 'terms', credit_limit: 'limit', outstanding: 'outstanding', created_at: 'since', is_suspended: 'isSuspended',
      buyer_pharmacy_image_url: 'photo' };
    Object.keys(map).forEach(function (k) { if (Object.prototype.hasOwnProperty.call(raw, k)) a[map[k]] = fresh[map[k]]; });
  }

  function openInvoicesOf(a) {
    return invoices.filter(function (i) {
      return String(i.customerId) === String(a.id) && i.status !== 'paid' && i.status !== 'cancelled';
    });
  }
  function derive(a) {
    var t = today();
    var open = openInvoicesOf(a);
    var due = open.map(function (i) { return WS.wsDay(i.dueDate); }).filter(Boolean).sort();
    a.openInvoices = open;
    a.nextDue = due.length ? due[0] : null;
    a.overdue = open.some(function (i) { return i.status === 'overdue' || (!blank(i.dueDate) && WS.wsDay(i.dueDate) < t); });
    a.daysOverdue = a.overdue && a.nextDue ? Math.max(0, WS.wsDayDiff(a.nextDue, t)) : 0;
    a.balance = a.outstanding;
    a.available = a.limit - a.balance;
    var ahead = a.nextDue ? WS.wsDayDiff(t, a.nextDue) : null;
    a.status = a.isSuspended ? 'suspended' : a.overdue ? 'overdue' : ahead !== null && ahead >= 0 && ahead <= DUE_SOON_DAYS ? 'due_soon' : 'good';
  }
  function deriveAll() { accounts.forEach(derive); }

  // ======================================================================
  // Loading
  // ======================================================================
  async function loadAccounts() {
    var got = await Promise.all([WS.wsFetchCustomersRaw(), WS.wsFetchInvoices()]);
    var kept = got[0].filter(function (c) { return num(c.credit_limit) > 0 || num(c.outstanding) > 0; }).map(adaptAccount);
    // An account opened by its address stays, though it has neither limit nor balance.
    var extra = accounts.filter(function (a) { return a.pinned && !kept.some(function (k) { return String(k.id) === String(a.id); }); });
    extra.forEach(function (a) {
      var fresh = got[0].filter(function (c) { return String(c.id) === String(a.id); })[0];
      if (fresh) takeAnswer(a, fresh);
    });
    accounts = extra.concat(kept);
    var ids = {};
    accounts.forEach(function (a) { ids[String(a.id)] = true; });
    invoices = got[1].filter(function (i) { return ids[String(i.customerId)]; });
    deriveAll();
  }

  async function start() {
    try {
      await loadAccounts();
    } catch (err) {
      console.warn('credit: accounts', err);
      showToast('Could not load credit customers');
    }
    redraw();
    var id = new URLSearchParams(location.search).get('open');
    if (id === null) return;
    history.replaceState(null, '', 'credit.html');
    var a = accountById(id);
    if (a) { openDetail(a); return; }
    try {
      var raw = await WS.wsGetCustomerDetail(id);
      if (!raw || blank(raw.id)) throw new Error('no such account');
      a = adaptAccount(raw);
      a.pinned = true;
      accounts.unshift(a);
      derive(a);
      redraw();
      openDetail(a, raw);
    } catch (err) {
      console.warn('credit: open', err);
      showToast('Could not find that credit account');
    }
  }

  // ======================================================================
  // Rendering: the list
  // ======================================================================
  function colorFor(id) {
    var s = String(blank(id) ? '' : id);
    var h = 0;
    for (var i = 0; i < s.length; i++) h = (s.charCodeAt(i) + Math.imul(31, h)) | 0;
    return CR_PALETTE[Math.abs(h) % CR_PALETTE.length];
  }
  function avatar(a, size) {
    var cls = 'ws-avatar' + (size ? ' ws-avatar-' + size : '');
    var initials = WS.wsInitials(a.name) || '?';
    var inner = a.photo ? '<img alt="" src="' + esc(a.photo) + '" data-fallback="' + esc(initials) + '">' : esc(initials);
    return '<span class="' + cls + '" style="background:' + colorFor(a.id) + '">' + inner + '</span>';
  }
  function wirePhotos(root) {
    Array.prototype.forEach.call(root.querySelectorAll('.ws-avatar img'), function (img) {
      img.addEventListener('error', function () { img.parentNode.textContent = img.getAttribute('data-fallback') || ''; });
    });
  }
  function pill(a) {
    var s = CR_STATUS[a.status] || CR_STATUS.good;
    return '<span class="ws-pill ws-pill-' + s.tone + '">' + esc(s.label) + '</span>';
  }
  function chip(text, tone) { return '<span class="cr-chip cr-tone-' + tone + '">' + esc(text) + '</span>'; }
  function usedShare(a) {
    if (!(a.limit > 0)) return 0;
    return Math.max(0, Math.min(100, Math.round(a.balance / a.limit * 100)));
  }
  function usedColor(pct) { return pct >= 90 ? '#f73540' : pct >= 65 ? '#c88a2c' : '#1f9254'; }

  function collectionRate() {
    var t = today();
    var from = WS.wsAddDays(t, -COLLECTION_DAYS);
    var due = invoices.filter(function (i) {
      var d = WS.wsDay(i.dueDate);
      return d && d >= from && d <= t && i.status !== 'cancelled';
    });
    var amount = due.reduce(function (s, i) { return s + num(i.amount); }, 0);
    var paid = due.reduce(function (s, i) { return s + num(i.paid); }, 0);
    return amount === 0 ? 100 : paid / amount * 100;
  }

  function renderFigures() {
    var owed = function (list) { return list.reduce(function (s, a) { return s + Math.max(0, a.balance); }, 0); };
    var overdue = accounts.filter(function (a) { return a.overdue; });
    var suspended = accounts.filter(function (a) { return a.isSuspended; }).length;
    var n = accounts.length;
    $('figTotal').textContent = money(owed(accounts));
    $('figTotalNote').textContent = n + ' customers on credit';
    $('figTotalChip').innerHTML = n >= 1 ? chip(n + ' active', 'blue') : '';
    $('figOverdue').textContent = money(owed(overdue));
    $('figOverdueNote').textContent = overdue.length + ' accounts overdue';
    $('figOverdueChip').innerHTML = overdue.length ? chip(overdue.length + ' overdue', 'red') : chip('All current', 'green');
    $('figCount').textContent = String(n);
    $('figCountNote').textContent = suspended + ' suspended';
    $('figCountChip').innerHTML = suspended > 0 ? chip(suspended + ' suspended', 'amber') : '';
    var rate = collectionRate();
    $('figRate').textContent = (Math.round(rate * 10) / 10).toFixed(1) + '%';
    $('figRateChip').innerHTML = rate >= 80 ? chip('Healthy', 'green') : chip('Needs work', 'amber');
  }

  function listed() {
    var q = search.trim().toLowerCase();
    return accounts.filter(function (a) {
      if (tab !== 'all' && a.status !== tab) return false;
      if (!q) return true;
      return [a.name, a.contact].some(function (h) { return !blank(h) && String(h).toLowerCase().indexOf(q) >= 0; });
    });
  }

  function nextDueCell(a) {
    var under = '';
    if (a.status === 'overdue') under = '<div class="ws-sub ws-red">' + esc(plural(a.daysOverdue, 'day') + ' overdue') + '</div>';
    else if (a.status === 'suspended') under = '<div class="ws-sub">Suspended</div>';
    else if (a.nextDue) under = '<div class="ws-sub">' + esc(plural(Math.max(0, WS.wsDayDiff(today(), a.nextDue)), 'day') + ' left') + '</div>';
    return (a.nextDue ? esc(WS.wsFmtDate(a.nextDue)) : '—') + under;
  }

  function renderTable() {
    var rows = listed();
    var box = $('tableBody');
    if (!rows.length) { box.innerHTML = '<div class="ws-empty">No customers match your filters</div>'; return; }
    box.innerHTML = '<table class="ws-table"><thead><tr><th>Customer</th><th>Credit used</th><th>Next due</th><th>Status</th><th></th></tr></thead><tbody>' +
      rows.map(function (a) {
        var pct = usedShare(a);
        return '<tr class="ws-click' + (a.isSuspended ? ' ws-dim' : '') + '" data-id="' + esc(a.id) + '">' +
          '<td><div class="ws-who">' + avatar(a) + '<div><div class="ws-strong">' + esc(a.name) + '</div><div class="ws-sub">' +
          esc(a.phone || a.contact || '—') + '</div></div></div></td>' +
          '<td><div class="cr-used"><div class="cr-track"><div class="cr-fill" style="width:' + pct + '%;background:' + usedColor(pct) + '"></div></div>' +
          '<div class="cr-used-label">' + esc(money(a.balance) + ' / ' + money(a.limit)) + '</div></div></td>' +
          '<td>' + nextDueCell(a) + '</td><td>' + pill(a) + '</td>' +
          '<td class="ws-menu-cell"><button type="button" class="ws-dots" data-menu="' + esc(a.id) + '" aria-label="Actions">' +
          '<i class="ph ph-dots-three-vertical"></i></button></td></tr>';
      }).join('') + '</tbody></table>';
    wirePhotos(box);
  }

  function redraw() {
    renderFigures();
    renderTable();
    var a = openId !== null ? accountById(openId) : null;
    if (a) renderDetail(a);
  }

  // ---- the row menu ----------------------------------------------------------
  var menuEl = null;
  var menuFor = null;
  function closeMenu() { if (menuEl) { menuEl.remove(); menuEl = null; menuFor = null; } }
  function openMenu(button, a) {
    if (menuFor === button) { closeMenu(); return; }
    closeMenu();
    var items = [
      ['View profile', function () { openDetail(a); }],
      ['Record payment', function () { openPayment(a); }],
      a.isSuspended ? ['Reinstate', function () { reinstate(a, null); }] : ['Suspend', function () { openSuspend(a); }],
    ];
    menuEl = document.createElement('div');
    menuEl.className = 'ws-menu';
    menuEl.setAttribute('role', 'menu');
    menuEl.style.width = MENU_WIDTH + 'px';
    items.forEach(function (it) {
      var b = document.createElement('button');
      b.type = 'button';
      b.setAttribute('role', 'menuitem');
      b.textContent = it[0];
      b.addEventListener('click', function (ev) { ev.stopPropagation(); closeMenu(); it[1](); });
      menuEl.appendChild(b);
    });
    document.body.appendChild(menuEl);
    menuFor = button;
    placeMenu();
  }
  // Under its button, right-aligned, opening upward where it would pass the bottom.
  function placeMenu() {
    if (!menuEl || !menuFor) return;
    var button = menuFor;
    var r = button.getBoundingClientRect();
    var h = menuEl.offsetHeight;
    var left = Math.max(MENU_EDGE, Math.min(r.right - MENU_WIDTH, window.innerWidth - MENU_WIDTH - MENU_EDGE));
    var top = r.bottom + 4;
    if (top + h > window.innerHeight - MENU_EDGE) top = r.top - h - 4;
    menuEl.style.left = left + 'px';
    menuEl.style.top = Math.max(MENU_EDGE, top) + 'px';
  }

  // ======================================================================
  // Rendering: one account
  // ======================================================================
  function showList() {
    openId = null;
    ledgerSeq++;
    notesSeq++;
    $('detailView').hidden = true;
    $('listView').hidden = false;
    titleEl.textContent = 'Credit Management';
    subEl.textContent = '';
    redraw();
  }

  function openDetail(a, detail) {
    closeMenu();
    openId = a.id;
    ledger = [];
    $('listView').hidden = true;
    $('detailView').hidden = false;
    renderDetail(a);
    window.scrollTo(0, 0);
    loadLedger(a);
    loadNotes(a, detail);
  }

  function renderDetail(a) {
    titleEl.textContent = a.name;
    subEl.textContent = whoLine(a);
    var av = $('dAvatar');
    av.outerHTML = avatar(a, 'lg').replace('<span ', '<span id="dAvatar" ');
    wirePhotos($('detailView'));
    $('dName').textContent = a.name;
    $('dPill').innerHTML = pill(a);
    // No terms on record (a counter's retail account, say) leaves the terms out.
    $('dLine').textContent = [whoLine(a), a.phone || '—'].concat(blank(a.terms) ? [] : ['Net ' + a.terms + ' day terms']).join(' · ');
    var sus = $('dSuspendBtn');
    if (sus.getAttribute('data-pelk-loading') !== '1') {
      sus.innerHTML = a.isSuspended ? '<i class="ph ph-arrow-counter-clockwise"></i>Reinstate' : '<i class="ph ph-prohibit"></i>Suspend';
    }
    $('sLimit').textContent = money(a.limit);
    $('sBalance').textContent = money(a.balance);
    var avail = Math.max(0, a.available);
    $('sAvailable').textContent = money(avail);
    $('sAvailable').classList.toggle('ws-red', a.available < a.limit * LOW_AVAILABLE_SHARE);
    $('sNextDue').textContent = a.nextDue ? WS.wsFmtDate(a.nextDue) : 'No open invoices';
    $('sNextDue').classList.toggle('ws-red', a.overdue);
    var kv = function (k, v) { return '<div class="ws-kv"><span>' + esc(k) + '</span><span>' + esc(blank(v) ? 'Not set' : v) + '</span></div>'; };
    $('contact').innerHTML = kv('Phone', a.phone) + kv('Email', a.email) + kv('Address', a.address) +
      kv('Terms', blank(a.terms) ? null : 'Net ' + a.terms + ' days') + kv('Customer since', blank(a.since) ? null : WS.wsFmtDate(a.since));
  }

  // ---- the ledger -------------------------------------------------------------------
  function ledgerDisplay(desc) {
    var s = blank(desc) ? '' : String(desc);
    s = s.replace(/^(Payment received \()([A-Za-z_]+)/, function (all, head, code) {
      return Object.prototype.hasOwnProperty.call(LEDGER_RAW_METHOD_LABELS, code) ? head + LEDGER_RAW_METHOD_LABELS[code] : all;
    });
    s = s.replace(/, ref [^)]*/g, '');
    if (s.length > LEDGER_DESC_DISPLAY_MAX) s = s.slice(0, LEDGER_DESC_DISPLAY_MAX).replace(/\s+$/, '') + '…';
    return s;
  }
  function signed(v) {
    if (v > 0) return '+' + money(v);
    if (v < 0) return '-' + money(-v);
    return '';
  }
  function dayHeader(day) {
    var t = today();
    if (day === t) return 'Today';
    if (day === WS.wsAddDays(t, -1)) return 'Yesterday';
    return WS.wsFmtDate(day);
  }
  function staffLine(e) {
    if (blank(e.created_by_name)) return '';
    var lead = e.entry_type === 'invoice_issued' ? 'Served by ' : e.entry_type === 'payment_received' ? 'Recorded by ' : 'By ';
    return lead + e.created_by_name;
  }
  function renderLedger() {
    var box = $('ledger');
    if (!ledger.length) { box.innerHTML = '<div class="ws-empty">No credit sales or payments recorded yet</div>'; return; }
    var newest = ledger.slice().reverse();
    var days = [];
    newest.forEach(function (e) {
      var d = WS.wsDay(e.created_at);
      var last = days[days.length - 1];
      if (!last || last.day !== d) days.push(last = { day: d, entries: [] });
      last.entries.push(e);
    });
    box.innerHTML = days.map(function (g) {
      var net = g.entries.reduce(function (s, e) { return s + num(e.credit) - num(e.debit); }, 0);
      return '<div class="cr-day"><span>' + esc(dayHeader(g.day)) + '</span><span>' + esc(signed(net)) + '</span></div>' +
        g.entries.map(function (e) {
          var charge = num(e.debit) > 0;
          var meta = [timeOf(e.created_at), staffLine(e)].filter(Boolean).join(' · ');
          return '<div class="cr-entry"><span class="cr-entry-icon ' + (charge ? 'cr-charge' : 'cr-payment') + '"><i class="ph ' +
            (charge ? 'ph-receipt' : 'ph-hand-coins') + '"></i></span><div class="cr-entry-main"><div class="cr-entry-desc">' +
            esc(ledgerDisplay(e.description)) + '</div><div class="ws-sub">' + esc(meta) + '</div></div>' +
            '<div class="cr-entry-amt"><b class="' + (charge ? 'ws-red' : 'ws-green') + '">' +
            esc(charge ? '+' + money(e.debit) : '-' + money(e.credit)) + '</b><span class="ws-sub">' + esc('Balance: TZS ' + WS.wsFmt(e.balance_after)) + '</span></div></div>';
        }).join('');
    }).join('');
  }
  async function loadLedger(a) {
    var seq = ++ledgerSeq;
    $('ledger').innerHTML = '<div class="cr-loading">Loading ledger…</div>';
    var got;
    try { got = await WS.wsFetchLedger(a.id); } catch (err) { console.warn('credit: ledger', err); got = []; }
    if (seq !== ledgerSeq || String(openId) !== String(a.id)) return;
    ledger = got;
    renderLedger();
  }

  // ---- follow-ups and notes ------------------------------------------------------------
  function renderNotes(notes) {
    var box = $('notes');
    if (!notes.length) { box.innerHTML = '<div class="ws-empty">No follow-ups or notes logged yet</div>'; return; }
    box.innerHTML = notes.map(function (n) {
      var body = blank(n.body) ? '' : String(n.body);
      var m = /^\[([^\]]+)\] ([\s\S]*)$/.exec(body);
      var when = blank(n.created_at) ? [] : [WS.wsFmtDate(n.created_at), timeOf(n.created_at)].filter(Boolean);
      var by = [blank(n.added_by_name) ? 'Pellor' : String(n.added_by_name)].concat(when).join(' · ');
      return '<div class="cr-note">' + (m ? '<span class="ws-badge">' + esc(m[1]) + '</span>' : '') +
        '<div class="cr-note-text">' + esc(m ? m[2] : body) + '</div><div class="ws-sub">' + esc(by) + '</div></div>';
    }).join('');
  }
  async function loadNotes(a, detail) {
    var seq = ++notesSeq;
    $('notes').innerHTML = '<div class="cr-loading">Loading…</div>';
    var notes = [];
    try {
      var d = detail || await WS.wsGetCustomerDetail(a.id);
      notes = d && Array.isArray(d.notes) ? d.notes.filter(Boolean) : [];
    } catch (err) { console.warn('credit: notes', err); }
    if (seq !== notesSeq || String(openId) !== String(a.id)) return;
    renderNotes(notes);
  }

  // ======================================================================
  // Dialogs
  // ======================================================================
  function openDialog(id) { closeMenu(); $(id).hidden = false; }
  function closeDialog(id) { $(id).hidden = true; PellorChrome.closeCalendar(); }

  // ---- record payment -------------------------------------------------------------------
  var methodSelect = null;
  var applySelect = null;
  var payDate = null;
  var creditOption = $('payMethod').querySelector('option[value="credit"]');
  function payEntries(a) {
    var open = openInvoicesOf(a).slice().sort(function (x, y) {
      var kx = WS.wsDay(x.dueDate || x.date), ky = WS.wsDay(y.dueDate || y.date);
      return kx < ky ? -1 : kx > ky ? 1 : 0;
    });
    var out = open.map(function (i) {
      var left = WS.wsBalance(i);
      return { value: String(i.id), invoice: i, cap: left,
        label: i.displayId + ' — outstanding TZS ' + WS.wsFmt(left) + (blank(i.dueDate) ? '' : ' — due ' + WS.wsFmtDate(i.dueDate)) };
    });
    if (a.balance > 0) out.push({ value: ACCOUNT_ENTRY, invoice: null, cap: a.balance, label: 'Account balance — TZS ' + WS.wsFmt(a.balance) + ' (not tied to one invoice)' });
    return out;
  }
  function chosenEntry() {
    var entries = $('payApply').__entries || [];
    return entries.filter(function (e) { return e.value === $('payApply').value; })[0] || null;
  }
  // Credit moves an invoice's debt onto the account: it means nothing for the account itself.
  function paintMethods() {
    var e = chosenEntry();
    var sel = $('payMethod');
    var allowed = !!(e && e.invoice);
    if (allowed && !creditOption.parentNode) sel.appendChild(creditOption);
    if (!allowed && creditOption.parentNode) {
      var was = sel.value;
      sel.removeChild(creditOption);
      sel.value = was === 'credit' ? 'Cash' : was;
    }
    payMethod = sel.value;
    if (methodSelect) methodSelect.refresh();
  }
  function fillAmount() {
    var e = chosenEntry();
    $('payAmount').value = e ? String(WS.wsCents(e.cap)) : '';
  }
  function openPayment(a) {
    payAccount = a;
    $('paySub').textContent = a.name + ' — current balance TZS ' + WS.wsFmt(a.balance);
    var entries = payEntries(a);
    var sel = $('payApply');
    sel.__entries = entries;
    sel.innerHTML = entries.length ? entries.map(function (e) { return '<option value="' + esc(e.value) + '">' + esc(e.label) + '</option>'; }).join('')
      : '<option value="">No open invoices for this customer</option>';
    sel.value = entries.length ? entries[0].value : '';
    if (applySelect) applySelect.refresh();
    fillAmount();
    paintMethods();
    $('payMethod').value = payMethod;
    if ($('payMethod').value !== payMethod) $('payMethod').value = 'Cash';
    if (methodSelect) methodSelect.refresh();
    $('payNote').value = '';
    payDate.set(today());
    $('paySubmit').disabled = !entries.length;
    openDialog('payDialog');
  }
  async function submitPayment() {
    var a = payAccount;
    var e = chosenEntry();
    if (!a || !e) { showToast('No open invoice to apply this payment to'); return; }
    var raw = $('payAmount').value.trim();
    var amount = Number(raw);
    if (raw === '' || !isFinite(amount) || !(amount > 0)) { showToast('Enter a valid payment amount'); return; }
    amount = WS.wsPaymentAmount(amount, e.cap);
    if (amount === null) {
      showToast((e.invoice ? 'Amount exceeds outstanding balance of ' : 'Amount exceeds current balance of ') + money(e.cap));
      return;
    }
    var method = $('payMethod').value;
    var note = $('payNote').value.trim();
    var btn = $('paySubmit');
    Pellor.setButtonLoading(btn, true, 'Saving…');
    try {
      if (e.invoice) {
        await WS.wsRecordPayment(e.invoice.id, { amount: amount, method: method, notes: note || null }, { describe: 'Invoice payment · ' + WS.wsFmt(amount) });
      } else {
        await WS.wsRecordAccountPayment(a.id, { amount: amount, method: method, notes: note || null, auto_allocate: true },
          { describe: 'Account payment · ' + WS.wsFmt(amount) });
      }
      try { await loadAccounts(); } catch (err) { console.warn('credit: reload', err); }
      redraw();
      if (String(openId) === String(a.id)) loadLedger(accountById(a.id) || a);
      closeDialog('payDialog');
      showToast('Payment of TZS ' + WS.wsFmt(amount) + ' recorded for ' + a.name);
    } catch (err) {
      fail(err, 'Could not record this payment');
    } finally {
      Pellor.setButtonLoading(btn, false);
    }
  }

  // ---- suspend and reinstate -------------------------------------------------------------
  function openSuspend(a) {
    suspendAccount = a;
    $('susSub').textContent = a.name + ' · ' + whoLine(a);
    $('susReasons').innerHTML = SUSPEND_REASONS.map(function (r, i) {
      return '<label class="cr-reason"><input type="radio" name="susReason" value="' + esc(r[0]) + '"' + (i === 0 ? ' checked' : '') + '>' +
        '<div><b>' + esc(r[0]) + '</b><span>' + esc(r[1]) + '</span></div></label>';
    }).join('');
    $('susNote').value = '';
    openDialog('suspendDialog');
  }
  function applyFlag(a, ans, on) {
    if (ans && typeof ans === 'object' && !ans._optimistic && !ans._pending) takeAnswer(a, ans);
    a.isSuspended = on;
  }
  // The note is the account's record of why; the change itself stands without it.
  async function logNote(a, text) {
    try { await WS.wsAddCustomerNote(a.id, text); return true; } catch (err) { console.warn('credit: note', err); return false; }
  }
  async function submitSuspend() {
    var a = suspendAccount;
    if (!a) return;
    var checked = document.querySelector('input[name="susReason"]:checked');
    var reason = checked ? checked.value : SUSPEND_REASONS[0][0];
    var typed = $('susNote').value.trim();
    var btn = $('susSubmit');
    Pellor.setButtonLoading(btn, true, 'Suspending…');
    try {
      var ans = await WS.wsSuspendCustomer(a.id, true);
      applyFlag(a, ans, true);
      var noted = await logNote(a, 'Suspended: ' + reason + '.' + (typed ? ' ' + typed : ''));
      derive(a);
      redraw();
      if (String(openId) === String(a.id)) loadNotes(a);
      closeDialog('suspendDialog');
      showToast(a.name + '\'s account has been suspended' + (noted ? '' : ', but the note could not be saved'));
    } catch (err) {
      fail(err, 'Could not suspend this customer');
    } finally {
      Pellor.setButtonLoading(btn, false);
    }
  }
  async function reinstate(a, btn) {
    if (btn) Pellor.setButtonLoading(btn, true, 'Reinstating…');
    try {
      var ans = await WS.wsSuspendCustomer(a.id, false);
      applyFlag(a, ans, false);
      var noted = await logNote(a, 'Account reinstated — credit purchases re-enabled.');
      if (btn) Pellor.setButtonLoading(btn, false);
      derive(a);
      redraw();
      if (String(openId) === String(a.id)) loadNotes(a);
      showToast(a.name + '\'s account has been reinstated' + (noted ? '' : ', but the note could not be saved'));
    } catch (err) {
      fail(err, 'Could not reinstate this customer');
    } finally {
      if (btn) { Pellor.setButtonLoading(btn, false); redraw(); }
    }
  }

  // ---- edit limit -------------------------------------------------------------------------
  var termsSelect = null;
  function owedOf(a) { return Math.max(0, a.balance); }
  function paintLimitLive() {
    var a = limitAccount;
    if (!a) return;
    var raw = $('limValue').value.trim();
    var box = $('limLive');
    var limit = Number(raw);
    box.classList.remove('cr-warn');
    if (raw === '' || !isFinite(limit)) { box.textContent = 'Enter a new limit to see how much headroom it leaves.'; return; }
    var owed = owedOf(a);
    if (limit < owed) {
      box.classList.add('cr-warn');
      box.innerHTML = '<b>This limit is below what they already owe.</b>' + esc('They owe ' + money(owed) + ', so a limit of ' + money(limit) +
        ' would leave them over the line immediately — no new credit sales until they pay down ' + money(owed - limit) + '.');
      return;
    }
    box.textContent = 'They currently owe ' + money(owed) + '. A limit of ' + money(limit) + ' leaves ' + money(limit - owed) + ' of available credit.';
  }
  function openLimit(a) {
    limitAccount = a;
    $('limSub').textContent = a.name + ' · ' + (CR_TYPE_LABEL[a.typeRaw] || 'credit customer');
    var owed = owedOf(a);
    $('limNow').textContent = 'Current limit ' + money(a.limit) + ' · Owed ' + money(owed) + ' · Available ' + money(Math.max(0, a.limit - owed));
    $('limValue').value = a.limit > 0 ? String(a.limit) : '';
    var terms = blank(a.terms) || !isFinite(Number(a.terms)) ? 30 : Number(a.terms);
    var sel = $('limTerms');
    Array.prototype.forEach.call(sel.querySelectorAll('option[data-own]'), function (o) { o.remove(); });
    // Terms agreed outside the usual list are kept as their own choice.
    if (!sel.querySelector('option[value="' + terms + '"]')) {
      var o = document.createElement('option');
      o.value = String(terms);
      o.textContent = 'Net ' + terms + ' days';
      o.setAttribute('data-own', '');
      sel.appendChild(o);
    }
    sel.value = String(terms);
    if (termsSelect) termsSelect.refresh();
    paintLimitLive();
    openDialog('limitDialog');
  }
  async function submitLimit() {
    var a = limitAccount;
    if (!a) return;
    var raw = $('limValue').value.trim();
    var limit = raw === '' ? 0 : Number(raw);
    if (!isFinite(limit) || limit < 0) { showToast('Enter a valid credit limit'); return; }
    var terms = Number($('limTerms').value);
    var btn = $('limSubmit');
    Pellor.setButtonLoading(btn, true, 'Saving…');
    try {
      var ans = await WS.wsUpdateCustomerRaw(a.id, { credit_limit: limit, credit_period_days: terms }, { describe: 'Credit customer updated' });
      takeAnswer(a, ans);
      derive(a);
      redraw();
      closeDialog('limitDialog');
      showToast('Credit limit updated to ' + money(a.limit));
    } catch (err) {
      fail(err, 'Could not update the credit limit');
    } finally {
      Pellor.setButtonLoading(btn, false);
    }
  }

  // ---- follow-up --------------------------------------------------------------------------
  var reasonSelect = null;
  function openFollow(a) {
    followAccount = a;
    $('fuSub').textContent = a.name;
    $('fuReason').value = 'Reminder call';
    if (reasonSelect) reasonSelect.refresh();
    $('fuText').value = '';
    openDialog('followDialog');
  }
  async function submitFollow() {
    var a = followAccount;
    if (!a) return;
    var text = $('fuText').value.trim();
    if (!text) { showToast('Describe what happened on this follow-up'); return; }
    var btn = $('fuSubmit');
    Pellor.setButtonLoading(btn, true, 'Saving…');
    try {
      await WS.wsAddCustomerNote(a.id, '[' + $('fuReason').value + '] ' + text);
      if (String(openId) === String(a.id)) await loadNotes(a);
      closeDialog('followDialog');
      showToast('Follow-up logged');
    } catch (err) {
      fail(err, 'Could not log this follow-up');
    } finally {
      Pellor.setButtonLoading(btn, false);
    }
  }

  // ---- statement --------------------------------------------------------------------------
  async function pharmacyBlock() {
    if (docPharmacy) return docPharmacy;
    var pid = await WS.wsPharmacyId();
    var mine = [];
    try { mine = await Pellor.get('/pharmacies/mine'); } catch (err) { console.warn('credit: pharmacy', err); }
    docPharmacy = WS.wsDocPharmacy(mine, pid, []);
    delete docPharmacy.paymentMethods;
    return docPharmacy;
  }
  function statementDocument(a, entries, ph) {
    var dash = function (v) { return blank(v) ? '—' : String(v); };
    return {
      pharmacy: ph,
      title: 'Statement of Account',
      subtitle: 'Credit ledger',
      reference: [['Customer', a.name], ['Statement date', WS.wsDocDate(today())], ['Entries', String(entries.length)]],
      from: { label: 'From', rows: [['Pharmacy', blank(ph.name) ? 'Pellor pharmacy' : ph.name], ['Address', dash(ph.address)],
        ['Phone', dash(ph.phone)], ['Email', dash(ph.email)]] },
      to: { label: 'Statement for', rows: [['Name', dash(a.name)], ['Contact', dash(a.contact)], ['Phone', dash(a.phone)],
        ['Address', dash(a.address)], ['Terms', blank(a.terms) ? 'as agreed' : 'Net ' + a.terms + ' days']] },
      columns: [{ key: 'date', label: 'Date', primary: true }, { key: 'desc', label: 'Description' },
        { key: 'debit', label: 'Debit', num: true }, { key: 'credit', label: 'Credit', num: true }, { key: 'balance', label: 'Balance', num: true }],
      rows: entries.map(function (e) {
        return {
          date: WS.wsDocDate(e.created_at), desc: ledgerDisplay(e.description),
          debit: num(e.debit) > 0 ? money(e.debit) : '—', credit: num(e.credit) > 0 ? money(e.credit) : '—',
          balance: money(e.balance_after),
        };
      }),
      totalsLabel: 'Account limit',
      totals: [['Credit limit', money(a.limit)], ['Available credit', money(Math.max(0, a.available))]],
      grandTotal: ['Closing balance', money(a.balance)],
      thanks: 'Thank you for your business',
      terms: 'This statement reflects all credit sales, payments, and adjustments recorded on this account to date.',
      signature: { name: ph.name, role: 'Authorised signature' },
    };
  }
  async function printStatement() {
    var a = openId !== null ? accountById(openId) : null;
    if (!a) return;
    var ph = await pharmacyBlock();
    PellorDoc.configure(ph);
    PellorDoc.print(statementDocument(a, ledger, ph));
  }

  // ======================================================================
  // Wiring
  // ======================================================================
  backEl.addEventListener('click', function (ev) {
    if (openId === null) return;
    ev.preventDefault();
    showList();
  });

  $('tabs').addEventListener('click', function (ev) {
    var b = ev.target.closest('[data-tab]');
    if (!b) return;
    tab = b.getAttribute('data-tab');
    Array.prototype.forEach.call(document.querySelectorAll('.cr-tab'), function (x) { x.classList.toggle('on', x === b); });
    renderTable();
  });

  // The search folds away when it holds nothing.
  var searchBox = $('searchBox');
  function foldSearch(clear) {
    if (clear) { $('searchInput').value = ''; search = ''; renderTable(); }
    searchBox.classList.remove('open');
  }
  $('searchBtn').addEventListener('click', function () {
    if (searchBox.classList.contains('open')) { foldSearch(true); return; }
    searchBox.classList.add('open');
    $('searchInput').focus();
  });
  $('searchInput').addEventListener('input', function () { search = $('searchInput').value; renderTable(); });
  $('searchInput').addEventListener('keydown', function (ev) { if (ev.key === 'Escape') { foldSearch(true); $('searchInput').blur(); } });
  document.addEventListener('click', function (ev) {
    if (!searchBox.contains(ev.target) && $('searchInput').value === '') foldSearch(false);
  });

  $('tableBody').addEventListener('click', function (ev) {
    var dots = ev.target.closest('[data-menu]');
    if (dots) {
      ev.stopPropagation();
      var ma = accountById(dots.getAttribute('data-menu'));
      if (ma) openMenu(dots, ma);
      return;
    }
    var row = ev.target.closest('tr[data-id]');
    if (row) { var a = accountById(row.getAttribute('data-id')); if (a) openDetail(a); }
  });
  document.addEventListener('click', function (ev) { if (menuEl && !menuEl.contains(ev.target)) closeMenu(); });
  window.addEventListener('resize', closeMenu);
  // The menu follows its row as the page scrolls; only a click elsewhere closes it.
  window.addEventListener('scroll', placeMenu, true);

  function current() { return openId !== null ? accountById(openId) : null; }
  $('dPayBtn').addEventListener('click', function () { var a = current(); if (a) openPayment(a); });
  $('dLimitBtn').addEventListener('click', function () { var a = current(); if (a) openLimit(a); });
  $('dFollowBtn').addEventListener('click', function () { var a = current(); if (a) openFollow(a); });
  $('dPrintBtn').addEventListener('click', function () { printStatement().catch(function (e) { console.warn('credit: statement', e); }); });
  $('dSuspendBtn').addEventListener('click', function () {
    var a = current();
    if (!a) return;
    if (a.isSuspended) reinstate(a, $('dSuspendBtn')); else openSuspend(a);
  });

  Array.prototype.forEach.call(document.querySelectorAll('[data-close]'), function (b) {
    b.addEventListener('click', function () { closeDialog(b.getAttribute('data-close')); });
  });
  ['payDialog', 'suspendDialog', 'limitDialog', 'followDialog'].forEach(function (id) {
    $(id).addEventListener('click', function (ev) { if (ev.target === $(id)) closeDialog(id); });
  });
  document.addEventListener('keydown', function (ev) {
    if (ev.key !== 'Escape') return;
    ['payDialog', 'suspendDialog', 'limitDialog', 'followDialog'].forEach(function (id) { if (!$(id).hidden) closeDialog(id); });
  });

  $('payApply').addEventListener('change', function () { fillAmount(); paintMethods(); });
  $('payMethod').addEventListener('change', function () { payMethod = $('payMethod').value; });
  $('paySubmit').addEventListener('click', submitPayment);
  payDate = PellorChrome.datePicker($('payDate'), { value: today(), weekStart: 1, actions: true });
  $('susSubmit').addEventListener('click', submitSuspend);
  $('limValue').addEventListener('input', paintLimitLive);
  $('limSubmit').addEventListener('click', submitLimit);
  $('fuSubmit').addEventListener('click', submitFollow);

  applySelect = PellorChrome.customSelect($('payApply'));
  methodSelect = PellorChrome.customSelect($('payMethod'));
  termsSelect = PellorChrome.customSelect($('limTerms'));
  reasonSelect = PellorChrome.customSelect($('fuReason'));

  mountAddCustomerPanel({
    openButtonId: 'newCustomerBtn',
    onCreated: function (raw, opening) {
      var a = adaptAccount(raw);
      if (opening && !opening.failed) a.outstanding = num(opening.amount);
      var at = -1;
      accounts.forEach(function (x, i) { if (String(x.id) === String(a.id)) at = i; });
      if (at >= 0) accounts[at] = a; else accounts.unshift(a);
      a.pinned = true;
      derive(a);
      redraw();
      if (opening && opening.failed) showToast(a.name + ' added, but the previous balance couldn\'t be recorded — add it from their profile');
      else if (opening) showToast(a.name + ' added with a TZS ' + WS.wsFmt(opening.amount) + ' previous balance on their credit account');
      else showToast(a.name + ' added to credit management');
    },
    onError: function (err) { fail(err, 'Could not add this customer'); },
  });

  start();
})();
