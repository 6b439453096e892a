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
 *     timezoneId: 'America/Los_Angeles',                     // the page's time zone (default the machine's)
 *     locale: 'sw-TZ' | 'C',                                 // the browser's locale (default the machine's); 'C' is a
 *                                                            // webview started under LANG=C (cLocaleScript below)
 *   });
 * Every page records the toasts it shows (./toasts.js: toast(page, text) finds one the page already hid).
 *   rig.url('login.html?next=index.html')                   // address of a page of the static server
 *   rig.remote                                               // the double (tests/remote/server.js): state, requests, switches
 *   rig.pageErrors(page)                                     // uncaught page errors collected so far
 *   rig.takeOutsideRequests()                                // addresses outside this machine the pages asked for
 *                                                            // (refused), emptying the list
 *
 * Requests of the page to the development base (http://127.0.0.1:8003/api/v1/…, where api.js points a page
 * served over http from 127.0.0.1) are routed to this file's double, so test files never share port 8003.
 * So are the page's WebSockets there (ws://127.0.0.1:8003/…, the chat socket): Playwright's WebSocket routing
 * takes the page's socket and a `ws` client opened to the double carries the double's frames over to it.
 * The page sees its socket open at once; a refusal by the double (unknown token, double down) closes it.
 * While the double is down (rig.remote.down()) they fail as refused connections; every other address outside
 * the static server is refused too (no network in tests). A page that asks a host outside this machine for
 * anything fails its test file at rig.close(), unless the test took those requests with takeOutsideRequests()
 * (a test that shows a page coping without such a host). Contexts opened with rig.open are closed by
 * rig.close(); close one earlier with context.close().
 */
const { startStatic } = require('./static-server');
const { launchBrowser, settlesWithin } = require('./browser');
const { fakeShellScript } = require('./fake-shell');
const { recordToasts } = require('./toasts');
const { WAIT_BOUND_MS } = require('./waits');
const { startRemote } = require('../../remote/server');
const { onThisMachine, optionalOutside } = require('./outside-hosts');
const WebSocket = require('ws');

const DEV_ORIGIN = 'http://127.0.0.1:8003';
const DEV_BASE = DEV_ORIGIN + '/api/v1';
const DEV_WS_ORIGIN = 'ws://127.0.0.1:8003';

// Chromium here has no locale that groups nothing (its trimmed ICU answers the
// POSIX and root locales with en-US grouping, and refuses "C"), while the
// desktop's webview started under LANG=C writes 13610000. This stands in for
// that: every number written without a locale of its own is ungrouped, and
// dates without one take the root locale's form; a locale given explicitly
// ('en-US', 'en-GB') writes as it always does.
function cLocaleScript() {
  const NumberFormat = Intl.NumberFormat;
  const toLocaleString = Number.prototype.toLocaleString;
  const unnamed = (locales) => locales === undefined || (Array.isArray(locales) && locales.length === 0);
  const ungrouped = (locales, options) => (unnamed(locales) ? { ...(options || {}), useGrouping: false } : options);
  function CNumberFormat(locales, options) { return new NumberFormat(locales, ungrouped(locales, options)); }
  CNumberFormat.prototype = NumberFormat.prototype;
  CNumberFormat.supportedLocalesOf = NumberFormat.supportedLocalesOf;
  Intl.NumberFormat = CNumberFormat;
  Number.prototype.toLocaleString = function (locales, options) {
    return unnamed(locales) ? new NumberFormat(locales, ungrouped(locales, options)).format(this) : toLocaleString.call(this, locales, options);
  };
}

async function startRig({ fixture } = {}) {
  const [site, browser, remote] = await Promise.all([startStatic(), launchBrowser(), startRemote({ port: 0, fixture })]);
  const contexts = new Set();
  const errors = new WeakMap();
  let outside = [];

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
    // Files the double serves at its own address (a chat picture, say).
    if (url.startsWith(remote.origin + '/') && !remote.switches.down) return route.continue().catch(() => {});
    if (url.startsWith('data:') || url.startsWith('blob:')) return route.continue().catch(() => {});
    if (!onThisMachine(url)) outside.push(url);
    return route.abort('connectionrefused').catch(() => {});
  }

  function bridgeSocket(route) {
    const url = route.url();
    const closePage = (code) => { route.close(code ? { code } : undefined).catch(() => {}); };
    if (remote.switches.down) return closePage(1011);
    const client = new WebSocket('ws://' + remote.origin.slice('http://'.length) + url.slice(DEV_WS_ORIGIN.length));
    client.on('message', (data) => { try { route.send(String(data)); } catch { /* the page's socket is gone */ } });
    client.on('unexpected-response', () => { client.terminate(); closePage(1008); });
    client.on('error', () => closePage(1011));
    client.on('close', () => closePage());
    route.onClose(() => { client.terminate(); });
  }

  const rig = {
    site,
    browser,
    remote,
    DEV_BASE,
    url: (file) => site.url(file),
    pageErrors: (page) => errors.get(page) || [],
    takeOutsideRequests() { const list = outside; outside = []; return list; },

    async open({ viewport = { width: 1440, height: 900 }, shell = false, signedIn = null, storage = null, path = null, timezoneId, locale } = {}) {
      const context = await browser.newContext({ viewport, serviceWorkers: 'block', ...(timezoneId ? { timezoneId } : {}),
        ...(locale ? { locale: locale === 'C' ? 'und' : locale } : {}) });
      if (locale === 'C') await context.addInitScript(cLocaleScript);
      await context.addInitScript(recordToasts);
      contexts.add(context);
      context.on('close', () => contexts.delete(context));
      await context.route(() => true, routeAll);
      await context.routeWebSocket((u) => String(u).startsWith(DEV_WS_ORIGIN + '/'), bridgeSocket);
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
      // A close that never ends would hold the whole run: say which step waits.
      const step = async (what, work) => {
        const slow = setTimeout(() => process.stderr.write(`rig.close: still waiting for ${what}\n`), 20000);
        try { return await work; } finally { clearTimeout(slow); }
      };
      // A context whose close never ends (a wedged renderer under load) must
      // not hold the run: past the bound the browser is ended by force.
      const closed = await step('the contexts to close',
        settlesWithin(Promise.all([...contexts].map((c) => c.close().catch(() => {}))), 30000));
      if (!closed) process.stderr.write('rig.close: the contexts did not close within 30000 ms: the browser is ended\n');
      await step('the browser to close', browser.closeWithin(closed ? 30000 : 0));
      await step('the servers to close', Promise.all([site.close(), remote.close()]));
      outside = outside.filter((u) => !optionalOutside(u));
      if (outside.length) {
        throw new Error('the pages asked hosts outside this machine for:\n  ' + [...new Set(outside)].join('\n  '));
      }
    },
  };
  return rig;
}

// Waits until the page's address matches, through however many navigations
// it passes (waiting for one navigation fails when the next cuts it off).
async function settleAt(page, rx, timeout = WAIT_BOUND_MS) {
  for (const end = Date.now() + timeout; !rx.test(page.url());) {
    if (Date.now() > end) throw new Error('the page did not reach ' + rx + ': ' + page.url());
    await new Promise((r) => setTimeout(r, 50));
  }
  await page.waitForLoadState('load').catch(() => {});
}

module.exports = { startRig, settleAt, DEV_BASE, DEV_ORIGIN };
