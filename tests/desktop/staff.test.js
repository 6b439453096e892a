'use strict';
// The staff page on the real program: read online into the local database,
// then with the service gone an invitation is sent, a member suspended, a
// permission granted and a declined invitation removed; the program is quit
// and started again still offline and shows all four from the local copy;
// when the service returns each write reaches it once.
const test = require('node:test');
const assert = require('node:assert/strict');
const { By } = require('selenium-webdriver');
const { startDesktop, makeHome, waitFor, inPage, signIn, watchToasts, toast } = require('./support/rig');
const { startRemote } = require('../remote/server');
const { staffFixture, PID, IDS } = require('../web/staff-page');

const PAGE = 'pellor://localhost/';
const S = `/pharmacies/${PID}/staff`;

// Waits for the page's own first load of the roster to finish.
async function staffLoaded(driver) {
  await waitFor(() => driver.executeScript("return location.pathname === '/staff.html' && document.readyState === 'complete' && !!window.__staffReady"), { what: 'the staff page' });
  await inPage(driver, () => window.__staffReady);
}
async function openStaff(driver) {
  await driver.get(PAGE + 'staff.html');
  await staffLoaded(driver);
}
// Clicks from the page: the offline banner lies over the top of the window.
const click = (driver, css) => driver.executeScript('document.querySelector(arguments[0]).click()', css);
const clickText = (driver, css, text) => driver.executeScript(
  '[...document.querySelectorAll(arguments[0])].find((b) => b.textContent.includes(arguments[1])).click()', css, text);
const rowClick = (driver, name, css) => driver.executeScript(
  '[...document.querySelectorAll("#staffBody tr.st-row")].find((r) => r.textContent.includes(arguments[0])).querySelector(arguments[1]).click()', name, css);
const rows = (driver) => driver.executeScript(
  'return [...document.querySelectorAll("#staffBody tr.st-row")].map((r) => r.querySelector(".st-emp b").textContent + " | " + r.cells[2].textContent)');
const panelReady = (driver) => waitFor(() => driver.executeScript(
  "return document.getElementById('memberPanel').classList.contains('open') && !!document.getElementById('saveAccess')"), { what: 'the member panel' });

test('staff offline on the real program: invite, suspension, grant and removal survive a restart and reach the service once each', { timeout: 180000 }, async (t) => {
  const remote = await startRemote({ port: 0, fixture: staffFixture() });
  t.after(() => remote.close());
  const home = makeHome('staff');
  const env = { PELLOR_DEV_API_BASE: remote.base };
  let desktop = await startDesktop({ home, env });
  t.after(() => desktop.stop());
  let { driver } = desktop;

  await signIn(driver, { next: 'staff.html', pharmacyId: 'ph-uhuru' });
  await staffLoaded(driver);

  // Online: the pharmacist's profile is read once, and the invitation prepared.
  await rowClick(driver, 'Neema', '[data-act="details"]');
  await panelReady(driver);
  await driver.executeScript("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))");
  await click(driver, '#inviteBtn');
  await driver.findElement(By.css('#inviteSearch')).sendKeys('0754 111');
  await waitFor(() => driver.executeScript("return !!document.querySelector('#inviteResults .st-acct:not([disabled])')"), { what: 'the account found' });
  await clickText(driver, '#inviteResults .st-acct', 'Zawadi Mollel');
  await click(driver, '#inviteRoles [data-role="technician"]');

  await remote.down();
  const seenBefore = remote.requests.length;
  await watchToasts(driver);
  await click(driver, '#inviteSend');
  await toast(driver, 'Invite sent to Zawadi Mollel');

  await rowClick(driver, 'Baraka', '[data-act="menu"]');
  await clickText(driver, '.st-menu button', 'Suspend account');
  await click(driver, '#sfAccessConfirm');
  await toast(driver, 'Baraka Said has been suspended');

  await rowClick(driver, 'Neema', '[data-act="details"]');
  await panelReady(driver);
  await click(driver, '#memberBody input[data-key="view_wholesale"]');
  await click(driver, '#saveAccess');
  await toast(driver, 'Access settings saved');
  await driver.executeScript("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))");

  await driver.executeScript('window.confirm = function () { return true; }');
  await click(driver, '#historyBtn');
  await click(driver, '#historyBody [data-act="remove"]');
  await toast(driver, 'Hamisi Kombo\'s declined invitation was removed');
  assert.equal(remote.requests.slice(seenBefore).filter((r) => r.method !== 'GET').length, 0, 'nothing reached the service');

  // Quit and start again, still offline.
  await desktop.stop();
  desktop = await startDesktop({ home, env });
  driver = desktop.driver;
  await openStaff(driver);
  const kinds = await inPage(driver, () => PellorQueue.list().then((l) => l.filter((r) => r.status === 'pending').map((r) => r.entityKind + ' ' + r.method)));
  assert.deepEqual(kinds.ok, ['staff POST', 'staff PATCH', 'staff_permissions PATCH', 'staff DELETE']);
  const listed = await rows(driver);
  assert.equal(listed[0], '0754111222 | Invited', 'the queued invitation comes first');
  assert.ok(listed.includes('Baraka Said | Suspended'));
  assert.ok(!listed.some((r) => r.startsWith('Hamisi Kombo')), 'the removed record stays gone');
  await rowClick(driver, 'Neema', '[data-act="details"]');
  await panelReady(driver);
  assert.equal(await driver.executeScript("return document.querySelector('#memberBody input[data-key=\"view_wholesale\"]').checked"), true);

  // The service returns.
  await remote.up();
  await waitFor(async () => {
    await inPage(driver, () => PellorQueue.flush());
    return (await inPage(driver, () => PellorQueue.pendingCount())).ok === 0;
  }, { what: 'the queued staff writes sent', interval: 500 });
  const sent = remote.requests.filter((r) => r.method !== 'GET' && r.method !== 'OPTIONS' && r.path.startsWith(S)).map((r) => [r.method, r.path, r.body]);
  assert.deepEqual(sent, [
    ['POST', S, { phone: '0754111222', role: 'technician' }],
    ['PATCH', `${S}/${IDS['u-cashier-1']}`, { is_active: false }],
    ['PATCH', `${S}/${IDS['u-pharmacist-1']}/permissions`, { overrides: { view_wholesale: true } }],
    ['DELETE', `${S}/${IDS.declined}`, sent[3][2]],
  ]);
  const records = remote.state.staff;
  assert.equal(records.filter((r) => r.user_id === 'u-seeker-1' && r.status === 'pending').length, 1);
  assert.equal(records.find((r) => r.id === IDS['u-cashier-1']).is_active, false);
  assert.equal(records.some((r) => r.id === IDS.declined), false);
});
