'use strict';
// What the transactions tests share: a small ledger in March 2026 (every
// status, a sale mirrored into an order, an invoice raised for an order, a
// late-evening sale that is the next day in Dar es Salaam, a customer whose
// name is markup), a bookkeeper who may read the figures but not reconcile
// cash, and the steps of opening the page and picking dates.
const fs = require('node:fs');
const { DEMO_FIXTURE } = require('../remote/server');
const { toast } = require('./pos-page');

const PID = 'ph-uhuru';
const HOSTILE = '<img src=x onerror="window.__pwned=1">';
const TZ = 'Africa/Dar_es_Salaam';
const at = (day, time) => `2026-03-${day}T${time}:00+03:00`;

function transactionsFixture() {
  const base = JSON.parse(fs.readFileSync(DEMO_FIXTURE, 'utf8'));
  base.users.push({ id: 'u-books', phone: '0700000555', password: 'pellor-demo', full_name: 'Rehema Books', email: null, profile_photo_url: null });
  base.memberships.push({ pharmacy_id: PID, user_id: 'u-books', is_owner: false, staff_role: 'accountant', permissions: ['financial_reports'] });
  const m = base.memberships.find((x) => x.user_id === 'u-cashier-1' && x.pharmacy_id === PID);
  m.permissions = ['pos_sales', 'cash_reports', 'financial_reports'];
  const seed = JSON.parse(fs.readFileSync(require.resolve('../remote/fixtures/pos-demo.json'), 'utf8'));
  seed.wholesale_customers = [
    { id: 'c-w', pharmacy_id: PID, name: 'Kariakoo Chemists', phone: '0700000011', customer_type: 'pharmacy', outstanding: 0, buyer_pharmacy_image_url: null },
    { id: 'c-r', pharmacy_id: PID, name: 'Mama Zuhura Duka', phone: '0765000888', customer_type: 'retail', outstanding: 0 },
    { id: 'c-t', pharmacy_id: PID, name: 'Tumaini Clinic', phone: '0754222333', customer_type: 'clinic', outstanding: 0 },
  ];
  const sale = (id, day, time, method, total, extra) => ({ id, pharmacy_id: PID, invoice_number: 'POS-' + id, sold_at: at(day, time),
    payment_method: method, total, subtotal: total, discount_amount: 0, items: [{ medicine_name: 'Panadol 500mg', quantity: 1, unit_price: total, discount_percent: 0 }],
    cash_received: null, change_given: null, cost: null, customer_name: null, ...extra });
  seed.sales = [
    sale('S1', '02', '10:00', 'cash', 9500, { customer_name: 'Neema Kileo', customer_phone: '0711000001', cost: 6000, subtotal: 10000, discount_amount: 500,
      items: [{ medicine_name: 'Panadol 500mg', quantity: 2, unit_price: 2500, discount_percent: 0 }, { medicine_name: 'Amoxil 250mg', quantity: 1, unit_price: 5000, discount_percent: 10 }],
      cash_received: 10000, change_given: 500 }),
    // A photo the service no longer has.
    sale('S2', '04', '15:30', 'mobile_money', 4000, { customer_profile_image_url: 'http://127.0.0.1:8003/api/v1/media/demo/gone.png' }),
    sale('S3', '05', '11:00', 'retail_credit', 3000, { customer_name: HOSTILE }),
    // 22:30 UTC on the 9th: the 10th here.
    { ...sale('S4', '09', '12:00', 'cash', 2000, { cost: 1500, cash_received: 2000, change_given: 0 }), sold_at: '2026-03-09T22:30:00Z' },
  ];
  base.pos = seed;
  base.orders = [
    { id: 'a1000000-0000', pharmacy_id: PID, status: 'delivered', payment_method: 'cash_pay', total: 12000, cost: 8000, created_at: at('03', '09:00'),
      customer_name: 'Juma Hassan', customer_phone: '0755000002', items: [{ medicine_name: 'Zinc 20mg', quantity: 4, unit_price: 3000 }], subtotal: 12000 },
    { id: 'b2000000-0000', pharmacy_id: PID, status: 'payment_submitted', payment_method: 'mobile_money', total: 7000, created_at: at('06', '08:00'),
      customer_name: 'Said Temba', payments: [{ status: 'submitted', channel: 'mpesa', submitted_at: at('06', '08:30') }] },
    { id: 'c3000000-0000', pharmacy_id: PID, status: 'cancelled', payment_method: 'mobile_money', total: 5000, created_at: at('07', '08:00'),
      customer_name: 'Upendo Swai', payments: [{ status: 'confirmed', channel: 'tigopesa', submitted_at: at('07', '09:00') }] },
    { id: 'd4000000-0000', pharmacy_id: PID, status: 'payment_rejected', payment_method: 'mobile_money', total: 6500, created_at: at('08', '08:00'),
      customer_name: 'Baraka Mrisho', payments: [{ status: 'rejected', channel: 'airtelmoney', submitted_at: at('08', '10:00') }] },
    { id: 'e5000000-0000', pharmacy_id: PID, status: 'delivered', payment_method: 'cash_pay', total: 9500, created_at: at('02', '10:05'),
      customer_name: 'Neema Kileo', pos_sale_id: 'S1' },
    { id: 'f6000000-0000', pharmacy_id: PID, status: 'delivered', order_type: 'wholesale', payment_method: 'mobile_money', total: 80000, created_at: at('04', '09:00'),
      customer_name: 'Salma Omari', payments: [{ status: 'confirmed', channel: 'halopesa', submitted_at: at('04', '09:30') }] },
  ];
  const inv = (id, number, day, customer, amount, status, payments, extra) => ({ id, pharmacy_id: PID, invoice_number: number, issued_at: at(day, '12:00'),
    customer_id: customer, amount, status, amount_paid: payments.reduce((s, p) => s + (p.amount || 0), 0), payments, order_id: null, ...extra });
  base.dashboard = {
    reviews: [],
    pos_sales: [],
    invoices: [
      inv('i1', 'INV-0001', '05', 'c-w', 100000, 'partial', [{ method: 'Bank Transfer', amount: 40000, paid_at: at('06', '12:00') }]),
      inv('i2', 'INV-0002', '06', 'c-r', 20000, 'unpaid', [{ method: 'credit', amount: 0, paid_at: at('06', '12:00') }]),
      inv('i3', 'INV-0003', '07', 'c-t', 30000, 'cancelled', []),
      inv('i4', 'INV-0004', '04', 'c-w', 80000, 'paid', [{ method: 'cash', amount: 80000, paid_at: at('04', '12:00') }], { order_id: 'f6000000-0000' }),
    ],
  };
  return base;
}

async function openTransactions(rig, { user = 'u-owner-1', viewport, shell = false } = {}) {
  const { context, page } = await rig.open({ viewport, shell, timezoneId: TZ, signedIn: { user, pharmacyId: PID } });
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.addInitScript(recordErrorToasts);
  await page.goto(rig.url('transactions.html'));
  await page.waitForSelector('#txList[data-loaded]');
  return { context, page };
}

// The pharmacy is read beside the four lists, answered in any order: a report
// printed or a receipt made before its answer names no pharmacy. Its answer
// is the documents' letterhead, and the receipt's shop with it.
const letterheadRead = (page) => page.waitForFunction(() => window.PellorDoc.html({}).includes('UHURU PHARMACY'));

// Every error toast the page shows, by its words: a toast hides after a few
// seconds, sooner than a busy machine's next look may come, and the shared
// record keeps only the words, not that the toast was an error.
function recordErrorToasts() {
  window.__errorToasts = [];
  let last = null;
  new MutationObserver(() => {
    const span = document.querySelector('#toast.show.error span');
    if (!span || span === last) return;
    last = span;
    window.__errorToasts.push(span.textContent);
  }).observe(document, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ['class'] });
}
// The words of the first error toast this document showed that match.
async function errorToast(page, rx) {
  const handle = await page.waitForFunction((r) => (window.__errorToasts || []).find((t) => new RegExp(r.source, r.flags).test(t)),
    { source: rx.source, flags: rx.flags });
  return handle.jsonValue();
}

// The references listed, top to bottom.
const refs = (page) => page.$$eval('#txList .tx-ref', (els) => els.map((e) => e.textContent));

// Opens the calendar of a date button and picks the day, stepping months as needed.
async function pickDate(page, button, ymd) {
  await page.click(button);
  const [y, m] = ymd.split('-').map(Number);
  for (let i = 0; i < 48; i++) {
    const title = await page.textContent('.pk-cal .pk-cal-title');
    const [name, year] = title.trim().split(' ');
    const shown = new Date(`${name} 1, ${year}`);
    const diff = (y - shown.getFullYear()) * 12 + (m - 1 - shown.getMonth());
    if (diff === 0) break;
    await page.click(`.pk-cal .pk-cal-nav[data-step="${diff > 0 ? 1 : -1}"]`);
  }
  await page.click(`.pk-cal .pk-cal-day[data-date="${ymd}"]`);
}

// Catches what the page hands the printer, the PDF maker, the share sheet and new windows.
async function stubOutlets(page, { share = true } = {}) {
  await page.waitForFunction(() => typeof window.html2pdf === 'function');
  await page.evaluate((withShare) => {
    window.__printed = [];
    window.__receipts = [];
    window.__opened = [];
    window.__pdf = [];
    window.__shared = [];
    window.PellorDoc.print = (m) => { window.__printed.push(JSON.parse(JSON.stringify(m))); };
    window.PellorReceipt.print = (p) => { window.__receipts.push(JSON.parse(JSON.stringify(p))); };
    window.open = (u) => { window.__opened.push(String(u)); return null; };
    window.html2pdf = () => {
      const chain = { set(o) { window.__pdf.push(o); return chain; }, from() { return chain; }, save() { return Promise.resolve(); } };
      return chain;
    };
    Object.defineProperty(navigator, 'share', { configurable: true, value: withShare ? async (d) => { window.__shared.push(d); } : undefined });
  }, share);
}

module.exports = { transactionsFixture, openTransactions, letterheadRead, errorToast, refs, pickDate, stubOutlets, toast, PID, HOSTILE, TZ };
