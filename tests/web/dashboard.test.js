'use strict';
// The dashboard (index.html) in Chromium against the remote-service double:
// key figures with their change pills, period windows and the dates sent,
// histogram buckets, the doughnut, the dial, satisfaction, the permission
// shape, and the desktop snapshot with the service down.
//
// The browser and the double run in a zone east of UTC, where the UTC date
// of a local midnight is the day before; the dates sent must be local ones.
process.env.TZ = 'Africa/Dar_es_Salaam';

const test = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');
const { WAIT_BOUND_MS } = require('./support/waits');

const PID = 'ph-uhuru';
const OWNER = { user: 'u-owner-1', pharmacyId: PID };
const DAY = 86400000;
const HOSTILE = '<img src=x onerror="window.__pwned=1">';

let rig;
test.before(async () => { rig = await startRig(); });
test.after(() => rig && rig.close());
test.beforeEach(async () => { await rig.remote.up(); rig.remote.reset(); });

const iso = (msAgo) => new Date(Date.now() - msAgo).toISOString();
const pad = (n) => String(n).padStart(2, '0');
const ymd = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

// Rows for the current week and the week before it (week is the starting period).
function seed({ orders = [], sales = [], invoices = [], reviews = [] } = {}) {
  const st = rig.remote.state;
  st.orders = orders.map((o, i) => ({ id: 'o' + i, pharmacy_id: PID, ...o }));
  st.dashboard = {
    pos_sales: sales.map((s, i) => ({ id: 's' + i, pharmacy_id: PID, ...s })),
    invoices: invoices.map((v, i) => ({ id: 'v' + i, pharmacy_id: PID, payments: [], order_id: null, ...v })),
    reviews: reviews.map((rating, i) => ({ id: 'r' + i, target_type: 'pharmacy', target_id: PID, rating })),
  };
}

// The sidebar badges are read again every 25 s, the orders among them: a
// test that counts the page's own order reads holds that round, which on a
// busy machine can come between the action and the count.
function holdBadgeRound() {
  const every = window.setInterval;
  window.setInterval = function (fn, ms, ...rest) { return ms === 25000 ? 0 : every.call(window, fn, ms, ...rest); };
}

async function openDashboard({ holdBadges = false, ...opts } = {}) {
  const { context, page } = await rig.open({ signedIn: OWNER, ...opts });
  if (holdBadges) await context.addInitScript(holdBadgeRound);
  await page.goto(rig.url('index.html'));
  await page.waitForFunction(() => window.__dashboardReady);
  await page.evaluate(() => window.__dashboardReady);
  return { context, page };
}
const text = (page, sel) => page.$eval(sel, (e) => e.textContent.trim());
// The key figures are read in the background, after the load and after each
// change of period: they are drawn once their sub-line names the period's
// comparison. The dial is drawn with them; the top five has a read of its own.
const drawn = (page, sub) => page.waitForFunction((s) => document.getElementById('kpiOrdersSub').textContent === s, sub);
// Until the double has had a request the page makes in the background.
async function asked(what, done) {
  for (const end = Date.now() + WAIT_BOUND_MS; !done();) {
    if (Date.now() > end) throw new Error('the page did not ask for ' + what);
    await new Promise((r) => setTimeout(r, 50));
  }
}
const topReads = () => rig.remote.requestsTo('GET', `/pharmacies/${PID}/reports/top-products`);
// The app-wide warm-up reads the monthly report too; the dashboard's own ask for custom windows.
const ownReports = () => rig.remote.requestsTo('GET', `/pharmacies/${PID}/reports/dashboard`).filter((r) => r.query.period === 'custom');
const barLabels = (page) => page.$$eval('#histChart text.blabel', (t) => t.map((x) => ({ label: x.textContent, active: x.getAttribute('font-weight') === '700' })));

test('week: change pills against the week before, "—" where the week before had nothing; dates sent are local days', async () => {
  seed({
    orders: [
      { status: 'delivered', created_at: iso(2 * DAY), delivered_at: iso(DAY), total: 30000, customer_id: 'c1' },
      { status: 'preparing', created_at: iso(3 * DAY), total: 10000, customer_id: 'c2' },
      { status: 'awaiting_payment', created_at: iso(3 * DAY), total: 99000, customer_id: 'c3' },
      { status: 'delivered', created_at: iso(9 * DAY), delivered_at: iso(9 * DAY), total: 20000, customer_id: 'c1' },
    ],
    invoices: [{ issued_at: iso(DAY), amount: 50000 }],
  });
  const { page } = await openDashboard();
  await drawn(page, 'Compare to last week');
  assert.equal(await text(page, '#kpiRevenue'), 'TZS 40,000');
  assert.equal(await text(page, '#kpiRevenueChange'), '+100%');
  assert.equal(await text(page, '#kpiOrders'), '3');
  assert.equal(await text(page, '#kpiOrdersChange'), '+200%');
  assert.equal(await text(page, '#kpiCustomersChange'), '+100%');
  assert.equal(await text(page, '#kpiCredits'), 'TZS 50,000');
  assert.equal(await text(page, '#kpiCreditsChange'), '', 'no pill when the week before is 0');
  assert.equal(await text(page, '#kpiRevenueSub'), 'Compare to last week');
  assert.equal(await text(page, '#kpiCreditsSub'), 'Credit issued, compare to last week');

  const now = new Date();
  const reports = ownReports().map((r) => r.query);
  assert.deepEqual(reports.slice(0, 2).sort((a, b) => a.date_from.localeCompare(b.date_from)), [
    { period: 'custom', date_from: ymd(new Date(now - 14 * DAY)), date_to: ymd(new Date(now - 7 * DAY)) },
    { period: 'custom', date_from: ymd(new Date(now - 7 * DAY)), date_to: ymd(now) },
  ]);

  // Credits had nothing the week before: the growth row shows "—".
  await page.click('#metricPill');
  await page.click('[data-metric="credits"]');
  assert.equal(await text(page, '#histTitle'), 'Credit Issued Over Time');
  assert.equal(await text(page, '#histGrowth'), 'CreditsTZS 50,000↑—');
  await page.click('#metricPill');
  await page.click('[data-metric="orders"]');
  assert.match(await text(page, '#histGrowth'), /^Orders3↑\+200\.0%$/);

  // Day: today's local date at both ends, yesterday's for the comparison.
  rig.remote.requests.length = 0;
  await page.click('#rangePill');
  await page.click('[data-period="day"]');
  await drawn(page, 'Compare to yesterday');
  await asked('the day\'s top five', () => topReads().length > 0);
  const day = ownReports().map((r) => [r.query.date_from, r.query.date_to]).sort();
  const y = ymd(new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1));
  assert.deepEqual(day, [[y, y], [ymd(now), ymd(now)]]);
  const top = topReads().map((r) => r.query);
  assert.deepEqual(top, [{ period: 'custom', date_from: ymd(now), date_to: ymd(now), limit: '5' }]);
  assert.equal(await text(page, '#rangeLabel'), 'Day');
  assert.equal(await text(page, '#kpiOrdersSub'), 'Compare to yesterday');
});

test('all time: one report, no pills, the all-time sub-lines, 12 monthly buckets ending this month', async () => {
  seed({ orders: [{ status: 'delivered', created_at: iso(40 * DAY), total: 1000, customer_id: 'c1' }] });
  const { page } = await openDashboard({ holdBadges: true });
  await drawn(page, 'Compare to last week');
  rig.remote.requests.length = 0;
  await page.click('#rangePill');
  await page.click('[data-period="alltime"]');
  await drawn(page, 'All-time total');
  await asked('the top five of all time', () => topReads().length > 0);
  assert.equal(await text(page, '#rangeLabel'), 'All time');
  const reports = ownReports();
  assert.equal(reports.length, 1);
  assert.deepEqual(reports[0].query, { period: 'custom', date_from: '1970-01-01', date_to: ymd(new Date()) });
  assert.equal(topReads()[0].query.date_from, '2000-01-01');
  assert.equal(rig.remote.requestsTo('GET', `/pharmacies/${PID}/orders`).length, 0, 'a period change reads only the reports');
  for (const id of ['Revenue', 'Orders', 'Credits', 'Customers']) assert.equal(await text(page, `#kpi${id}Change`), '');
  assert.equal(await text(page, '#kpiOrdersSub'), 'All-time total');
  assert.equal(await text(page, '#kpiCreditsSub'), 'Total wholesale credit issued');
  const now = new Date();
  const want = Array.from({ length: 12 }, (_, i) => new Date(now.getFullYear(), now.getMonth() - 11 + i, 1).toLocaleDateString('en-US', { month: 'short' }));
  const labels = await barLabels(page);
  assert.deepEqual(labels.map((l) => l.label), want);
  assert.deepEqual(labels.map((l) => l.active), want.map((_, i) => i === 11));
});

test('buckets: count, first label and the active one for each period and custom length', async () => {
  seed();
  const { page } = await openDashboard();
  const now = new Date();
  const short = (d) => d.toLocaleDateString('en-US', { month: 'short', day: 'numeric' });
  const month = (d) => d.toLocaleDateString('en-US', { month: 'short' });
  const daysAgo = (n) => ymd(new Date(now.getFullYear(), now.getMonth(), now.getDate() - n));
  const cases = [
    // [period, from, to, count, first label, active index]
    ['day', null, null, 8, '12 AM', Math.floor(now.getHours() / 3)],
    ['week', null, null, 7, short(new Date(now - 7 * DAY)), 6],
    ['month', null, null, 5, short(new Date(now - 30 * DAY)), 4],
    ['year', null, null, 12, month(new Date(now.getFullYear() - 1, now.getMonth(), 1)), 11],
    ['custom', daysAgo(2), daysAgo(0), 3, short(new Date(now.getFullYear(), now.getMonth(), now.getDate() - 2)), 2],
    ['custom', daysAgo(44), daysAgo(0), 7, short(new Date(now.getFullYear(), now.getMonth(), now.getDate() - 44)), 6],
    ['custom', daysAgo(199), daysAgo(0), 7, month(new Date(now.getFullYear(), now.getMonth(), now.getDate() - 199)), 6],
    ['custom', daysAgo(399), daysAgo(0), 10, month(new Date(now.getFullYear(), now.getMonth(), now.getDate() - 399)), 9],
  ];
  for (const [period, from, to, count, first, active] of cases) {
    await page.evaluate(([p, f, t]) => window.onBarChartRangeChange(p, f, t), [period, from, to]);
    const labels = await barLabels(page);
    const what = `${period} ${from || ''}..${to || ''}`;
    assert.equal(labels.length, count, what);
    assert.equal(labels[0].label, first, what);
    assert.equal(labels.findIndex((l) => l.active), active, what);
  }
});

test('custom range through the picker: month, year and twelve-year views, Apply sets the label and the dates', async () => {
  seed();
  const { page } = await openDashboard();
  await page.click('#rangePill');
  await page.click('#customOpt');
  assert.equal(await text(page, '#customFrom'), 'SELECT DATE');
  // Apply with one date only changes nothing but the label.
  await page.click('#customApply');
  assert.equal(await text(page, '#rangeLabel'), 'Custom range');
  assert.equal(await page.evaluate(() => document.querySelectorAll('#histChart text.blabel').length), 7);

  await page.click('#rangePill');
  await page.click('#customOpt');
  await page.click('#customFrom');
  assert.equal(await text(page, '#dbPicker .pk-cal-caption'), 'From date');
  await page.click('#dbPicker .pk-cal-title'); // months
  await page.click('#dbPicker .pk-cal-title'); // years
  const years = await page.$$eval('#dbPicker .pk-cal-year', (b) => b.map((x) => Number(x.textContent)));
  assert.equal(years.length, 12);
  assert.equal(years[0] % 12, 0);
  await page.click('#dbPicker .pk-cal-nav[data-step="-1"]');
  assert.equal(await page.$eval('#dbPicker .pk-cal-year', (b) => Number(b.textContent)), years[0] - 12);
  await page.click('#dbPicker .pk-cal-nav[data-step="1"]');
  await page.click('#dbPicker .pk-cal-year[data-year="2024"]');
  await page.click('#dbPicker .pk-cal-month[data-month="6"]');
  assert.equal(await text(page, '#dbPicker .pk-cal-title'), 'July 2024');
  assert.ok(await page.$('#dbPicker .pk-cal-day[data-date="2024-06-30"][disabled]'), 'the neighbouring month is shown disabled');
  await page.click('#dbPicker .pk-cal-day[data-date="2024-07-05"]');
  assert.equal(await page.$('#dbPicker'), null, 'choosing a day closes the picker');
  assert.equal(await text(page, '#customFrom'), 'JUL-05-24');
  await page.click('#customTo');
  assert.equal(await text(page, '#dbPicker .pk-cal-caption'), 'To date');
  await page.click('#dbPicker .pk-cal-title');
  await page.click('#dbPicker .pk-cal-nav[data-step="-1"]'); // pages a year back in the month view
  await page.click('#dbPicker .pk-cal-title');
  await page.click('#dbPicker .pk-cal-year[data-year="2024"]');
  await page.click('#dbPicker .pk-cal-month[data-month="6"]');
  await page.click('#dbPicker .pk-cal-day[data-date="2024-07-08"]');
  rig.remote.requests.length = 0;
  await page.click('#customApply');
  await drawn(page, 'Compare to previous period');
  assert.equal(await text(page, '#rangeLabel'), 'Jul 5 - Jul 8');
  const q = ownReports().map((r) => [r.query.date_from, r.query.date_to]).sort();
  assert.deepEqual(q, [['2024-07-01', '2024-07-04'], ['2024-07-05', '2024-07-08']]);
  assert.deepEqual((await barLabels(page)).map((l) => l.label), ['Jul 5', 'Jul 6', 'Jul 7', 'Jul 8']);
  assert.equal(await text(page, '#kpiOrdersSub'), 'Compare to previous period');
});

test('a member without financial_reports sees only the Orders and Customers tiles and metrics', async () => {
  seed({ reviews: [5] });
  const { page } = await openDashboard({ signedIn: { user: 'u-cashier-1', pharmacyId: PID } });
  await page.waitForFunction(() => document.getElementById('tileRevenue').hidden);
  const visible = (sel) => page.$$eval(sel, (els) => els.filter((e) => e.offsetParent !== null).map((e) => e.id || e.textContent.trim()));
  assert.deepEqual(await visible('.db-tile'), ['tileOrders', 'tileCustomers']);
  assert.equal((await visible('.db-tiles .db-divider')).length, 1);
  assert.deepEqual(await visible('#topDrugsSection'), []);
  await page.click('#metricPill');
  assert.deepEqual(await visible('[data-metric]'), ['Orders', 'Customers']);
  assert.equal(await text(page, '#satTotal'), '1 Customer');
});

test('satisfaction shares, the dial, and an empty top-five', async () => {
  seed({
    reviews: [5, 4, 3, 1],
    orders: [
      { status: 'delivered', created_at: iso(DAY) }, { status: 'awaiting_payment', created_at: iso(DAY) },
      { status: 'cancelled', created_at: iso(DAY) }, { status: 'delivered', created_at: iso(20 * DAY) },
    ],
    sales: [{ sold_at: iso(DAY), total: 100, items: [] }],
  });
  const { page } = await openDashboard();
  await drawn(page, 'Compare to last week');
  assert.equal(await text(page, '#satTotal'), '4 Customers');
  assert.deepEqual(await page.$$eval('.db-sat-row b', (b) => b.map((x) => x.textContent)), ['50%', '25%', '25%']);
  assert.equal(await text(page, '#dialTotal'), '4');
  const ticks = await page.$$eval('#statusDial line.tick', (l) => l.map((x) => x.getAttribute('stroke')));
  assert.equal(ticks.length, 24);
  // 1 delivered, 1 pending, 0 processing, 1 counter sale, 1 cancelled: a quarter each.
  assert.deepEqual([...new Set(ticks)], ['#1f4842', '#bcf49d', '#8b5cf6', '#f73540']);
  assert.deepEqual(ticks.slice(0, 6), Array(6).fill('#1f4842'));
  assert.equal(await text(page, '#topDrugs'), 'No sales recorded yet this period.');
});

test('the top five: shares, centre total, escaped names in legend and tooltip', async () => {
  seed({
    sales: [
      { sold_at: iso(DAY), total: 0, items: [{ medicine_name: HOSTILE, quantity: 1, total: 75000 }, { medicine_name: 'Zinc', quantity: 1, total: 25000 }] },
    ],
  });
  const { page } = await openDashboard();
  await drawn(page, 'Compare to last week');
  assert.deepEqual(await page.$$eval('.db-legend li', (l) => l.map((x) => x.textContent)), [HOSTILE, 'Zinc']);
  assert.equal(await text(page, '#donutTotal'), 'TZS 100,000');
  assert.equal(await page.$eval('#donutTotal', (t) => t.getAttribute('font-size')), '18');
  await page.hover('.db-legend li[data-i="0"]');
  assert.equal(await text(page, '#donutTip'), HOSTILE + ': 75%');
  assert.deepEqual(await page.$$eval('#topDrugs .seg', (s) => s.map((x) => x.style.opacity)), ['1', '0.4']);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(rig.pageErrors(page), []);
});

test('desktop: figures saved piece by piece online; with the service down the snapshot is shown with its age', async () => {
  seed({
    reviews: [5, 2],
    orders: [{ status: 'delivered', created_at: iso(DAY), total: 1200, customer_id: 'c1' }],
    sales: [{ sold_at: iso(DAY), total: 800, items: [{ medicine_name: 'Amoxicillin', quantity: 2, total: 800 }] }],
  });
  const online = await openDashboard({ shell: true });
  // Each figure is saved once it is drawn, the last of them after the load's promise settled.
  await online.page.waitForFunction((pid) => {
    const s = window.__fakeShell.state.snapshots[pid];
    return !!s && !!s.kpis_json && !!s.top_products_json && !!s.orders_by_status_json && !!s.satisfaction_json;
  }, PID);
  const saves = await online.page.evaluate(() => window.__fakeShell.allCalls().filter((c) => c.cmd === 'save_dashboard_snapshot').map((c) => c.args));
  for (const s of saves) {
    const carried = ['kpisJson', 'topProductsJson', 'ordersByStatusJson', 'satisfactionJson'].filter((k) => s[k] !== null);
    assert.equal(carried.length, 1, 'each save carries one figure');
  }
  const snap = await online.page.evaluate((pid) => window.__fakeShell.state.snapshots[pid], PID);
  assert.equal(JSON.parse(snap.kpis_json).sales.revenue, 2000);
  assert.equal(JSON.parse(snap.top_products_json)[0].medicine_name, 'Amoxicillin');
  assert.equal(JSON.parse(snap.satisfaction_json).length, 2);
  assert.equal(JSON.parse(snap.orders_by_status_json)[0].v, 1);
  await online.context.close();

  const cachedAt = new Date(Date.now() - 2 * 3600000 - 60000).toISOString();
  const saved = {
    kpis_json: JSON.stringify({ sales: { revenue: 123456, order_count: 7, customer_count: 5 }, credits: { issued: 9000 } }),
    top_products_json: JSON.stringify([{ medicine_name: HOSTILE, revenue: 300 }, { medicine_name: 'Zinc', revenue: 100 }]),
    orders_by_status_json: JSON.stringify([{ v: 3, color: '#1f4842' }, { v: 1, color: '#bcf49d' }, { v: 0, color: '#1d5fd6' }, { v: 0, color: '#8b5cf6' }, { v: 0, color: '#f73540' }]),
    satisfaction_json: JSON.stringify([{ rating: 5 }, { rating: 4 }, { rating: 1 }]),
    cached_at: cachedAt,
  };
  await rig.remote.down();
  const { page } = await openDashboard({ shell: { seed: { snapshots: { [PID]: saved } } } });
  // Each part comes from the snapshot in a read of its own, the dial last, after the figures' failed read.
  await page.waitForFunction(() => document.getElementById('kpiRevenue').textContent !== '\u2014' && document.querySelector('.db-legend') &&
    document.getElementById('dialTotal').textContent !== '0' && document.getElementById('satTotal').textContent !== '0 Customers');
  assert.equal(await text(page, '#kpiRevenue'), 'TZS 123,456');
  assert.equal(await text(page, '#kpiOrders'), '7');
  assert.equal(await text(page, '#kpiCredits'), 'TZS 9,000');
  for (const id of ['Revenue', 'Orders', 'Credits', 'Customers']) assert.equal(await text(page, `#kpi${id}Change`), '');
  assert.equal(await text(page, '#dialTotal'), '4');
  assert.deepEqual(await page.$$eval('.db-legend li', (l) => l.map((x) => x.textContent)), [HOSTILE, 'Zinc']);
  assert.equal(await text(page, '#satTotal'), '3 Customers');
  assert.equal(await page.$$eval('.db-offline', (n) => n.length), 1);
  assert.equal(await text(page, '.db-offline'), 'Offline \u2014 showing data saved on this computer from 2h ago');
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
});

test('desktop: a profile photo that cannot load is replaced by the one kept on this computer', async () => {
  seed();
  rig.remote.state.users.find((u) => u.id === 'u-owner-1').profile_photo_url = 'http://127.0.0.1:9/photo.jpg';
  // A real picture (a 1x1 PNG; the browser sniffs the format).
  const kept = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
  const { page } = await openDashboard({ shell: { seed: { photos: { 'u-owner-1': kept } } } });
  await page.waitForFunction(() => /^data:image\/jpeg;base64,/.test((document.querySelector('#pkAvatar img') || {}).src || ''));
  assert.equal(await page.$eval('#pkAvatar img', (i) => i.src), 'data:image/jpeg;base64,' + kept);
  const asked = await page.evaluate(() => window.__fakeShell.allCalls().filter((c) => c.cmd === 'get_profile_photo').map((c) => c.args.userId));
  assert.ok(asked.length >= 1 && asked.every((u) => u === 'u-owner-1'));
});
