'use strict';
// Outages on the real program: a sale queued while the service is away
// reaches it with the window closed to the tray, and a shift change with
// the service stopped and started again sends every cashier's sales once,
// each in its author's name.
const test = require('node:test');
const assert = require('node:assert/strict');
const { By } = require('selenium-webdriver');
const { startDesktop, makeHome, waitFor, inPage, windowIds, mapState, requestClose } = require('./support/rig');
const { signIn, signOut, openPos, sell } = require('./support/counter');
const { startRemote } = require('../remote/server');

const QUEUED = 'Sale to Walk-in Customer saved offline \u2014 will sync automatically once you\'re back online.';
const HELD = 'Changes made here by another user are waiting; they are sent when that user, or the pharmacy owner, signs in here.';

test('closed to the tray, still sending: a sale made offline reaches the service while the window stays hidden', { timeout: 120000 }, async (t) => {
  const remote = await startRemote({ port: 0 });
  t.after(() => remote.close());
  const desktop = await startDesktop({ home: makeHome('tray-send'), env: { PELLOR_DEV_API_BASE: remote.base } });
  t.after(() => desktop.stop());
  const { driver } = desktop;
  await signIn(driver, '0700000002');
  await openPos(driver);

  await remote.down();
  assert.equal(await sell(driver, 'amox', 'Amoxil', 2), QUEUED);
  await driver.findElement(By.css('#receiptDialog [data-close].pk-btn')).click();

  const [win] = windowIds();
  requestClose(win);
  await waitFor(() => mapState(win) === 'IsUnMapped', { what: 'the window to hide' });
  assert.equal(await driver.executeScript('return document.visibilityState'), 'hidden');

  // Hidden, the page's timers keep their pace: ten ticks of one second take about ten seconds.
  await driver.executeScript('window.__ticks = []; setInterval(function () { window.__ticks.push(Date.now()); }, 1000);');
  const ticks = await waitFor(async () => {
    const t = await driver.executeScript('return window.__ticks');
    return t.length >= 11 && t;
  }, { what: 'ten ticks', interval: 500 });
  const spent = ticks[10] - ticks[0];
  assert.ok(spent < 12000, `ten one-second ticks took ${spent} ms while hidden`);

  // The service comes back while nobody looks at the screen.
  await remote.up();
  await waitFor(() => remote.state.pos.sales.length === 1, { what: 'the sale at the service', interval: 250 });
  assert.equal(mapState(win), 'IsUnMapped', 'the window stayed hidden');
  assert.deepEqual(remote.state.pos.sales.map((s) => [s.items[0].medicine_name, s.items[0].quantity, s.cashier_id]),
    [['Amoxil', 2, 'u-cashier-1']]);
  assert.equal(remote.requestsTo('POST', '/pharmacies/ph-uhuru/pos/sales').length, 1);
});

test('a shift change with the service stopped and started again: each cashier\'s sales reach it once, as theirs', { timeout: 180000 }, async (t) => {
  const remote = await startRemote({ port: 0 });
  t.after(() => remote.close());
  const desktop = await startDesktop({ home: makeHome('shift'), env: { PELLOR_DEV_API_BASE: remote.base } });
  t.after(() => desktop.stop());
  const { driver } = desktop;
  // Both cashiers have signed in on this computer before.
  assert.equal(await signIn(driver, '0700000003'), null);
  await signOut(driver);
  assert.equal(await signIn(driver, '0700000002'), null);
  await openPos(driver);

  await remote.down();
  assert.equal(await sell(driver, 'amox', 'Amoxil', 3), QUEUED);
  await signOut(driver);

  // The next cashier signs in while the service is still away, is told of
  // the waiting work, sells, and sees only their own sale waiting.
  assert.equal(await signIn(driver, '0700000003'), HELD);
  await openPos(driver);
  assert.equal(await sell(driver, 'zink', 'Zinkid', 5), QUEUED);
  await driver.findElement(By.css('#receiptDialog [data-close].pk-btn')).click();
  const mine = await inPage(driver, () => PellorQueue.list().then((l) => l.map((r) => r.describe)));
  assert.equal(mine.ok.length, 1);
  assert.match(mine.ok[0], /^POS sale to Walk-in Customer · TZS /);
  await signOut(driver);

  // The service is back; the owner signs in and both sales go, each as its author.
  await remote.up();
  assert.equal(await signIn(driver, '0700000001', 'index.html'), HELD);
  await waitFor(() => remote.state.pos.sales.length === 2, { what: 'both sales at the service', interval: 250 });
  assert.deepEqual(remote.state.pos.sales.map((s) => [s.items[0].medicine_name, s.items[0].quantity, s.cashier_id]).sort(),
    [['Amoxil', 3, 'u-cashier-1'], ['Zinkid', 5, 'u-pharmacist-1']]);
  assert.equal(remote.requestsTo('POST', '/pharmacies/ph-uhuru/pos/sales').length, 2, 'each sent once');
});
