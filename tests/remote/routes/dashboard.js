'use strict';
// What the dashboard reads: reviews, point-of-sale sales, wholesale invoices,
// the dashboard report and the top products, computed from those lists and
// the orders. Lists live under state.dashboard ({reviews, pos_sales,
// invoices}) and state.orders, each row tagged with its pharmacy_id, empty
// unless a fixture or a test fills them. The demo run (server.js --demo) and
// a fixture with `dashboard_demo: true` get demo rows for Uhuru Pharmacy at
// the first read, dated relative to now, so the demo always shows a lively
// recent past (what the orders page reads besides comes from ../orders-demo.js).
// Report dates (date_from, date_to) are calendar days of this process's local
// time, both inclusive.

const { decorateOrderDemo } = require('../orders-demo');
const { decorateLedgerDemo } = require('../ledger-demo');

const DAY = 86400000;
const DEMO_RUN = !!(require.main && /server\.js$/.test(require.main.filename || '') && process.argv.includes('--demo'));

// A small fixed-seed generator: the same demo every start.
function rng(seed) {
  let s = seed >>> 0;
  return () => { s = (s * 1664525 + 1013904223) >>> 0; return s / 4294967296; };
}

const MEDICINES = ['Amoxicillin 500mg', 'Paracetamol 500mg', 'Metformin 850mg', 'Cetirizine 10mg', 'Omeprazole 20mg',
  'Ibuprofen 400mg', 'Amlodipine 5mg', 'ORS sachets'];
const STATUSES = ['delivered', 'delivered', 'delivered', 'delivered', 'preparing', 'out_for_delivery', 'order_confirmed',
  'awaiting_payment', 'pending_prescription', 'cancelled'];

function demoRows(pid, now) {
  const r = rng(20261216);
  const iso = (t) => new Date(t).toISOString();
  const orders = [];
  for (let i = 0; i < 160; i++) {
    // Denser in the recent weeks, thinning out over fourteen months.
    const ago = Math.floor(Math.pow(r(), 2.2) * 420 * DAY) + Math.floor(r() * DAY);
    const created = now - ago;
    const status = STATUSES[Math.floor(r() * STATUSES.length)];
    orders.push({
      id: 'ord-demo-' + (i + 1), pharmacy_id: pid, status, created_at: iso(created),
      delivered_at: status === 'delivered' ? iso(Math.min(now - 60000, created + Math.floor((2 + r() * 30) * 3600000))) : null,
      total: 5000 + Math.round(r() * 90) * 1000, customer_id: 'cust-' + (1 + Math.floor(r() * 45)),
    });
  }
  const sales = [];
  for (let i = 0; i < 260; i++) {
    const ago = Math.floor(Math.pow(r(), 1.8) * 400 * DAY);
    const lines = [];
    const n = 1 + Math.floor(r() * 3);
    for (let k = 0; k < n; k++) {
      const name = MEDICINES[Math.floor(Math.pow(r(), 1.4) * MEDICINES.length)];
      const qty = 1 + Math.floor(r() * 4);
      const total = qty * (1500 + Math.round(r() * 12) * 500);
      lines.push({ medicine_name: name, quantity: qty, total, cost: Math.round(total * (0.55 + (name.length % 5) * 0.06)) });
    }
    sales.push({ id: 'sale-demo-' + (i + 1), pharmacy_id: pid, sold_at: iso(now - ago), total: lines.reduce((s, l) => s + l.total, 0), items: lines });
  }
  const invoices = [];
  for (let i = 0; i < 24; i++) {
    const issued = now - Math.floor(r() * 200 * DAY);
    const amount = 150000 + Math.round(r() * 40) * 25000;
    const paid = Math.round(amount * r() / 1000) * 1000;
    invoices.push({
      id: 'inv-demo-' + (i + 1), pharmacy_id: pid, issued_at: iso(issued), amount, order_id: i % 6 === 0 ? 'ord-demo-' + (i + 1) : null,
      payments: paid ? [{ method: r() < 0.2 ? 'credit' : 'cash', paid_at: iso(Math.min(now, issued + Math.floor(r() * 20 * DAY))), amount: paid }] : [],
    });
  }
  const reviews = [];
  for (let i = 0; i < 38; i++) {
    const x = r();
    reviews.push({ id: 'rev-demo-' + (i + 1), target_type: 'pharmacy', target_id: pid, rating: x < 0.62 ? 5 - Math.floor(r() * 2) : x < 0.84 ? 3 : 1 + Math.floor(r() * 2) });
  }
  return { orders, sales, invoices, reviews };
}

function dash(ctx) {
  const st = ctx.state;
  if (!st.dashboard) {
    st.dashboard = { reviews: [], pos_sales: [], invoices: [] };
    if (!Array.isArray(st.orders)) st.orders = [];
    const now = Date.now();
    for (const p of st.pharmacies || []) {
      if (p.id !== 'ph-uhuru' || !(DEMO_RUN || st.dashboard_demo === true)) continue;
      const d = demoRows(p.id, now);
      // Pictures are served by this double, at the address the page reached it by.
      const mediaBase = 'http://' + (ctx.headers.host || '127.0.0.1:8003') + '/api/v1/media/demo/';
      if (!Array.isArray(st.wholesale_orders)) st.wholesale_orders = [];
      st.wholesale_orders.push(...decorateOrderDemo(d, { mediaBase }));
      decorateLedgerDemo(d);
      st.orders.push(...d.orders);
      st.dashboard.pos_sales.push(...d.sales);
      st.dashboard.invoices.push(...d.invoices);
      st.dashboard.reviews.push(...d.reviews);
    }
  }
  const d = st.dashboard;
  for (const k of ['reviews', 'pos_sales', 'invoices']) if (!Array.isArray(d[k])) d[k] = [];
  if (!Array.isArray(st.orders)) st.orders = [];
  return d;
}

const PENDING = ['pending_prescription', 'awaiting_payment', 'payment_submitted', 'payment_rejected'];
const CANCELLED = ['cancelled', 'prescription_rejected'];
const num = (v) => { const n = Number(v); return Number.isFinite(n) ? n : 0; };

function localDay(text) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(text || ''));
  if (!m) return null;
  const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  return Number.isNaN(d.getTime()) ? null : d;
}

// A test may set a report's answer outright: state.report_answers[name] is the answer,
// or a function of the query that gives it (undefined: computed as usual).
function cannedAnswer(ctx, name) {
  const set = ctx.state.report_answers && ctx.state.report_answers[name];
  if (set === undefined) return undefined;
  return typeof set === 'function' ? set(ctx.query, ctx) : set;
}

function dashboardRoutes(api) {
  function member(ctx, pid) {
    if (!pid || !ctx.membership(pid)) throw api.fail(403, 'You are not a member of this pharmacy');
    return pid;
  }
  function financial(ctx, pid) {
    const m = ctx.membership(pid);
    if (!m.is_owner && !(m.permissions || []).includes('financial_reports')) throw api.fail(403, 'You do not have permission to view financial reports');
  }
  function window(ctx) {
    if (ctx.query.period === 'year') {
      const since = Date.now() - 365 * 86400000;
      return (v) => { const t = new Date(v).getTime(); return !Number.isNaN(t) && t >= since; };
    }
    const from = localDay(ctx.query.date_from);
    const to = localDay(ctx.query.date_to);
    if (ctx.query.period !== 'custom' || !from || !to) throw api.fail(422, [{ msg: 'period=custom with date_from and date_to (YYYY-MM-DD) is required' }]);
    const end = new Date(to.getFullYear(), to.getMonth(), to.getDate() + 1).getTime();
    return (v) => { const t = new Date(v).getTime(); return !Number.isNaN(t) && t >= from.getTime() && t < end; };
  }
  const of = (list, pid) => list.filter((r) => r.pharmacy_id === pid);
  // Sales rung up at the counter of this double (state.pos.sales) count too.
  const salesOf = (ctx, pid) => of(dash(ctx).pos_sales, pid)
    .concat(of(ctx.state.pos && Array.isArray(ctx.state.pos.sales) ? ctx.state.pos.sales : [], pid));
  const lineTotal = (l) => (l.total !== undefined ? num(l.total)
    : num(l.quantity) * num(l.unit_price) * (1 - num(l.discount_percent) / 100));

  // Shadows the widgets' plain list only to seed the demo rows first; the
  // answer is the same list.
  api.get('/pharmacies/:pid/orders', (ctx) => { dash(ctx); return of(ctx.state.orders, member(ctx, ctx.params.pid)); });

  api.get('/reviews', (ctx) => {
    const d = dash(ctx);
    return d.reviews.filter((r) => (!ctx.query.target_type || r.target_type === ctx.query.target_type)
      && (!ctx.query.target_id || r.target_id === ctx.query.target_id));
  });
  api.get('/pharmacies/:pid/pos/sales', (ctx) => {
    const list = salesOf(ctx, member(ctx, ctx.params.pid));
    const from = localDay(ctx.query.date_from);
    const to = localDay(ctx.query.date_to);
    if (!from && !to) return list;
    const start = from ? from.getTime() : -Infinity;
    const end = to ? new Date(to.getFullYear(), to.getMonth(), to.getDate() + 1).getTime() : Infinity;
    return list.filter((s) => { const t = new Date(s.sold_at).getTime(); return t >= start && t < end; });
  });

  api.get('/pharmacies/:pid/reports/dashboard', (ctx) => {
    const pid = member(ctx, ctx.params.pid);
    const set = cannedAnswer(ctx, 'dashboard');
    if (set !== undefined) return set;
    const d = dash(ctx);
    const inside = window(ctx);
    const orders = of(ctx.state.orders, pid).filter((o) => inside(o.created_at));
    const paying = orders.filter((o) => !PENDING.includes(o.status) && !CANCELLED.includes(o.status));
    const online = paying.reduce((s, o) => s + num(o.total), 0);
    let revenue = online;
    revenue += salesOf(ctx, pid).filter((s) => inside(s.sold_at)).reduce((s, x) => s + num(x.total), 0);
    let issued = 0;
    for (const inv of of(d.invoices, pid)) {
      if (inside(inv.issued_at)) issued += num(inv.amount);
      if (inv.order_id) continue;
      for (const p of inv.payments || []) if (p.method !== 'credit' && inside(p.paid_at)) revenue += num(p.amount);
    }
    const customers = new Set(paying.map((o) => o.customer_id).filter((c) => c !== null && c !== undefined));
    return {
      period: 'custom', date_from: ctx.query.date_from, date_to: ctx.query.date_to,
      sales: { revenue, order_count: orders.length, customer_count: customers.size, online_revenue: online, offline_revenue: revenue - online },
      credits: { issued },
    };
  });

  api.get('/pharmacies/:pid/reports/top-products', (ctx) => {
    const pid = member(ctx, ctx.params.pid);
    financial(ctx, pid);
    const set = cannedAnswer(ctx, 'top-products');
    if (set !== undefined) return set;
    const inside = window(ctx);
    const by = new Map();
    // One medicine's year (the inventory's detail) also tells units, profit and margin.
    const only = ctx.query.medicine_id;
    const batches = ctx.state.pos && Array.isArray(ctx.state.pos.batches) ? ctx.state.pos.batches : [];
    for (const s of salesOf(ctx, pid)) {
      if (!inside(s.sold_at)) continue;
      for (const l of s.items || []) {
        if (only && l.medicine_id !== only) continue;
        const e = by.get(l.medicine_name) || { medicine_name: l.medicine_name, quantity: 0, revenue: 0 };
        e.quantity += num(l.quantity);
        e.revenue += lineTotal(l);
        if (only) {
          const batch = batches.find((b) => b.id === l.inventory_id);
          e.cost = num(e.cost) + num(l.quantity) * num(batch && batch.buying_price);
          Object.assign(e, { medicine_id: only, units_sold: e.quantity, profit: e.revenue - e.cost,
            margin_percent: e.revenue > 0 ? Math.round((e.revenue - e.cost) / e.revenue * 1000) / 10 : null });
        }
        if (!only) {
          // The figures of the analytics' product table: every sale here is an in-store one.
          const batch = batches.find((b) => b.id === l.inventory_id);
          e.cost = num(e.cost) + (l.cost !== undefined ? num(l.cost) : num(l.quantity) * num(batch && batch.buying_price));
          Object.assign(e, { units_sold: e.quantity, units_online: 0, profit: e.revenue - e.cost,
            margin_percent: e.revenue > 0 ? Math.round((e.revenue - e.cost) / e.revenue * 1000) / 10 : 0 });
          if (e.category === undefined) e.category = l.category || null;
          if (e.image_url === undefined) e.image_url = null;
        }
        by.set(l.medicine_name, e);
      }
    }
    const limit = Math.max(1, Math.min(100, Number(ctx.query.limit) || 10));
    return { products: [...by.values()].sort((a, b) => b.revenue - a.revenue).slice(0, limit) };
  });
}

module.exports = dashboardRoutes;
// The seeded lists; the wholesale routes serve and extend the invoices, the orders routes move the orders.
module.exports.dashboardState = dash;
module.exports.cannedAnswer = cannedAnswer;
