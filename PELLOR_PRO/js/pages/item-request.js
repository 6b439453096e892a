(function () {
  'use strict';

  // ======================================================================
  // State
  // ======================================================================
  var MAX_PHOTOS = 5;
  var MAKERS_SHOWN = 80;
  var THUMB = 'w_72,h_72,c_fill,q_auto,f_auto/';

  var photos = []; // {file, preview}
  var taxonomy = null;
  var companies = [];
  var maker = { companyId: null, company: null, name: null };
  var creating = false;

  var S = window.PellorStock;
  var esc = Pellor.escapeHtml;
  var money = Pellor.fmtMoney;
  var $ = function (id) { return document.getElementById(id); };

  Pellor.requireAuth();
  var frame = PellorChrome.mount({ title: 'Create New Item', back: { href: 'inventory.html', label: 'Inventory' } });
  frame.topbar.querySelector('.pk-back').setAttribute('data-pt-back', '');
  var showToast = window.showToast = PellorChrome.makeToast({ ms: 3400 });
  Pellor.requirePermission('inventory_edit').catch(function (e) { console.warn('item request: access', e); });

  function pharmacyPath(pid, rest) { return '/pharmacies/' + encodeURIComponent(pid) + rest; }
  function given(v) { return v !== null && v !== undefined && v !== ''; }
  function listOf(v) { return Array.isArray(v) ? v.filter(function (x) { return x && typeof x === 'object'; }) : []; }
  function numberOf(id) { return S.readNumber($(id).value); }
  function textOf(id) { return S.readText($(id).value); }
  function optionsHtml(list) {
    return list.map(function (o) { return '<option value="' + esc(o.value) + '">' + esc(o.label) + '</option>'; }).join('');
  }
  function uuid() {
    return window.crypto && typeof window.crypto.randomUUID === 'function' ? window.crypto.randomUUID() : String(Date.now());
  }

  var menu = { minWidth: 200, filter: true, greyEmpty: true };
  [['packType', 'Select'], ['onlineType', 'Same as retail'], ['wsType', 'Select']].forEach(function (p) {
    $(p[0]).innerHTML = optionsHtml(Pellor.packTypeOptions(p[1]));
  });
  var menus = ['category', 'subcategory', 'soldAs', 'storage', 'packType', 'onlineType', 'wsType'].map(function (id) {
    return PellorChrome.customSelect($(id), menu);
  });
  var expiry = PellorChrome.datePicker($('expiryBtn'), { jump: true, weekdays: 'initial', edge: 12, placeholder: 'Select date',
    format: function (v) { return v; } });

  // ======================================================================
  // Data loading
  // ======================================================================
  function loadTaxonomy() {
    return Pellor.get('/medicines/taxonomy').then(function (t) {
      taxonomy = t && typeof t === 'object' ? t : {};
      $('category').innerHTML = '<option value="">Select category</option>' + optionsHtml(S.choicesOf(taxonomy.categories));
    }, function (e) {
      console.warn('item request: taxonomy', e);
      $('category').innerHTML = '<option value="">Could not load categories</option>';
    });
  }

  // Logo addresses of the image service can ask for a small square.
  function thumbOf(url) {
    var s = String(url || '');
    var at = s.indexOf('/image/upload/');
    return at < 0 ? s : s.slice(0, at + 14) + THUMB + s.slice(at + 14);
  }
  function loadCompanies() {
    return Pellor.get('/companies').then(function (list) {
      companies = listOf(list);
      companies.forEach(function (c) { if (given(c.logo_url)) new Image().src = thumbOf(c.logo_url); });
    }, function (e) { console.warn('item request: companies', e); companies = []; });
  }

  async function loadHistory() {
    try {
      var pid = await Pellor.ensurePharmacyId();
      renderHistory(listOf(await Pellor.get(pharmacyPath(pid, '/medicine-requests'))));
    } catch (e) {
      console.warn('item request: history', e);
      $('history').innerHTML = '<div class="stk-muted error">Could not load your requests.</div>';
    }
  }

  // ======================================================================
  // Rendering
  // ======================================================================
  function renderSlots() {
    var html = '';
    for (var i = 0; i < MAX_PHOTOS; i++) {
      var p = photos[i];
      if (p) {
        html += '<div class="ir-slot filled"><img src="' + esc(p.preview) + '" alt="">' + (i === 0 ? '<span class="ir-main">Main</span>' : '') +
          '<button type="button" class="ir-remove" data-remove="' + i + '" aria-label="Remove photo"><i class="ph ph-x"></i></button></div>';
      } else {
        html += '<button type="button" class="ir-slot" data-add><i class="ph ph-image-square"></i>' + (i === 0 ? 'Add photo' : 'Add') + '</button>';
      }
    }
    $('slots').innerHTML = html;
    $('photoCount').textContent = photos.length + '/5 images added';
  }

  function initials(name) {
    return String(name || '').trim().split(/\s+/).slice(0, 2).map(function (w) { return Array.from(w)[0] || ''; }).join('').toUpperCase();
  }
  function logoHtml(c) {
    var ini = esc(initials(c.name));
    if (!given(c.logo_url)) return '<span class="ir-logo">' + ini + '</span>';
    return '<span class="ir-logo" data-initials="' + ini + '"><img src="' + esc(thumbOf(c.logo_url)) + '" alt=""></span>';
  }
  // A logo that fails to load gives way to the initials.
  document.addEventListener('error', function (ev) {
    var img = ev.target;
    var box = img && img.parentNode;
    if (!img || img.tagName !== 'IMG' || !box || !box.classList || !box.classList.contains('ir-logo')) return;
    box.textContent = box.getAttribute('data-initials') || '';
  }, true);

  function renderMakerButton() {
    var b = $('makerBtn');
    var c = maker.company;
    b.classList.toggle('empty', !c && !maker.name);
    if (c) b.innerHTML = logoHtml(c) + '<span class="ir-maker-text">' + esc(c.name + ' \u00b7 ' + (given(c.country) ? c.country : 'Country not set')) + '</span>';
    else b.innerHTML = '<span class="ir-maker-text">' + esc(maker.name || 'Select or search manufacturer') + '</span>';
    b.insertAdjacentHTML('beforeend', '<i class="ph ph-caret-down" aria-hidden="true"></i>');
  }

  function renderPreview() {
    var generic = textOf('genericName');
    var brand = textOf('brandName');
    var size = numberOf('packSize');
    var price = numberOf('retailPrice');
    var detail = [textOf('strength'), textOf('volume')].filter(Boolean).join(' \u00b7 ');
    var cat = $('category').value ? $('category').options[$('category').selectedIndex].text : '';
    var rx = $('soldAs').value === 'rx' ? 'Rx' : 'OTC';
    $('preview').innerHTML = '<div class="ir-preview-img">' + (photos[0] ? '<img src="' + esc(photos[0].preview) + '" alt="">' : '<i class="ph ph-image-square"></i>') + '</div>' +
      '<div class="ir-preview-body">' + (brand ? '<span><span class="stk-pill brand">' + esc(brand) + '</span></span>' : '') +
      (generic ? '<div class="ir-preview-name">' + esc(generic + (detail ? ' \u00b7 ' + detail : '')) + '</div>' : '<div class="ir-preview-name placeholder">Your product name appears here</div>') +
      '<span><span class="stk-pill muted">' + esc(cat ? cat + ' \u00b7 ' + rx : rx) + '</span></span>' +
      (price !== null && price > 0
        ? '<div class="ir-preview-price">' + esc(money(price)) + (size > 1 ? '<small>= ' + esc(money(price / size)) + '/unit</small>' : '') + '</div>'
        : '<div class="ir-preview-price placeholder">Set a retail price to see it here</div>') + '</div>';
  }

  function renderHints() {
    $('retailHint').textContent = S.perUnitHint(numberOf('retailPrice'), numberOf('packSize'));
    $('wsHint').textContent = S.perUnitHint(numberOf('wsPrice'), numberOf('wsSize'));
    var qty = numberOf('quantity');
    var cost = numberOf('unitCost');
    $('costHint').textContent = qty && cost ? 'Total cost ' + money(qty * cost) : '';
    $('wsMinWrap').hidden = !textOf('wsPrice');
  }

  function redraw() { renderHints(); renderPreview(); }

  function renderSubcategories() {
    var map = taxonomy && taxonomy.subcategories_by_category && typeof taxonomy.subcategories_by_category === 'object'
      ? taxonomy.subcategories_by_category : {};
    var subs = S.choicesOf(map[$('category').value]);
    $('subcategory').innerHTML = '<option value="">Select subcategory</option>' + optionsHtml(subs);
    $('subcategoryWrap').hidden = !subs.length;
  }

  function historyName(r) {
    return given(r.brand_name) ? r.brand_name + ' (' + (r.product_name || '') + ')' : String(r.product_name || '');
  }
  function renderHistory(records) {
    if (!records.length) { $('history').innerHTML = '<div class="stk-muted">No items created yet.</div>'; return; }
    $('history').innerHTML = records.map(function (r) {
      var img = Array.isArray(r.image_urls) && given(r.image_urls[0]) ? r.image_urls[0] : null;
      var rejected = r.status === 'rejected';
      var line = [r.strength, r.volume, r.category ? S.categoryLabel(r.category) : null, r.selling_pack_size].filter(given).join(' \u00b7 ');
      var where = r.status === 'approved' ? 'In the Pellor database \u2014 every pharmacy can find it'
        : (given(r.medicine_id) ? 'In your store' + (rejected ? ' \u2014 stays private to your pharmacy' : '') : '');
      var pill = r.status === 'approved' ? '<span class="stk-pill ok">Approved</span>'
        : rejected ? '<span class="stk-pill red" title="' + esc(r.rejection_reason || '') + '">' + (given(r.medicine_id) ? 'Not added to Pellor' : 'Rejected') + '</span>'
          : '<span class="stk-pill expiring">In review</span>';
      return '<div class="ir-hist"><span class="stk-thumb">' + (img ? '<img src="' + esc(img) + '" alt="">' : '<i class="ph ph-image-square"></i>') + '</span>' +
        '<div class="ir-hist-main"><b>' + esc(historyName(r)) + '</b>' + (line ? '<span>' + esc(line) + '</span>' : '') +
        (rejected && given(r.rejection_reason) ? '<span class="ir-reason">' + esc(r.rejection_reason) + '</span>' : '') +
        (where ? '<span>' + esc(where) + '</span>' : '') + '</div>' + pill + '</div>';
    }).join('');
  }

  // ---- manufacturer picker ----------------------------------------------------------------
  var makerMenu = null;
  function closeMaker() {
    if (!makerMenu) return;
    makerMenu.remove();
    makerMenu = null;
  }
  function makerOptions(text) {
    var t = text.trim().toLowerCase();
    var hits = companies.filter(function (c) {
      return !t || [c.name, c.country].some(function (f) { return String(f || '').toLowerCase().indexOf(t) >= 0; });
    }).slice(0, MAKERS_SHOWN);
    var html = '<button type="button" class="ir-maker-opt" data-maker="none"><span class="ir-logo"><i class="ph ph-minus"></i></span><span class="ir-mk-text"><b>No manufacturer</b><span>Leave empty</span></span></button>' +
      hits.map(function (c) {
        return '<button type="button" class="ir-maker-opt" data-maker="' + esc(c.id) + '">' + logoHtml(c) + '<span class="ir-mk-text"><b>' + esc(c.name) + '</b><span>' +
          esc(given(c.country) ? c.country : 'Country not set') + '</span></span></button>';
      }).join('');
    var exact = companies.some(function (c) { return String(c.name || '').trim().toLowerCase() === t; });
    if (t && !exact) {
      html += '<button type="button" class="ir-maker-opt" data-maker="typed"><span class="ir-logo"><i class="ph ph-plus"></i></span><span class="ir-mk-text"><b>' +
        esc('Use \u201c' + text.trim() + '\u201d') + '</b><span>Not in the Pellor list \u2014 Pellor will add it</span></span></button>';
    } else if (!hits.length) html += '<div class="ir-maker-none">No manufacturers match.</div>';
    return html;
  }
  function openMaker() {
    closeMaker();
    var btn = $('makerBtn');
    makerMenu = document.createElement('div');
    makerMenu.className = 'ir-maker-menu';
    makerMenu.innerHTML = '<input type="text" id="makerSearch" placeholder="Type to filter manufacturers\u2026" autocomplete="off"><div class="ir-maker-list" id="makerList">' +
      makerOptions('') + '</div>';
    document.body.appendChild(makerMenu);
    var r = btn.getBoundingClientRect();
    var w = Math.max(280, r.width);
    makerMenu.style.width = w + 'px';
    makerMenu.style.left = Math.max(12, Math.min(r.left, window.innerWidth - 12 - w)) + 'px';
    var below = window.innerHeight - r.bottom;
    if (below < 340 && r.top > below) makerMenu.style.bottom = (window.innerHeight - r.top + 6) + 'px';
    else makerMenu.style.top = (r.bottom + 6) + 'px';
    var search = $('makerSearch');
    search.addEventListener('input', function () { $('makerList').innerHTML = makerOptions(search.value); });
    makerMenu.addEventListener('click', function (ev) {
      var opt = ev.target.closest('[data-maker]');
      if (!opt) return;
      var v = opt.getAttribute('data-maker');
      if (v === 'none') maker = { companyId: null, company: null, name: null };
      else if (v === 'typed') maker = { companyId: null, company: null, name: search.value.trim() };
      else {
        var c = companies.filter(function (x) { return String(x.id) === v; })[0];
        maker = { companyId: c ? c.id : null, company: c || null, name: null };
      }
      closeMaker();
      renderMakerButton();
    });
    search.focus();
  }

  // ======================================================================
  // Handlers
  // ======================================================================
  function addFiles(files) {
    var free = MAX_PHOTOS - photos.length;
    Array.prototype.slice.call(files || [], 0, Math.max(0, free)).forEach(function (file) {
      var entry = { file: file, preview: '' };
      photos.push(entry);
      var reader = new FileReader();
      reader.onload = function () { entry.preview = String(reader.result); renderSlots(); renderPreview(); };
      reader.readAsDataURL(file);
    });
    renderSlots();
    renderPreview();
  }

  // The page's own checks, in order, after the webview's.
  function problem() {
    if (!textOf('genericName') || !$('category').value) return 'Please fill in the generic name and category';
    var qty = numberOf('quantity');
    if (!(qty >= 1)) return 'Enter the quantity received (at least 1)';
    if (!(numberOf('unitCost') > 0)) return 'Enter the unit cost';
    if (!(numberOf('retailPrice') > 0)) return 'Enter the retail selling price';
    return null;
  }

  function requestBody() {
    var wsPrice = numberOf('wsPrice');
    var size = numberOf('packSize');
    return {
      product_name: textOf('genericName'), brand_name: textOf('brandName'), strength: textOf('strength'), volume: textOf('volume'),
      company_id: maker.companyId, manufacturer: maker.companyId ? null : (maker.name || null),
      category: $('category').value, subcategory: $('subcategoryWrap').hidden ? null : textOf('subcategory'),
      is_prescription: $('soldAs').value === 'rx',
      initial_batch_number: textOf('batchNo'), initial_quantity: numberOf('quantity'), unit_cost: numberOf('unitCost'),
      initial_expiry_date: expiry.get() || null, storage_location: textOf('storage') || 'In-store',
      selling_pack_size: textOf('packType'), pack_size: size ? size : 1, initial_retail_price: numberOf('retailPrice'),
      discount_percent: numberOf('discount'),
      online_pack_name: textOf('onlineType'), online_pack_size: numberOf('onlineSize'), online_price: numberOf('onlinePrice'),
      online_min_qty: numberOf('onlineMin'), online_discount_percent: numberOf('onlineDiscount'),
      ws_pack_name: textOf('wsType'), ws_pack_size: wsPrice === null ? null : (numberOf('wsSize') || 1), initial_wholesale_price: wsPrice,
      ws_discount_percent: numberOf('wsDiscount'), wholesale_min_qty: wsPrice === null ? null : numberOf('wsMin'),
    };
  }

  function resetForm() {
    $('reqForm').reset();
    $('packSize').value = '1';
    $('wsSize').value = '1';
    $('storage').value = 'In-store';
    $('soldAs').value = 'otc';
    expiry.set('');
    maker = { companyId: null, company: null, name: null };
    photos = [];
    renderSubcategories();
    menus.forEach(function (m) { m.refresh(); });
    renderMakerButton();
    renderSlots();
    redraw();
  }

  async function submit(ev) {
    ev.preventDefault();
    if (creating) return;
    var wrong = problem();
    if (wrong) { showToast(wrong, true); return; }
    var body = requestBody();
    var chosen = photos.slice();
    var name = body.product_name;
    creating = true;
    Pellor.setButtonLoading($('createBtn'), true, 'Creating\u2026');
    try {
      var pid = await Pellor.ensurePharmacyId();
      var created = await Pellor.post(pharmacyPath(pid, '/medicine-requests'), body, {
        queueableOffline: true, entityKind: 'medicine_request', describe: 'New item request: ' + (body.brand_name || 'medicine'),
        optimisticResponse: function () { return { id: 'local-' + uuid(), _pending: true }; },
      });
      var photoFailed = false;
      var rid = created && given(created.id) ? String(created.id) : null;
      for (var i = 0; i < chosen.length; i++) {
        try {
          if (!rid) throw new Error('no id');
          var fd = new FormData();
          fd.append('file', chosen[i].file, chosen[i].file.name || 'photo.jpg');
          await Pellor.postForm(pharmacyPath(pid, '/medicine-requests/' + encodeURIComponent(rid) + '/image'), fd,
            { queueableOffline: true, entityKind: 'medicine_request_image', describe: 'New item photo' });
        } catch (e) {
          console.warn('item request: photo', e);
          photoFailed = true;
        }
      }
      loadHistory();
      showToast('\u201c' + name + '\u201d' + (photoFailed
        ? ' was created in your store \u2014 a photo could not be uploaded, Pellor will add one'
        : ' created \u2014 it is in your store now and sent to Pellor for review'));
      resetForm();
    } catch (e) {
      showToast((e && e.message) || 'Could not create the item', true);
    } finally {
      creating = false;
      Pellor.setButtonLoading($('createBtn'), false);
    }
  }

  $('slots').addEventListener('click', function (ev) {
    var rm = ev.target.closest('[data-remove]');
    if (rm) {
      photos.splice(Number(rm.getAttribute('data-remove')), 1);
      renderSlots();
      renderPreview();
      return;
    }
    if (ev.target.closest('[data-add]') && photos.length < MAX_PHOTOS) {
      $('photoInput').value = '';
      $('photoInput').click();
    }
  });
  $('photoInput').addEventListener('change', function () { addFiles(this.files); });
  $('makerBtn').addEventListener('click', function () { if (makerMenu) closeMaker(); else openMaker(); });
  document.addEventListener('click', function (ev) {
    if (makerMenu && !makerMenu.contains(ev.target) && !$('makerBtn').contains(ev.target)) closeMaker();
  }, true);
  document.addEventListener('keydown', function (ev) { if (ev.key === 'Escape') closeMaker(); });
  $('category').addEventListener('change', function () { renderSubcategories(); renderPreview(); });
  $('reqForm').addEventListener('input', redraw);
  $('reqForm').addEventListener('change', redraw);
  $('reqForm').addEventListener('submit', submit);

  renderSlots();
  renderMakerButton();
  redraw();
  window.__itemRequestReady = Promise.all([loadTaxonomy(), loadCompanies(), loadHistory()]);
})();
