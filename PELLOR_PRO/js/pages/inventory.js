(function () {
  'use strict';

  // ======================================================================
  // State
  // ======================================================================
  var MED_TINTS = ['#E8F5D0', '#E0F0FF', '#FFF3E0', '#F5EEFF', '#FFEDF0', '#E8FFF0', '#FFF0E8', '#E0FAFF', '#F2F2F7'];
  var FILTER_NAMES = { all: 'All items', low: 'Low stock', expiring: 'Expiring soon' };
  var LABEL_PRESETS = ['Hot Sale', 'Black Friday', 'New Arrival', 'Best Seller', 'Clearance'];
  var STORAGE_CHOICES = ['Onsite', 'Godown'];
  var MAX = 5; // photos per medicine
  var TIMELINE_MAX = 30;
  var RELATED_MAX = 6;
  var CROP_MIN = 36;
  var PHOTO_NOTE = 'Add up to ' + MAX + ' clear photos of the pack. Changes are live right away and reviewed by Pellor. A photo Pellor marks final shows a lock and can\u2019t be changed here.';
  var OFFLINE_NOTE = "You're offline and this item's full details haven't been downloaded to this device yet. Showing what's in your " +
    "inventory list \u2014 connect to the internet to see photos, description, price history, or to edit and adjust this item.";
  var CATALOGUE_FIELDS = [
    ['strength', 'Strength'], ['dosage_form', 'Dosage form'], ['volume', 'Volume'], ['category', 'Category'],
    ['subcategory', 'Subcategory'], ['company_id', 'Manufacturer / brand'], ['description', 'Description'],
  ];

  var medicines = [];
  var activeFilter = 'all';
  var searchTerm = '';
  var viewMode = 'list';
  var currentMedDetail = null;
  var detailSeq = 0;
  var canEdit = false;
  var tmdaIcon = null;
  var letterhead = null;
  var taxonomyFlight = null;
  var companiesFlight = null;
  var editState = null;
  var labelChoice = '';
  var photoState = { busy: false, stage: null, target: null };
  var fieldsState = null;

  var S = window.PellorStock;
  var esc = Pellor.escapeHtml;
  var money = Pellor.fmtMoney;
  var $ = function (id) { return document.getElementById(id); };

  Pellor.requireAuth();
  var frame = PellorChrome.mount({ title: 'Inventory' });
  var showToast = window.showToast = PellorChrome.makeToast({ ms: 2600 });

  frame.actions.innerHTML =
    '<div class="inv-search" id="invSearch"><input type="search" id="searchInput" placeholder="Search medicines\u2026" aria-label="Search medicines" autocomplete="off">' +
    '<button type="button" class="pk-icon-btn" id="searchToggle" title="Search" aria-label="Search"><i class="ph ph-magnifying-glass"></i></button></div>' +
    '<a class="inv-top-pill" href="pos.html"><i class="ph ph-shopping-cart-simple"></i>New Sale</a>';

  // The regulator's mark is read once; every drawing of the mark waits for it.
  var assetsFlight = Pellor.get('/storefront/platform-assets').then(function (a) {
    tmdaIcon = a && a.tmda_icon_url ? String(a.tmda_icon_url) : null;
  }, function () { tmdaIcon = null; });

  function pharmacyPath(pid, rest) { return '/pharmacies/' + encodeURIComponent(pid) + rest; }
  function enc(v) { return encodeURIComponent(String(v)); }
  function given(v) { return v !== null && v !== undefined && v !== ''; }
  function num(v) { var n = Number(v); return given(v) && isFinite(n) ? n : 0; }
  function listOf(v) {
    if (Array.isArray(v)) return v.filter(function (x) { return x && typeof x === 'object'; });
    if (v && typeof v === 'object' && Array.isArray(v.items)) return listOf(v.items);
    return [];
  }
  function round2(n) { return Math.round(n * 100) / 100; }
  function grouped(n) { return Pellor.fmtNumber(num(n)); }
  function statusOf(row) { return S.computeStatus(row); }
  function soon(date) { return S.isExpiring(date); }
  function sameMedicine(batch, mid) {
    var id = batch.medicine_id !== undefined && batch.medicine_id !== null ? batch.medicine_id : (batch.medicine && batch.medicine.id);
    return String(id) === String(mid);
  }
  // No answer from the service at all (not a refusal): the browser has no
  // network, or the service cannot be reached from here.
  function unreachable(e) {
    return (window.navigator && window.navigator.onLine === false) || !!(e && e.status === undefined);
  }

  // 3/5/2026 from "2026-03-05…"; "—" when there is no date.
  function mdy(date) {
    var m = /^(\d{4})-(\d{2})-(\d{2})/.exec(given(date) ? String(date) : '');
    return m ? Number(m[2]) + '/' + Number(m[3]) + '/' + m[1] : '\u2014';
  }
  function tintOf(name) {
    var s = given(name) ? String(name) : '?';
    return MED_TINTS[s.charCodeAt(0) % MED_TINTS.length];
  }
  function placeholderHtml(name, icon) {
    return '<div class="inv-ph" style="background:' + tintOf(name) + ';width:100%;height:100%;display:flex;align-items:center;justify-content:center">' +
      '<i class="ph ' + (icon || 'ph-package') + '"></i></div>';
  }
  function imageHtml(url, name) {
    if (!url) return placeholderHtml(name);
    return '<img src="' + esc(url) + '" alt="" data-fallback="' + esc(tintOf(name)) + '">';
  }
  // A picture that fails to load gives way to the package icon on its tint.
  document.addEventListener('error', function (ev) {
    var img = ev.target;
    if (!img || img.tagName !== 'IMG' || !img.hasAttribute('data-fallback')) return;
    var box = img.parentNode;
    if (!box) return;
    var tint = img.getAttribute('data-fallback');
    img.remove();
    box.style.background = tint;
    box.insertAdjacentHTML('beforeend', '<i class="ph ph-package"></i>');
  }, true);

  var numberField = S.readNumber;
  var wholeField = S.readWhole;
  var textField = S.readText;

  // ======================================================================
  // Data loading
  // ======================================================================
  async function loadInventory() {
    try {
      var pid = await Pellor.ensurePharmacyId();
      var answers = await Promise.all([Pellor.get(pharmacyPath(pid, '/inventory/summary')), assetsFlight]);
      medicines = listOf(answers[0]).map(S.summaryRow);
      renderFigures();
      render();
      return true;
    } catch (e) {
      console.warn('inventory: summary', e);
      var msg = '<div class="inv-message error">Could not load inventory. Please refresh.</div>';
      $('invBody').innerHTML = '<tr><td colspan="8">' + msg + '</td></tr>';
      $('invGrid').innerHTML = msg;
      return false;
    }
  }

  function loadLetterhead() {
    return PellorDoc.loadLetterhead().then(function (got) {
      if (got) letterhead = got.letterhead;
    }, function (e) { console.warn('inventory: letterhead', e); });
  }

  // Edit actions are for members who may edit stock (the owner always); the
  // service refuses the others anyway.
  var membershipSettled = Pellor.loadMembership().then(function (m) {
    var perms = m && Array.isArray(m.permissions) ? m.permissions : [];
    canEdit = !!(m && (m.is_owner === true || perms.indexOf('inventory_edit') >= 0));
  }, function () { canEdit = false; }).then(function () {
    if (currentMedDetail && !currentMedDetail.offline) renderDetail();
  });

  function taxonomy() {
    if (!taxonomyFlight) {
      taxonomyFlight = Pellor.get('/medicines/taxonomy').then(function (t) { return t && typeof t === 'object' ? t : {}; });
      taxonomyFlight.catch(function () { taxonomyFlight = null; });
    }
    return taxonomyFlight;
  }
  function companies() {
    if (!companiesFlight) {
      companiesFlight = Pellor.get('/companies').then(function (list) {
        return listOf(list).slice().sort(function (a, b) {
          return String(a.name || '').toLowerCase().localeCompare(String(b.name || '').toLowerCase());
        });
      });
      companiesFlight.catch(function () { companiesFlight = null; });
    }
    return companiesFlight;
  }

  // ======================================================================
  // Rendering: figures, filters, list and grid
  // ======================================================================
  function renderFigures() {
    var out = medicines.filter(function (r) { return r.qty <= 0; }).length;
    var low = medicines.filter(function (r) { return r.qty > 0 && r.qty <= r.minThreshold; }).length;
    var expiring = medicines.filter(function (r) { return soon(r.expiry); }).length;
    var value = medicines.reduce(function (s, r) { return s + r.qty * r.unitPrice; }, 0);
    $('figStocked').textContent = String(medicines.length);
    $('figStockedChip').innerHTML = out > 0
      ? '<span class="inv-chip out"><i class="ph ph-arrow-down"></i>' + out + ' Out of Stock</span>'
      : '<span class="inv-chip ok"><i class="ph ph-check"></i>All in stock</span>';
    $('figLow').textContent = String(low);
    $('figExpiring').textContent = String(expiring);
    $('figValue').textContent = money(value);
  }

  function matches(row, term) {
    var t = term.toLowerCase();
    var hay = [row.name, row.subtitle, row.category, row.subcategoryText, row.dosageForm, row.packNames];
    if (hay.some(function (h) { return String(h || '').toLowerCase().indexOf(t) >= 0; })) return true;
    // "tablets" typed, "Tablet" stored; "gas" keeps its s.
    if (t.length > 3 && t.charAt(t.length - 1) === 's') return row.dosageForm.toLowerCase().indexOf(t.slice(0, -1)) >= 0;
    return false;
  }

  function filteredMedicines() {
    return medicines.filter(function (row) {
      if (activeFilter === 'low' && !(row.qty <= row.minThreshold)) return false;
      if (activeFilter === 'expiring' && !soon(row.expiry)) return false;
      return !searchTerm || matches(row, searchTerm);
    });
  }

  function tmdaMarkHtml(size) {
    if (tmdaIcon) {
      return '<span class="inv-tmda"><img src="' + esc(tmdaIcon) + '" height="' + size + '" alt="Verified by TMDA" title="Verified by TMDA"></span>';
    }
    return '<span class="inv-tmda" title="Verified by TMDA"><i class="ph-fill ph-seal-check" style="font-size:' + size + 'px"></i></span>';
  }

  function pillHtml(status) { return '<span class="stk-pill ' + status.key + '">' + esc(status.label) + '</span>'; }

  function emptyHtml() {
    var title = searchTerm ? 'Nothing matches \u201c' + searchTerm + '\u201d yet' : 'No medicines match this view';
    var sub = searchTerm
      ? 'Search looks across brand, generic name, dosage form (syrup, tablet...), category and pack size -- try a shorter word.'
      : 'Add stock via GRN or Add Stock to see products here.';
    return '<div class="inv-empty"><div class="inv-empty-badge"><i class="ph ph-magnifying-glass"></i></div><h3>' + esc(title) +
      '</h3><p>' + esc(sub) + '</p></div>';
  }

  function rowHtml(row, i) {
    return '<tr class="inv-row" data-i="' + i + '">' +
      '<td><div class="inv-med"><div><b>' + esc(row.name) + '</b><span>' + esc(row.subtitle) + '</span></div></div></td>' +
      '<td>' + esc(row.category) + '</td>' +
      '<td class="inv-num">' + esc(grouped(row.qty)) + '</td>' +
      '<td class="inv-num">' + esc(String(row.batches)) + '</td>' +
      '<td class="inv-num' + (row.expiry && soon(row.expiry) ? ' inv-soon' : '') + '">' + esc(mdy(row.expiry)) + '</td>' +
      '<td class="inv-num">' + esc(money(row.price)) + '</td>' +
      '<td class="inv-num">' + esc(row.wholesalePrice === null ? '\u2014' : money(row.wholesalePrice)) + '</td>' +
      '<td>' + pillHtml(statusOf(row)) + '</td></tr>';
  }

  function cardHtml(row, i) {
    var status = statusOf(row);
    var retail = row.price === null || row.price === 0 ? '\u2014' : money(row.price);
    return '<button type="button" class="inv-cardm" data-i="' + i + '">' +
      '<div class="inv-banner" style="background:' + tintOf(row.name) + '">' + (row.image ? imageHtml(row.image, row.name) : '<i class="ph ph-package"></i>') +
      (row.category ? '<span class="stk-pill">' + esc(row.category) + '</span>' : '') +
      (row.isControlled ? '<span class="inv-ctrl" title="Controlled medicine"><i class="ph-fill ph-warning-octagon"></i></span>' : '') + '</div>' +
      '<div class="inv-cardm-body"><div class="inv-cardm-name">' + esc(row.name) + '</div>' +
      '<div class="inv-cardm-brand">' + esc(row.brand || row.subtitle) + (row.isTmdaVerified ? tmdaMarkHtml(12) : '') + '</div>' +
      '<div class="inv-cardm-exp' + (row.expiry && soon(row.expiry) ? ' inv-soon' : '') + '">Exp: ' + esc(mdy(row.expiry)) + '</div>' +
      '<div class="inv-cardm-figs"><div><small>Qty</small><b>' + esc(grouped(row.qty)) + '</b></div>' +
      '<div><small>Retail</small><b>' + esc(retail) + '</b></div>' +
      '<div><small>Wholesale</small><b>' + esc(row.wholesalePrice === null ? '\u2014' : money(row.wholesalePrice)) + '</b></div></div>' +
      '<span class="stk-pill inv-cardm-status ' + status.key + '">' + esc(status.label.toUpperCase()) + '</span></div></button>';
  }

  var shownRows = [];
  function render() {
    shownRows = filteredMedicines();
    if (!shownRows.length) {
      $('invBody').innerHTML = '<tr><td colspan="8">' + emptyHtml() + '</td></tr>';
      $('invGrid').innerHTML = emptyHtml();
    } else {
      $('invBody').innerHTML = shownRows.map(rowHtml).join('');
      $('invGrid').innerHTML = shownRows.map(cardHtml).join('');
    }
    $('invListWrap').hidden = viewMode !== 'list';
    $('invGrid').hidden = viewMode !== 'grid';
  }

  // ======================================================================
  // Export and stock report
  // ======================================================================
  function exportCsv() {
    var rows = [['Medicine', 'Description', 'Category', 'Quantity', 'Batches', 'Earliest Expiry', 'Retail Price (TZS)',
      'Wholesale Price (TZS)', 'Status']];
    medicines.forEach(function (r) {
      rows.push([r.name, r.subtitle, r.category, r.qty, r.batches, mdy(r.expiry), r.price === null ? '' : r.price,
        r.wholesalePrice === null ? '' : r.wholesalePrice, statusOf(r).label]);
    });
    PellorCsv.download('pellor-inventory.csv', PellorCsv.text(rows));
  }

  function reportRow(r) {
    var status = statusOf(r);
    var rest = r.brand && r.subtitle.indexOf(r.brand) === 0 ? r.subtitle.slice(r.brand.length).replace(/^ \u00b7 /, '') : r.subtitle;
    var sub = [r.brand ? r.name : '', rest, status.key !== 'ok' ? status.label : ''].filter(Boolean).join(' \u00b7 ');
    return {
      item: { text: r.brand || r.name, sub: sub },
      category: r.category || '\u2014',
      batches: r.batches ? String(r.batches) : '\u2014',
      expiry: mdy(r.expiry),
      qty: { text: grouped(r.qty), flag: status.key !== 'ok' },
      retail: money(r.price),
      wholesale: r.wholesalePrice === null ? '\u2014' : money(r.wholesalePrice),
      value: money(r.qty * r.unitPrice),
    };
  }

  function stockReport(rows) {
    var user = Pellor.getUser() || {};
    var lh = letterhead || {};
    var flagged = rows.filter(function (r) { return statusOf(r).key !== 'ok'; }).length;
    var units = rows.reduce(function (s, r) { return s + r.qty; }, 0);
    var value = rows.reduce(function (s, r) { return s + r.qty * r.unitPrice; }, 0);
    return {
      title: 'Stock Report',
      subtitle: 'Inventory on hand',
      reference: [
        ['Report date', Pellor.fmtDay(new Date())],
        ['Filter', FILTER_NAMES[activeFilter] + (searchTerm ? ' \u00b7 search \u201c' + searchTerm + '\u201d' : '')],
        ['Items listed', String(rows.length)],
      ],
      from: { label: 'Pharmacy', rows: [['Name', lh.name || 'Pellor pharmacy'], ['Address', lh.address || '\u2014'], ['Prepared by', user.full_name || '\u2014']] },
      columns: [
        { key: 'item', label: 'Item', primary: true }, { key: 'category', label: 'Category' },
        { key: 'batches', label: 'Batches', num: true }, { key: 'expiry', label: 'Earliest expiry' },
        { key: 'qty', label: 'Qty', num: true }, { key: 'retail', label: 'Retail price', num: true },
        { key: 'wholesale', label: 'Wholesale price', num: true }, { key: 'value', label: 'Stock value', num: true },
      ],
      rows: rows.map(reportRow),
      notes: { label: 'Basis', lines: [
        'Quantities are live system balances at the time this report was printed.',
        'Stock value is quantity on hand at current retail price, not cost.',
        flagged ? flagged + ' item(s) flagged as low, out of stock or expiring soon.' : 'No items currently flagged.',
      ] },
      totalsLabel: 'Summary',
      totals: [['Items listed', String(rows.length)], ['Units on hand', grouped(units)], ['Needing attention', String(flagged)]],
      grandTotal: ['Stock value', money(value)],
      thanks: 'Stock report',
      terms: 'This report reflects system balances only. Any variance found during a physical count should be resolved through a stocktake, not by editing item quantities directly.',
      signature: { name: user.full_name || '', role: 'Prepared by' },
    };
  }

  // ======================================================================
  // Detail panel
  // ======================================================================
  function anyLayerOpen() {
    return $('detailPanel').classList.contains('open') || !!document.querySelector('.stk-dlg.open');
  }
  function lockScroll() { document.documentElement.classList.toggle('pk-scroll-lock', anyLayerOpen()); }
  function openPanel() {
    $('detailPanel').classList.add('open');
    $('invBackdrop').classList.add('open');
    lockScroll();
  }
  function closePanel() {
    $('detailPanel').classList.remove('open');
    $('invBackdrop').classList.remove('open');
    detailSeq++;
    lockScroll();
  }

  function mergeHistory(list) {
    var out = { purchases: [], sales: [], logs: [], totalSold: 0, prices: [], related: [] };
    var seenPrice = {};
    var seenRelated = {};
    list.forEach(function (h) {
      if (!h || typeof h !== 'object') return;
      out.purchases = out.purchases.concat(listOf(h.purchase_history));
      out.sales = out.sales.concat(listOf(h.sales_history));
      out.logs = out.logs.concat(listOf(h.inventory_logs));
      out.totalSold += num(h.total_sold);
      listOf(h.price_history).forEach(function (p) {
        if (given(p.id)) {
          if (seenPrice[String(p.id)]) return;
          seenPrice[String(p.id)] = true;
        }
        out.prices.push(p);
      });
      listOf(h.related_medicines).forEach(function (m) {
        if (!given(m.id) || seenRelated[String(m.id)]) return;
        seenRelated[String(m.id)] = true;
        out.related.push(m);
      });
    });
    var newest = function (key) { return function (a, b) { return String(b[key] || '').localeCompare(String(a[key] || '')); }; };
    out.purchases.sort(newest('received_date'));
    out.sales.sort(newest('created_at'));
    out.logs.sort(newest('created_at'));
    out.prices.sort(function (a, b) { return String(a.changed_at || '').localeCompare(String(b.changed_at || '')); });
    out.related = out.related.slice(0, RELATED_MAX);
    return out;
  }

  // The year's figures of this medicine only: a copy saved for another
  // question (the dashboard's best sellers) must not stand in for them.
  function reportEntry(answer, mid) {
    var e = answer && typeof answer === 'object' ? listOf(answer.products)[0] : null;
    if (!e || !(given(e.units_sold) || given(e.profit))) return null;
    if (given(e.medicine_id) && String(e.medicine_id) !== String(mid)) return null;
    return e;
  }

  async function openMedicineDetail(row) {
    var seq = ++detailSeq;
    currentMedDetail = null;
    $('detailName').textContent = row.name;
    $('detailBody').innerHTML = '<div class="inv-muted">Loading\u2026</div>';
    openPanel();
    try {
      var pid = await Pellor.ensurePharmacyId();
      var mid = String(row.id);
      var batchError = null;
      var first = await Promise.all([
        Pellor.get(pharmacyPath(pid, '/inventory'), { medicine_id: mid }).then(function (list) {
          var rows = listOf(list);
          var batches = rows.filter(function (b) { return given(b.id); });
          // Rows that are no batches come from the copy of another list that
          // the desktop's mirror stood in with: as good as no answer at all.
          if (rows.length && !batches.length) { batchError = { offline: true }; return null; }
          return batches.filter(function (b) { return sameMedicine(b, mid); });
        }, function (e) { batchError = e; return null; }),
        Pellor.get('/medicines/' + enc(mid)).catch(function () { return null; }),
        Pellor.get(pharmacyPath(pid, '/medicines/' + enc(mid) + '/packages')).then(listOf, function () { return []; }),
        Pellor.get(pharmacyPath(pid, '/reports/top-products'), { period: 'year', medicine_id: mid }).catch(function () { return null; }),
        assetsFlight,
      ]);
      if (seq !== detailSeq) return;
      var batches = first[0];
      if (batches === null && unreachable(batchError)) { renderOfflineMedicineCard(row); return; }
      if (batches === null) throw batchError;
      if (!batches.length) {
        $('detailBody').innerHTML = '<div class="inv-muted">No batch data found for this medicine.</div>';
        return;
      }
      var histories = await Promise.all(batches.map(function (b) {
        return Pellor.get(pharmacyPath(pid, '/inventory/' + enc(b.id) + '/history')).catch(function () { return null; });
      }));
      var primary = batches[0];
      var side = await Promise.all(['/label-requests', '/verification-requests'].map(function (p) {
        return Pellor.get(pharmacyPath(pid, '/inventory/' + enc(primary.id) + p)).then(listOf, function () { return []; });
      }));
      if (seq !== detailSeq) return;
      var medicine = primary.medicine && typeof primary.medicine === 'object' ? primary.medicine : (first[1] || {});
      currentMedDetail = {
        row: row, medicine: medicine, packages: first[2], batches: batches, history: mergeHistory(histories),
        report: reportEntry(first[3], mid), labels: side[0], verifications: side[1], primaryBatchId: primary.id, pharmacyId: pid,
      };
      await membershipSettled;
      if (seq !== detailSeq) return;
      renderDetail();
    } catch (e) {
      console.warn('inventory: detail', e);
      if (seq !== detailSeq) return;
      if (unreachable(e)) renderOfflineMedicineCard(row);
      else $('detailBody').innerHTML = '<div class="inv-error">Could not load medicine detail. Please try again.</div>';
    }
  }

  function tagHtml(text, icon) {
    return '<span class="stk-pill muted">' + (icon ? '<i class="ph ' + icon + '"></i>' : '') + esc(text) + '</span>';
  }

  function identityHtml(d) {
    var med = d.medicine;
    var row = d.row;
    var images = listOf(med.images).filter(function (i) { return given(i.image_url); });
    var main = images[0] ? imageHtml(images[0].image_url, row.name) : placeholderHtml(row.name);
    var thumbs = images.length > 1 ? '<div class="inv-thumbs">' + images.map(function (img, i) {
      return '<button type="button" class="' + (i === 0 ? 'on' : '') + '" data-thumb="' + i + '"><img src="' + esc(img.image_url) + '" alt=""></button>';
    }).join('') + '</div>' : '';
    var brand = given(med.brand_name) ? String(med.brand_name) : row.brand;
    var ratingCount = num(med.rating_count);
    var rating = ratingCount > 0
      ? '<span class="stars">' + '\u2605'.repeat(Math.max(0, Math.min(5, Math.round(num(med.rating_average))))) +
        '\u2606'.repeat(5 - Math.max(0, Math.min(5, Math.round(num(med.rating_average))))) + '</span> ' +
        esc(num(med.rating_average).toFixed(1)) + ' (' + ratingCount + (ratingCount === 1 ? ' review' : ' reviews') + ')'
      : 'No ratings yet';
    var prescription = med.is_prescription === true || med.is_controlled === true;
    var tags = [row.category ? tagHtml(row.category) : '',
      given(med.subcategory) ? tagHtml(S.categoryLabel(med.subcategory)) : '',
      given(med.strength) ? tagHtml(med.strength) : '', given(med.dosage_form) ? tagHtml(med.dosage_form) : '',
      given(med.volume) ? tagHtml(med.volume) : '',
      prescription ? tagHtml('Prescription Required', 'ph-warning') : tagHtml('Over-the-Counter'),
      med.is_controlled === true ? tagHtml('Controlled Medicine') : ''].join('');
    var company = med.company && typeof med.company === 'object' && given(med.company.name) ? med.company : null;
    var maker = company ? '<div class="inv-fact"><span class="stk-thumb">' +
      (given(company.logo_url) ? '<img src="' + esc(company.logo_url) + '" alt="">' : '<i class="ph ph-buildings"></i>') +
      '</span><div><small>Manufacturer</small><b>' + esc(company.name) + '</b></div></div>' : '';
    var verified = med.is_tmda_verified === true;
    var reg = verified
      ? '<div class="inv-fact">' + tmdaMarkHtml(22) + '<div><small>TMDA Registration</small><b>' +
        esc(given(med.tmda_registration_number) ? med.tmda_registration_number : 'Pending') + '</b></div></div>'
      : '<div class="inv-fact"><i class="ph ph-seal-question" style="font-size:22px;color:var(--text-light)"></i><div><small>TMDA Registration</small><b>Not yet verified</b></div></div>';
    return '<div><div class="inv-photo" id="detailPhoto" style="background:' + tintOf(row.name) + '">' + main + '</div>' + thumbs +
      '<div class="inv-brandline">' + (brand ? '<span class="stk-pill brand">' + esc(brand) + '</span>' : '') + (verified ? tmdaMarkHtml(15) : '') + '</div>' +
      '<h2 class="inv-generic">' + esc(given(med.generic_name) ? med.generic_name : row.name) + '</h2>' +
      '<div class="inv-rating">' + rating + '</div><div class="inv-tags">' + tags + '</div>' +
      (given(med.description) ? '<p class="inv-desc">' + esc(med.description) + '</p>' : '') + maker + reg + '</div>';
  }

  function actionsHtml(d) {
    if (!canEdit) return '';
    var visible = d.batches.some(function (b) { return b.is_visible_online; });
    var newest = d.verifications[0];
    var photos = listOf(d.medicine.images).length;
    return '<div class="inv-acts">' +
      '<button type="button" class="stk-btn-ghost' + (visible ? '' : ' is-hidden') + '" data-act="visibility">' +
      (visible ? '<i class="ph ph-eye"></i>Online' : '<i class="ph ph-eye-slash"></i>Hidden from customers') + '</button>' +
      '<button type="button" class="stk-btn-ghost" data-act="edit"><i class="ph ph-pencil-simple"></i>Edit Information</button>' +
      '<button type="button" class="stk-btn-ghost" data-act="label"><i class="ph ph-tag"></i>Apply Label</button>' +
      (newest && newest.status === 'pending' ? '' : '<button type="button" class="stk-btn-ghost" data-act="verify"><i class="ph ph-seal-check"></i>Request Verification</button>') +
      '<button type="button" class="stk-btn-ghost" data-act="photos"><i class="ph ph-images"></i>Manage photos' + (photos ? ' (' + photos + ')' : '') + '</button>' +
      '<button type="button" class="stk-btn-ghost" data-act="fields"><i class="ph ph-note-pencil"></i>Edit details</button></div>';
  }

  function renderPriceSparkline(points) {
    if (points.length < 2) return '<div class="inv-muted">Not enough price history yet to chart a trend.</div>';
    var W = 400;
    var H = 80;
    var P = 6;
    var vals = points.map(function (p) { return num(p.price_retail); });
    var lo = Math.min.apply(null, vals);
    var hi = Math.max.apply(null, vals);
    var range = hi - lo || 1;
    var xy = vals.map(function (v, i) {
      return [P + i * (W - 2 * P) / (vals.length - 1), H - P - (v - lo) / range * (H - 2 * P)];
    });
    var line = xy.map(function (p, i) { return (i ? 'L' : 'M') + p[0].toFixed(1) + ' ' + p[1].toFixed(1); }).join(' ');
    var area = line + ' L' + xy[xy.length - 1][0].toFixed(1) + ' ' + (H - P) + ' L' + xy[0][0].toFixed(1) + ' ' + (H - P) + ' Z';
    var last = xy[xy.length - 1];
    return '<div class="inv-spark"><svg viewBox="0 0 ' + W + ' ' + H + '" role="img" aria-label="Price trend">' +
      '<defs><linearGradient id="invSparkFill" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#1f4842" stop-opacity=".22"/>' +
      '<stop offset="1" stop-color="#1f4842" stop-opacity="0"/></linearGradient></defs>' +
      '<path d="' + area + '" fill="url(#invSparkFill)"/><path d="' + line + '" fill="none" stroke="#1f4842" stroke-width="2" stroke-linejoin="round"/>' +
      '<circle cx="' + last[0].toFixed(1) + '" cy="' + last[1].toFixed(1) + '" r="3.5" fill="#1f4842"/></svg>' +
      '<div class="inv-spark-legend"><span>Low ' + esc(money(lo)) + '</span><span>High ' + esc(money(hi)) + '</span></div></div>';
  }

  function buildTimeline(h) {
    var items = [];
    h.purchases.forEach(function (p) {
      items.push({ kind: 'purchase', icon: 'ph-truck', at: p.received_date,
        text: 'Received ' + num(p.quantity) + ' units' + (given(p.grn_number) ? ' via GRN ' + p.grn_number : '') + ' at ' + money(p.unit_cost) + '/unit' });
    });
    h.sales.forEach(function (s) {
      items.push({ kind: 'sale', icon: 'ph-shopping-cart-simple', at: s.created_at,
        text: num(s.quantity) + ' sold at ' + money(s.unit_price) + '/unit \u00b7 ' + (given(s.order_status) ? s.order_status : '') });
    });
    h.logs.forEach(function (l) {
      var delta = num(l.delta);
      items.push({ kind: 'log', icon: 'ph-sliders-horizontal', at: l.created_at,
        text: (delta > 0 ? '+' : '') + delta + ' adjustment' + (given(l.reason) ? ' \u00b7 ' + l.reason : '') + ' (now ' + num(l.resulting_quantity) + ')' });
    });
    items.sort(function (a, b) { return String(b.at || '').localeCompare(String(a.at || '')); });
    if (!items.length) return '<div class="inv-muted">No purchase, sale, or adjustment history yet.</div>';
    return '<ul class="inv-timeline">' + items.slice(0, TIMELINE_MAX).map(function (it) {
      return '<li><span class="inv-tl-icon ' + it.kind + '"><i class="ph ' + it.icon + '"></i></span><span class="inv-tl-text">' + esc(it.text) +
        '</span><span class="inv-tl-date">' + esc(mdy(String(it.at || '').slice(0, 10))) + '</span></li>';
    }).join('') + '</ul>';
  }

  function batchesHtml(d) {
    if (!d.batches.length) return '<div class="inv-muted">No batches.</div>';
    return d.batches.map(function (b) {
      var where = [given(b.batch_number) ? b.batch_number : 'No batch #', given(b.supplier_name) ? b.supplier_name : 'No supplier',
        given(b.storage_location) ? b.storage_location : 'No location'].join(' \u00b7 ');
      var buy = money(b.buying_price) + ' buy' + (num(b.discount_percent) > 0 ? ' \u00b7 ' + num(b.discount_percent) + '% off' : '');
      return '<div class="inv-line"><div class="inv-line-main"><b>' + esc(where) + '</b><span>' + esc(grouped(b.quantity) + ' units') + ' \u00b7 ' + esc(buy) +
        '</span></div><div class="inv-line-side"><span class="stk-pill ' + (b.expiry_date && soon(b.expiry_date) ? 'red' : 'muted') + '">' +
        esc(mdy(b.expiry_date)) + '</span></div></div>';
    }).join('');
  }

  function packsHtml(d) {
    if (!d.packages.length) return '<div class="inv-muted">No packages configured.</div>';
    return d.packages.map(function (p) {
      var sale = p.available_wholesale ? 'Wholesale' + (given(p.wholesale_min_qty) ? ' \u00b7 min ' + p.wholesale_min_qty : '') : 'Retail only';
      var disc = num(p.discount_percent) > 0 ? ' \u00b7 ' + num(p.discount_percent) + '% discount' : '';
      return '<div class="inv-line"><div class="inv-line-main"><b>' + esc((given(p.pack_name) ? p.pack_name : 'Pack') + ' (pack of ' + S.packSizeOf(p) + ')') +
        '</b><span>' + esc(sale + disc) + '</span></div><div class="inv-line-side"><b>' + esc(money(p.retail_price)) + '</b>' +
        (given(p.wholesale_price) ? '<span>' + esc(money(p.wholesale_price)) + ' wholesale</span>' : '') + '</div></div>';
    }).join('');
  }

  function labelsHtml(d) {
    var chips = d.labels.filter(function (l) { return l.status === 'approved' || l.status === 'pending'; }).map(function (l) {
      return '<span class="stk-pill ' + (l.status === 'approved' ? 'brand' : 'muted') + '">' + esc(l.label_text) + (l.status === 'pending' ? ' (pending)' : '') + '</span>';
    });
    return chips.length ? '<div class="inv-chips">' + chips.join('') + '</div>' : '<div class="inv-muted">No labels applied.</div>';
  }

  function verificationHtml(d) {
    var v = d.verifications[0];
    if (!v) return '<div class="inv-verify"><b>Not yet requested</b></div>';
    if (v.status === 'pending') return '<div class="inv-verify"><b>Pending Pellor review</b>' + (given(v.note) ? '<span>\u201c' + esc(v.note) + '\u201d</span>' : '') + '</div>';
    if (v.status === 'approved') return '<div class="inv-verify"><b>Verified by Pellor</b>' + (given(v.response) ? '<span>' + esc(v.response) + '</span>' : '') + '</div>';
    return '<div class="inv-verify"><b>Rejected</b>' + (given(v.response) ? '<span>' + esc(v.response) + '</span>' : '') + '</div>';
  }

  function renderDetail() {
    var d = currentMedDetail;
    if (!d || d.offline) return;
    var row = d.row;
    var cost = d.batches.reduce(function (s, b) { return s + num(b.quantity) * num(b.buying_price); }, 0);
    var sold = d.report && given(d.report.units_sold) ? num(d.report.units_sold) : d.history.totalSold;
    var fourth = d.report
      ? '<div class="inv-stat"><small>Profit Generated</small><b class="profit">' + esc(money(d.report.profit) +
        (given(d.report.margin_percent) ? ' (' + num(d.report.margin_percent) + '%)' : '')) + '</b></div>'
      : '<div class="inv-stat"><small>Stock Value</small><b>' + esc(money(row.qty * row.unitPrice)) + '</b></div>';
    var retail = S.retailPackageOf(d.packages);
    var related = d.history.related.length
      ? '<div class="inv-chips">' + d.history.related.map(function (m) {
        return '<span class="stk-pill muted">' + esc([m.brand_name, m.generic_name].filter(given).join(' \u00b7 ')) + '</span>';
      }).join('') + '</div>'
      : '<div class="inv-muted">No related medicines in this category yet.</div>';
    $('detailName').textContent = row.name;
    $('detailBody').innerHTML = '<div class="inv-cols">' + identityHtml(d) + '<div>' + actionsHtml(d) +
      '<div class="inv-stats"><div class="inv-stat"><small>In Stock</small><b>' + esc(grouped(row.qty) + ' units') + '</b></div>' +
      '<div class="inv-stat"><small>Units Sold</small><b>' + esc(grouped(sold)) + '</b></div>' +
      '<div class="inv-stat"><small>Total Cost</small><b>' + esc(money(cost)) + '</b></div>' + fourth + '</div>' +
      '<div class="inv-block"><h4>Price Trend</h4><div class="inv-price-now"><b>' + esc(money(retail ? retail.retail_price : 0)) +
      '</b><span>Current retail price</span></div>' + renderPriceSparkline(d.history.prices) + '</div>' +
      '<div class="inv-block"><h4>Batches</h4>' + batchesHtml(d) + '</div>' +
      '<div class="inv-block"><h4>Pricing &amp; Packs</h4>' + packsHtml(d) + '</div>' +
      '<div class="inv-block"><h4>Labels</h4>' + labelsHtml(d) + '</div>' +
      '<div class="inv-block"><h4>Verification</h4>' + verificationHtml(d) + '</div></div></div>' +
      '<div class="inv-full"><div class="inv-block"><h4>Activity</h4>' + buildTimeline(d.history) + '</div>' +
      '<div class="inv-block"><h4>Related Medicines</h4>' + related + '</div></div>';
  }

  function renderOfflineMedicineCard(row) {
    currentMedDetail = { row: row, offline: true };
    var status = statusOf(row);
    var tags = [row.category ? tagHtml(row.category) : '', row.isTmdaVerified ? tagHtml('TMDA Verified') : '',
      row.isControlled ? tagHtml('Controlled Medicine') : ''].join('');
    $('detailBody').innerHTML = '<div class="inv-offline-note"><i class="ph ph-wifi-slash"></i><span>' + esc(OFFLINE_NOTE) + '</span></div>' +
      '<div class="inv-cols"><div><div class="inv-photo" style="background:' + tintOf(row.name) + '">' + imageHtml(row.image, row.name) + '</div></div><div>' +
      '<div class="inv-brandline">' + (row.brand ? '<span class="stk-pill brand">' + esc(row.brand) + '</span>' : '') + '</div>' +
      '<h2 class="inv-generic">' + esc(row.name) + '</h2><div class="inv-tags">' + tags + '</div>' +
      '<div class="inv-stats"><div class="inv-stat"><small>In Stock</small><b>' + esc(grouped(row.qty) + ' units') + '</b></div>' +
      '<div class="inv-stat"><small>Batches</small><b>' + esc(String(row.batches)) + '</b></div>' +
      '<div class="inv-stat"><small>Retail Price</small><b>' + esc(money(row.price)) + '</b></div>' +
      '<div class="inv-stat"><small>Earliest Expiry</small><b class="' + (row.expiry && soon(row.expiry) ? 'inv-soon' : '') + '">' + esc(mdy(row.expiry)) + '</b></div></div>' +
      pillHtml(status) + '</div></div>';
  }

  // ======================================================================
  // Editing: dialogs
  // ======================================================================
  var menus = []; // the choice menus of the open dialog
  function openDialog(id) {
    $(id).classList.add('open');
    lockScroll();
  }
  function closeDialog(id) {
    if (id === 'photoDialog' && photoState.busy) return;
    $(id).classList.remove('open');
    PellorChrome.closeCalendar();
    menus.forEach(function (m) { m.close(); });
    if (id === 'editDialog') editState = null;
    if (id === 'photoDialog') photoState.stage = null;
    lockScroll();
  }
  function closeEverything() {
    if (photoState.busy) return;
    Array.prototype.forEach.call(document.querySelectorAll('.stk-dlg.open'), function (d) { closeDialog(d.id); });
    if ($('detailPanel').classList.contains('open')) closePanel();
  }
  function needDetail() {
    var d = currentMedDetail;
    if (!d || d.offline) { showToast('Open a medicine first.'); return null; }
    return d;
  }
  function detailPath(d, rest) { return pharmacyPath(d.pharmacyId, rest); }
  function brandOf(d) { return d.row.brand || d.row.name || 'item'; }

  // A native select shown as the frame's choice menu: options [{value, label}].
  function choiceHtml(id, options, value) {
    return '<select id="' + id + '">' + options.map(function (o) {
      return '<option value="' + esc(o.value) + '"' + (String(o.value) === String(value === null || value === undefined ? '' : value) ? ' selected' : '') + '>' + esc(o.label) + '</option>';
    }).join('') + '</select>';
  }
  function mountMenus(root, options) {
    menus = Array.prototype.map.call(root.querySelectorAll('select'), function (sel) {
      return PellorChrome.customSelect(sel, Object.assign({ minWidth: 180, flipBelow: 260, greyEmpty: true }, options || {}));
    });
  }
  function withCurrent(options, current, ignoreCase) {
    if (!given(current)) return options;
    var key = function (v) { return ignoreCase ? String(v).trim().toLowerCase() : String(v); };
    var has = options.some(function (o) { return key(o.value) === key(current); });
    return has ? options : options.concat([{ value: String(current), label: String(current) }]);
  }
  function field(label, inner, note, hintId, extra) {
    return '<div class="stk-field' + (extra ? ' ' + extra : '') + '"><label>' + label + (note ? ' <span class="stk-note">' + note + '</span>' : '') + '</label>' + inner +
      (hintId ? '<div class="stk-hint" id="' + hintId + '"></div>' : '') + '</div>';
  }
  function input(id, value, attrs) {
    return '<input id="' + id + '" value="' + esc(given(value) ? value : '') + '"' + (attrs || '') + '>';
  }

  // ---- online visibility ----------------------------------------------------------------
  async function toggleVisibility(btn) {
    var d = needDetail();
    if (!d) return;
    var next = !d.batches.some(function (b) { return b.is_visible_online; });
    btn.disabled = true;
    try {
      await Promise.all(d.batches.map(function (b) {
        return Pellor.patch(detailPath(d, '/inventory/' + enc(b.id) + '/visibility'), { is_visible_online: next }, {
          queueableOffline: true, entityKind: 'inventory_visibility', describe: 'Online visibility',
          optimisticResponse: { id: b.id, is_visible_online: next, _optimistic: true },
        });
      }));
      d.batches.forEach(function (b) { b.is_visible_online = next; });
      if (currentMedDetail === d) renderDetail();
      showToast(next ? 'Now visible to customers online' : 'Hidden from customers online');
    } catch (e) {
      btn.disabled = false;
      showToast((e && e.message) || 'Could not update visibility.', true);
    }
  }

  // ---- Edit Information -----------------------------------------------------------------------
  function wholesalePackOf(packages) {
    return packages.filter(function (p) { return p.available_wholesale; })[0] ||
      packages.filter(function (p) { return p.wholesale_price !== null && p.wholesale_price !== undefined; })[0] || null;
  }

  async function openEditForm() {
    var d = needDetail();
    if (!d) return;
    try {
      var fresh = listOf(await Pellor.get(detailPath(d, '/inventory'), { medicine_id: d.row.id })).filter(function (b) { return sameMedicine(b, d.row.id); });
      if (fresh.length) d.batches = fresh;
    } catch (e) { console.warn('inventory: fresh batches', e); }
    var r = await Promise.all([
      Pellor.get(detailPath(d, '/medicines/' + enc(d.row.id) + '/nickname')).then(function (a) { return a && given(a.nickname) ? String(a.nickname) : ''; }, function () { return ''; }),
      Pellor.get(detailPath(d, '/suppliers')).then(listOf, function () { return []; }),
    ]);
    if (currentMedDetail !== d) return;
    var batch = d.batches[0];
    var retail = S.retailPackageOf(d.packages);
    var wholesale = wholesalePackOf(d.packages);
    editState = { d: d, batch: batch, retail: retail, wholesale: wholesale, saving: false };
    $('editBody').innerHTML = editFormHtml(editState, r[0], r[1]);
    mountMenus($('editBody'));
    editState.expiry = PellorChrome.datePicker($('efExpiry'), { value: given(batch.expiry_date) ? String(batch.expiry_date).slice(0, 10) : '',
      placeholder: 'Select date', format: function (v) { return v; }, weekdays: 'initial', edge: 12 });
    paintEditHints();
    openDialog('editDialog');
  }

  function editFormHtml(st, nickname, suppliers) {
    var b = st.batch;
    var retail = st.retail;
    var ws = st.wholesale;
    var size = S.packSizeOf(retail);
    var active = suppliers.filter(function (s) { return s.is_active !== false && given(s.name); }).map(function (s) { return String(s.name); });
    var supplierOptions = [{ value: '', label: '\u2014 Select supplier \u2014' }].concat(active.map(function (n) { return { value: n, label: n }; }));
    if (given(b.supplier_name) && active.indexOf(String(b.supplier_name)) < 0) {
      supplierOptions.push({ value: String(b.supplier_name), label: b.supplier_name + ' (not in your saved suppliers)' });
    }
    var storageOptions = withCurrent([{ value: '', label: '\u2014 Select \u2014' }].concat(STORAGE_CHOICES.map(function (n) { return { value: n, label: n }; })), b.storage_location, true);
    var buy = given(b.buying_price) ? num(b.buying_price) : null;
    var online = !retail || retail.available_online !== false;
    return '<div class="stk-section"><h4>Batch &amp; Stock</h4></div><div class="stk-grid">' +
      field('Quantity in Stock', '<div class="inv-adjust">' + input('efQty', String(num(b.quantity)), ' readonly') + '<span>adjust by</span>' +
        input('efChange', '', ' inputmode="numeric" placeholder="e.g. +50 or -5"') + '</div>', '(units)', 'efChangeHint', 'wide') +
      '<div class="stk-field wide" id="efReasonWrap" hidden><label>Adjustment Reason</label>' + input('efReason', '', ' maxlength="200" placeholder="e.g. Stock recount, damaged goods, new delivery"') + '</div>' +
      field('Buying Price', '<div class="inv-perpack"><div class="stk-field"><label>Per pack</label>' +
        input('efBuyPack', buy === null ? '' : String(round2(buy * size)), ' type="number" min="0" step="0.01"') + '</div><span>=</span><div class="stk-field"><label>Per unit</label>' +
        input('efBuyUnit', buy === null ? '' : String(buy), ' type="number" min="0" step="0.01"') + '</div></div>', '', 'efBuyHint', 'wide') +
      field('Batch Discount %', input('efDiscount', b.discount_percent, ' type="number" min="0" max="100" step="0.01"'), '(clearance)') +
      field('Min Threshold', input('efMin', b.min_threshold, ' type="number" min="0" step="1"')) +
      field('Batch Number', input('efBatch', b.batch_number, ' maxlength="60"')) +
      field('Expiry Date', '<button type="button" id="efExpiry"></button>') +
      field('Storage Location', choiceHtml('efStorage', storageOptions, storageOptions.filter(function (o) {
        return o.value !== '' && given(b.storage_location) && o.value.toLowerCase() === String(b.storage_location).trim().toLowerCase();
      }).map(function (o) { return o.value; })[0] || '')) +
      field('Supplier', choiceHtml('efSupplier', supplierOptions, b.supplier_name)) + '</div>' +
      '<div class="stk-section"><h4>Retail Pack ' + esc(retail && given(retail.pack_name) ? retail.pack_name : '\u2014') + '</h4></div><div class="stk-grid three">' +
      field('Pack Type', choiceHtml('efPackType', withCurrent(Pellor.packTypeOptions(), retail && retail.pack_name), retail && retail.pack_name)) +
      field('Units per Pack', input('efPackSize', retail ? size : '', ' type="number" min="1" step="1"'), '(counter)') +
      field('Selling Price / Pack (TZS)', input('efPrice', retail ? retail.retail_price : '', ' type="number" min="0" step="0.01"'), '(counter)', 'efPriceHint') + '</div>' +
      '<div class="stk-section"><label class="stk-check"><input type="checkbox" id="efOnline"' + (online ? ' checked' : '') + '>Sell Online (Halvo app)</label></div>' +
      '<div class="stk-grid" id="efOnlineFields">' +
      field('Pack Type', choiceHtml('efOnlineType', withCurrent(Pellor.packTypeOptions('Same as retail'), retail && retail.online_pack_name), retail && retail.online_pack_name)) +
      field('Units per Pack', input('efOnlineSize', retail ? retail.online_pack_size : '', ' type="number" min="1" step="1" placeholder="Same as counter"')) +
      field('Selling Price / Pack (TZS)', input('efOnlinePrice', retail ? retail.online_price : '', ' type="number" min="0" step="0.01" placeholder="Same as counter"') +
        '<div class="stk-hint">Leave blank to always match the counter price.</div>') +
      field('Min Order Qty (packs)', input('efOnlineMin', retail ? retail.online_min_qty : '', ' type="number" min="1" step="1"')) +
      field('Discount %', input('efOnlineDisc', retail ? retail.online_discount_percent : '', ' type="number" min="0" max="100" step="0.01"')) + '</div>' +
      '<div class="stk-section"><h4>Your Name for This Medicine</h4></div>' +
      field('Favourite Name', input('efNickname', nickname, ' maxlength="60" placeholder="e.g. Amox"') +
        '<div class="stk-hint">Only your pharmacy sees this. Never shown to customers or printed on receipts.</div>', '(private -- for your own search only)') +
      '<div class="stk-section"><label class="stk-check"><input type="checkbox" id="efWholesale"' + (ws ? ' checked' : '') + '>Sell Wholesale</label></div>' +
      '<div class="stk-grid three">' +
      (ws ? '' : '<div id="efWsTypeWrap" hidden>' + field('Wholesale Pack Type', choiceHtml('efWsType', Pellor.packTypeOptions('Select pack type'), '')) + '</div>') +
      field('Units per Pack', input('efWsSize', ws ? S.packSizeOf(ws) : '', ' type="number" min="1" step="1"')) +
      field('Price / Pack (TZS)', input('efWsPrice', ws ? ws.wholesale_price : '', ' type="number" min="0" step="0.01"'), '', 'efWsHint') +
      field('Min Order Qty (packs)', input('efWsMin', ws ? ws.wholesale_min_qty : '', ' type="number" min="1" step="1"')) +
      field('Bulk Discount %', input('efWsDisc', ws ? ws.discount_percent : '', ' type="number" min="0" max="100" step="0.01"')) + '</div>';
  }

  function sizeOr1(id) { var n = numberField($(id).value); return n && n > 0 ? n : 1; }
  function perUnitHint(priceId, sizeId) {
    var price = numberField($(priceId).value);
    return price === null ? '' : '= ' + money(price / sizeOr1(sizeId)) + ' per unit';
  }

  function paintEditHints() {
    if (!editState) return;
    var qty = num(editState.batch.quantity);
    var change = wholeField($('efChange').value);
    var hint = $('efChangeHint');
    hint.classList.remove('warn');
    if (!change) hint.textContent = 'Current: ' + qty + ' units. Leave blank for no change.';
    else if (qty + change < 0) { hint.textContent = 'That would go negative -- reduce the adjustment.'; hint.classList.add('warn'); }
    else hint.textContent = (change > 0 ? '+' : '') + change + ' \u2192 ' + (qty + change) + ' units after saving';
    $('efReasonWrap').hidden = !change;
    var unit = numberField($('efBuyUnit').value);
    var size = sizeOr1('efPackSize');
    $('efBuyHint').textContent = unit === null ? '' : '= ' + money(unit) + ' per unit \u00b7 ' + money(unit * size) + ' per pack of ' + size;
    $('efPriceHint').textContent = perUnitHint('efPrice', 'efPackSize');
    $('efWsHint').textContent = perUnitHint('efWsPrice', 'efWsSize');
    var wrap = $('efWsTypeWrap');
    if (wrap) wrap.hidden = !$('efWholesale').checked;
  }

  $('editBody').addEventListener('input', function (ev) {
    if (!editState) return;
    var size = sizeOr1('efPackSize');
    if (ev.target.id === 'efBuyPack') {
      var pack = numberField(ev.target.value);
      $('efBuyUnit').value = pack === null ? '' : String(round2(pack / size));
    } else if (ev.target.id === 'efBuyUnit' || ev.target.id === 'efPackSize') {
      var unit = numberField($('efBuyUnit').value);
      $('efBuyPack').value = unit === null ? '' : String(round2(unit * size));
    }
    paintEditHints();
  });
  $('editBody').addEventListener('change', paintEditHints);

  function patchOptions(kind, describe, id, body) {
    return { queueableOffline: true, entityKind: kind, describe: describe, optimisticResponse: Object.assign({ id: id, _optimistic: true }, body) };
  }

  async function saveEdit(ev) {
    ev.preventDefault();
    var st = editState;
    if (!st || st.saving) return;
    st.saving = true;
    var btn = $('editSave');
    Pellor.setButtonLoading(btn, true, 'Saving\u2026');
    var d = st.d;
    var brand = brandOf(d);
    try {
      var batchBody = {
        buying_price: numberField($('efBuyUnit').value) === null ? 0 : numberField($('efBuyUnit').value),
        discount_percent: numberField($('efDiscount').value),
        min_threshold: wholeField($('efMin').value) === null ? 0 : wholeField($('efMin').value),
        batch_number: textField($('efBatch').value),
        expiry_date: st.expiry.get() || null,
        storage_location: textField($('efStorage').value),
        supplier_name: textField($('efSupplier').value),
      };
      await Pellor.patch(detailPath(d, '/inventory/' + enc(st.batch.id)), batchBody,
        patchOptions('inventory_batch', 'Batch details \u00b7 ' + (d.row.brand || 'item'), st.batch.id, batchBody));

      var delta = wholeField($('efChange').value);
      if (delta) {
        await Pellor.post(detailPath(d, '/inventory/' + enc(st.batch.id) + '/adjust-stock'), { delta: delta, reason: textField($('efReason').value) }, {
          queueableOffline: true, entityKind: 'inventory_adjust_stock', describe: 'Stock adjustment \u00b7 ' + (delta > 0 ? '+' : '') + delta,
          optimisticResponse: { id: st.batch.id, _optimistic: true },
        });
      }

      var retailName = st.retail ? (textField($('efPackType').value) || st.retail.pack_name || null) : null;
      if (st.retail) {
        var counterSize = wholeField($('efPackSize').value) === null ? 1 : wholeField($('efPackSize').value);
        var counterPrice = numberField($('efPrice').value);
        var onlinePrice = numberField($('efOnlinePrice').value);
        var onlineSize = wholeField($('efOnlineSize').value);
        var retailBody = {
          pack_name: retailName, pack_size: counterSize, retail_price: counterPrice,
          online_price: onlinePrice === null ? counterPrice : onlinePrice,
          online_pack_name: textField($('efOnlineType').value) || retailName,
          online_pack_size: onlineSize === null ? counterSize : onlineSize,
          online_min_qty: wholeField($('efOnlineMin').value),
          online_discount_percent: numberField($('efOnlineDisc').value),
          available_online: $('efOnline').checked,
        };
        await Pellor.patch(detailPath(d, '/packages/' + enc(st.retail.id)), retailBody,
          patchOptions('package', 'Retail pricing \u00b7 ' + brand, st.retail.id, retailBody));
      }

      var nickBody = { nickname: textField($('efNickname').value) };
      await Pellor.put(detailPath(d, '/medicines/' + enc(d.row.id) + '/nickname'), nickBody, {
        queueableOffline: true, entityKind: 'medicine_nickname', describe: 'Nickname', optimisticResponse: { nickname: nickBody.nickname, _optimistic: true },
      });

      var sell = $('efWholesale').checked;
      var wsSize = wholeField($('efWsSize').value) === null ? 1 : wholeField($('efWsSize').value);
      var wsFields = { wholesale_price: numberField($('efWsPrice').value), wholesale_min_qty: wholeField($('efWsMin').value),
        discount_percent: numberField($('efWsDisc').value) };
      if (st.wholesale) {
        var wsBody = Object.assign({ pack_size: wsSize }, wsFields, { available_wholesale: sell });
        await Pellor.patch(detailPath(d, '/packages/' + enc(st.wholesale.id)), wsBody, patchOptions('package', 'Wholesale pricing \u00b7 ' + brand, st.wholesale.id, wsBody));
      } else if (sell) {
        var wsType = textField($('efWsType').value);
        if (st.retail && (!wsType || wsType === retailName)) {
          var onRetail = Object.assign({}, wsFields, { available_wholesale: true });
          await Pellor.patch(detailPath(d, '/packages/' + enc(st.retail.id)), onRetail, patchOptions('package', 'Wholesale pricing \u00b7 ' + brand, st.retail.id, onRetail));
        } else {
          var newPack = Object.assign({ pack_name: wsType || 'Wholesale Pack', pack_size: wsSize }, wsFields, { available_retail: false, available_wholesale: true });
          await Pellor.post(detailPath(d, '/medicines/' + enc(d.row.id) + '/packages'), newPack,
            patchOptions('package', 'New wholesale pack \u00b7 ' + brand, 'local-pkg-' + Date.now(), newPack));
        }
      }

      showToast('Saved');
      st.saving = false;
      Pellor.setButtonLoading(btn, false);
      closeDialog('editDialog');
      await loadInventory();
      var fresh = medicines.filter(function (m) { return String(m.id) === String(d.row.id); })[0] || d.row;
      openMedicineDetail(fresh);
    } catch (e) {
      showToast((e && e.message) || 'Could not save changes.', true);
      st.saving = false;
      Pellor.setButtonLoading(btn, false);
    }
  }

  // ---- labels and verification -----------------------------------------------------------------
  function openLabelDialog() {
    if (!needDetail()) return;
    labelChoice = '';
    $('labelText').value = '';
    paintPresets();
    openDialog('labelDialog');
  }
  function paintPresets() {
    $('labelPresets').innerHTML = LABEL_PRESETS.map(function (p) {
      return '<button type="button" data-preset="' + esc(p) + '" class="' + (p === labelChoice ? 'on' : '') + '">' + esc(p) + '</button>';
    }).join('');
  }
  async function reloadRequests(d, key, suffix) {
    try { d[key] = listOf(await Pellor.get(detailPath(d, '/inventory/' + enc(d.primaryBatchId) + suffix))); } catch (e) { /* the old list stays */ }
    if (currentMedDetail === d) renderDetail();
  }
  // A label or verification request for the primary batch; on success the
  // dialog closes and that list is read again.
  async function sendRequest(o) {
    var d = needDetail();
    if (!d) return;
    Pellor.setButtonLoading($(o.button), true, o.busy);
    try {
      await Pellor.post(detailPath(d, '/inventory/' + enc(d.primaryBatchId) + o.suffix), o.body, {
        queueableOffline: true, entityKind: o.kind, describe: o.describe,
        optimisticResponse: Object.assign({ id: o.localPrefix + Date.now(), status: 'pending', _optimistic: true }, o.body),
      });
      showToast(o.done);
      Pellor.setButtonLoading($(o.button), false);
      closeDialog(o.dialog);
      await reloadRequests(d, o.key, o.suffix);
    } catch (e) {
      Pellor.setButtonLoading($(o.button), false);
      showToast((e && e.message) || o.failed, true);
    }
  }
  function sendLabel() {
    var label = labelChoice || textField($('labelText').value);
    if (!label) { showToast('Pick a preset or type a label.', true); return; }
    sendRequest({ suffix: '/label-requests', body: { label_text: label }, kind: 'label_request', describe: 'Label request \u00b7 ' + label,
      localPrefix: 'local-labelreq-', button: 'labelSend', busy: 'Submitting\u2026', done: 'Label submitted for approval',
      dialog: 'labelDialog', key: 'labels', failed: 'Could not submit label.' });
  }
  function openVerifyDialog() {
    if (!needDetail()) return;
    $('verifyNote').value = '';
    openDialog('verifyDialog');
  }
  function sendVerification() {
    sendRequest({ suffix: '/verification-requests', body: { note: textField($('verifyNote').value) }, kind: 'verification_request',
      describe: 'Verification request', localPrefix: 'local-verifyreq-', button: 'verifySend', busy: 'Sending\u2026',
      done: 'Verification request sent to Pellor', dialog: 'verifyDialog', key: 'verifications', failed: 'Could not send verification request.' });
  }

  // ---- photos --------------------------------------------------------------------------------
  function isLocked(img) { return img.is_locked === true || img.state === 'locked'; }
  function photosOf(d) {
    return listOf(d.medicine.images).slice().sort(function (a, b) { return num(a.sort_order) - num(b.sort_order); });
  }
  function openPhotos() {
    var d = needDetail();
    if (!d) return;
    $('photoTitle').textContent = 'Photos \u00b7 ' + (d.row.name || d.row.brand || 'this medicine');
    photoState.stage = null;
    renderPhotoGrid();
    openDialog('photoDialog');
  }
  function setPhotoBusy(on) {
    photoState.busy = on;
    var card = $('photoDialog').querySelector('.stk-dlg-card');
    var layer = card.querySelector('.inv-busy');
    if (on && !layer) card.insertAdjacentHTML('beforeend', '<div class="inv-busy"><span class="pelk-spinner pelk-spinner-dark"></span></div>');
    if (!on && layer) layer.remove();
  }
  function renderPhotoGrid() {
    var d = currentMedDetail;
    var imgs = photosOf(d);
    photoState.stage = null;
    $('photoBody').innerHTML = '<p class="stk-dlg-note">' + esc(PHOTO_NOTE) + '</p><div class="inv-photo-grid" style="margin-top:12px">' +
      imgs.map(function (img, i) {
        var locked = isLocked(img);
        return '<button type="button" class="inv-tile' + (locked ? ' locked' : '') + '" data-photo="' + esc(img.id) + '"><img src="' + esc(img.image_url) + '" alt="">' +
          (i === 0 ? '<span class="inv-badge">MAIN</span>' : '') + (locked ? '<span class="inv-badge lock"><i class="ph ph-lock-simple"></i> LOCKED</span>' : '') + '</button>';
      }).join('') +
      (imgs.length < MAX ? '<button type="button" class="inv-tile add" data-photo-add><i class="ph ph-plus"></i>Add photo</button>' : '') +
      '</div><div class="inv-muted" style="margin-top:10px">' + imgs.length + ' of ' + MAX + ' photos</div>';
  }
  function photoSheet(id) {
    var layer = document.createElement('div');
    layer.className = 'stk-dlg open';
    layer.id = 'photoSheet';
    layer.innerHTML = '<div class="stk-dlg-card"><div class="stk-dlg-head"><h3>Edit photo</h3></div><div class="inv-sheet">' +
      '<button type="button" class="stk-btn-ghost" data-sheet="replace"><i class="ph ph-upload-simple"></i>Replace with a new photo</button>' +
      '<button type="button" class="stk-btn-ghost" data-sheet="crop"><i class="ph ph-crop"></i>Crop &amp; rotate</button>' +
      '<button type="button" class="stk-btn-ghost" data-sheet="delete" style="color:var(--red)"><i class="ph ph-trash"></i>Delete photo</button>' +
      '<button type="button" class="stk-btn-ghost" data-sheet="cancel">Cancel</button></div></div>';
    layer.addEventListener('click', function (ev) {
      var b = ev.target.closest('[data-sheet]');
      if (!b && ev.target.closest('.stk-dlg-card')) return;
      layer.remove();
      var act = b ? b.getAttribute('data-sheet') : 'cancel';
      var img = photosOf(currentMedDetail).filter(function (x) { return String(x.id) === id; })[0];
      if (!img || act === 'cancel') return;
      if (act === 'replace') pickPhoto({ kind: 'edit', id: img.id, action: 'replace' });
      else if (act === 'crop') startCrop(img.image_url, { kind: 'edit', id: img.id, action: 'crop' }, true);
      else if (act === 'delete') { photoState.deleting = img.id; openDialog('confirmDialog'); }
    });
    document.body.appendChild(layer);
  }
  function pickPhoto(target) {
    photoState.target = target;
    var f = $('photoFile');
    f.value = '';
    f.click();
  }
  $('photoFile').addEventListener('change', function () {
    var file = this.files && this.files[0];
    if (!file) return;
    var reader = new FileReader();
    reader.onload = function () { startCrop(String(reader.result), photoState.target, false); };
    reader.onerror = function () { showToast('Could not open that image.', true); };
    reader.readAsDataURL(file);
  });

  function loadImage(src, crossOrigin) {
    return new Promise(function (resolve, reject) {
      var img = new Image();
      if (crossOrigin) img.crossOrigin = 'anonymous';
      img.onload = function () { resolve(img); };
      img.onerror = function () { reject(new Error('image')); };
      img.src = src;
    });
  }

  function startCrop(src, target, crossOrigin) {
    loadImage(src, crossOrigin).then(function (img) {
      photoState.stage = { img: img, target: target, frame: { x: 0.07, y: 0.07, w: 0.86, h: 0.86 }, error: '' };
      renderCropStage();
    }, function () { showToast('Could not open that image.', true); });
  }

  function renderCropStage() {
    $('photoBody').innerHTML = '<div class="inv-crop" id="cropArea"></div><div class="stk-dlg-error" id="cropError"></div>' +
      '<div class="stk-dlg-foot" style="margin-top:12px;justify-content:space-between"><button type="button" class="stk-btn-ghost" data-crop="rotate"><i class="ph ph-arrows-clockwise"></i>Rotate 90°</button>' +
      '<span style="display:flex;gap:8px;flex-wrap:wrap"><button type="button" class="stk-btn-ghost" data-crop="cancel">Cancel</button>' +
      '<button type="button" class="stk-btn-ghost" data-crop="full">Use full</button><button type="button" class="pk-btn" data-crop="apply">Apply</button></span></div>';
    layoutCrop();
  }

  // The image fitted whole and centred; the frame is kept as fractions of it,
  // so a new window size only lays it out again.
  function cropGeometry() {
    var area = $('cropArea');
    var st = photoState.stage;
    if (!area || !st) return null;
    var cw = area.clientWidth;
    var ch = area.clientHeight;
    var scale = Math.min(cw / st.img.naturalWidth, ch / st.img.naturalHeight);
    var w = st.img.naturalWidth * scale;
    var h = st.img.naturalHeight * scale;
    return { area: area, scale: scale, w: w, h: h, left: (cw - w) / 2, top: (ch - h) / 2 };
  }
  function layoutCrop() {
    var g = cropGeometry();
    if (!g) return;
    var st = photoState.stage;
    var img = g.area.querySelector('img');
    if (!img) {
      g.area.innerHTML = '<img alt=""><div class="inv-crop-frame" id="cropFrame"><span data-corner="nw"></span><span data-corner="ne"></span>' +
        '<span data-corner="sw"></span><span data-corner="se"></span></div>';
      img = g.area.querySelector('img');
      img.src = st.img.src;
    }
    img.style.left = g.left + 'px';
    img.style.top = g.top + 'px';
    img.style.width = g.w + 'px';
    img.style.height = g.h + 'px';
    var f = $('cropFrame');
    f.style.left = (g.left + st.frame.x * g.w) + 'px';
    f.style.top = (g.top + st.frame.y * g.h) + 'px';
    f.style.width = (st.frame.w * g.w) + 'px';
    f.style.height = (st.frame.h * g.h) + 'px';
  }
  window.addEventListener('resize', function () { if (photoState.stage) layoutCrop(); });

  var drag = null;
  $('photoBody').addEventListener('pointerdown', function (ev) {
    var frameEl = ev.target.closest('#cropFrame');
    var st = photoState.stage;
    var g = cropGeometry();
    if (!frameEl || !st || !g) return;
    ev.preventDefault();
    drag = { corner: ev.target.getAttribute('data-corner'), x: ev.clientX, y: ev.clientY, start: Object.assign({}, st.frame), g: g };
    try { frameEl.setPointerCapture(ev.pointerId); } catch (e) { /* not capturable */ }
  });
  document.addEventListener('pointermove', function (ev) {
    if (!drag || !photoState.stage) return;
    var g = drag.g;
    var dx = (ev.clientX - drag.x) / g.w;
    var dy = (ev.clientY - drag.y) / g.h;
    var minW = Math.min(1, CROP_MIN / g.w);
    var minH = Math.min(1, CROP_MIN / g.h);
    var s = drag.start;
    var f = { x: s.x, y: s.y, w: s.w, h: s.h };
    if (!drag.corner) {
      f.x = Math.max(0, Math.min(1 - s.w, s.x + dx));
      f.y = Math.max(0, Math.min(1 - s.h, s.y + dy));
    } else {
      // The opposite corner stays where it was.
      var left = drag.corner.indexOf('w') >= 0;
      var top = drag.corner.indexOf('n') >= 0;
      var x1 = s.x;
      var x2 = s.x + s.w;
      var y1 = s.y;
      var y2 = s.y + s.h;
      if (left) x1 = Math.max(0, Math.min(x2 - minW, s.x + dx)); else x2 = Math.min(1, Math.max(x1 + minW, x2 + dx));
      if (top) y1 = Math.max(0, Math.min(y2 - minH, s.y + dy)); else y2 = Math.min(1, Math.max(y1 + minH, y2 + dy));
      f = { x: x1, y: y1, w: x2 - x1, h: y2 - y1 };
    }
    photoState.stage.frame = f;
    layoutCrop();
  });
  document.addEventListener('pointerup', function () { drag = null; });

  function rotateStage() {
    var st = photoState.stage;
    var c = document.createElement('canvas');
    c.width = st.img.naturalHeight;
    c.height = st.img.naturalWidth;
    var ctx = c.getContext('2d');
    ctx.translate(c.width, 0);
    ctx.rotate(Math.PI / 2);
    ctx.drawImage(st.img, 0, 0);
    var url;
    try { url = c.toDataURL('image/jpeg', 0.9); } catch (e) {
      $('cropError').textContent = 'This image can\u2019t be rotated here \u2014 try Replace with a new photo.';
      return;
    }
    loadImage(url, false).then(function (img) {
      st.img = img;
      st.frame = { x: 0.07, y: 0.07, w: 0.86, h: 0.86 };
      $('cropArea').innerHTML = '';
      layoutCrop();
    });
  }

  function cutOut(full) {
    var st = photoState.stage;
    var iw = st.img.naturalWidth;
    var ih = st.img.naturalHeight;
    var f = full ? { x: 0, y: 0, w: 1, h: 1 } : st.frame;
    var c = document.createElement('canvas');
    c.width = Math.max(1, Math.round(f.w * iw));
    c.height = Math.max(1, Math.round(f.h * ih));
    c.getContext('2d').drawImage(st.img, f.x * iw, f.y * ih, f.w * iw, f.h * ih, 0, 0, c.width, c.height);
    return new Promise(function (resolve, reject) {
      try {
        c.toBlob(function (blob) { if (blob) resolve(blob); else reject(new Error('')); }, 'image/jpeg', 0.88);
      } catch (e) { reject(new Error('')); }
    });
  }

  async function sendPhoto(full) {
    var d = currentMedDetail;
    var st = photoState.stage;
    if (!d || !st || photoState.busy) return;
    setPhotoBusy(true);
    try {
      var blob = await cutOut(full);
      var fd = new FormData();
      fd.append('file', new File([blob], 'photo.jpg', { type: 'image/jpeg' }));
      var t = st.target;
      var path = '/medicines/' + enc(d.row.id) + '/images';
      if (t.kind === 'edit') {
        fd.append('action', t.action);
        path += '/' + enc(t.id) + '/edit';
      }
      var answer = await Pellor.postForm(path, fd, { queueableOffline: true, entityKind: 'medicine_image',
        describe: t.kind === 'edit' ? 'Medicine photo edit' : 'Medicine photo' });
      setPhotoBusy(false);
      if (answer && answer._pendingUpload) {
        showToast("Photo saved \u2014 will upload when you're back online.");
      } else {
        takeCatalogue(d, answer);
        showToast('Photo saved \u2014 Pellor will review it.');
      }
      renderPhotoGrid();
    } catch (e) {
      setPhotoBusy(false);
      var err = $('cropError');
      if (err) err.textContent = (e && e.message) || 'Could not process this image here. Try Replace with a new photo.';
    }
  }

  // The service answers photo and field writes with the catalogue record.
  function takeCatalogue(d, record) {
    if (!record || typeof record !== 'object') return;
    if (Array.isArray(record.images)) d.medicine.images = record.images;
    ['strength', 'dosage_form', 'volume', 'category', 'subcategory', 'description', 'company', 'locked_fields'].forEach(function (k) {
      if (Object.prototype.hasOwnProperty.call(record, k)) d.medicine[k] = record[k];
    });
    if (currentMedDetail === d) renderDetail();
  }

  async function deletePhoto() {
    var d = currentMedDetail;
    var id = photoState.deleting;
    closeDialog('confirmDialog');
    if (!d || !id) return;
    setPhotoBusy(true);
    try {
      var answer = await Pellor.delete('/medicines/' + enc(d.row.id) + '/images/' + enc(id));
      var record = answer && answer._optimistic ? null : await Pellor.get('/medicines/' + enc(d.row.id)).catch(function () { return null; });
      if (record && Array.isArray(record.images)) takeCatalogue(d, record);
      else {
        d.medicine.images = listOf(d.medicine.images).filter(function (x) { return String(x.id) !== String(id); });
        if (currentMedDetail === d) renderDetail();
      }
      setPhotoBusy(false);
      showToast('Photo deleted.');
      renderPhotoGrid();
    } catch (e) {
      setPhotoBusy(false);
      showToast((e && e.message) || 'Could not delete.', true);
    }
  }

  // ---- catalogue fields -------------------------------------------------------------------------
  async function openFieldsEditor() {
    var d = needDetail();
    if (!d) return;
    $('fieldsTitle').textContent = 'Edit \u00b7 ' + (d.row.name || d.row.brand || 'medicine');
    $('fieldsBody').innerHTML = '<div class="inv-muted">Loading\u2026</div>';
    fieldsState = null;
    openDialog('fieldsDialog');
    try {
      var r = await Promise.all([Pellor.get('/medicines/' + enc(d.row.id)), taxonomy(), companies()]);
      if (!$('fieldsDialog').classList.contains('open') || currentMedDetail !== d) return;
      renderFieldsForm(d, r[0] || {}, r[1], r[2]);
    } catch (e) {
      $('fieldsBody').innerHTML = '<div class="stk-dlg-error">Could not load. ' + esc((e && e.message) || '') + '</div>';
    }
  }

  function loadedFields(rec) {
    var companyId = rec.company && rec.company.id !== undefined && rec.company.id !== null ? rec.company.id : rec.company_id;
    var out = {};
    CATALOGUE_FIELDS.forEach(function (f) {
      var v = f[0] === 'company_id' ? companyId : rec[f[0]];
      out[f[0]] = given(v) ? String(v).trim() : '';
    });
    return out;
  }

  function subcategoryOptions(tax, category) {
    var map = tax && tax.subcategories_by_category && typeof tax.subcategories_by_category === 'object' ? tax.subcategories_by_category : {};
    return [{ value: '', label: '\u2014 none \u2014' }].concat(S.choicesOf(map[category]));
  }

  function renderFieldsForm(d, rec, tax, companyList) {
    var values = loadedFields(rec);
    var locked = Array.isArray(rec.locked_fields) ? rec.locked_fields.map(String) : [];
    fieldsState = { d: d, loaded: values, locked: locked, tax: tax, companies: companyList, saving: false };
    var none = [{ value: '', label: '\u2014 none \u2014' }];
    var categories = withCurrent(S.choicesOf(tax.categories), values.category);
    // The category list has no empty choice: what it shows first counts as loaded.
    if (!values.category && categories[0]) values.category = categories[0].value;
    var lock = function (key) { return locked.indexOf(key) >= 0 ? ' <i class="ph ph-lock-simple inv-lock" title="Locked by Pellor"></i>' : ''; };
    var cell = function (key, label, inner, wide) {
      return '<div class="stk-field' + (locked.indexOf(key) >= 0 ? ' frozen' : '') + (wide ? ' wide' : '') + '" data-field="' + key + '"><label>' + label + lock(key) + '</label>' + inner + '</div>';
    };
    $('fieldsBody').innerHTML = '<p class="stk-dlg-note">Shared catalogue details. Changes go live right away and are reviewed by Pellor. A field with a lock has been finalised by Pellor.</p>' +
      '<div class="stk-grid" style="margin-top:12px">' +
      cell('strength', 'Strength', input('cfStrength', values.strength, ' maxlength="60" placeholder="e.g. 500 mg"')) +
      cell('dosage_form', 'Dosage form', choiceHtml('cfDosage', withCurrent(none.concat(S.choicesOf(tax.dosage_forms)), values.dosage_form), values.dosage_form)) +
      cell('volume', 'Volume', input('cfVolume', values.volume, ' maxlength="50" placeholder="e.g. 100 ml (liquids only)"')) +
      cell('category', 'Category', choiceHtml('cfCategory', categories, values.category)) +
      cell('subcategory', 'Subcategory', choiceHtml('cfSubcategory', withCurrent(subcategoryOptions(tax, values.category), values.subcategory), values.subcategory)) +
      cell('company_id', 'Manufacturer / brand', choiceHtml('cfCompany', withCurrent(none.concat(companyList.map(function (c) {
        return { value: String(c.id), label: String(c.name || '') };
      })), values.company_id), values.company_id)) +
      cell('description', 'Description', '<textarea id="cfDescription" maxlength="2000" placeholder="What the medicine is and what it is used for\u2026">' + esc(values.description) + '</textarea>', true) +
      '</div><div class="stk-dlg-error" id="cfError" style="margin-top:10px"></div>' +
      '<div class="stk-dlg-foot" style="margin-top:12px"><button type="button" class="stk-btn-ghost" data-close>Cancel</button>' +
      '<button type="button" class="pk-btn" id="cfSave">Save changes</button></div>';
    mountMenus($('fieldsBody'), { filter: 'auto' });
  }

  $('fieldsBody').addEventListener('change', function (ev) {
    if (ev.target.id !== 'cfCategory' || !fieldsState) return;
    var sel = $('cfSubcategory');
    sel.innerHTML = subcategoryOptions(fieldsState.tax, ev.target.value).map(function (o) {
      return '<option value="' + esc(o.value) + '">' + esc(o.label) + '</option>';
    }).join('');
  });

  function fieldValues() {
    return {
      strength: $('cfStrength').value.trim(), dosage_form: $('cfDosage').value.trim(), volume: $('cfVolume').value.trim(),
      category: $('cfCategory').value.trim(), subcategory: $('cfSubcategory').value.trim(), company_id: $('cfCompany').value.trim(),
      description: $('cfDescription').value.trim(),
    };
  }

  async function saveFields() {
    var st = fieldsState;
    if (!st || st.saving) return;
    var now = fieldValues();
    var changes = {};
    CATALOGUE_FIELDS.forEach(function (f) {
      var k = f[0];
      if (now[k] === st.loaded[k]) return;
      if (k === 'category' && now[k] === '') return;
      changes[k] = now[k] === '' ? null : now[k];
    });
    var keys = Object.keys(changes);
    if (!keys.length) { closeDialog('fieldsDialog'); return; }
    var frozen = CATALOGUE_FIELDS.filter(function (f) { return keys.indexOf(f[0]) >= 0 && st.locked.indexOf(f[0]) >= 0; }).map(function (f) { return f[1]; });
    if (frozen.length) {
      $('cfError').textContent = 'Locked by Pellor: ' + frozen.join(', ') + '. Undo those to save the rest.';
      return;
    }
    st.saving = true;
    var btn = $('cfSave');
    Pellor.setButtonLoading(btn, true, 'Saving\u2026');
    $('cfError').textContent = '';
    var d = st.d;
    try {
      var answer = await Pellor.patch('/medicines/' + enc(d.row.id) + '/fields', changes, {
        queueableOffline: true, entityKind: 'medicine_fields', describe: 'Medicine details edit',
        optimisticResponse: Object.assign({ id: d.row.id, _optimistic: true }, changes),
      });
      var merged = Object.assign({}, answer && typeof answer === 'object' ? answer : {});
      if (merged._optimistic && Object.prototype.hasOwnProperty.call(changes, 'company_id')) {
        var co = st.companies.filter(function (c) { return String(c.id) === String(changes.company_id); })[0];
        merged.company = co ? { id: co.id, name: co.name, logo_url: co.logo_url || null } : null;
      }
      Object.keys(changes).forEach(function (k) { if (k !== 'company_id' && !Object.prototype.hasOwnProperty.call(merged, k)) merged[k] = changes[k]; });
      takeCatalogue(d, merged);
      st.saving = false;
      Pellor.setButtonLoading(btn, false);
      showToast('Saved \u2014 Pellor will review it.');
      closeDialog('fieldsDialog');
    } catch (e) {
      st.saving = false;
      Pellor.setButtonLoading(btn, false);
      $('cfError').textContent = (e && e.message) || 'Could not save. Please try again.';
    }
  }

  // ======================================================================
  // Handlers
  // ======================================================================
  var searchBox = $('invSearch');
  var searchInput = $('searchInput');
  function foldSearch() {
    searchBox.classList.remove('open');
    searchBox.classList.toggle('has-term', !!searchTerm);
  }
  $('searchToggle').addEventListener('click', function () {
    if (searchBox.classList.contains('open')) { foldSearch(); return; }
    searchBox.classList.add('open');
    searchInput.focus();
  });
  searchInput.addEventListener('input', function () {
    searchTerm = searchInput.value.trim();
    render();
  });
  document.addEventListener('click', function (ev) {
    if (searchBox.classList.contains('open') && !searchBox.contains(ev.target)) foldSearch();
  }, true);

  $('invTabs').addEventListener('click', function (ev) {
    var b = ev.target.closest('[data-filter]');
    if (!b) return;
    activeFilter = b.getAttribute('data-filter');
    Array.prototype.forEach.call($('invTabs').querySelectorAll('[data-filter]'), function (x) { x.classList.toggle('on', x === b); });
    render();
  });
  $('invViews').addEventListener('click', function (ev) {
    var b = ev.target.closest('[data-view]');
    if (!b) return;
    viewMode = b.getAttribute('data-view');
    Array.prototype.forEach.call($('invViews').querySelectorAll('[data-view]'), function (x) { x.classList.toggle('on', x === b); });
    render();
  });
  function openFrom(ev, selector) {
    var el = ev.target.closest(selector);
    if (!el) return;
    var row = shownRows[Number(el.getAttribute('data-i'))];
    if (row) openMedicineDetail(row);
  }
  $('invBody').addEventListener('click', function (ev) { openFrom(ev, 'tr.inv-row'); });
  $('invGrid').addEventListener('click', function (ev) { openFrom(ev, '.inv-cardm'); });
  $('exportBtn').addEventListener('click', exportCsv);
  $('reportBtn').addEventListener('click', function () { PellorDoc.print(stockReport(filteredMedicines())); });

  $('invBackdrop').addEventListener('click', closeEverything);
  $('detailPanel').querySelector('[data-close]').addEventListener('click', closePanel);
  $('detailBody').addEventListener('click', function (ev) {
    var thumb = ev.target.closest('[data-thumb]');
    if (thumb) {
      var img = listOf(currentMedDetail.medicine.images).filter(function (i) { return given(i.image_url); })[Number(thumb.getAttribute('data-thumb'))];
      if (img) $('detailPhoto').innerHTML = imageHtml(img.image_url, currentMedDetail.row.name);
      Array.prototype.forEach.call($('detailBody').querySelectorAll('[data-thumb]'), function (t) { t.classList.toggle('on', t === thumb); });
      return;
    }
    var act = ev.target.closest('[data-act]');
    if (!act) return;
    var what = act.getAttribute('data-act');
    if (what === 'visibility') toggleVisibility(act);
    else if (what === 'edit') openEditForm();
    else if (what === 'label') openLabelDialog();
    else if (what === 'verify') openVerifyDialog();
    else if (what === 'photos') openPhotos();
    else if (what === 'fields') openFieldsEditor();
  });

  Array.prototype.forEach.call(document.querySelectorAll('.stk-dlg'), function (dlg) {
    dlg.addEventListener('click', function (ev) {
      if (ev.target === dlg || ev.target.closest('[data-close]')) closeDialog(dlg.id);
    });
  });
  $('editForm').addEventListener('submit', saveEdit);
  $('labelPresets').addEventListener('click', function (ev) {
    var b = ev.target.closest('[data-preset]');
    if (!b) return;
    labelChoice = b.getAttribute('data-preset');
    $('labelText').value = '';
    paintPresets();
  });
  $('labelText').addEventListener('input', function () {
    if (!labelChoice) return;
    labelChoice = '';
    paintPresets();
  });
  $('labelSend').addEventListener('click', sendLabel);
  $('verifySend').addEventListener('click', sendVerification);
  $('photoBody').addEventListener('click', function (ev) {
    if (photoState.busy) return;
    var add = ev.target.closest('[data-photo-add]');
    if (add) { pickPhoto({ kind: 'add' }); return; }
    var tile = ev.target.closest('[data-photo]');
    if (tile) {
      var img = photosOf(currentMedDetail).filter(function (x) { return String(x.id) === tile.getAttribute('data-photo'); })[0];
      if (!img) return;
      if (isLocked(img)) { showToast('An Pellor admin marked this photo as final.'); return; }
      photoSheet(String(img.id));
      return;
    }
    var crop = ev.target.closest('[data-crop]');
    if (!crop) return;
    var what = crop.getAttribute('data-crop');
    if (what === 'cancel') renderPhotoGrid();
    else if (what === 'rotate') rotateStage();
    else sendPhoto(what === 'full');
  });
  $('confirmDelete').addEventListener('click', deletePhoto);
  $('fieldsBody').addEventListener('click', function (ev) { if (ev.target.closest('#cfSave')) saveFields(); });

  document.addEventListener('keydown', function (ev) {
    if (ev.key !== 'Escape') return;
    var sheet = $('photoSheet');
    if (sheet) sheet.remove();
    closeEverything();
    if (searchBox.classList.contains('open')) foldSearch();
  });

  loadLetterhead();
  window.__inventoryReady = loadInventory();
})();
