(function () {
  'use strict';

  // ======================================================================
  // State
  // ======================================================================
  var N = window.PellorNorvash;
  var esc = Pellor.escapeHtml;
  var given = N.given;
  var listOf = N.listOf;
  var DASH = N.DASH;
  var $ = function (id) { return document.getElementById(id); };
  var requestId = new URLSearchParams(window.location.search).get('request');

  var pid = null;
  var request = null;
  var lines = [];      // one per preview entry, merged with its request item
  var pickers = [];
  var busy = false;

  Pellor.requireAuth();
  var frame = PellorChrome.mount({ title: 'Answer Norvash request', page: 'norvash.html', nav: 'flat-market', back: { href: 'norvash.html', label: 'Norvash' } });
  frame.topbar.querySelector('.pk-back').setAttribute('data-pt-back', '');
  var showToast = window.showToast = PellorChrome.makeToast({ ms: 2600, errorForm: true });
  Pellor.requirePermission('view_wholesale').catch(function (e) { console.warn('norvash quote: access', e); });

  function path(rest) { return '/pharmacies/' + encodeURIComponent(pid) + rest; }
  function enc(v) { return encodeURIComponent(String(v)); }
  function utcPlusDays(n) { return new Date(Date.now() + n * 86400000).toISOString().slice(0, 10); }

  var validPicker = PellorChrome.datePicker($('validBtn'), { value: utcPlusDays(3) });

  // ======================================================================
  // Loading
  // ======================================================================
  async function load() {
    if (!given(requestId)) { showToast('No request specified', true); $('nqBody').innerHTML = ''; window.__norvashReady = true; return; }
    try {
      pid = await Pellor.ensurePharmacyId();
      request = await Pellor.get('/norvash/requests/' + enc(requestId));
      renderHead();
      Pellor.post(path('/norvash/requests/' + enc(requestId) + '/view'), {}).catch(function () { /* opening still counts on the next try */ });
      await loadPreview();
    } catch (e) {
      console.warn('norvash quote: load', e);
      showToast((e && e.message) || 'Could not load request', true);
    }
    window.__norvashReady = true;
  }

  async function loadPreview() {
    var preview = listOf(await Pellor.get(path('/norvash/requests/' + enc(requestId) + '/match-preview')));
    var items = listOf(request && request.items);
    lines = preview.map(function (p) {
      var it = items.filter(function (i) { return String(i.id) === String(p.request_item_id); })[0] || {};
      return {
        request_item_id: p.request_item_id, medicine_id: p.medicine_id, medicine_name: p.medicine_name, generic_name: p.generic_name,
        dosage_form: p.dosage_form, strength: p.strength, image_url: p.image_url, customer_pack_hint: it.pack_hint,
        quantity_requested: p.quantity_requested, match_status: p.match_status, package_id: p.package_id,
        unit_price: p.unit_price === null || p.unit_price === undefined || p.unit_price === '' ? null : Number(p.unit_price),
        discount_percent: N.num(p.discount_percent), pack_name: p.pack_name || '', pack_size: p.pack_size,
        expiry_date: '', quantity_offered: Math.max(0, N.num(p.quantity_offered)),
      };
    });
    renderLines();
  }

  // ======================================================================
  // Rendering
  // ======================================================================
  function renderHead() {
    var s = (request && request.sender) || {};
    $('nqFrom').innerHTML = N.avatarHtml(s.profile_image_url, s.name, 'lg') + '<div><b>' + esc(given(s.name) ? s.name : 'Unknown pharmacy') + '</b>' +
      '<p>' + esc(given(request.note) ? request.note : 'No note from requester') + '</p></div>';
    $('nqSubtitle').textContent = listOf(request.items).length + ' item(s) requested';
  }

  function thumbHtml(url) {
    return given(url) && /^(https?:|data:image\/)/i.test(String(url))
      ? '<span class="nv-thumb"><img src="' + esc(url) + '" alt="" loading="lazy"></span>' : '<span class="nv-thumb"><i class="ph ph-pill"></i></span>';
  }
  function total(l) { return (l.unit_price === null ? 0 : l.unit_price) * l.quantity_offered * (1 - l.discount_percent / 100); }

  function renderLines() {
    pickers = [];
    if (!lines.length) { $('nqBody').innerHTML = '<tr><td colspan="11" class="nv-empty">Nothing to quote on this request</td></tr>'; renderSum(); return; }
    $('nqBody').innerHTML = lines.map(function (l, i) {
      var head = esc(l.medicine_name) + (given(l.strength) ? ' ' + esc(l.strength) : '') + (given(l.dosage_form) ? ' · ' + esc(l.dosage_form) : '');
      return '<tr class="' + esc(String(l.match_status || '').replace(/[^a-z_]/g, '')) + '" data-i="' + i + '"><td>' + (i + 1) + '</td><td>' + thumbHtml(l.image_url) + '</td>' +
        '<td class="nq-name"><b>' + head + '</b><small>' + esc(given(l.generic_name) ? l.generic_name : DASH) + '</small></td>' +
        '<td>' + esc(given(l.customer_pack_hint) ? l.customer_pack_hint : DASH) + '</td><td>x' + esc(l.quantity_requested) + '</td>' +
        '<td><input type="text" data-f="pack" placeholder="e.g. Box of 100" value="' + esc(l.pack_name) + '" aria-label="Your pack"></td>' +
        '<td><input type="number" data-f="price" min="0" step="any" placeholder="TZS" value="' + (l.unit_price === null ? '' : esc(l.unit_price)) + '" aria-label="Your price"></td>' +
        '<td><input type="number" data-f="disc" min="0" max="100" step="0.5" value="' + esc(l.discount_percent) + '" aria-label="Discount"></td>' +
        '<td class="num" data-total>' + esc(N.tzs(total(l))) + '</td><td><button type="button" data-f="expiry"></button></td>' +
        '<td><input type="number" data-f="qty" min="0" step="1" value="' + esc(l.quantity_offered) + '" aria-label="Quantity offered"></td></tr>';
    }).join('');
    $('nqBody').querySelectorAll('tr[data-i]').forEach(function (tr) {
      var l = lines[Number(tr.getAttribute('data-i'))];
      pickers.push(PellorChrome.datePicker(tr.querySelector('[data-f="expiry"]'), {
        value: l.expiry_date, placeholder: 'Select date', onChange: function (v) { l.expiry_date = v || ''; },
      }));
    });
    renderSum();
  }
  function renderSum() { $('nqSum').textContent = N.tzs(lines.reduce(function (s, l) { return s + total(l); }, 0)); }

  // ======================================================================
  // Sending
  // ======================================================================
  function quoteBody() {
    var n = $('nqNote').value.trim();
    return {
      items: lines.map(function (l) {
        return {
          request_item_id: l.request_item_id, medicine_id: l.medicine_id, medicine_name: l.medicine_name, match_status: l.match_status,
          package_id: l.match_status === 'available' ? (l.package_id == null ? null : l.package_id) : null,
          unit_price: l.unit_price, discount_percent: l.discount_percent || 0, pack_name: given(l.pack_name) ? l.pack_name.trim() : null,
          pack_size: l.pack_size == null ? null : l.pack_size, expiry_date: given(l.expiry_date) ? l.expiry_date : null,
          quantity_requested: l.quantity_requested, quantity_offered: l.quantity_offered,
        };
      }),
      note: n ? n : null,
      valid_until: given(validPicker.get()) ? validPicker.get() : null,
    };
  }

  function hub() { setTimeout(function () { window.location.href = 'norvash.html'; }, 700); }

  async function sendQuote() {
    if (busy || !given(requestId)) return;
    if (!lines.length) { showToast('Nothing to send', true); return; }
    var btn = $('sendBtn');
    var label = btn.innerHTML;
    busy = true;
    btn.disabled = true;
    btn.textContent = 'Sending…';
    try {
      await Pellor.post(path('/norvash/requests/' + enc(requestId) + '/quote'), quoteBody());
      showToast('Quote sent');
      hub();
    } catch (e) {
      showToast((e && e.message) || 'Could not send quote', true);
      busy = false;
      btn.disabled = false;
      btn.innerHTML = label;
    }
  }

  // Cancel leaves the request open; OK with no text declines without a reason.
  async function declineRequest() {
    if (busy || !given(requestId)) return;
    var answer = window.prompt('Reason for declining (optional):', '');
    if (answer === null) return;
    var btn = $('declineBtn');
    var label = btn.innerHTML;
    busy = true;
    btn.disabled = true;
    btn.textContent = 'Declining…';
    try {
      await Pellor.post(path('/norvash/requests/' + enc(requestId) + '/decline'), { reason: answer });
      showToast('Request declined');
      hub();
    } catch (e) {
      showToast((e && e.message) || 'Could not decline', true);
      busy = false;
      btn.disabled = false;
      btn.innerHTML = label;
    }
  }

  // ======================================================================
  // Handlers
  // ======================================================================
  $('nqBody').addEventListener('input', function (ev) {
    var tr = ev.target.closest('tr[data-i]');
    if (!tr) return;
    var l = lines[Number(tr.getAttribute('data-i'))];
    var f = ev.target.getAttribute('data-f');
    var v = ev.target.value;
    var n = Number(v);
    if (f === 'pack') l.pack_name = v;
    else if (f === 'price') l.unit_price = v.trim() === '' || !isFinite(n) ? null : Math.max(0, n);
    else if (f === 'disc') l.discount_percent = v.trim() === '' || !isFinite(n) ? 0 : Math.min(100, Math.max(0, n));
    else if (f === 'qty') l.quantity_offered = v.trim() === '' || !isFinite(n) || n < 0 ? 0 : n;
    tr.querySelector('[data-total]').textContent = N.tzs(total(l));
    renderSum();
  });
  $('refreshBtn').addEventListener('click', async function () {
    if (!given(requestId) || !pid) return;
    try {
      await loadPreview();
      showToast('Matches refreshed from your current inventory');
    } catch (e) {
      showToast((e && e.message) || 'Could not load request', true);
    }
  });
  $('sendBtn').addEventListener('click', sendQuote);
  $('declineBtn').addEventListener('click', declineRequest);

  load();
})();
