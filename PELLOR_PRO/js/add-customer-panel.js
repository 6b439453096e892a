/*
 * The add-customer panel: import a business or person found on the Pellor
 * network, or create a customer by hand, with a credit limit, a previous
 * balance owed and a note. The markup is the page's; this binds it by id.
 * Publishes `mountAddCustomerPanel` on window. Needs js/api.js,
 * js/debounced-search.js and js/wholesale-data.js first.
 *
 *   var panel = mountAddCustomerPanel({
 *     openButtonId: 'newCustomerBtn',           // optional: the page's button that opens it
 *     onCreated: function (customer, openingBalanceResult) {},  // the service's record as it came;
 *                                              // null, or {amount, failed} when a previous balance was entered
 *     onError: function (err) {},               // the create request failed
 *     termsFallback: 0,                         // terms sent when none is chosen
 *     queueOpeningBalance: true,                // queue the previous balance offline like the note
 *   });  -> { open(), close() }, or null when the page has no #addCustBackdrop
 *
 * Optional elements: acOpeningBalance and acPvOpeningBalance (without them no
 * previous balance is recorded) and acPhoneWarning (without it no
 * duplicate-phone test runs). The panel itself shows no toast.
 */
(function () {
  'use strict';

  var MIN_SEARCH = 2;
  var NETWORK_LIMIT = 12;
  var LINK_NOTE = { pharmacy: 'Linked from the Pellor network (real pharmacy account).', customer: 'Linked from the Pellor network (real customer account).' };

  function mountAddCustomerPanel(options) {
    var o = options || {};
    var $ = function (id) { return document.getElementById(id); };
    var backdrop = $('addCustBackdrop');
    if (!backdrop) {
      console.warn('mountAddCustomerPanel: #addCustBackdrop not found on this page.');
      return null;
    }
    var WS = window.PellorWholesale;
    var P = window.Pellor;
    var esc = P.escapeHtml;
    var termsFallback = typeof o.termsFallback === 'number' ? o.termsFallback : 0;
    var queueOpening = o.queueOpeningBalance !== false;

    var el = {};
    ['addCustCloseBtn', 'addCustCancelBtn', 'acTabSearch', 'acTabManual', 'acPanelSearch', 'acPanelManual', 'acNetSearch',
      'acNetworkResults', 'acIdAvatar', 'acIdName', 'acIdSub', 'acName', 'acContact', 'acPhone', 'acEmail', 'acLocation', 'acType',
      'acTerms', 'acCreditLimit', 'acNotes', 'acPvAvatar', 'acPvName', 'acPvSub', 'acPvBadges', 'acPvPhone', 'acPvEmail', 'acPvLocation',
      'acPvCredit', 'acRingFg', 'acSubmit', 'acSubmitText', 'acOpeningBalance', 'acPvOpeningBalance', 'acPhoneWarning'].forEach(function (id) { el[id] = $(id); });
    var chk = {
      source: $('ac-chk-source'), name: $('ac-chk-name'), phone: $('ac-chk-phone'), terms: $('ac-chk-terms'),
    };

    // ---- state ----
    var source = 'search';
    var results = [];
    var selected = null;
    var duplicate = null;
    var saving = false;

    // ---- helpers ----
    function trimmed(input) { return input ? String(input.value || '').trim() : ''; }
    function orNull(input) { var t = trimmed(input); return t === '' ? null : t; }
    function amountOf(input) {
      var t = trimmed(input);
      if (t === '') return null;
      var n = Number(t);
      return isFinite(n) ? n : null;
    }
    function termsValue() {
      var n = el.acTerms ? Number(el.acTerms.value) : NaN;
      return el.acTerms && el.acTerms.value !== '' && isFinite(n) ? n : termsFallback;
    }
    function typeValue() { return el.acType && el.acType.value ? el.acType.value : 'pharmacy'; }
    function termsBadge(n) { return n === 0 ? 'Immediate' : 'Net ' + n; }
    function avatarHtml(name, image, id) {
      if (image) return '<img alt="" src="' + esc(image) + '">';
      return esc(WS.wsInitials(name) || '?');
    }
    function paintAvatar(box, name, image, id) {
      if (!box) return;
      box.style.background = WS.wsColorFor(id || name || '');
      box.innerHTML = avatarHtml(name, image, id);
      var img = box.querySelector('img');
      if (img) img.addEventListener('error', function () { box.textContent = WS.wsInitials(name) || '?'; });
    }
    function setText(node, t) { if (node) node.textContent = t; }
    function change(select) { if (select) select.dispatchEvent(new Event('change', { bubbles: true })); }

    // ---- network search ----
    function prompt(title, line) {
      el.acNetworkResults.innerHTML = '<div class="ws-prompt"><b>' + esc(title) + '</b><span>' + esc(line) + '</span></div>';
    }
    function paintResults() {
      if (!results.length) {
        prompt('No matches on the Pellor network',
          'Try a different name, phone number, or location, or switch to \u201cCreate new customer\u201d.');
        return;
      }
      el.acNetworkResults.innerHTML = results.map(function (r, i) {
        var pharmacy = r.result_type === 'pharmacy';
        return '<button type="button" class="ws-netcard' + (selected === r ? ' on' : '') + '" data-i="' + i + '">' +
          '<span class="ws-avatar" style="background:' + esc(WS.wsColorFor(r.id || r.name)) + '">' + avatarHtml(r.name, r.profile_image_url) + '</span>' +
          '<div><div class="ws-strong">' + esc(r.name) + ' <span class="ws-badge">' + (pharmacy ? 'Pharmacy' : 'Individual') + '</span></div>' +
          '<div class="ws-sub">' + esc(r.phone || 'No phone on file') + ' \u00b7 ' + esc(r.location || 'Location not set') + '</div></div></button>';
      }).join('');
      Array.prototype.forEach.call(el.acNetworkResults.querySelectorAll('.ws-avatar img'), function (img) {
        img.addEventListener('error', function () { var a = img.parentNode; a.textContent = WS.wsInitials(results[Number(a.parentNode.getAttribute('data-i'))].name); });
      });
    }
    var network = window.PellorDebouncedSearch.create({
      delay: 300,
      run: async function (q) {
        var pid = await WS.wsPharmacyId();
        return P.get('/pharmacies/' + encodeURIComponent(pid) + '/wholesale/network-search', { q: q, limit: NETWORK_LIMIT });
      },
      onResult: function (ans) { results = Array.isArray(ans) ? ans.filter(Boolean) : []; paintResults(); },
      onError: function (err) {
        console.warn('add customer: network search', err);
        results = [];
        prompt('Could not search right now', 'Please try again in a moment.');
      },
    });
    function onNetInput() {
      selected = null;
      var q = trimmed(el.acNetSearch);
      if (q.length < MIN_SEARCH) {
        network.cancel();
        results = [];
        prompt('Search the Pellor network', 'Type at least 2 characters \u2014 name, phone number, or location.');
      } else {
        prompt('Searching\u2026', 'Looking across pharmacies and customers on Pellor.');
        network.input(q);
      }
      render();
    }

    // ---- duplicate phone (only with a warning line on the page) ----
    var lookup = window.PellorDebouncedSearch.create({
      delay: 0,
      run: async function (phone) {
        var pid = await WS.wsPharmacyId();
        return P.get('/pharmacies/' + encodeURIComponent(pid) + '/wholesale/customers/lookup', { phone: phone });
      },
      onResult: function (ans) { duplicate = ans && typeof ans === 'object' && ans.name ? ans : null; render(); },
      onError: function (err) { console.warn('add customer: phone lookup', err); duplicate = null; render(); },
    });
    function onPhoneInput() {
      duplicate = null;
      if (el.acPhoneWarning && source === 'manual') {
        var phone = trimmed(el.acPhone);
        if (phone) lookup.input(phone); else lookup.cancel();
      }
      render();
    }

    // ---- rendering ----
    function state() {
      var manual = source === 'manual';
      var done = {
        source: true,
        name: manual ? trimmed(el.acName) !== '' : !!selected,
        phone: manual ? trimmed(el.acPhone) !== '' && !duplicate : !!selected,
        terms: manual ? termsValue() !== null : !!selected,
      };
      return { manual: manual, done: done, ready: done.name && done.phone && done.terms };
    }
    function render() {
      var s = state();
      el.acTabSearch.classList.toggle('on', !s.manual);
      el.acTabManual.classList.toggle('on', s.manual);
      el.acPanelSearch.hidden = s.manual;
      el.acPanelManual.hidden = !s.manual;

      var limit = amountOf(el.acCreditLimit);
      var opening = amountOf(el.acOpeningBalance);
      var name;
      var sub;
      var phone = '';
      var email = '';
      var location = '';
      var badges = [];
      var image = null;
      var id = null;
      if (!s.manual && selected) {
        var pharmacy = selected.result_type === 'pharmacy';
        name = selected.name;
        sub = (pharmacy ? 'Pharmacy' : 'Individual customer') + ' \u00b7 from the Pellor network';
        phone = selected.phone || '';
        email = selected.email || '';
        location = selected.location || '';
        image = selected.profile_image_url || null;
        id = selected.id;
        badges = [pharmacy ? 'Pharmacy' : 'Individual', 'Net 30'];
      } else if (s.manual) {
        name = trimmed(el.acName) || 'New customer';
        sub = trimmed(el.acContact) || 'Fill in the details to preview';
        phone = trimmed(el.acPhone);
        email = trimmed(el.acEmail);
        location = trimmed(el.acLocation);
        if (phone || email || location) badges = [WS.wsTypeLabel(typeValue()), termsBadge(termsValue())];
      } else {
        name = 'New customer';
        sub = 'Search the network or fill in the form';
      }
      paintAvatar(el.acPvAvatar, name, image, id);
      setText(el.acPvName, name);
      setText(el.acPvSub, sub);
      if (el.acPvBadges) el.acPvBadges.innerHTML = badges.map(function (b) { return '<span class="ws-badge">' + esc(b) + '</span>'; }).join('');
      setText(el.acPvPhone, phone || '\u2014');
      setText(el.acPvEmail, email || '\u2014');
      setText(el.acPvLocation, location || '\u2014');
      setText(el.acPvCredit, limit === null ? '\u2014' : WS.wsTzs(limit));
      setText(el.acPvOpeningBalance, opening === null || !(opening > 0) ? '\u2014' : WS.wsTzs(opening));

      var idName = trimmed(el.acName) || 'New customer';
      paintAvatar(el.acIdAvatar, idName, null, null);
      setText(el.acIdName, idName);
      setText(el.acIdSub, WS.wsTypeLabel(typeValue()) + (trimmed(el.acContact) ? ' \u00b7 building profile\u2026' : ''));

      if (el.acPhoneWarning) {
        el.acPhoneWarning.hidden = !(s.manual && duplicate);
        el.acPhoneWarning.textContent = duplicate ? duplicate.name +
          ' already has a credit account with this phone number \u2014 search for them instead of creating a new one.' : '';
      }

      var count = 0;
      Object.keys(chk).forEach(function (k) {
        if (!chk[k]) return;
        chk[k].classList.toggle('done', s.done[k]);
        if (s.done[k]) count++;
      });
      if (el.acRingFg) {
        var r = Number(el.acRingFg.getAttribute('r')) || 14;
        var len = 2 * Math.PI * r;
        el.acRingFg.style.strokeDasharray = String(len);
        el.acRingFg.style.strokeDashoffset = String(len * (1 - count / 4));
      }
      if (!saving) {
        el.acSubmit.disabled = !s.ready;
        setText(el.acSubmitText, s.manual ? 'Add customer' : selected ? 'Import customer' : 'Select a business or customer to import');
      }
    }

    function reset() {
      source = 'search';
      results = [];
      selected = null;
      duplicate = null;
      network.cancel();
      lookup.cancel();
      ['acNetSearch', 'acName', 'acContact', 'acPhone', 'acEmail', 'acLocation', 'acCreditLimit', 'acNotes', 'acOpeningBalance'].forEach(function (k) {
        if (el[k]) el[k].value = '';
      });
      if (el.acType) { el.acType.value = 'pharmacy'; change(el.acType); }
      if (el.acTerms) { el.acTerms.value = '30'; change(el.acTerms); }
      prompt('Search the Pellor network', 'Type at least 2 characters \u2014 name, phone number, or location.');
      render();
    }

    // ---- submit ----
    function bodyFor() {
      var limit = amountOf(el.acCreditLimit);
      if (source === 'search') {
        var pharmacy = selected.result_type === 'pharmacy';
        var b = {
          name: selected.name, customer_type: pharmacy ? 'pharmacy' : 'retail', contact_name: pharmacy ? null : selected.name,
          phone: selected.phone || null, email: selected.email || null, address: selected.location || null, credit_period_days: 30,
          credit_limit: limit,
        };
        if (pharmacy) b.buyer_pharmacy_id = selected.id;
        return { body: b, note: LINK_NOTE[pharmacy ? 'pharmacy' : 'customer'] };
      }
      return {
        body: {
          name: trimmed(el.acName), contact_name: orNull(el.acContact), phone: trimmed(el.acPhone), email: orNull(el.acEmail),
          address: orNull(el.acLocation), customer_type: typeValue(), credit_period_days: termsValue(), credit_limit: limit,
        },
        note: trimmed(el.acNotes),
      };
    }

    async function submit() {
      if (saving || !state().ready) return;
      var req = bodyFor();
      var opening = el.acOpeningBalance ? amountOf(el.acOpeningBalance) : null;
      saving = true;
      P.setButtonLoading(el.acSubmit, true, 'Saving\u2026');
      var created;
      try {
        created = await WS.wsCreateCustomerRaw(req.body);
      } catch (err) {
        saving = false;
        P.setButtonLoading(el.acSubmit, false);
        render();
        if (typeof o.onError === 'function') o.onError(err);
        return;
      }
      if (req.note) {
        try { await WS.wsAddCustomerNote(created.id, req.note); } catch (e) { console.warn('add customer: note', e); }
      }
      var result = null;
      if (opening !== null && opening > 0) {
        result = { amount: opening, failed: false };
        var ob = { amount: opening };
        if (req.note) ob.note = req.note;
        try {
          await WS.wsRecordOpeningBalance(created.id, ob, { queueable: queueOpening });
          created.outstanding = opening;
        } catch (e) {
          console.warn('add customer: previous balance', e);
          result.failed = true;
        }
      }
      saving = false;
      P.setButtonLoading(el.acSubmit, false);
      close();
      if (typeof o.onCreated === 'function') o.onCreated(created, result);
    }

    // ---- open and close ----
    function open() {
      reset();
      backdrop.hidden = false;
      if (el.acNetSearch) el.acNetSearch.focus();
    }
    function close() {
      network.cancel();
      lookup.cancel();
      backdrop.hidden = true;
    }

    // ---- wiring ----
    if (o.openButtonId && $(o.openButtonId)) $(o.openButtonId).addEventListener('click', open);
    if (el.addCustCloseBtn) el.addCustCloseBtn.addEventListener('click', close);
    if (el.addCustCancelBtn) el.addCustCancelBtn.addEventListener('click', close);
    backdrop.addEventListener('click', function (ev) { if (ev.target === backdrop) close(); });
    el.acTabSearch.addEventListener('click', function () { source = 'search'; render(); });
    el.acTabManual.addEventListener('click', function () { source = 'manual'; onPhoneInput(); });
    el.acNetSearch.addEventListener('input', onNetInput);
    el.acNetworkResults.addEventListener('click', function (ev) {
      var card = ev.target.closest('.ws-netcard');
      if (!card) return;
      selected = results[Number(card.getAttribute('data-i'))] || null;
      paintResults();
      render();
    });
    ['acName', 'acContact', 'acEmail', 'acLocation', 'acCreditLimit', 'acNotes', 'acOpeningBalance'].forEach(function (k) {
      if (el[k]) el[k].addEventListener('input', render);
    });
    el.acPhone.addEventListener('input', onPhoneInput);
    ['acType', 'acTerms'].forEach(function (k) { if (el[k]) el[k].addEventListener('change', render); });
    el.acSubmit.addEventListener('click', submit);

    reset();
    backdrop.hidden = true;
    return { open: open, close: close };
  }

  window.mountAddCustomerPanel = mountAddCustomerPanel;
})();
