(function () {
  'use strict';

  // ======================================================================
  // State
  // ======================================================================
  var WS = window.PellorWholesale;
  var esc = Pellor.escapeHtml;
  var $ = function (id) { return document.getElementById(id); };

  // What the network tab will offer once it searches for real; shown only.
  var PREVIEW_BUSINESSES = [
    { name: 'Kilimanjaro Pharmacy Ltd', contact: 'Esther Lyimo', location: 'Moshi', type: 'Pharmacy' },
    { name: 'Mbeya Referral Clinic', contact: 'Dr. Ally Mwakyusa', location: 'Mbeya', type: 'Clinic' },
    { name: 'Zanzibar Health Dispensary', contact: 'Fatma Juma', location: 'Stone Town', type: 'Dispensary' },
    { name: 'Dodoma Medical Supplies', contact: 'Paul Chacha', location: 'Dodoma', type: 'Distributor' },
    { name: 'Tanga Coast Hospital', contact: 'Rehema Shabani', location: 'Tanga', type: 'Hospital' },
    { name: 'Arusha Family Pharmacy', contact: 'Joseph Laizer', location: 'Arusha', type: 'Pharmacy' },
  ];
  var FIRST_SHOWN = 5;
  var RETURNS = {
    invoice: { page: 'wholesale-invoice-new.html', text: ' added \u2014 pick up your invoice below' },
    proforma: { page: 'wholesale-proforma-new.html', text: ' added \u2014 pick up your proforma below' },
  };

  var source = 'manual';
  var saving = false;
  var back = RETURNS[new URLSearchParams(location.search).get('return')] ? new URLSearchParams(location.search).get('return') : null;

  Pellor.requireAuth();
  PellorChrome.mount({ title: 'Add wholesale customer', nav: 'wholesale', page: 'wholesale.html', back: { href: 'wholesale.html', label: 'Wholesale' } });
  var showToast = window.showToast = PellorChrome.makeToast({ ms: 2800 });
  Pellor.requirePermission('inventory_edit').catch(function (e) { console.warn('new customer: access', e); });
  PellorChrome.customSelect($('fType'));
  PellorChrome.customSelect($('fTerms'));
  PellorChrome.customSelect($('fStatus'));

  if (back) {
    $('pageSub').textContent = 'Add the customer to continue creating your ' + back;
    $('cancelLink').href = RETURNS[back].page;
  }

  function val(id) { return $(id).value.trim(); }
  function orNull(id) { return val(id) === '' ? null : val(id); }
  function terms() { var n = Number($('fTerms').value); return $('fTerms').value !== '' && isFinite(n) ? n : 30; }
  function credit() { var t = val('fCredit'); return t === '' || !isFinite(Number(t)) ? null : Number(t); }

  // ======================================================================
  // Rendering
  // ======================================================================
  function renderPreviewList() {
    var t = val('previewSearch').toLowerCase();
    var list = t ? PREVIEW_BUSINESSES.filter(function (b) {
      return [b.name, b.contact, b.location].some(function (f) { return f.toLowerCase().indexOf(t) >= 0; });
    }) : PREVIEW_BUSINESSES.slice(0, FIRST_SHOWN);
    $('previewResults').innerHTML = list.length ? list.map(function (b) {
      return '<div class="ws-netcard"><span class="ws-avatar" style="background:' + esc(WS.wsColorFor(b.name)) + '">' + esc(WS.wsInitials(b.name)) + '</span>' +
        '<div><div class="ws-strong">' + esc(b.name) + ' <span class="ws-badge">' + esc(b.type) + '</span></div><div class="ws-sub">' +
        esc(b.contact + ' \u00b7 ' + b.location) + '</div></div></div>';
    }).join('') : '<div class="ws-prompt"><b>No matches on the Pellor network</b></div>';
  }

  function render() {
    var manual = source === 'manual';
    $('tabSearch').classList.toggle('on', !manual);
    $('tabManual').classList.toggle('on', manual);
    $('panelSearch').hidden = manual;
    $('panelManual').hidden = !manual;
    var name = val('fName') || 'New customer';
    var phone = val('fPhone');
    var email = val('fEmail');
    var location_ = val('fLocation');
    $('pvAvatar').style.background = WS.wsColorFor(name);
    $('pvAvatar').textContent = WS.wsInitials(name);
    $('pvName').textContent = name;
    $('pvSub').textContent = val('fContact') || 'Fill in the details to preview';
    $('pvBadges').innerHTML = phone || email || location_
      ? '<span class="ws-badge">' + esc($('fType').value) + '</span><span class="ws-badge">Net ' + esc(terms()) + '</span>' : '';
    $('pvPhone').textContent = phone || '\u2014';
    $('pvEmail').textContent = email || '\u2014';
    $('pvLocation').textContent = location_ || '\u2014';
    $('pvCredit').textContent = credit() === null ? '\u2014' : WS.wsTzs(credit());
    var done = { chkName: manual && val('fName') !== '', chkPhone: manual && phone !== '', chkTerms: manual };
    var count = 1;
    Object.keys(done).forEach(function (k) { $(k).classList.toggle('done', done[k]); if (done[k]) count++; });
    var len = 2 * Math.PI * 14;
    $('ringFg').style.strokeDasharray = String(len);
    $('ringFg').style.strokeDashoffset = String(len * (1 - count / 4));
    if (!saving) $('submitBtn').disabled = count < 4;
  }

  // ======================================================================
  // Submit
  // ======================================================================
  async function submit() {
    if (saving || source !== 'manual' || !val('fName') || !val('fPhone')) return;
    var body = {
      name: val('fName'), contact_name: orNull('fContact'), phone: val('fPhone'), email: orNull('fEmail'), address: orNull('fLocation'),
      customer_type: $('fType').value, credit_period_days: terms(), credit_limit: credit(),
    };
    saving = true;
    Pellor.setButtonLoading($('submitBtn'), true, 'Saving\u2026');
    var created;
    try {
      created = await WS.wsCreateCustomerRaw(body);
      var note = val('fNotes');
      if (note) {
        try { await WS.wsAddCustomerNote(created.id, note); } catch (e) { console.warn('new customer: note', e); }
      }
    } catch (err) {
      showToast((err && err.message) || 'Could not save this customer');
      created = null;
    }
    saving = false;
    Pellor.setButtonLoading($('submitBtn'), false);
    render();
    if (!created) return;
    if (back) {
      location.href = RETURNS[back].page + '?customer=' + encodeURIComponent(created.id) + '&toast=' + encodeURIComponent(body.name + RETURNS[back].text);
    } else {
      location.href = 'wholesale.html?view=customers&toast=' + encodeURIComponent(body.name + ' added as a wholesale customer');
    }
  }

  // ======================================================================
  // Handlers
  // ======================================================================
  $('tabSearch').addEventListener('click', function () { source = 'search'; renderPreviewList(); render(); });
  $('tabManual').addEventListener('click', function () { source = 'manual'; render(); });
  $('previewSearch').addEventListener('input', renderPreviewList);
  ['fName', 'fContact', 'fPhone', 'fEmail', 'fLocation', 'fCredit'].forEach(function (id) { $(id).addEventListener('input', render); });
  ['fType', 'fTerms'].forEach(function (id) { $(id).addEventListener('change', render); });
  $('submitBtn').addEventListener('click', submit);

  render();
})();
