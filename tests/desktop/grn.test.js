'use strict';
// Goods receiving on the real program: signed in online, the service goes
// away, a delivery of an item that had run out is received on the GRN form
// and sold at the counter at once, the program is quit and started again
// still offline, and when the service returns the note is created once,
// checked, verified and posted, the sale follows it, and the counter's
// placeholder batch gives way to the real one.
const test = require('node:test');
const assert = require('node:assert/strict');
const { By } = require('selenium-webdriver');
const { startDesktop, makeHome, waitFor, inPage, signIn, sql, watchToasts, toast } = require('./support/rig');
const { startRemote } = require('../remote/server');

const PAGE = 'pellor://localhost/';
const P = '/pharmacies/ph-uhuru';
const BADGE_KEY = 'pellor-test-grn-badge';

async function type(driver, css, text) {
  const el = await driver.findElement(By.css(css));
  await el.clear();
  await el.sendKeys(text);
}
const mirror = (home) => sql(home.dbFile, "SELECT inventory_id, medicine_id, quantity, price_retail FROM pos_inventory_cache WHERE pharmacy_id = 'ph-uhuru' AND medicine_id = 'med-flagyl' ORDER BY inventory_id");

async function openCreate(driver) {
  await driver.get(PAGE + 'create-grn.html');
  await waitFor(() => driver.executeScript('return !!window.__createGrnReady'), { what: 'the GRN form' });
  await driver.executeAsyncScript('window.__createGrnReady.then(arguments[0])');
}

async function receiveOffline(driver) {
  await driver.executeScript(`var s = document.getElementById('supplier'); s.value = '5e1d0c3a-7b2d-4c11-9a01-3f6d0c1ae001';
    s.dispatchEvent(new Event('change', { bubbles: true }));`);
  await type(driver, '#invoiceRef', 'INV-E2E');
  await driver.executeScript("document.querySelector('#lineBody [data-act=\"item\"]').click()");
  await type(driver, '.pis-menu input', 'flagyl');
  // The catalogue's answer (from the pharmacy's own medicines) may redraw the list meanwhile: click the row shown now.
  await waitFor(async () => (await driver.findElements(By.css('.pis-menu .pis-row'))).length === 1, { what: 'the item found offline' });
  await driver.executeScript("document.querySelector('.pis-menu .pis-row').click()");
  await type(driver, '#lineBody [data-f="batch"]', 'E2E-GRN');
  await type(driver, '#lineBody [data-f="received"]', '30');
  await type(driver, '#lineBody [data-f="cost"]', '100');
  await driver.executeScript("document.querySelector('#lineBody [data-act=\"pricing\"]').click()");
  await type(driver, '#lineBody tr.grn-pricing-row [data-key="sellingPrice"]', '300');
  // The form leaves for the inventory a moment after its toast, sooner than
  // a busy machine's next look: its badge is kept where the leaving keeps it.
  await watchToasts(driver);
  await driver.executeScript(`var badge = document.getElementById('grnBadge');
    new MutationObserver(function () { sessionStorage.setItem('${BADGE_KEY}', badge.textContent); })
      .observe(badge, { subtree: true, childList: true, characterData: true });`);
  await driver.executeScript("document.getElementById('submitBtn').click()");
  await toast(driver, 'GRN saved offline \u2014 1 item(s) will be added to inventory once it syncs');
  assert.equal(await driver.executeScript(`return sessionStorage.getItem('${BADGE_KEY}')`), 'Pending sync');
  // A page opened while that leaving is on its way would be cut off by it.
  await waitFor(() => driver.executeScript("return location.pathname === '/inventory.html' && document.readyState === 'complete'"),
    { what: 'the form gone on to the inventory' });
}

async function sellFlagyl(driver, qty) {
  await driver.get(PAGE + 'pos.html');
  await waitFor(async () => (await driver.findElements(By.css('#posProducts .pos-row'))).length > 0, { what: 'the product list' });
  await type(driver, '#posSearch', 'flagyl');
  await waitFor(async () => {
    const names = await driver.executeScript("return [...document.querySelectorAll('#posProducts .pos-row .pos-name')].map(n => n.textContent)");
    return names.length === 1 && /Flagyl/.test(names[0]);
  }, { what: 'the received item at the counter' });
  // Each pause in the typing may start a search of its own, and a later
  // one's answer draws the list again: the row is found and clicked in one step.
  await driver.executeScript("document.querySelector('#posProducts .pos-row').click()");
  await waitFor(async () => (await driver.findElements(By.css('#qtyDialog.open'))).length === 1, { what: 'the quantity dialog' });
  await type(driver, '#qtyInput', String(qty));
  await driver.findElement(By.css('#qtyAdd')).click();
  await waitFor(async () => (await driver.findElements(By.css('#cartList .pos-line'))).length === 1, { what: 'the cart line' });
  await driver.findElement(By.css('#processBtn')).click();
  await driver.findElement(By.css('#exactPill')).click();
  await driver.findElement(By.css('#chargeBtn')).click();
  await waitFor(async () => (await driver.findElements(By.css('#receiptDialog.open'))).length === 1, { what: 'the receipt' });
}

test('a delivery received offline and sold from survives a restart; the GRN is created once and verified, the placeholder batch replaced', { timeout: 240000 }, async (t) => {
  const remote = await startRemote({ port: 0 });
  t.after(() => remote.close());
  const home = makeHome('grn');
  const env = { PELLOR_DEV_API_BASE: remote.base };

  // ---- online: sign in, the form's lists and the counter mirrored ----
  let desktop = await startDesktop({ home, env });
  t.after(() => desktop.stop());
  let { driver } = desktop;
  await signIn(driver, { next: 'create-grn.html' });
  await openCreate(driver);
  for (const p of ['/inventory/summary', '/inventory', '/suppliers']) {
    await waitFor(async () => (await desktop.invoke('cache_get', { key: 'u-owner-1|' + P + p })).ok, { what: p + ' mirrored' });
  }
  await waitFor(() => mirror(home).length === 1, { what: 'the counter mirror built' });
  assert.equal(mirror(home)[0].quantity, 0, 'Flagyl has run out');

  // ---- the service goes away: receive, then sell from the delivery ----
  await remote.down();
  await receiveOffline(driver);
  await waitFor(() => mirror(home).some((r) => r.inventory_id.startsWith('local-')), { what: 'the placeholder batch at the counter' });
  const placeholder = mirror(home).find((r) => r.inventory_id.startsWith('local-'));
  assert.deepEqual([placeholder.quantity, placeholder.price_retail], [30, 300]);
  await sellFlagyl(driver, 2);
  // The counter lowers its copy as it shows the receipt, without waiting for the store.
  const sold = () => mirror(home).find((r) => r.inventory_id === placeholder.inventory_id).quantity;
  await waitFor(() => sold() !== 30, { what: 'the sale taken off the counter\'s copy' });
  assert.equal(sold(), 28, 'sold from the delivery');

  // ---- quit and start again, still offline ----
  await desktop.stop();
  desktop = await startDesktop({ home, env });
  driver = desktop.driver;
  await openCreate(driver);
  // The draft's own saves wait there too, under the desktop's rule for drafts.
  const waiting = await inPage(driver, () => PellorQueue.list().then((l) => l.map((r) => r.entityKind).filter((k) => k !== 'grn')));
  assert.deepEqual(waiting.ok, ['grn_create', 'grn_check', 'grn_verify', 'grn_post', 'pos_sale']);
  assert.equal(await driver.executeScript("return document.getElementById('restoreBanner').hidden"), true, 'the sent delivery is no draft');

  // ---- the service returns: one note, verified, the sale after it ----
  await remote.up();
  const made = () => remote.state.grn.notes.filter((n) => n.invoice_number === 'INV-E2E');
  await waitFor(async () => {
    await inPage(driver, () => PellorQueue.flush());
    return remote.state.grn && made().length === 1 && made()[0].status === 'posted' && remote.state.pos.sales.length === 1;
  }, { what: 'the queued writes sent', interval: 500 });
  assert.equal(remote.requestsTo('POST', P + '/grn').length, 1, 'the GRN created once');
  const line = made()[0].items[0];
  assert.deepEqual([line.medicine_id, line.quantity_received, line.is_checked], ['med-flagyl', 30, true]);
  assert.equal(remote.state.pos.sales[0].items[0].inventory_id, line.id, 'the sale names the received batch');
  assert.equal(remote.state.pos.batches.find((b) => b.id === line.id).quantity, 28);
  await waitFor(async () => (await inPage(driver, () => PellorQueue.pendingCount())).ok === 0, { what: 'the queue drained' });
  await waitFor(() => !mirror(home).some((r) => r.inventory_id.startsWith('local-')) && mirror(home).some((r) => r.inventory_id === line.id),
    { what: 'the placeholder batch replaced' });
  assert.equal(mirror(home).find((r) => r.inventory_id === line.id).quantity, 28);
});
