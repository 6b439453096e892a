/*
 * Tovaline: the patient's care record that pharmacies keep together, opened
 * only with the patient's consent (a code sent to the patient by SMS unlocks
 * a time-limited grant). One global, `Tovaline`, with one member:
 *   Tovaline.open()        a fresh lookup
 *   Tovaline.open(phone)   looks the phone up at once
 * The markup (and css/tovaline.css, when the page has not linked it) is added
 * on the first call only. Needs js/api.js first; uses the page's toast
 * (window.showToast) and PellorChrome's choice menu when the page has them.
 *
 * The record does not outlive its grant on this computer: when the session
 * ends (Close, the deadline, a refusal, the page left) no answer under the
 * grant is mirrored any more, and its saved read copies are overwritten
 * empty in the desktop's store (and a Pharmacy Server's shared copy) and
 * dropped from the service worker's cache, once more after the reads still
 * on their way have landed (Pellor.purgeGrant). The grant stays noted from
 * its unlock until its copies are gone (Pellor.noteOpenGrant), so the start
 * of any page empties what a crash or a closed window left.
 */
(function () {
  'use strict';

  var SAVE_MS = 700;
  var OPEN_MS = 380;
  var CLOSE_MS = 550;
  var DEFAULT_GRANT_MS = 30 * 60000;
  var TOAST_MS = 3200;

  var REASONS = [
    { value: 'view_only', label: 'View only', color: 'var(--forest-mid, #2a5a52)' },
    { value: 'new_visit', label: 'New visit', color: 'var(--green, #1f9254)' },
    { value: 'follow_up', label: 'Follow-up', color: 'var(--blue-accent, #1d5fd6)' },
    { value: 'refill', label: 'Refill', color: 'var(--amber, #c88a2c)' },
    { value: 'counselling', label: 'Counselling', color: 'var(--violet, #8b5cf6)' },
  ];
  var FIELDS = [
    { key: 'pharmacist_notes', label: 'Pharmacist notes', placeholder: 'Observations, symptoms, history taken...' },
    { key: 'pharmaceutical_assessment', label: 'Pharmaceutical assessment', placeholder: 'Clinical assessment...' },
    { key: 'counselling', label: 'Counselling', placeholder: 'What was discussed with the patient...' },
    { key: 'follow_up_plan', label: 'Follow-up plan', placeholder: 'Next steps, when to return...' },
  ];
  var SOURCES = { customer_self_logged: 'Logged by patient', pos_note: 'From in-store visit' };
  var NOTE_COLOURS = { yellow: '#fff6c9', pink: '#ffe1ef', blue: '#dbeefe' };
  var SYMPTOMS = ['Headache', 'Fever', 'Cough', 'Cold', 'Sore throat', 'Runny nose', 'Nasal congestion', 'Nausea', 'Vomiting', 'Diarrhea',
    'Constipation', 'Stomach pain', 'Abdominal cramps', 'Bloating', 'Heartburn', 'Indigestion', 'Loss of appetite', 'Fatigue', 'Dizziness',
    'Fainting', 'Insomnia', 'Drowsiness', 'Anxiety', 'Muscle pain', 'Joint pain', 'Back pain', 'Chest pain', 'Shortness of breath', 'Wheezing',
    'Palpitations', 'High blood pressure', 'Low blood pressure', 'Rash', 'Itching', 'Hives', 'Dry skin', 'Swelling', 'Bruising',
    'Allergic reaction', 'Sneezing', 'Watery eyes', 'Red eyes', 'Ear pain', 'Toothache', 'Mouth ulcer', 'Sore gums', 'Dehydration',
    'Weight loss', 'Weight gain', 'Frequent urination', 'Burning urination', 'Menstrual cramps', 'Irregular periods', 'Anemia',
    'Diabetes symptoms', 'High blood sugar', 'Low blood sugar', 'Numbness', 'Tingling', 'Tremors', 'Chills', 'Night sweats',
    'Sinus pressure', 'Difficulty swallowing', 'Hoarseness', 'Hair loss'];

  var PERSON_SVG = '<svg viewBox="0 0 24 24" aria-hidden="true"><circle cx="12" cy="8" r="4.2" fill="currentColor"/><path d="M3.5 21c.8-4.4 4.3-7 8.5-7s7.7 2.6 8.5 7z" fill="currentColor"/></svg>';

  var mounted = false;
  var pharmacyId = null;
  var flow = { lookup: null, reason: null, resendAt: 0, resendTimer: null };
  var session = null; // { grant, identity, snapshot, visits, notes, timer, ended, deadline, reads, ui }
  var viewerUrl = null;
  var saveTimers = {};

  function esc(v) { return Pellor.escapeHtml(v); }
  function $(id) { return document.getElementById(id); }
  function list(v) { return Array.isArray(v) ? v.filter(function (x) { return x && typeof x === 'object'; }) : []; }
  function toDate(iso) { var d = iso ? new Date(iso) : null; return d && !isNaN(d.getTime()) ? d : null; }
  function fmtDay(iso) {
    var d = toDate(iso);
    return d ? Pellor.fmtDay(d) : '';
  }
  function fmtDayTime(iso) {
    var d = toDate(iso);
    if (!d) return '';
    return d.toLocaleDateString('en-GB', { day: 'numeric', month: 'short' }) + ', ' + d.toLocaleTimeString('en-GB', { hour: '2-digit', minute: '2-digit' });
  }
  function grantPath(rest) { return '/tovaline/' + encodeURIComponent(session.grant.id) + rest; }
  // A read of the record; the end of the session waits for it to land before its last clean-up.
  function readRecord(rest) {
    var answer = Pellor.get(grantPath(rest));
    session.reads.push(answer.then(function () {}, function () {}));
    return answer;
  }

  function say(message, isError) {
    if (typeof window.showToast === 'function') { window.showToast(message, !!isError); return; }
    var el = $('toast');
    if (!el) { window.alert(message); return; }
    el.textContent = message;
    el.classList.toggle('error', !!isError);
    el.classList.add('show');
    clearTimeout(say.timer);
    say.timer = setTimeout(function () { el.classList.remove('show'); }, TOAST_MS);
  }
  function messageOf(e, fallback) { return (e && e.message) || fallback; }

  // ======================================================================
  // Markup
  // ======================================================================
  function mount() {
    if (mounted) return;
    mounted = true;
    var linked = Array.prototype.some.call(document.querySelectorAll('link[rel="stylesheet"]'), function (l) {
      return /(^|\/)css\/tovaline\.css(\?|$)/.test(l.getAttribute('href') || '');
    });
    if (!linked) {
      var link = document.createElement('link');
      link.rel = 'stylesheet';
      link.href = 'css/tovaline.css';
      document.head.appendChild(link);
    }
    var root = document.createElement('div');
    root.id = 'tovRoot';
    root.innerHTML =
      '<div class="tov-dlg" id="tovDlg" role="dialog" aria-modal="true" aria-labelledby="tovStepTitle"><div class="tov-card" id="tovCard">' +
        '<button type="button" class="tov-x" id="tovDlgClose" aria-label="Close">×</button><div id="tovStep"></div></div></div>' +
      '<div class="tov-scrim" id="tovScrim"></div>' +
      '<div class="tov-record" id="tovRecord" role="dialog" aria-modal="true" aria-label="Tovaline">' +
        '<aside class="tov-pane tov-left" id="tovLeft"></aside><section class="tov-pane tov-right" id="tovRight"></section></div>' +
      '<div class="tov-viewer" id="tovViewer" role="dialog" aria-modal="true" aria-labelledby="tovViewerTitle"><div class="tov-viewer-card">' +
        '<div class="tov-viewer-head"><b id="tovViewerTitle">Attachment</b><button type="button" class="tov-x" id="tovViewerClose" aria-label="Close">×</button></div>' +
        '<div class="tov-viewer-body" id="tovViewerBody"></div></div></div>' +
      '<div class="tov-suggest" id="tovSuggest" role="listbox" hidden></div>';
    document.body.appendChild(root);
    wire();
  }

  function showDialog() { $('tovDlg').classList.add('open'); $('tovCard').classList.remove('tov-grow'); }
  function closeDialog() {
    $('tovDlg').classList.remove('open');
    clearInterval(flow.resendTimer);
    flow.resendTimer = null;
  }

  // ======================================================================
  // Steps before the record: lookup, non-member, consent, code
  // ======================================================================
  function stepLookup(phone) {
    $('tovStep').innerHTML = '<h3 id="tovStepTitle">Open Tovaline</h3><p class="tov-sub">Look up a patient by phone number to view or add to their care record.</p>' +
      '<label class="tov-field"><span>Patient phone number</span><input type="tel" id="tovPhone" placeholder="e.g. 0712 345 678" autocomplete="off"></label>' +
      '<p class="tov-error" id="tovLookupError" hidden></p>' +
      '<button type="button" class="tov-btn tov-primary" id="tovLookupBtn">Look up patient</button>';
    $('tovPhone').value = phone || '';
    setTimeout(function () { if ($('tovPhone')) $('tovPhone').focus(); }, 0);
  }

  async function runLookup() {
    var input = $('tovPhone');
    var btn = $('tovLookupBtn');
    if (!input || btn.disabled) return;
    var phone = input.value.trim();
    if (!phone) return;
    btn.disabled = true;
    $('tovLookupError').hidden = true;
    var ans;
    try {
      ans = await Pellor.post('/pharmacies/' + encodeURIComponent(pharmacyId) + '/tovaline/lookup', { phone: phone });
    } catch (e) {
      if (!$('tovLookupError')) return;
      $('tovLookupError').textContent = messageOf(e, 'No record found for this phone number.');
      $('tovLookupError').hidden = false;
      btn.disabled = false;
      return;
    }
    flow.lookup = ans || {};
    if (flow.lookup.kind === 'member') stepConsent(); else stepNonMember();
  }

  function stepNonMember() {
    var l = flow.lookup;
    var n = Number(l.walkin_sale_count) || 0;
    $('tovStep').innerHTML = '<h3 id="tovStepTitle">Not an Pellor member</h3><p class="tov-sub">No Tovaline exists for this number yet -- only registered Pellor patients have one.</p>' +
      '<div class="tov-who"><b>' + esc(l.name || 'Unnamed customer') + '</b><span>' + esc(l.phone || '') + '</span>' +
      (n > 0 ? '<span>' + esc(n + ' walk-in purchase' + (n === 1 ? '' : 's') + ' on file at this pharmacy') + '</span>' : '') + '</div>' +
      '<button type="button" class="tov-btn" id="tovAgain">Search a different number</button>';
  }

  function stepConsent() {
    var l = flow.lookup;
    flow.reason = null;
    $('tovStep').innerHTML = '<h3 id="tovStepTitle">Patient authorization required</h3>' +
      '<p class="tov-sub"><b>' + esc(l.full_name) + '</b> (' + esc(l.masked_phone) + ') will receive an SMS code. They must share it with you to unlock their Tovaline.</p>' +
      '<div class="tov-field"><span>Reason for access</span><div class="tov-reasons" id="tovReasons">' + REASONS.map(function (r) {
        return '<button type="button" class="tov-reason" data-reason="' + r.value + '" style="--tov-reason:' + r.color + '" aria-pressed="false">' + r.label + '</button>';
      }).join('') + '</div></div>' +
      '<p class="tov-error" id="tovSendError" hidden></p>' +
      '<button type="button" class="tov-btn tov-primary" id="tovSendBtn" disabled>Send code</button>';
  }

  async function sendCode(fromResend) {
    var btn = fromResend ? $('tovResend') : $('tovSendBtn');
    if (!btn || !flow.reason) return;
    btn.disabled = true;
    var errEl = fromResend ? $('tovCodeError') : $('tovSendError');
    if (errEl) errEl.hidden = true;
    var ans;
    try {
      ans = await Pellor.post('/pharmacies/' + encodeURIComponent(pharmacyId) + '/tovaline/otp/send', { patient_user_id: flow.lookup.patient_user_id, reason: flow.reason });
    } catch (e) {
      if (errEl) { errEl.textContent = messageOf(e, 'Could not send the code.'); errEl.hidden = false; }
      btn.disabled = false;
      return;
    }
    var wait = Number(ans && ans.resend_in);
    flow.resendAt = Date.now() + (isFinite(wait) && wait > 0 ? wait * 1000 : 0);
    if (fromResend) { tickResend(); return; }
    stepCode();
  }

  function stepCode() {
    var l = flow.lookup;
    var boxes = '';
    for (var i = 0; i < 6; i++) boxes += '<input type="text" inputmode="numeric" maxlength="1" class="tov-digit" data-i="' + i + '" aria-label="Digit ' + (i + 1) + '" autocomplete="one-time-code">';
    $('tovStep').innerHTML = '<h3 id="tovStepTitle">Enter the code</h3>' +
      '<p class="tov-sub">Ask ' + esc(l.full_name) + ' for the 6-digit code just sent to ' + esc(l.masked_phone) + '.</p>' +
      '<div class="tov-digits" id="tovDigits">' + boxes + '</div>' +
      '<p class="tov-error" id="tovCodeError" hidden></p>' +
      '<button type="button" class="tov-btn tov-primary" id="tovUnlock" disabled>Unlock Tovaline</button>' +
      '<div class="tov-resend"><span id="tovResendHint"></span><button type="button" class="tov-link" id="tovResend" disabled>Resend code</button></div>';
    digits()[0].focus();
    clearInterval(flow.resendTimer);
    flow.resendTimer = setInterval(tickResend, 500);
    tickResend();
  }

  function tickResend() {
    var hint = $('tovResendHint');
    if (!hint) { clearInterval(flow.resendTimer); return; }
    var left = Math.ceil((flow.resendAt - Date.now()) / 1000);
    if (left > 0) {
      hint.textContent = 'Resend available in ' + left + 's';
      hint.hidden = false;
      $('tovResend').disabled = true;
    } else {
      hint.hidden = true;
      $('tovResend').disabled = false;
    }
  }

  function digits() { return Array.prototype.slice.call(document.querySelectorAll('#tovDigits .tov-digit')); }
  function codeOf() { return digits().map(function (d) { return d.value; }).join(''); }
  function paintUnlock() { var b = $('tovUnlock'); if (b) b.disabled = !/^\d{6}$/.test(codeOf()); }

  async function verify() {
    var btn = $('tovUnlock');
    var code = codeOf();
    if (!btn || btn.disabled || !/^\d{6}$/.test(code)) return;
    btn.disabled = true;
    $('tovCodeError').hidden = true;
    var grant;
    try {
      grant = await Pellor.post('/pharmacies/' + encodeURIComponent(pharmacyId) + '/tovaline/otp/verify', { patient_user_id: flow.lookup.patient_user_id, code: code });
    } catch (e) {
      if (!$('tovCodeError')) return;
      $('tovCodeError').textContent = messageOf(e, 'That code is not correct.');
      $('tovCodeError').hidden = false;
      var box = $('tovDigits');
      box.classList.remove('tov-shake');
      void box.offsetWidth;
      box.classList.add('tov-shake');
      digits().forEach(function (d) { d.value = ''; });
      digits()[0].focus();
      paintUnlock();
      return;
    }
    // The length of the grant, counted on this computer's clock: the two clocks may differ.
    var length = Date.parse(grant && grant.expires_at) - Date.parse(grant && grant.granted_at);
    if (!(length > 0)) length = DEFAULT_GRANT_MS;
    openRecord({ id: grant.id, granted_at: grant.granted_at, expires_at: grant.expires_at }, Date.now() + length);
  }

  // ======================================================================
  // The record
  // ======================================================================
  function openRecord(grant, deadline) {
    clearInterval(flow.resendTimer);
    session = { grant: grant, identity: null, snapshot: null, visits: [], notes: [], timer: null, ended: false, deadline: deadline, reads: [],
      ui: { expanded: {}, openVisits: {}, collapsed: false, audit: false, noteForm: false, finalizing: false, addendumFor: null, noteColor: 'pink' } };
    Pellor.noteOpenGrant(grant.id);
    document.body.classList.add('tov-open');
    $('tovCard').classList.add('tov-grow');
    $('tovScrim').classList.add('open');
    setTimeout(function () {
      closeDialog();
      $('tovScrim').classList.remove('open');
      var rec = $('tovRecord');
      rec.classList.remove('closing');
      rec.classList.add('open', 'loading');
      renderLeft();
      renderRight();
      // The clock runs from the unlock, whether or not the record could be read.
      startTimer();
      loadRecord();
    }, OPEN_MS);
  }

  async function loadRecord() {
    var s = session;
    try {
      var got = await Promise.all(['/identity', '/snapshot', '/visits', '/sticky-notes'].map(readRecord));
      if (session !== s) return;
      s.identity = got[0] || {};
      s.snapshot = got[1] || {};
      s.visits = list(got[2]);
      s.notes = list(got[3]);
      $('tovRecord').classList.remove('loading');
      renderLeft();
      renderRight();
    } catch (e) {
      if (session !== s) return;
      say(messageOf(e, 'Could not load this Tovaline.'), true);
      if (e && e.status === 403) endSession();
    }
  }

  function startTimer() {
    clearInterval(session.timer);
    session.timer = setInterval(tick, 1000);
    tick();
  }

  function tick() {
    if (!session) return;
    var left = Math.max(0, Math.round((session.deadline - Date.now()) / 1000));
    var el = $('tovClock');
    if (el) {
      el.textContent = Math.floor(left / 60) + ':' + String(left % 60).padStart(2, '0');
      el.classList.toggle('tov-pulse', left <= 120 && left >= 1);
    }
    if (left <= 0) endSession();
  }

  // The deadline or a refusal: the session is over on this computer.
  function endSession() {
    if (!session || session.ended) return;
    session.ended = true;
    say('This Tovaline session has ended.', true);
    closeRecord();
  }

  // Close and Close Tovaline: the service is told (queued when away), whatever it answers.
  function closeByUser() {
    if (!session) return;
    var id = session.grant.id;
    session.ended = true;
    write('POST', '/tovaline/' + encodeURIComponent(id) + '/close', {}, 'tovaline_grant', 'Tovaline session closed', function () {
      return { id: id, closed: true, _optimistic: true };
    }).catch(function () { /* the grant ends on its own anyway */ });
    closeRecord();
  }

  function closeRecord() {
    var s = session;
    if (!s) return;
    clearInterval(s.timer);
    Object.keys(saveTimers).forEach(function (k) { clearTimeout(saveTimers[k]); });
    saveTimers = {};
    closeViewer();
    hideSuggest();
    var rec = $('tovRecord');
    rec.classList.add('closing');
    Pellor.purgeGrant(s.grant.id, s.reads);
    session = null;
    setTimeout(function () {
      if (session) return;
      rec.classList.remove('open', 'closing', 'loading');
      $('tovLeft').innerHTML = '';
      $('tovRight').innerHTML = '';
      document.body.classList.remove('tov-open');
    }, CLOSE_MS);
  }

  // A write inside the record: queued when the service cannot be reached. One
  // that names a record still waiting in the queue goes straight behind it.
  function write(method, path, body, kind, describe, optimistic) {
    var opts = { body: body, method: method, queueableOffline: true, entityKind: kind, describe: describe, optimisticResponse: optimistic };
    var Q = window.PellorQueue;
    if (/local-[0-9a-zA-Z-]+/.test(path) && Q && typeof Q.enqueue === 'function') {
      return Q.enqueue({ method: method, path: path, body: body, describe: describe, optimisticResponse: optimistic, entityKind: kind });
    }
    return Pellor.request(path, opts);
  }
  // A refusal inside the record means the grant is over.
  function failed(e, fallback) {
    say(messageOf(e, fallback), true);
    if (e && e.status === 403) endSession();
  }

  // ---- left pane ----
  function renderLeft() {
    var s = session;
    if (!s) return;
    var pane = $('tovLeft');
    pane.classList.toggle('collapsed', s.ui.collapsed);
    var toggle = '<button type="button" class="tov-toggle" data-act="collapse" aria-label="' + (s.ui.collapsed ? 'Expand' : 'Collapse') + '">' + (s.ui.collapsed ? '›' : '\u2039') + '</button>';
    if (s.ui.collapsed) { pane.innerHTML = toggle; return; }
    if (!s.identity) {
      pane.innerHTML = toggle + '<div class="tov-shimmer tall"></div><div class="tov-shimmer"></div><div class="tov-shimmer"></div>' +
        '<div class="tov-session"><span>Session</span><b id="tovClock"></b></div>';
      return;
    }
    var id = s.identity;
    var snap = s.snapshot || {};
    var photo = /^(https?:|data:image\/)/i.test(String(id.profile_photo_url || '')) ? '<img alt="" src="' + esc(id.profile_photo_url) + '">' : PERSON_SVG;
    var dob = fmtDay(id.date_of_birth) || 'DOB unknown';
    var html = toggle + '<div class="tov-id"><div class="tov-photo" id="tovPhoto">' + photo + '</div><div><h2>' + esc(id.full_name) + '</h2>' +
      '<p>' + esc(dob + (id.gender ? ' · ' + id.gender : '')) + '</p><p>' + esc(id.phone || '') + '</p></div></div>';

    html += '<h4>Health snapshot</h4>';
    var chips = '';
    if (snap.allergies) chips += '<span class="tov-chip warn">⚠ ' + esc(snap.allergies) + '</span>';
    if (snap.chronic_conditions) chips += '<span class="tov-chip">' + esc(snap.chronic_conditions) + '</span>';
    html += chips ? '<div class="tov-chips">' + chips + '</div>' : '<p class="tov-muted">No allergies or chronic conditions on file.</p>';
    if (snap.blood_group) html += '<p>Blood group: ' + esc(snap.blood_group) + '</p>';
    var wh = [];
    if (snap.body_weight_kg != null && snap.body_weight_kg !== '') wh.push('Weight: ' + esc(snap.body_weight_kg) + ' kg');
    if (snap.height_cm != null && snap.height_cm !== '') wh.push('Height: ' + esc(snap.height_cm) + ' cm');
    if (wh.length) html += '<p>' + wh.join(' · ') + '</p>';
    if (snap.emergency_contact_name || snap.emergency_contact_phone) {
      html += '<p>Emergency contact: ' + esc(snap.emergency_contact_name || 'Unnamed') + (snap.emergency_contact_phone ? ' — ' + esc(snap.emergency_contact_phone) : '') + '</p>';
    }

    html += '<h4>Current medicines</h4>';
    var events = list(snap.current_medicines);
    if (!events.length) html += '<p class="tov-muted">Nothing dispensed in the last 30 days.</p>';
    var lastDay = null;
    events.forEach(function (ev, ei) {
      var day = fmtDay(ev.dispensed_at);
      if (day !== lastDay) { html += '<div class="tov-sep"><span>' + esc(day) + '</span></div>'; lastDay = day; }
      html += '<div class="tov-event">' + list(ev.medicines).map(function (m, mi) {
        var key = ei + ':' + mi;
        var open = !!s.ui.expanded[key];
        var pill = '<button type="button" class="tov-pill' + (open ? ' open' : '') + '" data-med="' + key + '"><b>' + esc(m.medicine_name) + '</b>' +
          (m.generic_name ? ' <span>' + esc(m.generic_name) + '</span>' : '') + ' ×' + esc(m.quantity) + '</button>';
        if (!open) return pill;
        var about = s.notes.filter(function (n) { return n.medicine_id != null && m.medicine_id != null && String(n.medicine_id) === String(m.medicine_id); });
        return pill + '<div class="tov-med-more"><p>Form ' + esc(m.dosage_form || '') + '</p><p>' + esc(m.description || 'No description on file for this medicine.') + '</p>' +
          '<p><span class="tov-tag">' + (ev.source === 'pos_sale' ? 'In-store' : 'App order') + '</span> · ' + esc(ev.pharmacy_name || 'Unknown pharmacy') + '</p>' +
          about.map(function (n) {
            return '<div class="tov-med-note" data-note="' + esc(n.id) + '"><b>' + esc(sourceLabel(n) + (n.author_name ? ' · ' + n.author_name : '')) + '</b><p>' + esc(n.body) + '</p></div>';
          }).join('') + '</div>';
      }).join('') + '</div>';
    });

    html += '<div class="tov-session"><span>Session</span><b id="tovClock"></b></div>' +
      '<div class="tov-quick"><button type="button" class="tov-btn" data-act="note">Add sticky note</button>' +
      '<button type="button" class="tov-btn" data-act="audit">Audit trail</button>' +
      '<button type="button" class="tov-btn tov-danger" data-act="close">Close Tovaline</button></div>';
    pane.innerHTML = html;
    var img = pane.querySelector('#tovPhoto img');
    if (img) img.addEventListener('error', function () { $('tovPhoto').innerHTML = PERSON_SVG; }, { once: true });
    tick();
  }

  function sourceLabel(n) { return SOURCES[n.source] || 'Pharmacist note'; }

  // ---- right pane ----
  function activeVisit() { return session.visits.filter(function (v) { return v.status === 'open'; })[0] || null; }

  function renderRight() {
    var s = session;
    if (!s) return;
    var pane = $('tovRight');
    if (s.ui.audit) { renderAudit(); return; }
    var html = '<div class="tov-right-head"><h2>Visit history</h2><button type="button" class="tov-btn" data-act="close">Close</button></div>';
    if (s.ui.noteForm) html += noteFormHtml();
    if (!s.identity) { pane.innerHTML = html + '<div class="tov-shimmer tall"></div><div class="tov-shimmer"></div>'; return; }
    var active = activeVisit();
    html += active ? activeVisitHtml(active) : '<button type="button" class="tov-btn tov-primary" data-act="start">Start visit</button>';
    var finished = s.visits.filter(function (v) { return v !== active; });
    if (!s.visits.length) html += '<div class="tov-empty"><b>No visits recorded yet.</b><p>Start one above to open the first page.</p></div>';
    html += finished.map(function (v, i) { return finishedVisitHtml(v, i); }).join('');
    var general = s.notes.filter(function (n) { return n.medicine_id == null || n.medicine_id === ''; });
    html += '<h3>Notes</h3><div class="tov-notes">' + general.map(noteCardHtml).join('') + '</div>';
    var focused = document.activeElement && pane.contains(document.activeElement) ? document.activeElement.getAttribute('data-field') : null;
    pane.innerHTML = html;
    if (s.ui.noteForm) wireNoteChooser();
    if (focused && pane.querySelector('[data-field="' + focused + '"]')) pane.querySelector('[data-field="' + focused + '"]').focus();
  }

  function activeVisitHtml(v) {
    var html = '<div class="tov-visit active" data-visit="' + esc(v.id) + '"><h3>In progress — ' + esc(fmtDayTime(v.created_at)) + '</h3>';
    FIELDS.forEach(function (f) {
      html += '<label class="tov-field"><span>' + f.label + '</span><textarea rows="3" data-field="' + f.key + '" data-suggest placeholder="' + esc(f.placeholder) + '">' +
        esc(v[f.key] || '') + '</textarea></label>';
    });
    html += '<h4>Attachments</h4><div class="tov-chips">' + list(v.attachments).map(attachmentChip).join('') + '</div>' +
      '<label class="tov-attach"><input type="file" accept="image/*,application/pdf" data-act="attach" hidden>Click to attach a lab result, image, or referral</label>';
    html += session.ui.finalizing
      ? '<div class="tov-confirm"><p>Once finalized, this visit becomes permanent and can no longer be edited. You\'ll still be able to add an addendum later.</p>' +
        '<button type="button" class="tov-btn tov-primary" data-act="finalize-now">Finalize now</button><button type="button" class="tov-btn" data-act="finalize-no">Not yet</button></div>'
      : '<button type="button" class="tov-btn tov-primary" data-act="finalize">Finalize visit</button>';
    return html + '</div>';
  }

  function attachmentChip(a) {
    return '<button type="button" class="tov-chip tov-file" data-attachment="' + esc(a.id) + '">' + esc(a.file_name || 'Attachment') + '</button>';
  }

  function finishedVisitHtml(v, i) {
    var open = !!session.ui.openVisits[v.id];
    var notes = String(v.pharmacist_notes || '');
    var head = '<button type="button" class="tov-visit-head" data-act="expand" data-visit-id="' + esc(v.id) + '"><i class="ph ph-lock-simple tov-lock" aria-hidden="true"></i>' +
      '<span><b>' + esc(fmtDay(v.created_at) + (v.pharmacy_name ? ' · ' + v.pharmacy_name : '')) + '</b>' +
      '<span>' + esc((v.pharmacist_name || 'Unknown pharmacist') + ' — ' + (notes ? notes.slice(0, 80) : 'No notes recorded')) + '</span></span></button>';
    var body = '';
    if (open) {
      var filled = FIELDS.filter(function (f) { return v[f.key]; });
      body = '<div class="tov-visit-body">' + (filled.length ? filled.map(function (f) {
        return '<div class="tov-kv"><b>' + f.label + '</b><p>' + esc(v[f.key]) + '</p></div>';
      }).join('') : '<p class="tov-muted">No clinical notes recorded for this visit.</p>');
      if (list(v.attachments).length) body += '<h4>Attachments</h4><div class="tov-chips">' + list(v.attachments).map(attachmentChip).join('') + '</div>';
      body += list(v.addendums).map(function (a) {
        return '<div class="tov-addendum"><b>Addendum — ' + esc(fmtDayTime(a.created_at)) + ' · ' + esc(a.author_name || 'Unknown') + '</b><p>' + esc(a.note) + '</p></div>';
      }).join('');
      body += session.ui.addendumFor === v.id
        ? '<div class="tov-addendum-form"><textarea rows="2" data-addendum placeholder="Add a dated note to this visit..."></textarea>' +
          '<button type="button" class="tov-btn tov-primary" data-act="save-addendum" data-visit-id="' + esc(v.id) + '">Save addendum</button></div>'
        : '<button type="button" class="tov-btn" data-act="addendum" data-visit-id="' + esc(v.id) + '">Add addendum</button>';
      body += '</div>';
    }
    return '<div class="tov-visit done" style="animation-delay:' + (Math.min(i, 8) * 40) + 'ms">' + head + body + '</div>';
  }

  function noteCardHtml(n) {
    var first = String(n.id == null ? '' : n.id).charCodeAt(0) || 0;
    var tilt = ((first % 5) - 2) * 0.7;
    var colour = NOTE_COLOURS[n.color] || NOTE_COLOURS.yellow;
    var by = [n.author_name, n.pharmacy_name].filter(Boolean).join(' · ');
    return '<div class="tov-note" data-note="' + esc(n.id) + '" style="background:' + colour + ';transform:rotate(' + tilt.toFixed(2) + 'deg)">' +
      '<b>' + esc(n.title || 'Note') + '</b><span class="tov-note-src">' + esc(sourceLabel(n)) + '</span><p>' + esc(n.body) + '</p>' +
      '<small>' + esc(by) + '</small><small>' + esc(fmtDayTime(n.created_at)) + '</small></div>';
  }

  function distinctMedicines() {
    var seen = {};
    var out = [];
    list(session.snapshot && session.snapshot.current_medicines).forEach(function (ev) {
      list(ev.medicines).forEach(function (m) {
        if (m.medicine_id == null || seen[m.medicine_id]) return;
        seen[m.medicine_id] = true;
        out.push(m);
      });
    });
    return out;
  }

  function noteFormHtml() {
    var meds = distinctMedicines();
    var chooser = meds.length ? '<select id="tovNoteMed" aria-label="About"><option value="">General note (not about a specific medicine)</option>' +
      meds.map(function (m) { return '<option value="' + esc(m.medicine_id) + '">' + esc('About: ' + m.medicine_name) + '</option>'; }).join('') + '</select>' : '';
    return '<div class="tov-note-form" id="tovNoteForm"><h3>New sticky note</h3>' +
      '<textarea rows="3" id="tovNoteBody" data-suggest placeholder="Anything worth flagging for next time..."></textarea>' + chooser +
      '<div class="tov-colours">' + Object.keys(NOTE_COLOURS).map(function (c) {
        return '<button type="button" class="tov-colour' + (session.ui.noteColor === c ? ' on' : '') + '" data-colour="' + c + '" style="background:' + NOTE_COLOURS[c] + '" aria-label="' + c + '"></button>';
      }).join('') + '</div><div class="tov-row"><button type="button" class="tov-btn" data-act="note-cancel">Cancel</button>' +
      '<button type="button" class="tov-btn tov-primary" data-act="note-save">Save note</button></div></div>';
  }

  function wireNoteChooser() {
    var sel = $('tovNoteMed');
    if (sel && window.PellorChrome && typeof window.PellorChrome.customSelect === 'function') {
      try { window.PellorChrome.customSelect(sel, {}); } catch (e) { /* the plain select stays */ }
    }
  }

  async function renderAudit() {
    var pane = $('tovRight');
    pane.innerHTML = '<div class="tov-right-head"><h2>Audit trail</h2><button type="button" class="tov-btn" data-act="audit-back">Back</button></div><p class="tov-muted">Loading...</p>';
    var s = session;
    var rows;
    try { rows = list(await readRecord('/access-history')); } catch (e) {
      if (session !== s || !s.ui.audit) return;
      pane.querySelector('.tov-muted').textContent = 'Could not load the audit trail.';
      if (e && e.status === 403) endSession();
      return;
    }
    if (session !== s || !s.ui.audit) return;
    pane.innerHTML = '<div class="tov-right-head"><h2>Audit trail</h2><button type="button" class="tov-btn" data-act="audit-back">Back</button></div>' +
      '<div class="tov-scroll"><table class="tov-audit"><thead><tr><th>Pharmacy</th><th>Pharmacist</th><th>Reason</th><th>Device</th><th>When</th><th>Duration</th></tr></thead><tbody>' +
      rows.map(function (r) {
        var mins = Number(r.duration_seconds);
        return '<tr><td>' + esc(r.pharmacy_name) + '</td><td>' + esc(r.pharmacist_name) + '</td><td>' + esc(String(r.reason || '').replace(/_/g, ' ')) + '</td>' +
          '<td>' + esc(r.device_info ? String(r.device_info).slice(0, 40) : '—') + '</td><td>' + esc(fmtDayTime(r.granted_at)) + '</td>' +
          '<td>' + (r.duration_seconds != null && r.duration_seconds !== '' && isFinite(mins) ? esc(Math.round(mins / 60) + ' min') : '—') + '</td></tr>';
      }).join('') + '</tbody></table></div>';
  }

  // ---- writes ----
  function mergeVisit(id, answer) {
    if (!session || !answer || typeof answer !== 'object') return null;
    var v = session.visits.filter(function (x) { return String(x.id) === String(id); })[0];
    if (!v) return null;
    Object.keys(answer).forEach(function (k) { if (k !== '_optimistic') v[k] = answer[k]; });
    return v;
  }

  async function startVisit() {
    var s = session;
    var ans;
    try {
      ans = await write('POST', grantPath('/visits'), {}, 'tovaline_visit', 'Tovaline visit started', function () {
        return { id: 'local-tovnvisit-' + Date.now(), status: 'open', addendums: [], attachments: [], created_at: new Date().toISOString(), _optimistic: true };
      });
    } catch (e) { if (session === s) failed(e, 'Could not start a new visit.'); return; }
    if (session !== s || !ans) return;
    var v = {};
    Object.keys(ans).forEach(function (k) { if (k !== '_optimistic') v[k] = ans[k]; });
    if (!Array.isArray(v.attachments)) v.attachments = [];
    if (!Array.isArray(v.addendums)) v.addendums = [];
    s.visits.unshift(v);
    s.ui.finalizing = false;
    renderRight();
  }

  function scheduleSave(visitId, field, value) {
    var key = visitId + '|' + field;
    clearTimeout(saveTimers[key]);
    saveTimers[key] = setTimeout(function () {
      delete saveTimers[key];
      saveField(visitId, field, value);
    }, SAVE_MS);
  }

  async function saveField(visitId, field, value) {
    var s = session;
    if (!s) return;
    var body = {};
    body[field] = value;
    var ans;
    try {
      ans = await write('PATCH', grantPath('/visits/' + encodeURIComponent(visitId)), body, 'tovaline_visit', 'Tovaline visit notes', function () {
        var o = { id: visitId, _optimistic: true };
        o[field] = value;
        return o;
      });
    } catch (e) { if (session === s) failed(e, 'Could not save that field.'); return; }
    if (session !== s || !ans || typeof ans !== 'object') return;
    // A field typed in since keeps what the user typed, not the older text the answer carries.
    var fresh = {};
    Object.keys(ans).forEach(function (k) { if (!saveTimers[visitId + '|' + k]) fresh[k] = ans[k]; });
    mergeVisit(visitId, fresh);
  }

  // A save still waiting for its pause is sent before the visit is finalized.
  function flushSaves(visitId) {
    var sends = [];
    Object.keys(saveTimers).forEach(function (key) {
      if (key.indexOf(visitId + '|') !== 0) return;
      clearTimeout(saveTimers[key]);
      delete saveTimers[key];
      var field = key.slice(visitId.length + 1);
      var el = $('tovRight').querySelector('[data-field="' + field + '"]');
      if (el) sends.push(saveField(visitId, field, el.value));
    });
    return Promise.all(sends);
  }

  async function finalizeVisit() {
    var s = session;
    var v = activeVisit();
    if (!v) return;
    var id = v.id;
    await flushSaves(id);
    var ans;
    try {
      ans = await write('POST', grantPath('/visits/' + encodeURIComponent(id) + '/finalize'), {}, 'tovaline_visit', 'Tovaline visit finalized', function () {
        return { id: id, status: 'finalized', _optimistic: true };
      });
    } catch (e) { if (session === s) failed(e, 'Could not finalize this visit.'); return; }
    if (session !== s) return;
    mergeVisit(id, ans && typeof ans === 'object' ? ans : { status: 'finalized' });
    s.ui.finalizing = false;
    renderRight();
  }

  async function attachFile(input) {
    var s = session;
    var v = activeVisit();
    var file = input.files && input.files[0];
    input.value = '';
    if (!v || !file) return;
    var fd = new FormData();
    fd.append('file', file, file.name);
    var ans;
    try { ans = await Pellor.postForm(grantPath('/visits/' + encodeURIComponent(v.id) + '/attachments'), fd); } catch (e) {
      if (session === s) failed(e, 'Could not attach that file.');
      return;
    }
    if (session !== s || !ans || typeof ans !== 'object') return;
    if (!Array.isArray(v.attachments)) v.attachments = [];
    v.attachments.push(ans);
    renderRight();
  }

  async function saveAddendum(visitId) {
    var s = session;
    var field = $('tovRight').querySelector('[data-addendum]');
    var note = field ? field.value.trim() : '';
    if (!note) return;
    var ans;
    try {
      ans = await write('POST', grantPath('/visits/' + encodeURIComponent(visitId) + '/addendums'), { note: note }, 'tovaline_addendum', 'Tovaline addendum', function () {
        return { id: 'local-tovnadd-' + Date.now(), note: note, created_at: new Date().toISOString(), _optimistic: true };
      });
    } catch (e) { if (session === s) failed(e, 'Could not add that addendum.'); return; }
    if (session !== s) return;
    var v = s.visits.filter(function (x) { return String(x.id) === String(visitId); })[0];
    if (v) {
      if (!Array.isArray(v.addendums)) v.addendums = [];
      v.addendums.push(ans && typeof ans === 'object' ? ans : { note: note, created_at: new Date().toISOString() });
    }
    s.ui.addendumFor = null;
    renderRight();
  }

  async function saveNote() {
    var s = session;
    var body = $('tovNoteBody') ? $('tovNoteBody').value.trim() : '';
    if (!body) return;
    var mid = $('tovNoteMed') && $('tovNoteMed').value ? $('tovNoteMed').value : null;
    var color = s.ui.noteColor;
    var ans;
    try {
      ans = await write('POST', grantPath('/sticky-notes'), { body: body, medicine_id: mid, color: color }, 'tovaline_sticky_note', 'Tovaline note', function () {
        return { id: 'local-tovnnote-' + Date.now(), body: body, color: color, created_at: new Date().toISOString(), _optimistic: true };
      });
    } catch (e) { if (session === s) failed(e, 'Could not save that note.'); return; }
    if (session !== s) return;
    var note = { medicine_id: mid, source: 'pharmacist' };
    Object.keys(ans && typeof ans === 'object' ? ans : {}).forEach(function (k) { if (k !== '_optimistic') note[k] = ans[k]; });
    s.notes.unshift(note);
    s.ui.noteForm = false;
    renderLeft();
    renderRight();
  }

  // ---- attachment viewer ----
  function releaseViewer() {
    if (viewerUrl) { try { URL.revokeObjectURL(viewerUrl); } catch (e) { /* gone */ } }
    viewerUrl = null;
  }
  function closeViewer() {
    releaseViewer();
    var v = $('tovViewer');
    if (v) { v.classList.remove('open'); $('tovViewerBody').innerHTML = ''; }
  }

  function findAttachment(id) {
    var out = null;
    session.visits.forEach(function (v) { list(v.attachments).forEach(function (a) { if (String(a.id) === String(id)) out = a; }); });
    return out;
  }

  // Images from their own address; a PDF in a sandboxed frame from a local
  // object of that type; anything else only as a download, never framed.
  // The type is ours, so the frame's bytes are only ever read by the
  // webview's PDF viewer, which runs scripts of its own there and draws
  // nothing without them; forms, pop-ups and moving the window stay shut.
  async function openAttachment(id) {
    var a = findAttachment(id);
    if (!a) return;
    var s = session;
    releaseViewer();
    var type = String(a.attachment_type || '').toLowerCase();
    var name = a.file_name || 'Attachment';
    $('tovViewerTitle').textContent = name;
    var body = $('tovViewerBody');
    $('tovViewer').classList.add('open');
    if (type.indexOf('image/') === 0) {
      body.innerHTML = /^https?:\/\//i.test(String(a.file_url || '')) ? '<img alt="" src="' + esc(a.file_url) + '">' : '<p class="tov-muted">Could not open this attachment.</p>';
      return;
    }
    body.innerHTML = '<p class="tov-muted">Loading...</p>';
    var blob;
    try { blob = await Pellor.getBlob(grantPath('/attachments/' + encodeURIComponent(a.id) + '/raw')); } catch (e) {
      if (session !== s) return;
      body.innerHTML = '<p class="tov-muted">Could not open this attachment.</p>';
      if (e && e.status === 403) endSession();
      return;
    }
    if (session !== s || !$('tovViewer').classList.contains('open')) return;
    releaseViewer();
    if (type === 'application/pdf') {
      viewerUrl = URL.createObjectURL(new Blob([blob], { type: 'application/pdf' }));
      body.innerHTML = '<iframe sandbox="allow-scripts allow-same-origin" title="' + esc(name) + '" src="' + esc(viewerUrl) + '"></iframe>';
    } else {
      viewerUrl = URL.createObjectURL(new Blob([blob], { type: 'application/octet-stream' }));
      body.innerHTML = '<div class="tov-download"><p>' + esc(name) + '</p><a class="tov-btn tov-primary" download="' + esc(name.replace(/[\\/:*?"<>|]+/g, '_')) + '" href="' + esc(viewerUrl) + '">Download</a></div>';
    }
  }

  // ---- symptom autosuggest ----
  var suggest = { field: null, start: 0, end: 0, items: [] };

  function wordBefore(text, caret) {
    var before = text.slice(0, caret);
    var m = /[A-Za-z]+$/.exec(before);
    return m ? { start: caret - m[0].length, word: m[0] } : null;
  }
  function matchesFor(word) {
    if (!word || word.length < 2) return [];
    var w = word.toLowerCase();
    return SYMPTOMS.filter(function (s) { return s.toLowerCase().indexOf(w) === 0; }).slice(0, 6);
  }
  function hideSuggest() { var m = $('tovSuggest'); if (m) { m.hidden = true; m.innerHTML = ''; } suggest.field = null; }
  function updateSuggest(field) {
    var caret = field.selectionStart;
    var w = wordBefore(field.value, caret);
    var items = w ? matchesFor(w.word) : [];
    if (!items.length) { hideSuggest(); return; }
    suggest = { field: field, start: w.start, end: caret, items: items };
    var menu = $('tovSuggest');
    menu.innerHTML = items.map(function (s, i) { return '<button type="button" role="option" data-pick="' + i + '">' + esc(s) + '</button>'; }).join('');
    var r = field.getBoundingClientRect();
    menu.style.left = Math.max(8, r.left) + 'px';
    menu.style.top = (r.bottom + 4) + 'px';
    menu.style.minWidth = Math.min(260, r.width) + 'px';
    menu.hidden = false;
  }
  function pickSuggestion(i) {
    var f = suggest.field;
    var s = suggest.items[i];
    if (!f || !s) return;
    var text = f.value.slice(0, suggest.start) + s + ' ';
    f.value = text + f.value.slice(suggest.end);
    f.setSelectionRange(text.length, text.length);
    hideSuggest();
    f.dispatchEvent(new Event('input', { bubbles: true }));
  }

  // ======================================================================
  // Wiring
  // ======================================================================
  function wire() {
    var dlg = $('tovDlg');
    $('tovDlgClose').addEventListener('click', closeDialog);
    dlg.addEventListener('click', function (ev) { if (ev.target === dlg) closeDialog(); });
    $('tovStep').addEventListener('click', function (ev) {
      var t = ev.target.closest('button');
      if (!t) return;
      if (t.id === 'tovLookupBtn') runLookup();
      else if (t.id === 'tovAgain') stepLookup('');
      else if (t.id === 'tovSendBtn') sendCode(false);
      else if (t.id === 'tovResend') sendCode(true);
      else if (t.id === 'tovUnlock') verify();
      else if (t.hasAttribute('data-reason')) {
        flow.reason = t.getAttribute('data-reason');
        Array.prototype.forEach.call($('tovReasons').children, function (b) {
          var on = b === t;
          b.classList.toggle('on', on);
          b.setAttribute('aria-pressed', on ? 'true' : 'false');
        });
        $('tovSendBtn').disabled = false;
      }
    });
    $('tovStep').addEventListener('keydown', function (ev) {
      if (ev.target.id === 'tovPhone' && ev.key === 'Enter') { ev.preventDefault(); runLookup(); return; }
      if (!ev.target.classList.contains('tov-digit')) return;
      var boxes = digits();
      var i = boxes.indexOf(ev.target);
      if (ev.key === 'Backspace' && !ev.target.value && i > 0) { ev.preventDefault(); boxes[i - 1].focus(); boxes[i - 1].value = ''; paintUnlock(); }
      else if (ev.key === 'Enter') { ev.preventDefault(); verify(); }
    });
    $('tovStep').addEventListener('input', function (ev) {
      if (!ev.target.classList.contains('tov-digit')) return;
      var d = ev.target.value.replace(/\D/g, '');
      ev.target.value = d.slice(-1);
      if (ev.target.value) {
        var boxes = digits();
        var next = boxes[boxes.indexOf(ev.target) + 1];
        if (next) next.focus();
      }
      paintUnlock();
    });
    // A box already holding a digit takes the next one typed in its place.
    $('tovStep').addEventListener('focusin', function (ev) {
      if (ev.target.classList.contains('tov-digit')) ev.target.select();
    });
    $('tovStep').addEventListener('paste', function (ev) {
      if (!ev.target.classList.contains('tov-digit')) return;
      ev.preventDefault();
      var text = (ev.clipboardData || window.clipboardData).getData('text') || '';
      var got = text.replace(/\D/g, '').slice(0, 6);
      if (!got) return;
      var boxes = digits();
      for (var i = 0; i < got.length; i++) boxes[i].value = got[i];
      boxes[got.length - 1].focus();
      paintUnlock();
    });

    $('tovLeft').addEventListener('click', function (ev) {
      var t = ev.target.closest('button');
      if (!t || !session) return;
      var act = t.getAttribute('data-act');
      if (act === 'collapse') { session.ui.collapsed = !session.ui.collapsed; renderLeft(); }
      else if (act === 'close') closeByUser();
      else if (act === 'audit') { session.ui.audit = true; renderRight(); }
      else if (act === 'note') openNoteForm();
      else if (t.hasAttribute('data-med')) {
        var k = t.getAttribute('data-med');
        session.ui.expanded[k] = !session.ui.expanded[k];
        renderLeft();
      }
    });

    var right = $('tovRight');
    right.addEventListener('click', function (ev) {
      if (!session) return;
      var chip = ev.target.closest('[data-attachment]');
      if (chip) { openAttachment(chip.getAttribute('data-attachment')); return; }
      var colour = ev.target.closest('[data-colour]');
      if (colour) {
        session.ui.noteColor = colour.getAttribute('data-colour');
        Array.prototype.forEach.call(right.querySelectorAll('[data-colour]'), function (b) { b.classList.toggle('on', b === colour); });
        return;
      }
      var t = ev.target.closest('[data-act]');
      if (!t || t.tagName === 'INPUT') return;
      var act = t.getAttribute('data-act');
      var ui = session.ui;
      if (act === 'close') closeByUser();
      else if (act === 'start') startVisit();
      else if (act === 'finalize') { ui.finalizing = true; renderRight(); }
      else if (act === 'finalize-no') { ui.finalizing = false; renderRight(); }
      else if (act === 'finalize-now') finalizeVisit();
      else if (act === 'expand') { var id = t.getAttribute('data-visit-id'); ui.openVisits[id] = !ui.openVisits[id]; renderRight(); }
      else if (act === 'addendum') { ui.addendumFor = t.getAttribute('data-visit-id'); renderRight(); var f = right.querySelector('[data-addendum]'); if (f) f.focus(); }
      else if (act === 'save-addendum') saveAddendum(t.getAttribute('data-visit-id'));
      else if (act === 'note-cancel') { ui.noteForm = false; renderRight(); }
      else if (act === 'note-save') saveNote();
      else if (act === 'audit-back') { ui.audit = false; renderRight(); }
    });
    right.addEventListener('change', function (ev) {
      if (ev.target.getAttribute('data-act') === 'attach') attachFile(ev.target);
    });
    right.addEventListener('input', function (ev) {
      var f = ev.target;
      if (f.hasAttribute('data-field')) {
        var box = f.closest('[data-visit]');
        var v = box && session && session.visits.filter(function (x) { return String(x.id) === box.getAttribute('data-visit'); })[0];
        if (v) { v[f.getAttribute('data-field')] = f.value; scheduleSave(v.id, f.getAttribute('data-field'), f.value); }
      }
      if (f.hasAttribute('data-suggest')) updateSuggest(f);
    });
    right.addEventListener('keydown', function (ev) {
      if (ev.key === 'Escape' && !$('tovSuggest').hidden) { ev.stopPropagation(); hideSuggest(); }
    }, true);
    right.addEventListener('focusout', function (ev) {
      if (ev.target.hasAttribute('data-suggest')) setTimeout(function () { if (suggest.field === ev.target && document.activeElement !== ev.target) hideSuggest(); }, 120);
    });
    // On mouse press, so the field still has its caret when the choice lands.
    $('tovSuggest').addEventListener('mousedown', function (ev) {
      var b = ev.target.closest('[data-pick]');
      if (!b) return;
      ev.preventDefault();
      pickSuggestion(Number(b.getAttribute('data-pick')));
    });

    $('tovViewerClose').addEventListener('click', closeViewer);
    $('tovViewer').addEventListener('click', function (ev) { if (ev.target === $('tovViewer')) closeViewer(); });
    document.addEventListener('keydown', function (ev) {
      if (ev.key !== 'Escape') return;
      if ($('tovViewer').classList.contains('open')) { closeViewer(); return; }
      if ($('tovDlg').classList.contains('open')) closeDialog();
    });
  }

  function openNoteForm() {
    if (!session.ui.noteForm) {
      session.ui.noteForm = true;
      session.ui.audit = false;
      renderRight();
    }
    var form = $('tovNoteForm');
    if (form) { form.scrollIntoView({ block: 'nearest' }); if ($('tovNoteBody')) $('tovNoteBody').focus(); }
  }

  // ======================================================================
  // The one entry point
  // ======================================================================
  async function open(prefilledPhone) {
    mount();
    try { pharmacyId = await Pellor.ensurePharmacyId(); } catch (e) {
      say('Could not resolve your pharmacy. Please refresh.', true);
      return;
    }
    if (session) return; // a record is already open on this page
    clearInterval(flow.resendTimer);
    flow = { lookup: null, reason: null, resendAt: 0, resendTimer: null };
    var phone = prefilledPhone == null ? '' : String(prefilledPhone);
    stepLookup(phone);
    showDialog();
    if (phone.trim()) runLookup();
  }

  // Leaving the page with the record open: nothing more is mirrored, and what
  // the page has time for is emptied; the rest at the next start.
  window.addEventListener('pagehide', function () {
    if (session) Pellor.purgeGrant(session.grant.id);
  });

  window.Tovaline = Object.freeze({ open: open });
})();
