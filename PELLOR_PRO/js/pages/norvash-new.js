(function () {
  'use strict';

  // ======================================================================
  // State
  // ======================================================================
  var N = window.PellorNorvash;
  var esc = Pellor.escapeHtml;
  var given = N.given;
  var listOf = N.listOf;
  var $ = function (id) { return document.getElementById(id); };
  var PAGE = 24;
  var DRAFT_PREFIX = 'pellor_norvash_draft_';

  var pid = null;
  var cart = [];             // {medicine_id, medicine_name, generic_name, company_name, pack_hint, quantity_requested}
  var note = '';
  var cat = { items: [], offset: 0, done: false, loading: false, q: '', again: false };
  var packMed = null;
  var candidates = null;     // the nearby list, then the rest of the wholesale-capable pharmacies
  var candidatesLoad = null;
  var selections = {};       // pharmacy id -> {pharmacy, direct, whatsapp}
  var selectionOrder = [];
  var filters = { distance: '', region: '', city: '', whatsapp: false, direct: false };
  var waReady = false;
  var myName = '';
  var sending = false;
  var sent = false;
  // A retried Send of the same request keeps its key, so a lost answer never makes two requests.
  var requestKey = null;
  var requestSig = null;

  Pellor.requireAuth();
  var frame = PellorChrome.mount({ title: 'New Norvash request', page: 'norvash.html', nav: 'flat-market', back: { href: 'norvash.html', label: 'Norvash' } });
  frame.topbar.querySelector('.pk-back').setAttribute('data-pt-back', '');
  var showToast = window.showToast = PellorChrome.makeToast({ ms: 2600, errorForm: true });
  Pellor.requirePermission('view_wholesale').catch(function (e) { console.warn('norvash new: access', e); });

  frame.actions.innerHTML = '<button type="button" class="pk-icon-btn nn-cart-btn" id="cartBtn" aria-label="Cart"><i class="ph ph-shopping-cart-simple"></i>' +
    '<span class="nn-badge" id="cartBadge" hidden>0</span></button>';

  function path(rest) { return '/pharmacies/' + encodeURIComponent(pid) + rest; }
  function enc(v) { return encodeURIComponent(String(v)); }
  function wholeQty(v) { var n = Math.floor(Number(v)); return isFinite(n) && n >= 1 ? n : 1; }
  function text(v) { return v == null ? '' : String(v); }

  // ======================================================================
  // Draft: the cart kept on this device until it is sent
  // ======================================================================
  function draftKey() { return DRAFT_PREFIX + pid; }
  function saveDraft() {
    try { window.localStorage.setItem(draftKey(), JSON.stringify({ items: cart, note: note })); } catch (e) { /* the cart just won't outlive a reload */ }
  }
  function dropDraft() { try { window.localStorage.removeItem(draftKey()); } catch (e) { /* nothing kept */ } }
  function restoreDraft() {
    var d = null;
    try { d = JSON.parse(window.localStorage.getItem(draftKey()) || 'null'); } catch (e) { d = null; }
    if (!d || typeof d !== 'object') return;
    if (Array.isArray(d.items) && d.items.length) {
      d.items.forEach(function (l) {
        if (!l || typeof l !== 'object' || !given(l.medicine_id)) return;
        if (cart.some(function (x) { return String(x.medicine_id) === String(l.medicine_id); })) return;
        cart.push({ medicine_id: l.medicine_id, medicine_name: text(l.medicine_name), generic_name: l.generic_name || null, company_name: l.company_name || null,
          pack_hint: text(l.pack_hint), quantity_requested: wholeQty(l.quantity_requested) });
      });
    }
    if (typeof d.note === 'string' && d.note) note = d.note;
  }
  function cartChanged() { saveDraft(); renderCart(); scheduleHint(); }

  // One line per medicine: a second add sums the quantity and keeps the first pack text.
  function addLine(line) {
    var have = cart.filter(function (x) { return String(x.medicine_id) === String(line.medicine_id); })[0];
    if (have) { have.quantity_requested += wholeQty(line.quantity_requested); return false; }
    cart.push({ medicine_id: line.medicine_id, medicine_name: text(line.medicine_name), generic_name: line.generic_name || null,
      company_name: line.company_name || null, pack_hint: text(line.pack_hint), quantity_requested: wholeQty(line.quantity_requested) });
    return true;
  }

  // ======================================================================
  // Catalogue
  // ======================================================================
  function primaryImage(m) {
    var imgs = listOf(m.images).slice().sort(function (a, b) {
      return (b.is_primary === true) - (a.is_primary === true) || N.num(a.sort_order) - N.num(b.sort_order);
    });
    return imgs.length ? imgs[0].image_url : null;
  }
  function thumbHtml(url) {
    return given(url) && /^(https?:|data:image\/)/i.test(String(url))
      ? '<span class="nv-thumb"><img class="nn-pic" src="' + esc(url) + '" alt="" loading="lazy"></span>' : '<span class="nv-thumb"><i class="ph ph-pill"></i></span>';
  }
  function titleOf(m) { return given(m.generic_name) ? m.generic_name : m.brand_name; }

  // One load at a time: a page that falls due meanwhile is dropped; a new search waits for it.
  function loadCatalogue(reset) {
    if (cat.loading) { if (reset) cat.again = true; return; }
    if (!reset && cat.done) return;
    var q = reset ? $('medSearch').value.trim() : cat.q;
    var offset = reset ? 0 : cat.offset;
    cat.loading = true;
    Pellor.get('/medicines', { q: q || undefined, limit: PAGE, offset: offset }).then(function (rows) {
      var list = listOf(rows);
      cat.items = reset ? list : cat.items.concat(list);
      cat.q = q;
      cat.offset = offset + list.length;
      cat.done = list.length < PAGE;
      renderCatalogue();
    }, function (e) { console.warn('norvash new: catalogue', e); }).then(function () {
      cat.loading = false;
      window.__norvashCatalogueIdle = true;
      if (cat.again) { cat.again = false; loadCatalogue(true); } else nearEnd();
    });
    window.__norvashCatalogueIdle = false;
  }
  function nearEnd() {
    var s = $('medScroll');
    if (!$('stepCatalogue').hidden && s.scrollHeight - s.scrollTop - s.clientHeight <= 150 && cat.items.length) loadCatalogue(false);
  }

  function renderCatalogue() {
    var box = $('medList');
    if (!cat.items.length) { box.innerHTML = '<p class="nv-empty">No medicines found</p>'; return; }
    box.innerHTML = cat.items.map(function (m, i) {
      return '<button type="button" class="nn-med" data-i="' + i + '">' + thumbHtml(primaryImage(m)) + '<span class="nv-grow"><b>' + esc(titleOf(m)) + '</b>' +
        '<small>' + esc(m.brand_name) + (given(m.strength) ? ' · ' + esc(m.strength) : '') + '</small></span><span class="nn-plus"><i class="ph ph-plus"></i></span></button>';
    }).join('');
  }

  function openPack(m) {
    packMed = m;
    $('packHead').innerHTML = thumbHtml(primaryImage(m)) + '<span><b>' + esc(titleOf(m)) + '</b><small>' +
      esc([m.brand_name, m.strength, m.dosage_form].filter(given).join(' · ')) + '</small></span>';
    $('packText').value = '';
    $('packQty').value = '1';
    $('packDlg').classList.add('open');
    $('packText').focus();
  }
  function closePack() { packMed = null; $('packDlg').classList.remove('open'); }
  function addFromPack() {
    var m = packMed;
    if (!m) return;
    var isNew = addLine({ medicine_id: m.id, medicine_name: m.brand_name, generic_name: m.generic_name || null,
      company_name: m.company && m.company.name ? m.company.name : null, pack_hint: $('packText').value.trim(), quantity_requested: $('packQty').value });
    closePack();
    cartChanged();
    showToast(text(m.brand_name) + (isNew ? ' added to cart' : ' quantity updated in cart'));
  }

  // ======================================================================
  // Cart
  // ======================================================================
  function renderCart() {
    var badge = $('cartBadge');
    badge.hidden = cart.length === 0;
    badge.textContent = cart.length > 99 ? '99+' : String(cart.length);
    var box = $('cartLines');
    if (!cart.length) { box.innerHTML = '<p class="nv-empty">No items added yet</p>'; return; }
    box.innerHTML = cart.map(function (l, i) {
      return '<div class="nn-line" data-i="' + i + '"><span><b>' + esc(l.medicine_name) + '</b>' + (given(l.generic_name) ? '<small>' + esc(l.generic_name) + '</small>' : '') + '</span>' +
        '<input type="text" class="nv-input" data-f="pack" placeholder="e.g. Box of 100" value="' + esc(l.pack_hint) + '" aria-label="Pack">' +
        '<input type="number" class="nv-input" data-f="qty" min="1" step="1" value="' + esc(l.quantity_requested) + '" aria-label="Quantity">' +
        '<button type="button" class="nv-x" data-act="remove" aria-label="Remove"><i class="ph ph-trash"></i></button></div>';
    }).join('');
  }
  function openCart() { $('cartNote').value = note; $('cartBackdrop').classList.add('open'); $('cartPanel').classList.add('open'); }
  function closeCart() { $('cartBackdrop').classList.remove('open'); $('cartPanel').classList.remove('open'); }

  // ======================================================================
  // Pharmacies
  // ======================================================================
  function loadCandidates() {
    if (!candidatesLoad) {
      candidatesLoad = Promise.all([
        Pellor.get(path('/norvash/nearby-suppliers')).then(listOf, function (e) { console.warn('norvash new: nearby', e); return []; }),
        Pellor.get('/pharmacies', { wholesale_capable: true, limit: 100 }).then(listOf, function (e) { console.warn('norvash new: pharmacies', e); return []; }),
      ]).then(function (r) {
        var seen = {};
        candidates = [];
        r[0].concat(r[1]).forEach(function (p) {
          if (!given(p.id) || seen[p.id]) return;
          seen[p.id] = true;
          candidates.push(p);
        });
        return { all: candidates, capable: r[1] };
      });
    }
    return candidatesLoad;
  }

  function distinct(key) {
    var vals = {};
    (candidates || []).forEach(function (p) { if (given(p[key])) vals[String(p[key])] = true; });
    return Object.keys(vals).sort(function (a, b) { return a.localeCompare(b); });
  }
  function fillChoices(select, first, values, current) {
    var keep = values.indexOf(current) >= 0 ? current : '';
    select.innerHTML = '<option value="">' + esc(first) + '</option>' + values.map(function (v) { return '<option value="' + esc(v) + '">' + esc(v) + '</option>'; }).join('');
    select.value = keep;
    return keep;
  }
  var selects = {};
  function refreshChoices() {
    filters.region = fillChoices($('fRegion'), 'Any region', distinct('region'), filters.region);
    filters.city = fillChoices($('fCity'), 'Any district/city', distinct('city'), filters.city);
    Object.keys(selects).forEach(function (k) { selects[k].refresh(); });
  }

  function visible() {
    var q = $('phSearch').value.trim().toLowerCase();
    var max = filters.distance ? Number(filters.distance) : null;
    return (candidates || []).filter(function (p) {
      if (q && text(p.name).toLowerCase().indexOf(q) < 0) return false;
      if (max !== null && !(typeof p.distance_km === 'number' && p.distance_km <= max)) return false;
      if (filters.region && text(p.region) !== filters.region) return false;
      if (filters.city && text(p.city) !== filters.city) return false;
      if (filters.whatsapp && !given(p.whatsapp)) return false;
      return true; // "Direct send" narrows nothing: every listed pharmacy can be asked in-app
    });
  }
  function filtersSet() { return !!(filters.distance || filters.region || filters.city || filters.whatsapp || filters.direct); }

  function renderPharmacies() {
    $('filterBtn').classList.toggle('on', filtersSet());
    var box = $('phList');
    if (candidates === null) { box.innerHTML = '<p class="nv-empty">Loading…</p>'; return; }
    var list = visible();
    if (!list.length) { box.innerHTML = '<p class="nv-empty">No wholesale-capable pharmacies found</p>'; return; }
    box.innerHTML = list.map(function (p) {
      var s = selections[p.id] || {};
      var wa = given(p.whatsapp);
      var where = [p.city, p.region].filter(given).join(', ');
      if (typeof p.distance_km === 'number') where += (where ? ' · ' : '') + p.distance_km + ' km';
      return '<div class="nn-ph" data-id="' + esc(p.id) + '">' + N.avatarHtml(p.profile_image_url, p.name) +
        '<span class="nv-grow"><b>' + esc(p.name) + '</b><small>' + esc(where) + '</small></span><span class="nn-toggles">' +
        '<span class="nn-toggle">On Pellor Pro<button type="button" data-ch="direct" aria-label="Direct Quote" aria-pressed="' + !!s.direct + '"><i class="ph ph-paper-plane-tilt"></i></button></span>' +
        '<span class="nn-toggle">WhatsApp<button type="button" class="wa" data-ch="whatsapp" aria-pressed="' + !!s.whatsapp + '"' +
        (wa ? ' aria-label="WhatsApp"' : ' disabled title="No WhatsApp number on file" aria-label="No WhatsApp number on file"') +
        '><i class="ph ph-whatsapp-logo"></i></button></span></span></div>';
    }).join('');
  }

  // A pharmacy is selected while one of its channels is on.
  function toggle(p, channel) {
    var s = selections[p.id] || { pharmacy: p, direct: false, whatsapp: false };
    s[channel] = !s[channel];
    if (!s.direct && !s.whatsapp) {
      delete selections[p.id];
      selectionOrder = selectionOrder.filter(function (id) { return id !== String(p.id); });
    } else if (!selections[p.id]) {
      selections[p.id] = s;
      selectionOrder.push(String(p.id));
    }
    renderPharmacies();
    scheduleHint();
  }
  function selected() { return selectionOrder.map(function (id) { return selections[id]; }).filter(Boolean); }

  async function showPharmacies() {
    $('stepCatalogue').hidden = true;
    $('stepPharmacies').hidden = false;
    window.scrollTo(0, 0);
    renderPharmacies();
    await loadCandidates();
    refreshChoices();
    renderPharmacies();
    scheduleHint();
  }
  function showCatalogue() {
    $('stepPharmacies').hidden = true;
    $('stepCatalogue').hidden = false;
    hideHint();
  }

  // ---- the availability hint --------------------------------------------------------
  var hintTimer = null;
  var hintSeq = 0;
  function hideHint() { clearTimeout(hintTimer); hintSeq++; $('availHint').hidden = true; }
  // A change makes any answer still on its way stale.
  function scheduleHint() {
    clearTimeout(hintTimer);
    hintSeq++;
    if ($('stepPharmacies').hidden) return;
    hintTimer = setTimeout(askHint, 400);
  }
  async function askHint() {
    var mine = ++hintSeq;
    var meds = [];
    cart.forEach(function (l) { if (meds.indexOf(String(l.medicine_id)) < 0 && meds.length < 20) meds.push(String(l.medicine_id)); });
    var chosen = selected();
    var pool = chosen.length ? chosen.map(function (s) { return s.pharmacy; }) : (candidates || []);
    var ids = pool.slice(0, 8).map(function (p) { return String(p.id); });
    if (!meds.length || !ids.length) { $('availHint').hidden = true; return; }
    try {
      var r = await Pellor.post(path('/norvash/availability-summary'), { candidate_pharmacy_ids: ids, medicine_ids: meds });
      if (mine !== hintSeq || $('stepPharmacies').hidden) return;
      var answered = listOf(r && r.pharmacies);
      var stocking = answered.filter(function (p) { return N.num(p.stocked_count) > 0; }).length;
      $('availText').textContent = stocking + ' of ' + answered.length + ' ' + (chosen.length ? 'of your selected pharmacies' : 'of the nearest wholesale pharmacies') +
        ' appear to stock at least one of these items';
      $('availHint').hidden = false;
    } catch (e) {
      if (mine === hintSeq) $('availHint').hidden = true;
    }
  }

  // ======================================================================
  // Sending
  // ======================================================================
  function waText() {
    var lines = ['Hello! This is ' + (given(myName) ? myName : 'Our') + ' pharmacy → please give me the price of following items →', ''];
    cart.forEach(function (l, i) {
      lines.push((i + 1) + '. ' + text(l.medicine_name).toUpperCase() + (given(l.generic_name) ? ' (' + l.generic_name + ')' : '') +
        (given(l.company_name) ? ' - ' + l.company_name : '') + (given(l.pack_hint) ? ' - ' + l.pack_hint : '') + ' - Qty: ' + l.quantity_requested);
    });
    lines.push('', '#PellorNorvash');
    return lines.join('\n');
  }

  async function sendWhatsApp(p) {
    if (!cart.length) { showToast('Add at least one item first', true); return; }
    if (!waReady) { PellorClickToChat.open(waText(), p.whatsapp); return; }
    try {
      var r = await Pellor.post(path('/norvash/whatsapp-send'), {
        to: p.whatsapp,
        items: cart.map(function (l) {
          return { medicine_name: l.medicine_name, generic_name: l.generic_name || null, company_name: l.company_name || null,
            pack_hint: given(l.pack_hint) ? l.pack_hint : null, quantity_requested: l.quantity_requested };
        }),
      }, { idempotencyKey: 'norvash-wa-' + p.id + '-' + Date.now() });
      if (r && r.sent) showToast('Sent to ' + text(p.name) + ' via WhatsApp');
      else showToast((r && r.error) || 'WhatsApp send failed', true);
    } catch (e) {
      showToast('WhatsApp send failed', true);
    }
  }

  function requestBody(direct) {
    var n = note.trim();
    return {
      recipient_pharmacy_ids: direct.map(function (s) { return s.pharmacy.id; }),
      items: cart.map(function (l) { return { medicine_id: l.medicine_id, medicine_name: l.medicine_name, pack_hint: l.pack_hint, quantity_requested: l.quantity_requested }; }),
      note: n ? n : null,
    };
  }

  async function send() {
    if (sending || sent) return;
    var chosen = selected();
    if (!chosen.length) { showToast('Pick at least one channel for at least one pharmacy before sending', true); return; }
    if (!cart.length) return;
    var direct = chosen.filter(function (s) { return s.direct; });
    var wa = chosen.filter(function (s) { return s.whatsapp && given(s.pharmacy.whatsapp); }).map(function (s) { return s.pharmacy; });
    var btn = $('sendBtn');
    var label = btn.innerHTML;
    sending = true;
    btn.disabled = true;
    btn.textContent = 'Sending…';
    var inApp = false;
    if (direct.length) {
      var body = requestBody(direct);
      var sig = JSON.stringify(body);
      if (!requestKey || requestSig !== sig) {
        requestKey = 'norvash-req-' + Date.now() + '-' + Math.random().toString(36).slice(2);
        requestSig = sig;
      }
      try {
        await Pellor.post(path('/norvash/requests'), body, { idempotencyKey: requestKey });
      } catch (e) {
        sending = false;
        btn.disabled = false;
        btn.innerHTML = label;
        showToast((e && e.message) || 'Could not send request', true);
        return;
      }
      requestKey = null;
      requestSig = null;
      inApp = true;
    }
    sent = true;
    dropDraft();
    if (wa.length > 1) {
      if (inApp) showToast('Direct Quote sent — now send each WhatsApp message below');
      openQueue(wa);
      return;
    }
    if (wa.length === 1) await sendWhatsApp(wa[0]);
    showToast('Quotation request sent');
    setTimeout(function () { window.location.href = 'norvash.html'; }, 700);
  }

  // Each chat opens from its own press: a browser lets one press open one window.
  function openQueue(list) {
    $('waList').innerHTML = list.map(function (p, i) {
      return '<div class="nn-wa-row">' + N.avatarHtml(p.profile_image_url, p.name) + '<b>' + esc(p.name) + '</b>' +
        '<button type="button" class="nv-link-btn solid" data-i="' + i + '"><i class="ph ph-whatsapp-logo"></i>Send</button></div>';
    }).join('');
    $('waList').querySelectorAll('button[data-i]').forEach(function (b) {
      b.addEventListener('click', function () {
        if (b.disabled) return;
        sendWhatsApp(list[Number(b.getAttribute('data-i'))]);
        b.disabled = true;
        b.textContent = 'Sent';
      });
    });
    $('waDlg').classList.add('open');
  }
  function closeQueue() { $('waDlg').classList.remove('open'); window.location.href = 'norvash.html'; }

  // ======================================================================
  // Start-up: the draft, then what the address asks for
  // ======================================================================
  async function prefill() {
    var q = new URLSearchParams(window.location.search);
    var reorder = q.get('reorder');
    var again = q.get('buyagain');
    if (given(reorder)) {
      try {
        var r = await Pellor.get(path('/norvash/requests/' + enc(reorder) + '/reorder'));
        listOf(r && r.items).forEach(addLine);
        cartChanged();
        var c = await loadCandidates();
        var capable = {};
        c.capable.forEach(function (p) { capable[String(p.id)] = p; });
        (Array.isArray(r && r.recipient_pharmacy_ids) ? r.recipient_pharmacy_ids : []).forEach(function (id) {
          var p = capable[String(id)];
          var known = (candidates || []).filter(function (x) { return String(x.id) === String(id); })[0];
          if (p && !selections[p.id]) { selections[p.id] = { pharmacy: known || p, direct: true, whatsapp: false }; selectionOrder.push(String(p.id)); }
        });
        await showPharmacies();
      } catch (e) { console.warn('norvash new: reorder', e); }
    } else if (given(again)) {
      try {
        var line = await Pellor.get('/order-items/' + enc(again) + '/buy-again');
        if (line && given(line.medicine_id)) { addLine(line); cartChanged(); openCart(); }
      } catch (e) { console.warn('norvash new: buy again', e); }
    }
  }

  async function start() {
    try { pid = await Pellor.ensurePharmacyId(); } catch (e) { console.warn('norvash new: pharmacy', e); }
    restoreDraft();
    renderCart();
    Pellor.get('/norvash/whatsapp-status').then(function (r) { waReady = !!(r && r.ready === true); }, function () { waReady = false; });
    Pellor.get('/pharmacies/mine').then(function (list) {
      var mine = listOf(list);
      var me = mine.filter(function (p) { return String(p.id) === String(pid); })[0] || mine[0];
      myName = me && given(me.name) ? String(me.name) : '';
    }, function () { myName = ''; });
    loadCatalogue(true);
    await prefill();
    window.__norvashReady = true;
  }

  // ======================================================================
  // Handlers
  // ======================================================================
  var typing = null;
  $('medSearch').addEventListener('input', function () { clearTimeout(typing); typing = setTimeout(function () { loadCatalogue(true); }, 300); });
  $('medScroll').addEventListener('scroll', nearEnd);
  $('medList').addEventListener('click', function (ev) {
    var b = ev.target.closest('.nn-med');
    if (b) openPack(cat.items[Number(b.getAttribute('data-i'))]);
  });
  function views(groupId, listId) {
    $(groupId).addEventListener('click', function (ev) {
      var b = ev.target.closest('button[data-view]');
      if (!b) return;
      $(groupId).querySelectorAll('button').forEach(function (x) { x.classList.toggle('on', x === b); });
      $(listId).classList.toggle('grid', b.getAttribute('data-view') === 'grid');
    });
  }
  views('medViews', 'medList');
  views('phViews', 'phList');

  $('qtyMinus').addEventListener('click', function () { $('packQty').value = String(Math.max(1, wholeQty($('packQty').value) - 1)); });
  $('qtyPlus').addEventListener('click', function () { $('packQty').value = String(wholeQty($('packQty').value) + 1); });
  $('packAdd').addEventListener('click', addFromPack);
  $('packCancel').addEventListener('click', closePack);
  $('packClose').addEventListener('click', closePack);
  $('packDlg').addEventListener('click', function (ev) { if (ev.target === this) closePack(); });
  $('packText').addEventListener('keydown', function (ev) { if (ev.key === 'Enter') addFromPack(); });

  $('cartBtn').addEventListener('click', openCart);
  $('cartClose').addEventListener('click', closeCart);
  $('cartBackdrop').addEventListener('click', closeCart);
  $('clearCart').addEventListener('click', function () {
    if (!cart.length) return;
    if (!window.confirm('Clear all items from your cart?')) return;
    cart = [];
    cartChanged();
    showToast('Cart cleared');
  });
  $('cartLines').addEventListener('input', function (ev) {
    var row = ev.target.closest('.nn-line');
    if (!row) return;
    var l = cart[Number(row.getAttribute('data-i'))];
    var f = ev.target.getAttribute('data-f');
    if (f === 'pack') l.pack_hint = ev.target.value;
    else if (f === 'qty') l.quantity_requested = wholeQty(ev.target.value);
    saveDraft();
    scheduleHint();
  });
  $('cartLines').addEventListener('click', function (ev) {
    var b = ev.target.closest('[data-act="remove"]');
    if (!b) return;
    cart.splice(Number(b.closest('.nn-line').getAttribute('data-i')), 1);
    cartChanged();
  });
  $('cartNote').addEventListener('input', function () { note = this.value; saveDraft(); });
  $('toPharmacies').addEventListener('click', function () {
    if (!cart.length) { showToast('Add at least one item before continuing', true); return; }
    closeCart();
    showPharmacies();
  });

  $('backToCatalog').addEventListener('click', showCatalogue);
  $('phSearch').addEventListener('input', renderPharmacies);
  $('filterBtn').addEventListener('click', function () {
    var p = $('filterPanel');
    p.hidden = !p.hidden;
    this.setAttribute('aria-expanded', String(!p.hidden));
  });
  ['fDistance', 'fRegion', 'fCity'].forEach(function (id) {
    selects[id] = PellorChrome.customSelect($(id), { minWidth: 180 });
    $(id).addEventListener('change', function () {
      filters.distance = $('fDistance').value;
      filters.region = $('fRegion').value;
      filters.city = $('fCity').value;
      renderPharmacies();
    });
  });
  $('fWhatsapp').addEventListener('change', function () { filters.whatsapp = this.checked; renderPharmacies(); });
  $('fDirect').addEventListener('change', function () { filters.direct = this.checked; renderPharmacies(); });
  $('clearFilters').addEventListener('click', function () {
    filters = { distance: '', region: '', city: '', whatsapp: false, direct: false };
    $('fDistance').value = '';
    $('fWhatsapp').checked = false;
    $('fDirect').checked = false;
    $('phSearch').value = '';
    refreshChoices();
    renderPharmacies();
  });
  $('phList').addEventListener('click', function (ev) {
    var b = ev.target.closest('button[data-ch]');
    if (!b || b.disabled) return;
    var id = b.closest('.nn-ph').getAttribute('data-id');
    var p = (candidates || []).filter(function (x) { return String(x.id) === id; })[0];
    if (p) toggle(p, b.getAttribute('data-ch'));
  });
  $('availFold').addEventListener('click', function () { $('availHint').classList.toggle('folded'); });
  $('sendBtn').addEventListener('click', send);
  $('waClose').addEventListener('click', closeQueue);
  $('waDone').addEventListener('click', closeQueue);
  $('waDlg').addEventListener('click', function (ev) { if (ev.target === this) closeQueue(); });
  document.addEventListener('keydown', function (ev) {
    if (ev.key !== 'Escape') return;
    if ($('packDlg').classList.contains('open')) closePack();
    else if ($('cartPanel').classList.contains('open')) closeCart();
  });

  start();
})();
