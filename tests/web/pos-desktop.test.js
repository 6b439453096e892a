'use strict';
// The counter in desktop mode (the fake shell) against the remote-service
// double: the batch mirror as the fallback of the product list and of the
// search, the mirror lowered by every sale, receipts kept on the computer,
// and a sale queued offline whose receipt is saved again once it is sent.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');
const { posFixture, openPos, addItem, toast, toPayment } = require('./pos-page');
const { WAIT_BOUND_MS } = require('./support/waits');

let rig;
before(async () => { rig = await startRig({ fixture: posFixture() }); });
after(() => rig.close());

const MIRROR = [
  { inventory_id: 'inv-alpha-1', medicine_id: 'med-alpha', brand_name: 'Alphacet', generic_name: 'Alphacetine', strength: '10 mg',
    dosage_form: 'tablet', quantity: 50, expiry_date: '2027-06-30', price_retail: 1000 },
  { inventory_id: 'inv-beta-1', medicine_id: 'med-beta', brand_name: 'Betadol', generic_name: 'Betadoline', strength: '10 mg',
    dosage_form: 'tablet', quantity: 12, expiry_date: '2027-01-31', price_retail: 500 },
  { inventory_id: 'inv-empty-1', medicine_id: 'med-empty', brand_name: 'Emptyx', generic_name: null, strength: null,
    dosage_form: 'tablet', quantity: 0, expiry_date: null, price_retail: 700 },
];

const shellState = (page) => page.evaluate(() => window.__fakeShell.state);
const shellCalls = (page, cmd) => page.evaluate((c) => window.__fakeShell.allCalls().filter((x) => x.cmd === c), cmd);

async function sendQueue(page, done) {
  const end = Date.now() + WAIT_BOUND_MS;
  while (!(await done())) {
    if (Date.now() > end) throw new Error('the queue did not send');
    await page.evaluate(() => PellorQueue.flush());
    await new Promise((r) => setTimeout(r, 100));
  }
}

async function savedRows(page) {
  await page.click('#savedBtn');
  await page.waitForFunction(() => !/Loading/.test(document.getElementById('savedBody').textContent));
  return page.evaluate(() => [...document.querySelectorAll('#savedBody .pos-saved-row')].map((r) => ({
    ref: r.querySelector('.pos-name').textContent, sub: r.querySelector('.pos-sub').textContent,
    total: r.querySelector('.pos-price').textContent, disabled: r.disabled,
  })));
}

test('offline from the start: the mirror lists and searches, a mirror row is sold and queued, its receipt follows the sale', async () => {
  rig.remote.reset();
  await rig.remote.down();
  const { page, context } = await openPos(rig, { shell: { seed: { pos: { 'ph-uhuru': MIRROR } } } });
  // The list's rows are laid out only when the browser next draws (their
  // content-visibility); until then their innerText reads empty.
  const rows = await (await page.waitForFunction(() => {
    const texts = [...document.querySelectorAll('#posProducts .pos-row')].map((r) => r.innerText.replace(/\s+/g, ' ').trim());
    return texts.every(Boolean) && texts;
  })).jsonValue();
  assert.deepEqual(rows, [
    'Alphacet Alphacetine · 10 mg TZS 1,000 50 in stock Exp Jun 30, 2027',
    'Betadol Betadoline · 10 mg TZS 500 12 in stock Exp Jan 31, 2027',
    'Emptyx TZS 700 Out of stock',
  ]);
  assert.equal(await page.locator('#posProducts .pos-img').count(), 0, 'mirror rows have no pictures');
  assert.deepEqual(await page.locator('#posPills .pos-pill').allTextContents(), ['All']);

  await page.fill('#posSearch', 'zzz');
  await page.waitForSelector('#posProducts .pos-empty');
  assert.equal(await page.textContent('#posProducts .pos-empty'),
    'No saved matches for "zzz" — connect to the internet to search everything.');
  const searches = await shellCalls(page, 'search_pos_inventory');
  assert.deepEqual(searches[searches.length - 1].args, { pharmacyId: 'ph-uhuru', query: 'zzz' });
  await page.fill('#posSearch', '  beta ');
  await page.waitForSelector('#posProducts .pos-row');
  assert.deepEqual(await page.locator('#posProducts .pos-name').allTextContents(), ['Betadol']);

  assert.deepEqual(await savedRows(page), []);
  assert.equal(await page.textContent('#savedBody'), 'No receipts saved on this computer yet.');
  await page.keyboard.press('Escape');

  await addItem(page, 'Betadol', 3);
  await toPayment(page, 'cash');
  await page.fill('#cashReceived', '2000');
  await page.click('#chargeBtn');
  assert.equal(await toast(page, 'Sale to Walk-in Customer saved offline \u2014 will sync automatically once you\'re back online.'), 'Sale to Walk-in Customer saved offline \u2014 will sync automatically once you\'re back online.');
  await page.waitForSelector('#receiptDialog.open .pos-notice');
  await page.keyboard.press('Escape');

  // The sale lowers the mirror and keeps its receipt, each in a call of its own.
  await page.waitForFunction(() => window.__fakeShell.state.pos['ph-uhuru'][1].quantity === 9 &&
    Object.keys(window.__fakeShell.state.receipts).length > 0);
  let st = await shellState(page);
  const ids = Object.keys(st.receipts);
  assert.equal(ids.length, 1);
  const localId = ids[0];
  assert.match(localId, /^local-/);
  assert.equal(st.receipts[localId].sale_id, null);
  const queued = JSON.parse(st.receipts[localId].payload_json);
  assert.equal(queued.reference, 'Pending sync');
  assert.deepEqual({ paid: queued.paidAmount, change: queued.changeGiven, total: queued.total, customer: queued.customer },
    { paid: 2000, change: 500, total: 1500, customer: 'Guest' });
  assert.deepEqual(queued.items, [{ name: 'Betadol', qty: 3, unitPrice: 500, total: 1500 }]);
  assert.deepEqual(await savedRows(page), [{ ref: 'Pending sync', sub: 'Guest · ' + queued.date, total: 'TZS 1,500', disabled: false }]);
  await page.keyboard.press('Escape');

  // The service is back: the queue sends the sale once, and the stored
  // receipt is saved again under the same id with the real sale.
  await rig.remote.up();
  await sendQueue(page, async () => {
    const s = await shellState(page);
    return s.receipts[localId] && s.receipts[localId].sale_id !== null;
  });
  assert.equal(rig.remote.state.pos.sales.length, 1);
  const sale = rig.remote.state.pos.sales[0];
  assert.equal(rig.remote.state.pos.batches.find((b) => b.id === 'inv-beta-1').quantity, 9);
  st = await shellState(page);
  assert.deepEqual(Object.keys(st.receipts), [localId]);
  assert.equal(st.receipts[localId].sale_id, sale.id);
  assert.equal(JSON.parse(st.receipts[localId].payload_json).reference, 'POS-00001');
  const after = await savedRows(page);
  assert.equal(after[0].ref, 'POS-00001');
  await page.click('#savedBody .pos-saved-row');
  await page.waitForSelector('#receiptDialog.open');
  assert.equal(await page.locator('#receiptBody .pos-notice').count(), 0);
  assert.match(await page.textContent('#receiptBody'), /POS-00001/);
  await context.close();
});

test('online: the mirror is rebuilt from the service, a live sale lowers it and is stored with its id; an unreadable receipt stays closed', async () => {
  rig.remote.reset();
  const { page, context } = await openPos(rig, { shell: { seed: { receipts: {
    broken: { id: 'broken', pharmacy_id: 'ph-uhuru', sale_id: 's-1', payload_json: 'not json', created_at: '2026-01-01T00:00:00Z', _n: 1 },
  } } } });
  // The list's own rebuild of the mirror, then the start-up schedule's a few
  // seconds in: a rebuild that read the batches before the sale and saves
  // after it would put back the stock the sale took.
  await page.waitForFunction(() => window.__fakeShell.allCalls().filter((c) => c.cmd === 'save_pos_inventory').length >= 2 &&
    (window.__fakeShell.state.pos['ph-uhuru'] || []).length > 0);
  let st = await shellState(page);
  const mirrored = Object.fromEntries(st.pos['ph-uhuru'].map((r) => [r.inventory_id, r.quantity]));
  assert.equal(mirrored['inv-alpha-1'], 50);
  assert.equal(mirrored['inv-twin-2'], 20);

  await addItem(page, 'Alphacet', 4);
  await toPayment(page, 'mobile_money');
  await page.click('#chargeBtn');
  assert.equal(await toast(page, 'Sold 4 items to Walk-in Customer · TZS 4,000 via Mobile Money'), 'Sold 4 items to Walk-in Customer · TZS 4,000 via Mobile Money');
  await page.waitForFunction(() => window.__fakeShell.state.pos['ph-uhuru'].find((r) => r.inventory_id === 'inv-alpha-1').quantity === 46);
  const applied = await shellCalls(page, 'apply_local_sale_to_pos_inventory');
  assert.deepEqual(applied.map((c) => c.args), [{ pharmacyId: 'ph-uhuru', items: [{ inventory_id: 'inv-alpha-1', quantity: 4 }] }]);
  const sale = rig.remote.state.pos.sales[0];
  await page.waitForFunction((id) => !!window.__fakeShell.state.receipts[id], sale.id);
  st = await shellState(page);
  assert.equal(st.receipts[sale.id].sale_id, sale.id);
  const payload = JSON.parse(st.receipts[sale.id].payload_json);
  assert.deepEqual(Object.keys(payload), ['headline', 'description', 'reference', 'date', 'customer', 'items', 'subtotal', 'discount',
    'total', 'method', 'paidAmount', 'changeGiven', 'pharmacy']);
  assert.deepEqual({ ref: payload.reference, method: payload.method, paid: payload.paidAmount, change: payload.changeGiven, pharmacy: payload.pharmacy },
    { ref: 'POS-00001', method: 'Mobile Money', paid: 4000, change: 0, pharmacy: { name: 'Uhuru Pharmacy', address: 'Dar es Salaam, Ilala' } });
  await page.keyboard.press('Escape');

  const rows = await savedRows(page);
  assert.deepEqual(rows.map((r) => [r.ref, r.total, r.disabled]), [['POS-00001', 'TZS 4,000', false], ['broken', '', true]]);
  await page.locator('#savedBody .pos-saved-row', { hasText: 'broken' }).click({ force: true });
  assert.equal(await page.locator('#receiptDialog.open').count(), 0);
  await page.keyboard.press('Escape');

  // Offline with the summary answered from its saved copy: browse cards
  // show, and one whose lookup was never saved takes its batch from the mirror.
  await rig.remote.down();
  await page.reload();
  await page.waitForSelector('#posProducts .pos-row');
  assert.ok((await page.locator('#posProducts .pos-name').allTextContents()).includes('Gammazole'));
  await page.locator('#posProducts .pos-row', { hasText: 'Gammazole' }).click();
  await page.waitForSelector('#qtyDialog.open');
  assert.equal(await page.textContent('#qtyStock'), '100 in stock');
  await rig.remote.up();
  await context.close();
});

test('known offline: a search saved while online still answers as the service did; one never saved comes from the mirror', async () => {
  rig.remote.reset();
  const { page, context } = await openPos(rig, { shell: {} });
  await page.waitForFunction(() => (window.__fakeShell.state.pos['ph-uhuru'] || []).length > 0);
  // The service's rows carry a picture box; the mirror's never do.
  const showing = (want) => page.waitForFunction((w) => JSON.stringify([...document.querySelectorAll('#posProducts .pos-row')].map((r) =>
    (r.querySelector('.pos-img') ? 'service: ' : 'mirror: ') + r.querySelector('.pos-name').textContent)) === JSON.stringify(w), want);
  await page.fill('#posSearch', 'alpha');
  await showing(['service: Alphacet']);

  await rig.remote.down();
  await page.fill('#posSearch', 'zzz');
  await page.waitForSelector('#posProducts .pos-empty');
  assert.equal(await page.textContent('#posProducts .pos-empty'),
    'No saved matches for "zzz" — connect to the internet to search everything.');
  await page.fill('#posSearch', 'alpha');
  await showing(['service: Alphacet']);
  await page.fill('#posSearch', 'beta');
  await showing(['mirror: Betadol']);
  await rig.remote.up();
  await context.close();
});

test('a program stopped between the queued sale and its receipt: the next start makes the receipt from the kept write, and it follows the sale', async () => {
  rig.remote.reset();
  await rig.remote.down();
  const { page, context } = await openPos(rig, { shell: { seed: { pos: { 'ph-uhuru': MIRROR } } } });
  await addItem(page, 'Alphacet', 2);
  await toPayment(page, 'cash');
  await page.fill('#cashReceived', '2000');
  await page.click('#chargeBtn');
  await page.waitForSelector('#receiptDialog.open .pos-notice');
  await page.waitForFunction(() => Object.keys(window.__fakeShell.state.receipts).length === 1);
  const [localId] = Object.keys((await shellState(page)).receipts);
  const made = JSON.parse((await shellState(page)).receipts[localId].payload_json);

  // Another computer's sale, taken in by this one as the Pharmacy Server:
  // its receipt is that computer's.
  assert.equal((await page.evaluate(() => PellorQueue.importRecord({ idempotencyKey: 'peer-1', method: 'POST',
    path: '/pharmacies/ph-uhuru/pos/sales', body: {}, entityKind: 'pos_sale', lanOrigin: 'pc-peer', createdAt: new Date().toISOString(),
    optimisticResponse: { id: 'local-peer-1', items: [], total: 500, _pending: true } }))), true);
  // The receipt never reached the store; the queued write did.
  await page.evaluate((id) => {
    delete window.__fakeShell.state.receipts[id];
    const kept = JSON.parse(sessionStorage.getItem('__fakeShellState'));
    delete kept.receipts[id];
    sessionStorage.setItem('__fakeShellState', JSON.stringify(kept));
  }, localId);
  await page.reload();
  await page.waitForFunction((id) => !!window.__fakeShell.state.receipts[id], localId);
  let st = await shellState(page);
  assert.deepEqual(Object.keys(st.receipts), [localId]);
  assert.equal(st.receipts[localId].sale_id, null);
  const remade = JSON.parse(st.receipts[localId].payload_json);
  assert.deepEqual([remade.reference, remade.items, remade.total, remade.paidAmount, remade.customer],
    ['Pending sync', made.items, made.total, made.paidAmount, made.customer]);

  await rig.remote.up();
  await sendQueue(page, async () => {
    const s = await shellState(page);
    return s.receipts[localId] && s.receipts[localId].sale_id !== null;
  });
  assert.equal(rig.remote.state.pos.sales.length, 1, 'booked once');
  st = await shellState(page);
  assert.equal(st.receipts[localId].sale_id, rig.remote.state.pos.sales[0].id);
  assert.equal(JSON.parse(st.receipts[localId].payload_json).reference, 'POS-00001');
  await context.close();
});

test('a sale handed to the Pharmacy Server: its receipt takes the answer the host kept once the host has sent it, and stays pending until then', async () => {
  rig.remote.reset();
  await rig.remote.down();
  const { page, context } = await openPos(rig, { shell: { seed: { pos: { 'ph-uhuru': MIRROR } } } });
  await page.waitForFunction(() => window.PellorLan && typeof PellorLan.handedMine === 'function');
  await addItem(page, 'Alphacet', 2);
  await toPayment(page, 'cash');
  await page.fill('#cashReceived', '2000');
  await page.click('#chargeBtn');
  await page.waitForSelector('#receiptDialog.open .pos-notice');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => Object.keys(window.__fakeShell.state.receipts).length === 1);
  const [localId] = Object.keys((await shellState(page)).receipts);
  // The write leaves this computer for the host, which reports what it made of it.
  const key = await page.evaluate(async () => {
    const [rec] = await PellorQueue.list();
    await PellorQueue.discard(rec.id);
    window.__handed = rec;
    window.__answers = {};
    window.__asked = [];
    PellorLan.handedMine = async () => [Object.assign({}, window.__handed, { status: window.__hostStatus })];
    PellorLan.answerOf = async (k) => { window.__asked.push(k); return window.__answers[k] || null; };
    return rec.idempotencyKey;
  });
  const answer = { id: 'sale-42', invoice_number: 'POS-00042', payment_method: 'cash', cash_received: 2000, change_given: 0,
    subtotal: 2000, discount_amount: 0, total: 2000, sold_at: new Date().toISOString(),
    items: [{ medicine_name: 'Alphacet', quantity: 2, unit_price: 1000, discount_percent: 0 }] };
  const cases = [
    // Taken in, not yet sent: nothing to ask.
    { status: 'imported', answers: {}, asked: [], ref: 'Pending sync', saleId: null },
    // Sent by a host that keeps no answers.
    { status: 'synced', answers: {}, asked: [key], ref: 'Pending sync', saleId: null },
    { status: 'synced', answers: { [key]: answer }, asked: [key], ref: 'POS-00042', saleId: 'sale-42' },
  ];
  for (const c of cases) {
    await page.evaluate((c) => { window.__hostStatus = c.status; window.__answers = c.answers; window.__asked = []; }, c);
    const rows = await savedRows(page);
    await page.keyboard.press('Escape');
    const st = await shellState(page);
    assert.deepEqual([rows.map((r) => r.ref), st.receipts[localId].sale_id, await page.evaluate(() => window.__asked)],
      [[c.ref], c.saleId, c.asked], c.status + ' ' + Object.keys(c.answers).length);
  }
  const kept = JSON.parse((await shellState(page)).receipts[localId].payload_json);
  assert.deepEqual([kept.total, kept.items.map((i) => [i.name, i.qty])], [2000, [['Alphacet', 2]]]);
  await context.close();
});
