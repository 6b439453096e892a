(function () {
  'use strict';

  // ======================================================================
  // State
  // ======================================================================
  var EXPENSE_CATEGORIES = [
    { value: 'rent', label: 'Rent' }, { value: 'electricity', label: 'Electricity' }, { value: 'water', label: 'Water' },
    { value: 'salaries', label: 'Salaries' }, { value: 'transport', label: 'Transport' }, { value: 'packaging', label: 'Packaging' },
    { value: 'cleaning', label: 'Cleaning' }, { value: 'maintenance', label: 'Maintenance' }, { value: 'marketing', label: 'Marketing' },
    { value: 'license_fees', label: 'License fees' }, { value: 'bank_charges', label: 'Bank charges' }, { value: 'telephone', label: 'Telephone' },
    { value: 'internet', label: 'Internet' }, { value: 'equipment', label: 'Equipment' }, { value: 'other', label: 'Other' },
  ];
  var DASH = '\u2014';
  var SAVED_OFFLINE = " saved offline — will sync automatically once you're back online.";

  var pid = null;
  var expenses = [];
  var loadFailed = false;
  var filters = { category: '', from: '', to: '' };
  var term = '';
  var pharmacy = null;      // the switcher's pharmacy, for the printed report
  var readSeq = 0;

  var esc = Pellor.escapeHtml;
  var $ = function (id) { return document.getElementById(id); };

  Pellor.requireAuth();
  var frame = PellorChrome.mount({ title: 'Expenses', page: 'expenses.html' });
  var showToast = window.showToast = PellorChrome.makeToast({ ms: 2600 });
  Pellor.requirePermission('financial_management').catch(function (e) { console.warn('expenses: access', e); });

  frame.actions.innerHTML =
    '<div class="ex-search" id="exSearch"><input type="search" id="exSearchInput" placeholder="Search title or note…" aria-label="Search title or note" autocomplete="off">' +
    '<button type="button" class="pk-icon-btn" id="exSearchToggle" title="Search" aria-label="Search"><i class="ph ph-magnifying-glass"></i></button></div>' +
    '<button type="button" class="stk-btn-ghost ex-top-btn" id="printBtn"><i class="ph ph-printer"></i><span class="ex-top-word">Print report</span></button>' +
    '<button type="button" class="pk-btn ex-top-btn" id="recordBtn"><i class="ph ph-plus"></i><span class="ex-top-word">Record expense</span></button>';

  function given(v) { return v !== null && v !== undefined && String(v).trim() !== ''; }
  function text(v) { return v === null || v === undefined ? '' : String(v); }
  function num(v) { var n = Number(v); return given(v) && isFinite(n) ? n : 0; }
  function money(n) { return Pellor.fmtMoney(num(n)); }
  function plural(n, one) { return n + ' ' + one + (n === 1 ? '' : 's'); }
  function pad(n) { return (n < 10 ? '0' : '') + n; }
  function ymd(d) { return d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate()); }
  function dayOf(s) {
    var m = /^(\d{4})-(\d{2})-(\d{2})/.exec(text(s));
    return m ? new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])) : null;
  }
  // Screen dates: "05 Mar 2026".
  function gbDay(s) {
    var d = dayOf(s);
    return d ? d.toLocaleDateString('en-GB', { day: '2-digit', month: 'short', year: 'numeric' }) : text(s);
  }
  // Paper dates: "5 Mar 2026".
  function localeDay(s) {
    var d = typeof s === 'string' ? dayOf(s) : s;
    return d ? Pellor.fmtDay(d) : text(s);
  }
  function labelOf(value) {
    var c = EXPENSE_CATEGORIES.filter(function (x) { return x.value === value; })[0];
    return c ? c.label : text(value);
  }
  function listOf(v) { return Array.isArray(v) ? v.filter(function (x) { return x && typeof x === 'object'; }) : []; }
  function pharmacyPath(rest) { return '/pharmacies/' + encodeURIComponent(pid) + rest; }
  function localId() {
    var c = window.crypto;
    if (c && typeof c.randomUUID === 'function') return 'local-' + c.randomUUID();
    return 'local-' + Date.now();
  }

  // ======================================================================
  // Figures (pure: the loaded list, before the search)
  // ======================================================================
  function figures(list, today) {
    var now = today || new Date();
    var monthStart = ymd(new Date(now.getFullYear(), now.getMonth(), 1));
    var total = 0;
    var month = { sum: 0, count: 0 };
    var byCat = {};
    list.forEach(function (e) {
      var a = num(e.amount);
      total += a;
      if (text(e.expense_date).slice(0, 10) >= monthStart) { month.sum += a; month.count += 1; }
      var k = text(e.category);
      byCat[k] = (byCat[k] || 0) + a;
    });
    // A tie goes to the category that comes first in the list of categories.
    var order = EXPENSE_CATEGORIES.map(function (c) { return c.value; });
    var keys = Object.keys(byCat).sort(function (a, b) {
      var ia = order.indexOf(a); var ib = order.indexOf(b);
      return (ia < 0 ? order.length : ia) - (ib < 0 ? order.length : ib);
    });
    var top = null;
    keys.forEach(function (k) { if (top === null || byCat[k] > byCat[top]) top = k; });
    return { total: total, count: list.length, month: month, top: top, topSum: top === null ? 0 : byCat[top], categories: keys.length };
  }

  function shown() {
    if (term === '') return expenses;
    var needle = term.toLowerCase();
    return expenses.filter(function (e) {
      return text(e.title).toLowerCase().indexOf(needle) >= 0 || text(e.notes).toLowerCase().indexOf(needle) >= 0;
    });
  }

  // ======================================================================
  // Loading
  // ======================================================================
  async function loadExpenses() {
    var seq = ++readSeq;
    var query = {};
    if (filters.from) query.date_from = filters.from;
    if (filters.to) query.date_to = filters.to;
    if (filters.category) query.category = filters.category;
    try {
      pid = await Pellor.ensurePharmacyId();
      var list = listOf(await Pellor.get(pharmacyPath('/expenses'), Object.keys(query).length ? query : undefined));
      if (seq !== readSeq) return;
      expenses = list;
      loadFailed = false;
    } catch (e) {
      if (seq !== readSeq) return;
      console.warn('expenses: list', e);
      expenses = [];
      loadFailed = true;
    }
    renderAll();
  }

  function loadPharmacy() {
    PellorDoc.loadLetterhead().then(function (got) {
      if (got) pharmacy = got.letterhead;
    }, function (e) { console.warn('expenses: pharmacy', e); });
  }

  // ======================================================================
  // Rendering
  // ======================================================================
  function renderFigures() {
    var f = figures(expenses);
    $('figTotal').textContent = money(f.total);
    $('figTotalSub').textContent = plural(f.count, 'expense');
    $('figTotalChip').hidden = f.count === 0;
    $('figTotalChip').textContent = f.count + ' entries';
    $('figMonth').textContent = money(f.month.sum);
    $('figMonthSub').textContent = plural(f.month.count, 'expense') + ' so far';
    $('figTop').textContent = f.top === null ? DASH : labelOf(f.top);
    $('figTopSub').textContent = f.top === null ? 'No expenses yet' : money(f.topSum) + ' spent';
    $('figCats').textContent = String(f.categories);
    $('figCatsSub').textContent = 'of ' + EXPENSE_CATEGORIES.length + ' available';
  }

  function renderTable() {
    var body = $('exBody');
    if (loadFailed) { body.innerHTML = '<tr><td colspan="6" class="ex-message error">Could not load expenses</td></tr>'; return; }
    var rows = shown();
    if (!rows.length) { body.innerHTML = '<tr><td colspan="6" class="ex-message">No expenses match your filters</td></tr>'; return; }
    body.innerHTML = rows.map(function (e) {
      return '<tr class="ex-row" data-id="' + esc(e.id) + '">' +
        '<td class="ex-date">' + esc(gbDay(e.expense_date)) + '</td>' +
        '<td><span class="stk-pill brand">' + esc(labelOf(e.category)) + '</span></td>' +
        '<td class="ex-title">' + esc(e.title) + (e._pending ? '<span class="ex-pending">Waiting to sync</span>' : '') + '</td>' +
        '<td class="ex-note">' + (given(e.notes) ? esc(e.notes) : DASH) + '</td>' +
        '<td class="num">' + esc(money(e.amount)) + '</td>' +
        '<td><button type="button" class="ex-del" data-delete="' + esc(e.id) + '" title="Delete this expense" aria-label="Delete this expense">' +
        '<i class="ph ph-trash"></i></button></td></tr>';
    }).join('');
  }

  function renderAll() { renderFigures(); renderTable(); }

  // ======================================================================
  // Filters
  // ======================================================================
  var catFilter = $('categoryFilter');
  catFilter.innerHTML = '<option value="">All categories</option>' + EXPENSE_CATEGORIES.map(function (c) {
    return '<option value="' + esc(c.value) + '">' + esc(c.label) + '</option>';
  }).join('');
  PellorChrome.customSelect(catFilter, { minWidth: 220 });
  catFilter.addEventListener('change', function () { filters.category = catFilter.value; loadExpenses(); });

  function rangeText(from, to, join, fmt) {
    if (from && to) return fmt(from) + join + fmt(to);
    if (from) return 'From ' + fmt(from);
    if (to) return 'Until ' + fmt(to);
    return '';
  }
  function paintPill() {
    $('rangeText').textContent = rangeText(filters.from, filters.to, ' - ', gbDay) || 'All dates';
    $('rangePill').classList.toggle('set', !!(filters.from || filters.to));
  }

  var rangePop = null;
  function closeRange() {
    if (!rangePop) return;
    rangePop.remove();
    rangePop = null;
    PellorChrome.closeCalendar();
    document.removeEventListener('click', onRangeOutside, true);
  }
  function onRangeOutside(ev) {
    if (!rangePop || rangePop.contains(ev.target) || $('rangePill').contains(ev.target)) return;
    if (ev.target.closest && ev.target.closest('.pk-cal')) return;
    closeRange();
  }
  function openRange() {
    if (rangePop) { closeRange(); return; }
    var draft = { from: filters.from, to: filters.to };
    rangePop = document.createElement('div');
    rangePop.className = 'ex-range';
    rangePop.setAttribute('role', 'dialog');
    rangePop.innerHTML =
      '<div class="ex-range-row"><span>From</span><button type="button" id="rangeFrom"></button></div>' +
      '<div class="ex-range-row"><span>To</span><button type="button" id="rangeTo"></button></div>' +
      '<div class="ex-range-foot"><button type="button" class="stk-btn-ghost" id="rangeClear">Clear</button>' +
      '<button type="button" class="pk-btn" id="rangeApply">Apply</button></div>';
    document.body.appendChild(rangePop);
    var pick = function (key) {
      return PellorChrome.datePicker(rangePop.querySelector(key === 'from' ? '#rangeFrom' : '#rangeTo'), {
        value: draft[key], weekStart: 0, placeholder: 'Select date', format: gbDay,
        onChange: function (v) { draft[key] = v; },
      });
    };
    pick('from');
    pick('to');
    rangePop.querySelector('#rangeClear').addEventListener('click', function () {
      closeRange();
      filters.from = '';
      filters.to = '';
      paintPill();
      loadExpenses();
    });
    rangePop.querySelector('#rangeApply').addEventListener('click', function () {
      closeRange();
      filters.from = draft.from;
      filters.to = draft.to;
      paintPill();
      loadExpenses();
    });
    var r = $('rangePill').getBoundingClientRect();
    rangePop.style.top = (r.bottom + 6) + 'px';
    rangePop.style.left = Math.max(8, Math.min(r.left, window.innerWidth - rangePop.offsetWidth - 8)) + 'px';
    document.addEventListener('click', onRangeOutside, true);
  }
  $('rangePill').addEventListener('click', openRange);

  // ---- the search, in the page ----
  var searchBox = $('exSearch');
  var searchInput = $('exSearchInput');
  function closeSearch(clear) {
    if (clear) { searchInput.value = ''; term = ''; renderTable(); }
    searchBox.classList.remove('open');
  }
  $('exSearchToggle').addEventListener('click', function () {
    if (searchBox.classList.contains('open')) { closeSearch(true); return; }
    searchBox.classList.add('open');
    searchInput.focus();
  });
  searchInput.addEventListener('input', function () { term = searchInput.value; renderTable(); });
  searchInput.addEventListener('keydown', function (ev) { if (ev.key === 'Escape') { ev.preventDefault(); closeSearch(true); } });
  document.addEventListener('click', function (ev) {
    if (searchBox.classList.contains('open') && searchInput.value === '' && !searchBox.contains(ev.target)) closeSearch(false);
  }, true);

  // ======================================================================
  // Delete
  // ======================================================================
  async function deleteExpense(id, btn) {
    var e = expenses.filter(function (x) { return String(x.id) === String(id); })[0];
    if (!e) return;
    if (!window.confirm('Delete "' + text(e.title) + '" (' + money(e.amount) + ')? This cannot be undone.')) return;
    showToast('Deleting…');
    if (btn) btn.disabled = true;
    try {
      await Pellor.delete(pharmacyPath('/expenses/' + encodeURIComponent(id)));
      expenses = expenses.filter(function (x) { return x !== e; });
      renderAll();
      showToast('Expense deleted');
    } catch (err) {
      if (btn) btn.disabled = false;
      showToast((err && err.message) || 'Could not delete this expense', true);
    }
  }
  $('exBody').addEventListener('click', function (ev) {
    var del = ev.target.closest('[data-delete]');
    if (del) deleteExpense(del.getAttribute('data-delete'), del);
  });

  // ======================================================================
  // Record expense
  // ======================================================================
  var dialog = $('recordDialog');
  var catSelect = $('exCategory');
  catSelect.innerHTML = EXPENSE_CATEGORIES.map(function (c) {
    return '<option value="' + esc(c.value) + '">' + esc(c.label) + '</option>';
  }).join('');
  PellorChrome.customSelect(catSelect, { flipBelow: 260 });

  // The modal's own picker: weeks from Monday, opening rightwards from its
  // button unless 286 px do not fit, and downwards unless the room below is
  // short and the room above larger.
  function placeModalCalendar(el, anchor) {
    var r = anchor.getBoundingClientRect();
    var width = 286;
    var left = r.left + width <= window.innerWidth - 8 ? r.left : r.right - width;
    el.style.left = Math.max(8, left) + 'px';
    var below = window.innerHeight - r.bottom;
    var h = el.offsetHeight;
    el.style.top = (below < 340 && r.top > below ? Math.max(8, r.top - 6 - h) : r.bottom + 6) + 'px';
  }
  var datePick = PellorChrome.datePicker($('exDate'), {
    value: ymd(new Date()), weekStart: 1, actions: true, className: 'ex-cal', placeholder: 'Pick a date', format: gbDay,
    place: placeModalCalendar,
  });

  function openRecord() {
    $('recordForm').reset();
    catSelect.value = 'other';
    catSelect.dispatchEvent(new Event('change'));
    datePick.set(ymd(new Date()));
    dialog.classList.add('open');
    $('exTitle').focus();
  }
  function closeRecord() {
    PellorChrome.closeCalendar();
    dialog.classList.remove('open');
  }
  $('recordBtn').addEventListener('click', openRecord);
  dialog.addEventListener('click', function (ev) {
    if (ev.target === dialog || ev.target.closest('[data-close]')) closeRecord();
  });
  document.addEventListener('keydown', function (ev) {
    if (ev.key === 'Escape' && dialog.classList.contains('open') && !document.querySelector('.pk-cal, .pk-select-panel')) closeRecord();
  });

  var saving = false;
  $('recordForm').addEventListener('submit', async function (ev) {
    ev.preventDefault();
    if (saving) return;
    var title = $('exTitle').value.trim();
    var amountText = $('exAmount').value;
    var amount = Number(amountText);
    var date = datePick.get();
    if (!title) { showToast('Enter a title for this expense', true); return; }
    if (amountText === '' || !isFinite(amount) || !(amount > 0)) { showToast('Enter a valid amount', true); return; }
    if (!date) { showToast('Pick the date this expense was incurred', true); return; }
    var note = $('exNote').value.trim();
    var body = { title: title, category: catSelect.value || 'other', amount: amount, expense_date: date, notes: note || null };
    var btn = $('recordSave');
    saving = true;
    Pellor.setButtonLoading(btn, true, 'Saving…');
    try {
      pid = pid || await Pellor.ensurePharmacyId();
      var answer = await Pellor.request(pharmacyPath('/expenses'), {
        method: 'POST', body: body, queueableOffline: true, entityKind: 'expense_create',
        describe: 'Expense: ' + title,
        optimisticResponse: function () { return { id: localId(), _pending: true }; },
      });
      closeRecord();
      showToast(answer && answer._pending ? title + SAVED_OFFLINE : title + ' recorded');
      loadExpenses();
    } catch (e) {
      showToast((e && e.message) || 'Could not record this expense', true);
    } finally {
      saving = false;
      Pellor.setButtonLoading(btn, false);
    }
  });

  // ======================================================================
  // Print report
  // ======================================================================
  function reportDocument() {
    var rows = shown();
    var sub = (filters.category ? labelOf(filters.category) : 'All categories');
    var range = rangeText(filters.from, filters.to, ' to ', localeDay);
    if (range) sub += ' \u00b7 ' + range;
    if (term !== '') sub += ' \u00b7 Search: "' + term + '"';
    var p = pharmacy || {};
    var or = function (v) { return given(v) ? String(v) : DASH; };
    return {
      title: 'Expenses Report',
      subtitle: sub,
      reference: [['Report date', localeDay(new Date())], ['Entries', String(rows.length)]],
      from: { label: 'From', rows: [['Pharmacy', given(p.name) ? String(p.name) : 'Pellor pharmacy'], ['Address', or(p.address)],
        ['Phone', or(p.phone)], ['Email', or(p.email)]] },
      columns: [{ key: 'date', label: 'Date', primary: true }, { key: 'category', label: 'Category' }, { key: 'title', label: 'Title' },
        { key: 'note', label: 'Note' }, { key: 'amount', label: 'Amount', num: true }],
      rows: rows.map(function (e) {
        return { date: gbDay(e.expense_date), category: labelOf(e.category), title: text(e.title), note: given(e.notes) ? text(e.notes) : DASH,
          amount: money(e.amount) };
      }),
      totalsLabel: 'Summary',
      totals: [['Entries', String(rows.length)]],
      grandTotal: ['Total expenses', money(rows.reduce(function (s, e) { return s + num(e.amount); }, 0))],
      terms: 'This report reflects expenses recorded on this account for the selected period and filters.',
      signature: { name: given(p.name) ? String(p.name) : '', role: 'Authorised signature' },
    };
  }
  $('printBtn').addEventListener('click', function () { PellorDoc.print(reportDocument()); });

  // For the page's tests: the pure figures and the printed model.
  window.__expenses = { figures: figures, reportDocument: reportDocument, EXPENSE_CATEGORIES: EXPENSE_CATEGORIES };

  paintPill();
  loadPharmacy();
  window.__expensesReady = loadExpenses();
})();
