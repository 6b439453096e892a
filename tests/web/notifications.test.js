'use strict';
// The notifications page in a browser against the remote-service double:
// figures counted from local midnight, tabs, the type chooser, day groups,
// read marks (undone when refused), mark all read and refresh.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');
const { messagesFixture, openInbox, toast, until, PID, HOSTILE } = require('./messages-page');

let rig;
before(async () => { rig = await startRig({ fixture: messagesFixture() }); });
after(() => rig.close());

const DAY = 86400000;
const BASE = `/notifications/pharmacy/${PID}`;

// One feed, placed around this computer's local midnight.
function seedFeed() {
  rig.remote.reset();
  const now = Date.now();
  const m = new Date(now);
  m.setHours(0, 0, 0, 0);
  const midnight = m.getTime();
  const today = midnight + Math.floor((now - midnight) / 2);
  const row = (id, type, at, read, extra = {}) => ({ id, pharmacy_id: PID, type, title: 'Title ' + id, body: 'Body ' + id,
    payload: {}, is_read: read, created_at: new Date(at).toISOString(), ...extra });
  const feed = [
    row('n1', 'new_order', today + 2, false, { payload: { order_id: 'o-1' } }),
    row('n2', 'payment_received', today + 1, false),
    row('n3', 'low_stock', today, true),
    row('n4', 'NEW_ORDER', midnight - 3600000, true),
    row('n5', 'order_delivered', midnight - 2 * DAY - 3600000, false),
    row('n6', 'norvash_quote', midnight - 4 * DAY - 3600000, true),
    row('n7', 'low_stock', midnight - 6 * DAY + 3600000, true),
    row('n8', 'inventory_expiry', midnight - 6 * DAY - 3600000, true),
    row('n9', 'review', midnight - 20 * DAY, true, { title: HOSTILE, body: null }),
  ];
  rig.remote.state.notifications = feed;
  return { feed, midnight };
}

const figures = (page) => page.evaluate(() => ['figUnread', 'figToday', 'figWeek', 'figAll'].map((id) => document.getElementById(id).textContent)
  .concat([document.getElementById('chipUnread').hidden ? '' : document.getElementById('chipUnread').textContent,
    document.getElementById('chipKinds').hidden ? '' : document.getElementById('chipKinds').textContent]));
const groups = (page) => page.$$eval('#feed .nf-group', (gs) => gs.map((g) => [g.querySelector('.nf-day').firstChild.textContent.trim(),
  g.querySelector('.nf-day span').textContent, [...g.querySelectorAll('.nf-row')].map((r) => r.getAttribute('data-id'))]));
const unreadRows = (page) => page.$$eval('#feed .nf-row.unread', (rs) => rs.map((r) => r.getAttribute('data-id')));

test('figures from local midnight, day groups, the type chooser most frequent first, every text escaped', async () => {
  const { midnight } = seedFeed();
  const { page, context } = await openInbox(rig, { path: 'notifications.html' });
  await until(page, () => document.querySelectorAll('#feed .nf-row').length === 9);
  assert.deepEqual(await figures(page), ['3', '3', '7', '9', 'Needs attention', '6 categories']);
  assert.equal(await page.textContent('#shownCount'), '(9)');
  assert.equal(await page.textContent('#unreadCount'), '3');
  const weekday = (t) => new Date(t).toLocaleDateString('en-US', { weekday: 'long' });
  const date = (t) => new Date(t).toLocaleDateString('en-GB', { day: '2-digit', month: 'short', year: 'numeric' });
  assert.deepEqual(await groups(page), [
    ['Today', '3', ['n1', 'n2', 'n3']], ['Yesterday', '1', ['n4']],
    [weekday(midnight - 2 * DAY - 3600000), '1', ['n5']], [weekday(midnight - 4 * DAY - 3600000), '1', ['n6']],
    [weekday(midnight - 6 * DAY + 3600000), '1', ['n7']], [date(midnight - 6 * DAY - 3600000), '1', ['n8']],
    [date(midnight - 20 * DAY), '1', ['n9']]]);
  const labels = await page.$$eval('#feed .nf-label', (e) => e.map((x) => x.textContent));
  assert.deepEqual(labels, ['Orders', 'Payments', 'Stock', 'Orders', 'Delivered', 'General', 'Stock', 'Stock', 'Reviews']);
  assert.equal(await page.locator('#feed .nf-row[data-id="n9"] .nf-title').textContent(), HOSTILE);
  assert.match(await page.locator('#feed .nf-row[data-id="n1"] .nf-meta span').nth(1).textContent(), /^(Just now|\d+[mh] ago) · [A-Z][a-z]{2} \d+, \d+:\d\d [AP]M$/);

  await page.click('#typeBtn');
  const choices = await page.$$eval('#typeMenu button', (b) => b.map((x) => x.textContent));
  assert.deepEqual(choices, ['All types9', 'Stock3', 'Orders2', 'Payments1', 'Delivered1', 'General1', 'Reviews1']);
  await page.click('#typeMenu button[data-label="Orders"]');
  assert.equal(await page.textContent('#typeLabel'), 'Orders');
  assert.deepEqual((await groups(page)).map((g) => g[2]), [['n1'], ['n4']]);
  assert.equal(await page.textContent('#shownCount'), '(2)');
  await page.click('#readTabs [data-tab="unread"]');
  assert.deepEqual((await groups(page)).map((g) => g[2]), [['n1']]);
  await page.click('#typeBtn');
  await page.click('#typeMenu button[data-label=""]');
  assert.deepEqual(await unreadRows(page), ['n1', 'n2', 'n5']);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(rig.pageErrors(page), []);
  await context.close();
});

test('opening a row: a refused read-mark shows it unread again and opens nothing; an accepted one follows its link', async (t) => {
  seedFeed();
  const { page, context } = await openInbox(rig, { path: 'notifications.html' });
  await until(page, () => document.querySelectorAll('#feed .nf-row').length === 9);
  rig.remote.fail(`PATCH ${BASE}/n1/read`, 500, 'No');
  t.after(() => rig.remote.unfail());
  await page.click('#feed .nf-row[data-id="n1"]');
  assert.equal(await toast(page, 'Could not mark as read'), 'Could not mark as read');
  assert.deepEqual(await unreadRows(page), ['n1', 'n2', 'n5']);
  assert.match(page.url(), /notifications\.html$/);

  // A read row without a link stays where it is and sends nothing.
  await page.click('#feed .nf-row[data-id="n6"]');
  assert.equal(rig.remote.requestsTo('PATCH', `${BASE}/n6/read`).length, 0);
  assert.match(page.url(), /notifications\.html$/);

  rig.remote.unfail();
  await Promise.all([page.waitForURL(/orders-full\.html\?order=o-1$/), page.click('#feed .nf-row[data-id="n1"]')]);
  assert.equal(rig.remote.state.notifications.find((n) => n.id === 'n1').is_read, true);
  const marks = rig.remote.requestsTo('PATCH', `${BASE}/n1/read`);
  assert.deepEqual([marks.length, marks[1].body], [2, {}], 'the refused mark, then the accepted one');
  await context.close();
});

test('mark all read: refused, the feed comes back; accepted, the count toasts and the Unread tab is caught up', async (t) => {
  seedFeed();
  const { page, context } = await openInbox(rig, { path: 'notifications.html' });
  await until(page, () => document.querySelectorAll('#feed .nf-row').length === 9);
  rig.remote.fail(`POST ${BASE}/mark-all-read`, 500, 'No');
  t.after(() => rig.remote.unfail());
  await page.click('#markAllBtn');
  assert.equal(await toast(page, 'Could not mark all as read'), 'Could not mark all as read');
  await until(page, () => document.querySelectorAll('#feed .nf-row.unread').length === 3 && !document.getElementById('markAllBtn').disabled);
  assert.ok(rig.remote.requestsTo('GET', BASE).length >= 2, 'the feed was read again');

  rig.remote.unfail();
  await page.click('#markAllBtn');
  assert.equal(await toast(page, 'marked as read'), '3 notifications marked as read');
  assert.deepEqual(await unreadRows(page), []);
  assert.equal(await page.isDisabled('#markAllBtn'), true);
  assert.equal(await page.textContent('#markAllBtn'), 'Mark all read');
  assert.deepEqual((await figures(page)).slice(0, 1).concat((await figures(page)).slice(4, 5)), ['0', '']);
  await page.click('#readTabs [data-tab="unread"]');
  assert.equal(await page.textContent('#feed h3'), 'You are all caught up');
  assert.equal(await page.textContent('#feed p'), 'Every notification has been read. New ones will appear here the moment they arrive.');
  assert.equal(await page.isVisible('#unreadCount'), false);
  assert.equal(await page.textContent('#shownCount'), '');
  assert.ok(rig.remote.state.notifications.every((n) => n.is_read));

  // One more arrives; refresh finds it, the button resting a moment after.
  rig.remote.state.notifications.push({ id: 'n10', pharmacy_id: PID, type: 'payment', title: 'Paid', body: '', payload: {},
    is_read: false, created_at: new Date().toISOString() });
  // The rest lasts 820 ms from the new feed: the button is looked at as that feed is drawn.
  await page.evaluate(() => {
    window.__restingAsShown = null;
    const feed = document.getElementById('feed');
    const watch = new MutationObserver(() => {
      if (feed.querySelectorAll('.nf-row').length !== 1) return;
      window.__restingAsShown = document.getElementById('refreshBtn').disabled;
      watch.disconnect();
    });
    watch.observe(feed, { childList: true, subtree: true });
  });
  await page.click('#refreshBtn');
  await until(page, () => document.querySelectorAll('#feed .nf-row').length === 1);
  assert.equal(await page.evaluate(() => window.__restingAsShown), true);
  await until(page, () => !document.getElementById('refreshBtn').disabled);
  assert.equal(await page.isDisabled('#markAllBtn'), false);
  assert.deepEqual(rig.pageErrors(page), []);
  await context.close();
});

test('an empty feed says so; a failed read toasts the service\'s message and shows an empty feed', async (t) => {
  seedFeed();
  rig.remote.state.notifications = [];
  const { page, context } = await openInbox(rig, { path: 'notifications.html' });
  await until(page, () => !!document.querySelector('#feed .nf-empty'));
  assert.equal(await page.textContent('#feed h3'), 'Nothing here yet');
  assert.deepEqual(await figures(page), ['0', '0', '0', '0', '', '']);
  assert.equal(await page.isDisabled('#markAllBtn'), true);
  rig.remote.fail(`GET ${BASE}`, 500, 'The feed is resting');
  t.after(() => rig.remote.unfail());
  await page.click('#refreshBtn');
  assert.equal(await toast(page, 'The feed is resting'), 'The feed is resting');
  assert.equal(await page.textContent('#feed h3'), 'Nothing here yet');
  await context.close();
});
