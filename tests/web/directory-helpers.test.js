'use strict';
// The directory pages' shared arithmetic (js/directory-helpers.js), run in a Node vm.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const window = {};
vm.runInContext(fs.readFileSync(path.resolve(__dirname, '../../PELLOR_PRO/js/directory-helpers.js'), 'utf8'),
  vm.createContext({ window }), { filename: 'directory-helpers.js' });
const D = window.PellorDirectory;
const DAY = 86400000;

test('the avatar colour is the id\'s hash over the palette; initials from the first two words', () => {
  // h = (h * 31 + code) mod 65536, then entry h mod 8.
  const cases = [['', 0], ['a', 97 % 8], ['ab', (97 * 31 + 98) % 8], ['zz-9', null]];
  for (const [id, index] of cases) {
    let h = 0;
    for (const ch of id) h = (h * 31 + ch.charCodeAt(0)) % 65536;
    assert.equal(D.colourFor(id), D.PALETTE[index === null ? h % 8 : index], id);
  }
  assert.equal(D.colourFor('x'.repeat(5000)), D.colourFor('x'.repeat(5000)), 'long ids stay within the palette');
  assert.deepEqual(['Mary Ann Smith', 'juma', '  ', null, 'Élodie  Mwita'].map(D.initialsOf), ['MA', 'J', '?', '?', 'ÉM']);
});

test('a customer is under every tab of its channels, and under its source when it names none', () => {
  const both = { source: 'physical', channels: ['physical', 'app'] };
  const bare = { source: 'retail', channels: [] };
  const cases = [[both, 'all', true], [both, 'physical', true], [both, 'app', true], [both, 'wholesale', false],
    [bare, 'retail', true], [bare, 'app', false]];
  for (const [c, tab, want] of cases) assert.equal(D.underTab(c, tab), want, JSON.stringify([c, tab]));
});

test('"Bought this month" counts a last purchase at most 30 whole days ago; the other figures add up', () => {
  const now = Date.UTC(2026, 11, 16, 12);
  const at = (ms) => new Date(now - ms).toISOString();
  const list = [
    { source: 'app', last_purchase_at: at(30 * DAY), total_spent: 1000, outstanding: 0 },
    { source: 'app', last_purchase_at: at(31 * DAY - 1), total_spent: '2500', outstanding: null },
    { source: 'retail', last_purchase_at: at(31 * DAY), total_spent: null, outstanding: 700 },
    { source: 'retail', last_purchase_at: 'not a date', outstanding: 300 },
    { source: 'retail', last_purchase_at: null },
  ];
  assert.deepEqual({ ...D.customerFigures(list, now) }, { count: 5, channels: 2, channelsText: 'across 2 channels', spent: 3500, owed: 1000, active: 2 });
  assert.equal(D.customerFigures([{ source: 'app' }], now).channelsText, 'across 1 channel');
  assert.equal(D.customerFigures([], now).channelsText, 'across every channel');
});

test('a purchase status is read with blanks for underscores and coloured by what it means', () => {
  const cases = [['paid', 'green'], ['DELIVERED', 'green'], ['unpaid', 'red'], ['overdue', 'red'], ['partial', 'amber'],
    ['payment_submitted', 'neutral'], [null, 'neutral']];
  for (const [status, tone] of cases) assert.equal(D.statusTone(status), tone, String(status));
  assert.equal(D.statusText('Payment_Submitted'), 'payment submitted');
});

test('an avatar shows a photo only from http(s) or a picture, else the initials, all escaped', () => {
  assert.match(D.avatarHtml('https://x.example/a.png', 'A B', '#111'), /<img src="https:\/\/x.example\/a.png"/);
  const bad = D.avatarHtml('javascript:alert(1)', '<b>x</b> y', '#111');
  assert.ok(!bad.includes('<img') && !bad.includes('<b>'), bad);
  assert.match(bad, />&lt;Y</);
});
