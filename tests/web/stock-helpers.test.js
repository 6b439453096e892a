'use strict';
// The stock pages' shared arithmetic (js/stock-helpers.js) and the
// spreadsheet writer (js/csv.js), run in a Node vm.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const JS = path.resolve(__dirname, '../../PELLOR_PRO/js');
const window = {};
const context = vm.createContext({ window });
for (const f of ['stock-helpers.js', 'csv.js']) vm.runInContext(fs.readFileSync(path.join(JS, f), 'utf8'), context, { filename: f });
const { PellorStock: S, PellorCsv: CSV } = window;
const plain = (v) => JSON.parse(JSON.stringify(v));

test('the retail pack: offered at the counter with a price, else any with a price, else the first', () => {
  const retail = { id: 'r', available_retail: true, retail_price: 500 };
  const priced = { id: 'p', available_retail: false, retail_price: 0 };
  const bare = { id: 'b', available_wholesale: true, wholesale_price: 9000 };
  const cases = [
    [[bare, priced, retail], 'r'],
    [[bare, priced], 'p'],
    [[bare, { id: 'n', available_retail: true, retail_price: null }], 'b'],
    [[], null],
    [null, null],
  ];
  for (const [packs, want] of cases) {
    const got = S.retailPackageOf(packs);
    assert.equal(got ? got.id : null, want, JSON.stringify(packs));
  }
  assert.equal(S.wholesalePriceOf([{ wholesale_price: 0, available_wholesale: true }, { wholesale_price: '7000' }]), 7000);
  assert.equal(S.wholesalePriceOf([{ wholesale_price: 5000 }, { wholesale_price: 6000, available_wholesale: true }]), 6000);
  assert.equal(S.wholesalePriceOf([{ wholesale_price: 0 }, { retail_price: 10 }]), null);
});

test('days until a date and the status of a row, the first rule that applies', () => {
  // 15:00 on 10 March 2026, local time.
  const now = new Date(2026, 2, 10, 15, 0, 0);
  const days = [['2026-03-11', 0], ['2026-03-12', 1], ['2026-03-10', -1], ['2026-06-08', 89], ['2026-06-09', 90],
    ['2026-06-10', 91], [null, Infinity], ['', Infinity], ['not a date', Infinity], ['2026-03-20T00:00:00Z', 9]];
  for (const [d, want] of days) assert.equal(S.daysUntil(d, now), want, String(d));

  const status = (qty, minThreshold, expiry) => S.computeStatus({ qty, minThreshold, expiry }, now).label;
  const cases = [
    [[0, 10, '2026-04-01'], 'Out of Stock', 'nothing left wins over an early expiry'],
    [[-3, 0, null], 'Out of Stock', 'a negative count is out'],
    [[10, 10, '2026-04-01'], 'Low Stock', 'at the threshold is low'],
    [[11, 10, '2026-04-01'], 'Expiring Soon', 'above the threshold, expiring within 90 days'],
    [[50, 10, '2025-12-31'], 'Expiring Soon', 'a passed expiry counts as expiring'],
    [[50, 10, '2026-06-10'], 'In Stock', '91 days away'],
    [[50, 10, '2026-06-09'], 'Expiring Soon', '90 days away'],
    [[1, null, null], 'In Stock', 'no threshold, no expiry'],
  ];
  for (const [args, want, what] of cases) assert.equal(status(...args), want, what);
});

test('a summary row: names, category, image, figures, and the value of one base unit', () => {
  const row = S.summaryRow({
    medicine_id: 'm1',
    medicine: { generic_name: 'Paracetamol', brand_name: 'Panadol', strength: '500 mg', category: 'vitamins_supplements',
      dosage_form: 'Tablet', subcategory: 'Pain', is_tmda_verified: true,
      images: [{ image_url: 'a.png' }, { image_url: 'b.png', is_primary: true }] },
    packages: [{ pack_name: 'Strip', online_pack_name: 'Strip of 10', pack_size: 10, retail_price: 4500, available_retail: true },
      { pack_name: 'Carton', pack_size: 100, wholesale_price: 30000, available_wholesale: true }],
    total_quantity: 120, batch_count: 2, earliest_expiry_date: '2027-03-31', min_threshold: 20,
  });
  assert.deepEqual(plain({ ...row, medicine: undefined, packages: undefined }), {
    id: 'm1', name: 'Paracetamol', brand: 'Panadol', subtitle: 'Panadol · 500 mg', category: 'Vitamins Supplements',
    subcategoryText: 'Pain', dosageForm: 'Tablet', packNames: 'Strip Strip of 10 Carton', image: 'b.png', qty: 120, batches: 2,
    expiry: '2027-03-31', price: 4500, unitPrice: 450, wholesalePrice: 30000, isTmdaVerified: true, isControlled: false,
    minThreshold: 20,
  });
  const cases = [
    [[], 0, 0, 'no package: price 0'],
    [[{ wholesale_price: 900, pack_size: 10 }], null, 0, 'the chosen pack has no retail price'],
    [[{ retail_price: 300 }], 300, 300, 'a pack without a size is one unit'],
    [[{ retail_price: 300, pack_size: 0 }], 300, 300, 'a pack of size 0 is one unit'],
  ];
  for (const [packages, price, unit, what] of cases) {
    const r = S.summaryRow({ medicine: { generic_name: 'X' }, packages });
    assert.deepEqual([r.price, r.unitPrice], [price, unit], what);
  }
  assert.equal(S.summaryRow({ medicine: { generic_name: 'X', images: [{ image_url: 'c.png' }] } }).image, 'c.png');
  assert.equal(S.summaryRow({}).image, null);
});

test('spreadsheet cells: everything quoted, quotes doubled, formula-looking texts neutralised, numbers kept', () => {
  const cases = [
    ['Panadol', '"Panadol"'],
    ['Cough "extra" syrup', '"Cough ""extra"" syrup"'],
    ['=HYPERLINK("http://x","y")', '"\'=HYPERLINK(""http://x"",""y"")"'],
    ['+255 700', '"\'+255 700"'],
    ['-5', '"\'-5"'],
    ['@SUM(A1)', '"\'@SUM(A1)"'],
    ['\tTab', '"\'\tTab"'],
    ['\rCR', '"\'\rCR"'],
    ['a,b\nc', '"a,b\nc"'],
    [-5, '"-5"'],
    [12.5, '"12.5"'],
    [0, '"0"'],
    [null, '""'],
    [undefined, '""'],
    [NaN, '""'],
  ];
  for (const [v, want] of cases) assert.equal(CSV.cell(v), want, JSON.stringify(v));
  assert.equal(CSV.text([['A', 'B'], ['x', 1]]), '"A","B"\n"x","1"');
});
