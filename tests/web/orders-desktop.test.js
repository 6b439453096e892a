'use strict';
// The orders page in desktop mode (the fake shell) with the service gone:
// order steps wait in the offline queue and the list shows them at once
// from the saved copy; approving and editing quantities need the service;
// when it returns, each waiting step reaches it exactly once.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');
const { WAIT_BOUND_MS } = require('./support/waits');
const { PID, uid, order, seed, loads, waitLoads, openOrders, rows, openRow, toast } = require('./orders-page');

let rig;
test.before(async () => { rig = await startRig(); });
test.after(() => rig && rig.close());

const OFFLINE = /^(Could not reach the server\. Please try again\.|You\u2019re offline \u2014 this needs a connection\. Try again once you\u2019re back online\.)$/;
const statusOf = async (page, head) => (await rows(page)).find((r) => r[0].startsWith('#' + head.toUpperCase()))[7];

test('offline: Start Preparing and a cancel are queued and shown after the reload; approve and quantities are refused; each write arrives once', async () => {
  rig.remote.reset();
  seed(rig.remote, {
    orders: [
      order('aaaa0001', { status: 'order_confirmed', created_at: '2026-03-05T09:00:00Z' }),
      order('aaaa0002', { status: 'awaiting_payment', created_at: '2026-03-04T09:00:00Z' }),
      order('bbbb0001', { order_type: 'wholesale', status: 'pending_approval', created_at: '2026-03-03T09:00:00Z' }),
    ],
    buyers: { [uid('bbbb0001')]: { buyer_name: 'Afya Bora Pharmacy', buyer_phone: '0754600100' } },
  });
  const { page, context } = await openOrders(rig, { shell: true });
  assert.equal(await statusOf(page, 'aaaa0001'), 'Confirmed');
  await rig.remote.down();

  let n = await loads(page);
  await openRow(page, '#AAAA0001');
  await page.click('#detailFoot [data-act="advance"]');
  assert.equal(await toast(page, 'Order updated'), 'Order updated');
  await waitLoads(page, n + 1);
  assert.equal(await statusOf(page, 'aaaa0001'), 'Preparing');

  n = await loads(page);
  await openRow(page, '#AAAA0002');
  await page.click('#detailFoot [data-act="cancel"]');
  await page.fill('#cancelReason', 'Customer called to cancel');
  await page.click('#cancelSend');
  await toast(page, 'Order cancelled \u2014 items returned to stock');
  await waitLoads(page, n + 1);
  assert.equal(await statusOf(page, 'aaaa0002'), 'Cancelled');

  // Approval raises an invoice, which only the service can number: never queued.
  await openRow(page, '#BBBB0001');
  await page.click('#detailFoot [data-act="approve"]');
  assert.match(await toast(page, /reach the server|offline/), OFFLINE);
  assert.equal(await page.isVisible('#detailDlg'), true);
  assert.equal(await page.isEnabled('#detailFoot [data-act="approve"]'), true);
  await page.click('#detailFoot [data-act="edit-qty"]');
  await page.fill('#detailFoot [data-qty="0"]', '1');
  await page.click('#detailFoot [data-act="qty-save"]');
  await page.waitForFunction(() => !document.querySelector('#detailFoot [data-act="qty-save"][disabled]'));
  // From the page's toast record: the box on the screen may have hidden by now, or still hold the approval's words.
  assert.match(await toast(page, /reach the server|offline/), OFFLINE);
  await page.keyboard.press('Escape');

  const queued = await page.evaluate(() => PellorQueue.list());
  assert.deepEqual(queued.map((q) => [q.method, q.path, q.body, q.entityKind, q.describe, q.status]), [
    ['PATCH', `/orders/${uid('aaaa0001')}/status`, { status: 'preparing' }, 'order', 'Order status updated', 'pending'],
    ['POST', `/orders/${uid('aaaa0002')}/cancel`, { reason: 'Customer called to cancel' }, 'order', 'Order cancelled', 'pending'],
  ]);
  assert.deepEqual(queued.map((q) => q.optimisticResponse), [{}, {}], 'no optimistic answer of the page');

  // A fresh page still offline shows the same, from the saved copy with the waiting steps laid over.
  await page.reload();
  await waitLoads(page, 1);
  assert.deepEqual([await statusOf(page, 'aaaa0001'), await statusOf(page, 'aaaa0002'), await statusOf(page, 'bbbb0001')],
    ['Preparing', 'Cancelled', 'Needs your approval']);

  // Back online: each step once, with its idempotency key; then the service's own statuses.
  await rig.remote.up();
  const end = Date.now() + WAIT_BOUND_MS;
  while ((await page.evaluate(() => PellorQueue.pendingCount())) > 0) {
    if (Date.now() > end) throw new Error('the queue did not send');
    await page.evaluate(() => PellorQueue.flush());
    await new Promise((r) => setTimeout(r, 100));
  }
  await page.evaluate(() => PellorQueue.flush());
  const sent = rig.remote.requests.filter((r) => r.method !== 'GET' && r.method !== 'OPTIONS' && r.path !== '/auth/refresh');
  assert.deepEqual(sent.map((r) => [r.method, r.path]), [
    ['PATCH', `/orders/${uid('aaaa0001')}/status`], ['POST', `/orders/${uid('aaaa0002')}/cancel`],
  ]);
  assert.ok(sent.every((r) => r.headers['idempotency-key']));
  assert.deepEqual(rig.remote.state.orders.map((o) => o.status), ['preparing', 'cancelled', 'pending_approval']);
  await page.reload();
  await waitLoads(page, 1);
  assert.deepEqual([await statusOf(page, 'aaaa0001'), await statusOf(page, 'aaaa0002')], ['Preparing', 'Cancelled']);
  assert.deepEqual(rig.pageErrors(page), []);
  await context.close();
});
