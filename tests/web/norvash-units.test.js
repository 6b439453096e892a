'use strict';
// The marketplace's rules without a page: the chat link and its number,
// the hub's figures, quote sums, and the comparison's colours and proposal.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { loadApi } = require('./support/load-api');

const env = loadApi();
for (const f of ['click-to-chat.js', 'norvash-common.js']) {
  const file = path.resolve(__dirname, '../../PELLOR_PRO/js', f);
  vm.runInContext(fs.readFileSync(file, 'utf8'), env.window, { filename: file });
}
const L = env.window.PellorClickToChat;
const N = env.window.PellorNorvash;
const plain = (v) => JSON.parse(JSON.stringify(v));

test('a phone number becomes the chat link\'s number only when it is a mobile number', () => {
  const cases = [
    ['0754 123 456', '255754123456'], ['+255 754 123 456', '255754123456'], ['255-754-123-456', '255754123456'],
    ['754123456', '255754123456'], ['0655123456', '255655123456'],
    ['0222 123 456', null], ['255222123456', null], ['222123456', null],
    ['12345', null], ['07541234567', null], ['2557541234567', null], ['', null], [null, null],
  ];
  for (const [raw, want] of cases) assert.equal(L.normalise(raw), want === null ? '' : want, String(raw));
});

test('the chat link carries the encoded text, with the number only when it normalises', () => {
  const text = 'Hello! 2 × Panadol & co\n#PellorNorvash';
  assert.equal(L.url(text, '0754 123 456'), 'https://wa.me/255754123456?text=' + encodeURIComponent(text));
  assert.equal(L.url(text, '022 212 3456'), 'https://wa.me/?text=' + encodeURIComponent(text));
  assert.equal(L.url(text), 'https://wa.me/?text=' + encodeURIComponent(text));
  // The messenger's address is the app's setting.
  const kept = env.window.Pellor.CHAT_BASE;
  env.window.Pellor.CHAT_BASE = 'https://chat.example.test/';
  try { assert.equal(L.url('hi', '0754123456'), 'https://chat.example.test/255754123456?text=hi'); } finally { env.window.Pellor.CHAT_BASE = kept; }
});

test('average response time: hours under a day, days over it, a quote before its request left out', () => {
  const at = (h) => new Date(Date.UTC(2026, 0, 10) + h * 3600000).toISOString();
  const reqs = [{ id: 'r1', created_at: at(0) }, { id: 'r2', created_at: at(100) }];
  const cases = [
    [[{ request_id: 'r1', sent_at: at(23.9) }], '23.9h'],
    [[{ request_id: 'r1', sent_at: at(36) }], '1.5d'],
    [[{ request_id: 'r1', sent_at: at(10) }, { request_id: 'r2', sent_at: at(90) }], '10.0h'],
    [[{ request_id: 'r1', sent_at: at(10) }, { request_id: 'other', sent_at: at(500) }, { request_id: 'r2', sent_at: null }], '10.0h'],
    [[{ request_id: 'r2', sent_at: at(90) }], '\u2014'],
    [[], '\u2014'],
  ];
  for (const [quotes, want] of cases) assert.equal(N.responseTime(reqs, quotes), want, JSON.stringify(quotes));
});

test('acceptance rate over decided quotes only', () => {
  assert.deepEqual(plain(N.acceptance([{ status: 'sent' }, { status: 'sent' }])), { value: '\u2014', sub: '0 of 0 decided' });
  assert.deepEqual(plain(N.acceptance([{ status: 'accepted' }, { status: 'accepted' }, { status: 'declined' }, { status: 'sent' }])),
    { value: '67%', sub: '2 of 3 decided' });
});

test('quote totals: discount applied, a line without a price has no total and adds nothing', () => {
  const lines = [
    { unit_price: 1000, quantity_offered: 3, discount_percent: 10 },
    { unit_price: null, quantity_offered: 5, discount_percent: 0 },
    { unit_price: 250, quantity_offered: 2 },
  ];
  assert.deepEqual(plain(lines.map(N.lineTotal)), [2700, null, 500]);
  assert.equal(N.sumTotal(lines), 3200);
  assert.equal(N.sumTotal([]), 0);
});

test('the status a quote shows, and the search over items with their field names', () => {
  const cases = [[{ status: 'sent', payment_pending: true, is_expired: true }, 'payment pending'], [{ status: 'sent', is_expired: true }, 'expired'],
    [{ status: 'accepted' }, 'accepted']];
  for (const [q, want] of cases) assert.equal(N.quoteStatus(q), want);
  const items = [{ medicine_name: 'Panadol', pack_hint: 'Box' }];
  assert.deepEqual(['medicine', 'PANA', 'box', '', 'amoxil'].map((t) => N.matchesSearch(items, t)), [true, true, true, true, false]);
});

test('rank colours run green, grey, red along a row; one usable entry alone is green', () => {
  assert.deepEqual(plain(N.rankColour(0, 1)), [188, 244, 157]);
  assert.deepEqual(plain([0, 1, 2].map((r) => N.rankColour(r, 3))), [[188, 244, 157], [230, 230, 230], [247, 170, 170]]);
  assert.deepEqual(plain([0, 1, 2, 3, 4].map((r) => N.rankColour(r, 5))),
    [[188, 244, 157], [209, 237, 194], [230, 230, 230], [239, 200, 200], [247, 170, 170]]);
  assert.deepEqual(plain(N.sumShade(0, 1)), { bg: [26, 26, 26], fg: '#ffffff' });
  assert.deepEqual(plain([N.sumShade(0, 2), N.sumShade(1, 2)]), [{ bg: [26, 26, 26], fg: '#ffffff' }, { bg: [214, 214, 214], fg: '#1a1a1a' }]);
});

function entry(ph, name, price, extra) {
  return { recipient_pharmacy_id: ph, recipient_name: name, quote_id: 'q-' + ph, unit_price: price, normalized_unit_price: price, quantity_offered: 1,
    match_status: 'available', is_expired: false, ...extra };
}

test('the comparison: columns by name, ranks per item, totals, and the proposal with its tie', () => {
  const m = N.compare({ items: [
    { medicine_name: 'A', quotes: [entry('z', 'Zuri', 300), entry('b', 'Baraka', 100), entry('x', 'Expired Ltd', 50, { is_expired: true })] },
    { medicine_name: 'B', quotes: [entry('b', 'Baraka', 200), entry('z', 'Zuri', 0 + 0, { unit_price: null, normalized_unit_price: null })] },
  ] });
  assert.deepEqual(plain(m.columns.map((c) => c.name)), ['Baraka', 'Expired Ltd', 'Zuri']);
  assert.deepEqual(plain(m.rows[0].cells.b.colour), [188, 244, 157]);
  assert.deepEqual(plain(m.rows[0].cells.z.colour), [247, 170, 170]);
  assert.equal(m.rows[0].cells.x.colour, null, 'an expired entry is not ranked');
  assert.equal(m.totals.x, undefined, 'a pharmacy with nothing usable has no total');
  assert.deepEqual([m.totals.b.sum, m.totals.b.covered, m.totals.z.sum, m.totals.z.covered], [300, 2, 300, 1]);
  assert.deepEqual([m.proposal.label, m.proposal.pharmacy.name, m.proposal.quoteId], ['Cheapest overall \u2014 quoted every item', 'Baraka', 'q-b']);

  const partial = N.compare({ items: [
    { medicine_name: 'A', quotes: [entry('m', 'Mbezi', 500), entry('k', 'Kilimo', 400)] },
    { medicine_name: 'B', quotes: [entry('m', 'Mbezi', 100, { match_status: 'out_of_stock' }), entry('k', 'Kilimo', 100, { match_status: 'not_registered' })] },
  ] });
  assert.deepEqual([partial.proposal.label, partial.proposal.pharmacy.name, partial.proposal.covered, partial.proposal.items],
    ['Cheapest overall \u2014 partial match', 'Kilimo', 1, 2]);

  const tie = N.compare({ items: [{ medicine_name: 'A', quotes: [entry('t', 'Tumaini', 100), entry('a', 'Afya', 100)] }] });
  assert.equal(tie.proposal.pharmacy.name, 'Afya', 'equal sums go to the first by name');
  assert.deepEqual(plain(tie.rows[0].cells.t.colour), [188, 244, 157], 'equal prices keep the service\'s order');
  assert.equal(N.compare({ items: [{ medicine_name: 'A', quotes: [entry('a', 'Afya', null, { normalized_unit_price: null })] }] }).proposal, null);
});

test('the proof viewer takes web addresses only and tells pictures from documents', () => {
  assert.deepEqual(['https://x.example/p.PNG?sig=1', 'http://x.example/a.jpeg', 'https://x.example/doc.pdf', 'https://x.example/heic.HEIC'].map(N.isPicture),
    [true, true, false, true]);
  assert.deepEqual(['https://x.example/p.png', 'javascript:alert(1)', 'data:text/html,x', '  http://a.example/b '].map(N.webAddress), [true, false, false, true]);
});

test('no desktop queue rule covers a marketplace write: offline they fail with the client\'s text', () => {
  const g = { localStorage: { getItem: () => null, setItem() {} }, navigator: { onLine: false }, console: { warn() {}, log() {} },
    crypto: globalThis.crypto, TextEncoder, TextDecoder, setTimeout, setInterval, __PELLOR_SHELL__: { invoke: () => Promise.resolve(null) } };
  g.window = g;
  vm.createContext(g);
  for (const f of ['pellor-desktop-db.js', 'pellor-desktop-sync.js']) {
    vm.runInContext(fs.readFileSync(path.resolve(__dirname, '../../PELLOR_PRO/js', f), 'utf8'), g);
  }
  const writes = [
    ['POST', '/norvash/quotes/q1/accept', false], ['POST', '/norvash/quotes/q1/decline', false],
    ['POST', '/wholesale-market/orders/o1/submit-payment', true], ['POST', '/pharmacies/p1/norvash/requests', false],
    ['POST', '/pharmacies/p1/norvash/availability-summary', false], ['POST', '/pharmacies/p1/norvash/whatsapp-send', false],
    ['POST', '/pharmacies/p1/norvash/requests/r1/view', false], ['POST', '/pharmacies/p1/norvash/requests/r1/quote', false],
    ['POST', '/pharmacies/p1/norvash/requests/r1/decline', false],
  ];
  for (const [method, p, isForm] of writes) assert.equal(g.PellorDesktopSync.queueRule(method, p, {}, isForm), null, `${method} ${p}`);
  if (typeof g.PellorDesktopSync.fileRule === 'function') assert.equal(g.PellorDesktopSync.fileRule('/wholesale-market/orders/o1/submit-payment'), null);
});
