(function () {
  'use strict';

  // ======================================================================
  // State
  // ======================================================================
  var DASH = '\u2014';
  var STATUS_LABELS = { pending: 'To review', accepted: 'Added', skipped: 'Declined', already_stocked: 'Already stocked' };
  var PRICE_FIELDS = ['retail_price', 'wholesale_price', 'buying_price'];

  var pid = null;
  var copies = [];
  var copy = null;           // the copy under review, in full
  var picked = {};           // line id -> true
  var filter = '';
  var busy = false;

  var esc = Pellor.escapeHtml;
  var $ = function (id) { return document.getElementById(id); };

  var frame = PellorChrome.mount({ title: 'Catalogue Copy', page: 'grn-history.html', back: { href: 'grn-history.html', label: 'Receiving history' } });
  frame.topbar.querySelector('.pk-back').setAttribute('data-pt-back', '');
  var showToast = window.showToast = PellorChrome.makeToast({ ms: 3200 });

  function pharmacyPath(rest) { return '/pharmacies/' + encodeURIComponent(pid) + rest; }
  function enc(v) { return encodeURIComponent(String(v)); }
  function given(v) { return v !== null && v !== undefined && String(v).trim() !== ''; }
  function text(v) { return v === null || v === undefined ? '' : String(v); }
  function num(v) { var n = Number(v); return given(v) && isFinite(n) ? n : 0; }
  function listOf(v) { return Array.isArray(v) ? v.filter(function (x) { return x && typeof x === 'object'; }) : []; }
  function plural(n, one, many) { return n + (n === 1 ? one : many); }
  function waiting(line) { return line.status === 'pending'; }
  function lines() { return listOf(copy && copy.items); }
  function lineById(id) { return lines().filter(function (l) { return String(l.id) === String(id); })[0] || null; }

  // ======================================================================
  // Loading
  // ======================================================================
  async function loadList() {
    try {
      copies = listOf(await Pellor.get(pharmacyPath('/catalogue-copies')));
    } catch (e) {
      console.warn('catalogue copy: list', e);
      $('copyList').innerHTML = '<div class="cc-message">Could not load. Please refresh.</div>';
      return;
    }
    renderList();
  }

  async function openCopy(id) {
    var full;
    try {
      full = await Pellor.get(pharmacyPath('/catalogue-copies/' + enc(id)));
    } catch (e) {
      console.warn('catalogue copy: open', e);
      showToast('Could not open that copy.', true);
      return false;
    }
    copy = full && typeof full === 'object' ? full : { id: id, items: [] };
    picked = {};
    $('listView').hidden = true;
    $('reviewView').hidden = false;
    renderReview();
    return true;
  }

  // ======================================================================
  // Rendering
  // ======================================================================
  function copySubline(c) {
    var k = c.counts && typeof c.counts === 'object' ? c.counts : {};
    var parts = [num(k.pending) > 0 ? num(k.pending) + ' still waiting' : 'All reviewed'];
    [['accepted', ' added'], ['already_stocked', ' already stocked'], ['skipped', ' declined']].forEach(function (p) {
      if (num(k[p[0]]) > 0) parts.push(num(k[p[0]]) + p[1]);
    });
    parts.push(Pellor.fmtDate(c.created_at));
    return parts.join(' \u00b7 ');
  }

  function renderList() {
    if (!copies.length) {
      $('copyList').innerHTML = '<div class="stk-card cc-message">Nothing to review. When Pellor sends you a catalogue it appears here.</div>';
      return;
    }
    $('copyList').innerHTML = copies.map(function (c) {
      var n = num(c.total_items);
      return '<button type="button" class="cc-copy" data-id="' + esc(c.id) + '"><span class="cc-icon"><i class="ph ph-books"></i></span>' +
        '<span class="cc-copy-text"><b>' + esc(plural(n, ' item', ' items') + ' to review') + '</b><span>' + esc(copySubline(c)) + '</span></span>' +
        (c.status === 'pending' ? '<span class="stk-pill expiring">To review</span>' : '<span class="stk-pill ok">Added</span>') + '</button>';
    }).join('');
  }

  // Prices keep their cents (they are entered to 0.01); quantities are whole.
  function shownNumber(v) { return given(v) ? Pellor.fmtNumber(num(v), 2) : DASH; }

  function lineHtml(l) {
    var open = waiting(l);
    var sub = [l.generic_name, l.dosage_form].filter(given).map(text).join(' \u00b7 ');
    var thumb = given(l.image_url) ? '<img src="' + esc(l.image_url) + '" alt="">' : '<i class="ph ph-pill" aria-hidden="true"></i>';
    var item = '<span class="grn-item"><span class="stk-thumb">' + thumb + '</span><span class="grn-item-text"><span class="grn-item-name">' + esc(l.medicine_name) +
      (given(l.strength) ? '<span class="cc-strength">' + esc(l.strength) + '</span>' : '') + '</span>' + (sub ? '<span class="cc-sub">' + esc(sub) + '</span>' : '') + '</span></span>';
    var pack = esc(text(l.pack_name) + ' \u00d7 ' + text(l.pack_size));
    function price(f) {
      if (f === 'buying_price' && !copy.include_buying_price) return '<td class="cc-num">' + DASH + '</td>';
      return open ? '<td><input type="number" min="0" step="0.01" inputmode="decimal" data-f="' + f + '" value="' + esc(text(l[f])) + '" aria-label="' + f + '"></td>'
        : '<td class="cc-num">' + shownNumber(l[f]) + '</td>';
    }
    return '<tr data-id="' + esc(l.id) + '"><td>' + (open ? '<input type="checkbox" data-act="pick" aria-label="Pick"' + (picked[l.id] ? ' checked' : '') + '>' : '') + '</td>' +
      '<td>' + item + '</td><td>' + pack + '</td>' + PRICE_FIELDS.map(price).join('') +
      (open ? '<td><input type="number" min="0" step="1" inputmode="numeric" data-f="quantity" value="' + esc(text(l.quantity)) + '" aria-label="Quantity"></td>' +
        '<td><input data-f="storage_location" maxlength="60" value="' + esc(text(l.storage_location)) + '" aria-label="Location"></td>'
        : '<td class="cc-num">' + shownNumber(l.quantity) + '</td><td>' + (given(l.storage_location) ? esc(l.storage_location) : DASH) + '</td>') +
      '<td><span class="stk-pill ' + (open ? 'expiring' : l.status === 'accepted' ? 'ok' : 'muted') + '">' + esc(STATUS_LABELS[l.status] || text(l.status)) + '</span></td></tr>';
  }

  function shownLines() {
    var t = filter.trim().toLowerCase();
    return lines().filter(function (l) { return !t || text(l.medicine_name).toLowerCase().indexOf(t) >= 0; });
  }

  function renderLines() {
    var shown = shownLines();
    $('lineBody').innerHTML = shown.length ? shown.map(lineHtml).join('')
      : '<tr><td colspan="9" class="cc-message">No lines match that filter.</td></tr>';
    Array.prototype.forEach.call($('lineBody').querySelectorAll('input[data-f]'), function (i) { i.__shown = i.value; });
    renderCount();
  }

  function renderCount() {
    var open = lines().filter(waiting);
    var n = open.filter(function (l) { return picked[l.id]; }).length;
    $('pickCount').textContent = n ? n + ' of ' + open.length + ' selected' : open.length + ' to review';
    var reviewable = shownLines().filter(waiting);
    $('selectAll').checked = reviewable.length > 0 && reviewable.every(function (l) { return picked[l.id]; });
  }

  function renderReview() {
    var total = num(copy.total_items);
    var open = lines().filter(waiting).length;
    $('reviewTitle').textContent = plural(total, ' item', ' items');
    $('reviewSub').textContent = open ? open + ' waiting for your decision. Edit anything before you accept.' : 'Everything on this copy has been reviewed.';
    $('reviewNote').hidden = !given(copy.note);
    $('reviewNote').textContent = text(copy.note);
    $('selectBar').hidden = !open;
    $('reviewActions').hidden = !open;
    renderLines();
  }

  // ======================================================================
  // Handlers
  // ======================================================================
  // The value to send for a field, or a refusal text.
  function parsed(field, raw) {
    var v = raw.trim();
    if (field === 'storage_location') return { value: v || null };
    if (field === 'quantity') {
      var q = v === '' ? 0 : Math.trunc(Number(v));
      if (!/^\d*(\.\d*)?$/.test(v) || !isFinite(q) || q < 0) return { refused: 'Enter a whole number of units, or 0.' };
      return { value: q };
    }
    if (v === '') return { value: null };
    var n = Number(v);
    if (!isFinite(n) || n <= 0) return { refused: 'Enter a price greater than zero.' };
    return { value: n };
  }

  async function saveEdit(input) {
    var tr = input.closest('tr[data-id]');
    var line = tr && lineById(tr.getAttribute('data-id'));
    var field = input.getAttribute('data-f');
    if (!line || input.value === input.__shown) return;
    var old = input.__shown;
    var p = parsed(field, input.value);
    if (p.refused) {
      input.value = old;
      showToast(p.refused, true);
      return;
    }
    var body = {};
    body[field] = p.value;
    input.__shown = input.value;
    try {
      var ans = await Pellor.patch(pharmacyPath('/catalogue-copies/' + enc(copy.id) + '/items/' + enc(line.id)), body, {
        queueableOffline: true, entityKind: 'catalogue_copy_item', describe: 'Catalogue price edit',
        optimisticResponse: function () { var o = { id: line.id, _optimistic: true }; o[field] = p.value; return o; },
      });
      if (ans && typeof ans === 'object') {
        Object.keys(ans).forEach(function (k) { if (k !== '_optimistic' && k !== '_pending') line[k] = ans[k]; });
      }
    } catch (e) {
      input.value = old;
      input.__shown = old;
      showToast((e && e.message) || 'Could not save that change.', true);
    }
  }

  async function act(kind) {
    if (busy || !copy) return;
    var open = lines().filter(waiting);
    if (!open.length) { showToast('Every line here has already been reviewed.', true); return; }
    var ids = open.filter(function (l) { return picked[l.id]; }).map(function (l) { return l.id; });
    var btn = kind === 'accept' ? $('acceptBtn') : $('declineBtn');
    busy = true;
    Pellor.setButtonLoading(btn, true, kind === 'accept' ? 'Accepting\u2026' : 'Declining\u2026');
    try {
      var ans = await Pellor.post(pharmacyPath('/catalogue-copies/' + enc(copy.id) + '/' + kind), { item_ids: ids.length ? ids : null });
      if (kind === 'accept') {
        var a = num(ans && ans.accepted);
        var skipped = num(ans && ans.skipped_already_stocked);
        showToast(plural(a, ' item', ' items') + ' added to your catalogue' + (skipped > 0 ? ', ' + skipped + ' skipped (already stocked)' : ''));
      } else showToast('Lines declined');
      await openCopy(copy.id);
      loadList();
    } catch (e) {
      showToast((e && e.message) || 'Could not complete that action.', true);
    } finally {
      busy = false;
      Pellor.setButtonLoading(btn, false);
    }
  }

  // ---- wiring -------------------------------------------------------------------------------------
  $('copyList').addEventListener('click', function (ev) {
    var b = ev.target.closest('.cc-copy');
    if (b) openCopy(b.getAttribute('data-id'));
  });
  $('allCopiesBtn').addEventListener('click', function () {
    copy = null;
    $('reviewView').hidden = true;
    $('listView').hidden = false;
    loadList();
  });
  $('filterInput').addEventListener('input', function () { filter = $('filterInput').value; renderLines(); });
  $('selectAll').addEventListener('change', function () {
    if ($('selectAll').checked) shownLines().filter(waiting).forEach(function (l) { picked[l.id] = true; });
    else picked = {};
    renderLines();
  });
  $('lineBody').addEventListener('change', function (ev) {
    if (ev.target.getAttribute('data-act') !== 'pick') return;
    var id = ev.target.closest('tr[data-id]').getAttribute('data-id');
    if (ev.target.checked) picked[id] = true; else delete picked[id];
    renderCount();
  });
  $('lineBody').addEventListener('focusout', function (ev) {
    if (ev.target.tagName === 'INPUT' && ev.target.hasAttribute('data-f')) saveEdit(ev.target);
  });
  $('acceptBtn').addEventListener('click', function () { act('accept'); });
  $('declineBtn').addEventListener('click', function () { act('decline'); });

  // ======================================================================
  // Start
  // ======================================================================
  window.__catalogueCopyReady = Pellor.requirePermission('inventory_edit').then(async function () {
    pid = await Pellor.ensurePharmacyId();
    await loadList();
  }, function (e) { console.warn('catalogue copy: access', e); });
})();
