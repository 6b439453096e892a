'use strict';
// What the orders page tests share: rows of their own in the double, the
// page opened and loaded, and the few reads a test makes of the screen.
const { toast } = require('./pos-page');

const PID = 'ph-uhuru';
const OWNER = { user: 'u-owner-1', pharmacyId: PID };
// Pictures and files at the development base, which the rig routes to the double.
const MEDIA = 'http://127.0.0.1:8003/api/v1/media/demo/';

// Ids as the service gives them (UUIDs), so the list shows "#" and their first 8 characters.
const uid = (head) => `${head}-0000-4000-8000-000000000000`;

function line(name, quantity, unitPrice, extra = {}) {
  return { id: 'l-' + name.toLowerCase().replace(/\W+/g, '-'), name, medicine_name: name, medicine_image_url: null, quantity,
    rx_adjusted_quantity: null, unit_price: unitPrice, is_prescription_required: false, prescription_image_url: null, ...extra };
}

function order(head, extra = {}) {
  return {
    id: uid(head), pharmacy_id: PID, order_type: 'retail', status: 'order_confirmed', created_at: '2026-03-04T09:00:00Z',
    total: 6000, customer_id: 'cust-1', customer_name: 'Halima Nyerere', customer_phone: '0712345678',
    customer_profile_image_url: null, delivery_type: 'delivery', payment_method: 'mobile_money',
    delivery_address: { line1: 'Plot 12, Msasani', city: 'Dar es Salaam' }, payments: [], staff_note: null, delivery_note: null,
    items: [line('Alphacet', 2, 1000), line('Betadol', 4, 1000)], ...extra,
  };
}

function invoice(id, extra = {}) {
  return {
    id, pharmacy_id: PID, invoice_number: 'INV-' + id, customer_id: 'whc-afya', order_id: null, issued_at: '2026-03-02T08:00:00Z',
    amount: 500000, amount_paid: 0, status: 'unpaid', fulfillment_status: null, payments: [],
    items: [{ medicine_name: 'Alphacet', medicine_image_url: null, quantity: 50, unit_price: 10000 }], ...extra,
  };
}

const CUSTOMERS = [
  { id: 'whc-afya', pharmacy_id: PID, name: 'Afya Bora Pharmacy', phone: '0754600100', contact_name: 'Rehema Massawe',
    address: 'Mwenge Road 17', customer_type: 'pharmacy', buyer_pharmacy_image_url: null },
  { id: 'whc-kibo', pharmacy_id: PID, name: 'Kibo Clinic', phone: '0688410220', contact_name: null, address: null, customer_type: 'clinic' },
];

// Puts the rows in the double: orders, invoices, the incoming wholesale
// orders (buyer per order id) and the wholesale customers.
function seed(remote, { orders = [], invoices = [], buyers = {}, customers = CUSTOMERS, batches = [] } = {}) {
  const st = remote.state;
  st.orders = orders;
  st.dashboard = { reviews: [], pos_sales: [], invoices };
  st.wholesale_orders = Object.entries(buyers).map(([id, b]) => ({ id, pharmacy_id: PID, customer_id: 'whc-afya', ...b }));
  st.pos = { medicines: [], batches, customers: [], wholesale_customers: customers, sales: [], notes: [] };
}

const loads = (page) => page.$eval('#ordList', (e) => Number(e.getAttribute('data-loads') || 0));
async function waitLoads(page, n) {
  await page.waitForFunction((k) => Number(document.getElementById('ordList').getAttribute('data-loads') || 0) >= k, n);
}

async function openOrders(rig, { path = 'orders-full.html', shell = false, viewport } = {}) {
  const { context, page } = await rig.open({ shell, viewport, signedIn: OWNER });
  await page.goto(rig.url(path));
  await waitLoads(page, 1);
  return { context, page };
}

// An element's words as written (styles that capitalise do not count), one blank between texts.
function words(page, selector) {
  return page.$$eval(selector, (els) => els.map((el) => {
    const w = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    const out = [];
    while (w.nextNode()) { const t = w.currentNode.textContent.replace(/\s+/g, ' ').trim(); if (t) out.push(t); }
    return out.join(' ');
  }));
}

// The rows as the user reads them, one text per cell.
async function rows(page) {
  const cells = await words(page, '#ordList .ord-row > *');
  const out = [];
  for (let i = 0; i < cells.length; i += 8) out.push(cells.slice(i, i + 8));
  return out;
}
const ids = async (page) => (await rows(page)).map((r) => r[0].split(' ')[0]);

async function openRow(page, id) {
  await page.locator('#ordList .ord-row', { hasText: id }).first().click();
  await page.waitForSelector('#detailDlg.open');
}

// The detail's footer: its buttons and pills, in order.
function footer(page) { return words(page, '#detailFoot .pk-btn, #detailFoot .ord-foot-pill'); }

module.exports = { PID, OWNER, MEDIA, uid, line, order, invoice, CUSTOMERS, seed, loads, waitLoads, openOrders, words, rows, ids, openRow, footer, toast };
