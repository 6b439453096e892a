'use strict';
// The stock pages in desktop mode (the fake shell) with the service gone:
// the offline card, an edit and an adjustment queued and still shown after a
// reload, stock added offline, and a new item whose photo follows it with
// the real id once the service is back.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');
const { stockFixture, openInventory, openDetail, toast } = require('./inventory-page');
const { WAIT_BOUND_MS } = require('./support/waits');

let rig;
before(async () => { rig = await startRig({ fixture: stockFixture() }); });
after(() => rig.close());

const mirrored = (page, path) => page.waitForFunction((p) => !!window.__fakeShell.state.cache['u-owner-1|' + p], path);
const qtyOf = (page, name) => page.locator('#invBody tr.inv-row', { hasText: name }).locator('td:nth-child(3)').textContent();

async function sendQueues(page, done) {
  const end = Date.now() + WAIT_BOUND_MS;
  while (!done()) {
    if (Date.now() > end) throw new Error('the queues did not send');
    await page.evaluate(() => PellorQueue.flush().then(() => PellorFileQueue.flush()));
    await new Promise((r) => setTimeout(r, 100));
  }
}

test('offline: a medicine never opened shows the card built from the list row, also when another medicine\u2019s batches were mirrored; one mirrored without batches says so', async (t) => {
  rig.remote.reset();
  const tokens = rig.remote.issueTokens('u-owner-1');
  const read = (path) => fetch(rig.remote.base + path, { headers: { Authorization: 'Bearer ' + tokens.access_token } }).then((r) => r.text());
  const copy = (body) => ({ body, cached_at: '2026-01-01T00:00:00Z' });
  const seed = { cache: {
    'u-owner-1|/pharmacies/ph-uhuru/inventory/summary': copy(await read('/pharmacies/ph-uhuru/inventory/summary')),
    // Betamine was opened online once; Gammasol too, when it had no batch left.
    'u-owner-1|/pharmacies/ph-uhuru/inventory?medicine_id=med-beta': copy(await read('/pharmacies/ph-uhuru/inventory?medicine_id=med-beta')),
    'u-owner-1|/pharmacies/ph-uhuru/inventory?medicine_id=med-gamma': copy('[]'),
  } };
  await rig.remote.down();
  t.after(() => rig.remote.up());
  const { page, context } = await openInventory(rig, { shell: { seed } });
  assert.equal(await qtyOf(page, 'Alphacetamol'), '120', 'the list comes from the mirror');
  await openDetail(page, 'Alphacetamol');
  assert.match(await page.textContent('#detailBody .inv-offline-note'), /^You're offline and this item's full details haven't been downloaded to this device yet\./);
  assert.deepEqual(await page.$$eval('#detailBody .inv-stat', (s) => s.map((x) => x.textContent)).then((s) => s.slice(0, 3)),
    ['In Stock120 units', 'Batches2', 'Retail PriceTZS 3,500']);
  assert.equal(await page.$('#detailBody .inv-acts'), null);

  const shown = async (name) => {
    await page.keyboard.press('Escape');
    await openDetail(page, name);
    return page.evaluate(() => {
      const body = document.getElementById('detailBody');
      if (body.querySelector('.inv-offline-note')) return 'offline card';
      const lines = [...body.querySelectorAll('.inv-line-main b')].map((b) => b.textContent.split(' \u00b7 ')[0]);
      return lines.length ? lines.join(',') : body.textContent;
    });
  };
  const cases = [['Betamine', 'B-inv-beta-1', 'its own saved batches'], ['Gammasol', 'No batch data found for this medicine.', 'saved with no batch'],
    ['Deltazine', 'offline card', 'never opened']];
  for (const [name, want, why] of cases) assert.equal(await shown(name), want, why);
  await context.close();
});

test('an edit saved offline: queued with its toast, the new stock and price still shown after a reload, sent once back', async () => {
  rig.remote.reset();
  const { page, context } = await openInventory(rig, { shell: true });
  await openDetail(page, 'Betamine');
  await mirrored(page, '/pharmacies/ph-uhuru/inventory');
  await rig.remote.down();
  await page.click('#detailBody [data-act="edit"]');
  await page.waitForSelector('#editDialog.open #efChange');
  await page.fill('#efChange', '+10');
  await page.fill('#efReason', 'Found a box');
  await page.fill('#efPrice', '2500');
  await page.click('#editSave');
  assert.equal(await toast(page, 'Saved'), 'Saved');
  const queued = await page.evaluate(() => PellorQueue.list().then((l) => l.map((r) => [r.status, r.entityKind, r.describe])));
  assert.deepEqual(queued, [['pending', 'inventory_batch', 'Batch details \u00b7 Beta'], ['pending', 'inventory_adjust_stock', 'Stock adjustment \u00b7 +10'],
    ['pending', 'package', 'Retail pricing \u00b7 Beta'], ['pending', 'medicine_nickname', 'Nickname']]);
  await page.waitForFunction(() => /15 units/.test(document.getElementById('detailBody').textContent));

  await page.reload();
  await page.waitForSelector('#invBody tr.inv-row');
  assert.equal(await qtyOf(page, 'Betamine'), '15');
  assert.equal(await page.locator('#invBody tr.inv-row', { hasText: 'Betamine' }).locator('td:nth-child(6)').textContent(), 'TZS 2,500');
  await openDetail(page, 'Betamine');
  assert.match(await page.textContent('#detailBody .inv-stat'), /^In Stock15 units$/);

  await rig.remote.up();
  const batch = () => rig.remote.state.pos.batches.find((b) => b.id === 'inv-beta-1');
  const price = () => rig.remote.state.pos.medicines.find((m) => m.id === 'med-beta').packages[0].retail_price;
  // The four writes go one after the other: wait for the last of them, the price.
  await sendQueues(page, () => batch().quantity === 15 && rig.remote.state.pos.inventory_logs.length === 1 && price() === 2500);
  assert.equal(rig.remote.requestsTo('POST', '/pharmacies/ph-uhuru/inventory/inv-beta-1/adjust-stock').length, 1);
  assert.equal(rig.remote.requestsTo('PATCH', '/pharmacies/ph-uhuru/packages/pk-beta').length, 1);
  await context.close();
});

test('stock added offline: the saved-offline toast, then the list after a reload counts it', async () => {
  rig.remote.reset();
  const { page, context } = await rig.open({ shell: true, signedIn: { user: 'u-owner-1', pharmacyId: 'ph-uhuru' } });
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.goto(rig.url('add-stock.html'));
  await page.evaluate(() => window.__addStockReady);
  await mirrored(page, '/pharmacies/ph-uhuru/inventory/summary');
  await rig.remote.down();
  await page.fill('#findInput', 'gamma');
  await page.click('#findResults .as-result');
  await page.fill('#batchNumber', 'OFF-1');
  await page.fill('#quantity', '30');
  await page.fill('#buyingPrice', '400');
  await page.click('#submitBtn');
  const want = '30 units of Gammasol saved offline \u2014 will sync automatically once you\'re back online.';
  assert.equal(await toast(page, want), want);
  assert.match(await page.textContent('#chosen'), /30 currently in stock/);

  await page.goto(rig.url('inventory.html'));
  await page.waitForSelector('#invBody tr.inv-row');
  assert.equal(await qtyOf(page, 'Gammasol'), '30');
  await rig.remote.up();
  await sendQueues(page, () => rig.remote.state.pos.batches.some((b) => b.batch_number === 'OFF-1'));
  assert.equal(rig.remote.requestsTo('POST', '/pharmacies/ph-uhuru/inventory').length, 1);
  await context.close();
});

test('a new item made offline: created at once, its photo sent after it with the real id', async () => {
  rig.remote.reset();
  const { page, context } = await rig.open({ shell: true, signedIn: { user: 'u-owner-1', pharmacyId: 'ph-uhuru' } });
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.goto(rig.url('item-request.html'));
  await page.evaluate(() => window.__itemRequestReady);
  await rig.remote.down();
  await page.fill('#genericName', 'Cetirizine');
  await page.click('#category + .pk-select-btn');
  await page.keyboard.type('Medicine');
  await page.keyboard.press('Enter');
  await page.fill('#quantity', '12');
  await page.fill('#unitCost', '100');
  await page.fill('#retailPrice', '300');
  await page.setInputFiles('#photoInput', [{ name: 'pack.png', mimeType: 'image/png', buffer: Buffer.from('89504e470d0a1a0a', 'hex') }]);
  await page.waitForSelector('#slots .ir-slot.filled');
  await page.click('#createBtn');
  const want = '\u201cCetirizine\u201d created \u2014 it is in your store now and sent to Pellor for review';
  assert.equal(await toast(page, want), want);
  const waiting = await page.evaluate(() => Promise.all([PellorQueue.list(), PellorFileQueue.list()]).then(([w, f]) => ({
    write: w.map((r) => [r.entityKind, r.describe]), upload: f.map((r) => [r.status, r.describe]) })));
  assert.deepEqual(waiting, { write: [['medicine_request', 'New item request: medicine']], upload: [['pending', 'New item photo \u00b7 pack.png']] });

  await rig.remote.up();
  const made = () => rig.remote.state.pos.medicine_requests.find((r) => r.product_name === 'Cetirizine');
  await sendQueues(page, () => made() && made().image_urls.length === 1);
  const uploads = rig.remote.requests.filter((r) => r.path.includes('/medicine-requests/'));
  assert.deepEqual(uploads.map((r) => r.path), [`/pharmacies/ph-uhuru/medicine-requests/${made().id}/image`], 'never sent with the placeholder');
  await context.close();
});
