'use strict';
// What the expenses page's tests share: the demo shop with a small, known
// list of costs (dated relative to today, so "This month" has a fixed
// answer), and opening the page.
const fs = require('node:fs');
const { DEMO_FIXTURE } = require('../remote/server');

function pad(n) { return (n < 10 ? '0' : '') + n; }
function ymd(d) { return d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate()); }
// A day of this month (clamped to today) or of an earlier month, on this machine's clock.
function thisMonth(day) { const n = new Date(); return ymd(new Date(n.getFullYear(), n.getMonth(), Math.min(day, n.getDate()))); }
function monthsAgo(k, day) { const n = new Date(); return ymd(new Date(n.getFullYear(), n.getMonth() - k, day)); }

let seq = 0;
function expense(title, category, amount, date, notes = null) {
  seq += 1;
  return { id: '00000000-0000-4000-8000-' + String(seq).padStart(12, '0'), pharmacy_id: 'ph-uhuru', title, category, amount,
    expense_date: date, notes, created_at: new Date().toISOString() };
}

function expensesFixture(expenses = []) {
  const base = JSON.parse(fs.readFileSync(DEMO_FIXTURE, 'utf8'));
  base.expenses = expenses;
  base.pharmacies = base.pharmacies.map((p) => (p.id === 'ph-uhuru'
    ? { ...p, address: 'Uhuru Street 12', city: 'Dar es Salaam', region: null, contact_number: '+255 712 000 111', email: null } : p));
  return base;
}

async function openExpenses(rig, { shell = false, user = 'u-owner-1', viewport } = {}) {
  const { context, page } = await rig.open({ shell, viewport, signedIn: { user, pharmacyId: 'ph-uhuru' } });
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.goto(rig.url('expenses.html'));
  await page.evaluate(() => window.__expensesReady);
  return { context, page };
}

module.exports = { ymd, thisMonth, monthsAgo, expense, expensesFixture, openExpenses };
