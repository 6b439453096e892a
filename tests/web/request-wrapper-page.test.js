'use strict';
// The request wrapper in a real page against the double: token refresh, sign-out, offline texts, the banner.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');
const { WAIT_BOUND_MS } = require('./support/waits');

let rig;
before(async () => { rig = await startRig(); });
after(() => rig && rig.close());

// The thirteen reads of the warm-up every signed-in page makes once loaded.
const WARM_UP = ['', '/me', '/reports/dashboard', '/inventory/summary', '/suppliers', '/wholesale/customers', '/wholesale/invoices',
  '/expenses', '/stocktake', '/grn', '/pos/sales'].map((p) => '/pharmacies/ph-uhuru' + p).concat(['/medicines/taxonomy', '/companies']);

async function blankWithApi(opts = {}) {
  const { context, page } = await rig.open({ signedIn: { user: 'u-owner-1', pharmacyId: 'ph-uhuru' }, ...opts });
  await page.goto(rig.url('__rig_blank__'));
  // Counts the page's requests from their start until their answer's text is
  // read: a late answer marks the service reachable, hides the banner, or
  // (after the tokens expire) asks for a refresh of its own.
  await page.evaluate(() => {
    const real = window.fetch;
    window.__unanswered = 0;
    window.fetch = function () {
      window.__unanswered++;
      const done = () => { window.__unanswered--; };
      return real.apply(this, arguments).then((res) => {
        const text = res.text.bind(res);
        res.text = () => text().finally(done);
        return res;
      }, (e) => { done(); throw e; });
    };
  });
  await page.addScriptTag({ url: rig.url('js/api.js') });
  // Every page loads the membership once for the navigation filter; let that settle first.
  await page.waitForFunction(() => localStorage.getItem('pellor_membership'));
  // So does the read-cache warm-up: its answers must be in before a test switches the service about.
  for (const end = Date.now() + WAIT_BOUND_MS; Date.now() < end && !WARM_UP.every((p) => rig.remote.requestsTo('GET', p).length);) {
    await new Promise((r) => setTimeout(r, 50));
  }
  await page.waitForFunction(() => window.__unanswered === 0);
  rig.remote.requests.length = 0;
  return { context, page };
}

test('three requests failing with 401 at once send one refresh, and all three are repeated with the new token', async () => {
  const { context, page } = await blankWithApi();
  rig.remote.expireTokens();
  const got = await page.evaluate(() => Promise.all([
    Pellor.get('/users/me'), Pellor.get('/pharmacies/mine'), Pellor.get('/_probe/echo', { n: 1 }),
  ]).then((r) => r.map((x) => typeof x)));
  assert.deepEqual(got, ['object', 'object', 'object']);
  assert.equal(rig.remote.requestsTo('POST', '/auth/refresh').length, 1);
  const stored = await page.evaluate(() => localStorage.getItem('pellor_access_token'));
  for (const p of ['/users/me', '/pharmacies/mine', '/_probe/echo']) {
    const seen = rig.remote.requestsTo('GET', p);
    assert.equal(seen.length, 2, p);
    assert.notEqual(seen[0].headers.authorization, seen[1].headers.authorization);
    assert.equal(seen[1].headers.authorization, 'Bearer ' + stored);
  }
  await context.close();
});

test('a refresh that fails signs out with "Session expired" and lands on the sign-in page', async () => {
  const { context, page } = await blankWithApi();
  rig.remote.expireTokens();
  rig.remote.refreshTokens.clear();
  await page.evaluate(() => {
    Pellor.get('/users/me').catch((e) => sessionStorage.setItem('outcome', JSON.stringify({ message: e.message, status: e.status })));
  });
  await page.waitForURL(/\/login\.html$/, { waitUntil: 'commit' });
  await page.waitForLoadState();
  assert.deepEqual(JSON.parse(await page.evaluate(() => sessionStorage.getItem('outcome'))), { message: 'Session expired', status: 401 });
  const left = await page.evaluate(() => ['pellor_access_token', 'pellor_refresh_token', 'pellor_user', 'pellor_seen_welcome'].map((k) => localStorage.getItem(k)));
  assert.deepEqual(left, [null, null, null, '1']);
  await context.close();
});

test('with the service down a GET throws the offline text when the browser has no network, the unreachable text when it has', async () => {
  const { context, page } = await blankWithApi();
  const attempt = () => page.evaluate(() => Pellor.get('/users/me').then(() => 'answered', (e) => ({ message: e.message, offline: e.offline })));
  await rig.remote.down();
  try {
    assert.deepEqual(await attempt(), { message: 'Could not reach the server. Please try again.', offline: false });
    assert.ok(await page.evaluate(() => window.__pellorCloudDownAt > 0));
    await context.setOffline(true);
    assert.deepEqual(await attempt(), { message: 'You\u2019re offline and no saved copy of this is available yet.', offline: true });
    await context.setOffline(false);
  } finally {
    await rig.remote.up();
  }
  assert.equal(await attempt(), 'answered');
  assert.equal(await page.evaluate(() => window.__pellorCloudDownAt), 0);
  await context.close();
});

test('the offline banner shows after an answer from the service worker cache and hides after a live one', async () => {
  const { context, page } = await blankWithApi();
  const cachedAt = new Date(Date.now() - 2 * 3600 * 1000 - 60000).toISOString();
  await page.route('**/api/v1/_probe/echo*', (route) => route.fulfill({
    status: 200, contentType: 'application/json', body: '{"from":"cache"}',
    headers: { 'X-Pellor-Cached-At': cachedAt, 'Access-Control-Allow-Origin': rig.site.origin, 'Access-Control-Expose-Headers': 'X-Pellor-Cached-At' },
  }));
  assert.deepEqual(await page.evaluate(() => Pellor.get('/_probe/echo')), { from: 'cache' });
  const banner = await page.evaluate(() => {
    const b = document.getElementById('pelkOfflineBanner');
    return { shown: b.classList.contains('show'), first: document.body.firstChild === b, text: b.textContent, style: !!document.getElementById('pelkOfflineBannerStyle') };
  });
  assert.equal(banner.shown, true);
  assert.equal(banner.first, true);
  assert.equal(banner.style, true);
  assert.equal(banner.text, 'You\u2019re offline \u2014 showing data from 2h ago. Sales, stock and payments will keep working and sync automatically; ' +
    'anything needing a live connection (orders, transfers, messages, prescriptions) is disabled until you\u2019re back online.');
  await page.unroute('**/api/v1/_probe/echo*');
  await page.evaluate(() => Pellor.get('/_probe/echo'));
  assert.equal(await page.evaluate(() => document.getElementById('pelkOfflineBanner').classList.contains('show')), false);
  await context.close();
});

test('requireAuth sends a signed-out page to the sign-in page with next naming it and its query', async () => {
  const { context, page } = await rig.open({ storage: { pellor_seen_welcome: '1' } });
  await page.goto(rig.url('index.html?tab=2'));
  await page.waitForURL(/login\.html/);
  assert.equal(new URL(page.url()).search, '?next=' + encodeURIComponent('index.html?tab=2'));
  assert.ok(rig.pageErrors(page).some((e) => e.message === 'redirecting to login'));
  await context.close();
});
