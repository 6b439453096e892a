'use strict';
// The local mirror on the real program: the real bridge, the real SQLite
// file in the data folder, the remote-service double over real HTTP.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startDesktop, waitFor, inPage, sql } = require('./support/rig');
const { startRemote } = require('../remote/server');

// The start page carries no client; load it the way every page does.
async function loadClient(driver) {
  await waitFor(async () => (await driver.executeScript('return document.readyState')) === 'complete', { what: 'the page' });
  await driver.executeScript(() => {
    if (window.Pellor) return;
    ['js/api.js', 'js/offline-store.js', 'js/offline-queue.js'].forEach((src) => {
      const s = document.createElement('script');
      s.src = src;
      s.async = false;
      document.head.appendChild(s);
    });
  });
  const r = await waitFor(() => driver.executeScript(
    'return window.Pellor && window.PellorDesktopDB && window.PellorDesktopSync && window.PellorQueue ? { ok: PellorDesktopDB.isDesktop } : null'),
  { what: 'the client scripts loaded' });
  assert.deepEqual(r, { ok: true });
}

test('signed in online, the service stopped: offline sign-in with the same phone and password, a mirrored list under the banner', async (t) => {
  const remote = await startRemote({ port: 0 });
  t.after(() => remote.close());
  const desktop = await startDesktop({ env: { PELLOR_DEV_API_BASE: remote.base } });
  t.after(() => desktop.stop());
  const { driver } = desktop;
  await loadClient(driver);

  const online = await inPage(driver, async () => {
    const user = await Pellor.login('0700000001', 'pellor-demo');
    const mine = await Pellor.get('/pharmacies/mine');
    return { id: user.id, token: localStorage.getItem('pellor_access_token'), names: mine.map((p) => p.name) };
  });
  assert.equal(online.ok && online.ok.id, 'u-owner-1', JSON.stringify(online));
  const { token, names } = online.ok;
  await waitFor(() => sql(desktop.home.dbFile, "SELECT 1 FROM api_cache WHERE cache_key = 'u-owner-1|/pharmacies/mine'").length,
    { what: 'the mirrored list' });

  await remote.down();
  await driver.executeScript('Pellor.logout()');
  await waitFor(async () => (await driver.executeScript('return location.pathname')) === '/login.html', { what: 'the sign-in page' });
  await loadClient(driver);
  assert.deepEqual((await inPage(driver, () => localStorage.getItem('pellor_access_token'))).ok, null, 'signed out');

  assert.deepEqual(await inPage(driver, () => Pellor.login('0700000001', 'not-the-password')), { err: 'Invalid phone number or password.' });
  const offline = await inPage(driver, async () => {
    const user = await Pellor.login('+255 700 000 001', 'pellor-demo');
    const mine = await Pellor.get('/pharmacies/mine');
    return {
      id: user.id,
      token: localStorage.getItem('pellor_access_token'),
      names: mine.map((p) => p.name),
      banner: document.getElementById('pelkOfflineBanner').textContent,
    };
  });
  assert.deepEqual({ ...offline.ok, banner: undefined }, { id: 'u-owner-1', token, names, banner: undefined });
  assert.match(offline.ok.banner, /^You’re offline — working from the data saved on this computer \(last synced (Just now|\dm ago)\)\./);

  const auth = sql(desktop.home.dbFile, 'SELECT identifier, salt, hash, iterations, auth_json FROM offline_auth');
  assert.equal(auth.length, 1);
  assert.equal(auth[0].identifier, '700000001');
  assert.equal(auth[0].iterations, 150000);
  assert.match(auth[0].hash, /^[0-9a-f]{64}$/);
  const row = JSON.stringify(auth[0]);
  assert.ok(!row.includes('pellor-demo'), 'no password in the record');
  assert.ok(!row.includes(token), 'no access token in clear');
  const cached = sql(desktop.home.dbFile, "SELECT body FROM api_cache WHERE cache_key = 'u-owner-1|/pharmacies/mine'");
  assert.deepEqual(JSON.parse(cached[0].body).map((p) => p.name), names);
});

test('the mirror’s calls fit the real store commands', async (t) => {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  const { driver } = desktop;
  await loadClient(driver);
  const r = await inPage(driver, async () => {
    const D = PellorDesktopDB;
    const out = {};
    await D.savePosInventory('p1', [
      { inventory_id: 'b1', medicine_id: 'm1', brand_name: 'Panadol', generic_name: 'Paracetamol', quantity: 5, expiry_date: '2027-01-01', price_retail: 1500 },
      { inventory_id: 'b2', medicine_id: 'm2', medicine_name: 'Amoxil 250mg', quantity: '3', price_retail: null, strength: '' },
    ]);
    await D.addLocalPosBatch('p1', { inventory_id: 'local-i1', medicine_name: 'Calpol', quantity: 4 });
    await D.applyLocalSaleToPosInventory('p1', [{ inventory_id: 'b1', quantity: 7 }]);
    out.pos = await D.listPosInventory('p1');
    out.search = (await D.searchPosInventory('p1', 'amox')).map((x) => x.inventory_id);

    await D.saveReceipt('local-s1', 'p1', null, { total: 1500, lines: ['Panadol'] });
    await D.saveReceipt('local-s1', 'p1', 's-9', { total: 1500, lines: ['Panadol'] });
    out.receipts = (await D.listReceipts('p1')).map((x) => [x.id, x.saleId, x.payload.total]);
    out.receipt = (await D.getReceipt('local-s1')).saleId;

    await D.saveDashboardSnapshot('p1', { kpis: { sales: 3 } });
    await D.saveDashboardSnapshot('p1', { topProducts: [1, 2] });
    const snap = await D.getDashboardSnapshot('p1');
    out.snapshot = [snap.kpis, snap.topProducts, snap.ordersByStatus];

    await D.saveProfilePhotoFromUrl('u1', 'data:image/png;base64,iVBORw0KGgo=');
    out.photo = await D.getProfilePhotoDataUrl('u1');

    await D.cachePut('anon|/pharmacies/p1/reports/dashboard?period=week', '{"a":1}');
    const exact = await D.cacheGetNearest('/pharmacies/p1/reports/dashboard', { period: 'week' });
    out.exact = { keys: Object.keys(exact), approximate: exact.approximate, body: exact.body };
    out.near = (await D.cacheGetNearest('/pharmacies/p1/reports/dashboard', { period: 'year' })).approximate;
    out.lastSynced = await D.lastSynced();
    return out;
  });
  assert.ok(r.ok, JSON.stringify(r));
  const o = r.ok;
  assert.deepEqual(o.pos, [
    { inventory_id: 'b2', medicine_id: 'm2', brand_name: 'Amoxil 250mg', generic_name: null, strength: null, dosage_form: null,
      quantity: 3, expiry_date: null, price_retail: null },
    { inventory_id: 'local-i1', medicine_id: '', brand_name: 'Calpol', generic_name: null, strength: null, dosage_form: null,
      quantity: 4, expiry_date: null, price_retail: null },
    { inventory_id: 'b1', medicine_id: 'm1', brand_name: 'Panadol', generic_name: 'Paracetamol', strength: null, dosage_form: null,
      quantity: 0, expiry_date: '2027-01-01', price_retail: 1500 },
  ]);
  assert.deepEqual(o.search, ['b2']);
  assert.deepEqual(o.receipts, [['local-s1', 's-9', 1500]]);
  assert.equal(o.receipt, 's-9');
  assert.deepEqual(o.snapshot, [{ sales: 3 }, [1, 2], null]);
  assert.equal(o.photo, 'data:image/jpeg;base64,iVBORw0KGgo=');
  assert.deepEqual(o.exact, { keys: ['approximate', 'body', 'cached_at'], approximate: false, body: '{"a":1}' });
  assert.equal(o.near, true);
  assert.match(o.lastSynced, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
});
