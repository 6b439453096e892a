'use strict';
// The local mirror's own logic, run in a bare script context with an
// in-memory stand-in for the program's store commands.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const nodeCrypto = require('node:crypto');

const JS = path.resolve(__dirname, '../../PELLOR_PRO/js');
const DB_SRC = fs.readFileSync(path.join(JS, 'pellor-desktop-db.js'), 'utf8');

const plain = (v) => (v === undefined ? v : JSON.parse(JSON.stringify(v)));

// A store that answers the commands the way the native side does.
function memoryStore() {
  const api = new Map(); // key -> {body, cached_at}
  const auth = new Map();
  const pos = new Map();
  const receipts = [];
  let clock = 0;
  const stamp = () => new Date(Date.UTC(2026, 0, 1, 0, 0, clock++)).toISOString().replace(/\.\d+Z$/, 'Z');
  const handlers = {
    cache_put: ({ key, body }) => { api.set(key, { body, cached_at: stamp() }); return null; },
    cache_get: ({ key }) => api.get(key) || null,
    cache_get_like: ({ prefix }) => {
      let best = null;
      for (const [k, v] of api) if (k.startsWith(prefix) && (!best || v.cached_at >= best.cached_at)) best = v;
      return best;
    },
    cache_last_synced: () => null,
    cache_clear: () => { api.clear(); return null; },
    auth_save: (a) => { auth.set(a.identifier, { salt: a.salt, hash: a.hash, iterations: a.iterations, auth_json: a.authJson }); return null; },
    auth_get: ({ identifier }) => auth.get(identifier) || null,
    save_pos_inventory: ({ pharmacyId, items }) => { pos.set(pharmacyId, items); return null; },
    list_receipts: ({ limit }) => receipts.slice(0, limit),
    get_dashboard_snapshot: () => null,
    save_dashboard_snapshot: () => null,
    image_has: () => false,
    image_put: () => null,
  };
  return { api, auth, pos, receipts, handlers };
}

function load({ desktop = true, storage = {}, store = memoryStore(), Pellor, PellorQueue, PellorLan, online = true } = {}) {
  const calls = [];
  const warnings = [];
  const ls = new Map(Object.entries(storage));
  const g = {
    localStorage: {
      getItem: (k) => (ls.has(k) ? ls.get(k) : null),
      setItem: (k, v) => ls.set(k, String(v)),
      removeItem: (k) => ls.delete(k),
    },
    navigator: { onLine: online },
    console: { warn: (...a) => warnings.push(a.map(String).join(' ')), log() {} },
    crypto: globalThis.crypto,
    TextEncoder, TextDecoder, setTimeout, clearTimeout, setInterval, clearInterval,
  };
  g.window = g;
  if (desktop) {
    g.__PELLOR_SHELL__ = {
      invoke(cmd, args) {
        calls.push({ cmd, args: plain(args) });
        const h = store.handlers[cmd];
        if (!h) return Promise.reject(`Command ${cmd} not found`);
        try { return Promise.resolve(plain(h(plain(args)))); } catch (e) { return Promise.reject(String(e.message || e)); }
      },
    };
  }
  if (Pellor) g.Pellor = Pellor;
  if (PellorQueue) g.PellorQueue = PellorQueue;
  if (PellorLan) g.PellorLan = PellorLan;
  vm.createContext(g);
  vm.runInContext(DB_SRC, g, { filename: 'pellor-desktop-db.js' });
  return { DB: g.PellorDesktopDB, win: g, calls, warnings, ls, store };
}

const U1 = { pellor_user: JSON.stringify({ id: 'u1' }) };

test('cache key: sorted pairs, empty values left out, "&" after a path with a query, scope from the stored user', () => {
  const cases = [
    [U1, '/pharmacies/p1/orders', { status: 'open', page: 2, q: '' }, 'u1|/pharmacies/p1/orders?page=2&status=open'],
    [U1, '/pharmacies/p1/orders?a=1', { status: 'open', page: 2 }, 'u1|/pharmacies/p1/orders?a=1&page=2&status=open'],
    [U1, '/x', { a: null, b: undefined, c: '' }, 'u1|/x'],
    [U1, '/x', undefined, 'u1|/x'],
    [U1, '/x', { enabled_only: true, n: 0, f: 1.5, t: 'a b/ç' }, 'u1|/x?enabled_only=true&f=1.5&n=0&t=a b/ç'],
    [U1, '/x', { b: 1, B: 2, a: 3 }, 'u1|/x?B=2&a=3&b=1'],
    [{}, '/x', { a: 1 }, 'anon|/x?a=1'],
    [{ pellor_user: 'not json' }, '/x', null, 'anon|/x'],
    [{ pellor_user: '{"name":"no id"}' }, '/x', null, 'anon|/x'],
  ];
  for (const [storage, p, q, want] of cases) {
    // The key is the same in a browser, where it is used by the service worker's side of things.
    for (const desktop of [true, false]) assert.equal(load({ desktop, storage }).DB.cacheKeyFor(p, q), want, `${p} ${JSON.stringify(q)}`);
  }
});

test('never-cached and exact-copy-only paths', () => {
  const { DB } = load();
  const noCache = [
    ['/auth/login', true], ['/chat/threads', true], ['/chat', true], ['/pharmacies/p1/chat/x', true],
    ['/notifications/device-token', true], ['/notifications/pharmacy/p1', false], ['/pharmacies/p1/rx-requests', true],
    ['/pharmacies/p1/prescriptions', true], ['/pharmacies/p1/reports/export', true], ['/downloads/latest.json', true],
    ['/pharmacies/p1/orders', false], ['/authors', false], ['/chatter', false],
  ];
  for (const [p, want] of noCache) assert.equal(DB.NO_CACHE.test(p), want, p);
  const noNearest = [
    ['/medicines', true], ['/medicines/m1', true], ['/medicines-x', true], ['/medicinesx', false], ['/pos/lookup/search', true],
    ['/pharmacies/p1/pos/customers', true], ['/pharmacies/p1/staff/search', true], ['/supplier-directory', true],
    ['/wholesale/network-search', true], ['/pharmacies/p1/reports/dashboard', false],
    ['/pharmacies/p1/inventory', true], ['/pharmacies/p1/inventory?medicine_id=m1', true], ['/pharmacies/p1/inventory/summary', false],
  ];
  for (const [p, want] of noNearest) assert.equal(DB.NO_NEAREST.test(p), want, p);
});

test('nearest copy: exact first, then the newest copy of the path, never for a search', async () => {
  const { DB, store } = load({ storage: U1 });
  store.handlers.cache_put({ key: 'u1|/pharmacies/p1/reports/dashboard?period=week', body: '"week"' });
  store.handlers.cache_put({ key: 'u1|/pharmacies/p1/reports/dashboard?period=month', body: '"month"' });
  store.handlers.cache_put({ key: 'u1|/pos/lookup/search?q=para', body: '["para"]' });
  store.handlers.cache_put({ key: 'u1|/pharmacies/p1/orders', body: '["all"]' });
  store.handlers.cache_put({ key: 'u2|/pharmacies/p1/reports/dashboard?period=year', body: '"other user"' });

  const exact = await DB.cacheGetNearest('/pharmacies/p1/reports/dashboard', { period: 'week' });
  assert.deepEqual(Object.keys(exact), ['approximate', 'body', 'cached_at']);
  assert.equal(exact.approximate, false);
  assert.equal(exact.body, '"week"');

  const near = await DB.cacheGetNearest('/pharmacies/p1/reports/dashboard', { period: 'today' });
  assert.equal(near.approximate, true);
  assert.equal(near.body, '"month"', 'the newest copy of this user');

  assert.equal(await DB.cacheGetNearest('/pos/lookup/search', { q: 'amox' }), null);
  const noQuery = await DB.cacheGetNearest('/pharmacies/p1/orders', { status: 'open' });
  assert.equal(noQuery.body, '["all"]', 'the copy of the same path without a query');
  assert.equal(await DB.cacheGetNearest('/pharmacies/p2/orders', {}), null);
  // A longer path name is another thing; a sub-path is the nearest there is.
  store.handlers.cache_put({ key: 'u1|/pharmacies/p1/medicine-requests', body: '["requests"]' });
  assert.equal(await DB.cacheGetNearest('/pharmacies/p1/me', {}), null, 'a standing is never answered with a list of requests');
  store.handlers.cache_put({ key: 'u1|/pharmacies/p1/grn/g1', body: '{"id":"g1"}' });
  assert.equal((await DB.cacheGetNearest('/pharmacies/p1/grn', {})).body, '{"id":"g1"}');

  store.handlers.cache_get = () => { throw new Error('disk I/O error'); };
  store.handlers.cache_get_like = store.handlers.cache_get;
  assert.equal(await DB.cacheGetNearest('/pharmacies/p1/orders', {}), null, 'a failing store is no copy');
});

test('offline sign-in: one identifier for a phone however written, the password checked, the answer sealed', async () => {
  const { DB, store, calls } = load();
  const answer = { access_token: 'ACCESS-TOKEN-TEXT-123', refresh_token: 'REFRESH-TOKEN-TEXT-456', user: { id: 'u1', name: 'Asha' } };
  await DB.saveOfflineCredential('+255 700 000 001', 'pa55 wörd', answer);

  const save = calls.find((c) => c.cmd === 'auth_save').args;
  assert.equal(save.identifier, '700000001');
  assert.equal(save.iterations, 150000);
  assert.match(save.salt, /^[0-9a-f]{32}$/);
  assert.match(save.hash, /^[0-9a-f]{64}$/);
  const expected = nodeCrypto.pbkdf2Sync(Buffer.from('pa55 wörd', 'utf8'), Buffer.from(save.salt, 'hex'), 150000, 32, 'sha256').toString('hex');
  assert.equal(save.hash, expected, 'PBKDF2-HMAC-SHA-256 over the UTF-8 password and the salt bytes');
  for (const secret of ['ACCESS-TOKEN-TEXT-123', 'REFRESH-TOKEN-TEXT-456', 'pa55 wörd', 'Asha']) {
    assert.ok(!save.authJson.includes(secret), `${secret} is not stored in clear`);
  }

  assert.deepEqual(plain(await DB.offlineLogin('0700000001', 'pa55 wörd')), answer);
  await assert.rejects(DB.offlineLogin('0700000001', 'pa55 word'), { message: 'Invalid phone number or password.' });
  await assert.rejects(DB.offlineLogin('0711111111', 'pa55 wörd'),
    { message: 'You’re offline, and this account has not signed in on this computer before. Connect to the internet to sign in the first time.' });

  // A record written before answers were sealed is read as it is.
  const rec = store.auth.get('700000001');
  rec.auth_json = JSON.stringify({ access_token: 'old', user: { id: 'u1' } });
  assert.deepEqual(plain(await DB.offlineLogin('700000001', 'pa55 wörd')), { access_token: 'old', user: { id: 'u1' } });

  // A sealed answer cannot be opened by another record's password.
  await DB.saveOfflineCredential('0722222222', 'other', answer);
  const other = store.auth.get('722222222');
  store.auth.set('722222222', { ...other, auth_json: store.auth.get('700000001').auth_json });
  store.auth.get('700000001').auth_json = other.auth_json;
  const NEVER_HERE = { message: 'You’re offline, and this account has not signed in on this computer before. Connect to the internet to sign in the first time.' };
  await assert.rejects(DB.offlineLogin('0700000001', 'pa55 wörd'), NEVER_HERE, 'a record that cannot be opened is as good as none');
  store.auth.get('722222222').iterations = 0;
  await assert.rejects(DB.offlineLogin('0722222222', 'other'), NEVER_HERE);

  // A phone without digits is matched by its trimmed lower-case text.
  await DB.saveOfflineCredential('  Front.Desk ', 'x', answer);
  assert.equal(calls.filter((c) => c.cmd === 'auth_save').pop().args.identifier, 'front.desk');

  store.handlers.auth_get = () => { throw new Error('database is locked'); };
  await assert.rejects(DB.offlineLogin('0700000001', 'pa55 wörd'), { message: 'database is locked' });

  const browser = load({ desktop: false });
  await assert.rejects(browser.DB.offlineLogin('0700000001', 'x'), { message: 'Could not reach the server. Please try again.' });
});

function fakePellor(answers, { failAll = false, calls = [] } = {}) {
  return {
    calls,
    isLoggedIn: () => true,
    getPharmacyId: () => 'p1',
    get(p, q) {
      calls.push(q && Object.keys(q).length ? `${p} ${JSON.stringify(q)}` : p);
      if (failAll) return Promise.reject(Object.assign(new Error('Session expired'), { status: 401 }));
      return Promise.resolve(Object.prototype.hasOwnProperty.call(answers, p) ? answers[p] : []);
    },
  };
}

test('point-of-sale mirror: active, visible batches priced by their smallest active retail pack', async () => {
  const summary = [
    { medicine_id: 'm1', packages: [
      { is_active: false, available_retail: true, retail_price: 100, pack_size: 1 },
      { is_active: true, available_retail: false, retail_price: 200, pack_size: 1 },
      { is_active: true, available_retail: true, retail_price: null, pack_size: 2 },
      { is_active: true, available_retail: true, retail_price: 1500, pack_size: 10 },
      { is_active: true, available_retail: true, retail_price: 900, pack_size: 5 },
      { is_active: true, available_retail: true, retail_price: 950, pack_size: 5 },
    ] },
    { medicine_id: 'm2', packages: [{ is_active: true, available_retail: false, retail_price: 10, pack_size: 1 }] },
  ];
  const med1 = { id: 'm1', brand_name: 'Panadol', generic_name: 'Paracetamol', strength: '500mg', dosage_form: 'Tablet' };
  const batches = [
    { id: 'b1', quantity: 40, expiry_date: '2027-01-31', is_active: true, is_visible_online: true, medicine: med1 },
    { id: 'b2', quantity: '7', expiry_date: null, is_active: true, is_visible_online: true, medicine: { id: 'm2', brand_name: 'Amoxil' } },
    { id: 'b3', quantity: 5, is_active: false, is_visible_online: true, medicine: med1 },
    { id: 'b4', quantity: 5, is_active: true, is_visible_online: false, medicine: med1 },
  ];
  const Pellor = fakePellor({ '/pharmacies/p1/inventory': batches, '/pharmacies/p1/inventory/summary': summary });
  const { DB, store } = load({ storage: U1, Pellor });
  await DB.refreshPosInventory('p1');
  assert.deepEqual(store.pos.get('p1'), [
    { inventory_id: 'b1', medicine_id: 'm1', brand_name: 'Panadol', generic_name: 'Paracetamol', strength: '500mg',
      dosage_form: 'Tablet', quantity: 40, expiry_date: '2027-01-31', price_retail: 900 },
    { inventory_id: 'b2', medicine_id: 'm2', brand_name: 'Amoxil', generic_name: null, strength: null,
      dosage_form: null, quantity: 7, expiry_date: null, price_retail: null },
  ]);
});

test('point-of-sale mirror: a failed read or a batch without its medicine leaves the mirror alone', async () => {
  for (const answers of [
    { '/pharmacies/p1/inventory': [{ id: 'b1', is_active: true, is_visible_online: true, quantity: 1 }] },
    { '/pharmacies/p1/inventory': { detail: 'not a list' } },
  ]) {
    const { DB, store, warnings } = load({ storage: U1, Pellor: fakePellor(answers) });
    await DB.refreshPosInventory('p1');
    assert.equal(store.pos.has('p1'), false);
    assert.match(warnings.join('\n'), /^refreshPosInventory failed:/m);
  }
  const failing = load({ storage: U1, Pellor: fakePellor({}, { failAll: true }) });
  await failing.DB.refreshPosInventory('p1');
  assert.equal(failing.store.pos.has('p1'), false);
  // Nothing is asked without a pharmacy.
  const none = load({ storage: U1, Pellor: fakePellor({}) });
  await none.DB.refreshPosInventory('');
  assert.equal(none.win.Pellor.calls.length, 0);
});

test('batch rows and sale lines are shaped for the store', async () => {
  const { DB, calls } = load();
  await DB.addLocalPosBatch('p1', { inventory_id: 'local-g1', medicine_name: 'Calpol 120ml', quantity: 'x', expiry_date: '', price_retail: '2500' });
  assert.deepEqual(calls.pop().args, { pharmacyId: 'p1', item: { inventory_id: 'local-g1', medicine_id: '', brand_name: 'Calpol 120ml',
    generic_name: null, strength: null, dosage_form: null, quantity: 0, expiry_date: null, price_retail: 2500 } });
  await DB.addLocalPosBatch('p1', { medicine_id: 'm1' });
  await DB.applyLocalSaleToPosInventory('p1', [{ quantity: 2 }, { inventory_id: '' }]);
  assert.equal(calls.length, 0, 'nothing is sent without an inventory id');
  await DB.applyLocalSaleToPosInventory('p1', [{ inventory_id: 7, quantity: '3' }, { quantity: 1 }]);
  assert.deepEqual(calls.pop(), { cmd: 'apply_local_sale_to_pos_inventory', args: { pharmacyId: 'p1', items: [{ inventory_id: '7', quantity: 3 }] } });
});

test('receipts and the dashboard snapshot', async () => {
  const { DB, calls, store } = load();
  store.receipts.push({ id: 'r1', pharmacy_id: 'p1', sale_id: null, payload_json: '{"total":5}', created_at: 'T1' },
    { id: 'r2', pharmacy_id: 'p1', sale_id: 's2', payload_json: 'not json', created_at: 'T0' });
  assert.deepEqual(plain(await DB.listReceipts('p1')), [
    { id: 'r1', saleId: null, createdAt: 'T1', payload: { total: 5 } },
    { id: 'r2', saleId: 's2', createdAt: 'T0', payload: null },
  ]);
  assert.equal(calls.pop().args.limit, 100);

  await DB.saveDashboardSnapshot('p1', { kpis: { sales: 3 }, topProducts: null });
  assert.deepEqual(calls.pop().args, { pharmacyId: 'p1', kpisJson: '{"sales":3}', topProductsJson: null, ordersByStatusJson: null, satisfactionJson: null });
  store.handlers.get_dashboard_snapshot = () => ({ kpis_json: '{"a":1}', top_products_json: null, orders_by_status_json: '{bad', satisfaction_json: '[1]', cached_at: 'T' });
  assert.deepEqual(plain(await DB.getDashboardSnapshot('p1')), { kpis: { a: 1 }, topProducts: null, ordersByStatus: null, satisfaction: [1], cachedAt: 'T' });
});

test('picture addresses are collected from picture-named members at any depth', () => {
  const { DB, win } = load();
  const out = new Set();
  DB.collectImageUrls({
    logo_url: 'https://cdn.example/logo.png',
    images: [{ url: 'HTTPS://cdn.example/a.jpg', is_primary: true }, { url: 'data:image/png;base64,xx' }],
    medicine: { cover_photo: { src: 'http://cdn.example/c.jpg' }, website: 'https://example.com' },
    rows: [{ avatar: 'https://cdn.example/u.png' }, { link: 'https://example.com/page' }],
    thumbnailUrl: 'ftp://cdn.example/t.png',
  }, out, '');
  assert.deepEqual([...out].sort(), ['HTTPS://cdn.example/a.jpg', 'http://cdn.example/c.jpg', 'https://cdn.example/logo.png', 'https://cdn.example/u.png']);
});

test('the background pull: 77 core reads once per 5 minutes, deep reads every 6 hours, none of them on a LAN client', async () => {
  const answers = {
    '/pharmacies/p1/inventory/summary': [{ medicine_id: 'm1', medicine: { images: [{ url: 'https://cdn.example/m1.png' }] } }],
    '/pharmacies/p1/inventory': [{ id: 'b1' }],
    '/pharmacies/p1/wholesale/customers': [{ id: 'w1' }],
    '/pharmacies/p1/staff': [{ id: 's1' }],
    '/pharmacies/p1/stocktake': [{ id: 'st1' }],
  };
  const Pellor = fakePellor(answers);
  const { DB, ls } = load({ storage: { ...U1 }, Pellor });
  await DB.syncAll(false);
  const core = Pellor.calls.slice(0, 77);
  assert.deepEqual(core.slice(0, 4), ['/pharmacies/mine', '/pharmacies/p1', '/pharmacies/p1/inventory/summary', '/pharmacies/p1/inventory']);
  assert.ok(core.includes('/pharmacies/p1/transfer {"direction":"incoming"}'));
  assert.ok(core.includes('/reviews {"target_type":"pharmacy","target_id":"p1"}'));
  assert.deepEqual(core.slice(45, 53), [
    '/pharmacies/p1/reports/dashboard {"period":"today"}', '/pharmacies/p1/reports/revenue-series {"period":"today"}',
    '/pharmacies/p1/reports/staff-performance {"period":"today"}', '/pharmacies/p1/reports/conversion {"period":"today"}',
    '/pharmacies/p1/reports/performance-score {"period":"today"}', '/pharmacies/p1/reports/cash-summary {"period":"today"}',
    '/pharmacies/p1/reports/top-products {"period":"today","limit":100}', '/pharmacies/p1/reports/top-products {"period":"today","limit":5}',
  ]);
  assert.equal(core[76], '/pharmacies/p1/reports/top-products {"period":"year","limit":5}');
  assert.deepEqual(Pellor.calls.slice(77), [
    '/medicines/m1', '/pharmacies/p1/medicines/m1/packages', '/pharmacies/p1/inventory {"medicine_id":"m1"}',
    '/pharmacies/p1/inventory/b1/history', '/pharmacies/p1/inventory/b1/label-requests', '/pharmacies/p1/inventory/b1/verification-requests',
    '/pharmacies/p1/medicines/m1/nickname',
    '/pharmacies/p1/wholesale/customers/w1', '/pharmacies/p1/wholesale/customers/w1/ledger',
    '/pharmacies/p1/wholesale/customers/w1/complaints', '/pharmacies/p1/wholesale/customers/w1/store-insights',
    '/pharmacies/p1/stocktake/st1', '/pharmacies/p1/staff/s1', '/pharmacies/p1/staff/s1/permissions',
  ]);
  assert.ok(Number(ls.get('pellor_desktop_core_u1')) > 0);
  assert.ok(Number(ls.get('pellor_desktop_deep_u1')) > 0);
  assert.ok(ls.get('pellor_desktop_synced_at'));

  Pellor.calls.length = 0;
  await DB.syncAll(false);
  assert.equal(Pellor.calls.length, 0, 'throttled within 5 minutes');
  await DB.syncAll(true);
  assert.equal(Pellor.calls.length, 77, 'forced: the core reads only, the deep pull is 6-hourly');
  Pellor.calls.length = 0;
  await DB.syncAll('deep');
  assert.equal(Pellor.calls.length, 77 + 14);

  const client = load({ storage: { ...U1 }, Pellor: fakePellor(answers), PellorLan: { isClient: () => true } });
  await client.DB.syncAll('deep');
  assert.equal(client.win.Pellor.calls.length, 77, 'a LAN client pulls no deep reads');
  assert.equal(client.ls.get('pellor_desktop_deep_u1'), undefined);
});

test('a pull that got no live answer writes no sync stamp', async () => {
  // Every read refused (an expired session).
  const refused = load({ storage: { ...U1 }, Pellor: fakePellor({}, { failAll: true }) });
  await refused.DB.syncAll(true);
  assert.equal(refused.win.Pellor.calls.length, 77, 'no deep reads are built from nothing');
  for (const k of ['pellor_desktop_core_u1', 'pellor_desktop_deep_u1', 'pellor_desktop_synced_at']) assert.equal(refused.ls.get(k), undefined, k);

  // Every read answered by the request wrapper from the local copy: the service is down.
  const Pellor = fakePellor({});
  const fromCopy = load({ storage: { ...U1 }, Pellor });
  fromCopy.win.__pellorCloudDownAt = Date.now();
  await fromCopy.DB.syncAll(true);
  assert.equal(fromCopy.ls.get('pellor_desktop_synced_at'), undefined);
  await fromCopy.DB.refreshLive();
  assert.equal(fromCopy.ls.get('pellor_desktop_synced_at'), undefined);

  fromCopy.win.__pellorCloudDownAt = 0;
  Pellor.calls.length = 0;
  await fromCopy.DB.refreshLive();
  assert.deepEqual(Pellor.calls, ['/pharmacies/p1/orders', '/pharmacies/p1/wholesale-orders', '/pharmacies/p1/wholesale/invoices',
    '/pharmacies/p1/wholesale/customers', '/pharmacies/p1/customers']);
  assert.ok(fromCopy.ls.get('pellor_desktop_synced_at'));
});

test('the pull does nothing offline, signed out, without a pharmacy, or twice at once', async () => {
  const offline = load({ storage: { ...U1 }, Pellor: fakePellor({}), online: false });
  await offline.DB.syncAll(true);
  assert.equal(offline.win.Pellor.calls.length, 0);

  const out = fakePellor({});
  out.isLoggedIn = () => false;
  await load({ storage: { ...U1 }, Pellor: out }).DB.syncAll(true);
  assert.equal(out.calls.length, 0);

  const nopharm = fakePellor({});
  nopharm.getPharmacyId = () => null;
  await load({ storage: { ...U1 }, Pellor: nopharm }).DB.syncAll(true);
  assert.equal(nopharm.calls.length, 0);

  const Pellor = fakePellor({});
  const { DB } = load({ storage: { ...U1 }, Pellor });
  await Promise.all([DB.syncAll(true), DB.syncAll(true)]);
  assert.equal(Pellor.calls.length, 77 + 0 + 0, 'the second call returned at once (the deep pull found nothing to read)');

});

test('a queue drained while a pull runs pulls once more when it ends', async () => {
  const Pellor = fakePellor({});
  const { DB } = load({ storage: { ...U1 }, Pellor });
  await Promise.all([DB.syncAll(true), DB.syncAll('drained'), DB.syncAll('drained')]);
  assert.equal(Pellor.calls.length, 2 * 77, 'the running pull, then one more for the writes that landed meanwhile');
  await DB.syncAll('drained');
  assert.equal(Pellor.calls.length, 3 * 77, 'with no pull running, the drain pulls at once');
});

test('order overlay: queued order actions show their status', async () => {
  const writes = [
    { status: 'pending', entityKind: 'order', path: '/pharmacies/p1/orders/o1/status', body: { status: 'ready_for_pickup' } },
    { status: 'pending', entityKind: 'order', path: '/orders/o2/payment/confirm' },
    { status: 'pending', entityKind: 'order', path: '/pharmacies/p1/wholesale-orders/o3/cancel' },
    { status: 'pending', entityKind: 'order', path: '/orders/o4/confirm-payment?x=1' },
    { status: 'pending', entityKind: 'order', path: '/orders/o5/payment/reject' },
    { status: 'pending', entityKind: 'order', path: '/orders/o6/notes', body: { status: 'delivered' } },
    { status: 'synced', entityKind: 'order', path: '/orders/o7/cancel' },
    { status: 'pending', entityKind: 'orders', path: '/orders/o8/cancel' },
    { status: 'pending', entityKind: 'order', path: '/orders/o1/reject-payment' },
  ];
  const PellorQueue = { list: async () => writes };
  const { DB } = load({ PellorQueue });
  const ids = ['o1', 'o2', 'o3', 'o4', 'o5', 'o6', 'o7', 'o8'];
  const list = ids.map((id) => ({ id, status: 'pending_approval' }));
  const out = plain(await DB.applyPending('/pharmacies/p1/orders?status=open', list));
  assert.deepEqual(out.map((o) => [o.id, o.status, !!o._pending_sync]), [
    ['o1', 'cancelled', true], ['o2', 'order_confirmed', true], ['o3', 'cancelled', true], ['o4', 'preparing', true],
    ['o5', 'payment_rejected', true], ['o6', 'pending_approval', false], ['o7', 'pending_approval', false], ['o8', 'pending_approval', false],
  ]);
  const one = plain(await DB.applyPending('/orders/o2', { id: 'o2', status: 'awaiting_payment' }));
  assert.deepEqual(one, { id: 'o2', status: 'order_confirmed', _pending_sync: true });
  const other = plain(await DB.applyPending('/pharmacies/p1/orders-archive', [{ id: 'o1', status: 'x' }]));
  assert.deepEqual(other, [{ id: 'o1', status: 'x' }]);
  const broken = load({ PellorQueue: { list: async () => { throw new Error('idb'); } } });
  assert.deepEqual(plain(await broken.DB.applyPending('/orders/o1', { id: 'o1' })), { id: 'o1' });
});

test('in a browser every member is a no-op that touches nothing', async () => {
  const Pellor = fakePellor({});
  const { DB, win } = load({ desktop: false, storage: U1, Pellor, PellorQueue: { list: async () => [] } });
  assert.equal(DB.isDesktop, false);
  assert.equal(Object.keys(DB).length, 31);
  assert.equal(await DB.cacheGet('k'), null);
  assert.equal(await DB.cacheGetNearest('/x', {}), null);
  assert.equal(await DB.getDashboardSnapshot('p1'), null);
  assert.deepEqual(plain(await DB.listReceipts('p1')), []);
  assert.deepEqual(plain(await DB.searchPosInventory('p1', 'a')), []);
  assert.equal(await DB.getProfilePhotoDataUrl('u1'), null);
  assert.equal(await DB.lastSynced(), null);
  assert.equal(await DB.saveOfflineCredential('1', '2', {}), undefined);
  await DB.syncAll(true);
  await DB.refreshLive();
  await DB.refreshPosInventory('p1');
  assert.equal(Pellor.calls.length, 0);
  const data = [{ id: 'o1' }];
  assert.equal(await DB.applyPending('/orders/o1', data), data);
  DB.installImageCache();
  DB.installSyncBadge();
  assert.equal(win.__pellorImgCache, undefined);
});
