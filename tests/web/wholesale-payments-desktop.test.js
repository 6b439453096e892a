'use strict';
// Wholesale payments, conversions and returns in desktop mode (the fake
// shell) with the service gone: queued with their offline texts, still
// shown after a reload from the mirror, and each sent once when it is back.
process.env.TZ = 'Africa/Dar_es_Salaam';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');
const { wholesaleFixture, openHub, toast, menuItem, sendQueue, KIBO, MLIMANI } = require('./wholesale-page');

const P = 'ph-uhuru';
const W = `/pharmacies/${P}/wholesale`;
const INV_0102 = '1a000000-0000-4000-8000-00000000000b';

function fixture() {
  const f = wholesaleFixture();
  f.wholesale.proformas = [{ id: 'pf-d1', pharmacy_id: P, proforma_number: 'PF-0031', customer_id: MLIMANI, created_at: '2026-03-08T10:00:00Z',
    valid_until: '2026-03-22', status: 'draft', converted_to_invoice_id: null,
    items: [{ id: 'pfd1', medicine_name: 'Zincovit 20 mg', quantity: 4, unit_price: 5000 }] }];
  return f;
}

let rig;
before(async () => { rig = await startRig({ fixture: fixture() }); });
after(() => rig.close());

const rowTexts = (page) => page.evaluate(() => [...document.querySelectorAll('#tabBody tbody tr')].map((r) => r.innerText.replace(/\s+/g, ' ').trim()));
const choose = (page, id, value) => page.evaluate(([i, v]) => {
  const s = document.getElementById(i);
  s.value = v;
  s.dispatchEvent(new Event('change', { bubbles: true }));
}, [id, value]);
async function monthTab(page, name) {
  await page.click('#filterBtn');
  await page.click('#filterMenu [data-mode="month"]');
  await page.click(`[data-tab="${name}"]`);
}

test('offline: a payment says so and shows after a reload, on the invoice and the outstanding; a conversion bills by the proforma; all sent once', async () => {
  rig.remote.reset();
  const { page } = await openHub(rig, { shell: true });
  await monthTab(page, 'proforma');
  await rig.remote.down();
  await page.reload();
  await page.waitForSelector('#tabBody tbody tr');

  await monthTab(page, 'invoices');
  await (await menuItem(page, 'INV-0102', 'Record payment')).click();
  await page.fill('#wdPayAmount', '60000');
  await choose(page, 'wdPayMethod', 'Cash');
  await page.click('#wdPaySubmit');
  await toast(page, 'Payment of TZS 60,000 saved offline \u2014 will sync automatically once you\'re back online.');

  await page.click('[data-tab="proforma"]');
  await (await menuItem(page, 'PF-0031', 'Convert to invoice')).click();
  await toast(page, 'PF-0031 converted to Pending sync');
  await page.click('[data-tab="customers"]');
  const mlimani = (await rowTexts(page)).find((r) => r.includes('Mlimani'));
  assert.match(mlimani, /TZS 50,000 Active/, 'the queued conversion bills the proforma\u2019s own 20,000');

  await page.reload();
  await page.waitForSelector('#tabBody tbody tr');
  const kibo = (await rowTexts(page)).find((r) => r.includes('Kibo'));
  assert.match(kibo, /TZS 190,000 Active/, 'the outstanding shows the waiting payment');
  assert.match((await rowTexts(page)).find((r) => r.includes('Mlimani')), /TZS 50,000 Active/, 'and the waiting conversion');
  await monthTab(page, 'invoices');
  assert.match((await rowTexts(page)).find((r) => r.startsWith('INV-0102')), /TZS 200,000 TZS 90,000 Overdue/, 'what was paid grew by it');
  assert.ok((await rowTexts(page)).some((r) => /^Pending sync .*Mlimani Pharmacy .*TZS 20,000 TZS 20,000 Unpaid/.test(r)), 'the converted invoice waits unnumbered');
  await page.click('[data-tab="proforma"]');
  assert.match((await rowTexts(page)).find((r) => r.startsWith('PF-0031')), /Converted \u2192 Pending sync/);

  await rig.remote.up();
  const state = rig.remote.state;
  await sendQueue(page, async () => rig.remote.requestsTo('POST', `${W}/invoices/${INV_0102}/payment`).length > 0
    && rig.remote.requestsTo('POST', `${W}/proforma/pf-d1/convert`).length > 0);
  await sendQueue(page, async () => (await page.evaluate(() => PellorQueue.list())).every((r) => r.status !== 'pending'));
  const inv = state.dashboard.invoices.find((i) => i.id === INV_0102);
  assert.equal(inv.amount_paid, 110000);
  assert.equal(inv.payments.length, 2);
  assert.equal(state.pos.wholesale_customers.find((c) => c.id === KIBO).outstanding, 190000);
  assert.equal(rig.remote.requestsTo('POST', `${W}/invoices/${INV_0102}/payment`).length, 1);
  assert.equal(rig.remote.requestsTo('POST', `${W}/proforma/pf-d1/convert`).length, 1);
  assert.equal(state.wholesale.proformas[0].status, 'converted');
});

test('offline: an account payment, once sent and allocated, is listed once, on the invoice it went to', async () => {
  rig.remote.reset();
  const { page } = await openHub(rig, { shell: true });
  await rig.remote.down();
  await (await menuItem(page, 'Mlimani Pharmacy', 'Record payment')).click();
  await choose(page, 'wdPayInvoice', '__account__');
  await page.fill('#wdPayAmount', '10000');
  await page.click('#wdPaySubmit');
  await toast(page, 'Payment of TZS 10,000 saved offline \u2014 will sync automatically once you\'re back online.');
  await rig.remote.up();
  await sendQueue(page, async () => (await page.evaluate(() => PellorQueue.list())).every((r) => r.status !== 'pending'));
  assert.equal(rig.remote.requestsTo('POST', `${W}/customers/${MLIMANI}/payments`).length, 1);

  // A void reloads the lists, which show the payment on the oldest open invoice.
  // The double stamps payments with its own clock: a custom filter with no range applied shows every date.
  await page.click('#filterBtn');
  await page.click('#filterMenu [data-mode="custom"]');
  await page.mouse.click(5, 5);
  page.once('dialog', (d) => d.accept());
  await page.click('[data-tab="invoices"]');
  await (await menuItem(page, 'INV-0101', 'Delete invoice')).click();
  await toast(page, 'INV-0101 deleted');
  await page.click('[data-tab="payments"]');
  const rows = (await rowTexts(page)).filter((r) => /Mlimani Pharmacy .*TZS 10,000/.test(r));
  assert.deepEqual(rows.map((r) => /INV-0105/.test(r)), [true], rows.join(' | '));
});
