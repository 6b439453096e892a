'use strict';
// The wholesale data layer's rules without a browser: display status and
// overdue on local calendar days, the line merge, the effective discount,
// the offline invoice answer, the search that drops stale answers, and what
// a payment sends against what is owed.
process.env.TZ = 'Africa/Dar_es_Salaam';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { loadApi } = require('./support/load-api');

const JS = path.resolve(__dirname, '../../PELLOR_PRO/js');
const plain = (v) => JSON.parse(JSON.stringify(v));

// The pages' own number and day writers, run in their own vm.
const { fmtNumber, fmtDay } = loadApi().Pellor;

function load({ now, post } = {}) {
  const g = {
    console: { warn() {}, log() {} }, crypto: globalThis.crypto, setTimeout, clearTimeout, Promise,
    Pellor: {
      ensurePharmacyId: async () => 'p1',
      medicineLabel: (m) => m.brand_name,
      post: post || (async () => { throw new Error('offline'); }),
      fmtNumber, fmtDay,
    },
  };
  g.window = g;
  vm.createContext(g);
  if (now) vm.runInContext(`(() => { const R = Date; const t = ${now}; Date = class extends R { constructor(...a) { super(...(a.length ? a : [t])); } static now() { return t; } }; })()`, g);
  vm.runInContext(fs.readFileSync(path.join(JS, 'wholesale-data.js'), 'utf8'), g);
  vm.runInContext(fs.readFileSync(path.join(JS, 'debounced-search.js'), 'utf8'), g);
  return g;
}

test('display status: due today is not overdue, due yesterday is; paid and cancelled stay; today follows the local clock', () => {
  // 00:30 on 10 March in Dar es Salaam is still 9 March in UTC.
  const g = load({ now: Date.parse('2026-03-09T21:30:00Z') });
  const WS = g.PellorWholesale;
  assert.equal(WS.wsToday(), '2026-03-10');
  const cases = [
    [{ status: 'unpaid', dueDate: '2026-03-10' }, 'unpaid'],
    [{ status: 'partial', dueDate: '2026-03-09' }, 'overdue'],
    [{ status: 'unpaid', dueDate: null }, 'unpaid'],
    [{ status: 'paid', dueDate: '2026-01-01' }, 'paid'],
    [{ status: 'cancelled', dueDate: '2026-01-01' }, 'cancelled'],
    // A due timestamp late on the 9th in UTC is already the 10th here.
    [{ status: 'unpaid', dueDate: '2026-03-09T22:00:00Z' }, 'unpaid'],
  ];
  for (const [inv, want] of cases) assert.equal(WS.wsDisplayStatus(inv), want, JSON.stringify(inv));
  assert.equal(WS.wsDay('2026-03-09T21:30:00Z'), '2026-03-10');
  assert.equal(WS.wsDayDiff('2026-03-01', '2026-03-10'), 9);
  assert.equal(WS.wsAddDays('2026-02-20', 30), '2026-03-22');
  assert.deepEqual([WS.wsInRange('2026-03-09T21:30:00Z', { from: '2026-03-10', to: '2026-03-10' }), WS.wsInRange('2026-03-09', { from: '2026-03-10', to: null })], [true, false]);
});

test('line merge: same medicine and price become one line with the summed quantity, in first-seen order', () => {
  const WS = load().PellorWholesale;
  const merged = plain(WS.wsMergeLines([
    { medicineId: 'm1', name: 'Panadol', qty: 2, price: 500 },
    { medicineId: null, name: 'Gauze', qty: 1, price: 300 },
    { medicineId: 'M1', name: 'Panadol again', qty: 3, price: 500 },
    { medicineId: 'm1', name: 'Panadol', qty: 1, price: 450 },
    { medicineId: null, name: 'GAUZE', qty: 4, price: 300 },
  ]));
  assert.deepEqual(merged, [
    { medicineId: 'm1', name: 'Panadol', qty: 5, price: 500 },
    { medicineId: null, name: 'Gauze', qty: 5, price: 300 },
    { medicineId: 'm1', name: 'Panadol', qty: 1, price: 450 },
  ]);
});

test('effective discount: percent capped at 100, shillings as a share of the gross, nothing without a positive value or gross', () => {
  const WS = load().PellorWholesale;
  const cases = [
    ['', 'pct', 100, null], ['0', 'pct', 100, null], ['-5', 'pct', 100, null], ['12.5', 'pct', 100, 12.5], ['150', 'pct', 100, 100],
    ['12', 'tzs', 100, 12], ['12', 'tzs', 200, 6], ['500', 'tzs', 100, 100], ['12', 'tzs', 0, null], ['abc', 'tzs', 100, null],
  ];
  for (const [v, mode, gross, want] of cases) assert.equal(WS.wsEffectiveDiscount(v, mode, gross), want, `${v} ${mode} ${gross}`);
});

test('offline invoice answer: lines get local ids, the amount is gross less the discount, nothing is numbered', async () => {
  let seen;
  const g = load({ post: async (p, body, opts) => { seen = { p, body, opts }; return opts.optimisticResponse(); } });
  const inv = await g.PellorWholesale.wsCreateInvoice({ customer_id: 'local-whc-1', due_at: '2026-04-01', discount_percent: 10,
    items: [{ medicine_name: 'A', quantity: 2, unit_price: 1000, medicine_id: 'm1' }, { medicine_name: 'B', quantity: 1, unit_price: 500, medicine_id: null }] });
  assert.equal(seen.p, '/pharmacies/p1/wholesale/invoices');
  assert.equal(seen.opts.describe, 'Wholesale invoice for 2 item(s)');
  assert.equal(seen.opts.entityKind, 'wholesale_invoice');
  assert.deepEqual([inv.displayId, inv.amount, inv.paid, inv.status, inv._pending, inv.customerId], ['Pending sync', 2250, 0, 'unpaid', true, 'local-whc-1']);
  assert.ok(inv.items.every((l) => /^local-/.test(l.id)));
  assert.deepEqual(plain(inv.items.map((l) => [l.name, l.qty, l.price, l.medicineId])), [['A', 2, 1000, 'm1'], ['B', 1, 500, null]]);
});

test('debounced search: only the latest question may answer; a cancelled one never does', async () => {
  const g = load();
  const shown = [];
  const gates = {};
  const s = g.PellorDebouncedSearch.create({
    delay: 5,
    run: (t) => new Promise((resolve) => { gates[t] = resolve; }),
    onResult: (v, t) => shown.push([t, v]),
  });
  s.now('ab');
  s.now('abc');
  gates.abc('late question');
  gates.ab('early question');
  await new Promise((r) => setTimeout(r, 10));
  assert.deepEqual(shown, [['abc', 'late question']]);
  s.input('x');
  s.cancel();
  await new Promise((r) => setTimeout(r, 20));
  assert.equal(gates.x, undefined, 'a cancelled input is never asked');
});

test('the printed proforma: a quotation with its stamp by status, validity and the quoted total', () => {
  const g = load();
  g.Pellor.brandOnly = (n) => String(n).split(' \u2014 ')[0];
  g.Pellor.genericOnly = (n) => String(n).split(' \u2014 ')[1] || '';
  const WS = g.PellorWholesale;
  const stamps = [['converted', 'Converted', true], ['rejected', 'Cancelled', false], ['cancelled', 'Cancelled', false],
    ['expired', 'Expired', false], ['draft', 'Proforma', true], ['sent', 'Proforma', true], ['accepted', 'Proforma', true]];
  for (const [status, text, muted] of stamps) assert.deepEqual(plain(WS.wsProformaStamp(status)), { text, muted }, status);
  const pf = { displayId: 'PF-0007', date: '2026-03-02T10:00:00Z', validUntil: '2026-03-16', status: 'sent', amount: 9000,
    items: [{ name: 'Panadol 500 mg \u2014 Paracetamol', qty: 2, price: 4500 }] };
  const doc = plain(WS.wsProformaDocument(pf, { name: 'Kibo Clinic', contact: 'Not specified', phone: '0754', location: 'Sinza', terms: 14 },
    { name: 'Uhuru Pharmacy', address: 'Ilala', phone: '0700', email: 'x@y.z' }, '2026-03-10'));
  assert.equal(doc.title, 'Proforma');
  assert.equal(doc.subtitle, 'Proforma invoice \u2014 not a demand for payment');
  assert.equal(doc.reference[0][0] + ' ' + doc.reference[0][1], 'Proforma No. PF-0007');
  assert.equal(doc.reference[2][0], 'Valid until');
  assert.deepEqual(doc.from.rows.map((r) => r[0]), ['Pharmacy', 'Address', 'Phone']);
  assert.equal(doc.to.label, 'Prepared for');
  assert.deepEqual(doc.totals, [['Line items', '1']]);
  assert.deepEqual(doc.grandTotal, ['Total quoted', 'TZS 9,000']);
  assert.match(doc.notes.lines[1], /^Prices hold until .+ and are subject to stock availability\.$/);
  assert.deepEqual(doc.signature, { name: 'Uhuru Pharmacy', role: 'Prepared by' });
});

test('what a payment sends against what is owed: the whole balance within a shilling of it, nothing above the shilling shown', () => {
  const WS = load().PellorWholesale;
  const cases = [
    // typed, owed, sent (null: refused)
    [2214.45, 2214.45, 2214.45],
    [2214, 2214.45, 2214.45],
    [2215, 2214.55, 2214.55],
    [2215, 2214.45, null],
    [2214.8, 2214.55, 2214.55],
    [2215.01, 2214.55, null],
    [2214.46, 2214.45, null],
    [2213.4, 2214.45, 2213.4],
    [1000, 2214.4500000000003, 1000],
    [2214.45, 2214.4500000000003, 2214.45],
    [150001, 150000, null],
  ];
  for (const [typed, owed, sent] of cases) assert.equal(WS.wsPaymentAmount(typed, owed), sent, `${typed} against ${owed}`);
  assert.equal(WS.wsBalance({ amount: 2214.45, paid: 0.1 + 0.2 }), 2214.15, 'a balance is kept to the cent');
});
