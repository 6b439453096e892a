'use strict';
// Editing from the inventory's detail panel against the double: the Edit
// Information writes in their order, which pack becomes the wholesale pack,
// catalogue fields with frozen ones, photos with the limit and the lock,
// labels, verification and online visibility.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');
const { WAIT_BOUND_MS } = require('./support/waits');
const { stockFixture, openInventory, openDetail, toast, inDays, pack } = require('./inventory-page');

let rig;
before(async () => { rig = await startRig({ fixture: stockFixture() }); });
after(() => rig.close());

const writes = () => rig.remote.requests.filter((r) => r.method !== 'GET' && !r.path.startsWith('/auth/')).map((r) => [r.method, r.path, r.body]);
const medicine = (id) => rig.remote.state.pos.medicines.find((m) => m.id === id);
// The first request the double saw that passes the test, once it comes.
async function seen(test) {
  const end = Date.now() + WAIT_BOUND_MS;
  for (;;) {
    const r = rig.remote.requests.find(test);
    if (r) return r;
    if (Date.now() > end) throw new Error('the request never came');
    await new Promise((res) => setTimeout(res, 50));
  }
}

async function openEdit(page, name) {
  if (name) await openDetail(page, name);
  await page.click('#detailBody [data-act="edit"]');
  await page.waitForSelector('#editDialog.open #efChange');
}
async function choose(page, selectId, text) {
  await page.click(`#${selectId} + .pk-select-btn`);
  if (await page.$('.pk-select-filter')) {
    await page.keyboard.type(text);
    await page.keyboard.press('Enter');
  } else {
    await page.locator('.pk-select-panel .pk-select-opt', { hasText: text }).first().click();
  }
}
async function save(page) {
  rig.remote.requests.length = 0;
  await page.$eval('#detailBody .inv-cols', (el) => { el.dataset.old = '1'; });
  await page.click('#editSave');
  await toast(page, 'Saved');
  // The list is read again and the panel opened anew on the fresh row.
  await page.waitForSelector('#detailPanel.open #detailBody .inv-cols:not([data-old])');
}

test('Edit Information: the batch, the adjustment, the retail pack with its online fallbacks, the favourite name, the wholesale pack', async () => {
  rig.remote.reset();
  const { page, context } = await openInventory(rig);
  await openEdit(page, 'Alphacetamol');
  const field = (id) => page.inputValue('#' + id);
  assert.deepEqual([await field('efQty'), await field('efBuyPack'), await field('efBuyUnit')], ['100', '2500', '250']);
  assert.equal(await page.textContent('#efBuyHint'), '= TZS 250 per unit \u00b7 TZS 2,500 per pack of 10');
  assert.equal(await page.textContent('#efChangeHint'), 'Current: 100 units. Leave blank for no change.');
  assert.equal(await page.isVisible('#efReason'), false);
  await page.fill('#efChange', '-150');
  assert.equal(await page.textContent('#efChangeHint.warn'), 'That would go negative -- reduce the adjustment.');
  await page.fill('#efChange', '+50');
  assert.equal(await page.textContent('#efChangeHint'), '+50 \u2192 150 units after saving');
  await page.fill('#efReason', 'Recount');
  // A pack of 10 bought at 1,000 is 100 a unit.
  await page.fill('#efBuyPack', '1000');
  assert.equal(await field('efBuyUnit'), '100');
  assert.equal(await page.textContent('#efPriceHint'), '= TZS 350 per unit');
  await page.fill('#efNickname', 'Alfy');
  assert.equal(await page.textContent('#efExpiry'), inDays(400));
  await save(page);
  assert.deepEqual(writes(), [
    ['PATCH', '/pharmacies/ph-uhuru/inventory/inv-alpha-1', { buying_price: 100, discount_percent: null, min_threshold: 20,
      batch_number: 'B-inv-alpha-1', expiry_date: inDays(400), storage_location: 'Onsite', supplier_name: 'Medisel' }],
    ['POST', '/pharmacies/ph-uhuru/inventory/inv-alpha-1/adjust-stock', { delta: 50, reason: 'Recount' }],
    // The cleared online fields follow the counter.
    ['PATCH', '/pharmacies/ph-uhuru/packages/pk-alpha-strip', { pack_name: 'Strip', pack_size: 10, retail_price: 3500, online_price: 3500,
      online_pack_name: 'Strip', online_pack_size: 10, online_min_qty: null, online_discount_percent: null, available_online: true }],
    ['PUT', '/pharmacies/ph-uhuru/medicines/med-alpha/nickname', { nickname: 'Alfy' }],
    ['PATCH', '/pharmacies/ph-uhuru/packages/pk-alpha-box', { pack_size: 100, wholesale_price: 30000, wholesale_min_qty: 2,
      discount_percent: null, available_wholesale: true }],
  ]);
  assert.equal(await page.textContent('#detailBody .inv-stat'), 'In Stock170 units');
  assert.equal(await page.textContent('#invBody tr.inv-row td:nth-child(3)'), '170');

  // A failing step stops the rest and leaves what was written.
  await openEdit(page);
  await page.fill('#efChange', '5');
  rig.remote.fail('POST /pharmacies/ph-uhuru/inventory/inv-alpha-1/adjust-stock', 409, 'Stock is being counted');
  rig.remote.requests.length = 0;
  await page.click('#editSave');
  assert.equal(await toast(page, 'Stock is being counted'), 'Stock is being counted');
  assert.deepEqual(writes().map((w) => w[0] + ' ' + w[1]), ['PATCH /pharmacies/ph-uhuru/inventory/inv-alpha-1',
    'POST /pharmacies/ph-uhuru/inventory/inv-alpha-1/adjust-stock']);
  assert.equal(await page.isVisible('#editDialog'), true, 'the form stays open');
  rig.remote.unfail();
  await context.close();
});

test('which pack sells wholesale, for each starting set of packs', async () => {
  rig.remote.reset();
  const { page, context } = await openInventory(rig);
  const retail = () => pack('pk-g', { pack_name: 'Bottle', retail_price: 900, available_retail: true });
  const cases = [
    { what: 'a pack with a wholesale price but not offered is the wholesale pack: it is updated, not doubled',
      packs: [retail(), pack('pk-gw', { pack_name: 'Carton', pack_size: 24, wholesale_price: 5000 })], checked: true, price: '5500',
      want: [['PATCH', '/pharmacies/ph-uhuru/packages/pk-gw', { pack_size: 24, wholesale_price: 5500, wholesale_min_qty: null, discount_percent: null, available_wholesale: true }]] },
    { what: 'no wholesale pack and no type chosen: the retail pack sells wholesale too',
      packs: [retail()], checked: false, tick: true, price: '800', change: '0',
      want: [['PATCH', '/pharmacies/ph-uhuru/packages/pk-g', { wholesale_price: 800, wholesale_min_qty: null, discount_percent: null, available_wholesale: true }]] },
    { what: 'the retail pack\u2019s own type chosen: the same',
      packs: [retail()], checked: false, tick: true, type: 'Bottle', price: '800',
      want: [['PATCH', '/pharmacies/ph-uhuru/packages/pk-g', { wholesale_price: 800, wholesale_min_qty: null, discount_percent: null, available_wholesale: true }]] },
    { what: 'another type: a new pack that the counter does not sell',
      packs: [retail()], checked: false, tick: true, type: 'Carton', size: '12', price: '9000',
      want: [['POST', '/pharmacies/ph-uhuru/medicines/med-gamma/packages', { pack_name: 'Carton', pack_size: 12, wholesale_price: 9000,
        wholesale_min_qty: null, discount_percent: null, available_retail: false, available_wholesale: true }]] },
    { what: 'the box left unticked: nothing wholesale is written', packs: [retail()], checked: false, want: [] },
  ];
  for (const c of cases) {
    medicine('med-gamma').packages = c.packs;
    if (await page.isVisible('#detailPanel.open')) await page.keyboard.press('Escape');
    await openEdit(page, 'Gammasol');
    assert.equal(await page.isChecked('#efWholesale'), c.checked, c.what);
    assert.equal(await page.$('#efWsTypeWrap') === null || !(await page.isVisible('#efWsTypeWrap')), true, c.what);
    if (c.tick) {
      await page.check('#efWholesale');
      assert.equal(await page.isVisible('#efWsTypeWrap'), true, 'the pack type shows once the box is ticked');
    }
    if (c.type) await choose(page, 'efWsType', c.type);
    if (c.size) await page.fill('#efWsSize', c.size);
    if (c.price) await page.fill('#efWsPrice', c.price);
    if (c.change) await page.fill('#efChange', c.change);
    await save(page);
    const got = writes().filter((w) => /packages/.test(w[1]) && !(w[1] === '/pharmacies/ph-uhuru/packages/pk-g' && 'retail_price' in w[2]));
    assert.deepEqual(got, c.want, c.what);
    assert.equal(writes().filter((w) => /adjust-stock/.test(w[1])).length, 0, 'no change, or 0, adjusts nothing');
  }
  await context.close();
});

test('catalogue fields: only changes are sent, a frozen field refuses the whole save, the answer updates the panel', async () => {
  rig.remote.reset();
  medicine('med-alpha').locked_fields = ['strength'];
  const { page, context } = await openInventory(rig);
  await openDetail(page, 'Alphacetamol');
  await page.click('#detailBody [data-act="fields"]');
  await page.waitForSelector('#cfSave');
  assert.equal(await page.textContent('#fieldsTitle'), 'Edit \u00b7 Alphacetamol');
  assert.equal(await page.getAttribute('[data-field="strength"] .inv-lock', 'title'), 'Locked by Pellor');
  assert.equal(await page.$eval('#cfStrength', (i) => getComputedStyle(i).pointerEvents), 'none');
  // Manufacturers sorted by name whatever their case.
  await page.click('#cfCompany + .pk-select-btn');
  assert.deepEqual(await page.$$eval('.pk-select-panel .pk-select-opt', (b) => b.map((x) => x.textContent)), ['\u2014 none \u2014', 'Acme Labs', 'bongo pharma', 'Cipla']);
  await page.locator('.pk-select-panel .pk-select-opt', { hasText: 'Cipla' }).click();
  await page.evaluate(() => { document.getElementById('cfStrength').value = '650 mg'; });
  await page.fill('#cfVolume', ' 100 ml ');
  rig.remote.requests.length = 0;
  await page.click('#cfSave');
  assert.equal(await page.textContent('#cfError'), 'Locked by Pellor: Strength. Undo those to save the rest.');
  assert.deepEqual(writes(), []);
  await page.evaluate(() => { document.getElementById('cfStrength').value = '500 mg'; });
  await page.click('#cfSave');
  await toast(page, 'Saved \u2014 Pellor will review it.');
  assert.deepEqual(writes(), [['PATCH', '/medicines/med-alpha/fields', { volume: '100 ml', company_id: 'co-c' }]]);
  assert.equal(await page.isVisible('#fieldsDialog'), false);
  assert.deepEqual(await page.$$eval('#detailBody .inv-tags .stk-pill', (t) => t.map((x) => x.textContent)), ['Medicine', '500 mg', 'Tablet', '100 ml', 'Over-the-Counter']);
  assert.equal(await page.textContent('#detailBody .inv-fact'), 'ManufacturerCipla');

  // Nothing changed: the dialog just closes.
  await page.click('#detailBody [data-act="fields"]');
  await page.waitForSelector('#cfSave');
  rig.remote.requests.length = 0;
  await page.click('#cfSave');
  await page.waitForFunction(() => !document.getElementById('fieldsDialog').classList.contains('open'));
  assert.deepEqual(writes(), []);
  await context.close();
});

test('photos: the limit of five, a locked photo, adding through the crop stage as JPEG, deleting', async () => {
  rig.remote.reset();
  const { page, context } = await openInventory(rig);
  const png = Buffer.from(await page.evaluate(() => {
    const c = document.createElement('canvas');
    c.width = 120;
    c.height = 80;
    const x = c.getContext('2d');
    x.fillStyle = '#1f4842';
    x.fillRect(0, 0, 120, 80);
    return c.toDataURL('image/png').split(',')[1];
  }), 'base64');
  const url = 'data:image/png;base64,' + png.toString('base64');
  medicine('med-beta').images = [0, 1, 2, 3].map((i) => ({ id: 'img-' + i, image_url: url, sort_order: 3 - i, is_locked: i === 3 }));
  await openDetail(page, 'Betamine');
  assert.equal(await page.textContent('#detailBody [data-act="photos"]'), 'Manage photos (4)');
  await page.click('#detailBody [data-act="photos"]');
  const tiles = () => page.$$eval('#photoBody .inv-tile', (t) => t.map((x) => (x.dataset.photo || 'add') + (x.classList.contains('locked') ? ' locked' : '') +
    (x.querySelector('.inv-badge:not(.lock)') ? ' main' : '')));
  // Ordered by sort_order: the locked one first.
  assert.deepEqual(await tiles(), ['img-3 locked main', 'img-2', 'img-1', 'img-0', 'add']);
  assert.equal(await page.textContent('#photoBody .inv-muted'), '4 of 5 photos');
  await page.click('#photoBody [data-photo="img-3"]');
  assert.equal(await toast(page, 'An Pellor admin marked this photo as final.'), 'An Pellor admin marked this photo as final.');

  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#photoBody [data-photo-add]')]);
  await chooser.setFiles({ name: 'shelf.png', mimeType: 'image/png', buffer: png });
  await page.waitForSelector('#cropFrame');
  rig.remote.requests.length = 0;
  await page.click('[data-crop="apply"]');
  await toast(page, 'Photo saved \u2014 Pellor will review it.');
  const upload = await seen((r) => r.method === 'POST' && r.path !== '/auth/refresh');
  assert.equal(upload.path, '/medicines/med-beta/images');
  assert.deepEqual([upload.body.files.file.filename, upload.body.files.file.type], ['photo.jpg', 'image/jpeg']);
  const five = await tiles();
  assert.deepEqual([five.length, five.includes('add')], [5, false], 'five photos: no Add tile');
  assert.equal(await page.textContent('#photoBody .inv-muted'), '5 of 5 photos');
  assert.match(await page.textContent('#detailBody [data-act="photos"]'), /\(5\)$/);

  // Crop & rotate an existing photo, then delete one.
  await page.click('#photoBody [data-photo="img-2"]');
  await page.click('#photoSheet [data-sheet="crop"]');
  await page.waitForSelector('#cropFrame');
  await page.click('[data-crop="rotate"]');
  // The turned picture is made and laid out a moment later: "Use full" sends the one shown then.
  await page.waitForSelector('#cropArea img[src^="data:image/jpeg"]');
  rig.remote.requests.length = 0;
  await page.click('[data-crop="full"]');
  const edit = await seen((r) => r.method === 'POST' && r.path !== '/auth/refresh');
  await page.waitForSelector('#photoBody .inv-photo-grid');
  assert.deepEqual([edit.path, edit.body.fields.action], ['/medicines/med-beta/images/img-2/edit', 'crop']);

  await page.click('#photoBody [data-photo="img-1"]');
  await page.click('#photoSheet [data-sheet="delete"]');
  assert.equal(await page.textContent('#confirmDialog.open h3'), 'Delete this photo?');
  await page.click('#confirmDelete');
  await toast(page, 'Photo deleted.');
  assert.equal(rig.remote.requests.some((r) => r.method === 'DELETE' && r.path === '/medicines/med-beta/images/img-1'), true);
  assert.equal(await page.textContent('#photoBody .inv-muted'), '4 of 5 photos');
  assert.deepEqual(rig.pageErrors(page), []);
  await context.close();
});

test('labels, verification and online visibility', async () => {
  rig.remote.reset();
  const { page, context } = await openInventory(rig);
  await openDetail(page, 'Deltazine');
  await page.click('#detailBody [data-act="label"]');
  await page.click('#labelSend');
  assert.equal(await toast(page, 'Pick a preset or type a label.'), 'Pick a preset or type a label.');
  await page.click('#labelPresets [data-preset="Clearance"]');
  await page.fill('#labelText', 'Two for one');
  assert.equal(await page.$('#labelPresets .on'), null, 'typing clears the preset');
  await page.click('#labelPresets [data-preset="Hot Sale"]');
  assert.equal(await page.inputValue('#labelText'), '', 'a preset empties the field');
  rig.remote.requests.length = 0;
  await page.click('#labelSend');
  await toast(page, 'Label submitted for approval');
  await page.waitForFunction(() => /Hot Sale \(pending\)/.test(document.getElementById('detailBody').textContent));
  assert.deepEqual(writes(), [['POST', '/pharmacies/ph-uhuru/inventory/inv-delta-1/label-requests', { label_text: 'Hot Sale' }]]);

  await page.click('#detailBody [data-act="verify"]');
  await page.click('#verifySend');
  await toast(page, 'Verification request sent to Pellor');
  await page.waitForFunction(() => /Pending Pellor review/.test(document.getElementById('detailBody').textContent));
  assert.equal(await page.$('#detailBody [data-act="verify"]'), null, 'no second request while one is pending');

  rig.remote.requests.length = 0;
  await page.click('#detailBody [data-act="visibility"]');
  await toast(page, 'Hidden from customers online');
  assert.deepEqual(writes(), [['PATCH', '/pharmacies/ph-uhuru/inventory/inv-delta-1/visibility', { is_visible_online: false }]]);
  assert.equal(await page.textContent('#detailBody [data-act="visibility"]'), 'Hidden from customers');
  await context.close();
});
