'use strict';
// The wholesale hub in desktop mode (the fake shell) with the service gone:
// lists from the mirror, a customer and its invoice made offline and sent
// as one chain, and a void and a suspension that survive a reload.
process.env.TZ = 'Africa/Dar_es_Salaam';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');
const { wholesaleFixture, openHub, toast, menuItem, sendQueue, billPanadol, MLIMANI } = require('./wholesale-page');

let rig;
before(async () => { rig = await startRig({ fixture: wholesaleFixture() }); });
after(() => rig.close());

const rowTexts = (page) => page.evaluate(() => [...document.querySelectorAll('#tabBody tbody tr')].map((r) => r.innerText.replace(/\s+/g, ' ').trim()));

test('offline: a new customer and its invoice are chained, a void and a suspension stay after a reload, all sent once back', async () => {
  rig.remote.reset();
  const { page } = await openHub(rig, { shell: true });
  await rig.remote.down();
  await page.reload();
  await page.waitForSelector('#tabBody tbody tr');
  assert.equal((await rowTexts(page)).length, 3, 'customers come from the mirror');

  await page.click('#addCustomerBtn');
  await page.click('#acTabManual');
  await page.fill('#acName', 'Offline Clinic');
  await page.fill('#acPhone', '0700111222');
  await page.click('#acSubmit');
  await toast(page, 'Offline Clinic added to your wholesale customers');

  await billPanadol(page, 'Offline Clinic');
  await toast(page, 'Invoice for Offline Clinic saved offline \u2014 will get its invoice number and sync automatically once you\'re back online.');

  await page.click('#filterBtn');
  await page.click('#filterMenu [data-mode="month"]');
  await page.click('[data-tab="invoices"]');
  page.once('dialog', (d) => d.accept());
  await (await menuItem(page, 'INV-0101', 'Delete invoice')).click();
  await toast(page, 'INV-0101 deleted');
  await page.click('[data-tab="customers"]');
  await (await menuItem(page, 'Mlimani Pharmacy', 'Mark inactive')).click();
  await toast(page, 'Mlimani Pharmacy marked inactive');

  await page.reload();
  await page.waitForSelector('#tabBody tbody tr');
  const customers = await rowTexts(page);
  assert.ok(customers.some((r) => /^OC Offline Clinic/.test(r)), 'the queued customer is listed');
  assert.match(customers.find((r) => r.includes('Mlimani')), /Inactive/);
  await page.click('#filterBtn');
  await page.click('#filterMenu [data-mode="month"]');
  await page.click('[data-tab="invoices"]');
  const invoices = await rowTexts(page);
  assert.ok(!invoices.some((r) => r.includes('INV-0101')), 'the voided invoice stays voided');
  assert.ok(invoices.some((r) => /^Pending sync .*Offline Clinic/.test(r)));

  await rig.remote.up();
  const state = rig.remote.state;
  await sendQueue(page, async () => state.dashboard.invoices.length === 7 && state.pos.wholesale_customers.find((c) => c.id === MLIMANI).is_suspended);
  const made = state.pos.wholesale_customers.filter((c) => c.name === 'Offline Clinic');
  assert.equal(made.length, 1);
  const inv = state.dashboard.invoices.at(-1);
  assert.equal(inv.customer_id, made[0].id, 'the invoice names the real customer');
  assert.equal(state.dashboard.invoices.find((i) => i.invoice_number === 'INV-0101').status, 'cancelled');
  assert.equal(rig.remote.requestsTo('POST', '/pharmacies/ph-uhuru/wholesale/invoices').length, 1);
});
