'use strict';
// A stock take on the real program: the owner starts a count of two batches
// online, the service goes away, the shelf figures are saved and the sheet
// applied offline, the program is quit and started again still offline and
// shows the sheet applied, and when the service returns the counts and the
// apply reach it once each: the stock at the service and in this computer's
// mirror (the read cache and the counter's batches) is what was counted.
const test = require('node:test');
const assert = require('node:assert/strict');
const { By } = require('selenium-webdriver');
const { startDesktop, makeHome, waitFor, inPage, signIn, watchToasts, toast } = require('./support/rig');
const { startRemote } = require('../remote/server');

const PAGE = 'pellor://localhost/';
const BASE = '/pharmacies/ph-uhuru';
const COUNTS = { 'inv-panadol-2': 37, 'inv-coartem-1': 33 };

const click = (driver, css) => driver.executeScript('document.querySelector(arguments[0]).click()', css);
async function type(driver, css, text) {
  const el = await driver.findElement(By.css(css));
  await el.clear();
  await el.sendKeys(text);
}
async function openStocktake(driver) {
  await driver.get(PAGE + 'stocktake.html');
  await waitFor(() => driver.executeScript('return !!window.__stocktakeReady'), { what: 'the stock take page' });
  await driver.executeAsyncScript('window.__stocktakeReady.then(arguments[0])');
}
const rowsOf = (driver) => driver.executeScript(`return [...document.querySelectorAll('#stBody tr.st-row')]
  .map((r) => [r.cells[0].textContent, r.cells[4].textContent, r.cells[6].textContent])`);
function cachedQuantities(desktop, key) {
  return desktop.invoke('cache_get', { key }).then((r) => {
    const rows = r.ok ? JSON.parse(r.ok.body) : [];
    return Object.fromEntries(rows.filter((b) => b.id in COUNTS).map((b) => [b.id, b.quantity]));
  });
}

test('a count applied offline by the owner survives a restart and moves the stock at the service and in the mirror', { timeout: 240000 }, async (t) => {
  const remote = await startRemote({ port: 0 });
  t.after(() => remote.close());
  const home = makeHome('stocktake');
  const env = { PELLOR_DEV_API_BASE: remote.base };

  // ---- online: sign in, start a count of two batches ----
  let desktop = await startDesktop({ home, env });
  t.after(() => desktop.stop());
  let { driver } = desktop;
  await signIn(driver, { next: 'stocktake.html' });
  await openStocktake(driver);
  await waitFor(async () => (await rowsOf(driver)).length === 2, { what: 'the demo sheets' });
  assert.deepEqual((await rowsOf(driver)).map((r) => r[2]), ['Completed', 'Completed'], 'the demo sheets, none open');

  await click(driver, '#countBtn');
  await click(driver, '#startScopes [data-scope="selected"]');
  await click(driver, '#startConfirm');
  await waitFor(async () => (await driver.findElements(By.css('#pickerLeft [data-pick="inv-coartem-1"]'))).length === 1, { what: 'the picker' });
  for (const id of Object.keys(COUNTS)) await click(driver, `#pickerLeft [data-pick="${id}"]`);
  await click(driver, '#pickerStart');
  await waitFor(async () => (await driver.findElements(By.css('#sheet.open .st-box'))).length === 2, { what: 'the new sheet' });
  const sheet = remote.state.stocktake.sheets.find((s) => s.status === 'in_progress');
  assert.deepEqual(sheet.items.map((l) => l.inventory_id), Object.keys(COUNTS));
  // The sheet and the batches are in the mirror before the service goes.
  await waitFor(async () => (await desktop.invoke('cache_get', { key: `u-owner-1|${BASE}/stocktake/${sheet.id}` })).ok, { what: 'the sheet mirrored' });
  await waitFor(async () => (await desktop.invoke('cache_get', { key: `u-owner-1|${BASE}/inventory` })).ok, { what: 'the batches mirrored' });
  await waitFor(() => driver.executeScript("return document.getElementById('applyBtn').title === ''"), { what: 'the owner known' });

  // ---- the service goes away: count, save, apply ----
  await remote.down();
  await watchToasts(driver);
  for (const line of sheet.items) await type(driver, `#sheetBody .st-box[data-line="${line.id}"]`, String(COUNTS[line.inventory_id]));
  await click(driver, '#saveBtn');
  const saved = "2 counts saved offline \u2014 will sync automatically once you're back online.";
  await toast(driver, saved);
  await waitFor(() => driver.executeScript("return !document.getElementById('applyBtn').disabled"), { what: 'apply offered' });
  await click(driver, '#applyBtn');
  await click(driver, '#applyConfirm');
  const applied = `${sheet.reference} saved offline \u2014 stock will adjust once it syncs.`;
  await toast(driver, applied);

  // ---- quit and start again, still offline: the sheet stands applied ----
  await desktop.stop();
  desktop = await startDesktop({ home, env });
  driver = desktop.driver;
  await openStocktake(driver);
  assert.deepEqual((await rowsOf(driver))[0], [sheet.reference, '2 / 2', 'Completed']);
  const waiting = await inPage(driver, () => PellorQueue.list().then((l) => l.filter((r) => r.status === 'pending').map((r) => r.entityKind)));
  assert.deepEqual(waiting.ok, ['stocktake_submit', 'stocktake_apply']);

  // ---- the service returns: counts and apply once each, the stock as counted ----
  await remote.up();
  const quantities = () => Object.fromEntries(remote.state.pos.batches.filter((b) => b.id in COUNTS).map((b) => [b.id, b.quantity]));
  await waitFor(async () => {
    await inPage(driver, () => PellorQueue.flush());
    return JSON.stringify(quantities()) === JSON.stringify(COUNTS);
  }, { what: 'the queued writes sent', interval: 500 });
  assert.equal(remote.requestsTo('POST', `${BASE}/stocktake/${sheet.id}/submit`).length, 1);
  assert.equal(remote.requestsTo('POST', `${BASE}/stocktake/${sheet.id}/apply`).length, 1);
  assert.equal(remote.state.stocktake.sheets.find((s) => s.id === sheet.id).status, 'completed');

  // Once the queue has drained, the program pulls again: its mirror holds the counted stock.
  await waitFor(async () => JSON.stringify(await cachedQuantities(desktop, `u-owner-1|${BASE}/inventory`)) === JSON.stringify(COUNTS),
    { what: 'the mirrored batches', interval: 500 });
  await waitFor(async () => {
    const r = await desktop.invoke('list_pos_inventory', { pharmacyId: 'ph-uhuru' });
    const rows = (r.ok || []).filter((b) => b.inventory_id in COUNTS);
    return rows.length === 2 && rows.every((b) => b.quantity === COUNTS[b.inventory_id]);
  }, { what: "the counter's batches", interval: 500 });
});
