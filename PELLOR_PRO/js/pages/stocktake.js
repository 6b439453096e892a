(function () {
  'use strict';

  // ======================================================================
  // State
  // ======================================================================
  var STATUS = { in_progress: ['In progress', 'amber'], completed: ['Completed', 'ok'] };
  var DRAFT = ['Draft', 'muted'];
  var CLOSE_QUESTION = 'You have counts that are not saved yet. Close anyway?';
  var EMPTY_HINT = 'Start a count and Pellor snapshots every active line for you to check against the shelf.';
  var NATURAL = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' });
  // What typing a count can mean besides a number.
  var CLEARED = {};
  var IGNORED = {};

  var sheets = [];
  var listShown = false;
  var listTab = 'all';
  var listTerm = '';
  var current = null; // the sheet in the slide-over: { sheet, term, view }
  var unsaved = new Map(); // line id -> the typed whole number, until saved, discarded or closed
  var isOwner = false;
  var letterhead = null;
  var scope = 'all';
  var picked = new Map(); // inventory id -> picker row, in the order picked
  var pickerRows = null;
  var pickerFailure = null;
  var pickerFlight = null;
  var deleting = null;
  var openSeq = 0;

  var S = window.PellorStock;
  var esc = Pellor.escapeHtml;
  var $ = function (id) { return document.getElementById(id); };

  Pellor.requireAuth();
  Pellor.requirePermission('stocktake', 'inventory_edit').catch(function (e) { console.warn('stock take: access', e); });
  var frame = PellorChrome.mount({ title: 'Stock take', back: { href: 'inventory.html', label: 'Inventory' } });
  var showToast = window.showToast = PellorChrome.makeToast({ ms: 3200, errorForm: true });

  frame.actions.innerHTML =
    '<div class="st-search" id="listSearch"><input type="search" id="listSearchInput" placeholder="Reference or person…" aria-label="Reference or person" autocomplete="off">' +
    '<button type="button" class="pk-icon-btn" id="listSearchToggle" title="Search" aria-label="Search"><i class="ph ph-magnifying-glass"></i></button></div>' +
    '<button type="button" class="pk-btn st-count-btn" id="countBtn">Start a count</button>';

  var given = S.given, num = S.num, text = S.text, listOf = S.listOf;
  function grouped(n) { return Pellor.fmtNumber(num(n)); }
  function signed(n) { return (n > 0 ? '+' : '') + grouped(n); }
  function tone(n) { return n > 0 ? 'st-gain' : n < 0 ? 'st-loss' : ''; }
  function plural(n, one, many) { return n + (n === 1 ? one : many); }
  function dayText(v) { return Pellor.fmtDate(S.dayOf(v)); }
  function isLocal(id) { return String(id).indexOf('local-') === 0; }
  function sameId(a, b) { return given(a) && given(b) && String(a) === String(b); }
  function basePath(pid) { return '/pharmacies/' + encodeURIComponent(pid) + '/stocktake'; }
  function sheetPath(pid, id) { return basePath(pid) + '/' + encodeURIComponent(String(id)); }
  function deepCopy(v) { return JSON.parse(JSON.stringify(v)); }
  function statusOf(sheet) { return STATUS[sheet && sheet.status] || DRAFT; }
  function pillHtml(sheet) {
    var st = statusOf(sheet);
    return '<span class="stk-pill ' + st[1] + '">' + esc(st[0]) + '</span>';
  }
  function locationOf(line) { return text(line && line.storage_location).trim(); }

  // ---- the count rules -----------------------------------------------------
  // A typed count: rounded to a whole number and never below 0; an empty
  // box is no answer (never 0); what is no number at all is ignored.
  function readCount(value, badInput) {
    if (badInput) return IGNORED;
    var s = text(value).trim();
    if (s === '') return CLEARED;
    var n = Number(s);
    if (!isFinite(n)) return IGNORED;
    return Math.max(0, Math.round(n));
  }

  function savedCount(line) {
    return line && line.is_counted && given(line.counted_qty) && isFinite(Number(line.counted_qty)) ? Number(line.counted_qty) : null;
  }
  // The count in use: the one typed and not saved yet, else the saved one.
  function countOf(line, pending) {
    var id = String(line.id);
    if (pending && pending.has(id)) return pending.get(id);
    return savedCount(line);
  }

  function tally(sheet, pending) {
    var t = { total: 0, counted: 0, net: 0, up: 0, down: 0, withVariance: 0, units: 0 };
    listOf(sheet && sheet.items).forEach(function (line) {
      t.total += 1;
      t.units += num(line.system_qty);
      var c = countOf(line, pending);
      if (c === null) return;
      var v = c - num(line.system_qty);
      t.counted += 1;
      t.net += v;
      if (v > 0) t.up += v;
      if (v < 0) t.down -= v;
      if (v !== 0) t.withVariance += 1;
    });
    return t;
  }

  // Shelf by shelf as staff walk them: located lines first, numbers inside a
  // location compared by value (Shelf 2 before Shelf 10), then by name.
  function sheetOrder(lines) {
    return listOf(lines).slice().sort(function (a, b) {
      var la = locationOf(a);
      var lb = locationOf(b);
      if (!la !== !lb) return la ? -1 : 1;
      return (la ? NATURAL.compare(la, lb) : 0) || NATURAL.compare(text(a.medicine_name), text(b.medicine_name));
    });
  }

  function openSheetOf(list) {
    return list.filter(function (s) { return s.status === 'in_progress'; })[0] || null;
  }

  // ======================================================================
  // Data loading
  // ======================================================================
  async function loadList() {
    try {
      var pid = await Pellor.ensurePharmacyId();
      sheets = listOf(await Pellor.get(basePath(pid)));
      listShown = true;
      renderList();
      return true;
    } catch (e) {
      console.warn('stock take: list', e);
      // A list already on screen stays there rather than give way to the failure.
      if (!listShown) $('stBody').innerHTML = '<tr><td colspan="8" class="st-message error">Could not load stock takes. Please refresh.</td></tr>';
      return false;
    }
  }

  // The current pharmacy: the letterhead of the printed sheet, and whether
  // this user owns it (only the owner applies a count).
  function loadPharmacy() {
    return PellorDoc.loadLetterhead().then(function (got) {
      if (!got) return;
      letterhead = got.letterhead;
      var me = Pellor.getUser();
      isOwner = !!(me && sameId(got.pharmacy.owner_id, me.id));
      if (current) paintSheet();
    }, function (e) { console.warn('stock take: pharmacy', e); });
  }

  function loadPickerRows() {
    if (pickerFlight) return pickerFlight;
    pickerFailure = null;
    pickerFlight = Pellor.ensurePharmacyId().then(function (pid) {
      return Pellor.get('/pharmacies/' + encodeURIComponent(pid) + '/inventory');
    }).then(function (list) {
      pickerRows = listOf(list).filter(function (b) { return given(b.id) && b.is_active !== false; }).map(function (b) {
        var med = b.medicine && typeof b.medicine === 'object' ? b.medicine : {};
        return {
          id: String(b.id), label: Pellor.medicineLabel(med), labelHtml: Pellor.medicineLabelHtml(med), image: S.imageOf(med),
          quantity: num(b.quantity), location: text(b.storage_location).trim(), batch: text(b.batch_number),
        };
      });
    }, function (e) {
      console.warn('stock take: inventory', e);
      pickerFailure = (e && e.message) || 'Could not load inventory. Please refresh.';
      pickerFlight = null; // the next opening tries again
    }).then(function () { if ($('picker').classList.contains('open')) renderPicker(); });
    return pickerFlight;
  }

  // ======================================================================
  // Rendering: figures and the list
  // ======================================================================
  function renderFigures() {
    var open = openSheetOf(sheets);
    if (open) {
      var t = tally(open, null);
      $('figOpen').textContent = text(open.reference) || '—';
      $('figOpenSub').textContent = 'started ' + dayText(open.started_at || open.created_at);
      $('figLeft').textContent = grouped(t.total - t.counted);
      $('figLeftSub').textContent = 'of ' + grouped(t.total) + ' lines';
      $('figNet').textContent = signed(t.net);
      $('figNet').className = 'st-fig-value ' + tone(t.net);
    } else {
      $('figOpen').textContent = 'None';
      $('figOpenSub').textContent = 'nothing in progress';
      $('figLeft').textContent = '—';
      $('figLeftSub').textContent = 'lines on the open count';
      $('figNet').textContent = '—';
      $('figNet').className = 'st-fig-value';
    }
    $('figDone').textContent = String(sheets.filter(function (s) { return s.status === 'completed'; }).length);
    $('countBtn').textContent = open ? 'Resume count' : 'Start a count';
  }

  function shownSheets() {
    var term = listTerm.toLowerCase();
    return sheets.filter(function (s) {
      if (listTab !== 'all' && s.status !== listTab) return false;
      if (!term) return true;
      return [s.reference, s.started_by_name].some(function (f) { return text(f).toLowerCase().indexOf(term) >= 0; });
    });
  }

  function rowHtml(s) {
    var t = tally(s, null);
    return '<tr class="st-row" data-id="' + esc(s.id) + '">' +
      '<td class="st-ref">' + esc(text(s.reference) || '—') + '</td>' +
      '<td>' + esc(dayText(s.started_at || s.created_at)) + '</td>' +
      '<td>' + esc(text(s.started_by_name) || '—') + '</td>' +
      '<td class="num">' + esc(grouped(t.total)) + '</td>' +
      '<td class="num">' + esc(grouped(t.counted) + ' / ' + grouped(t.total)) + '</td>' +
      '<td class="num ' + (t.counted ? tone(t.net) : '') + '">' + esc(t.counted ? signed(t.net) : '—') + '</td>' +
      '<td>' + pillHtml(s) + '</td>' +
      '<td>' + (s.status === 'completed' ? '' : '<button type="button" class="st-del" data-delete="' + esc(s.id) +
        '" title="Delete this stock take" aria-label="Delete this stock take"><i class="ph ph-trash"></i></button>') + '</td></tr>';
  }

  function renderList() {
    renderFigures();
    var rows = shownSheets();
    if (!rows.length) {
      $('stBody').innerHTML = '<tr><td colspan="8"><div class="st-empty"><div class="st-empty-badge"><i class="ph ph-clipboard-text"></i></div>' +
        '<h3>' + esc(sheets.length ? 'No stock take matches that' : 'No stock takes yet') + '</h3><p>' + esc(EMPTY_HINT) + '</p></div></td></tr>';
      return;
    }
    $('stBody').innerHTML = rows.map(rowHtml).join('');
  }

  // ======================================================================
  // Rendering: the count sheet
  // ======================================================================
  function editable() { return !!(current && current.sheet.is_editable === true); }

  function lineById(id) {
    return listOf(current && current.sheet.items).filter(function (l) { return String(l.id) === String(id); })[0] || null;
  }

  function visibleLines() {
    var term = current.term.trim().toLowerCase();
    return sheetOrder(current.sheet.items).filter(function (line) {
      if (term && ![line.medicine_name, line.strength, line.storage_location, line.batch_number].some(function (f) {
        return text(f).toLowerCase().indexOf(term) >= 0;
      })) return false;
      var c = countOf(line, unsaved);
      if (current.view === 'todo') return c === null;
      if (current.view === 'variance') return c !== null && c !== num(line.system_qty);
      return true;
    });
  }

  function boxValue(line) {
    var c = countOf(line, unsaved);
    return c === null ? '' : String(c);
  }

  function varianceHtml(line) {
    var c = countOf(line, unsaved);
    if (c === null) return '—';
    var v = c - num(line.system_qty);
    return '<span class="' + tone(v) + '">' + esc(signed(v)) + '</span>';
  }

  function lineHtml(line) {
    var id = esc(line.id);
    var where = [locationOf(line), given(line.batch_number) ? 'Batch ' + line.batch_number : '',
      given(line.expiry_date) ? 'Exp ' + dayText(line.expiry_date) : ''].filter(Boolean).join(' · ');
    var counted;
    if (editable()) {
      counted = '<input type="number" class="st-box' + (unsaved.has(String(line.id)) ? ' unsaved' : '') + '" min="0" step="1" inputmode="numeric" ' +
        'placeholder="—" data-line="' + id + '" value="' + esc(boxValue(line)) + '" aria-label="Counted">';
    } else {
      var saved = savedCount(line);
      counted = saved === null ? '<span class="st-not-counted">not counted</span>' : esc(grouped(saved));
    }
    var uncounted = countOf(line, unsaved) === null;
    return '<tr class="st-line' + (uncounted ? ' uncounted' : '') + '" data-line="' + id + '"' + (uncounted ? ' title="Not counted"' : '') + '>' +
      '<td><div class="st-line-name">' + esc(line.medicine_name) + (given(line.strength) ? '<span class="st-tag">' + esc(line.strength) + '</span>' : '') + '</div>' +
      '<div class="st-line-sub">' + esc(where || text(line.dosage_form)) + '</div></td>' +
      '<td class="num">' + esc(grouped(line.system_qty)) + '</td>' +
      '<td class="num">' + counted + '</td>' +
      '<td class="num st-var">' + varianceHtml(line) + '</td></tr>';
  }

  function renderLines() {
    var body = $('sheetBody');
    if (!listOf(current.sheet.items).length) {
      body.innerHTML = '<tr><td colspan="4" class="st-message">This count has no lines — there was no active inventory when it was started.</td></tr>';
      return;
    }
    var rows = visibleLines();
    body.innerHTML = rows.length ? rows.map(lineHtml).join('')
      : '<tr><td colspan="4" class="st-message">No line on this sheet matches that.</td></tr>';
  }

  function renderSheet() {
    var sh = current.sheet;
    $('sheetRef').textContent = text(sh.reference) || '—';
    $('sheetPill').innerHTML = pillHtml(sh);
    $('sheetLocked').hidden = !(sh.status === 'completed' && sh.is_editable !== true);
    $('sheetSearch').value = current.term;
    Array.prototype.forEach.call($('sheetViews').querySelectorAll('[data-view]'), function (b) {
      b.classList.toggle('on', b.getAttribute('data-view') === current.view);
    });
    renderLines();
    paintSheet();
  }

  function hintText(sh, t) {
    var applied = dayText(sh.completed_at);
    if (sh.status === 'completed' && sh.is_editable === true) {
      return 'Applied ' + applied + ' — corrections still adjust live stock for 48 hours after completion.';
    }
    if (sh.is_editable !== true) return 'Applied ' + applied + ' — this sheet is now a permanent record.';
    if (t.total - t.counted > 0) return plural(t.total - t.counted, ' line', ' lines') + ' still to count before this can be applied';
    if (unsaved.size) return 'Save your counts, then apply';
    if (isOwner) return 'Every line counted — ready to apply';
    return 'Every line counted — the pharmacy owner applies it to stock';
  }

  // Everything that follows the counts, redrawn on every keystroke without
  // touching the boxes.
  function paintSheet() {
    if (!current) return;
    var sh = current.sheet;
    var t = tally(sh, unsaved);
    $('sheetBar').style.width = (t.total ? Math.round(t.counted / t.total * 100) : 0) + '%';
    $('sheetProgress').textContent = grouped(t.counted) + ' of ' + grouped(t.total) + ' counted';
    $('sheetLines').textContent = grouped(t.total);
    $('sheetUnits').textContent = grouped(t.units);
    $('sheetNet').textContent = t.counted ? signed(t.net) : '—';
    $('sheetNet').className = t.counted ? tone(t.net) : '';

    var save = $('saveBtn');
    var apply = $('applyBtn');
    save.hidden = !editable();
    if (save.getAttribute('data-pelk-loading') !== '1') save.disabled = unsaved.size === 0;
    apply.hidden = sh.status !== 'in_progress';
    if (apply.getAttribute('data-pelk-loading') !== '1') apply.disabled = t.total - t.counted > 0 || t.total === 0 || !isOwner;
    apply.title = isOwner ? '' : 'Only the pharmacy owner can apply a count';
    $('sheetHint').textContent = hintText(sh, t);

    var warn = $('sheetWarning');
    warn.hidden = !(editable() && unsaved.size);
    warn.querySelector('span').textContent = plural(unsaved.size, ' count', ' counts') + ' typed but not saved. Leaving this page loses them.';
  }

  function paintLine(row, line) {
    var uncounted = countOf(line, unsaved) === null;
    row.classList.toggle('uncounted', uncounted);
    if (uncounted) row.title = 'Not counted'; else row.removeAttribute('title');
    row.querySelector('.st-var').innerHTML = varianceHtml(line);
    var box = row.querySelector('.st-box');
    if (box) box.classList.toggle('unsaved', unsaved.has(String(line.id)));
  }

  // ======================================================================
  // Rendering: the picker
  // ======================================================================
  function thumbHtml(row) {
    return '<span class="stk-thumb">' + (row.image ? '<img src="' + esc(row.image) + '" alt="">' : '<i class="ph ph-package"></i>') + '</span>';
  }
  function pickHtml(row, icon) {
    return '<button type="button" class="st-pick" data-pick="' + esc(row.id) + '">' + thumbHtml(row) +
      '<span><b>' + row.labelHtml + '</b><small>' + esc(grouped(row.quantity) + ' in stock' + (row.location ? ' · ' + row.location : '')) +
      '</small></span><i class="ph ' + icon + '"></i></button>';
  }

  function pickerMatches(row, term) {
    return !term || [row.label, row.batch, row.location].some(function (f) { return f.toLowerCase().indexOf(term) >= 0; });
  }

  function renderPicker() {
    var left = $('pickerLeft');
    var term = $('pickerSearch').value.trim().toLowerCase();
    if (pickerFailure) left.innerHTML = '<div class="st-pane-note error">' + esc(pickerFailure) + '</div>';
    else if (!pickerRows) left.innerHTML = '<div class="st-pane-note">Loading…</div>';
    else {
      var rows = pickerRows.filter(function (r) { return !picked.has(r.id) && pickerMatches(r, term); });
      left.innerHTML = rows.length ? rows.map(function (r) { return pickHtml(r, 'ph-plus-circle'); }).join('')
        : '<div class="st-pane-note">' + (pickerRows.length ? 'No matching item' : 'No inventory found') + '</div>';
    }
    var chosen = Array.from(picked.values());
    $('pickerRight').innerHTML = chosen.length ? chosen.map(function (r) { return pickHtml(r, 'ph-minus-circle'); }).join('')
      : '<div class="st-pane-note">Pick medicines from the list on the left — they move here as you go.</div>';
    $('pickerCount').textContent = plural(chosen.length, ' medicine', ' medicines') + ' added';
    var start = $('pickerStart');
    if (start.getAttribute('data-pelk-loading') !== '1') {
      start.textContent = 'Start count (' + chosen.length + ')';
      start.disabled = chosen.length === 0;
    }
  }

  // ======================================================================
  // Printing
  // ======================================================================
  function countSheetDocument(sh, pending) {
    var t = tally(sh, pending);
    var inProgress = sh.status === 'in_progress';
    var lh = letterhead || {};
    return {
      title: 'Stock take ' + text(sh.reference),
      subtitle: inProgress ? 'Count sheet — write the shelf figure in the Counted column' : 'Applied ' + Pellor.fmtDate(sh.completed_at),
      from: { label: 'From', rows: [['Pharmacy', lh.name || 'Pellor pharmacy'], ['Address', lh.address || '—'],
        ['Phone', lh.phone || '—'], ['Email', lh.email || '—']] },
      columns: [
        { key: 'item', label: 'Item', primary: true }, { key: 'location', label: 'Location' },
        { key: 'system', label: 'System', num: true }, { key: 'counted', label: 'Counted', num: true },
        { key: 'variance', label: 'Variance', num: true },
      ],
      // The paper is walked with a pen: only saved counts, the rest left blank to write in.
      rows: sheetOrder(sh.items).map(function (line) {
        var name = text(line.medicine_name);
        var saved = savedCount(line);
        return {
          item: { text: Pellor.brandOnly(name), sub: [Pellor.genericOnly(name), text(line.strength),
            given(line.batch_number) ? 'Batch ' + line.batch_number : ''].filter(Boolean).join(' · ') },
          location: locationOf(line) || '—',
          system: grouped(line.system_qty),
          counted: saved === null ? (inProgress ? '' : '—') : grouped(saved),
          variance: saved === null ? '' : signed(saved - num(line.system_qty)),
        };
      }),
      totalsLabel: 'Summary',
      totals: [['Lines', grouped(t.total)], ['Counted', grouped(t.counted) + ' / ' + grouped(t.total)], ['Units on system', grouped(t.units)]],
      grandTotal: ['Net variance', t.counted ? signed(t.net) : '—'],
      signature: { name: text(lh.name), role: 'Authorised signature' },
    };
  }

  // ======================================================================
  // Handlers: layers
  // ======================================================================
  function anyLayerOpen() {
    return $('sheet').classList.contains('open') || $('picker').classList.contains('open') || !!document.querySelector('.stk-dlg.open');
  }
  function lockScroll() {
    document.documentElement.classList.toggle('pk-scroll-lock', anyLayerOpen());
    document.documentElement.classList.toggle('st-sheet-shown', $('sheet').classList.contains('open'));
  }
  function openDialog(id) { $(id).classList.add('open'); lockScroll(); }
  function closeDialog(id) { $(id).classList.remove('open'); lockScroll(); }
  function isOpen(id) { return $(id).classList.contains('open'); }

  async function openSheet(id, fallback) {
    var seq = ++openSeq;
    var sheet = null;
    if (isLocal(id)) {
      // Started offline: the service has not heard of it yet, the list's copy stands in.
      sheet = sheets.filter(function (s) { return sameId(s.id, id); })[0] || fallback || null;
    } else {
      try {
        var pid = await Pellor.ensurePharmacyId();
        var answer = await Pellor.get(sheetPath(pid, id));
        if (answer && typeof answer === 'object' && !Array.isArray(answer)) sheet = answer;
      } catch (e) { console.warn('stock take: sheet', e); }
    }
    if (seq !== openSeq) return;
    if (!sheet) { showToast('Could not open that count', true); return; }
    unsaved.clear();
    current = { sheet: sheet, term: '', view: 'all' };
    renderSheet();
    $('sheet').classList.add('open');
    $('sheetBackdrop').classList.add('open');
    lockScroll();
  }

  function closeSheetNow() {
    openSeq++;
    unsaved.clear();
    current = null;
    $('sheet').classList.remove('open');
    $('sheetBackdrop').classList.remove('open');
    lockScroll();
  }
  function requestCloseSheet() {
    if (unsaved.size && !window.confirm(CLOSE_QUESTION)) return;
    closeSheetNow();
  }

  // ======================================================================
  // Handlers: starting a count
  // ======================================================================
  function paintScope() {
    Array.prototype.forEach.call($('startScopes').querySelectorAll('[data-scope]'), function (b) {
      var on = b.getAttribute('data-scope') === scope;
      b.classList.toggle('on', on);
      b.setAttribute('aria-checked', String(on));
    });
    $('startConfirm').textContent = scope === 'selected' ? 'Choose medicines' : 'Start count';
  }

  function onCountButton() {
    var open = openSheetOf(sheets);
    if (open) { openSheet(open.id); return; }
    scope = 'all';
    paintScope();
    openDialog('startDialog');
    loadPickerRows();
  }

  function openPicker() {
    picked.clear();
    $('pickerSearch').value = '';
    renderPicker();
    $('picker').classList.add('open');
    lockScroll();
    loadPickerRows();
    $('pickerSearch').focus();
  }
  function closePicker() { $('picker').classList.remove('open'); lockScroll(); }

  async function startCount(body, btn) {
    if (btn.getAttribute('data-pelk-loading') === '1') return;
    Pellor.setButtonLoading(btn, true, 'Starting…');
    try {
      var pid = await Pellor.ensurePharmacyId();
      var answer = await Pellor.post(basePath(pid), body, {
        queueableOffline: true, entityKind: 'stocktake_start', describe: 'Stocktake started',
        // The open status with its flag, so a count started offline is the
        // open count and a second one cannot be started beside it.
        optimisticResponse: function () {
          return { id: 'local-stk-' + Date.now(), reference: 'PENDING', status: 'in_progress', is_editable: true, items: [], _optimistic: true };
        },
      });
      Pellor.setButtonLoading(btn, false);
      closePicker();
      closeDialog('startDialog');
      await loadList();
      if (answer && given(answer.id) && answer._optimistic && !sheets.some(function (s) { return sameId(s.id, answer.id); })) {
        sheets.unshift(answer);
        renderList();
      }
      showToast('Count ' + text(answer && answer.reference) + ' started');
      if (answer && given(answer.id)) openSheet(answer.id, answer);
    } catch (e) {
      Pellor.setButtonLoading(btn, false);
      if (btn === $('pickerStart')) renderPicker();
      showToast((e && e.message) || 'Could not start a count', true);
    }
  }

  // ======================================================================
  // Handlers: counting, saving, applying, deleting
  // ======================================================================
  function onCountTyped(box) {
    var line = lineById(box.getAttribute('data-line'));
    if (!line) return;
    var id = String(line.id);
    var typed = readCount(box.value, box.validity && box.validity.badInput);
    if (typed === IGNORED) return;
    if (typed === CLEARED) unsaved.delete(id); else unsaved.set(id, typed);
    paintLine(box.closest('tr'), line);
    paintSheet();
  }

  // Once the box is left, it shows the count in use: the rounded figure, or
  // the saved count again when it was cleared.
  function settleBox(box) {
    var line = lineById(box.getAttribute('data-line'));
    if (line) box.value = boxValue(line);
  }

  function nextBox(box) {
    var boxes = Array.prototype.slice.call($('sheetBody').querySelectorAll('.st-box'));
    var next = boxes[boxes.indexOf(box) + 1];
    if (!next) return;
    next.focus();
    next.select();
  }

  function withCounts(sheet, counts) {
    var copy = deepCopy(sheet);
    var sent = {};
    counts.forEach(function (c) { sent[String(c.item_id)] = c.counted_qty; });
    listOf(copy.items).forEach(function (line) {
      if (!Object.prototype.hasOwnProperty.call(sent, String(line.id))) return;
      line.counted_qty = sent[String(line.id)];
      line.is_counted = true;
      line.variance = line.counted_qty - num(line.system_qty);
    });
    return copy;
  }

  function takeAnswer(answer, fallback) {
    current.sheet = answer && typeof answer === 'object' && Array.isArray(answer.items) ? answer : fallback;
  }

  async function saveCounts() {
    if (!current || !unsaved.size) return;
    var btn = $('saveBtn');
    if (btn.getAttribute('data-pelk-loading') === '1') return;
    var sheet = current.sheet;
    var seq = openSeq;
    var counts = listOf(sheet.items).filter(function (l) { return unsaved.has(String(l.id)); })
      .map(function (l) { return { item_id: l.id, counted_qty: unsaved.get(String(l.id)) }; });
    var n = counts.length;
    Pellor.setButtonLoading(btn, true, 'Saving…');
    try {
      var pid = await Pellor.ensurePharmacyId();
      var answer = await Pellor.post(sheetPath(pid, sheet.id) + '/submit', { counts: counts }, {
        queueableOffline: true, entityKind: 'stocktake_submit',
        describe: plural(n, ' stocktake count', ' stocktake counts') + ' for ' + text(sheet.reference),
        optimisticResponse: function () { return Object.assign(withCounts(sheet, counts), { _pending: true }); },
      });
      Pellor.setButtonLoading(btn, false);
      if (seq === openSeq && current) {
        takeAnswer(answer, withCounts(sheet, counts));
        // What was typed again while the save was on its way stays unsaved.
        counts.forEach(function (c) { if (unsaved.get(String(c.item_id)) === c.counted_qty) unsaved.delete(String(c.item_id)); });
        renderSheet();
      }
      showToast(answer && answer._pending
        ? plural(n, ' count', ' counts') + " saved offline — will sync automatically once you're back online."
        : plural(n, ' count', ' counts') + ' saved');
      loadList();
    } catch (e) {
      Pellor.setButtonLoading(btn, false);
      paintSheet();
      showToast((e && e.message) || 'Could not save those counts', true);
    }
  }

  function onApplyButton() {
    if (!current) return;
    if (unsaved.size) { showToast('Save your counts first', true); return; }
    var t = tally(current.sheet, null);
    $('applyLines').textContent = grouped(t.withVariance);
    $('applyUp').textContent = grouped(t.up);
    $('applyDown').textContent = grouped(t.down);
    openDialog('applyDialog');
  }

  async function applyCount() {
    if (!current) return;
    var btn = $('applyConfirm');
    if (btn.getAttribute('data-pelk-loading') === '1') return;
    var sheet = current.sheet;
    var seq = openSeq;
    Pellor.setButtonLoading(btn, true);
    try {
      var pid = await Pellor.ensurePharmacyId();
      var answer = await Pellor.post(sheetPath(pid, sheet.id) + '/apply', {}, {
        queueableOffline: true, entityKind: 'stocktake_apply', describe: 'Apply stocktake ' + text(sheet.reference),
        optimisticResponse: function () {
          return Object.assign(deepCopy(sheet), { status: 'completed', completed_at: new Date().toISOString(), _pending: true });
        },
      });
      if (seq === openSeq && current) {
        takeAnswer(answer, Object.assign(deepCopy(sheet), { status: 'completed' }));
        renderSheet();
      }
      showToast(answer && answer._pending
        ? text(sheet.reference) + ' saved offline — stock will adjust once it syncs.'
        : 'Stock adjusted from ' + text(sheet.reference));
      loadList();
    } catch (e) {
      showToast((e && e.message) || 'Could not apply this count', true);
    } finally {
      Pellor.setButtonLoading(btn, false);
      closeDialog('applyDialog');
    }
  }

  function askDelete(id) {
    var s = sheets.filter(function (x) { return sameId(x.id, id); })[0];
    if (!s || s.status === 'completed') return;
    deleting = s;
    $('deleteText').textContent = 'This removes ' + text(s.reference) +
      " and every count on it. It hasn't touched inventory yet, so nothing on the shelf is affected -- this only deletes the record.";
    openDialog('deleteDialog');
  }

  async function deleteSheet() {
    var s = deleting;
    var btn = $('deleteConfirm');
    if (!s || btn.getAttribute('data-pelk-loading') === '1') return;
    Pellor.setButtonLoading(btn, true, 'Deleting…');
    try {
      var pid = await Pellor.ensurePharmacyId();
      await Pellor.delete(sheetPath(pid, s.id));
      sheets = sheets.filter(function (x) { return x !== s; });
      renderList();
      if (current && sameId(current.sheet.id, s.id)) closeSheetNow();
      showToast('Stock take deleted');
    } catch (e) {
      showToast((e && e.message) || 'Could not delete that stock take', true);
    } finally {
      Pellor.setButtonLoading(btn, false);
      deleting = null;
      closeDialog('deleteDialog');
    }
  }

  // ======================================================================
  // Handlers: wiring
  // ======================================================================
  var searchBox = $('listSearch');
  var searchInput = $('listSearchInput');
  function foldSearch() {
    searchBox.classList.remove('open');
    searchBox.classList.toggle('has-term', !!listTerm);
  }
  $('listSearchToggle').addEventListener('click', function () {
    if (searchBox.classList.contains('open')) { if (!listTerm) foldSearch(); return; }
    searchBox.classList.add('open');
    searchInput.focus();
  });
  searchInput.addEventListener('input', function () {
    listTerm = searchInput.value.trim();
    renderList();
  });
  document.addEventListener('click', function (ev) {
    if (searchBox.classList.contains('open') && !listTerm && !searchBox.contains(ev.target)) foldSearch();
  }, true);

  $('stTabs').addEventListener('click', function (ev) {
    var b = ev.target.closest('[data-tab]');
    if (!b) return;
    listTab = b.getAttribute('data-tab');
    Array.prototype.forEach.call($('stTabs').querySelectorAll('[data-tab]'), function (x) { x.classList.toggle('on', x === b); });
    renderList();
  });
  function onListTap(target) {
    var del = target.closest('[data-delete]');
    if (del) { askDelete(del.getAttribute('data-delete')); return; }
    var row = target.closest('tr.st-row');
    if (row) openSheet(row.getAttribute('data-id'));
  }
  $('stBody').addEventListener('click', function (ev) { onListTap(ev.target); });
  // The list is drawn anew when a read of it lands (after a save or an apply):
  // a row replaced between press and release takes no click, so a release
  // over the same sheet's new row is the tap.
  var pressedRow = null;
  $('stBody').addEventListener('pointerdown', function (ev) {
    pressedRow = ev.isPrimary && ev.button === 0 ? ev.target.closest('tr.st-row') : null;
  });
  $('stBody').addEventListener('pointercancel', function () { pressedRow = null; });
  document.addEventListener('pointerup', function (ev) {
    var pressed = pressedRow;
    pressedRow = null;
    if (!pressed || pressed.isConnected || !ev.isPrimary) return;
    var under = document.elementFromPoint(ev.clientX, ev.clientY);
    var row = under && under.closest('#stBody tr.st-row');
    if (row && row.getAttribute('data-id') === pressed.getAttribute('data-id')) onListTap(under);
  });
  $('countBtn').addEventListener('click', onCountButton);

  $('startScopes').addEventListener('click', function (ev) {
    var b = ev.target.closest('[data-scope]');
    if (!b) return;
    scope = b.getAttribute('data-scope');
    paintScope();
  });
  $('startConfirm').addEventListener('click', function () {
    if (scope === 'selected') openPicker(); else startCount({}, $('startConfirm'));
  });
  $('pickerBack').addEventListener('click', closePicker);
  $('pickerSearch').addEventListener('input', renderPicker);
  function movePick(ev, from) {
    var b = ev.target.closest('[data-pick]');
    if (!b) return;
    var id = b.getAttribute('data-pick');
    if (from === 'left') {
      var row = (pickerRows || []).filter(function (r) { return r.id === id; })[0];
      if (row) picked.set(id, row);
    } else picked.delete(id);
    renderPicker();
  }
  $('pickerLeft').addEventListener('click', function (ev) { movePick(ev, 'left'); });
  $('pickerRight').addEventListener('click', function (ev) { movePick(ev, 'right'); });
  $('pickerStart').addEventListener('click', function () {
    if (!picked.size) return;
    startCount({ inventory_ids: Array.from(picked.keys()) }, $('pickerStart'));
  });

  $('sheetClose').addEventListener('click', requestCloseSheet);
  $('sheetBackdrop').addEventListener('click', requestCloseSheet);
  $('sheetSearch').addEventListener('input', function () {
    if (!current) return;
    current.term = $('sheetSearch').value;
    renderLines();
  });
  $('sheetViews').addEventListener('click', function (ev) {
    var b = ev.target.closest('[data-view]');
    if (!b || !current) return;
    current.view = b.getAttribute('data-view');
    renderSheet();
  });
  var body = $('sheetBody');
  body.addEventListener('input', function (ev) { if (ev.target.classList.contains('st-box')) onCountTyped(ev.target); });
  body.addEventListener('focusout', function (ev) { if (ev.target.classList.contains('st-box')) settleBox(ev.target); });
  body.addEventListener('keydown', function (ev) {
    if (ev.key !== 'Enter' || !ev.target.classList.contains('st-box')) return;
    ev.preventDefault();
    nextBox(ev.target);
  });
  $('saveBtn').addEventListener('click', saveCounts);
  $('applyBtn').addEventListener('click', onApplyButton);
  $('applyConfirm').addEventListener('click', applyCount);
  $('printBtn').addEventListener('click', function () {
    if (current) PellorDoc.print(countSheetDocument(current.sheet, unsaved));
  });
  $('deleteConfirm').addEventListener('click', deleteSheet);

  Array.prototype.forEach.call(document.querySelectorAll('.stk-dlg'), function (dlg) {
    dlg.addEventListener('click', function (ev) {
      if (ev.target === dlg || ev.target.closest('[data-close]')) {
        if (dlg.id === 'deleteDialog') deleting = null;
        closeDialog(dlg.id);
      }
    });
  });

  document.addEventListener('keydown', function (ev) {
    if (ev.key !== 'Escape') return;
    if (isOpen('applyDialog')) closeDialog('applyDialog');
    else if (isOpen('deleteDialog')) { deleting = null; closeDialog('deleteDialog'); }
    else if (isOpen('picker')) closePicker();
    else if (isOpen('startDialog')) closeDialog('startDialog');
    else if (isOpen('sheet')) requestCloseSheet();
    else if (searchBox.classList.contains('open') && !listTerm) foldSearch();
  });
  window.addEventListener('beforeunload', function (ev) {
    if (!unsaved.size) return;
    ev.preventDefault();
    ev.returnValue = '';
  });

  loadPharmacy();
  window.__stocktakeReady = loadList();
})();
