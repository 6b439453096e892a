'use strict';
// The credit page in desktop mode (the fake shell) with the service gone:
// accounts, ledgers and notes from the mirror; payments, a follow-up and a
// suspension made offline still shown after a reload, and each sent once
// when the service is back.
process.env.TZ = 'Africa/Dar_es_Salaam';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');
const { creditFixture, openCredit, openAccount, rowMenu, rowTexts, toast, ID } = require('./credit-page');
const { WAIT_BOUND_MS } = require('./support/waits');

const P = '/pharmacies/ph-uhuru/wholesale';
let rig;
before(async () => { rig = await startRig({ fixture: creditFixture() }); });
after(() => rig.close());

async function choose(page, id, text) {
  await page.click(`label:has(#${id}) .pk-select-btn`);
  await page.locator('.pk-select-panel .pk-select-opt', { hasText: text }).first().click();
}
const row = async (page, name) => (await rowTexts(page)).find((r) => r.includes(name));
const noteTexts = (page) => page.evaluate(() => [...document.querySelectorAll('#notes .cr-note-text')].map((n) => n.textContent));

async function sendQueue(page, done) {
  const end = Date.now() + WAIT_BOUND_MS;
  while (!(await done())) {
    if (Date.now() > end) throw new Error('the queue did not send');
    await page.evaluate(() => PellorQueue.flush());
    await page.waitForTimeout(150);
  }
}

test('offline: payments lower the balances, a follow-up and a suspension survive the reload, and each reaches the service once', async () => {
  rig.remote.reset();
  const { page } = await openCredit(rig, { shell: true });
  // Seen once online, so the mirror holds their records and ledgers.
  for (const name of ['Sinza Clinic', 'Tanga']) {
    await openAccount(page, name);
    await page.click('.pk-back');
  }
  await rig.remote.down();
  await page.reload();
  await page.waitForSelector('#tableBody tbody tr');
  assert.equal((await rowTexts(page)).length, 6, 'accounts come from the mirror');

  // On the account balance of Sinza Clinic, and on Mlimani's invoice.
  await rowMenu(page, 'Sinza Clinic', 'Record payment');
  await choose(page, 'payApply', 'Account balance');
  await page.fill('#payAmount', '100000');
  await page.click('#paySubmit');
  await toast(page, 'Payment of TZS 100,000 recorded for Sinza Clinic');
  assert.match(await row(page, 'Sinza Clinic'), /TZS 200,000 \/ TZS 1,000,000/);
  await rowMenu(page, 'Mlimani', 'Record payment');
  await page.fill('#payAmount', '40000');
  await page.click('#paySubmit');
  await toast(page, 'Payment of TZS 40,000 recorded for Mlimani Pharmacy');
  assert.match(await row(page, 'Mlimani'), /TZS 60,000 \/ TZS 500,000/);

  // A follow-up on Sinza Clinic, listed first from the mirror's copy.
  await openAccount(page, 'Sinza Clinic');
  assert.equal(await page.textContent('#sBalance'), 'TZS 200,000');
  await page.click('#dFollowBtn');
  await page.fill('#fuText', 'Called from the back office');
  await page.click('#fuSubmit');
  await toast(page, 'Follow-up logged');
  assert.deepEqual(await noteTexts(page), ['Called from the back office', 'Prefers calls after noon', 'Will pay <b>Friday</b>']);
  await page.click('.pk-back');

  // Tanga suspended from its profile.
  await openAccount(page, 'Tanga');
  await page.click('#dSuspendBtn');
  await page.click('#susSubmit');
  await toast(page, 'Tanga <b>Dispensary</b>\'s account has been suspended');

  await page.reload();
  await page.waitForSelector('#tableBody tbody tr');
  assert.match(await row(page, 'Sinza Clinic'), /TZS 200,000 \/ TZS 1,000,000/);
  assert.match(await row(page, 'Mlimani'), /TZS 60,000 \/ TZS 500,000/);
  assert.match(await row(page, 'Tanga'), /Suspended Suspended$/);
  await openAccount(page, 'Sinza Clinic');
  assert.deepEqual((await noteTexts(page))[0], 'Called from the back office', 'the follow-up waits first in the list, not lost');
  await page.click('.pk-back');
  await openAccount(page, 'Tanga');
  assert.match((await noteTexts(page))[0], /^Suspended: 90\+ days overdue\.$/);
  assert.equal(await page.textContent('#dPill'), 'Suspended');

  await rig.remote.up();
  const state = rig.remote.state;
  const account = (id) => state.pos.wholesale_customers.find((c) => c.id === id);
  await sendQueue(page, async () => account(ID.late).is_suspended && rig.remote.requestsTo('POST', `${P}/customers/${ID.late}/notes`).length === 1 &&
    rig.remote.requestsTo('POST', `${P}/customers/${ID.soon}/notes`).length === 1 && account(ID.good).outstanding === 60000 &&
    account(ID.soon).outstanding === 200000);
  // A moment more for anything that would send twice.
  await page.evaluate(() => PellorQueue.flush());
  for (const [method, path] of [['POST', `${P}/customers/${ID.soon}/payments`], ['POST', `${P}/invoices/a0000000-0000-4000-8000-00000000000b/payment`],
    ['POST', `${P}/customers/${ID.soon}/notes`], ['POST', `${P}/customers/${ID.late}/suspend`], ['POST', `${P}/customers/${ID.late}/notes`]]) {
    assert.equal(rig.remote.requestsTo(method, path).length, 1, path);
  }
  assert.deepEqual(rig.remote.requestsTo('POST', `${P}/customers/${ID.soon}/notes`)[0].body, { body: '[Reminder call] Called from the back office' });
  assert.equal(account(ID.late).is_suspended, true);
  assert.equal(state.wholesale.notes.filter((n) => n.customer_id === ID.soon).length, 3);
});
