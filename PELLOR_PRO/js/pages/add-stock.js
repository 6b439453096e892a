(function () {
  'use strict';

  // ======================================================================
  // State
  // ======================================================================
  var OTHER = '__other__';
  var RECENT_MAX = 8;

  var medicines = [];
  var selected = null;
  var submitting = false;

  var S = window.PellorStock;
  var esc = Pellor.escapeHtml;
  var money = Pellor.fmtMoney;
  var $ = function (id) { return document.getElementById(id); };

  Pellor.requireAuth();
  var frame = PellorChrome.mount({ title: 'Add Stock', back: { href: 'inventory.html', label: 'Inventory' } });
  frame.topbar.querySelector('.pk-back').setAttribute('data-pt-back', '');
  var showToast = window.showToast = PellorChrome.makeToast({ ms: 3200 });
  Pellor.requirePermission('inventory_edit').catch(function (e) { console.warn('add stock: access', e); });

  function pharmacyPath(pid, rest) { return '/pharmacies/' + encodeURIComponent(pid) + rest; }
  function given(v) { return v !== null && v !== undefined && v !== ''; }
  function listOf(v) { return Array.isArray(v) ? v.filter(function (x) { return x && typeof x === 'object'; }) : []; }
  function numberOf(id) { return S.readNumber($(id).value); }
  function textOf(id) { return S.readText($(id).value); }
  function unitsOf(id) { var n = numberOf(id); return n && n > 0 ? n : 1; }

  var menu = { minWidth: 200, filter: 'auto', greyEmpty: true };
  function fillPackTypes(id) {
    $(id).innerHTML = Pellor.packTypeOptions('Select').map(function (o) {
      return '<option value="' + esc(o.value) + '">' + esc(o.label) + '</option>';
    }).join('');
    return PellorChrome.customSelect($(id), menu);
  }
  var packMenus = [fillPackTypes('packType'), fillPackTypes('wsPackType')];
  var supplierMenu = PellorChrome.customSelect($('supplier'), menu);
  var expiry = PellorChrome.datePicker($('expiryBtn'), { jump: true, weekdays: 'initial', edge: 12, placeholder: 'Select date',
    format: function (v) { return v; } });

  // ======================================================================
  // Data loading
  // ======================================================================
  async function load() {
    var pid;
    try {
      pid = await Pellor.ensurePharmacyId();
      var r = await Promise.all([Pellor.get(pharmacyPath(pid, '/inventory/summary')), Pellor.get(pharmacyPath(pid, '/suppliers'))]);
      medicines = listOf(r[0]).map(function (e) {
        var row = S.summaryRow(e);
        return { medicineId: row.id, name: row.name, subtitle: row.subtitle, category: row.category, qty: row.qty, price: row.price, image: row.image };
      });
      $('supplier').innerHTML = '<option value="">Select supplier</option>' + listOf(r[1]).filter(function (s) { return given(s.name); }).map(function (s) {
        return '<option value="' + esc(s.name) + '">' + esc(s.name) + '</option>';
      }).join('') + '<option value="' + OTHER + '">Other (type name)</option>';
    } catch (e) {
      console.warn('add stock: load', e);
      showToast('Could not load inventory. Please refresh.', true);
    }
    return loadRecent(pid);
  }

  async function loadRecent(pid) {
    try {
      pid = pid || await Pellor.ensurePharmacyId();
      var batches = listOf(await Pellor.get(pharmacyPath(pid, '/inventory')));
      batches.sort(function (a, b) { return String(b.date_added || '').localeCompare(String(a.date_added || '')); });
      renderRecent(batches.slice(0, RECENT_MAX));
    } catch (e) {
      console.warn('add stock: recent', e);
      $('recent').innerHTML = '<div class="stk-muted error">Could not load recent additions.</div>';
    }
  }

  // ======================================================================
  // Rendering
  // ======================================================================
  function thumbHtml(item) {
    return '<span class="stk-thumb">' + (item.image ? '<img src="' + esc(item.image) + '" alt="">' : '<i class="ph ph-package"></i>') + '</span>';
  }
  function lineOf(item) { return [item.subtitle, item.category].filter(Boolean).join(' \u00b7 '); }

  function renderResults() {
    var term = $('findInput').value.trim().toLowerCase();
    var box = $('findResults');
    if (!term) { box.hidden = true; return; }
    var hits = medicines.filter(function (m) {
      return [m.name, m.subtitle, m.category].some(function (f) { return String(f || '').toLowerCase().indexOf(term) >= 0; });
    });
    box.innerHTML = hits.length ? hits.map(function (m) {
      return '<button type="button" class="as-result" data-id="' + esc(m.medicineId) + '">' + thumbHtml(m) + '<div><b>' + esc(m.name) + '</b><span>' +
        esc(lineOf(m)) + '</span></div><span class="as-stock">' + esc(m.qty + ' in stock') + '</span></button>';
    }).join('') : '<div class="as-none">No matching item. <a href="item-request.html" data-pt-forward>Create a new item →</a></div>';
    if (window.PageTransition) window.PageTransition.bind();
    box.hidden = false;
  }

  function renderChosen() {
    $('submitBtn').disabled = !selected;
    if (!selected) { $('chosen').innerHTML = ''; return; }
    $('chosen').innerHTML = '<div class="as-chosen">' + thumbHtml(selected) + '<div><b>' + esc(selected.name) + '</b><span>' +
      esc([selected.subtitle, selected.category, selected.qty + ' currently in stock'].filter(Boolean).join(' \u00b7 ')) +
      '</span></div><button type="button" class="stk-x" id="clearChosen" title="Change item" aria-label="Change item"><i class="ph ph-x"></i></button></div>';
  }

  function sumRow(label, value, cls) {
    return '<div class="as-sum-row' + (cls ? ' ' + cls : '') + '"><span>' + esc(label) + '</span><b>' + esc(value) + '</b></div>';
  }
  function pct(n) { return (Math.round(n * 10) / 10).toFixed(1) + '%'; }

  // Redrawn on every input: the batch's value and what each unit earns.
  function renderSummary() {
    var qty = numberOf('quantity') || 0;
    var cost = numberOf('buyingPrice') || 0;
    var units = unitsOf('packSize');
    var wsUnits = unitsOf('wsPackSize');
    var price = numberOf('retailPrice') || 0;
    var discount = numberOf('discount') || 0;
    var wsPrice = numberOf('wsPrice') || 0;
    var html = sumRow('Item', selected ? selected.name : '\u2014') +
      sumRow('Current stock', (selected ? selected.qty : 0) + ' units') +
      sumRow('Quantity received', qty + ' units') + sumRow('Unit cost', money(cost)) + sumRow('Batch value', money(qty * cost));
    if (price > 0) {
      var perUnit = price / units;
      var off = perUnit * discount / 100;
      var net = perUnit - off;
      var profit = net - cost;
      html += sumRow('Retail profit margin', pct(net > 0 ? profit / net * 100 : 0), profit >= 0 ? 'good' : 'bad');
      if (discount) html += sumRow('Discount per item', '-' + money(off));
      if (qty > 0) html += sumRow('Total profit', money(profit * qty), profit >= 0 ? 'good' : 'bad');
    }
    if (wsPrice > 0) {
      var wsUnit = wsPrice / wsUnits;
      html += sumRow('Wholesale profit margin', pct((wsUnit - cost) / wsUnit * 100));
    }
    $('summary').innerHTML = html;
    var buyUnits = unitsOf('packSize');
    $('buyHint').textContent = buyUnits > 1 && numberOf('buyingPrice') !== null ? '= ' + money(cost * buyUnits) + ' per pack of ' + buyUnits : '';
    $('retailHint').textContent = S.perUnitHint(price, units);
    $('wsHint').textContent = S.perUnitHint(wsPrice, wsUnits);
  }

  function renderRecent(batches) {
    if (!batches.length) { $('recent').innerHTML = '<div class="stk-muted">No stock added yet.</div>'; return; }
    $('recent').innerHTML = '<table class="as-recent"><thead><tr><th>Item</th><th>Batch</th><th>Qty</th><th>Expiry</th><th></th></tr></thead><tbody>' +
      batches.map(function (b) {
        var name = b.medicine && given(b.medicine.generic_name) ? b.medicine.generic_name : '';
        return '<tr><td>' + esc(name) + '</td><td>' + esc(given(b.batch_number) ? b.batch_number : '\u2014') + '</td><td>' + esc(String(Number(b.quantity) || 0)) +
          '</td><td>' + esc(given(b.expiry_date) ? String(b.expiry_date).slice(0, 10) : '\u2014') + '</td><td><span class="stk-pill ok">Added</span></td></tr>';
      }).join('') + '</tbody></table>';
  }

  // ======================================================================
  // Handlers
  // ======================================================================
  function packagesFromForm() {
    var out = [];
    var discount = numberOf('discount');
    var retailPrice = numberOf('retailPrice');
    var retailType = textOf('packType');
    if ((retailPrice !== null && retailPrice > 0) || retailType) {
      out.push({ pack_name: retailType || 'Unit', pack_size: numberOf('packSize') || 1, retail_price: retailPrice > 0 ? retailPrice : null,
        available_retail: true, available_wholesale: false, discount_percent: discount });
    }
    var wsPrice = numberOf('wsPrice');
    var wsType = textOf('wsPackType');
    if ((wsPrice !== null && wsPrice > 0) || wsType) {
      out.push({ pack_name: wsType || 'Wholesale unit', pack_size: numberOf('wsPackSize') || 1, wholesale_price: wsPrice > 0 ? wsPrice : null,
        available_retail: false, available_wholesale: true, discount_percent: numberOf('wsDiscount') });
    }
    return out;
  }

  function resetForm() {
    $('addForm').reset();
    $('packSize').value = '1';
    $('wsPackSize').value = '1';
    expiry.set('');
    $('supplierName').hidden = true;
    [supplierMenu].concat(packMenus).forEach(function (m) { m.refresh(); });
    renderSummary();
  }

  async function submit(ev) {
    ev.preventDefault();
    if (!selected || submitting) return;
    var qty = numberOf('quantity');
    var batchNumber = textOf('batchNumber');
    if (!(qty > 0) || !batchNumber) { showToast('Please fill in batch number and quantity', true); return; }
    var supplier = $('supplier').value === OTHER ? textOf('supplierName') : textOf('supplier');
    var packages = packagesFromForm();
    var body = {
      medicine_id: selected.medicineId, quantity: qty, buying_price: numberOf('buyingPrice') || 0, discount_percent: numberOf('discount'),
      batch_number: batchNumber, expiry_date: expiry.get() || null, storage_location: textOf('storage'), supplier_name: supplier,
    };
    if (packages.length) body.packages = packages;
    var item = selected;
    submitting = true;
    Pellor.setButtonLoading($('submitBtn'), true, 'Adding\u2026');
    try {
      var pid = await Pellor.ensurePharmacyId();
      var answer = await Pellor.post(pharmacyPath(pid, '/inventory'), body, {
        queueableOffline: true, entityKind: 'add_stock', describe: 'Add ' + qty + ' units of ' + item.name,
        optimisticResponse: function () {
          var id = window.crypto && typeof window.crypto.randomUUID === 'function' ? window.crypto.randomUUID() : String(Date.now());
          return { id: 'local-' + id, _pending: true };
        },
      });
      item.qty += qty;
      loadRecent(pid);
      if (answer && answer._pending) showToast(qty + ' units of ' + item.name + " saved offline \u2014 will sync automatically once you're back online.");
      else if (packages.length) showToast(qty + ' units added \u2014 pricing & packaging updated for ' + item.name);
      else showToast(qty + ' units of ' + item.name + ' added to inventory');
      resetForm();
      renderChosen();
    } catch (e) {
      showToast((e && e.message) || 'Could not add stock', true);
    } finally {
      submitting = false;
      Pellor.setButtonLoading($('submitBtn'), false);
      $('submitBtn').disabled = !selected;
    }
  }

  $('findInput').addEventListener('input', renderResults);
  $('findInput').addEventListener('focus', function () { if ($('findInput').value.trim()) renderResults(); });
  document.addEventListener('click', function (ev) { if (!$('findWrap').contains(ev.target)) $('findResults').hidden = true; });
  $('findResults').addEventListener('click', function (ev) {
    var b = ev.target.closest('[data-id]');
    if (!b) return;
    selected = medicines.filter(function (m) { return String(m.medicineId) === b.getAttribute('data-id'); })[0] || null;
    $('findInput').value = '';
    $('findResults').hidden = true;
    renderChosen();
    renderSummary();
  });
  $('chosen').addEventListener('click', function (ev) {
    if (!ev.target.closest('#clearChosen')) return;
    selected = null;
    renderChosen();
    renderSummary();
    $('findInput').focus();
  });
  $('supplier').addEventListener('change', function () {
    var other = $('supplier').value === OTHER;
    $('supplierName').hidden = !other;
    if (other) $('supplierName').focus();
  });
  $('addForm').addEventListener('input', renderSummary);
  $('addForm').addEventListener('submit', submit);

  renderChosen();
  renderSummary();
  window.__addStockReady = load();
})();
