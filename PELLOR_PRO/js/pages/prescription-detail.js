(function () {
  'use strict';

  // ======================================================================
  // State
  // ======================================================================
  var FLASH_KEY = 'pellor_rx_flash';
  var BACK_MS = 1200;
  var REASONS = ['Image is blurry or unreadable', 'Prescription appears expired', 'Doctor\'s signature or stamp missing',
    'Prescription date is missing or invalid', 'Medicine requested doesn\'t match prescription', 'Document appears altered or forged', 'Other'];

  var pharmacyId = null;
  var line = null;
  var lineId = new URLSearchParams(location.search).get('id');

  var R = window.PellorRx;
  var esc = Pellor.escapeHtml;
  var $ = function (id) { return document.getElementById(id); };

  Pellor.requireAuth();
  Pellor.requirePermission('rx_review').catch(function (e) { console.warn('rx detail: access', e); });
  PellorChrome.mount({ title: 'Prescription Detail', page: 'prescription-review.html', back: { href: 'prescription-review.html', label: 'Rx Review' } });
  var showToast = window.showToast = PellorChrome.makeToast({ ms: 3200, errorForm: true });

  function shortId() { return String(line.id).slice(0, 8).toUpperCase(); }
  function fileName() { return 'rx-' + String(line.id).slice(0, 8) + '.jpg'; }
  function capital(s) { s = String(s || ''); return s.charAt(0).toUpperCase() + s.slice(1); }
  function initialsOf(name) {
    return String(name || '').trim().split(/\s+/).slice(0, 2).map(function (w) { return Array.from(w)[0] || ''; }).join('').toUpperCase() || '?';
  }
  // Newer submissions carry their photos as a list; the older single address is the fallback.
  function docUrl() { return R.photosOf(line)[0] || ''; }
  function flash(text) { try { sessionStorage.setItem(FLASH_KEY, text); } catch (e) { /* storage off */ } }
  function backSoon() { setTimeout(function () { location.href = 'prescription-review.html'; }, BACK_MS); }

  // ======================================================================
  // Loading
  // ======================================================================
  async function load() {
    if (!lineId) { $('rdSub').textContent = 'No prescription id given.'; return false; }
    try {
      pharmacyId = await Pellor.ensurePharmacyId();
      var all = R.list(await Pellor.get('/pharmacies/' + encodeURIComponent(pharmacyId) + '/rx-requests'));
      line = all.filter(function (l) { return String(l.id) === lineId; })[0] || null;
      if (!line) {
        $('rdTitle').textContent = 'Not found';
        $('rdSub').textContent = 'This prescription request could not be found.';
        return false;
      }
      await R.resolveNames([line]);
    } catch (e) {
      console.warn('rx detail: load', e);
      $('rdSub').textContent = 'Could not load this prescription. Please refresh.';
      return false;
    }
    render();
    return true;
  }

  // ======================================================================
  // Rendering
  // ======================================================================
  function render() {
    $('rdTitle').textContent = 'RX-' + shortId();
    $('rdSub').textContent = 'Submitted by ' + (line.customer_name || 'customer');
    var st = ['pending', 'approved', 'rejected'].indexOf(line.status) >= 0 ? line.status : 'muted';
    $('rdStatus').innerHTML = '<span class="rx-pill ' + st + '">' + esc(capital(line.status)) + '</span>';
    $('rdBody').hidden = false;

    $('rdDoc').innerHTML = docUrl()
      ? '<button type="button" class="rd-doc" id="rdDocBtn"><img alt="" src="' + esc(docUrl()) + '"></button>' +
        '<div class="rd-caption"><span>' + esc(fileName()) + '</span><span>Tap to zoom</span></div><p class="rx-hint">Uploaded by customer at time of order</p>'
      : '<div class="rd-doc-empty"><i class="ph ph-file-x"></i><p>No image uploaded</p></div>';

    $('rdItem').innerHTML = '<div><b>' + esc(R.medicineName(line)) + '</b><p class="rx-hint">Requested by customer</p></div>' +
      '<span class="rx-pill muted">Qty ' + esc(line.requested_quantity) + '</span>';

    var phone = line.customer_phone ? String(line.customer_phone) : '';
    $('rdCustomer').innerHTML = '<h3>Customer</h3><div class="rx-cust"><span class="sf-av">' + esc(initialsOf(line.customer_name || 'Customer')) + '</span>' +
      '<div class="rx-cust-text"><b>' + esc(line.customer_name || 'Customer') + '</b><span>' + esc(phone || '—') + '</span></div></div>' +
      '<div class="rd-acts">' + (phone ? '<a class="sf-btn" href="tel:' + esc(phone.replace(/\s+/g, '')) + '"><i class="ph ph-phone"></i>Call</a>' : '') +
      (line.customer_id ? '<button type="button" class="sf-btn" id="rdMessage"><i class="ph ph-chat-circle-text"></i>Message</button>' : '') + '</div>' +
      '<p class="rx-hint">Submitted ' + esc(Pellor.timeAgo(line.created_at)) + '</p>';

    var d;
    if (line.status === 'pending') {
      d = '<h3>Decision</h3><div class="rd-acts"><button type="button" class="pk-btn" id="rdApprove"><i class="ph ph-check"></i>Approve</button>' +
        '<button type="button" class="sf-btn danger" id="rdReject"><i class="ph ph-x"></i>Reject</button></div>';
    } else if (line.status === 'approved') {
      var q = line.approved_quantity != null ? Number(line.approved_quantity) : Number(line.requested_quantity);
      var text = 'Approved' + (line.reviewed_by_name ? ' by ' + line.reviewed_by_name : '') + (line.reviewed_at ? ' on ' + Pellor.fmtDate(line.reviewed_at) : '') +
        '. ' + q + (q === 1 ? ' unit' : ' units') + ' dispensed at ' + Pellor.fmtMoney(line.approved_unit_price || 0) + ' each.';
      d = '<h3>Decision</h3><p class="sf-muted">' + esc(text) + '</p>';
    } else {
      d = '<h3>Decision</h3><p class="sf-muted">' + esc('Rejected' + (line.reviewed_by_name ? ' by ' + line.reviewed_by_name : '') +
        (line.rejection_reason ? ': ' + line.rejection_reason : '.')) + '</p>';
    }
    $('rdDecision').innerHTML = d;
  }

  // ======================================================================
  // Dialogs
  // ======================================================================
  function openDialog(id) { $(id).classList.add('open'); }
  function closeDialog(id) { $(id).classList.remove('open'); }

  function medRowHtml(first) {
    var q = first ? esc(line.requested_quantity) : '';
    return '<div class="rd-med"' + (first ? ' data-first' : '') + '>' +
      '<label class="rx-field"><span>Medicine</span><input type="text" data-f="name"' + (first ? ' value="' + esc(R.medicineName(line)) + '" readonly' : '') + '></label>' +
      '<label class="rx-field"><span>Qty Rx</span><input type="number" min="0" step="1" data-f="rx" value="' + q + '"></label>' +
      '<label class="rx-field"><span>Qty now</span><input type="number" min="0" step="1" data-f="now" value="' + q + '"' + (first ? '' : ' disabled') + '></label>' +
      '<label class="rx-field"><span>Dosage notes</span><input type="text" data-f="notes"></label>' +
      (first ? '<span></span>' : '<button type="button" class="sf-x" data-act="remove" aria-label="Remove"><i class="ph ph-trash"></i></button>') + '</div>';
  }

  function openApprove() {
    $('apError').hidden = true;
    $('apPatient').value = line.customer_name || '';
    ['apDoctor', 'apClinic', 'apIssue', 'apExpiry'].forEach(function (id) { $(id).value = ''; });
    $('apMeds').innerHTML = medRowHtml(true);
    openDialog('approveDialog');
  }

  function approveFailed(e) {
    $('apError').textContent = (e && e.message) || 'Could not approve this prescription.';
    $('apError').hidden = false;
    showToast((e && e.message) || 'Could not approve this prescription', true);
  }

  async function sendApprove() {
    $('apError').hidden = true;
    var f = { patient_name: $('apPatient').value.trim(), doctor_name: $('apDoctor').value.trim(), clinic_name: $('apClinic').value.trim(),
      issue_date: $('apIssue').value, expiration_date: $('apExpiry').value };
    if (!f.patient_name || !f.doctor_name || !f.clinic_name || !f.issue_date || !f.expiration_date) { showToast('Please fill in all prescription details', true); return; }
    var first = $('apMeds').querySelector('[data-first]');
    var rx = Math.floor(Number(first.querySelector('[data-f="rx"]').value));
    var now = Math.floor(Number(first.querySelector('[data-f="now"]').value));
    if (!(rx > 0) || !(now > 0)) { showToast('Enter both a quantity prescribed and a quantity to dispense now', true); return; }
    if (now > rx) { showToast('Quantity to dispense now cannot exceed quantity prescribed', true); return; }
    var others = [];
    Array.prototype.forEach.call($('apMeds').querySelectorAll('.rd-med:not([data-first])'), function (row) {
      var name = row.querySelector('[data-f="name"]').value.trim();
      var q = Math.floor(Number(row.querySelector('[data-f="rx"]').value));
      var notes = row.querySelector('[data-f="notes"]').value.trim();
      if (name && q > 0) others.push({ medicine_name: name, quantity_prescribed: q, dosage_note: notes || null });
    });
    var notes = first.querySelector('[data-f="notes"]').value.trim();
    var btn = $('apSend');
    btn.disabled = true;
    var ans;
    try {
      ans = await Pellor.post('/rx-requests/' + encodeURIComponent(line.id) + '/review', Object.assign({ approved: true }, f,
        { quantity_prescribed: rx, dispense_quantity: now, dosage_note: notes || null, other_medicine_lines: others }));
    } catch (e) {
      console.warn('rx detail: approve', e);
      btn.disabled = false;
      approveFailed(e);
      return;
    }
    if (ans && ans.request && typeof ans.request === 'object') Object.assign(line, ans.request);
    closeDialog('approveDialog');
    render();
    flash('RX-' + shortId() + (ans && ans.matched_existing_prescription ? ' approved — matched an existing prescription on file' : ' approved and medicine dispensed'));
    showToast('Prescription approved and medicine dispensed');
    backSoon();
  }

  function openReject() {
    $('rjReasons').innerHTML = REASONS.map(function (r, i) {
      return '<label><input type="radio" name="rjReason" value="' + i + '"><span>' + esc(r) + '</span></label>';
    }).join('');
    $('rjOther').value = '';
    $('rjOtherBox').hidden = true;
    openDialog('rejectDialog');
  }

  async function sendReject() {
    var picked = document.querySelector('input[name="rjReason"]:checked');
    if (!picked) { showToast('Choose a reason for rejection', true); return; }
    var reason = REASONS[Number(picked.value)];
    if (reason === 'Other') {
      reason = $('rjOther').value.trim();
      if (!reason) { showToast('Please describe the reason', true); return; }
    }
    var btn = $('rjSend');
    btn.disabled = true;
    var ans;
    try {
      ans = await Pellor.post('/rx-requests/' + encodeURIComponent(line.id) + '/review', { approved: false, rejection_reason: reason });
    } catch (e) {
      console.warn('rx detail: reject', e);
      btn.disabled = false;
      showToast((e && e.message) || 'Could not reject this prescription', true);
      return;
    }
    if (ans && ans.request && typeof ans.request === 'object') Object.assign(line, ans.request);
    closeDialog('rejectDialog');
    render();
    flash('RX-' + shortId() + ' rejected — ' + reason);
    showToast('Prescription rejected');
    backSoon();
  }

  // The same conversation the review page opens: the customer's thread, in Messages.
  async function messageCustomer() {
    try {
      var thread = await Pellor.post('/pharmacies/' + encodeURIComponent(pharmacyId) + '/chat/threads/with-customer/' + encodeURIComponent(line.customer_id), {});
      location.href = 'messages.html?open=' + encodeURIComponent(thread && thread.id != null ? thread.id : '');
    } catch (e) {
      console.warn('rx detail: message', e);
      showToast((e && e.message) || 'Could not start a conversation with this customer.', true);
    }
  }

  // ======================================================================
  // Wiring
  // ======================================================================
  $('rdBody').addEventListener('click', function (ev) {
    var t = ev.target.closest('button');
    if (!t || !line) return;
    if (t.id === 'rdDocBtn') {
      $('rdFullImg').src = docUrl();
      $('rdFullCaption').textContent = fileName() + ' — full resolution';
      $('rdFull').classList.add('open');
    } else if (t.id === 'rdApprove') openApprove();
    else if (t.id === 'rdReject') openReject();
    else if (t.id === 'rdMessage') messageCustomer();
  });
  $('rdFull').addEventListener('click', function () { $('rdFull').classList.remove('open'); });
  $('apAddMed').addEventListener('click', function () { $('apMeds').insertAdjacentHTML('beforeend', medRowHtml(false)); });
  $('apMeds').addEventListener('click', function (ev) {
    var b = ev.target.closest('[data-act="remove"]');
    if (b) b.closest('.rd-med').remove();
  });
  $('approveForm').addEventListener('submit', function (ev) { ev.preventDefault(); sendApprove(); });
  $('rjReasons').addEventListener('change', function () {
    var picked = document.querySelector('input[name="rjReason"]:checked');
    $('rjOtherBox').hidden = !(picked && REASONS[Number(picked.value)] === 'Other');
  });
  $('rejectForm').addEventListener('submit', function (ev) { ev.preventDefault(); sendReject(); });
  ['approveDialog', 'rejectDialog'].forEach(function (id) {
    var dlg = $(id);
    dlg.addEventListener('click', function (ev) { if (ev.target === dlg || ev.target.closest('[data-close]')) closeDialog(id); });
  });
  document.addEventListener('keydown', function (ev) {
    if (ev.key !== 'Escape') return;
    closeDialog('approveDialog');
    closeDialog('rejectDialog');
    $('rdFull').classList.remove('open');
  });

  window.__rxDetailReady = load();
})();
