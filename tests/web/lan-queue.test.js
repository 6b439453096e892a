'use strict';
// The shared queue between desktops in desktop-mode pages, against a real
// Pharmacy Server (pellor-invoke) on a loopback port: a client's hand-over,
// the host's rounds and send pass, and other computers' sales in the mirror.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');
const { startInvokeSession, wireLan, freePort, portLetGo } = require('./lan-host');
const { WAIT_BOUND_MS } = require('./support/waits');

const PID = 'ph-uhuru';
const P = '/pharmacies/' + PID;
const PAGE = '<!doctype html><html><head><meta charset="utf-8"><script src="js/api.js"></script>' +
  '<script src="js/offline-store.js"></script><script src="js/offline-queue.js"></script></head><body></body></html>';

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

async function until(fn, what, ms = WAIT_BOUND_MS) {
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
    // The next start takes the same port.
    await portLetGo(port);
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

test('the host round imports, sends each write once as its author, marks synced or failed; a colleague it does not know waits; the client sees its refusal', async () => {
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
  // A pull the page makes once the service is back keeps that list: the service's own would know the colleague.
  await rig.remote.fail(`GET ${P}/staff`, 500);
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
    // A pass already under way when the round took the rows in leaves them to the next one.
    await hostPage.evaluate(() => PellorQueue.flush());
    const r = (await rowsOf(port, key)).filter((x) => x.idem.startsWith('h-'));
    // The unknown author's row is taken in like the others and then put back to wait.
    const held = r.find((x) => x.idem === 'h-declined');
    return r.length === 3 && r.filter((x) => x.status === 'synced' || x.status === 'failed').length === 2 && held && held.error ? r : null;
  }, 'the rows to be sent');
  const by = Object.fromEntries(rows.map((r) => [r.idem, r]));
  assert.equal(by['h-member'].status, 'synced');
  assert.equal(by['h-refused'].status, 'failed');
  const own = await hostPage.evaluate(async () => Object.fromEntries((await PellorQueue.list()).map((r) => [r.idempotencyKey, r])));
  assert.equal(by['h-refused'].error, own['h-refused'].lastError);
  assert.ok(by['h-refused'].error);
  // The service's answer to the sent one is kept where the computer that made it reads it; a refusal keeps none.
  const answers = await hostPage.evaluate(() => Object.fromEntries(Object.entries(window.__fakeShell.state.cache)
    .filter(([k]) => k.startsWith('shared|lan-answer|')).map(([k, v]) => [k, JSON.parse(v.body)])));
  assert.deepEqual(Object.keys(answers), ['shared|lan-answer|h-member']);
  assert.deepEqual(answers['shared|lan-answer|h-member'], own['h-member'].realResponse);
  assert.ok(own['h-member'].realResponse.id);
  // A colleague this host's staff list does not know is not sent in anyone else's name: the row waits with its reason.
  const waiting = 'Waiting for its author to appear in the staff list on this computer';
  assert.deepEqual([by['h-declined'].status, by['h-declined'].error], ['pending', waiting]);
  assert.equal(own['h-declined'], undefined);
  await hostPage.evaluate(() => PellorLan.mountSettings(document.body));
  await hostPage.waitForSelector('[data-lan="unknown-authors"]');
  assert.equal(await hostPage.textContent('[data-lan="unknown-authors"]'),
    'Of these, 1 wait for their author to appear in the staff list on this computer.');

  // Each write reached the service once, as its author.
  const sales = () => rig.remote.requests.filter((r) => r.method === 'POST' && r.path === `${P}/pos/sales`);
  let sentBy = Object.fromEntries(sales().map((r) => [r.headers['idempotency-key'], r.headers['x-acting-user-id'] || null]));
  assert.deepEqual(sentBy, { 'h-member': 'u-cashier-1', 'h-refused': 'u-cashier-1' });

  // Another round sends nothing again; after the next pull of the staff list knows the colleague, the round sends theirs.
  await hostPage.evaluate(() => PellorLan.tick());
  assert.equal(sales().length, 2);
  await rig.remote.unfail(`GET ${P}/staff`);
  await hostPage.evaluate(({ k, body }) => PellorDesktopDB.cachePut(k, body),
    { k: `u-owner-1|${P}/staff`, body: JSON.stringify([staff[0], { ...staff[1], status: 'accepted' }]) });
  await hostPage.evaluate(() => PellorLan.tick());
  await until(() => sales().length === 3, 'the colleague\'s sale');
  sentBy = Object.fromEntries(sales().map((r) => [r.headers['idempotency-key'], r.headers['x-acting-user-id'] || null]));
  assert.equal(sentBy['h-declined'], 'u-pharmacist-1');
  assert.deepEqual(rig.remote.state.pos.sales.map((s) => [s.idempotency_key, s.cashier_id]).sort(),
    [['h-declined', 'u-pharmacist-1'], ['h-member', 'u-cashier-1']]);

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
  // The page runs rounds of its own (one after the start, then every 5 s): imports fail from
  // before the row is there, so none of those takes it in first.
  await page.evaluate(() => {
    window.__realImport = PellorQueue.importRecord;
    window.__refused = [];
    PellorQueue.importRecord = (rec) => { window.__refused.push(rec.idempotencyKey); return Promise.reject(new Error('quota exceeded')); };
  });
  await host.lan(port, key, 'POST', '/lan/queue', { idem: 'imp-1', origin: 'pc-c5', status: 'pending',
    rec: { idempotencyKey: 'imp-1', method: 'POST', path: P + '/suppliers', body: { name: 'X' }, createdAt: new Date().toISOString() } });
  const tickedUntil = (fn, what) => until(() => page.evaluate(fn), what);
  await tickedUntil(async () => { await PellorLan.tick(); return window.__refused.includes('imp-1'); }, 'a failed import of the row');
  // The round that failed it is over once a round asked for now is.
  const first = await page.evaluate(async () => { await PellorLan.tick(); return (await PellorQueue.list()).length; });
  assert.equal(first, 0);
  assert.equal((await rowsOf(port, key)).find((r) => r.idem === 'imp-1').status, 'pending');
  await page.evaluate(() => { PellorQueue.importRecord = window.__realImport; });
  // A round already under way may still fail it; the next one takes it in.
  const second = await tickedUntil(async () => {
    await PellorLan.tick();
    const keys = (await PellorQueue.list()).map((r) => r.idempotencyKey);
    return keys.length ? keys : null;
  }, 'the next round to import the row');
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
  // A round that falls inside the page's own start-up rebuild leaves the sales to
  // that rebuild (and, offline, to the next round): ask until the mirror settles,
  // then once more, which must change nothing.
  const settles = async (want) => {
    let got = await stock();
    for (const end = Date.now() + WAIT_BOUND_MS; JSON.stringify(got) !== JSON.stringify(want) && Date.now() < end;) got = await stock();
    assert.deepEqual(got, want);
    assert.deepEqual(await stock(), want, 'applied once');
  };
  await settles({ b1: 7, b2: 5 });
  await page.reload();
  await page.waitForFunction(() => window.PellorLan && window.PellorDesktopDB);
  await settles({ b1: 7, b2: 5 });
  // The mirror is rebuilt from full stock: the still-pending peer sale counts once more.
  await page.evaluate((args) => PellorDesktopDB.savePosInventory(args[0], args[1]), [PID, [batch('b1', 10), batch('b2', 5)]]);
  await settles({ b1: 7, b2: 5 });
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
  // A rebuild the page starts itself when the network returns counts the same way: the mirror
  // is read once that rebuild (and any asked for while it ran) has ended.
  // Rebuilds run one at a time; one that began before the count (a start-up one) ends uncounted.
  await page.evaluate(() => {
    const L = window.PellorLan;
    const runs = window.__rebuilds = { open: 0, rebuilt: 0 };
    const realStart = L.mirrorRebuilding;
    const realEnd = L.mirrorRebuilt;
    const realFail = L.mirrorRebuildFailed;
    L.mirrorRebuilding = function () { runs.open += 1; return realStart.apply(this, arguments); };
    L.mirrorRebuilt = function () {
      const counted = runs.open > 0;
      return Promise.resolve(realEnd.apply(this, arguments)).finally(() => { if (counted) { runs.open -= 1; runs.rebuilt += 1; } });
    };
    L.mirrorRebuildFailed = function () { if (runs.open > 0) runs.open -= 1; return realFail.apply(this, arguments); };
  });
  await page.evaluate(() => window.dispatchEvent(new Event('online')));
  await until(() => page.evaluate(() => window.__rebuilds.rebuilt >= 1 && window.__rebuilds.open === 0), 'the rebuild on the network\'s return');
  await page.evaluate(() => PellorLan.tick());
  assert.deepEqual(await mirror(), once);
  await host.call('lan_host_stop');
});

test('rebuilds asked for while one runs follow it: a waiting peer sale is taken off once', async () => {
  await rig.remote.up();
  const port = await freePort();
  const key = '63152748';
  await startHost(port, key);
  // A batch no other test's waiting sale touches (the host's queue outlives each test).
  const batch = rig.remote.state.pos.batches.find((b) => !['inv-panadol-1', 'inv-amoxil-1'].includes(b.id) && b.quantity > 3);
  await host.lan(port, key, 'POST', '/lan/queue', { idem: 'r-twice', origin: 'pc-other', status: 'pending',
    rec: { idempotencyKey: 'r-twice', method: 'POST', path: P + '/pos/sales', body: { items: [{ inventory_id: batch.id, quantity: 3 }] },
      createdAt: new Date().toISOString() } });
  const { page } = await openPage({ lan: clientCfg(port, key, 'pc-me') });
  const seen = await page.evaluate(async ([pid, id]) => {
    // Count the rebuilds open at once, whoever asked for them, from a quiet
    // mirror: a start-up rebuild still running when the count begins would end
    // uncounted and hide the next one.
    await PellorDesktopDB.refreshPosInventory(pid);
    const L = window.PellorLan;
    let open = 0, most = 0, started = 0;
    const wrap = (name, step) => {
      const real = L[name];
      L[name] = function () { open += step; if (step > 0) started += 1; most = Math.max(most, open); return real.apply(this, arguments); };
    };
    wrap('mirrorRebuilding', 1); wrap('mirrorRebuilt', -1); wrap('mirrorRebuildFailed', -1);
    // The start-up one, the network's return and the counter's own, at once.
    await Promise.all([1, 2, 3].map(() => PellorDesktopDB.refreshPosInventory(pid)));
    await L.tick();
    await L.tick();
    const rows = await window.__PELLOR_SHELL__.invoke('list_pos_inventory', { pharmacyId: pid });
    return { left: rows.find((r) => r.inventory_id === id).quantity, most, started };
  }, [PID, batch.id]);
  assert.equal(seen.left, batch.quantity - 3);
  // Never two at once, and the three calls made no more than one run each.
  assert.equal(seen.most, 1);
  assert.ok(seen.started >= 1 && seen.started <= 3, `rebuilds run: ${seen.started}`);
  await host.call('lan_host_stop');
});

test('a client lists the writes it handed to the host, whatever the host made of them, and no other computer\'s', async () => {
  await rig.remote.down();
  const port = await freePort();
  const key = '61829374';
  await startHost(port, key);
  await host.lan(port, key, 'POST', '/lan/queue', { idem: 'other-1', origin: 'pc-other', status: 'pending',
    rec: { method: 'POST', path: P + '/pos/sales', body: {}, entityKind: 'pos_sale', optimisticResponse: { id: 'local-other' } } });
  const { page } = await openPage({ lan: clientCfg(port, key, 'pc-mine') });
  const listed = await page.evaluate(async (P) => {
    await PellorLan.hostUp(true);
    for (const k of ['mine-1', 'mine-2']) {
      await PellorQueue.enqueue({ method: 'POST', path: P + '/pos/sales', body: { items: [] }, idempotencyKey: k,
        optimisticResponse: { id: 'local-' + k }, entityKind: 'pos_sale', describe: 'Sale' });
    }
    const own = (await PellorQueue.list()).length;
    return { own, handed: (await PellorLan.handedMine()).map((r) => [r.idempotencyKey, r.status, r.optimisticResponse.id, r.entityKind]) };
  }, P);
  assert.deepEqual(listed, { own: 0, handed: [['mine-1', 'pending', 'local-mine-1', 'pos_sale'], ['mine-2', 'pending', 'local-mine-2', 'pos_sale']] });
  // The host's status comes along once it has sent one.
  await host.lan(port, key, 'POST', '/lan/queue/mark', { idem: 'mine-1', status: 'synced' });
  const after = await page.evaluate(async () => (await PellorLan.handedMine()).map((r) => [r.idempotencyKey, r.status]));
  assert.deepEqual(after, [['mine-1', 'synced'], ['mine-2', 'pending']]);
  // The service's answer, as the host kept it in its own database; none for a write not sent, nor a body that is no record.
  const put = await host.call('cache_put', { key: 'shared|lan-answer|mine-1', body: JSON.stringify({ id: 'sale-81', invoice_number: 'POS-00081' }) });
  assert.ok(put.ok, put.error);
  assert.ok((await host.call('cache_put', { key: 'shared|lan-answer|mine-3', body: '[1]' })).ok);
  const answers = await page.evaluate(async () => Promise.all(['mine-1', 'mine-2', 'mine-3'].map((k) => PellorLan.answerOf(k))));
  assert.deepEqual(answers, [{ id: 'sale-81', invoice_number: 'POS-00081' }, null, null]);
  await page.context().close();
  await host.call('lan_host_stop');
});
