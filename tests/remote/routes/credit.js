'use strict';
// Credit accounts: a wholesale customer's credit ledger, over the customers,
// invoices, account payments and stored ledger entries of routes/wholesale.js
// (state.pos.wholesale_customers, state.dashboard.invoices,
// state.wholesale.account_payments, .ledger and .notes).
//
// The ledger is read as the service would keep it: every invoice issued to
// the customer (a voided one is left out), every payment on its invoices
// (raw method codes and references in the description, as the service
// writes them; a settlement by credit moves no money and adds nothing), the
// counter's credit sales billed to it, each payment on the account as a
// whole (one entry, however it was spread over the invoices) and the stored
// entries (opening balances and the like), oldest first with the running
// balance.
// seedDemo adds the counter customers' history and a few follow-ups for
// the demo run.
const crypto = require('node:crypto');
const wholesaleRoutes = require('./wholesale');
const { posState } = require('./pos');

const DAY = 86400000;
const num = (v) => { const n = Number(v); return Number.isFinite(n) ? n : 0; };
const blank = (v) => v === null || v === undefined || v === '';
const iso = (t) => new Date(t).toISOString();

// How the service writes a method the pages send in words.
function methodCode(method) {
  return String(blank(method) ? 'cash' : method).trim().toLowerCase().replace(/[\s-]+/g, '_');
}
function userName(ctx, id) {
  const u = (ctx.state.users || []).find((x) => x.id === id);
  return u ? u.full_name : null;
}

function ledgerOf(ctx, customer) {
  const invoices = wholesaleRoutes.wholesaleInvoices(ctx).filter((i) => i.customer_id === customer.id && i.status !== 'cancelled');
  const w = wholesaleRoutes.wholesaleState(ctx);
  const rows = [];
  for (const inv of invoices) {
    rows.push({ id: 'led-inv-' + inv.id, entry_type: 'invoice_issued', description: 'Credit sale \u2014 invoice ' + inv.invoice_number,
      debit: num(inv.amount), credit: 0, created_at: inv.issued_at, created_by_name: inv.created_by_name || null });
    for (const p of inv.payments || []) {
      if (!p || p.account_payment_id || methodCode(p.method) === 'credit') continue;
      rows.push({ id: 'led-pay-' + p.id, entry_type: 'payment_received',
        description: 'Payment received (' + methodCode(p.method) + (blank(p.reference) ? '' : ', ref ' + p.reference) + ') \u2014 ' + inv.invoice_number,
        debit: 0, credit: num(p.amount), created_at: p.paid_at, created_by_name: userName(ctx, p.received_by) });
    }
  }
  for (const s of posState(ctx).sales || []) {
    if (s.billed_to_customer_id !== customer.id || s.payment_method !== 'retail_credit') continue;
    rows.push({ id: 'led-pos-' + s.id, entry_type: 'invoice_issued', description: 'Credit sale at the counter \u2014 ' + s.invoice_number,
      debit: num(s.total), credit: 0, created_at: s.sold_at, created_by_name: userName(ctx, s.cashier_id) });
  }
  const accountPayments = (w.account_payments || []).filter((p) => p && p.customer_id === customer.id && !p.reversed_at);
  for (const p of accountPayments) {
    rows.push({ id: 'led-acct-' + p.id, entry_type: 'payment_received',
      description: 'Payment received (' + methodCode(p.method) + (blank(p.reference) ? '' : ', ref ' + p.reference) + ') \u2014 account payment',
      debit: 0, credit: num(p.amount), created_at: p.paid_at, created_by_name: userName(ctx, p.received_by) });
  }
  // The account payment route also stores a plain entry of its own; the one above stands for it.
  const same = (e) => accountPayments.some((p) => num(p.amount) === num(e.credit) && p.paid_at === e.created_at);
  for (const e of w.ledger) if (e.customer_id === customer.id && !(e.entry_type === 'payment' && same(e))) rows.push({ ...e });
  rows.sort((a, b) => String(a.created_at || '').localeCompare(String(b.created_at || '')));
  let balance = 0;
  return rows.map(({ customer_id, ...e }) => {
    balance += num(e.debit) - num(e.credit);
    return { debit: 0, credit: 0, created_by_name: null, ...e, balance_after: balance };
  });
}

function seedDemo(ctx, w) {
  const now = Date.now();
  const pos = posState(ctx);
  const byId = (id) => pos.wholesale_customers.find((c) => c.id === id);
  const entry = (c, daysAgo, hour, fields) => {
    const t = new Date(now - daysAgo * DAY);
    t.setUTCHours(hour, 15, 0, 0);
    w.ledger.push({ id: crypto.randomUUID(), customer_id: c.id, debit: 0, credit: 0, created_at: iso(t.getTime()), ...fields });
  };
  const neema = byId('whc-mama-neema');
  if (neema) {
    entry(neema, 9, 7, { entry_type: 'invoice_issued', description: 'Credit sale at the counter \u2014 POS-00412', debit: 42000, created_by_name: 'Baraka Said' });
    entry(neema, 6, 12, { entry_type: 'payment_received', description: 'Payment received (cash_pay, ref 9KD81XQ2 Confirmed. TZS 20,000 received from MAMA NEEMA) \u2014 counter',
      credit: 20000, created_by_name: 'Baraka Said' });
    entry(neema, 1, 9, { entry_type: 'invoice_issued', description: 'Credit sale at the counter \u2014 POS-00457', debit: 28000, created_by_name: 'Neema Joseph Kileo' });
    w.notes.push({ id: crypto.randomUUID(), customer_id: neema.id, body: '[Payment promise] Will clear the balance at the end of the month',
      created_at: iso(now - DAY), created_by_name: 'Amina Mushi', added_by_name: 'Amina Mushi' });
  }
  const baraka = byId('whc-baraka');
  if (baraka) {
    entry(baraka, 40, 8, { entry_type: 'invoice_issued', description: 'Credit sale at the counter \u2014 POS-00301', debit: 18000, created_by_name: 'Baraka Said' });
    w.notes.push({ id: crypto.randomUUID(), customer_id: baraka.id, body: '[Reminder call] No answer, will call again on Monday',
      created_at: iso(now - 3 * DAY), created_by_name: 'Baraka Said', added_by_name: 'Baraka Said' });
  }
  const upendo = byId('whc-suspended');
  if (upendo) {
    entry(upendo, 120, 10, { entry_type: 'invoice_issued', description: 'Credit sale at the counter \u2014 POS-00102', debit: 64000, created_by_name: 'Baraka Said' });
    entry(upendo, 30, 11, { entry_type: 'payment_received', description: 'Payment received (mobile_money, ref QK22LM) \u2014 counter', credit: 64000,
      created_by_name: 'Amina Mushi' });
    w.notes.push({ id: crypto.randomUUID(), customer_id: upendo.id, body: 'Suspended: 90+ days overdue. Paid up late twice this year',
      created_at: iso(now - 29 * DAY), created_by_name: 'Amina Mushi', added_by_name: 'Amina Mushi' });
  }
}

module.exports = function creditRoutes(api) {
  function member(ctx) {
    const pid = ctx.params.pid;
    if (!ctx.membership(pid)) throw api.fail(403, 'You are not a member of this pharmacy');
    return pid;
  }
  function customer(ctx, pid) {
    const c = wholesaleRoutes.wholesaleCustomers(ctx).find((x) => x.id === ctx.params.cid && x.pharmacy_id === pid);
    if (!c) throw api.fail(404, 'Wholesale customer not found');
    return c;
  }

  api.get('/pharmacies/:pid/wholesale/customers/:cid/ledger', (ctx) => ledgerOf(ctx, customer(ctx, member(ctx))));
};

module.exports.seedDemo = seedDemo;
module.exports.creditLedger = ledgerOf;
