'use strict';
// Expenses and analytics on the real program: the owner sees the demo costs,
// the service goes away, an expense recorded then says it was saved offline
// and is listed first from the mirror; when the service returns it reaches
// it once. The analytics page shows its figures from the same demo lists.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { By } = require('selenium-webdriver');
const { startDesktop, makeHome, waitFor, inPage, signIn, watchToasts, toast } = require('./support/rig');
const { startRemote, DEMO_FIXTURE } = require('../remote/server');

const PAGE = 'pellor://localhost/';
const LIST = '/pharmacies/ph-uhuru/expenses';

const click = (driver, css) => driver.executeScript('document.querySelector(arguments[0]).click()', css);
const titles = (driver) => driver.executeScript("return [...document.querySelectorAll('#exBody .ex-title')].map((t) => t.firstChild.textContent)");
async function type(driver, css, text) {
  const el = await driver.findElement(By.css(css));
  await el.clear();
  await el.sendKeys(text);
}
async function ready(driver, file, flag) {
  await driver.get(PAGE + file);
  await waitFor(() => driver.executeScript(`return !!window.${flag}`), { what: file });
  await driver.executeAsyncScript(`window.${flag}.then(arguments[0])`);
}

test('an expense recorded offline is listed from the mirror and sent once when the service returns; analytics shows its figures', { timeout: 240000 }, async (t) => {
  const fixture = JSON.parse(fs.readFileSync(DEMO_FIXTURE, 'utf8'));
  Object.assign(fixture, { expenses_demo: true, dashboard_demo: true, settings_demo: true });
  const remote = await startRemote({ port: 0, fixture });
  t.after(() => remote.close());
  const desktop = await startDesktop({ home: makeHome('expenses'), env: { PELLOR_DEV_API_BASE: remote.base } });
  t.after(() => desktop.stop());
  const { driver } = desktop;
  await signIn(driver, { next: 'expenses.html', pharmacyId: 'ph-uhuru' });
  await ready(driver, 'expenses.html', '__expensesReady');
  const before = await titles(driver);
  assert.ok(before.length > 20, 'the demo costs are listed');
  await waitFor(async () => (await desktop.invoke('cache_get', { key: 'u-owner-1|' + LIST })).ok, { what: 'the list mirrored' });

  await remote.down();
  await watchToasts(driver);
  await click(driver, '#recordBtn');
  await type(driver, '#exTitle', 'Generator fuel');
  await type(driver, '#exAmount', '30000');
  await click(driver, '#recordSave');
  const saved = "Generator fuel saved offline \u2014 will sync automatically once you're back online.";
  await toast(driver, saved);
  await waitFor(async () => (await titles(driver))[0] === 'Generator fuel', { what: 'the expense listed first from the mirror' });
  assert.equal((await titles(driver)).length, before.length + 1);

  await remote.up();
  const sent = () => remote.state.expenses.filter((e) => e.title === 'Generator fuel');
  await waitFor(async () => {
    await inPage(driver, () => PellorQueue.flush());
    return sent().length === 1;
  }, { what: 'the expense sent', interval: 500 });
  assert.equal(remote.requestsTo('POST', LIST).length, 1);
  assert.equal(sent()[0].amount, 30000);

  await ready(driver, 'analytics.html', '__analyticsReady');
  const figures = await driver.executeScript("return ['figSales', 'figAov', 'overviewTotal', 'visitTotal', 'scoreValue'].map((id) => document.getElementById(id).textContent)");
  assert.ok(figures.every((f) => f !== '\u2014' && f !== '--'), 'every figure filled: ' + figures.join(' | '));
  assert.match(figures[0], /^TZS [\d,]+$/);
});
