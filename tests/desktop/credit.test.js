'use strict';
// Credit on the real program: with the service gone, one account is
// suspended and another's balance paid; the program is quit and started
// again still offline, both still shown; when the service returns each
// reaches it once, and the counter's credit sale to the suspended account
// is refused with the service's own words.
const test = require('node:test');
const assert = require('node:assert/strict');
const { By } = require('selenium-webdriver');
const { startDesktop, makeHome, waitFor, inPage, signIn } = require('./support/rig');
const { startRemote } = require('../remote/server');

const PAGE = 'pellor://localhost/';
const P = '/pharmacies/ph-uhuru/wholesale';
const NEEMA = 'whc-mama-neema';
const BARAKA = 'whc-baraka';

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
const rows = (driver) => driver.executeScript("return [...document.querySelectorAll('#tableBody tbody tr')].map(r => r.innerText.replace(/\\s+/g, ' ').trim())");
const rowOf = async (driver, name) => (await rows(driver)).find((r) => r.includes(name)) || '';

async function openCredit(driver) {
  await driver.get(PAGE + 'credit.html');
  await waitFor(async () => (await rows(driver)).some((r) => r.includes('Mama Neema Shop')), { what: 'the credit accounts' });
  await toastText(driver);
}
async function rowMenu(driver, name, label) {
  await driver.executeScript("[...document.querySelectorAll('#tableBody tr')].find(r => r.textContent.includes(arguments[0])).querySelector('.ws-dots').click()", name);
  await driver.executeScript("[...document.querySelectorAll('.ws-menu button')].find(b => b.textContent === arguments[0]).click()", label);
}

test('credit offline: a suspension and a payment survive a restart, reach the service once, and the counter then refuses the suspended account', { timeout: 240000 }, async (t) => {
  const remote = await startRemote({ port: 0 });
  t.after(() => remote.close());
  const home = makeHome('credit');
  const env = { PELLOR_DEV_API_BASE: remote.base };

  let desktop = await startDesktop({ home, env });
  t.after(() => desktop.stop());
  let { driver } = desktop;
  await signIn(driver, { next: 'credit.html', pharmacyId: 'ph-uhuru' });
  await openCredit(driver);

  await remote.down();
  const seenBefore = remote.requests.length;
  await rowMenu(driver, 'Mama Neema Shop', 'Suspend');
  await waitFor(() => driver.executeScript("return !document.getElementById('suspendDialog').hidden"), { what: 'the suspend dialog' });
  await click(driver, '#susSubmit');
  await waitToast(driver, 'Mama Neema Shop\'s account has been suspended');

  await rowMenu(driver, 'Baraka Kiosk', 'Record payment');
  await waitFor(() => driver.executeScript("return document.getElementById('payAmount').value === '18000'"), { what: 'the balance as the amount' });
  await click(driver, '#paySubmit');
  await waitToast(driver, 'Payment of TZS 18,000 recorded for Baraka Kiosk');
  assert.match(await rowOf(driver, 'Baraka Kiosk'), /TZS 0 \/ TZS 20,000/);
  assert.equal(remote.requests.slice(seenBefore).filter((r) => r.method !== 'GET').length, 0, 'nothing reached the service');

  // Quit and start again, still offline: both still shown.
  await desktop.stop();
  desktop = await startDesktop({ home, env });
  driver = desktop.driver;
  await openCredit(driver);
  const kinds = await inPage(driver, () => PellorQueue.list().then((l) => l.filter((r) => r.status === 'pending').map((r) => r.entityKind)));
  assert.deepEqual(kinds.ok.sort(), ['wholesale_account_payment', 'wholesale_customer', 'wholesale_customer_note'].sort());
  assert.match(await rowOf(driver, 'Mama Neema Shop'), /Suspended$/);
  assert.match(await rowOf(driver, 'Baraka Kiosk'), /TZS 0 \/ TZS 20,000/);

  // The service returns.
  await remote.up();
  const account = (id) => remote.state.pos.wholesale_customers.find((c) => c.id === id);
  await waitFor(async () => {
    await inPage(driver, () => PellorQueue.flush());
    return account(NEEMA).is_suspended === true && account(BARAKA).outstanding === 0 &&
      remote.requestsTo('POST', `${P}/customers/${NEEMA}/notes`).length === 1;
  }, { what: 'the queued credit writes sent', interval: 500 });
  assert.equal(remote.requestsTo('POST', `${P}/customers/${NEEMA}/suspend`).length, 1);
  assert.equal(remote.requestsTo('POST', `${P}/customers/${BARAKA}/payments`).length, 1);
  assert.deepEqual(remote.requestsTo('POST', `${P}/customers/${BARAKA}/payments`)[0].body, { amount: 18000, method: 'Cash', notes: null, auto_allocate: true });
  assert.equal(remote.state.wholesale.notes.filter((n) => n.customer_id === NEEMA).length, 1);

  // The counter bills the suspended account; the service says no.
  await driver.get(PAGE + 'pos.html');
  await waitFor(async () => (await driver.findElements(By.css('#posProducts .pos-row'))).length > 0, { what: 'the product list' });
  await toastText(driver);
  await driver.executeScript("[...document.querySelectorAll('#posProducts .pos-row')].find(r => r.textContent.includes('Panadol')).click()");
  await waitFor(async () => (await driver.findElements(By.css('#qtyDialog.open'))).length === 1, { what: 'the quantity dialog' });
  await click(driver, '#qtyAdd');
  await waitFor(async () => (await driver.findElements(By.css('#cartList .pos-line'))).length === 1, { what: 'the cart line' });
  await click(driver, '#processBtn');
  await click(driver, '#paySeg [data-method="retail_credit"]');
  const search = await driver.findElement(By.css('#creditSearch'));
  await search.sendKeys('neema');
  await waitFor(() => driver.executeScript("return [...document.querySelectorAll('#creditResults .pos-result')].some(b => b.textContent.includes('Mama Neema Shop'))"),
    { what: 'the credit customer' });
  await driver.executeScript("[...document.querySelectorAll('#creditResults .pos-result')].find(b => b.textContent.includes('Mama Neema Shop')).click()");
  await waitFor(() => driver.executeScript("return !document.getElementById('chargeBtn').disabled"), { what: 'the charge button' });
  const salesBefore = remote.state.pos.sales.length;
  await click(driver, '#chargeBtn');
  await waitToast(driver, 'This customer\u2019s credit account is suspended');
  assert.equal(remote.state.pos.sales.length, salesBefore, 'no sale was booked');
  assert.equal(remote.requestsTo('POST', '/pharmacies/ph-uhuru/pos/sales').length, 1);
});
