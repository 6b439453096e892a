'use strict';
// PageTransition across real navigations in Chromium: the forward turn,
// arrival on the next page, reduced motion and a modified click.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { startStatic, WEB_ROOT } = require('./support/static-server');
const { launchBrowser } = require('./support/browser');
const { pauseClock } = require('./support/clock');

const SCRIPT = path.join(WEB_ROOT, 'js/page-transition.js');
let site;
let browser;
test.before(async () => { [site, browser] = await Promise.all([startStatic(), launchBrowser()]); });
test.after(async () => { if (browser) await browser.close().catch(() => {}); if (site) await site.close(); });

// A page of the static server with the script and one forward link to page ?b.
// With `frozen`, the page's timers wait on a fake clock the test moves by hand,
// so the timing is checked without reading the wall clock of a busy machine.
async function start(contextOptions = {}, { frozen = false } = {}) {
  const context = await browser.newContext(contextOptions);
  const page = await context.newPage();
  if (frozen) { await page.clock.install(); await pauseClock(page); }
  await page.goto(site.url('__rig_blank__?a'));
  await page.evaluate(() => {
    const a = document.createElement('a');
    a.id = 'fwd';
    a.href = '__rig_blank__?b';
    a.setAttribute('data-pt-forward', '');
    a.textContent = 'deeper';
    document.body.appendChild(a);
  });
  await page.addScriptTag({ path: SCRIPT });
  return { context, page };
}
const dir = (page) => page.evaluate(() => sessionStorage.getItem('pellorPageTransitionDir'));

test('a forward click covers, stores the direction, navigates after about 460 ms; the next page reveals and clears it', async () => {
  const { context, page } = await start({}, { frozen: true });
  await page.evaluate(() => PageTransition.bind()); // a second bind must not wire the link twice
  await page.click('#fwd');
  assert.equal(await dir(page), 'forward');
  assert.match(await page.getAttribute('#ptOverlay', 'class'), /pt-cover-forward/);
  assert.equal(await page.$eval('#ptOverlay', (e) => getComputedStyle(e).pointerEvents), 'none');
  await page.clock.runFor(430);
  assert.match(page.url(), /\?a$/, 'still covering at 430 ms');
  await page.clock.runFor(40);
  await page.waitForURL(/\?b$/);
  await page.clock.resume();

  // The reveal lasts 520 ms and then clears itself: a later look on a busy
  // machine can come after it has gone, so the page notes each class the
  // overlay takes from before the script arrives.
  await page.evaluate(() => {
    window.__ptClasses = [];
    new MutationObserver(() => {
      const el = document.getElementById('ptOverlay');
      const seen = window.__ptClasses;
      if (el && seen[seen.length - 1] !== el.className) seen.push(el.className);
    }).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['class'] });
  });
  await page.addScriptTag({ path: SCRIPT });
  assert.equal(await dir(page), null, 'read and removed on arrival');
  await page.waitForFunction(() => document.getElementById('ptOverlay').className === 'pt-overlay');
  assert.deepEqual(await page.evaluate(() => window.__ptClasses),
    ['pt-overlay pt-forward pt-covered', 'pt-overlay pt-forward pt-reveal-forward', 'pt-overlay']);

  // A reload afterwards plays nothing.
  await page.reload();
  await page.addScriptTag({ path: SCRIPT });
  assert.equal(await page.$('#ptOverlay'), null);
  await context.close();
});

test('reduced motion: goForward navigates at once, stores nothing and shows no overlay', async () => {
  // The clock stands still: only a navigation that waits on no timer arrives.
  const { context, page } = await start({ reducedMotion: 'reduce' }, { frozen: true });
  await page.evaluate(() => PageTransition.goForward('__rig_blank__?b'));
  await page.waitForURL(/\?b$/);
  await page.clock.resume();
  assert.equal(await dir(page), null);
  await page.addScriptTag({ path: SCRIPT });
  assert.equal(await page.$('#ptOverlay'), null);
  await context.close();
});

test('a Ctrl-click or a link opening a new window is left to the browser', async () => {
  const { context, page } = await start({}, { frozen: true });
  const popup = context.waitForEvent('page');
  await page.click('#fwd', { modifiers: ['Control'] });
  await popup;
  await page.clock.runFor(1000); // well past the turn's 460 ms
  assert.match(page.url(), /\?a$/);
  assert.equal(await dir(page), null);
  assert.equal(await page.$('#ptOverlay'), null);

  await page.evaluate(() => {
    const a = document.createElement('a');
    a.id = 'blank';
    a.href = '__rig_blank__?c';
    a.target = '_blank';
    a.setAttribute('data-pt-back', '');
    a.textContent = 'elsewhere';
    document.body.appendChild(a);
    PageTransition.bind();
  });
  const second = context.waitForEvent('page');
  await page.click('#blank');
  await second;
  assert.equal(await page.$('#ptOverlay'), null);
  await context.close();
});
