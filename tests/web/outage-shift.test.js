'use strict';
// A shift change while the service is away, in desktop mode (the fake shell)
// against the remote-service double: each cashier sees only their own
// sales, and the owner's sign-in sends them all, each as its author.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');
const { P, QUEUED, until, shotsFolder, signIn, signOut, openCounter, sell, panelRows } = require('./outage-page');
const { posFixture } = require('./pos-page');
const { untilInPage } = require('./support/waits');

let rig;
const shot = shotsFolder('shift');
before(async () => { rig = await startRig({ fixture: posFixture() }); });
after(() => rig.close());

const HELD = 'Changes made here by another user are waiting; they are sent when that user, or the pharmacy owner, signs in here.';

test('shift change while the service is away: each cashier sees only their own sales, and every sale reaches the service once as its author', async () => {
  rig.remote.reset();
  const { context, page } = await rig.open({ shell: true, storage: { pellor_seen_welcome: '1' } });
  // Both cashiers have signed in on this computer before.
  assert.equal(await signIn(rig, page, 'u-pharmacist-1'), null);
  await signOut(page);
  assert.equal(await signIn(rig, page, 'u-cashier-1'), null);
  await openCounter(rig, page);

  // The morning: the service goes away, the cashier sells and signs out.
  await rig.remote.down();
  assert.equal(await sell(page, 'Betadol'), QUEUED);
  await signOut(page);

  // The afternoon: the service answers with gateway errors only. The next
  // cashier signs in on this computer alone, is told of the waiting work and sells.
  await rig.remote.up();
  rig.remote.fail(undefined, 503, 'Service Unavailable');
  assert.equal(await signIn(rig, page, 'u-pharmacist-1'), HELD);
  await openCounter(rig, page);
  assert.equal(await sell(page, 'Alphacet'), QUEUED);
  assert.deepEqual(await panelRows(page), ['POS sale to Walk-in Customer · TZS 1,000 | Waiting for connection']);
  await page.waitForFunction(() => /^Offline · 1 change waiting to sync/.test(document.getElementById('pelkSyncChip').textContent));
  await shot(page, 'panel-held-aside');
  assert.equal(rig.remote.state.pos.sales.length, 0);
  await signOut(page);

  // The owner signs in with the service back: both sales go, each as its author.
  rig.remote.unfail();
  assert.equal(await signIn(rig, page, 'u-owner-1'), HELD);
  await until(() => rig.remote.state.pos.sales.length === 2, 'both sales at the service');
  const sales = rig.remote.state.pos.sales.map((s) => [s.cashier_id, s.total]).sort();
  assert.deepEqual(sales, [['u-cashier-1', 500], ['u-pharmacist-1', 1000]]);
  const posted = rig.remote.requestsTo('POST', P + '/pos/sales').filter((r) => r.headers['x-acting-user-id']);
  assert.deepEqual(posted.map((r) => r.headers['x-acting-user-id']).sort(), ['u-cashier-1', 'u-pharmacist-1']);
  await untilInPage(page, async () => (await PellorQueue.pendingCount()) === 0 && (await PellorQueue.othersCount()) === 0, null, 'both queues to drain');
  await context.close();
});
