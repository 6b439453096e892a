'use strict';
// The staff page in desktop mode (the fake shell) with the service gone: a
// suspension, a permission switch and the removal of a declined invitation
// wait in the offline queue, are still shown after a reload from the saved
// copies with the waiting writes laid over them, and reach the service
// exactly once each when it returns.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');
const { staffFixture, resetStaff, openStaff, rowOf, openPanelOf, rowMenu, toast, PID, IDS } = require('./staff-page');
const { WAIT_BOUND_MS } = require('./support/waits');

let rig;
before(async () => { rig = await startRig({ fixture: staffFixture() }); });
after(() => rig.close());

const S = `/pharmacies/${PID}/staff`;
const mirrored = (page, path) => page.waitForFunction((p) => !!window.__fakeShell.state.cache['u-owner-1|' + p], path);
const statusOfRow = (page, name) => rowOf(page, name).locator('.sf-pill').nth(1).textContent();
const granted = (page) => page.$$eval('#memberBody input[data-key]', (i) => i.filter((x) => x.checked).map((x) => x.getAttribute('data-key')));

test('offline: a suspension, a grant and a removal are queued, shown after a reload, and each sent once when the service is back', async (t) => {
  resetStaff(rig);
  const pharmacist = IDS['u-pharmacist-1'];
  const { page, context } = await openStaff(rig, { shell: true });
  await openPanelOf(page, 'Neema');
  for (const p of [S, `${S}/${pharmacist}`, `${S}/${pharmacist}/permissions`, `${S}/permission-catalog`]) await mirrored(page, p);
  await page.keyboard.press('Escape');

  await rig.remote.down();
  t.after(() => rig.remote.up());

  await rowMenu(page, 'Baraka', 'Suspend account');
  await page.click('#sfAccessConfirm');
  assert.equal(await toast(page, 'Baraka Said has been suspended'), 'Baraka Said has been suspended');
  assert.equal(await statusOfRow(page, 'Baraka'), 'Suspended');

  await openPanelOf(page, 'Neema');
  await page.click('#memberBody input[data-key="financial_reports"]');
  await page.click('#saveAccess');
  assert.equal(await toast(page, 'Access settings saved'), 'Access settings saved');
  await page.waitForFunction(() => document.querySelector('#memberBody input[data-key="financial_reports"]:checked'));
  await page.keyboard.press('Escape');

  await page.click('#historyBtn');
  page.once('dialog', (d) => d.accept());
  await page.click('#historyBody [data-act="remove"]');
  assert.equal(await toast(page, 'Hamisi Kombo\'s declined invitation was removed'), 'Hamisi Kombo\'s declined invitation was removed');
  await page.keyboard.press('Escape');

  const queued = await page.evaluate(() => PellorQueue.list());
  assert.deepEqual(queued.map((q) => [q.method, q.path, q.method === 'DELETE' ? null : q.body, q.entityKind, q.describe, q.status]), [
    ['PATCH', `${S}/${IDS['u-cashier-1']}`, { is_active: false }, 'staff', 'Staff suspended', 'pending'],
    ['PATCH', `${S}/${pharmacist}/permissions`, { overrides: { financial_reports: true } }, 'staff_permissions', 'Staff permissions updated', 'pending'],
    ['DELETE', `${S}/${IDS.declined}`, null, 'staff', 'Staff', 'pending'],
  ]);

  // A fresh page, still offline: the saved copies with the waiting writes over them.
  await page.reload();
  await page.evaluate(() => window.__staffReady);
  assert.equal(await statusOfRow(page, 'Baraka'), 'Suspended');
  assert.equal(await rowOf(page, 'Hamisi').count(), 0, 'the removed record is gone');
  assert.equal(await page.textContent('#figTotal'), '6');
  await openPanelOf(page, 'Neema');
  assert.deepEqual(await granted(page), ['pos_sales', 'inventory_edit', 'stocktake', 'financial_reports', 'rx_review']);
  await page.keyboard.press('Escape');

  // Back online: each write once, with its idempotency key.
  await rig.remote.up();
  const end = Date.now() + WAIT_BOUND_MS;
  while ((await page.evaluate(() => PellorQueue.pendingCount())) > 0) {
    if (Date.now() > end) throw new Error('the queue did not send');
    await page.evaluate(() => PellorQueue.flush());
    await new Promise((r) => setTimeout(r, 100));
  }
  const sent = rig.remote.requests.filter((r) => r.method !== 'GET' && r.method !== 'OPTIONS' && r.path !== '/auth/refresh');
  assert.deepEqual(sent.map((r) => [r.method, r.path]), [
    ['PATCH', `${S}/${IDS['u-cashier-1']}`], ['PATCH', `${S}/${pharmacist}/permissions`], ['DELETE', `${S}/${IDS.declined}`]]);
  assert.ok(sent.every((r) => r.headers['idempotency-key']));
  const records = rig.remote.state.staff;
  assert.equal(records.find((r) => r.id === IDS['u-cashier-1']).is_active, false);
  assert.deepEqual(records.find((r) => r.id === pharmacist).overrides, { financial_reports: true });
  assert.equal(records.some((r) => r.id === IDS.declined), false);
  assert.deepEqual(rig.pageErrors(page), []);
  await context.close();
});
