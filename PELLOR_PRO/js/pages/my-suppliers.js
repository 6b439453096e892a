(function () {
  'use strict';

  // ======================================================================
  // State
  // ======================================================================
  var D = window.PellorDirectory;
  var esc = Pellor.escapeHtml;
  var $ = function (id) { return document.getElementById(id); };

  var pharmacyId = null;
  var sellers = [];
  var complaints = [];
  var against = null; // the seller the open dialog files against

  Pellor.requireAuth();
  PellorChrome.mount({ title: 'My Suppliers' });
  var showToast = window.showToast = PellorChrome.makeToast({ ms: 2800, errorForm: true });

  function base() { return '/pharmacies/' + encodeURIComponent(pharmacyId); }
  function listOf(v) { return Array.isArray(v) ? v.filter(function (x) { return x && typeof x === 'object'; }) : []; }
  function ukDate(when) {
    var d = when ? new Date(when) : null;
    return d && !isNaN(d.getTime()) ? d.toLocaleDateString('en-GB', { day: '2-digit', month: 'short', year: 'numeric' }) : '—';
  }

  // ======================================================================
  // Loading
  // ======================================================================
  async function load() {
    try {
      pharmacyId = await Pellor.ensurePharmacyId();
      var both = await Promise.all([Pellor.get(base() + '/my-suppliers'), Pellor.get(base() + '/supplier-complaints')]);
      sellers = listOf(both[0]);
      complaints = listOf(both[1]);
    } catch (e) {
      console.warn('my-suppliers: load', e);
      $('sellerList').innerHTML = '';
      showToast('Could not load your suppliers', true);
      return;
    }
    renderSellers();
    renderComplaints();
  }

  // ======================================================================
  // Rendering
  // ======================================================================
  function renderSellers() {
    $('sellerList').innerHTML = sellers.length ? sellers.map(function (s, i) {
      return '<div class="dr-card ms-seller">' + D.avatarHtml(s.image_url, s.name, D.colourFor(s.pharmacy_id), 'square') +
        '<b>' + esc(s.name || '—') + '</b><button type="button" class="dr-btn" data-i="' + i + '">File a complaint</button></div>';
    }).join('') : '<div class="dr-card dr-message">You haven\'t bought wholesale from any Pellor pharmacy yet.</div>';
  }

  function renderComplaints() {
    $('complaintList').innerHTML = complaints.length ? complaints.map(function (c) {
      var open = c.status === 'open' || c._optimistic;
      return '<div class="dr-card ms-complaint"><div class="ms-complaint-head"><div><b>' + esc(c.category || '—') + '</b> <span>against ' +
        esc(c.seller_name || 'a supplier') + '</span></div><span class="dr-pill ' + (open ? 'amber' : 'green') + '">' + (open ? 'Open' : 'Resolved') + '</span></div>' +
        '<p>' + esc(c.message || '') + '</p><div class="ms-when">' + esc(ukDate(c.created_at)) + '</div>' +
        (c.seller_response ? '<div class="ms-response"><b>Their response:</b>' + esc(c.seller_response) + '</div>' : '') + '</div>';
    }).join('') : '<div class="dr-card dr-message">No complaints filed yet.</div>';
  }

  // ======================================================================
  // Filing a complaint
  // ======================================================================
  function openDialog(seller) {
    against = seller;
    $('complaintForm').reset();
    $('complaintCategory').selectedIndex = 0;
    $('complaintSub').textContent = 'Against ' + (seller.name || 'a supplier');
    $('complaintDialog').classList.add('open');
    $('complaintMessage').focus();
  }

  async function submit(ev) {
    ev.preventDefault();
    var message = $('complaintMessage').value.trim();
    if (!message) { showToast('Describe what happened first', true); return; }
    var button = $('complaintSend');
    var label = button.textContent;
    button.textContent = 'Sending…';
    button.disabled = true;
    try {
      var filed = await Pellor.post(base() + '/supplier-complaints',
        { seller_pharmacy_id: against.pharmacy_id, category: $('complaintCategory').value, message: message });
      var shown = Object.assign({ category: $('complaintCategory').value, message: message, seller_name: against.name, status: 'open',
        created_at: new Date().toISOString() }, filed && typeof filed === 'object' ? filed : {});
      complaints.unshift(shown);
      renderComplaints();
      $('complaintDialog').classList.remove('open');
      showToast('Complaint filed');
    } catch (e) {
      console.warn('my-suppliers: complaint', e);
      showToast((e && e.message) || 'Could not file complaint', true);
    } finally {
      button.textContent = label;
      button.disabled = false;
    }
  }

  // ======================================================================
  // Handlers
  // ======================================================================
  $('sellerList').addEventListener('click', function (ev) {
    var b = ev.target.closest('button[data-i]');
    if (b) openDialog(sellers[Number(b.dataset.i)]);
  });
  $('complaintDialog').addEventListener('click', function (ev) {
    if (ev.target === this || ev.target.closest('[data-close]')) this.classList.remove('open');
  });
  document.addEventListener('keydown', function (ev) { if (ev.key === 'Escape') $('complaintDialog').classList.remove('open'); });
  $('complaintForm').addEventListener('submit', submit);

  window.__mySuppliersReady = load();
})();
