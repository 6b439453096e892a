'use strict';
// House-style paper documents (A4, or A5 as the same page scaled down):
// goods received notes, invoices, reports, statements. Pages describe a
// document as a plain record and get back markup, or a print of it.
(function () {
  // The body font of the pages. DejaVu Sans stands before the generic
  // fallbacks so that a Linux desktop without the web font always renders
  // the same face (it is absent on Windows and macOS, where the system
  // faces ahead of it win).
  var FONT_STACK = '"Google Sans Flex Variable", -apple-system, BlinkMacSystemFont, "Segoe UI", ' +
    '"DejaVu Sans", Roboto, "Helvetica Neue", Arial, system-ui, sans-serif';
  var HEADER_FONT_PX = 10.67; // 8 pt
  var BODY_FONT_PX = 12; // 9 pt
  var CONTENT_WIDTH_MM = 178; // 210 mm less two 16 mm gutters
  var A5_ZOOM = 0.7048; // 148 / 210
  var PAGE_RULES = {
    A4: '@page { size: A4 portrait; margin: 22mm 0 12mm; }',
    // A5 printers add their own blank space above the masthead, so the top
    // margin is cut further than a straight scale of 22 mm.
    A5: '@page { size: A5 portrait; margin: 4mm 0 8.5mm; }',
  };
  var FOOTER_TEXT = 'Generated with Pellor PRO';

  var defaultLetterhead = null;
  var measureCtx = null;

  function escapeHtml(value) {
    if (value === null || value === undefined) return '';
    return String(value)
      .replace(/&/g, '&amp;')
      .replace(/</g, '&lt;')
      .replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;')
      .replace(/'/g, '&#39;');
  }

  function isBlank(v) {
    return v === null || v === undefined || v === '';
  }

  function list(v) {
    return Array.isArray(v) ? v : [];
  }

  function isRecord(v) {
    return !!v && typeof v === 'object';
  }

  function letterheadFor(doc) {
    return (doc && doc.pharmacy) || defaultLetterhead || null;
  }

  function paperSizeFor(doc) {
    var lh = letterheadFor(doc);
    var size = (doc && doc.paperSize) || (lh && lh.paperSize) || 'A4';
    return String(size).toUpperCase() === 'A5' ? 'A5' : 'A4';
  }

  // One canvas context for every measurement of the page's lifetime.
  function canvasMeasure(text, font) {
    if (!measureCtx) {
      measureCtx = document.createElement('canvas').getContext('2d');
    }
    measureCtx.font = font;
    return measureCtx.measureText(text).width;
  }

  function cellText(value) {
    if (value && typeof value === 'object') return isBlank(value.text) ? '' : String(value.text);
    return isBlank(value) ? '' : String(value);
  }

  // Percent widths for every column, computed once per document. Numeric
  // columns are as wide as their widest figure (measured), the rest share
  // what is left, a primary column taking one and a half shares.
  function columnWidths(columns, rows, measure) {
    columns = list(columns).filter(isRecord);
    rows = list(rows);
    measure = measure || canvasMeasure;
    var headerFont = '800 ' + HEADER_FONT_PX + 'px ' + FONT_STACK;
    var bodyFont = '400 ' + BODY_FONT_PX + 'px ' + FONT_STACK;
    var widths = new Array(columns.length);
    var numericTotal = 0;
    var shares = 0;
    columns.forEach(function (col, i) {
      if (!col.num) {
        shares += col.primary ? 1.5 : 1;
        return;
      }
      var label = String(isBlank(col.label) ? '' : col.label).toUpperCase();
      // The canvas ignores letter spacing (0.1 em per character).
      var px = measure(label, headerFont) + 0.1 * HEADER_FONT_PX * label.length;
      rows.forEach(function (row) {
        if (!row) return;
        // Tabular figures and print run wider than the canvas measures.
        var w = measure(cellText(row[col.key]), bodyFont) * 1.3;
        if (w > px) px = w;
      });
      var mm = px * 25.4 / 96 + 10;
      var pct = Math.min(30, Math.max(9, mm / CONTENT_WIDTH_MM * 100));
      widths[i] = pct;
      numericTotal += pct;
    });
    var share = (100 - numericTotal) / Math.max(1, shares);
    columns.forEach(function (col, i) {
      if (!col.num) widths[i] = share * (col.primary ? 1.5 : 1);
    });
    return widths;
  }

  function pct(w) {
    return 'width:' + (Math.round(w * 1000) / 1000) + '%';
  }

  function renderCell(col, value, width) {
    var cls = 'pdoc-td';
    if (col.num) cls += ' pdoc-num';
    if (col.primary) cls += ' pdoc-primary';
    var inner;
    if (value && typeof value === 'object') {
      if (value.flag) cls += ' pdoc-flag';
      inner = escapeHtml(value.text);
      if (!isBlank(value.sub)) inner += '<span class="pdoc-sub">' + escapeHtml(value.sub) + '</span>';
    } else if (value === null || value === undefined) {
      inner = col.primary ? '' : '—';
    } else {
      inner = escapeHtml(value);
    }
    return '<div class="' + cls + '" style="' + pct(width) + '">' + inner + '</div>';
  }

  function renderTable(doc, measure) {
    var columns = list(doc.columns).filter(isRecord);
    if (!columns.length) return '';
    var rows = list(doc.rows);
    var widths = columnWidths(columns, rows, measure);
    var head = columns.map(function (col, i) {
      var cls = 'pdoc-th' + (col.num ? ' pdoc-num' : '') + (col.primary ? ' pdoc-primary' : '');
      return '<div class="' + cls + '" style="' + pct(widths[i]) + '">' + escapeHtml(col.label) + '</div>';
    }).join('');
    var body = rows.map(function (row, r) {
      row = row || {};
      var cells = columns.map(function (col, i) {
        return renderCell(col, row[col.key], widths[i]);
      }).join('');
      return '<div class="pdoc-tr' + (r % 2 === 1 ? ' pdoc-zebra' : '') + '">' + cells + '</div>';
    }).join('');
    return '<div class="pdoc-table"><div class="pdoc-tr pdoc-thead">' + head + '</div>' + body + '</div>';
  }

  function renderMasthead(doc, lh) {
    var brand;
    if (lh && !isBlank(lh.logo_url)) {
      brand = '<img class="pdoc-logo" src="' + escapeHtml(lh.logo_url) + '" alt="' + escapeHtml(lh.name) + '">';
    } else {
      var name = lh && !isBlank(lh.name) ? lh.name : 'PHARMACY';
      brand = '<div class="pdoc-wordmark">' + escapeHtml(String(name).toUpperCase()) + '</div>';
    }
    var title = isBlank(doc.title) ? 'Document' : doc.title;
    var titles = '<div class="pdoc-title">' + escapeHtml(String(title).toUpperCase()) + '</div>';
    if (!isBlank(doc.subtitle)) titles += '<div class="pdoc-subtitle">' + escapeHtml(doc.subtitle) + '</div>';
    if (!isBlank(doc.stamp)) {
      titles += '<div class="pdoc-stamp' + (doc.stampMuted ? ' pdoc-stamp-muted' : '') + '">' +
        escapeHtml(doc.stamp) + '</div>';
    }
    return '<div class="pdoc-masthead"><div class="pdoc-brand">' + brand + '</div>' +
      '<div class="pdoc-titles">' + titles + '</div></div>';
  }

  function renderReference(doc) {
    var pairs = list(doc.reference).filter(Array.isArray);
    if (!pairs.length) return '';
    return '<div class="pdoc-refs">' + pairs.map(function (p) {
      return '<div class="pdoc-ref"><b>' + escapeHtml(p[0]) + '</b>: ' + escapeHtml(p[1]) + '</div>';
    }).join('') + '</div>';
  }

  function renderParty(block, side) {
    if (!block || !list(block.rows).length) return '';
    var rows = list(block.rows).map(function (r, i) {
      r = Array.isArray(r) ? r : [];
      var v = isBlank(r[1]) ? '—' : r[1];
      return '<div class="pdoc-kv' + (i % 2 === 1 ? ' pdoc-zebra' : '') + '"><span class="pdoc-k">' +
        escapeHtml(r[0]) + '</span><span class="pdoc-v">' + escapeHtml(v) + '</span></div>';
    }).join('');
    return '<div class="pdoc-party pdoc-party-' + side + '"><div class="pdoc-band">' + escapeHtml(block.label) +
      '</div><div class="pdoc-kvs">' + rows + '</div></div>';
  }

  function renderLower(doc) {
    var notes = doc.notes && list(doc.notes.lines).length ? doc.notes : null;
    var methods = list(doc.paymentMethods);
    var totals = list(doc.totals).filter(Array.isArray);
    var grand = Array.isArray(doc.grandTotal) ? doc.grandTotal : null;
    if (!notes && !methods.length && !totals.length && !grand) return '';
    var left = '';
    if (notes || !methods.length) {
      var label = notes && !isBlank(notes.label) ? notes.label : 'Notes';
      var lines = notes ? list(notes.lines).map(function (l) {
        return '<div class="pdoc-note">' + escapeHtml(l) + '</div>';
      }).join('') : '';
      left += '<div class="pdoc-notes"><div class="pdoc-box-label">' + escapeHtml(label) + '</div>' +
        '<div class="pdoc-notes-box">' + lines + '</div></div>';
    }
    if (methods.length) {
      left += '<div class="pdoc-methods"><div class="pdoc-band">Payment methods accepted</div><div class="pdoc-kvs">' +
        methods.map(function (m, i) {
          m = m || {};
          return '<div class="pdoc-kv' + (i % 2 === 1 ? ' pdoc-zebra' : '') + '"><span class="pdoc-k">' +
            escapeHtml(m.label) + '</span><span class="pdoc-v">' + escapeHtml(m.value) + '</span></div>';
        }).join('') + '</div></div>';
    }
    var right = '';
    if (totals.length || grand) {
      var band = isBlank(doc.totalsLabel) ? 'Summary' : doc.totalsLabel;
      right = '<div class="pdoc-totals"><div class="pdoc-band">' + escapeHtml(band) + '</div>' +
        totals.map(function (t, i) {
          return '<div class="pdoc-total-row' + (i % 2 === 1 ? ' pdoc-zebra' : '') + '"><span>' + escapeHtml(t[0]) +
            '</span><span class="pdoc-num">' + escapeHtml(t[1]) + '</span></div>';
        }).join('') +
        (grand ? '<div class="pdoc-grand"><span>' + escapeHtml(grand[0]) + '</span><span class="pdoc-num">' +
          escapeHtml(grand[1]) + '</span></div>' : '') + '</div>';
    }
    return '<div class="pdoc-lower"><div class="pdoc-lower-left">' + left + '</div>' + right + '</div>';
  }

  function renderClosing(doc) {
    var sig = doc.signature && (!isBlank(doc.signature.name) || !isBlank(doc.signature.role)) ? doc.signature : null;
    if (isBlank(doc.thanks) && isBlank(doc.terms) && !sig) return '';
    var left = '';
    if (!isBlank(doc.thanks)) left += '<div class="pdoc-thanks">' + escapeHtml(doc.thanks) + '</div>';
    if (!isBlank(doc.terms)) {
      left += '<div class="pdoc-terms"><div class="pdoc-box-label">Terms &amp; conditions</div><div class="pdoc-terms-text">' +
        escapeHtml(doc.terms) + '</div></div>';
    }
    var right = '';
    if (sig) {
      right = '<div class="pdoc-signature"><div class="pdoc-sigline"></div>' +
        '<div class="pdoc-sig-name">' + escapeHtml(sig.name) + '</div>' +
        '<div class="pdoc-sig-role">' + escapeHtml(sig.role) + '</div></div>';
    }
    return '<div class="pdoc-closing"><div class="pdoc-closing-left">' + left + '</div>' + right + '</div>';
  }

  function render(doc, measure) {
    doc = doc && typeof doc === 'object' ? doc : {};
    var lh = letterheadFor(doc);
    var size = paperSizeFor(doc);
    var parties = renderParty(doc.from, 'from') + renderParty(doc.to, 'to');
    return '<div class="pdoc pdoc-' + size.toLowerCase() + '">' +
      '<div class="pdoc-corner"></div><div class="pdoc-mark"></div>' +
      renderMasthead(doc, lh) +
      renderReference(doc) +
      (parties ? '<div class="pdoc-parties">' + parties + '</div>' : '') +
      renderTable(doc, measure) +
      renderLower(doc) +
      renderClosing(doc) +
      '<div class="pdoc-footer">' + escapeHtml(FOOTER_TEXT) + '</div>' +
      '</div>';
  }

  // The print root (js/print-root.js) is shared with the receipt renderer.
  function print(doc) {
    window.PellorPrintRoot.open('<div class="pdoc-viewport">' + render(doc) + '</div>', PAGE_RULES[paperSizeFor(doc)]);
    // Two frames let images and fonts settle before the dialog snapshots.
    requestAnimationFrame(function () {
      requestAnimationFrame(function () {
        window.print();
      });
    });
  }

  // The head of every printed document, from an entry of /pharmacies/mine.
  function letterheadOf(p) {
    if (!isRecord(p)) return null;
    return {
      name: p.name,
      address: [p.address, p.city, p.region].filter(function (x) { return !isBlank(x) && String(x).trim() !== ''; }).join(', '),
      phone: p.contact_number, email: p.email, logo_url: p.document_logo_url, paperSize: p.document_paper_size || 'A4',
    };
  }

  // Reads the pharmacy this computer works for and makes its letterhead the
  // documents' own. Resolves to { pharmacy, letterhead }, or to null when
  // the user belongs to none; a failed read rejects and changes nothing.
  function loadLetterhead() {
    return Promise.all([globalThis.Pellor.get('/pharmacies/mine'), globalThis.Pellor.ensurePharmacyId()]).then(function (r) {
      var mine = list(r[0]).filter(isRecord);
      var p = mine.filter(function (x) { return String(x.id) === String(r[1]); })[0] || mine[0];
      if (!p) return null;
      defaultLetterhead = letterheadOf(p);
      return { pharmacy: p, letterhead: defaultLetterhead };
    });
  }

  var PellorDoc = {
    configure: function (pharmacy) {
      defaultLetterhead = pharmacy || null;
    },
    letterheadOf: letterheadOf,
    loadLetterhead: loadLetterhead,
    html: function (doc) {
      return render(doc);
    },
    print: print,
  };

  if (typeof window !== 'undefined') window.PellorDoc = PellorDoc;
  if (typeof module === 'object' && module && module.exports) {
    module.exports = {
      PellorDoc: PellorDoc,
      columnWidths: columnWidths,
      render: render,
      escapeHtml: escapeHtml,
      FONT_STACK: FONT_STACK,
      A5_ZOOM: A5_ZOOM,
    };
  }
})();
