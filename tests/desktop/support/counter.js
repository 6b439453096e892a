'use strict';
// The steps people take at the counter of the real program, through
// WebDriver: sign in on the sign-in page, open the point of sale, sell.
const { By } = require('selenium-webdriver');
const { waitFor, inPage, watchToasts, toast } = require('./rig');

const PAGE = 'pellor://localhost/';
const HELD_KEY = 'pellor-test-held-note';

// Signs in with the demo password and waits for the page named by next.
// Answers the line about other users' waiting work, when the sign-in showed it.
async function signIn(driver, phone, next = 'pos.html') {
  await driver.get(PAGE + 'login.html?next=' + next);
  await driver.executeScript("localStorage.setItem('pellor_seen_welcome', '1')");
  await driver.get(PAGE + 'login.html?next=' + next);
  await driver.findElement(By.css('#siPhone')).sendKeys(phone);
  await driver.findElement(By.css('#siPassword')).sendKeys('pellor-demo');
  // The line stays a few seconds before the page moves on, and a busy
  // machine's look can come after that: the page keeps what it showed in
  // this window's session storage, which outlives the sign-in page.
  await driver.executeScript(`sessionStorage.removeItem('${HELD_KEY}');
    new MutationObserver(function () {
      var n = document.querySelector('#siHeld.show');
      if (n && n.textContent) sessionStorage.setItem('${HELD_KEY}', n.textContent);
    }).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });`);
  await driver.findElement(By.css('#siSubmit')).click();
  await waitFor(async () => new URL(await driver.getCurrentUrl()).pathname === '/' + next, { what: next + ' after the sign-in' });
  return driver.executeScript(`var held = sessionStorage.getItem('${HELD_KEY}'); sessionStorage.removeItem('${HELD_KEY}'); return held;`);
}

async function signOut(driver) {
  await driver.executeScript('Pellor.logout()');
  await waitFor(async () => new URL(await driver.getCurrentUrl()).pathname === '/login.html', { what: 'the sign-in page' });
}

// Offline the counter sells from this computer's copy of the batches, which
// it fills from the service just after the list shows: a test that takes
// the service away before that copy is made finds no batch to sell, so the
// counter is open once the copy holds rows.
async function openPos(driver) {
  await driver.get(PAGE + 'pos.html');
  await waitFor(async () => (await driver.executeScript('return document.readyState')) === 'complete', { what: 'pos.html' });
  await waitFor(async () => (await driver.findElements(By.css('#posProducts .pos-row'))).length > 0, { what: 'the product list' });
  await waitFor(async () => {
    const r = await inPage(driver, () => Pellor.ensurePharmacyId().then((pid) => PellorDesktopDB.listPosInventory(pid)));
    return r.ok && r.ok.length > 0;
  }, { what: 'the counter\'s copy of the batches' });
}

const text = (driver, css) => driver.executeScript('return document.querySelector(arguments[0]).textContent', css);

// Search, pick, quantity, exact cash: the sale ready for Confirm & Charge.
async function ready(driver, term, name, qty) {
  const search = await driver.findElement(By.css('#posSearch'));
  await search.clear();
  await search.sendKeys(term);
  await waitFor(async () => {
    const names = await driver.executeScript("return [...document.querySelectorAll('#posProducts .pos-row .pos-name')].map(n => n.textContent)");
    return names.length && names.every((n) => n.toLowerCase().includes(term.toLowerCase()));
  }, { what: 'search results for ' + term });
  // The list may be drawn again meanwhile (the mirror lowered by another
  // computer's sale): find the row and click it in one step.
  await waitFor(() => driver.executeScript(`var row = [...document.querySelectorAll('#posProducts button.pos-row')]
    .find((b) => [...b.querySelectorAll('*')].some((n) => !n.children.length && n.textContent === arguments[0]));
    if (row) row.click(); return !!row;`, name), { what: 'the row of ' + name });
  await waitFor(async () => (await driver.findElements(By.css('#qtyDialog.open'))).length === 1, { what: 'the quantity dialog' });
  const field = await driver.findElement(By.css('#qtyInput'));
  await field.clear();
  await field.sendKeys(String(qty));
  await driver.findElement(By.css('#qtyAdd')).click();
  await waitFor(async () => (await driver.findElements(By.css('#cartList .pos-line'))).length === 1, { what: 'the cart line' });
  await driver.findElement(By.css('#processBtn')).click();
  await driver.findElement(By.css('#exactPill')).click();
}

// Search, pick, quantity, exact cash, charge; answers the toast.
async function sell(driver, term, name, qty) {
  await ready(driver, term, name, qty);
  await watchToasts(driver);
  await driver.findElement(By.css('#chargeBtn')).click();
  await waitFor(async () => (await driver.findElements(By.css('#receiptDialog.open'))).length === 1, { what: 'the receipt' });
  return toast(driver);
}

// Opens the saved receipts, as a cashier does to reprint one, and closes them once listed.
async function savedReceipts(driver) {
  await driver.executeScript("document.getElementById('savedBtn').click()");
  await waitFor(async () => !/Loading/.test(await text(driver, '#savedBody')), { what: 'the saved receipts' });
  const refs = await driver.executeScript("return [...document.querySelectorAll('#savedBody .pos-saved-row .pos-name')].map(n => n.textContent)");
  await driver.executeScript("document.querySelector('#savedDialog [data-close]').click()");
  return refs;
}

module.exports = { PAGE, signIn, signOut, openPos, ready, sell, text, savedReceipts };
