'use strict';
// The inbox pages in desktop mode (the fake shell) with the service gone:
// the notification feed, the tickets and the reported issues come from the
// saved copies while chat has none; a read mark and a mark-all wait in the
// offline queue, are still shown after a reload (on the page and on the
// bell), and reach the service exactly once each when it returns.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');
const { messagesFixture, openInbox, toast, until, PID } = require('./messages-page');
const { WAIT_BOUND_MS } = require('./support/waits');

let rig;
before(async () => { rig = await startRig({ fixture: messagesFixture() }); });
after(() => rig.close());

const BASE = `/notifications/pharmacy/${PID}`;
const mirrored = (page, key) => page.waitForFunction((k) => !!window.__fakeShell.state.cache['u-owner-1|' + k], key);
const unreadRows = (page) => page.$$eval('#feed .nf-row.unread', (rs) => rs.map((r) => r.getAttribute('data-id')));

test('offline: feed, tickets and reported issues from the saved copies, chat none; read marks queued, shown after a reload, sent once', async (t) => {
  rig.remote.reset();
  // A notification with no link to follow, so opening it stays on the page.
  rig.remote.state.notifications.push({ id: 'nt-general', pharmacy_id: PID, type: 'system', title: 'Closing early on Friday', body: '',
    payload: {}, is_read: false, created_at: new Date(Date.now() - 60000).toISOString() });
  const { page, context } = await openInbox(rig, { shell: true });
  await mirrored(page, `/support/tickets/mine?pharmacy_id=${PID}`);
  await mirrored(page, `/pharmacies/${PID}/disputes`);
  await page.goto(rig.url('notifications.html'));
  await page.waitForFunction(() => window.__notificationsReady);
  await mirrored(page, BASE);
  const unreadAtFirst = await unreadRows(page);
  assert.deepEqual(unreadAtFirst, ['nt-general', 'nt-demo-1', 'nt-demo-2', 'nt-demo-3', 'nt-demo-4', 'nt-demo-9']);

  await rig.remote.down();
  t.after(() => rig.remote.up());

  // The feed from its saved copy; one read mark queued and shown read.
  await page.reload();
  await page.waitForFunction(() => window.__notificationsReady);
  await until(page, () => document.querySelectorAll('#feed .nf-row').length === 11);
  await page.click('#feed .nf-row[data-id="nt-general"]');
  await until(page, () => !document.querySelector('#feed .nf-row[data-id="nt-general"].unread'));
  // The count is answered asynchronously, so it is asked for from here until the mark is queued
  // (a wait in the page would take the unanswered promise for a yes).
  for (const end = Date.now() + WAIT_BOUND_MS; (await page.evaluate(() => PellorQueue.pendingCount())) !== 1;) {
    if (Date.now() > end) throw new Error('the read mark was not queued');
    await new Promise((r) => setTimeout(r, 50));
  }
  await page.reload();
  await page.waitForFunction(() => window.__notificationsReady);
  await until(page, () => document.querySelectorAll('#feed .nf-row').length === 11);
  assert.deepEqual(await unreadRows(page), unreadAtFirst.slice(1), 'still read after a reload, from the waiting mark');

  await page.click('#markAllBtn');
  assert.equal(await toast(page, 'marked as read'), '5 notifications marked as read');
  const queued = await page.evaluate(() => PellorQueue.list());
  assert.deepEqual(queued.map((q) => [q.method, q.path, q.body, q.entityKind, q.describe, q.status]), [
    ['PATCH', `${BASE}/nt-general/read`, {}, 'notification_read', 'Notification read', 'pending'],
    ['POST', `${BASE}/mark-all-read`, {}, 'notification_read', 'All notifications read', 'pending'],
  ]);
  await page.reload();
  await page.waitForFunction(() => window.__notificationsReady);
  await until(page, () => document.querySelectorAll('#feed .nf-row').length === 11);
  assert.deepEqual(await unreadRows(page), []);
  assert.equal(await page.isDisabled('#markAllBtn'), true);

  // The messages page: tickets and reported issues saved, chat never.
  await page.goto(rig.url('messages.html'));
  await page.waitForFunction(() => window.__messagesReady);
  assert.equal(await page.textContent('#chatList'), 'No customer conversations yet');
  assert.equal(await page.locator('#ticketList .mg-item').count(), 3);
  assert.equal(await page.locator('#issueList .mg-item').count(), 3);
  // The bell reads the same feed with the waiting writes over it.
  await page.waitForSelector('.pelk-notif');
  await page.click('.pelk-bell');
  await until(page, () => document.querySelectorAll('.pelk-notif-item').length > 0);
  assert.equal(await page.locator('.pelk-notif-item.unread').count(), 0);
  assert.equal(await page.locator('.pelk-notif-count').count(), 0);

  // Back: each write once, with its idempotency key.
  await rig.remote.up();
  const end = Date.now() + WAIT_BOUND_MS;
  while ((await page.evaluate(() => PellorQueue.pendingCount())) > 0) {
    if (Date.now() > end) throw new Error('the queue did not send');
    await page.evaluate(() => PellorQueue.flush());
    await new Promise((r) => setTimeout(r, 150));
  }
  const sent = rig.remote.requests.filter((r) => (r.method === 'PATCH' || r.method === 'POST') && r.path.startsWith('/notifications/'));
  assert.deepEqual(sent.map((r) => [r.method, r.path]), [['PATCH', `${BASE}/nt-general/read`], ['POST', `${BASE}/mark-all-read`]]);
  assert.ok(sent.every((r) => r.headers['idempotency-key']));
  assert.ok(rig.remote.state.notifications.every((n) => n.is_read === true));
  assert.deepEqual(rig.pageErrors(page), []);
  await context.close();
});
