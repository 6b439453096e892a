'use strict';
// The transactions page on the real program: the ledger and today's cash
// summary read online into the local database; with the service gone the
// ledger and that summary come from the local copy, a week never read fails
// instead of borrowing another period's figures, a cash report is saved into
// the queue and listed, and its e-mail waits until the service has the
// report.
const test = require('node:test');
const assert = require('node:assert/strict');
const { By } = require('selenium-webdriver');
const { startDesktop, makeHome, waitFor, inPage, signIn, watchToasts, toast } = require('./support/rig');
const { startRemote } = require('../remote/server');
const { transactionsFixture, PID } = require('../web/transactions-page');

const PAGE = 'pellor://localhost/';
const R = `/pharmacies/${PID}/reports`;

async function ledgerLoaded(driver) {
  await waitFor(() => driver.executeScript("return location.pathname === '/transactions.html' && !!document.querySelector('#txList[data-loaded]')"),
    { what: 'the transactions page' });
}
const click = (driver, css) => driver.executeScript('document.querySelector(arguments[0]).click()', css);
const refs = (driver) => driver.executeScript('return [...document.querySelectorAll("#txList .tx-ref")].map((e) => e.textContent)');
const setPeriod = (driver, value) => driver.executeScript(
  "var s = document.getElementById('periodSelect'); s.value = arguments[0]; s.dispatchEvent(new Event('change', { bubbles: true }))", value);
const generated = (driver) => waitFor(() => driver.executeScript("return document.getElementById('generateBtn').textContent === 'Generate'"),
  { what: 'the summary asked for' });
const resultsShown = (driver) => driver.executeScript("return !document.getElementById('cashResults').hidden");
const figures = (driver) => driver.executeScript('return [...document.querySelectorAll("#cashFigures .cr-fig b")].map((e) => e.textContent)');

test('transactions offline on the real program: ledger and summary from the local copy, a week never read refused, a queued cash report e-mailed once synced', { timeout: 180000 }, async (t) => {
  const remote = await startRemote({ port: 0, fixture: transactionsFixture() });
  t.after(() => remote.close());
  const home = makeHome('transactions');
  const env = { PELLOR_DEV_API_BASE: remote.base };
  const desktop = await startDesktop({ home, env });
  t.after(() => desktop.stop());
  const { driver } = desktop;

  await signIn(driver, { next: 'transactions.html', pharmacyId: PID });
  await ledgerLoaded(driver);
  const online = await refs(driver);
  assert.equal(online.length, 11);
  await waitFor(() => driver.executeScript("return !document.getElementById('cashBtn').hidden"), { what: 'the cash report button' });
  await click(driver, '#cashBtn');
  await click(driver, '#generateBtn');
  await generated(driver);
  assert.ok(await resultsShown(driver));
  const today = await figures(driver);
  assert.equal(today.length, 7);

  await remote.down();
  await driver.navigate().refresh();
  await ledgerLoaded(driver);
  assert.deepEqual(await refs(driver), online, 'the ledger from the local copy');

  await watchToasts(driver);
  await click(driver, '#cashBtn');
  await setPeriod(driver, 'week');
  await click(driver, '#generateBtn');
  await generated(driver);
  assert.equal(await resultsShown(driver), false, 'a week never read shows no figures');
  await toast(driver, null, { error: true });

  await setPeriod(driver, 'day');
  await click(driver, '#generateBtn');
  await generated(driver);
  assert.deepEqual(await figures(driver), today, 'today as read before');
  await driver.findElement(By.css('#countedInput')).sendKeys('500');
  await click(driver, '#saveBtn');
  await toast(driver, 'Report saved');
  const queued = await inPage(driver, () => PellorQueue.list().then((l) => l.filter((r) => r.status === 'pending').map((r) => [r.method, r.path, r.describe])));
  assert.deepEqual(queued.ok, [['POST', `${R}/cash-reports`, 'Cash report']]);
  await waitFor(() => driver.executeScript("return !!document.querySelector('#historyList [data-h]')"), { what: 'the waiting report listed' });

  await click(driver, '#mailBtn');
  await driver.findElement(By.css('#mailInput')).sendKeys('owner@pharmacy.co.tz');
  await click(driver, '#mailSend');
  await toast(driver, 'This report has not synced yet — email it once it has.');

  await remote.up();
  await waitFor(async () => {
    await inPage(driver, () => PellorQueue.flush());
    return (await inPage(driver, () => PellorQueue.pendingCount())).ok === 0;
  }, { what: 'the cash report sent', interval: 500 });
  const saved = remote.state.cash_reports.filter((r) => r.pharmacy_id === PID);
  assert.equal(saved.length, 1);
  assert.equal(saved[0].counted_cash_in_hand, 500);
  await click(driver, '#mailSend');
  await toast(driver, 'Report emailed');
  assert.deepEqual(remote.requestsTo('POST', `${R}/cash-reports/${saved[0].id}/send`).map((r) => r.body), [{ emails: ['owner@pharmacy.co.tz'] }]);
});
