'use strict';
// The stock take page in desktop mode (the fake shell) with the service
// gone: counts saved offline and still on the mirrored sheet after a reload,
// the sheet applied offline, a count started offline standing as the open
// count, and every one of those writes reaching the service once, in order,
// when it is back.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');
const { openLines, openSheet, oldSheet, stocktakeFixture, setSheets, openStocktake, openRow, sheetRows, typeCount, toast } = require('./stocktake-page');
const { WAIT_BOUND_MS, untilInPage } = require('./support/waits');

let rig;
before(async () => { rig = await startRig({ fixture: stocktakeFixture() }); });
after(() => rig.close());

const mirrored = (page, path) => page.waitForFunction((p) => !!window.__fakeShell.state.cache['u-owner-1|' + p], path);
const queued = (page) => page.evaluate(() => PellorQueue.list().then((l) => l.map((r) => [r.status, r.entityKind, r.describe])));

async function sendQueue(page, done) {
  const end = Date.now() + WAIT_BOUND_MS;
  while (!done()) {
    if (Date.now() > end) throw new Error('the queue did not send');
    await page.evaluate(() => PellorQueue.flush());
    await new Promise((r) => setTimeout(r, 100));
  }
}

test('offline: counts kept on the mirrored sheet, the sheet applied, a PENDING count as the open one; all sent once, in order, when back', async (t) => {
  rig.remote.reset();
  setSheets(rig, [openSheet(openLines().slice(0, 3)), oldSheet()]);
  const { page, context } = await openStocktake(rig, { shell: true });
  t.after(() => rig.remote.up());
  await openRow(page, 'STK-0103');
  await mirrored(page, '/pharmacies/ph-uhuru/stocktake/st-open');
  await mirrored(page, '/pharmacies/mine');

  await rig.remote.down();
  await typeCount(page, 'ln-alfa', '97');
  await typeCount(page, 'ln-beta', '8');
  await typeCount(page, 'ln-delta', '50');
  await page.click('#saveBtn');
  const savedOffline = "3 counts saved offline \u2014 will sync automatically once you're back online.";
  assert.equal(await toast(page, savedOffline), savedOffline);
  assert.deepEqual(await queued(page), [['pending', 'stocktake_submit', '3 stocktake counts for STK-0103']]);

  await page.reload();
  await page.evaluate(() => window.__stocktakeReady);
  assert.deepEqual(await page.evaluate(() => ['figOpen', 'figLeft', 'figNet'].map((id) => document.getElementById(id).textContent)),
    ['STK-0103', '0', '0'], 'the list counts the waiting counts too');
  await openRow(page, 'STK-0103');
  assert.deepEqual((await sheetRows(page)).map((r) => [r[3], r[4]]), [['8', '+3'], ['97', '-3'], ['50', '0']]);

  await page.waitForFunction(() => !document.getElementById('applyBtn').disabled);
  await page.click('#applyBtn');
  await page.click('#applyConfirm');
  const appliedOffline = 'STK-0103 saved offline \u2014 stock will adjust once it syncs.';
  assert.equal(await toast(page, appliedOffline), appliedOffline);
  assert.equal(await page.textContent('#sheetPill'), 'Completed');
  await page.waitForFunction(() => document.getElementById('countBtn').textContent === 'Start a count');

  // A count started offline is the open count; the top button opens it instead of starting another.
  await page.click('#sheetClose');
  await page.click('#countBtn');
  await page.click('#startConfirm');
  assert.equal(await toast(page, 'Count PENDING started'), 'Count PENDING started');
  await page.waitForFunction(() => document.getElementById('sheetRef').textContent === 'PENDING');
  assert.equal(await page.textContent('#sheetBody'), 'This count has no lines \u2014 there was no active inventory when it was started.');
  await page.click('#sheetClose');
  assert.equal(await page.textContent('#figOpen'), 'PENDING');
  assert.equal(await page.textContent('#countBtn'), 'Resume count');
  await page.click('#countBtn');
  await page.waitForSelector('#sheet.open');
  assert.equal(await page.textContent('#sheetRef'), 'PENDING');
  assert.equal(await page.isVisible('#startDialog'), false);
  assert.deepEqual(await queued(page), [['pending', 'stocktake_submit', '3 stocktake counts for STK-0103'],
    ['pending', 'stocktake_apply', 'Apply stocktake STK-0103'], ['pending', 'stocktake_start', 'Stocktake started']]);

  await rig.remote.up();
  const sheets = () => rig.remote.state.stocktake.sheets;
  await sendQueue(page, () => sheets().length === 3);
  await untilInPage(page, () => PellorQueue.pendingCount().then((n) => n === 0), null, 'the queue to drain');
  const writes = rig.remote.requests.filter((r) => r.method === 'POST' && r.path.includes('/stocktake'));
  assert.deepEqual(writes.map((r) => r.path), ['/pharmacies/ph-uhuru/stocktake/st-open/submit', '/pharmacies/ph-uhuru/stocktake/st-open/apply',
    '/pharmacies/ph-uhuru/stocktake']);
  assert.deepEqual(writes[2].body, {}, 'the whole store');
  assert.deepEqual(['inv-alpha-1', 'inv-beta-1', 'inv-delta-1'].map((id) => rig.remote.state.pos.batches.find((b) => b.id === id).quantity), [97, 8, 50]);
  const started = sheets().find((s) => s.reference === 'STK-0104');
  assert.equal(started.status, 'in_progress');
  assert.equal(started.items.find((l) => l.inventory_id === 'inv-beta-1').system_qty, 8, 'its lines were taken after the apply');

  await page.reload();
  await page.evaluate(() => window.__stocktakeReady);
  assert.deepEqual(await page.$$eval('#stBody tr.st-row', (rows) => rows.map((r) => [r.cells[0].textContent, r.cells[6].textContent])),
    [['STK-0104', 'In progress'], ['STK-0103', 'Completed'], ['STK-0101', 'Completed']]);
  await context.close();
});
