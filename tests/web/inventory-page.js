'use strict';
// What the stock pages' tests share: a small shop with a medicine in every
// state (dates counted from today), and the few steps of opening the pages.
const fs = require('node:fs');
const { DEMO_FIXTURE } = require('../remote/server');
const { toast } = require('./pos-page');

const DAY = 86400000;
function inDays(n) {
  const d = new Date(Date.now() + n * DAY);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

function pack(id, fields) {
  return { id, pack_name: null, pack_size: 1, retail_price: null, wholesale_price: null, is_active: true, available_retail: false,
    available_wholesale: false, wholesale_min_qty: null, discount_percent: null, available_online: true, online_pack_name: null,
    online_pack_size: null, online_price: null, online_min_qty: null, online_discount_percent: null, ...fields };
}

function med(id, generic, brand, extra = {}) {
  return {
    id: 'med-' + id, pharmacy_id: 'ph-uhuru', generic_name: generic, brand_name: brand, strength: extra.strength || null,
    dosage_form: extra.dosage_form || 'Tablet', category: extra.category || 'medicine', subcategory: extra.subcategory || null,
    volume: null, description: extra.description || null, is_prescription: !!extra.is_prescription, is_controlled: !!extra.is_controlled,
    is_tmda_verified: !!extra.is_tmda_verified, tmda_registration_number: extra.tmda_registration_number || null,
    company: extra.company || null, rating_average: extra.rating_average || null, rating_count: extra.rating_count || 0,
    images: extra.images || [], locked_fields: extra.locked_fields || [], packages: extra.packages || [],
  };
}

function batch(id, medId, quantity, expiryInDays, extra = {}) {
  return { id, medicine_id: 'med-' + medId, quantity, expiry_date: expiryInDays === null ? null : inDays(expiryInDays),
    batch_number: extra.batch_number || 'B-' + id, buying_price: extra.buying_price === undefined ? 100 : extra.buying_price,
    discount_percent: extra.discount_percent === undefined ? null : extra.discount_percent, supplier_name: extra.supplier_name || null,
    storage_location: extra.storage_location || null, min_threshold: extra.min_threshold === undefined ? 10 : extra.min_threshold,
    is_active: true, is_visible_online: extra.is_visible_online !== false, date_added: extra.date_added || '2026-01-0' + (extra.n || 1) + 'T08:00:00Z',
    ...(extra.purchases ? { purchases: extra.purchases } : {}) };
}

// One medicine per state the pages tell apart.
function stockFixture() {
  const base = JSON.parse(fs.readFileSync(DEMO_FIXTURE, 'utf8'));
  const medicines = [
    med('alpha', 'Alphacetamol', 'Alfa', { strength: '500 mg', is_tmda_verified: true, tmda_registration_number: 'TAN 1',
      company: { id: 'co-a', name: 'Acme Labs', logo_url: null }, rating_average: 4.4, rating_count: 3, description: 'For pain.',
      packages: [pack('pk-alpha-strip', { pack_name: 'Strip', pack_size: 10, retail_price: 3500, available_retail: true }),
        pack('pk-alpha-box', { pack_name: 'Box', pack_size: 100, wholesale_price: 30000, available_wholesale: true, wholesale_min_qty: 2 })] }),
    med('beta', 'Betamine', 'Beta', { dosage_form: 'Syrup', category: 'vitamins_supplements',
      packages: [pack('pk-beta', { pack_name: 'Bottle', retail_price: 2000, available_retail: true })] }),
    med('gamma', 'Gammasol', null, { dosage_form: 'Capsule', packages: [pack('pk-gamma', { retail_price: 900, available_retail: true })] }),
    med('delta', 'Deltazine', 'Delta', { strength: '10 mg', is_controlled: true, is_prescription: true,
      packages: [pack('pk-delta', { pack_name: 'Tablet', retail_price: 100, available_retail: true })] }),
    med('eps', 'Epsilon gauze', 'Epsi', { dosage_form: 'Gauze pad', category: 'medical_device',
      packages: [pack('pk-eps', { pack_name: 'Carton', pack_size: 50, wholesale_price: 9000 })] }),
    med('quote', 'Cough "Extra" Mix', '=2+3', { dosage_form: 'Syrup', packages: [pack('pk-quote', { retail_price: 1500, available_retail: true })] }),
  ];
  const batches = [
    batch('inv-alpha-1', 'alpha', 100, 400, { buying_price: 250, supplier_name: 'Medisel', storage_location: 'Onsite', min_threshold: 20,
      purchases: [{ received_date: '2026-02-01T08:00:00Z', quantity: 100, grn_number: 'GRN-7', unit_cost: 250 }] }),
    batch('inv-alpha-2', 'alpha', 20, 500, { buying_price: 260, discount_percent: 5, n: 2 }),
    batch('inv-beta-1', 'beta', 5, 300),
    batch('inv-gamma-1', 'gamma', 0, 30),
    batch('inv-delta-1', 'delta', 50, -5),
    batch('inv-eps-1', 'eps', 40, null),
    batch('inv-quote-1', 'quote', 12, 200),
  ];
  base.pos = {
    medicines, batches, sales: [], notes: [], customers: [], wholesale_customers: [],
    suppliers: [{ id: 'sup-1', pharmacy_id: 'ph-uhuru', name: 'Medisel', is_active: true }, { id: 'sup-2', pharmacy_id: 'ph-uhuru', name: 'Pharmaken', is_active: true },
      { id: 'sup-3', pharmacy_id: 'ph-uhuru', name: 'Closed Co', is_active: false }],
    companies: [{ id: 'co-a', name: 'Acme Labs', country: 'Kenya', logo_url: null }, { id: 'co-b', name: 'bongo pharma', country: null, logo_url: null },
      { id: 'co-c', name: 'Cipla', country: 'India', logo_url: null }],
    medicine_requests: [], label_requests: [], verification_requests: [], inventory_logs: [], price_history: [],
  };
  return base;
}

async function openInventory(rig, { shell = false, user = 'u-owner-1', viewport, wait = true } = {}) {
  const { context, page } = await rig.open({ shell, viewport, signedIn: { user, pharmacyId: 'ph-uhuru' } });
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.goto(rig.url('inventory.html'));
  if (wait) await page.waitForSelector('#invBody tr.inv-row');
  return { context, page };
}

async function openDetail(page, name) {
  await page.locator('#invBody tr.inv-row', { hasText: name }).first().click();
  await page.waitForFunction(() => !/Loading/.test(document.getElementById('detailBody').textContent));
}

module.exports = { stockFixture, openInventory, openDetail, toast, inDays, pack, med, batch };
