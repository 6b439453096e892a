'use strict';
// Cash reconciliation: the cash summary of a window of local calendar days
// (both inclusive, as the dashboard's reports), optionally for one wholesale
// customer, computed from the lists the ledger reads (the dashboard's demo
// rows and the counter's own sales, orders, wholesale invoices) and any
// state.expenses; saved cash reports (the service computes the figures and
// the difference) with their list and an e-mail send that checks each
// address. Saved reports live under state.cash_reports. The demo run
// (server.js --demo) and a fixture with `transactions_demo: true` get a few
// saved reports for Uhuru Pharmacy at the first read.
const crypto = require('node:crypto');
const { dashboardState } = require('./dashboard');
const { wholesaleInvoices } = require('./wholesale');

const DAY = 86400000;
const DEMO_RUN = !!(require.main && /server\.js$/.test(require.main.filename || '') && process.argv.includes('--demo'));
const PERIODS = ['day', 'week', 'month', 'year', 'customer', 'custom'];
const SETTLED_ORDER = ['order_confirmed', 'preparing', 'ready_for_pickup', 'out_for_delivery', 'delivered', 'pending_approval'];
const EMAIL = /^[^@\s,]+@[^@\s,]+\.[^@\s,]+$/;
const num = (v) => { const n = Number(v); return Number.isFinite(n) ? n : 0; };
const blank = (v) => v === null || v === undefined || v === '';
const round2 = (n) => Math.round(n * 100) / 100;

function localDay(text) {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(text || ''));
  if (!m) return null;
  const d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  return Number.isNaN(d.getTime()) || d.getDate() !== Number(m[3]) ? null : d;
}
const ymd = (d) => d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0') + '-' + String(d.getDate()).padStart(2, '0');

function transactionsRoutes(api) {
  function member(ctx) {
    const pid = ctx.params.pid;
    if (!ctx.membership(pid)) throw api.fail(403, 'You are not a member of this pharmacy');
    return pid;
  }
  function cashier(ctx, pid) {
    const m = ctx.membership(pid);
    if (!m.is_owner && !(m.permissions || []).includes('cash_reports')) throw api.fail(403, 'You do not have permission to reconcile cash');
  }
  const of = (list, pid) => (Array.isArray(list) ? list : []).filter((r) => r && r.pharmacy_id === pid);

  function windowOf(from, to) {
    const a = localDay(from);
    const b = localDay(to);
    if (!a || !b) throw api.fail(422, [{ msg: 'date_from and date_to (YYYY-MM-DD) are required' }]);
    if (a > b) throw api.fail(422, 'date_from must not be after date_to');
    const end = new Date(b.getFullYear(), b.getMonth(), b.getDate() + 1).getTime();
    return (v) => { const t = new Date(v).getTime(); return !Number.isNaN(t) && t >= a.getTime() && t < end; };
  }

  function summaryOf(ctx, pid, from, to, customerId) {
    const inside = windowOf(from, to);
    const d = dashboardState(ctx);
    const invoices = of(wholesaleInvoices(ctx), pid).filter((i) => i.status !== 'cancelled');
    const sales = of(d.pos_sales, pid).concat(of(ctx.state.pos && ctx.state.pos.sales, pid));
    let customer = null;
    if (!blank(customerId)) {
      customer = of(ctx.state.pos && ctx.state.pos.wholesale_customers, pid).find((c) => String(c.id) === String(customerId));
      if (!customer) throw api.fail(404, 'Wholesale customer not found');
    }
    const mine = (inv) => !customer || String(inv.customer_id) === String(customer.id);
    const counterCash = customer ? 0 : sales
      .filter((s) => inside(s.sold_at) && s.payment_method !== 'retail_credit' && s.payment_method !== 'wholesale_credit')
      .reduce((s, x) => s + num(x.total), 0);
    const ordersIn = customer ? 0 : of(ctx.state.orders, pid)
      .filter((o) => blank(o.pos_sale_id) && SETTLED_ORDER.includes(o.status) && inside(o.created_at))
      .reduce((s, o) => s + num(o.total), 0);
    let creditPaid = 0;
    let creditIssued = 0;
    let outstanding = 0;
    const end = localDay(to);
    const endT = new Date(end.getFullYear(), end.getMonth(), end.getDate() + 1).getTime();
    for (const inv of invoices.filter(mine)) {
      if (inside(inv.issued_at)) creditIssued += num(inv.amount);
      // An invoice raised for an app order was paid as that order, which the orders figure counts.
      for (const p of blank(inv.order_id) ? inv.payments || [] : []) {
        if (String(p.method || '').toLowerCase() !== 'credit' && inside(p.paid_at)) creditPaid += num(p.amount);
      }
      if (new Date(inv.issued_at).getTime() < endT) outstanding += Math.max(0, num(inv.amount) - num(inv.amount_paid));
    }
    if (!customer) {
      creditIssued += sales.filter((s) => inside(s.sold_at) && (s.payment_method === 'retail_credit' || s.payment_method === 'wholesale_credit'))
        .reduce((s, x) => s + num(x.total), 0);
    }
    const expenses = customer ? 0 : of(ctx.state.expenses, pid)
      .filter((e) => inside(e.expense_date || e.spent_at || e.created_at)).reduce((s, e) => s + num(e.amount), 0);
    const total = counterCash + ordersIn;
    const out = {
      date_from: from, date_to: to, total_transactions: round2(total), orders_transactions: round2(ordersIn),
      credit_paid: round2(creditPaid), credit_issued: round2(creditIssued), outstanding_credit: round2(outstanding),
      total_expenses: round2(expenses), computed_cash_in_hand: round2(total + creditPaid - expenses),
    };
    if (customer) Object.assign(out, { customer_id: customer.id, customer_name: customer.name });
    return out;
  }

  function reports(ctx) {
    const st = ctx.state;
    if (!Array.isArray(st.cash_reports)) {
      st.cash_reports = [];
      if (DEMO_RUN || st.transactions_demo === true) seedDemo(ctx);
    }
    return st.cash_reports;
  }

  function saveReport(ctx, pid, b, when) {
    const s = summaryOf(ctx, pid, b.date_from, b.date_to, b.customer_id);
    const counted = num(b.counted_cash_in_hand);
    const user = ctx.state.users.find((u) => u.id === ctx.actorId) || ctx.user || {};
    const rep = {
      id: crypto.randomUUID(), pharmacy_id: pid, period_type: b.period_type, ...s, customer_id: s.customer_id || null,
      customer_name: s.customer_name || null, counted_cash_in_hand: counted, difference: round2(counted - s.computed_cash_in_hand),
      difference_reason: blank(b.difference_reason) ? null : String(b.difference_reason),
      cashier_notes: blank(b.cashier_notes) ? null : String(b.cashier_notes),
      created_by: user.id || null, created_by_name: user.full_name || null, created_at: new Date(when || Date.now()).toISOString(),
    };
    reports(ctx).push(rep);
    return rep;
  }

  function seedDemo(ctx) {
    const pid = 'ph-uhuru';
    const owner = ctx.state.users.find((u) => u.id === 'u-owner-1');
    const now = new Date();
    const dayBack = (n) => ymd(new Date(now.getFullYear(), now.getMonth(), now.getDate() - n));
    const asOwner = Object.assign({}, ctx, { actorId: owner ? owner.id : null });
    const seeds = [[3, 0, 'Counted at close', null], [2, 2000, 'Change drawer held an extra note', 'Returned to the float'],
      [1, -1500, 'One refund paid from the till', null]];
    for (const [back, off, reason, notes] of seeds) {
      const day = dayBack(back);
      const s = summaryOf(asOwner, pid, day, day);
      saveReport(asOwner, pid, { period_type: 'day', date_from: day, date_to: day, counted_cash_in_hand: s.computed_cash_in_hand + off,
        difference_reason: off ? reason : null, cashier_notes: notes }, now.getTime() - back * DAY + 3600000);
    }
  }

  api.get('/pharmacies/:pid/reports/cash-summary', (ctx) => {
    const pid = member(ctx);
    cashier(ctx, pid);
    return summaryOf(ctx, pid, ctx.query.date_from, ctx.query.date_to, ctx.query.customer_id);
  });

  api.get('/pharmacies/:pid/reports/cash-reports', (ctx) => {
    const pid = member(ctx);
    cashier(ctx, pid);
    return of(reports(ctx), pid).slice().sort((a, b) => String(b.created_at).localeCompare(String(a.created_at)))
      .map(({ pharmacy_id, ...rest }) => rest);
  });

  api.post('/pharmacies/:pid/reports/cash-reports', (ctx) => {
    const pid = member(ctx);
    cashier(ctx, pid);
    const b = ctx.body && typeof ctx.body === 'object' ? ctx.body : {};
    if (!PERIODS.includes(b.period_type)) throw api.fail(422, 'period_type must be one of ' + PERIODS.join(', '));
    if (typeof b.counted_cash_in_hand !== 'number' || !Number.isFinite(b.counted_cash_in_hand) || b.counted_cash_in_hand < 0) {
      throw api.fail(422, [{ loc: ['body', 'counted_cash_in_hand'], msg: 'counted_cash_in_hand must be a number of at least 0' }]);
    }
    const { pharmacy_id, ...rest } = saveReport(ctx, pid, b);
    return rest;
  });

  api.post('/pharmacies/:pid/reports/cash-reports/:rid/send', (ctx) => {
    const pid = member(ctx);
    cashier(ctx, pid);
    const rep = of(reports(ctx), pid).find((r) => r.id === ctx.params.rid);
    if (!rep) throw api.fail(404, 'Cash report not found');
    const emails = ctx.body && Array.isArray(ctx.body.emails) ? ctx.body.emails : null;
    if (!emails || !emails.length) throw api.fail(422, 'At least one email address is required');
    const bad = emails.find((e) => typeof e !== 'string' || !EMAIL.test(e.trim()));
    if (bad !== undefined) throw api.fail(422, 'Not an email address: ' + String(bad));
    if (!Array.isArray(ctx.state.cash_report_mail)) ctx.state.cash_report_mail = [];
    ctx.state.cash_report_mail.push({ report_id: rep.id, emails: emails.map((e) => e.trim()), at: new Date().toISOString() });
    return undefined;
  });
}

module.exports = transactionsRoutes;
