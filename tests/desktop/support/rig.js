'use strict';
// Drives the real program: the development build under the X display of
// this test run, started by WebKitWebDriver and driven through WebDriver.
// Its pages reach only this machine: every other request goes to a proxy of
// the rig that refuses it, and a desktop whose pages asked one fails its
// test at stop() unless the test took the list with takeOutsideRequests().
const { Builder, Capabilities, By } = require('selenium-webdriver');
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const net = require('node:net');
const { ownAddresses, startRefusingProxy, optionalOutside } = require('../../web/support/outside-hosts');
const { WAIT_BOUND_MS } = require('../../web/support/waits');

const ROOT = path.resolve(__dirname, '../../..');
const BUILD = process.env.PELLOR_BUILD_DIR || path.join(ROOT, 'build');
const BINARY = path.join(BUILD, 'pellor-pro-dev');
const BROWSER_NAME = 'pellor-pro';

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
    srv.on('error', reject);
  });
}

// Waits for something the test expects, as long as the page tests do: a
// busy machine makes a passing step take many times its quiet time.
async function waitFor(fn, { timeout = WAIT_BOUND_MS, interval = 100, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  let last;
  while (Date.now() < end) {
    try {
      const v = await fn();
      if (v) return v;
    } catch (e) { last = e; }
    await new Promise((r) => setTimeout(r, interval));
  }
  throw new Error(`timed out waiting for ${what}${last ? ': ' + last.message : ''}`);
}

// A home of its own per desktop: data folder, autostart folder, webview storage.
function makeHome(name = 'desktop') {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `pellor-${name}-`));
  const home = {
    dir,
    dataHome: path.join(dir, 'data'),
    configHome: path.join(dir, 'config'),
    get appData() { return path.join(this.dataHome, 'com.pellor.pro'); },
    get dbFile() { return path.join(this.appData, 'pellor.sqlite'); },
    get autostartFile() { return path.join(this.configHome, 'autostart', 'com.pellor.pro.desktop'); },
  };
  fs.mkdirSync(home.dataHome, { recursive: true });
  fs.mkdirSync(home.configHome, { recursive: true });
  return home;
}

// What stays reachable past the refusing proxy: loopback and this machine's own addresses.
const PROXY_BYPASS = ['localhost', '127.0.0.0/8', ...ownAddresses().filter((a) => a !== '127.0.0.1')].join(',');

// Starts one desktop. Resolves once the start page has loaded.
// `binary` replaces the program with a wrapper that ends by exec'ing it.
// A start that fails leaves nothing running behind it (a proxy left open
// would keep the test file from ever ending); a driver that could not start
// the program gets one more try with a fresh driver, and a second failure
// is reported with what the driver printed.
async function startDesktop({ home = makeHome(), env = {}, binary = BINARY } = {}) {
  if (!process.env.DISPLAY) throw new Error('DISPLAY is not set: run the desktop tests under xvfb-run');
  for (let attempt = 1; ; attempt++) {
    const started = await startDriver({ home, env, binary }).catch((e) => ({ error: e }));
    if (!started.error) return started;
    if (attempt === 2) throw started.error;
  }
}

async function startDriver({ home, env, binary }) {
  const port = await freePort();
  const proxy = await startRefusingProxy();
  const driverEnv = {
    ...process.env,
    XDG_DATA_HOME: home.dataHome,
    XDG_CONFIG_HOME: home.configHome,
    WEBKIT_DISABLE_COMPOSITING_MODE: '1',
    PELLOR_DEV_PROXY: proxy.url,
    PELLOR_DEV_PROXY_BYPASS: PROXY_BYPASS,
    ...env,
  };
  const driverProc = spawn('WebKitWebDriver', [`--port=${port}`], { env: driverEnv, stdio: ['ignore', 'pipe', 'pipe'] });
  let driverLog = '';
  driverProc.stdout.on('data', (d) => { driverLog += d; });
  driverProc.stderr.on('data', (d) => { driverLog += d; });
  const ended = () => driverProc.exitCode !== null || driverProc.signalCode !== null;
  const endDriver = async () => {
    if (!ended()) driverProc.kill('SIGTERM');
    // A driver ended by the signal has no exit code, only a signal code.
    await new Promise((r) => { if (ended()) r(); else driverProc.on('exit', r); });
  };

  let driver = null;
  try {
    await waitFor(() => new Promise((resolve) => {
      const s = net.connect(port, '127.0.0.1', () => { s.end(); resolve(true); });
      s.on('error', () => resolve(false));
    }), { what: 'WebKitWebDriver' });

    const caps = new Capabilities();
    caps.setBrowserName(BROWSER_NAME);
    caps.set('webkitgtk:browserOptions', { binary, args: [] });
    driver = await new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities(caps).build();
    // A script that waits in the page (a page's ready promise, a queue's
    // flush) is answered as late as any other awaited step may be: the
    // driver's own 30 s would end it first on a busy machine.
    await driver.manage().setTimeouts({ script: WAIT_BOUND_MS });
    // The start page sends a new device on to the sign-in and welcome
    // pages, and a page that leaves hides itself first: the start is done
    // once a page that stays has loaded.
    await waitFor(async () => driver.executeScript(
      "return document.readyState === 'complete' && document.documentElement.style.display !== 'none'"),
    { what: 'the start page' });
  } catch (e) {
    if (driver) await driver.quit().catch(() => {});
    await endDriver();
    await proxy.close();
    throw new Error(`the program did not start: ${e.message || e.name}${driverLog ? '\n' + driverLog : ''}`);
  }

  const desktop = {
    home,
    driver,
    driverLog: () => driverLog,
    // The pid of the program (a child of WebKitWebDriver).
    pid() {
      const out = execFileSync('pgrep', ['-P', String(driverProc.pid), '-f', BINARY]).toString().trim();
      return Number(out.split('\n')[0]);
    },
    // Calls a native command through the page's real bridge.
    async invoke(cmd, args) {
      const r = await driver.executeAsyncScript(function (c, a, done) {
        window.__PELLOR_SHELL__.invoke(c, a).then((v) => done({ ok: v }), (e) => done({ err: e }));
      }, cmd, args);
      return r;
    },
    // Addresses outside this machine the pages asked for (refused), emptying the list.
    takeOutsideRequests() { return proxy.take(); },
    async stop() {
      try { await driver.quit(); } catch { /* already gone */ }
      await endDriver();
      const outside = proxy.take().filter((u) => !optionalOutside(u));
      await proxy.close();
      if (outside.length) throw new Error('the pages asked hosts outside this machine for:\n  ' + [...new Set(outside)].join('\n  '));
    },
  };
  return desktop;
}

// Stands in for the system's default handler of web, mail and phone
// addresses, through the freedesktop defaults in the desktop's own home (the
// program asks GIO, which reads them): it only writes down each address it
// is handed. Call before the desktop starts.
function recordingOpener(home) {
  const apps = path.join(home.dataHome, 'applications');
  fs.mkdirSync(apps, { recursive: true });
  const log = path.join(home.dir, 'opened.txt');
  const script = path.join(home.dir, 'record-opened');
  fs.writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`, { mode: 0o755 });
  const types = ['http', 'https', 'mailto', 'tel'].map((s) => 'x-scheme-handler/' + s);
  fs.writeFileSync(path.join(apps, 'pellor-test-opener.desktop'), ['[Desktop Entry]', 'Type=Application', 'Name=Recording opener',
    `Exec=${script} %u`, 'NoDisplay=true', `MimeType=${types.join(';')};`, ''].join('\n'));
  fs.writeFileSync(path.join(home.configHome, 'mimeapps.list'),
    ['[Default Applications]', ...types.map((t) => `${t}=pellor-test-opener.desktop`), ''].join('\n'));
  return { opened: () => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n').filter(Boolean) : []) };
}

// X window ids of the program's top-level window, by its title.
function windowIds(title = 'Pellor PRO') {
  try {
    return execFileSync('xdotool', ['search', '--name', `^${title}$`]).toString().trim().split('\n').filter(Boolean);
  } catch { return []; }
}

function mapState(id) {
  const out = execFileSync('xwininfo', ['-id', id]).toString();
  const m = /Map State:\s+(\w+)/.exec(out);
  return m ? m[1] : 'unknown';
}

// What a window manager does when the user clicks the close button.
function requestClose(id) {
  execFileSync('python3', [path.join(__dirname, 'wm_close.py'), id]);
}

// Runs an async function in the page and answers {ok} or {err}. The
// function travels as source text inside the WebDriver script itself (the
// pages' policy refuses strings turned into code by the page), so it sees
// only the page's globals.
function inPage(driver, fn, arg) {
  return driver.executeAsyncScript(`var arg = arguments[0], done = arguments[arguments.length - 1];
    var f = (${fn.toString()});
    Promise.resolve().then(function () { return f(arg); }).then(
      function (v) { done({ ok: v === undefined ? null : v }); },
      function (e) { done({ err: (e && e.message) || String(e) }); });`, arg);
}

// Every toast a page shows, kept in the order shown: a toast hides itself
// again after about three seconds, and on a busy machine the test's next
// look comes later than that, or after the page has moved on by itself. The
// record is kept in the window's session storage, which outlives the page;
// each page watched adds to it. Runs in the page; a toast on the screen when
// it starts is not counted.
const TOASTS_KEY = 'pellor-test-toasts';
function recordToasts(key) {
  if (window.__pellorToastsWatched) return;
  window.__pellorToastsWatched = true;
  if (!sessionStorage.getItem(key)) sessionStorage.setItem(key, JSON.stringify({ list: [], taken: 0 }));
  var isShown = function (cls) { return /(^|\s)show(\s|$)/.test(cls || ''); };
  // A toast counts as shown anew whenever the page writes its words (the
  // same words again too) or shows the box again; the box's other class
  // changes are the same toast.
  new MutationObserver(function (records) {
    var box = document.getElementById('toast');
    if (!box || !box.classList.contains('show')) return;
    var fresh = records.some(function (r) {
      if (r.type === 'attributes') return r.target === box && !isShown(r.oldValue);
      return box.contains(r.target) || Array.prototype.some.call(r.addedNodes, function (n) { return n === box || (n.contains && n.contains(box)); });
    });
    if (!fresh) return;
    // A page writes each message into a new element, or new words into the old one.
    var text = (box.querySelector('span') || box).textContent.trim();
    if (!text) return;
    var record = JSON.parse(sessionStorage.getItem(key));
    record.list.push({ text: text, error: box.classList.contains('error') });
    sessionStorage.setItem(key, JSON.stringify(record));
  }).observe(document, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ['class'],
    attributeOldValue: true });
}

// From here on the page's toasts are kept, and only those shown after this
// count. Call it once the page has loaded, before the action whose toast
// the test waits for.
function watchToasts(driver) {
  return driver.executeScript(`var key = arguments[0]; (${recordToasts.toString()})(key);
    var record = JSON.parse(sessionStorage.getItem(key)); record.taken = record.list.length;
    sessionStorage.setItem(key, JSON.stringify(record));`, TOASTS_KEY);
}

// Waits for the first toast shown since the last one taken that fits `want`
// (any toast, an exact text, or a RegExp; `error` for an error toast only)
// and answers its text.
async function toast(driver, want, { error = false } = {}) {
  const rule = want instanceof RegExp ? { source: want.source, flags: want.flags } : want === undefined ? null : want;
  let seen = null;
  const what = (error ? 'an error toast' : 'a toast') + (rule === null ? '' : ' ' + String(want));
  const got = await waitFor(async () => {
    const r = await driver.executeScript(`var key = arguments[0], r = arguments[1], error = arguments[2];
      var record = JSON.parse(sessionStorage.getItem(key) || 'null');
      var fits = function (t) { return (!error || t.error) && (r === null ||
        (typeof r === 'string' ? t.text === r : new RegExp(r.source, r.flags).test(t.text))); };
      for (var i = record ? record.taken : 0; record && i < record.list.length; i++) {
        if (fits(record.list[i])) {
          record.taken = i + 1;
          sessionStorage.setItem(key, JSON.stringify(record));
          return { hit: record.list[i].text };
        }
      }
      if (!window.__pellorToastsWatched) return { unwatched: true };
      return { seen: record.list.map(function (t) { return t.text; }) };`, TOASTS_KEY, rule, error);
    seen = r.seen;
    return (r.unwatched || r.hit !== undefined) && r;
  }, { what }).catch((e) => {
    throw new Error(e.message + (seen ? ' (shown: ' + JSON.stringify(seen) + ')' : ''));
  });
  if (got.unwatched) throw new Error('this page keeps no toasts: call watchToasts(driver) once it has loaded');
  return got.hit;
}

// Signs in on the program's own sign-in page, the welcome already seen (and,
// with `pharmacyId`, that pharmacy chosen), and waits for the page `next` names.
async function signIn(driver, { next, phone = '0700000001', password = 'pellor-demo', pharmacyId = null }) {
  await driver.get('pellor://localhost/login.html');
  await driver.executeScript("localStorage.setItem('pellor_seen_welcome', '1');" +
    (pharmacyId ? 'localStorage.setItem(\'pellor_pharmacy_id\', ' + JSON.stringify(pharmacyId) + ')' : ''));
  await driver.get('pellor://localhost/login.html?next=' + encodeURIComponent(next));
  for (const [css, value] of [['#siPhone', phone], ['#siPassword', password]]) {
    const field = await driver.findElement(By.css(css));
    await field.clear();
    await field.sendKeys(value);
  }
  await driver.findElement(By.css('#siSubmit')).click();
  // The sign-in page's own address names `next` too: wait for the page itself.
  await waitFor(async () => new URL(await driver.getCurrentUrl()).pathname === '/' + next, { what: next + ' after sign-in' });
}

// Rows of a query on a desktop's database file, read as another process
// would; a write of the program in progress is waited for.
function sql(dbFile, query) {
  const out = execFileSync('sqlite3', ['-readonly', '-json', '-cmd', '.timeout 10000', dbFile, query]).toString().trim();
  return out ? JSON.parse(out) : [];
}

// An object's entries in key order, as text to compare.
const sorted = (o) => JSON.stringify(Object.keys(o).sort().map((k) => [k, o[k]]));

module.exports = { ROOT, BUILD, BINARY, freePort, waitFor, makeHome, recordingOpener, startDesktop, windowIds, mapState, requestClose, inPage,
  watchToasts, toast, signIn, sql, sorted };
