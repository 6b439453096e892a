/*
 * The printed goods received note, one model for the receiving form (its
 * counter copy) and for a note of the receiving history. Builds the
 * document record that PellorDoc prints. Publishes `PellorGrnPrint`. Needs
 * js/api.js first.
 *
 *   PellorGrnPrint.formDocument({ number, receivedDate, invoiceRef, pharmacyName, receivedBy, supplierName, notes,
 *     lines: [{ label, batch, expiry, ordered, received, cost }] })
 *   PellorGrnPrint.noteDocument(note, pharmacyName)      a note as the service answers it
 *   PellorGrnPrint.fmtDay('2026-03-05')                  the locale's day, short month and year; a date alone
 *                                                        is that local day; text that is no date comes back as it is
 */
(function () {
  'use strict';

  var DASH = '\u2014';
  var TERMS = 'Discrepancies must be raised with the supplier within 7 days of the delivery date quoting the GRN number above. ' +
    'Quantities shown are those physically counted at receiving.';
  var COLUMNS = [
    { key: 'item', label: 'Item', primary: true }, { key: 'batch', label: 'Batch' }, { key: 'expiry', label: 'Expiry' },
    { key: 'ordered', label: 'Ordered', num: true }, { key: 'received', label: 'Received', num: true },
    { key: 'cost', label: 'Unit cost', num: true }, { key: 'subtotal', label: 'Subtotal', num: true },
  ];
  var STAMPS = { pending: ['Unverified', true], posted: ['Posted', false] };

  function blank(v) { return v === null || v === undefined || String(v).trim() === ''; }
  function or(v, fallback) { return blank(v) ? fallback : String(v); }
  function num(v) { var n = Number(v); return blank(v) || !isFinite(n) ? 0 : n; }
  function grouped(n) { return window.Pellor.fmtNumber(num(n)); }

  function fmtDay(value) {
    if (blank(value)) return '';
    var s = String(value);
    var m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(s);
    var d = m ? new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])) : new Date(s);
    if (isNaN(d.getTime())) return s;
    return window.Pellor.fmtDay(d);
  }

  // One printed row; ordered and received as counted, a short delivery flagged.
  function row(line) {
    var P = window.Pellor;
    var ordered = num(line.ordered);
    var received = num(line.received);
    var short = ordered > 0 && received < ordered;
    return {
      item: { text: or(P.brandOnly(line.label), DASH), sub: P.genericOnly(line.label) },
      batch: or(line.batch, DASH),
      expiry: blank(line.expiry) ? DASH : fmtDay(line.expiry),
      ordered: ordered === 0 ? DASH : grouped(ordered),
      received: short ? { text: grouped(received) + ' (short)', flag: true } : grouped(received),
      cost: P.fmtMoney(num(line.cost)),
      subtotal: P.fmtMoney(received * num(line.cost)),
    };
  }

  function base(parts) {
    return {
      title: 'Goods Received', subtitle: 'Stock receiving note', stamp: parts.stamp[0], stampMuted: parts.stamp[1],
      reference: [['GRN No.', parts.number], ['Date received', fmtDay(parts.receivedDate)], ['Supplier invoice / DN', or(parts.invoiceRef, DASH)]],
      from: { label: 'Received by', rows: [['Pharmacy', or(parts.pharmacyName, 'Pellor pharmacy')]].concat(parts.people) },
      to: { label: 'Supplier', rows: [['Name', or(parts.supplierName, 'Not recorded')], ['Invoice / DN', or(parts.invoiceRef, DASH)],
        ['Delivery date', fmtDay(parts.receivedDate)]] },
      columns: COLUMNS,
      rows: parts.lines.map(row),
      notes: parts.notes,
      totalsLabel: 'Delivery summary',
      totals: [['Line items', grouped(parts.lineCount)], ['Total quantity', grouped(parts.quantity)]],
      grandTotal: ['Total value', window.Pellor.fmtMoney(parts.value)],
      thanks: 'Goods received in good order',
      terms: TERMS,
      signature: { name: parts.signer, role: 'Received by' },
    };
  }

  function formDocument(f) {
    var lines = Array.isArray(f.lines) ? f.lines : [];
    return base({
      stamp: ['Draft', true], number: f.number, receivedDate: f.receivedDate, invoiceRef: f.invoiceRef, pharmacyName: f.pharmacyName,
      supplierName: f.supplierName, people: [['Taken in by', or(f.receivedBy, DASH)]], lines: lines,
      notes: blank(f.notes) ? null : { label: 'Receiving notes', lines: [String(f.notes)] },
      lineCount: lines.length,
      quantity: lines.reduce(function (s, l) { return s + num(l.received); }, 0),
      value: lines.reduce(function (s, l) { return s + num(l.received) * num(l.cost); }, 0),
      signer: or(f.receivedBy, ''),
    });
  }

  function noteDocument(note, pharmacyName) {
    var n = note || {};
    var items = Array.isArray(n.items) ? n.items : [];
    return base({
      stamp: STAMPS[n.status] || ['Verified', false], number: or(n.grn_number, DASH), receivedDate: n.received_date, invoiceRef: n.invoice_number,
      pharmacyName: pharmacyName, supplierName: n.supplier_name,
      people: [['Taken in by', or(n.received_by_name, DASH)], ['Entered by', or(n.entered_by_name, DASH)],
        ['Verified by', or(n.verified_by_name, 'Not verified')]],
      lines: items.map(function (i) {
        return { label: i.medicine_name, batch: i.batch_number, expiry: i.expiry_date, ordered: i.quantity_ordered,
          received: i.quantity_received, cost: i.unit_cost };
      }),
      notes: { label: 'Receiving notes', lines: ['Every line above was checked against the physical delivery before verification.',
        'This note is a permanent record and cannot be edited or deleted once created.'] },
      lineCount: items.length, quantity: n.total_quantity, value: n.total_cost,
      signer: or(n.received_by_name, or(n.entered_by_name, '')),
    });
  }

  window.PellorGrnPrint = { formDocument: formDocument, noteDocument: noteDocument, fmtDay: fmtDay };
})();
