'use strict';
// What the counter's page tests share: a small shop of their own, and the
// few steps a cashier takes (find, add, pay) done the way a cashier does.
const fs = require('node:fs');
const { DEMO_FIXTURE } = require('../remote/server');
const { toast } = require('./support/toasts');

function med(id, brand, price, batches, extra = {}) {
  return {
    id: 'med-' + id, pharmacy_id: 'ph-uhuru', brand_name: brand, generic_name: extra.generic || brand + 'ine', strength: '10 mg',
    dosage_form: 'tablet', category: extra.category || 'medicine', description: extra.description || '', images: extra.images || [],
    packages: price === null ? [] : [{ id: 'pk-' + id, pack_size: 1, retail_price: price, is_active: true, available_retail: true }],
    _batches: batches,
  };
}

// Prices chosen so the arithmetic is easy to follow by hand.
const SHOP = [
  med('alpha', 'Alphacet', 1000, [[50, '2027-06-30']], { description: 'Fever and pain' }),
  med('beta', 'Betadol', 500, [[12, '2027-01-31']]),
  med('gamma', 'Gammazole', 333, [[100, '2027-03-31']], { category: 'vitamins_supplements' }),
  med('noprice', 'Nopricea', null, [[30, '2027-03-31']]),
  med('empty', 'Emptyx', 700, [[0, '2027-03-31']]),
  med('sixteen', 'Sixteena', 200, [[16, '2027-03-31']]),
  med('one', 'Onelast', 250, [[1, '2027-03-31']]),
  med('twin', 'Twinbatch', 400, [[3, '2026-12-31'], [20, '2027-12-31']]),
];

function posFixture() {
  const base = JSON.parse(fs.readFileSync(DEMO_FIXTURE, 'utf8'));
  const medicines = [];
  const batches = [];
  for (const m of SHOP) {
    const { _batches, ...rest } = m;
    medicines.push(rest);
    _batches.forEach(([q, e], i) => batches.push({ id: `inv-${m.id.slice(4)}-${i + 1}`, medicine_id: m.id, quantity: q, expiry_date: e,
      is_active: true, is_visible_online: true }));
  }
  base.pos = {
    medicines, batches, sales: [], notes: [],
    customers: [{ id: 'pc-halima', pharmacy_id: 'ph-uhuru', name: 'Halima Nyerere', phone: '0712345678', type: 'registered' }],
    wholesale_customers: [
      { id: 'whc-open', pharmacy_id: 'ph-uhuru', name: 'Mama Neema Shop', phone: '0765111222', customer_type: 'retail', credit_limit: 200000, outstanding: 50000, is_suspended: false },
      { id: 'whc-tight', pharmacy_id: 'ph-uhuru', name: 'Baraka Kiosk', phone: '0688333444', customer_type: 'retail', credit_limit: 2000, outstanding: 1500, is_suspended: false },
      { id: 'whc-susp', pharmacy_id: 'ph-uhuru', name: 'Upendo Stores', phone: '0777555666', customer_type: 'retail', credit_limit: 100000, outstanding: 0, is_suspended: true },
      { id: 'whc-whole', pharmacy_id: 'ph-uhuru', name: 'Mwanza Distributors', phone: '0744000222', customer_type: 'wholesale', credit_limit: 5000000, outstanding: 0, is_suspended: false },
    ],
  };
  return base;
}

// The page signed in as the owner of the first pharmacy, motion reduced
// unless asked for, the product list drawn.
async function openPos(rig, { shell = false, motion = false, viewport, user = 'u-owner-1', waitList = true } = {}) {
  const { context, page } = await rig.open({ shell, viewport, signedIn: { user, pharmacyId: 'ph-uhuru' } });
  if (!motion) await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.goto(rig.url('pos.html'));
  if (waitList) await page.waitForSelector('#posProducts .pos-row, #posProducts .pos-card');
  return { context, page };
}

async function search(page, term) {
  await page.fill('#posSearch', term);
  await page.waitForFunction((t) => {
    const rows = document.querySelectorAll('#posProducts .pos-row .pos-name');
    const empty = document.querySelector('#posProducts .pos-empty');
    return (rows.length && [...rows].every((r) => r.textContent.toLowerCase().includes(t.toLowerCase()) ||
      r.closest('.pos-row').textContent.toLowerCase().includes(t.toLowerCase()))) || !!empty;
  }, term);
}

// Taps a product row by name, sets the quantity field and presses Add; done
// once the cart is drawn with the added line marked. With motion the cart is
// written only when the thrown copy lands, after the dialog has closed.
async function addItem(page, name, qty) {
  await page.locator('#posProducts .pos-row', { hasText: name }).first().click();
  await page.waitForSelector('#qtyDialog.open');
  if (qty !== undefined) await page.fill('#qtyInput', String(qty));
  await page.evaluate(() => { for (const n of document.querySelectorAll('#cartList .pos-line')) n.__drawnBefore = true; });
  await page.click('#qtyAdd');
  await page.waitForFunction(() => !document.querySelector('#qtyDialog.open'));
  await page.waitForFunction(() => { const l = document.querySelector('#cartList .pos-line.landed'); return !!l && !l.__drawnBefore; });
}

async function lineDiscount(page, name, value) {
  await page.locator('#cartList .pos-line', { hasText: name }).locator('[data-act="disc"]').click();
  await page.fill('.pos-disc input', String(value));
  await page.click('.pos-disc button');
}

async function totals(page) {
  return page.evaluate(() => ({
    subtotal: document.getElementById('sumSubtotal').textContent,
    discount: document.getElementById('sumDiscountRow').hidden ? null : document.getElementById('sumDiscount').textContent,
    total: document.getElementById('sumTotal').textContent,
    lines: [...document.querySelectorAll('#cartList .pos-line')].map((l) => ({
      name: l.querySelector('.pos-line-name').textContent,
      qty: Number(l.querySelector('.pos-qty').textContent),
      total: l.querySelector('.pos-line-total span:last-child').textContent,
      badge: l.querySelector('.pos-badge') ? l.querySelector('.pos-badge').textContent : null,
    })),
    count: document.getElementById('cartCount').textContent,
  }));
}

async function toPayment(page, method = 'cash') {
  await page.click('#processBtn');
  await page.waitForSelector('#payView:not([hidden])');
  await page.click(`#paySeg [data-method="${method}"]`);
}

module.exports = { posFixture, openPos, search, addItem, lineDiscount, totals, toast, toPayment, SHOP };
