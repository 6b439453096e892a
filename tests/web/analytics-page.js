'use strict';
// What the analytics page's tests share: the demo shop with every report
// answer set outright (state.report_answers of the double), so each figure
// on the page has a known value, and opening the page.
const fs = require('node:fs');
const { DEMO_FIXTURE } = require('../remote/server');
const { pauseClock } = require('./support/clock');

const DAY = 86400000;
function utcDay(t) { return new Date(t).toISOString().slice(0, 10); }
// The default headline windows, in UTC: the last 30 days and the 30 before.
function defaultWindows(now = Date.now()) {
  return { current: { from: utcDay(now - 29 * DAY), to: utcDay(now) }, previous: { from: utcDay(now - 59 * DAY), to: utcDay(now - 30 * DAY) } };
}

const HOSTILE = '<img src=x onerror="window.__pwned=1">';
const PRODUCTS = [
  { medicine_name: 'Amoxil', category: 'antibiotics', image_url: null, units_sold: 40, units_online: 10, revenue: 200000, cost: 120000, profit: 80000, margin_percent: 40 },
  { medicine_name: HOSTILE, category: 'pain_relief_and_fever', image_url: 'javascript:alert(1)', units_sold: 0, units_online: 0, revenue: 0, cost: 5000, profit: -5000, margin_percent: -100 },
  { medicine_name: 'Zinc', category: null, image_url: null, units_sold: 100, units_online: 67, revenue: 150000, cost: 160000, profit: -10000, margin_percent: -6.67 },
  { medicine_name: 'Betadine', category: 'first_aid', image_url: null, units_sold: 12, units_online: 3, revenue: 60000, cost: 30000, profit: 30000, margin_percent: 50 },
];

// Answers by report; a function takes the query. The current window has revenue, the previous none.
function answers(w = defaultWindows()) {
  const isCurrent = (q) => q.date_from === w.current.from && q.date_to === w.current.to;
  return {
    dashboard: (q) => {
      if (q.date_from === w.current.from || q.date_from === w.previous.from) {
        return { sales: isCurrent(q) ? { revenue: 600000, order_count: 10, online_revenue: 450000, offline_revenue: 150000 } : { revenue: 0, order_count: 0 } };
      }
      // The channel tabs and custom windows: revenue told by the length of the window.
      const days = Math.round((Date.parse(q.date_to) - Date.parse(q.date_from)) / DAY) + 1;
      return { sales: { revenue: days * 100000, order_count: days, online_revenue: days * 25000, offline_revenue: days * 75000 } };
    },
    'top-products': (q) => (isCurrent(q) ? { products: PRODUCTS } : q.date_from === w.previous.from ? { products: [] }
      : { products: [{ medicine_name: 'X', revenue: 1000 * Number(q.date_from.slice(5, 7)), cost: 400 * Number(q.date_from.slice(5, 7)) }] }),
    conversion: (q) => (isCurrent(q)
      ? { funnel: [{ label: 'Viewed stock', percent: 100 }, { label: 'Placed an order', percent: 12.46 }, { label: 'Paid', percent: 8.04 }],
        returning_customer_rate: 37.6, returning_customers: 3, total_customers: 8 }
      : { funnel: [], returning_customer_rate: 40, returning_customers: 2, total_customers: 5 }),
    'revenue-series': (q) => ({
      today: { points: [{ bucket_start: new Date(Date.UTC(2026, 0, 5, 15)).toISOString(), revenue: 7000, order_count: 1 }] },
      week: { points: [10, 20, 30, 40, 50].map((r, i) => ({ bucket_start: new Date(2026, 0, 5 + i).toISOString(), revenue: r * 1000, order_count: i })) },
      month: { points: [] },
    }[q.period]),
    'staff-performance': (q) => ({
      today: { staff: [] },
      week: { staff: [{ staff_name: 'Neema Joseph', revenue: 80000, sales_count: 8 }, { staff_name: 'Baraka Said', revenue: 20000, sales_count: 1 }] },
      month: { staff: [{ staff_name: 'Neema Joseph', revenue: 0, sales_count: 2 }, { staff_name: 'Baraka Said', revenue: 0, sales_count: 0 }] },
    }[q.period]),
    'performance-score': (q) => ({ score: q.period === 'custom' ? 59 : 85, fulfillment_rate: 92.04, cancellation_rate: 3, customer_rating: 4.25,
      review_count: 1, avg_fulfillment_minutes: q.period === 'custom' ? null : 42.5, period_start: q.date_from || '2026-01-01', period_end: q.date_to || '2026-01-31' }),
    'cohort-retention': { weeks: [
      { cohort_start: '2026-01-05', cohort_size: 4, weeks: [{ week_offset: 0, retained_percent: 100 }, { week_offset: 1, retained_percent: 50 }, { week_offset: 2, retained_percent: 25 }] },
      { cohort_start: '2026-01-12', cohort_size: 1, weeks: [{ week_offset: 0, retained_percent: 100 }, { week_offset: 1, retained_percent: 120 }] },
    ] },
  };
}

// The daily visits the double keeps (routes/settings.js), day -> count, back from today.
function visitDays(counts) {
  const out = {};
  const today = new Date();
  counts.forEach((n, i) => {
    const d = new Date(today.getFullYear(), today.getMonth(), today.getDate() - (counts.length - 1 - i));
    out[d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0') + '-' + String(d.getDate()).padStart(2, '0')] = n;
  });
  return out;
}

function analyticsFixture() {
  const base = JSON.parse(fs.readFileSync(DEMO_FIXTURE, 'utf8'));
  base.dashboard = { reviews: [], pos_sales: [], invoices: [] };
  return base;
}

// Sets the answers (and visits) of the double before a page reads them; five point-of-sale sales in the current window.
function setAnswers(rig, { visits = [], report = answers() } = {}) {
  const st = rig.remote.state;
  st.report_answers = report;
  st.settings = { zones: [], visits: { 'ph-uhuru': visitDays(visits) }, seeded: { 'ph-uhuru': true } };
  const now = Date.now();
  st.dashboard = { reviews: [], invoices: [], pos_sales: [1, 2, 3, 4, 5].map((k) => ({ id: 'sale-' + k, pharmacy_id: 'ph-uhuru', sold_at: new Date(now - k * 3600000).toISOString(), total: 1000, items: [] })) };
}

async function openAnalytics(rig, { shell = false, user = 'u-owner-1', viewport, clock = false } = {}) {
  const { context, page } = await rig.open({ shell, viewport, signedIn: { user, pharmacyId: 'ph-uhuru' } });
  await page.emulateMedia({ reducedMotion: 'reduce' });
  // A clock that stands from before the load: the page's "updated" stamp
  // and every later reading are the test's to move.
  if (clock) { await page.clock.install(); await pauseClock(page); }
  await page.goto(rig.url('analytics.html'));
  await page.evaluate(() => window.__analyticsReady);
  return { context, page };
}

module.exports = { DAY, utcDay, defaultWindows, HOSTILE, PRODUCTS, answers, visitDays, analyticsFixture, setAnswers, openAnalytics };
