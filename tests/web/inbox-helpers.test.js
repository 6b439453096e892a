'use strict';
// The inbox pages' shared rules (js/inbox-helpers.js over js/api.js in a Node
// vm): the notification labels the pages use, the new-dispute rule, the
// avatar colour, the day labels and the chat socket address.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { loadApi } = require('./support/load-api');

const JS = path.resolve(__dirname, '../../PELLOR_PRO/js');
const env = loadApi({ storage: { pellor_seen_disputes: JSON.stringify({ d1: '2026-03-01T10:00:00Z', d3: 'dismissed' }) } });
env.window.URL = URL;
vm.runInContext(fs.readFileSync(path.join(JS, 'inbox-helpers.js'), 'utf8'), env.window, { filename: 'inbox-helpers.js' });
const I = env.window.PellorInbox;
const P = env.Pellor;

test('notification labels: the first matching row wins, case-insensitive; the bell\'s Norvash row is not the page\'s', () => {
  const cases = [
    ['order_delivered', 'Delivered', 'delivered'],
    ['DELIVERED_ORDER', 'Delivered', 'delivered'],
    ['new_order', 'Orders', 'order'],
    ['order_status', 'Orders', 'order'],
    ['payment_order', 'Orders', 'order'], // "order" comes before "payment"
    ['payment_received', 'Payments', 'payment'],
    ['medicine_request', 'New items', 'request'],
    ['review', 'Reviews', 'review'],
    ['low_stock', 'Stock', 'stock'],
    ['inventory_expiry', 'Stock', 'stock'],
    ['prescription_submitted', 'Prescriptions', 'request'],
    ['rx_ready', 'Prescriptions', 'request'],
    ['norvash_quote', 'General', 'none'],
    ['norvash_review', 'Reviews', 'review'],
    ['system', 'General', 'none'],
    [null, 'General', 'none'],
  ];
  for (const [type, label, cls] of cases) {
    const k = P.notificationKind(type);
    assert.deepEqual([k.label, k.cls], [label, cls], String(type));
  }
});

test('notification links: an order without order_id opens the order list; a Norvash type links nowhere here', () => {
  const cases = [
    [{ type: 'new_order', payload: { order_id: 'o 1' } }, 'orders-full.html?order=o%201'],
    [{ type: 'new_order', payload: {} }, 'orders-full.html'],
    [{ type: 'order_delivered', payload: '{"order_id":"o2"}' }, 'orders-full.html?order=o2'],
    [{ type: 'payment' }, 'transactions.html'],
    [{ type: 'medicine_request' }, 'item-request.html'],
    [{ type: 'review' }, 'settings.html'],
    [{ type: 'stock' }, 'inventory.html'],
    [{ type: 'rx' }, 'prescription-review.html'],
    [{ type: 'norvash_quote' }, null],
    [{ type: 'system' }, null],
  ];
  for (const [n, want] of cases) assert.equal(P.notificationTarget(n), want, n.type);
});

test('a dispute is new exactly when it has resolution notes and its seen value differs from resolved_at, else status', () => {
  const cases = [
    [{ id: 'd1', resolution_notes: 'x', resolved_at: '2026-03-01T10:00:00Z', status: 'resolved' }, false, 'seen as it is'],
    [{ id: 'd1', resolution_notes: 'x', resolved_at: '2026-03-05T10:00:00Z', status: 'resolved' }, true, 'resolved again later'],
    [{ id: 'd2', resolution_notes: 'x', resolved_at: '2026-03-05T10:00:00Z', status: 'resolved' }, true, 'never seen'],
    [{ id: 'd3', resolution_notes: 'x', resolved_at: null, status: 'dismissed' }, false, 'seen by status'],
    [{ id: 'd3', resolution_notes: 'x', resolved_at: null, status: 'resolved' }, true, 'status changed'],
    [{ id: 'd4', resolution_notes: '', resolved_at: '2026-03-05T10:00:00Z', status: 'resolved' }, false, 'no notes'],
    [{ id: 'd5', status: 'open' }, false, 'open, no notes'],
  ];
  for (const [d, want, why] of cases) assert.equal(P.isNewDispute(d), want, why);
  P.markDisputeSeen({ id: 'd2', resolution_notes: 'x', resolved_at: '2026-03-05T10:00:00Z', status: 'resolved' });
  assert.equal(P.isNewDispute({ id: 'd2', resolution_notes: 'x', resolved_at: '2026-03-05T10:00:00Z' }), false);
  assert.equal(JSON.parse(env.storage.get('pellor_seen_disputes')).d2, '2026-03-05T10:00:00Z');
});

test('avatar colour by the id\'s hash, and initials from the first two words', () => {
  const cases = [['a', '#2a5a52'], ['b', '#8b5cf6'], ['t1', '#1f9254'], ['t42', '#8b5cf6'], ['', '#1f4842'],
    ['th-demo-2', '#2a5a52'], ['tk-demo-2', '#f73540'], ['u-owner-1', '#0f766e'], ['abcdefgh', '#c88a2c']];
  for (const [id, colour] of cases) assert.equal(I.avatarColour(id), colour, id);
  const names = [['Grace Mwakyusa', 'GM'], ['neema joseph kileo', 'NJ'], ['  Halima ', 'H'], ['', ''], [null, '']];
  for (const [name, want] of names) assert.equal(I.initials(name), want, String(name));
});

test('day labels: today, yesterday, the weekday for the five days before (the feed only), else the date', () => {
  const now = new Date(2026, 2, 12, 9, 30); // Thursday 12 March 2026, local time
  const at = (d, h = 10) => new Date(2026, 2, d, h, 0).toISOString();
  const cases = [
    [at(12, 0), 'Today', 'Today'],
    [at(11, 23), 'Yesterday', 'Yesterday'],
    [at(10), '10 Mar 2026', 'Tuesday'],
    [at(6), '06 Mar 2026', 'Friday'],
    [at(5), '05 Mar 2026', '05 Mar 2026'],
    [new Date(2025, 11, 31, 12).toISOString(), '31 Dec 2025', '31 Dec 2025'],
  ];
  for (const [when, chat, feed] of cases) {
    assert.equal(I.dayLabel(when, now), chat, when);
    assert.equal(I.feedDayLabel(when, now), feed, when);
  }
  assert.equal(I.dayLabel('not a date', now), '');
  assert.equal(I.timeOf(new Date(2026, 2, 12, 7, 5).toISOString()), '07:05');
});

test('chat socket address: the API base with its socket scheme, the token URL-encoded, none without a token', () => {
  const cases = [
    ['http://127.0.0.1:8003/api/v1', 't1', 'a+b/c=', 'ws://127.0.0.1:8003/api/v1/chat/ws?thread_id=t1&token=a%2Bb%2Fc%3D'],
    ['https://api.pellor.example/api/v1/', 't2', 'tok', 'wss://api.pellor.example/api/v1/chat/ws?thread_id=t2&token=tok'],
    ['https://api.pellor.example/api/v1', 't3', '', ''],
    ['https://api.pellor.example/api/v1', 't3', null, ''],
  ];
  for (const [base, thread, token, want] of cases) assert.equal(I.chatSocketUrl(base, thread, token), want);
});

test('remote addresses are used only when http(s)', () => {
  const cases = [['https://x.example/a.png', 'https://x.example/a.png'], ['http://x.example/d.pdf', 'http://x.example/d.pdf'],
    ['javascript:alert(1)', ''], [' JAVASCRIPT:alert(1)', ''], ['data:image/png;base64,AAAA', ''], ['', ''], [null, '']];
  for (const [v, want] of cases) assert.equal(I.safeUrl(v), want, String(v));
});
