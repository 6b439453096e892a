'use strict';
/*
 * The page rig: PELLOR_PRO/ over http, Debian's Chromium, and a fresh
 * remote-service double per test file on a free port.
 *
 *   const { startRig } = require('./support/rig');
 *   let rig;
 *   before(async () => { rig = await startRig(); });        // or startRig({ fixture }) (object or file path)
 *   after(() => rig.close());
 *
 *   const { context, page } = await rig.open({
 *     viewport: { width: 1440, height: 900 },               // default 1440 x 900
 *     shell: true | { seed, lan, apiBase },                  // desktop mode: the fake shell (./fake-shell.js)
 *     signedIn: 'u-owner-1' | { user, pharmacyId },          // tokens issued by the double, welcome already seen
 *     storage: { key: 'value' },                             // further local-storage entries set before the first page
 *     path: 'index.html',                                    // then opens this page (omit to stay on about:blank)
 *   });
 *   rig.url('login.html?next=index.html')                   // address of a page of the static server
 *   rig.remote                                               // the double (tests/remote/server.js): state, requests, switches
 *   rig.pageErrors(page)                                     // uncaught page errors collected so far
 *
 * Requests of the page to the development base (http://127.0.0.1:8003/api/v1/…, where api.js points a page
 * served over http from 127.0.0.1) are routed to this file's double, so test files never share port 8003.
 * While the double is down (rig.remote.down()) they fail as refused connections; every other address outside
 * the static server is refused too (no network in tests). Contexts opened with rig.open are closed by
 * rig.close(); close one earlier with context.close().
 */
const { startStatic } = require('./static-server');
const { launchBrowser } = require('./browser');
const { fakeShellScript } = require('./fake-shell');
const { startRemote } = require('../../remote/server');

const DEV_ORIGIN = 'http://127.0.0.1:8003';
const DEV_BASE = DEV_ORIGIN + '/api/v1';

async function startRig({ fixture } = {}) {
  const [site, browser, remote] = await Promise.all([startStatic(), launchBrowser(), startRemote({ port: 0, fixture })]);
  const contexts = new Set();
  const errors = new WeakMap();

  async function routeAll(route) {
    const url = route.request().url();
    if (url.startsWith(DEV_ORIGIN + '/')) {
      if (remote.switches.down) return route.abort('connectionrefused').catch(() => {});
      try {
        const response = await route.fetch({ url: remote.origin + url.slice(DEV_ORIGIN.length), timeout: 0, maxRedirects: 0 });
        return await route.fulfill({ response });
      } catch {
        return route.abort('connectionrefused').catch(() => {});
      }
    }
    if (url.startsWith(site.origin + '/') || url === site.origin) return route.continue().catch(() => {});
    if (url.startsWith('data:') || url.startsWith('blob:')) return route.continue().catch(() => {});
    return route.abort('connectionrefused').catch(() => {});
  }

  const rig = {
    site,
    browser,
    remote,
    DEV_BASE,
    url: (file) => site.url(file),
    pageErrors: (page) => errors.get(page) || [],

    async open({ viewport = { width: 1440, height: 900 }, shell = false, signedIn = null, storage = null, path = null } = {}) {
      const context = await browser.newContext({ viewport, serviceWorkers: 'block' });
      contexts.add(context);
      context.on('close', () => contexts.delete(context));
      await context.route(() => true, routeAll);
      if (shell) {
        const opts = shell === true ? {} : shell;
        await context.addInitScript({ content: fakeShellScript({ apiBase: DEV_BASE, ...opts }) });
      }
      const page = await context.newPage();
      const list = [];
      errors.set(page, list);
      page.on('pageerror', (e) => list.push(e));
      const entries = { ...(storage || {}) };
      if (signedIn) {
        const who = typeof signedIn === 'string' ? { user: signedIn } : signedIn;
        const t = remote.issueTokens(who.user);
        entries.pellor_access_token = t.access_token;
        entries.pellor_refresh_token = t.refresh_token;
        entries.pellor_user = JSON.stringify(t.user);
        entries.pellor_seen_welcome = '1';
        if (who.pharmacyId) entries.pellor_pharmacy_id = who.pharmacyId;
      }
      if (Object.keys(entries).length) {
        // Storage belongs to the origin: write it from a file of the static server.
        await page.goto(site.url('__rig_blank__'));
        await page.evaluate((e) => { for (const [k, v] of Object.entries(e)) localStorage.setItem(k, v); }, entries);
      }
      if (path) await page.goto(site.url(path));
      return { context, page };
    },

    async close() {
      await Promise.all([...contexts].map((c) => c.close().catch(() => {})));
      await browser.close().catch(() => {});
      await Promise.all([site.close(), remote.close()]);
    },
  };
  return rig;
}

module.exports = { startRig, DEV_BASE, DEV_ORIGIN };
