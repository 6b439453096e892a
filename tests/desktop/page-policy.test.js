'use strict';
// The pages' content policy and the window's guard in the real webview: on
// pellor://localhost each page's own scripts run and markup slipped past
// escaping does not; the push SDK comes from the program's own files; no
// frame of another site loads, and no frame, whatever its origin, reaches
// the native commands; the window never leaves for another site.
const test = require('node:test');
const assert = require('node:assert/strict');
const http = require('node:http');
const { By } = require('selenium-webdriver');
const { startDesktop, makeHome, recordingOpener, waitFor } = require('./support/rig');
const { startRemote } = require('../remote/server');
const { PAGES, insertHostileText, loadCheckedScripts, insertFrame } = require('../web/support/page-probes');

const PAGE = 'pellor://localhost/';
const INSERT = `var done = arguments[arguments.length - 1]; (${insertHostileText.toString()})().then(done);`;
const inPageAsync = (fn, ...args) => `var done = arguments[arguments.length - 1]; (${fn.toString()}).apply(null, ${JSON.stringify(args)}).then(done);`;

// Runs in a frame: tries a command by every way a frame could find, and
// answers what it found. The command would keep `key` in the read cache.
function tryCommand(key) {
  var args = JSON.stringify({ key: key, body: 'a frame ran a command' });
  var found = [];
  var tries = [];
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.pellor;
  if (handler) { found.push('handler'); tries.push(handler.postMessage({ cmd: 'cache_put', args: args })); }
  if (window.__PELLOR_SHELL__) { found.push('shell'); tries.push(window.__PELLOR_SHELL__.invoke('cache_put', JSON.parse(args))); }
  var parentShell = null;
  try { parentShell = window.parent.__PELLOR_SHELL__; } catch (e) { /* another origin */ }
  if (parentShell) { found.push('parent shell'); tries.push(parentShell.invoke('cache_put', JSON.parse(args))); }
  return Promise.all(tries.map(function (p) { return Promise.resolve(p).then(function () { return 'ran'; }, function (e) { return String(e); }); }))
    .then(function (results) { return { found: found, results: results }; });
}

// A site outside the program: its document tries a command as soon as it runs.
async function startOutsideSite() {
  const asked = [];
  const server = http.createServer((req, res) => {
    asked.push(req.url);
    res.setHeader('Content-Type', 'text/html');
    res.end(`<!doctype html><script>(${tryCommand.toString()})('outside-site')</script>`);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  return { origin: `http://127.0.0.1:${server.address().port}`, asked, close: () => new Promise((r) => server.close(r)) };
}

test('each page runs its own scripts and none slipped into its markup, in the real webview', { timeout: 120000 }, async (t) => {
  const remote = await startRemote({ port: 0 });
  t.after(() => remote.close());
  const site = await startOutsideSite();
  t.after(() => site.close());
  const home = makeHome('policy');
  const opener = recordingOpener(home);
  const desktop = await startDesktop({ home, env: { PELLOR_DEV_API_BASE: remote.base } });
  t.after(() => desktop.stop());
  const { driver } = desktop;

  const tokens = remote.issueTokens('u-owner-1');
  for (const p of PAGES) {
    await driver.get(PAGE + 'welcome.html');
    await driver.executeScript(function (signedIn, access, refresh, user) {
      localStorage.clear();
      localStorage.setItem('pellor_seen_welcome', '1');
      if (!signedIn) return;
      localStorage.setItem('pellor_access_token', access);
      localStorage.setItem('pellor_refresh_token', refresh);
      localStorage.setItem('pellor_user', user);
    }, p.signedIn, tokens.access_token, tokens.refresh_token, JSON.stringify(tokens.user));
    await driver.get(PAGE + p.file);
    await waitFor(() => driver.executeScript(`return location.pathname === '/${p.file}' && (${p.ready.toString()})()`),
      { what: p.file + ' with its scripts run' });
    assert.deepEqual(await driver.executeAsyncScript(INSERT),
      { ran: [], refused: ['script-src-attr', 'script-src-elem', 'script-src-elem'] }, p.file);
  }

  // The push SDK as js/api.js loads it, from the program's own files; the same files from the content network are refused unasked.
  await driver.get(PAGE + 'index.html');
  const dashboard = PAGES.find((p) => p.file === 'index.html').ready;
  await waitFor(() => driver.executeScript(`return (${dashboard.toString()})()`), { what: 'the dashboard' });
  const sdk = await driver.executeScript('return window.Pellor.PUSH_SDK');
  const own = [];
  for (const script of sdk) own.push(...await driver.executeAsyncScript(inPageAsync(loadCheckedScripts, [script])));
  assert.deepEqual(own, [['loaded'], ['loaded']]);
  const fromNetwork = sdk.map((s) => ({ src: 'https://www.gstatic.com/firebasejs/10.14.1/' + s.src.split('/').pop(), integrity: s.integrity }));
  assert.deepEqual(await driver.executeAsyncScript(inPageAsync(loadCheckedScripts, fromNetwork)), [['script-src-elem'], ['script-src-elem']]);
  assert.deepEqual(desktop.takeOutsideRequests(), []);
  assert.equal(await driver.executeScript("return document.querySelector('.pk-title').textContent"), 'Dashboard');
  // The program's own pictures and files stay within reach of the page.
  assert.deepEqual(await driver.executeAsyncScript(`var done = arguments[arguments.length - 1], img = new Image();
    img.onload = function () { fetch('manifest.json').then(function (r) { done([img.naturalWidth > 0, r.ok]); }, function (e) { done([true, String(e)]); }); };
    img.onerror = function () { done([false]); };
    img.src = 'images/pellor.svg';`), [true, true]);

  await t.test('no frame loads another site, and no frame reaches the commands', async () => {
    // A frame of another site slipped into the page: refused before it is asked for.
    assert.deepEqual(await driver.executeAsyncScript(inPageAsync(insertFrame, site.origin + '/framed')), { refused: ['frame-src'], loaded: false });
    // A frame written in place inherits the page's policy: its script never runs.
    await driver.executeAsyncScript(`var done = arguments[arguments.length - 1], f = document.createElement('iframe');
      f.id = 'inPlace'; f.addEventListener('load', function () { done(); });
      f.srcdoc = '<p>in place</p><script>(' + ${JSON.stringify(tryCommand.toString())} + ')("srcdoc-frame")<\/script>';
      document.body.appendChild(f);`);
    // A frame of another origin whose script runs all the same (sandboxed, so its origin is its own;
    // its script run from outside, as a policy slip would let it): the shell's handler is not there.
    await driver.executeAsyncScript(`var done = arguments[arguments.length - 1], f = document.createElement('iframe');
      f.id = 'sandboxed'; f.setAttribute('sandbox', 'allow-scripts'); f.addEventListener('load', function () { done(); });
      f.srcdoc = '<p>sandboxed</p>'; document.body.appendChild(f);`);
    await driver.switchTo().frame(await driver.findElement(By.id('sandboxed')));
    const sandboxed = await driver.executeAsyncScript(inPageAsync(tryCommand, 'sandboxed-frame'));
    assert.equal(await driver.executeScript('return self.origin'), 'null', 'the frame is of another origin');
    await driver.switchTo().defaultContent();
    assert.deepEqual(sandboxed, { found: [], results: [] });
    // The same frame, same-origin now: it finds the page's shell object, no handler of its own.
    await driver.switchTo().frame(await driver.findElement(By.id('inPlace')));
    const inPlace = await driver.executeAsyncScript(inPageAsync(tryCommand, 'in-place-frame'));
    await driver.switchTo().defaultContent();
    assert.deepEqual(inPlace.found, ['parent shell']);
    // Nor does the page's own script see the handler; its shell object works.
    assert.equal(await driver.executeScript('return typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.pellor)'), 'undefined');
    for (const key of ['outside-site', 'srcdoc-frame', 'sandboxed-frame']) {
      assert.deepEqual(await desktop.invoke('cache_get', { key }), { ok: null }, key);
    }
    assert.deepEqual(site.asked, []);
  });

  await t.test('links that leave the program open in the system\u2019s handler; the window keeps its page', async () => {
    await driver.get(PAGE + 'index.html');
    await waitFor(() => driver.executeScript(`return (${dashboard.toString()})()`), { what: 'the dashboard' });
    await driver.executeScript('window.__stayed = true');
    // Markup slipped into the page moves it to another site, and nobody clicked: dropped, and nothing opens.
    await driver.executeScript(`var m = document.createElement('meta'); m.httpEquiv = 'refresh';
      m.content = '0;url=${site.origin}/unclicked'; document.head.appendChild(m);`);
    // A click on a plain link and on a target="_blank" one: each reaches the system's handler with its exact address.
    await driver.executeScript(`var box = document.createElement('p');
      box.innerHTML = '<a id="plainOut" href="${site.origin}/plain?x=1&amp;y=%20z">plain</a> <a id="newOut" target="_blank" rel="noopener" href="mailto:help@pellor.app?subject=Hi%20there">mail</a>' +
        ' <a id="newOwn" target="_blank" rel="noopener" href="item-request.html?from=grn">own</a>';
      document.body.appendChild(box);`);
    await driver.findElement(By.id('plainOut')).click();
    await waitFor(() => opener.opened().length === 1, { what: 'the system opener' });
    await driver.findElement(By.id('newOut')).click();
    await waitFor(() => opener.opened().length === 2, { what: 'the system opener' });
    assert.deepEqual(opener.opened(), [site.origin + '/plain?x=1&y=%20z', 'mailto:help@pellor.app?subject=Hi%20there']);
    assert.deepEqual(site.asked, [], 'the window itself asked the site for nothing');
    assert.deepEqual(await driver.executeScript('return [location.pathname, window.__stayed]'), ['/index.html', true]);
    // A new window for one of the program's own pages: the page opens in the program's window.
    await driver.findElement(By.id('newOwn')).click();
    await waitFor(async () => (await driver.executeScript('return location.pathname + location.search')) === '/item-request.html?from=grn',
      { what: 'the program\u2019s own page in its window' });
    assert.equal(opener.opened().length, 2);
    // Script cannot reach the clipboard without the user.
    assert.equal(await driver.executeScript("return document.execCommand('copy')"), false);
  });
});
