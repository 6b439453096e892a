(function () {
  'use strict';

  // ======================================================================
  // State
  // ======================================================================
  var DRAFT_VERSION = 1;
  var AUTOSAVE_MS = 700;
  var MARK_MS = 2400;
  var LEAVE_MS = 2200;
  var ATTACH_TYPES = /\.(pdf|jpe?g|png)$/i;
  var ONLINE_HEADING = 'Online (Halvo app) -- optional, defaults to Retail above';
  var NO_SUPPLIERS = 'No suppliers yet \u2014 add one from the Suppliers page';
  var LINE_COLUMNS = 9;

  var pid = null;
  var ownItems = [];
  var draftId = '';
  var sync = { busy: false, pending: false };
  // One key per delivery on this form: every attempt to create its note, and
  // the queued create, carry it, so the service makes the note only once.
  var idempotencyKey = newKey();
  // The note the service already holds for this delivery while it is not
  // finished ({id, number}): Submit continues it instead of making another.
  var held = null;
  var lines = [];
  var lineSeq = 0;
  var attachments = [];
  var autosaveTimer = null;
  var painting = false;
  var submitting = false;
  var finished = false;
  var letterhead = null;

  var esc = Pellor.escapeHtml;
  var money = Pellor.fmtMoney;
  var $ = function (id) { return document.getElementById(id); };

  Pellor.requireAuth();
  var frame = PellorChrome.mount({ title: 'Create GRN', page: 'grn-history.html', back: { href: 'grn-history.html', label: 'Receiving history' } });
  frame.topbar.querySelector('.pk-back').setAttribute('data-pt-back', '');
  var showToast = window.showToast = PellorChrome.makeToast({ ms: 3800 });
  Pellor.requirePermission('inventory_edit').catch(function (e) { console.warn('create grn: access', e); });

  frame.actions.innerHTML =
    '<span class="grn-top-badge" id="grnBadge">New GRN</span>' +
    '<button type="button" class="grn-top-btn" id="draftsBtn"><i class="ph ph-files"></i><span class="grn-top-word">Saved drafts<span id="draftsCount"></span></span></button>' +
    '<button type="button" class="grn-top-btn" id="printBtn"><i class="ph ph-printer"></i><span class="grn-top-word">Print GRN</span></button>' +
    '<a class="grn-top-btn" id="historyBtn" href="grn-history.html" data-pt-back><i class="ph ph-clock-counter-clockwise"></i><span class="grn-top-word">History</span></a>';

  function pharmacyPath(rest) { return '/pharmacies/' + encodeURIComponent(pid) + rest; }
  function enc(v) { return encodeURIComponent(String(v)); }
  function given(v) { return v !== null && v !== undefined && String(v).trim() !== ''; }
  function text(v) { return v === null || v === undefined ? '' : String(v); }
  function num(v) { var n = Number(text(v).trim()); return given(v) && isFinite(n) ? n : 0; }
  function listOf(v) { return Array.isArray(v) ? v.filter(function (x) { return x && typeof x === 'object'; }) : []; }
  function pad2(n) { return (n < 10 ? '0' : '') + n; }
  // The day on this computer's calendar, not UTC's: a delivery taken in at
  // 01:00 in Dar es Salaam is received today.
  function localToday() { var d = new Date(); return d.getFullYear() + '-' + pad2(d.getMonth() + 1) + '-' + pad2(d.getDate()); }
  function uuid() {
    var c = window.crypto;
    return c && typeof c.randomUUID === 'function' ? c.randomUUID() : null;
  }
  function newKey() { return uuid() || 'grn-' + Date.now() + '-' + Math.random().toString(36).slice(2); }
  function placeholderId(forItem) {
    return 'local-' + (uuid() || String(Date.now()) + (forItem ? Math.random().toString(36).slice(2) : ''));
  }
  function storageKey() { return 'pellor_grn_draft_v' + DRAFT_VERSION + '_' + (pid || Pellor.getPharmacyId() || 'unknown'); }

  // ======================================================================
  // Data loading
  // ======================================================================
  function ownItemOf(entry, batches) {
    var med = entry.medicine && typeof entry.medicine === 'object' ? entry.medicine : {};
    var first = batches.filter(function (b) { return String(b.medicine_id) === String(entry.medicine_id); })[0];
    var images = listOf(med.images);
    var img = images.filter(function (i) { return i.is_primary; })[0] || images[0];
    var co = med.company && typeof med.company === 'object' ? med.company : null;
    return {
      medicineId: entry.medicine_id, inventoryId: first ? text(first.id) : '', label: Pellor.medicineLabel(med),
      labelHtml: Pellor.medicineLabelHtml(med), generic: text(med.generic_name), strength: text(med.strength),
      company: co && given(co.name) ? { name: text(co.name), country: text(co.country) } : null,
      image: img && given(img.image_url) ? img.image_url : null, stock: num(entry.total_quantity),
    };
  }

  async function loadReferences() {
    var loaded = false;
    try {
      pid = await Pellor.ensurePharmacyId();
      var r = await Promise.all([Pellor.get(pharmacyPath('/inventory/summary')), Pellor.get(pharmacyPath('/inventory')),
        Pellor.get(pharmacyPath('/suppliers'))]);
      var batches = listOf(r[1]);
      ownItems = listOf(r[0]).map(function (e) { return ownItemOf(e, batches); });
      fillSuppliers(listOf(r[2]));
      loaded = true;
    } catch (e) {
      console.warn('create grn: reference data', e);
      showToast('Could not load suppliers/inventory. Please refresh.', true);
    }
    // The draft comes back even when the lists did not: the next keystroke
    // would otherwise overwrite it with the half-empty form.
    await restoreLocalDraft();
    if (pid) refreshDraftsBadge();
    if (sync.pending) { sync.pending = false; scheduleAutosave(); }
    return loaded;
  }

  function loadLetterhead() {
    return PellorDoc.loadLetterhead().then(function (got) {
      if (got) letterhead = got.letterhead;
    }, function (e) { console.warn('create grn: letterhead', e); });
  }

  function refreshDraftsBadge() {
    if (!pid) return Promise.resolve();
    return Pellor.get(pharmacyPath('/grn-drafts')).then(function (list) {
      var n = listOf(list).length;
      $('draftsCount').textContent = n > 0 ? ' (' + n + ')' : '';
    }, function (e) { console.warn('create grn: drafts count', e); });
  }

  // ======================================================================
  // The draft: collected, kept on this device and on the service
  // ======================================================================
  function lineRecord(line) {
    var it = line.item || {};
    var f = line.fields;
    var pricing = line.panel.values();
    pricing.pricingOpen = !line.pricingRow.hidden;
    return {
      medicineId: text(it.medicineId), inventoryId: text(it.inventoryId), itemLabel: text(it.label), strength: text(it.strength),
      existing: !!it.existing, image: it.image || null, batch: f.batch.value, ordered: f.ordered.value, received: f.received.value,
      cost: f.cost.value, expiry: f.expiry.value, pricing: pricing, noteItemId: line.noteItemId,
    };
  }

  function collect() {
    var sel = $('supplier');
    var opt = sel.options[sel.selectedIndex];
    var rec = {
      v: DRAFT_VERSION, savedAt: Date.now(), supplier: sel.value, supplierLabel: sel.value && opt ? opt.text : '',
      invoiceRef: $('invoiceRef').value, receivedDate: $('receivedDate').value, receivedBy: $('receivedBy').value, notes: $('notes').value,
      lines: lines.map(lineRecord), idempotencyKey: idempotencyKey,
    };
    if (draftId) rec.serverId = draftId;
    if (held) rec.note = { id: held.id, grn_number: held.number };
    return rec;
  }

  // The date received does not count: the page fills it in itself.
  function isEmpty(rec) {
    if (given(rec.supplier) || given(rec.invoiceRef) || given(rec.notes)) return false;
    return !(rec.lines || []).some(function (l) {
      return l && ['medicineId', 'itemLabel', 'batch', 'ordered', 'received', 'cost', 'expiry'].some(function (k) { return given(l[k]); });
    });
  }

  function saveLocal(rec) { try { localStorage.setItem(storageKey(), JSON.stringify(rec)); } catch (e) { /* storage full or off */ } }
  function removeLocal() { try { localStorage.removeItem(storageKey()); } catch (e) { /* storage off */ } }
  function readLocal() {
    try {
      var v = JSON.parse(localStorage.getItem(storageKey()));
      return v && typeof v === 'object' && !Array.isArray(v) ? v : null;
    } catch (e) { return null; }
  }

  function deleteServiceDraft(id) {
    if (!pid || !id) return;
    Pellor.delete(pharmacyPath('/grn-drafts/' + enc(id))).then(refreshDraftsBadge, function (e) { console.warn('create grn: draft delete', e); });
  }

  function scheduleAutosave() {
    if (painting || finished) return;
    clearTimeout(autosaveTimer);
    autosaveTimer = setTimeout(autosave, AUTOSAVE_MS);
  }

  function autosave() {
    autosaveTimer = null;
    if (finished) return;
    var rec = collect();
    if (isEmpty(rec)) {
      removeLocal();
      if (draftId) { var id = draftId; draftId = ''; deleteServiceDraft(id); }
      return;
    }
    saveLocal(rec);
    syncDraftToBackend(rec);
  }

  async function syncDraftToBackend(rec) {
    if (!pid || sync.busy) { sync.pending = true; return false; }
    sync.busy = true;
    var ok = false;
    try {
      if (draftId) {
        await Pellor.put(pharmacyPath('/grn-drafts/' + enc(draftId)), { payload: rec });
      } else {
        var ans = await Pellor.post(pharmacyPath('/grn-drafts'), { payload: rec });
        if (ans && ans.id !== undefined && ans.id !== null) {
          if (finished) deleteServiceDraft(String(ans.id));
          // A draft resumed meanwhile keeps its own id.
          else if (!draftId) { draftId = String(ans.id); saveLocal(collect()); }
        }
      }
      refreshDraftsBadge();
      ok = true;
    } catch (e) {
      console.warn('create grn: draft sync', e);
      // Discarded on another device: the next save starts a new one.
      if (e && e.status === 404) draftId = '';
    } finally {
      sync.busy = false;
      if (sync.pending) { sync.pending = false; scheduleAutosave(); }
    }
    return ok;
  }

  // The note a saved form was continuing, as the service has it now: null when the
  // service no longer knows it, undefined when it could not be asked.
  async function lookUpNote(rec) {
    var n = rec && rec.note && typeof rec.note === 'object' && given(rec.note.id) ? rec.note : null;
    if (!n || !pid) return undefined;
    try {
      return await Pellor.get(pharmacyPath('/grn/' + enc(n.id)));
    } catch (e) {
      console.warn('create grn: note look-up', e);
      return e && e.status === 404 ? null : undefined;
    }
  }

  function isFinished(note) { return !!note && typeof note === 'object' && given(note.status) && note.status !== 'pending'; }

  // A note finished elsewhere (in Receiving history) is not brought back: its
  // delivery is in, and every change would be refused.
  function dropFinished(rec, note) {
    if (given(rec.serverId)) deleteServiceDraft(String(rec.serverId));
    noteBanner(noteName(note.grn_number || rec.note.grn_number) + ' was already finished in Receiving history \u2014 this form starts a fresh note.');
  }

  // A saved form whose note the service has forgotten starts a note of its own.
  function withoutNote(rec) {
    var out = Object.assign({}, rec, { idempotencyKey: newKey() });
    delete out.note;
    out.lines = listOf(rec.lines).map(function (l) { return Object.assign({}, l, { noteItemId: '' }); });
    return out;
  }

  async function restoreLocalDraft() {
    var rec = readLocal();
    if (!rec || isEmpty(rec)) return;
    var note = await lookUpNote(rec);
    if (isFinished(note)) { removeLocal(); dropFinished(rec, note); return; }
    if (note === null) rec = withoutNote(rec);
    if (given(rec.serverId)) draftId = String(rec.serverId);
    paintDraft(rec);
    var mins = Math.max(0, Math.round((Date.now() - num(rec.savedAt)) / 60000));
    var when = mins < 1 ? 'moments ago' : mins === 1 ? '1 minute ago' : mins < 60 ? mins + ' minutes ago' : 'earlier';
    var b = $('restoreBanner');
    b.innerHTML = '<i class="ph ph-clock-counter-clockwise" aria-hidden="true"></i><span></span>' +
      '<button type="button" class="stk-btn-ghost" id="discardDraftBtn">Discard &amp; start fresh</button>';
    b.querySelector('span').textContent = 'Restored your unsaved GRN from ' + when + ' \u2014 nothing was lost.';
    b.hidden = false;
  }

  // ======================================================================
  // Rendering
  // ======================================================================
  function fillSuppliers(list) {
    $('supplier').innerHTML = '<option value="">Select supplier</option>' + list.filter(function (s) { return given(s.id) && given(s.name); })
      .map(function (s) { return '<option value="' + esc(s.id) + '">' + esc(s.name) + '</option>'; }).join('');
  }

  function setSupplier(id, label) {
    var sel = $('supplier');
    var known = Array.prototype.some.call(sel.options, function (o) { return o.value === String(id); });
    if (!known) {
      var o = document.createElement('option');
      o.value = String(id);
      o.textContent = given(label) ? String(label) : String(id);
      sel.appendChild(o);
    }
    sel.value = String(id);
    supplierMenu.refresh();
  }

  function setReceivedDate(v) {
    $('receivedDate').value = v;
    receivedPicker.set(v);
  }

  function setBadge(textValue, pending) {
    $('grnBadge').textContent = textValue;
    $('grnBadge').classList.toggle('pending', !!pending);
  }

  function noteName(number) { return given(number) ? String(number) : 'This GRN'; }

  function noteBanner(message, offerFresh) {
    var b = $('noteBanner');
    b.innerHTML = '<i class="ph ph-info" aria-hidden="true"></i><span></span>' +
      (offerFresh ? '<button type="button" class="stk-btn-ghost" id="freshNoteBtn">Start a fresh note</button>' : '');
    b.querySelector('span').textContent = message;
    b.hidden = false;
  }

  // While the service holds a note for this form that is not finished, the
  // badge and the form say which, so the receiver knows Submit continues it.
  function showHeld() {
    if (!held) return;
    setBadge(noteName(held.number) + ' \u00b7 not finished', true);
    noteBanner(noteName(held.number) + ' is not finished yet \u2014 Submit continues it with the lines below.');
  }

  // The service would not take the form's changes: this delivery gets a note of its own on the next Submit.
  function startFreshNote() {
    held = null;
    idempotencyKey = newKey();
    lines.forEach(function (l) { l.noteItemId = ''; });
    setBadge('New GRN');
    $('noteBanner').hidden = true;
    var rec = collect();
    if (!isEmpty(rec)) { saveLocal(rec); scheduleAutosave(); }
  }

  function thumbHtml(image) {
    return '<span class="stk-thumb">' + (image ? '<img src="' + esc(image) + '" alt="">' : '<i class="ph ph-pill" aria-hidden="true"></i>') + '</span>';
  }

  function renderLineItem(line) {
    var it = line.item;
    var btn = line.itemBtn;
    btn.classList.toggle('picked', !!it);
    if (!it) {
      btn.innerHTML = '<span class="grn-item">' + thumbHtml(null) + '<span class="grn-item-text"><span class="grn-item-name placeholder">Choose item</span></span></span>';
      return;
    }
    var label = it.labelHtml || esc(it.label || 'Item');
    btn.innerHTML = '<span class="grn-item">' + thumbHtml(it.image) + '<span class="grn-item-text"><span class="grn-item-name">' + label + '</span>' +
      '<span class="grn-tag ' + (it.existing ? 'stock">In stock' : 'new">New') + '</span></span></span>';
    Array.prototype.forEach.call(btn.querySelectorAll('img'), function (img) {
      img.addEventListener('error', function () { img.parentNode.innerHTML = '<i class="ph ph-pill" aria-hidden="true"></i>'; });
    });
  }

  function renderSubtotal(line) {
    line.subtotal.textContent = money(num(line.fields.received.value) * num(line.fields.cost.value));
  }

  // Lit by any typed value other than blank or 1, or by a chosen pack type.
  function renderPricingDot(line) {
    var v = line.panel.values();
    var set = ['packType', 'onlinePackType', 'wsPackType'].some(function (k) { return given(v[k]); }) ||
      ['packSize', 'sellingPrice', 'discount', 'onlinePackSize', 'onlineSellingPrice', 'onlineMinQty', 'onlineDiscount', 'wsPackSize',
        'wsSellingPrice', 'wsDiscount'].some(function (k) { return given(v[k]) && v[k].trim() !== '1'; });
    line.pricingBtn.classList.toggle('set', set);
  }

  function renderTotals() {
    $('totLines').textContent = String(lines.length);
    $('totQty').textContent = Pellor.fmtNumber(lines.reduce(function (s, l) { return s + num(l.fields.received.value); }, 0));
    $('totValue').textContent = money(lines.reduce(function (s, l) { return s + num(l.fields.received.value) * num(l.fields.cost.value); }, 0));
  }

  function setPricingOpen(line, open) {
    line.pricingRow.hidden = !open;
    line.pricingBtn.classList.toggle('open', open);
    line.pricingBtn.setAttribute('aria-expanded', String(open));
  }

  // One line and its pricing row; `rec` is a line of a draft, or nothing for a blank line.
  function addLine(rec) {
    var uid = ++lineSeq;
    var tr = document.createElement('tr');
    tr.className = 'grn-line';
    tr.innerHTML =
      '<td><button type="button" class="cg-item-btn" data-act="item"></button></td>' +
      '<td><input data-f="batch" maxlength="60" aria-label="Batch no."></td>' +
      '<td><input data-f="ordered" type="number" min="0" step="1" inputmode="numeric" aria-label="Qty ordered"></td>' +
      '<td><input data-f="received" type="number" min="0" step="1" inputmode="numeric" aria-label="Qty received"></td>' +
      '<td><input data-f="cost" type="number" min="0" step="0.01" inputmode="decimal" aria-label="Unit cost (TZS)"></td>' +
      '<td><button type="button" data-f="expiryBtn" aria-label="Expiry date"></button><input type="hidden" data-f="expiry"></td>' +
      '<td class="grn-num" data-f="subtotal"></td>' +
      '<td><button type="button" class="grn-pricing-btn" data-act="pricing" aria-expanded="false">Pricing<span class="grn-dot" aria-hidden="true"></span></button></td>' +
      '<td><button type="button" class="stk-x" data-act="remove" title="Remove line" aria-label="Remove line"><i class="ph ph-x"></i></button></td>';
    var pricingRow = document.createElement('tr');
    pricingRow.className = 'grn-pricing-row';
    pricingRow.hidden = true;
    pricingRow.innerHTML = '<td colspan="' + LINE_COLUMNS + '"></td>';
    var q = function (sel) { return tr.querySelector(sel); };
    var fields = { batch: q('[data-f="batch"]'), ordered: q('[data-f="ordered"]'), received: q('[data-f="received"]'),
      cost: q('[data-f="cost"]'), expiry: q('[data-f="expiry"]') };
    // noteItemId: the line of the service's note this form line became.
    var line = { uid: uid, tr: tr, pricingRow: pricingRow, fields: fields, item: null, itemBtn: q('[data-act="item"]'),
      pricingBtn: q('[data-act="pricing"]'), subtotal: q('[data-f="subtotal"]'), noteItemId: rec && given(rec.noteItemId) ? String(rec.noteItemId) : '' };
    line.expiryPicker = PellorChrome.datePicker(q('[data-f="expiryBtn"]'), { jump: true, placeholder: 'Select date', format: function (v) { return v; },
      onChange: function (v) { fields.expiry.value = v; fields.expiry.dispatchEvent(new Event('input', { bubbles: true })); } });
    var pricing = rec && rec.pricing && typeof rec.pricing === 'object' ? rec.pricing : {};
    line.panel = PellorGrnPricing.create({ onlineHeading: ONLINE_HEADING, values: valuesOf(pricing) });
    pricingRow.firstChild.appendChild(line.panel.el);
    tr.__line = line;
    $('lineBody').appendChild(tr);
    $('lineBody').appendChild(pricingRow);
    lines.push(line);

    if (rec) {
      if (given(rec.batch)) fields.batch.value = rec.batch;
      if (given(rec.medicineId) || given(rec.itemLabel)) {
        pickItem(line, { medicineId: rec.medicineId, inventoryId: rec.inventoryId, label: rec.itemLabel, strength: rec.strength,
          inStock: !!rec.existing, image: rec.image || null });
      }
      ['ordered', 'received', 'cost'].forEach(function (k) { if (given(rec[k])) fields[k].value = rec[k]; });
      if (given(rec.expiry)) { fields.expiry.value = rec.expiry; line.expiryPicker.set(rec.expiry); }
      setPricingOpen(line, pricing.pricingOpen === true);
    }
    if (!line.item) renderLineItem(line);
    renderSubtotal(line);
    renderPricingDot(line);
    return line;
  }

  // A draft's pricing texts, only those it holds.
  function valuesOf(pricing) {
    var out = {};
    PellorGrnPricing.FIELDS.forEach(function (f) { if (given(pricing[f.key])) out[f.key] = String(pricing[f.key]); });
    return out;
  }

  function removeLine(line) {
    PellorChrome.closeCalendar();
    line.tr.remove();
    line.pricingRow.remove();
    lines.splice(lines.indexOf(line), 1);
  }

  // Used by the restore and by "Resume": a field the draft leaves blank keeps what the form holds.
  function paintDraft(d) {
    painting = true;
    try {
      lines.slice().forEach(removeLine);
      if (given(d.supplier)) setSupplier(d.supplier, d.supplierLabel);
      if (given(d.invoiceRef)) $('invoiceRef').value = d.invoiceRef;
      if (given(d.receivedDate)) setReceivedDate(String(d.receivedDate));
      if (given(d.receivedBy)) $('receivedBy').value = d.receivedBy;
      if (given(d.notes)) $('notes').value = d.notes;
      var ls = listOf(d.lines);
      if (!ls.length) { addLine(null); addLine(null); } else ls.forEach(addLine);
      idempotencyKey = given(d.idempotencyKey) ? String(d.idempotencyKey) : newKey();
      held = d.note && typeof d.note === 'object' && given(d.note.id) ? { id: String(d.note.id), number: text(d.note.grn_number) } : null;
      $('noteBanner').hidden = true;
      if (held) showHeld(); else setBadge('New GRN');
      renderTotals();
    } finally {
      painting = false;
    }
  }

  // ======================================================================
  // Handlers
  // ======================================================================
  function pickItem(line, item) {
    // A line of a draft carries its label alone; the stock list tints its strength.
    var own = ownItems.filter(function (o) { return String(o.medicineId) === String(item.medicineId) && o.label === text(item.label); })[0];
    line.item = { medicineId: item.medicineId, inventoryId: item.inStock ? text(item.inventoryId) : '', label: text(item.label),
      labelHtml: item.labelHtml || (own ? own.labelHtml : ''), strength: text(item.strength), existing: !!item.inStock, image: item.image || null };
    renderLineItem(line);
    scheduleAutosave();
    if (!given(line.fields.batch.value) && given(item.medicineId)) suggestBatch(line, item.medicineId);
  }

  async function suggestBatch(line, medicineId) {
    try {
      pid = pid || await Pellor.ensurePharmacyId();
      var ans = await Pellor.get(pharmacyPath('/inventory/next-batch-number'), { medicine_id: medicineId });
      if (ans && given(ans.batch_number) && !given(line.fields.batch.value)) line.fields.batch.value = String(ans.batch_number);
    } catch (e) { console.warn('create grn: next batch number', e); }
  }

  function openItemSearch(line) {
    PellorItemSearch.open(line.itemBtn, {
      items: ownItems, width: 600, receiving: true,
      emptyHtml: 'No matching item. <a href="item-request.html" target="_blank" rel="noopener">Create it as a new item \u2192</a>',
      onPick: function (item) { pickItem(line, item); },
    });
  }

  function validLines() {
    return lines.filter(function (l) { return l.item && num(l.fields.received.value) > 0 && num(l.fields.cost.value) > 0; });
  }

  function orNull(v) { return given(v) ? String(v).trim() : null; }
  function above0(v) { return num(v) > 0 ? num(v) : null; }

  function itemOf(line) {
    var p = line.panel.values();
    var f = line.fields;
    var size = PellorGrnPricing.units(p.packSize);
    return {
      medicine_id: line.item.medicineId,
      medicine_name: given(line.item.label) ? line.item.label : 'Item',
      quantity_ordered: num(f.ordered.value),
      quantity_received: num(f.received.value),
      unit_cost: num(f.cost.value),
      batch_number: orNull(f.batch.value),
      expiry_date: given(f.expiry.value) ? f.expiry.value : null,
      retail_price: num(p.sellingPrice),
      wholesale_price: above0(p.wsSellingPrice),
      discount_percent: above0(p.discount),
      ws_discount_percent: above0(p.wsDiscount),
      pack_name: orNull(p.packType),
      pack_size: size || 1,
      ws_pack_name: orNull(p.wsPackType),
      ws_pack_size: above0(p.wsPackSize),
      online_price: above0(p.onlineSellingPrice),
      online_pack_name: orNull(p.onlinePackType),
      online_pack_size: above0(p.onlinePackSize),
      online_min_qty: above0(p.onlineMinQty),
      online_discount_percent: above0(p.onlineDiscount),
      storage_location: given(p.location) ? p.location : 'In-store',
    };
  }

  function markLine(line) {
    setPricingOpen(line, true);
    line.tr.scrollIntoView({ block: 'center', behavior: 'smooth' });
    line.tr.classList.add('grn-flag');
    setTimeout(function () { line.tr.classList.remove('grn-flag'); }, MARK_MS);
  }

  // The first reason this form cannot be submitted, or null.
  function firstProblem(valid) {
    if (!given($('supplier').value)) return 'Choose the supplier this delivery came from';
    if (!given($('invoiceRef').value)) return 'Enter the supplier invoice / delivery note number';
    if (!given($('receivedDate').value)) return 'Please set the date received';
    if (!valid.length) return 'Add at least one item with quantity received and unit cost';
    return null;
  }

  function optimisticCreate(body) {
    return {
      id: placeholderId(false), grn_number: null, status: 'pending', _pending: true,
      items: body.items.map(function (i) { return Object.assign({}, i, { id: placeholderId(true) }); }),
    };
  }

  function seedCounterMirror(note) {
    var DB = window.PellorDesktopDB;
    if (!DB || typeof DB.addLocalPosBatch !== 'function') return;
    listOf(note.items).forEach(function (it) {
      DB.addLocalPosBatch(pid, { inventory_id: it.id, medicine_id: it.medicine_id, brand_name: it.medicine_name, quantity: it.quantity_received,
        expiry_date: it.expiry_date, price_retail: it.retail_price });
    });
  }

  // What names a line's medicine; every other field the form sends a line save can change.
  var LINE_NAMES = ['medicine_id', 'medicine_name'];

  function sameValue(had, want) {
    var blankHad = had === null || had === undefined || String(had).trim() === '';
    var blankWant = want === null || want === undefined || String(want).trim() === '';
    if (blankHad || blankWant) return blankHad === blankWant;
    if (typeof want === 'number') return Number(had) === want;
    return String(had).trim() === String(want).trim();
  }

  function refusal(message) { return Object.assign(new Error(message), { refused: true }); }

  // A change the service turned down (not a passing failure) leaves the note as it is.
  async function lineStep(run) {
    try { return await run(); } catch (e) {
      if (e && e.status >= 400 && e.status < 500) {
        throw refusal(noteName(held.number) + ' cannot take these changes: ' + String(e.message || 'refused').replace(/\.\s*$/, ''));
      }
      throw e;
    }
  }

  // The note just made: each valid line became its line, in order. Kept with
  // the form, so a submit stopped half-way continues this note.
  function adoptNote(note, valid) {
    held = { id: String(note.id), number: text(note.grn_number) };
    listOf(note.items).forEach(function (it, i) { if (valid[i]) valid[i].noteItemId = String(it.id); });
    saveLocal(collect());
  }

  // A saved copy or a write left in the queue is no ground to continue on.
  function unanswered(ans) {
    return !!Number(window.__pellorCloudDownAt) || !ans || typeof ans !== 'object' || !!ans._pending || !!ans._optimistic;
  }

  // Each form line's note line: the one it became, else a line of the same
  // medicine that no form line holds (an addition whose answer never came
  // back). Another medicine on a line is a line taken away and one added.
  function matchLines(valid, items) {
    var taken = {};
    var medicine = function (line) { return String(itemOf(line).medicine_id); };
    var found = valid.map(function (line) {
      var it = items.filter(function (x) { return line.noteItemId && String(x.id) === line.noteItemId; })[0];
      if (!it || taken[it.id] || String(it.medicine_id) !== medicine(line)) return null;
      taken[it.id] = true;
      return it;
    });
    return found.map(function (it, i) {
      if (it) return it;
      var spare = items.filter(function (x) { return !taken[x.id] && String(x.medicine_id) === medicine(valid[i]); })[0];
      if (spare) taken[spare.id] = true;
      return spare || null;
    });
  }

  // The service already holds this delivery's note, not finished. The form
  // may have changed since (a recount, a price, a batch, a line added or
  // taken away): the note is brought to the form's lines through the same
  // line saves as Receiving history before it is checked. Answers the note
  // as it then stands.
  async function continueNote(valid) {
    var name = noteName(held.number);
    var base = pharmacyPath('/grn/' + enc(held.id));
    var offline = name + ' can only be continued while the service answers \u2014 Submit again once you\u2019re back online.';
    var now;
    try { now = await Pellor.get(base); } catch (e) {
      if (e && e.status === 404) throw refusal(name + ' is no longer at the service');
      throw e;
    }
    if (unanswered(now)) throw new Error(offline);
    if (isFinished(now)) throw refusal(name + ' is already ' + now.status + ' \u2014 it was finished in Receiving history');
    setBadge(text(now.grn_number) || name, false);
    var items = listOf(now.items);
    var matched = matchLines(valid, items);
    var kept = {};
    var added = [];
    // Each step answers the whole note; a removal may answer nothing.
    var step = async function (run, goneId) {
      var ans = await lineStep(run);
      if (ans === null && goneId !== undefined && !Number(window.__pellorCloudDownAt)) {
        now = Object.assign({}, now, { items: listOf(now.items).filter(function (x) { return String(x.id) !== goneId; }) });
        return;
      }
      if (unanswered(ans)) throw new Error(offline);
      now = ans;
    };
    for (var i = 0; i < valid.length; i++) {
      var line = valid[i];
      var want = itemOf(line);
      var it = matched[i];
      if (!it) { added.push(line); continue; }
      kept[it.id] = true;
      line.noteItemId = String(it.id);
      var changed = Object.keys(want).filter(function (k) { return LINE_NAMES.indexOf(k) < 0 && !sameValue(it[k], want[k]); });
      if (!changed.length) continue;
      var itemPath = base + '/items/' + enc(it.id);
      // A checked line is counted and closed: it opens again for the recount.
      if (it.is_checked) await step(function () { return Pellor.patch(itemPath + '/check', { is_checked: false }); });
      for (var c = 0; c < changed.length; c++) {
        var body = {};
        body[changed[c]] = want[changed[c]];
        await step(function () { return Pellor.patch(itemPath, body); });
      }
    }
    for (var a = 0; a < added.length; a++) {
      var known = listOf(now.items).map(function (x) { return String(x.id); });
      await step(function () { return Pellor.post(base + '/items', itemOf(added[a])); });
      var fresh = listOf(now.items).filter(function (x) { return known.indexOf(String(x.id)) < 0; })[0];
      added[a].noteItemId = fresh ? String(fresh.id) : '';
      saveLocal(collect());
    }
    var gone = items.filter(function (x) { return !kept[x.id]; });
    for (var g = 0; g < gone.length; g++) {
      await step(function () { return Pellor.delete(base + '/items/' + enc(gone[g].id)); }, String(gone[g].id));
    }
    saveLocal(collect());
    return now;
  }

  // The delivery is in: nothing of it is saved again, and a later delivery gets a key of its own.
  function finishDrafts() {
    finished = true;
    held = null;
    $('noteBanner').hidden = true;
    clearTimeout(autosaveTimer);
    removeLocal();
    if (draftId) { deleteServiceDraft(draftId); draftId = ''; }
    idempotencyKey = newKey();
  }

  async function submit(ev) {
    ev.preventDefault();
    if (submitting || finished) return;
    var valid = validLines();
    var problem = firstProblem(valid);
    if (problem) { showToast(problem, true); return; }
    var unpriced = valid.filter(function (l) { return !(num(l.panel.values().sellingPrice) > 0); })[0];
    if (unpriced) {
      showToast('Set a retail selling price on line ' + (lines.indexOf(unpriced) + 1) + ' \u2014 open Pricing. Received stock with no price cannot be sold', true);
      markLine(unpriced);
      return;
    }
    submitting = true;
    Pellor.setButtonLoading($('submitBtn'), true, 'Submitting\u2026');
    $('saveDraftBtn').disabled = true;
    // The key must outlive this page should the submit stop half-way.
    clearTimeout(autosaveTimer);
    saveLocal(collect());
    var body = {
      supplier_id: $('supplier').value, invoice_number: orNull($('invoiceRef').value), received_date: $('receivedDate').value,
      received_by_name: orNull($('receivedBy').value), items: valid.map(itemOf),
    };
    var n = valid.length;
    try {
      var note;
      var queued = false;
      if (held) {
        note = await continueNote(valid);
      } else {
        try {
          note = await Pellor.post(pharmacyPath('/grn'), body, {
            queueableOffline: true, entityKind: 'grn_create', describe: 'GRN receiving ' + n + ' item(s)', idempotencyKey: idempotencyKey,
            optimisticResponse: function () { return optimisticCreate(body); },
          });
        } catch (e) {
          // Refused outright: no note was made, so a corrected form may try again under a new key.
          if (e && e.status >= 400 && e.status < 500) idempotencyKey = newKey();
          throw e;
        }
        queued = !!(note && note._pending);
        setBadge(note && given(note.grn_number) ? String(note.grn_number) : 'Pending sync', !(note && given(note.grn_number)));
        if (!queued) adoptNote(note, valid);
      }
      var gid = note.id;
      var base = pharmacyPath('/grn/' + enc(gid));
      var pending = function () { return { id: gid, _pending: true }; };
      var items = listOf(note.items);
      for (var i = 0; i < items.length; i++) {
        await Pellor.patch(base + '/items/' + enc(items[i].id) + '/check', { is_checked: true }, {
          queueableOffline: true, entityKind: 'grn_check', describe: 'Check GRN line', optimisticResponse: pending,
        });
      }
      var verified = await Pellor.post(base + '/verify', null, {
        queueableOffline: true, entityKind: 'grn_verify', describe: 'Verify GRN (updates stock)', optimisticResponse: pending,
      });
      if (verified && verified._pending) seedCounterMirror(note);
      finishDrafts();
      try {
        await Pellor.post(base + '/post', null, { queueableOffline: true, entityKind: 'grn_post', describe: 'Post GRN', optimisticResponse: pending });
      } catch (e) { console.warn('create grn: post (owner only)', e); }
      showToast(queued ? 'GRN saved offline \u2014 ' + n + ' item(s) will be added to inventory once it syncs'
        : note.grn_number + ' submitted \u2014 ' + n + ' item(s) added to inventory');
      setTimeout(function () { window.location.href = 'inventory.html'; }, LEAVE_MS);
    } catch (e) {
      showToast((e && e.message) || 'Could not submit GRN', true);
      if (!finished && held && e && e.refused) {
        setBadge(noteName(held.number) + ' \u00b7 not finished', true);
        noteBanner(e.message + '. Start a fresh note to record this delivery as a GRN of its own.', true);
      } else if (!finished) showHeld();
    } finally {
      submitting = false;
      Pellor.setButtonLoading($('submitBtn'), false);
      // A delivery sent stays sent: this form cannot send it again.
      $('submitBtn').disabled = finished;
      $('saveDraftBtn').disabled = finished;
    }
  }

  async function saveDraftNow() {
    var rec = collect();
    if (isEmpty(rec)) { showToast('Nothing to save yet'); return; }
    clearTimeout(autosaveTimer);
    saveLocal(rec);
    Pellor.setButtonLoading($('saveDraftBtn'), true, 'Saving\u2026');
    var ok = await syncDraftToBackend(rec);
    Pellor.setButtonLoading($('saveDraftBtn'), false);
    showToast(ok ? 'Draft saved \u2014 find it anytime under "Saved drafts"' : 'Saved on this device \u2014 will sync to your account once back online');
  }

  function printGrn() {
    PellorDoc.print(PellorGrnPrint.formDocument({
      number: $('grnBadge').textContent, receivedDate: $('receivedDate').value, invoiceRef: $('invoiceRef').value,
      pharmacyName: letterhead && letterhead.name, receivedBy: $('receivedBy').value,
      supplierName: $('supplier').value ? $('supplier').options[$('supplier').selectedIndex].text : '', notes: $('notes').value,
      lines: lines.map(function (l) {
        return { label: l.item ? l.item.label : '', batch: l.fields.batch.value, expiry: l.fields.expiry.value, ordered: l.fields.ordered.value,
          received: l.fields.received.value, cost: l.fields.cost.value };
      }),
    }));
  }

  // ---- saved drafts -------------------------------------------------------------------------
  var draftRows = [];
  function draftsBody(html) { $('draftsBody').innerHTML = html; }
  function draftsNote(message) { draftsBody('<div class="stk-muted">' + esc(message) + '</div>'); }
  function renderDraftRows() {
    if (!draftRows.length) { draftsNote('No saved drafts yet \u2014 start filling in a GRN and it saves here automatically.'); return; }
    draftsBody(draftRows.map(function (d, i) {
      var title = (given(d.supplier_name) ? d.supplier_name : 'No supplier yet') + (given(d.invoice_number) ? ' \u00b7 Invoice ' + d.invoice_number : '');
      var count = num(d.line_count);
      var sub = (count === 1 ? '1 line' : count + ' lines') + ' \u00b7 saved ' + Pellor.timeAgo(d.updated_at);
      return '<div class="cg-draft"><div class="cg-draft-text"><b>' + esc(title) + '</b><span>' + esc(sub) + '</span></div>' +
        '<button type="button" class="stk-btn-ghost" data-resume="' + i + '">Resume</button>' +
        '<button type="button" class="stk-btn-ghost cg-discard" data-discard="' + i + '">Discard</button></div>';
    }).join(''));
  }
  function closeDrafts() { $('draftsDlg').classList.remove('open'); }
  async function openDrafts() {
    $('draftsDlg').classList.add('open');
    draftsNote('Loading\u2026');
    if (!pid) { draftsNote('Still loading pharmacy data \u2014 try again in a moment.'); return; }
    try {
      draftRows = listOf(await Pellor.get(pharmacyPath('/grn-drafts')));
    } catch (e) {
      console.warn('create grn: drafts', e);
      draftsNote('Could not load saved drafts. Please try again.');
      return;
    }
    renderDraftRows();
  }
  async function resumeDraft(d) {
    var ans;
    try { ans = await Pellor.get(pharmacyPath('/grn-drafts/' + enc(d.id))); } catch (e) {
      console.warn('create grn: resume', e);
      showToast('Could not resume that draft. Please try again.', true);
      return;
    }
    clearTimeout(autosaveTimer);
    var serverId = String(ans && ans.id !== undefined && ans.id !== null ? ans.id : d.id);
    var payload = Object.assign({}, ans && ans.payload && typeof ans.payload === 'object' ? ans.payload : {}, { serverId: serverId });
    var note = await lookUpNote(payload);
    if (isFinished(note)) {
      dropFinished(payload, note);
      draftRows = draftRows.filter(function (x) { return x !== d; });
      closeDrafts();
      return;
    }
    if (note === null) payload = withoutNote(payload);
    draftId = serverId;
    paintDraft(payload);
    saveLocal(collect());
    closeDrafts();
    showToast('Draft resumed');
  }
  async function discardDraft(d) {
    try { await Pellor.delete(pharmacyPath('/grn-drafts/' + enc(d.id))); } catch (e) {
      console.warn('create grn: discard', e);
      showToast('Could not discard that draft. Please try again.', true);
      return;
    }
    draftRows = draftRows.filter(function (x) { return x !== d; });
    if (String(d.id) === draftId) draftId = '';
    renderDraftRows();
    refreshDraftsBadge();
  }

  // ---- attachments (listed only) ----------------------------------------------------------------
  function renderAttachments() {
    $('attachList').innerHTML = attachments.map(function (name, i) {
      return '<span class="cg-chip"><i class="ph ph-paperclip" aria-hidden="true"></i><span>' + esc(name) + '</span>' +
        '<button type="button" data-unattach="' + i + '" aria-label="Remove">\u00d7</button></span>';
    }).join('');
  }
  function addFiles(files) {
    Array.prototype.forEach.call(files || [], function (f) { if (f && ATTACH_TYPES.test(f.name)) attachments.push(f.name); });
    renderAttachments();
  }

  // ---- wiring -------------------------------------------------------------------------------------
  var supplierMenu = PellorChrome.customSelect($('supplier'), { minWidth: 200, filter: 'auto', greyEmpty: true, emptyText: NO_SUPPLIERS });
  var receivedPicker = PellorChrome.datePicker($('receivedDateBtn'), { jump: true, placeholder: 'Select date', format: function (v) { return v; },
    onChange: function (v) { $('receivedDate').value = v; $('receivedDate').dispatchEvent(new Event('input', { bubbles: true })); } });

  var form = $('grnForm');
  form.addEventListener('input', function (ev) {
    var tr = ev.target.closest('tr.grn-line, tr.grn-pricing-row');
    var line = tr ? (tr.__line || (tr.previousSibling && tr.previousSibling.__line)) : null;
    if (line) { renderSubtotal(line); renderPricingDot(line); renderTotals(); }
    scheduleAutosave();
  });
  // Picks in the choice menus (their lists live outside the form) reach the native selects here.
  form.addEventListener('change', function (ev) {
    if (ev.target.tagName !== 'SELECT') return;
    var tr = ev.target.closest('tr.grn-pricing-row');
    if (tr && tr.previousSibling && tr.previousSibling.__line) renderPricingDot(tr.previousSibling.__line);
    scheduleAutosave();
  });
  form.addEventListener('submit', submit);
  $('lineBody').addEventListener('click', function (ev) {
    var act = ev.target.closest('[data-act]');
    var tr = act && act.closest('tr.grn-line');
    if (!tr) return;
    var line = tr.__line;
    var what = act.getAttribute('data-act');
    if (what === 'item') openItemSearch(line);
    else if (what === 'pricing') { setPricingOpen(line, line.pricingRow.hidden); scheduleAutosave(); }
    else if (what === 'remove') { removeLine(line); renderTotals(); scheduleAutosave(); }
  });
  $('addLineBtn').addEventListener('click', function () { addLine(null); renderTotals(); scheduleAutosave(); });
  $('saveDraftBtn').addEventListener('click', saveDraftNow);
  $('printBtn').addEventListener('click', printGrn);
  $('draftsBtn').addEventListener('click', openDrafts);
  $('draftsClose').addEventListener('click', closeDrafts);
  $('draftsDlg').addEventListener('click', function (ev) {
    if (ev.target === $('draftsDlg')) { closeDrafts(); return; }
    var r = ev.target.closest('[data-resume]');
    var x = ev.target.closest('[data-discard]');
    if (r) resumeDraft(draftRows[Number(r.getAttribute('data-resume'))]);
    else if (x) discardDraft(draftRows[Number(x.getAttribute('data-discard'))]);
  });
  $('noteBanner').addEventListener('click', function (ev) {
    if (ev.target.closest('#freshNoteBtn')) startFreshNote();
  });
  $('restoreBanner').addEventListener('click', function (ev) {
    if (!ev.target.closest('#discardDraftBtn')) return;
    finished = true;
    removeLocal();
    window.location.reload();
  });
  $('attachInput').addEventListener('change', function () { addFiles($('attachInput').files); $('attachInput').value = ''; });
  $('dropZone').addEventListener('dragover', function (ev) { ev.preventDefault(); $('dropZone').classList.add('over'); });
  $('dropZone').addEventListener('dragleave', function () { $('dropZone').classList.remove('over'); });
  $('dropZone').addEventListener('drop', function (ev) {
    ev.preventDefault();
    $('dropZone').classList.remove('over');
    addFiles(ev.dataTransfer && ev.dataTransfer.files);
  });
  $('attachList').addEventListener('click', function (ev) {
    var b = ev.target.closest('[data-unattach]');
    if (!b) return;
    attachments.splice(Number(b.getAttribute('data-unattach')), 1);
    renderAttachments();
  });
  PellorCalculator.mount({ onNoResult: function () { showToast('That calculation has no result', true); } });

  // ======================================================================
  // Start
  // ======================================================================
  setReceivedDate(localToday());
  setBadge('New GRN');
  addLine(null);
  addLine(null);
  renderTotals();
  var user = Pellor.getUser() || {};
  $('receivedBy').value = given(user.full_name) ? String(user.full_name) : '';
  loadLetterhead();
  window.__createGrnReady = loadReferences();
})();
