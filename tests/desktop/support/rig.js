'use strict';
// Drives the real program: the development build under the X display of
// this test run, started by WebKitWebDriver and driven through WebDriver.
const { Builder, Capabilities } = require('selenium-webdriver');
const { spawn, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const net = require('node:net');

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

async function waitFor(fn, { timeout = 15000, interval = 100, what = 'condition' } = {}) {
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

// Starts one desktop. Resolves once the start page has loaded.
async function startDesktop({ home = makeHome(), env = {} } = {}) {
  if (!process.env.DISPLAY) throw new Error('DISPLAY is not set: run the desktop tests under xvfb-run');
  const port = await freePort();
  const driverEnv = {
    ...process.env,
    XDG_DATA_HOME: home.dataHome,
    XDG_CONFIG_HOME: home.configHome,
    WEBKIT_DISABLE_COMPOSITING_MODE: '1',
    ...env,
  };
  const driverProc = spawn('WebKitWebDriver', [`--port=${port}`], { env: driverEnv, stdio: ['ignore', 'pipe', 'pipe'] });
  let driverLog = '';
  driverProc.stdout.on('data', (d) => { driverLog += d; });
  driverProc.stderr.on('data', (d) => { driverLog += d; });
  await waitFor(() => new Promise((resolve) => {
    const s = net.connect(port, '127.0.0.1', () => { s.end(); resolve(true); });
    s.on('error', () => resolve(false));
  }), { what: 'WebKitWebDriver' });

  const caps = new Capabilities();
  caps.setBrowserName(BROWSER_NAME);
  caps.set('webkitgtk:browserOptions', { binary: BINARY, args: [] });
  const driver = await new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities(caps).build();
  await waitFor(async () => (await driver.executeScript('return document.readyState')) === 'complete',
    { what: 'the start page' });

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
    async stop() {
      try { await driver.quit(); } catch { /* already gone */ }
      driverProc.kill('SIGTERM');
      // A driver ended by the signal has no exit code, only a signal code.
      await new Promise((r) => { if (driverProc.exitCode !== null || driverProc.signalCode !== null) r(); else driverProc.on('exit', r); });
    },
  };
  return desktop;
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

// Runs an async function in the page and answers {ok} or {err}; the
// function travels as source text, so it sees only the page's globals.
function inPage(driver, fn, arg) {
  return driver.executeAsyncScript(function (src, a, done) {
    // eslint-disable-next-line no-new-func
    var f = new Function('return (' + src + ')')();
    Promise.resolve().then(function () { return f(a); }).then(
      function (v) { done({ ok: v === undefined ? null : v }); },
      function (e) { done({ err: (e && e.message) || String(e) }); });
  }, fn.toString(), arg);
}

// Rows of a query on a desktop's database file, read as another process would.
function sql(dbFile, query) {
  const out = execFileSync('sqlite3', ['-readonly', '-json', dbFile, query]).toString().trim();
  return out ? JSON.parse(out) : [];
}

// An object's entries in key order, as text to compare.
const sorted = (o) => JSON.stringify(Object.keys(o).sort().map((k) => [k, o[k]]));

module.exports = { ROOT, BUILD, BINARY, freePort, waitFor, makeHome, startDesktop, windowIds, mapState, requestClose, inPage, sql, sorted };
