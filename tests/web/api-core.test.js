'use strict';
// The client core's pure parts and its hook points, run in a vm without a browser.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadApi, answering } = require('./support/load-api');

// Values made inside the vm have its own prototypes; compare them as plain data.
const same = (actual, want, msg) => assert.deepEqual(JSON.parse(JSON.stringify(actual)), want, msg);

const MIN = 60 * 1000;
const HOUR = 60 * MIN;
const DAY = 24 * HOUR;

test('formatters write money, dates, ages, initials and escaped text', () => {
  const { Pellor } = loadApi();
  const cases = [
    ['fmtMoney', [1234567.6], 'TZS 1,234,568'],
    ['fmtMoney', [null], 'TZS 0'],
    ['fmtMoney', [undefined], 'TZS 0'],
    ['fmtMoney', ['not a number'], 'TZS 0'],
    ['fmtMoney', ['2500'], 'TZS 2,500'],
    ['fmtMoney', [-0.4], 'TZS 0'],
    ['fmtMoney', [-1500.5], 'TZS -1,500'],
    ['fmtNumber', [13610000], '13,610,000'],
    ['fmtNumber', [1234.5], '1,235'],
    ['fmtNumber', [-0.4], '0'],
    ['fmtNumber', [null], '0'],
    ['fmtNumber', ['1500'], '1,500'],
    ['fmtNumber', [1234.5678, 2], '1,234.57'],
    ['fmtNumber', [8000.5, 3], '8,000.5'],
    ['fmtNumber', [-0.0004, 3], '0'],
    ['fmtDay', ['2026-03-05'], '5 Mar 2026'],
    ['fmtDay', ['2026-03-05T12:00:00'], '5 Mar 2026'],
    ['fmtDay', [''], '\u2014'],
    ['fmtDate', [''], '\u2014'],
    ['fmtDate', [null], '\u2014'],
    ['fmtDate', ['2026-03-05T12:00:00'], 'Mar 5, 2026'],
    ['fmtDateTime', [''], '\u2014'],
    ['fmtDateTime', ['2026-03-05T14:07:00'], 'Mar 5, 2:07 PM'],
    ['initials', [''], '?'],
    ['initials', [null], '?'],
    ['initials', ['  amina  '], 'A'],
    ['initials', ['neema joseph kileo'], 'NK'],
    ['escapeHtml', [null], ''],
    ['escapeHtml', [undefined], ''],
    ['escapeHtml', [0], '0'],
    // the ampersand goes first, so an entity already in the text is escaped once more, not left as is
    ['escapeHtml', ['&lt;'], '&amp;lt;'],
    ['escapeHtml', [`<img src=x onerror="a('b')">&`], '&lt;img src=x onerror=&quot;a(&#39;b&#39;)&quot;&gt;&amp;'],
  ];
  for (const [fn, args, want] of cases) {
    assert.equal(Pellor[fn](...args), want, `${fn}(${JSON.stringify(args)})`);
  }
});

test('a date without a time is its own calendar day on either side of Greenwich', (t) => {
  const zone = process.env.TZ;
  t.after(() => { if (zone === undefined) delete process.env.TZ; else process.env.TZ = zone; });
  for (const tz of ['America/Los_Angeles', 'UTC', 'Pacific/Kiritimati']) {
    process.env.TZ = tz;
    const { Pellor } = loadApi();
    assert.deepEqual([Pellor.fmtDate('2027-06-30'), Pellor.fmtDate('2027-01-01')], ['Jun 30, 2027', 'Jan 1, 2027'], tz);
  }
});

test('timeAgo counts minutes, hours and days, then falls back to the date', () => {
  const { Pellor } = loadApi();
  const ago = (ms) => new Date(Date.now() - ms).toISOString();
  assert.equal(Pellor.timeAgo(''), '\u2014');
  assert.equal(Pellor.timeAgo(ago(30 * 1000)), 'Just now');
  assert.equal(Pellor.timeAgo(ago(59 * MIN + 5000)), '59m ago');
  assert.equal(Pellor.timeAgo(ago(25 * HOUR)), '1d ago');
  assert.equal(Pellor.timeAgo(ago(23 * HOUR + 59 * MIN)), '23h ago');
  const eight = ago(8 * DAY);
  assert.equal(Pellor.timeAgo(eight), Pellor.fmtDate(eight));
  assert.match(Pellor.timeAgo(eight), /^[A-Z][a-z]{2} \d{1,2}, \d{4}$/);
});

test('the remote base follows the page location and the desktop build', () => {
  const shell = (apiBase) => ({ invoke: async () => null, settings: apiBase === undefined ? {} : { apiBase } });
  const cases = [
    [{ protocol: 'http:', hostname: '127.0.0.1' }, null, 'http://127.0.0.1:8003/api/v1'],
    [{ protocol: 'http:', hostname: '192.168.1.20' }, null, 'http://192.168.1.20:8003/api/v1'],
    [{ protocol: 'https:', hostname: 'demo.pellor.app' }, null, 'https://demo-api.pellor.app/api/v1'],
    [{ protocol: 'https:', hostname: 'app.pellor.app' }, null, 'https://api.pellor.app/api/v1'],
    [{ protocol: 'pellor:', hostname: 'localhost' }, shell('http://127.0.0.1:9999/api/v1'), 'http://127.0.0.1:9999/api/v1'],
    [{ protocol: 'pellor:', hostname: 'localhost' }, shell(undefined), 'https://api.pellor.app/api/v1'],
    [{ protocol: 'pellor:', hostname: 'localhost' }, null, 'https://api.pellor.app/api/v1'],
    // a fake shell in a page served over http still counts as the desktop
    [{ protocol: 'http:', hostname: '127.0.0.1' }, shell('http://127.0.0.1:8003/api/v1'), 'http://127.0.0.1:8003/api/v1'],
  ];
  for (const [location, sh, want] of cases) {
    const { Pellor } = loadApi({ location, shell: sh, readyState: 'complete' });
    assert.equal(Pellor.API_BASE, want, JSON.stringify(location));
  }
});

test('the desktop writes its three bridge modules in right after api.js, its own query dropped', () => {
  const env = loadApi({
    location: { protocol: 'pellor:', hostname: 'localhost' },
    shell: { settings: { apiBase: 'http://127.0.0.1:8003/api/v1' } },
    currentScriptSrc: 'pellor://localhost/js/api.js?v=3',
  });
  same(env.written, [
    '<script src="pellor://localhost/js/pellor-desktop-db.js"></script>',
    '<script src="pellor://localhost/js/pellor-desktop-sync.js"></script>',
    '<script src="pellor://localhost/js/pellor-desktop-lan.js"></script>',
  ]);
  same(loadApi().written, [], 'a browser loads none of them');
  same(loadApi({ shell: { settings: {} }, modules: { PellorDesktopDB: {} } }).written, [], 'nor when they are already in');
});

test('query values that are empty, null or undefined are left out; a path with ? gets &', async () => {
  const env = loadApi({ fetch: answering(() => ({ body: [] })) });
  const cases = [
    [['/p?y=1', { q: '', status: null, page: 2 }], '/p?y=1&page=2'],
    [['/p', { q: '', status: null, x: undefined }], '/p'],
    [['/p', { q: 'a b&c', page: 0 }], '/p?q=a%20b%26c&page=0'],
    [['/p', undefined], '/p'],
  ];
  for (const [[p, q], want] of cases) {
    await env.Pellor.get(p, q);
    assert.equal(env.fetches.at(-1).url, env.Pellor.API_BASE + want);
  }
});

test('headers: bearer token, idempotency key, and the acting user only when it is someone else', async () => {
  const env = loadApi({
    storage: { pellor_access_token: 'tok', pellor_user: JSON.stringify({ id: 'u1' }) },
    fetch: answering(() => ({ body: { ok: true } })),
  });
  await env.Pellor.post('/x', { a: 1 }, { idempotencyKey: 'k-1', actingUserId: 'u2' });
  let h = env.fetches.at(-1).init.headers;
  same(h, { Authorization: 'Bearer tok', 'Idempotency-Key': 'k-1', 'X-Acting-User-Id': 'u2', 'Content-Type': 'application/json' });
  assert.equal(env.fetches.at(-1).init.body, '{"a":1}');
  await env.Pellor.patch('/x', { a: 2 }, { actingUserId: 'u1' });
  h = env.fetches.at(-1).init.headers;
  assert.equal(h['X-Acting-User-Id'], undefined);
  await env.Pellor.delete('/x');
  assert.equal(env.fetches.at(-1).init.method, 'DELETE');
  assert.equal(env.fetches.at(-1).init.body, undefined);
});

test('a file fetched by its whole address gets the sign-in only from the service\'s own origin', async () => {
  const env = loadApi({ storage: { pellor_access_token: 'tok' }, fetch: async () => new Response('%PDF-1.4') });
  const base = env.Pellor.API_BASE;
  const origin = new URL(base).origin;
  const cases = [
    ['/attachments/a1/raw', base + '/attachments/a1/raw', 'Bearer tok'],
    [origin + '/files/proof.pdf', origin + '/files/proof.pdf', 'Bearer tok'],
    ['https://files.example/proof.pdf', 'https://files.example/proof.pdf', undefined],
    [origin + '@files.example/api/v1/proof.pdf', origin + '@files.example/api/v1/proof.pdf', undefined],
  ];
  for (const [asked, url, auth] of cases) {
    const blob = await env.Pellor.getBlob(asked);
    assert.equal(await blob.text(), '%PDF-1.4');
    assert.deepEqual([env.fetches.at(-1).url, env.fetches.at(-1).init.headers.Authorization], [url, auth], asked);
  }
});

test('failure answers become the service detail, the msg list, or "Request failed (status)"', async () => {
  const cases = [
    [{ status: 400, body: { detail: 'Stock is too low' } }, 'Stock is too low'],
    [{ status: 422, body: { detail: [{ msg: 'phone is required' }, { msg: 'password is required' }] } }, 'phone is required, password is required'],
    [{ status: 500, body: '<html>oops</html>' }, 'Request failed (500)'],
    [{ status: 403, body: { detail: { code: 7 } } }, 'Request failed (403)'],
    [{ status: 404, body: '' }, 'Request failed (404)'],
  ];
  for (const [answer, want] of cases) {
    const { Pellor } = loadApi({ fetch: answering(() => answer) });
    await assert.rejects(Pellor.get('/x'), (e) => e.message === want && e.status === answer.status && !('offline' in e));
  }
  const { Pellor } = loadApi({ fetch: answering(() => ({ status: 204 })) });
  assert.equal(await Pellor.post('/x', {}), null);
});

test('with no answer a read and a write throw the offline texts, or the unreachable text when the browser has a network', async () => {
  for (const online of [false, true]) {
    const { Pellor } = loadApi({ online });
    const read = await Pellor.get('/x').catch((e) => e);
    const write = await Pellor.post('/x', { a: 1 }).catch((e) => e);
    if (online) {
      assert.equal(read.message, 'Could not reach the server. Please try again.');
      assert.equal(write.message, 'Could not reach the server. Please try again.');
      assert.equal(read.offline, false);
    } else {
      assert.equal(read.message, 'You\u2019re offline and no saved copy of this is available yet.');
      assert.equal(write.message, 'You\u2019re offline \u2014 this needs a connection. Try again once you\u2019re back online.');
      assert.equal(read.offline, true);
      assert.equal(write.offline, true);
    }
  }
});

test('cloud-down time: set when a fetch fails, 0 after any answer', async () => {
  let fail = true;
  const env = loadApi({ fetch: async () => { if (fail) throw new TypeError('x'); return new Response('{}', { status: 500 }); } });
  await env.Pellor.get('/x').catch(() => {});
  assert.ok(env.window.__pellorCloudDownAt > 0);
  fail = false;
  await env.Pellor.get('/x').catch(() => {});
  assert.equal(env.window.__pellorCloudDownAt, 0);
});

test('a queueable write is queued whenever its fetch fails, whatever the browser says; a re-send is not', async () => {
  const enqueued = [];
  const PellorQueue = { enqueue: async (rec) => { enqueued.push(rec); return { id: 'local-1', _optimistic: true }; }, clearAll: async () => {} };
  const env = loadApi({ online: true, modules: { PellorQueue } });
  const opts = { queueableOffline: true, describe: 'Sale', entityKind: 'sale', optimisticResponse: { ok: 1 }, query: { a: 1 } };
  same(await env.Pellor.post('/pharmacies/p1/sales', { total: 5 }, opts), { id: 'local-1', _optimistic: true });
  const { idempotencyKey, ...queued } = enqueued[0];
  same(queued, {
    method: 'POST', path: '/pharmacies/p1/sales?a=1', body: { total: 5 }, describe: 'Sale', optimisticResponse: { ok: 1 }, entityKind: 'sale',
  });
  // The key the first try went out with, so a write the service did apply is not applied again.
  assert.equal(env.fetches[0].init.headers['Idempotency-Key'], idempotencyKey);
  assert.ok(idempotencyKey);
  await assert.rejects(env.Pellor.post('/pharmacies/p1/sales', {}, { ...opts, _fromQueue: true }), /Could not reach the server/);
  assert.equal(enqueued.length, 1);
});

test('a call with no whole answer counts as unreachable after 8 s; a read the service worker serves gets 2 s more, an upload more while its bytes go', async (t) => {
  t.mock.timers.enable({ apis: ['setTimeout'] });
  const never = () => new Promise(() => {});
  const outcome = (p) => { const o = { v: null }; p.then((x) => { o.v = x; }, (e) => { o.v = e.message; }); return o; };
  const at = async (ms) => { t.mock.timers.tick(ms); for (let i = 0; i < 5; i++) await new Promise((r) => setImmediate(r)); };

  const web = loadApi({ fetch: never });
  const read = outcome(web.Pellor.get('/x'));
  await at(7999);
  assert.equal(read.v, null);
  await at(2);
  assert.equal(read.v, 'Could not reach the server. Please try again.');

  const worker = loadApi({ fetch: never });
  worker.window.navigator.serviceWorker = { controller: {} };
  const served = outcome(worker.Pellor.get('/x'));
  await at(8001);
  assert.equal(served.v, null, 'the worker answers from its cache at 8 s');
  await at(2000);
  assert.equal(served.v, 'Could not reach the server. Please try again.');

  const enqueued = [];
  const queued = loadApi({ fetch: never, modules: { PellorQueue: { enqueue: async (r) => { enqueued.push(r); return { queued: true }; } } } });
  const sale = outcome(queued.Pellor.post('/sales', { n: 1 }, { queueableOffline: true }));
  await at(8001);
  same(sale.v, { queued: true });
  assert.equal(enqueued[0].idempotencyKey, queued.fetches[0].init.headers['Idempotency-Key']);

  const form = new FormData();
  form.append('file', new Blob([Buffer.alloc(1024 * 1024)]), 'shelf.jpg');
  const up = outcome(web.Pellor.postForm('/photos', form));
  await at(8000 + 15000);
  assert.equal(up.v, null, 'a megabyte may take 16 s more');
  await at(1001);
  assert.equal(up.v, 'Could not reach the server. Please try again.');
});

test('502, 503 and 504 are no answer: queued, from the saved copy, the offline sign-in; other 5xx keep their detail', async () => {
  const shell = { invoke: async () => null, settings: { apiBase: 'http://127.0.0.1:8003/api/v1' } };
  const desktopModules = () => ({
    PellorDesktopDB: {
      cacheKeyFor: (p) => 'u1|' + p,
      cacheGet: async (k) => (k === 'u1|/saved' ? { body: '{"saved":true}', cached_at: '2026-01-01T00:00:00Z' } : null),
      offlineLogin: async () => ({ access_token: 'a-off', refresh_token: 'r-off', user: { id: 'u1' } }),
    },
    PellorQueue: { enqueue: async (r) => ({ queued: r.path }) },
  });
  for (const status of [502, 503, 504]) {
    const gateway = async () => new Response(JSON.stringify({ detail: 'Bad gateway page' }), { status });
    const desk = loadApi({ location: { protocol: 'pellor:', hostname: 'localhost' }, shell, modules: desktopModules(), fetch: gateway });
    same(await desk.Pellor.get('/saved'), { saved: true }, status + ': a read from the saved copy');
    assert.ok(desk.window.__pellorCloudDownAt > 0);
    same(await desk.Pellor.post('/sales', {}, { queueableOffline: true }), { queued: '/sales' }, status + ': a sale queued');
    same(await desk.Pellor.login('0700', 'pw'), { id: 'u1' }, status + ': the offline sign-in');
    assert.equal(desk.storage.get('pellor_access_token'), 'a-off');

    const web = loadApi({ fetch: gateway });
    await assert.rejects(web.Pellor.post('/x', {}), (e) => e.message === 'Could not reach the server. Please try again.' && e.offline === false);
    await assert.rejects(web.Pellor.login('0700', 'pw'), (e) => e.message === 'Could not reach the server. Please try again.');
  }
  const broken = loadApi({ fetch: async () => new Response(JSON.stringify({ detail: 'Database is locked' }), { status: 500 }) });
  await assert.rejects(broken.Pellor.post('/x', {}, { queueableOffline: true, describe: 'x' }),
    (e) => e.message === 'Database is locked' && e.status === 500);
  assert.equal(broken.window.__pellorCloudDownAt, 0);
});

test('a token refresh that gets no answer keeps the session: the call counts as unreachable', async () => {
  const env = loadApi({
    storage: { pellor_access_token: 'old', pellor_refresh_token: 'r1', pellor_user: '{"id":"u1"}' },
    fetch: async (url) => {
      if (url.endsWith('/auth/refresh')) return new Response('{}', { status: 503 });
      return new Response(JSON.stringify({ detail: 'Token expired' }), { status: 401 });
    },
  });
  await assert.rejects(env.Pellor.get('/x'), (e) => e.message === 'Could not reach the server. Please try again.' && e.offline === false);
  assert.equal(env.storage.get('pellor_access_token'), 'old', 'still signed in');
  assert.notEqual(env.window.location.href, 'login.html');
});

test('once the desktop found the service unreachable its next reads and queueable writes do not wait for it', async () => {
  const shell = { invoke: async () => null, settings: { apiBase: 'http://127.0.0.1:8003/api/v1' } };
  const enqueued = [];
  const env = loadApi({
    location: { protocol: 'pellor:', hostname: 'localhost' }, shell,
    modules: {
      PellorDesktopDB: { cacheKeyFor: (p) => 'u1|' + p, cacheGet: async () => ({ body: '[1]', cached_at: '2026-01-01T00:00:00Z' }) },
      PellorQueue: { enqueue: async (r) => { enqueued.push(r); return { ok: 1 }; } },
    },
  });
  same(await env.Pellor.get('/a'), [1]);
  const tried = env.fetches.length;
  same(await env.Pellor.get('/b'), [1]);
  same(await env.Pellor.post('/sales', { n: 1 }, { queueableOffline: true, idempotencyKey: 'k1' }), { ok: 1 });
  await assert.rejects(env.Pellor.post('/sales', { n: 1 }, { _fromQueue: true, idempotencyKey: 'k1' }), (e) => e.offline === false);
  assert.equal(env.fetches.length, tried, 'nothing more was sent');
  assert.equal(enqueued[0].idempotencyKey, 'k1');
  // A write with no answer of its own still tries the service.
  await assert.rejects(env.Pellor.post('/other', {}), /Could not reach the server/);
  assert.equal(env.fetches.length, tried + 1);
});

test('desktop hooks: each module is used only when present, and a read with no answer is served from the saved copies', async () => {
  const shell = { invoke: async () => null, settings: { apiBase: 'http://127.0.0.1:8003/api/v1' } };
  const calls = [];
  const DB = {
    NO_CACHE: /^\/(auth|chat)\b/,
    cacheKeyFor: (p, q) => 'u1|' + p + (q && q.page ? '?page=' + q.page : ''),
    cacheGet: async (k) => { calls.push(['cacheGet', k]); return k === 'u1|/saved' ? { body: '[1,2]', cached_at: '2026-01-01T00:00:00Z' } : null; },
    cacheGetNearest: async (p) => { calls.push(['nearest', p]); return p === '/near' ? { body: '{"n":1}', cached_at: '2026-01-01T00:00:00Z' } : null; },
    cachePut: async (k, t) => { calls.push(['put', k, t]); },
  };
  const SYNC = {
    queueRule: (m, p) => (p === '/ruled' ? { entityKind: 'stock', describe: 'Stock change', optimistic: () => ({ ok: true }) } : null),
    cacheFallback: async (p) => (p === '/local' ? null : undefined),
    applyPending: async (p, d) => { calls.push(['overlay', p]); return Array.isArray(d) ? d.concat('pending') : d; },
  };
  const enqueued = [];
  const Q = { enqueue: async (r) => { enqueued.push(r); return r.optimisticResponse(); } };

  const env = loadApi({ location: { protocol: 'pellor:', hostname: 'localhost' }, shell, online: false,
    modules: { PellorDesktopDB: DB, PellorDesktopSync: SYNC, PellorQueue: Q } });
  same(await env.Pellor.get('/saved'), [1, 2, 'pending'], 'exact copy with the pending overlay');
  assert.equal(await env.Pellor.get('/local'), null, 'a local answer, null included, is returned as it is');
  same(await env.Pellor.get('/near'), { n: 1 }, 'then the nearest copy');
  await assert.rejects(env.Pellor.get('/none'), /no saved copy/);
  await assert.rejects(env.Pellor.get('/auth/x'), /no saved copy/);
  assert.ok(!calls.some((c) => c[1] && String(c[1]).includes('/auth')), 'never-cached paths are not looked up');
  same(await env.Pellor.post('/ruled', { q: 1 }), { ok: true }, 'a write covered by a desktop rule is queued');
  assert.equal(enqueued[0].describe, 'Stock change');
  assert.equal(enqueued[0].entityKind, 'stock');
  await assert.rejects(env.Pellor.post('/unruled', {}), /this needs a connection/);

  // A live answer is mirrored and overlaid.
  calls.length = 0;
  const live = loadApi({ location: { protocol: 'pellor:', hostname: 'localhost' }, shell,
    modules: { PellorDesktopDB: DB, PellorDesktopSync: SYNC }, fetch: answering(() => ({ body: [9] })) });
  same(await live.Pellor.get('/list', { page: 2 }), [9, 'pending']);
  same(calls.find((c) => c[0] === 'put'), ['put', 'u1|/list?page=2', '[9]']);

  // With none of the modules the desktop behaves as a browser.
  const bare = loadApi({ location: { protocol: 'pellor:', hostname: 'localhost' }, shell, online: false });
  await assert.rejects(bare.Pellor.get('/saved'), /no saved copy/);
  await assert.rejects(bare.Pellor.post('/x', {}, { queueableOffline: true }), /this needs a connection/);
});

test('permissions: no membership opens everything; a cashier holds only pos_sales', () => {
  const member = (m) => loadApi({ storage: m === undefined ? {} : { pellor_membership: typeof m === 'string' ? m : JSON.stringify(m) } }).Pellor;
  const cashier = member({ pharmacy_id: 'p1', is_owner: false, staff_role: 'cashier', permissions: ['pos_sales'] });
  const owner = member({ pharmacy_id: 'p1', is_owner: true, permissions: [] });
  const cases = [
    [member(undefined), ['rx_review'], true],
    [member('{not json'), ['rx_review'], true],
    [cashier, ['pos_sales'], true],
    [cashier, ['rx_review'], false],
    [cashier, ['rx_review', 'pos_sales'], true],
    [cashier, [['stocktake', 'inventory_edit']], false],
    [cashier, [], true],
    [owner, ['rx_review'], true],
  ];
  for (const [P, keys, want] of cases) assert.equal(P.can(...keys), want, JSON.stringify(keys));
  assert.equal(cashier.isOwner(), false);
  assert.equal(owner.isOwner(), true);
  assert.equal(member('{not json').getMembership(), null);
});

test('switching pharmacy drops the membership; choosing the same one keeps it', () => {
  const env = loadApi({ storage: { pellor_pharmacy_id: 'p1', pellor_membership: '{"pharmacy_id":"p1"}' } });
  env.Pellor.setPharmacyId('p1');
  assert.equal(env.storage.get('pellor_membership'), '{"pharmacy_id":"p1"}');
  env.Pellor.setPharmacyId('p2');
  assert.equal(env.storage.get('pellor_pharmacy_id'), 'p2');
  assert.equal(env.storage.has('pellor_membership'), false);
});

test('sign-in keeps the unsent work of whoever made it; the queue owner mark goes', async () => {
  for (const [owner, newUser] of [['u1', 'u1'], ['u1', 'u2'], ['', 'u2']]) {
    const log = [];
    const queue = (name) => ({ clearAll: async () => { log.push(name); } });
    const env = loadApi({
      storage: { pellor_queue_owner: owner, other_key: 'kept', pellor_membership: '{"pharmacy_id":"p1","is_owner":true}' },
      modules: { PellorQueue: queue('writes'), PellorFileQueue: queue('uploads') },
      fetch: answering({ 'POST /auth/login': { body: { access_token: 'a', refresh_token: 'r', user: { id: newUser } } } }),
    });
    same(await env.Pellor.login('0700', 'pw'), { id: newUser });
    same(log, [], `${owner} -> ${newUser}`);
    assert.equal(env.storage.has('pellor_queue_owner'), false);
    assert.equal(env.storage.has('pellor_membership'), false, 'no standing carried over from the last session');
    assert.equal(env.storage.get('pellor_access_token'), 'a');
    assert.equal(env.storage.get('other_key'), 'kept');
  }
});

test('sign-out removes the five sign-in keys; the desktop keeps the queues under the leaving user, a browser empties them', async () => {
  const keys = { pellor_access_token: 'a', pellor_refresh_token: 'r', pellor_user: '{"id":"u7"}', pellor_pharmacy_id: 'p',
    pellor_membership: '{}', pellor_sidebar_collapsed: '1', pellor_seen_welcome: '1' };
  for (const desktop of [true, false]) {
    const log = [];
    const env = loadApi({
      storage: keys,
      shell: desktop ? { settings: {} } : null,
      modules: { PellorDesktopDB: {}, PellorQueue: { clearAll: async () => log.push('writes') }, PellorFileQueue: { clearAll: async () => log.push('uploads') } },
    });
    await env.Pellor.logout();
    same([...env.storage.keys()].sort(),
      desktop ? ['pellor_queue_owner', 'pellor_seen_welcome', 'pellor_sidebar_collapsed'] : ['pellor_seen_welcome', 'pellor_sidebar_collapsed']);
    if (desktop) assert.equal(env.storage.get('pellor_queue_owner'), 'u7');
    same(log, desktop ? [] : ['writes', 'uploads']);
    assert.equal(env.window.location.href, 'login.html');
  }
});

test('sign-in failures: the service detail, the fallback text, and no answer in a browser', async () => {
  const cases = [
    [{ status: 401, body: { detail: 'Incorrect phone number or password' } }, 'Incorrect phone number or password'],
    [{ status: 401, body: '' }, 'Invalid phone number or password.'],
    [new TypeError('Failed to fetch'), 'Could not reach the server. Please try again.'],
  ];
  for (const [answer, want] of cases) {
    const { Pellor } = loadApi({ fetch: answering(() => answer) });
    await assert.rejects(Pellor.login('0700', 'x'), (e) => e.message === want);
  }
});

test('desktop sign-in with no answer uses the saved sign-in; a successful one saves the credential first', async () => {
  const saved = { access_token: 'a', refresh_token: 'r', user: { id: 'u1', full_name: 'A' } };
  const log = [];
  const DB = {
    offlineLogin: async (phone, pw) => { log.push(['offline', phone, pw]); if (pw !== 'right') throw new Error('Invalid phone number or password.'); return saved; },
    saveOfflineCredential: async (phone, pw, data) => { log.push(['save', phone, pw, data.user.id]); },
  };
  const shell = { settings: {} };
  const off = loadApi({ shell, modules: { PellorDesktopDB: DB } });
  same(await off.Pellor.login('0700', 'right'), saved.user);
  assert.equal(off.storage.get('pellor_access_token'), 'a');
  await assert.rejects(off.Pellor.login('0700', 'wrong'), /^Error: Invalid phone number or password\.$/);
  const on = loadApi({ shell, modules: { PellorDesktopDB: DB }, fetch: answering({ 'POST /auth/login': { body: saved } }) });
  await on.Pellor.login('0700', 'pw');
  same(log.at(-1), ['save', '0700', 'pw', 'u1']);
});

test('the current pharmacy is the first of /pharmacies/mine, an empty list is refused; concurrent membership loads share one GET', async () => {
  const none = loadApi({ fetch: answering({ 'GET /pharmacies/mine': { body: [] } }) });
  await assert.rejects(none.Pellor.ensurePharmacyId(), /^Error: This account has no pharmacy yet\.$/);

  const env = loadApi({ fetch: answering({
    'GET /pharmacies/mine': { body: [{ id: 'p1' }, { id: 'p2' }] },
    'GET /pharmacies/p1/me': { body: { pharmacy_id: 'p1', is_owner: false, permissions: ['pos_sales'] } },
  }) });
  const [a, b] = await Promise.all([env.Pellor.loadMembership(), env.Pellor.loadMembership()]);
  same([a, b], [{ pharmacy_id: 'p1', is_owner: false, permissions: ['pos_sales'] }, { pharmacy_id: 'p1', is_owner: false, permissions: ['pos_sales'] }]);
  assert.equal(env.storage.get('pellor_pharmacy_id'), 'p1');
  assert.equal(env.fetches.filter((f) => f.url.endsWith('/pharmacies/p1/me')).length, 1);
  await env.Pellor.loadMembership();
  assert.equal(env.fetches.filter((f) => f.url.endsWith('/pharmacies/p1/me')).length, 1, 'kept until forced');

  // A standing that arrives after its user signed out is not kept for the next one.
  let answer;
  const late = loadApi({
    storage: { pellor_pharmacy_id: 'p1', pellor_user: '{"id":"u-owner"}' },
    fetch: () => new Promise((r) => { answer = r; }),
  });
  const loading = late.Pellor.loadMembership();
  await new Promise((r) => setImmediate(r));
  late.storage.delete('pellor_user');
  answer(new Response(JSON.stringify({ pharmacy_id: 'p1', is_owner: true }), { status: 200 }));
  await loading;
  assert.equal(late.storage.has('pellor_membership'), false);
  await env.Pellor.loadMembership(true);
  assert.equal(env.fetches.filter((f) => f.url.endsWith('/pharmacies/p1/me')).length, 2);

  // An answer that is no standing (a list from some copy) is refused and the kept standing stays.
  const kept = JSON.stringify({ pharmacy_id: 'p1', is_owner: false, permissions: ['pos_sales'] });
  const odd = loadApi({ storage: { pellor_pharmacy_id: 'p1', pellor_membership: kept },
    fetch: answering({ 'GET /pharmacies/p1/me': { body: [{ id: 'mr-1' }] } }) });
  await assert.rejects(odd.Pellor.loadMembership(true), /no membership in the answer/);
  assert.equal(odd.storage.get('pellor_membership'), kept);
});

test('an upload with no network is spooled with its fields and query; with a network it is not', async () => {
  const spooled = [];
  const PellorFileQueue = { enqueue: async (rec) => { spooled.push(rec); return 1; } };
  const form = () => {
    const f = new FormData();
    f.append('file', new Blob(['png'], { type: 'image/png' }), 'photo.png');
    f.append('caption', 'Front shelf');
    return f;
  };
  const off = loadApi({ online: false, modules: { PellorFileQueue } });
  const answer = await off.Pellor.postForm('/pharmacies/p1/gallery?kind=cover', form(), { queueableOffline: true, describe: 'Cover photo', entityKind: 'photo' });
  assert.equal(answer._optimistic, true);
  assert.equal(answer._pendingUpload, true);
  assert.equal(typeof answer.image_url, 'string');
  assert.equal(spooled.length, 1);
  same({ ...spooled[0], file: undefined }, { path: '/pharmacies/p1/gallery', fieldName: 'file', fields: { caption: 'Front shelf' }, query: 'kind=cover', describe: 'Cover photo', entityKind: 'photo' });
  assert.equal(spooled[0].file.name, 'photo.png');
  same(await off.Pellor.postForm('/x', form(), { queueableOffline: true, optimisticResponse: () => ({ mine: 1 }) }), { mine: 1 });

  const on = loadApi({ online: true, modules: { PellorFileQueue } });
  await assert.rejects(on.Pellor.postForm('/x', form(), { queueableOffline: true }), /Could not reach the server/);
  const notMarked = loadApi({ online: false, modules: { PellorFileQueue } });
  await assert.rejects(notMarked.Pellor.postForm('/x', form()), /this needs a connection/);
  assert.equal(spooled.length, 2);
});

test('an upload re-send refreshes once on 401, says "offline" with no answer, and reports the upload failure', async () => {
  let n = 0;
  const env = loadApi({
    storage: { pellor_access_token: 'old', pellor_refresh_token: 'r1', pellor_user: '{"id":"u-owner"}' },
    fetch: answering((url, init) => {
      if (url.endsWith('/auth/refresh')) return { body: { access_token: 'new', refresh_token: 'r2' } };
      n++;
      return init.headers.Authorization === 'Bearer new' ? { body: { url: 'https://x/p.png' } } : { status: 401, body: { detail: 'Token expired' } };
    }),
  });
  same(await env.Pellor.uploadForSync('/p/photo', { blob: new Blob(['x']), fields: { a: '1' }, query: 'v=2', idempotencyKey: 'k9',
    actingUserId: 'u-cashier' }), { url: 'https://x/p.png' });
  assert.equal(n, 2);
  const last = env.fetches.at(-1);
  assert.match(last.url, /\/p\/photo\?v=2$/);
  assert.equal(last.init.headers['Idempotency-Key'], 'k9');
  assert.equal(last.init.headers['X-Acting-User-Id'], 'u-cashier', 'a held upload goes in its author\'s name');
  assert.deepEqual([...last.init.body.keys()], ['a', 'file']);
  assert.equal(last.init.body.get('file').name, 'upload');

  const down = loadApi();
  await assert.rejects(down.Pellor.uploadForSync('/p', { blob: new Blob(['x']) }), (e) => e.message === 'offline' && e.offline === true);
  const gateway = loadApi({ fetch: answering(() => ({ status: 504, body: '' })) });
  await assert.rejects(gateway.Pellor.uploadForSync('/p', { blob: new Blob(['x']) }), (e) => e.message === 'offline' && e.offline === true);
  const refused = loadApi({ fetch: answering(() => ({ status: 413, body: '' })) });
  await assert.rejects(refused.Pellor.uploadForSync('/p', { blob: new Blob(['x']) }), (e) => e.message === 'Upload failed (413)' && e.status === 413);
  const expired = loadApi({ storage: { pellor_access_token: 't' }, fetch: answering(() => ({ status: 401, body: '' })) });
  await assert.rejects(expired.Pellor.uploadForSync('/p', { blob: new Blob(['x']) }), (e) => e.message === 'Session expired' && e.status === 401);
  assert.equal(expired.storage.get('pellor_access_token'), 't', 'a re-send does not sign out');
});
