'use strict';
// The pages' script policy in the real webview: on pellor://localhost each
// page's own scripts run, markup slipped past escaping does not, and the
// push SDK's content network stays allowed, though the rig keeps every host
// outside this machine unreachable.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startDesktop, waitFor } = require('./support/rig');
const { startRemote } = require('../remote/server');
const { PAGES, insertHostileText, loadCheckedScripts } = require('../web/support/page-probes');

const PAGE = 'pellor://localhost/';
const INSERT = `var done = arguments[arguments.length - 1]; (${insertHostileText.toString()})().then(done);`;

test('each page runs its own scripts and none slipped into its markup, in the real webview', { timeout: 120000 }, async (t) => {
  const remote = await startRemote({ port: 0 });
  t.after(() => remote.close());
  const desktop = await startDesktop({ env: { PELLOR_DEV_API_BASE: remote.base } });
  t.after(() => desktop.stop());
  const { driver } = desktop;

  // A document with no policy runs all three: the check has teeth here too. (It is
  // the double's answer to an unknown path: a local about: or data: document
  // would inherit the policy of the page it was opened from.)
  // On a loaded machine the start page's own load can still be under way when
  // this navigation is asked for: the check waits until the double's document is the one shown.
  const bare = remote.origin + '/no-such-page';
  await driver.get(bare);
  await waitFor(async () => (await driver.executeScript('return location.href')) === bare || (await driver.get(bare), false),
    { what: 'the double\'s document' });
  assert.deepEqual(await driver.executeAsyncScript(INSERT), { ran: ['fragment script', 'img onerror', 'script text'], refused: [] },
    'in ' + await driver.executeScript('return location.href'));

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
      { what: p.file + ' with its scripts run', timeout: 45000 });
    assert.deepEqual(await driver.executeAsyncScript(INSERT),
      { ran: [], refused: ['script-src-attr', 'script-src-elem', 'script-src-elem'] }, p.file);
  }

  // The push SDK as js/api.js loads it: the policy lets it through, the rig's proxy refuses it.
  await driver.get(PAGE + 'index.html');
  await waitFor(() => driver.executeScript(`return (${PAGES.find((p) => p.file === 'index.html').ready.toString()})()`), { what: 'the dashboard' });
  const refused = await driver.executeAsyncScript(
    `var done = arguments[arguments.length - 1]; (${loadCheckedScripts.toString()})(window.Pellor.PUSH_SDK).then(done);`);
  assert.deepEqual(refused, [[], []]);
  assert.deepEqual(desktop.takeOutsideRequests().sort(), ['https://www.gstatic.com:443/', 'https://www.gstatic.com:443/']);
  assert.equal(await driver.executeScript("return document.querySelector('.pk-title').textContent"), 'Dashboard');
});
