'use strict';
// The analytics page in a browser against the remote-service double with
// every report answer known: the number rule and the other pure rules as
// tables, then the headline figures and their changes, each section's
// figures, tabs read once and kept, the product table's sorting, tabs and
// search, the custom range, a failed headline read, refresh and its ticker.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');
const { toast } = require('./pos-page');
const { forgetToasts } = require('./support/toasts');
const { DAY, utcDay, HOSTILE, answers, defaultWindows, analyticsFixture, setAnswers, openAnalytics } = require('./analytics-page');
const fs = require('node:fs');

const P = '/pharmacies/ph-uhuru';
let rig;
before(async () => { rig = await startRig({ fixture: analyticsFixture() }); });
after(() => rig.close());

const texts = (page, ids) => page.evaluate((l) => l.map((id) => document.getElementById(id).textContent), ids);
const reads = (name, filter = () => true) => rig.remote.requestsTo('GET', P + '/reports/' + name).map((r) => r.query).filter(filter);
const productRows = (page) => page.$$eval('#productBody tr', (trs) => trs.map((r) => [...r.cells].map((c) => c.textContent)));

test('the rules: numbers, changes, score bands, grouped visits, windows, shares and categories', async () => {
  rig.remote.reset();
  setAnswers(rig);
  const { page, context } = await openAnalytics(rig);
  const A = (fn, ...args) => page.evaluate(([f, a]) => window.__analytics[f](...a), [fn, args]);
  for (const [args, want] of [[[12.46], '12,5'], [[12], '12'], [[0], '0'], [[0.04], '0'], [[0.05], '0,1'], [[99.96], '100'], [[37.6, 0], '38'],
    [[12.46, 1, true], '12.5'], [[2.5, 1, true], '2.5'], [[3, 1, true], '3'], [[null], '0']]) {
    assert.equal(await A('fmtNum', ...args), want, 'fmtNum ' + JSON.stringify(args));
  }
  for (const [cur, prev, want] of [[5, 0, 100], [0, 0, 0], [150, 100, 50], [50, 100, -50], [-1, 0, 0]]) {
    assert.equal(await A('change', cur, prev), want, `change ${cur} vs ${prev}`);
  }
  for (const [score, status] of [[100, 'Excellent performance'], [85, 'Excellent performance'], [84.9, 'Good performance'], [60, 'Good performance'],
    [59.9, 'Needs attention'], [0, 'Needs attention']]) {
    assert.equal((await A('scoreBand', score)).status, status, 'score ' + score);
  }
  assert.deepEqual(await A('onlineShare', { units_sold: 0, units_online: 0 }), { online: 0, offline: 100 });
  assert.deepEqual(await A('onlineShare', { units_sold: 3, units_online: 2 }), { online: 67, offline: 33 });
  assert.equal(await A('categoryLabel', 'pain_relief_and_fever'), 'Pain Relief And Fever');
  assert.equal(await A('categoryLabel', ''), 'Uncategorized');

  // Sunday 4 January to Tuesday 3 February 2026: weeks start on Monday, months are calendar months.
  const days = [];
  for (let i = 0; i < 31; i++) { const d = new Date(2026, 0, 4 + i); days.push({ bucket: utcDay(Date.UTC(d.getFullYear(), d.getMonth(), d.getDate())), visits: i + 1 }); }
  const weekly = await A('groupVisits', days, 'weekly');
  assert.deepEqual(weekly.map((w) => [w.key, w.value]), [['2025-12-29', 1], ['2026-01-05', 2 + 3 + 4 + 5 + 6 + 7 + 8], ['2026-01-12', 84], ['2026-01-19', 133],
    ['2026-01-26', 182], ['2026-02-02', 30 + 31]]);
  assert.equal(weekly[1].label, '05 Jan');
  const monthly = await A('groupVisits', days, 'monthly');
  assert.deepEqual(monthly.map((m) => [m.label, m.value]), [['Jan 26', 406], ['Feb 26', 29 + 30 + 31]]);
  assert.equal((await A('groupVisits', days, 'daily')).length, 30);

  const noon = (y, m, d) => Date.UTC(y, m, d, 12);
  const months = await A('trendWindows', 'months', noon(2026, 1, 10));
  assert.deepEqual(months.map((w) => [w.label, w.from, w.to]).slice(-2), [['Jan', '2026-01-01', '2026-01-31'], ['Feb', '2026-02-01', '2026-02-28']]);
  assert.equal(months[0].from, '2025-09-01');
  assert.deepEqual((await A('trendWindows', 'quarters', noon(2026, 1, 10))).map((w) => [w.label, w.from, w.to]),
    [["Q2 '25", '2025-04-01', '2025-06-30'], ["Q3 '25", '2025-07-01', '2025-09-30'], ["Q4 '25", '2025-10-01', '2025-12-31'], ["Q1 '26", '2026-01-01', '2026-03-31']]);
  assert.deepEqual((await A('trendWindows', 'years', noon(2026, 1, 10))).map((w) => w.label), ['2024', '2025', '2026']);
  assert.deepEqual(await A('headlineWindows', null, noon(2026, 2, 31)),
    { current: { from: '2026-03-02', to: '2026-03-31' }, previous: { from: '2026-01-31', to: '2026-03-01' } });
  assert.deepEqual(await A('headlineWindows', { from: '2026-03-10', to: '2026-03-10' }),
    { current: { from: '2026-03-10', to: '2026-03-10' }, previous: { from: '2026-03-09', to: '2026-03-09' } }, 'one day compares with the day before');
  assert.deepEqual((await A('headlineWindows', { from: '2026-02-27', to: '2026-03-02' })).previous, { from: '2026-02-23', to: '2026-02-26' });
  assert.deepEqual(await A('channelWindow', 'today', noon(2026, 2, 31)), { from: '2026-03-31', to: '2026-03-31' });
  assert.deepEqual(await A('channelWindow', 'week', noon(2026, 2, 31)), { from: '2026-03-25', to: '2026-03-31' });
  assert.deepEqual(await A('channelWindow', 'month', noon(2026, 2, 31)), { from: '2026-03-02', to: '2026-03-31' });
  await context.close();
});

test('every section from known answers; tabs read once and kept; markup in a name shows literally', async () => {
  rig.remote.reset();
  const visits = [0, 0, 5, 0, 3, 0, 0, 0, 0, 2];
  setAnswers(rig, { visits });
  const { page, context } = await openAnalytics(rig);
  assert.deepEqual(await texts(page, ['figSales', 'pillSales', 'figSalesSub', 'figAov', 'pillAov', 'figAovSub', 'figReturning', 'pillReturning', 'figReturningSub',
    'figConversion', 'pillConversion']), ['TZS 600,000', '100%', 'TZS 95,000 profit this period', 'TZS 40,000', '100%', 'vs last 30 days', '38%', '2,4%',
    '3 of 8 customers returning', '8%', '8%']);
  assert.deepEqual(await page.$$eval('.an-pill', (l) => l.map((p) => p.classList.contains('up'))), [true, true, false, true]);
  assert.deepEqual(await page.$$eval('#funnel .an-step', (l) => l.map((s) => s.textContent)), ['Viewed stock100%', 'Placed an order12%', 'Paid8%']);
  // The two windows are asked for together: in either order.
  const w = reads('dashboard', (q) => q.period === 'custom').slice(0, 2).sort((a, b) => String(b.date_from).localeCompare(String(a.date_from)));
  assert.deepEqual(w.map((q) => [q.date_from, q.date_to]), [[utcDay(Date.now() - 29 * DAY), utcDay(Date.now())], [utcDay(Date.now() - 59 * DAY), utcDay(Date.now() - 30 * DAY)]]);

  // Sales overview: the marker at floor(n x 0.62); one point stands in the middle; no points count as one of 0.
  const weekday = new Date(2026, 0, 8).toLocaleDateString('en-GB', { weekday: 'short' });
  assert.deepEqual(await texts(page, ['overviewTotal', 'overviewNote', 'overviewMarker']), ['TZS 150,000', '5 data points \u00b7 app & web orders only',
    weekday + ' \u00b7 TZS 40,000']);
  await page.click('#overviewTabs [data-tab="day"]');
  await page.waitForFunction(() => document.getElementById('overviewNote').textContent.startsWith('1 data point '));
  const hour = new Date(Date.UTC(2026, 0, 5, 15)).toLocaleTimeString('en-GB', { hour: 'numeric', minute: '2-digit', hour12: true }).replace(':00', '').replace(/\s/g, '');
  assert.equal(await page.textContent('#overviewMarker'), hour + ' \u00b7 TZS 7,000');
  assert.equal(await page.$eval('#overviewMarker', (e) => e.style.left), '50%');
  await page.click('#overviewTabs [data-tab="month"]');
  await page.waitForFunction(() => document.getElementById('overviewNote').textContent === '1 data point \u00b7 app & web orders only');
  assert.equal(await page.textContent('#overviewTotal'), 'TZS 0');
  await page.click('#overviewTabs [data-tab="week"]');
  await page.waitForFunction(() => document.getElementById('overviewTotal').textContent === 'TZS 150,000');
  assert.deepEqual(reads('revenue-series').map((q) => q.period).sort(), ['month', 'today', 'week'], 'each tab read once');

  // Profit and loss trend: the last window is the current month.
  const m = new Date().getUTCMonth() + 1;
  assert.deepEqual(await texts(page, ['trendRevenue', 'trendCost', 'trendProfit', 'trendMargin']),
    ['TZS ' + (1000 * m).toLocaleString('en-US'), 'TZS ' + (400 * m).toLocaleString('en-US'), 'TZS ' + (600 * m).toLocaleString('en-US'), '(60% margin)']);
  assert.equal(await page.$$eval('#trendChart .an-trend-axis span', (s) => s.length), 6);

  // Visitors: daily, then weekly and monthly over the same year.
  assert.deepEqual(await texts(page, ['visitTotal', 'visitAvgName', 'visitAvg', 'visitBusyName']), ['10', 'Average per day', '0.3', 'Busiest day']);
  const busiest = new Date(); busiest.setDate(busiest.getDate() - 7);
  assert.equal(await page.textContent('#visitBusy'), '5 \u00b7 ' + busiest.toLocaleDateString('en-GB', { day: '2-digit', month: 'short' }));
  assert.equal(await page.$$eval('#visitChart .an-col', (c) => c.length), 30);
  await page.hover('#visitChart .an-col:nth-child(23)');
  assert.equal(await page.textContent('#visitTip'), busiest.toLocaleDateString('en-GB', { day: '2-digit', month: 'short' }) + '5 visitors');
  await page.click('#visitorTabs [data-tab="weekly"]');
  assert.deepEqual(await texts(page, ['visitTotal', 'visitAvgName', 'visitAvg', 'visitBusyName']), ['10', 'Average per week', '0.6', 'Busiest week']);
  assert.equal(await page.$$eval('#visitChart .an-col', (c) => c.length), 16);
  await page.click('#visitorTabs [data-tab="monthly"]');
  assert.deepEqual(await texts(page, ['visitTotal', 'visitAvgName', 'visitAvg']), ['10', 'Average per month', '0.8']);
  assert.equal(rig.remote.requestsTo('GET', P + '/analytics/timeseries').length, 1);
  assert.deepEqual(rig.remote.requestsTo('GET', P + '/analytics/timeseries')[0].query, { days: '365' });

  // Staff: by week; nobody today; a top seller at 0 leaves every bar empty.
  const staff = () => page.$$eval('#staffBody .an-staff', (l) => l.map((r) => [r.querySelector('.an-rank').textContent, r.querySelector('.an-initials').textContent,
    r.querySelector('.an-staff-name').textContent, r.querySelector('.an-staff-rev').textContent, r.querySelector('.an-bar span').style.width,
    r.querySelector('.an-staff-sub').textContent, !!r.querySelector('.ph-star')]));
  assert.deepEqual(await staff(), [['1', 'NJ', 'Neema Joseph', 'TZS 80,000', '100%', '8 in-store sales \u00b7 100% of top seller', true],
    ['2', 'BS', 'Baraka Said', 'TZS 20,000', '25%', '1 in-store sale \u00b7 25% of top seller', false]]);
  await page.click('#staffTabs [data-tab="today"]');
  await page.waitForFunction(() => document.getElementById('staffBody').textContent === 'No in-store sales attributed to staff in this period');
  await page.click('#staffTabs [data-tab="month"]');
  await page.waitForFunction(() => document.querySelectorAll('#staffBody .an-staff').length === 2);
  assert.deepEqual((await staff()).map((r) => [r[4], r[5]]), [['0%', '2 in-store sales \u00b7 0% of top seller'], ['0%', '0 in-store sales \u00b7 0% of top seller']]);

  // Channels: a week of 100,000 a day, a quarter of it online.
  assert.equal(await page.textContent('#channelTotal'), 'TZS 0.7M');
  assert.deepEqual(await page.$$eval('.an-legend-fig', (l) => l.map((f) => f.textContent)), ['TZS 175,000' + '25%', 'TZS 525,000' + '75%']);
  await page.click('#channelTabs [data-tab="month"]');
  // The last 30 days are the headline's own window.
  await page.waitForFunction(() => document.getElementById('channelTotal').textContent === 'TZS 0.6M');

  // Performance and cohorts.
  assert.deepEqual(await texts(page, ['scoreValue', 'scoreStatus', 'perfSub']), ['85', 'Excellent performance', '2026-01-01 to 2026-01-31']);
  assert.equal(await page.getAttribute('#scoreRing', 'stroke-dashoffset'), (314.16 * 0.15).toFixed(2));
  assert.deepEqual(await page.$$eval('#perfRows .an-perf-line', (l) => l.map((r) => r.textContent)),
    ['Order Fulfillment Rate92%', 'Cancellation Rate3%', 'Customer Rating4,3 \u2605 avg (1 review)', 'Avg. Fulfillment Time42,5 min']);
  assert.deepEqual(await page.$$eval('#cohortBody thead th', (l) => l.map((t) => t.textContent)), ['Cohort', 'W0', 'W1', 'W2']);
  assert.deepEqual(await page.$$eval('#cohortBody tbody tr', (l) => l.map((r) => [...r.children].map((c) => [c.textContent, c.style.background || '']))), [
    [['05 Jan4 customers', ''], ['100%', ''], ['50%', 'rgb(134, 158, 150)'], ['25%', 'rgb(185, 201, 191)']],
    [['12 Jan1 customer', ''], ['100%', ''], ['120%', 'rgb(31, 72, 66)'], ['', '']],
  ]);
  assert.equal(await page.getAttribute('#cohortBody tbody tr td:nth-child(3)', 'title'), '50% retained');

  // The product table: profit first; sorting, reversing, tabs and search.
  const rows = await productRows(page);
  assert.deepEqual(rows.map((r) => r.slice(1)), [
    ['25% online \u00b7 75% offline', '40', 'TZS 200,000', 'TZS 120,000', '+TZS 80,000', '+40%', 'Profitable'],
    ['25% online \u00b7 75% offline', '12', 'TZS 60,000', 'TZS 30,000', '+TZS 30,000', '+50%', 'Profitable'],
    ['0% online \u00b7 100% offline', '0', 'TZS 0', 'TZS 5,000', '-TZS 5,000', '-100%', 'Loss'],
    ['67% online \u00b7 33% offline', '100', 'TZS 150,000', 'TZS 160,000', '-TZS 10,000', '-6,7%', 'Loss'],
  ]);
  assert.deepEqual(await page.$$eval('#productBody .an-prod-name', (l) => l.map((n) => n.textContent)), ['Amoxil', 'Betadine', HOSTILE, 'Zinc']);
  assert.deepEqual(await page.$$eval('#productBody .an-prod small', (l) => l.map((n) => n.textContent)), ['Antibiotics', 'First Aid', 'Pain Relief And Fever', 'Uncategorized']);
  assert.equal(await page.$$eval('#productBody img', (l) => l.length), 0, 'only http(s) pictures are shown');
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  const order = () => page.$$eval('#productBody .an-prod-name', (l) => l.map((n) => n.textContent));
  const arrow = (k) => page.textContent(`#productHead [data-sort="${k}"] .an-arrow`);
  assert.equal(await arrow('profit'), '\u25be');
  await page.click('#productHead [data-sort="profit"]');
  assert.deepEqual(await order(), ['Zinc', HOSTILE, 'Betadine', 'Amoxil']);
  assert.equal(await arrow('profit'), '\u25b4');
  await page.click('#productHead [data-sort="units"]');
  assert.deepEqual(await order(), ['Zinc', 'Amoxil', 'Betadine', HOSTILE]);
  assert.deepEqual([await arrow('units'), await arrow('profit')], ['\u25be', '']);
  await page.click('#productHead [data-sort="units"]');
  assert.deepEqual(await order(), [HOSTILE, 'Betadine', 'Amoxil', 'Zinc']);
  await page.click('#productHead [data-sort="margin"]');
  assert.deepEqual(await order(), ['Betadine', 'Amoxil', 'Zinc', HOSTILE]);
  await page.click('#productTabs [data-tab="loss"]');
  assert.deepEqual(await order(), ['Zinc', HOSTILE]);
  await page.click('#productTabs [data-tab="profitable"]');
  await page.fill('#productSearch', 'BETA');
  assert.deepEqual(await order(), ['Betadine']);
  await page.fill('#productSearch', 'zinc');
  assert.equal(await page.textContent('#productBody'), 'No products match your filters');
  assert.deepEqual(rig.pageErrors(page), []);
  await context.close();
});

test('a custom range of one day compares with the day before; clear returns to the default windows', async () => {
  rig.remote.reset();
  setAnswers(rig);
  const { page, context } = await openAnalytics(rig);
  await page.click('#rangeBtn');
  await page.waitForSelector('.pk-range');
  const day = await page.$eval('.pk-range .pk-cal-day[data-date$="-10"]', (b) => b.getAttribute('data-date'));
  await page.click(`.pk-range [data-date="${day}"]`);
  assert.equal(await page.textContent('.pk-range-hint'), 'Pick an end date');
  assert.equal(await page.isDisabled('.pk-range-apply'), true);
  await page.click(`.pk-range [data-date="${day}"]`);
  const label = await page.evaluate((d) => PellorChrome.rangeLabel(d, d), day);
  assert.equal(await page.textContent('.pk-range-hint'), label);
  const before = reads('dashboard').length;
  await page.click('.pk-range-apply');
  await toast(page, 'Showing ' + label);
  assert.equal(await page.textContent('#rangeLabel'), label);
  await page.waitForFunction(() => document.getElementById('figAovSub').textContent === 'vs the previous equal period');
  const prev = utcDay(Date.parse(day) - DAY);
  // Each window's pair of reads is asked for together: they reach the service in either order.
  const later = (a, b) => b[0].localeCompare(a[0]);
  assert.deepEqual(reads('dashboard').slice(before).map((q) => [q.date_from, q.date_to]).sort(later), [[day, day], [prev, prev]]);
  assert.deepEqual(reads('top-products').slice(-2).map((q) => [q.date_from, q.limit]).sort(later), [[day, '100'], [prev, '100']]);
  assert.deepEqual(rig.remote.requestsTo('GET', P + '/pos/sales').slice(-2).map((r) => [r.query.date_from, r.query.date_to]).sort(later),
    [[day, day], [prev, prev]]);
  assert.deepEqual(await texts(page, ['figSales', 'pillSales', 'figAov']), ['TZS 100,000', '0%', 'TZS 100,000']);
  assert.deepEqual(reads('performance-score').at(-1), { period: 'custom', date_from: day, date_to: day });
  await page.waitForFunction(() => document.getElementById('scoreValue').textContent === '59');
  assert.deepEqual(await texts(page, ['scoreStatus', 'perfSub']), ['Needs attention', day + ' to ' + day]);
  assert.equal(await page.textContent('#perfRows .an-perf-row:last-child .an-perf-line'), 'Avg. Fulfillment Time\u2014');
  assert.deepEqual(await page.$$eval('#productBody .an-prod-name', (l) => l.map((n) => n.textContent)), ['X']);
  const series = reads('revenue-series').length;

  await page.click('#rangeBtn');
  await page.click('.pk-range-clear');
  await page.waitForFunction(() => document.getElementById('figAovSub').textContent === 'vs last 30 days');
  assert.equal(await page.textContent('#rangeLabel'), 'Custom range');
  assert.equal(await page.textContent('#figSales'), 'TZS 600,000');
  // The score is read beside the headline, not after it: it is at the service once the month's score shows.
  await page.waitForFunction(() => document.getElementById('scoreValue').textContent === '85');
  assert.equal(reads('performance-score').at(-1).period, 'month');
  assert.equal(reads('revenue-series').length, series, 'the sections with their own periods are not read again');
  await context.close();
});

test('a failed headline read stops the first load; the cohorts and the score stand; refresh reads everything again', async () => {
  rig.remote.reset();
  setAnswers(rig);
  rig.remote.fail('GET ' + P + '/reports/conversion', 500, 'Figures are resting');
  const { page, context } = await openAnalytics(rig, { clock: true });
  assert.deepEqual(await texts(page, ['figSales', 'figAov', 'figReturning', 'figConversion', 'overviewTotal', 'visitTotal', 'trendRevenue', 'staffBody', 'channelBody', 'productBody']),
    ['\u2014', '\u2014', '\u2014', '\u2014', '\u2014', '\u2014', '\u2014', '', '', '']);
  assert.equal(reads('revenue-series').length + reads('staff-performance').length + rig.remote.requestsTo('GET', P + '/analytics/timeseries').length, 0);
  assert.equal(await page.textContent('#scoreValue'), '85');
  assert.equal(await page.$$eval('#cohortBody tbody tr', (r) => r.length), 2);

  await page.clock.runFor(5000);
  assert.equal(await page.textContent('#updatedText'), 'Updated 5s ago');
  await page.clock.runFor(55000);
  assert.equal(await page.textContent('#updatedText'), 'Updated 1m ago');

  await page.click('#refreshBtn');
  await toast(page, 'Could not refresh \u2014 please try again');
  rig.remote.unfail();
  await page.click('#refreshBtn');
  await toast(page, 'Analytics refreshed');
  assert.equal(await page.textContent('#updatedText'), 'Updated just now');
  assert.equal(await page.textContent('#figSales'), 'TZS 600,000');
  assert.equal(await page.textContent('#overviewTotal'), 'TZS 150,000');
  assert.equal(await page.isDisabled('#refreshBtn'), false);
  const weekReads = reads('revenue-series', (q) => q.period === 'week').length;
  // On the stopped clock the last toast never hides: put away, it cannot stand for the next refresh's.
  await forgetToasts(page);
  await page.click('#refreshBtn');
  await toast(page, 'Analytics refreshed');
  assert.equal(reads('revenue-series', (q) => q.period === 'week').length, weekReads + 1, 'refresh reads the kept answers again');

  rig.remote.fail('GET ' + P + '/reports/cohort-retention', 500, 'no');
  rig.remote.fail('GET ' + P + '/reports/performance-score', 500, 'no');
  await page.reload();
  await page.evaluate(() => window.__analyticsReady);
  assert.equal(await page.textContent('#cohortBody'), 'Could not load cohort data');
  assert.equal(await page.textContent('#scoreValue'), '--');
  assert.equal(await page.textContent('#figSales'), 'TZS 600,000', 'the rest loads without them');
  rig.remote.unfail();
  await context.close();
});

test('empty answers: no visits, no cohorts, no reviews', async () => {
  rig.remote.reset();
  setAnswers(rig);
  const st = rig.remote.state.report_answers;
  st['cohort-retention'] = { weeks: [] };
  const perf = st['performance-score'];
  st['performance-score'] = (q) => ({ ...perf(q), review_count: 0, customer_rating: 0 });
  const { page, context } = await openAnalytics(rig);
  assert.equal(await page.textContent('#visitChart'), 'No visits recorded yet in this window');
  assert.equal(await page.textContent('#visitTotal'), '0');
  assert.equal(await page.textContent('#cohortBody'), 'Not enough repeat customers yet to show cohorts');
  assert.equal(await page.textContent('#perfRows .an-perf-row:nth-child(3) .an-perf-line'), 'Customer RatingNo reviews yet');
  assert.equal(await page.$eval('#perfRows .an-perf-row:nth-child(3) .an-bar span', (s) => s.style.width), '0%');
  await context.close();
});

test('Export report waits for the reports, prints every section with a failed one as "Could not load", and gives the product table as a spreadsheet', async () => {
  rig.remote.reset();
  const w = defaultWindows();
  const report = answers(w);
  const top = report['top-products'];
  const FORMULA = '=HYPERLINK("http://x","Panadol")';
  report['top-products'] = (q) => (q.date_from === w.current.from ? { products: [...top(q).products,
    { medicine_name: FORMULA, category: 'pain_relief', image_url: null, units_sold: 1234, units_online: 617, revenue: 1500000, cost: 1000000, profit: 500000, margin_percent: 33.33 }] } : top(q));
  setAnswers(rig, { report });
  rig.remote.hang('GET ' + P + '/reports/staff-performance');
  const { page, context } = await rig.open({ signedIn: { user: 'u-owner-1', pharmacyId: 'ph-uhuru' } });
  await page.goto(rig.url('analytics.html'));
  await page.evaluate(() => { window.__docs = []; PellorDoc.print = (d) => window.__docs.push(d); });
  await page.waitForFunction(() => !!document.getElementById('channelTotal') && document.getElementById('figSales').textContent !== '\u2014');

  // The staff report is still on its way: the button waits for it, and prints nothing yet.
  const download = page.waitForEvent('download');
  await page.click('#exportBtn');
  assert.equal(await page.isDisabled('#exportBtn'), true);
  assert.equal(await page.evaluate(() => window.__docs.length), 0);
  rig.remote.unhang();
  await page.waitForFunction(() => window.__docs.length === 1);
  assert.equal(await page.isDisabled('#exportBtn'), false);
  const doc = await page.evaluate(() => window.__docs[0]);
  const label = await page.evaluate(([a, b]) => PellorChrome.rangeLabel(a, b), [w.current.from, w.current.to]);
  assert.equal(doc.title, 'Analytics Report');
  assert.equal(doc.subtitle, 'Last 30 days (' + label + ')');
  assert.deepEqual(doc.reference, [['Report date', new Date().toLocaleDateString('en-GB', { day: 'numeric', month: 'short', year: 'numeric' })], ['Products', '5']]);
  assert.equal(doc.from.label, 'From');
  assert.deepEqual(doc.from.rows.map((r) => r[0]), ['Pharmacy', 'Address', 'Phone', 'Email']);
  assert.equal(doc.from.rows[0][1], rig.remote.state.pharmacies.find((p) => p.id === 'ph-uhuru').name);
  assert.deepEqual(doc.to, { label: 'Headline figures', rows: [['Total Sales', 'TZS 600,000 (+100%)'], ['Profit', 'TZS 595,000'],
    ['Average Order Value', 'TZS 40,000 (+100%)'], ['Returning Customer Rate', '38% (-2,4%)'], ['Conversion Rate', '8% (+8%)'], ['Change', 'vs last 30 days']] });
  // The product table as on screen: largest profit first, a loss flagged.
  assert.deepEqual(doc.rows.map((r) => r.product.text), [FORMULA, 'Amoxil', 'Betadine', HOSTILE, 'Zinc']);
  assert.deepEqual(doc.rows[0], { product: { text: FORMULA, sub: 'Pain Relief \u00b7 50% online \u00b7 50% offline' }, units: '1,234',
    revenue: 'TZS 1,500,000', cost: 'TZS 1,000,000', profit: { text: '+TZS 500,000', flag: false }, margin: '+33,3%' });
  assert.deepEqual(doc.rows[4].profit, { text: '-TZS 10,000', flag: true });
  // The week's channel split (seven days of the double's revenue); the staff report failed.
  assert.equal(doc.totalsLabel, 'Online vs offline \u00b7 Week');
  assert.deepEqual(doc.totals, [['Online', 'TZS 175,000 (25%)'], ['Offline', 'TZS 525,000 (75%)']]);
  assert.deepEqual(doc.grandTotal, ['Total revenue', 'TZS 700,000']);
  assert.deepEqual(doc.notes, { label: 'Staff performance \u00b7 Week', lines: ['Could not load'] });
  assert.equal(await page.textContent('#staffBody'), 'Could not load', 'as on screen');

  // The spreadsheet: the shown rows with their figures as numbers, every value quoted, a formula kept a text.
  const file = await (await download).path();
  const lines = fs.readFileSync(file, 'utf8').split('\n');
  assert.equal(lines[0], '"Product","Category","Units sold","Online %","Offline %","Revenue (TZS)","Cost (TZS)","Profit (TZS)","Margin %","Status"');
  assert.equal(lines[1], '"\'=HYPERLINK(""http://x"",""Panadol"")","Pain Relief","1234","50","50","1500000","1000000","500000","33.33","Profitable"');
  assert.equal(lines[4], '"<img src=x onerror=""window.__pwned=1"">","Pain Relief And Fever","0","0","100","0","5000","-5000","-100","Loss"');
  assert.equal(lines.length, 6);

  // Another tab's staff ranking, read and shown, is what the next export prints; the kept answers are not read again.
  const staffReads = reads('staff-performance').length;
  await page.click('#staffTabs [data-tab="month"]');
  await page.waitForFunction(() => !!document.querySelector('#staffBody .an-staff'));
  await page.click('#exportBtn');
  await page.waitForFunction(() => window.__docs.length === 2);
  assert.deepEqual(await page.evaluate(() => window.__docs[1].notes), { label: 'Staff performance \u00b7 Month', lines: [
    '1. Neema Joseph \u2014 TZS 0 \u00b7 2 in-store sales \u00b7 0% of top seller', '2. Baraka Said \u2014 TZS 0 \u00b7 0 in-store sales \u00b7 0% of top seller'] });
  assert.equal(reads('staff-performance').length, staffReads + 1);
  await context.close();
});

test('Export report with failed headline reads: the figures and the product table read "Could not load", and no spreadsheet is offered', async () => {
  rig.remote.reset();
  setAnswers(rig);
  rig.remote.fail('GET ' + P + '/reports/top-products', 500, 'Figures are resting');
  const { page, context } = await openAnalytics(rig);
  await page.evaluate(() => { window.__docs = []; window.__sheets = 0; PellorDoc.print = (d) => window.__docs.push(d); PellorCsv.download = () => { window.__sheets += 1; }; });
  await page.click('#exportBtn');
  await page.waitForFunction(() => window.__docs.length === 1);
  const doc = await page.evaluate(() => window.__docs[0]);
  assert.deepEqual(doc.to.rows, [['Headline figures', 'Could not load']]);
  assert.deepEqual(doc.rows, [{ product: 'Could not load' }]);
  assert.deepEqual(doc.totals, [['Online vs offline', 'Could not load']], 'the first load stopped before the channels');
  assert.equal(await page.evaluate(() => window.__sheets), 0);
  await context.close();
});
