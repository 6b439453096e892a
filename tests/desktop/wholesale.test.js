'use strict';
// Wholesale on the real program: with the service gone, a customer with a
// previous balance, an invoice for that customer and a void are made; the
// program is quit and started again still offline; when the service
// returns each write reaches it once, the invoice naming the real customer.
const test = require('node:test');
const assert = require('node:assert/strict');
const { By } = require('selenium-webdriver');
const { startDesktop, makeHome, waitFor, inPage, signIn } = require('./support/rig');
const { startRemote } = require('../remote/server');
const { wholesaleFixture } = require('../web/wholesale-page');

const PAGE = 'pellor://localhost/';
const P = '/pharmacies/ph-uhuru/wholesale';

function fixture() {
  const f = wholesaleFixture();
  const now = Date.now();
  const inv = f.dashboard.invoices.find((i) => i.invoice_number === 'INV-0101');
  inv.issued_at = new Date(now - 3600000).toISOString();
  inv.due_at = new Date(now + 14 * 86400000).toISOString().slice(0, 10);
  return f;
}

async function openHub(driver) {
  await driver.get(PAGE + 'wholesale.html');
  await waitFor(async () => (await driver.findElements(By.css('#tabBody tbody tr'))).length > 0, { what: 'the customers' });
  await toastText(driver);
  // The rows are dated an hour back: "This week" lists them on either side of midnight, where "Today" would not.
  await click(driver, '#filterBtn');
  await click(driver, '#filterMenu [data-mode="week"]');
}
const click = (driver, css) => driver.executeScript('document.querySelector(arguments[0]).click()', css);
// Every toast of the page load, caught as it is written.
const TOAST_LOG = `if (!window.__toasts) {
  window.__toasts = [];
  new MutationObserver(function () {
    var t = document.querySelector('#toast span');
    if (t && window.__toasts[window.__toasts.length - 1] !== t.textContent) window.__toasts.push(t.textContent);
  }).observe(document.body, { childList: true, subtree: true, characterData: true });
}`;
const toastText = (driver) => driver.executeScript(TOAST_LOG + '; return window.__toasts.join(" | ")');
async function type(driver, css, value) {
  const el = await driver.findElement(By.css(css));
  await el.clear();
  await el.sendKeys(value);
}
async function waitToast(driver, text) {
  let last = null;
  await waitFor(async () => (last = await toastText(driver)).split(' | ').includes(text), { what: 'the toast ' + text }).catch((e) => {
    throw new Error(e.message + ' (showing: ' + last + ')');
  });
}

test('a wholesale day offline: customer, previous balance, invoice and void survive a restart and reach the service once each', { timeout: 240000 }, async (t) => {
  const remote = await startRemote({ port: 0, fixture: fixture() });
  t.after(() => remote.close());
  const home = makeHome('wholesale');
  const env = { PELLOR_DEV_API_BASE: remote.base };

  let desktop = await startDesktop({ home, env });
  t.after(() => desktop.stop());
  let { driver } = desktop;
  await signIn(driver, { next: 'wholesale.html', pharmacyId: 'ph-uhuru' });
  await openHub(driver);

  await remote.down();
  const seenBefore = remote.requests.length;
  // A customer with a previous balance.
  await click(driver, '#addCustomerBtn');
  await click(driver, '#acTabManual');
  await type(driver, '#acName', 'Desktop Clinic');
  await type(driver, '#acPhone', '0700555666');
  await type(driver, '#acOpeningBalance', '30000');
  await click(driver, '#acSubmit');
  await waitToast(driver, 'Desktop Clinic added with a TZS 30,000 previous balance on the credit ledger');

  // An invoice for it.
  await click(driver, '#primaryBtn');
  await click(driver, '#invCustSearch');
  await driver.executeScript("document.getElementById('invCustSearch').dispatchEvent(new Event('focus'))");
  await waitFor(() => driver.executeScript("return [...document.querySelectorAll('#invCustResults .ws-result')].some(b => b.textContent.includes('Desktop Clinic'))"),
    { what: 'the new customer in the picker' });
  await driver.executeScript("[...document.querySelectorAll('#invCustResults .ws-result')].find(b => b.textContent.includes('Desktop Clinic')).click()");
  await click(driver, '#invLines .wh-item-btn');
  await type(driver, '.pis-menu input', 'pana');
  await waitFor(async () => (await driver.findElements(By.css('.pis-row'))).length > 0, { what: 'the stock item' });
  await click(driver, '.pis-row');
  await click(driver, '#invSubmitBtn');
  await waitToast(driver, 'Invoice for Desktop Clinic saved offline \u2014 will get its invoice number and sync automatically once you\'re back online.');

  // A void.
  await click(driver, '[data-tab="invoices"]');
  await driver.executeScript('window.confirm = function () { return true; }');
  await driver.executeScript("[...document.querySelectorAll('#tabBody tr')].find(r => r.textContent.includes('INV-0101')).querySelector('.ws-dots').click()");
  await driver.executeScript("[...document.querySelectorAll('.ws-menu button')].find(b => b.textContent === 'Delete invoice').click()");
  await waitToast(driver, 'INV-0101 deleted');
  assert.equal(remote.requests.slice(seenBefore).filter((r) => r.method !== 'GET').length, 0, 'nothing reached the service');

  // Quit and start again, still offline.
  await desktop.stop();
  desktop = await startDesktop({ home, env });
  driver = desktop.driver;
  await openHub(driver);
  const kinds = await inPage(driver, () => PellorQueue.list().then((l) => l.filter((r) => r.status === 'pending').map((r) => r.entityKind)));
  assert.deepEqual(kinds.ok.sort(), ['wholesale', 'wholesale_customer', 'wholesale_invoice', 'wholesale_invoice'].sort());
  const listed = await driver.executeScript("return [...document.querySelectorAll('#tabBody tbody tr')].map(r => r.textContent)");
  assert.ok(listed.some((r) => r.includes('Desktop Clinic')), 'the queued customer shows from the mirror');
  await click(driver, '[data-tab="invoices"]');
  const invoices = await driver.executeScript("return [...document.querySelectorAll('#tabBody tbody tr')].map(r => r.textContent)");
  assert.ok(!invoices.some((r) => r.includes('INV-0101')), 'the void holds after the restart');
  assert.ok(invoices.some((r) => r.includes('Pending sync') && r.includes('Desktop Clinic')));

  // The service returns.
  await remote.up();
  const made = () => remote.state.pos.wholesale_customers.filter((c) => c.name === 'Desktop Clinic');
  await waitFor(async () => {
    await inPage(driver, () => PellorQueue.flush());
    const inv = remote.state.dashboard.invoices;
    return made().length === 1 && inv.length === 7 && inv.find((i) => i.invoice_number === 'INV-0101').status === 'cancelled' &&
      remote.state.wholesale.ledger.length === 1;
  }, { what: 'the queued wholesale writes sent', interval: 500 });
  const real = made()[0];
  assert.equal(remote.requestsTo('POST', P + '/customers').length, 1);
  assert.equal(remote.requestsTo('POST', `${P}/customers/${real.id}/opening-balance`).length, 1);
  assert.equal(remote.requestsTo('POST', P + '/invoices').length, 1);
  assert.equal(remote.state.dashboard.invoices.at(-1).customer_id, real.id, 'the invoice names the real customer');
  assert.equal(real.outstanding, 30000 + remote.state.dashboard.invoices.at(-1).amount);
});
