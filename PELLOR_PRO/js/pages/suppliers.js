(function () {
  'use strict';

  // ======================================================================
  // State
  // ======================================================================
  var D = window.PellorDirectory;
  var esc = Pellor.escapeHtml;
  var $ = function (id) { return document.getElementById(id); };
  var GRADIENTS = [['#2a5a52', '#1f4842'], ['#8b5cf6', '#5b32b0'], ['#1d5fd6', '#123f91'], ['#c88a2c', '#8f5f13'],
    ['#1f9254', '#125c33'], ['#f73540', '#a91d24']];
  // The service keeps a note not yet verified as "pending"; "draft" is read the same.
  var STATUS_LABELS = { draft: 'Pending verification', pending: 'Pending verification', verified: 'Verified', posted: 'Posted to inventory' };
  var SAMPLES = window.PellorDealRoomSamples || [];

  var pharmacyId = null;
  var suppliers = [];
  var notes = [];
  var deal = 'locked';
  var view = 'list';
  var term = '';
  var dealFilter = 'all';
  var dealTerm = '';
  var openId = null;
  var editingId = null;
  var picked = null; // the directory entry picked in the add dialog

  Pellor.requireAuth();
  Pellor.requirePermission('inventory_edit').catch(function (e) { console.warn('suppliers: access', e); });
  var frame = PellorChrome.mount({ title: 'Suppliers' });
  var showToast = window.showToast = PellorChrome.makeToast({ ms: 3000, errorForm: true });

  function base() { return '/pharmacies/' + encodeURIComponent(pharmacyId); }
  function listOf(v) { return Array.isArray(v) ? v.filter(function (x) { return x && typeof x === 'object'; }) : []; }
  function num(v) { var n = Number(v); return isFinite(n) ? n : 0; }
  function money(v) { return Pellor.fmtMoney(v); }
  function blankToNull(v) { var t = String(v == null ? '' : v).trim(); return t ? t : null; }
  function findSupplier(id) { return suppliers.filter(function (s) { return String(s.id) === String(id); })[0] || null; }
  function messageOf(e, fallback) { return (e && e.message) || fallback; }
  function ukDate(when) {
    var d = when ? new Date(when) : null;
    return d && !isNaN(d.getTime()) ? d.toLocaleDateString('en-GB', { day: '2-digit', month: 'short', year: 'numeric' }) : '—';
  }
  function orNot(v) { return v === null || v === undefined || v === '' ? 'Not specified' : v; }
  function orDash(v) { return v === null || v === undefined || v === '' ? '—' : v; }

  function noteAmount(n) {
    return listOf(n.items).reduce(function (s, i) { return s + num(i.quantity_received) * num(i.unit_cost); }, 0);
  }
  function noteNumber(n) { return n.invoice_number || n.grn_number || '—'; }
  function statusLabel(s) { return STATUS_LABELS[s] || (s == null ? '' : String(s)); }
  function notesOf(id) { return notes.filter(function (n) { return String(n.supplier_id) === String(id); }); }

  function avatar(s, index, cls) {
    if (D.pictureOk(s.profile_image_url)) return D.avatarHtml(s.profile_image_url, s.name, '', 'square ' + (cls || ''));
    var g = GRADIENTS[index % GRADIENTS.length];
    return '<span class="dr-av square ' + (cls || '') + '" style="background:linear-gradient(135deg,' + g[0] + ',' + g[1] + ')">' +
      esc(D.initialsOf(s.name)) + '</span>';
  }
  function indexOf(s) { return Math.max(0, suppliers.indexOf(s)); }

  // ======================================================================
  // Loading
  // ======================================================================
  async function load() {
    try {
      pharmacyId = await Pellor.ensurePharmacyId();
    } catch (e) {
      $('supplierGrid').innerHTML = '<div class="dr-card dr-message error">Could not load suppliers</div>';
      return;
    }
    var reads = await Promise.all([
      Pellor.get(base() + '/suppliers').then(listOf),
      Pellor.get(base() + '/grn').then(listOf),
      Pellor.get(base() + '/deal-room/status').catch(function () { return null; }),
    ].map(function (p) { return p.then(function (v) { return { ok: true, v: v }; }, function (e) { return { ok: false, e: e }; }); }));
    if (!reads[0].ok || !reads[1].ok) {
      console.warn('suppliers: load', reads[0].e || reads[1].e);
      $('supplierGrid').innerHTML = '<div class="dr-card dr-message error">Could not load suppliers</div>';
      renderDeal();
      return;
    }
    suppliers = reads[0].v;
    notes = reads[1].v.filter(function (n) { return n.supplier_id !== null && n.supplier_id !== undefined && n.supplier_id !== ''; });
    deal = dealState(reads[2].v);
    renderAll();
    var wanted = new URLSearchParams(location.search).get('open');
    if (wanted && findSupplier(wanted)) {
      openDetail(wanted);
      history.replaceState(null, '', 'suppliers.html');
    }
  }

  function dealState(application) {
    var status = application && application.status;
    if (status === 'pending') return 'pending';
    if (status === 'approved') return 'unlocked';
    return 'locked';
  }

  // ======================================================================
  // Rendering
  // ======================================================================
  function renderAll() {
    renderFigures();
    renderCounts();
    renderGrid();
    renderInvoices();
    renderDeal();
  }

  function renderFigures() {
    var active = suppliers.filter(function (s) { return s.is_active !== false; }).length;
    $('figTotal').textContent = D.count(suppliers.length);
    $('figActive').textContent = D.count(active) + ' active';
    $('figPreferred').textContent = D.count(suppliers.filter(function (s) { return !!s.is_preferred; }).length);
    var total = notes.reduce(function (sum, n) { return sum + noteAmount(n); }, 0);
    $('figReceived').textContent = money(total);
    $('figInvoices').textContent = D.count(notes.length) + ' GRN invoice' + (notes.length === 1 ? '' : 's');
    $('figDeal').textContent = { locked: 'Locked', pending: 'Pending review', unlocked: 'Unlocked' }[deal];
    $('figDealSub').textContent = deal === 'locked' ? 'Apply to unlock' : deal === 'pending' ? 'Awaiting approval' : SAMPLES.length + ' suppliers available';
  }

  function renderCounts() {
    $('countList').textContent = String(suppliers.length);
    $('countInvoices').textContent = String(invoiceRows().length);
    $('dealLock').hidden = deal === 'unlocked';
    $('addBtn').hidden = view !== 'list';
  }

  function categoryBadge(s) { return s.category ? '<span class="dr-chip">' + esc(s.category) + '</span>' : ''; }

  function cardHtml(s) {
    var own = notesOf(s.id);
    var i = indexOf(s);
    return '<button type="button" class="su-card" data-id="' + esc(s.id) + '">' +
      '<div class="su-card-head">' + avatar(s, i) + '<div><b>' + esc(s.name || '—') +
      (s.is_preferred ? ' <i class="ph-fill ph-seal-check" aria-label="Preferred"></i>' : '') + '</b>' +
      '<div class="su-badges">' + categoryBadge(s) + (s.is_preferred ? '<span>Preferred ·</span>' : '') +
      '<span class="dr-pill ' + (s.is_active !== false ? 'green' : '') + '">' + (s.is_active !== false ? 'Active' : 'Inactive') + '</span></div></div></div>' +
      '<div class="su-line"><i class="ph ph-map-pin"></i> ' + esc(orNot(s.address)) + '</div>' +
      '<div class="su-line"><i class="ph ph-user"></i> ' + esc(orNot(s.contact_name)) + ' · ' + esc(orDash(s.phone)) + '</div>' +
      '<div class="su-stats"><div><small>GRN INVOICES</small><b>' + own.length + '</b></div>' +
      '<div><small>TOTAL RECEIVED</small><b>' + esc(money(own.reduce(function (t, n) { return t + noteAmount(n); }, 0))) + '</b></div></div></button>';
  }

  function renderGrid() {
    var wanted = term.trim().toLowerCase();
    var list = suppliers.filter(function (s) {
      if (!wanted) return true;
      return [s.name, s.category, s.address].some(function (v) { return v != null && String(v).toLowerCase().indexOf(wanted) >= 0; });
    });
    if (list.length) $('supplierGrid').innerHTML = list.map(cardHtml).join('');
    else if (suppliers.length) $('supplierGrid').innerHTML = '<div class="dr-card dr-message">No suppliers match your search</div>';
    else $('supplierGrid').innerHTML = '<div class="dr-card dr-message"><b>No suppliers yet</b>Add the suppliers you buy from to track their invoices.</div>';
  }

  function invoiceRows() {
    return notes.filter(function (n) { return findSupplier(n.supplier_id); }).slice().sort(function (a, b) {
      return String(b.received_date || '').localeCompare(String(a.received_date || ''));
    });
  }

  function renderInvoices() {
    var rows = invoiceRows();
    $('invoiceBody').innerHTML = rows.length ? rows.map(function (n) {
      var s = findSupplier(n.supplier_id);
      return '<tr class="dr-row" data-id="' + esc(s.id) + '"><td>' + esc(noteNumber(n)) + '</td>' +
        '<td><div class="dr-who">' + avatar(s, indexOf(s)) + '<div><b>' + esc(s.name || '—') + '</b><span>' + esc(orNot(s.address)) + '</span></div></div></td>' +
        '<td>' + esc(ukDate(n.received_date)) + '</td><td class="num">' + esc(money(noteAmount(n))) + '</td>' +
        '<td>' + esc(statusLabel(n.status)) + '</td></tr>';
    }).join('') : '<tr><td colspan="5" class="dr-message">No goods received recorded yet</td></tr>';
  }

  function showView(next) {
    view = next;
    document.querySelectorAll('#viewPills button').forEach(function (b) { b.classList.toggle('on', b.dataset.view === next); });
    $('listView').hidden = next !== 'list';
    $('invoicesView').hidden = next !== 'invoices';
    $('dealView').hidden = next !== 'deal';
    term = '';
    $('topSearch').value = '';
    renderGrid();
    renderCounts();
  }

  // ---- the supplier's detail ----
  function openDetail(id) {
    var s = findSupplier(id);
    if (!s) return;
    openId = s.id;
    var own = notesOf(s.id);
    var total = own.reduce(function (t, n) { return t + noteAmount(n); }, 0);
    var since = ukDate(s.created_at);
    $('detailCard').innerHTML =
      '<div class="dr-dlg-head"><div class="su-card-head">' + avatar(s, indexOf(s), 'big') + '<div><h3 id="detailName">' + esc(s.name || '—') + '</h3>' +
      '<div class="su-badges">' + categoryBadge(s) + '<span class="dr-pill ' + (s.is_active !== false ? 'green' : '') + '">' +
      (s.is_active !== false ? 'Active' : 'Inactive') + '</span></div>' +
      '<p class="dr-dlg-sub">' + esc(orNot(s.address)) + ' · Supplier since ' + esc(since) +
      (s.is_preferred ? ' · <i class="ph-fill ph-star"></i>Preferred' : '') + '</p></div></div>' +
      '<button type="button" class="dr-x" data-close aria-label="Close"><i class="ph ph-x"></i></button></div>' +
      '<div class="dr-foot"><button type="button" class="dr-btn" id="detailEdit"><i class="ph ph-pencil-simple"></i>Edit</button>' +
      '<button type="button" class="dr-btn" id="detailMessage"><i class="ph ph-chat-circle-dots"></i>Message</button></div>' +
      '<div class="su-strip">' +
      '<div class="dr-fact"><small>GRN invoices</small><b>' + own.length + '</b></div>' +
      '<div class="dr-fact"><small>Total received</small><b>' + esc(money(total)) + '</b></div>' +
      '<div class="dr-fact"><small>Status</small><b>' + (s.is_active !== false ? 'Active' : 'Inactive') + '</b></div>' +
      '<div class="dr-fact"><small>Preferred</small><b>' + (s.is_preferred ? 'Yes' : 'No') + '</b></div></div>' +
      '<div class="dr-section"><h3>Supplier profile</h3><div class="dr-lines">' +
      '<div><span>Contact person</span><b>' + esc(orNot(s.contact_name)) + '</b></div>' +
      '<div><span>Phone</span><b>' + esc(orDash(s.phone)) + '</b></div>' +
      '<div><span>Email</span><b>' + esc(orDash(s.email)) + '</b></div>' +
      '<div><span>Address</span><b>' + esc(orNot(s.address)) + '</b></div>' +
      '<div><span>Supplier since</span><b>' + esc(since) + '</b></div></div></div>' +
      '<div class="dr-section"><h3>Goods received from this supplier</h3>' + (own.length
        ? '<table class="dr-table"><tbody>' + own.map(function (n) {
          return '<tr><td>' + esc(noteNumber(n)) + '</td><td>' + esc(ukDate(n.received_date)) + '</td><td class="num">' +
            esc(money(noteAmount(n))) + '</td><td>' + esc(statusLabel(n.status)) + '</td></tr>';
        }).join('') + '</tbody></table>'
        : '<p class="dr-muted">No goods received from this supplier yet</p>') + '</div>';
    $('detailEdit').addEventListener('click', function () { openEdit(s.id); });
    $('detailMessage').addEventListener('click', function () { location.href = messageLink(s); });
    $('detailDialog').classList.add('open');
  }

  function messageLink(s) {
    var q = [['new', '1'], ['type', 'supplier'], ['refId', s.id], ['name', s.contact_name || ''], ['business', s.name || ''],
      ['phone', s.phone || ''], ['email', s.email || ''], ['location', s.address || '']];
    return 'messages.html?' + q.map(function (p) { return p[0] + '=' + encodeURIComponent(String(p[1])); }).join('&');
  }

  // ---- the Deal Room ----
  function renderDeal() {
    var box = $('dealView');
    if (deal === 'locked') {
      box.innerHTML = '<div class="su-deal"><h2>Pellor Deal Room</h2>' +
        '<p>A protected marketplace of vetted suppliers across Tanzania — real prices, bulk offers and direct deals. Available only to qualified pharmacies.</p>' +
        '<div class="su-benefits"><div class="su-benefit"><b>Verified suppliers</b>Every seller is checked by the platform.</div>' +
        '<div class="su-benefit"><b>Real bulk pricing</b>See the prices pharmacies actually pay.</div>' +
        '<div class="su-benefit"><b>Direct negotiation</b>Talk terms with the supplier itself.</div></div>' +
        '<button type="button" class="pk-btn" id="applyBtn">Apply for access</button>' +
        '<h3 class="dr-section">Meet these to get approved, usually within 24–48 hours</h3><ul class="su-checks">' +
        '<li><i class="ph ph-check-circle"></i>A verified pharmacy licence</li>' +
        '<li><i class="ph ph-check-circle"></i>At least 3 months of activity on the platform</li>' +
        '<li><i class="ph ph-check-circle"></i>Good standing on existing credit</li></ul>' +
        '<div class="su-demo"><button type="button" class="dr-btn" id="demoPreview">Preview unlocked view (demo)</button></div></div>';
      $('applyBtn').addEventListener('click', openApply);
      $('demoPreview').addEventListener('click', function () { deal = 'unlocked'; renderAll(); showToast('Demo preview: Deal Room unlocked'); });
    } else if (deal === 'pending') {
      box.innerHTML = '<div class="su-deal"><h2>Your application is under review</h2>' +
        '<p>Approval usually takes 24–48 hours. You will get a notice here and a text message once it is approved.</p>' +
        '<div class="su-demo"><button type="button" class="dr-btn" id="demoApprove">Simulate approval (demo)</button></div></div>';
      $('demoApprove').addEventListener('click', function () {
        deal = 'unlocked'; renderAll(); showToast('Application approved — welcome to the Deal Room');
      });
    } else {
      box.innerHTML = '<span class="su-preview">Sample suppliers — preview</span>' +
        '<div class="dr-toolbar"><div class="su-pills" id="dealPills">' +
        [['all', 'All suppliers'], ['Manufacturer', 'Manufacturers'], ['Distributor', 'Distributors'], ['Importer', 'Importers']].map(function (p) {
          return '<button type="button" data-filter="' + p[0] + '"' + (dealFilter === p[0] ? ' class="on"' : '') + '>' + p[1] + '</button>';
        }).join('') + '</div><div class="su-top-search"><i class="ph ph-magnifying-glass"></i>' +
        '<input type="search" id="dealSearch" placeholder="Search products or suppliers..." aria-label="Search the Deal Room"></div></div>' +
        '<div class="su-grid" id="dealGrid"></div>';
      $('dealSearch').value = dealTerm;
      $('dealPills').addEventListener('click', function (ev) {
        var b = ev.target.closest('button[data-filter]');
        if (!b) return;
        dealFilter = b.dataset.filter;
        document.querySelectorAll('#dealPills button').forEach(function (x) { x.classList.toggle('on', x === b); });
        renderDealGrid();
      });
      $('dealSearch').addEventListener('input', function () { dealTerm = this.value; renderDealGrid(); });
      renderDealGrid();
    }
  }

  function renderDealGrid() {
    var wanted = dealTerm.trim().toLowerCase();
    var list = SAMPLES.filter(function (s) {
      if (dealFilter !== 'all' && s.category !== dealFilter) return false;
      return !wanted || [s.name].concat(s.products).some(function (v) { return String(v).toLowerCase().indexOf(wanted) >= 0; });
    });
    $('dealGrid').innerHTML = list.length ? list.map(function (s, i) {
      return '<div class="su-deal-card"><div class="su-card-head">' + avatar(s, i) + '<div><b>' + esc(s.name) +
        (s.verified ? ' <i class="ph-fill ph-seal-check" aria-label="Verified"></i>' : '') +
        (s.premium ? ' <i class="ph-fill ph-star" aria-label="Premium"></i>' : '') + '</b>' +
        '<div class="su-badges"><span class="dr-chip">' + esc(s.category) + '</span><span>' + esc(s.region) + ', Tanzania</span></div></div></div>' +
        '<div class="su-offer">' + esc(s.offer) + '</div>' +
        '<div>' + s.products.slice(0, 4).map(function (p) { return '<span class="dr-chip">' + esc(p) + '</span>'; }).join('') + '</div>' +
        '<div class="su-prices">' + s.prices.map(function (p) { return '<div><span>' + esc(p.name) + '</span><b>' + esc(money(p.price)) + '</b></div>'; }).join('') + '</div>' +
        '<div class="su-meta">MOQ: ' + esc(s.moq) + ' · Offer valid until ' + esc(ukDate(s.valid_until)) + '</div></div>';
    }).join('') : '<div class="dr-card dr-message">No suppliers match your filters</div>';
  }

  // ======================================================================
  // Dialogs
  // ======================================================================
  function closeDialog(id) { $(id).classList.remove('open'); }
  function busy(button, on, label) {
    if (on) { button.dataset.label = button.textContent; button.textContent = label; button.disabled = true; }
    else { button.textContent = button.dataset.label || button.textContent; button.disabled = false; }
  }

  // ---- add a supplier ----
  var directorySearch = PellorDebouncedSearch.create({
    delay: 300,
    run: function (text) { return Pellor.get('/supplier-directory', { q: text }).then(listOf); },
    onResult: function (entries, text) { showResults(entries, text); },
    onError: function (e) { console.warn('suppliers: directory', e); $('addResults').hidden = true; },
  });

  function showResults(entries, text) {
    var box = $('addResults');
    if (picked) return;
    if (!entries.length) {
      box.hidden = true;
      hint('No existing Pellor supplier matches "' + text + '" — you\'ll create a new one.', false);
      return;
    }
    hint(null);
    box.innerHTML = entries.map(function (e, i) {
      return '<button type="button" data-i="' + i + '">' + avatar(e, i) + '<span>' + esc(e.name) + '</span></button>';
    }).join('');
    box._entries = entries;
    box.hidden = false;
  }

  function hint(text, ok) {
    var h = $('addHint');
    h.hidden = !text;
    h.textContent = text || '';
    h.classList.toggle('ok', !!ok);
  }

  function openAdd() {
    // A search still on its way from the last time the dialog was open is not this one's.
    directorySearch.cancel();
    picked = null;
    $('addForm').reset();
    $('addCategory').value = 'Manufacturer';
    $('addResults').hidden = true;
    hint(null);
    $('addDialog').classList.add('open');
    $('addName').focus();
  }

  async function directoryEntryFor(name) {
    if (picked) return { entry: picked, made: false };
    var found = listOf(await Pellor.get('/supplier-directory', { q: name }));
    var same = found.filter(function (e) { return String(e.name || '').trim().toLowerCase() === name.toLowerCase(); })[0];
    if (same) return { entry: same, made: false };
    var made = await Pellor.post('/supplier-directory', { name: name }, {
      queueableOffline: true, entityKind: 'supplier_directory', describe: 'Supplier · ' + name,
      optimisticResponse: function () { return { id: 'local-supdir-' + Date.now(), name: name, _optimistic: true }; },
    });
    return { entry: made, made: true };
  }

  async function submitAdd(ev) {
    ev.preventDefault();
    var name = $('addName').value.trim();
    var phone = $('addPhone').value.trim();
    if (!name || !phone) { showToast('Please enter at least a business name and phone number', true); return; }
    var button = $('addSave');
    directorySearch.cancel();
    busy(button, true, 'Saving…');
    try {
      var found = await directoryEntryFor(name);
      var body = { directory_id: found.entry.id, contact_name: blankToNull($('addContact').value), phone: phone,
        email: blankToNull($('addEmail').value), address: blankToNull($('addAddress').value), category: $('addCategory').value,
        is_preferred: $('addPreferred').checked };
      var shownName = found.entry.name || name;
      var saved = await Pellor.post(base() + '/suppliers', body, {
        queueableOffline: true, entityKind: 'supplier', describe: 'Supplier · ' + shownName,
        optimisticResponse: function () {
          return Object.assign({ id: 'local-sup-' + Date.now(), name: shownName, is_active: true, _optimistic: true }, body);
        },
      });
      suppliers.push(Object.assign({ name: shownName }, saved));
      closeDialog('addDialog');
      showView('list');
      renderAll();
      showToast(shownName + (found.made ? ' created and added to your suppliers' : ' added to your suppliers'));
    } catch (e) {
      console.warn('suppliers: add', e);
      showToast(messageOf(e, 'Could not add this supplier'), true);
    } finally {
      busy(button, false);
    }
  }

  // ---- edit a supplier ----
  function openEdit(id) {
    var s = findSupplier(id);
    if (!s) return;
    editingId = s.id;
    var platform = !!s.is_platform_supplier;
    $('editSub').textContent = platform ? 'Update your contact details for this supplier' : 'Update how this supplier appears in your list';
    $('editPlatformNote').hidden = !platform;
    $('editCategoryField').hidden = platform;
    $('editAddressField').hidden = platform;
    $('editPreferredField').hidden = platform;
    $('editPhone').value = s.phone || '';
    $('editContact').value = s.contact_name || '';
    $('editEmail').value = s.email || '';
    $('editCategory').value = s.category && /^(Manufacturer|Distributor|Importer|Local wholesaler)$/.test(s.category) ? s.category : 'Manufacturer';
    $('editAddress').value = s.address || '';
    $('editPreferred').checked = !!s.is_preferred;
    closeDialog('detailDialog');
    $('editDialog').classList.add('open');
  }

  async function submitEdit(ev) {
    ev.preventDefault();
    var s = findSupplier(editingId);
    if (!s) return;
    var phone = $('editPhone').value.trim();
    if (!phone) { showToast('Please enter a phone number', true); return; }
    var body = { contact_name: blankToNull($('editContact').value), phone: phone, email: blankToNull($('editEmail').value) };
    if (!s.is_platform_supplier) {
      body.category = $('editCategory').value;
      body.address = blankToNull($('editAddress').value);
      body.is_preferred = $('editPreferred').checked;
    }
    var button = $('editSave');
    busy(button, true, 'Saving…');
    try {
      var answer = await Pellor.patch(base() + '/suppliers/' + encodeURIComponent(s.id), body, {
        queueableOffline: true, entityKind: 'supplier', describe: 'Supplier updated · ' + (s.name || ''),
        optimisticResponse: function () { return Object.assign({ id: s.id, name: s.name, _optimistic: true }, body); },
      });
      // Fields the update did not carry keep their values.
      Object.assign(s, body, answer && typeof answer === 'object' ? answer : {});
      closeDialog('editDialog');
      renderAll();
      openDetail(s.id);
      showToast('Supplier updated');
    } catch (e) {
      console.warn('suppliers: edit', e);
      showToast(messageOf(e, 'Could not update this supplier'), true);
    } finally {
      busy(button, false);
    }
  }

  // ---- apply to the Deal Room ----
  function openApply() {
    $('applyForm').reset();
    $('applyDialog').classList.add('open');
  }

  async function submitApply(ev) {
    ev.preventDefault();
    var license = $('applyLicense').value.trim();
    if (!license) { showToast('Enter your pharmacy license number to continue', true); return; }
    var years = $('applyYears').value.trim();
    var volume = $('applyVolume').value.replace(/[,\s]/g, '');
    var body = { license_number: license, tin_number: blankToNull($('applyTin').value),
      years_operating: years && isFinite(parseInt(years, 10)) ? parseInt(years, 10) : null,
      avg_monthly_volume: volume && isFinite(Number(volume)) ? Number(volume) : null };
    var button = $('applySave');
    busy(button, true, 'Submitting…');
    try {
      await Pellor.post(base() + '/deal-room/apply', body);
      deal = 'pending';
      closeDialog('applyDialog');
      renderAll();
      showToast('Application submitted — we\'ll notify you once approved');
    } catch (e) {
      console.warn('suppliers: apply', e);
      showToast(messageOf(e, 'Could not submit your application'), true);
    } finally {
      busy(button, false);
    }
  }

  // ======================================================================
  // Handlers
  // ======================================================================
  function wire() {
    frame.actions.innerHTML = '<label class="su-top-search"><i class="ph ph-magnifying-glass"></i>' +
      '<input type="search" id="topSearch" placeholder="Search suppliers…" aria-label="Search suppliers"></label>';
    $('topSearch').addEventListener('input', function () {
      term = this.value;
      renderGrid();
    });
    $('viewPills').addEventListener('click', function (ev) {
      var b = ev.target.closest('button[data-view]');
      if (b) showView(b.dataset.view);
    });
    $('addBtn').addEventListener('click', openAdd);
    $('supplierGrid').addEventListener('click', function (ev) {
      var card = ev.target.closest('.su-card[data-id]');
      if (card) openDetail(card.dataset.id);
    });
    $('invoiceBody').addEventListener('click', function (ev) {
      var row = ev.target.closest('tr[data-id]');
      if (row) openDetail(row.dataset.id);
    });
    document.querySelectorAll('.dr-dlg').forEach(function (dlg) {
      dlg.addEventListener('click', function (ev) {
        if (ev.target === dlg || ev.target.closest('[data-close]')) dlg.classList.remove('open');
      });
    });
    document.addEventListener('keydown', function (ev) {
      if (ev.key === 'Escape') document.querySelectorAll('.dr-dlg.open').forEach(function (d) { d.classList.remove('open'); });
    });
    $('addName').addEventListener('input', function () {
      picked = null;
      var text = this.value.trim();
      if (text.length < 2) { directorySearch.cancel(); $('addResults').hidden = true; hint(null); return; }
      directorySearch.input(text);
    });
    $('addResults').addEventListener('click', function (ev) {
      var b = ev.target.closest('button[data-i]');
      if (!b) return;
      picked = this._entries[Number(b.dataset.i)];
      $('addName').value = picked.name;
      this.hidden = true;
      directorySearch.cancel();
      hint('Existing Pellor supplier selected — just add your own contact details below.', true);
    });
    $('addForm').addEventListener('submit', submitAdd);
    $('editForm').addEventListener('submit', submitEdit);
    $('applyForm').addEventListener('submit', submitApply);
  }

  wire();
  renderDeal();
  window.__suppliersReady = load();
})();
