'use strict';
/*
 * Debian's Chromium through playwright-core, with the flags this machine needs.
 *   const { launchBrowser } = require('./support/browser');
 *   const browser = await launchBrowser();     // a playwright Browser; close it with browser.close()
 * Playwright gives every launch a fresh, temporary user-data-dir of its own.
 * PELLOR_CHROMIUM overrides the binary.
 * Every request to a host outside this machine goes to a proxy that refuses
 * it: the pages' (rig.js names those and fails their test file) and the
 * browser's own calls home alike.
 */
const { execFileSync } = require('node:child_process');
const { chromium } = require('playwright-core');
const { ownAddresses, startRefusingProxy } = require('./outside-hosts');
const { WAIT_BOUND_MS } = require('./waits');

const CHROMIUM = process.env.PELLOR_CHROMIUM || '/usr/bin/chromium';
const FLAGS = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync',
];

// Whether `work` settles within `ms`; it is left running when not.
async function settlesWithin(work, ms) {
  let timer;
  const late = new Promise((r) => { timer = setTimeout(() => r(false), ms); });
  try { return await Promise.race([Promise.resolve(work).then(() => true, () => true), late]); } finally { clearTimeout(timer); }
}

async function launchBrowser(options = {}) {
  const proxy = await startRefusingProxy();
  // Chromium sends loopback past a proxy by itself; this machine's other addresses are named.
  const args = [...FLAGS, `--proxy-server=${proxy.url}`, `--proxy-bypass-list=${ownAddresses().join(';')}`];
  let browser;
  try {
    browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args, ...options });
  } catch (e) {
    await proxy.close();
    throw e;
  }
  browser.on('disconnected', () => { proxy.close(); });
  // Playwright's own 30 s for a load, a click or a wait has failed pages
  // under a busy machine's load: every context of this browser waits as
  // long as the tests do (./waits.js).
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (...a) => {
    const context = await newContext(...a);
    context.setDefaultTimeout(WAIT_BOUND_MS);
    return context;
  };
  const newPage = browser.newPage.bind(browser);
  browser.newPage = async (...a) => {
    const page = await newPage(...a);
    page.context().setDefaultTimeout(WAIT_BOUND_MS);
    return page;
  };
  // The launch's own proxy address names its processes: a browser that does
  // not end when asked is ended by force, so one stuck close holds no run.
  browser.closeWithin = async (ms) => {
    if (await settlesWithin(browser.close().catch(() => {}), ms)) return;
    process.stderr.write(`the browser did not close within ${ms} ms: ended by force\n`);
    try { execFileSync('pkill', ['-KILL', '-f', '--', `--proxy-server=${proxy.url}`]); } catch { /* already gone */ }
    await proxy.close().catch(() => {});
  };
  return browser;
}

module.exports = { launchBrowser, settlesWithin, CHROMIUM, FLAGS };
