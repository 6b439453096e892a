'use strict';
// The add-stock page against the double: finding the item, the bodies it
// sends with and without packs, the batch summary's margins and hints, and
// what the form keeps after each add.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');
const { stockFixture, toast } = require('./inventory-page');

let rig;
before(async () => { rig = await startRig({ fixture: stockFixture() }); });
after(() => rig.close());

async function openAddStock({ user = 'u-owner-1' } = {}) {
  const { context, page } = await rig.open({ signedIn: { user, pharmacyId: 'ph-uhuru' } });
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.goto(rig.url('add-stock.html'));
  await page.evaluate(() => window.__addStockReady);
  return { context, page };
}
async function pick(page, term, name) {
  await page.fill('#findInput', term);
  await page.locator('#findResults .as-result', { hasText: name }).click();
}
async function choose(page, selectId, text) {
  await page.click(`#${selectId} + .pk-select-btn`);
  if (await page.$('.pk-select-filter')) {
    await page.keyboard.type(text);
    await page.keyboard.press('Enter');
  } else await page.locator('.pk-select-panel .pk-select-opt', { hasText: text }).first().click();
}
const summary = (page) => page.$$eval('#summary .as-sum-row', (rows) => rows.map((r) => r.querySelector('span').textContent + ': ' + r.querySelector('b').textContent));
const posted = () => rig.remote.requests.filter((r) => r.method === 'POST' && r.path === '/pharmacies/ph-uhuru/inventory').map((r) => r.body);

test('the bodies sent, with and without packs, and the form after each add', async () => {
  rig.remote.reset();
  const { page, context } = await openAddStock();
  assert.equal(await page.isDisabled('#submitBtn'), true, 'nothing chosen: no add');
  await page.fill('#findInput', 'zzz');
  assert.match(await page.textContent('#findResults'), /^No matching item\. Create a new item →$/);
  await pick(page, 'ALPHA', 'Alphacetamol');
  assert.equal(await page.inputValue('#findInput'), '');
  assert.equal(await page.textContent('#chosen .as-chosen div span'), 'Alfa · 500 mg · Medicine · 120 currently in stock');

  const cases = [
    { what: 'only a retail price: one retail pack, the discount on the batch too',
      fill: { batchNumber: 'R-1', quantity: '10', buyingPrice: '220', packSize: '10', retailPrice: '3500', discount: '5' },
      toast: '10 units added \u2014 pricing & packaging updated for Alphacetamol',
      body: { medicine_id: 'med-alpha', quantity: 10, buying_price: 220, discount_percent: 5, batch_number: 'R-1', expiry_date: null,
        storage_location: null, supplier_name: null,
        packages: [{ pack_name: 'Unit', pack_size: 10, retail_price: 3500, available_retail: true, available_wholesale: false, discount_percent: 5 }] } },
    { what: 'only a wholesale pack type: one wholesale pack without a price; the typed supplier and an expiry',
      fill: { batchNumber: ' W-2 ', quantity: '5', buyingPrice: '0', storage: ' Shelf A3 ' }, wsType: 'Carton', supplier: ['Other (type name)', 'Tanga Traders'], expiry: true,
      toast: '5 units added \u2014 pricing & packaging updated for Alphacetamol',
      body: { medicine_id: 'med-alpha', quantity: 5, buying_price: 0, discount_percent: null, batch_number: 'W-2', expiry: true,
        storage_location: 'Shelf A3', supplier_name: 'Tanga Traders',
        packages: [{ pack_name: 'Carton', pack_size: 1, wholesale_price: null, available_retail: false, available_wholesale: true, discount_percent: null }] } },
    { what: 'neither: no packs at all, and no expiry after one was used before',
      fill: { batchNumber: 'N-3', quantity: '7', buyingPrice: '200' }, supplier: ['Medisel'],
      toast: '7 units of Alphacetamol added to inventory',
      body: { medicine_id: 'med-alpha', quantity: 7, buying_price: 200, discount_percent: null, batch_number: 'N-3', expiry_date: null,
        storage_location: null, supplier_name: 'Medisel' } },
  ];
  let stock = 120;
  for (const c of cases) {
    for (const [id, v] of Object.entries(c.fill)) await page.fill('#' + id, v);
    if (c.wsType) await choose(page, 'wsPackType', c.wsType);
    if (c.supplier) {
      await choose(page, 'supplier', c.supplier[0]);
      if (c.supplier[1]) await page.fill('#supplierName', c.supplier[1]);
    }
    let expiry = null;
    if (c.expiry) {
      await page.click('#expiryBtn');
      await page.click('.pk-cal .pk-cal-nav[data-step="1"]');
      expiry = await page.getAttribute('.pk-cal .pk-cal-day:not(.other)', 'data-date');
      await page.click(`.pk-cal .pk-cal-day[data-date="${expiry}"]`);
      assert.equal(await page.textContent('#expiryBtn'), expiry);
    }
    rig.remote.requests.length = 0;
    await page.click('#submitBtn');
    assert.equal(await toast(page, c.toast), c.toast, c.what);
    const want = { ...c.body };
    if (want.expiry) { delete want.expiry; want.expiry_date = expiry; }
    assert.deepEqual(posted(), [want], c.what);
    stock += Number(c.fill.quantity);
    assert.equal(await page.textContent('#chosen .as-chosen div span'), `Alfa · 500 mg · Medicine · ${stock} currently in stock`, 'the item stays chosen');
    // Every field back to its default.
    assert.deepEqual(await page.$$eval('.pk-select-btn .pk-select-text', (b) => b.map((x) => x.textContent)), ['Select supplier', 'Select', 'Select']);
    assert.deepEqual([await page.textContent('#expiryBtn'), await page.inputValue('#packSize'), await page.inputValue('#batchNumber'),
      await page.isVisible('#supplierName')], ['Select date', '1', '', false]);
  }
  await page.waitForFunction(() => /N-3/.test(document.getElementById('recent').textContent));
  assert.deepEqual(await page.$$eval('#recent tbody tr', (r) => r.slice(0, 1).map((x) => x.textContent)), ['AlphacetamolN-37\u2014Added']);
  assert.equal(rig.remote.state.pos.batches.filter((b) => b.medicine_id === 'med-alpha').length, 5);

  rig.remote.fail('POST /pharmacies/ph-uhuru/inventory', 422, 'Quantity must be a whole number of at least 1');
  for (const [id, v] of Object.entries({ batchNumber: 'X', quantity: '1', buyingPrice: '1' })) await page.fill('#' + id, v);
  await page.click('#submitBtn');
  assert.equal(await toast(page, 'Quantity must be a whole number of at least 1'), 'Quantity must be a whole number of at least 1');
  await context.close();
});

test('the batch summary\u2019s margins and the per-pack hints, as a table', async () => {
  rig.remote.reset();
  const { page, context } = await openAddStock();
  await pick(page, 'beta', 'Betamine');
  const cases = [
    { what: '3,500 a pack of 10, 5 % off, 220 a unit: 332.5 net, 33.8 %',
      fill: { quantity: '100', buyingPrice: '220', packSize: '10', retailPrice: '3500', discount: '5', wsPrice: '', wsPackSize: '1' },
      rows: ['Item: Betamine', 'Current stock: 5 units', 'Quantity received: 100 units', 'Unit cost: TZS 220', 'Batch value: TZS 22,000',
        'Retail profit margin: 33.8%', 'Discount per item: -TZS 18', 'Total profit: TZS 11,250'],
      hints: ['= TZS 2,200 per pack of 10', '= TZS 350 per unit', ''] },
    { what: 'a pack of one: no hints; no discount, no discount row',
      fill: { packSize: '1', retailPrice: '500', discount: '' },
      rows: ['Item: Betamine', 'Current stock: 5 units', 'Quantity received: 100 units', 'Unit cost: TZS 220', 'Batch value: TZS 22,000',
        'Retail profit margin: 56.0%', 'Total profit: TZS 28,000'], hints: ['', '', ''] },
    { what: 'no quantity: no total; a wholesale price of 1,800 a dozen at 100 a unit is 33.3 %',
      fill: { quantity: '', buyingPrice: '100', wsPackSize: '12', wsPrice: '1800' },
      rows: ['Item: Betamine', 'Current stock: 5 units', 'Quantity received: 0 units', 'Unit cost: TZS 100', 'Batch value: TZS 0',
        'Retail profit margin: 80.0%', 'Wholesale profit margin: 33.3%'], hints: ['', '', '= TZS 150 per unit'] },
    { what: 'no retail price: no retail figures',
      fill: { retailPrice: '', wsPrice: '' },
      rows: ['Item: Betamine', 'Current stock: 5 units', 'Quantity received: 0 units', 'Unit cost: TZS 100', 'Batch value: TZS 0'], hints: ['', '', ''] },
  ];
  for (const c of cases) {
    for (const [id, v] of Object.entries(c.fill)) await page.fill('#' + id, v);
    assert.deepEqual(await summary(page), c.rows, c.what);
    assert.deepEqual(await page.$$eval('#buyHint, #retailHint, #wsHint', (h) => h.map((x) => x.textContent)), c.hints, c.what);
  }
  // The results reopen on focus and close on a click outside.
  await page.fill('#findInput', 'syrup');
  assert.equal(await page.locator('#findResults .as-result').count(), 0, 'the search looks at names, brand and strength, and category only');
  await page.fill('#findInput', 'vitamins');
  assert.deepEqual(await page.$$eval('#findResults .as-result b', (b) => b.map((x) => x.textContent)), ['Betamine']);
  await page.click('#summary');
  assert.equal(await page.isVisible('#findResults'), false);
  await page.focus('#findInput');
  assert.equal(await page.isVisible('#findResults'), true);
  await context.close();
});

test('a failed read of recent additions, and no access without inventory_edit', async () => {
  rig.remote.reset();
  rig.remote.fail('GET /pharmacies/ph-uhuru/inventory', 500);
  const { page, context } = await openAddStock();
  assert.equal(await page.textContent('#recent'), 'Could not load recent additions.');
  await context.close();
  rig.remote.unfail();
  const cashier = await openAddStock({ user: 'u-cashier-1' });
  await cashier.page.waitForSelector('#pelkNoAccess');
  await cashier.context.close();
});
