'use strict';
// Two real desktops of one pharmacy under one X display, each with its own
// data folder: the owner's computer runs the Pharmacy Server from the
// settings card, the cashier's finds it (real UDP broadcast discovery on
// this machine's network) and connects. With the service down, sales made
// on both reach the host's shared queue; the host is killed in the middle
// of its round and started again; when the service returns it sends each
// write once, the cashier's as the cashier; both mirrors then agree with
// the service's stock.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startDesktop, makeHome, waitFor, freePort, inPage, sql, sorted } = require('./support/rig');
const { startRemote } = require('../remote/server');
const { PID, signIn, openSettings, cardBody, processesOf, mirror, hostFromSettings, connectFromSettings } = require('./support/shop');

const P = '/pharmacies/' + PID;

// A queued sale: started in the page and awaited from here, so a slow
// answer is waited for without the driver's script time-out.
async function sale(driver, key, inventoryId, qty) {
  await driver.executeScript(function (a) {
    window.__sale = null;
    Pellor.request(a.path, {
      method: 'POST', body: { payment_method: 'cash', cash_received: 1000000, items: [{ inventory_id: a.inv, quantity: a.qty }] },
      queueableOffline: true, entityKind: 'pos_sale', describe: 'Sale', idempotencyKey: a.key,
    }).then(function (v) { window.__sale = { ok: v }; }, function (e) { window.__sale = { err: String(e && e.message) }; });
  }, { path: P + '/pos/sales', key, inv: inventoryId, qty });
  return waitFor(() => driver.executeScript('return window.__sale'), { what: 'the sale ' + key }).catch(async (e) => {
    const diag = await inPage(driver, () => Promise.race([
      PellorQueue.list().then((l) => 'queue: ' + JSON.stringify(l.map((r) => [r.idempotencyKey, r.status]))),
      new Promise((r) => setTimeout(() => r('queue list hangs'), 3000))]));
    throw new Error(e.message + ' / ' + JSON.stringify(diag));
  });
}

test('two desktops share one queue through the Pharmacy Server and the service gets each sale once', { timeout: 300000 }, async (t) => {
  const remote = await startRemote({ port: 0 });
  t.after(() => remote.close());
  const env = { PELLOR_DEV_API_BASE: remote.base };
  const hostHome = makeHome('lan-host');
  const clientHome = makeHome('lan-client');
  const hostPort = await freePort();
  const name = 'Front desk ' + hostPort;

  // ---- the owner's computer becomes the Pharmacy Server ----
  let host = await startDesktop({ home: hostHome, env });
  t.after(() => host.stop());
  await signIn(host.driver, '0700000001');
  const key = await hostFromSettings(host.driver, { name, port: hostPort });
  assert.match(key, /^[1-9][0-9]{7}$/);
  // The host names the cashier as a member from its mirrored staff list.
  const staff = [{ id: 'st-1', user_id: 'u-cashier-1', status: 'accepted', is_active: true }];
  assert.ok('ok' in await host.invoke('cache_put', { key: `u-owner-1|${P}/staff`, body: JSON.stringify(staff) }));

  // ---- the cashier's computer finds it and connects ----
  const client = await startDesktop({ home: clientHome, env });
  t.after(() => client.stop());
  await signIn(client.driver, '0700000002');
  const how = await connectFromSettings(client.driver, { name, port: hostPort, key });
  if (how !== 'discovery') t.diagnostic('connected on ' + how);

  // Both mirrors from the service before it goes away.
  for (const d of [host, client]) await inPage(d.driver, (pid) => PellorDesktopDB.refreshPosInventory(pid), PID);
  const stock = () => Object.fromEntries(remote.state.pos.batches.filter((b) => !b.id.startsWith('inv-kk')).map((b) => [b.id, b.quantity]));
  const before = stock();
  await waitFor(() => sorted(mirror(hostHome)) === sorted(before) && sorted(mirror(clientHome)) === sorted(before),
    { what: 'both mirrors built' });

  // ---- the service goes away: a sale on each computer ----
  await remote.down();
  assert.ok('ok' in await sale(client.driver, 'lan-e2e-client-1', 'inv-panadol-1', 2));
  const lanRows = () => sql(hostHome.dbFile, 'SELECT idem, origin, status FROM lan_queue ORDER BY seq');
  await waitFor(() => lanRows().some((r) => r.idem === 'lan-e2e-client-1'), { what: 'the client sale on the host' });
  // Acknowledged by the host: the client keeps no copy of its own.
  assert.deepEqual((await inPage(client.driver, () => PellorQueue.list())).ok, []);

  // ---- a sale on the host, then the host is killed in the middle of its round ----
  assert.ok('ok' in await sale(host.driver, 'lan-e2e-host-1', 'inv-amoxil-1', 1));
  // The round takes the cashier's sale into the host's own queue, marks it
  // and goes on to its send pass: the program is killed there.
  await waitFor(() => lanRows().find((r) => r.idem === 'lan-e2e-client-1').status === 'imported',
    { what: 'the host round importing the client sale', interval: 20 });
  process.kill(host.pid(), 'SIGKILL');
  await waitFor(() => processesOf(hostHome).length === 0, { what: 'the host program gone' });
  await host.stop();
  host = await startDesktop({ home: hostHome, env });
  await openSettings(host.driver);
  await waitFor(async () => /^Running/.test(await cardBody(host.driver)), { what: 'the host running again' });
  assert.equal(await host.driver.executeScript("return document.querySelector('[data-lan=\"key\"]').textContent"), key);
  // Both acknowledged sales are still there, each once, waiting for the service.
  const own = (await inPage(host.driver, () => PellorQueue.list())).ok;
  assert.deepEqual(own.map((r) => [r.idempotencyKey, r.status]).filter(([k]) => k.startsWith('lan-e2e-')).sort(),
    [['lan-e2e-client-1', 'pending'], ['lan-e2e-host-1', 'pending']]);
  assert.deepEqual(lanRows().filter((r) => r.idem.startsWith('lan-e2e-')).map((r) => [r.idem, r.status]),
    [['lan-e2e-client-1', 'imported'], ['lan-e2e-host-1', 'imported']]);
  assert.deepEqual(stock(), before, 'nothing reached the service yet');

  // ---- the service returns: the host sends each write once ----
  await remote.up();
  await waitFor(async () => {
    await inPage(host.driver, () => PellorQueue.flush());
    return remote.state.pos.sales.length === 2;
  }, { what: 'both sales sent', interval: 500 });
  await waitFor(() => lanRows().filter((r) => r.idem.startsWith('lan-e2e-')).every((r) => r.status === 'synced'),
    { what: 'the shared rows marked synced' });
  const posted = remote.requestsTo('POST', `${P}/pos/sales`);
  assert.equal(posted.length, 2, 'each sale was sent once');
  const by = Object.fromEntries(posted.map((r) => [r.headers['idempotency-key'], r.headers['x-acting-user-id'] || null]));
  assert.deepEqual(by, { 'lan-e2e-client-1': 'u-cashier-1', 'lan-e2e-host-1': null });
  assert.deepEqual(remote.state.pos.sales.map((s) => [s.idempotency_key, s.cashier_id]).sort(),
    [['lan-e2e-client-1', 'u-cashier-1'], ['lan-e2e-host-1', 'u-owner-1']]);
  const after = stock();
  assert.equal(after['inv-panadol-1'], before['inv-panadol-1'] - 2);
  assert.equal(after['inv-amoxil-1'], before['inv-amoxil-1'] - 1);

  // ---- both mirrors agree with the service ----
  for (const d of [host, client]) await inPage(d.driver, (pid) => PellorDesktopDB.refreshPosInventory(pid), PID);
  await waitFor(() => sorted(mirror(hostHome)) === sorted(after) && sorted(mirror(clientHome)) === sorted(after),
    { what: 'both mirrors matching the service' }).catch((e) => {
    assert.deepEqual({ host: mirror(hostHome), client: mirror(clientHome) }, { host: after, client: after }, e.message);
  });
  await host.stop();
});
