'use strict';
// What the credit page tests share: a small book of credit accounts around
// 10 March 2026 in Dar es Salaam (UTC+3), the page's clock held at 00:30
// that morning (still 9 March in UTC), and one account whose ledger is
// stored entries only.
const fs = require('node:fs');
const { DEMO_FIXTURE } = require('../remote/server');
const { toast } = require('./pos-page');

const NOW = '2026-03-09T21:30:00Z';
const P = 'ph-uhuru';

function account(id, name, extra = {}) {
  return { id, pharmacy_id: P, name, contact_name: null, phone: null, email: null, address: null, customer_type: 'clinic',
    credit_period_days: 30, credit_limit: null, outstanding: 0, is_suspended: false, created_at: '2026-01-10T08:00:00Z', ...extra };
}
function invoice(id, number, customerId, issued, due, amount, extra = {}) {
  return { id, pharmacy_id: P, invoice_number: number, customer_id: customerId, issued_at: issued, due_at: due, amount, amount_paid: 0,
    status: 'unpaid', items: [{ id: id + '-l1', medicine_name: 'Panadol 500 mg', medicine_id: null, quantity: 10, unit_price: amount / 10,
      discount_percent: null, quantity_returned: 0 }], payments: [], returns: [], stock_released_at: issued, order_id: null, ...extra };
}

const ID = {
  soon: 'c0000000-0000-4000-8000-000000000001',
  good: 'c0000000-0000-4000-8000-000000000002',
  late: 'c0000000-0000-4000-8000-000000000003',
  paused: 'c0000000-0000-4000-8000-000000000004',
  zero: 'c0000000-0000-4000-8000-000000000005',
  retail: 'c0000000-0000-4000-8000-000000000006',
  ledger: 'c0000000-0000-4000-8000-000000000007',
};

const ACCOUNTS = [
  account(ID.soon, 'Sinza Clinic', { contact_name: 'Dr. Asha Mrema', phone: '0754000001', credit_limit: 1000000, outstanding: 300000, credit_period_days: 14 }),
  account(ID.good, 'Mlimani Pharmacy', { customer_type: 'pharmacy', phone: '0754000002', credit_limit: 500000, outstanding: 100000 }),
  account(ID.late, 'Tanga <b>Dispensary</b>', { customer_type: 'dispensary', contact_name: 'Omari <i>Juma</i>', credit_limit: 200000,
    outstanding: 190000, address: 'Pangani Road <script>x</script>' }),
  account(ID.paused, 'Amana Hospital', { customer_type: 'hospital', phone: '0754000004', credit_limit: 100000, outstanding: 60000, is_suspended: true }),
  account(ID.zero, 'Zawadi Shop', { customer_type: 'retail', phone: '0754000005', credit_limit: 0, outstanding: 0 }),
  account(ID.retail, 'Mama Neema', { customer_type: 'retail', phone: '0754000006', credit_limit: null, outstanding: 40000, credit_period_days: null }),
  account(ID.ledger, 'Ledger Traders', { customer_type: 'distributor', credit_limit: 400000, outstanding: 120000, email: 'books@ledger.example',
    created_at: '2025-11-02T08:00:00Z' }),
];

const INVOICES = [
  invoice('a0000000-0000-4000-8000-00000000000a', 'INV-0301', ID.soon, '2026-03-01T08:00:00Z', '2026-03-13', 300000),
  invoice('a0000000-0000-4000-8000-00000000000b', 'INV-0302', ID.good, '2026-02-28T08:00:00Z', '2026-03-30', 100000),
  invoice('a0000000-0000-4000-8000-00000000000c', 'INV-0303', ID.good, '2026-02-01T08:00:00Z', '2026-03-01', 50000, {
    amount_paid: 50000, status: 'paid', payments: [{ id: 'p0000000-0000-4000-8000-000000000001', amount: 50000, method: 'Cash',
      paid_at: '2026-02-25T09:00:00Z', received_by: 'u-owner-1' }] }),
  invoice('a0000000-0000-4000-8000-00000000000d', 'INV-0304', ID.good, '2026-02-20T08:00:00Z', '2026-03-05', 80000, { status: 'cancelled' }),
  invoice('a0000000-0000-4000-8000-00000000000e', 'INV-0305', ID.late, '2026-02-07T08:00:00Z', '2026-03-09', 200000, {
    amount_paid: 10000, status: 'partial', payments: [{ id: 'p0000000-0000-4000-8000-000000000002', amount: 10000, method: 'Mobile money',
      reference: 'QX81', paid_at: '2026-02-20T09:00:00Z', received_by: 'u-cashier-1' }] }),
  invoice('a0000000-0000-4000-8000-00000000000f', 'INV-0306', ID.paused, '2026-02-01T08:00:00Z', '2026-03-09', 60000),
];

const LONG = 'Adjustment agreed with the owner after the stock count found a short delivery on the invoice of last week';
const LEDGER = [
  { id: 'l1', customer_id: ID.ledger, entry_type: 'opening_balance', description: 'Opening balance', debit: 50000, credit: 0,
    created_at: '2026-03-07T09:00:00Z', created_by_name: 'Amina Mushi' },
  { id: 'l2', customer_id: ID.ledger, entry_type: 'adjustment', description: 'Payment received (voucher_x, ref abc) goodwill', debit: 0, credit: 5000,
    created_at: '2026-03-08T07:00:00Z', created_by_name: 'Amina Mushi' },
  { id: 'l3', customer_id: ID.ledger, entry_type: 'adjustment', description: LONG, debit: 5000, credit: 0, created_at: '2026-03-08T10:00:00Z' },
  { id: 'l4', customer_id: ID.ledger, entry_type: 'invoice_issued', description: 'Credit sale \u2014 invoice INV-0201', debit: 120000, credit: 0,
    created_at: '2026-03-09T06:00:00Z', created_by_name: 'Baraka <b>Said</b>' },
  { id: 'l5', customer_id: ID.ledger, entry_type: 'payment_received', description: 'Payment received (cash_pay, ref 8HJ2KQ Confirmed. TZS 20,000) \u2014 INV-0201',
    debit: 0, credit: 20000, created_at: '2026-03-09T12:00:00Z', created_by_name: 'Baraka Said' },
  { id: 'l6', customer_id: ID.ledger, entry_type: 'payment_received', description: 'Payment received (mobile_money) \u2014 account payment',
    debit: 0, credit: 30000, created_at: '2026-03-09T21:10:00Z' },
];

function creditFixture() {
  const base = JSON.parse(fs.readFileSync(DEMO_FIXTURE, 'utf8'));
  base.pos = { medicines: [], batches: [], customers: [], sales: [], notes: [], wholesale_customers: ACCOUNTS };
  base.dashboard = { reviews: [], pos_sales: [], invoices: INVOICES };
  base.wholesale = { ledger: LEDGER, notes: [
    { id: 'n1', customer_id: ID.soon, body: '[Payment promise] Will pay <b>Friday</b>', created_at: '2026-03-08T07:05:00Z', added_by_name: 'Baraka Said' },
    { id: 'n2', customer_id: ID.soon, body: 'Prefers calls after noon', created_at: '2026-03-09T08:00:00Z', added_by_name: null },
  ] };
  return base;
}

async function openCredit(rig, { path = 'credit.html', shell = false, viewport, wait = true } = {}) {
  const { context, page } = await rig.open({ shell, viewport, signedIn: { user: 'u-owner-1', pharmacyId: P } });
  await page.clock.setFixedTime(new Date(NOW));
  await page.goto(rig.url(path));
  if (wait) await page.waitForSelector('#tableBody table, #tableBody .ws-empty');
  return { context, page };
}

const rowTexts = (page) => page.evaluate(() => [...document.querySelectorAll('#tableBody tbody tr')].map((r) => r.innerText.replace(/\s+/g, ' ').trim()));

async function openAccount(page, name) {
  await page.locator('#tableBody tr', { hasText: name }).first().click();
  await page.waitForSelector('#detailView:not([hidden])');
  await page.waitForSelector('#ledger .cr-entry, #ledger .ws-empty');
  await page.waitForSelector('#notes .cr-note, #notes .ws-empty');
}

async function rowMenu(page, name, label) {
  await page.locator('#tableBody tr', { hasText: name }).locator('.ws-dots').click();
  await page.locator('.ws-menu button', { hasText: label }).click();
}

module.exports = { creditFixture, openCredit, openAccount, rowMenu, rowTexts, toast, NOW, ID, ACCOUNTS, INVOICES, LEDGER, LONG };
