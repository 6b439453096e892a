'use strict';
// The offline bar across the top of each built page in desktop mode, at the
// two widths the counter is used at: the page moves down while it shows, so
// no control of the top bar (nor the folded-out menu) lies under it. Every
// page that carries the frame is checked; the pages are shared out between
// the outage-banner-*.test.js files so that they run side by side.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { startRig } = require('./support/rig');
const { WEB_ROOT } = require('./support/static-server');
const { posFixture } = require('./pos-page');
const { shotsFolder } = require('./outage-page');

// The pages that carry the frame (sign-in and welcome do not).
const FRAMED = fs.readdirSync(WEB_ROOT).filter((f) => f.endsWith('.html')).sort()
  .filter((f) => fs.readFileSync(WEB_ROOT + '/' + f, 'utf8').includes('src="js/page-chrome.js"'));

// The last top-bar widget to arrive: the pending-sync indicator, which stands
// beside the bell, and the refresh button where there is no bell.
const lastWidget = (file) => (file === 'notifications.html' ? '.pk-topbar .pelk-refresh' : '.pk-topbar .pelk-queue');

// shard of shards: this file's share of the pages; the first share also
// checks the way back online.
function bannerSuite(shard, shards) {
  const PAGES = FRAMED.filter((f, i) => i % shards === shard);
  let rig;
  let context;
  let page;
  const shot = shotsFolder('banner');
  before(async () => {
    rig = await startRig({ fixture: posFixture() });
    ({ context, page } = await rig.open({ shell: true, signedIn: { user: 'u-owner-1', pharmacyId: 'ph-uhuru' } }));
    // Each page is seen once online, so its reads have saved copies to show under the bar.
    for (const file of PAGES) {
      await page.goto(rig.url(file));
      await page.waitForSelector(lastWidget(file));
      await page.waitForLoadState('networkidle');
    }
    await rig.remote.down();
  });
  after(async () => {
    await rig.remote.up();
    await rig.close();
  });

  // Every visible control whose middle point something else covers.
  function covered(selector) {
    return page.evaluate((sel) => [...document.querySelectorAll(sel)].filter((el) => {
      const r = el.getBoundingClientRect();
      if (!r.width || !r.height || getComputedStyle(el).visibility === 'hidden') return false;
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return !(hit && (hit === el || el.contains(hit)));
    }).map((el) => el.outerHTML.slice(0, 80)), selector);
  }

  // The top bar sits right under the offline bar, and the page right under the top bar.
  async function belowTheBar() {
    await page.waitForFunction(() => {
      const bar = document.getElementById('pelkOfflineBanner').getBoundingClientRect();
      const top = document.querySelector('.pk-topbar').getBoundingClientRect();
      const content = document.querySelector('.pk-topbar + *').getBoundingClientRect();
      return bar.top === 0 && bar.height > 0 && Math.abs(top.top - bar.bottom) < 0.5 && content.top >= top.bottom - 0.5;
    });
  }

  for (const file of PAGES) {
    test(`${file}: with the offline bar shown every top-bar control stays in view and clickable, at 1440 and 1024 px`, async () => {
      await page.setViewportSize({ width: 1440, height: 900 });
      await page.goto(rig.url(file));
      await page.waitForSelector('#pelkOfflineBanner.show');
      await page.waitForSelector(lastWidget(file));
      await belowTheBar();
      const name = file.replace('.html', '');
      await shot(page, name + '-1440');
      assert.deepEqual(await covered('.pk-topbar button, .pk-topbar a'), [], 'at 1440 px');
      assert.deepEqual(await covered('.pk-sidebar .pk-side-head a, .pk-sidebar .pk-fold'), [], 'the sidebar at 1440 px');

      await page.setViewportSize({ width: 1024, height: 700 });
      await belowTheBar();
      // The sidebar has become the folded-away menu.
      await page.waitForFunction(() => document.querySelector('.pk-sidebar').getBoundingClientRect().right <= 0);
      await shot(page, name + '-1024');
      assert.deepEqual(await covered('.pk-topbar button, .pk-topbar a'), [], 'at 1024 px');
      await page.click('.pk-menu-btn');
      await page.waitForFunction(() => document.querySelector('.pk-sidebar').getBoundingClientRect().left >= 0);
      await belowTheBar();
      assert.deepEqual(await covered('.pk-sidebar .pk-side-head a, .pk-sidebar .pk-drawer-close'), [], 'the menu at 1024 px');
    });
  }

  if (shard === 0) test('back online, the bar goes and the page takes its room back', async () => {
    await rig.remote.up();
    await page.setViewportSize({ width: 1440, height: 900 });
    await page.goto(rig.url('pos.html'));
    await page.waitForFunction(() => document.querySelector('.pk-topbar') &&
      document.querySelector('.pk-topbar').getBoundingClientRect().top === 0 &&
      !document.querySelector('#pelkOfflineBanner.show'));
    await context.close();
  });
}

module.exports = { bannerSuite, FRAMED };
