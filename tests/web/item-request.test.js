'use strict';
// The new-item page against the double: the page's checks in their order,
// the request body, the manufacturer picker, photos sent after the creation,
// the reset, and the history with its review states.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');
const { stockFixture, toast } = require('./inventory-page');

let rig;
before(async () => { rig = await startRig({ fixture: stockFixture() }); });
after(() => rig.close());

async function openItemRequest() {
  const { context, page } = await rig.open({ signedIn: { user: 'u-owner-1', pharmacyId: 'ph-uhuru' } });
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.goto(rig.url('item-request.html'));
  await page.evaluate(() => window.__itemRequestReady);
  return { context, page };
}
async function choose(page, selectId, text) {
  await page.click(`#${selectId} + .pk-select-btn`);
  await page.keyboard.type(text);
  await page.keyboard.press('Enter');
}
const pngFile = (name, shade) => ({ name, mimeType: 'image/png', buffer: Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAFklEQVQI1wXBAQEAAACCIP+vbkhQwKsBDl0B' + shade, 'base64') });
const labels = (page) => page.$$eval('.pk-select-btn .pk-select-text', (b) => b.map((x) => x.textContent));

test('the page\u2019s own checks, in order, before anything is sent', async () => {
  rig.remote.reset();
  const { page, context } = await openItemRequest();
  const cases = [
    [{}, 'Please fill in the generic name and category'],
    [{ genericName: 'Cetirizine' }, 'Please fill in the generic name and category'],
    [{ category: 'Medicine' }, 'Enter the quantity received (at least 1)'],
    [{ quantity: '0' }, 'Enter the quantity received (at least 1)'],
    [{ quantity: '20' }, 'Enter the unit cost'],
    [{ unitCost: '0' }, 'Enter the unit cost'],
    [{ unitCost: '150' }, 'Enter the retail selling price'],
    [{ retailPrice: '0' }, 'Enter the retail selling price'],
  ];
  for (const [fill, want] of cases) {
    for (const [id, v] of Object.entries(fill)) {
      if (id === 'category') await choose(page, 'category', v);
      else await page.fill('#' + id, v);
    }
    // Past the webview's own field checks, straight to the page's.
    await page.evaluate(() => document.getElementById('reqForm').dispatchEvent(new Event('submit', { cancelable: true })));
    assert.equal(await toast(page, want), want, JSON.stringify(fill));
  }
  assert.deepEqual(rig.remote.requests.filter((r) => r.method === 'POST' && r.path !== '/auth/refresh').map((r) => r.path), []);
  await context.close();
});

test('an item with a typed manufacturer and two photos: the body, the photos after it, the toast and the reset', async () => {
  rig.remote.reset();
  const { page, context } = await openItemRequest();
  await page.fill('#genericName', ' Cetirizine ');
  await page.fill('#brandName', 'Zyrtec');
  await page.fill('#strength', '10 mg');
  assert.equal(await page.isVisible('#subcategoryWrap'), false);
  await choose(page, 'category', 'herbal');
  assert.equal(await page.isVisible('#subcategoryWrap'), false, 'a category without subcategories shows none');
  await choose(page, 'category', 'Medicine');
  assert.equal(await page.isVisible('#subcategoryWrap'), true);
  await choose(page, 'subcategory', 'Pain');
  await choose(page, 'soldAs', 'Prescription');

  // The manufacturer: an exact name (any case) offers no "Use" entry; a new name does.
  await page.click('#makerBtn');
  await page.keyboard.type('ACME LABS');
  assert.deepEqual(await page.$$eval('#makerList .ir-maker-opt b', (b) => b.map((x) => x.textContent)), ['No manufacturer', 'Acme Labs']);
  await page.fill('#makerSearch', 'Bongo');
  assert.deepEqual(await page.$$eval('#makerList .ir-maker-opt b', (b) => b.map((x) => x.textContent)), ['No manufacturer', 'bongo pharma', 'Use \u201cBongo\u201d']);
  await page.fill('#makerSearch', 'india');
  assert.deepEqual(await page.$$eval('#makerList .ir-maker-opt', (b) => b.map((x) => x.textContent)),
    ['No manufacturerLeave empty', 'CCiplaIndia', 'Use \u201cindia\u201dNot in the Pellor list \u2014 Pellor will add it']);
  await page.fill('#makerSearch', 'Kilimanjaro Pharma');
  await page.click('#makerList [data-maker="typed"]');
  assert.equal(await page.textContent('#makerBtn'), 'Kilimanjaro Pharma');

  await page.fill('#quantity', '40');
  await page.fill('#unitCost', '150');
  assert.equal(await page.textContent('#costHint'), 'Total cost TZS 6,000');
  await choose(page, 'packType', 'Strip');
  await page.fill('#packSize', '10');
  await page.fill('#retailPrice', '3000');
  assert.equal(await page.textContent('#retailHint'), '= TZS 300 per unit');
  assert.equal(await page.isVisible('#wsMinWrap'), false);
  await page.fill('#wsPrice', '25000');
  assert.equal(await page.isVisible('#wsMinWrap'), true, 'the minimum shows once a wholesale price is typed');
  await page.fill('#wsMin', '3');
  await page.setInputFiles('#photoInput', [pngFile('a.png', 'A'), pngFile('b.png', 'B')]);
  await page.waitForFunction(() => document.querySelectorAll('#slots .ir-slot.filled img[src^="data:"]').length === 2);
  assert.equal(await page.textContent('#photoCount'), '2/5 images added');
  assert.equal(await page.textContent('#preview .ir-preview-name'), 'Cetirizine \u00b7 10 mg');
  assert.equal(await page.textContent('#preview .ir-preview-price'), 'TZS 3,000= TZS 300/unit');

  rig.remote.requests.length = 0;
  await page.click('#createBtn');
  const done = '\u201cCetirizine\u201d created \u2014 it is in your store now and sent to Pellor for review';
  assert.equal(await toast(page, done), done);
  const posts = rig.remote.requests.filter((r) => r.method === 'POST' && r.path !== '/auth/refresh');
  assert.deepEqual(posts[0].body, {
    product_name: 'Cetirizine', brand_name: 'Zyrtec', strength: '10 mg', volume: null, company_id: null, manufacturer: 'Kilimanjaro Pharma',
    category: 'medicine', subcategory: 'pain_fever', is_prescription: true, initial_batch_number: null, initial_quantity: 40, unit_cost: 150,
    initial_expiry_date: null, storage_location: 'In-store', selling_pack_size: 'Strip', pack_size: 10, initial_retail_price: 3000,
    discount_percent: null, online_pack_name: null, online_pack_size: null, online_price: null, online_min_qty: null,
    online_discount_percent: null, ws_pack_name: null, ws_pack_size: 1, initial_wholesale_price: 25000, ws_discount_percent: null,
    wholesale_min_qty: 3,
  });
  const created = rig.remote.state.pos.medicine_requests[0];
  assert.deepEqual(posts.slice(1).map((r) => [r.path, r.body.files.file.filename]),
    [[`/pharmacies/ph-uhuru/medicine-requests/${created.id}/image`, 'a.png'], [`/pharmacies/ph-uhuru/medicine-requests/${created.id}/image`, 'b.png']]);
  assert.equal(created.image_urls.length, 2);

  // The form is ready for the next item.
  assert.deepEqual(await labels(page), ['Select category', 'Select subcategory', 'Over-the-counter (OTC)', 'In-store (counter)', 'Select', 'Same as retail', 'Select']);
  assert.deepEqual([await page.textContent('#makerBtn'), await page.textContent('#expiryBtn'), await page.textContent('#photoCount'),
    await page.isVisible('#subcategoryWrap'), await page.isVisible('#wsMinWrap'), await page.inputValue('#genericName')],
  ['Select or search manufacturer', 'Select date', '0/5 images added', false, false, '']);
  await page.waitForFunction(() => /Zyrtec \(Cetirizine\)/.test(document.getElementById('history').textContent));

  // A photo that fails does not fail the item.
  await page.fill('#genericName', 'Loratadine');
  await choose(page, 'category', 'Medicine');
  await page.click('#makerBtn');
  await page.click('#makerList [data-maker="co-c"]');
  assert.equal(await page.textContent('#makerBtn'), 'CCipla \u00b7 India');
  await page.fill('#quantity', '5');
  await page.fill('#unitCost', '90');
  await page.fill('#retailPrice', '200');
  await page.setInputFiles('#photoInput', [pngFile('c.png', 'C')]);
  rig.remote.fail(/\/medicine-requests\/[^/]+\/image$/, 500);
  rig.remote.requests.length = 0;
  await page.click('#createBtn');
  const partly = '\u201cLoratadine\u201d was created in your store \u2014 a photo could not be uploaded, Pellor will add one';
  assert.equal(await toast(page, partly), partly);
  const second = rig.remote.requests.find((r) => r.method === 'POST' && r.path.endsWith('/medicine-requests')).body;
  assert.deepEqual([second.company_id, second.manufacturer, second.ws_pack_size, second.wholesale_min_qty], ['co-c', null, null, null]);
  rig.remote.unfail();
  await context.close();
});

test('photo slots and the history\u2019s review states', async () => {
  rig.remote.reset();
  const reqs = rig.remote.state.pos.medicine_requests;
  const rec = (id, status, extra) => ({ id, pharmacy_id: 'ph-uhuru', product_name: 'Gen ' + id, brand_name: null, strength: null, volume: null,
    category: 'medicine', selling_pack_size: null, image_urls: [], status, rejection_reason: null, medicine_id: null, created_at: '2026-01-0' + id + 'T00:00:00Z', ...extra });
  reqs.push(rec('1', 'approved', { brand_name: 'Brand', strength: '5 mg', volume: '100 ml', selling_pack_size: 'Bottle', medicine_id: 'm1' }),
    rec('2', 'rejected', { medicine_id: 'm2', rejection_reason: 'Not registered' }), rec('3', 'rejected', { rejection_reason: 'Duplicate' }),
    rec('4', 'pending', { medicine_id: 'm4' }));
  const { page, context } = await openItemRequest();
  const rows = await page.$$eval('#history .ir-hist', (r) => r.map((x) => [x.querySelector('.ir-hist-main').textContent, x.querySelector('.stk-pill').textContent,
    x.querySelector('.stk-pill').title]));
  assert.deepEqual(rows, [
    ['Gen 4MedicineIn your store', 'In review', ''],
    ['Gen 3MedicineDuplicate', 'Rejected', 'Duplicate'],
    ['Gen 2MedicineNot registeredIn your store \u2014 stays private to your pharmacy', 'Not added to Pellor', 'Not registered'],
    ['Brand (Gen 1)5 mg \u00b7 100 ml \u00b7 Medicine \u00b7 BottleIn the Pellor database \u2014 every pharmacy can find it', 'Approved', ''],
  ]);

  // Five slots: extra files are dropped; the first is the main one; removing frees a slot.
  await page.setInputFiles('#photoInput', ['1', '2', '3', '4', '5', '6', '7'].map((n) => pngFile(n + '.png', n)));
  await page.waitForFunction(() => document.querySelectorAll('#slots .ir-slot.filled img[src^="data:"]').length === 5);
  assert.equal(await page.textContent('#photoCount'), '5/5 images added');
  assert.equal(await page.textContent('#slots .ir-slot.filled .ir-main'), 'Main');
  assert.equal(await page.locator('#slots [data-add]').count(), 0);
  await page.click('#slots [data-remove="0"]');
  assert.equal(await page.textContent('#photoCount'), '4/5 images added');
  assert.equal(await page.textContent('#slots [data-add]'), 'Add');
  await context.close();

  rig.remote.state.pos.medicine_requests = [];
  const empty = await openItemRequest();
  await empty.page.waitForFunction(() => !/Loading/.test(document.getElementById('history').textContent));
  assert.equal(await empty.page.textContent('#history'), 'No items created yet.');
  await empty.context.close();
});
