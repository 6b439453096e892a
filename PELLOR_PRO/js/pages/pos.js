(function () {
  'use strict';

  // ======================================================================
  // State
  // ======================================================================
  var CATEGORY_META = [
    ['all', 'All'], ['medicine', 'Medicine'], ['vitamins_supplements', 'Vitamins'], ['herbal_natural', 'Herbal'],
    ['medical_device', 'Devices'], ['diagnostic_test_kit', 'Test Kits'],
  ];
  var PAYMENT_LABELS = { cash: 'Cash', mobile_money: 'Mobile Money', retail_credit: 'Retail Credit' };
  var SEARCH_MS = 300;
  var PHONE_MS = 350;
  var CREDIT_MS = 300;
  var ROLL_MS = 240;
  var THROW_MS = 520;

  var cart = [];
  var cartDiscountPercent = 0;
  var selectedCustomer = null;
  var activeMedicine = null;
  var posViewMode = 'list';
  var allInventorySummary = [];
  var selectedCategory = 'all';
  var shown = { items: null, emptyText: 'Loading your inventory…', fromMirror: false };
  var currentPharmacyInfo = null;

  var paymentMethod = 'cash';
  var creditCustomer = null;
  var lastReceipt = null;
  var lastReceiptPayload = null;
  var shownSavedReceipt = null; // the stored receipt reopened from the list, when that is what is shown
  var charging = false;
  var downloading = false;
  var panelView = 'cart';

  // Every answer carries the number of the request that asked for it; only
  // the latest request of each kind may draw, so a slow early answer never
  // replaces what a later keystroke asked for.
  var seq = { search: 0, phone: 0, credit: 0 };

  var isDesktop = !!window.__PELLOR_SHELL__;
  var DB = window.PellorDesktopDB;
  var esc = Pellor.escapeHtml;
  var money = Pellor.fmtMoney;
  var $ = function (id) { return document.getElementById(id); };

  Pellor.requireAuth();
  var user = Pellor.getUser() || {};
  var frame = PellorChrome.mount({ title: user.full_name || 'Point of Sale', back: { href: 'orders-full.html', label: 'History' } });
  var showToast = window.showToast = PellorChrome.makeToast({ ms: 3200, errorForm: true });

  frame.actions.classList.add('pos-top-actions');
  frame.actions.innerHTML =
    '<a class="pos-top-pill" href="orders-full.html"><i class="ph ph-clock-counter-clockwise"></i>History</a>' +
    '<button type="button" class="pos-top-btn" id="tovalineBtn" title="Tovaline" aria-label="Open Tovaline"><i class="ph ph-identification-card"></i></button>' +
    '<button type="button" class="pos-top-btn" id="calcBtn" title="Calculator"><i class="ph ph-calculator"></i></button>' +
    '<button type="button" class="pos-top-btn" id="savedBtn" title="Saved receipts (works offline)"><i class="ph ph-printer"></i></button>';

  function pharmacyPath(pid, rest) { return '/pharmacies/' + encodeURIComponent(pid) + rest; }
  function num(v) { var n = Number(v); return isFinite(n) ? n : 0; }
  function isBlank(v) { return v === null || v === undefined || v === ''; }
  function newId() {
    if (window.crypto && typeof window.crypto.randomUUID === 'function') return window.crypto.randomUUID();
    return String(Date.now());
  }

  // ======================================================================
  // Money
  // ======================================================================
  function lineTotal(l) {
    var gross = l.price * l.qty;
    return l.discountPercent > 0 ? gross - (gross * l.discountPercent / 100) : gross;
  }
  function cartSubtotal() { return cart.reduce(function (s, l) { return s + lineTotal(l); }, 0); }
  function cartDiscountAmount() { return cartSubtotal() * cartDiscountPercent / 100; }
  function cartGrandTotal() { return cartSubtotal() - cartDiscountAmount(); }
  function lineDiscountSum() {
    return cart.reduce(function (s, l) { return s + l.price * l.qty * (l.discountPercent || 0) / 100; }, 0);
  }
  function itemCount(lines) { return lines.reduce(function (s, l) { return s + l.qty; }, 0); }
  function plural(n) { return n + (n === 1 ? ' item' : ' items'); }

  // ======================================================================
  // Data loading
  // ======================================================================
  async function loadPharmacyInfo() {
    try {
      var list = await Pellor.get('/pharmacies/mine');
      var pid = await Pellor.ensurePharmacyId();
      list = Array.isArray(list) ? list : [];
      var p = list.find(function (x) { return String(x.id) === String(pid); }) || list[0];
      if (!p) return;
      var sub = [p.city, p.region].filter(function (x) { return !isBlank(x) && String(x).trim() !== ''; }).join(', ');
      currentPharmacyInfo = { name: p.name, sub: sub || 'Pharmacy' };
    } catch (e) { console.warn('pos: pharmacy', e); }
  }

  async function loadProducts() {
    var pid;
    try {
      pid = await Pellor.ensurePharmacyId();
      var summary = await Pellor.get(pharmacyPath(pid, '/inventory/summary'));
      allInventorySummary = Array.isArray(summary) ? summary : [];
      if (DB && isDesktop) DB.refreshPosInventory(pid);
      renderPills();
      if (!$('posSearch').value.trim()) showBrowse();
      return;
    } catch (e) {
      console.warn('pos: inventory summary', e);
      allInventorySummary = [];
    }
    if (isDesktop && DB && pid) {
      var rows = await DB.listPosInventory(pid);
      if (rows && rows.length) {
        renderPills();
        if (!$('posSearch').value.trim()) showMirror(rows, 'No saved products yet — connect to the internet at least once.');
        return;
      }
    }
    renderPills();
    if (!$('posSearch').value.trim()) showBrowse();
  }

  async function runSearch(term) {
    var mine = ++seq.search;
    var pid;
    var mirrored = null;
    try {
      pid = await Pellor.ensurePharmacyId();
      // With the service known away the read only looks for a saved copy of
      // this very search, which is seldom there: the mirror's answer is
      // asked for at the same time, so a miss costs no second wait. The
      // store answers in the order it is asked, so the short look for the
      // copy goes first and does not wait behind the mirror's search.
      var reading = Pellor.get(pharmacyPath(pid, '/pos/lookup/search'), { q: term });
      if (isDesktop && DB && Pellor.knownUnreachable()) mirrored = DB.searchPosInventory(pid, term);
      var list = await reading;
      if (mine !== seq.search) return;
      showProducts(Array.isArray(list) ? list : [], 'No medicines match "' + esc(term) + '"', false);
    } catch (e) {
      console.warn('pos: search', e);
      if (mine !== seq.search) return;
      if (isDesktop && DB && pid) {
        var rows = await (mirrored || DB.searchPosInventory(pid, term));
        if (mine !== seq.search) return;
        showMirror(rows, 'No saved matches for "' + esc(term) + '" — connect to the internet to search everything.');
      } else {
        showProducts([], 'Search failed. Please try again.', false);
      }
    }
  }

  function defaultRetailPackage(packages) {
    var best = null;
    (Array.isArray(packages) ? packages : []).forEach(function (p) {
      if (!p || !p.is_active || !p.available_retail || isBlank(p.retail_price)) return;
      if (best === null || Number(p.pack_size) < Number(best.pack_size)) best = p;
    });
    return best;
  }

  function summaryToProduct(s) {
    var m = (s && s.medicine) || {};
    var imgs = Array.isArray(m.images) ? m.images : [];
    var img = imgs.find(function (i) { return i && i.is_primary; }) || imgs[0];
    var pkg = defaultRetailPackage(s && s.packages);
    return {
      inventory_id: null, medicine_id: m.id !== undefined ? m.id : (s && s.medicine_id), medicine_name: m.brand_name,
      generic_name: m.generic_name, dosage_form: m.dosage_form, description: '',
      price_retail: pkg ? Number(pkg.retail_price) : null, quantity: num(s && s.total_quantity),
      images: img && img.image_url ? [img.image_url] : [],
    };
  }

  function mirrorToProduct(r) {
    return {
      inventory_id: r.inventory_id, medicine_id: r.medicine_id, medicine_name: r.brand_name || r.generic_name || '',
      generic_name: r.generic_name, dosage_form: r.dosage_form, strength: r.strength, expiry_date: r.expiry_date,
      description: '', price_retail: isBlank(r.price_retail) ? null : Number(r.price_retail), quantity: num(r.quantity), images: [],
    };
  }

  // ======================================================================
  // Rendering: products
  // ======================================================================
  function renderPills() {
    var present = {};
    allInventorySummary.forEach(function (s) { if (s && s.medicine && s.medicine.category) present[s.medicine.category] = true; });
    var keys = CATEGORY_META.filter(function (c, i) { return i === 0 || present[c[0]]; });
    if (!keys.some(function (c) { return c[0] === selectedCategory; })) selectedCategory = 'all';
    $('posPills').innerHTML = keys.map(function (c) {
      return '<button type="button" class="pos-pill' + (c[0] === selectedCategory ? ' on' : '') + '" data-cat="' + esc(c[0]) + '">' + esc(c[1]) + '</button>';
    }).join('');
  }

  function showBrowse() {
    seq.search++;
    var list = allInventorySummary.filter(function (s) {
      return selectedCategory === 'all' || (s && s.medicine && s.medicine.category === selectedCategory);
    }).map(summaryToProduct);
    showProducts(list, allInventorySummary.length ? 'No products in this category yet.' : 'Loading your inventory…', false);
  }

  function showMirror(rows, emptyText) {
    showProducts((Array.isArray(rows) ? rows : []).map(mirrorToProduct), emptyText, true);
  }

  function showProducts(items, emptyText, fromMirror) {
    shown = { items: items, emptyText: emptyText, fromMirror: fromMirror };
    renderProducts();
  }

  function sellable(p) { return num(p.quantity) > 0 && !isBlank(p.price_retail); }
  function stockLabel(p) {
    var q = num(p.quantity);
    if (q <= 0) return { text: 'Out of stock', cls: 'out' };
    if (isBlank(p.price_retail)) return { text: 'No retail price set', cls: q <= 15 ? 'low' : '' };
    return { text: q + ' in stock', cls: q <= 15 ? 'low' : '' };
  }
  function priceText(p) { return isBlank(p.price_retail) ? '—' : money(p.price_retail); }
  function imageBox(p) {
    var src = p.images && p.images[0];
    return '<div class="pos-img">' + (src ? '<img alt="" src="' + esc(src) + '">' : '<i class="ph ph-pill" aria-hidden="true"></i>') + '</div>';
  }
  function joinDot(a, b, sep) { return [a, b].filter(function (x) { return !isBlank(x); }).join(sep); }

  function renderProducts() {
    var box = $('posProducts');
    var items = shown.items;
    if (!items) return;
    if (!items.length) { box.innerHTML = '<div class="pos-empty">' + shown.emptyText + '</div>'; return; }
    var html;
    if (shown.fromMirror) {
      html = '<div class="pos-list">' + items.map(function (p, i) {
        var st = stockLabel({ quantity: p.quantity, price_retail: 0 });
        return '<button type="button" class="pos-row' + (sellable(p) ? '' : ' pos-off') + '" data-i="' + i + '">' +
          '<div class="pos-row-main"><div class="pos-name"><b>' + esc(p.medicine_name) + '</b></div>' +
          '<div class="pos-sub">' + esc(joinDot(p.generic_name, p.strength, ' · ')) + '</div></div>' +
          '<div class="pos-row-side"><div class="pos-price">' + esc(priceText(p)) + '</div>' +
          '<div class="pos-stock ' + st.cls + '">' + esc(st.text) + '</div>' +
          (p.expiry_date ? '<div class="pos-exp">Exp ' + esc(Pellor.fmtDate(p.expiry_date)) + '</div>' : '') + '</div></button>';
      }).join('') + '</div>';
    } else if (posViewMode === 'grid') {
      html = '<div class="pos-grid">' + items.map(function (p, i) {
        var st = stockLabel(p);
        return '<button type="button" class="pos-card' + (sellable(p) ? '' : ' pos-off') + '" data-i="' + i + '">' + imageBox(p) +
          '<div class="pos-name">' + esc(p.medicine_name) + '</div><div class="pos-sub">' + esc(p.generic_name || '') + '</div>' +
          '<div class="pos-form">' + esc(p.dosage_form || '') + '</div>' +
          '<div class="pos-card-foot"><span class="pos-price">' + esc(priceText(p)) + '</span><span class="pos-stock ' + st.cls + '">' + esc(st.text) + '</span></div></button>';
      }).join('') + '</div>';
    } else {
      html = '<div class="pos-list">' + items.map(function (p, i) {
        var st = stockLabel(p);
        return '<button type="button" class="pos-row' + (sellable(p) ? '' : ' pos-off') + '" data-i="' + i + '">' + imageBox(p) +
          '<div class="pos-row-main"><div class="pos-name">' + esc(p.medicine_name) + '</div>' +
          '<div class="pos-sub">' + esc(joinDot(p.generic_name, p.dosage_form, ' · ')) + '</div></div>' +
          '<div class="pos-row-side"><div class="pos-price">' + esc(priceText(p)) + '</div><div class="pos-stock ' + st.cls + '">' + esc(st.text) + '</div></div></button>';
      }).join('') + '</div>';
    }
    box.innerHTML = html;
    pillOnFailure(box);
  }

  // A picture that does not load gives way to the pill glyph.
  function pillOnFailure(root) {
    Array.prototype.forEach.call(root.querySelectorAll('.pos-img img'), function (img) {
      img.addEventListener('error', function () {
        var b = img.parentNode;
        if (b) b.innerHTML = '<i class="ph ph-pill" aria-hidden="true"></i>';
      });
    });
  }

  // ======================================================================
  // Rendering: customer, cart, totals, payment
  // ======================================================================
  function renderCustomer() {
    var c = selectedCustomer;
    var box = $('custBox');
    var avatar;
    var name;
    var sub;
    if (!c) {
      avatar = '<div class="pos-avatar walkin"><i class="ph ph-user"></i></div>';
      name = 'Walk-in Customer'; sub = 'No account on file';
    } else if (c.id == null) {
      avatar = '<div class="pos-avatar walkin"><i class="ph ph-user"></i></div>';
      name = c.name; sub = 'Walk-in · name set for receipt';
    } else {
      avatar = '<div class="pos-avatar" data-initials="' + esc(Pellor.initials(c.name)) + '">' +
        (c.photo ? '<img alt="" src="' + esc(c.photo) + '">' : esc(Pellor.initials(c.name))) + '</div>';
      name = c.name; sub = c.phone || 'No phone on file';
    }
    box.innerHTML = avatar + '<div class="pos-cust-text"><div class="pos-name" id="custName">' + esc(name) + '</div>' +
      '<div class="pos-sub" id="custSub">' + esc(sub) + '</div></div>' +
      (c && c.phone ? '<button type="button" class="pos-icon-btn" id="noteBtn" title="Medical note"><i class="ph ph-note-pencil"></i></button>' : '') +
      '<button type="button" class="pos-icon-btn" id="custChevron" title="' + (c && c.id != null ? 'Back to walk-in' : 'Customer name for receipt') + '">' +
      '<i class="ph ' + (c && c.id != null ? 'ph-x' : 'ph-caret-down') + '"></i></button>';
    var img = box.querySelector('.pos-avatar img');
    if (img) img.addEventListener('error', function () { var a = img.parentNode; a.textContent = a.getAttribute('data-initials') || ''; });
  }

  function renderCart(landedId) {
    var list = $('cartList');
    if (!cart.length) {
      list.innerHTML = '<div class="pos-empty" style="padding:24px 8px">No items added yet</div>';
    } else {
      list.innerHTML = cart.map(function (l, i) {
        return '<div class="pos-line' + (landedId !== undefined && l.inventory_id === landedId ? ' landed' : '') + '" data-i="' + i + '">' +
          '<div class="pos-line-top"><div><div class="pos-line-name">' + esc(l.name) + '</div><div class="pos-line-each">' + esc(money(l.price)) + ' each</div></div>' +
          '<div class="pos-line-total">' + (l.discountPercent > 0 ? '<span class="pos-badge">-' + esc(l.discountPercent) + '%</span>' : '') +
          '<span>' + esc(money(lineTotal(l))) + '</span></div></div>' +
          '<div class="pos-line-bottom"><div class="pos-stepper"><button type="button" data-act="minus" aria-label="One less">−</button>' +
          '<span class="pos-qty">' + l.qty + '</span><button type="button" data-act="plus" aria-label="One more"' + (l.qty < l.maxQty ? '' : ' disabled') + '>+</button></div>' +
          '<div class="pos-line-actions"><button type="button" data-act="disc">Disc</button><button type="button" class="pos-remove" data-act="remove">Remove</button></div></div></div>';
      }).join('');
    }
    $('cartCount').textContent = plural(itemCount(cart));
    renderTotals();
    if (panelView === 'pay') renderPayment();
    renderCustomer();
  }

  function renderTotals() {
    $('sumSubtotal').textContent = money(cartSubtotal());
    var showDisc = cartDiscountPercent > 0 || cart.some(function (l) { return l.discountPercent > 0; });
    $('sumDiscountRow').hidden = !showDisc;
    $('sumDiscount').textContent = money(lineDiscountSum() + cartDiscountAmount());
    $('sumTotal').textContent = money(cartGrandTotal());
    $('processBtn').disabled = !cart.length;
    $('processBtn').hidden = panelView !== 'cart';
    $('chargeBtn').hidden = panelView !== 'pay';
    if (!charging) $('chargeBtn').disabled = !canCharge();
  }

  function canCharge() { return cart.length > 0 && (paymentMethod !== 'retail_credit' || !!creditCustomer); }

  function showPanel(view) {
    panelView = view;
    $('cartView').hidden = view !== 'cart';
    $('payView').hidden = view !== 'pay';
    if (view === 'pay') renderPayment();
    renderTotals();
  }

  function renderPayment() {
    $('payList').innerHTML = cart.map(function (l, i) {
      return '<div class="pos-pay-item" data-i="' + i + '"><div><div class="pos-line-name">' + esc(l.name) + '</div>' +
        '<div class="pos-line-each">' + l.qty + ' x ' + esc(money(l.price)) + (l.discountPercent > 0 ? ' · -' + esc(l.discountPercent) + '%' : '') + '</div></div>' +
        '<div style="display:flex;flex-direction:column;align-items:flex-end;gap:2px"><div class="pos-line-total">' + esc(money(lineTotal(l))) + '</div>' +
        '<button type="button" class="pos-link" style="color:var(--red)" data-act="remove">Remove</button></div></div>';
    }).join('');
    Array.prototype.forEach.call($('paySeg').querySelectorAll('button'), function (b) {
      b.classList.toggle('on', b.getAttribute('data-method') === paymentMethod);
    });
    $('cashBlock').hidden = paymentMethod !== 'cash';
    $('mobileBlock').hidden = paymentMethod !== 'mobile_money';
    $('creditBlock').hidden = paymentMethod !== 'retail_credit';
    renderCashHints();
    renderCredit();
  }

  function cashReceived() { var n = parseFloat($('cashReceived').value); return isFinite(n) ? n : 0; }

  function renderCashHints() {
    var total = cartGrandTotal();
    $('exactPill').textContent = 'Exact: ' + money(total);
    var received = cashReceived();
    var hint = $('changeHint');
    hint.hidden = !(received > total);
    hint.textContent = received > total ? 'Change: ' + money(received - total) : '';
  }

  function renderCredit() {
    var c = creditCustomer;
    $('creditPick').hidden = !!c;
    var chosen = $('creditChosen');
    chosen.hidden = !c;
    if (c) {
      chosen.innerHTML = '<div class="pos-avatar">' + esc(Pellor.initials(c.name)) + '</div><div class="pos-cust-text"><div class="pos-name">' + esc(c.name) +
        '</div><div class="pos-sub">' + esc(c.phone || 'No phone on file') + '</div></div>' +
        '<button type="button" class="pos-icon-btn" id="creditClear" title="Clear"><i class="ph ph-x"></i></button>';
    }
    var hint = $('creditHint');
    if (paymentMethod !== 'retail_credit' || !c || c.credit_limit === null || c.credit_limit === undefined) {
      hint.hidden = true; hint.textContent = ''; return;
    }
    var limit = num(c.credit_limit);
    var available = limit - num(c.outstanding);
    hint.hidden = false;
    if (c.is_suspended) {
      hint.className = 'pos-hint warn'; hint.textContent = 'This customer’s credit account is suspended.';
    } else if (cartGrandTotal() > available) {
      hint.className = 'pos-hint warn';
      hint.textContent = 'Exceeds available credit (' + money(Math.max(available, 0)) + ' of ' + money(limit) + ' left).';
    } else {
      hint.className = 'pos-hint'; hint.textContent = money(available) + ' available of ' + money(limit) + ' limit.';
    }
  }

  // ======================================================================
  // Cart changes
  // ======================================================================
  function addToCart(p, qty) {
    var line = cart.find(function (l) { return l.inventory_id === p.inventory_id; });
    var max = num(p.quantity);
    if (line) {
      line.qty = Math.min(line.qty + qty, max);
    } else {
      cart.push({ inventory_id: p.inventory_id, medicine_id: p.medicine_id, name: p.medicine_name, price: Number(p.price_retail),
        qty: qty, maxQty: max, discountPercent: 0 });
    }
    renderCart(p.inventory_id);
  }

  function removeLine(i) {
    cart.splice(i, 1);
    if (!cart.length && panelView === 'pay') showPanel('cart');
    renderCart();
  }

  // ======================================================================
  // Quantity dialog and the add-to-cart motion
  // ======================================================================
  function qtyValue() {
    var n = parseInt($('qtyInput').value, 10);
    if (!isFinite(n) || n < 1) n = 1;
    return n;
  }

  function openQty(p) {
    activeMedicine = p;
    var img = $('qtyImg');
    img.innerHTML = p.images && p.images[0] ? '<img alt="" src="' + esc(p.images[0]) + '">' : '<i class="ph ph-pill" aria-hidden="true"></i>';
    pillOnFailure(img.parentNode);
    $('qtyName').textContent = p.medicine_name || '';
    $('qtyDesc').textContent = p.description || '';
    $('qtyDesc').hidden = !p.description;
    $('qtyPrice').textContent = money(p.price_retail);
    $('qtyStock').textContent = num(p.quantity) + ' in stock';
    $('qtyInput').value = '1';
    $('qtyInput').max = String(num(p.quantity));
    renderQtyTotal();
    openDialog('qtyDialog');
    $('qtyInput').focus();
  }

  function renderQtyTotal() {
    if (activeMedicine) $('qtyTotal').textContent = money(Number(activeMedicine.price_retail) * qtyValue());
  }

  function confirmQty() {
    var p = activeMedicine;
    if (!p) return;
    var qty = Math.min(qtyValue(), num(p.quantity));
    flingToCart(function () { addToCart(p, qty); });
    activeMedicine = null;
  }

  // The thrown copy is decoration only: whichever of the landing and the
  // watchdog comes first writes the cart, and it is written once.
  function flingToCart(commit) {
    var written = false;
    function write() { if (!written) { written = true; commit(); } }
    var dlg = $('qtyDialog');
    var card = $('qtyCard');
    var target = $('cartList');
    var reduced = window.matchMedia && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
    var from = card.getBoundingClientRect();
    var to = target.getBoundingClientRect();
    if (reduced || !from.width || !to.width || typeof card.animate !== 'function') {
      closeDialog('qtyDialog');
      write();
      return;
    }
    var layer = document.createElement('div');
    layer.className = 'pos-fly';
    var copy = card.cloneNode(true);
    Array.prototype.forEach.call(copy.querySelectorAll('[id]'), function (n) { n.removeAttribute('id'); });
    copy.removeAttribute('id');
    copy.style.left = from.left + 'px';
    copy.style.top = from.top + 'px';
    copy.style.width = from.width + 'px';
    copy.style.height = from.height + 'px';
    layer.appendChild(copy);
    document.body.appendChild(layer);
    dlg.classList.add('instant');
    closeDialog('qtyDialog');
    dlg.classList.remove('instant');

    var watchdog = setTimeout(function () { write(); layer.remove(); }, ROLL_MS + THROW_MS + 400);
    var half = Math.max(58, from.height / 2) / from.height;
    var dx = (to.left + to.width / 2) - (from.left + from.width / 2);
    var dy = (to.top + 18) - (from.top + from.height * half / 2);
    var rise = Math.max(64, 0.34 * Math.abs(dy) + 48);
    var roll = copy.animate([
      { transform: 'perspective(900px) rotateX(0deg) scaleY(1)', transformOrigin: 'top center' },
      { transform: 'perspective(900px) rotateX(24deg) scaleY(' + half + ')', transformOrigin: 'top center' },
    ], { duration: ROLL_MS, easing: 'ease-in', fill: 'forwards' });
    roll.finished.then(function () {
      var base = 'perspective(900px) rotateX(24deg) scaleY(' + half + ')';
      return copy.animate([
        { transform: 'translate(0px, 0px) ' + base, offset: 0 },
        { transform: 'translate(' + (dx * 0.4) + 'px, ' + (-rise) + 'px) rotate(-90deg) scale(0.8) ' + base, offset: 0.4 },
        { transform: 'translate(' + dx + 'px, ' + dy + 'px) rotate(-200deg) scale(0.5) ' + base, offset: 1 },
      ], { duration: THROW_MS, easing: 'cubic-bezier(.3,.1,.4,1)', fill: 'forwards', transformOrigin: 'top center' }).finished;
    }).then(function () {
      var panel = $('posPanel');
      panel.classList.remove('pulse');
      void panel.offsetWidth;
      panel.classList.add('pulse');
      setTimeout(function () { panel.classList.remove('pulse'); }, 420);
      return copy.animate([{ opacity: 1 }, { opacity: 0 }], { duration: 120, fill: 'forwards' }).finished;
    }).then(function () {
      setTimeout(function () { clearTimeout(watchdog); write(); layer.remove(); }, 30);
    }).catch(function () { /* the watchdog writes the cart */ });
  }

  // ======================================================================
  // Dialogs
  // ======================================================================
  function openDialog(id) { $(id).classList.add('open'); }
  function closeDialog(id) { $(id).classList.remove('open'); if (id === 'qtyDialog') activeMedicine = null; }

  Array.prototype.forEach.call(document.querySelectorAll('.pos-dlg'), function (dlg) {
    dlg.addEventListener('click', function (ev) {
      if (ev.target === dlg || ev.target.closest('[data-close]')) closeDialog(dlg.id);
    });
  });

  // ======================================================================
  // Sale
  // ======================================================================
  function customerLabel(sale) {
    if (sale && !isBlank(sale.customer_name)) return String(sale.customer_name);
    if (selectedCustomer && !isBlank(selectedCustomer.name)) return String(selectedCustomer.name);
    return 'Walk-in Customer';
  }

  function buildSaleRequest(lines, discount, received) {
    var body = {
      payment_method: paymentMethod,
      customer_id: selectedCustomer && selectedCustomer.id != null ? selectedCustomer.id : null,
      walk_in_name: selectedCustomer && selectedCustomer.id == null ? selectedCustomer.name : null,
      items: lines.map(function (l) {
        var it = { inventory_id: l.inventory_id, quantity: l.qty };
        if (l.discountPercent > 0) it.discount_percent = l.discountPercent;
        return it;
      }),
    };
    if (discount > 0) body.discount_percent = discount;
    if (paymentMethod === 'cash') body.cash_received = received;
    else if (paymentMethod === 'mobile_money') body.payment_reference = $('mobileRef').value.trim() || null;
    else if (paymentMethod === 'retail_credit') body.billed_to_customer_id = creditCustomer.id;
    return body;
  }

  function optimisticSale(pid, body, lines, totals) {
    return {
      id: 'local-' + newId(), pharmacy_id: pid, customer_id: body.customer_id, cashier_id: null,
      payment_method: body.payment_method, payment_reference: body.payment_reference == null ? null : body.payment_reference,
      subtotal: totals.subtotal, discount_amount: totals.discount, total: totals.total,
      cash_received: body.cash_received == null ? null : body.cash_received,
      change_given: body.payment_method === 'cash' ? Math.max(0, body.cash_received - totals.total) : null,
      billed_to_customer_id: body.billed_to_customer_id == null ? null : body.billed_to_customer_id,
      invoice_number: null, sold_at: new Date().toISOString(),
      items: lines.map(function (l) { return { medicine_name: l.name, quantity: l.qty, unit_price: l.price, discount_percent: l.discountPercent || 0 }; }),
      walk_in_name: body.walk_in_name, customer_name: totals.customerName, _pending: true,
    };
  }

  async function charge() {
    if (!cart.length || charging) return;
    var total = cartGrandTotal();
    var received = cashReceived();
    if (paymentMethod === 'cash' && received < total) {
      showToast('Cash received (' + money(received) + ') is less than the total (' + money(total) + ')', true);
      return;
    }
    if (paymentMethod === 'retail_credit' && !creditCustomer) {
      showToast('Pick or create a retail credit customer to bill this sale to', true);
      return;
    }
    var lines = cart.map(function (l) { return Object.assign({}, l); });
    var totals = { subtotal: cartSubtotal(), discount: cartDiscountAmount(), total: total,
      customerName: selectedCustomer && !isBlank(selectedCustomer.name) ? selectedCustomer.name : null };
    var btn = $('chargeBtn');
    charging = true;
    btn.disabled = true;
    btn.textContent = 'Charging…';
    try {
      var pid = await Pellor.ensurePharmacyId();
      var body = buildSaleRequest(lines, cartDiscountPercent, received);
      var sale = await Pellor.request(pharmacyPath(pid, '/pos/sales'), {
        method: 'POST', body: body, queueableOffline: true, entityKind: 'pos_sale',
        // One key for the sale whichever way it goes: sent now, or queued
        // after an answer that never came back, the service books it once.
        idempotencyKey: newId(),
        describe: function () { return 'POS sale to ' + (totals.customerName || 'Walk-in Customer') + ' · ' + money(total); },
        optimisticResponse: function () { return optimisticSale(pid, body, lines, totals); },
      });
      sale = sale && typeof sale === 'object' ? sale : {};
      if (isDesktop && DB) {
        DB.applyLocalSaleToPosInventory(pid, lines.map(function (l) { return { inventory_id: l.inventory_id, quantity: l.qty }; }));
      }
      var label = customerLabel(sale);
      if (sale._pending) {
        showToast('Sale to ' + label + ' saved offline — will sync automatically once you\'re back online.');
      } else {
        var n = itemCount(lines);
        showToast('Sold ' + plural(n) + ' to ' + label + ' · ' + money(sale.total) + ' via ' + paymentLabel(sale.payment_method || paymentMethod));
      }
      lastReceipt = sale;
      showReceipt(sale, pid, label);
      cart = [];
      cartDiscountPercent = 0;
      $('cartDiscount').value = '';
      $('cashReceived').value = '';
      $('mobileRef').value = '';
      creditCustomer = null;
      $('creditSearch').value = '';
      $('creditResults').hidden = true;
      showPanel('cart');
      renderCart();
    } catch (e) {
      console.warn('pos: sale', e);
      showToast((e && e.message) || 'Could not complete sale', true);
    } finally {
      charging = false;
      btn.textContent = 'Confirm & Charge';
      renderTotals();
    }
  }

  function paymentLabel(m) { return Object.prototype.hasOwnProperty.call(PAYMENT_LABELS, m) ? PAYMENT_LABELS[m] : String(m == null ? '' : m); }

  // ======================================================================
  // Receipts
  // ======================================================================
  function receiptPlacedDate(iso) {
    var d = new Date(iso);
    if (isNaN(d.getTime())) d = new Date();
    return d.toLocaleDateString('en-US', { weekday: 'long', month: 'long', day: 'numeric' });
  }

  function saleReference(sale) {
    if (sale._pending) return 'Pending sync';
    if (!isBlank(sale.invoice_number)) return String(sale.invoice_number);
    return 'PJ' + String(sale.id == null ? '' : sale.id).slice(0, 8).toUpperCase();
  }

  function greeting(label) {
    var t = String(label == null ? '' : label).trim();
    if (!t || t === 'Walk-in Customer') return 'Guest';
    return t.split(/\s+/)[0];
  }

  function saleLineTotal(it) {
    var gross = num(it.unit_price) * num(it.quantity);
    return gross - (gross * num(it.discount_percent) / 100);
  }

  function receiptPayload(sale, label, pharmacy) {
    var cash = sale.payment_method === 'cash';
    return {
      headline: 'Your purchase is complete.',
      description: 'Thank you for shopping with us. Keep this receipt for your records.',
      reference: saleReference(sale),
      date: receiptPlacedDate(sale.sold_at),
      customer: greeting(label),
      items: (Array.isArray(sale.items) ? sale.items : []).map(function (it) {
        var dp = num(it.discount_percent);
        return { name: String(it.medicine_name == null ? '' : it.medicine_name) + (dp > 0 ? ' (-' + dp + '%)' : ''),
          qty: num(it.quantity), unitPrice: num(it.unit_price), total: saleLineTotal(it) };
      }),
      subtotal: num(sale.subtotal),
      discount: num(sale.discount_amount),
      total: num(sale.total),
      method: paymentLabel(sale.payment_method),
      paidAmount: cash && !isBlank(sale.cash_received) ? num(sale.cash_received) : num(sale.total),
      changeGiven: cash ? num(sale.change_given) : 0,
      pharmacy: pharmacy,
    };
  }

  function pharmacyForReceipt() {
    return currentPharmacyInfo ? { name: currentPharmacyInfo.name, address: currentPharmacyInfo.sub } : null;
  }

  function showReceipt(sale, pid, label) {
    var payload = receiptPayload(sale, label, pharmacyForReceipt());
    PellorReceipt.configure(payload.pharmacy);
    if (isDesktop && DB) {
      DB.saveReceipt(sale.id, pid, sale._pending ? null : sale.id, payload);
    }
    lastReceiptPayload = payload;
    shownSavedReceipt = null;
    var notice = sale._pending
      ? '<div class="pos-notice"><i class="ph ph-cloud-arrow-up" aria-hidden="true"></i><span>Saved offline — this receipt\'s order number will appear once it syncs.</span></div>'
      : '';
    $('receiptBody').innerHTML = notice + PellorReceipt.html(payload);
    openDialog('receiptDialog');
  }

  function shareText() {
    var lines = [];
    var dash = new Array(31).join('-');
    var p = lastReceiptPayload || {};
    var shopName = (p.pharmacy && p.pharmacy.name) || 'Pellor Pharmacy';
    lines.push(String(shopName).toUpperCase());
    lines.push('Order: ' + p.reference);
    lines.push('Placed: ' + p.date);
    lines.push(dash);
    if (!shownSavedReceipt && lastReceipt) {
      (lastReceipt.items || []).forEach(function (it) {
        var dp = num(it.discount_percent);
        lines.push(it.medicine_name + ' x' + num(it.quantity) + (dp > 0 ? ' (-' + dp + '%)' : '') + '  ' + money(saleLineTotal(it)));
      });
    } else {
      (p.items || []).forEach(function (it) { lines.push(it.name + ' x' + it.qty + '  ' + money(it.total)); });
    }
    lines.push(dash);
    var sub = !shownSavedReceipt && lastReceipt ? lastReceipt.subtotal : p.subtotal;
    var disc = !shownSavedReceipt && lastReceipt ? num(lastReceipt.discount_amount) : num(p.discount);
    var tot = !shownSavedReceipt && lastReceipt ? lastReceipt.total : p.total;
    lines.push('Subtotal: ' + money(sub));
    if (disc > 0) lines.push('Discount: - ' + money(disc));
    lines.push('Order Total: ' + money(tot));
    lines.push(dash);
    return lines.join('\n');
  }

  async function share() {
    if (!lastReceiptPayload) return;
    await PellorReceipt.share(shareText(), function (text) { PellorClickToChat.open(text); });
  }

  function pdfName() {
    if (shownSavedReceipt) {
      var ref = shownSavedReceipt.payload && shownSavedReceipt.payload.reference;
      var stem = ref && ref !== 'Pending sync' ? ref : String(shownSavedReceipt.saleId || shownSavedReceipt.id).slice(0, 8);
      return 'Pellor-Receipt-' + stem + '.pdf';
    }
    var s = lastReceipt;
    return 'Pellor-Receipt-' + (!isBlank(s.invoice_number) ? s.invoice_number : String(s.id).slice(0, 8)) + '.pdf';
  }

  async function download() {
    if (downloading || (!lastReceipt && !shownSavedReceipt)) return;
    downloading = true;
    try {
      await PellorReceipt.savePdf($('receiptBody'), pdfName());
    } catch (e) {
      console.warn('pos: receipt pdf', e);
      showToast('Could not download the receipt PDF.', true);
    } finally {
      downloading = false;
    }
  }

  async function openSavedReceipts() {
    var body = $('savedBody');
    openDialog('savedDialog');
    if (!isDesktop || !DB) { body.innerHTML = '<p class="pos-muted">Only available in the Pellor PRO desktop app.</p>'; return; }
    body.innerHTML = '<p class="pos-muted">Loading…</p>';
    var pid = Pellor.getPharmacyId();
    await resaveSentReceipts(true);
    var rows = pid ? await DB.listReceipts(pid, 100) : [];
    savedRows = rows;
    if (!rows.length) { body.innerHTML = '<p class="pos-muted">No receipts saved on this computer yet.</p>'; return; }
    body.innerHTML = '<div class="pos-saved-list">' + rows.map(function (r, i) {
      var p = r.payload && typeof r.payload === 'object' ? r.payload : null;
      var ref = p && !isBlank(p.reference) ? p.reference : r.id;
      var who = p && !isBlank(p.customer) ? p.customer + (!isBlank(p.date) ? ' · ' + p.date : '') : '';
      var total = p && !isBlank(p.total) ? money(p.total) : '';
      return '<button type="button" class="pos-saved-row" data-i="' + i + '"' + (p ? '' : ' disabled') + '><div><div class="pos-name">' + esc(ref) + '</div>' +
        '<div class="pos-sub">' + esc(who) + '</div></div><div class="pos-price">' + esc(total) + '</div></button>';
    }).join('') + '</div>';
  }
  var savedRows = [];

  function reopenSaved(r) {
    if (!r || !r.payload || typeof r.payload !== 'object') return;
    lastReceiptPayload = r.payload;
    shownSavedReceipt = r;
    PellorReceipt.configure(r.payload.pharmacy || null);
    $('receiptBody').innerHTML = PellorReceipt.html(r.payload);
    closeDialog('savedDialog');
    openDialog('receiptDialog');
  }

  // A sale sold offline keeps its placeholder receipt until its queued write
  // is sent; then the stored receipt is saved again under the same id with
  // the sale's real id and reference. The sale's write is kept before its
  // receipt is: a program stopped between the two leaves a sale without a
  // receipt, which is made here from the kept write, so this computer still
  // knows the sale and the cashier finds it among the saved receipts. On a
  // computer connected to the Pharmacy Server the write may be at the host
  // already: with `handed`, the sales handed over are looked at too (the
  // page's start and the saved receipts, where a stop is recovered from and
  // a receipt is reprinted), and one the host has sent takes the service's
  // answer the host kept for it.
  var resaving = null;
  var wantHanded = false;
  function resaveSentReceipts(handed) {
    var Q = window.PellorQueue;
    if (!isDesktop || !DB || !Q || typeof Q.list !== 'function') return Promise.resolve();
    if (handed) wantHanded = true;
    // A look at the handed sales asked for during a plain pass runs after it.
    if (resaving) return resaving.then(function () { return wantHanded ? resaveSentReceipts() : undefined; });
    handed = wantHanded;
    wantHanded = false;
    var isSent = function (rec) { return rec.status === 'synced' && rec.realResponse && rec.realResponse.id != null; };
    var L = window.PellorLan;
    var atHost = handed && L && typeof L.handedMine === 'function'
      ? Promise.resolve().then(function () { return L.handedMine(); }).then(function (l) {
        return (Array.isArray(l) ? l : []).filter(function (r) { return r && r.status !== 'failed'; }).map(function (r) {
          var copy = Object.assign({}, r);
          copy.sentByHost = r.status === 'synced';
          copy.status = 'pending';
          copy.realResponse = null;
          return copy;
        });
      }, function () { return []; })
      : Promise.resolve([]);
    resaving = Promise.all([Q.list(), atHost]).then(function (lists) {
      var records = lists[0].concat(lists[1]);
      var sales = records.filter(function (rec) {
        return rec && rec.entityKind === 'pos_sale' && (rec.status === 'pending' || isSent(rec)) &&
          rec.optimisticResponse && /^local-/.test(String(rec.optimisticResponse.id || ''));
      });
      return sales.reduce(function (prev, rec) {
        return prev.then(function () {
          var localId = String(rec.optimisticResponse.id);
          var pid = (/^\/pharmacies\/([^/?]+)/.exec(String(rec.path)) || [])[1];
          pid = pid ? decodeURIComponent(pid) : Pellor.getPharmacyId();
          return DB.getReceipt(localId).then(function (stored) {
            if (!stored && rec.lanOrigin) return;
            var answered = rec.sentByHost && !(stored && stored.saleId != null) && typeof L.answerOf === 'function'
              ? L.answerOf(rec.idempotencyKey).then(function (answer) {
                if (answer && answer.id != null) {
                  rec.status = 'synced';
                  rec.realResponse = answer;
                }
              })
              : Promise.resolve();
            return answered.then(function () {
              if (!isSent(rec)) {
                if (stored) return;
                var placeholder = rec.optimisticResponse;
                var who = !isBlank(placeholder.customer_name) ? String(placeholder.customer_name) : 'Walk-in Customer';
                return DB.saveReceipt(localId, pid, null, receiptPayload(placeholder, who, pharmacyForReceipt()));
              }
              if (stored && stored.saleId != null) return;
              var real = rec.realResponse;
              var old = stored && stored.payload && typeof stored.payload === 'object' ? stored.payload : {};
              var label = !isBlank(real.customer_name) ? real.customer_name : (rec.optimisticResponse.customer_name || old.customer || '');
              var payload = receiptPayload(real, label, old.pharmacy === undefined ? pharmacyForReceipt() : old.pharmacy);
              return DB.saveReceipt(localId, pid, real.id, payload);
            });
          });
        });
      }, Promise.resolve());
    }).catch(function (e) { console.warn('pos: receipts of sent sales', e); }).then(function () { resaving = null; });
    return resaving;
  }

  // ======================================================================
  // Customers
  // ======================================================================
  function customerPostOptions(name, phone) {
    return {
      queueableOffline: true, entityKind: 'pos_customer', describe: 'POS customer · ' + name,
      optimisticResponse: function () { return { id: 'local-poscust-' + Date.now(), name: name, phone: phone, _optimistic: true }; },
    };
  }

  function selectCustomer(c) {
    selectedCustomer = c;
    $('custPhone').value = '';
    $('custResults').hidden = true;
    $('custResults').innerHTML = '';
    $('walkinPanel').hidden = true;
    renderCustomer();
  }

  var lookup = null;
  async function phoneLookup(text) {
    var mine = ++seq.phone;
    var ans;
    try {
      var pid = await Pellor.ensurePharmacyId();
      ans = await Pellor.get(pharmacyPath(pid, '/pos/customers'), { phone: text });
    } catch (e) { console.warn('pos: phone lookup', e); return; }
    if (mine !== seq.phone) return;
    var box = $('custResults');
    lookup = { text: text, ans: ans || {} };
    var a = lookup.ans;
    if (a.found && a.existing_customer) {
      var c = a.existing_customer;
      // The record button sits beside the row, not in it: opening the record does not choose the customer.
      box.innerHTML = '<div class="pos-result-row"><button type="button" class="pos-result" data-pick="existing"><div class="pos-avatar" data-initials="' + esc(Pellor.initials(c.name)) + '">' +
        (a.profile_photo_url ? '<img alt="" src="' + esc(a.profile_photo_url) + '">' : esc(Pellor.initials(c.name))) + '</div>' +
        '<div class="pos-cust-text"><div class="pos-name">' + esc(c.name) + '</div><div class="pos-sub">' + esc(c.phone || '') + '</div></div></button>' +
        (c.phone ? '<button type="button" class="pos-tov-btn" data-tovaline title="Open Tovaline" aria-label="Open Tovaline"><i class="ph ph-identification-card"></i></button>' : '') +
        '</div>';
    } else if (a.found && a.suggested_name) {
      box.innerHTML = '<button type="button" class="pos-result" data-pick="suggested"><div class="pos-avatar">' + esc(Pellor.initials(a.suggested_name)) + '</div>' +
        '<div class="pos-cust-text"><div class="pos-name">' + esc(a.suggested_name) + '</div>' +
        '<div class="pos-sub">Pellor account found · click to add as POS customer</div></div></button>';
    } else {
      box.innerHTML = '<div class="pos-result-note">No customer found for this phone. Use "+" to add one.</div>';
    }
    Array.prototype.forEach.call(box.querySelectorAll('.pos-avatar img'), function (img) {
      img.addEventListener('error', function () { var av = img.parentNode; av.textContent = av.getAttribute('data-initials') || ''; });
    });
    box.hidden = false;
  }

  async function addSuggested(row) {
    var l = lookup;
    if (!l) return;
    row.querySelector('.pos-sub').textContent = 'Adding…';
    row.disabled = true;
    var name = l.ans.suggested_name;
    try {
      var pid = await Pellor.ensurePharmacyId();
      var c = await Pellor.post(pharmacyPath(pid, '/pos/customers'), { type: 'registered', name: name, phone: l.text }, customerPostOptions(name, l.text));
      selectCustomer({ id: c.id, name: c.name, phone: c.phone, photo: l.ans.profile_photo_url || undefined });
    } catch (e) {
      console.warn('pos: add customer', e);
      showToast((e && e.message) || 'Could not add customer', true);
      row.disabled = false;
      row.querySelector('.pos-sub').textContent = 'Pellor account found · click to add as POS customer';
    }
  }

  async function createCustomer() {
    var name = $('ncName').value.trim();
    var phone = $('ncPhone').value.trim() || null;
    if (!name) { showToast('Enter a customer name', true); return; }
    var btn = $('ncSave');
    btn.disabled = true;
    btn.textContent = 'Adding…';
    try {
      var pid = await Pellor.ensurePharmacyId();
      var c = await Pellor.post(pharmacyPath(pid, '/pos/customers'), { type: phone ? 'registered' : 'walkin', name: name, phone: phone },
        customerPostOptions(name, phone));
      selectCustomer({ id: c.id, name: c.name, phone: c.phone });
      closeDialog('newCustDialog');
    } catch (e) {
      console.warn('pos: create customer', e);
      showToast((e && e.message) || 'Could not create customer', true);
    } finally {
      btn.disabled = false;
      btn.textContent = 'Add Customer';
    }
  }

  // ---- retail credit customers -----------------------------------------
  var creditMatches = [];
  var creditTyped = '';
  async function creditSearch(text) {
    var mine = ++seq.credit;
    var list;
    try {
      var pid = await Pellor.ensurePharmacyId();
      list = await Pellor.get(pharmacyPath(pid, '/wholesale/customers'));
    } catch (e) { console.warn('pos: credit customers', e); return; }
    if (mine !== seq.credit) return;
    var low = text.toLowerCase();
    creditTyped = text;
    creditMatches = (Array.isArray(list) ? list : []).filter(function (c) {
      return c && c.customer_type === 'retail' &&
        ((c.phone && String(c.phone).indexOf(text) >= 0) || (c.name && String(c.name).toLowerCase().indexOf(low) >= 0));
    });
    var box = $('creditResults');
    if (creditMatches.length) {
      box.innerHTML = creditMatches.map(function (c, i) {
        return '<button type="button" class="pos-result" data-i="' + i + '"><div class="pos-avatar">' + esc(Pellor.initials(c.name)) + '</div>' +
          '<div class="pos-cust-text"><div class="pos-name">' + esc(c.name) + '</div><div class="pos-sub">' + esc(c.phone || '') + '</div></div></button>';
      }).join('');
    } else {
      box.innerHTML = '<button type="button" class="pos-result" data-create="1"><div class="pos-avatar walkin"><i class="ph ph-plus"></i></div>' +
        '<div class="pos-cust-text"><div class="pos-name">Create "' + esc(text) + '"</div><div class="pos-sub">New retail credit customer</div></div></button>';
    }
    box.hidden = false;
  }

  function looksLikePhone(t) { return /^[0-9+][0-9+\s-]{5,}$/.test(t); }

  async function createCreditCustomer(row) {
    var text = creditTyped;
    var phone = looksLikePhone(text) ? text : null;
    var name = phone ? 'Walk-in Credit Customer' : text;
    row.disabled = true;
    row.querySelector('.pos-sub').textContent = 'Creating…';
    try {
      var pid = await Pellor.ensurePharmacyId();
      if (phone) {
        try {
          var found = await Pellor.get(pharmacyPath(pid, '/pos/customers'), { phone: phone });
          if (found && !isBlank(found.suggested_name)) name = String(found.suggested_name);
        } catch (e) { console.warn('pos: credit name lookup', e); }
      }
      var c = await Pellor.post(pharmacyPath(pid, '/wholesale/customers'), { name: name, customer_type: 'retail', phone: phone }, {
        queueableOffline: true, entityKind: 'wholesale_customer', describe: 'Credit customer · ' + name,
        optimisticResponse: function () {
          return { id: 'local-whc-' + Date.now(), name: name, phone: phone, customer_type: 'retail', credit_limit: 0, outstanding: 0,
            is_suspended: false, _optimistic: true };
        },
      });
      chooseCredit(c);
    } catch (e) {
      console.warn('pos: create credit customer', e);
      showToast((e && e.message) || 'Could not create retail credit customer', true);
      row.disabled = false;
      row.querySelector('.pos-sub').textContent = 'New retail credit customer';
    }
  }

  function chooseCredit(c) {
    creditCustomer = c ? { id: c.id, name: c.name, phone: c.phone, credit_limit: c.credit_limit, outstanding: c.outstanding, is_suspended: !!c.is_suspended } : null;
    $('creditResults').hidden = true;
    $('creditResults').innerHTML = '';
    $('creditSearch').value = '';
    renderCredit();
    renderTotals();
  }

  // ---- medical note --------------------------------------------------------
  var noteSelect = null;
  function openNote() {
    var c = selectedCustomer;
    if (!c || !c.phone) return;
    $('noteIntro').textContent = 'Add a note to ' + c.name + '\'s Tovaline.';
    $('noteText').value = '';
    var seen = {};
    var opts = ['<option value="">General note (not about a specific item)</option>'];
    cart.forEach(function (l) {
      if (isBlank(l.medicine_id) || seen[l.medicine_id]) return;
      seen[l.medicine_id] = true;
      opts.push('<option value="' + esc(l.medicine_id) + '">' + esc('About: ' + l.name) + '</option>');
    });
    $('noteAbout').innerHTML = opts.join('');
    $('noteAboutWrap').hidden = opts.length === 1;
    if (!noteSelect) noteSelect = PellorChrome.customSelect($('noteAbout'));
    noteSelect.refresh();
    openDialog('noteDialog');
  }

  async function saveNote() {
    var c = selectedCustomer;
    var note = $('noteText').value.trim();
    if (!note) { showToast('Write a note first', true); return; }
    var btn = $('noteSave');
    btn.disabled = true;
    btn.textContent = 'Saving…';
    try {
      var pid = await Pellor.ensurePharmacyId();
      var mid = $('noteAbout').value || null;
      await Pellor.post(pharmacyPath(pid, '/tovaline/pos-note'), { phone: c.phone, note: note, medicine_id: mid }, {
        queueableOffline: true, entityKind: 'tovaline_pos_note', describe: 'Tovaline note · ' + c.phone,
        optimisticResponse: function () { return { id: 'local-tovnnote-' + Date.now(), body: note, _optimistic: true }; },
      });
      showToast('Medical note added to Tovaline');
      closeDialog('noteDialog');
    } catch (e) {
      console.warn('pos: note', e);
      showToast((e && e.message) || 'Could not save note', true);
    } finally {
      btn.disabled = false;
      btn.textContent = 'Save Note';
    }
  }

  // ======================================================================
  // Calculator: strictly left to right, no precedence
  // ======================================================================
  var calc = { value: '0', left: null, op: null, fresh: true };
  function calcFmt(n) {
    if (!isFinite(n)) return 'Error';
    var r = Number(n.toFixed(6));
    return String(r === 0 ? 0 : r);
  }
  function calcApply(a, op, b) {
    if (op === '+') return a + b;
    if (op === '−') return a - b;
    if (op === '×') return a * b;
    return b === 0 ? NaN : a / b;
  }
  function calcKey(k) {
    var c = calc;
    if (c.value === 'Error' && k !== 'C') { c.value = '0'; c.left = null; c.op = null; c.fresh = true; }
    if (/^[0-9]$/.test(k)) {
      c.value = (c.fresh || c.value === '0') ? k : c.value + k;
      c.fresh = false;
    } else if (k === '.') {
      if (c.fresh) { c.value = '0.'; c.fresh = false; } else if (c.value.indexOf('.') < 0) c.value += '.';
    } else if (k === 'C') {
      calc = { value: '0', left: null, op: null, fresh: true };
    } else if (k === 'back') {
      c.value = c.value.length <= 1 || c.fresh ? '0' : c.value.slice(0, -1);
      if (c.value === '-') c.value = '0';
      c.fresh = false;
    } else if (k === '%') {
      c.value = calcFmt(Number(c.value) / 100);
      c.fresh = true;
    } else if (k === '=') {
      if (c.op !== null && c.left !== null) {
        c.value = calcFmt(calcApply(c.left, c.op, Number(c.value)));
        c.left = null; c.op = null; c.fresh = true;
      }
    } else {
      if (c.op !== null && c.left !== null && !c.fresh) {
        var res = calcFmt(calcApply(c.left, c.op, Number(c.value)));
        c.value = res;
        if (res === 'Error') { c.left = null; c.op = null; c.fresh = true; renderCalc(); return; }
      }
      c.left = Number(c.value);
      c.op = k;
      c.fresh = true;
    }
    renderCalc();
  }
  function renderCalc() {
    $('calcValue').textContent = calc.value;
    $('calcPending').textContent = calc.op !== null && calc.left !== null ? calcFmt(calc.left) + ' ' + calc.op : '';
  }

  // ======================================================================
  // Handlers
  // ======================================================================
  var timers = { search: null, phone: null, credit: null };

  $('posSearch').addEventListener('input', function () {
    clearTimeout(timers.search);
    timers.search = setTimeout(function () {
      var term = $('posSearch').value.trim();
      if (!term) showBrowse(); else runSearch(term);
    }, SEARCH_MS);
  });

  $('posPills').addEventListener('click', function (ev) {
    var b = ev.target.closest('.pos-pill');
    if (!b) return;
    selectedCategory = b.getAttribute('data-cat');
    clearTimeout(timers.search);
    $('posSearch').value = '';
    renderPills();
    showBrowse();
  });

  function setView(mode) {
    posViewMode = mode;
    $('viewList').classList.toggle('on', mode === 'list');
    $('viewGrid').classList.toggle('on', mode === 'grid');
    renderProducts();
  }
  $('viewList').addEventListener('click', function () { setView('list'); });
  $('viewGrid').addEventListener('click', function () { setView('grid'); });

  $('posProducts').addEventListener('click', function (ev) {
    var el = ev.target.closest('[data-i]');
    if (!el || !shown.items) return;
    handleProductTap(shown.items[Number(el.getAttribute('data-i'))]);
  });
  // A row drawn anew between press and release (a search's answer landing
  // under the finger) leaves the press without its row, and no click on a
  // row follows: the tap would be lost. The row pressed is what was meant.
  var pressed = null;
  $('posProducts').addEventListener('pointerdown', function (ev) {
    var el = ev.target.closest('[data-i]');
    pressed = el && shown.items ? { el: el, item: shown.items[Number(el.getAttribute('data-i'))] } : null;
  });
  $('posProducts').addEventListener('pointercancel', function () { pressed = null; });
  $('posProducts').addEventListener('pointerup', function () {
    var tap = pressed;
    pressed = null;
    if (tap && !tap.el.isConnected) handleProductTap(tap.item);
  });

  async function handleProductTap(p) {
    if (!p || !sellable(p)) return;
    if (p.inventory_id) { openQty(p); return; }
    var pid;
    try {
      pid = await Pellor.ensurePharmacyId();
      var list = await Pellor.get(pharmacyPath(pid, '/pos/lookup/search'), { q: p.medicine_name });
      list = Array.isArray(list) ? list : [];
      var hit = list.find(function (x) { return x && x.medicine_name === p.medicine_name; }) || list[0];
      if (!hit) { showToast('Could not find available stock for this item.', true); return; }
      openQty(hit);
      return;
    } catch (e) {
      console.warn('pos: batch lookup', e);
    }
    // Offline the card's batch comes from this computer's batch mirror.
    var batch = null;
    if (isDesktop && DB && pid) {
      var rows = await DB.searchPosInventory(pid, p.medicine_name);
      var row = rows.find(function (r) { return r && r.brand_name === p.medicine_name; }) || rows[0];
      batch = row ? mirrorToProduct(row) : null;
    }
    if (batch && sellable(batch)) openQty(batch);
    else showToast('Could not find available stock for this item.', true);
  }

  $('qtyMinus').addEventListener('click', function () { $('qtyInput').value = String(Math.max(1, qtyValue() - 1)); renderQtyTotal(); });
  $('qtyPlus').addEventListener('click', function () {
    if (!activeMedicine) return;
    $('qtyInput').value = String(Math.min(num(activeMedicine.quantity), qtyValue() + 1));
    renderQtyTotal();
  });
  $('qtyInput').addEventListener('input', renderQtyTotal);
  $('qtyInput').addEventListener('keydown', function (ev) { if (ev.key === 'Enter') confirmQty(); });
  $('qtyAdd').addEventListener('click', confirmQty);

  // ---- cart lines ----
  var discPanel = null;
  function closeDisc() { if (discPanel) { discPanel.remove(); discPanel = null; } }
  function openDisc(btn, i) {
    closeDisc();
    var line = cart[i];
    var r = btn.getBoundingClientRect();
    discPanel = document.createElement('div');
    discPanel.className = 'pos-disc';
    discPanel.innerHTML = '<span class="pos-label">Discount %</span><input class="pos-field" type="number" min="0" max="100" step="1" id="discInput">' +
      '<button type="button" class="pk-btn" id="discApply">Apply</button>';
    discPanel.style.top = (r.bottom + 6) + 'px';
    discPanel.style.left = Math.max(8, r.right - 170) + 'px';
    document.body.appendChild(discPanel);
    var input = discPanel.querySelector('input');
    input.value = line.discountPercent > 0 ? String(line.discountPercent) : '';
    function apply() {
      var n = input.value.trim() === '' ? 0 : Number(input.value);
      if (!isFinite(n) || n < 0) n = 0;
      if (n > 100) n = 100;
      line.discountPercent = n;
      closeDisc();
      renderCart();
    }
    discPanel.querySelector('button').addEventListener('click', apply);
    input.addEventListener('keydown', function (ev) { if (ev.key === 'Enter') apply(); });
    input.focus();
  }

  $('cartList').addEventListener('click', function (ev) {
    var b = ev.target.closest('[data-act]');
    if (!b) return;
    var i = Number(b.closest('.pos-line').getAttribute('data-i'));
    var line = cart[i];
    if (!line) return;
    var act = b.getAttribute('data-act');
    if (act === 'plus') { if (line.qty < line.maxQty) { line.qty += 1; renderCart(); } }
    else if (act === 'minus') { line.qty -= 1; if (line.qty <= 0) removeLine(i); else renderCart(); }
    else if (act === 'remove') removeLine(i);
    else if (act === 'disc') openDisc(b, i);
  });

  $('cartDiscount').addEventListener('input', function () {
    var n = Number($('cartDiscount').value);
    if (!isFinite(n) || $('cartDiscount').value === '') n = 0;
    cartDiscountPercent = Math.min(100, Math.max(0, n));
    renderCart();
  });

  // ---- customer block ----
  $('custBox').addEventListener('click', function (ev) {
    if (ev.target.closest('#noteBtn')) { openNote(); return; }
    if (!ev.target.closest('#custChevron')) return;
    if (selectedCustomer && selectedCustomer.id != null) { selectCustomer(null); return; }
    var panel = $('walkinPanel');
    panel.hidden = !panel.hidden;
    if (!panel.hidden) {
      $('walkinName').value = selectedCustomer ? selectedCustomer.name : '';
      $('walkinName').focus();
    }
  });
  function saveWalkinName() {
    var n = $('walkinName').value.trim();
    selectedCustomer = n ? { id: null, name: n, phone: null } : null;
    $('walkinPanel').hidden = true;
    renderCustomer();
  }
  $('walkinSave').addEventListener('click', saveWalkinName);
  $('walkinName').addEventListener('keydown', function (ev) { if (ev.key === 'Enter') saveWalkinName(); });
  $('walkinReset').addEventListener('click', function () { selectedCustomer = null; $('walkinPanel').hidden = true; renderCustomer(); });

  $('custPhone').addEventListener('input', function () {
    clearTimeout(timers.phone);
    var t = $('custPhone').value.trim();
    if (t.length < 4) {
      seq.phone++;
      $('custResults').hidden = true;
      $('custResults').innerHTML = '';
      return;
    }
    timers.phone = setTimeout(function () { phoneLookup(t); }, PHONE_MS);
  });
  $('custResults').addEventListener('click', function (ev) {
    if (ev.target.closest('[data-tovaline]')) {
      var phone = lookup && lookup.ans.existing_customer && lookup.ans.existing_customer.phone;
      $('custResults').hidden = true;
      if (phone && window.Tovaline) window.Tovaline.open(phone);
      return;
    }
    var row = ev.target.closest('[data-pick]');
    if (!row || !lookup) return;
    if (row.getAttribute('data-pick') === 'existing') {
      var c = lookup.ans.existing_customer;
      selectCustomer({ id: c.id, name: c.name, phone: c.phone, photo: lookup.ans.profile_photo_url || undefined });
    } else if (!row.disabled) {
      addSuggested(row);
    }
  });
  $('custAdd').addEventListener('click', function () {
    $('ncName').value = '';
    $('ncPhone').value = '';
    openDialog('newCustDialog');
    $('ncName').focus();
  });
  $('ncSave').addEventListener('click', createCustomer);

  // ---- payment view ----
  $('processBtn').addEventListener('click', function () { if (cart.length) showPanel('pay'); });
  $('payBack').addEventListener('click', function () { showPanel('cart'); });
  $('payList').addEventListener('click', function (ev) {
    var b = ev.target.closest('[data-act="remove"]');
    if (b) removeLine(Number(b.closest('.pos-pay-item').getAttribute('data-i')));
  });
  $('paySeg').addEventListener('click', function (ev) {
    var b = ev.target.closest('[data-method]');
    if (!b) return;
    paymentMethod = b.getAttribute('data-method');
    renderPayment();
    renderTotals();
  });
  $('exactPill').addEventListener('click', function () { $('cashReceived').value = String(cartGrandTotal()); renderCashHints(); });
  $('cashReceived').addEventListener('input', renderCashHints);
  $('creditSearch').addEventListener('input', function () {
    clearTimeout(timers.credit);
    var t = $('creditSearch').value.trim();
    if (t.length < 2) {
      seq.credit++;
      $('creditResults').hidden = true;
      $('creditResults').innerHTML = '';
      return;
    }
    timers.credit = setTimeout(function () { creditSearch(t); }, CREDIT_MS);
  });
  $('creditResults').addEventListener('click', function (ev) {
    var row = ev.target.closest('.pos-result');
    if (!row || row.disabled) return;
    if (row.getAttribute('data-create')) createCreditCustomer(row);
    else chooseCredit(creditMatches[Number(row.getAttribute('data-i'))]);
  });
  $('creditChosen').addEventListener('click', function (ev) {
    if (ev.target.closest('#creditClear')) { chooseCredit(null); $('creditSearch').focus(); }
  });
  $('chargeBtn').addEventListener('click', charge);

  // ---- receipt dialog, saved receipts, calculator, note ----
  $('rcPrint').addEventListener('click', function () { if (lastReceiptPayload) PellorReceipt.print(lastReceiptPayload); });
  $('rcShare').addEventListener('click', share);
  $('rcDownload').addEventListener('click', download);
  $('savedBtn').addEventListener('click', openSavedReceipts);
  $('savedBody').addEventListener('click', function (ev) {
    var row = ev.target.closest('.pos-saved-row');
    if (row && !row.disabled) reopenSaved(savedRows[Number(row.getAttribute('data-i'))]);
  });
  $('tovalineBtn').addEventListener('click', function () { if (window.Tovaline) window.Tovaline.open(); });
  $('calcBtn').addEventListener('click', function () { calc = { value: '0', left: null, op: null, fresh: true }; renderCalc(); openDialog('calcDialog'); });
  $('calcKeys').addEventListener('click', function (ev) {
    var b = ev.target.closest('[data-k]');
    if (b) calcKey(b.getAttribute('data-k'));
  });
  $('noteSave').addEventListener('click', saveNote);

  document.addEventListener('click', function (ev) {
    if (discPanel && !discPanel.contains(ev.target) && !ev.target.closest('[data-act="disc"]')) closeDisc();
    var wp = $('walkinPanel');
    if (!wp.hidden && !wp.contains(ev.target) && !ev.target.closest('#custChevron')) wp.hidden = true;
  });
  document.addEventListener('keydown', function (ev) {
    if (ev.key !== 'Escape') return;
    ['qtyDialog', 'calcDialog', 'receiptDialog', 'newCustDialog', 'savedDialog', 'noteDialog'].forEach(function (id) {
      if ($(id).classList.contains('open')) closeDialog(id);
    });
    closeDisc();
  });

  // ======================================================================
  // Start
  // ======================================================================
  function start() {
    loadPharmacyInfo();
    loadProducts();
    if (isDesktop && window.PellorQueue && typeof window.PellorQueue.onChange === 'function') {
      window.PellorQueue.onChange(function () { resaveSentReceipts(); });
      resaveSentReceipts(true);
    }
  }

  renderCustomer();
  renderCart();
  // Nothing loads behind the no-access card. A membership that cannot be
  // read at all leaves the counter working: the service checks every sale.
  Pellor.requirePermission('pos_sales').then(start, function (e) {
    console.warn('pos: access', e);
    if (Pellor.can('pos_sales')) start();
  });

})();
