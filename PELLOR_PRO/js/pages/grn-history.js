(function () {
  'use strict';

  // ======================================================================
  // State
  // ======================================================================
  var ONLINE_HEADING = 'Online (Halvo app) -- optional, defaults to Retail';
  var DASH = '\u2014';
  var COLUMNS_PENDING = 10;
  // The pricing keys of the panel by the note line's field names.
  var KEY_OF = {};
  PellorGrnPricing.FIELDS.forEach(function (f) { KEY_OF[f.service] = f.key; });
  var PICK_FAIL = {
    storage_location: 'Could not save storage location', pack_name: 'Could not save pack type',
    online_pack_name: 'Could not save online pack type', ws_pack_name: 'Could not save wholesale pack type',
  };

  var pid = null;
  var notes = [];
  var status = 'all';
  var term = '';
  var openId = null;
  var lastSave = {};        // line id -> the promise of that line's last save
  var summary = null;       // the inventory summary, loaded once when a note is first opened
  var medCache = {};        // medicine id -> promise of the medicine (or null)
  var letterheadName = null;
  var verifying = false;

  var esc = Pellor.escapeHtml;
  var money = Pellor.fmtMoney;
  var fmtDay = PellorGrnPrint.fmtDay;
  var $ = function (id) { return document.getElementById(id); };

  Pellor.requireAuth();
  var frame = PellorChrome.mount({ title: 'Receiving history', page: 'grn-history.html', back: { href: 'inventory.html', label: 'Inventory' } });
  frame.topbar.querySelector('.pk-back').setAttribute('data-pt-back', '');
  var showToast = window.showToast = PellorChrome.makeToast({ ms: 3200 });
  Pellor.requirePermission('inventory_edit').catch(function (e) { console.warn('grn history: access', e); });

  frame.actions.innerHTML =
    '<a class="grn-top-btn" href="catalogue-copy.html" data-pt-forward><i class="ph ph-books"></i><span class="grn-top-word">Catalogue Copy</span></a>' +
    '<a class="grn-top-btn solid" href="create-grn.html" data-pt-forward><i class="ph ph-plus"></i><span class="grn-top-word">New GRN</span></a>';

  function pharmacyPath(rest) { return '/pharmacies/' + encodeURIComponent(pid) + rest; }
  function enc(v) { return encodeURIComponent(String(v)); }
  function given(v) { return v !== null && v !== undefined && String(v).trim() !== ''; }
  function text(v) { return v === null || v === undefined ? '' : String(v); }
  function num(v) { var n = Number(v); return given(v) && isFinite(n) ? n : 0; }
  function listOf(v) { return Array.isArray(v) ? v.filter(function (x) { return x && typeof x === 'object'; }) : []; }
  function count(n) { return Pellor.fmtNumber(num(n)); }
  function copy(v) { return JSON.parse(JSON.stringify(v)); }
  function noteById(id) { return notes.filter(function (n) { return String(n.id) === String(id); })[0] || null; }
  function openNote() { return openId === null ? null : noteById(openId); }
  function itemOf(note, itemId) { return listOf(note.items).filter(function (i) { return String(i.id) === String(itemId); })[0] || null; }
  function editable(note, item) { return note.status === 'pending' && !item.is_checked; }

  // ======================================================================
  // Loading
  // ======================================================================
  async function loadNotes() {
    try {
      pid = await Pellor.ensurePharmacyId();
      notes = listOf(await Pellor.get(pharmacyPath('/grn')));
    } catch (e) {
      console.warn('grn history: list', e);
      $('ghBody').innerHTML = '<tr><td colspan="9" class="gh-message">Could not load receiving history. Please refresh.</td></tr>';
      return;
    }
    renderAll();
    openFromAddress();
  }

  function loadLetterhead() {
    PellorDoc.loadLetterhead().then(function (got) {
      if (got) letterheadName = got.letterhead.name;
    }, function (e) { console.warn('grn history: letterhead', e); });
  }

  function loadSummary() {
    if (!summary) {
      summary = Pellor.get(pharmacyPath('/inventory/summary')).then(listOf, function (e) {
        console.warn('grn history: inventory summary', e);
        return [];
      });
    }
    return summary;
  }

  function medicine(id) {
    if (!medCache[id]) {
      medCache[id] = Pellor.get('/medicines/' + enc(id)).then(function (m) { return m && typeof m === 'object' ? m : null; }, function (e) {
        console.warn('grn history: medicine', e);
        return null;
      });
    }
    return medCache[id];
  }

  // ?open=<id> from the transfer page: opened when the id is in the list, then the address is made plain.
  function openFromAddress() {
    var id = new URLSearchParams(window.location.search).get('open');
    if (!given(id) || !noteById(id)) return;
    openPanel(id);
    try { history.replaceState(history.state, '', 'grn-history.html'); } catch (e) { /* address stays */ }
  }

  // ======================================================================
  // Rendering: the list
  // ======================================================================
  function renderFigures() {
    var last = notes[notes.length - 1];
    $('figCount').textContent = count(notes.length);
    $('figSince').textContent = last ? 'since ' + fmtDay(last.received_date) : 'all time';
    $('figValue').textContent = money(notes.reduce(function (s, n) { return s + num(n.total_cost); }, 0));
    $('figUnits').textContent = count(notes.reduce(function (s, n) { return s + num(n.total_quantity); }, 0));
    $('figPending').textContent = count(notes.filter(function (n) { return n.status === 'pending'; }).length);
  }

  function matches(n, t) {
    if (!t) return true;
    var parts = [n.grn_number, n.supplier_name, n.invoice_number, n.received_by_name, n.entered_by_name, n.verified_by_name]
      .concat(listOf(n.items).map(function (i) { return i.medicine_name; }));
    return parts.map(text).join(' ').toLowerCase().indexOf(t) >= 0;
  }

  function pillHtml(s) { return '<span class="gh-pill ' + esc(s) + '">' + esc(text(s).toLowerCase()) + '</span>'; }

  function rowHtml(n) {
    var by = given(n.received_by_name) ? esc(n.received_by_name) : given(n.entered_by_name) ? '<span class="gh-muted">' + esc(n.entered_by_name) + '</span>' : DASH;
    return '<tr class="gh-row" data-id="' + esc(n.id) + '"><td><b>' + esc(n.grn_number) + '</b></td><td>' + esc(fmtDay(n.received_date)) + '</td>' +
      '<td>' + (given(n.supplier_name) ? esc(n.supplier_name) : '<span class="gh-muted">Not recorded</span>') + '</td>' +
      '<td>' + (given(n.invoice_number) ? esc(n.invoice_number) : DASH) + '</td><td>' + by + '</td>' +
      '<td class="gh-num">' + count(listOf(n.items).length) + '</td><td class="gh-num">' + count(n.total_quantity) + '</td>' +
      '<td class="gh-num">' + esc(money(num(n.total_cost))) + '</td>' +
      '<td><span class="gh-status">' + pillHtml(n.status) + (n.status === 'pending' ? '<span class="grn-tag warn">verify</span>' : '') + '</span></td></tr>';
  }

  function renderList() {
    var t = term.trim().toLowerCase();
    var shown = notes.filter(function (n) { return (status === 'all' || n.status === status) && matches(n, t); });
    if (!shown.length) {
      $('ghBody').innerHTML = '<tr><td colspan="9"><div class="gh-empty"><h3>' + (notes.length ? 'No goods receipts match this filter' : 'No goods receipts yet') +
        '</h3><p>Every delivery you record will be listed here permanently.</p></div></td></tr>';
      return;
    }
    $('ghBody').innerHTML = shown.map(rowHtml).join('');
  }

  function renderAll() { renderFigures(); renderList(); }

  // ======================================================================
  // Rendering: the note panel
  // ======================================================================
  function fieldHtml(label, valueHtml) { return '<div class="gh-field"><small>' + esc(label) + '</small><div>' + valueHtml + '</div></div>'; }

  function renderFields(note, viewerName) {
    var verified = given(note.verified_by_name) || given(note.verified_at)
      ? esc(text(note.verified_by_name)) + (given(note.verified_at) ? ' \u00b7 ' + esc(fmtDay(note.verified_at)) : '') : 'Not verified';
    var received = note.status === 'pending'
      ? '<div class="gh-field"><small>Received by</small><input id="receivedBy" placeholder="Staff name" maxlength="120"></div>'
      : fieldHtml('Received by', given(note.received_by_name) ? esc(note.received_by_name) : DASH);
    $('noteFields').innerHTML = fieldHtml('Supplier', given(note.supplier_name) ? esc(note.supplier_name) : 'Not recorded') +
      fieldHtml('Invoice / DN reference', given(note.invoice_number) ? esc(note.invoice_number) : DASH) +
      fieldHtml('Date received', esc(fmtDay(note.received_date))) + received +
      fieldHtml('Entered by', given(note.entered_by_name) ? esc(note.entered_by_name) : DASH) + fieldHtml('Verified by', verified);
    var box = $('receivedBy');
    if (!box) return;
    // An empty name only offers the viewer's: nothing is written until the user edits the box.
    box.value = given(note.received_by_name) ? text(note.received_by_name) : viewerName;
    box.__saved = text(note.received_by_name).trim();
    box.__edited = false;
  }

  function thumbHtml(image) {
    return '<span class="stk-thumb">' + (image ? '<img src="' + esc(image) + '" alt="">' : '<i class="ph ph-pill" aria-hidden="true"></i>') + '</span>';
  }

  function itemNameHtml(item) {
    return '<span class="grn-item">' + thumbHtml(null) + '<span class="grn-item-text"><span class="grn-item-name">' + esc(item.medicine_name || 'Item') + '</span>' +
      (given(item.medicine_id) ? '' : '<span class="grn-item-note">(no catalog link)</span>') + '</span></span>';
  }

  function panelValues(item) {
    var out = {};
    PellorGrnPricing.FIELDS.forEach(function (f) { out[f.key] = given(item[f.service]) ? text(item[f.service]) : ''; });
    return out;
  }

  // Lit by any value of the panel, the retail units counting only when not 1.
  function pricingSet(values) {
    return PellorGrnPricing.FIELDS.some(function (f) {
      var v = text(values[f.key]).trim();
      return v !== '' && !(f.key === 'packSize' && v === '1');
    });
  }
  function pricingSetAtFirst(item) {
    return ['retail_price', 'wholesale_price', 'discount_percent', 'ws_discount_percent', 'pack_name', 'storage_location'].some(function (k) { return given(item[k]); }) ||
      (given(item.pack_size) && num(item.pack_size) !== 1);
  }

  function lineCells(note, item) {
    var ordered = num(item.quantity_ordered);
    var received = num(item.quantity_received);
    var short = ordered > 0 && received < ordered;
    var cells = note.status === 'pending'
      ? '<td><input type="checkbox" class="gh-check" data-act="check" aria-label="Line checked"' + (item.is_checked ? ' checked' : '') + '></td>' : '';
    cells += '<td data-f="name">' + itemNameHtml(item) + '</td>';
    if (editable(note, item)) {
      var batch = note.transfer_id
        ? '<td>' + (given(item.batch_number) ? esc(item.batch_number) : DASH) + '</td>'
        : '<td><input data-f="batch_number" maxlength="60" aria-label="Batch no." value="' + esc(text(item.batch_number)) + '"></td>';
      cells += batch + '<td class="grn-num">' + (ordered ? count(ordered) : DASH) + '</td>' +
        '<td class="grn-num' + (short ? ' grn-short' : '') + '">' + count(received) + '</td>' +
        '<td><input data-f="unit_cost" type="number" min="0" step="0.01" inputmode="decimal" aria-label="Unit cost (TZS)" value="' + esc(text(item.unit_cost)) + '"></td>' +
        '<td><button type="button" data-f="expiry" aria-label="Expiry date"></button></td>';
    } else {
      cells += '<td>' + (given(item.batch_number) ? esc(item.batch_number) : DASH) + '</td><td class="grn-num">' + (ordered ? count(ordered) : DASH) + '</td>' +
        '<td class="grn-num' + (short ? ' grn-short' : '') + '">' + count(received) + '</td><td class="grn-num">' + esc(money(num(item.unit_cost))) + '</td>' +
        '<td>' + (given(item.expiry_date) ? esc(fmtDay(item.expiry_date)) : DASH) + '</td>';
    }
    cells += '<td class="grn-num" data-f="subtotal">' + esc(money(num(item.unit_cost) * received)) + '</td>';
    cells += editable(note, item)
      ? '<td><button type="button" class="grn-pricing-btn' + (pricingSetAtFirst(item) ? ' set' : '') + '" data-act="pricing" aria-expanded="false">Pricing<span class="grn-dot" aria-hidden="true"></span></button></td>'
      : '<td></td>';
    return cells;
  }

  function renderItems(note) {
    var pending = note.status === 'pending';
    $('itemHead').innerHTML = '<tr>' + (pending ? '<th><span hidden>Checked</span></th>' : '') + '<th>Item</th><th>Batch no.</th><th class="grn-num">Qty ordered</th>' +
      '<th class="grn-num">Qty received</th><th>Unit cost (TZS)</th><th>Expiry date</th><th class="grn-num">Subtotal</th><th>Pricing</th></tr>';
    var body = $('itemBody');
    PellorChrome.closeCalendar();
    body.innerHTML = '';
    var items = listOf(note.items);
    items.forEach(function (item) {
      var tr = document.createElement('tr');
      tr.className = 'grn-line';
      tr.setAttribute('data-item', text(item.id));
      tr.innerHTML = lineCells(note, item);
      body.appendChild(tr);
      Array.prototype.forEach.call(tr.querySelectorAll('input[data-f]'), function (i) { i.__shown = i.value; });
      if (!editable(note, item)) return;
      var exp = tr.querySelector('[data-f="expiry"]');
      PellorChrome.datePicker(exp, { jump: true, placeholder: 'Select date', value: text(item.expiry_date), format: function (v) { return v; },
        onChange: function (v) { saveField(item.id, 'expiry_date', v || null, 'Could not save expiry date'); } }).set(text(item.expiry_date));
      var row = document.createElement('tr');
      row.className = 'grn-pricing-row';
      row.hidden = true;
      row.innerHTML = '<td colspan="' + COLUMNS_PENDING + '"></td>';
      var panel = PellorGrnPricing.create({
        values: panelValues(item), onlineHeading: ONLINE_HEADING, locationPlaceholder: 'Select', wsUnitsFallback: true,
        onPick: function (key, value) {
          var f = PellorGrnPricing.FIELDS.filter(function (x) { return x.key === key; })[0];
          tr.querySelector('[data-act="pricing"]').classList.toggle('set', pricingSet(panel.values()));
          saveField(item.id, f.service, value === '' ? null : value, PICK_FAIL[f.service]);
        },
      });
      Array.prototype.forEach.call(panel.el.querySelectorAll('input[data-key]'), function (i) { i.__shown = i.value; });
      row.__panel = panel;
      tr.__panel = panel;
      row.firstChild.appendChild(panel.el);
      body.appendChild(row);
    });
    var shortCount = items.filter(function (i) { return num(i.quantity_ordered) > 0 && num(i.quantity_received) < num(i.quantity_ordered); }).length;
    $('shortNote').hidden = shortCount === 0;
    $('shortNote').textContent = shortCount + ' line(s) received short of the quantity ordered';
    decorateItems(note);
  }

  // Names and pictures from the catalogue, and what the medicine's packs hold now.
  function decorateItems(note) {
    var id = note.id;
    loadSummary().then(function (list) {
      listOf(note.items).forEach(function (item) {
        if (!given(item.medicine_id)) return;
        var entry = list.filter(function (e) { return String(e.medicine_id) === String(item.medicine_id); })[0];
        var found = entry && entry.medicine ? Promise.resolve(entry.medicine) : medicine(item.medicine_id);
        found.then(function (m) {
          if (String(openId) !== String(id)) return;
          var tr = document.querySelector('#itemBody tr.grn-line[data-item="' + CSS.escape(text(item.id)) + '"]');
          if (!tr) return;
          if (m) {
            var images = listOf(m.images);
            var img = images.filter(function (i) { return i.is_primary; })[0] || images[0];
            tr.querySelector('[data-f="name"]').innerHTML = '<span class="grn-item">' + thumbHtml(img && given(img.image_url) ? img.image_url : null) +
              '<span class="grn-item-text"><span class="grn-item-name">' + Pellor.medicineLabelHtml(m) + '</span></span></span>';
          }
          if (entry && tr.__panel) tr.__panel.setCurrent(currentOf(entry));
        });
      });
    });
  }

  function currentOf(entry) {
    var packs = listOf(entry.packages);
    var r = packs.filter(function (k) { return k.available_retail; })[0];
    var w = packs.filter(function (k) { return k.available_wholesale; })[0];
    return {
      packType: r && r.pack_name, packSize: r && r.pack_size, sellingPrice: r && r.retail_price, discount: r && r.discount_percent,
      wsPackType: w && w.pack_name, wsPackSize: w && w.pack_size, wsSellingPrice: w && w.wholesale_price, wsDiscount: w && w.discount_percent,
    };
  }

  function renderTotals(note) {
    $('totLines').textContent = count(listOf(note.items).length);
    $('totQty').textContent = count(note.total_quantity);
    $('totValue').textContent = money(num(note.total_cost));
  }

  function renderVerify(note) {
    var items = listOf(note.items);
    var checked = items.filter(function (i) { return i.is_checked; }).length;
    var hint = $('verifyHint');
    var btn = $('verifyBtn');
    btn.hidden = note.status !== 'pending';
    hint.classList.remove('ready');
    if (note.status === 'posted') hint.textContent = 'Verified and posted \u2014 this record is locked.';
    else if (note.status !== 'pending') hint.textContent = 'Verified \u2014 stock has been added to inventory.';
    else if (items.length && checked === items.length) {
      hint.textContent = 'All lines checked \u2014 verifying will add this delivery to inventory.';
      hint.classList.add('ready');
    } else hint.textContent = 'Check each line you have physically counted (' + checked + ' of ' + items.length + ').';
    if (!verifying) btn.disabled = !(note.status === 'pending' && items.length > 0 && checked === items.length);
  }

  function renderPanel(note) {
    $('noteNumber').textContent = text(note.grn_number);
    $('noteStatus').innerHTML = pillHtml(note.status);
    var user = Pellor.getUser() || {};
    renderFields(note, given(user.full_name) ? String(user.full_name) : '');
    renderItems(note);
    renderTotals(note);
    renderVerify(note);
  }

  // ======================================================================
  // Handlers
  // ======================================================================
  function openPanel(id) {
    var note = noteById(id);
    if (!note) return;
    openId = note.id;
    renderPanel(note);
    $('ghBackdrop').classList.add('open');
    $('notePanel').classList.add('open');
  }
  function closePanel() {
    PellorChrome.closeCalendar();
    openId = null;
    $('ghBackdrop').classList.remove('open');
    $('notePanel').classList.remove('open');
  }

  // A write's answer (or the copy queued in its place) takes the note's place in the list.
  function replaceNote(next) {
    if (!next || typeof next !== 'object' || next.id === undefined) return null;
    var at = notes.findIndex(function (n) { return String(n.id) === String(next.id); });
    if (at < 0) return null;
    notes[at] = next;
    return next;
  }

  function noteWith(note, itemId, body) {
    var out = copy(note);
    var item = itemOf(out, itemId);
    if (item) Object.assign(item, body);
    return out;
  }

  // Each line's saves run one after another; a check of the line waits for them.
  function saveField(itemId, field, value, failText) {
    var note = openNote();
    if (!note) return Promise.resolve();
    var gid = note.id;
    var body = {};
    body[field] = value;
    var run = (lastSave[itemId] || Promise.resolve()).then(function () {
      var shown = noteById(gid) || note;
      return Pellor.patch(pharmacyPath('/grn/' + enc(gid) + '/items/' + enc(itemId)), body, {
        queueableOffline: true, entityKind: 'grn_item', describe: 'GRN line \u00b7 ' + field,
        optimisticResponse: function () { return noteWith(shown, itemId, body); },
      });
    }).then(function (ans) {
      var next = replaceNote(ans);
      if (next) { renderAll(); if (String(openId) === String(gid)) renderTotals(next); }
    }, function (e) {
      showToast((e && e.message) || failText, true);
    });
    lastSave[itemId] = run;
    return run;
  }

  function onFieldLeave(input) {
    var tr = input.closest('tr.grn-line, tr.grn-pricing-row');
    if (!tr) return;
    var itemId = tr.classList.contains('grn-line') ? tr.getAttribute('data-item') : tr.previousSibling.getAttribute('data-item');
    var v = input.value;
    if (v === input.__shown) return;
    var f = input.getAttribute('data-f');
    if (f === 'batch_number') {
      input.__shown = v;
      saveField(itemId, 'batch_number', v.trim(), 'Could not save batch number');
      return;
    }
    if (f === 'unit_cost') {
      var cost = v.trim() === '' ? 0 : Number(v);
      if (!isFinite(cost) || cost < 0) return;
      input.__shown = v;
      saveField(itemId, 'unit_cost', cost, 'Could not save unit cost');
      return;
    }
    var key = input.getAttribute('data-key');
    if (!key || v.trim() === '') return;
    var n = Number(v);
    if (!isFinite(n)) return;
    input.__shown = v;
    var field = PellorGrnPricing.FIELDS.filter(function (x) { return x.key === key; })[0];
    saveField(itemId, field.service, n, 'Could not save that field');
  }

  async function toggleCheck(itemId, box) {
    var note = openNote();
    var item = note && itemOf(note, itemId);
    if (!item) return;
    var want = !item.is_checked;
    box.disabled = true;
    await (lastSave[itemId] || Promise.resolve());
    var current = noteById(note.id) || note;
    try {
      var ans = await Pellor.patch(pharmacyPath('/grn/' + enc(note.id) + '/items/' + enc(itemId) + '/check'), { is_checked: want }, {
        queueableOffline: true, entityKind: 'grn_check', describe: 'GRN line ' + (want ? 'checked' : 'unchecked'),
        optimisticResponse: function () { return copy(current); },
      });
      replaceNote(ans);
    } catch (e) {
      showToast((e && e.message) || 'Could not update that line', true);
    }
    renderAll();
    var shown = openNote();
    if (shown) { renderItems(shown); renderTotals(shown); renderVerify(shown); }
  }

  async function verify() {
    var note = openNote();
    if (!note || verifying) return;
    verifying = true;
    var btn = $('verifyBtn');
    Pellor.setButtonLoading(btn, true, 'Verifying\u2026');
    var base = pharmacyPath('/grn/' + enc(note.id));
    try {
      var last = await Pellor.post(base + '/verify', null, {
        queueableOffline: true, entityKind: 'grn_verify', describe: 'GRN verified',
        optimisticResponse: function () { return Object.assign(copy(note), { status: 'verified' }); },
      });
      try {
        last = await Pellor.post(base + '/post', null, {
          queueableOffline: true, entityKind: 'grn_post', describe: 'GRN posted',
          optimisticResponse: function () { return Object.assign(copy(last && last.id !== undefined ? last : note), { status: 'posted' }); },
        }) || last;
      } catch (e) { console.warn('grn history: post (owner only)', e); }
      var next = replaceNote(last) || note;
      verifying = false;
      Pellor.setButtonLoading(btn, false);
      renderAll();
      openPanel(next.id);
      showToast(text(next.grn_number || note.grn_number) + ' verified \u2014 stock added to inventory');
    } catch (e) {
      verifying = false;
      Pellor.setButtonLoading(btn, false);
      renderVerify(openNote() || note);
      showToast((e && e.message) || 'Could not verify this GRN', true);
    }
  }

  function saveReceivedBy(box) {
    var note = openNote();
    if (!note || !box.__edited) return;
    var v = box.value.trim();
    if (v === box.__saved) return;
    box.__saved = v;
    var gid = note.id;
    Pellor.patch(pharmacyPath('/grn/' + enc(gid)), { received_by_name: v }, {
      queueableOffline: true, entityKind: 'grn_meta', describe: 'GRN \u00b7 received_by_name',
      optimisticResponse: function () { return Object.assign(copy(noteById(gid) || note), { received_by_name: v }); },
    }).then(function (ans) { if (replaceNote(ans)) renderAll(); }, function (e) {
      showToast((e && e.message) || 'Could not save received by', true);
    });
  }

  function printReport() {
    var note = openNote();
    if (note) PellorDoc.print(PellorGrnPrint.noteDocument(note, letterheadName));
  }

  // ---- wiring -------------------------------------------------------------------------------------
  $('ghTabs').addEventListener('click', function (ev) {
    var b = ev.target.closest('[data-status]');
    if (!b) return;
    status = b.getAttribute('data-status');
    Array.prototype.forEach.call($('ghTabs').children, function (x) { x.classList.toggle('on', x === b); });
    renderList();
  });
  $('searchToggle').addEventListener('click', function () {
    $('ghSearch').classList.add('open');
    $('searchInput').focus();
  });
  $('searchInput').addEventListener('input', function () { term = $('searchInput').value; renderList(); });
  document.addEventListener('click', function (ev) {
    if (!$('ghSearch').contains(ev.target) && !$('searchInput').value.trim()) $('ghSearch').classList.remove('open');
  });
  $('ghBody').addEventListener('click', function (ev) {
    var tr = ev.target.closest('tr.gh-row');
    if (tr) openPanel(tr.getAttribute('data-id'));
  });
  $('noteClose').addEventListener('click', closePanel);
  $('ghBackdrop').addEventListener('click', closePanel);
  document.addEventListener('keydown', function (ev) {
    if (ev.key === 'Escape' && $('notePanel').classList.contains('open') && !document.querySelector('.pk-select-panel')) closePanel();
  });
  $('itemBody').addEventListener('click', function (ev) {
    var act = ev.target.closest('[data-act]');
    var tr = act && act.closest('tr.grn-line');
    if (!tr) return;
    if (act.getAttribute('data-act') === 'check') {
      ev.preventDefault();
      toggleCheck(tr.getAttribute('data-item'), act);
    } else if (act.getAttribute('data-act') === 'pricing') {
      var row = tr.nextSibling;
      row.hidden = !row.hidden;
      act.classList.toggle('open', !row.hidden);
      act.setAttribute('aria-expanded', String(!row.hidden));
    }
  });
  $('itemBody').addEventListener('input', function (ev) {
    var t = ev.target;
    var tr = t.closest('tr.grn-line, tr.grn-pricing-row');
    if (t.getAttribute('data-f') === 'unit_cost') {
      var note = openNote();
      var item = note && itemOf(note, tr.getAttribute('data-item'));
      if (item) tr.querySelector('[data-f="subtotal"]').textContent = money(num(t.value) * num(item.quantity_received));
    } else if (tr && tr.classList.contains('grn-pricing-row') && tr.__panel) {
      tr.previousSibling.querySelector('[data-act="pricing"]').classList.toggle('set', pricingSet(tr.__panel.values()));
    }
  });
  $('itemBody').addEventListener('focusout', function (ev) {
    if (ev.target.tagName === 'INPUT' && ev.target.type !== 'checkbox') onFieldLeave(ev.target);
  });
  $('noteFields').addEventListener('input', function (ev) { if (ev.target.id === 'receivedBy') ev.target.__edited = true; });
  $('noteFields').addEventListener('focusout', function (ev) { if (ev.target.id === 'receivedBy') saveReceivedBy(ev.target); });
  $('verifyBtn').addEventListener('click', verify);
  $('printBtn').addEventListener('click', printReport);
  PellorCalculator.mount({ raised: true, onNoResult: function () { showToast('That calculation has no result', true); } });

  // ======================================================================
  // Start
  // ======================================================================
  loadLetterhead();
  window.__grnHistoryReady = loadNotes();
})();
