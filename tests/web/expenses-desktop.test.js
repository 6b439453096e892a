'use strict';
// The expenses page in desktop mode (the fake shell) with the service gone:
// an expense recorded offline is listed from the mirror, a filtered list is
// answered from the mirrored full list (never from another filter's copy), a
// delete is queued by the offline rules and stays out after a reload, and
// both writes reach the service when it is back.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');
const { toast } = require('./pos-page');
const { thisMonth, monthsAgo, expense, expensesFixture, openExpenses } = require('./expenses-page');
const { WAIT_BOUND_MS } = require('./support/waits');

let rig;
before(async () => { rig = await startRig({ fixture: expensesFixture() }); });
after(() => rig.close());

const LIST = '/pharmacies/ph-uhuru/expenses';
const mirrored = (page, key) => page.waitForFunction((k) => !!window.__fakeShell.state.cache['u-owner-1|' + k], key);
const titles = (page) => page.$$eval('#exBody tr', (trs) => trs.map((r) => (r.cells.length === 1 ? r.textContent : r.querySelector('.ex-title').firstChild.textContent)));
const queued = (page) => page.evaluate(() => PellorQueue.list().then((l) => l.map((r) => [r.status, r.entityKind, r.describe])));

async function pickCategory(page, label) {
  await page.click('#categoryFilter + .pk-select-btn');
  await page.locator(".pk-select-panel .pk-select-opt").filter({ hasText: new RegExp("^" + label + "$") }).click();
}

async function sendQueue(page, done) {
  const end = Date.now() + WAIT_BOUND_MS;
  while (!done()) {
    if (Date.now() > end) throw new Error('the queue did not send');
    await page.evaluate(() => PellorQueue.flush());
    await new Promise((r) => setTimeout(r, 150));
  }
}

test('offline: recorded and listed from the mirror, filtered from the full list, deleted by rule; all sent when back', async (t) => {
  rig.remote.reset();
  const rent = expense('Shop rent', 'rent', 300000, thisMonth(1));
  const cleaner = expense('Cleaner', 'salaries', 500000, thisMonth(1));
  // Same day: the service lists the later recorded first.
  cleaner.created_at = new Date(Date.now() - 60000).toISOString();
  const old = expense('Old salaries', 'salaries', 450000, monthsAgo(2, 28));
  rig.remote.state.expenses = [rent, cleaner, old];
  const { page, context } = await openExpenses(rig, { shell: true });
  t.after(() => rig.remote.up());
  await mirrored(page, LIST);
  // Another filter read while online leaves its own copy behind.
  await pickCategory(page, 'Rent');
  await page.waitForFunction(() => document.querySelectorAll('#exBody tr').length === 1);
  await mirrored(page, LIST + '?category=rent');
  await pickCategory(page, 'All categories');
  await page.waitForFunction(() => document.querySelectorAll('#exBody tr').length === 3);

  await rig.remote.down();
  await pickCategory(page, 'Salaries');
  await page.waitForFunction(() => document.querySelectorAll('#exBody tr').length === 2);
  assert.deepEqual(await titles(page), ['Cleaner', 'Old salaries'], 'from the full list, not the copy of the rent filter');
  await pickCategory(page, 'All categories');
  await page.waitForFunction(() => document.querySelectorAll('#exBody tr').length === 3);

  // Recorded offline: the saved-offline toast, then the list from the mirror with it first.
  await page.click('#recordBtn');
  await page.fill('#exTitle', 'Generator fuel');
  await page.fill('#exAmount', '30000');
  await page.click('#recordSave');
  await toast(page, 'Generator fuel saved offline \u2014 will sync automatically once you\'re back online.');
  await page.waitForFunction(() => document.querySelectorAll('#exBody tr').length === 4);
  assert.deepEqual(await titles(page), ['Generator fuel', 'Shop rent', 'Cleaner', 'Old salaries']);
  assert.equal(await page.textContent('#figTotal'), 'TZS 1,280,000');
  // A filtered list offline carries the waiting expense too, when it matches.
  await pickCategory(page, 'Other');
  await page.waitForFunction(() => document.querySelectorAll('#exBody .ex-title').length === 1);
  assert.deepEqual(await titles(page), ['Generator fuel']);
  await pickCategory(page, 'All categories');
  await page.waitForFunction(() => document.querySelectorAll('#exBody tr').length === 4);

  // Deleted offline: the offline rules queue it; the row stays out after a reload.
  page.on('dialog', (d) => d.accept());
  await page.locator('#exBody tr', { hasText: 'Old salaries' }).locator('[data-delete]').click();
  await toast(page, 'Expense deleted');
  assert.deepEqual(await queued(page), [['pending', 'expense_create', 'Expense: Generator fuel'], ['pending', 'records', 'Records']]);
  await page.reload();
  await page.evaluate(() => window.__expensesReady);
  assert.deepEqual(await titles(page), ['Generator fuel', 'Shop rent', 'Cleaner']);

  await rig.remote.up();
  await sendQueue(page, () => rig.remote.state.expenses.length === 3 && rig.remote.state.expenses.some((e) => e.title === 'Generator fuel'));
  assert.deepEqual(rig.remote.state.expenses.map((e) => e.title).sort(), ['Cleaner', 'Generator fuel', 'Shop rent']);
  await context.close();
});
