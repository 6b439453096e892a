(function () {
  'use strict';

  // ======================================================================
  // State
  // ======================================================================
  var FLASH_KEY = 'pellor_rx_flash';
  var MATCH_BANNER_MS = 2800;
  var FOLDER_COLOURS = { pending: ['#f0b862', '#c17f1f'], approved: ['#3cc57e', '#1a7a45'], rejected: ['#fb6b73', '#e53946'] };
  var STATUS_LABEL = { pending: 'Pending', approved: 'Approved', rejected: 'Rejected' };
  var QUICK_REASONS = ['Image is blurry / unreadable', 'Prescription appears expired', 'Medicine doesn\'t match the prescription', 'Missing doctor / clinic details'];

  var pharmacyId = null;
  var lines = [];
  var view = 'folders';
  var customerId = null;
  var tab = 'all';
  var term = '';
  var openBatchKey = null;
  var offered = []; // the lines the approve form is offering
  var rejecting = null; // the line being rejected
  var viewerUrl = '';

  var R = window.PellorRx;
  var esc = Pellor.escapeHtml;
  var $ = function (id) { return document.getElementById(id); };

  Pellor.requireAuth();
  Pellor.requirePermission('rx_review').catch(function (e) { console.warn('rx review: access', e); });
  var frame = PellorChrome.mount({ title: 'Rx Review', back: { href: 'index.html', label: 'Dashboard' } });
  var showToast = window.showToast = PellorChrome.makeToast({ ms: 2800, errorForm: true });

  frame.actions.insertAdjacentHTML('afterbegin', '<div class="rx-search"><i class="ph ph-magnifying-glass" aria-hidden="true"></i>' +
    '<input type="search" id="rxSearch" placeholder="Search by customer or medicine…" aria-label="Search prescriptions" autocomplete="off"></div>');

  function pharmacyPath(rest) { return '/pharmacies/' + encodeURIComponent(pharmacyId) + rest; }
  function plural(n, one, many) { return n + (n === 1 ? one : many); }
  function lineCountLabel(n) { return n + ' medicines'; }
  function batchTitle(b) { return b.lines.length === 1 ? R.medicineName(b.lines[0]) : lineCountLabel(b.lines.length); }
  function localMidnight() { var d = new Date(); d.setHours(0, 0, 0, 0); return d.getTime(); }
  function photoHtml(url, cls) {
    return '<span class="' + (cls || 'rx-thumb') + '">' + (url ? '<img alt="" src="' + esc(url) + '">' : '<i class="ph ph-file-text" aria-hidden="true"></i>') + '</span>';
  }
  // A photo that fails to load leaves the document icon in its place.
  function fallbackPhotos(root) {
    Array.prototype.forEach.call(root.querySelectorAll('img[data-photo], .rx-thumb img, .rx-peek img'), function (img) {
      img.addEventListener('error', function () { var box = img.parentNode; if (box) box.innerHTML = '<i class="ph ph-file-text" aria-hidden="true"></i>'; }, { once: true });
    });
  }

  // ======================================================================
  // Loading
  // ======================================================================
  async function loadLines() {
    pharmacyId = await Pellor.ensurePharmacyId();
    var got = R.newestFirst(await Pellor.get(pharmacyPath('/rx-requests')));
    await R.resolveNames(got);
    lines = got;
  }

  async function load() {
    try {
      await loadLines();
      renderAll();
      return true;
    } catch (e) {
      console.warn('rx review: load', e);
      $('rxGrid').innerHTML = '<div class="rx-message error">Could not load prescriptions. Please refresh.</div>';
      $('viewCount').textContent = '';
      return false;
    }
  }

  // After a decision: the whole list again, the same batch kept open when it is still there.
  async function reloadKeepingBook() {
    try { await loadLines(); } catch (e) {
      console.warn('rx review: reload', e);
      $('rxGrid').innerHTML = '<div class="rx-message error">Could not load prescriptions. Please refresh.</div>';
      closeBook();
      return;
    }
    renderAll();
    if (openBatchKey && currentBatch()) renderBook(); else closeBook();
  }

  // ======================================================================
  // Rendering: figures and the two views
  // ======================================================================
  function renderAll() { renderFigures(); renderView(); }

  function renderFigures() {
    var since = localMidnight();
    var decidedToday = function (status) {
      return lines.filter(function (l) { return l.status === status && Date.parse(l.reviewed_at) >= since; }).length;
    };
    $('figPending').textContent = String(lines.filter(function (l) { return l.status === 'pending'; }).length);
    $('figApproved').textContent = String(decidedToday('approved'));
    $('figRejected').textContent = String(decidedToday('rejected'));
    $('figTotal').textContent = String(lines.length);
  }

  function renderTabs() {
    Array.prototype.forEach.call($('statusTabs').querySelectorAll('[data-tab]'), function (b) {
      var on = b.getAttribute('data-tab') === tab;
      b.classList.toggle('on', on);
      b.setAttribute('aria-selected', on ? 'true' : 'false');
    });
  }

  function shownFolders() {
    var lower = term.toLowerCase();
    return R.foldersOf(lines).filter(function (f) {
      if (lower && f.name.toLowerCase().indexOf(lower) < 0) return false;
      return tab === 'all' || f.status === tab;
    }).sort(function (a, b) {
      var pa = a.status === 'pending' ? 0 : 1;
      var pb = b.status === 'pending' ? 0 : 1;
      return pa - pb || a.name.localeCompare(b.name);
    });
  }

  function folderHtml(f) {
    var colours = FOLDER_COLOURS[f.status];
    var peek = [];
    for (var i = 0; i < f.batches.length && peek.length < 2; i++) peek.push(R.photosOf(f.batches[i].lines[0])[0] || '');
    if (!peek.length) peek.push('');
    var sub = plural(f.batches.length, ' prescription', ' prescriptions') + (f.pending ? ' · ' + f.pending + ' pending' : '');
    return '<button type="button" class="rx-folder" data-folder="' + esc(f.id) + '" data-status="' + f.status + '">' +
      '<div class="rx-folder-art">' + (f.pending ? '<span class="rx-folder-badge">' + f.pending + '</span>' : '') +
      '<div class="rx-folder-back" style="background:' + colours[1] + '"></div>' +
      '<div class="rx-peek">' + peek.map(function (u) { return photoHtml(u, 'rx-peek-photo'); }).join('') + '</div>' +
      '<div class="rx-folder-front" style="background:' + colours[0] + '"></div></div>' +
      '<p class="rx-folder-name">' + esc(f.name) + '</p><p class="rx-folder-sub">' + esc(sub) + '</p></button>';
  }

  function customerFolder() {
    return R.foldersOf(lines).filter(function (f) { return f.id === customerId; })[0] || null;
  }

  function shownBatches(folder) {
    var lower = term.toLowerCase();
    return (folder ? folder.batches : []).filter(function (b) {
      if (tab !== 'all' && b.status !== tab) return false;
      return !lower || b.lines.some(function (l) { return R.medicineName(l).toLowerCase().indexOf(lower) >= 0; });
    }).sort(function (a, b) { return b.latest - a.latest; });
  }

  function batchHtml(b) {
    var first = b.lines[0];
    var photos = R.photosOf(first);
    var when;
    if (b.status === 'pending') when = Pellor.timeAgo(new Date(b.latest).toISOString());
    else {
      var by = b.lines.filter(function (l) { return l.reviewed_by_name; })[0];
      when = by ? 'By ' + by.reviewed_by_name : Pellor.timeAgo(new Date(b.latest).toISOString());
    }
    return '<button type="button" class="rx-batch" data-batch="' + esc(b.key) + '">' + photoHtml(photos[0] || '') +
      '<div class="rx-batch-body"><div class="rx-batch-tags"><span class="rx-pill ' + b.status + '">' + STATUS_LABEL[b.status] + '</span>' +
      (R.isUrgent(b) ? '<span class="rx-pill urgent">Urgent</span>' : '') +
      (photos.length > 1 ? '<span class="rx-pill muted">' + photos.length + ' photos</span>' : '') + '</div>' +
      '<div class="rx-batch-name">' + esc(first.customer_name || 'Customer') + '</div>' +
      '<div class="rx-batch-med">' + esc(batchTitle(b)) + '</div>' +
      '<div class="rx-batch-when">' + esc(when) + '</div></div></button>';
  }

  function renderView() {
    renderTabs();
    var grid = $('rxGrid');
    var html;
    if (view === 'customer') {
      var folder = customerFolder();
      var batches = shownBatches(folder);
      $('backToFolders').hidden = false;
      $('viewTitle').textContent = folder ? folder.name : 'Customer';
      $('viewCount').textContent = batches.length + ' shown';
      html = batches.map(batchHtml).join('');
    } else {
      var folders = shownFolders();
      $('backToFolders').hidden = true;
      $('viewTitle').textContent = 'Customers';
      $('viewCount').textContent = plural(folders.length, ' customer', ' customers');
      html = folders.map(folderHtml).join('');
    }
    grid.innerHTML = html || '<div class="rx-message">No prescriptions match this view.</div>';
    fallbackPhotos(grid);
  }

  // ======================================================================
  // The book panel
  // ======================================================================
  function currentBatch() {
    if (!openBatchKey) return null;
    return R.batchesOf(lines).filter(function (b) { return b.key === openBatchKey; })[0] || null;
  }

  function openBook(key) {
    openBatchKey = key;
    offered = [];
    rejecting = null;
    renderBook();
    $('bookWrap').classList.add('open');
  }

  function closeBook() {
    openBatchKey = null;
    offered = [];
    rejecting = null;
    $('bookWrap').classList.remove('open');
  }

  function renderBook() {
    var b = currentBatch();
    if (!b) { closeBook(); return; }
    $('bookCrumb').innerHTML = 'Prescription Review › <b>' + esc(batchTitle(b)) + '</b>';
    renderLeft(b);
    if (rejecting) renderRejectForm(b);
    else if (offered.length) renderApproveForm(b);
    else renderSummary(b);
  }

  function lineRowHtml(l) {
    var name = '<b>' + esc(R.medicineName(l)) + '</b>';
    if (l.status === 'pending') {
      return '<div class="rx-line" data-line="' + esc(l.id) + '"><div class="rx-line-text">' + name + '<span>Requested × ' + esc(l.requested_quantity) + '</span></div>' +
        '<button type="button" class="sf-btn danger" data-act="reject" data-line="' + esc(l.id) + '">Reject</button></div>';
    }
    if (l.status === 'approved') {
      var q = l.approved_quantity != null ? l.approved_quantity : l.requested_quantity;
      return '<div class="rx-line"><div class="rx-line-text">' + name + '<span>Dispensed × ' + esc(q) + '</span></div><span class="rx-mark approved"><i class="ph ph-check"></i> Approved</span></div>';
    }
    return '<div class="rx-line"><div class="rx-line-text">' + name + '<span>' + esc(l.rejection_reason || 'Rejected') + '</span></div><span class="rx-mark rejected"><i class="ph ph-x"></i> Rejected</span></div>';
  }

  function renderLeft(b) {
    var first = b.lines[0];
    var photos = R.photosOf(first);
    var strip = photos.length ? photos.map(function (u, i) {
      return '<button type="button" data-photo-at="' + i + '" aria-label="Prescription photo ' + (i + 1) + '"><img data-photo alt="" src="' + esc(u) + '"></button>';
    }).join('') : '<div class="rx-nophoto"><i class="ph ph-file-text" aria-hidden="true"></i></div>';
    var summary = b.lines.length === 1 ? R.medicineName(first) : b.lines.length + ' medicines in this batch';
    var html = '<div class="rx-strip">' + strip + '</div>' +
      '<div class="rx-card"><div class="rx-card-row"><h4>' + esc(summary) + '</h4><span class="rx-pill ' + b.status + '">' + STATUS_LABEL[b.status] + '</span></div>' +
      '<p>Submitted ' + esc(Pellor.timeAgo(first.created_at)) + '</p></div>';
    if (first.customer_name || first.customer_phone || first.customer_id) {
      var phone = first.customer_phone ? String(first.customer_phone) : '';
      html += '<div class="rx-card"><div class="rx-cust"><span class="sf-av">' + esc(Pellor.initials(first.customer_name || 'Customer')) + '</span>' +
        '<div class="rx-cust-text"><b>' + esc(first.customer_name || 'Customer') + '</b><span>' + esc(phone) + '</span></div>' +
        (phone ? '<a class="sf-x" href="tel:' + esc(phone.replace(/\s+/g, '')) + '" aria-label="Call"><i class="ph ph-phone"></i></a>' : '') +
        (first.customer_id ? '<button type="button" class="sf-x" data-act="message" aria-label="Message"><i class="ph ph-chat-circle-text"></i></button>' : '') +
        '</div></div>';
    }
    html += b.lines.map(lineRowHtml).join('');
    if (b.lines.some(function (l) { return l.status === 'pending'; })) {
      var again = b.lines.some(function (l) { return l.status === 'approved'; });
      html += '<button type="button" class="pk-btn" data-act="approve">' + (again ? 'Add Prescription' : 'Approve') + '</button>';
    }
    $('bookLeft').innerHTML = html;
    fallbackPhotos($('bookLeft'));
  }

  function turnPage() {
    var right = $('bookRight');
    right.classList.remove('turning');
    void right.offsetWidth;
    right.classList.add('turning');
  }

  function paperCardHtml(group) {
    var first = group[0];
    var p = first.prescription;
    var reviewer = group.filter(function (l) { return l.reviewed_by_name; })[0];
    var by = reviewer ? '<p>Approved by ' + esc(reviewer.reviewed_by_name) + (reviewer.reviewed_at ? ' · ' + esc(Pellor.timeAgo(reviewer.reviewed_at)) : '') + '</p>' : '';
    if (!p || typeof p !== 'object') return '<div class="rx-card"><h4>Approved</h4>' + by + '</div>';
    var paperLines = R.list(p.lines).map(function (pl) {
      return '<div class="rx-paper-line"><span>' + esc(pl.medicine_name) + ' — ' + esc(pl.quantity_dispensed) + ' of ' + esc(pl.quantity_prescribed) + ' dispensed' +
        (pl.dosage_note ? ' (' + esc(pl.dosage_note) + ')' : '') + '</span><span class="rx-lock"><i class="ph ph-lock-simple"></i> Locked</span></div>';
    }).join('');
    return '<div class="rx-card"><h4>Approved prescription</h4><dl class="rx-kv">' +
      '<dt>Patient</dt><dd>' + esc(p.patient_name) + '</dd><dt>Doctor</dt><dd>' + esc(p.doctor_name) + '</dd>' +
      '<dt>Clinic</dt><dd>' + esc(p.clinic_name) + '</dd><dt>Issue date</dt><dd>' + esc(p.issue_date) + '</dd>' +
      '<dt>Expiration</dt><dd>' + esc(p.expiration_date) + '</dd></dl><p><b>Medicines dispensed</b></p>' + paperLines + by + '</div>';
  }

  function renderSummary(b) {
    var approved = b.lines.filter(function (l) { return l.status === 'approved'; });
    var rejected = b.lines.filter(function (l) { return l.status === 'rejected'; });
    var pending = b.lines.filter(function (l) { return l.status === 'pending'; }).length;
    var html;
    if (!approved.length && !rejected.length) {
      html = '<div class="rx-card"><h4>Review</h4><p>Select Approve or Reject on a medicine to continue here — the prescription stays open on the left while you fill this in.</p></div>';
    } else {
      var groups = [];
      var byKey = {};
      approved.forEach(function (l) {
        var k = l.prescription_id != null ? 'p:' + l.prescription_id : 'l:' + l.id;
        if (!byKey[k]) { byKey[k] = []; groups.push(byKey[k]); }
        byKey[k].push(l);
      });
      html = groups.map(paperCardHtml).join('') + rejected.map(function (l) {
        var meta = (l.reviewed_by_name || l.reviewed_at) ? '<p>Rejected by ' + esc(l.reviewed_by_name || '—') + (l.reviewed_at ? ' · ' + esc(Pellor.timeAgo(l.reviewed_at)) : '') + '</p>' : '';
        return '<div class="rx-card"><h4>' + esc(R.medicineName(l)) + ' — Rejected</h4><p>' + esc(l.rejection_reason || 'No reason given') + '</p>' + meta + '</div>';
      }).join('');
      if (pending) html += '<p class="rx-hint">' + plural(pending, ' medicine', ' medicines') + ' still pending — select Approve or Reject on the left to continue.</p>';
    }
    $('bookRight').innerHTML = html;
  }

  // ---- reject form ----
  function renderRejectForm() {
    $('bookRight').innerHTML = '<form class="rx-form" id="rejectForm" novalidate><div><h3>Reject prescription</h3>' +
      '<p class="rx-hint">This will be sent back to the customer with your reason.</p></div>' +
      '<p class="rx-hint"><b>' + esc(R.medicineName(rejecting)) + '</b></p>' +
      '<div class="rx-chips">' + QUICK_REASONS.map(function (r) { return '<button type="button" data-reason="' + esc(r) + '">' + esc(r) + '</button>'; }).join('') + '</div>' +
      '<label class="rx-field"><span>Reason for rejection</span><textarea id="rejectReason" rows="4" placeholder="Explain what\'s wrong so the customer can fix it"></textarea></label>' +
      '<div class="rx-form-foot"><button type="button" class="sf-btn" data-act="cancel">Cancel</button>' +
      '<button type="submit" class="pk-btn" id="rejectSend">Reject &amp; notify customer</button></div></form>';
  }

  async function sendReject() {
    var reason = $('rejectReason').value.trim();
    if (!reason) { showToast('Please give a reason for rejection.', true); return; }
    var btn = $('rejectSend');
    btn.disabled = true;
    btn.textContent = 'Rejecting…';
    try {
      await Pellor.post('/rx-requests/' + encodeURIComponent(rejecting.id) + '/review', { approved: false, rejection_reason: reason });
    } catch (e) {
      console.warn('rx review: reject', e);
      showToast((e && e.message) || 'Could not reject. Please try again.', true);
      btn.disabled = false;
      btn.textContent = 'Reject & notify customer';
      return;
    }
    showToast('Prescription rejected and customer notified.');
    rejecting = null;
    await reloadKeepingBook();
  }

  // ---- approve form ----
  var issuePicker = null;
  var expiryPicker = null;
  var expiryOptions = null;

  function renderApproveForm() {
    var one = offered.length === 1;
    $('bookRight').innerHTML = '<form class="rx-form" id="approveForm" novalidate><div><h3>Approve prescription</h3>' +
      '<p class="rx-hint">This is what keeps the same physical prescription from being reused elsewhere — a repeat submission that matches patient, doctor, clinic and issue date on file will be checked against what\'s already been dispensed.</p></div>' +
      '<div class="rx-banner error" id="approveError" hidden></div><div class="rx-banner info" id="approveMatch" hidden></div>' +
      '<label class="rx-field"><span>Patient name</span><input type="text" id="apPatient" placeholder="Full name on the prescription"></label>' +
      '<label class="rx-field"><span>Doctor name</span><input type="text" id="apDoctor" placeholder="Prescribing doctor"></label>' +
      '<label class="rx-field"><span>Clinic / facility name</span><input type="text" id="apClinic" placeholder="Where it was issued"></label>' +
      '<div class="rx-row2"><div class="rx-field"><span>Issue date</span><button type="button" class="sf-btn rx-date" id="apIssue"></button></div>' +
      '<div class="rx-field"><span>Expiration date</span><button type="button" class="sf-btn rx-date" id="apExpiry"></button></div></div>' +
      '<p class="rx-hint"><b>' + (one ? 'Medicine on this prescription' : 'Medicines on this prescription — uncheck any this paper doesn\'t cover') + '</b></p>' +
      offered.map(function (l) {
        var id = esc(l.id);
        var q = esc(l.requested_quantity);
        return '<div class="rx-offer" data-offer="' + id + '"><label class="rx-offer-head"><input type="checkbox" data-f="use" checked>' +
          '<span>' + esc(R.medicineName(l)) + ' (requested × ' + q + ')</span></label>' +
          '<div class="rx-row2"><label class="rx-field"><span>Qty prescribed</span><input type="number" min="1" step="1" data-f="prescribed" value="' + q + '"></label>' +
          '<label class="rx-field"><span>Dispense now</span><input type="number" min="1" step="1" data-f="dispense" value="' + q + '"></label></div>' +
          '<label class="rx-field"><span>How to use (dosage instructions)</span><input type="text" data-f="dosage" placeholder="e.g. 1 tablet, three times daily after meals, for 7 days"></label></div>';
      }).join('') +
      '<p class="rx-hint"><b>Other medicines on this paper (optional)</b></p><div id="apOthers"></div>' +
      '<button type="button" class="sf-btn" data-act="add-other"><i class="ph ph-plus"></i>Add another medicine</button>' +
      '<div class="rx-form-foot"><button type="button" class="sf-btn" data-act="cancel">Cancel</button>' +
      '<button type="submit" class="pk-btn" id="approveSend">Approve &amp; dispense</button></div></form>';
    issuePicker = PellorChrome.datePicker($('apIssue'), {
      placeholder: 'Select date', jump: true,
      onChange: function (v) {
        expiryOptions.min = v;
        var exp = expiryPicker.get();
        if (exp && v && v > exp) expiryPicker.set('');
      },
    });
    expiryOptions = { placeholder: 'Select date', jump: true, min: '' };
    expiryPicker = PellorChrome.datePicker($('apExpiry'), expiryOptions);
  }

  function addOtherRow() {
    var row = document.createElement('div');
    row.className = 'rx-other';
    row.innerHTML = '<label class="rx-field"><span>Medicine name</span><input type="text" data-f="name"></label>' +
      '<label class="rx-field"><span>Qty</span><input type="number" min="1" step="1" data-f="qty"></label>' +
      '<button type="button" class="sf-x" data-act="remove-other" aria-label="Remove"><i class="ph ph-trash"></i></button>';
    $('apOthers').appendChild(row);
    row.querySelector('[data-f="name"]').focus();
  }

  function wholeAbove0(text) {
    var s = String(text).trim();
    if (!/^\d+$/.test(s)) return null;
    var n = Number(s);
    return n > 0 ? n : null;
  }

  async function sendApprove() {
    var err = $('approveError');
    var match = $('approveMatch');
    err.hidden = true;
    match.hidden = true;
    var patient = $('apPatient').value.trim();
    var doctor = $('apDoctor').value.trim();
    var clinic = $('apClinic').value.trim();
    var issue = issuePicker.get();
    var expiry = expiryPicker.get();
    var chosen = [];
    var quantitiesOk = true;
    Array.prototype.forEach.call(document.querySelectorAll('#approveForm [data-offer]'), function (box) {
      if (!box.querySelector('[data-f="use"]').checked) return;
      var prescribed = wholeAbove0(box.querySelector('[data-f="prescribed"]').value);
      var dispense = wholeAbove0(box.querySelector('[data-f="dispense"]').value);
      if (!prescribed || !dispense) quantitiesOk = false;
      var note = box.querySelector('[data-f="dosage"]').value.trim();
      chosen.push({ request_id: box.getAttribute('data-offer'), quantity_prescribed: prescribed, dispense_quantity: dispense, dosage_note: note || null });
    });
    if (!patient || !doctor || !clinic || !issue || !expiry || !chosen.length || !quantitiesOk) {
      showToast('Please fill in every required field for at least one checked medicine.', true);
      return;
    }
    if (chosen.some(function (c) { return c.dispense_quantity > c.quantity_prescribed; })) {
      err.textContent = 'Dispense quantity can\'t exceed the prescribed quantity.';
      err.hidden = false;
      return;
    }
    var others = [];
    Array.prototype.forEach.call(document.querySelectorAll('#apOthers .rx-other'), function (row) {
      var name = row.querySelector('[data-f="name"]').value.trim();
      var qty = wholeAbove0(row.querySelector('[data-f="qty"]').value);
      if (name && qty) others.push({ medicine_name: name, quantity_prescribed: qty });
    });
    var btn = $('approveSend');
    btn.disabled = true;
    btn.textContent = 'Approving…';
    var ans;
    try {
      ans = await Pellor.post('/rx-requests/review-batch', {
        patient_name: patient, doctor_name: doctor, clinic_name: clinic, issue_date: issue, expiration_date: expiry,
        lines: chosen, other_medicine_lines: others,
      });
    } catch (e) {
      console.warn('rx review: approve', e);
      err.textContent = (e && e.message) || 'Could not approve. Please try again.';
      err.hidden = false;
      btn.disabled = false;
      btn.textContent = 'Approve & dispense';
      return;
    }
    if (ans && ans.matched_existing_prescription && ans.prescription) {
      match.textContent = 'Matches an existing prescription on file. Dispensed so far — ' + R.list(ans.prescription.lines).map(function (pl) {
        return pl.medicine_name + ': ' + pl.quantity_dispensed + ' of ' + pl.quantity_prescribed;
      }).join(' · ');
      match.hidden = false;
      await new Promise(function (resolve) { setTimeout(resolve, MATCH_BANNER_MS); });
    }
    showToast(chosen.length > 1 ? 'Prescription approved and dispensed for ' + chosen.length + ' medicines.' : 'Prescription approved and dispensed.');
    offered = [];
    await reloadKeepingBook();
  }

  // ======================================================================
  // Support, messages, the photo viewer
  // ======================================================================
  function openDialog(id) { $(id).classList.add('open'); }
  function closeDialog(id) {
    $(id).classList.remove('open');
    if (id === 'viewerDialog') { $('viewerImg').classList.remove('zoomed'); $('viewerImg').removeAttribute('src'); viewerUrl = ''; }
  }

  function openSupport() {
    var b = currentBatch();
    if (!b) return;
    $('supportSubject').value = 'Help reading a prescription — ' + R.medicineName(b.lines[0]);
    $('supportBody').value = '';
    openDialog('supportDialog');
  }

  async function sendSupport() {
    var b = currentBatch();
    var subject = $('supportSubject').value.trim();
    if (!subject) { showToast('Please add a subject.', true); return; }
    if (!b) return;
    var btn = $('supportSend');
    btn.disabled = true;
    btn.textContent = 'Sending…';
    try {
      await Pellor.post(pharmacyPath('/support/tickets'), {
        category: 'prescription_help', subject: subject,
        body: $('supportBody').value.trim() || 'I\'m having trouble reading this prescription — can you take a look?',
        rx_request_id: b.lines[0].id,
      });
      closeDialog('supportDialog');
      showToast('Sent to Pellor Support — we\'ll reply shortly.');
    } catch (e) {
      console.warn('rx review: support', e);
      showToast((e && e.message) || 'Could not send. Please try again.', true);
    } finally {
      btn.disabled = false;
      btn.textContent = 'Send to Pellor Support';
    }
  }

  async function messageCustomer() {
    var b = currentBatch();
    var cid = b && b.lines[0].customer_id;
    if (!cid) return;
    try {
      var thread = await Pellor.post(pharmacyPath('/chat/threads/with-customer/' + encodeURIComponent(cid)), {});
      location.href = 'messages.html?open=' + encodeURIComponent(thread && thread.id != null ? thread.id : '');
    } catch (e) {
      console.warn('rx review: message', e);
      showToast((e && e.message) || 'Could not start a conversation with this customer.', true);
    }
  }

  function openViewer(url, title) {
    viewerUrl = url;
    $('viewerTitle').textContent = title || 'Prescription photo';
    $('viewerImg').classList.remove('zoomed');
    $('viewerImg').src = url;
    openDialog('viewerDialog');
  }

  // The extension from the file's own type when it is one we know, else from its address.
  var KNOWN_EXT = { pdf: 'pdf', png: 'png', jpeg: 'jpg', jpg: 'jpg' };
  function extensionFor(type, url) {
    var sub = String(type || '').split(';')[0].split('/')[1] || '';
    if (KNOWN_EXT[sub.toLowerCase()]) return KNOWN_EXT[sub.toLowerCase()];
    if (/\.pdf(\?|#|$)/i.test(url)) return 'pdf';
    return 'jpg';
  }

  async function downloadPhoto() {
    var url = viewerUrl;
    if (!/^https?:\/\//i.test(url)) { showToast('Could not download the file.', true); return; }
    try {
      var res = await fetch(url);
      if (!res.ok) throw new Error('status ' + res.status);
      var blob = await res.blob();
      var href = URL.createObjectURL(blob);
      var a = document.createElement('a');
      a.href = href;
      a.download = 'prescription_' + Date.now() + '.' + extensionFor(blob.type, url);
      document.body.appendChild(a);
      a.click();
      a.remove();
      setTimeout(function () { URL.revokeObjectURL(href); }, 4000);
    } catch (e) {
      console.warn('rx review: download', e);
      showToast('Could not download the file.', true);
    }
  }

  // ======================================================================
  // Wiring
  // ======================================================================
  $('statusTabs').addEventListener('click', function (ev) {
    var b = ev.target.closest('[data-tab]');
    if (!b) return;
    tab = b.getAttribute('data-tab');
    renderView();
  });
  $('rxSearch').addEventListener('input', function () { term = $('rxSearch').value.trim(); renderView(); });
  $('backToFolders').addEventListener('click', function () { view = 'folders'; customerId = null; renderView(); });
  $('rxGrid').addEventListener('click', function (ev) {
    var f = ev.target.closest('[data-folder]');
    if (f) { view = 'customer'; customerId = f.getAttribute('data-folder'); tab = 'all'; renderView(); return; }
    var b = ev.target.closest('[data-batch]');
    if (b) openBook(b.getAttribute('data-batch'));
  });

  $('bookClose').addEventListener('click', closeBook);
  $('supportBtn').addEventListener('click', openSupport);
  $('bookWrap').addEventListener('click', function (ev) { if (ev.target === $('bookWrap')) closeBook(); });
  $('bookLeft').addEventListener('click', function (ev) {
    var photo = ev.target.closest('[data-photo-at]');
    if (photo) {
      var at = Number(photo.getAttribute('data-photo-at'));
      var b = currentBatch();
      openViewer(R.photosOf(b.lines[0])[at], 'Prescription photo ' + (at + 1));
      return;
    }
    var act = ev.target.closest('[data-act]');
    if (!act) return;
    var what = act.getAttribute('data-act');
    if (what === 'message') { messageCustomer(); return; }
    var batch = currentBatch();
    if (!batch) return;
    if (what === 'reject') {
      var id = act.getAttribute('data-line');
      rejecting = batch.lines.filter(function (l) { return String(l.id) === id; })[0] || null;
      offered = [];
      renderBook();
      turnPage();
      $('rejectReason').focus();
    } else if (what === 'approve') {
      rejecting = null;
      offered = batch.lines.filter(function (l) { return l.status === 'pending'; });
      renderBook();
      turnPage();
    }
  });
  $('bookRight').addEventListener('click', function (ev) {
    var reason = ev.target.closest('[data-reason]');
    if (reason) { $('rejectReason').value = reason.getAttribute('data-reason'); return; }
    var act = ev.target.closest('[data-act]');
    if (!act) return;
    var what = act.getAttribute('data-act');
    if (what === 'cancel') { rejecting = null; offered = []; PellorChrome.closeCalendar(); renderBook(); }
    else if (what === 'add-other') addOtherRow();
    else if (what === 'remove-other') act.closest('.rx-other').remove();
  });
  $('bookRight').addEventListener('submit', function (ev) {
    ev.preventDefault();
    if (ev.target.id === 'rejectForm') sendReject();
    else if (ev.target.id === 'approveForm') sendApprove();
  });

  $('supportForm').addEventListener('submit', function (ev) { ev.preventDefault(); sendSupport(); });
  $('viewerImg').addEventListener('click', function () { $('viewerImg').classList.toggle('zoomed'); });
  $('viewerDownload').addEventListener('click', downloadPhoto);
  ['supportDialog', 'viewerDialog'].forEach(function (id) {
    var dlg = $(id);
    dlg.addEventListener('click', function (ev) {
      if (ev.target === dlg || ev.target.closest('[data-close]')) closeDialog(id);
    });
  });

  document.addEventListener('keydown', function (ev) {
    if (ev.key !== 'Escape') return;
    if (document.querySelector('.pk-cal')) { PellorChrome.closeCalendar(); return; }
    closeDialog('supportDialog');
    closeDialog('viewerDialog');
    closeBook();
  });

  // ======================================================================
  // Start
  // ======================================================================
  function showFlash() {
    var text = null;
    try { text = sessionStorage.getItem(FLASH_KEY); } catch (e) { text = null; }
    if (!text) return;
    try { sessionStorage.removeItem(FLASH_KEY); } catch (e) { /* storage off */ }
    setTimeout(function () { showToast(text); }, 200);
  }

  showFlash();
  window.__rxReviewReady = load();
})();
