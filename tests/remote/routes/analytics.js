'use strict';
// What the analytics page reads besides the dashboard report and the top
// products (routes/dashboard.js): the online orders' revenue series, the
// conversion funnel, staff performance, the performance score, weekly cohort
// retention. Every figure is computed from the lists of routes/dashboard.js
// (orders, point-of-sale sales, reviews) and the visits of routes/settings.js
// (which also answers the visit series), so one figure agrees across pages.
// A test may set any answer outright through state.report_answers (see
// cannedAnswer in routes/dashboard.js).
// Windows are calendar days of this process's local time: period today
// (since midnight, by hour), week (the last 7 days), month (the last 30),
// year (the last 365, by month) or custom with date_from and date_to.

const { dashboardState, cannedAnswer } = require('./dashboard');
const { pharmacyOf } = require('./settings');

const DAY = 86400000;
const PENDING = ['pending_prescription', 'awaiting_payment', 'payment_submitted', 'payment_rejected'];
const CANCELLED = ['cancelled', 'prescription_rejected'];
const num = (v) => { const n = Number(v); return Number.isFinite(n) ? n : 0; };
const pad = (n) => (n < 10 ? '0' : '') + n;
const ymd = (d) => d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate());
const midnight = (t) => { const d = new Date(t); return new Date(d.getFullYear(), d.getMonth(), d.getDate()); };
const round1 = (n) => Math.round(n * 10) / 10;

function parseDay(text) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(text || ''));
  return m ? new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])) : null;
}

// {start, end (exclusive), buckets: [{start, end}]} of a period.
function windowOf(query) {
  const now = Date.now();
  const today = midnight(now);
  const days = (n) => {
    const start = new Date(today.getFullYear(), today.getMonth(), today.getDate() - (n - 1));
    const buckets = [];
    for (let i = 0; i < n; i++) {
      const s = new Date(start.getFullYear(), start.getMonth(), start.getDate() + i);
      buckets.push({ start: s, end: new Date(s.getFullYear(), s.getMonth(), s.getDate() + 1) });
    }
    return { start, end: buckets[buckets.length - 1].end, buckets };
  };
  const p = query.period || 'month';
  if (p === 'today') {
    const buckets = [];
    for (let h = 0; h <= new Date(now).getHours(); h++) {
      buckets.push({ start: new Date(today.getTime() + h * 3600000), end: new Date(today.getTime() + (h + 1) * 3600000) });
    }
    return { start: today, end: new Date(today.getTime() + DAY), buckets };
  }
  if (p === 'week') return days(7);
  if (p === 'year') {
    const buckets = [];
    for (let k = 11; k >= 0; k--) {
      buckets.push({ start: new Date(today.getFullYear(), today.getMonth() - k, 1), end: new Date(today.getFullYear(), today.getMonth() - k + 1, 1) });
    }
    return { start: buckets[0].start, end: buckets[11].end, buckets };
  }
  if (p === 'custom') {
    const from = parseDay(query.date_from);
    const to = parseDay(query.date_to);
    if (from && to) {
      const n = Math.max(1, Math.round((to - from) / DAY) + 1);
      const buckets = [];
      for (let i = 0; i < n; i++) {
        const s = new Date(from.getFullYear(), from.getMonth(), from.getDate() + i);
        buckets.push({ start: s, end: new Date(s.getFullYear(), s.getMonth(), s.getDate() + 1) });
      }
      return { start: from, end: buckets[n - 1].end, buckets };
    }
  }
  return days(30);
}
const inside = (w, v) => { const t = new Date(v).getTime(); return !Number.isNaN(t) && t >= w.start.getTime() && t < w.end.getTime(); };

// The daily visits that routes/settings.js keeps (and gives the demo pharmacy a year of), as day -> count.
function visitsOf(ctx, pid) {
  pharmacyOf(ctx, pid);
  const v = ctx.state.settings && ctx.state.settings.visits && ctx.state.settings.visits[pid];
  return v && typeof v === 'object' ? v : {};
}

// Sales without a recorded seller are put to the pharmacy's members in turn, so the demo has a ranking.
function sellerOf(ctx, pid, sale, i) {
  if (sale.staff_name) return sale.staff_name;
  const users = ctx.state.users || [];
  const byId = (id) => (users.find((u) => u.id === id) || {}).full_name;
  if (sale.cashier_id && byId(sale.cashier_id)) return byId(sale.cashier_id);
  const members = (ctx.state.memberships || []).filter((m) => m.pharmacy_id === pid && !m.suspended).map((m) => byId(m.user_id)).filter(Boolean);
  return members.length ? members[i % members.length] : 'Staff';
}

function analyticsRoutes(api) {
  function member(ctx) {
    const pid = ctx.params.pid;
    if (!pid || !ctx.membership(pid)) throw api.fail(403, 'You are not a member of this pharmacy');
    const m = ctx.membership(pid);
    if (!m.is_owner && !(m.permissions || []).includes('financial_reports')) throw api.fail(403, 'You do not have permission to view financial reports');
    dashboardState(ctx);
    return pid;
  }
  const ordersOf = (ctx, pid) => (ctx.state.orders || []).filter((o) => o.pharmacy_id === pid);
  const paying = (o) => !PENDING.includes(o.status) && !CANCELLED.includes(o.status);
  const salesOf = (ctx, pid) => dashboardState(ctx).pos_sales.filter((s) => s.pharmacy_id === pid)
    .concat((ctx.state.pos && Array.isArray(ctx.state.pos.sales) ? ctx.state.pos.sales : []).filter((s) => s.pharmacy_id === pid));
  function read(name, compute) {
    return (ctx) => {
      const pid = member(ctx);
      const set = cannedAnswer(ctx, name);
      return set !== undefined ? set : compute(ctx, pid);
    };
  }

  api.get('/pharmacies/:pid/reports/revenue-series', read('revenue-series', (ctx, pid) => {
    const w = windowOf(ctx.query);
    const orders = ordersOf(ctx, pid).filter((o) => paying(o) && inside(w, o.created_at));
    return {
      period: ctx.query.period || 'month',
      points: w.buckets.map((b) => {
        const here = orders.filter((o) => inside(b, o.created_at));
        return { bucket_start: b.start.toISOString(), revenue: here.reduce((s, o) => s + num(o.total), 0), order_count: here.length };
      }),
    };
  }));

  api.get('/pharmacies/:pid/reports/conversion', read('conversion', (ctx, pid) => {
    const w = windowOf(ctx.query);
    const all = ordersOf(ctx, pid);
    const orders = all.filter((o) => inside(w, o.created_at));
    const visits = Object.entries(visitsOf(ctx, pid)).filter(([day]) => { const d = parseDay(day); return d && d >= w.start && d < w.end; })
      .reduce((s, [, n]) => s + num(n), 0);
    const customers = new Set(orders.map((o) => o.customer_id).filter(Boolean));
    const returning = [...customers].filter((c) => all.filter((o) => o.customer_id === c && new Date(o.created_at) < w.end).length > 1).length;
    const pct = (n) => (visits > 0 ? round1(Math.min(100, n / visits * 100)) : 0);
    return {
      funnel: visits > 0 ? [
        { label: 'Viewed stock', percent: 100 },
        { label: 'Placed an order', percent: pct(orders.length) },
        { label: 'Paid', percent: pct(orders.filter(paying).length) },
        { label: 'Delivered', percent: pct(orders.filter((o) => o.status === 'delivered').length) },
      ] : [],
      returning_customer_rate: customers.size ? round1(returning / customers.size * 100) : 0,
      returning_customers: returning,
      total_customers: customers.size,
    };
  }));

  api.get('/pharmacies/:pid/reports/staff-performance', read('staff-performance', (ctx, pid) => {
    const w = windowOf(ctx.query);
    const by = new Map();
    salesOf(ctx, pid).forEach((s, i) => {
      if (!inside(w, s.sold_at)) return;
      const name = sellerOf(ctx, pid, s, i);
      const e = by.get(name) || { staff_name: name, revenue: 0, sales_count: 0 };
      e.revenue += num(s.total);
      e.sales_count += 1;
      by.set(name, e);
    });
    return { staff: [...by.values()].sort((a, b) => b.revenue - a.revenue) };
  }));

  api.get('/pharmacies/:pid/reports/performance-score', read('performance-score', (ctx, pid) => {
    const w = windowOf(ctx.query);
    const orders = ordersOf(ctx, pid).filter((o) => inside(w, o.created_at));
    const decided = orders.filter((o) => !PENDING.includes(o.status));
    const delivered = orders.filter((o) => o.status === 'delivered');
    const cancelled = orders.filter((o) => CANCELLED.includes(o.status));
    const reviews = dashboardState(ctx).reviews.filter((r) => r.target_id === pid);
    const rating = reviews.length ? reviews.reduce((s, r) => s + num(r.rating), 0) / reviews.length : 0;
    const times = delivered.filter((o) => o.delivered_at).map((o) => (new Date(o.delivered_at) - new Date(o.created_at)) / 60000);
    const fulfil = decided.length ? delivered.length / decided.length * 100 : 0;
    const cancel = orders.length ? cancelled.length / orders.length * 100 : 0;
    const score = decided.length ? 0.5 * fulfil + 0.3 * (reviews.length ? rating / 5 * 100 : 60) + 0.2 * (100 - cancel) : 0;
    return {
      score: Math.round(score), fulfillment_rate: round1(fulfil), cancellation_rate: round1(cancel), customer_rating: round1(rating),
      review_count: reviews.length, avg_fulfillment_minutes: times.length ? round1(times.reduce((s, t) => s + t, 0) / times.length) : null,
      period_start: ymd(w.start), period_end: ymd(new Date(w.end.getTime() - DAY)),
    };
  }));

  api.get('/pharmacies/:pid/reports/cohort-retention', read('cohort-retention', (ctx, pid) => {
    const weeks = Math.max(1, Math.min(26, Number(ctx.query.weeks) || 6));
    const today = midnight(Date.now());
    const monday = new Date(today.getFullYear(), today.getMonth(), today.getDate() - ((today.getDay() + 6) % 7));
    const weekOf = (t) => { const d = midnight(t); return new Date(d.getFullYear(), d.getMonth(), d.getDate() - ((d.getDay() + 6) % 7)).getTime(); };
    const orders = ordersOf(ctx, pid).filter((o) => o.customer_id);
    const first = new Map();
    for (const o of orders) { const w = weekOf(o.created_at); if (!first.has(o.customer_id) || w < first.get(o.customer_id)) first.set(o.customer_id, w); }
    const out = [];
    for (let k = weeks - 1; k >= 0; k--) {
      const start = new Date(monday.getFullYear(), monday.getMonth(), monday.getDate() - 7 * k);
      const members = [...first.entries()].filter(([, w]) => w === start.getTime()).map(([c]) => c);
      if (!members.length) continue;
      const cells = [];
      for (let off = 0; off <= k; off++) {
        const ws = new Date(start.getFullYear(), start.getMonth(), start.getDate() + 7 * off).getTime();
        const back = members.filter((c) => orders.some((o) => o.customer_id === c && weekOf(o.created_at) === ws)).length;
        cells.push({ week_offset: off, retained_percent: round1(back / members.length * 100) });
      }
      out.push({ cohort_start: ymd(start), cohort_size: members.length, weeks: cells });
    }
    return { weeks: out };
  }));
}

module.exports = analyticsRoutes;
