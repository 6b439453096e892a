'use strict';
// The transactions page in desktop mode (the fake shell) with the service
// gone: the ledger from the saved copies; a cash summary read before shows
// its figures while a range never read fails instead of showing another
// period's; a saved report waits in the queue, is listed first, and can be
// e-mailed only once its write has reached the service.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');
const { transactionsFixture, openTransactions, errorToast, refs, pickDate, toast, PID } = require('./transactions-page');
const { WAIT_BOUND_MS } = require('./support/waits');

let rig;
before(async () => { rig = await startRig({ fixture: transactionsFixture() }); });
after(() => rig.close());

const P = `/pharmacies/${PID}`;
const R = `${P}/reports`;
const mirrored = (page, key) => page.waitForFunction((k) => !!window.__fakeShell.state.cache['u-owner-1|' + k], key);

async function choosePeriod(page, label) {
  await page.click('#periodSelect + .pk-select-btn');
  await page.locator('.pk-select-panel .pk-select-opt', { hasText: label }).click();
}
async function generateRange(page, from, to) {
  await choosePeriod(page, 'Custom range');
  await pickDate(page, '#rangeFrom', from);
  await pickDate(page, '#rangeTo', to);
  await page.click('#generateBtn');
  await page.waitForFunction(() => document.getElementById('generateBtn').textContent === 'Generate');
}
const figures = (page) => page.$$eval('#cashFigures .cr-fig b', (els) => els.map((e) => e.textContent));

test('offline: the ledger and a summary read before from the mirror, no stand-in for a range never read, a queued save and an e-mail that waits for it', async (t) => {
  rig.remote.reset();
  const { page } = await openTransactions(rig, { shell: true });
  const online = await refs(page);
  assert.equal(online.length, 11);
  await page.click('#cashBtn');
  await generateRange(page, '2026-03-01', '2026-03-10');
  const seen = await figures(page);
  assert.equal(seen.length, 7);
  for (const k of [`${P}/orders`, `${P}/pos/sales`, `${P}/wholesale/customers`, `${P}/wholesale/invoices`, `${R}/cash-reports`,
    `${R}/cash-summary?date_from=2026-03-01&date_to=2026-03-10`]) await mirrored(page, k);

  await rig.remote.down();
  t.after(() => rig.remote.up());
  await page.reload();
  await page.waitForSelector('#txList[data-loaded]');
  assert.deepEqual(await refs(page), online, 'the ledger from the saved copies');

  await page.click('#cashBtn');
  await generateRange(page, '2026-03-01', '2026-03-10');
  assert.deepEqual(await figures(page), seen, 'a range read before shows its own figures');
  await choosePeriod(page, 'Custom range');
  await generateRange(page, '2026-03-01', '2026-03-05');
  await errorToast(page, /./);
  assert.ok(await page.locator('#cashResults').isHidden(), 'a range never read shows no figures');

  await generateRange(page, '2026-03-01', '2026-03-10');
  await page.fill('#countedInput', '1000');
  await page.fill('#reasonInput', 'Counted offline');
  await page.click('#saveBtn');
  assert.equal(await toast(page, 'Report saved'), 'Report saved');
  const queued = await page.evaluate(() => PellorQueue.list());
  assert.deepEqual(queued.map((q) => [q.method, q.path, q.entityKind, q.describe, q.status]),
    [['POST', `${R}/cash-reports`, 'records', 'Cash report', 'pending']]);
  await page.waitForSelector('#historyList [data-h]');
  assert.equal(await page.textContent('#historyList [data-h] b'), '01 Mar 2026 – 10 Mar 2026', 'the waiting report is listed first');

  // Not yet known to the service: the e-mail waits.
  await page.click('#mailBtn');
  await page.fill('#mailInput', 'owner@pharmacy.co.tz');
  await page.click('#mailSend');
  assert.equal(await toast(page, 'This report has not synced yet — email it once it has.'), 'This report has not synced yet — email it once it has.');

  await rig.remote.up();
  const end = Date.now() + WAIT_BOUND_MS;
  while ((await page.evaluate(() => PellorQueue.pendingCount())) > 0) {
    if (Date.now() > end) throw new Error('the queue did not send');
    await page.evaluate(() => PellorQueue.flush());
    await new Promise((r) => setTimeout(r, 150));
  }
  const real = rig.remote.state.cash_reports[0];
  assert.equal(real.counted_cash_in_hand, 1000);
  assert.equal(rig.remote.requestsTo('POST', `${R}/cash-reports`).length, 1);
  await page.click('#mailSend');
  assert.equal(await toast(page, 'Report emailed'), 'Report emailed');
  assert.deepEqual(rig.remote.requestsTo('POST', `${R}/cash-reports/${real.id}/send`).map((r) => r.body), [{ emails: ['owner@pharmacy.co.tz'] }]);
  assert.deepEqual(rig.pageErrors(page), []);
});
