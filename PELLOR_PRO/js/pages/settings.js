'use strict';
// Settings: the pharmacy's public profile (left) and how it runs (right).
// Text fields wait for the save bar; switches, chips and the hours, zones,
// channels and pin are written at once. Nearly every write may wait in the
// offline queue and answers at once as if sent; deletions and the visitor
// figures need a connection.
Pellor.requireAuth();
var frame = PellorChrome.mount({ title: 'Settings' });
var showToast = window.showToast = PellorChrome.makeToast({ ms: 2800, errorForm: true });
var S = window.PellorSettings;
var esc = Pellor.escapeHtml;

// ---- state ------------------------------------------------------------------

var MAX_GALLERY = 5;
var CHANNELS = [
  { channel: 'mpesa', label: 'M-Pesa', sub: 'Vodacom Tanzania', logo: 'images/vodacom.svg' },
  { channel: 'tigopesa', label: 'Tigo Pesa', sub: 'Yas / Tigo Tanzania', logo: 'images/yas.svg' },
  { channel: 'airtelmoney', label: 'Airtel Money', sub: 'Airtel Tanzania', logo: 'images/airtel.svg' },
  { channel: 'halopesa', label: 'Halo Pesa', sub: 'Halotel Tanzania', logo: 'images/halotel.svg' },
  { channel: 'other', label: 'Other', sub: 'Bank transfer, cash deposit, etc.', logo: null },
];
var PAY_EXTRAS = [
  { key: 'cash_payment_enabled', title: 'Cash Payment', line: 'Customers can choose "Cash Pay" at checkout in the app', name: 'Cash payment ' },
  { key: 'cash_on_delivery_enabled', title: 'Cash on Delivery', line: 'Customers can pay in cash when their delivery arrives', name: 'Cash on delivery ' },
  { key: 'accepts_ostrel', title: 'OSTREL Credit', line: 'Chronic patients repay within 60 days', name: 'OSTREL credit ' },
  { key: 'wholesale_credit_enabled', title: 'Wholesale Credit', line: 'Business customers pay later on account', name: 'Wholesale credit ' },
];
var NOTIFY = [
  { key: 'notify_new_orders', title: 'New Orders', line: 'Alert when a new order arrives' },
  { key: 'notify_low_stock', title: 'Low Stock Alerts', line: 'When medicine falls below its threshold' },
  { key: 'notify_prescriptions', title: 'Prescription Reviews', line: 'When a customer uploads a prescription' },
  { key: 'notify_payments', title: 'Payments Received', line: 'When a payment is confirmed' },
  { key: 'notify_ostrel', title: 'OSTREL Activity', line: 'New enrollments and credit requests' },
];
var PRIVACY = [
  { key: 'show_phone_publicly', title: 'Show Phone Number', line: 'Visible to customers on your public page' },
  { key: 'show_email_publicly', title: 'Show Email Address', line: 'Visible to customers on your public page' },
];
var PAPER_HINT = { A4: 'Standard, 210 × 297mm', A5: 'Compact, 148 × 210mm' };
var RANGE_DAYS = { 7: 7, 30: 30, 90: 90, 365: 365 };
var SECTION_UNFOLD_MS = 380;

var pid = null;
var record = {};
var channels = [];
var zones = [];
var catalogue = [];
var selected = [];
var paperSize = 'A4';
var range = { days: 7, from: '', to: '' };
var visitSeq = 0;
var editing = null;
var map = null;
var marker = null;

var $ = function (id) { return document.getElementById(id); };
var base = function () { return '/pharmacies/' + encodeURIComponent(pid); };
var messageOf = function (err, fallback) { return (err && err.message) || fallback; };

function given(v) { return v !== undefined && v !== null && v !== ''; }

// Fields of an answer replace those of the record; the queue's own marks stay out.
function layOver(answer) {
  if (!answer || typeof answer !== 'object' || Array.isArray(answer)) return;
  Object.keys(answer).forEach(function (k) {
    if (k.charAt(0) !== '_') record[k] = answer[k];
  });
}

function queued(answer) { return !!(answer && answer._optimistic); }

// ---- loading ----------------------------------------------------------------

function patchProfile(body) {
  return Pellor.request(base(), {
    method: 'PATCH', body: body, queueableOffline: true, entityKind: 'pharmacy_profile', describe: 'Pharmacy profile',
    optimisticResponse: Object.assign({ id: pid, _optimistic: true }, body),
  });
}

function loadZones() {
  return Pellor.get(base() + '/delivery-zones').then(function (list) { zones = Array.isArray(list) ? list : []; });
}

async function load() {
  try {
    pid = await Pellor.ensurePharmacyId();
    var got = await Promise.all([
      Pellor.get(base()),
      Pellor.get(base() + '/payment-channels', { enabled_only: 'false' }).catch(function () { return []; }),
      Pellor.get(base() + '/delivery-zones').catch(function () { return []; }),
      Pellor.get('/pharmacy-services').catch(function () { return []; }),
    ]);
    record = got[0] && typeof got[0] === 'object' ? got[0] : {};
    channels = Array.isArray(got[1]) ? got[1] : [];
    zones = Array.isArray(got[2]) ? got[2] : [];
    catalogue = Array.isArray(got[3]) ? got[3] : [];
  } catch (err) {
    console.error('Could not load settings:', err);
    showToast(messageOf(err, 'Could not load settings'), true);
    return;
  }
  selected = (Array.isArray(record.services) ? record.services : [])
    .map(function (s) { return s && typeof s === 'object' ? s.id : s; }).filter(given).map(String);
  drawHero();
  drawOnline();
  drawGallery();
  drawLogo();
  fillForm();
  drawServices();
  drawRating();
  drawChannels();
  drawPayExtras();
  drawHours();
  drawDeliveryBasics();
  drawZones();
  drawSwitchSection(NOTIFY, 'notifyList', 'notifyHint', notifySummary);
  drawSwitchSection(PRIVACY, 'privacyList', 'privacyHint', privacySummary);
  drawLocation();
  loadVisitors();
}

// ---- rendering: the public profile -----------------------------------------

function picture(url, alt) {
  return '<img src="' + esc(url) + '" alt="' + esc(alt) + '">';
}

function drawHero() {
  var cover = $('heroCover');
  var old = cover.querySelector('img');
  if (old) old.remove();
  if (record.cover_image_url) cover.insertAdjacentHTML('afterbegin', picture(record.cover_image_url, 'Cover photo'));
  var face = $('heroAvatarFace');
  face.innerHTML = record.profile_image_url ? picture(record.profile_image_url, 'Profile photo') : esc(Pellor.initials(record.name) || '?');
  $('heroName').textContent = record.name || 'Unnamed pharmacy';
  $('heroMode').textContent = record.business_mode ? String(record.business_mode).replace('_', ' ') : 'retail';
  var place = [record.address, record.city, record.region].filter(given).join(', ');
  $('heroPlace').textContent = place || 'No address set';
}

function drawOnline(state) {
  var on = state === undefined ? record.is_online === true : state;
  $('onlineBanner').classList.toggle('off', !on);
  $('onlineTitle').textContent = on ? 'Online now' : 'Currently offline';
  $('onlineLine').textContent = on ? 'Customers can find you and place orders' : 'Hidden from search — customers cannot order';
  $('onlineSwitch').setAttribute('aria-checked', on ? 'true' : 'false');
}

function galleryImages() {
  return (Array.isArray(record.gallery_images) ? record.gallery_images.slice() : []).filter(Boolean).sort(function (a, b) {
    return (Number(a.sort_order) || 0) - (Number(b.sort_order) || 0);
  });
}

function drawGallery() {
  var images = galleryImages();
  var html = images.map(function (g) {
    return '<div class="st-shot">' + picture(g.image_url, 'Gallery photo') +
      '<button type="button" class="st-icon-btn" data-remove-photo="' + esc(g.id) + '" aria-label="Remove photo"><i class="ph ph-trash"></i></button></div>';
  }).join('');
  if (images.length < MAX_GALLERY) {
    html += '<button type="button" class="st-add-shot" id="galleryAdd"><i class="ph ph-plus-circle"></i>Add photo</button>';
  }
  $('galleryGrid').innerHTML = html;
  $('galleryHint').textContent = images.length + ' / ' + MAX_GALLERY;
}

function drawLogo() {
  var box = $('logoBox');
  if (record.document_logo_url) {
    box.innerHTML = picture(record.document_logo_url, 'Document logo');
  } else {
    box.innerHTML = '<div class="st-logo-name">' + esc(String(record.name || 'Your Pharmacy').toUpperCase()) + '</div>';
  }
  $('logoRemove').hidden = !record.document_logo_url;
}

function formFields() {
  return Array.prototype.slice.call(document.querySelectorAll('#profileForm [data-key]'));
}

function formValues() {
  var v = { document_paper_size: paperSize };
  formFields().forEach(function (el) { v[el.getAttribute('data-key')] = el.value; });
  return v;
}

function drawPaper() {
  Array.prototype.forEach.call(document.querySelectorAll('#paperSeg [data-size]'), function (b) {
    b.classList.toggle('on', b.getAttribute('data-size') === paperSize);
  });
  $('paperHint').textContent = PAPER_HINT[paperSize];
}

function fillForm() {
  formFields().forEach(function (el) { el.value = S.recordValue(record, el.getAttribute('data-key')); });
  paperSize = S.recordValue(record, 'document_paper_size');
  drawPaper();
  [['regNumber', 'registration_number'], ['regLicense', 'license_number'], ['regTin', 'tin_number']].forEach(function (r) {
    var el = $(r[0]);
    el.textContent = given(record[r[1]]) ? String(record[r[1]]) : 'Not issued yet';
    el.classList.toggle('none', !given(record[r[1]]));
  });
  countChanges();
}

function countChanges() {
  var n = S.changedKeys(record, formValues()).length;
  $('saveBar').hidden = n === 0;
  if (n) $('saveCount').textContent = S.unsavedLabel(n);
}

function drawServices() {
  $('servicesChips').innerHTML = catalogue.map(function (c) {
    var on = selected.indexOf(String(c.id)) >= 0;
    return '<button type="button" class="st-chip' + (on ? ' on' : '') + '" data-service="' + esc(c.id) + '" aria-pressed="' + on + '">' +
      (on ? '<i class="ph ph-check"></i>' : '') + esc(c.label) + '</button>';
  }).join('');
  $('servicesHint').textContent = selected.length + ' selected';
}

function drawRating() {
  var count = Number(record.rating_count) || 0;
  if (!count) {
    $('ratingBody').innerHTML = '<div class="st-empty">No customer reviews yet. Ratings appear here once customers start reviewing your pharmacy.</div>';
    return;
  }
  var avg = Number(record.rating_average) || 0;
  var full = Math.max(0, Math.min(5, Math.round(avg)));
  $('ratingBody').innerHTML = '<div class="st-rating"><div class="st-rating-big">' + esc(avg.toFixed(1)) + '</div><div>' +
    '<div class="st-stars" aria-hidden="true">' + '\u2605'.repeat(full) + '\u2606'.repeat(5 - full) + '</div>' +
    '<div class="st-rating-count">' + esc(count + (count === 1 ? ' review' : ' reviews')) + '</div></div></div>';
}

// ---- rendering: how the pharmacy runs --------------------------------------

function switchHtml(attr, on, label) {
  return '<button type="button" class="st-switch" role="switch" ' + attr + ' aria-checked="' + (on ? 'true' : 'false') + '" aria-label="' + esc(label) + '"></button>';
}

function channelOf(code) {
  for (var i = 0; i < channels.length; i++) if (channels[i] && channels[i].channel === code) return channels[i];
  return null;
}

function drawChannels() {
  $('channelList').innerHTML = CHANNELS.map(function (c) {
    var saved = channelOf(c.channel) || {};
    var logo = c.logo ? '<img class="st-chan-logo" src="' + esc(c.logo) + '" alt="">' : '<span class="st-chan-logo"><i class="ph ph-bank"></i></span>';
    return '<div class="st-row">' + logo + '<div class="st-row-text"><div class="st-row-title">' + esc(c.label) + '</div>' +
      '<div class="st-row-line">' + esc(given(saved.paybill_number) ? 'Paybill ' + saved.paybill_number : c.sub) + '</div></div>' +
      '<button type="button" class="st-icon-btn" data-chan-edit="' + c.channel + '" aria-label="Edit ' + esc(c.label) + '"><i class="ph ph-pencil-simple"></i></button>' +
      switchHtml('data-chan-switch="' + c.channel + '"', saved.is_enabled === true, c.label) + '</div>';
  }).join('');
  var live = CHANNELS.filter(function (c) { var s = channelOf(c.channel); return s && s.is_enabled === true; }).length;
  $('payHint').textContent = live ? live + ' of ' + CHANNELS.length + ' mobile money channels live' : 'No mobile money set up yet';
}

function switchRows(list) {
  return list.map(function (r) {
    return '<div class="st-row"><div class="st-row-text"><div class="st-row-title">' + esc(r.title) + '</div>' +
      '<div class="st-row-line">' + esc(r.line) + '</div></div>' + switchHtml('data-flag="' + r.key + '"', record[r.key] === true, r.title) + '</div>';
  }).join('');
}

function drawPayExtras() {
  $('payExtras').innerHTML = switchRows(PAY_EXTRAS);
}

function notifySummary() {
  var on = NOTIFY.filter(function (r) { return record[r.key] === true; }).length;
  return on + ' of ' + NOTIFY.length + ' alerts on';
}

function privacySummary() {
  var on = PRIVACY.filter(function (r) { return record[r.key] === true; }).length;
  return on === 2 ? 'Phone and email visible' : on === 1 ? 'One contact visible' : 'Contacts hidden';
}

function drawSwitchSection(list, listId, hintId, summary) {
  $(listId).innerHTML = switchRows(list);
  $(hintId).textContent = summary();
}

function drawHours() {
  var rows = S.hoursRows(record.working_hours);
  $('hoursRows').innerHTML = rows.map(function (r) {
    return '<div class="st-day" data-day="' + r.day + '"><span class="st-day-name">' + r.day.slice(0, 3) + '</span>' +
      '<input type="time" data-part="from" value="' + esc(r.from) + '" aria-label="' + r.day + ' opens"' + (r.open ? '' : ' disabled') + '>' +
      '<span class="st-day-dash">–</span>' +
      '<input type="time" data-part="to" value="' + esc(r.to) + '" aria-label="' + r.day + ' closes"' + (r.open ? '' : ' disabled') + '>' +
      switchHtml('data-day-open', r.open, r.day + ' open') + '</div>';
  }).join('');
  var hasHours = Array.isArray(record.working_hours) && record.working_hours.length > 0;
  $('hoursHint').textContent = hasHours ? S.openDays(record.working_hours) + ' of 7 days open' : 'Not set up yet';
}

function hoursFromRows() {
  return Array.prototype.map.call(document.querySelectorAll('#hoursRows .st-day'), function (row) {
    return {
      day: row.getAttribute('data-day'),
      from: row.querySelector('[data-part="from"]').value,
      to: row.querySelector('[data-part="to"]').value,
      open: row.querySelector('[data-day-open]').getAttribute('aria-checked') === 'true',
    };
  });
}

function drawDeliveryBasics() {
  $('estMinutes').value = given(record.estimated_delivery_minutes) ? record.estimated_delivery_minutes : '';
  $('freeOver').value = given(record.free_delivery_threshold) ? record.free_delivery_threshold : '';
  drawDeliveryHint();
}

function drawDeliveryHint() {
  var n = zones.length;
  var text = n ? n + (n === 1 ? ' zone' : ' zones') : 'No zones';
  if (Number(record.estimated_delivery_minutes) > 0) text += ' · ~' + record.estimated_delivery_minutes + ' min';
  $('deliveryHint').textContent = text;
}

function drawZones() {
  var list = zones.slice().sort(function (a, b) { return (Number(a.max_distance_km) || 0) - (Number(b.max_distance_km) || 0); });
  $('zoneList').innerHTML = list.length ? list.map(function (z) {
    return '<div class="st-row"><span class="st-zone-badge">' + esc(z.max_distance_km) + 'km</span><div class="st-row-text">' +
      '<div class="st-row-title">' + esc('Up to ' + z.max_distance_km + ' km') + '</div>' +
      '<div class="st-row-line">' + esc(Pellor.fmtMoney(z.fee) + ' delivery fee') + '</div></div>' +
      '<button type="button" class="st-icon-btn" data-zone-delete="' + esc(z.id) + '" aria-label="Remove zone"><i class="ph ph-trash"></i></button></div>';
  }).join('') : '<div class="st-empty">No delivery zones yet — add your first below.</div>';
  drawDeliveryHint();
}

function pinned() {
  return given(record.latitude) && given(record.longitude) && isFinite(Number(record.latitude)) && isFinite(Number(record.longitude));
}

function drawLocation() {
  var pin = pinned();
  $('locHint').textContent = pin ? 'Pinned on the map' : 'Not pinned yet';
  $('latInput').value = given(record.latitude) ? record.latitude : '';
  $('lngInput').value = given(record.longitude) ? record.longitude : '';
  var box = $('locMap');
  if (!pin) {
    if (map) { map.remove(); map = null; marker = null; }
    box.innerHTML = '<div class="st-map-empty"><i class="ph ph-map-pin"></i>Not pinned</div>';
    $('locCoords').textContent = 'Customers use this pin to find you and to calculate delivery distance.';
    return;
  }
  var lat = Number(record.latitude);
  var lng = Number(record.longitude);
  $('locCoords').textContent = 'Lat ' + lat.toFixed(5) + ' · Lng ' + lng.toFixed(5);
  if (!map) box.innerHTML = '<div class="st-map-empty"><i class="ph ph-map-pin"></i></div>';
  PellorMap.load().then(function (L) {
    if (!pinned()) return;
    if (!map) {
      box.innerHTML = '';
      map = L.map(box, { scrollWheelZoom: true });
      PellorMap.tiles(L).addTo(map);
    }
    var at = [Number(record.latitude), Number(record.longitude)];
    if (marker) marker.setLatLng(at); else marker = L.marker(at).addTo(map);
    map.setView(at, 16);
    requestAnimationFrame(function () { if (map) map.invalidateSize(); });
  }, function () { /* no map library: the coordinates and fields still work */ });
}

// ---- visitors ---------------------------------------------------------------

var fmtDay = function (ymd) {
  var d = /^(\d{4})-(\d{2})-(\d{2})/.exec(String(ymd || ''));
  if (!d) return '';
  return new Date(Number(d[1]), Number(d[2]) - 1, Number(d[3])).toLocaleDateString('en-GB', { day: '2-digit', month: 'short' });
};

function todayYmd() {
  var d = new Date();
  return d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0') + '-' + String(d.getDate()).padStart(2, '0');
}

function drawRanges() {
  Array.prototype.forEach.call(document.querySelectorAll('#visitRanges [data-days]'), function (b) {
    var d = b.getAttribute('data-days');
    b.classList.toggle('on', range.from ? d === 'custom' : Number(d) === range.days);
  });
}

async function loadVisitors() {
  var seq = ++visitSeq;
  drawRanges();
  var days = range.from ? S.customDays(range.from, new Date()) : range.days;
  var points;
  try {
    points = await Pellor.get(base() + '/analytics/timeseries', { days: days });
  } catch (err) {
    if (seq !== visitSeq) return;
    $('visitBody').innerHTML = '<div class="st-visit-empty"><b>Could not load visitor data.</b><span>' + esc(messageOf(err, '')) + '</span></div>';
    return;
  }
  if (seq !== visitSeq) return;
  points = Array.isArray(points) ? points : [];
  if (range.from) points = S.inRange(points, range.from, range.to || range.from);
  drawVisitors(points, days);
}

function drawVisitors(points, days) {
  var f = S.visitorFigures(points);
  if (f.empty) {
    $('visitBody').innerHTML = '<div class="st-visit-empty"><b>No visits recorded in this window yet.</b>' +
      '<span>Visitor tracking counts each time a customer opens your stock in the Pellor app.</span></div>';
    return;
  }
  var when = range.from ? fmtDay(range.from) + ' – ' + fmtDay(range.to || range.from) : 'in the last ' + days + ' days';
  var trend = f.trend ? '<span class="st-trend ' + (f.trend.up ? 'up' : 'down') + '">' + (f.trend.up ? '+' : '') + f.trend.pct + '% vs earlier</span>' : '';
  var pts = S.chartPoints(points);
  var line = pts.map(function (p, i) { return (i ? 'L' : 'M') + p.x.toFixed(1) + ' ' + p.y.toFixed(1); }).join(' ');
  var area = line + ' L' + pts[pts.length - 1].x.toFixed(1) + ' 108 L' + pts[0].x.toFixed(1) + ' 108 Z';
  var top = pts.reduce(function (best, p) { return p.visits > best.visits ? p : best; }, pts[0]);
  $('visitBody').innerHTML =
    '<div class="st-total" id="visitTotal">' + esc(Pellor.fmtNumber(f.total)) + '</div>' +
    '<div class="st-total-line"><span>' + esc('people browsed your stock ' + when) + '</span>' + trend + '</div>' +
    '<div class="st-chart" id="visitChart">' +
    '<svg viewBox="0 0 520 120" preserveAspectRatio="none" aria-hidden="true">' +
    [30, 60, 90].map(function (y) { return '<line x1="0" x2="520" y1="' + y + '" y2="' + y + '" stroke="#eef0ee" stroke-width="1" vector-effect="non-scaling-stroke"/>'; }).join('') +
    '<path d="' + area + '" fill="rgba(31,72,66,.12)"/>' +
    '<path d="' + line + '" fill="none" stroke="#1f4842" stroke-width="2" vector-effect="non-scaling-stroke" stroke-linejoin="round"/></svg>' +
    '<span class="st-chart-dot" style="left:' + (top.x / 5.2).toFixed(2) + '%;top:' + top.y.toFixed(1) + 'px"></span></div>' +
    '<div class="st-axis"><span>' + esc(fmtDay(pts[0].bucket)) + '</span><span>' + esc(fmtDay(pts[pts.length - 1].bucket)) + '</span></div>' +
    '<div class="st-stats">' +
    '<div class="st-stat"><div class="st-stat-name">Avg / day</div><div class="st-stat-value">' + esc(f.average) + '</div></div>' +
    '<div class="st-stat"><div class="st-stat-name">Peak day</div><div class="st-stat-value">' + esc(f.peak) + '</div></div>' +
    '<div class="st-stat"><div class="st-stat-name">Busiest day</div><div class="st-stat-value">' + esc(f.busiest) + '</div></div></div>';
  var chart = $('visitChart');
  chart.addEventListener('mousemove', function (ev) {
    var r = chart.getBoundingClientRect();
    var x = ((ev.clientX - r.left) / r.width) * 520;
    var near = pts.reduce(function (best, p) { return Math.abs(p.x - x) < Math.abs(best.x - x) ? p : best; }, pts[0]);
    var tip = chart.querySelector('.st-chart-tip') || chart.appendChild(document.createElement('span'));
    tip.className = 'st-chart-tip';
    tip.style.left = (near.x / 5.2) + '%';
    tip.style.top = near.y + 'px';
    tip.textContent = near.visits + (near.visits === 1 ? ' visit' : ' visits') + ' · ' + fmtDay(near.bucket);
  });
  chart.addEventListener('mouseleave', function () {
    var tip = chart.querySelector('.st-chart-tip');
    if (tip) tip.remove();
  });
}

// ---- handlers: the public profile ------------------------------------------

function pickFile(input) {
  var file = input.files && input.files[0];
  return file || null;
}

async function uploadPhoto(slot, input) {
  var file = pickFile(input);
  if (!file) return;
  showToast('Uploading ' + slot + ' photo…');
  try {
    var form = new FormData();
    form.append('file', file);
    var answer = await Pellor.postForm(base() + '/photos?slot=' + slot, form, {
      queueableOffline: true, entityKind: 'pharmacy_photo', describe: 'Pharmacy ' + slot + ' photo',
    });
    if (answer && answer._pendingUpload) {
      showToast('Photo saved — will upload when you are back online.');
    } else {
      layOver(answer);
      drawHero();
      showToast((slot === 'cover' ? 'Cover' : 'Profile') + ' photo updated');
    }
  } catch (err) {
    showToast(messageOf(err, 'Could not upload that image'), true);
  } finally {
    input.value = '';
  }
}

$('coverBtn').addEventListener('click', function () { $('coverInput').click(); });
$('profileBtn').addEventListener('click', function () { $('profileInput').click(); });
$('coverInput').addEventListener('change', function () { uploadPhoto('cover', this); });
$('profileInput').addEventListener('change', function () { uploadPhoto('profile', this); });

$('onlineBanner').addEventListener('click', async function () {
  var banner = this;
  if (banner.classList.contains('busy') || !pid) return;
  var next = record.is_online !== true;
  banner.classList.add('busy');
  drawOnline(next);
  try {
    var answer = await Pellor.request(base() + '/online-status', {
      method: 'PATCH', body: { is_online: next }, queueableOffline: true, entityKind: 'pharmacy_online_status',
      describe: next ? 'Go online' : 'Go offline', optimisticResponse: { id: pid, is_online: next, _optimistic: true },
    });
    layOver(answer);
    if (!answer || answer.is_online === undefined) record.is_online = next;
    drawOnline();
    // A waiting change must not claim the pharmacy is already visible or hidden.
    showToast(queued(answer) ? 'Saved — takes effect once this computer is back online'
      : next ? 'You are now online' : 'You are now offline');
  } catch (err) {
    drawOnline();
    showToast(messageOf(err, 'Could not change online status'), true);
  } finally {
    banner.classList.remove('busy');
  }
});

$('galleryGrid').addEventListener('click', async function (ev) {
  if (ev.target.closest('#galleryAdd')) { $('galleryInput').click(); return; }
  var btn = ev.target.closest('[data-remove-photo]');
  if (!btn || btn.disabled) return;
  btn.disabled = true;
  try {
    await Pellor.delete(base() + '/gallery/' + encodeURIComponent(btn.getAttribute('data-remove-photo')));
    record = Object.assign(record, await Pellor.get(base()));
    drawGallery();
    showToast('Photo removed');
  } catch (err) {
    btn.disabled = false;
    showToast(messageOf(err, 'Could not remove that photo'), true);
  }
});

$('galleryInput').addEventListener('change', async function () {
  var input = this;
  var file = pickFile(input);
  if (!file) return;
  showToast('Uploading photo…');
  try {
    var form = new FormData();
    form.append('file', file);
    var answer = await Pellor.postForm(base() + '/gallery', form, {
      queueableOffline: true, entityKind: 'pharmacy_gallery', describe: 'Gallery photo',
    });
    if (answer && answer._pendingUpload) {
      showToast('Photo saved — will upload when you are back online.');
    } else {
      if (answer && Array.isArray(answer.gallery_images)) record.gallery_images = answer.gallery_images;
      drawGallery();
      showToast('Photo added');
    }
  } catch (err) {
    showToast(messageOf(err, 'Could not upload that photo'), true);
  } finally {
    input.value = '';
  }
});

$('logoBtn').addEventListener('click', function () { $('logoInput').click(); });
$('logoInput').addEventListener('change', async function () {
  var input = this;
  var file = pickFile(input);
  if (!file) return;
  if (file.type !== 'image/png') {
    input.value = '';
    showToast('Please choose a PNG file', true);
    return;
  }
  showToast('Uploading document logo…');
  try {
    var form = new FormData();
    form.append('file', file);
    var answer = await Pellor.postForm(base() + '/document-logo', form, {
      queueableOffline: true, entityKind: 'pharmacy_document', describe: 'Document logo',
    });
    if (answer && answer._pendingUpload) {
      showToast('Logo saved — will upload when you are back online.');
    } else {
      layOver(answer);
      drawLogo();
      showToast('Document logo updated');
    }
  } catch (err) {
    showToast(messageOf(err, 'Could not upload that logo'), true);
  } finally {
    input.value = '';
  }
});

$('logoRemove').addEventListener('click', async function () {
  var btn = this;
  btn.disabled = true;
  btn.textContent = 'Removing…';
  try {
    layOver(await Pellor.delete(base() + '/document-logo'));
    if (record.document_logo_url === undefined) record.document_logo_url = null;
    drawLogo();
    showToast('Document logo removed');
  } catch (err) {
    showToast(messageOf(err, 'Could not remove that logo'), true);
  } finally {
    btn.disabled = false;
    btn.textContent = 'Remove';
  }
});

$('paperSeg').addEventListener('click', function (ev) {
  var b = ev.target.closest('[data-size]');
  if (!b) return;
  paperSize = b.getAttribute('data-size');
  drawPaper();
  countChanges();
});

$('profileForm').addEventListener('input', countChanges);
$('discardBtn').addEventListener('click', fillForm);

$('saveBtn').addEventListener('click', async function () {
  var btn = this;
  if (btn.disabled || !pid) return;
  btn.disabled = true;
  btn.textContent = 'Saving…';
  try {
    layOver(await patchProfile(S.profileBody(formValues())));
    drawHero();
    drawLogo();
    fillForm();
    showToast('Profile saved');
  } catch (err) {
    showToast(messageOf(err, 'Could not save profile'), true);
  } finally {
    btn.disabled = false;
    btn.textContent = 'Save changes';
  }
});

$('servicesChips').addEventListener('click', async function (ev) {
  var chip = ev.target.closest('[data-service]');
  if (!chip || !pid) return;
  var id = chip.getAttribute('data-service');
  var before = selected.slice();
  selected = before.indexOf(id) >= 0 ? before.filter(function (x) { return x !== id; }) : before.concat([id]);
  drawServices();
  var ids = selected.slice();
  try {
    await Pellor.request(base() + '/services', {
      method: 'PUT', body: { service_ids: ids }, queueableOffline: true, entityKind: 'pharmacy_services', describe: 'Services offered',
      optimisticResponse: { id: pid, service_ids: ids, _optimistic: true },
    });
    record.services = ids.map(function (x) { return { id: x }; });
  } catch (err) {
    // Only this chip goes back; a later click may already have moved others.
    selected = selected.indexOf(id) >= 0 ? selected.filter(function (x) { return x !== id; }) : selected.concat([id]);
    drawServices();
    showToast(messageOf(err, 'Could not update services'), true);
  }
});

// ---- handlers: how the pharmacy runs ---------------------------------------

Array.prototype.forEach.call(document.querySelectorAll('.st-sec-head'), function (head) {
  head.addEventListener('click', function () {
    var sec = head.closest('.st-sec');
    var open = !sec.classList.contains('open');
    sec.classList.toggle('open', open);
    head.setAttribute('aria-expanded', open ? 'true' : 'false');
    // The map measures itself wrong while folded: once unfolded, again.
    if (open && sec.getAttribute('data-sec') === 'location' && map) {
      setTimeout(function () {
        if (!map) return;
        map.invalidateSize();
        if (marker) map.setView(marker.getLatLng(), map.getZoom());
      }, SECTION_UNFOLD_MS);
    }
  });
});

// A write-through switch: flipped and dimmed at once, back on failure.
async function flagSwitch(btn) {
  var key = btn.getAttribute('data-flag');
  var next = btn.getAttribute('aria-checked') !== 'true';
  btn.setAttribute('aria-checked', next ? 'true' : 'false');
  btn.classList.add('busy');
  var body = {};
  body[key] = next;
  try {
    layOver(await patchProfile(body));
    if (record[key] === undefined) record[key] = next;
    var extra = PAY_EXTRAS.filter(function (r) { return r.key === key; })[0];
    if (extra) {
      btn.classList.remove('busy');
      showToast(extra.name + (next ? 'enabled' : 'disabled'));
    } else if (NOTIFY.some(function (r) { return r.key === key; })) {
      drawSwitchSection(NOTIFY, 'notifyList', 'notifyHint', notifySummary);
    } else {
      drawSwitchSection(PRIVACY, 'privacyList', 'privacyHint', privacySummary);
    }
  } catch (err) {
    btn.setAttribute('aria-checked', next ? 'false' : 'true');
    btn.classList.remove('busy');
    showToast(messageOf(err, 'Could not save that change'), true);
  }
}

['payExtras', 'notifyList', 'privacyList'].forEach(function (id) {
  $(id).addEventListener('click', function (ev) {
    var btn = ev.target.closest('[data-flag]');
    if (btn && !btn.classList.contains('busy') && pid) flagSwitch(btn);
  });
});

function putChannel(body, optimistic) {
  return Pellor.request(base() + '/payment-channels', {
    method: 'PUT', body: body, queueableOffline: true, entityKind: 'pharmacy_payment_channel', describe: 'Payment channel',
    optimisticResponse: optimistic,
  });
}

function keepChannel(code, answer, sent) {
  var next = Object.assign({}, channelOf(code) || { channel: code }, sent);
  if (answer && typeof answer === 'object') {
    Object.keys(answer).forEach(function (k) { if (k.charAt(0) !== '_') next[k] = answer[k]; });
  }
  var at = channels.indexOf(channelOf(code));
  if (at >= 0) channels[at] = next; else channels.push(next);
}

$('channelList').addEventListener('click', async function (ev) {
  var edit = ev.target.closest('[data-chan-edit]');
  if (edit) { openEditor(edit.getAttribute('data-chan-edit')); return; }
  var sw = ev.target.closest('[data-chan-switch]');
  if (!sw || sw.classList.contains('busy') || !pid) return;
  var code = sw.getAttribute('data-chan-switch');
  var saved = channelOf(code);
  if (!saved || !given(saved.paybill_number)) {
    openEditor(code);
    showToast('Add a paybill number first');
    return;
  }
  var meta = CHANNELS.filter(function (c) { return c.channel === code; })[0];
  var next = saved.is_enabled !== true;
  sw.setAttribute('aria-checked', next ? 'true' : 'false');
  sw.classList.add('busy');
  try {
    var answer = await putChannel({ channel: code, paybill_number: saved.paybill_number, account_name: saved.account_name, is_enabled: next },
      { channel: code, is_enabled: next, _optimistic: true });
    keepChannel(code, answer, { is_enabled: next });
    drawChannels();
    showToast(meta.label + (next ? ' enabled' : ' disabled'));
  } catch (err) {
    drawChannels();
    showToast(messageOf(err, 'Could not update channel'), true);
  }
});

function openEditor(code) {
  var meta = CHANNELS.filter(function (c) { return c.channel === code; })[0];
  if (!meta) return;
  var saved = channelOf(code) || {};
  editing = code;
  $('chanTitle').textContent = meta.label;
  $('chanPaybill').value = given(saved.paybill_number) ? saved.paybill_number : '';
  $('chanAccount').value = given(saved.account_name) ? saved.account_name : '';
  $('chanEnabled').setAttribute('aria-checked', saved.is_enabled === true ? 'true' : 'false');
  $('chanModal').hidden = false;
  $('chanPaybill').focus();
}

function closeEditor() {
  $('chanModal').hidden = true;
  editing = null;
}

$('chanClose').addEventListener('click', closeEditor);
$('chanModal').addEventListener('click', function (ev) { if (ev.target === this) closeEditor(); });
document.addEventListener('keydown', function (ev) { if (ev.key === 'Escape' && !$('chanModal').hidden) closeEditor(); });
$('chanEnabled').addEventListener('click', function () {
  this.setAttribute('aria-checked', this.getAttribute('aria-checked') === 'true' ? 'false' : 'true');
});

$('chanSave').addEventListener('click', async function () {
  var btn = this;
  var code = editing;
  if (!code || btn.disabled) return;
  var paybill = $('chanPaybill').value.trim();
  var account = $('chanAccount').value.trim();
  if (!paybill || !account) { showToast('Paybill number and account name are both required', true); return; }
  var body = { channel: code, paybill_number: paybill, account_name: account, is_enabled: $('chanEnabled').getAttribute('aria-checked') === 'true' };
  btn.disabled = true;
  btn.textContent = 'Saving…';
  try {
    var answer = await putChannel(body, Object.assign({ _optimistic: true }, body));
    keepChannel(code, answer, body);
    drawChannels();
    closeEditor();
    showToast('Channel saved');
  } catch (err) {
    showToast(messageOf(err, 'Could not save channel'), true);
  } finally {
    btn.disabled = false;
    btn.textContent = 'Save channel';
  }
});

$('hoursRows').addEventListener('click', function (ev) {
  var sw = ev.target.closest('[data-day-open]');
  if (!sw) return;
  var open = sw.getAttribute('aria-checked') !== 'true';
  sw.setAttribute('aria-checked', open ? 'true' : 'false');
  Array.prototype.forEach.call(sw.closest('.st-day').querySelectorAll('input'), function (i) { i.disabled = !open; });
});

$('hoursSave').addEventListener('click', async function () {
  var btn = this;
  if (btn.disabled || !pid) return;
  var days = S.hoursPayload(hoursFromRows());
  btn.disabled = true;
  btn.textContent = 'Saving…';
  try {
    layOver(await Pellor.request(base() + '/working-hours', {
      method: 'PATCH', body: { days: days }, queueableOffline: true, entityKind: 'pharmacy_working_hours', describe: 'Working hours',
      optimisticResponse: { id: pid, working_hours: days, _optimistic: true },
    }));
    drawHours();
    showToast('Working hours saved');
  } catch (err) {
    showToast(messageOf(err, 'Could not save working hours'), true);
  } finally {
    btn.disabled = false;
    btn.textContent = 'Save hours';
  }
});

function numberOr0(v) {
  var s = String(v === undefined || v === null ? '' : v).trim();
  var n = Number(s);
  return s === '' || !isFinite(n) ? 0 : n;
}

$('deliverySave').addEventListener('click', async function () {
  var btn = this;
  if (btn.disabled || !pid) return;
  btn.disabled = true;
  btn.textContent = 'Saving…';
  try {
    layOver(await patchProfile({ estimated_delivery_minutes: numberOr0($('estMinutes').value), free_delivery_threshold: numberOr0($('freeOver').value) }));
    drawDeliveryBasics();
    showToast('Delivery settings saved');
  } catch (err) {
    showToast(messageOf(err, 'Could not save delivery settings'), true);
  } finally {
    btn.disabled = false;
    btn.textContent = 'Save delivery basics';
  }
});

$('zoneList').addEventListener('click', async function (ev) {
  var btn = ev.target.closest('[data-zone-delete]');
  if (!btn || btn.disabled) return;
  btn.disabled = true;
  try {
    await Pellor.delete(base() + '/delivery-zones/' + encodeURIComponent(btn.getAttribute('data-zone-delete')));
    await loadZones();
    drawZones();
    showToast('Zone removed');
  } catch (err) {
    btn.disabled = false;
    showToast(messageOf(err, 'Could not remove zone'), true);
  }
});

$('zoneAdd').addEventListener('click', async function () {
  var btn = this;
  if (btn.disabled || !pid) return;
  var kmText = $('zoneKm').value.trim();
  var feeText = $('zoneFee').value.trim();
  var km = Number(kmText);
  var fee = feeText === '' ? 0 : Number(feeText);
  if (kmText === '' || !isFinite(km) || !(km > 0)) { showToast('Enter a valid max distance', true); return; }
  if (!isFinite(fee) || fee < 0) { showToast('Enter a valid delivery fee', true); return; }
  btn.disabled = true;
  var label = btn.innerHTML;
  btn.textContent = 'Adding…';
  try {
    await Pellor.request(base() + '/delivery-zones', {
      method: 'POST', body: { max_distance_km: km, fee: fee }, queueableOffline: true, entityKind: 'pharmacy_delivery_zone',
      describe: 'Delivery zone · ' + km + 'km',
      optimisticResponse: { id: 'local-zone-' + Date.now(), max_distance_km: km, fee: fee, _optimistic: true },
    });
    $('zoneKm').value = '';
    $('zoneFee').value = '';
    await loadZones();
    drawZones();
    showToast('Zone added');
  } catch (err) {
    showToast(messageOf(err, 'Could not add zone'), true);
  } finally {
    btn.disabled = false;
    btn.innerHTML = label;
  }
});

$('locUse').addEventListener('click', function () {
  if (!navigator.geolocation || typeof navigator.geolocation.getCurrentPosition !== 'function') {
    showToast('This browser cannot share a location', true);
    return;
  }
  showToast('Getting your location…');
  navigator.geolocation.getCurrentPosition(function (pos) {
    $('latInput').value = pos.coords.latitude.toFixed(6);
    $('lngInput').value = pos.coords.longitude.toFixed(6);
    showToast('Location captured — press Save pin to keep it');
  }, function (err) {
    showToast(messageOf(err, 'Could not get your location'), true);
  }, { enableHighAccuracy: true, timeout: 10000 });
});

$('locSave').addEventListener('click', async function () {
  var btn = this;
  if (btn.disabled || !pid) return;
  var latText = $('latInput').value.trim();
  var lngText = $('lngInput').value.trim();
  var lat = Number(latText);
  var lng = Number(lngText);
  if (latText === '' || lngText === '' || !isFinite(lat) || !isFinite(lng)) {
    showToast('Enter both a latitude and a longitude', true);
    return;
  }
  btn.disabled = true;
  try {
    layOver(await patchProfile({ latitude: lat, longitude: lng }));
    drawLocation();
    showToast('Location pinned');
  } catch (err) {
    showToast(messageOf(err, 'Could not save location'), true);
  } finally {
    btn.disabled = false;
  }
});

$('visitRanges').addEventListener('click', function (ev) {
  var b = ev.target.closest('[data-days]');
  if (!b || !pid) return;
  var d = b.getAttribute('data-days');
  if (d === 'custom') { openVisitCalendar(b); return; }
  range = { days: RANGE_DAYS[d] || 7, from: '', to: '' };
  loadVisitors();
});

function openVisitCalendar(anchor) {
  PellorChrome.openRangeCalendar(anchor, {
    from: range.from, to: range.to, weekStart: 1, max: todayYmd(), allowSingle: true,
    onEmpty: function () { showToast('Pick at least one day', true); },
    onApply: function (from, to) {
      range = { days: 0, from: from, to: to || from };
      loadVisitors();
    },
  });
}

// ---- start --------------------------------------------------------------------

// The profile and the running of the pharmacy are the owner's. On a desktop
// the Offline teamwork card is how a cashier's computer joins the shop's
// Pharmacy Server, so there anyone else still gets the card, and only it.
function guard() {
  if (!window.__PELLOR_SHELL__) return Pellor.requireOwner();
  return Pellor.loadMembership().then(function () {
    if (!Pellor.isOwner()) document.body.classList.add('st-card-only');
  });
}

guard().catch(function () { /* the no-access card says why */ });
load();
