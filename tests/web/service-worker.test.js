'use strict';
// The service worker in Chromium, on pages served as http://localhost (a
// secure context, so the worker registers), against a small API server of
// its own whose answers each test steers: the API cache's network-first rule
// with its time-out and header, the image cache, the shell cache, offline
// navigation, activation cleanup, and the manifest.
const test = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const fs = require('node:fs');
const path = require('node:path');
const { startStatic, WEB_ROOT } = require('./support/static-server');
const { launchBrowser } = require('./support/browser');
const { untilInPage } = require('./support/waits');

let site;
let browser;
let api;
let apiOrigin;
// path -> (req, res) => void; unknown paths answer 404.
const handlers = new Map();
const hits = [];

test.before(async () => {
  [site, browser] = await Promise.all([startStatic(), launchBrowser()]);
  api = http.createServer((req, res) => {
    const p = new URL(req.url, 'http://x').pathname;
    hits.push(req.method + ' ' + p);
    res.setHeader('Access-Control-Allow-Origin', '*');
    res.setHeader('Access-Control-Expose-Headers', 'X-Pellor-Cached-At');
    if (req.method === 'OPTIONS') { res.setHeader('Access-Control-Allow-Methods', 'GET, POST'); res.setHeader('Access-Control-Allow-Headers', 'Content-Type'); res.statusCode = 204; return res.end(); }
    const h = handlers.get(req.method + ' ' + p);
    if (!h) { res.statusCode = 404; return res.end('{"detail":"Not Found"}'); }
    return h(req, res);
  });
  await new Promise((r) => api.listen(0, '127.0.0.1', r));
  apiOrigin = `http://localhost:${api.address().port}`;
});
test.after(async () => {
  if (browser) await browser.close().catch(() => {});
  if (site) await site.close();
  if (api) await new Promise((r) => { api.closeAllConnections(); api.close(() => r()); });
});

const local = (file) => `http://localhost:${site.port}/${file}`;
const json = (status, body) => (req, res) => { res.statusCode = status; res.setHeader('Content-Type', 'application/json'); res.end(JSON.stringify(body)); };

// A page with the worker in control. The blank page registers it itself, so
// these tests need neither sign-in nor the double.
async function controlledPage() {
  const context = await browser.newContext({ serviceWorkers: 'allow' });
  const page = await context.newPage();
  await page.goto(local('__rig_blank__'));
  await page.evaluate(async () => {
    await navigator.serviceWorker.register('service-worker.js');
    await navigator.serviceWorker.ready;
    if (!navigator.serviceWorker.controller) {
      await new Promise((r) => navigator.serviceWorker.addEventListener('controllerchange', r, { once: true }));
    }
  });
  return { context, page };
}

function pageFetch(page, url, init) {
  return page.evaluate(async ([u, i]) => {
    try {
      const r = await fetch(u, i);
      return { status: r.status, body: await r.text(), cachedAt: r.headers.get('X-Pellor-Cached-At') };
    } catch (e) { return { error: String(e && e.name) }; }
  }, [url, init || {}]);
}
const cacheNames = (page) => page.evaluate(() => caches.keys());
const cachedUrls = (page, name) => page.evaluate(async (n) => (await (await caches.open(n)).keys()).map((r) => r.url), name);

test('install precaches the shell and activation leaves only the three caches', async () => {
  const context = await browser.newContext({ serviceWorkers: 'allow' });
  const page = await context.newPage();
  await page.goto(local('__rig_blank__'));
  await page.evaluate(async () => { await (await caches.open('halvo-pro-shell-v98')).put('/old', new Response('x')); });
  await page.evaluate(async () => { await navigator.serviceWorker.register('service-worker.js'); await navigator.serviceWorker.ready; });
  await untilInPage(page, async () => (await caches.keys()).indexOf('halvo-pro-shell-v98') < 0, null, 'the old shell cache to go');
  assert.deepEqual((await cacheNames(page)).sort(), ['halvo-pro-img-v1', 'halvo-pro-shell-v99']);
  const shell = await cachedUrls(page, 'halvo-pro-shell-v99');
  for (const f of ['index.html', 'login.html', 'js/api.js', 'manifest.json', 'js/page-transition.js', 'images/icons/icon-192.png']) {
    assert.ok(shell.includes(local(f)), f + ' is precached');
  }
  // Files this build lacks are skipped, and installation went on.
  assert.ok(!shell.includes(local('js/tovaline.js')) || fs.existsSync(path.join(WEB_ROOT, 'js/tovaline.js')));
  await context.close();
});

test('every picture the worker precaches is in the image cache after install', async () => {
  const { context } = await controlledPage();
  const worker = context.serviceWorkers()[0] || await context.waitForEvent('serviceworker');
  const { listed, stored } = await worker.evaluate(async () => ({
    listed: IMG_PRECACHE.map((p) => new URL(p, self.location.href).href),
    stored: (await (await caches.open('halvo-pro-img-v1')).keys()).map((r) => r.url),
  }));
  assert.deepEqual(stored.slice().sort(), listed.slice().sort());
  await context.close();
});

// A first visit installs the worker; from then on the built pages open with
// no network and nothing of what they load is missing.
test('offline after the first visit, each built page loads every script, style sheet and font it asks for', async () => {
  const { context, page } = await controlledPage();
  await page.evaluate(() => {
    localStorage.setItem('pellor_access_token', 'offline-token');
    localStorage.setItem('pellor_user', JSON.stringify({ id: 'u-1', full_name: 'Asha Offline' }));
    localStorage.setItem('pellor_pharmacy_id', 'ph-1');
    localStorage.setItem('pellor_seen_welcome', '1');
  });
  await context.setOffline(true);
  const pages = fs.readdirSync(WEB_ROOT).filter((f) => f.endsWith('.html')).sort();
  assert.ok(pages.length >= 5, pages.join(' '));
  const origin = local('');
  // The desktop's own modules are not precached: a browser page goes on without them.
  const desktopOnly = /\/js\/pellor-desktop-[a-z]+\.js$/;
  for (const file of pages) {
    const missing = [];
    // A load the page's own redirect cut off (login.html moves on when signed in) is not missing.
    const onFailed = (r) => {
      if (/ERR_ABORTED/.test((r.failure() || {}).errorText || '')) return;
      if (r.url().startsWith(origin) && !desktopOnly.test(r.url()) &&
        ['document', 'script', 'stylesheet', 'font'].includes(r.resourceType())) missing.push(r.url());
    };
    page.on('requestfailed', onFailed);
    await page.goto(local(file));
    // Signed in, the sign-in page replaces itself with the start page once its
    // script runs, which may be after its own load: the page looked at is the one it moved to.
    if (file === 'login.html') await page.waitForURL(local('index.html'));
    await page.evaluate(() => document.fonts.ready);
    page.off('requestfailed', onFailed);
    assert.deepEqual(missing, [], file);
  }
  await context.close();
});

test('API GET: network first, stored with X-Pellor-Cached-At; a 404 passes through and keeps the copy; a POST is never cached', async () => {
  const { context, page } = await controlledPage();
  let n = 0;
  handlers.set('GET /api/v1/things', json(200, { n: 0 }));
  handlers.set('GET /api/v1/things', (req, res) => json(200, { n: ++n })(req, res));
  const first = await pageFetch(page, apiOrigin + '/api/v1/things');
  assert.deepEqual([first.status, JSON.parse(first.body), first.cachedAt], [200, { n: 1 }, null], 'the live answer has no header');
  await untilInPage(page, async () => (await (await caches.open('halvo-pro-api-v1')).keys()).length === 1, null, 'the API copy');
  const stored = await page.evaluate(async (u) => {
    const r = await (await caches.open('halvo-pro-api-v1')).match(u);
    return { at: r.headers.get('X-Pellor-Cached-At'), body: await r.text() };
  }, apiOrigin + '/api/v1/things');
  assert.equal(JSON.parse(stored.body).n, 1);
  assert.ok(Math.abs(Date.parse(stored.at) - Date.now()) < 60000 && /Z$/.test(stored.at), stored.at);

  handlers.set('GET /api/v1/things', json(404, { detail: 'gone' }));
  const missing = await pageFetch(page, apiOrigin + '/api/v1/things');
  assert.equal(missing.status, 404);
  const still = await page.evaluate(async (u) => (await (await caches.open('halvo-pro-api-v1')).match(u)).text(), apiOrigin + '/api/v1/things');
  assert.equal(JSON.parse(still).n, 1, 'the 404 did not replace the copy');

  // No answer at all: the copy, with its header, which is what raises the offline banner.
  handlers.set('GET /api/v1/things', (req) => req.socket.destroy());
  const down = await pageFetch(page, apiOrigin + '/api/v1/things');
  assert.equal(down.status, 200);
  assert.equal(JSON.parse(down.body).n, 1);
  assert.equal(down.cachedAt, stored.at);
  const never = await pageFetch(page, apiOrigin + '/api/v1/never-seen');
  assert.equal(never.status, 404);
  handlers.set('GET /api/v1/unseen', (req) => req.socket.destroy());
  assert.equal((await pageFetch(page, apiOrigin + '/api/v1/unseen')).error, 'TypeError', 'no copy: fails like a network failure');

  handlers.set('POST /api/v1/things', json(201, { posted: true }));
  const posted = await pageFetch(page, apiOrigin + '/api/v1/things', { method: 'POST', body: '{}', headers: { 'Content-Type': 'application/json' } });
  assert.deepEqual([posted.status, posted.cachedAt], [201, null]);
  handlers.set('POST /api/v1/things', (req) => req.socket.destroy());
  const postDown = await pageFetch(page, apiOrigin + '/api/v1/things', { method: 'POST', body: '{}', headers: { 'Content-Type': 'application/json' } });
  assert.equal(postDown.error, 'TypeError', 'a POST with no network is not answered from the cache');
  const keys = await cachedUrls(page, 'halvo-pro-api-v1');
  assert.deepEqual(keys, [apiOrigin + '/api/v1/things']);
  await context.close();
});

test('API GET slower than 8 s is answered from the copy and the late answer is not stored', async () => {
  const { context, page } = await controlledPage();
  handlers.set('GET /api/v1/slow', json(200, { v: 'old' }));
  await pageFetch(page, apiOrigin + '/api/v1/slow');
  await untilInPage(page, async () => (await (await caches.open('halvo-pro-api-v1')).keys()).length === 1, null, 'the API copy');
  // The late answer is held until the copy has come: on a busy machine a
  // timer of 9 s here and the worker's 8 s one could fire the other way round.
  let release;
  let asked = null;
  const held = new Promise((r) => { release = r; });
  handlers.set('GET /api/v1/slow', (req, res) => { asked = Date.now(); held.then(() => json(200, { v: 'late' })(req, res)); });
  // Timed from the worker's own request, which it sends as it sets its timer,
  // to the answer in the page: a busy machine may hand the fetch to the
  // worker late, and that is no part of the worker's wait.
  const ans = await page.evaluate(async (u) => {
    const r = await fetch(u);
    const body = await r.text();
    return { body, cachedAt: r.headers.get('X-Pellor-Cached-At'), at: Date.now() };
  }, apiOrigin + '/api/v1/slow');
  const took = ans.at - asked;
  release();
  assert.equal(JSON.parse(ans.body).v, 'old');
  assert.ok(ans.cachedAt);
  assert.ok(took >= 7500 && took < 8900, 'answered at the time-out, after ' + took + ' ms');
  await new Promise((r) => setTimeout(r, 1500));
  const kept = await page.evaluate(async (u) => (await (await caches.open('halvo-pro-api-v1')).match(u)).text(), apiOrigin + '/api/v1/slow');
  assert.equal(JSON.parse(kept).v, 'old');
  await context.close();
});

test('images: cache first with a background refresh; a query after the extension counts; no copy and no network fails', async () => {
  const { context, page } = await controlledPage();
  let version = 1;
  handlers.set('GET /media/photo.jpg', (req, res) => { res.setHeader('Content-Type', 'image/jpeg'); res.end('jpeg-' + version); });
  const url = apiOrigin + '/media/photo.jpg?v=2';
  assert.equal((await pageFetch(page, url)).body, 'jpeg-1');
  version = 2;
  const again = await pageFetch(page, url);
  assert.equal(again.body, 'jpeg-1', 'answered from the cache');
  await untilInPage(page, async (u) => (await (await (await caches.open('halvo-pro-img-v1')).match(u)).text()) === 'jpeg-2', url, 'the refreshed picture');
  handlers.set('GET /media/photo.jpg', (req) => req.socket.destroy());
  assert.equal((await pageFetch(page, url)).body, 'jpeg-2', 'the refreshed copy, with no network');
  handlers.set('GET /media/other.png', (req) => req.socket.destroy());
  assert.equal((await pageFetch(page, apiOrigin + '/media/other.png')).error, 'TypeError');
  // A plain cross-origin file that is no image is not handled at all.
  handlers.set('GET /media/font.woff2', (req, res) => res.end('font'));
  await pageFetch(page, apiOrigin + '/media/font.woff2');
  assert.ok(!(await cachedUrls(page, 'halvo-pro-img-v1')).some((u) => u.includes('font')));
  assert.ok(!(await cachedUrls(page, 'halvo-pro-shell-v99')).some((u) => u.includes('font')));
  await context.close();
});

test('shell: stale-while-revalidate, and a navigation with no network gets the stored index.html', async () => {
  const { context, page } = await controlledPage();
  // A file of this origin outside the precache enters the shell cache at its first visit.
  const probe = path.join(WEB_ROOT, 'sw-probe.txt');
  fs.writeFileSync(probe, 'one');
  try {
    assert.equal((await pageFetch(page, local('sw-probe.txt'))).body, 'one');
    await untilInPage(page, async (u) => !!(await caches.match(u)), local('sw-probe.txt'), 'the probe file in the cache');
    fs.writeFileSync(probe, 'two');
    assert.equal((await pageFetch(page, local('sw-probe.txt'))).body, 'one', 'the cached copy at once');
    await untilInPage(page, async (u) => (await (await caches.match(u)).text()) === 'two', local('sw-probe.txt'), 'the revalidated probe file');
  } finally { fs.rmSync(probe, { force: true }); }

  await context.setOffline(true);
  const login = await pageFetch(page, local('login.html'));
  assert.equal(login.status, 200);
  assert.match(login.body, /siPhone/, 'a cached page itself');
  assert.equal((await pageFetch(page, local('js/never-there.js'))).error, 'TypeError', 'any other shell file with no copy fails');
  // The start page sends a visitor with no sign-in on at once, and an answer
  // navigated away from can no longer be read: the page's scripts are held for
  // this one navigation (the worker runs apart from them), so the page stays.
  const cdp = await context.newCDPSession(page);
  await cdp.send('Emulation.setScriptExecutionDisabled', { value: true });
  const nav = await page.goto(local('never-visited.html'));
  assert.match(await nav.text(), /<title>Dashboard · Pellor Pro<\/title>/);
  assert.equal(await page.title(), 'Dashboard · Pellor Pro');
  await cdp.send('Emulation.setScriptExecutionDisabled', { value: false });
  await context.close();
});

test('offline and signed out, a page opened with a query is its own stored page: the start page sends the visitor to sign in, once', async () => {
  const { context, page } = await controlledPage();
  // The precache must have stored the sign-in page before the network goes.
  await untilInPage(page, async (u) => !!(await caches.match(u)), local('login.html'), 'the stored sign-in page');
  await page.evaluate(() => localStorage.setItem('pellor_seen_welcome', '1'));
  await context.setOffline(true);
  const nav = await page.goto(local('login.html?next=orders-full.html'), { waitUntil: 'commit' });
  assert.match(await nav.text(), /<title>Sign in — Pellor Pro<\/title>/);

  let moves = 0;
  page.on('framenavigated', (f) => { if (f === page.mainFrame()) moves += 1; });
  await page.goto(local('index.html'));
  await page.waitForSelector('#siPhone');
  assert.match(page.url(), /\/login\.html\?next=index\.html$/);
  const settled = moves;
  await new Promise((r) => setTimeout(r, 1500));
  assert.equal(moves, settled, 'the sign-in page stays');
  assert.ok(settled <= 2, `${settled} navigations`);
  await context.close();
});

test('a background push shows its title, body, icon and data, with the fallbacks', async () => {
  const { context, page } = await controlledPage();
  await context.grantPermissions(['notifications'], { origin: local('').replace(/\/$/, '') });
  const worker = context.serviceWorkers()[0] || await context.waitForEvent('serviceworker');
  const shown = await worker.evaluate(async () => {
    await showBackgroundPush({ notification: { title: 'New order', body: 'ORD-1 is waiting' }, data: { order_id: 'o1' } });
    await showBackgroundPush({});
    return (await self.registration.getNotifications()).map((n) => ({ title: n.title, body: n.body, icon: n.icon, data: n.data }));
  });
  const icon = local('images/icons/icon-192.png');
  assert.deepEqual(shown, [
    { title: 'New order', body: 'ORD-1 is waiting', icon, data: { order_id: 'o1' } },
    { title: 'Pellor Pro', body: '', icon, data: {} },
  ]);
  await context.close();
});

test('the manifest', async () => {
  const m = JSON.parse(fs.readFileSync(path.join(WEB_ROOT, 'manifest.json'), 'utf8'));
  assert.deepEqual(m, {
    name: 'Pellor Pro', short_name: 'Pellor Pro', start_url: 'index.html', scope: '.', display: 'standalone',
    orientation: 'any', background_color: '#fbfbfd', theme_color: '#1f4842', lang: 'en',
    icons: [
      { src: 'images/icons/icon-192.png', sizes: '192x192', type: 'image/png', purpose: 'any' },
      { src: 'images/icons/icon-512.png', sizes: '512x512', type: 'image/png', purpose: 'any' },
    ],
  });
  for (const icon of m.icons) {
    const png = fs.readFileSync(path.join(WEB_ROOT, icon.src));
    const [w, h] = [png.readUInt32BE(16), png.readUInt32BE(20)];
    assert.equal(`${w}x${h}`, icon.sizes, icon.src);
  }
  const index = fs.readFileSync(path.join(WEB_ROOT, 'index.html'), 'utf8');
  assert.match(index, /<link rel="manifest" href="manifest.json">/);
});
