'use strict';
// Wholesale payments on the real program: with the service gone, a payment,
// a proforma conversion and a return are made; the program is quit and
// started again still offline; when the service returns each reaches it once.
const test = require('node:test');
const assert = require('node:assert/strict');
const { By } = require('selenium-webdriver');
const { startDesktop, makeHome, waitFor, inPage, signIn } = require('./support/rig');
const { startRemote } = require('../remote/server');
const { wholesaleFixture, KIBO, MLIMANI } = require('../web/wholesale-page');

const PAGE = 'pellor://localhost/';
const P = '/pharmacies/ph-uhuru/wholesale';
const INV = '1a000000-0000-4000-8000-00000000000b';

// The invoice and the proforma dated an hour ago, inside the week the hub is opened on.
function fixture() {
  const f = wholesaleFixture();
  const now = Date.now();
  const inv = f.dashboard.invoices.find((i) => i.id === INV);
  inv.issued_at = new Date(now - 3600000).toISOString();
  inv.stock_released_at = inv.issued_at;
  inv.due_at = new Date(now + 14 * 86400000).toISOString().slice(0, 10);
  f.wholesale.proformas = [{ id: 'pf-e1', pharmacy_id: 'ph-uhuru', proforma_number: 'PF-0041', customer_id: MLIMANI,
    created_at: new Date(now - 3600000).toISOString(), valid_until: new Date(now + 14 * 86400000).toISOString().slice(0, 10),
    status: 'draft', converted_to_invoice_id: null, items: [{ id: 'pfe1', medicine_name: 'Zincovit 20 mg', quantity: 4, unit_price: 5000 }] }];
  return f;
}

const click = (driver, css) => driver.executeScript('document.querySelector(arguments[0]).click()', css);
const TOAST_LOG = `if (!window.__toasts) {
  window.__toasts = [];
  new MutationObserver(function () {
    var t = document.querySelector('#toast span');
    if (t && window.__toasts[window.__toasts.length - 1] !== t.textContent) window.__toasts.push(t.textContent);
  }).observe(document.body, { childList: true, subtree: true, characterData: true });
}`;
const toastText = (driver) => driver.executeScript(TOAST_LOG + '; return window.__toasts.join(" | ")');
async function waitToast(driver, text) {
  let last = null;
  await waitFor(async () => (last = await toastText(driver)).split(' | ').includes(text), { what: 'the toast ' + text }).catch((e) => {
    throw new Error(e.message + ' (showing: ' + last + ')');
  });
}
async function openHub(driver) {
  await driver.get(PAGE + 'wholesale.html');
  await waitFor(async () => (await driver.findElements(By.css('#tabBody tbody tr'))).length > 0, { what: 'the customers' });
  await toastText(driver);
  // The rows are dated an hour back: "This week" lists them on either side of midnight, where "Today" would not.
  await click(driver, '#filterBtn');
  await click(driver, '#filterMenu [data-mode="week"]');
}
async function rowMenu(driver, rowText, label) {
  await waitFor(() => driver.executeScript("return [...document.querySelectorAll('#tabBody tr')].some(r => r.textContent.includes(arguments[0]))", rowText),
    { what: 'the row ' + rowText });
  await driver.executeScript("[...document.querySelectorAll('#tabBody tr')].find(r => r.textContent.includes(arguments[0])).querySelector('.ws-dots').click()", rowText);
  await driver.executeScript("[...document.querySelectorAll('.ws-menu button')].find(b => b.textContent === arguments[0]).click()", label);
}
const setValue = (driver, id, value) => driver.executeScript(`const s = document.getElementById(arguments[0]); s.value = arguments[1];
  s.dispatchEvent(new Event(s.tagName === 'SELECT' ? 'change' : 'input', { bubbles: true }));`, id, value);

test('a payment, a conversion and a return made offline survive a restart and reach the service once each', { timeout: 240000 }, async (t) => {
  const remote = await startRemote({ port: 0, fixture: fixture() });
  t.after(() => remote.close());
  const home = makeHome('wholesale-pay');
  const env = { PELLOR_DEV_API_BASE: remote.base };

  let desktop = await startDesktop({ home, env });
  t.after(() => desktop.stop());
  let { driver } = desktop;
  await signIn(driver, { next: 'wholesale.html', pharmacyId: 'ph-uhuru' });
  await openHub(driver);
  await click(driver, '[data-tab="invoices"]');
  await click(driver, '[data-tab="proforma"]');

  await remote.down();
  const seenBefore = remote.requests.length;
  await click(driver, '[data-tab="invoices"]');
  await rowMenu(driver, 'INV-0102', 'Record payment');
  await setValue(driver, 'wdPayAmount', '60000');
  await setValue(driver, 'wdPayMethod', 'Cash');
  await click(driver, '#wdPaySubmit');
  await waitToast(driver, 'Payment of TZS 60,000 saved offline \u2014 will sync automatically once you\'re back online.');

  await click(driver, '[data-tab="proforma"]');
  await rowMenu(driver, 'PF-0041', 'Convert to invoice');
  await waitToast(driver, 'PF-0041 converted to Pending sync');

  await click(driver, '[data-tab="invoices"]');
  await rowMenu(driver, 'INV-0102', 'Return items');
  await setValue(driver, 'wdRetReason', 'Two cartons crushed');
  await driver.executeScript("const q = document.querySelector('.wd-ret-qty'); q.value = '2'; q.dispatchEvent(new Event('input', { bubbles: true }));");
  await click(driver, '#wdRetSubmit');
  await waitToast(driver, 'Return recorded against INV-0102');
  assert.equal(remote.requests.slice(seenBefore).filter((r) => r.method !== 'GET').length, 0, 'nothing reached the service');

  // Quit and start again, still offline: the three wait, and the payment still shows.
  await desktop.stop();
  desktop = await startDesktop({ home, env });
  driver = desktop.driver;
  await openHub(driver);
  const kinds = await inPage(driver, () => PellorQueue.list().then((l) => l.filter((r) => r.status === 'pending').map((r) => r.entityKind)));
  assert.deepEqual(kinds.ok.sort(), ['wholesale_invoice', 'wholesale_payment', 'wholesale_proforma']);
  const kibo = await driver.executeScript("return [...document.querySelectorAll('#tabBody tbody tr')].map(r => r.textContent).find(r => r.includes('Kibo'))");
  assert.match(kibo, /TZS 150,000/, 'the outstanding holds the waiting payment and return after the restart');
  await click(driver, '[data-tab="invoices"]');
  await rowMenu(driver, 'INV-0102', 'Return items');
  assert.match(await driver.executeScript("return document.getElementById('wdRetLines').textContent"), /8 of 10 returnable/);
  await click(driver, '#wdRetDialog [data-dlg-close]');

  await remote.up();
  await waitFor(async () => {
    await inPage(driver, () => PellorQueue.flush());
    const inv = remote.state.dashboard.invoices.find((i) => i.id === INV);
    return inv.amount_paid === 110000 && inv.returns.length === 1 && remote.state.wholesale.proformas[0].status === 'converted';
  }, { what: 'the queued writes sent', interval: 500 });
  assert.equal(remote.requestsTo('POST', `${P}/invoices/${INV}/payment`).length, 1);
  assert.equal(remote.requestsTo('POST', `${P}/proforma/pf-e1/convert`).length, 1);
  assert.equal(remote.requestsTo('POST', `${P}/invoices/${INV}/returns`).length, 1);
  const inv = remote.state.dashboard.invoices.find((i) => i.id === INV);
  assert.equal(inv.items[0].quantity_returned, 2);
  // 250,000 less 60,000 paid and 40,000 credited back for the return.
  assert.equal(remote.state.pos.wholesale_customers.find((c) => c.id === KIBO).outstanding, 150000);
  assert.equal(remote.state.pos.wholesale_customers.find((c) => c.id === MLIMANI).outstanding, 50000);
});
