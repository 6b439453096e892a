'use strict';
// The pharmacy's running costs: the list (filtered by expense_date from and
// to, both inclusive, and by category), recording one (the category must be
// one the service knows) and deleting one. Rows live under state.expenses,
// each tagged with its pharmacy_id, ids as UUIDs. The demo run
// (server.js --demo) and a fixture with `expenses_demo: true` get several
// months of costs for Uhuru Pharmacy at the first read, dated back from today.

const crypto = require('node:crypto');

const DEMO_RUN = !!(require.main && /server\.js$/.test(require.main.filename || '') && process.argv.includes('--demo'));
const DEMO_PHARMACY = 'ph-uhuru';
const CATEGORIES = ['rent', 'electricity', 'water', 'salaries', 'transport', 'packaging', 'cleaning', 'maintenance', 'marketing',
  'license_fees', 'bank_charges', 'telephone', 'internet', 'equipment', 'other'];

function pad(n) { return (n < 10 ? '0' : '') + n; }
function day(d) { return d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate()); }

// Monthly bills on fixed days, and smaller costs scattered between them, over five months.
function demoRows(pid) {
  const now = new Date();
  const rows = [];
  let seed = 20261216;
  const r = () => { seed = (seed * 1664525 + 1013904223) >>> 0; return seed / 4294967296; };
  const add = (date, category, title, amount, notes) => {
    if (date > now) return;
    rows.push({ id: crypto.randomUUID(), pharmacy_id: pid, title, category, amount, expense_date: day(date), notes: notes || null,
      created_at: new Date(date.getTime() + 9 * 3600000).toISOString() });
  };
  const monthName = (d) => d.toLocaleDateString('en-GB', { month: 'long' });
  for (let back = 4; back >= 0; back--) {
    const m = new Date(now.getFullYear(), now.getMonth() - back, 1);
    const at = (d) => new Date(m.getFullYear(), m.getMonth(), d);
    add(at(1), 'rent', monthName(m) + ' shop rent', 850000, 'Paid to Mr. Salim, receipt in the file');
    add(at(5), 'electricity', 'LUKU tokens', 90000 + Math.round(r() * 8) * 5000, null);
    add(at(7), 'water', 'DAWASA bill', 25000 + Math.round(r() * 4) * 2500, null);
    add(at(28), 'salaries', monthName(m) + ' salaries', 1800000, 'Two pharmacists and a cashier');
    add(at(3), 'internet', 'Fibre subscription', 75000, 'Account 44 210');
    add(at(3), 'telephone', 'Airtime for the shop phone', 20000, null);
    add(at(12), 'bank_charges', 'Monthly bank charges', 12500, null);
    for (let k = 0; k < 4; k++) {
      const extra = [['transport', 'Boda to Kariakoo for stock', 8000], ['packaging', 'Paper bags and labels', 35000],
        ['cleaning', 'Cleaning supplies', 18000], ['maintenance', 'AC service', 60000], ['marketing', 'Flyers', 45000],
        ['other', 'Tea and water for staff', 15000]][Math.floor(r() * 6)];
      add(at(2 + Math.floor(r() * 26)), extra[0], extra[1], extra[2] + Math.round(r() * 4) * 1000, null);
    }
    if (back === 3) add(at(15), 'license_fees', 'Pharmacy council licence renewal', 300000, 'Valid for one year');
    if (back === 1) add(at(20), 'equipment', 'New fridge thermometer', 55000, null);
  }
  return rows.sort((a, b) => (a.expense_date < b.expense_date ? 1 : a.expense_date > b.expense_date ? -1 : 0));
}

function listOf(ctx) {
  const st = ctx.state;
  if (!Array.isArray(st.expenses)) {
    st.expenses = [];
    if (DEMO_RUN || st.expenses_demo === true) {
      for (const p of st.pharmacies || []) if (p.id === DEMO_PHARMACY) st.expenses.push(...demoRows(p.id));
    }
  }
  return st.expenses;
}

function expensesRoutes(api) {
  function allowed(ctx, pid) {
    const m = pid ? ctx.membership(pid) : null;
    if (!m) throw api.fail(403, 'You are not a member of this pharmacy');
    if (!m.is_owner && !(m.permissions || []).includes('financial_management')) throw api.fail(403, 'You do not have permission to manage expenses');
    return pid;
  }
  const isDay = (v) => /^\d{4}-\d{2}-\d{2}$/.test(String(v || ''));

  api.get('/pharmacies/:pid/expenses', (ctx) => {
    const pid = allowed(ctx, ctx.params.pid);
    const q = ctx.query;
    if ((q.date_from && !isDay(q.date_from)) || (q.date_to && !isDay(q.date_to))) throw api.fail(422, 'Dates must be YYYY-MM-DD');
    return listOf(ctx).filter((e) => e.pharmacy_id === pid && (!q.category || e.category === q.category)
      && (!q.date_from || e.expense_date >= q.date_from) && (!q.date_to || e.expense_date <= q.date_to))
      .sort((a, b) => (a.expense_date < b.expense_date ? 1 : a.expense_date > b.expense_date ? -1
        : String(b.created_at || '').localeCompare(String(a.created_at || ''))));
  });

  api.post('/pharmacies/:pid/expenses', (ctx) => {
    const pid = allowed(ctx, ctx.params.pid);
    const b = ctx.body || {};
    if (typeof b.title !== 'string' || !b.title.trim()) throw api.fail(422, 'Title is required');
    if (!CATEGORIES.includes(b.category)) throw api.fail(422, 'Unknown expense category: ' + b.category);
    if (typeof b.amount !== 'number' || !(b.amount > 0)) throw api.fail(422, 'Amount must be greater than 0');
    if (!isDay(b.expense_date)) throw api.fail(422, 'expense_date must be YYYY-MM-DD');
    const row = {
      id: crypto.randomUUID(), pharmacy_id: pid, title: b.title.trim(), category: b.category, amount: b.amount,
      expense_date: b.expense_date, notes: typeof b.notes === 'string' && b.notes.trim() ? b.notes : null,
      created_at: new Date().toISOString(), created_by: ctx.actorId || (ctx.user && ctx.user.id) || null,
    };
    listOf(ctx).push(row);
    return api.reply(201, row);
  });

  api.delete('/pharmacies/:pid/expenses/:id', (ctx) => {
    const pid = allowed(ctx, ctx.params.pid);
    const list = listOf(ctx);
    const i = list.findIndex((e) => e.pharmacy_id === pid && e.id === ctx.params.id);
    if (i < 0) throw api.fail(404, 'Expense not found');
    list.splice(i, 1);
    return api.reply(204, null);
  });
}

module.exports = expensesRoutes;
module.exports.EXPENSE_CATEGORIES = CATEGORIES;
