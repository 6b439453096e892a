'use strict';
// The app-wide widgets on a real frame page in Chromium against the double:
// sidebar badges, the notification bell, the pending-sync panel, busy
// buttons, polling on becoming visible, and the desktop start-up schedule.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');
const { pauseClock } = require('./support/clock');
const { WAIT_BOUND_MS } = require('./support/waits');

const OWNER = { user: 'u-owner-1', pharmacyId: 'ph-uhuru' };
const PID = 'ph-uhuru';
const HOSTILE = '<img src=x onerror="window.__pwned=1">';

let rig;
test.before(async () => { rig = await startRig(); });
test.after(() => rig && rig.close());
test.beforeEach(async () => { await rig.remote.up(); rig.remote.reset(); });

const state = () => rig.remote.state;
function seed(key, rows) { state()[key] = rows.map((r) => ({ pharmacy_id: PID, ...r })); }

async function openIndex(opts = {}) {
  const { context, page } = await rig.open({ signedIn: OWNER, path: 'index.html', ...opts });
  await page.waitForSelector('.pelk-notif');
  return { context, page };
}
const badgeOf = (page, href) => page.evaluate((h) => {
  const b = document.querySelector('.pk-sidebar a[href="' + h + '"] .pellor-orders-badge');
  return b ? b.textContent : null;
}, href);
// Mounts a badge again and reads it in the same call: the page's own poll
// every 25 s mounts them too, and one that read the service before the test
// changed it may paint after the test's mount.
const mountAndRead = (page, mount, href) => page.evaluate(async ([m, h]) => {
  await Pellor[m]();
  const b = document.querySelector('.pk-sidebar a[href="' + h + '"] .pellor-orders-badge');
  return b ? b.textContent : null;
}, [mount, href]);
// A panel folds open (and shut) with a transition: its box is its own once that has run.
const transitionsDone = (page, selector) => page.waitForFunction((sel) => document.querySelector(sel).getAnimations().length === 0, selector);
// Flushes until no write waits: a pass the page started itself (each queued
// write starts one, so does the poll) may be under way, and then a flush
// returns at once; that pass may have met the service before it was back.
async function flushUntilSettled(page) {
  for (const end = Date.now() + WAIT_BOUND_MS; Date.now() < end;) {
    const waiting = await page.evaluate(async () => {
      await PellorQueue.flush();
      return (await PellorQueue.list()).some((r) => r.status === 'pending');
    });
    if (!waiting) return;
    await new Promise((r) => setTimeout(r, 100));
  }
}
async function seenBy(method, path, n = 1) {
  const end = Date.now() + WAIT_BOUND_MS;
  while (Date.now() < end && rig.remote.requestsTo(method, path).length < n) await new Promise((r) => setTimeout(r, 50));
  return rig.remote.requestsTo(method, path);
}
async function waitUntil(page, fn, arg, what) {
  try { await page.waitForFunction(fn, arg); } catch (e) { throw new Error('timed out waiting for ' + what); }
}

test('orders badge: 120 new orders read "99+", none new leaves no badge at all', async () => {
  seed('orders', Array.from({ length: 120 }, (_, i) => ({ id: 'o' + i, status: i % 2 ? 'pending_approval' : 'awaiting_payment' }))
    .concat([{ id: 'd1', status: 'delivered' }, { id: 'c1', status: 'cancelled' }]));
  const { context, page } = await openIndex();
  await waitUntil(page, () => document.querySelector('a[href="orders-full.html"] .pellor-orders-badge'), null, 'the orders badge');
  assert.equal(await badgeOf(page, 'orders-full.html'), '99+');
  assert.ok(await page.$('#pellorOrdersBadgeStyle'));

  const cases = [
    [['preparing', 'ready_for_pickup', 'out_for_delivery', 'delivered', 'cancelled', 'prescription_rejected'], null],
    [['payment_submitted', 'delivered', 'order_confirmed'], '2'],
    [[], null],
  ];
  for (const [statuses, want] of cases) {
    seed('orders', statuses.map((s, i) => ({ id: 'x' + i, status: s })));
    assert.equal(await mountAndRead(page, 'mountOrdersBadge', 'orders-full.html'), want, statuses.join(','));
  }
  // A failing source means no badge rather than a stale one.
  seed('orders', [{ id: 'n1', status: 'pending_approval' }]);
  assert.equal(await mountAndRead(page, 'mountOrdersBadge', 'orders-full.html'), '1');
  rig.remote.fail('/pharmacies/ph-uhuru/orders', 500);
  assert.equal(await mountAndRead(page, 'mountOrdersBadge', 'orders-full.html'), null);
  assert.equal(await page.$$eval('.pellor-orders-badge', (b) => b.filter((x) => x.textContent === '0').length), 0);
  await context.close();
});

test('prescriptions count the pending requests only', async () => {
  seed('rx_requests', [{ id: 'r1', status: 'pending' }, { id: 'r2', status: 'pending' }, { id: 'r3', status: 'approved' }]);
  const { context, page } = await openIndex();
  await waitUntil(page, () => document.querySelector('a[href="prescription-review.html"] .pellor-orders-badge'), null, 'the rx badge');
  assert.equal(await badgeOf(page, 'prescription-review.html'), '2');
  const asked = rig.remote.requestsTo('GET', '/pharmacies/ph-uhuru/rx-requests');
  assert.ok(asked.length && asked.every((r) => r.query.status === 'pending'));
  await context.close();
});

test('messages badge: unread chats + open tickets + resolved disputes not yet seen; decrementMessagesBadge', async () => {
  seed('chat_threads', [{ id: 't1', unread_count: 3 }, { id: 't2', unread_count: 2 }, { id: 't3', unread_count: 0 }, { id: 't4' }]);
  seed('support_tickets', [{ id: 's1', status: 'open' }, { id: 's2', status: 'resolved' }, { id: 's3', status: 'in_progress' }]);
  seed('disputes', [
    { id: 'd1', status: 'resolved', resolution_notes: 'Refunded', resolved_at: '2026-12-01T10:00:00Z' }, // unseen
    { id: 'd2', status: 'resolved', resolution_notes: 'Replaced', resolved_at: '2026-12-02T10:00:00Z' }, // seen
    { id: 'd3', status: 'resolved', resolution_notes: 'Again', resolved_at: '2026-12-05T10:00:00Z' },    // seen, older time
    { id: 'd4', status: 'closed', resolution_notes: 'No time', resolved_at: null },                       // seen by status
    { id: 'd5', status: 'open', resolution_notes: null },                                                 // no notes
  ]);
  const seen = { d2: '2026-12-02T10:00:00Z', d3: '2026-12-01T10:00:00Z', d4: 'closed' };
  const { context, page } = await openIndex({ storage: { pellor_seen_disputes: JSON.stringify(seen) } });
  await waitUntil(page, () => document.querySelector('a[href="messages.html"] .pellor-orders-badge'), null, 'the messages badge');
  // 3 + 2 unread, 2 open tickets, d1 and d3 unseen
  assert.equal(await badgeOf(page, 'messages.html'), '9');
  const threads = rig.remote.requestsTo('GET', '/chat/threads');
  assert.equal(threads[0].query.pharmacy_id, PID);

  // Counted down in one call: the page's poll paints the service's count again.
  const messagesBadge = () => {
    const b = document.querySelector('.pk-sidebar a[href="messages.html"] .pellor-orders-badge');
    return b ? b.textContent : null;
  };
  const countedDown = await page.evaluate(([read, steps]) => {
    // eslint-disable-next-line no-new-func
    const badge = new Function('return (' + read + ')')();
    return steps.map((by) => { Pellor.decrementMessagesBadge(by); return badge(); });
  }, [messagesBadge.toString(), [3, 6, 1]]);
  assert.deepEqual(countedDown, ['6', null, null], 'down by 3, by 6, and with no badge nothing happens');

  // One source failing counts as empty; the others still add up.
  rig.remote.fail('/support/tickets/mine', 503);
  assert.equal(await mountAndRead(page, 'mountMessagesBadge', 'messages.html'), '7');
  // "99+" is no number to count down from.
  seed('chat_threads', [{ id: 't1', unread_count: 150 }]);
  assert.deepEqual(await page.evaluate(async (read) => {
    // eslint-disable-next-line no-new-func
    const badge = new Function('return (' + read + ')')();
    await Pellor.mountMessagesBadge();
    const shown = badge();
    Pellor.decrementMessagesBadge(1);
    return [shown, badge()];
  }, messagesBadge.toString()), ['99+', '99+']);
  await context.close();
});

test('Norvash: the first count never rings; a new open request at the next count shows the toast once', async () => {
  seed('norvash_inbox', [{ id: 'n1', status: 'pending' }, { id: 'n2', status: 'viewed' }, { id: 'n3', status: 'answered' }]);
  const { context, page } = await openIndex();
  await waitUntil(page, () => document.querySelector('a[href="norvash.html"] .pellor-orders-badge'), null, 'the Norvash badge');
  assert.equal(await badgeOf(page, 'norvash.html'), '2');
  await page.evaluate(() => {
    window.__toasts = [];
    window.showToast = (m) => window.__toasts.push(m);
  });
  await page.evaluate(() => Pellor.mountNorvashBadge());
  assert.deepEqual(await page.evaluate(() => window.__toasts), []);
  state().norvash_inbox.push({ pharmacy_id: PID, id: 'n4', status: 'pending' });
  assert.equal(await mountAndRead(page, 'mountNorvashBadge', 'norvash.html'), '3');
  await page.evaluate(() => Pellor.mountNorvashBadge());
  assert.deepEqual(await page.evaluate(() => window.__toasts), ['New Norvash request received']);
  await context.close();
});

const NOTES = [
  { id: 'a1', type: 'order_status', title: 'Order moved', body: 'Order #12 is ready', is_read: false, payload: { order_id: 'ord 12' }, created_at: '2026-12-16T08:00:00Z' },
  { id: 'a2', type: 'ORDER_DELIVERED', title: 'Delivered', body: '', is_read: false, payload: {}, created_at: '2026-12-16T07:00:00Z' },
  { id: 'a3', type: 'payment_received', title: HOSTILE, body: HOSTILE, is_read: true, created_at: '2026-12-16T06:00:00Z' },
  { id: 'a4', type: 'medicine_request', title: null, body: 'b', is_read: true, created_at: '2026-12-16T05:00:00Z' },
  { id: 'a5', type: 'norvash_quote', title: 'N', is_read: true, created_at: '2026-12-16T04:00:00Z' },
  { id: 'a6', type: 'rx_review', title: 'R', is_read: true, created_at: '2026-12-16T03:00:00Z' },
  { id: 'a7', type: 'low_stock', title: 'S', is_read: true, created_at: '2026-12-16T02:00:00Z' },
  { id: 'a8', type: 'inventory_expiry', title: 'I', is_read: true, created_at: '2026-12-16T01:00:00Z' },
  { id: 'a9', type: 'new_prescription', title: 'P', is_read: true, created_at: '2026-12-16T00:00:00Z' },
  { id: 'a10', type: 'rx', title: 'P2', is_read: true, created_at: '2026-12-15T23:00:00Z' },
  { id: 'a11', type: 'system_notice', title: 'G', is_read: false, created_at: '2026-12-15T22:00:00Z' },
  { id: 'a12', type: 'payment_order', title: 'PO', is_read: true, created_at: '2026-12-15T21:00:00Z' },
  { id: 'a13', type: 'new_order', title: 'beyond the twelve', is_read: false, created_at: '2026-12-15T20:00:00Z' },
];

test('the bell: type table in first-match order, unread count, escaped texts, at most 12 items', async () => {
  seed('notifications', NOTES);
  const { context, page } = await openIndex();
  await waitUntil(page, () => document.querySelector('.pelk-notif-count'), null, 'the bell count');
  assert.equal(await page.textContent('.pelk-notif-count'), '4');
  await page.click('.pelk-notif > button');
  await page.waitForSelector('.pelk-notif-panel.open');
  const rows = await page.$$eval('.pelk-notif-item', (els) => els.map((el) => {
    const icon = el.querySelector('.pelk-notif-icon');
    return [icon.className.replace('pelk-notif-icon pelk-nt-', ''), icon.querySelector('i').className.replace('ph ', ''),
      icon.title, el.getAttribute('data-open'), el.querySelector('.pelk-notif-title').textContent, !!el.querySelector('.pelk-notif-dot')];
  }));
  assert.deepEqual(rows, [
    ['order', 'ph-shopping-bag', 'Orders', 'orders-full.html?order=ord%2012', 'Order moved', true],
    ['delivered', 'ph-package', 'Delivered', 'orders-full.html', 'Delivered', true],
    ['payment', 'ph-currency-circle-dollar', 'Payments', 'transactions.html', HOSTILE, false],
    ['request', 'ph-clipboard-text', 'New items', 'item-request.html', 'Notification', false],
    ['request', 'ph-shopping-cart-simple', 'Norvash', 'norvash.html', 'N', false],
    ['review', 'ph-star', 'Reviews', 'settings.html', 'R', false],
    ['stock', 'ph-stack', 'Stock', 'inventory.html', 'S', false],
    ['stock', 'ph-stack', 'Stock', 'inventory.html', 'I', false],
    ['request', 'ph-first-aid-kit', 'Prescriptions', 'prescription-review.html', 'P', false],
    ['request', 'ph-first-aid-kit', 'Prescriptions', 'prescription-review.html', 'P2', false],
    ['none', 'ph-bell', 'General', null, 'G', true],
    ['order', 'ph-shopping-bag', 'Orders', 'orders-full.html', 'PO', false],
  ]);
  assert.equal(await page.textContent('.pelk-notif-item:nth-child(3) .pelk-notif-body'), HOSTILE);
  assert.equal(await page.evaluate(() => document.querySelectorAll('.pelk-notif-panel img').length), 0);
  assert.equal(await page.textContent('.pelk-notif-head h3'), 'Notifications');
  assert.equal(await page.getAttribute('.pelk-notif-foot', 'href'), 'notifications.html');
  assert.equal(await page.textContent('.pelk-notif-foot'), 'See all notifications');
  // Placed under the bell, inside the window, once it has folded open.
  await transitionsDone(page, '.pelk-notif-panel');
  const box = await page.evaluate(() => {
    const b = document.querySelector('.pelk-notif > button').getBoundingClientRect();
    const p = document.querySelector('.pelk-notif-panel').getBoundingClientRect();
    return { dRight: Math.round(b.right - p.right), gap: Math.round(p.top - b.bottom), width: p.width, left: p.left };
  });
  assert.equal(box.dRight, 0);
  assert.equal(box.gap, 10);
  assert.equal(box.width, 352);
  await page.keyboard.press('Escape');
  await page.waitForSelector('.pelk-notif-panel:not(.open)', { state: 'attached' });
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  await context.close();
});

test('the bell: a click marks read and opens the order; mark all read; the PATCH failing marks it unread again', async () => {
  seed('notifications', NOTES.slice(0, 3).concat([NOTES[10]]));
  const { context, page } = await openIndex();
  await waitUntil(page, () => (document.querySelector('.pelk-notif-count') || {}).textContent === '3', null, 'three unread');

  // A failing PATCH: back to unread, and no page change for a type that opens nothing.
  rig.remote.fail('PATCH /notifications/pharmacy/ph-uhuru/a11/read', 500);
  await page.click('.pelk-notif > button');
  await page.click('.pelk-notif-item[data-i="3"]');
  const unread = () => page.evaluate(() => (document.querySelector('.pelk-notif-count') || {}).textContent || null);
  await seenBy('PATCH', '/notifications/pharmacy/ph-uhuru/a11/read');
  await waitUntil(page, () => (document.querySelector('.pelk-notif-count') || {}).textContent === '3', null, 'unread again');
  assert.equal(await unread(), '3');
  assert.equal(page.url(), rig.url('index.html'));
  rig.remote.unfail();

  await page.click('.pelk-notif-all');
  await waitUntil(page, () => !document.querySelector('.pelk-notif-count'), null, 'the count to go');
  assert.equal(await page.$eval('.pelk-notif-all', (b) => b.disabled), true);
  assert.equal((await seenBy('POST', '/notifications/pharmacy/ph-uhuru/mark-all-read')).length, 1);
  await new Promise((r) => setTimeout(r, 200));
  assert.ok(state().notifications.every((n) => n.is_read === true));

  state().notifications[0].is_read = false;
  await page.evaluate(() => document.querySelector('.pelk-notif')._pelkRefresh());
  assert.equal(await page.textContent('.pelk-notif-count'), '1');
  await Promise.all([page.waitForURL(/orders-full\.html\?order=ord%2012$/), page.click('.pelk-notif-item[data-i="0"]')]);
  // The page goes once the mark-read is answered or after 1.5 s, whichever is first: it may still be on its way.
  const patched = await seenBy('PATCH', '/notifications/pharmacy/ph-uhuru/a1/read');
  assert.equal(patched.length, 1);
  assert.deepEqual(patched[0].body, {});
  assert.equal(state().notifications[0].is_read, true);
  await context.close();
});

test('the bell finds the top bar\'s own bell, drops its static dot, and is never mounted on the notifications page', async () => {
  const { context, page } = await rig.open({ signedIn: OWNER });
  const html = (extra) => '<!doctype html><html><head><meta charset="utf-8"><link rel="stylesheet" href="css/pellor-frame.css"></head><body>' +
    '<header class="pk-topbar"><div class="pk-top-right">' + extra +
    '<div class="pk-account"><button class="pk-avatar" id="pkAvatar">AB</button></div></div></header>' +
    '<script src="js/api.js"></script><script src="js/offline-store.js"></script><script src="js/offline-queue.js"></script></body></html>';
  await context.route('**/own-bell.html', (r) => r.fulfill({ contentType: 'text/html',
    body: html('<button class="pk-icon-btn" id="ownBell"><svg><path d="M18 8a6 6 0 1 0-12 0c0 7-3 9-3 9h18s-3-2-3-9"/></svg><span class="dot"></span></button>') }));
  await context.route('**/notifications.html', (r) => r.fulfill({ contentType: 'text/html', body: html('') }));
  await page.goto(rig.url('own-bell.html'));
  await page.waitForSelector('.pelk-notif #ownBell');
  assert.equal(await page.$$eval('.pk-topbar .ph-bell', (x) => x.length), 0);
  assert.equal(await page.$('#ownBell .dot'), null);
  // Queue button just before the bell; refresh before the avatar.
  await page.waitForSelector('.pelk-queue');
  const order = await page.$$eval('.pk-top-right > *', (els) => els.map((e) => e.className));
  assert.deepEqual(order, ['pk-icon-btn pelk-queue', 'pelk-notif', 'pk-icon-btn pelk-refresh', 'pk-account']);
  assert.equal(await page.getAttribute('.pelk-refresh', 'title'), 'Refresh');

  await page.goto(rig.url('notifications.html'));
  await page.waitForSelector('.pelk-refresh');
  assert.equal(await page.$('.pelk-notif'), null);
  assert.equal(await page.$('.pelk-queue'), null);
  await context.close();
});

test('the sync panel: two queued writes in amber, then a rejected one in red with its error, Retry and Discard', async () => {
  const { context, page } = await openIndex();
  await page.waitForSelector('.pelk-queue');
  assert.equal(await page.$('.pelk-queue-count'), null);
  await page.click('.pelk-queue');
  await page.waitForSelector('.pelk-queue-panel.open');
  // The list is read from the queue's store once the panel opens.
  await waitUntil(page, () => document.querySelector('.pelk-queue-list').childElementCount > 0, null, 'the list painted');
  assert.equal(await page.textContent('.pelk-queue-head h3'), 'Waiting to sync');
  assert.equal(await page.textContent('.pelk-queue-list'), 'Nothing waiting to sync.');
  await page.click('.pk-title');
  await page.waitForSelector('.pelk-queue-panel:not(.open)', { state: 'attached' });

  await rig.remote.down();
  await page.evaluate(async (hostile) => {
    await Pellor.post('/_probe/notes', { title: 'first', lines: [] }, { queueableOffline: true, describe: 'Note ' + hostile });
    await Pellor.post('/_probe/echo', { title: 'second' }, { queueableOffline: true, describe: 'Second note' });
  }, HOSTILE);
  await waitUntil(page, () => (document.querySelector('.pelk-queue-count') || {}).textContent === '2', null, 'a count of 2');
  assert.equal(await page.$eval('.pelk-queue-count', (c) => getComputedStyle(c).backgroundColor), 'rgb(200, 138, 44)');
  await page.click('.pelk-queue');
  await waitUntil(page, () => document.querySelectorAll('.pelk-queue-row').length === 2, null, 'two rows');
  const rows = () => page.$$eval('.pelk-queue-row', (els) => els.map((r) => [
    r.querySelector('.pelk-queue-what').textContent, r.querySelector('.pelk-queue-status').textContent,
    getComputedStyle(r.querySelector('.pelk-queue-status')).color, Array.from(r.querySelectorAll('button')).map((b) => b.textContent)]));
  assert.deepEqual((await rows()).map((r) => r.slice(0, 2)), [['Note ' + HOSTILE, 'Waiting for connection'], ['Second note', 'Waiting for connection']]);

  // The service comes back and turns the first write down (refusing before
  // it is back, so no pass of the page's own can send it first).
  rig.remote.fail('POST /_probe/notes', 422, 'Title <b>not</b> allowed');
  await rig.remote.up();
  await flushUntilSettled(page);
  await waitUntil(page, () => document.querySelector('.pelk-queue-row.failed') && !document.querySelector('.pelk-queue-row.pending'),
    null, 'a failed row, the other one sent');
  const after = await rows();
  assert.deepEqual(after[0], ['Note ' + HOSTILE, 'Title <b>not</b> allowed', 'rgb(247, 53, 64)', ['Retry', 'Discard']]);
  assert.deepEqual(after[1].slice(0, 2).concat([after[1][3]]), ['Second note', 'Synced', []]);
  assert.equal(await page.$eval('.pelk-queue-count', (c) => getComputedStyle(c).backgroundColor), 'rgb(247, 53, 64)');
  assert.equal(await page.evaluate(() => document.querySelectorAll('.pelk-queue-panel img, [onerror]').length), 0);

  // Retry sends it again once the service takes it.
  rig.remote.unfail();
  await page.click('.pelk-queue-row.failed .pelk-queue-retry');
  await flushUntilSettled(page);
  await waitUntil(page, () => !document.querySelector('.pelk-queue-count'), null, 'the count to go');
  assert.deepEqual(state().probeNotes.map((n) => n.title), ['first']);
  assert.equal(state().probeWrites, 1);
  await waitUntil(page, () => Array.from(document.querySelectorAll('.pelk-queue-status')).every((s) => s.textContent === 'Synced'), null, 'synced rows');

  // A write rejected for good is discarded from the panel.
  await rig.remote.down();
  await page.evaluate(() => Pellor.post('/_probe/notes', { title: 'third' }, { queueableOffline: true, describe: 'Third note' }));
  rig.remote.fail('POST /_probe/notes', 400, 'Note already closed');
  await rig.remote.up();
  await flushUntilSettled(page);
  await waitUntil(page, () => document.querySelector('.pelk-queue-row.failed'), null, 'the third failing');
  assert.equal((await rows()).find((r) => r[0] === 'Third note')[1], 'Note already closed');
  await page.click('.pelk-queue-row.failed .pelk-queue-discard');
  await waitUntil(page, () => !document.querySelector('.pelk-queue-row.failed') && !document.querySelector('.pelk-queue-count'), null, 'the discard');
  assert.ok(!(await rows()).some((r) => r[0] === 'Third note'));
  await context.close();
});

test('setButtonLoading: on, on again, off restores the first markup; a dark spinner on request', async () => {
  const { context, page } = await openIndex();
  const got = await page.evaluate(() => {
    const b = document.createElement('button');
    b.innerHTML = '<i class="ph ph-check"></i> <b>Save</b>';
    document.body.appendChild(b);
    const before = b.innerHTML;
    Pellor.setButtonLoading(b, true);
    const first = [b.disabled, b.classList.contains('pelk-btn-loading'), b.textContent, b.getAttribute('data-pelk-loading')];
    Pellor.setButtonLoading(b, true, '<Saving>');
    const second = b.textContent;
    Pellor.setButtonLoading(b, false);
    const restored = [b.innerHTML === before, b.disabled, b.classList.contains('pelk-btn-loading'), b.hasAttribute('data-pelk-loading')];
    Pellor.setButtonLoading(b, false);
    const d = document.createElement('button');
    d.className = 'pelk-spinner-dark';
    d.textContent = 'Go';
    Pellor.setButtonLoading(d, true, '<Sending>');
    return { first, second, restored, again: b.innerHTML === before, dark: d.innerHTML };
  });
  assert.deepEqual(got.first, [true, true, 'Please wait\u2026', '1']);
  assert.equal(got.second, 'Please wait\u2026');
  assert.deepEqual(got.restored, [true, false, false, false]);
  assert.equal(got.again, true);
  assert.equal(got.dark, '<span class="pelk-spinner pelk-spinner-dark" aria-hidden="true"></span>&lt;Sending&gt;');
  await context.close();
});

test('polling: a hidden page skips its tick, becoming visible polls at once', async () => {
  const { context, page } = await openIndex();
  await waitUntil(page, () => document.querySelector('.pelk-queue'), null, 'the first mount');
  // The orders are read at load by the badge and by the dashboard (after the membership).
  await seenBy('GET', '/pharmacies/ph-uhuru/orders', 2);
  const orders = () => rig.remote.requestsTo('GET', '/pharmacies/ph-uhuru/orders').length;
  const before = orders();
  await page.evaluate(() => {
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => window.__vis || 'visible' });
    window.__vis = 'hidden';
    document.dispatchEvent(new Event('visibilitychange'));
  });
  await new Promise((r) => setTimeout(r, 400));
  assert.equal(orders(), before);
  seed('orders', [{ id: 'o1', status: 'pending_approval' }]);
  await page.evaluate(() => { window.__vis = 'visible'; document.dispatchEvent(new Event('visibilitychange')); });
  await waitUntil(page, () => document.querySelector('a[href="orders-full.html"] .pellor-orders-badge'), null, 'the poll');
  assert.equal(orders(), before + 1);
  await context.close();
});

test('warm-up: thirteen reads once per page load, all at the same time', async () => {
  const { context, page } = await openIndex();
  const want = ['', '/me', '/reports/dashboard', '/inventory/summary', '/suppliers', '/wholesale/customers', '/wholesale/invoices',
    '/expenses', '/stocktake', '/grn', '/pos/sales'].map((p) => '/pharmacies/ph-uhuru' + p).concat(['/medicines/taxonomy', '/companies']);
  await waitUntil(page, () => true, null, '');
  const deadline = Date.now() + WAIT_BOUND_MS;
  while (Date.now() < deadline && !want.every((p) => rig.remote.requestsTo('GET', p).length)) await new Promise((r) => setTimeout(r, 50));
  for (const p of want) assert.ok(rig.remote.requestsTo('GET', p).length >= 1, p);
  // The page's own key figures read the dashboard too, for a custom range, and may ask first.
  assert.ok(rig.remote.requestsTo('GET', '/pharmacies/ph-uhuru/reports/dashboard').some((r) => r.query.period === 'month'),
    'the warm-up reads the month');
  assert.equal(rig.remote.requestsTo('GET', '/companies').length, 1);
  assert.deepEqual(rig.pageErrors(page), []);
  await context.close();
});

test('desktop start-up: mirror and chip at once, pull and batch rebuild after 3 s, live every 60 s, pull every 5 minutes', async () => {
  const { context, page } = await rig.open({ signedIn: OWNER, shell: true });
  // Records the schedule's calls on the mirror module, with the page's clock
  // time since the document was loaded.
  await context.addInitScript(() => {
    let db;
    window.__dbCalls = [];
    document.addEventListener('DOMContentLoaded', () => { window.__t0 = Date.now(); });
    Object.defineProperty(window, 'PellorDesktopDB', {
      configurable: true,
      get: () => db,
      set: (o) => {
        for (const k of ['installImageCache', 'installSyncBadge', 'refreshLive', 'syncAll', 'refreshPosInventory']) {
          const f = o[k];
          if (typeof f === 'function') {
            o[k] = function (...a) { window.__dbCalls.push({ k, a, t: Date.now() - (window.__t0 || Date.now()) }); return f.apply(this, a); };
          }
        }
        db = o;
      },
    });
  });
  await page.clock.install();
  await pauseClock(page);
  await page.goto(rig.url('index.html'));
  await page.waitForSelector('.pelk-notif');
  assert.ok(await page.$('#pelkSyncChip'));
  await page.clock.runFor(330000);
  // The network coming back is the chip's to answer: the schedule adds no call of its own.
  await page.evaluate(() => window.dispatchEvent(new Event('online')));
  await page.clock.runFor(100);
  const calls = await page.evaluate(() => window.__dbCalls);
  const at = (k) => calls.filter((c) => c.k === k);
  // The clock stood still through the load: each time below is the schedule's own.
  assert.deepEqual(calls.slice(0, 2).map((c) => c.k), ['installImageCache', 'installSyncBadge']);
  assert.ok(calls[1].t < 2000, 'installed once the document is loaded');
  const near = (list, want) => {
    assert.equal(list.length, want.length, JSON.stringify(list));
    list.forEach((c, i) => assert.ok(c.t >= want[i] && c.t < want[i] + 5000, c.k + ' at ' + c.t + ', wanted ' + want[i]));
  };
  near(at('syncAll'), [3000, 300000]);
  assert.deepEqual(at('syncAll').map((c) => c.a), [[], []], 'an ordinary pull, within its throttles');
  near(at('refreshPosInventory'), [3000]);
  assert.deepEqual(at('refreshPosInventory')[0].a, ['ph-uhuru']);
  near(at('refreshLive'), [60000, 120000, 180000, 240000, 300000]);
  assert.equal(calls.length, 2 + 2 + 1 + 5);
  assert.deepEqual(rig.pageErrors(page), []);
  await context.close();
});

test('in a browser there is no desktop schedule', async () => {
  const { context, page } = await openIndex();
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(await page.$('#pelkSyncChip'), null);
  await context.close();
});

test('on a narrow window the bell panel stays 12 px inside it and is placed again on resize', async () => {
  const { context, page } = await openIndex({ viewport: { width: 390, height: 800 } });
  await page.click('.pelk-notif > button');
  await page.waitForSelector('.pelk-notif-panel.open');
  await transitionsDone(page, '.pelk-notif-panel');
  const edges = () => page.evaluate(() => {
    const p = document.querySelector('.pelk-notif-panel').getBoundingClientRect();
    return [Math.round(p.left), Math.round(window.innerWidth - p.right)];
  });
  let [left, right] = await edges();
  assert.ok(left >= 12 && right >= 12, `${left} / ${right}`);
  await page.setViewportSize({ width: 1200, height: 800 });
  await page.waitForFunction(() => {
    const b = document.querySelector('.pelk-notif > button').getBoundingClientRect();
    const p = document.querySelector('.pelk-notif-panel').getBoundingClientRect();
    return Math.abs(b.right - p.right) < 1;
  });
  [left, right] = await edges();
  assert.ok(right >= 12);
  await page.click('.pk-title');
  await page.waitForSelector('.pelk-notif-panel:not(.open)', { state: 'attached' });
  await context.close();
});
