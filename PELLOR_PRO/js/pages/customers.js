(function () {
  'use strict';

  // ======================================================================
  // State
  // ======================================================================
  var D = window.PellorDirectory;
  var esc = Pellor.escapeHtml;
  var $ = function (id) { return document.getElementById(id); };
  var MAP_START = [-6.7924, 39.2083];

  var pharmacyId = null;
  var customers = [];
  var loaded = false;
  var tab = 'all';
  var term = '';
  var view = 'list';
  var map = null;
  var markers = null;
  var mapLib = null;
  var historySeq = 0;

  Pellor.requireAuth();
  Pellor.requirePermission('financial_reports').catch(function (e) { console.warn('customers: access', e); });
  var frame = PellorChrome.mount({ title: 'Customers' });
  var showToast = window.showToast = PellorChrome.makeToast({ ms: 3200, errorForm: true });

  function base() { return '/pharmacies/' + encodeURIComponent(pharmacyId); }
  function listOf(v) { return Array.isArray(v) ? v.filter(function (x) { return x && typeof x === 'object'; }) : []; }
  function keyOf(c) { return c.key != null && c.key !== '' ? String(c.key) : String(c.source) + ':' + String(c.id); }
  function findCustomer(key) { return customers.filter(function (c) { return keyOf(c) === key; })[0] || null; }
  function avatar(c, cls) { return D.avatarHtml(c.photo, c.name, D.colourFor(c.id), cls); }
  function day(when) {
    if (when === null || when === undefined || when === '') return '—';
    var d = new Date(when);
    return isNaN(d.getTime()) ? '—' : Pellor.fmtDay(d);
  }

  // ======================================================================
  // Loading
  // ======================================================================
  async function load() {
    try {
      pharmacyId = await Pellor.ensurePharmacyId();
      customers = listOf(await Pellor.get(base() + '/customers'));
      loaded = true;
    } catch (e) {
      console.warn('customers: list', e);
      $('custBody').innerHTML = '<tr><td colspan="7" class="dr-message error">Could not load customers. Please refresh.</td></tr>';
      return;
    }
    renderFigures();
    renderList();
    prepareMap();
  }

  // ======================================================================
  // Rendering: figures and the list
  // ======================================================================
  function renderFigures() {
    var f = D.customerFigures(customers, Date.now());
    $('figCount').textContent = D.count(f.count);
    $('figCountSub').textContent = f.channelsText;
    $('figValue').textContent = Pellor.fmtMoney(f.spent);
    $('figOwed').textContent = Pellor.fmtMoney(f.owed);
    $('figActive').textContent = D.count(f.active);
  }

  function matches(c) {
    if (!D.underTab(c, tab)) return false;
    var wanted = term.trim().toLowerCase();
    if (!wanted) return true;
    return [c.name, c.phone, c.email, c.location, c.type_label].map(function (v) { return v == null ? '' : String(v); })
      .join(' ').toLowerCase().indexOf(wanted) >= 0;
  }

  function shown() { return customers.filter(matches); }

  function chips(c) {
    return D.channelsOf(c).map(function (s) { return '<span class="dr-chip">' + esc(s) + '</span>'; }).join('');
  }

  function rowHtml(c) {
    var owing = Number(c.outstanding) > 0 ? Pellor.fmtMoney(c.outstanding) : '—';
    return '<tr class="dr-row" data-key="' + esc(keyOf(c)) + '">' +
      '<td><div class="dr-who">' + avatar(c) + '<div><b>' + esc(c.name || '—') + '</b></div></div></td>' +
      '<td>' + chips(c) + '</td>' +
      '<td>' + esc(c.phone || '—') + '</td>' +
      '<td class="num">' + esc(D.count(c.purchase_count)) + '</td>' +
      '<td class="num">' + esc(Pellor.fmtMoney(c.total_spent)) + '</td>' +
      '<td class="num">' + esc(owing) + '</td>' +
      '<td>' + esc(day(c.last_purchase_at)) + '</td></tr>';
  }

  function renderList() {
    if (!loaded) return;
    var list = shown();
    if (list.length) {
      $('custBody').innerHTML = list.map(rowHtml).join('');
    } else if (customers.length) {
      $('custBody').innerHTML = '<tr><td colspan="7" class="dr-message"><b>No customers match this view</b>Try another tab or search.</td></tr>';
    } else {
      $('custBody').innerHTML = '<tr><td colspan="7" class="dr-message"><b>No customers yet</b>' +
        'Anyone you sell to at the counter, on credit or through the app is listed here.</td></tr>';
    }
    renderMarkers(list);
  }

  // ======================================================================
  // The map of app customers
  // ======================================================================
  // Without the library (no network) the toggle stays hidden and the table works alone.
  function prepareMap() {
    PellorMap.load().then(function (L) {
      mapLib = L;
      $('mapToggle').hidden = false;
      renderMarkers(shown());
    }, function () { /* no map library: the list alone */ });
  }

  function placed(c) {
    return c.latitude !== null && c.latitude !== undefined && c.longitude !== null && c.longitude !== undefined &&
      c.latitude !== '' && c.longitude !== '' && isFinite(Number(c.latitude)) && isFinite(Number(c.longitude));
  }

  function ensureMap() {
    if (map || !mapLib) return;
    map = mapLib.map($('cuMap'), { scrollWheelZoom: true }).setView(MAP_START, 12);
    PellorMap.tiles(mapLib).addTo(map);
    markers = mapLib.layerGroup().addTo(map);
  }

  function popupFor(c) {
    var box = document.createElement('div');
    box.className = 'cu-popup';
    box.innerHTML = '<b>' + esc(c.name || '—') + '</b><span>' + esc(c.location || 'App customer') + '</span>' +
      '<button type="button">View profile</button>';
    box.querySelector('button').addEventListener('click', function () { openProfile(keyOf(c)); });
    return box;
  }

  function renderMarkers(list) {
    if (!mapLib) return;
    ensureMap();
    markers.clearLayers();
    var points = [];
    list.filter(placed).forEach(function (c) {
      var at = [Number(c.latitude), Number(c.longitude)];
      points.push(at);
      mapLib.circleMarker(at, { radius: 9, color: '#1f4842', weight: 2, fillColor: '#bcf49d', fillOpacity: 1 })
        .bindPopup(popupFor(c)).addTo(markers);
    });
    $('cuMap').hidden = !points.length;
    $('mapEmpty').hidden = !!points.length;
    if (points.length && view === 'map') fitMarkers(points);
    markers._points = points;
  }

  function fitMarkers(points) {
    map.invalidateSize();
    map.fitBounds(mapLib.latLngBounds(points).pad(0.25), { maxZoom: 15 });
  }

  function showView(next) {
    view = next;
    document.querySelectorAll('#viewToggle button').forEach(function (b) { b.classList.toggle('on', b.dataset.view === next); });
    $('listView').hidden = next !== 'list';
    $('mapView').hidden = next !== 'map';
    if (next === 'map' && map) {
      // The box was hidden until now: measure again before fitting.
      map.invalidateSize();
      if (markers._points && markers._points.length) fitMarkers(markers._points);
    }
  }

  // ======================================================================
  // The profile panel
  // ======================================================================
  function termsText(c) {
    if (c.terms_days === null || c.terms_days === undefined || c.terms_days === '') return null;
    var out = 'Net ' + c.terms_days;
    if (Number(c.credit_limit) > 0) out += ' · limit ' + Pellor.fmtMoney(c.credit_limit);
    return out;
  }

  function linksOf(c) {
    var ids = Array.isArray(c.identities) && c.identities.length ? c.identities : [{ source: c.source, id: c.id }];
    var first = ids.filter(function (i) { return i && (i.source === 'wholesale' || i.source === 'retail'); })[0];
    if (!first) return '';
    var id = encodeURIComponent(String(first.id));
    var out = '';
    if (first.source === 'wholesale') out += '<a class="dr-link" href="wholesale-customer.html?id=' + esc(id) + '">View profile</a>';
    out += '<a class="dr-link" href="credit.html?open=' + esc(id) + '">Open credit profile</a>';
    return '<div class="dr-foot">' + out + '</div>';
  }

  function historyPath(c) {
    var ids = Array.isArray(c.identities) && c.identities.length ? c.identities : [{ source: c.source, id: c.id }];
    return base() + '/customers/history?' + ids.map(function (i) {
      return 'identity=' + encodeURIComponent(String(i.source) + ':' + String(i.id));
    }).join('&');
  }

  function openProfile(key) {
    var c = findCustomer(key);
    if (!c) return;
    var sub = [c.type_label || ''].concat([D.channelsOf(c).join(' · ')]).filter(Boolean).join(' · ') + (c.is_suspended ? ' · suspended' : '');
    var trade = c.source === 'wholesale';
    var terms = termsText(c);
    $('profileBody').innerHTML =
      '<div class="cu-profile-head">' + avatar(c, 'big') + '<div><h2>' + esc(c.name || '—') + '</h2><p>' + esc(sub) + '</p></div></div>' +
      '<div class="dr-section"><div class="dr-facts">' +
      '<div class="dr-fact"><small>Purchases</small><b>' + esc(D.count(c.purchase_count)) + '</b></div>' +
      '<div class="dr-fact"><small>Total spent</small><b>' + esc(Pellor.fmtMoney(c.total_spent)) + '</b></div>' +
      '<div class="dr-fact"><small>Owing</small><b>' + esc(Number(c.outstanding) > 0 ? Pellor.fmtMoney(c.outstanding) : '—') + '</b></div>' +
      '<div class="dr-fact"><small>Last purchase</small><b>' + esc(day(c.last_purchase_at)) + '</b></div></div></div>' +
      '<div class="dr-section">' + (trade
        ? '<p class="dr-note">Tovaline is a patient record for individual customers. This is a business trade account, so it doesn\'t have one.</p>'
        : '<button type="button" class="pk-btn" id="openVisits"><i class="ph ph-notebook"></i>Open Tovaline</button>') + '</div>' +
      '<div class="dr-section"><h3>Contact</h3><div class="dr-lines">' +
      '<div><span>Phone</span><b>' + esc(c.phone || '—') + '</b></div>' +
      '<div><span>Email</span><b>' + esc(c.email || '—') + '</b></div>' +
      '<div><span>Location</span><b>' + esc(c.location || '—') + '</b></div>' +
      (terms ? '<div><span>Payment terms</span><b>' + esc(terms) + '</b></div>' : '') +
      '</div>' + linksOf(c) + '</div>' +
      '<div class="dr-section"><h3>Purchase history</h3><div id="historyBox" class="dr-muted">Loading…</div></div>';
    var visits = $('openVisits');
    if (visits) {
      visits.addEventListener('click', function () {
        if (!c.phone) { showToast('This customer has no phone number on file.', true); return; }
        openVisitHistory(c.phone);
      });
    }
    $('profilePanel').classList.add('open');
    $('panelBackdrop').classList.add('open');
    loadHistory(c);
  }

  function closeProfile() {
    $('profilePanel').classList.remove('open');
    $('panelBackdrop').classList.remove('open');
    historySeq++;
  }

  async function loadHistory(c) {
    var seq = ++historySeq;
    var list;
    try {
      list = listOf(await Pellor.get(historyPath(c)));
    } catch (e) {
      console.warn('customers: history', e);
      if (seq === historySeq) $('historyBox').innerHTML = '<p class="dr-error">Could not load purchase history</p>';
      return;
    }
    if (seq !== historySeq) return;
    if (!list.length) { $('historyBox').textContent = 'No purchases recorded yet'; return; }
    $('historyBox').innerHTML = '<table class="dr-table cu-history"><tbody>' + list.map(function (p) {
      return '<tr><td>' + esc(p.reference || '—') + '</td><td><span class="dr-chip">' + esc(p.channel || c.source || '') + '</span></td>' +
        '<td>' + esc(day(p.date)) + '</td><td class="num">' + esc(Pellor.fmtMoney(p.amount)) + '</td>' +
        '<td class="num">' + esc(Pellor.fmtMoney(p.paid)) + '</td>' +
        '<td><span class="cu-status ' + D.statusTone(p.status) + '">' + esc(D.statusText(p.status)) + '</span></td></tr>';
    }).join('') + '</tbody></table>';
  }

  function openVisitHistory(phone) { Tovaline.open(phone); }

  // ======================================================================
  // Handlers
  // ======================================================================
  function wire() {
    var acts = frame.actions;
    acts.innerHTML = '<button type="button" class="dr-btn" id="visitsTop"><i class="ph ph-notebook"></i>Visit history</button>' +
      '<a class="dr-btn" href="messages.html" id="messagesTop"><i class="ph ph-chat-circle-dots"></i>Messages</a>';
    $('visitsTop').addEventListener('click', function () { openVisitHistory(); });

    $('sourceTabs').addEventListener('click', function (ev) {
      var b = ev.target.closest('button[data-tab]');
      if (!b) return;
      tab = b.dataset.tab;
      document.querySelectorAll('#sourceTabs button').forEach(function (x) {
        x.classList.toggle('on', x === b);
        x.setAttribute('aria-selected', x === b ? 'true' : 'false');
      });
      renderList();
    });
    D.foldingSearch($('searchBox'), $('searchBtn'), $('searchInput'), function (v) { term = v; renderList(); });
    $('viewToggle').addEventListener('click', function (ev) {
      var b = ev.target.closest('button[data-view]');
      if (b) showView(b.dataset.view);
    });
    $('custBody').addEventListener('click', function (ev) {
      var row = ev.target.closest('tr[data-key]');
      if (row) openProfile(row.dataset.key);
    });
    $('profileClose').addEventListener('click', closeProfile);
    $('panelBackdrop').addEventListener('click', closeProfile);
    document.addEventListener('keydown', function (ev) {
      // The visit history opened from the panel lies above it and takes its own Escape.
      if (ev.key === 'Escape' && $('profilePanel').classList.contains('open') && !document.querySelector('#tovDlg.open')) closeProfile();
    });
  }

  wire();
  window.__customersReady = load();
})();
