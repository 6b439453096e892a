(function () {
  'use strict';

  // ======================================================================
  // State
  // ======================================================================
  var STATUS_NAMES = ['draft', 'sent', 'accepted', 'completed', 'returned', 'cancelled'];
  var ACTIONS = {
    send: { label: 'Send', busy: 'Sending…', done: 'Transfer sent', describe: 'Transfer sent', status: 'sent' },
    accept: { label: 'Accept into stock', busy: 'Accepting…', done: 'Accepted into your stock', describe: 'Transfer accepted', status: 'accepted' },
    complete: { label: 'Mark complete', busy: 'Completing…', done: 'Marked complete', describe: 'Transfer completed', status: 'completed' },
    resend: { label: 'Resend', busy: 'Resending…', done: 'Transfer resent', describe: 'Transfer resent', status: 'sent' },
    cancel: { label: 'Cancel transfer', busy: 'Cancelling…', done: 'Transfer cancelled', describe: 'Transfer cancelled', status: 'cancelled' },
    return: { label: 'Return', busy: 'Returning…', done: 'Transfer returned to sender', describe: 'Transfer returned', status: 'returned' },
  };
  var EMPTY_HINT = 'Stock you send or receive from another pharmacy will be listed here.';
  var PHARMACY_LIMIT = 20;
  var PICKER_LIMIT = 30;

  var outgoing = [];
  var incoming = [];
  var transfers = []; // both lists merged, newest first; each carries _dir and _other
  var listShown = false;
  var listTab = 'all';
  var listStatus = '';
  var listTerm = '';
  var names = {}; // pharmacy id -> {name, city, region}
  var nameFlights = {};
  var medicines = {}; // medicine id -> promise of the catalogue record
  var ownBatches = []; // in-stock batches of this pharmacy
  var openId = null;
  var busy = false;
  var letterhead = null;
  var pharmacyId = null;

  var form = null; // { mode, receiver, lines, invoice, editId }
  var invoices = null; // the transferable invoices of this opening, null until loaded
  var invoiceFlight = null;
  var priceFor = null; // { line, pack }

  var S = window.PellorStock;
  var esc = Pellor.escapeHtml;
  var $ = function (id) { return document.getElementById(id); };

  Pellor.requireAuth();
  Pellor.requirePermission('inventory_edit').catch(function (e) { console.warn('transfer: access', e); });
  var frame = PellorChrome.mount({ title: 'Transfer', back: { href: 'inventory.html', label: 'Inventory' } });
  var showToast = window.showToast = PellorChrome.makeToast({ ms: 3200, errorForm: true });

  frame.actions.innerHTML =
    '<div class="tf-search" id="listSearch"><input type="search" id="listSearchInput" placeholder="Transfer no., pharmacy, item…" aria-label="Search transfers" autocomplete="off">' +
    '<button type="button" class="pk-icon-btn" id="listSearchToggle" title="Search" aria-label="Search"><i class="ph ph-magnifying-glass"></i></button></div>' +
    '<button type="button" class="pk-btn tf-new-btn" id="newBtn"><i class="ph ph-plus"></i>New Transfer</button>';

  var given = S.given, num = S.num, text = S.text, listOf = S.listOf;
  function grouped(n) { return Pellor.fmtNumber(num(n)); }
  function sameId(a, b) { return given(a) && given(b) && String(a) === String(b); }
  function orDash(v) { return given(v) && String(v).trim() !== '' ? String(v) : '—'; }
  function trimmedOrNull(v) { var s = text(v).trim(); return s === '' ? null : s; }
  function capital(s) { s = text(s); return s.charAt(0).toUpperCase() + s.slice(1); }
  function money(n) { return Pellor.fmtMoney(num(n)); }
  // A timestamp is shown on this computer's calendar; a bare date is that day.
  function dayText(v) {
    var d = S.dayOf(v);
    return d ? Pellor.fmtDay(d) : '—';
  }
  function pidPath() { return '/pharmacies/' + encodeURIComponent(pharmacyId); }
  function transferPath(id) { return '/transfer/' + encodeURIComponent(String(id)); }
  function isInvoice(t) { return t && t.method === 'invoice'; }
  function units(t) { return listOf(t.items).reduce(function (s, l) { return s + num(l.quantity); }, 0); }
  function nameOf(pid) { var n = names[pid]; return n && given(n.name) ? String(n.name) : '—'; }
  function findTransfer(id) { return transfers.filter(function (t) { return sameId(t.id, id); })[0] || null; }
  function errorText(e, fallback) { return (e && e.message) || fallback; }

  // ======================================================================
  // Data loading
  // ======================================================================
  function mark(list, dir) {
    return listOf(list).map(function (t) {
      t._dir = dir;
      t._other = dir === 'outgoing' ? t.receiver_pharmacy_id : t.sender_pharmacy_id;
      return t;
    });
  }

  function merge() {
    transfers = outgoing.concat(incoming).sort(function (a, b) {
      return (Date.parse(b.created_at) || 0) - (Date.parse(a.created_at) || 0);
    });
  }

  async function loadList() {
    try {
      pharmacyId = await Pellor.ensurePharmacyId();
      var base = pidPath() + '/transfer';
      var r = await Promise.all([Pellor.get(base, { direction: 'outgoing' }), Pellor.get(base, { direction: 'incoming' })]);
      outgoing = mark(r[0], 'outgoing');
      incoming = mark(r[1], 'incoming');
      merge();
      await resolveNames();
      listShown = true;
      renderList();
      return true;
    } catch (e) {
      console.warn('transfer: list', e);
      if (!listShown) $('tfBody').innerHTML = '<tr><td colspan="7" class="tf-message error">Could not load transfers. Please refresh.</td></tr>';
      return false;
    }
  }

  function resolveName(pid) {
    if (!given(pid) || names[pid]) return Promise.resolve();
    if (nameFlights[pid]) return nameFlights[pid];
    nameFlights[pid] = Pellor.get('/pharmacies/' + encodeURIComponent(pid) + '/public').then(function (p) {
      p = p && typeof p === 'object' ? p : {};
      names[pid] = { name: given(p.name) ? p.name : 'Unknown pharmacy', city: p.city, region: p.region };
    }, function () {
      names[pid] = { name: 'Unknown pharmacy' };
    }).then(function () { delete nameFlights[pid]; });
    return nameFlights[pid];
  }

  function resolveNames() {
    var ids = {};
    transfers.forEach(function (t) { if (given(t._other) && !sameId(t._other, pharmacyId)) ids[t._other] = true; });
    return Promise.all(Object.keys(ids).map(resolveName));
  }

  function loadPharmacy() {
    return PellorDoc.loadLetterhead().then(function (got) {
      if (got) letterhead = got.letterhead;
    }, function (e) { console.warn('transfer: pharmacy', e); });
  }

  // The item picker's list: every batch with stock, named from the summary's medicine.
  function loadOwnBatches() {
    return Pellor.ensurePharmacyId().then(function (pid) {
      var base = '/pharmacies/' + encodeURIComponent(pid);
      return Promise.all([Pellor.get(base + '/inventory/summary'), Pellor.get(base + '/inventory')]);
    }).then(function (r) {
      var meds = {};
      listOf(r[0]).forEach(function (e) {
        var id = given(e.medicine_id) ? e.medicine_id : e.medicine && e.medicine.id;
        if (given(id) && e.medicine) meds[id] = e.medicine;
      });
      ownBatches = listOf(r[1]).filter(function (b) { return given(b.id) && num(b.quantity) > 0; }).map(function (b) {
        var med = meds[b.medicine_id] || (b.medicine && typeof b.medicine === 'object' ? b.medicine : null);
        return {
          id: String(b.id), medicineId: b.medicine_id, label: med ? Pellor.medicineLabel(med) || 'Unknown item' : 'Unknown item',
          labelHtml: med ? Pellor.medicineLabelHtml(med) || 'Unknown item' : 'Unknown item', image: med ? S.imageOf(med) : null,
          quantity: num(b.quantity), batch: text(b.batch_number), expiry: text(b.expiry_date), cost: num(b.buying_price),
        };
      });
      // A picker already open is filled where it stands, with what was
      // typed in it: drawing the lines again would shut it.
      if (isOpen('form')) {
        Array.prototype.forEach.call($('lineBody').querySelectorAll('.tf-pop.open'), function (pop) {
          renderItems(Number(pop.getAttribute('data-pop')));
        });
      }
    }, function (e) { console.warn('transfer: own stock', e); });
  }

  function medicineOf(id) {
    if (!given(id)) return Promise.resolve(null);
    if (!medicines[id]) {
      medicines[id] = Pellor.get('/medicines/' + encodeURIComponent(id)).then(function (m) { return m && typeof m === 'object' ? m : null; },
        function () { return null; });
    }
    return medicines[id];
  }

  // ======================================================================
  // Rendering: figures and the list
  // ======================================================================
  function renderFigures() {
    $('figOut').textContent = String(outgoing.length);
    $('figIn').textContent = String(incoming.length);
    $('figWait').textContent = String(incoming.filter(function (t) { return t.status === 'sent'; }).length +
      outgoing.filter(function (t) { return t.status === 'returned'; }).length);
    $('figDone').textContent = String(transfers.filter(function (t) { return t.status === 'completed'; }).length);
  }

  function shownTransfers() {
    var term = listTerm.trim().toLowerCase();
    return transfers.filter(function (t) {
      if (listTab !== 'all' && t._dir !== listTab) return false;
      if (listStatus && t.status !== listStatus) return false;
      if (!term) return true;
      return [t.transfer_number, names[t._other] && names[t._other].name].concat(listOf(t.items).map(function (l) { return l.medicine_name; }))
        .some(function (f) { return text(f).toLowerCase().indexOf(term) >= 0; });
    });
  }

  function pillHtml(t) {
    var st = text(t.status).toLowerCase();
    return '<span class="tf-pill ' + (STATUS_NAMES.indexOf(st) >= 0 ? st : '') + '">' + esc(st || '—') + '</span>';
  }
  function dirHtml(t) {
    return t._dir === 'outgoing' ? '<span class="tf-dir outgoing"><i class="ph ph-arrow-up-right"></i>Outgoing</span>'
      : '<span class="tf-dir incoming"><i class="ph ph-arrow-down-left"></i>Incoming</span>';
  }

  function rowHtml(t) {
    return '<tr class="tf-row" data-id="' + esc(t.id) + '">' +
      '<td class="tf-no">' + esc(orDash(t.transfer_number)) + '</td>' +
      '<td>' + esc(dayText(t.created_at)) + '</td>' +
      '<td>' + dirHtml(t) + '</td>' +
      '<td class="tf-other">' + esc(nameOf(t._other)) + '</td>' +
      '<td class="num">' + esc(grouped(listOf(t.items).length)) + '</td>' +
      '<td class="num">' + esc(grouped(units(t))) + '</td>' +
      '<td>' + pillHtml(t) + '</td></tr>';
  }

  function renderList() {
    renderFigures();
    var rows = shownTransfers();
    if (!rows.length) {
      $('tfBody').innerHTML = '<tr><td colspan="7"><div class="tf-empty"><div class="tf-empty-badge"><i class="ph ph-arrows-left-right"></i></div>' +
        '<h3>' + esc(transfers.length ? 'No transfers match this filter' : 'No transfers yet') + '</h3><p>' + esc(EMPTY_HINT) + '</p></div></td></tr>';
      return;
    }
    $('tfBody').innerHTML = rows.map(rowHtml).join('');
  }

  // ======================================================================
  // Rendering: the transfer panel
  // ======================================================================
  // The first rule that holds gives the buttons and the hint.
  function actionsFor(t) {
    var out = t._dir === 'outgoing';
    var s = t.status;
    if (out && s === 'draft') {
      return { buttons: isInvoice(t) ? ['send', 'cancel', 'delete'] : ['send', 'cancel', 'delete', 'edit'],
        hint: 'Still a draft — nothing has left your stock yet.' };
    }
    if (out && s === 'sent') return { buttons: [], hint: 'Waiting for ' + nameOf(t._other) + ' to accept or return this delivery.' };
    if (out && s === 'returned') {
      return { buttons: ['resend', 'delete'],
        hint: given(t.general_return_comment) ? 'Returned: ' + t.general_return_comment : 'Returned by the receiving pharmacy.' };
    }
    if (!out && s === 'sent' && isInvoice(t)) {
      return { buttons: [], hint: 'This shipment is linked to a wholesale invoice — receive it as a GRN under Stock → GRN, not here. It closes automatically once verified.' };
    }
    if (!out && s === 'sent') return { buttons: ['accept', 'return'], hint: 'Accepting adds this stock to your inventory at the sender\u2019s cost.' };
    if (!out && s === 'accepted') return { buttons: ['complete'], hint: 'In your stock — mark complete once you\u2019re done reconciling it.' };
    if (s === 'completed') return { buttons: [], hint: 'Completed.' };
    if (s === 'cancelled') return { buttons: [], hint: 'Cancelled.' };
    return { buttons: [], hint: '' };
  }

  function canPrice(t) { return t._dir === 'incoming' && (t.status === 'accepted' || t.status === 'completed'); }

  function buttonHtml(kind, t) {
    var label = ACTIONS[kind] ? ACTIONS[kind].label : { delete: 'Delete', edit: 'Edit', grn: 'Create GRN', print: 'Print' }[kind];
    var primary = kind === 'send' || kind === 'accept' || kind === 'complete' || kind === 'resend';
    var icon = { print: 'ph-printer', edit: 'ph-pencil-simple', delete: 'ph-trash', grn: 'ph-truck' }[kind];
    return '<button type="button" class="' + (primary ? 'pk-btn' : 'stk-btn-ghost') + '" data-act="' + kind + '">' +
      (icon ? '<i class="ph ' + icon + '"></i>' : '') + esc(label) + '</button>';
  }

  function kv(label, value) {
    return '<div class="tf-kv"><small>' + esc(label) + '</small><b>' + esc(value) + '</b></div>';
  }

  function lineName(line) {
    var cached = line._med;
    if (cached) {
      var img = S.imageOf(cached);
      return '<div class="tf-item">' + (img ? '<img src="' + esc(img) + '" alt="">' : '') + '<span>' + Pellor.medicineLabelHtml(cached) + '</span></div>';
    }
    return '<div class="tf-item"><span>' + esc(orDash(line.medicine_name)) + '</span></div>';
  }

  function renderPanel() {
    var t = findTransfer(openId);
    if (!t) return;
    var out = t._dir === 'outgoing';
    var other = nameOf(t._other);
    $('panelNo').textContent = orDash(t.transfer_number);
    $('panelPill').innerHTML = pillHtml(t);
    $('panelDir').innerHTML = dirHtml(t);
    $('panelRoute').innerHTML = kv('From', out ? 'This pharmacy' : other) + kv('To', out ? other : 'This pharmacy') +
      kv('Created', dayText(t.created_at)) + kv('Delivery method', orDash(t.delivery_method)) + kv('Driver', orDash(t.driver_name)) +
      kv('Vehicle', orDash(t.vehicle_number));
    $('panelNotes').innerHTML = given(t.notes) ? '<div class="tf-notes"><h4>Notes</h4><p>' + esc(t.notes) + '</p></div>' : '';

    var pricing = canPrice(t);
    var lines = listOf(t.items);
    var head = '<thead><tr><th>Item</th><th>Batch</th><th>Expiry</th><th class="num">Qty</th><th class="num">Unit cost</th><th class="num">Subtotal</th>' +
      (pricing ? '<th>Selling price</th>' : '') + '</tr></thead>';
    var body = lines.map(function (l, i) {
      return '<tr><td>' + lineName(l) + '</td><td class="tf-nowrap">' + esc(orDash(l.batch_number)) + '</td><td class="tf-nowrap">' +
        esc(given(l.expiry_date) ? dayText(l.expiry_date) : '—') + '</td>' +
        '<td class="num">' + esc(grouped(l.quantity)) + '</td><td class="num">' + esc(Pellor.fmtMoney(l.unit_cost)) + '</td>' +
        '<td class="num">' + esc(Pellor.fmtMoney(num(l.quantity) * num(l.unit_cost))) + '</td>' +
        (pricing ? '<td>' + (given(l.medicine_id) ? '<button type="button" class="tf-link" data-price="' + i + '">Set price</button>'
          : '<span class="tf-muted">No catalog link</span>') + '</td>' : '') + '</tr>';
    }).join('');
    $('panelItems').innerHTML = head + '<tbody>' + (body || '<tr><td colspan="7" class="tf-message">No lines</td></tr>') + '</tbody>';
    var value = lines.reduce(function (s, l) { return s + num(l.quantity) * num(l.unit_cost); }, 0);
    $('panelTotals').innerHTML = kv('Line items', grouped(lines.length)) + kv('Total quantity', grouped(units(t))) + kv('Total value', Pellor.fmtMoney(value));

    var a = actionsFor(t);
    var buttons = a.buttons.slice();
    if (t._dir === 'incoming' && !isInvoice(t) && (t.status === 'accepted' || t.status === 'completed')) buttons.push('grn');
    buttons.push('print');
    $('panelHint').textContent = a.hint;
    $('panelActions').innerHTML = buttons.map(function (k) { return buttonHtml(k, t); }).join('');
    lines.forEach(function (l) {
      if (l._med || !given(l.medicine_id)) return;
      medicineOf(l.medicine_id).then(function (m) {
        if (!m) return;
        Object.defineProperty(l, '_med', { value: m, enumerable: false, configurable: true });
        if (sameId(openId, t.id)) paintLineName(t, l);
      });
    });
  }

  // A name that comes in later is written into its own line alone: the
  // panel's buttons stay the ones a tap may already be landing on.
  function paintLineName(t, l) {
    var i = listOf(t.items).indexOf(l);
    var row = i < 0 ? null : $('panelItems').querySelectorAll('tbody tr')[i];
    if (row && row.cells[0]) row.cells[0].innerHTML = lineName(l);
  }

  // ======================================================================
  // Layers
  // ======================================================================
  function isOpen(id) { return $(id).classList.contains('open'); }
  function layersChanged() {
    var over = isOpen('panel') || isOpen('form');
    $('backdrop').classList.toggle('open', over);
    document.documentElement.classList.toggle('tf-over-shown', over);
    document.documentElement.classList.toggle('pk-scroll-lock', over || !!document.querySelector('.stk-dlg.open'));
  }
  function openLayer(id) { $(id).classList.add('open'); layersChanged(); }
  function closeLayer(id) { $(id).classList.remove('open'); layersChanged(); }

  function openTransfer(id) {
    openId = id;
    closeLayer('form');
    renderPanel();
    openLayer('panel');
  }
  function closePanel() { openId = null; closeLayer('panel'); }

  // ======================================================================
  // Handlers: the panel's actions
  // ======================================================================
  // An answer replaces the transfer where it stands, keeping its side; what
  // the answer does not carry stays as it was.
  function replaceTransfer(old, answer) {
    if (!answer || typeof answer !== 'object') return old;
    var keepItems = old.items;
    Object.keys(answer).forEach(function (k) { if (answer[k] !== undefined) old[k] = answer[k]; });
    if (!Array.isArray(answer.items)) old.items = keepItems;
    else old.items = enrichLines(answer.items, keepItems);
    return old;
  }

  // Lines answered without their names (a queued write's body) take them
  // from what the page already knew about the same batch.
  function enrichLines(items, known) {
    var byBatch = {};
    listOf(known).forEach(function (l) { if (given(l.inventory_id)) byBatch[l.inventory_id] = l; });
    ownBatches.forEach(function (b) {
      if (!byBatch[b.id]) byBatch[b.id] = { inventory_id: b.id, medicine_id: b.medicineId, medicine_name: b.label, batch_number: b.batch, expiry_date: b.expiry || null, unit_cost: b.cost };
    });
    return listOf(items).map(function (l) {
      var k = byBatch[l.inventory_id];
      if (!k || given(l.medicine_name)) return l;
      return Object.assign({ medicine_id: k.medicine_id, medicine_name: k.medicine_name, batch_number: k.batch_number,
        expiry_date: k.expiry_date, unit_cost: k.unit_cost }, l);
    });
  }

  function plain(t) {
    var copy = {};
    Object.keys(t).forEach(function (k) { if (k.charAt(0) !== '_') copy[k] = t[k]; });
    return JSON.parse(JSON.stringify(copy));
  }

  function setBusy(button, label) {
    busy = true;
    if (button) { button.disabled = true; button.textContent = label; }
    Array.prototype.forEach.call($('panelActions').querySelectorAll('button'), function (b) { b.disabled = true; });
  }
  function endBusy() {
    busy = false;
    if (isOpen('panel')) renderPanel();
  }

  async function runAction(kind, button, body) {
    var t = findTransfer(openId);
    if (!t || busy) return;
    var a = ACTIONS[kind];
    var optimistic = plain(t);
    optimistic.status = a.status;
    if (kind === 'return') optimistic.general_return_comment = body.general_comment;
    setBusy(button, a.busy);
    try {
      var answer = await Pellor.post(transferPath(t.id) + '/' + kind, body || {}, {
        queueableOffline: true, entityKind: 'transfer', describe: a.describe, optimisticResponse: optimistic,
      });
      replaceTransfer(t, answer && typeof answer === 'object' && given(answer.status) ? answer : optimistic);
      renderList();
      showToast(a.done);
    } catch (e) {
      showToast(errorText(e, 'That action failed'), true);
    } finally {
      endBusy();
    }
  }

  async function deleteTransfer(button) {
    var t = findTransfer(openId);
    if (!t || busy) return;
    if (!window.confirm('Delete this transfer permanently?')) return;
    setBusy(button, 'Deleting…');
    try {
      await Pellor.delete(transferPath(t.id));
      outgoing = outgoing.filter(function (x) { return x !== t; });
      incoming = incoming.filter(function (x) { return x !== t; });
      merge();
      busy = false;
      closePanel();
      renderList();
      showToast('Transfer deleted');
    } catch (e) {
      showToast(errorText(e, 'Could not delete this transfer'), true);
      endBusy();
    }
  }

  async function createGrn(button) {
    var t = findTransfer(openId);
    if (!t || busy) return;
    setBusy(button, 'Creating GRN…');
    try {
      var answer = await Pellor.post(transferPath(t.id) + '/grn', {});
      if (!answer || !given(answer.id)) throw new Error('');
      window.location.href = 'grn-history.html?open=' + encodeURIComponent(String(answer.id));
    } catch (e) {
      showToast(errorText(e, 'Could not create a GRN for this transfer'), true);
      endBusy();
    }
  }

  // ---- the printed note -----------------------------------------------------------------
  function transferDocument(t) {
    var lh = letterhead || {};
    var own = text(lh.name);
    var other = nameOf(t._other);
    var out = t._dir === 'outgoing';
    var lines = listOf(t.items);
    var total = lines.reduce(function (s, l) { return s + num(l.quantity) * num(l.unit_cost); }, 0);
    var status = text(t.status);
    return {
      title: 'Transfer',
      subtitle: 'Stock transfer note — ' + (isInvoice(t) ? 'wholesale shipment' : 'direct transfer'),
      stamp: capital(status),
      stampMuted: status === 'draft' || status === 'sent',
      reference: [['Transfer No.', orDash(t.transfer_number)], ['Created', dayText(t.created_at)], ['Delivery method', orDash(t.delivery_method)]],
      from: { label: 'From', rows: [['Pharmacy', out ? own : other]] },
      to: { label: 'To', rows: [['Pharmacy', out ? other : own], ['Driver', orDash(t.driver_name)], ['Vehicle', orDash(t.vehicle_number)]] },
      columns: [
        { key: 'medicine', label: 'Medicine', primary: true }, { key: 'batch', label: 'Batch' },
        { key: 'qty', label: 'Qty', num: true }, { key: 'cost', label: 'Unit cost', num: true }, { key: 'total', label: 'Total', num: true },
      ],
      rows: lines.map(function (l) {
        return {
          medicine: { text: Pellor.brandOnly(l.medicine_name), sub: Pellor.genericOnly(l.medicine_name) },
          batch: orDash(l.batch_number),
          qty: grouped(l.quantity),
          cost: money(l.unit_cost),
          total: money(num(l.quantity) * num(l.unit_cost)),
        };
      }),
      notes: given(t.notes) ? { label: 'Notes', lines: [String(t.notes)] } : null,
      totalsLabel: 'Shipment',
      totals: [['Line items', grouped(lines.length)], ['Total units', grouped(units(t))]],
      grandTotal: ['Total value', money(total)],
      thanks: 'Physical stock movement between Pellor pharmacies',
      signature: { name: own, role: 'Authorised signature' },
    };
  }

  // ---- set price ---------------------------------------------------------------------------
  function openPrice(index) {
    var t = findTransfer(openId);
    var line = t && listOf(t.items)[index];
    if (!line || !given(line.medicine_id)) return;
    priceFor = { line: line, pack: null };
    $('priceTitle').textContent = 'Selling price — ' + orDash(line.medicine_name);
    $('pName').value = '';
    $('pSize').value = '1';
    $('pPrice').value = '';
    $('priceSave').disabled = false;
    $('priceSave').textContent = 'Save';
    openDialog('priceDialog');
    var mine = priceFor;
    Pellor.get(pidPath() + '/medicines/' + encodeURIComponent(line.medicine_id) + '/packages').then(function (packs) {
      if (priceFor !== mine) return;
      var retail = listOf(packs).filter(function (p) { return p.available_retail; }).sort(function (a, b) {
        return orderOf(a) - orderOf(b);
      })[0] || null;
      mine.pack = retail;
      if (retail) {
        $('pName').value = text(retail.pack_name);
        $('pSize').value = given(retail.pack_size) ? String(retail.pack_size) : '1';
        $('pPrice').value = given(retail.retail_price) ? String(retail.retail_price) : '';
      }
    }, function (e) { console.warn('transfer: packages', e); });
  }
  function orderOf(p) { return given(p.display_order) && isFinite(Number(p.display_order)) ? Number(p.display_order) : Infinity; }

  async function savePrice() {
    if (!priceFor) return;
    var name = $('pName').value.trim();
    var price = Number($('pPrice').value);
    var sizeText = $('pSize').value.trim();
    var size = sizeText === '' ? 1 : Math.trunc(Number(sizeText));
    if (!isFinite(size) || size < 1) size = 1;
    if (!name) { showToast('Name this pack (e.g. Strip, Box, Bottle)', true); return; }
    if (!(isFinite(price) && price > 0)) { showToast('Enter a retail price', true); return; }
    var btn = $('priceSave');
    btn.disabled = true;
    btn.textContent = 'Saving…';
    var pack = priceFor.pack;
    try {
      if (pack) {
        await Pellor.patch(pidPath() + '/packages/' + encodeURIComponent(pack.id), { pack_size: size, retail_price: price }, {
          queueableOffline: true, entityKind: 'package', describe: 'Selling price',
          optimisticResponse: { id: pack.id, pack_size: size, retail_price: price, _optimistic: true },
        });
      } else {
        await Pellor.post(pidPath() + '/medicines/' + encodeURIComponent(priceFor.line.medicine_id) + '/packages',
          { pack_name: name, pack_size: size, retail_price: price, available_retail: true }, {
            queueableOffline: true, entityKind: 'package', describe: 'New pack · ' + name,
            optimisticResponse: { id: 'local-pkg-' + Date.now(), pack_name: name, pack_size: size, retail_price: price, available_retail: true, _optimistic: true },
          });
      }
      priceFor = null;
      closeDialog('priceDialog');
      showToast('Selling price saved');
    } catch (e) {
      showToast(errorText(e, 'Could not save that price'), true);
    } finally {
      btn.disabled = false;
      btn.textContent = 'Save';
    }
  }

  function openDialog(id) { $(id).classList.add('open'); layersChanged(); }
  function closeDialog(id) { $(id).classList.remove('open'); layersChanged(); }

  // ======================================================================
  // Create and edit
  // ======================================================================
  function blankLine() {
    return { inventoryId: null, medicineId: null, label: '', labelHtml: '', image: null, quantity: 1, available: 0, batch: '', expiry: '', cost: 0 };
  }

  var datePick = PellorChrome.datePicker($('fDate'), { placeholder: 'Select date', format: function (v) { return dayText(v); } });
  var methodSelect = PellorChrome.customSelect($('fMethod'));

  function openForm(edit) {
    invoices = null;
    invoiceFlight = null;
    form = { mode: 'direct', receiver: null, lines: [blankLine()], invoice: null, editId: edit ? edit.id : null };
    $('fMethod').value = '';
    datePick.set('');
    $('fDriver').value = '';
    $('fVehicle').value = '';
    $('fNotes').value = '';
    if (edit) {
      form.receiver = { id: edit.receiver_pharmacy_id, name: nameOf(edit.receiver_pharmacy_id) };
      form.lines = listOf(edit.items).map(function (l) {
        var b = ownBatches.filter(function (x) { return sameId(x.id, l.inventory_id); })[0];
        return {
          inventoryId: String(l.inventory_id), medicineId: l.medicine_id, label: b ? b.label : text(l.medicine_name),
          labelHtml: b ? b.labelHtml : esc(l.medicine_name), image: b ? b.image : null, quantity: Math.max(1, Math.trunc(num(l.quantity))),
          // A draft holds no stock, yet its own quantity is offered back until the first fresh reading.
          available: b ? b.quantity + num(l.quantity) : num(l.quantity), batch: text(l.batch_number), expiry: text(l.expiry_date), cost: num(l.unit_cost),
        };
      });
      if (!form.lines.length) form.lines = [blankLine()];
      $('fMethod').value = text(edit.delivery_method);
      datePick.set(/^\d{4}-\d{2}-\d{2}$/.test(text(edit.expected_delivery_date)) ? edit.expected_delivery_date : '');
      $('fDriver').value = text(edit.driver_name);
      $('fVehicle').value = text(edit.vehicle_number);
      $('fNotes').value = text(edit.notes);
    }
    methodSelect.refresh();
    $('formEyebrow').textContent = edit ? 'Edit transfer' : 'New transfer';
    $('formHeading').textContent = edit ? orDash(edit.transfer_number) : 'Send stock to another pharmacy';
    $('formMode').hidden = !!edit;
    $('formSubmit').textContent = edit ? 'Save changes' : 'Create transfer';
    $('formSubmit').disabled = false;
    renderMode();
    renderReceiver();
    renderLines();
    renderInvoiceChosen();
    closeLayer('panel');
    openLayer('form');
  }

  function closeForm() {
    closePops();
    closeLayer('form');
    form = null;
  }

  function renderMode() {
    Array.prototype.forEach.call($('formMode').querySelectorAll('[data-mode]'), function (b) {
      b.classList.toggle('on', b.getAttribute('data-mode') === form.mode);
    });
    var invoice = form.mode === 'invoice' && !form.editId;
    $('directSection').hidden = invoice;
    $('invoiceSection').hidden = !invoice;
  }

  function renderReceiver() {
    var btn = $('pharmacyBtn');
    btn.classList.toggle('empty', !form.receiver);
    btn.querySelector('span').textContent = form.receiver ? orDash(form.receiver.name) : 'Search Pellor pharmacies…';
  }

  function availText(line) {
    if (!line.inventoryId) return '';
    return grouped(line.available) + ' available' + (line.batch ? ' · batch ' + line.batch : '') + (line.expiry ? ' · exp ' + dayText(line.expiry) : '');
  }

  function renderLines() {
    if (!form) return;
    $('lineBody').innerHTML = form.lines.map(function (l, i) {
      var over = l.inventoryId && l.quantity > l.available;
      return '<tr data-line="' + i + '"><td><div class="tf-picker">' +
        '<button type="button" class="tf-pick-btn' + (l.inventoryId ? '' : ' empty') + '" data-pick="' + i + '">' +
        (l.inventoryId ? '<span>' + l.labelHtml + '</span>' : '<span>Choose an item…</span>') + '<i class="ph ph-caret-down"></i></button>' +
        '<div class="tf-pop" data-pop="' + i + '"><input type="search" class="stk-input" data-find="' + i + '" placeholder="Search your in-stock items…" ' +
        'aria-label="Search your in-stock items" autocomplete="off"><div class="tf-pop-list" data-items="' + i + '"></div></div></div>' +
        '<div class="tf-avail' + (over ? ' over' : '') + '">' + esc(availText(l)) + '</div></td>' +
        '<td>' + esc(l.batch || '—') + '<div class="tf-avail">' + esc(l.expiry ? 'exp ' + dayText(l.expiry) : '') + '</div></td>' +
        '<td><input type="number" class="tf-qty" data-qty="' + i + '" min="1" max="' + esc(String(l.inventoryId && l.available > 0 ? l.available : 1)) + '" step="1" value="' +
        esc(String(l.quantity)) + '" aria-label="Quantity"></td>' +
        '<td><button type="button" class="tf-remove" data-remove="' + i + '" aria-label="Remove line" title="Remove line"><i class="ph ph-x"></i></button></td></tr>';
    }).join('');
  }

  // Only the marks that follow a quantity, so the box being typed in keeps its focus.
  function paintAvailability() {
    if (!form) return;
    form.lines.forEach(function (l, i) {
      var row = $('lineBody').querySelector('tr[data-line="' + i + '"]');
      if (!row) return;
      var box = row.querySelector('.tf-avail');
      box.textContent = availText(l);
      box.classList.toggle('over', !!(l.inventoryId && l.quantity > l.available));
      row.querySelector('.tf-qty').max = String(l.inventoryId && l.available > 0 ? l.available : 1);
    });
  }

  function itemsFor(index, term) {
    var taken = {};
    form.lines.forEach(function (l, i) { if (i !== index && l.inventoryId) taken[l.inventoryId] = true; });
    var needle = text(term).trim().toLowerCase();
    return ownBatches.filter(function (b) { return !taken[b.id] && b.quantity > 0 && (!needle || b.label.toLowerCase().indexOf(needle) >= 0); }).slice(0, PICKER_LIMIT);
  }

  function renderItems(index) {
    var box = $('lineBody').querySelector('[data-items="' + index + '"]');
    if (!box) return;
    var find = $('lineBody').querySelector('[data-find="' + index + '"]');
    if (!ownBatches.length) { box.innerHTML = '<div class="tf-pop-note">No in-stock items found</div>'; return; }
    var rows = itemsFor(index, find ? find.value : '');
    box.innerHTML = rows.length ? rows.map(function (b) {
      return '<button type="button" class="tf-opt" data-batch="' + esc(b.id) + '">' + (b.image ? '<img src="' + esc(b.image) + '" alt="">' : '') +
        '<span><b>' + b.labelHtml + '</b><small>' + esc(grouped(b.quantity) + ' in stock' + (b.batch ? ' · batch ' + b.batch : '')) + '</small></span></button>';
    }).join('') : '<div class="tf-pop-note">No matching in-stock item</div>';
  }

  function closePops(except) {
    Array.prototype.forEach.call(document.querySelectorAll('.tf-pop.open'), function (p) { if (p !== except) p.classList.remove('open'); });
  }

  function pickBatch(index, batchId) {
    var b = ownBatches.filter(function (x) { return x.id === batchId; })[0];
    var line = form.lines[index];
    if (!b || !line) return;
    Object.assign(line, { inventoryId: b.id, medicineId: b.medicineId, label: b.label, labelHtml: b.labelHtml, image: b.image,
      available: b.quantity, batch: b.batch, expiry: b.expiry, cost: b.cost });
    if (line.quantity > b.quantity) line.quantity = b.quantity;
    closePops();
    renderLines();
    refreshStock();
  }

  // A fresh reading of every batch's stock; a failed one keeps what was known.
  var stockTimer = null;
  function refreshStock() {
    clearTimeout(stockTimer);
    stockTimer = null;
    return Pellor.get(pidPath() + '/inventory').then(function (list) {
      var qty = {};
      listOf(list).forEach(function (b) { if (given(b.id)) qty[String(b.id)] = num(b.quantity); });
      ownBatches.forEach(function (b) { if (Object.prototype.hasOwnProperty.call(qty, b.id)) b.quantity = qty[b.id]; });
      if (form) {
        form.lines.forEach(function (l) {
          if (l.inventoryId && Object.prototype.hasOwnProperty.call(qty, l.inventoryId)) l.available = qty[l.inventoryId];
        });
        paintAvailability();
      }
    }, function (e) { console.warn('transfer: stock re-read', e); });
  }
  function refreshStockSoon() {
    clearTimeout(stockTimer);
    stockTimer = setTimeout(refreshStock, 400);
  }

  // ---- the receiving pharmacy ---------------------------------------------------------------
  var pharmacySearch = PellorDebouncedSearch.create({
    delay: 300,
    run: function (term) {
      var q = text(term).trim();
      return Pellor.get('/pharmacies', q ? { q: q, limit: PHARMACY_LIMIT } : { limit: PHARMACY_LIMIT });
    },
    onResult: function (list) { renderPharmacies(listOf(list)); },
    onError: function (e) { console.warn('transfer: pharmacy search', e); renderPharmacies([]); },
  });

  function renderPharmacies(list) {
    var rows = list.filter(function (p) { return given(p.id) && !sameId(p.id, pharmacyId); }).slice(0, PHARMACY_LIMIT);
    $('pharmacyList').innerHTML = rows.length ? rows.map(function (p) {
      var where = [text(p.city), text(p.region)].filter(Boolean).join(', ');
      var img = given(p.profile_image_url) && /^(https?:|data:image\/)/i.test(String(p.profile_image_url)) ? String(p.profile_image_url) : null;
      return '<button type="button" class="tf-opt" data-pharmacy="' + esc(p.id) + '" data-name="' + esc(text(p.name)) + '">' +
        (img ? '<img src="' + esc(img) + '" alt="">' : '<span class="tf-shop"><i class="ph ph-storefront"></i></span>') +
        '<span><b>' + esc(orDash(p.name)) + '</b><small>' + esc(where) + '</small></span></button>';
    }).join('') : '<div class="tf-pop-note">No pharmacies found</div>';
    rows.forEach(function (p) { if (!names[p.id]) names[p.id] = { name: p.name, city: p.city, region: p.region }; });
  }

  function searchPharmacies(term, now) {
    $('pharmacyList').innerHTML = '<div class="tf-pop-note">Searching…</div>';
    if (now) pharmacySearch.now(term); else pharmacySearch.input(term);
  }

  // ---- invoices --------------------------------------------------------------------------------
  function loadInvoices() {
    if (invoiceFlight) return invoiceFlight;
    invoiceFlight = Pellor.get(pidPath() + '/wholesale/invoices/transferable').then(function (list) {
      invoices = listOf(list);
    }, function (e) {
      console.warn('transfer: invoices', e);
      invoices = [];
    }).then(renderInvoices);
    return invoiceFlight;
  }

  function renderInvoices() {
    var box = $('invoiceList');
    if (invoices === null) { box.innerHTML = '<div class="tf-pop-note">Loading…</div>'; return; }
    var needle = $('invoiceSearch').value.trim().toLowerCase();
    var rows = invoices.filter(function (inv) {
      return !needle || [inv.invoice_number, inv.customer_name].some(function (f) { return text(f).toLowerCase().indexOf(needle) >= 0; });
    });
    box.innerHTML = rows.length ? rows.map(function (inv) {
      return '<button type="button" class="tf-opt" data-invoice="' + esc(inv.id) + '"><span><b>' + esc(text(inv.invoice_number) + ' · ' + text(inv.customer_name)) + '</b>' +
        '<small>' + esc(dayText(inv.issued_at) + ' · ' + capital(inv.status) + ' · ' + Pellor.fmtMoney(inv.amount)) + '</small></span></button>';
    }).join('') : '<div class="tf-pop-note">No open invoices to ship</div>';
  }

  function renderInvoiceChosen() {
    var box = $('invoiceChosen');
    var inv = form && form.invoice;
    var btn = $('invoiceBtn');
    btn.classList.toggle('empty', !inv);
    btn.querySelector('span').textContent = inv ? text(inv.invoice_number) + ' — ' + text(inv.customer_name) : 'Which invoice is this shipment for?';
    box.hidden = !inv;
    if (!inv) { box.innerHTML = ''; return; }
    box.innerHTML = '<table class="tf-table"><thead><tr><th>Item</th><th class="num">Quantity</th></tr></thead><tbody>' +
      listOf(inv.items).map(function (l) {
        return '<tr><td>' + esc(orDash(l.medicine_name)) + '</td><td class="num">' + esc(grouped(l.quantity)) + '</td></tr>';
      }).join('') + '</tbody></table>';
  }

  // ---- submit --------------------------------------------------------------------------------
  function deliveryBody() {
    return {
      notes: trimmedOrNull($('fNotes').value),
      delivery_method: $('fMethod').value || null,
      driver_name: trimmedOrNull($('fDriver').value),
      vehicle_number: trimmedOrNull($('fVehicle').value),
      expected_delivery_date: datePick.get() || null,
    };
  }

  async function submitForm() {
    if (!form || $('formSubmit').disabled) return;
    var f = form;
    if (!f.receiver) { showToast('Choose a receiving pharmacy first', true); return; }
    var direct = !!f.editId || f.mode === 'direct';
    var body;
    var btn = $('formSubmit');
    var label = btn.textContent;
    btn.disabled = true;
    btn.textContent = f.editId ? 'Saving…' : 'Creating…';
    try {
      if (direct) {
        var lines = f.lines.filter(function (l) { return l.inventoryId && l.quantity > 0; });
        if (!lines.length) { showToast('Add at least one item', true); return; }
        await refreshStock();
        var over = lines.filter(function (l) { return l.quantity > l.available; })[0];
        if (over) { showToast('"' + over.label + '" now only has ' + grouped(over.available) + ' in stock', true); return; }
        body = Object.assign({ receiver_pharmacy_id: f.receiver.id,
          items: lines.map(function (l) { return { inventory_id: l.inventoryId, quantity: l.quantity }; }) }, deliveryBody());
      } else {
        if (!f.invoice) { showToast('Choose an invoice first', true); return; }
        body = Object.assign({ receiver_pharmacy_id: f.receiver.id }, deliveryBody(), { wholesale_invoice_id: f.invoice.id });
      }
      var answer;
      if (f.editId) {
        answer = await Pellor.patch(transferPath(f.editId), body, {
          queueableOffline: true, entityKind: 'transfer', describe: 'Transfer draft edited',
          optimisticResponse: Object.assign({ id: f.editId, transfer_number: 'PENDING', _optimistic: true }, body),
        });
      } else {
        var path = pidPath() + '/transfer/' + (direct ? 'direct' : 'invoice');
        answer = await Pellor.post(path, body, {
          queueableOffline: true, entityKind: 'transfer', describe: direct ? 'Transfer created' : 'Invoice transfer created',
          optimisticResponse: Object.assign({ id: 'local-tf-' + Date.now(), transfer_number: 'PENDING', status: 'draft', _optimistic: true }, body),
        });
      }
      var known = f.lines.filter(function (l) { return l.inventoryId; }).map(function (l) {
        return { inventory_id: l.inventoryId, medicine_id: l.medicineId, medicine_name: l.label, batch_number: l.batch || null,
          expiry_date: l.expiry || null, unit_cost: l.cost };
      });
      var t;
      if (f.editId) {
        t = findTransfer(f.editId);
        if (t) replaceTransfer(t, Object.assign({}, answer, { items: enrichLines(answer && answer.items, known) }));
      } else {
        t = Object.assign({ method: direct ? 'direct' : 'invoice', sender_pharmacy_id: pharmacyId, created_at: new Date().toISOString(), items: [] },
          answer || {});
        if (!direct && !Array.isArray(answer && answer.items)) {
          t.items = listOf(f.invoice.items).map(function (l) { return { medicine_id: null, medicine_name: l.medicine_name, quantity: l.quantity, unit_cost: l.unit_price }; });
        } else t.items = enrichLines(t.items, known);
        mark([t], 'outgoing');
        outgoing.unshift(t);
      }
      merge();
      await resolveNames();
      loadOwnBatches();
      renderList();
      closeForm();
      var number = text(t && t.transfer_number) || 'PENDING';
      showToast('Transfer ' + number + (f.editId ? ' updated' : direct ? ' created as a draft' : ' created and sent'));
      if (t) openTransfer(t.id);
    } catch (e) {
      showToast(errorText(e, 'Could not save this transfer'), true);
    } finally {
      btn.disabled = false;
      if (form === f) btn.textContent = label;
    }
  }

  // ======================================================================
  // Wiring
  // ======================================================================
  $('tfTabs').addEventListener('click', function (ev) {
    var b = ev.target.closest('[data-tab]');
    if (!b) return;
    listTab = b.getAttribute('data-tab');
    Array.prototype.forEach.call($('tfTabs').querySelectorAll('[data-tab]'), function (x) { x.classList.toggle('on', x === b); });
    renderList();
  });
  PellorChrome.customSelect($('statusFilter'));
  $('statusFilter').addEventListener('change', function () { listStatus = $('statusFilter').value; renderList(); });

  var searchBox = $('listSearch');
  var searchInput = $('listSearchInput');
  function foldSearch() {
    searchBox.classList.remove('open');
    searchBox.classList.toggle('has-term', !!listTerm);
  }
  $('listSearchToggle').addEventListener('click', function () {
    if (searchBox.classList.contains('open')) { if (!listTerm) foldSearch(); return; }
    searchBox.classList.add('open');
    searchInput.focus();
  });
  searchInput.addEventListener('input', function () { listTerm = searchInput.value; searchBox.classList.toggle('has-term', !!listTerm.trim()); renderList(); });
  document.addEventListener('click', function (ev) {
    if (searchBox.classList.contains('open') && !listTerm && !searchBox.contains(ev.target)) foldSearch();
    if (!ev.target.closest('.tf-picker')) closePops();
  });

  $('tfBody').addEventListener('click', function (ev) {
    var row = ev.target.closest('tr.tf-row');
    if (row) openTransfer(row.getAttribute('data-id'));
  });
  $('newBtn').addEventListener('click', function () { openForm(null); });
  $('panelClose').addEventListener('click', closePanel);
  $('formClose').addEventListener('click', closeForm);
  $('backdrop').addEventListener('click', function () { if (isOpen('form')) closeForm(); else closePanel(); });

  $('panelActions').addEventListener('click', function (ev) {
    var b = ev.target.closest('[data-act]');
    if (!b || busy) return;
    var kind = b.getAttribute('data-act');
    var t = findTransfer(openId);
    if (!t) return;
    if (kind === 'print') { PellorDoc.print(transferDocument(t)); return; }
    if (kind === 'edit') { openForm(t); return; }
    if (kind === 'delete') { deleteTransfer(b); return; }
    if (kind === 'grn') { createGrn(b); return; }
    if (kind === 'return') { $('returnComment').value = ''; openDialog('returnDialog'); $('returnComment').focus(); return; }
    if (kind === 'cancel' && !window.confirm('Cancel this draft transfer?')) return;
    runAction(kind, b, {});
  });
  $('panelItems').addEventListener('click', function (ev) {
    var b = ev.target.closest('[data-price]');
    if (b) openPrice(Number(b.getAttribute('data-price')));
  });
  $('returnConfirm').addEventListener('click', function () {
    var comment = trimmedOrNull($('returnComment').value);
    closeDialog('returnDialog');
    var b = $('panelActions').querySelector('[data-act="return"]');
    runAction('return', b, { general_comment: comment, item_tags: [] });
  });
  $('priceSave').addEventListener('click', savePrice);
  Array.prototype.forEach.call(document.querySelectorAll('.stk-dlg'), function (dlg) {
    dlg.addEventListener('click', function (ev) {
      if (ev.target === dlg || ev.target.closest('[data-close]')) { if (dlg.id === 'priceDialog') priceFor = null; closeDialog(dlg.id); }
    });
  });

  // ---- the form's controls ----
  $('formMode').addEventListener('click', function (ev) {
    var b = ev.target.closest('[data-mode]');
    if (!b || !form) return;
    form.mode = b.getAttribute('data-mode');
    renderMode();
  });
  $('pharmacyBtn').addEventListener('click', function () {
    var pop = $('pharmacyPop');
    if (pop.classList.contains('open')) { pop.classList.remove('open'); return; }
    closePops(pop);
    pop.classList.add('open');
    $('pharmacySearch').value = '';
    $('pharmacySearch').focus();
    searchPharmacies('', true);
  });
  $('pharmacySearch').addEventListener('input', function () { searchPharmacies($('pharmacySearch').value, false); });
  $('pharmacyList').addEventListener('click', function (ev) {
    var b = ev.target.closest('[data-pharmacy]');
    if (!b || !form) return;
    form.receiver = { id: b.getAttribute('data-pharmacy'), name: b.getAttribute('data-name') };
    pharmacySearch.cancel();
    closePops();
    renderReceiver();
  });
  $('invoiceBtn').addEventListener('click', function () {
    var pop = $('invoicePop');
    if (pop.classList.contains('open')) { pop.classList.remove('open'); return; }
    closePops(pop);
    pop.classList.add('open');
    $('invoiceSearch').value = '';
    renderInvoices();
    loadInvoices();
    $('invoiceSearch').focus();
  });
  $('invoiceSearch').addEventListener('input', renderInvoices);
  $('invoiceList').addEventListener('click', function (ev) {
    var b = ev.target.closest('[data-invoice]');
    if (!b || !form || !invoices) return;
    form.invoice = invoices.filter(function (inv) { return sameId(inv.id, b.getAttribute('data-invoice')); })[0] || null;
    closePops();
    renderInvoiceChosen();
  });

  $('lineBody').addEventListener('click', function (ev) {
    if (!form) return;
    var pick = ev.target.closest('[data-pick]');
    if (pick) {
      var i = Number(pick.getAttribute('data-pick'));
      var pop = $('lineBody').querySelector('[data-pop="' + i + '"]');
      if (pop.classList.contains('open')) { pop.classList.remove('open'); return; }
      closePops(pop);
      pop.classList.add('open');
      renderItems(i);
      pop.querySelector('input').focus();
      return;
    }
    var opt = ev.target.closest('[data-batch]');
    if (opt) {
      var row = opt.closest('tr[data-line]');
      pickBatch(Number(row.getAttribute('data-line')), opt.getAttribute('data-batch'));
      return;
    }
    var rm = ev.target.closest('[data-remove]');
    if (rm) {
      form.lines.splice(Number(rm.getAttribute('data-remove')), 1);
      if (!form.lines.length) form.lines.push(blankLine());
      renderLines();
    }
  });
  $('lineBody').addEventListener('input', function (ev) {
    if (!form) return;
    var find = ev.target.closest('[data-find]');
    if (find) { renderItems(Number(find.getAttribute('data-find'))); return; }
    var box = ev.target.closest('[data-qty]');
    if (!box) return;
    var line = form.lines[Number(box.getAttribute('data-qty'))];
    var n = Math.trunc(Number(box.value));
    line.quantity = isFinite(n) && n >= 1 ? n : 1;
    paintAvailability();
    refreshStockSoon();
  });
  $('lineBody').addEventListener('change', function (ev) {
    var box = ev.target.closest('[data-qty]');
    if (!box || !form) return;
    var line = form.lines[Number(box.getAttribute('data-qty'))];
    if (line) box.value = String(line.quantity);
  });
  $('addLine').addEventListener('click', function () {
    if (!form) return;
    form.lines.push(blankLine());
    renderLines();
  });
  $('formSubmit').addEventListener('click', submitForm);

  document.addEventListener('keydown', function (ev) {
    if (ev.key !== 'Escape') return;
    if (document.querySelector('.tf-pop.open')) { closePops(); return; }
    if (isOpen('priceDialog')) { priceFor = null; closeDialog('priceDialog'); } else if (isOpen('returnDialog')) closeDialog('returnDialog');
    else if (isOpen('form')) closeForm();
    else if (isOpen('panel')) closePanel();
    else if (searchBox.classList.contains('open') && !listTerm) foldSearch();
  });

  loadPharmacy();
  window.__transferStock = loadOwnBatches();
  window.__transferReady = loadList();
})();
