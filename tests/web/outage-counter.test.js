'use strict';
// The counter through real outages, against the remote-service double: a
// service that accepts and never answers, gateway answers, browse cards
// sold from the batch mirror, and a cashier without the counter's right.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');
const { posFixture, openPos, addItem, toast, toPayment } = require('./pos-page');
const { P, QUEUED, until } = require('./outage-page');

let rig;
before(async () => { rig = await startRig({ fixture: posFixture() }); });
after(() => rig.close());

const BOUND_MS = 8000;

const salesWith = (key) => rig.remote.state.pos.sales.filter((s) => s.idempotency_key === key);
const saleKeys = () => rig.remote.requestsTo('POST', P + '/pos/sales').map((r) => r.headers['idempotency-key']);

// Pays in exact cash; answers the time the charge took, from the click to the toast.
async function charge(page) {
  await toPayment(page, 'cash');
  await page.click('#exactPill');
  const t = Date.now();
  await page.click('#chargeBtn');
  await toast(page, QUEUED);
  return Date.now() - t;
}

async function searchNames(page, term) {
  await page.fill('#posSearch', term);
  await page.waitForFunction((t) => {
    const names = [...document.querySelectorAll('#posProducts .pos-name')].map((n) => n.textContent.toLowerCase());
    return names.length && names.every((n) => n.includes(t));
  }, term);
  return page.locator('#posProducts .pos-name').allTextContents();
}

test('desktop: a service that never answers costs one bound; then searches and sales go to the mirror and the queue at once', async () => {
  rig.remote.reset();
  const { context, page } = await openPos(rig, { shell: true });
  await page.waitForFunction(() => (window.__fakeShell.state.pos['ph-uhuru'] || []).length > 0);
  rig.remote.hang();

  let t = Date.now();
  assert.deepEqual(await searchNames(page, 'beta'), ['Betadol']);
  const first = Date.now() - t;
  assert.ok(first < BOUND_MS + 2500, `the first search fell back to the mirror in ${first} ms`);
  assert.equal(await page.locator('#posProducts .pos-img').count(), 0, 'mirror rows');

  const looked = rig.remote.requestsTo('GET', P + '/pos/lookup/search').length;
  t = Date.now();
  assert.deepEqual(await searchNames(page, 'alpha'), ['Alphacet']);
  assert.ok(Date.now() - t < BOUND_MS / 2, 'the next search answers from the mirror without waiting');
  await addItem(page, 'Alphacet', 2);
  assert.ok(await charge(page) < BOUND_MS / 2, 'the sale is queued without waiting');
  assert.equal(rig.remote.requestsTo('GET', P + '/pos/lookup/search').length, looked, 'nothing more was asked of the service');
  assert.equal(rig.remote.requestsTo('POST', P + '/pos/sales').length, 0);
  await page.keyboard.press('Escape');

  // It answers again: the probe finds it and the queue sends the sale once.
  rig.remote.unhang();
  const key = await page.evaluate(async () => (await PellorQueue.list())[0].idempotencyKey);
  await until(() => salesWith(key).length === 1, 'the sale at the service');
  await page.waitForFunction(() => window.__pellorCloudDownAt === 0);
  assert.equal(salesWith(key).length, 1);
  await context.close();
});

test('browser: a sale to a service that never answers is queued within the bound, with the key of its first try', async () => {
  rig.remote.reset();
  const { context, page } = await openPos(rig);
  await addItem(page, 'Betadol', 1);
  rig.remote.hang('POST ' + P + '/pos/sales');
  const took = await charge(page);
  assert.ok(took >= BOUND_MS - 500 && took < BOUND_MS + 2500, `queued after ${took} ms`);

  rig.remote.unhang();
  const [first] = saleKeys();
  await until(async () => {
    await page.evaluate(() => PellorQueue.flush());
    return salesWith(first).length === 1;
  }, 'the queued sale at the service');
  assert.ok(saleKeys().every((k) => k === first), 'every try carried one key');
  assert.equal(rig.remote.state.pos.sales.length, 1);
  await context.close();
});

test('502, 503 and 504 are no answer: the sale is queued, reads come from the saved copy under the banner, all go once it is back', async () => {
  rig.remote.reset();
  const { context, page } = await openPos(rig, { shell: true });
  // Under gateway errors the tapped product's batch comes from the mirror.
  await page.waitForFunction(() => (window.__fakeShell.state.pos['ph-uhuru'] || []).length > 0);
  const banner = () => page.evaluate(() => document.getElementById('pelkOfflineBanner').classList.contains('show'));
  const keys = [];
  for (const status of [502, 503, 504]) {
    await page.waitForFunction(() => window.__pellorCloudDownAt === 0);
    rig.remote.fail(undefined, status, 'Bad gateway');
    if (status === 502) {
      await addItem(page, 'Betadol', 1);
      await charge(page);
      await page.keyboard.press('Escape');
    } else {
      // The same write the counter sends, made straight through the client.
      const sale = await page.evaluate((p) => Pellor.request(p + '/pos/sales', {
        method: 'POST', body: { payment_method: 'cash', cash_received: 500, items: [{ inventory_id: 'inv-beta-1', quantity: 1 }] },
        queueableOffline: true, entityKind: 'pos_sale', describe: 'POS sale', optimisticResponse: { _pending: true },
      }), P);
      assert.deepEqual(sale, { _pending: true }, status + ': queued');
    }
    const read = await page.evaluate((p) => Pellor.get(p + '/inventory/summary').then((r) => r.length), P);
    assert.ok(read > 0, status + ': the summary from its saved copy');
    assert.equal(await banner(), true, status + ': under the banner');
    keys.push(await page.evaluate(async () => (await PellorQueue.list()).at(-1).idempotencyKey));
    rig.remote.unfail();
  }
  await until(() => keys.every((k) => salesWith(k).length === 1), 'the three sales at the service');

  // In a browser too.
  const web = await openPos(rig);
  await addItem(web.page, 'Alphacet', 1);
  rig.remote.fail('POST ' + P + '/pos/sales', 503);
  await charge(web.page);
  rig.remote.unfail();
  await context.close();
  await web.context.close();
});

test('desktop offline: a browse card takes its batch from the mirror; one with no batch there cannot be added', async () => {
  rig.remote.reset();
  const { context, page } = await openPos(rig, { shell: true });
  await page.waitForFunction(() => (window.__fakeShell.state.pos['ph-uhuru'] || []).length > 0);
  assert.equal(await page.locator('#posProducts .pos-img').count() > 0, true, 'the browse cards');
  await rig.remote.down();
  try {
    await page.locator('#posProducts .pos-row', { hasText: 'Twinbatch' }).click();
    await page.waitForSelector('#qtyDialog.open');
    assert.equal(await page.textContent('#qtyName'), 'Twinbatch');
    assert.equal(await page.textContent('#qtyStock'), '3 in stock', 'the batch to sell first');
    await page.click('#qtyAdd');
    await page.waitForFunction(() => document.querySelectorAll('#cartList .pos-line').length === 1);
    await charge(page);
    const [sale] = await page.evaluate(() => PellorQueue.list());
    assert.deepEqual(sale.body.items.map((i) => [i.inventory_id, i.quantity]), [['inv-twin-1', 1]]);
    await page.keyboard.press('Escape');

    await page.evaluate(() => {
      const s = window.__fakeShell.state;
      s.pos['ph-uhuru'] = s.pos['ph-uhuru'].filter((r) => r.brand_name !== 'Gammazole');
    });
    await page.locator('#posProducts .pos-row', { hasText: 'Gammazole' }).click();
    const gone = 'Could not find available stock for this item.';
    assert.equal(await toast(page, gone), gone);
  } finally {
    await rig.remote.up();
  }
  await context.close();
});

test('a member without the counter\'s right sees the no-access card and the page loads nothing behind it', async () => {
  rig.remote.reset();
  rig.remote.state.memberships.find((m) => m.user_id === 'u-cashier-1').permissions = [];
  const { context, page } = await openPos(rig, { user: 'u-cashier-1', waitList: false });
  await page.waitForSelector('#pelkNoAccess');
  // The app-wide warm-up reads the summary once the page has loaded; the quiet after it gives any read of the page's own its time.
  await until(() => rig.remote.requestsTo('GET', P + '/inventory/summary').length > 0, 'the warm-up\'s read of the summary');
  await page.waitForLoadState('networkidle');
  // The product list, its pills and the pharmacy's name for receipts were never loaded.
  assert.equal(await page.textContent('#posProducts'), 'Loading your inventory…');
  assert.equal(await page.locator('#posPills .pos-pill').count(), 0);
  assert.equal(rig.remote.requestsTo('GET', P + '/inventory/summary').length, 1, 'the read-cache warm-up alone');
  await context.close();
});
