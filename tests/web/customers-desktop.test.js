'use strict';
// The customer and supplier pages in desktop mode (the fake shell) with the
// service gone: a supplier added from a picked directory entry and an edit
// wait in the queue and are listed after a reload; a complaint and a Deal
// Room application are queued by rule, the application shown as under
// review after a reload; a purchase history never opened offline shows its
// failure, never another customer's purchases; all sent once when back.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');
const { directoryFixture, directory, openPage, toast, PID } = require('./customers-page');
const { WAIT_BOUND_MS } = require('./support/waits');

let rig;
before(async () => { rig = await startRig({ fixture: directoryFixture() }); });
after(() => rig.close());

const mirrored = (page, path) => page.waitForFunction((p) => !!window.__fakeShell.state.cache['u-owner-1|' + p], path);
const cards = (page) => page.$$eval('#supplierGrid .su-card', (c) => c.map((x) => x.querySelector('.su-card-head b').textContent.trim()));

async function drain(page) {
  for (const end = Date.now() + WAIT_BOUND_MS; (await page.evaluate(() => PellorQueue.pendingCount())) > 0;) {
    if (Date.now() > end) throw new Error('the queue did not send');
    await page.evaluate(() => PellorQueue.flush());
    await new Promise((r) => setTimeout(r, 100));
  }
}

test('suppliers offline: a picked entry added and an edit queued, listed after a reload; an application under review; each sent once', async (t) => {
  rig.remote.reset();
  const d = directory(rig);
  d.dealRoom.length = 0;
  const { page, context } = await openPage(rig, 'suppliers.html', { shell: true });
  const P = `/pharmacies/${PID}`;
  for (const p of [P + '/suppliers', P + '/grn', P + '/deal-room/status']) await mirrored(page, p);
  // The directory answered once online for the name picked later.
  await page.click('#addBtn');
  await page.fill('#addName', 'Shel');
  await page.waitForSelector('#addResults:not([hidden]) button');
  await page.keyboard.press('Escape');

  await rig.remote.down();
  t.after(() => rig.remote.up());
  await page.click('#addBtn');
  await page.fill('#addName', 'Shel');
  await page.waitForSelector('#addResults:not([hidden]) button');
  await page.click('#addResults button');
  await page.fill('#addPhone', '0713 444 555');
  await page.click('#addSave');
  assert.equal(await toast(page, 'Shelys Pharmaceuticals added to your suppliers'), 'Shelys Pharmaceuticals added to your suppliers');

  await page.locator('#supplierGrid .su-card', { hasText: 'Pharmaken' }).click();
  await page.click('#detailEdit');
  await page.fill('#editContact', 'Asha K. Komba');
  await page.click('#editSave');
  assert.equal(await toast(page, 'Supplier updated'), 'Supplier updated');
  await page.keyboard.press('Escape');

  await page.click('#viewPills [data-view="deal"]');
  await page.click('#applyBtn');
  await page.fill('#applyLicense', 'PC-OFF-1');
  await page.click('#applySave');
  assert.equal(await toast(page, 'Application submitted — we\'ll notify you once approved'), 'Application submitted — we\'ll notify you once approved');

  const queued = await page.evaluate(() => PellorQueue.list().then((l) => l.map((q) => [q.method, q.path, q.entityKind, q.describe])));
  assert.deepEqual(queued, [['POST', P + '/suppliers', 'supplier', 'Supplier · Shelys Pharmaceuticals'],
    ['PATCH', P + '/suppliers/5e1d0c3a-7b2d-4c11-9a01-3f6d0c1ae002', 'supplier', 'Supplier updated · Pharmaken'],
    ['POST', P + '/deal-room/apply', 'records', 'Deal room application']]);

  await page.reload();
  await page.evaluate(() => window.__suppliersReady);
  assert.ok((await cards(page)).includes('Shelys Pharmaceuticals'), 'the waiting supplier is listed');
  await page.locator('#supplierGrid .su-card', { hasText: 'Pharmaken' }).click();
  assert.match(await page.textContent('#detailCard .dr-lines'), /Contact personAsha K\. Komba/);
  await page.keyboard.press('Escape');
  assert.equal(await page.textContent('#figDeal'), 'Pending review');

  await rig.remote.up();
  await drain(page);
  const sent = rig.remote.requests.filter((r) => r.method !== 'GET' && r.method !== 'OPTIONS').map((r) => [r.method, r.path]);
  assert.deepEqual(sent, [['POST', P + '/suppliers'], ['PATCH', P + '/suppliers/5e1d0c3a-7b2d-4c11-9a01-3f6d0c1ae002'], ['POST', P + '/deal-room/apply']]);
  assert.equal(d.dealRoom.length, 1);
  assert.equal(rig.remote.state.pos.suppliers.filter((s) => s.name === 'Shelys Pharmaceuticals').length, 1);
  await context.close();
});

test('offline: a complaint is queued by rule and listed first; a purchase history never opened shows its failure, not another\'s', async (t) => {
  rig.remote.reset();
  directory(rig);
  const P = `/pharmacies/${PID}`;
  let { page, context } = await openPage(rig, 'my-suppliers.html', { shell: true });
  await mirrored(page, P + '/supplier-complaints');
  await rig.remote.down();
  t.after(() => rig.remote.up());
  await page.locator('#sellerList .ms-seller', { hasText: 'Kariakoo' }).locator('button').click();
  await page.fill('#complaintMessage', 'Short by two cartons.');
  await page.click('#complaintSend');
  assert.equal(await toast(page, 'Complaint filed'), 'Complaint filed');
  assert.deepEqual(await page.evaluate(() => PellorQueue.list().then((l) => l.map((q) => [q.path, q.entityKind, q.describe]))),
    [[P + '/supplier-complaints', 'records', 'Supplier complaint']]);
  assert.match(await page.textContent('#complaintList .ms-complaint'), /^Late delivery against Kariakoo ChemistsOpen/);
  await rig.remote.up();
  await drain(page);
  assert.equal(rig.remote.requestsTo('POST', P + '/supplier-complaints').length, 1);
  await context.close();

  // One customer's history read online; offline another's is not answered with it.
  ({ page, context } = await openPage(rig, 'customers.html', { shell: true }));
  const rows = page.locator('#custBody tr.dr-row');
  await rows.filter({ hasText: 'Kariakoo Chemists' }).click();
  await page.waitForFunction(() => !/Loading/.test(document.getElementById('historyBox').textContent));
  await page.waitForFunction(() => Object.keys(window.__fakeShell.state.cache).some((k) => k.includes('/customers/history?')));
  await page.keyboard.press('Escape');
  await rig.remote.down();
  await rows.filter({ hasText: 'Tumaini Clinic' }).click();
  await page.waitForFunction(() => /Could not load purchase history/.test(document.getElementById('historyBox').textContent));
  await page.keyboard.press('Escape');
  await rows.filter({ hasText: 'Kariakoo Chemists' }).click();
  await page.waitForFunction(() => !/Loading/.test(document.getElementById('historyBox').textContent));
  assert.ok(await page.locator('#historyBox tr').count() >= 1, 'its own saved copy still answers');
  rig.takeOutsideRequests();
  await context.close();
});
