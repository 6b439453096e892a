'use strict';
// The local mirror in a desktop-mode page: the real request wrapper in
// Chromium, the fake shell recording every command, the remote double.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startRig, DEV_BASE } = require('./support/rig');
const { WAIT_BOUND_MS } = require('./support/waits');

const OWNER = { user: 'u-owner-1', pharmacyId: 'ph-uhuru' };
const PID = 'ph-uhuru';
const PAGE = '<!doctype html><html><head><meta charset="utf-8"><script src="js/api.js"></script>' +
  '<script src="js/offline-store.js"></script><script src="js/offline-queue.js"></script></head><body><ul id="out"></ul></body></html>';

let rig;
test.before(async () => { rig = await startRig(); });
test.after(() => rig && rig.close());

// Opens a desktop page signed in as the owner. `serve` answers API routes
// the double does not have ({'GET /path': body or fn(request)}); they go down
// with the double.
async function openPage({ serve = {}, seed, storage, offlineOnLoad = false, signedIn = OWNER } = {}) {
  const { context, page } = await rig.open({ shell: seed ? { seed } : true, signedIn, storage });
  const served = [];
  await context.route('**/__mirror__.html', (route) => route.fulfill({ contentType: 'text/html', body: PAGE }));
  await context.route((url) => url.href.startsWith(DEV_BASE + '/'), async (route) => {
    const req = route.request();
    const u = new URL(req.url());
    const key = `${req.method()} ${u.pathname.slice('/api/v1'.length)}`;
    if (!Object.prototype.hasOwnProperty.call(serve, key)) return route.fallback();
    if (rig.remote.switches.down) return route.abort('connectionrefused');
    served.push(key + u.search);
    const v = serve[key];
    const body = typeof v === 'function' ? v(req) : v;
    return route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(body),
      headers: { 'Access-Control-Allow-Origin': '*' } });
  });
  if (offlineOnLoad) await rig.remote.down();
  await page.goto(rig.url('__mirror__.html'));
  await page.waitForFunction(() => window.PellorDesktopDB && window.PellorDesktopSync && window.PellorQueue);
  return { context, page, served };
}

// Runs fn in the page; a thrown error comes back as {error: message}.
function run(page, fn, arg) {
  return page.evaluate(async ([src, a]) => {
    // eslint-disable-next-line no-new-func
    const f = new Function('return (' + src + ')')();
    try { return await f(a); } catch (e) { return { error: e && e.message }; }
  }, [fn.toString(), arg]);
}

// A core pull stamped now: the pull every desktop page starts 3 s after
// loading finds it fresh and sends nothing, so what a test reads is its own.
const PULLED_NOW = () => ({ 'pellor_desktop_core_u-owner-1': String(Date.now()) });

// The page reads its live lists every minute and stamps a sync when one of
// them answers, whatever a test has just done to the stamp: answered with an
// error, they stamp nothing.
function failLiveLists() {
  for (const live of ['orders', 'wholesale-orders', 'wholesale/invoices', 'wholesale/customers', 'customers']) {
    rig.remote.fail(`GET /pharmacies/${PID}/${live}`, 500);
  }
}

const calls = (page, cmd) => page.evaluate((c) => window.__fakeShellCalls.filter((x) => x.cmd === c).map((x) => x.args), cmd);

test.afterEach(async () => { await rig.remote.up(); rig.remote.reset(); });

test('every live read is mirrored under its exact key; never-cached paths are not', async () => {
  const P = `/pharmacies/${PID}`;
  const { page } = await openPage({
    storage: PULLED_NOW(),
    serve: {
      [`GET ${P}/orders`]: [{ id: 'o1' }],
      [`GET ${P}/prescriptions`]: [{ id: 'rx1' }],
      'GET /chat/threads': [],
      [`GET /notifications/pharmacy/${PID}`]: [{ id: 'n1' }],
    },
  });
  await run(page, async (P) => {
    await Pellor.get(P + '/orders', { status: 'open', page: 2, q: '', x: null });
    await Pellor.get(P + '/orders?a=1', { status: 'open' });
    await Pellor.get(P + '/prescriptions');
    await Pellor.get('/chat/threads', { pharmacy_id: 'ph-uhuru' });
    await Pellor.get('/notifications/pharmacy/ph-uhuru');
    await new Promise((r) => setTimeout(r, 50));
  }, P);
  // Only the reads made here: the page's own start-up (membership, warm-up) is
  // mirrored too; its pull, which reads the orders and notifications, is kept off.
  const keys = (await calls(page, 'cache_put')).map((a) => a.key).filter((k) => /\/(orders|prescriptions|chat|notifications)/.test(k));
  assert.deepEqual(keys, [
    `u-owner-1|${P}/orders?page=2&status=open`,
    `u-owner-1|${P}/orders?a=1&status=open`,
    `u-owner-1|/notifications/pharmacy/${PID}`,
  ]);
  const put = (await calls(page, 'cache_put')).find((a) => a.key.includes('/orders?page'));
  assert.equal(put.body, '[{"id":"o1"}]', 'the answer text as it came');
});

test('offline: the exact copy, then the nearest copy, under the banner with its time; none at all is an error', async () => {
  const P = `/pharmacies/${PID}`;
  const at = new Date(Date.now() - 3 * 3600 * 1000).toISOString().slice(0, 19) + 'Z';
  const seed = { cache: {
    [`u-owner-1|${P}/reports/dashboard?period=week`]: { body: '{"sales":7}', cached_at: at },
    // An older copy of a period no start-up read asks for: the page's warm-up
    // and its pull read the dashboard too, and each read answered from a copy
    // puts that copy's time on the banner.
    [`u-owner-1|${P}/reports/dashboard?period=quarter`]: { body: '{"sales":30}', cached_at: '2020-01-01T00:00:00Z' },
    [`u-owner-1|/pos/lookup/search?q=para`]: { body: '[{"id":"m1"}]', cached_at: at },
  } };
  const { page } = await openPage({ seed, offlineOnLoad: true });
  const banner = () => page.evaluate(() => {
    const b = document.getElementById('pelkOfflineBanner');
    return b ? b.textContent : null;
  });

  assert.deepEqual(await run(page, (P) => Pellor.get(P + '/reports/dashboard', { period: 'week' }), P), { sales: 7 });
  assert.match(await banner(), /^You’re offline — working from the data saved on this computer \(last synced 3h ago\)\. Everything you do/);

  assert.deepEqual(await run(page, (P) => Pellor.get(P + '/reports/dashboard', { period: 'year' }), P), { sales: 7 },
    'the newest copy of the same path');
  assert.deepEqual(await run(page, () => Pellor.get('/pos/lookup/search', { q: 'amox' })),
    { error: 'Could not reach the server. Please try again.' }, 'never another search’s answer');
});

test('offline sign-in after an online one: same phone written differently, wrong password, a phone never seen here', async () => {
  // Opened signed out: a signed-in page's warm-up and pull would go on reading
  // after the test empties the storage, and a read without a session signs out.
  const { page } = await openPage({ signedIn: null });
  const user = await run(page, async () => {
    localStorage.clear();
    const u = await Pellor.login('0700000001', 'pellor-demo');
    return { id: u.id, token: localStorage.getItem('pellor_access_token') };
  });
  assert.equal(user.id, 'u-owner-1');
  const [save] = await calls(page, 'auth_save');
  assert.equal(save.identifier, '700000001');
  assert.equal(save.iterations, 150000);
  assert.ok(user.token && !save.authJson.includes(user.token), 'the access token is not stored in clear');
  assert.ok(!save.authJson.includes('pellor-demo'));

  await rig.remote.down();
  const again = await run(page, async () => {
    localStorage.removeItem('pellor_access_token');
    const u = await Pellor.login('+255 700 000 001', 'pellor-demo');
    return { id: u.id, token: localStorage.getItem('pellor_access_token') };
  });
  assert.deepEqual(again, user, 'the saved session is restored');
  assert.deepEqual(await run(page, () => Pellor.login('0700000001', 'wrong')), { error: 'Invalid phone number or password.' });
  assert.deepEqual(await run(page, () => Pellor.login('0755555555', 'pellor-demo')),
    { error: 'You’re offline, and this account has not signed in on this computer before. Connect to the internet to sign in the first time.' });
});

test('the pull: a second syncAll(false) within 5 minutes sends no request; an expired session writes no stamp', async () => {
  // The start-up pull finds the stamp fresh; the test takes it away itself,
  // in the same call as its own pull, so the start-up one can neither run
  // first nor be the one under way.
  const { page } = await openPage({ storage: PULLED_NOW() });
  // Only the pulls may stamp (or not) here.
  failLiveLists();
  const gets = () => rig.remote.requests.filter((r) => r.method === 'GET').length;
  const before = gets();
  await run(page, () => { localStorage.removeItem('pellor_desktop_core_u-owner-1'); return PellorDesktopDB.syncAll(false); });
  const first = gets() - before;
  assert.ok(first >= 77, `the first pull asks the service (${first} GETs)`);
  const stamps = await run(page, () => [localStorage.getItem('pellor_desktop_core_u-owner-1'), localStorage.getItem('pellor_desktop_synced_at')]);
  assert.ok(stamps[0] && stamps[1]);
  // Counted in the page: the double also sees the page's own timed reads (the
  // counter's batches at 3 s, the live lists every minute).
  const sent = await run(page, async () => {
    const real = window.fetch;
    const urls = [];
    window.fetch = function (url) { urls.push(String(url)); return real.apply(this, arguments); };
    try { await PellorDesktopDB.syncAll(false); } finally { window.fetch = real; }
    return urls;
  });
  assert.deepEqual(sent, []);

  // A pull that no read of the service answered leaves the stamps alone:
  // every read refused, or every read answered from this computer's copies.
  for (const breakIt of [() => rig.remote.fail(undefined, 503, 'maintenance'), () => rig.remote.down()]) {
    await breakIt();
    await run(page, () => { localStorage.removeItem('pellor_desktop_synced_at'); return PellorDesktopDB.syncAll(true); });
    assert.equal(await run(page, () => localStorage.getItem('pellor_desktop_synced_at')), null, 'no "Synced just now" after a failed pull');
    rig.remote.unfail();
    failLiveLists();
    await rig.remote.up();
  }
});

test('the sync chip: offline with changes waiting (also while the browser reports a network), synced again once the queue drains', async () => {
  const P = `/pharmacies/${PID}`;
  let n = 0;
  const { page, context, served } = await openPage({
    serve: {
      [`POST ${P}/expenses`]: () => ({ id: `e${++n}` }),
      [`GET ${P}/inventory`]: [],
      [`GET ${P}/inventory/summary`]: [],
    },
  });
  const chip = () => page.evaluate(() => document.getElementById('pelkSyncChip').textContent);
  // The stamp stays the one the test puts back while the service is still up.
  failLiveLists();
  await run(page, () => PellorDesktopDB.installSyncBadge());
  // Every desktop page pulls once 3 s after loading, and on a busy machine
  // that pull can still be under way when the service goes: let it end,
  // then put the stamp back two hours and have the chip painted again.
  await page.waitForFunction(() => document.getElementById('pelkSyncChip').textContent === 'Synced just now');
  await page.evaluate(() => {
    localStorage.setItem('pellor_desktop_synced_at', new Date(Date.now() - 90 * 60000).toISOString());
    window.dispatchEvent(new Event('offline'));
  });
  await page.waitForFunction(() => document.getElementById('pelkSyncChip').textContent === 'Synced 2 h ago');

  await rig.remote.down();
  await run(page, async (P) => {
    await Pellor.post(P + '/expenses', { amount: 1000 });
    await Pellor.post(P + '/expenses', { amount: 2000 });
  }, P);
  // Every send finds no service although the browser reports a network: not "Syncing" for ever.
  const offline = 'Offline · 2 changes waiting to sync · last synced 2 h ago';
  await page.waitForFunction((t) => document.getElementById('pelkSyncChip').textContent === t, offline)
    .catch(() => {});
  assert.equal(await chip(), offline);
  const style = await page.evaluate(() => getComputedStyle(document.getElementById('pelkSyncChip')).pointerEvents);
  assert.equal(style, 'none');

  await context.setOffline(true);
  assert.equal(await chip(), 'Offline · 2 changes waiting to sync · last synced 2 h ago');
  await context.setOffline(false);

  const before = rig.remote.requests.length;
  await rig.remote.up();
  await run(page, () => PellorQueue.flush());
  // The service is known away until the next probe finds it, then the drain and its pull run: a loaded machine takes its time.
  await page.waitForFunction(() => document.getElementById('pelkSyncChip').textContent === 'Synced just now');
  await page.waitForFunction(() => window.__fakeShellCalls.some((c) => c.cmd === 'save_pos_inventory'));
  // The drain ran a forced pull and a batch rebuild (plus whatever the network's return started).
  const pulled = () => rig.remote.requests.slice(before).some((r) => r.method === 'GET' && r.path === `${P}/stocktake`);
  for (const end = Date.now() + WAIT_BOUND_MS; !pulled() && Date.now() < end;) await new Promise((r) => setTimeout(r, 100));
  assert.ok(pulled(), 'a forced pull after the drain');
  assert.ok(served.filter((s) => s === `POST ${P}/expenses`).length === 2);
});

test('the point-of-sale mirror is rebuilt from the batches and priced from package sizes', async () => {
  const P = `/pharmacies/${PID}`;
  const { page } = await openPage({
    serve: {
      [`GET ${P}/inventory`]: [
        { id: 'b1', quantity: 12, expiry_date: '2027-02-01', is_active: true, is_visible_online: true,
          medicine: { id: 'm1', brand_name: 'Panadol', generic_name: 'Paracetamol', strength: '500mg', dosage_form: 'Tablet' } },
        { id: 'b2', quantity: 3, is_active: true, is_visible_online: false, medicine: { id: 'm1', brand_name: 'Panadol' } },
      ],
      [`GET ${P}/inventory/summary`]: [{ medicine_id: 'm1', packages: [
        { is_active: true, available_retail: true, retail_price: 12000, pack_size: 100 },
        { is_active: true, available_retail: true, retail_price: 1500, pack_size: 10 },
        { is_active: false, available_retail: true, retail_price: 200, pack_size: 1 },
      ] }],
    },
  });
  await run(page, () => PellorDesktopDB.refreshPosInventory('ph-uhuru'));
  const rows = await run(page, () => PellorDesktopDB.listPosInventory('ph-uhuru'));
  assert.deepEqual(rows, [{ inventory_id: 'b1', medicine_id: 'm1', brand_name: 'Panadol', generic_name: 'Paracetamol',
    strength: '500mg', dosage_form: 'Tablet', quantity: 12, expiry_date: '2027-02-01', price_retail: 1500 }]);
});

test('images: mirrored once per page up to 1.5 MB, and only a stored picture is put back', async () => {
  const { page, context } = await openPage();
  const fetched = [];
  const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');
  await context.route('https://cdn.example/**', (route) => {
    const url = route.request().url();
    fetched.push(url);
    const big = url.endsWith('big.png');
    return route.fulfill({ status: 200, contentType: 'image/png', body: big ? Buffer.alloc(1600000, 1) : png,
      headers: { 'Access-Control-Allow-Origin': '*' } });
  });
  await run(page, async () => {
    await PellorDesktopDB.cacheImageUrl('https://cdn.example/small.png');
    await PellorDesktopDB.cacheImageUrl('https://cdn.example/small.png');
    await PellorDesktopDB.cacheImageUrl('https://cdn.example/big.png');
    await PellorDesktopDB.cacheImageUrl('data:image/png;base64,AAAA');
  });
  assert.deepEqual(fetched, ['https://cdn.example/small.png', 'https://cdn.example/big.png']);
  const puts = await calls(page, 'image_put');
  assert.deepEqual(puts.map((p) => p.url), ['https://cdn.example/small.png']);
  assert.match(puts[0].dataUrl, /^data:image\/png;base64,/);

  // A broken picture is put back from the mirror, but a stored text that is not a picture is not.
  await page.evaluate(() => {
    window.__fakeShell.state.images['https://gone.example/a.png'] = 'data:image/png;base64,' +
      'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
    window.__fakeShell.state.images['https://gone.example/b.png'] = 'javascript:alert(1)';
    PellorDesktopDB.installImageCache();
    document.body.insertAdjacentHTML('beforeend', '<img id="a" src="https://gone.example/a.png"><img id="b" src="https://gone.example/b.png">');
  });
  await page.waitForFunction(() => document.getElementById('a').src.startsWith('data:image/png'));
  await new Promise((r) => setTimeout(r, 200));
  assert.deepEqual(await page.evaluate(() => [document.getElementById('b').getAttribute('src'), document.getElementById('b').dataset.pelkOffline]),
    ['https://gone.example/b.png', '1']);
  // Their host was out of reach, as the rig keeps every outside host.
  assert.deepEqual([...new Set(rig.takeOutsideRequests())].sort(), ['https://gone.example/a.png', 'https://gone.example/b.png']);
});

test('the chip writes what it shows as text', async () => {
  // No start-up pull: it would stamp a sync the chip then shows.
  const { page } = await openPage({ storage: PULLED_NOW() });
  await page.evaluate(() => {
    window.PellorLan = {
      cfg: () => ({ mode: 'client', hostName: '<img src=x onerror="window.__owned=1">' }),
      hostUp: async () => true,
      failedMine: async () => [{}, {}],
    };
    // The page's start-up already put up a chip; this one is made with the LAN stand-in above.
    document.getElementById('pelkSyncChip')?.remove();
    PellorDesktopDB.installSyncBadge();
  });
  // Painted once the queue and the stand-in have answered.
  await page.waitForFunction(() => document.getElementById('pelkSyncChip').textContent !== '');
  const html = await page.evaluate(() => {
    const chip = document.getElementById('pelkSyncChip');
    return { text: chip.textContent, imgs: chip.querySelectorAll('img').length, owned: !!window.__owned };
  });
  assert.deepEqual(html, { text: 'Synced not yet · via <img src=x onerror="window.__owned=1"> · 2 changes refused by Pellor', imgs: 0, owned: false });
});

test('when the network comes back the pull and the batch rebuild run at once', async () => {
  const P = `/pharmacies/${PID}`;
  const { page, context, served } = await openPage({ serve: { [`GET ${P}/inventory`]: [], [`GET ${P}/inventory/summary`]: [] } });
  await run(page, () => PellorDesktopDB.installSyncBadge());
  // Every desktop page pulls and rebuilds the batches once 3 s after loading;
  // let both pass first: a pull still under way takes the network's return
  // for itself, and a rebuild counted after the flip may be the flip's own.
  await page.waitForFunction(() => document.getElementById('pelkSyncChip').textContent === 'Synced just now');
  const rebuilds = () => page.evaluate(() => window.__fakeShellCalls.filter((c) => c.cmd === 'save_pos_inventory' && c.args.pharmacyId === 'ph-uhuru').length);
  await page.waitForFunction(() => window.__fakeShellCalls.some((c) => c.cmd === 'save_pos_inventory' && c.args.pharmacyId === 'ph-uhuru'));
  const rebuildsBefore = await rebuilds();
  const syncedBefore = await page.evaluate(() => localStorage.getItem('pellor_desktop_synced_at'));
  const before = rig.remote.requestsTo('GET', '/pharmacies/mine').length;
  await context.setOffline(true);
  await context.setOffline(false);
  await page.waitForFunction((n) => window.__fakeShellCalls.filter((c) => c.cmd === 'save_pos_inventory' && c.args.pharmacyId === 'ph-uhuru').length > n, rebuildsBefore);
  for (const end = Date.now() + WAIT_BOUND_MS; Date.now() < end && rig.remote.requestsTo('GET', '/pharmacies/mine').length === before;) {
    await new Promise((r) => setTimeout(r, 100));
  }
  // The pull has ended once it stamps its sync; no second one follows it.
  await page.waitForFunction((t) => localStorage.getItem('pellor_desktop_synced_at') !== t, syncedBefore);
  await new Promise((r) => setTimeout(r, 500));
  assert.equal(rig.remote.requestsTo('GET', '/pharmacies/mine').length - before, 1);
  assert.ok(served.includes(`GET ${P}/inventory/summary`));
});
