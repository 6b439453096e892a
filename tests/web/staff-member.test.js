'use strict';
// The staff member's pages in a browser against the remote-service double:
// the member panel of the roster with saving access, the stand-alone
// profile, and who may open them.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');
const { staffFixture, resetStaff, openStaff, rowOf, openPanelOf, toast, HOSTILE, PID, IDS } = require('./staff-page');
const { WAIT_BOUND_MS } = require('./support/waits');

let rig;
before(async () => { rig = await startRig({ fixture: staffFixture() }); });
after(() => rig.close());

const S = `/pharmacies/${PID}/staff`;
const requestsTo = (method, p) => rig.remote.requestsTo(method, p);

test('the member panel: opened by address, sales, activity, and saving the role then only the switches moved', async () => {
  resetStaff(rig);
  const id = IDS['u-pharmacist-1'];
  const { page, context } = await openStaff(rig, { path: `staff.html?open=${id}&tab=permissions` });
  assert.equal(await page.textContent('#memberCrumb'), 'Staff / Neema Joseph Kileo');
  // Scrolled to the permissions.
  const offset = await page.evaluate(() => {
    const body = document.getElementById('memberBody');
    return Math.abs(body.querySelector('[data-section="permissions"]').getBoundingClientRect().top - body.getBoundingClientRect().top);
  });
  assert.ok(offset < 40, 'the permissions section leads, ' + offset);
  assert.match(await page.textContent('#memberBody [data-section="profile"]'), /Employee ID STF-8D2B9E3A.*Last seen 3d ago · Joined/);
  assert.equal(await page.$$eval('#memberBody .sf-role.on', (c) => c.map((x) => x.getAttribute('data-role')).join()), 'pharmacist');
  const switches = () => page.$$eval('#memberBody input[data-key]', (i) => i.filter((x) => x.checked).map((x) => x.getAttribute('data-key')));
  assert.deepEqual(await switches(), ['pos_sales', 'inventory_edit', 'stocktake', 'rx_review']);

  // Nothing changed: nothing sent, still saved.
  await page.click('#saveAccess');
  assert.equal(await toast(page, 'Access settings saved'), 'Access settings saved');
  assert.equal(requestsTo('PATCH', `${S}/${id}`).length + requestsTo('PATCH', `${S}/${id}/permissions`).length, 0);

  // A role and two switches: the role first, then the switches moved.
  await page.waitForSelector('#memberBody #saveAccess');
  await page.click('#memberBody .sf-role[data-role="technician"]');
  await page.click('#memberBody input[data-key="rx_review"]');
  await page.click('#memberBody input[data-key="financial_reports"]');
  await page.click('#saveAccess');
  assert.equal(await toast(page, 'Access settings saved'), 'Access settings saved');
  // A write that met a busy moment waits in the queue and goes on the next pass: let it.
  const patches = () => rig.remote.requests.filter((r) => r.method === 'PATCH');
  const patchesSent = async (n) => {
    for (const end = Date.now() + WAIT_BOUND_MS; patches().length < n && Date.now() < end;) {
      await page.evaluate(() => PellorQueue.flush());
      await new Promise((r) => setTimeout(r, 100));
    }
  };
  await patchesSent(2);
  const writes = patches().map((r) => [r.path, r.body]);
  assert.deepEqual(writes, [[`${S}/${id}`, { role: 'technician' }], [`${S}/${id}/permissions`, { overrides: { financial_reports: true, rx_review: false } }]]);
  await page.waitForFunction(() => document.querySelector('#memberBody .sf-role.on[data-role="technician"]'));
  // The technician's defaults, with the grant and the block; a switch left alone follows the role
  // (the panel draws its switches again once the saved access is read back).
  const want = ['inventory_edit', 'stocktake', 'financial_reports'];
  await page.waitForFunction((w) => JSON.stringify([...document.querySelectorAll('#memberBody input[data-key]')]
    .filter((x) => x.checked).map((x) => x.getAttribute('data-key'))) === JSON.stringify(w), want).catch(() => {});
  assert.deepEqual(await switches(), want);
  assert.equal(await rowOf(page, 'Neema').locator('.sf-pill').first().textContent(), 'Technician', 'the table follows the role');

  // A role change alone sends only the role.
  await page.click('#memberBody .sf-role[data-role="pharmacist"]');
  await page.click('#saveAccess');
  await toast(page, 'Access settings saved');
  await patchesSent(3);
  assert.equal(rig.remote.requests.filter((r) => r.method === 'PATCH').length, 3);
  assert.deepEqual(rig.remote.requests.filter((r) => r.method === 'PATCH').pop().body, { role: 'pharmacist' });

  // The cashier: sales of today and the last 30 days, and the folded log.
  await page.keyboard.press('Escape');
  await openPanelOf(page, 'Baraka');
  assert.deepEqual(await page.$$eval('#memberBody [data-section="sales"] .sf-fact b', (b) => b.map((x) => x.textContent)), ['TZS 3,500', '9']);
  assert.equal(await page.$$eval('#memberBody .sf-chart-line', (p) => p.length), 1);
  assert.match(await page.textContent('#memberBody .st-fold'), /^Activity Log \(9\)$/);
  assert.equal(await page.isVisible('#activityList'), false);
  await page.click('#memberBody .st-fold');
  assert.equal(await page.isVisible('#activityList'), true);
  await page.click('#memberBody [data-act="edit-info"]');
  const info = 'Only role is editable from here today \u2014 name and phone belong to their own Pellor account';
  assert.equal(await toast(page, info), 'Only role is editable from here today \u2014 name and phone belong to their own Pellor account');

  // The hostile member: name and activity stay text.
  await page.keyboard.press('Escape');
  await page.locator('#staffBody tr.st-row').nth(3).click();
  await page.waitForFunction(() => !/Loading/.test(document.getElementById('memberBody').textContent));
  assert.equal(await page.textContent('#memberName'), HOSTILE);
  await page.click('#memberBody .st-fold');
  assert.equal(await page.textContent('#activityList .sf-line-text'), HOSTILE);
  assert.equal(await page.textContent('#memberBody [data-section="sales"] .sf-muted'), 'Not enough recent sales yet to chart a trend.');
  assert.equal(await page.evaluate(() => window.__pwned), undefined);

  // A profile that cannot be read.
  await page.keyboard.press('Escape');
  rig.remote.fail(`GET ${S}/${IDS.suspended}`, 500, 'No detail');
  await openPanelOf(page, 'Rehema');
  assert.equal(await page.textContent('#memberBody'), 'Could not load this profile: No detail');
  rig.remote.unfail();
  assert.deepEqual(rig.pageErrors(page), []);

  // An id that is not in the roster opens nothing.
  await page.goto(rig.url('staff.html?open=00000000-0000-4000-8000-000000000000&tab=permissions'));
  await page.evaluate(() => window.__staffReady);
  assert.equal(await page.isVisible('#memberPanel'), false);
  await context.close();
});

test('the stand-alone profile: no id, an unknown id, the member\u2019s own sales, saving the role', async () => {
  resetStaff(rig);
  const { page, context } = await openStaff(rig, { path: 'staff-detail.html' });
  assert.equal(await page.textContent('#detailSub'), 'No staff id given.');
  assert.equal(requestsTo('GET', S).length, 0, 'nothing loads');

  await page.goto(rig.url('staff-detail.html?id=nobody'));
  await page.evaluate(() => window.__staffDetailReady);
  assert.equal(await page.textContent('#detailRoot'), 'Not foundThis staff member could not be found.');

  const id = IDS['u-cashier-1'];
  await page.goto(rig.url(`staff-detail.html?id=${id}`));
  await page.evaluate(() => window.__staffDetailReady);
  assert.equal(await page.title(), 'Baraka Said \u00b7 Staff \u00b7 Pellor');
  assert.equal(await page.textContent('.sd-head .sd-line'), '0700000002 \u00b7 Employee ID STF-7C1A8D2F');
  assert.match(await page.textContent('.sd-head'), /Activelast seen 2h ago/);
  assert.deepEqual(await page.$$eval('.sd-kpis .sf-fact', (f) => f.map((x) => x.textContent)), ['POS Sales TodayTZS 3,500', 'POS Transactions (30d)9', 'Last Sign-in2h ago']);
  await page.click('[data-tab="activity"]');
  const lines = await page.$$eval('#detailPane .sf-line-text', (l) => l.map((x) => x.textContent));
  assert.deepEqual(lines, ['Processed a POS sale of TZS 2,500', 'Processed a POS sale of TZS 1,000', 'Processed a POS sale of TZS 500',
    'Processed a POS sale of TZS 1,000', 'Processed a POS sale of TZS 1,500', 'Processed a POS sale of TZS 2,000', 'Processed a POS sale of TZS 2,500',
    'Processed a POS sale of TZS 3,000'], 'the newest 8, the pharmacist\u2019s sale not among them');
  await page.click('[data-tab="sessions"]');
  assert.match(await page.textContent('#detailPane'), /^Sign-in ActivityLast sign-in[A-Z][a-z]{2} \d+, \d+:\d{2} [AP]M$/);

  await page.goto(rig.url(`staff-detail.html?id=${id}&tab=permissions`));
  await page.evaluate(() => window.__staffDetailReady);
  assert.equal(await page.getAttribute('#editAccess', 'href'), `staff.html?open=${id}&tab=permissions`);
  assert.deepEqual(await page.$$eval('#detailPane input[data-key]', (i) => i.filter((x) => x.checked && x.disabled).map((x) => x.getAttribute('data-key'))),
    ['pos_sales', 'cash_reports']);
  await page.click('#saveRole');
  assert.equal(await toast(page, 'No role change to save'), 'No role change to save');
  await page.click('#detailPane .sf-role[data-role="pharmacist"]');
  await page.click('#saveRole');
  assert.equal(await toast(page, 'Role updated'), 'Role updated');
  assert.deepEqual(requestsTo('PATCH', `${S}/${id}`).map((r) => r.body), [{ role: 'pharmacist' }]);
  assert.match(await page.textContent('.sd-head h2'), /Pharmacist$/);
  assert.deepEqual(await page.$$eval('#detailPane input[data-key]', (i) => i.filter((x) => x.checked).map((x) => x.getAttribute('data-key'))),
    ['pos_sales', 'inventory_edit', 'stocktake', 'rx_review'], 'the access read again, the new role\u2019s');

  // The access list alone fails.
  rig.remote.fail(`GET ${S}/${id}/permissions`, 500, 'x');
  await page.reload();
  await page.evaluate(() => window.__staffDetailReady);
  assert.equal(await page.textContent('#detailPane .sf-error'), 'Could not load this person\'s access.');
  rig.remote.unfail();
  await context.close();
});

test('a member who is not the owner meets the owner-only card on both pages', async () => {
  resetStaff(rig);
  for (const path of ['staff.html', `staff-detail.html?id=${IDS['u-cashier-1']}`]) {
    const { page, context } = await openStaff(rig, { path, user: 'u-pharmacist-1' });
    await page.waitForSelector('#pelkNoAccess');
    assert.equal(await page.textContent('#pelkNoAccess p'), 'Only the pharmacy owner can open this screen.', path);
    await context.close();
  }
  assert.equal(requestsTo('POST', S).length + rig.remote.requests.filter((r) => r.method === 'PATCH').length, 0);
});
