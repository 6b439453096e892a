'use strict';
// The shared queue between desktops in desktop-mode pages, against a real
// Pharmacy Server (pellor-invoke) on a loopback port: a client's hand-over,
// the host's rounds and send pass, and other computers' sales in the mirror.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');
const { startInvokeSession, wireLan, freePort } = require('./lan-host');

const PID = 'ph-uhuru';
const P = '/pharmacies/' + PID;
const PAGE = '<!doctype html><html><head><meta charset="utf-8"><script src="js/api.js"></script>' +
  '<script src="js/offline-queue.js"></script></head><body></body></html>';

let rig;
let host;
test.before(async () => { [rig, host] = await Promise.all([startRig(), startInvokeSession()]); });
test.after(async () => {
  if (host) { await host.call('lan_host_stop'); await host.close(); }
  if (rig) await rig.close();
});

function clientCfg(port, key, clientId) {
  return { mode: 'client', port: 8765, key, hostBase: `http://127.0.0.1:${port}`, hostName: 'Front desk', clientId };
}

async function openPage({ lan, user = 'u-owner-1', seed = null, refuse = null }) {
  const { context, page } = await rig.open({
    shell: { seed }, signedIn: { user, pharmacyId: PID }, storage: { pellor_lan: JSON.stringify(lan) },
  });
  await wireLan(context, host, { refuse });
  await context.route('**/__lan__.html', (route) => route.fulfill({ contentType: 'text/html', body: PAGE }));
  await page.goto(rig.url('__lan__.html'));
  await page.waitForFunction(() => window.PellorLan && window.PellorQueue && window.PellorDesktopDB);
  return { context, page };
}

async function startHost(port, key) {
  const r = await host.call('lan_host_start', { port, key, name: 'Front desk', pharmacyId: PID });
  assert.ok(r.ok, r.error);
}

const rowsOf = (port, key) => host.lan(port, key, 'GET', '/lan/queue?after=0');

async function until(fn, what, ms = 15000) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 150));
  }
}

test('a client hands its pending writes over step by step (A0, B0, A1) and stops at the first the host refuses', async () => {
  await rig.remote.down();
  const port = await freePort();
  const key = '52718364';
  const cases = [
    { name: 'all taken', refuse: null, handed: ['A0', 'B0', 'A1'], left: [] },
    { name: 'B0 refused', refuse: 'B0', handed: ['A0'], left: ['A1', 'B0'] },
  ];
  for (const c of cases) {
    const tag = c.refuse ? 'r' : 'ok';
    const refuse = (args) => c.refuse && args.method === 'POST' && args.path === '/lan/queue' &&
      JSON.parse(args.body).idem === tag + '-' + c.refuse ? '500:{"error":"disk full"}' : null;
    const { page } = await openPage({ lan: clientCfg(port, key, 'pc-' + tag), refuse });
    // The host is not there yet: the writes wait in this computer's own queue.
    const queued = await page.evaluate(async ([P, tag]) => {
      const pause = () => new Promise((r) => setTimeout(r, 15));
      await PellorQueue.enqueue({ method: 'POST', path: P + '/suppliers', body: { name: 'A' }, idempotencyKey: tag + '-A0',
        optimisticResponse: { id: 'local-a0' + tag }, entityKind: 'records', describe: 'Records' });
      await pause();
      await PellorQueue.enqueue({ method: 'PATCH', path: P + '/suppliers/local-a0' + tag, body: { name: 'A!' }, idempotencyKey: tag + '-A1',
        entityKind: 'records', describe: 'Records' });
      await pause();
      await PellorQueue.enqueue({ method: 'POST', path: P + '/customers', body: { name: 'B' }, idempotencyKey: tag + '-B0',
        entityKind: 'records', describe: 'Records' });
      return (await PellorQueue.list()).map((r) => [r.idempotencyKey, r.groupSeq, r.status]);
    }, [P, tag]);
    assert.deepEqual(queued, [[tag + '-A0', 0, 'pending'], [tag + '-A1', 1, 'pending'], [tag + '-B0', 0, 'pending']], c.name);

    await startHost(port, key);
    const left = await page.evaluate(async () => {
      window.__pellorCloudDownAt = Date.now();
      await PellorLan.hostUp(true);
      await PellorLan.tick();
      return (await PellorQueue.list()).map((r) => r.idempotencyKey).sort();
    });
    const rows = (await rowsOf(port, key)).filter((r) => r.idem.startsWith(tag + '-'));
    assert.deepEqual(rows.map((r) => r.idem), c.handed.map((k) => tag + '-' + k), c.name);
    assert.ok(rows.every((r) => r.origin === 'pc-' + tag && r.status === 'pending' && !('id' in r.rec)), c.name);
    assert.deepEqual(left, c.left.map((k) => tag + '-' + k), c.name);
    await page.context().close();
    await host.call('lan_host_stop');
  }
  await startHost(port, key);

  // With the host up, a new write goes to the host when it is queued.
  const { page } = await openPage({ lan: clientCfg(port, key, 'pc-direct') });
  const own = await page.evaluate(async (P) => {
    await PellorLan.hostUp(true);
    await PellorQueue.enqueue({ method: 'POST', path: P + '/suppliers', body: { name: 'C' }, idempotencyKey: 'direct-C0',
      entityKind: 'records', describe: 'Records' });
    return (await PellorQueue.list()).length;
  }, P);
  assert.equal(own, 0);
  assert.ok((await rowsOf(port, key)).some((r) => r.idem === 'direct-C0' && r.origin === 'pc-direct'));
  await host.call('lan_host_stop');
});

test('the host round imports, sends each write once as its author, marks synced or failed; the client sees its refusal', async () => {
  await rig.remote.reset();
  await rig.remote.down();
  const port = await freePort();
  const key = '73940216';
  const sale = (inv, qty) => ({ payment_method: 'cash', cash_received: 1000000, items: [{ inventory_id: inv, quantity: qty }] });
  const rec = (k, actor, body, at) => ({ idempotencyKey: k, method: 'POST', path: P + '/pos/sales', body, groupId: k, groupSeq: 0,
    describe: 'Sale', entityKind: 'sale', optimisticResponse: {}, status: 'pending', attempts: 0, lastError: null,
    lastAttemptAt: null, realResponse: null, createdAt: at, actorUserId: actor });
  // The host page: host mode; the page load starts the real host.
  const staff = [{ id: 's1', user_id: 'u-cashier-1', status: 'accepted', is_active: true },
    { id: 's2', user_id: 'u-pharmacist-1', status: 'declined' }];
  const seed = { cache: { [`u-owner-1|${P}/staff`]: { body: JSON.stringify(staff), cached_at: '2026-03-01T07:00:00Z' } } };
  const { page: hostPage } = await openPage({ lan: { mode: 'host', port, key, hostBase: '', hostName: 'Front desk', clientId: 'pc-host' }, seed });
  await until(async () => (await host.call('lan_host_status')).value.running, 'the host to start');

  const writes = [
    ['h-member', 'u-cashier-1', sale('inv-panadol-1', 2), 'pc-c2'],
    ['h-refused', 'u-cashier-1', sale('inv-missing', 1), 'pc-c2'],
    ['h-declined', 'u-pharmacist-1', sale('inv-panadol-1', 1), 'pc-c9'],
  ];
  for (const [k, actor, body, origin] of writes) {
    await host.lan(port, key, 'POST', '/lan/queue', { idem: k, origin, status: 'pending', rec: rec(k, actor, body, new Date().toISOString()) });
  }
  await rig.remote.up();
  await hostPage.evaluate(() => PellorLan.tick());
  const rows = await until(async () => {
    const r = (await rowsOf(port, key)).filter((x) => x.idem.startsWith('h-'));
    return r.length === 3 && r.every((x) => x.status === 'synced' || x.status === 'failed') ? r : null;
  }, 'the rows to be sent');
  const by = Object.fromEntries(rows.map((r) => [r.idem, r]));
  assert.equal(by['h-member'].status, 'synced');
  assert.equal(by['h-declined'].status, 'synced');
  assert.equal(by['h-refused'].status, 'failed');
  const own = await hostPage.evaluate(async () => Object.fromEntries((await PellorQueue.list()).map((r) => [r.idempotencyKey, r])));
  assert.equal(by['h-refused'].error, own['h-refused'].lastError);
  assert.ok(by['h-refused'].error);

  // Each write reached the service once, as its author when that author is a member.
  const sent = rig.remote.requests.filter((r) => r.method === 'POST' && r.path === `${P}/pos/sales`);
  const sentBy = Object.fromEntries(sent.map((r) => [r.headers['idempotency-key'], r.headers['x-acting-user-id'] || null]));
  assert.equal(sent.length, 3);
  assert.deepEqual(sentBy, { 'h-member': 'u-cashier-1', 'h-refused': 'u-cashier-1', 'h-declined': null });
  const sales = rig.remote.state.pos.sales;
  assert.deepEqual(sales.map((s) => [s.idempotency_key, s.cashier_id]).sort(),
    [['h-declined', 'u-owner-1'], ['h-member', 'u-cashier-1']]);

  // Another round does not send them again.
  await hostPage.evaluate(() => PellorLan.tick());
  await new Promise((r) => setTimeout(r, 500));
  assert.equal(rig.remote.requests.filter((r) => r.method === 'POST' && r.path === `${P}/pos/sales`).length, 3);

  // The client that handed in the refused write sees it on its chip.
  const { page: client } = await openPage({ lan: clientCfg(port, key, 'pc-c2') });
  const failed = await client.evaluate(async () => (await PellorLan.failedMine()).map((r) => r.idem));
  assert.deepEqual(failed, ['h-refused']);
  await client.evaluate(() => PellorDesktopDB.installSyncBadge());
  await client.waitForFunction(() => /refused by Pellor$/.test((document.getElementById('pelkSyncChip') || {}).textContent || ''));
  assert.match(await client.textContent('#pelkSyncChip'), / · via Front desk · 1 change refused by Pellor$/);
  await host.call('lan_host_stop');
});

test('a row is imported before it is marked: a failed import leaves it pending for the next round', async () => {
  await rig.remote.down();
  const port = await freePort();
  const key = '64829173';
  const { page } = await openPage({ lan: { mode: 'host', port, key, hostBase: '', hostName: 'Front desk', clientId: 'pc-host2' } });
  await until(async () => (await host.call('lan_host_status')).value.running, 'the host to start');
  await host.lan(port, key, 'POST', '/lan/queue', { idem: 'imp-1', origin: 'pc-c5', status: 'pending',
    rec: { idempotencyKey: 'imp-1', method: 'POST', path: P + '/suppliers', body: { name: 'X' }, createdAt: new Date().toISOString() } });
  const first = await page.evaluate(async () => {
    const real = PellorQueue.importRecord;
    PellorQueue.importRecord = () => Promise.reject(new Error('quota exceeded'));
    await PellorLan.tick();
    PellorQueue.importRecord = real;
    return (await PellorQueue.list()).length;
  });
  assert.equal(first, 0);
  assert.equal((await rowsOf(port, key)).find((r) => r.idem === 'imp-1').status, 'pending');
  const second = await page.evaluate(async () => {
    await PellorLan.tick();
    return (await PellorQueue.list()).map((r) => r.idempotencyKey);
  });
  assert.deepEqual(second, ['imp-1']);
  assert.equal((await rowsOf(port, key)).find((r) => r.idem === 'imp-1').status, 'imported');
  await host.call('lan_host_stop');
});

test('another computer\'s pending sale lowers this mirror once, across reloads, and again only after a rebuild; own sales never', async () => {
  await rig.remote.down();
  const port = await freePort();
  const key = '81726354';
  await startHost(port, key);
  const salePost = (k, origin, status, path, items) => host.lan(port, key, 'POST', '/lan/queue', {
    idem: k, origin, status, rec: { idempotencyKey: k, method: 'POST', path, body: { items }, createdAt: new Date().toISOString() } });
  await salePost('s-peer', 'pc-other', 'pending', P + '/pos/sales', [{ inventory_id: 'b1', quantity: 3 }, { medicine_id: 'm9', quantity: 1 }]);
  await salePost('s-own', 'pc-me', 'pending', P + '/pos/sales', [{ inventory_id: 'b2', quantity: 2 }]);
  await salePost('s-done', 'pc-other', 'synced', P + '/pos/sales', [{ inventory_id: 'b2', quantity: 1 }]);
  await salePost('s-other-path', 'pc-other', 'pending', P + '/pos/salesreport', [{ inventory_id: 'b2', quantity: 1 }]);
  const batch = (id, q) => ({ inventory_id: id, medicine_id: 'm-' + id, brand_name: 'Panadol ' + id, generic_name: null, strength: null,
    dosage_form: null, quantity: q, expiry_date: null, price_retail: 500 });
  const seed = { pos: { [PID]: [batch('b1', 10), batch('b2', 5)] } };
  const { page } = await openPage({ lan: clientCfg(port, key, 'pc-me'), seed });
  const stock = () => page.evaluate(async (pid) => {
    await PellorLan.hostUp(true);
    await new Promise((r) => setTimeout(r, 2600)); // past the shared list's 2.5 s
    await PellorLan.tick();
    const rows = await window.__PELLOR_SHELL__.invoke('list_pos_inventory', { pharmacyId: pid });
    return Object.fromEntries(rows.map((r) => [r.inventory_id, r.quantity]));
  }, PID);
  assert.deepEqual(await stock(), { b1: 7, b2: 5 });
  assert.deepEqual(await stock(), { b1: 7, b2: 5 });
  await page.reload();
  await page.waitForFunction(() => window.PellorLan && window.PellorDesktopDB);
  assert.deepEqual(await stock(), { b1: 7, b2: 5 });
  // The mirror is rebuilt from full stock: the still-pending peer sale counts once more.
  await page.evaluate((args) => PellorDesktopDB.savePosInventory(args[0], args[1]), [PID, [batch('b1', 10), batch('b2', 5)]]);
  assert.deepEqual(await stock(), { b1: 7, b2: 5 });
  await host.call('lan_host_stop');
});

test('a rebuild of the mirror takes each pending peer sale off once, whoever starts it, and nothing the service already counted', async () => {
  await rig.remote.up();
  const port = await freePort();
  const key = '61524378';
  await startHost(port, key);
  const sale = (k, inv, qty) => host.lan(port, key, 'POST', '/lan/queue', {
    idem: k, origin: 'pc-other', status: 'pending',
    rec: { idempotencyKey: k, method: 'POST', path: P + '/pos/sales', body: { items: [{ inventory_id: inv, quantity: qty }] }, createdAt: new Date().toISOString() } });
  await sale('r-waiting', 'inv-panadol-1', 3);
  await sale('r-sent', 'inv-amoxil-1', 1);
  const { page } = await openPage({ lan: clientCfg(port, key, 'pc-me') });
  const mirror = () => page.evaluate(async (pid) => {
    const rows = await window.__PELLOR_SHELL__.invoke('list_pos_inventory', { pharmacyId: pid });
    const q = (id) => (rows.find((r) => r.inventory_id === id) || {}).quantity;
    return { panadol: q('inv-panadol-1'), amoxil: q('inv-amoxil-1') };
  }, PID);
  // The shared list is read (both sales pending), then the host sends one
  // to the service and marks it within the list's 2.5 s.
  const listed = await page.evaluate(() => PellorLan.pendingRecords().then((l) => l.map((r) => r.idempotencyKey)));
  assert.deepEqual(listed.filter((k) => k.startsWith('r-')), ['r-waiting', 'r-sent']);
  await host.lan(port, key, 'POST', '/lan/queue/mark', { idem: 'r-sent', status: 'synced' });
  await page.evaluate((pid) => PellorDesktopDB.refreshPosInventory(pid), PID);
  const stockOf = (id) => rig.remote.state.pos.batches.find((b) => b.id === id).quantity;
  const service = { panadol: stockOf('inv-panadol-1'), amoxil: stockOf('inv-amoxil-1') };
  const once = { panadol: service.panadol - 3, amoxil: service.amoxil };
  assert.deepEqual(await mirror(), once);
  // The next rounds do not take the waiting sale off again, nor does a reload.
  await page.evaluate(() => PellorLan.tick());
  assert.deepEqual(await mirror(), once);
  await page.reload();
  await page.waitForFunction(() => window.PellorLan && window.PellorDesktopDB);
  await page.evaluate(() => PellorLan.tick());
  assert.deepEqual(await mirror(), once);
  // A rebuild the page starts itself when the network returns counts the same way.
  await page.evaluate(() => window.dispatchEvent(new Event('online')));
  await until(async () => (await rig.remote.requestsTo('GET', P + '/inventory/summary')).length >= 2, 'the rebuild on the network\'s return');
  await page.evaluate(() => new Promise((r) => setTimeout(r, 500)));
  await page.evaluate(() => PellorLan.tick());
  assert.deepEqual(await mirror(), once);
  await host.call('lan_host_stop');
});
