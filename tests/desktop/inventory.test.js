'use strict';
// The stock room on the real program: signed in online, the service goes
// away, a batch is adjusted from the inventory's detail panel and a delivery
// is added on the add-stock page, the program is quit and started again
// still offline and shows both, and when the service returns each write
// reaches it exactly once.
const test = require('node:test');
const assert = require('node:assert/strict');
const { By } = require('selenium-webdriver');
const { startDesktop, makeHome, waitFor, inPage, signIn, watchToasts, toast } = require('./support/rig');
const { startRemote } = require('../remote/server');

const PAGE = 'pellor://localhost/';
const KEY = 'u-owner-1|/pharmacies/ph-uhuru/inventory';

async function openInventory(driver) {
  await driver.get(PAGE + 'inventory.html');
  await waitFor(async () => (await driver.findElements(By.css('#invBody tr.inv-row'))).length > 0, { what: 'the inventory list' });
}
const qtyOf = (driver, name) => driver.executeScript(`return [...document.querySelectorAll('#invBody tr.inv-row')]
  .filter((r) => r.querySelector('b').textContent === arguments[0]).map((r) => r.cells[2].textContent)[0]`, name);
async function type(driver, css, text) {
  const el = await driver.findElement(By.css(css));
  await el.clear();
  await el.sendKeys(text);
}

test('stock adjusted and added offline survive a restart and reach the service once each', { timeout: 240000 }, async (t) => {
  const remote = await startRemote({ port: 0 });
  t.after(() => remote.close());
  const home = makeHome('stock');
  const env = { PELLOR_DEV_API_BASE: remote.base };

  // ---- online: sign in, open the medicine ----
  let desktop = await startDesktop({ home, env });
  t.after(() => desktop.stop());
  let { driver } = desktop;
  await signIn(driver, { next: 'inventory.html' });
  await openInventory(driver);
  assert.equal(await qtyOf(driver, 'Paracetamol'), '160');
  // The start-up pull mirrors every batch; the adjustment's overlay needs it.
  await waitFor(async () => (await desktop.invoke('cache_get', { key: KEY })).ok, { what: 'the batches mirrored' });

  await driver.executeScript("[...document.querySelectorAll('#invBody tr.inv-row')].find((r) => r.querySelector('b').textContent === 'Paracetamol').click()");
  await waitFor(async () => (await driver.findElements(By.css('#detailBody [data-act="edit"]'))).length === 1, { what: 'the detail panel' });

  // ---- the service goes away: an adjustment, then a delivery ----
  await remote.down();
  await watchToasts(driver);
  await driver.executeScript("document.querySelector('#detailBody [data-act=\"edit\"]').click()");
  await waitFor(async () => (await driver.findElements(By.css('#editDialog.open #efChange'))).length === 1, { what: 'the edit form' });
  await type(driver, '#efChange', '-5');
  await type(driver, '#efReason', 'Broken strip');
  await driver.executeScript("document.getElementById('editSave').click()");
  await toast(driver, 'Saved');
  await waitFor(async () => (await qtyOf(driver, 'Paracetamol')) === '155', { what: 'the lowered stock' });

  await driver.get(PAGE + 'add-stock.html');
  await waitFor(() => driver.executeScript('return !!window.__addStockReady'), { what: 'add stock' });
  await driver.executeAsyncScript('window.__addStockReady.then(arguments[0])');
  await watchToasts(driver);
  await type(driver, '#findInput', 'amox');
  await waitFor(async () => (await driver.findElements(By.css('#findResults .as-result'))).length === 1, { what: 'the search result' });
  await driver.findElement(By.css('#findResults .as-result')).click();
  await type(driver, '#batchNumber', 'E2E-1');
  await type(driver, '#quantity', '20');
  await type(driver, '#buyingPrice', '300');
  await driver.executeScript("document.getElementById('submitBtn').click()");
  const saved = '20 units of Amoxicillin saved offline \u2014 will sync automatically once you\'re back online.';
  await toast(driver, saved);

  // ---- quit and start again, still offline: both still shown ----
  await desktop.stop();
  desktop = await startDesktop({ home, env });
  driver = desktop.driver;
  await openInventory(driver);
  assert.equal(await qtyOf(driver, 'Paracetamol'), '155');
  assert.equal(await qtyOf(driver, 'Amoxicillin'), '80');
  const waiting = await inPage(driver, () => PellorQueue.list().then((l) => l.map((r) => r.entityKind)));
  assert.deepEqual(waiting.ok, ['inventory_batch', 'inventory_adjust_stock', 'package', 'medicine_nickname', 'package', 'add_stock']);

  // ---- the service returns: each write applied once ----
  await remote.up();
  const batches = () => remote.state.pos.batches;
  await waitFor(async () => {
    await inPage(driver, () => PellorQueue.flush());
    return batches().some((b) => b.batch_number === 'E2E-1') && batches().find((b) => b.id === 'inv-panadol-1').quantity === 115;
  }, { what: 'the queued writes sent', interval: 500 });
  assert.equal(remote.requestsTo('POST', '/pharmacies/ph-uhuru/inventory/inv-panadol-1/adjust-stock').length, 1);
  assert.equal(remote.requestsTo('POST', '/pharmacies/ph-uhuru/inventory').length, 1);
  assert.equal(batches().filter((b) => b.batch_number === 'E2E-1').length, 1);
  assert.deepEqual(remote.state.pos.inventory_logs.filter((l) => l.inventory_id === 'inv-panadol-1').map((l) => [l.delta, l.reason]),
    [[-30, 'Damaged in storage'], [-5, 'Broken strip']]);
  await waitFor(async () => (await inPage(driver, () => PellorQueue.pendingCount())).ok === 0, { what: 'the queue drained' });
  await openInventory(driver);
  assert.equal(await qtyOf(driver, 'Paracetamol'), '155');
  assert.equal(await qtyOf(driver, 'Amoxicillin'), '80');
});
