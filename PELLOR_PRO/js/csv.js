/*
 * Spreadsheet files of the pages. Every value is quoted (inner quotes
 * doubled), fields are joined by commas and lines by line feeds. A text
 * that a spreadsheet would read as a formula (it starts with =, +, -, @, a
 * tab or a carriage return) gets a leading apostrophe, so a medicine named
 * "=HYPERLINK(…)" stays a name; numbers are written as they are. Publishes
 * `PellorCsv`.
 *
 *   PellorCsv.text([['Medicine', 'Quantity'], ['Panadol', 12]])  -> '"Medicine","Quantity"\n"Panadol","12"'
 *   PellorCsv.download('pellor-inventory.csv', text)             offers the file (text/csv, UTF-8)
 */
(function () {
  'use strict';

  var FORMULA_START = /^[=+\-@\t\r]/;

  function cell(value) {
    var s;
    if (value === null || value === undefined) s = '';
    else if (typeof value === 'number') s = isFinite(value) ? String(value) : '';
    else {
      s = String(value);
      if (FORMULA_START.test(s)) s = '\'' + s;
    }
    return '"' + s.replace(/"/g, '""') + '"';
  }

  function text(rows) {
    return (Array.isArray(rows) ? rows : []).map(function (row) {
      return (Array.isArray(row) ? row : []).map(cell).join(',');
    }).join('\n');
  }

  function download(fileName, csvText) {
    var blob = new Blob([csvText], { type: 'text/csv;charset=utf-8;' });
    var url = URL.createObjectURL(blob);
    var a = document.createElement('a');
    a.href = url;
    a.download = fileName;
    a.style.display = 'none';
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(function () { URL.revokeObjectURL(url); }, 1000);
  }

  window.PellorCsv = { cell: cell, text: text, download: download };
})();
