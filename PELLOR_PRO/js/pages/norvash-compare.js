(function () {
  'use strict';

  // ======================================================================
  // State
  // ======================================================================
  var N = window.PellorNorvash;
  var esc = Pellor.escapeHtml;
  var $ = function (id) { return document.getElementById(id); };
  var requestId = new URLSearchParams(window.location.search).get('request');

  Pellor.requireAuth();
  var frame = PellorChrome.mount({ title: 'Compare quotes', page: 'norvash.html', nav: 'flat-market', back: { href: 'norvash.html', label: 'Norvash' } });
  frame.topbar.querySelector('.pk-back').setAttribute('data-pt-back', '');
  var showToast = window.showToast = PellorChrome.makeToast({ ms: 2600, errorForm: true });
  Pellor.requirePermission('view_wholesale').catch(function (e) { console.warn('norvash compare: access', e); });

  function enc(v) { return encodeURIComponent(String(v)); }

  // ======================================================================
  // Loading
  // ======================================================================
  async function load() {
    if (!N.given(requestId)) {
      showToast('No request specified', true);
      $('ncGrid').innerHTML = '';
      window.__norvashReady = true;
      return;
    }
    try {
      var pid = await Pellor.ensurePharmacyId();
      var r = await Promise.all([
        Pellor.get('/pharmacies/' + enc(pid) + '/norvash/requests/' + enc(requestId) + '/compare'),
        Pellor.get('/norvash/requests/' + enc(requestId)),
      ]);
      var count = N.listOf(r[1] && r[1].items).length;
      $('ncSubtitle').textContent = N.ref('REQ-', requestId) + ' · ' + count + ' item(s) requested';
      render(r[0]);
    } catch (e) {
      console.warn('norvash compare: load', e);
      $('ncGrid').innerHTML = '<p class="nc-error"></p>';
      $('ncGrid').firstChild.textContent = (e && e.message) || 'Could not load comparison';
    }
    window.__norvashReady = true;
  }

  // ======================================================================
  // Rendering
  // ======================================================================
  function thumbHtml(url) {
    return N.given(url) && /^(https?:|data:image\/)/i.test(String(url))
      ? '<span class="nv-thumb"><img src="' + esc(url) + '" alt="" loading="lazy"></span>' : '<span class="nv-thumb"><i class="ph ph-pill"></i></span>';
  }

  function render(data) {
    var m = N.compare(data);
    if (!m.rows.length) {
      $('ncGrid').innerHTML = '<p class="nv-empty">No quotes to compare yet</p>';
      $('ncProposal').innerHTML = '';
      return;
    }
    var head = '<tr><th class="nc-item">Item</th>' + m.columns.map(function (c) {
      return '<th data-pharmacy="' + esc(c.id) + '"><span class="nv-who">' + N.avatarHtml(c.logo, c.name) + '<b>' + esc(c.name) + '</b></span></th>';
    }).join('') + '</tr>';
    var body = m.rows.map(function (row) {
      var it = row.item;
      return '<tr><td class="nc-item"><span class="nv-who">' + thumbHtml(it.image_url) + '<span><b>' + esc(it.medicine_name) + '</b>' +
        '<span class="nc-qty">x' + esc(it.quantity_requested) + '</span></span></span></td>' +
        m.columns.map(function (c) {
          var cell = row.cells[c.id];
          var style = cell.colour ? ' style="background:' + N.rgb(cell.colour) + '"' : '';
          return '<td' + style + '>' + (cell.price !== null ? esc(N.tzs(cell.price)) : N.DASH) + '</td>';
        }).join('') + '</tr>';
    }).join('');
    var foot = '<tr><td class="nc-item"><b>Sum total</b></td>' + m.columns.map(function (c) {
      var t = m.totals[c.id];
      if (!t) return '<td>' + N.DASH + '</td>';
      return '<td style="background:' + N.rgb(t.shade.bg) + ';color:' + t.shade.fg + '">' + esc(N.tzs(t.sum)) + '</td>';
    }).join('') + '</tr>';
    $('ncGrid').innerHTML = '<div class="nc-frame"><table class="nc-grid"><thead>' + head + '</thead><tbody>' + body + '</tbody><tfoot>' + foot + '</tfoot></table></div>';

    var p = m.proposal;
    if (!p) { $('ncProposal').innerHTML = ''; return; }
    $('ncProposal').innerHTML = '<div class="nc-proposal"><div><small>' + esc(p.label) + '</small><b>' + esc(p.pharmacy.name) + '</b>' +
      '<span>' + esc(N.tzs(p.sum) + ' total' + (p.covered < p.items ? ' · ' + p.covered + '/' + p.items + ' items' : '')) + '</span></div>' +
      '<a class="pk-btn" id="acceptProposal" href="norvash.html?acceptQuote=' + esc(enc(p.quoteId)) + '"><i class="ph ph-check-circle"></i>Accept this quote</a></div>';
  }

  load();
})();
