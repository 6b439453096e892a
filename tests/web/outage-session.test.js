'use strict';
// A session that runs out before the queue is sent, and the sync chip in
// each state, in desktop mode (the fake shell) against the remote-service
// double; screenshots of the chip and the panel are kept for a look.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startRig, settleAt } = require('./support/rig');
const { P, QUEUED, until, shotsFolder, signIn, openCounter, sell, panelRows } = require('./outage-page');
const { posFixture } = require('./pos-page');
const { WAIT_BOUND_MS, untilInPage } = require('./support/waits');

let rig;
const shot = shotsFolder('sync');
before(async () => { rig = await startRig({ fixture: posFixture() }); });
after(() => rig.close());

test('a session that runs out before the queue is sent fails nothing: the sales wait for the next sign-in and go once', async () => {
  rig.remote.reset();
  const { context, page } = await rig.open({ shell: true, signedIn: { user: 'u-cashier-1', pharmacyId: 'ph-uhuru' } });
  await openCounter(rig, page);
  await rig.remote.down();
  await sell(page, 'Betadol');
  await sell(page, 'Alphacet');

  // The service says the session is no good for the sales: the pass stops
  // and the panel and the chip say that a sign-in is needed.
  rig.remote.fail('POST ' + P + '/pos/sales', 401, 'Session expired');
  await rig.remote.up();
  await page.waitForFunction(() => /^Sign in again to sync 2 changes/.test(document.getElementById('pelkSyncChip').textContent));
  assert.ok(rig.remote.requestsTo('POST', P + '/pos/sales').length >= 2, 'a send and its repeat after the refresh');
  assert.deepEqual(await panelRows(page), [
    'POS sale to Walk-in Customer · TZS 500 | Sign in again to send this',
    'POS sale to Walk-in Customer · TZS 1,000 | Sign in again to send this',
  ]);
  await shot(page, 'panel-sign-in-needed');
  await page.keyboard.press('Escape');
  rig.remote.unfail();

  // The whole session runs out: the page signs out, the sales stay pending, untried, unfailed.
  rig.remote.expireTokens();
  rig.remote.refreshTokens.clear();
  // The reloaded page leaves for the sign-in page before its own load can end,
  // and a pass of the page's own may have left for it first.
  await page.reload({ waitUntil: 'commit' }).catch(() => {});
  await settleAt(page, /\/login\.html/, WAIT_BOUND_MS);
  const left = await page.evaluate(async () => (await PellorQueue.list()).map((r) => [r.status, r.attempts]));
  assert.deepEqual(left, [['pending', 0], ['pending', 0]]);
  assert.equal(rig.remote.state.pos.sales.length, 0);

  await signIn(rig, page, 'u-cashier-1');
  await until(() => rig.remote.state.pos.sales.length === 2, 'both sales after the sign-in');
  await untilInPage(page, async () => (await PellorQueue.pendingCount()) === 0, null, 'the queue to drain');
  assert.equal(rig.remote.state.pos.sales.length, 2);
  await context.close();
});

test('the sync chip in each state, also on a Pharmacy Server whose internet is down', async () => {
  rig.remote.reset();
  const lan = { mode: 'host', port: 8765, key: '12345678', hostBase: '', hostName: 'Front desk', clientId: 'pc-front' };
  // The deep pull was made a moment ago: the start-up pull is the core one, which stamps the time sooner.
  const { context, page } = await rig.open({ shell: true, signedIn: { user: 'u-owner-1', pharmacyId: 'ph-uhuru' },
    storage: { pellor_lan: JSON.stringify(lan), 'pellor_desktop_deep_u-owner-1': String(Date.now()) } });
  // Every reading of the chip, in order: "Syncing" lasts only while a send
  // waits for its answer, and a look that comes late on a busy machine would
  // find the reading after it.
  await context.addInitScript(() => {
    window.__chipReadings = [];
    window.__chipTaken = 0;
    new MutationObserver(() => {
      const chip = document.getElementById('pelkSyncChip');
      const text = chip ? chip.textContent : '';
      const all = window.__chipReadings;
      if (text && text !== all[all.length - 1]) all.push(text);
    }).observe(document, { subtree: true, childList: true, characterData: true });
  });
  await openCounter(rig, page);
  // The first reading since the one last taken that matches.
  const chipIs = (re) => page.waitForFunction((src) => {
    const all = window.__chipReadings;
    for (let i = window.__chipTaken; i < all.length; i += 1) {
      if (new RegExp(src).test(all[i])) { window.__chipTaken = i + 1; return true; }
    }
    return false;
  }, re.source).catch(async (e) => {
    throw new Error(e.message + ' (the chip read: ' + JSON.stringify(await page.evaluate(() => window.__chipReadings)) + ')');
  });
  // The start-up pull stamps the time; the chip paints on the browser's network events too.
  await page.waitForFunction(() => localStorage.getItem('pellor_desktop_synced_at'));
  await page.evaluate(() => window.dispatchEvent(new Event('offline')));
  await chipIs(/^Synced just now · Pharmacy Server$/);
  await shot(page, 'chip-synced');

  // The shop's network is up, its internet is not: offline, with the count.
  await rig.remote.down();
  assert.equal(await sell(page, 'Betadol'), QUEUED);
  await chipIs(/^Offline · 1 change waiting to sync · last synced just now · Pharmacy Server$/);
  assert.equal(await page.evaluate(() => navigator.onLine), true);
  await shot(page, 'chip-offline-lan-up');

  // The service is found again but takes the sale in without answering:
  // syncing while the pass runs, offline with the count once nothing could be sent.
  rig.remote.hang('POST ' + P + '/pos/sales');
  await rig.remote.up();
  await chipIs(/^Syncing 1 change…$/);
  await shot(page, 'chip-syncing');
  // Its reads, the probe's among them, get only the gateway meanwhile: an
  // answered read would count as the service found again and end the offline state.
  rig.remote.fail('GET /*', 503);
  await chipIs(/^Offline · 1 change waiting to sync · last synced .* · Pharmacy Server$/);

  rig.remote.unfail('GET /*');
  rig.remote.unhang();
  await until(() => rig.remote.state.pos.sales.length === 1, 'the sale at the service');
  await chipIs(/^Synced .* · Pharmacy Server$/);
  await context.close();
});
