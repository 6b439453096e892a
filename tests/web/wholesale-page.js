'use strict';
// What the wholesale page tests share: a small book of customers and
// invoices dated around 10 March 2026 in Dar es Salaam (UTC+3), with the
// page's clock held at 00:30 that morning (still 9 March in UTC).
const fs = require('node:fs');
const { DEMO_FIXTURE } = require('../remote/server');
const { toast } = require('./pos-page');
const { WAIT_BOUND_MS } = require('./support/waits');

const NOW = '2026-03-09T21:30:00Z';
const P = 'ph-uhuru';

function customer(id, name, extra = {}) {
  return { id, pharmacy_id: P, name, contact_name: null, phone: null, email: null, address: null, customer_type: 'clinic',
    credit_period_days: 30, credit_limit: null, outstanding: 0, is_suspended: false, created_at: '2026-01-10T08:00:00Z', ...extra };
}
function invoice(id, number, customerId, issued, due, amount, extra = {}) {
  return { id, pharmacy_id: P, invoice_number: number, customer_id: customerId, issued_at: issued, due_at: due, amount, amount_paid: 0,
    status: 'unpaid', items: [{ id: id + '-l1', medicine_name: 'Panadol 500 mg \u2014 Paracetamol \u00b7 tablet', medicine_id: 'med-panadol',
      quantity: 10, unit_price: amount / 10, discount_percent: null, quantity_returned: 0 }], payments: [], returns: [],
    stock_released_at: issued, order_id: null, ...extra };
}

const CUSTOMERS = [
  customer('0a1b2c3d-0000-4000-8000-000000000001', 'Kibo Clinic', { contact_name: 'Dr. Asha', phone: '0754000001', address: 'Sinza',
    created_at: '2026-03-09T21:15:00Z', credit_period_days: 14, outstanding: 250000 }),
  customer('0a1b2c3d-0000-4000-8000-000000000002', 'Mlimani Pharmacy', { customer_type: 'pharmacy', phone: '0754000002', address: 'Ubungo',
    created_at: '2026-03-04T09:00:00Z', outstanding: 30000 }),
  customer('0a1b2c3d-0000-4000-8000-000000000003', 'Tanga Dispensary', { customer_type: 'dispensary', phone: '0754000003', is_suspended: true }),
];
const [KIBO, MLIMANI, TANGA] = CUSTOMERS.map((c) => c.id);

const INVOICES = [
  invoice('1a000000-0000-4000-8000-00000000000a', 'INV-0101', KIBO, '2026-03-09T21:10:00Z', '2026-03-10', 100000),
  invoice('1a000000-0000-4000-8000-00000000000b', 'INV-0102', KIBO, '2026-03-05T10:00:00Z', '2026-03-09', 200000, {
    amount_paid: 50000, status: 'partial', payments: [{ id: 'b0000000-0000-4000-8000-000000000001', amount: 50000, method: 'Cash',
      paid_at: '2026-03-08T09:00:00Z', received_by: 'u-owner-1' }] }),
  invoice('1a000000-0000-4000-8000-00000000000c', 'INV-0103', MLIMANI, '2026-03-01T10:00:00Z', '2026-03-31', 70000, { status: 'cancelled' }),
  invoice('1a000000-0000-4000-8000-00000000000d', 'INV-0104', MLIMANI, '2026-02-20T10:00:00Z', '2026-03-22', 40000, {
    amount_paid: 40000, status: 'paid', payments: [{ id: 'b0000000-0000-4000-8000-000000000002', amount: 40000, method: 'Bank Transfer',
      paid_at: '2026-03-08T12:00:00Z', received_by: 'u-cashier-1' }] }),
  invoice('1a000000-0000-4000-8000-00000000000e', 'INV-0105', MLIMANI, '2026-02-12T10:00:00Z', '2026-02-26', 30000),
  invoice('1a000000-0000-4000-8000-00000000000f', 'INV-0106', KIBO, '2026-03-09T12:00:00Z', '2026-03-23', 25000, { amount_paid: 25000, status: 'paid' }),
];

const MEDICINES = [
  { id: 'med-panadol', pharmacy_id: P, brand_name: 'Panadol', generic_name: 'Paracetamol', strength: '500 mg', dosage_form: 'tablet',
    images: [], packages: [{ id: 'pk-p', pack_size: 100, pack_name: 'Box', wholesale_price: 4500, available_wholesale: true, is_active: true }] },
  { id: 'med-zinc', pharmacy_id: P, brand_name: 'Zincovit', generic_name: 'Zinc', strength: '20 mg', dosage_form: 'tablet', images: [], packages: [] },
];

function wholesaleFixture() {
  const base = JSON.parse(fs.readFileSync(DEMO_FIXTURE, 'utf8'));
  base.pos = {
    medicines: MEDICINES, batches: [{ id: 'b-p', medicine_id: 'med-panadol', quantity: 400, is_active: true }, { id: 'b-z', medicine_id: 'med-zinc', quantity: 0, is_active: true }],
    customers: [], sales: [], notes: [], wholesale_customers: CUSTOMERS,
  };
  base.dashboard = { reviews: [], pos_sales: [], invoices: INVOICES };
  base.wholesale = { network: [{ result_type: 'customer', id: 'net-kasimu', name: 'Kasimu Juma', phone: '0713000222', email: null,
    location: 'Tanga', profile_image_url: null }] };
  return base;
}

async function openHub(rig, { path = 'wholesale.html', shell = false, viewport } = {}) {
  const { context, page } = await rig.open({ shell, viewport, signedIn: { user: 'u-owner-1', pharmacyId: P } });
  await page.clock.setFixedTime(new Date(NOW));
  await page.goto(rig.url(path));
  if (path.startsWith('wholesale.html')) await page.waitForSelector('#tabBody table, #tabBody .ws-empty');
  return { context, page };
}

async function menuItem(page, rowText, label) {
  await page.locator('#tabBody tr', { hasText: rowText }).locator('.ws-dots').click();
  return page.locator('.ws-menu button', { hasText: label });
}

// Bills a customer for one line of Panadol from the hub's create-invoice panel.
async function billPanadol(page, customerName) {
  await page.click('#primaryBtn');
  await page.click('#invCustSearch');
  await page.locator('#invCustResults .ws-result', { hasText: customerName }).click();
  await page.locator('#invLines .wh-item-btn').click();
  await page.fill('.pis-menu input', 'pana');
  await page.locator('.pis-row', { hasText: 'Panadol' }).first().click();
  await page.click('#invSubmitBtn');
}

// Flushes the page's queue until `done` holds; a busy machine may take a
// while over a few writes, so it waits the rig's one bound.
async function sendQueue(page, done) {
  const end = Date.now() + WAIT_BOUND_MS;
  while (!(await done())) {
    if (Date.now() > end) throw new Error('the queue did not send');
    await page.evaluate(() => PellorQueue.flush());
    await new Promise((r) => setTimeout(r, 100));
  }
}

module.exports = { wholesaleFixture, openHub, toast, menuItem, sendQueue, billPanadol, NOW, KIBO, MLIMANI, TANGA, CUSTOMERS, INVOICES };
