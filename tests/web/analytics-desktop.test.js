'use strict';
// The analytics page in desktop mode (the fake shell) with the service gone:
// the named periods and the default windows come from the mirror; a custom
// range never read fails with its message instead of showing another
// window's figures.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');
const { toast } = require('./pos-page');
const { analyticsFixture, setAnswers, openAnalytics } = require('./analytics-page');

let rig;
before(async () => { rig = await startRig({ fixture: analyticsFixture() }); });
after(() => rig.close());

const P = '/pharmacies/ph-uhuru';
const mirrored = (page, key) => page.waitForFunction((k) => !!window.__fakeShell.state.cache['u-owner-1|' + k], key);
const texts = (page, ids) => page.evaluate((l) => l.map((id) => document.getElementById(id).textContent), ids);

test('offline: named periods and the default windows from the mirror; an unread custom range fails with its message', async (t) => {
  rig.remote.reset();
  setAnswers(rig, { visits: [4, 0, 6] });
  const { page, context } = await openAnalytics(rig, { shell: true });
  t.after(() => rig.remote.up());
  for (const key of [P + '/reports/revenue-series?period=week', P + '/reports/staff-performance?period=week', P + '/reports/performance-score?period=month',
    P + '/reports/cohort-retention?weeks=6', P + '/analytics/timeseries?days=365']) await mirrored(page, key);
  const online = await texts(page, ['figSales', 'figAov', 'overviewTotal', 'visitTotal', 'scoreValue', 'trendRevenue']);

  await rig.remote.down();
  await page.reload();
  await page.evaluate(() => window.__analyticsReady);
  assert.deepEqual(await texts(page, ['figSales', 'figAov', 'overviewTotal', 'visitTotal', 'scoreValue', 'trendRevenue']), online);
  assert.deepEqual(online.slice(0, 5), ['TZS 600,000', 'TZS 40,000', 'TZS 150,000', '10', '85']);
  assert.equal(await page.$$eval('#staffBody .an-staff', (l) => l.length), 2);
  assert.equal(await page.$$eval('#cohortBody tbody tr', (l) => l.length), 2);

  await page.click('#rangeBtn');
  const day = await page.$eval('.pk-range .pk-cal-day[data-date$="-10"]', (b) => b.getAttribute('data-date'));
  await page.click(`.pk-range [data-date="${day}"]`);
  await page.click(`.pk-range [data-date="${day}"]`);
  await page.click('.pk-range-apply');
  const message = await page.evaluate(() => (navigator.onLine ? 'Could not reach the server. Please try again.'
    : 'You\u2019re offline and no saved copy of this is available yet.'));
  await toast(page, message);
  assert.deepEqual(await texts(page, ['figSales', 'figAov', 'figReturning', 'figConversion']), ['\u2014', '\u2014', '\u2014', '\u2014'],
    'no figures of another window');
  assert.equal(await page.textContent('#productBody'), message);
  await page.waitForFunction(() => document.getElementById('scoreValue').textContent === '--');
  assert.equal(await page.textContent('#overviewTotal'), 'TZS 150,000', 'the sections with their own periods stay');
  await context.close();
});
