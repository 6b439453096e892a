(function () {
  'use strict';

  // ======================================================================
  // State
  // ======================================================================
  var ORDER_STATUS = {
    pending_approval: ['Needs your approval', 'approval'],
    pending_prescription: ['Pending', 'pending'], awaiting_payment: ['Pending', 'pending'],
    payment_submitted: ['Pending', 'pending'], payment_rejected: ['Pending', 'pending'],
    order_confirmed: ['Confirmed', 'blue'],
    preparing: ['Preparing', 'pending'],
    ready_for_pickup: ['Enroute', 'violet'], out_for_delivery: ['Enroute', 'violet'],
    delivered: ['Delivered', 'green'],
    cancelled: ['Cancelled', 'red'], prescription_rejected: ['Cancelled', 'red'],
  };
  var INVOICE_TONE = { unpaid: 'pending', partial: 'blue', paid: 'green', overdue: 'red', cancelled: 'grey' };
  var FULFILMENT = {
    preparing: { label: 'Preparing', tone: 'gold', next: 'Mark Out for Delivery' },
    out_for_delivery: { label: 'Out for Delivery', tone: 'blue', next: 'Mark Delivered' },
    delivered: { label: 'Delivered', tone: 'green', next: null },
  };
  var LIST_PAYMENT = { cash_pay: 'Cash', cash_on_delivery: 'Cash on Delivery', mobile_money: 'Mobile Money', credit: 'Credit' };
  var DETAIL_PAYMENT = { cash_pay: 'Cash Pay', cash_on_delivery: 'Cash on Delivery', mobile_money: 'Direct Pay', credit: 'Credit' };
  var CUSTOMER_TYPE = { pharmacy: 'Pharmacy', clinic: 'Clinic', hospital: 'Hospital', dispensary: 'Dispensary', distributor: 'Distributor', retail: 'Retail' };
  var PAYMENT_BADGE = { confirmed: ['Paid', 'green'], rejected: ['Payment Rejected', 'red'], submitted: ['Unconfirmed Payment', 'pending'] };
  var CHIPS = {
    retail: ['All', 'Pending', 'Confirmed', 'Preparing', 'Enroute', 'Delivered', 'Cancelled'],
    wholesale: ['All', 'Unpaid', 'Partial', 'Paid', 'Overdue', 'Cancelled'],
  };
  var TAB_TITLES = { all: 'All Orders', retail: 'Retail Orders', wholesale: 'Wholesale Orders' };
  // Statuses that wait on the customer's money: nothing to prepare yet.
  var AWAITING_PAYMENT = ['awaiting_payment', 'payment_submitted', 'payment_rejected'];
  var QUEUED = { queueableOffline: true, entityKind: 'order' };

  var lists = { orders: [], invoices: [], customers: [], incoming: [] };
  var loadState = 'loading'; // loading | ready | failed
  var loadSeq = 0;
  var view = { tab: 'all', status: 'All', search: '', from: '', to: '' };
  var editing = { from: '', to: '' };
  var shownRows = [];
  var detail = null; // { kind: 'order' | 'invoice', rec }
  var rejecting = null;
  var cancelling = null;
  var previewing = null; // { url, name }
  var pharmacyId = null;
  var letterhead = null;
  var wantedOrder = new URLSearchParams(window.location.search).get('order');

  var esc = Pellor.escapeHtml;
  var money = Pellor.fmtMoney;
  var $ = function (id) { return document.getElementById(id); };

  Pellor.requireAuth();
  var frame = PellorChrome.mount({ title: 'Orders' });
  var showToast = window.showToast = PellorChrome.makeToast({ ms: 2600, errorForm: true });
  frame.actions.innerHTML = '<a class="ord-new-sale" href="pos.html"><i class="ph ph-plus" aria-hidden="true"></i>New Sale</a>';

  var fromPicker = PellorChrome.datePicker($('dateFrom'), { title: 'From date', onChange: function (v) { editing.from = v; } });
  var toPicker = PellorChrome.datePicker($('dateTo'), { title: 'To date', onChange: function (v) { editing.to = v; } });

  // ======================================================================
  // Small helpers
  // ======================================================================
  function has(map, key) { return key !== null && key !== undefined && Object.prototype.hasOwnProperty.call(map, key); }
  function text(v) { return v === null || v === undefined ? '' : String(v); }
  function blank(v) { return text(v).trim() === ''; }
  function num(v) { var n = Number(v); return isFinite(n) ? n : 0; }
  function list(v) { return Array.isArray(v) ? v : []; }
  // Pictures and files are only ever taken from the web; any other address (javascript:, data:, a path) is ignored.
  function webUrl(v) { var s = text(v).trim(); return /^https?:\/\//i.test(s) ? s : ''; }
  function pharmacyPath(rest) { return '/pharmacies/' + encodeURIComponent(pharmacyId) + rest; }
  function orderPath(id, rest) { return '/orders/' + encodeURIComponent(id) + rest; }
  function wholesalePath(id, rest) { return pharmacyPath('/wholesale-orders/' + encodeURIComponent(id) + rest); }
  function telHref(phone) { return 'tel:' + text(phone).replace(/[^0-9+]/g, ''); }
  function plural(n, one) { return n + ' ' + one + (n === 1 ? '' : 's'); }
  function messageOf(e, fallback) { return e && e.message ? e.message : fallback; }

  function isWholesale(o) { return !!o && o.order_type === 'wholesale'; }
  function displayId(o) { return '#' + text(o && o.id).slice(0, 8).toUpperCase(); }
  function orderStatus(s) {
    var e = ORDER_STATUS[s];
    return e ? { label: e[0], tone: e[1] } : { label: text(s), tone: 'grey' };
  }
  function invoiceStatus(s) {
    var t = text(s);
    return { label: t.charAt(0).toUpperCase() + t.slice(1), tone: INVOICE_TONE[t] || 'grey' };
  }
  // Who an order is for: the buying pharmacy for a wholesale order, else the customer.
  function partyOf(o) {
    if (isWholesale(o)) return { name: text(o.buyer_name) || 'Unknown buyer', phone: text(o.buyer_phone), photo: o.buyer_photo };
    return { name: text(o.customer_name) || 'Customer', phone: text(o.customer_phone), photo: o.customer_profile_image_url };
  }
  function labelIn(map, v) { return has(map, v) ? map[v] : text(v); }
  function latestPayment(o) { return list(o.payments)[0] || null; }
  function lineQty(l) { return l.rx_adjusted_quantity !== null && l.rx_adjusted_quantity !== undefined ? num(l.rx_adjusted_quantity) : num(l.quantity); }
  function itemCount(items) { return list(items).reduce(function (s, l) { return s + num(l && l.quantity); }, 0); }
  function customerOf(inv) {
    return lists.customers.find(function (c) { return c && inv.customer_id !== null && inv.customer_id !== undefined && String(c.id) === String(inv.customer_id); }) || null;
  }
  function outstanding(inv) { return num(inv.amount) - num(inv.amount_paid); }

  function toDate(v) {
    if (blank(v)) return null;
    var d = new Date(v);
    return isNaN(d.getTime()) ? null : d;
  }
  function pad(n) { return (n < 10 ? '0' : '') + n; }
  function localDay(d) { return d ? d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate()) : ''; }
  function dayOf(ymd) {
    var m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(ymd || '');
    return m ? new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])) : null;
  }
  function plainSpaces(s) { return s.replace(/[\u202f\u00a0]/g, ' '); }
  function en(d, opts) { return plainSpaces(d.toLocaleDateString('en-US', opts)); }
  function shortDay(ymd) { var d = dayOf(ymd); return d ? en(d, { month: 'short', day: 'numeric' }) : ''; }
  function longDay(ymd) { var d = dayOf(ymd); return d ? en(d, { month: 'short', day: 'numeric', year: 'numeric' }) : ''; }

  // ======================================================================
  // Data loading
  // ======================================================================
  function withBuyer(o, incoming) {
    if (!isWholesale(o)) return o;
    var w = incoming.find(function (x) { return x && String(x.id) === String(o.id); }) || {};
    return Object.assign({}, o, { buyer_name: w.buyer_name, buyer_photo: w.buyer_photo, buyer_phone: w.buyer_phone });
  }

  async function loadLists() {
    var mine = ++loadSeq;
    pharmacyId = await Pellor.ensurePharmacyId();
    var got = await Promise.all([
      Pellor.get(pharmacyPath('/orders')), Pellor.get(pharmacyPath('/wholesale/invoices')),
      Pellor.get(pharmacyPath('/wholesale/customers')), Pellor.get(pharmacyPath('/wholesale-orders')),
    ]);
    if (mine !== loadSeq) return false;
    var incoming = list(got[3]);
    lists = {
      orders: list(got[0]).filter(Boolean).map(function (o) { return withBuyer(o, incoming); }),
      invoices: list(got[1]).filter(Boolean),
      customers: list(got[2]).filter(Boolean),
      incoming: incoming,
    };
    loadState = 'ready';
    return true;
  }

  // Counts the loads that have finished, for whoever waits on the list.
  function markLoaded() {
    var box = $('ordList');
    box.setAttribute('data-loads', String(Number(box.getAttribute('data-loads') || 0) + 1));
  }

  async function firstLoad() {
    try {
      if (!(await loadLists())) return;
    } catch (e) {
      console.warn('orders: load', e);
      loadState = 'failed';
    }
    renderList();
    markLoaded();
    if (loadState === 'ready') openWantedOrder();
  }

  // After an action: the lists as the service now has them; a failure is said, the old lists stay.
  async function reload() {
    try {
      if (await loadLists()) renderList();
    } catch (e) {
      console.warn('orders: reload', e);
      showToast(messageOf(e, 'Could not load orders. Please refresh.'), true);
    }
    markLoaded();
  }

  // The bell and the notifications link here with the order to show.
  function openWantedOrder() {
    if (wantedOrder === null) return;
    var id = wantedOrder;
    wantedOrder = null;
    var o = lists.orders.find(function (x) { return String(x.id) === id; });
    if (o) openOrder(o);
    var params = new URLSearchParams(window.location.search);
    params.delete('order');
    var q = params.toString();
    window.history.replaceState(window.history.state, '', window.location.pathname + (q ? '?' + q : '') + window.location.hash);
  }

  async function loadLetterhead() {
    try {
      var got = await PellorDoc.loadLetterhead();
      if (got) letterhead = got.letterhead;
    } catch (e) { console.warn('orders: pharmacy', e); }
  }

  // ======================================================================
  // Rows
  // ======================================================================
  function orderRow(o) {
    var who = partyOf(o);
    var d = toDate(o.created_at);
    return {
      kind: 'order', rec: o, id: displayId(o), what: isWholesale(o) ? 'Wholesale' : 'Order', name: who.name, phone: who.phone,
      date: d, day: localDay(d), count: itemCount(o.items), lines: list(o.items), amount: num(o.total),
      channel: o.delivery_type === 'pickup' ? 'Pickup' : 'Delivery',
      payment: labelIn(LIST_PAYMENT, o.payment_method), status: orderStatus(o.status), fulfilment: null,
    };
  }

  function invoiceRow(inv) {
    var c = customerOf(inv);
    var d = toDate(inv.issued_at);
    var pays = list(inv.payments);
    var last = pays[pays.length - 1];
    return {
      kind: 'invoice', rec: inv, id: text(inv.invoice_number), what: 'Invoice',
      name: c && !blank(c.name) ? text(c.name) : 'Wholesale customer', phone: c ? text(c.phone) : '',
      date: d, day: localDay(d), count: itemCount(inv.items), lines: list(inv.items), amount: num(inv.amount),
      channel: 'Wholesale', payment: last ? labelIn(LIST_PAYMENT, last.method) : 'Credit',
      status: invoiceStatus(inv.status), fulfilment: has(FULFILMENT, inv.fulfillment_status) ? FULFILMENT[inv.fulfillment_status] : null,
    };
  }

  function buildRows() {
    var rows = [];
    var wholesaleIds = {};
    lists.orders.forEach(function (o) { if (isWholesale(o)) wholesaleIds[String(o.id)] = true; });
    if (view.tab !== 'wholesale') {
      lists.orders.forEach(function (o) { if (!isWholesale(o)) rows.push(orderRow(o)); });
    }
    if (view.tab !== 'retail') {
      lists.orders.forEach(function (o) { if (isWholesale(o)) rows.push(orderRow(o)); });
      // An invoice raised from a listed wholesale order is that order; only the others stand alone.
      lists.invoices.forEach(function (inv) {
        if (blank(inv.order_id) || !wholesaleIds[String(inv.order_id)]) rows.push(invoiceRow(inv));
      });
    }
    if (view.tab !== 'all' && view.status !== 'All') rows = rows.filter(function (r) { return r.status.label === view.status; });
    if (view.from) rows = rows.filter(function (r) { return r.day !== '' && r.day >= view.from; });
    if (view.to) rows = rows.filter(function (r) { return r.day !== '' && r.day <= view.to; });
    var q = view.search.trim().toLowerCase();
    if (q) rows = rows.filter(function (r) { return r.name.toLowerCase().indexOf(q) >= 0 || r.phone.toLowerCase().indexOf(q) >= 0; });
    return rows.sort(function (a, b) {
      var ta = a.date ? a.date.getTime() : -Infinity;
      var tb = b.date ? b.date.getTime() : -Infinity;
      return tb > ta ? 1 : tb < ta ? -1 : 0;
    });
  }

  // ======================================================================
  // Rendering: toolbar and list
  // ======================================================================
  function chip(s) { return '<span class="ord-chip tone-' + s.tone + '">' + esc(s.label) + '</span>'; }
  function pillIcon() { return '<i class="ph ph-pill" aria-hidden="true"></i>'; }
  function thumb(url, cls) {
    var u = webUrl(url);
    return '<span class="ord-thumb' + (cls ? ' ' + cls : '') + '">' + (u ? '<img src="' + esc(u) + '" alt="" loading="lazy">' : pillIcon()) + '</span>';
  }

  function renderToolbar() {
    Array.prototype.forEach.call($('typeTabs').querySelectorAll('button'), function (b) {
      var on = b.getAttribute('data-tab') === view.tab;
      b.classList.toggle('on', on);
      b.setAttribute('aria-selected', String(on));
    });
    $('statusDrop').hidden = view.tab === 'all';
    $('statusLabel').textContent = view.status === 'All' ? 'All statuses' : view.status;
    $('statusPill').classList.toggle('on', view.status !== 'All');
    $('statusPop').innerHTML = (CHIPS[view.tab] || []).map(function (c) {
      return '<button type="button" data-status="' + esc(c) + '"' + (c === view.status ? ' class="on"' : '') + '>' + esc(c) + '</button>';
    }).join('');
    $('dateLabel').textContent = dateLabel();
    $('datePill').classList.toggle('on', !!(view.from || view.to));
  }

  function dateLabel() {
    if (view.from && view.to) return shortDay(view.from) + ' - ' + shortDay(view.to);
    if (view.from) return 'From ' + shortDay(view.from);
    if (view.to) return 'Until ' + shortDay(view.to);
    return 'All Dates';
  }

  function rowHtml(r, i) {
    var lines = r.lines;
    var thumbs = lines.slice(0, 3).map(function (l) { return thumb(l && l.medicine_image_url); }).join('') +
      (lines.length > 3 ? '<span class="ord-thumb ord-more">+' + (lines.length - 3) + '</span>' : '');
    var date = r.date ? en(r.date, { month: 'numeric', day: 'numeric', year: 'numeric' }) : '—';
    var time = r.date ? plainSpaces(r.date.toLocaleTimeString('en-US', { hour: 'numeric', minute: '2-digit' })) : '';
    return '<div class="ord-grid ord-row" role="button" tabindex="0" data-i="' + i + '">' +
      '<span class="ord-stack"><b>' + esc(r.id) + '</b><span class="ord-kind">' + esc(r.what) + '</span></span>' +
      '<span class="ord-stack"><b>' + esc(r.name) + '</b><small>' + esc(r.phone) + '</small></span>' +
      '<span class="ord-stack"><b>' + esc(date) + '</b><small>' + esc(time) + '</small></span>' +
      '<span class="ord-items"><span class="ord-thumbs">' + thumbs + '</span><small class="ord-muted">' + esc(plural(r.count, 'item')) + '</small></span>' +
      '<span class="ord-amount">' + esc(money(r.amount)) + '</span>' +
      '<span class="ord-col-channel ord-muted">' + esc(r.channel) + '</span>' +
      '<span class="ord-muted ord-pay">' + esc(r.payment || '—') + '</span>' +
      '<span class="ord-statuses">' + chip(r.status) + (r.fulfilment ? chip(r.fulfilment) : '') + '</span>' +
      '</div>';
  }

  function renderList() {
    renderToolbar();
    var box = $('ordList');
    if (loadState === 'loading') return;
    if (loadState === 'failed') {
      shownRows = [];
      box.innerHTML = '<div class="ord-empty">Could not load orders. Please refresh.</div>';
      return;
    }
    shownRows = buildRows();
    box.innerHTML = shownRows.length ? shownRows.map(rowHtml).join('') : '<div class="ord-empty">No orders found.</div>';
  }

  // A picture that does not load gives way to its stand-in.
  function fallBackOnError(root) {
    root.addEventListener('error', function (ev) {
      var img = ev.target;
      if (!img || img.tagName !== 'IMG') return;
      var box = img.parentNode;
      if (box && box.classList.contains('ord-thumb')) box.innerHTML = pillIcon();
      else if (box && box.classList.contains('ord-avatar')) box.textContent = box.getAttribute('data-initials') || '';
      else img.remove();
    }, true);
  }

  // ======================================================================
  // Rendering: order detail
  // ======================================================================
  function bucketOf(status) {
    if (status === 'preparing') return 'preparing';
    if (status === 'ready_for_pickup' || status === 'out_for_delivery') return 'ready';
    if (status === 'delivered') return 'delivered';
    if (status === 'cancelled' || status === 'prescription_rejected') return 'cancelled';
    return 'new';
  }
  function nextStep(o) {
    var b = bucketOf(o.status);
    if (b === 'new') return { label: 'Start Preparing', status: 'preparing' };
    if (b === 'preparing') return { label: 'Mark Ready', status: o.delivery_type === 'pickup' ? 'ready_for_pickup' : 'out_for_delivery' };
    if (b === 'ready') return { label: 'Mark Delivered', status: 'delivered' };
    return null;
  }

  function footPill(label, cls) { return '<span class="ord-foot-pill' + (cls ? ' ' + cls : '') + '">' + esc(label) + '</span>'; }
  function button(act, label, cls) { return '<button type="button" class="pk-btn' + (cls ? ' ' + cls : '') + '" data-act="' + act + '">' + esc(label) + '</button>'; }

  function orderFooter(o) {
    var b = bucketOf(o.status);
    if (b === 'cancelled') return footPill('Order Cancelled', 'off');
    if (o.status === 'pending_approval') {
      return button('reject-order', 'Reject order', 'ord-btn-warn') + button('edit-qty', 'Edit quantities', 'ord-btn-ghost') + button('approve', 'Approve & invoice');
    }
    var out = '';
    if (b !== 'delivered') out += button('cancel', 'Cancel Order', 'ord-btn-warn');
    if (AWAITING_PAYMENT.indexOf(o.status) >= 0) {
      var p = latestPayment(o);
      out += footPill(p && p.status === 'submitted' ? 'Confirm payment before preparing' : 'Awaiting payment');
    } else if (o.status === 'pending_prescription') {
      // Nothing is prepared before the prescription has been reviewed.
      out += footPill('Awaiting prescription review');
    } else if (b === 'delivered') {
      out += footPill('Order Completed', 'done');
    } else {
      out += button('advance', nextStep(o).label);
    }
    return out;
  }

  function prescriptionState(status) {
    if (status === 'pending_prescription') return ['Awaiting review', 'waiting'];
    if (status === 'prescription_rejected') return ['Rejected', 'rejected'];
    return ['Approved', 'approved'];
  }

  function customerCard(photo, name, initials, sub, tag, extra, verified) {
    var u = webUrl(photo);
    return '<div class="ord-cust"><span class="ord-avatar" data-initials="' + esc(initials) + '">' +
      (u ? '<img src="' + esc(u) + '" alt="">' : esc(initials)) + '</span>' +
      '<div class="ord-cust-main"><div class="ord-cust-name">' + esc(name) +
      (verified ? '<i class="ph-fill ph-seal-check" title="Verified pharmacy" aria-label="Verified pharmacy"></i>' : '') + '</div>' +
      (sub ? '<div class="ord-cust-sub">' + esc(sub) + '</div>' : '') +
      '<span class="ord-tag">' + esc(tag) + '</span>' +
      (extra ? '<div class="ord-cust-sub">' + esc(extra) + '</div>' : '') + '</div></div>';
  }

  function contactButtons(phone, messageable) {
    return (messageable ? '<button type="button" class="ord-round" data-act="message" title="Message" aria-label="Message"><i class="ph ph-chat-circle-text"></i></button>' : '') +
      (blank(phone) ? '' : '<a class="ord-round" href="' + esc(telHref(phone)) + '" title="Call" aria-label="Call"><i class="ph ph-phone"></i></a>');
  }

  function orderBody(o) {
    var who = partyOf(o);
    var delivery = o.delivery_type === 'delivery';
    var addr = o.delivery_address || {};
    var where = delivery ? [addr.line1, addr.city].filter(function (x) { return !blank(x); }).join(', ') : '';
    var items = list(o.items).filter(Boolean);
    var html = '<div class="ord-section">' + customerCard(who.photo, who.name, Pellor.initials(who.name), who.phone,
      delivery ? 'Delivery' : 'Pickup', where, isWholesale(o)) + '</div>';

    html += '<div class="ord-section"><h4>Items</h4><div class="ord-lines">' + items.map(function (l) {
      var q = lineQty(l);
      return '<div class="ord-line">' + thumb(l.medicine_image_url) + '<div class="ord-line-main"><div class="ord-line-name">' +
        (l.is_prescription_required ? '<span class="ord-rx">Rx</span>' : '') + esc(l.medicine_name) + '</div>' +
        '<div class="ord-line-qty">' + esc('Qty: ' + q) + '</div></div>' +
        '<div class="ord-line-total">' + esc(money(num(l.unit_price) * q)) + '</div></div>';
    }).join('') + '</div></div>';

    if (items.some(function (l) { return l.is_prescription_required; })) {
      var withImage = items.filter(function (l) { return l.is_prescription_required && webUrl(l.prescription_image_url); })[0];
      var state = prescriptionState(o.status);
      html += '<div class="ord-section"><h4>Prescription</h4><div class="ord-rx-box">' +
        (withImage ? '<img class="ord-rx-img" src="' + esc(webUrl(withImage.prescription_image_url)) + '" alt="Prescription">' : '') +
        '<div><div class="ord-rx-state ' + state[1] + '">' + esc(state[0]) + '</div>' +
        (withImage ? '<button type="button" class="pk-btn ord-btn-ghost" data-act="download-rx"><i class="ph ph-download-simple"></i>Download Prescription</button>' : '') +
        '</div></div></div>';
    }

    if (!blank(o.staff_note) || !blank(o.delivery_note)) {
      html += '<div class="ord-section"><h4>Notes</h4>' +
        (blank(o.staff_note) ? '' : '<p class="ord-note"><b>Your note:</b>' + esc(o.staff_note) + '</p>') +
        (blank(o.delivery_note) ? '' : '<p class="ord-note"><b>Buyer\'s note:</b>' + esc(o.delivery_note) + '</p>') + '</div>';
    }

    var p = latestPayment(o);
    var badge = p && has(PAYMENT_BADGE, p.status) ? PAYMENT_BADGE[p.status] : null;
    html += '<div class="ord-section"><h4>Payment</h4><div class="ord-pay-head"><span class="ord-pay-method">' + esc(labelIn(DETAIL_PAYMENT, o.payment_method)) + '</span>' +
      (badge ? chip({ label: badge[0], tone: badge[1] }) : '') + '</div>';
    if (p) {
      html += blank(p.reference_note) ? '<div class="ord-pay-msg none">No confirmation message was attached.</div>'
        : '<div class="ord-pay-msg">' + esc(p.reference_note) + '</div>';
      if (webUrl(p.proof_image_url)) {
        html += '<button type="button" class="ord-link-row" data-act="view-proof"><i class="ph ph-image"></i>View attached screenshot<i class="ph ph-caret-right"></i></button>';
      }
      if (p.status === 'submitted') {
        html += '<div class="ord-pay-actions">' + button('reject-payment', 'Reject', 'ord-btn-warn') + button('confirm-payment', 'Confirm Received') + '</div>';
      }
    }
    html += '</div>';
    html += '<div class="ord-total"><span>Order Total</span><span>' + esc(money(o.total)) + '</span></div>';
    return html;
  }

  function openOrder(o) {
    detail = { kind: 'order', rec: o };
    $('detailTitle').textContent = displayId(o);
    $('detailPlaced').textContent = 'Placed at ' + Pellor.fmtDateTime(o.created_at);
    $('detailContact').innerHTML = contactButtons(partyOf(o).phone, !isWholesale(o) && !blank(o.customer_id));
    $('detailBody').innerHTML = orderBody(o);
    $('detailFoot').innerHTML = orderFooter(o);
    openDialog('detailDlg');
  }

  // ======================================================================
  // Rendering: hand-raised invoice
  // ======================================================================
  function invoiceBody(inv) {
    var c = customerOf(inv) || {};
    var name = blank(c.name) ? 'Wholesale customer' : text(c.name);
    var photo = c.customer_type === 'pharmacy' ? c.buyer_pharmacy_image_url : null;
    var sub = blank(c.contact_name) ? text(c.phone) : text(c.contact_name) + (blank(c.phone) ? '' : ' · ' + text(c.phone));
    var tag = has(CUSTOMER_TYPE, c.customer_type) ? CUSTOMER_TYPE[c.customer_type] : 'Wholesale';
    var status = invoiceStatus(inv.status);
    var due = outstanding(inv);
    var html = '<div class="ord-section">' + customerCard(photo, name, blank(c.name) ? 'W' : Pellor.initials(c.name), sub, tag, text(c.address), false) + '</div>';
    html += '<div class="ord-section"><h4>Items</h4><div class="ord-lines">' + list(inv.items).filter(Boolean).map(function (l) {
      return '<div class="ord-line">' + thumb(l.medicine_image_url) + '<div class="ord-line-main"><div class="ord-line-name">' + esc(l.medicine_name) + '</div>' +
        '<div class="ord-line-qty">' + esc('Qty: ' + num(l.quantity)) + '</div></div>' +
        '<div class="ord-line-total">' + esc(money(num(l.unit_price) * num(l.quantity))) + '</div></div>';
    }).join('') + '</div></div>';
    html += '<div class="ord-section"><h4>Invoice Status</h4><div class="ord-inv-paid"><span>' +
      esc(money(inv.amount_paid) + ' of ' + money(inv.amount) + ' paid') + '</span>' + chip(status) + '</div>' +
      (due > 0 ? '<p class="ord-inv-due">' + esc('Outstanding balance: ' + money(due)) + '</p>' : '') +
      '<p class="ord-inv-hint">Manage payments on the Wholesale page.</p></div>';
    html += '<div class="ord-total"><span>Invoice Total</span><span>' + esc(money(inv.amount)) + '</span></div>';
    return html;
  }

  function invoiceFooter(inv) {
    var step = has(FULFILMENT, inv.fulfillment_status) ? FULFILMENT[inv.fulfillment_status] : null;
    if (step && inv.status !== 'cancelled') {
      return step.next ? button('advance-invoice', step.next) : footPill('Delivered', 'done');
    }
    var label = invoiceStatus(inv.status).label;
    var due = outstanding(inv);
    if (inv.status !== 'paid' && inv.status !== 'cancelled' && due > 0) label += ' · ' + money(due) + ' due';
    return footPill(label);
  }

  function openInvoice(inv) {
    detail = { kind: 'invoice', rec: inv };
    var c = customerOf(inv) || {};
    $('detailTitle').innerHTML = esc(inv.invoice_number) + '<span class="ord-badge">Wholesale</span>';
    $('detailPlaced').textContent = 'Placed at ' + Pellor.fmtDateTime(inv.issued_at);
    $('detailContact').innerHTML = contactButtons(c.phone, false);
    $('detailBody').innerHTML = invoiceBody(inv);
    $('detailFoot').innerHTML = invoiceFooter(inv);
    openDialog('detailDlg');
  }

  // ---- the quantity editor of a wholesale order waiting for approval ----
  function showQuantityEditor(o) {
    $('detailFoot').innerHTML = '<div class="ord-editor"><h4>Set the quantities you can actually supply</h4>' +
      list(o.items).filter(Boolean).map(function (l, i) {
        return '<div class="ord-qty-row"><div class="ord-line-main"><div class="ord-line-name">' + esc(blank(l.name) ? 'Item' : l.name) + '</div>' +
          '<div class="ord-line-qty">' + esc('asked ' + num(l.quantity)) + '</div></div>' +
          '<input class="ord-field" type="number" min="0" step="1" inputmode="numeric" data-qty="' + i + '" value="' + esc(num(l.quantity)) + '"></div>';
      }).join('') +
      '<p class="ord-hint">0 removes a line. Prices are fixed by your own listing.</p>' +
      '<textarea class="ord-field" id="qtyNote" placeholder="Optional note for the buyer -- e.g. why a quantity was reduced"></textarea>' +
      '<div class="ord-editor-actions">' + button('qty-back', 'Back', 'ord-btn-ghost') + button('qty-save', 'Save quantities') + '</div></div>';
  }

  // ======================================================================
  // Dialogs
  // ======================================================================
  function openDialog(id) { $(id).classList.add('open'); }
  function closeDialog(id) {
    $(id).classList.remove('open');
    if (id === 'detailDlg') detail = null;
    if (id === 'rejectDlg') rejecting = null;
    if (id === 'cancelDlg') cancelling = null;
    if (id === 'previewDlg') { previewing = null; $('previewBox').innerHTML = ''; }
  }
  function closeDetail() { closeDialog('detailDlg'); }

  // ======================================================================
  // Actions
  // ======================================================================
  // Runs one write from a button: busy label, the call, its toast, and a fresh read of the lists.
  // opts: dialog (the dialog the button is in, closed either way), keepOpen (the order to show again after).
  async function act(btn, busyLabel, call, done, fallback, opts) {
    var o = opts || {};
    Pellor.setButtonLoading(btn, true, busyLabel);
    var answer;
    try {
      answer = await call();
    } catch (e) {
      console.warn('orders: action', e);
      Pellor.setButtonLoading(btn, false);
      if (o.dialog) closeDialog(o.dialog);
      showToast(messageOf(e, fallback), true);
      return;
    }
    Pellor.setButtonLoading(btn, false);
    if (o.dialog) closeDialog(o.dialog);
    showToast(typeof done === 'function' ? done(answer) : done);
    if (!o.keepOpen) closeDetail();
    await reload();
    if (o.keepOpen) reopen(o.keepOpen);
  }

  function reopen(rec) {
    var o = lists.orders.find(function (x) { return String(x.id) === String(rec.id); });
    if (o) openOrder(o); else closeDetail();
  }

  function advance(btn, o) {
    var step = nextStep(o);
    if (!step) return;
    act(btn, 'Updating…', function () {
      return Pellor.request(orderPath(o.id, '/status'), Object.assign({ method: 'PATCH', body: { status: step.status }, describe: 'Order status updated' }, QUEUED));
    }, 'Order updated', 'Could not update this order.');
  }

  function confirmPayment(btn, o) {
    var wholesale = isWholesale(o);
    act(btn, 'Confirming…', function () {
      // A wholesale order is settled through its invoice, never through the retail confirmation.
      var path = wholesale ? wholesalePath(o.id, '/confirm-payment') : orderPath(o.id, '/payment/confirm');
      return Pellor.request(path, Object.assign({ method: 'POST', body: {}, describe: 'Payment confirmed' }, QUEUED));
    }, wholesale ? 'Payment confirmed — order moved to Preparing' : 'Payment confirmed', 'Could not confirm this payment.');
  }

  function rejectPayment() {
    var o = rejecting;
    if (!o) return;
    var reason = $('rejectReason').value.trim() || 'Payment not confirmed';
    var wholesale = isWholesale(o);
    act($('rejectSend'), undefined, function () {
      var path = wholesale ? wholesalePath(o.id, '/reject-payment') : orderPath(o.id, '/payment/reject');
      return Pellor.request(path, Object.assign({ method: 'POST', body: { reason: reason }, describe: 'Payment rejected' }, QUEUED));
    }, wholesale ? 'Payment rejected — order cancelled' : 'Payment rejected', 'Could not reject this payment.', { dialog: 'rejectDlg' });
  }

  function cancelOrder() {
    var o = cancelling;
    if (!o) return;
    var reason = $('cancelReason').value.trim();
    act($('cancelSend'), undefined, function () {
      return Pellor.request(orderPath(o.id, '/cancel'), Object.assign({ method: 'POST', body: reason ? { reason: reason } : {}, describe: 'Order cancelled' }, QUEUED));
    }, 'Order cancelled — items returned to stock', 'Could not cancel this order.', { dialog: 'cancelDlg' });
  }

  function approvedText(ans) {
    var inv = ans && typeof ans === 'object' ? ans.invoice : null;
    if (!inv || typeof inv !== 'object') return 'Order approved';
    // A due date given as a calendar day is that day here, not the UTC midnight it would parse as.
    var due = dayOf(text(inv.due_at)) || toDate(inv.due_at);
    return 'Approved -- invoice ' + text(inv.invoice_number) + ' raised, due ' + (due ? longDay(localDay(due)) : 'in 30 days');
  }

  function approve(btn, o) {
    // Never queued: the invoice it raises is the service's to number.
    act(btn, 'Approving…', function () { return Pellor.post(wholesalePath(o.id, '/approve'), {}); },
      approvedText, 'Could not approve this order.');
  }

  function declineOrder(btn, o) {
    var reason = window.prompt('Why are you declining this order?\n(The buyer sees this.)', '');
    if (reason === null) return;
    act(btn, 'Declining…', function () {
      return Pellor.request(wholesalePath(o.id, '/reject'), Object.assign({ method: 'POST', body: { reason: reason }, describe: 'Wholesale order declined' }, QUEUED));
    }, 'Order declined', 'Could not decline this order.');
  }

  function saveQuantities(btn, o) {
    var items = list(o.items).filter(Boolean);
    var quantities = items.map(function (l, i) {
      var field = $('detailFoot').querySelector('[data-qty="' + i + '"]');
      var n = Math.floor(Number(field ? field.value.trim() : ''));
      return { item_id: l.id, quantity: isFinite(n) && n > 0 ? n : 0 };
    });
    if (!quantities.some(function (q) { return q.quantity > 0; })) {
      showToast('At least one line must have a quantity. Reject the order instead.', true);
      return;
    }
    var note = $('qtyNote').value.trim();
    act(btn, 'Saving…', function () {
      return Pellor.patch(wholesalePath(o.id, ''), { quantities: quantities, note: note || null });
    }, 'Quantities updated', 'Could not update the quantities.', { keepOpen: o });
  }

  function advanceInvoice(btn, inv) {
    act(btn, 'Updating…', function () {
      return Pellor.post(pharmacyPath('/wholesale/invoices/' + encodeURIComponent(inv.id) + '/advance-fulfillment'), {});
    }, 'Invoice updated', 'Could not update this invoice.');
  }

  async function messageCustomer(btn, o) {
    Pellor.setButtonLoading(btn, true, '');
    try {
      var thread = await Pellor.post(pharmacyPath('/chat/threads/with-customer/' + encodeURIComponent(o.customer_id)), {});
      if (!thread || blank(thread.id)) throw new Error('');
      window.location.href = 'messages.html?open=' + encodeURIComponent(thread.id);
    } catch (e) {
      console.warn('orders: message', e);
      Pellor.setButtonLoading(btn, false);
      showToast(messageOf(e, 'Could not start a conversation with this customer.'), true);
    }
  }

  // ---- downloads ----
  // The saved file's type comes from a short list; nothing the service or the
  // customer wrote decides the extension.
  function extensionFor(type, url) {
    var t = text(type).split(';')[0].trim().toLowerCase();
    if (t === 'application/pdf') return 'pdf';
    if (t === 'image/png') return 'png';
    if (t === 'image/jpeg' || t === 'image/jpg' || t === 'image/pjpeg') return 'jpg';
    if (/\.pdf$/i.test(url.split(/[?#]/)[0])) return 'pdf';
    return 'jpg';
  }

  async function download(url, baseName) {
    var u = webUrl(url);
    try {
      if (!u) throw new Error('not a web address');
      var res = await fetch(u);
      if (!res.ok) throw new Error('status ' + res.status);
      var blob = await res.blob();
      var href = URL.createObjectURL(blob);
      var a = document.createElement('a');
      a.href = href;
      a.download = baseName + '.' + extensionFor(res.headers.get('Content-Type') || blob.type, u);
      document.body.appendChild(a);
      a.click();
      a.remove();
      setTimeout(function () { URL.revokeObjectURL(href); }, 10000);
    } catch (e) {
      console.warn('orders: download', e);
      showToast('Could not download the file.', true);
    }
  }

  function openProof(o) {
    var p = latestPayment(o);
    var u = p ? webUrl(p.proof_image_url) : '';
    if (!u) return;
    previewing = { url: u, name: 'Payment-Screenshot-' + displayId(o).slice(1) };
    $('previewBox').innerHTML = '<img src="' + esc(u) + '" alt="Payment Screenshot">';
    openDialog('previewDlg');
  }

  // ---- report ----
  function reportModel() {
    var rows = shownRows;
    var lh = letterhead || {};
    var subtitle = TAB_TITLES[view.tab] + (view.tab !== 'all' && view.status !== 'All' ? ' · ' + view.status : '') +
      ' · ' + plural(rows.length, 'order');
    if (view.from && view.to) subtitle += ' · ' + longDay(view.from) + ' to ' + longDay(view.to);
    else if (view.from) subtitle += ' · From ' + longDay(view.from);
    else if (view.to) subtitle += ' · Until ' + longDay(view.to);
    var q = view.search.trim();
    if (q) subtitle += ' · Search: "' + q + '"';
    var none = '—';
    return {
      title: 'Orders Report',
      subtitle: subtitle,
      from: { label: 'From', rows: [['Pharmacy', blank(lh.name) ? 'Pellor pharmacy' : lh.name], ['Address', blank(lh.address) ? none : lh.address],
        ['Phone', blank(lh.phone) ? none : lh.phone], ['Email', blank(lh.email) ? none : lh.email]] },
      columns: [
        { key: 'order', label: 'Order', primary: true }, { key: 'customer', label: 'Customer' }, { key: 'date', label: 'Date' },
        { key: 'items', label: 'Items' }, { key: 'amount', label: 'Amount', num: true }, { key: 'channel', label: 'Channel' },
        { key: 'payment', label: 'Payment' }, { key: 'status', label: 'Status' },
      ],
      rows: rows.map(function (r) {
        return {
          order: r.id, customer: r.name + (r.phone ? ' · ' + r.phone : ''), date: r.date ? Pellor.fmtDate(r.date) : none,
          items: r.count, amount: money(r.amount), channel: r.channel, payment: r.payment || none, status: r.status.label,
        };
      }),
      totalsLabel: 'Summary',
      totals: [['Total orders', String(rows.length)]],
      grandTotal: ['Total amount', money(rows.reduce(function (s, r) { return s + r.amount; }, 0))],
      signature: { name: blank(lh.name) ? 'Pellor pharmacy' : lh.name, role: 'Authorised signature' },
    };
  }

  // ======================================================================
  // Handlers
  // ======================================================================
  function closeDrops(except) {
    if (except !== 'status') $('statusPop').hidden = true;
    if (except !== 'date') $('datePop').hidden = true;
  }

  $('typeTabs').addEventListener('click', function (ev) {
    var b = ev.target.closest('[data-tab]');
    if (!b || b.getAttribute('data-tab') === view.tab) return;
    view.tab = b.getAttribute('data-tab');
    view.status = 'All';
    closeDrops();
    renderList();
  });
  $('statusPill').addEventListener('click', function () {
    var open = $('statusPop').hidden;
    closeDrops('status');
    $('statusPop').hidden = !open;
  });
  $('statusPop').addEventListener('click', function (ev) {
    var b = ev.target.closest('[data-status]');
    if (!b) return;
    view.status = b.getAttribute('data-status');
    $('statusPop').hidden = true;
    renderList();
  });
  $('datePill').addEventListener('click', function () {
    var open = $('datePop').hidden;
    closeDrops('date');
    if (open) {
      editing = { from: view.from, to: view.to };
      fromPicker.set(editing.from);
      toPicker.set(editing.to);
    }
    $('datePop').hidden = !open;
  });
  $('dateApply').addEventListener('click', function () {
    view.from = editing.from;
    view.to = editing.to;
    $('datePop').hidden = true;
    renderList();
  });
  $('dateClear').addEventListener('click', function () {
    editing = { from: '', to: '' };
    fromPicker.set('');
    toPicker.set('');
    view.from = '';
    view.to = '';
    $('datePop').hidden = true;
    renderList();
  });
  document.addEventListener('click', function (ev) {
    var t = ev.target;
    // The calendars open from the date dropdown but live on the body.
    if (!t || !t.closest || t.closest('.pk-cal')) return;
    if (!t.closest('#statusDrop')) $('statusPop').hidden = true;
    if (!t.closest('#dateDrop')) $('datePop').hidden = true;
  }, true);

  $('ordSearch').addEventListener('input', function () {
    view.search = $('ordSearch').value;
    renderList();
  });
  $('printBtn').addEventListener('click', function () { PellorDoc.print(reportModel()); });

  function openRow(el) {
    var r = shownRows[Number(el.getAttribute('data-i'))];
    if (!r) return;
    if (r.kind === 'invoice') openInvoice(r.rec); else openOrder(r.rec);
  }
  $('ordList').addEventListener('click', function (ev) {
    var row = ev.target.closest('.ord-row');
    if (row) openRow(row);
  });
  $('ordList').addEventListener('keydown', function (ev) {
    var row = ev.target.closest('.ord-row');
    if (row && (ev.key === 'Enter' || ev.key === ' ')) { ev.preventDefault(); openRow(row); }
  });

  $('detailDlg').addEventListener('click', function (ev) {
    var b = ev.target.closest('[data-act]');
    if (!b || !detail) return;
    var rec = detail.rec;
    switch (b.getAttribute('data-act')) {
      case 'advance': advance(b, rec); break;
      case 'confirm-payment': confirmPayment(b, rec); break;
      case 'reject-payment':
        rejecting = rec;
        $('rejectReason').value = '';
        openDialog('rejectDlg');
        $('rejectReason').focus();
        break;
      case 'cancel':
        cancelling = rec;
        $('cancelReason').value = '';
        openDialog('cancelDlg');
        $('cancelReason').focus();
        break;
      case 'approve': approve(b, rec); break;
      case 'reject-order': declineOrder(b, rec); break;
      case 'edit-qty': showQuantityEditor(rec); break;
      case 'qty-back': $('detailFoot').innerHTML = orderFooter(rec); break;
      case 'qty-save': saveQuantities(b, rec); break;
      case 'advance-invoice': advanceInvoice(b, rec); break;
      case 'message': messageCustomer(b, rec); break;
      case 'view-proof': openProof(rec); break;
      case 'download-rx': {
        var line = list(rec.items).filter(function (l) { return l && l.is_prescription_required && webUrl(l.prescription_image_url); })[0];
        if (line) download(line.prescription_image_url, 'Prescription-' + displayId(rec));
        break;
      }
    }
  });
  $('rejectSend').addEventListener('click', rejectPayment);
  $('cancelSend').addEventListener('click', cancelOrder);
  $('previewDownload').addEventListener('click', function () { if (previewing) download(previewing.url, previewing.name); });

  Array.prototype.forEach.call(document.querySelectorAll('.ord-dlg'), function (dlg) {
    dlg.addEventListener('click', function (ev) {
      if (ev.target === dlg || ev.target.closest('[data-close]')) closeDialog(dlg.id);
    });
  });
  document.addEventListener('keydown', function (ev) {
    if (ev.key !== 'Escape') return;
    ['previewDlg', 'rejectDlg', 'cancelDlg', 'detailDlg'].forEach(function (id) { if ($(id).classList.contains('open')) closeDialog(id); });
    closeDrops();
  });
  fallBackOnError($('ordList'));
  fallBackOnError($('detailDlg'));

  // ======================================================================
  // Start
  // ======================================================================
  renderToolbar();
  loadLetterhead();
  firstLoad();
})();
