(function () {
  'use strict';

  // ======================================================================
  // State
  // ======================================================================
  var N = window.PellorNorvash;
  var esc = Pellor.escapeHtml;
  var DASH = N.DASH;
  var given = N.given;
  var listOf = N.listOf;
  var $ = function (id) { return document.getElementById(id); };

  var pid = null;
  var tab = 'received';
  var term = '';
  var day = '';
  var inbox = [];
  var requests = [];
  var quotes = [];
  var firstLoad = true;
  var openQuoteId = null;
  // The accept-and-pay dialog: dropped whenever the dialog closes.
  var pay = null;
  var payToken = 0;
  // The proof viewer's local copy of a document, released when it closes.
  var proofUrl = null;
  var proofToken = 0;
  var CANNOT_SHOW = 'This attachment cannot be shown here.';

  Pellor.requireAuth();
  var frame = PellorChrome.mount({ title: 'Norvash', page: 'norvash.html' });
  var showToast = window.showToast = PellorChrome.makeToast({ ms: 2600, errorForm: true });
  Pellor.requirePermission('view_wholesale').catch(function (e) { console.warn('norvash: access', e); });

  frame.actions.innerHTML =
    '<input type="search" class="nh-search" id="searchInput" placeholder="Search items…" aria-label="Search Norvash" autocomplete="off">' +
    '<a class="nv-top-btn" href="norvash-new.html" data-pt-forward><i class="ph ph-plus"></i><span class="nv-top-word">New request</span></a>';

  function path(rest) { return '/pharmacies/' + encodeURIComponent(pid) + rest; }
  function enc(v) { return encodeURIComponent(String(v)); }
  function count(n, word) { return n + ' ' + word + (n === 1 ? '' : 's'); }
  function itemsOf(x) { return listOf(x && x.items); }
  function quoteById(id) { return quotes.filter(function (q) { return String(q.id) === String(id); })[0] || null; }
  function requestById(id) { return requests.filter(function (r) { return String(r.id) === String(id); })[0] || null; }
  function fmtDay(iso, withYear) {
    if (!given(iso)) return DASH;
    var d = new Date(iso);
    if (isNaN(d.getTime())) return DASH;
    return withYear ? d.toLocaleDateString('en-GB', { day: '2-digit', month: 'short', year: 'numeric' })
      : d.toLocaleDateString('en-GB', { weekday: 'short', day: '2-digit', month: 'short' });
  }
  function fmtStamp(iso) {
    var d = new Date(iso);
    if (!given(iso) || isNaN(d.getTime())) return '';
    return d.toLocaleString('en-GB', { day: '2-digit', month: 'short', year: 'numeric', hour: '2-digit', minute: '2-digit' });
  }
  function thumbHtml(url) {
    return given(url) && /^(https?:|data:image\/)/i.test(String(url))
      ? '<span class="nv-thumb"><img src="' + esc(url) + '" alt="" loading="lazy"></span>'
      : '<span class="nv-thumb"><i class="ph ph-pill"></i></span>';
  }

  // ======================================================================
  // Loading
  // ======================================================================
  async function load() {
    try {
      pid = await Pellor.ensurePharmacyId();
      var r = await Promise.all([Pellor.get(path('/norvash/inbox')), Pellor.get(path('/norvash/requests')), Pellor.get(path('/norvash/quotes'))]);
      inbox = listOf(r[0]);
      requests = listOf(r[1]);
      quotes = listOf(r[2]);
    } catch (e) {
      console.warn('norvash: load', e);
      showToast((e && e.message) || 'Could not load Norvash data', true);
    }
    render();
    if (firstLoad) {
      firstLoad = false;
      var ask = new URLSearchParams(window.location.search).get('acceptQuote');
      if (given(ask)) openAccept(ask);
    }
    window.__norvashReady = true;
  }

  // ======================================================================
  // Rendering: figures, tabs and the table
  // ======================================================================

  function renderFigures() {
    var waiting = 0;
    requests.forEach(function (r) { listOf(r.recipients).forEach(function (x) { if (x.status === 'pending' || x.status === 'viewed') waiting++; }); });
    var open = quotes.filter(N.isOpen).length;
    var rate = N.acceptance(quotes);
    $('figSent').textContent = requests.length;
    $('figSentSub').textContent = waiting + ' awaiting reply';
    $('figQuotes').textContent = quotes.length;
    $('figQuotesSub').textContent = open + ' open to accept';
    $('figRate').textContent = rate.value;
    $('figRateSub').textContent = rate.sub;
    $('figResp').textContent = N.responseTime(requests, quotes);
    $('cntReceived').textContent = Pellor.openNorvashEntries(inbox).length;
    $('cntSent').textContent = requests.length;
    $('cntQuotes').textContent = open;
  }

  function shown(list, itemsFn, stampFn) {
    return list.filter(function (x) { return N.matchesSearch(itemsFn(x), term) && N.onDay(stampFn(x), day); });
  }

  var HEADS = {
    received: ['Pharmacy', 'Items', 'Status', 'Date'],
    sent: ['Request', 'Items', 'Recipients', 'Status', ''],
    quotes: ['Quote', 'Items', 'Status', 'Valid until', ''],
  };

  function receivedRow(e) {
    var req = e.request || {};
    var s = e.sender || {};
    return '<tr class="nv-row" data-kind="received" data-id="' + esc(req.id) + '"><td><span class="nv-who">' + N.avatarHtml(s.profile_image_url, s.name) +
      '<b>' + esc(given(s.name) ? s.name : 'Unknown pharmacy') + '</b></span></td><td>' + esc(count(itemsOf(req).length, 'item')) + '</td>' +
      '<td>' + N.pillHtml(e.status) + '</td><td>' + esc(fmtDay(req.created_at)) + '</td></tr>';
  }

  function sentRow(r) {
    var rec = listOf(r.recipients);
    var quoted = rec.filter(function (x) { return x.status === 'quoted'; }).length;
    return '<tr class="nv-row" data-kind="sent" data-id="' + esc(r.id) + '"><td><b>' + esc(N.ref('REQ-', r.id)) + '</b></td>' +
      '<td>' + esc(count(itemsOf(r).length, 'item')) + '</td><td>' + quoted + '/' + rec.length + ' quoted</td><td>' + N.pillHtml(r.status) + '</td>' +
      '<td><span class="nh-acts"><a class="nv-link-btn" data-act="reorder" href="norvash-new.html?reorder=' + esc(enc(r.id)) + '"><i class="ph ph-arrow-counter-clockwise"></i>Reorder</a>' +
      (quoted > 0 ? '<a class="nv-link-btn solid" data-act="compare" href="norvash-compare.html?request=' + esc(enc(r.id)) + '"><i class="ph ph-scales"></i>Compare</a>' : '') +
      '</span></td></tr>';
  }

  function quoteRow(q) {
    var st = N.quoteStatus(q);
    var act = q.payment_pending ? '<button type="button" class="nv-link-btn amber" data-act="finish">Finish payment</button>'
      : N.isOpen(q) ? '<button type="button" class="nv-link-btn solid" data-act="accept">Accept</button>' : '';
    return '<tr class="nv-row" data-kind="quote" data-id="' + esc(q.id) + '"><td><b>' + esc(N.ref('QUO-', q.id)) + '</b></td>' +
      '<td>' + esc(count(itemsOf(q).length, 'item')) + '</td><td>' + N.pillHtml(st) + '</td><td>' + esc(fmtDay(q.valid_until, true)) + '</td>' +
      '<td><span class="nh-acts">' + act + '</span></td></tr>';
  }

  function renderTable() {
    $('nhHead').innerHTML = '<tr>' + HEADS[tab].map(function (h) { return '<th>' + esc(h) + '</th>'; }).join('') + '</tr>';
    var rows;
    var empty;
    if (tab === 'received') {
      rows = shown(inbox, function (e) { return e.request && e.request.items; }, function (e) { return e.request && e.request.created_at; }).map(receivedRow);
      empty = 'No Norvash requests received yet';
    } else if (tab === 'sent') {
      rows = shown(requests, function (r) { return r.items; }, function (r) { return r.created_at; }).map(sentRow);
      empty = 'You haven\'t sent any Norvash requests yet';
    } else {
      rows = shown(quotes, function (q) { return q.items; }, function (q) { return q.sent_at; }).map(quoteRow);
      empty = 'No quotes received yet';
    }
    $('nhBody').innerHTML = rows.length ? rows.join('')
      : '<tr><td colspan="' + HEADS[tab].length + '" class="nv-empty">' + esc(empty) + '</td></tr>';
  }

  function render() {
    renderFigures();
    renderTable();
    if (openQuoteId && $('quotePanel').classList.contains('open')) {
      var q = quoteById(openQuoteId);
      if (q) renderQuotePanel(q); else closePanels();
    }
  }

  // ======================================================================
  // The slide-overs
  // ======================================================================
  function openPanel(el) {
    $('nvBackdrop').classList.add('open');
    el.classList.add('open');
  }
  function closePanels() {
    ['requestPanel', 'quotePanel'].forEach(function (id) { $(id).classList.remove('open'); });
    $('nvBackdrop').classList.remove('open');
    openQuoteId = null;
  }

  function openRequestPanel(r) {
    var items = itemsOf(r);
    var rec = listOf(r.recipients);
    $('requestTitle').lastChild.textContent = N.ref('REQ-', r.id);
    $('requestBody').innerHTML = '<h3>Items requested (' + items.length + ')</h3>' +
      (items.length ? items.map(function (i) {
        return '<div class="nv-list-row">' + thumbHtml(i.image_url) + '<span class="nv-grow"><b>' + esc(i.medicine_name) + '</b>' +
          (given(i.pack_hint) ? '<small>' + esc(i.pack_hint) + '</small>' : '') + '</span><b>x' + esc(i.quantity_requested) + '</b></div>';
      }).join('') : '<p class="nv-muted">No items on this request</p>') +
      '<h3>Sent to</h3>' +
      (rec.length ? rec.map(function (x) {
        var p = x.pharmacy || {};
        return '<div class="nv-list-row">' + N.avatarHtml(p.profile_image_url, p.name) + '<span class="nv-grow"><b>' + esc(given(p.name) ? p.name : 'Unknown pharmacy') +
          '</b><small>' + esc(N.place(p)) + '</small></span>' + N.pillHtml(x.status) + '</div>';
      }).join('') : '<p class="nv-muted">No recipients on this request</p>');
    openPanel($('requestPanel'));
  }

  function quoteItemsHtml(q) {
    var items = itemsOf(q);
    if (!items.length) return '<h3>Items quoted (0)</h3><p class="nv-muted">No items on this quote</p>';
    var rows = items.map(function (i) {
      var t = N.lineTotal(i);
      var pack = given(i.pack_name) ? i.pack_name : given(i.pack_size) ? 'Pack of ' + i.pack_size : DASH;
      var match = i.match_status && i.match_status !== 'available'
        ? '<span class="nv-pill grey nh-match">' + esc(String(i.match_status).replace(/_/g, ' ')) + '</span>' : '';
      return '<tr><td><span class="nv-who">' + thumbHtml(i.image_url) + '<span><b>' + esc(i.medicine_name) + '</b>' + match +
        (given(i.note) ? '<small>' + esc(i.note) + '</small>' : '') + '</span></span></td><td>x' + esc(i.quantity_offered) + '</td>' +
        '<td>' + esc(pack) + '</td><td>' + esc(given(i.expiry_date) ? fmtDay(i.expiry_date, true) : DASH) + '</td>' +
        '<td>' + (N.num(i.discount_percent) > 0 ? esc(N.num(i.discount_percent)) + '%' : DASH) + '</td>' +
        '<td class="num">' + esc(t === null ? DASH : N.tzs(t)) + '</td></tr>';
    }).join('');
    return '<h3>Items quoted (' + items.length + ')</h3><div class="nv-card" style="padding:4px 6px;overflow-x:auto"><table class="nv-table">' +
      '<thead><tr><th>Item</th><th>Qty</th><th>Pack size</th><th>Expiry</th><th>Discount</th><th class="num">Total</th></tr></thead>' +
      '<tbody>' + rows + '</tbody><tfoot><tr><td colspan="5">Sum total</td><td class="num" id="quoteSum">' + esc(N.tzs(N.sumTotal(items))) + '</td></tr></tfoot></table></div>';
  }

  function renderQuotePanel(q) {
    var s = q.sender || {};
    $('quoteTitle').lastChild.textContent = N.ref('QUO-', q.id);
    $('quoteBody').innerHTML = quoteItemsHtml(q) +
      (given(q.note) ? '<h3>Notes</h3><div class="nv-card nh-note-text">' + esc(q.note) + '</div>' : '') +
      '<h3>Sent by</h3><div class="nv-card"><span class="nv-who">' + N.avatarHtml(s.profile_image_url, s.name, 'lg') + '<span><b>' +
      esc(given(s.name) ? s.name : 'Unknown pharmacy') + '</b><small>' + esc(N.place(s)) + '</small></span></span></div><div id="payDetails"></div>';
    var foot = $('quoteFoot');
    if (q.payment_pending) {
      foot.innerHTML = '<span class="nh-pending-note">Accepted, but payment wasn\'t finished — this order is still waiting on a payment method.</span>' +
        '<button type="button" class="nv-link-btn amber" data-act="finish">Finish payment</button>';
      foot.hidden = false;
    } else if (N.isOpen(q)) {
      foot.innerHTML = '<button type="button" class="nv-link-btn" data-act="decline">Decline quote</button>' +
        '<button type="button" class="nv-link-btn solid" data-act="accept">Accept quote</button>';
      foot.hidden = false;
    } else {
      foot.innerHTML = '';
      foot.hidden = true;
    }
    if (q.status === 'accepted' && given(q.order_id)) loadPayment(q);
  }

  function openQuotePanel(q) {
    openQuoteId = String(q.id);
    renderQuotePanel(q);
    openPanel($('quotePanel'));
  }

  // The order's latest payment, when there is one; any failure leaves the card out.
  function loadPayment(q) {
    var want = String(q.id);
    Promise.all([Pellor.get('/wholesale-market/orders', { buyer_org_id: pid, buyer_org_type: 'pharmacy', limit: 60 }), Pellor.get('/payment-methods')])
      .then(function (r) {
        if (openQuoteId !== want) return;
        var order = listOf(r[0]).filter(function (o) { return String(o.id) === String(q.order_id); })[0];
        var paid = order ? listOf(order.payments) : [];
        if (!paid.length) return;
        var p = paid[paid.length - 1];
        var m = listOf(r[1]).filter(function (c) { return c.code === p.channel; })[0];
        var rows = [['Method', esc(N.methodLabel(order.payment_method))]];
        if (m) rows.push(['Channel', (given(m.logo_url) ? '<img src="' + esc(m.logo_url) + '" alt="">' : '') + esc(m.name)]);
        if (given(p.payer_phone)) rows.push(['Paid from', esc(p.payer_phone)]);
        if (given(p.reference_note)) rows.push(['Reference', esc(p.reference_note)]);
        if (given(p.proof_image_url)) rows.push(['Attachment', '<button type="button" class="nv-link-btn" data-act="proof"><i class="ph ph-paperclip"></i>View attachment</button>']);
        rows.push(['Done by', '<span class="nv-who">' + N.avatarHtml(order.placed_by_photo, given(order.placed_by_name) ? order.placed_by_name : 'Unknown user') +
          esc(given(order.placed_by_name) ? order.placed_by_name : 'Unknown user') + '</span>']);
        var when = fmtStamp(p.submitted_at);
        if (when) rows.push(['Date & time', esc(when)]);
        var box = $('payDetails');
        if (!box) return;
        box.innerHTML = '<h3>Payment details</h3><div class="nv-card nh-pay"><dl>' +
          rows.map(function (x) { return '<dt>' + x[0] + '</dt><dd>' + x[1] + '</dd>'; }).join('') + '</dl></div>';
        var btn = box.querySelector('[data-act="proof"]');
        if (btn) btn.addEventListener('click', function () { openProof(p.proof_image_url, p.reference_note); });
      })
      .catch(function (e) { console.warn('norvash: payment details', e); });
  }

  // Only web addresses are shown. A document is fetched and framed from a
  // local object in a frame that may run nothing: the window loads no frame
  // of another site.
  function openProof(url, reference) {
    releaseProof();
    var box = $('proofBody');
    var u = String(url || '').trim();
    var docFrame = null;
    if (!N.webAddress(u)) {
      box.innerHTML = '<p class="nv-muted">' + CANNOT_SHOW + '</p>';
    } else if (N.isPicture(u)) {
      box.innerHTML = '<img src="' + esc(u) + '" alt="Payment proof">';
    } else {
      box.innerHTML = '<iframe sandbox="" title="Payment proof"></iframe>' +
        '<p><a class="nv-link-btn" href="' + esc(u) + '" target="_blank" rel="noopener noreferrer"><i class="ph ph-arrow-square-out"></i>Open in new tab</a></p>';
      docFrame = box.firstChild;
    }
    if (given(reference)) {
      var ref = document.createElement('div');
      ref.className = 'nh-proof-ref';
      ref.innerHTML = '<b>Reference text</b><pre></pre>';
      ref.lastChild.textContent = String(reference);
      box.appendChild(ref);
    }
    $('proofDlg').classList.add('open');
    if (docFrame) showProofDocument(u, docFrame);
  }

  async function showProofDocument(u, frameEl) {
    var mine = ++proofToken;
    var blob;
    try { blob = await Pellor.getBlob(u); } catch (e) {
      console.warn('norvash: proof', e);
      if (mine !== proofToken) return;
      var say = document.createElement('p');
      say.className = 'nv-muted';
      say.textContent = CANNOT_SHOW;
      frameEl.replaceWith(say);
      return;
    }
    if (mine !== proofToken) return;
    // A PDF is shown as one whatever type its host named it with. The type is
    // ours, so its bytes are only ever read by the webview's PDF viewer, which
    // runs scripts of its own in the frame and shows nothing without them;
    // forms, pop-ups, downloads and moving the window stay shut.
    var pdf = /\.pdf(\?.*)?$/i.test(u.split('#')[0]) || /^application\/pdf\b/i.test(blob.type);
    if (pdf) frameEl.setAttribute('sandbox', 'allow-scripts allow-same-origin');
    proofUrl = URL.createObjectURL(pdf ? new Blob([blob], { type: 'application/pdf' }) : blob);
    frameEl.src = proofUrl;
  }
  function releaseProof() {
    proofToken++;
    if (proofUrl) { try { URL.revokeObjectURL(proofUrl); } catch (e) { /* gone */ } }
    proofUrl = null;
  }
  function closeProof() { releaseProof(); $('proofDlg').classList.remove('open'); $('proofBody').innerHTML = ''; }

  // ======================================================================
  // Decline
  // ======================================================================
  async function declineQuote(q, btn) {
    var answer = window.prompt('Reason for declining (optional):', '');
    if (answer === null) return;
    btn.disabled = true;
    btn.textContent = 'Declining…';
    try {
      await Pellor.post('/norvash/quotes/' + enc(q.id) + '/decline', { reason: answer });
      closePanels();
      showToast('Quote declined');
      load();
    } catch (e) {
      showToast((e && e.message) || 'Could not decline quote', true);
      btn.disabled = false;
      btn.textContent = 'Decline quote';
    }
  }

  // ======================================================================
  // Accept and pay
  // ======================================================================
  function dlgSub(t) { $('acceptSub').textContent = t; }
  function dlgBody(html) { $('acceptBody').innerHTML = html; return $('acceptBody'); }

  // "Accept" asks first; "Finish payment" is already accepted and goes straight on.
  function openAccept(quoteId, finishing) {
    var q = quoteById(quoteId);
    if (!q) return;
    closePanels();
    payToken++;
    pay = { quote: q, orderId: null, channels: null, catalogue: null, credit: false, accepted: false, token: payToken };
    $('acceptDlg').classList.add('open');
    if (finishing || q.payment_pending) { runAccept(); return; }
    var s = q.sender || {};
    dlgSub('Check the quote, then accept it to set up your order');
    var body = dlgBody('<div class="nh-confirm"><dl><dt>Reference</dt><dd>' + esc(N.ref('QUO-', q.id)) + '</dd>' +
      '<dt>Seller</dt><dd>' + esc(given(s.name) ? s.name : 'Unknown pharmacy') + '</dd>' +
      '<dt>Sum total</dt><dd>' + esc(N.tzs(N.sumTotal(itemsOf(q)))) + '</dd></dl></div>' +
      '<div class="nv-dlg-foot" style="padding:18px 0 0"><button type="button" class="nv-link-btn" data-act="cancel">Cancel</button>' +
      '<button type="button" class="pk-btn" data-act="confirm">Accept quote</button></div>');
    body.querySelector('[data-act="cancel"]').addEventListener('click', closeAccept);
    body.querySelector('[data-act="confirm"]').addEventListener('click', runAccept);
  }

  function current(token) { return pay && pay.token === token; }

  async function runAccept() {
    var p = pay;
    if (!p) return;
    dlgSub('Setting up your order…');
    dlgBody('<p class="nv-muted">Loading…</p>');
    var res;
    try {
      res = await Pellor.post('/norvash/quotes/' + enc(p.quote.id) + '/accept', { payment_method: 'cash_pay', delivery_type: 'pickup' },
        { idempotencyKey: 'norvash-accept-' + p.quote.id });
    } catch (e) {
      if (!current(p.token)) return;
      closeAccept();
      showToast((e && e.message) || 'Could not start checkout', true);
      return;
    }
    if (!current(p.token)) return;
    p.accepted = true;
    p.orderId = res && res.order_id != null ? String(res.order_id) : null;
    var orders = await Pellor.get('/wholesale-market/orders', { buyer_org_id: pid, buyer_org_type: 'pharmacy', limit: 5 }).catch(function () { return []; });
    if (!current(p.token)) return;
    var mine = listOf(orders).filter(function (o) { return String(o.id) === p.orderId; })[0];
    p.credit = !!(mine && mine.credit_eligible === true);
    showChoice();
  }

  function choiceHtml(act, img, title, text) {
    return '<button type="button" class="nh-choice" data-act="' + act + '"><img src="' + img + '" alt=""><span><b>' + esc(title) + '</b><small>' + esc(text) + '</small></span>' +
      '<i class="ph ph-caret-right"></i></button>';
  }

  function showChoice() {
    if (!pay) return;
    dlgSub('Choose how you\'re receiving this order');
    var body = dlgBody(
      choiceHtml('pickup', 'images/pick-up.png', 'Pickup — Cash Pay', 'You\'ll collect this order in person at the pharmacy and pay there. No proof needed.') +
      choiceHtml('delivery', 'images/fast-delivery.png', 'Delivery — Direct Pay', 'Pay the pharmacy directly before delivery, using one of their payment methods.') +
      (pay.credit ? choiceHtml('credit', 'images/credit-card.png', 'Pay with Credit', 'Settle against your existing credit account with this pharmacy — nothing to pay right now.') : ''));
    body.querySelector('[data-act="pickup"]').addEventListener('click', function (ev) {
      submit(ev.currentTarget, { payment_method: 'cash_pay', delivery_type: 'pickup' });
    });
    body.querySelector('[data-act="delivery"]').addEventListener('click', showChannels);
    var credit = body.querySelector('[data-act="credit"]');
    if (credit) credit.addEventListener('click', function (ev) { submit(ev.currentTarget, { payment_method: 'credit', delivery_type: 'pickup' }); });
  }

  async function loadChannels() {
    var p = pay;
    if (p.channels && p.catalogue) return;
    var seller = p.quote.recipient_pharmacy_id;
    var r = await Promise.all([
      Pellor.get('/pharmacies/' + enc(seller) + '/payment-channels', { enabled_only: true }).then(listOf, function () { return []; }),
      Pellor.get('/payment-methods').then(listOf, function () { return []; }),
    ]);
    p.channels = r[0];
    p.catalogue = r[1];
  }
  function catalogueOf(channel) { return listOf(pay && pay.catalogue).filter(function (c) { return c.code === channel.channel; })[0] || null; }

  async function showChannels() {
    var p = pay;
    if (!p) return;
    dlgSub('Pick how you want to pay');
    dlgBody('<p class="nv-muted">Loading payment methods…</p>');
    await loadChannels();
    if (!current(p.token)) return;
    var rows = p.channels.map(function (c, i) {
      var m = catalogueOf(c);
      var logo = m && given(m.logo_url) ? '<img src="' + esc(m.logo_url) + '" alt="">' : '<span class="nh-ico"><i class="ph ph-wallet"></i></span>';
      var line = [c.paybill_number, c.account_name].filter(given).join(' · ');
      return '<button type="button" class="nh-choice" data-channel="' + i + '">' + logo + '<span><b>' + esc(m && given(m.name) ? m.name : c.channel) + '</b>' +
        '<small>' + esc(line) + '</small></span><i class="ph ph-caret-right"></i></button>';
    }).join('');
    var body = dlgBody(rows +
      '<button type="button" class="nh-choice" data-act="other"><span class="nh-ico"><i class="ph ph-bank"></i></span><span><b>Other</b>' +
      '<small>Bank transfer, cash deposit, or any other method</small></span><i class="ph ph-caret-right"></i></button>' +
      '<button type="button" class="nv-link-btn" data-act="back"><i class="ph ph-arrow-left"></i>Back</button>');
    body.querySelectorAll('[data-channel]').forEach(function (b) {
      b.addEventListener('click', function () { showChannel(p.channels[Number(b.getAttribute('data-channel'))]); });
    });
    body.querySelector('[data-act="other"]').addEventListener('click', showOther);
    body.querySelector('[data-act="back"]').addEventListener('click', showChoice);
  }

  function fileFieldHtml() {
    return '<div class="nv-field"><span>Attach proof (image or document)</span><label class="nh-file"><input type="file" id="payFile" ' +
      'accept="image/*,application/pdf,.pdf,.doc,.docx,application/msword,application/vnd.openxmlformats-officedocument.wordprocessingml.document">' +
      '<span class="nv-link-btn" id="payFileBtn"><i class="ph ph-paperclip"></i><span>Choose file</span></span></label></div>';
  }
  function wireFile(body) {
    var input = body.querySelector('#payFile');
    input.addEventListener('change', function () {
      var f = input.files && input.files[0];
      body.querySelector('#payFileBtn span').textContent = f ? f.name : 'Choose file';
    });
  }
  function chosenFile() { var i = $('payFile'); return i && i.files && i.files[0] ? i.files[0] : null; }
  function val(id) { var el = $(id); return el ? el.value.trim() : ''; }
  var PHONE_EXAMPLE = 'e.g. 0712 345 678';

  function showChannel(c) {
    var m = catalogueOf(c);
    dlgSub('Pay, then attach your proof');
    var steps = m && Array.isArray(m.steps) ? m.steps.filter(function (s) { return given(s); }) : [];
    var body = dlgBody('<div class="nh-detail"><h3 style="margin:0 0 6px">' + esc(m && given(m.name) ? m.name : c.channel) + '</h3>' +
      (given(c.paybill_number) ? '<p><b>' + esc(m && given(m.paybill_label) ? m.paybill_label : 'Business Number') + ': ' + esc(c.paybill_number) + '</b></p>' : '') +
      (given(c.account_name) ? '<p>Account name: ' + esc(c.account_name) + '</p>' : '') +
      (given(c.instructions) ? '<p>' + esc(c.instructions) + '</p>' : '') +
      (steps.length ? '<ol class="nh-steps">' + steps.map(function (s) { return '<li>' + esc(s) + '</li>'; }).join('') + '</ol>' : '') + '</div>' +
      '<label class="nv-field"><span>Your phone number used to pay</span><input type="tel" id="payPhone" placeholder="' + esc(PHONE_EXAMPLE) + '"></label>' +
      '<label class="nv-field"><span>Reference / confirmation message</span><textarea id="payRef" placeholder="' +
      esc(m && given(m.proof_hint) ? m.proof_hint : 'Paste the SMS confirmation, if you have it') + '"></textarea></label>' + fileFieldHtml() +
      '<div class="nv-dlg-foot" style="padding:6px 0 0"><button type="button" class="nv-link-btn" data-act="back"><i class="ph ph-arrow-left"></i>Back</button>' +
      '<button type="button" class="pk-btn" data-act="send">Send order</button></div>');
    wireFile(body);
    body.querySelector('[data-act="back"]').addEventListener('click', showChannels);
    body.querySelector('[data-act="send"]').addEventListener('click', function (ev) {
      var ref = val('payRef');
      var file = chosenFile();
      if (!ref && !file) { showToast('Add a reference message and/or a screenshot as proof', true); return; }
      submit(ev.currentTarget, { payment_method: 'mobile_money', delivery_type: 'delivery', channel: c.channel, payer_phone: val('payPhone'), reference_note: ref }, file);
    });
  }

  function showOther() {
    dlgSub('Enter how you paid, then attach proof');
    var body = dlgBody('<label class="nv-field"><span>Payment method used</span><input type="text" id="payMethod" placeholder="e.g. Bank transfer, cash deposit..."></label>' +
      '<label class="nv-field"><span>Your phone number used to pay</span><input type="tel" id="payPhone" placeholder="' + esc(PHONE_EXAMPLE) + '"></label>' +
      '<label class="nv-field"><span>Reference / confirmation details</span><textarea id="payRef" placeholder="Transaction reference, bank slip number, or any other confirmation text"></textarea></label>' +
      fileFieldHtml() +
      '<div class="nv-dlg-foot" style="padding:6px 0 0"><button type="button" class="nv-link-btn" data-act="back"><i class="ph ph-arrow-left"></i>Back</button>' +
      '<button type="button" class="pk-btn" data-act="send">Send order</button></div>');
    wireFile(body);
    body.querySelector('[data-act="back"]').addEventListener('click', showChannels);
    body.querySelector('[data-act="send"]').addEventListener('click', function (ev) {
      var method = val('payMethod');
      var ref = val('payRef');
      var file = chosenFile();
      if (!method) { showToast('Tell them how you paid', true); return; }
      if (!ref && !file) { showToast('Add a reference and/or attach proof', true); return; }
      submit(ev.currentTarget, { payment_method: 'mobile_money', delivery_type: 'delivery', channel: 'other', payer_phone: val('payPhone'),
        reference_note: method + (ref ? ' — ' + ref : '') }, file);
    });
  }

  async function submit(btn, fields, file) {
    var p = pay;
    if (!p || !p.orderId || btn.disabled) return;
    var form = new FormData();
    Object.keys(fields).forEach(function (k) {
      var v = fields[k] == null ? '' : String(fields[k]).trim();
      if (v) form.append(k, v);
    });
    if (file) form.append('file', file, file.name);
    var label = btn.innerHTML;
    btn.disabled = true;
    btn.textContent = 'Sending…';
    try {
      await Pellor.request('/wholesale-market/orders/' + enc(p.orderId) + '/submit-payment', { method: 'POST', body: form, isForm: true });
    } catch (e) {
      if (current(p.token)) { btn.disabled = false; btn.innerHTML = label; }
      showToast((e && e.message) || 'Could not send order', true);
      return;
    }
    closeAccept();
    showToast('Order sent to the pharmacy');
  }

  // Closing drops the state; an accepted quote then shows "Finish payment".
  function closeAccept() {
    var had = pay && pay.accepted;
    pay = null;
    payToken++;
    $('acceptDlg').classList.remove('open');
    dlgBody('');
    if (had) load();
  }

  // ======================================================================
  // Handlers
  // ======================================================================
  $('nhTabs').addEventListener('click', function (ev) {
    var b = ev.target.closest('button[data-tab]');
    if (!b || b.getAttribute('data-tab') === tab) return;
    tab = b.getAttribute('data-tab');
    $('nhTabs').querySelectorAll('button').forEach(function (x) { x.classList.toggle('on', x === b); });
    term = '';
    $('searchInput').value = '';
    renderTable();
  });
  $('searchInput').addEventListener('input', function () { term = this.value; renderTable(); });

  var picker = PellorChrome.datePicker($('dateBtn'), {
    value: '', placeholder: 'Filter by date', format: function (v) { return v; },
    onChange: function (v) { day = v || ''; $('dateClear').hidden = !day; renderTable(); },
  });
  $('dateClear').addEventListener('click', function () { day = ''; picker.set(''); $('dateClear').hidden = true; renderTable(); });

  $('nhBody').addEventListener('click', function (ev) {
    var tr = ev.target.closest('tr.nv-row');
    if (!tr) return;
    var id = tr.getAttribute('data-id');
    var act = ev.target.closest('[data-act]');
    if (act) {
      var a = act.getAttribute('data-act');
      if (a === 'accept' || a === 'finish') { ev.preventDefault(); openAccept(id, a === 'finish'); }
      return; // links follow their own address
    }
    if (ev.target.closest('a, button')) return;
    var kind = tr.getAttribute('data-kind');
    if (kind === 'received') window.location.href = 'norvash-quote.html?request=' + enc(id);
    else if (kind === 'sent') { var r = requestById(id); if (r) openRequestPanel(r); }
    else { var q = quoteById(id); if (q) openQuotePanel(q); }
  });

  $('quoteFoot').addEventListener('click', function (ev) {
    var b = ev.target.closest('button[data-act]');
    var q = openQuoteId ? quoteById(openQuoteId) : null;
    if (!b || !q) return;
    var a = b.getAttribute('data-act');
    if (a === 'decline') declineQuote(q, b);
    else openAccept(q.id, a === 'finish');
  });

  document.querySelectorAll('.nv-panel [data-close]').forEach(function (b) { b.addEventListener('click', closePanels); });
  $('nvBackdrop').addEventListener('click', closePanels);
  $('acceptClose').addEventListener('click', closeAccept);
  $('acceptDlg').addEventListener('click', function (ev) { if (ev.target === this) closeAccept(); });
  $('proofClose').addEventListener('click', closeProof);
  $('proofDlg').addEventListener('click', function (ev) { if (ev.target === this) closeProof(); });
  document.addEventListener('keydown', function (ev) {
    if (ev.key !== 'Escape') return;
    if ($('proofDlg').classList.contains('open')) closeProof();
    else if ($('acceptDlg').classList.contains('open')) closeAccept();
    else closePanels();
  });

  load();
})();
