'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { startDesktop, waitFor, windowIds, mapState, requestClose } = require('./support/rig');

test('the desktop window: title, size, pages from pellor://, the shell object, hide on close, autostart', async (t) => {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  const { driver } = desktop;

  // The start page (index.html) leads a device that has never signed in on to the welcome page.
  await waitFor(async () => (await driver.executeScript('return location.pathname')) === '/welcome.html', { what: 'the welcome page' });
  const loc = await driver.executeScript('return [location.protocol, location.host, location.pathname, isSecureContext]');
  assert.deepEqual(loc, ['pellor:', 'localhost', '/welcome.html', true]);
  assert.equal(await driver.executeScript('return typeof window.__PELLOR_SHELL__.invoke'), 'function');

  const ids = await waitFor(() => windowIds().filter((id) => mapState(id) === 'IsViewable').length && windowIds(),
    { what: 'the main window' });
  const id = ids.find((w) => mapState(w) === 'IsViewable');
  const geometry = require('node:child_process').execFileSync('xwininfo', ['-id', id]).toString();
  assert.match(geometry, /Width: 1440/);
  assert.match(geometry, /Height: 900/);

  // The autostart entry is written at start.
  await waitFor(() => fs.existsSync(desktop.home.autostartFile), { what: 'the autostart entry' });
  assert.match(fs.readFileSync(desktop.home.autostartFile, 'utf8'), /^Exec=.*pellor-pro-dev$/m);
  assert.ok(fs.existsSync(desktop.home.dbFile), 'the local database file is created at start');

  // A close request hides the window; the program and its page live on.
  await driver.executeScript('window.__marker = 42');
  const pid = desktop.pid();
  requestClose(id);
  await waitFor(() => mapState(id) === 'IsUnMapped', { what: 'the window to hide' });
  process.kill(pid, 0);
  assert.equal(await driver.executeScript('return window.__marker'), 42);
});

test('unknown commands are refused with their text', async (t) => {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  assert.deepEqual(await desktop.invoke('no_such_command', {}), { err: 'Command no_such_command not found' });
});

test('an unusable data folder is reported on standard error and the window still opens', async (t) => {
  const { makeHome } = require('./support/rig');
  const home = makeHome('nodata');
  // A plain file where the data folder's parent should be: nothing can be created under it.
  fs.writeFileSync(home.dataHome + '-file', 'x');
  const desktop = await startDesktop({ home, env: { XDG_DATA_HOME: home.dataHome + '-file' } });
  t.after(() => desktop.stop());
  await waitFor(() => windowIds().length > 0, { what: 'the main window' });
  await waitFor(() => desktop.driverLog().includes('Local database init failed (offline cache will be unavailable): could not create app data dir: '),
    { what: 'the start-up message' });
});

test('a page left in the middle of a queue transaction does not hold up the next page\'s queue', async (t) => {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());
  const { driver } = desktop;
  await waitFor(async () => (await driver.executeScript('return location.pathname')) === '/welcome.html', { what: 'the welcome page' });
  // A write transaction that is still busy when the page is left.
  await driver.executeAsyncScript(function (done) {
    var open = indexedDB.open('pellor-offline-queue', 1);
    open.onupgradeneeded = function () { open.result.createObjectStore('writes', { keyPath: 'id', autoIncrement: true }); };
    open.onsuccess = function () {
      var store = open.result.transaction('writes', 'readwrite').objectStore('writes');
      var n = 0;
      (function put() { store.put({ id: 1, n: n++ }).onsuccess = put; })();
      setTimeout(function () { location.href = 'login.html'; done(); }, 200);
    };
  });
  await waitFor(async () => (await driver.executeScript('return location.pathname')) === '/login.html', { what: 'the next page' });
  // The read is started in the page and its end looked for from here: a
  // store still held never lets it end, and a busy machine's slow one ends late.
  await driver.executeScript(function () {
    window.__read = null;
    var open = indexedDB.open('pellor-offline-queue', 1);
    open.onsuccess = function () {
      var tx = open.result.transaction('writes', 'readonly');
      tx.objectStore('writes').count();
      tx.oncomplete = function () { window.__read = 'read'; };
    };
    open.onerror = function () { window.__read = 'open failed'; };
  });
  const read = await waitFor(() => driver.executeScript('return window.__read'), { what: 'the queue store read on the next page (a store still held never lets it end)' });
  assert.equal(read, 'read');
});
