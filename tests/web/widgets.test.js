'use strict';
// The shared helpers of the widget half of js/api.js, run in a Node vm:
// medicine labels, pack types and option ranking.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadApi } = require('./support/load-api');

const { Pellor } = loadApi();
// Objects made inside the vm have its own prototypes; compare plain copies.
const plain = (v) => JSON.parse(JSON.stringify(v));

const CALPOL = { brand_name: 'Calpol', strength: '120ml', generic_name: 'Paracetamol', dosage_form: 'Syrup' };

test('medicine labels from the parts a record has', () => {
  const cases = [
    [CALPOL, 'Calpol 120ml \u2014 Paracetamol \u00b7 Syrup'],
    [{ brand_name: 'Calpol', strength: '120ml' }, 'Calpol 120ml'],
    [{ brand_name: 'Calpol', generic_name: 'Paracetamol' }, 'Calpol \u2014 Paracetamol'],
    [{ brand_name: 'Calpol', dosage_form: 'Syrup', strength: null }, 'Calpol \u2014 Syrup'],
    [{ strength: '500mg' }, '500mg'],
    [{}, ''],
    [null, ''],
    [undefined, ''],
  ];
  for (const [med, want] of cases) assert.equal(Pellor.medicineLabel(med), want, JSON.stringify(med));
});

test('brandOnly and genericOnly split a label at the dash and the dot', () => {
  const label = Pellor.medicineLabel(CALPOL);
  const cases = [
    [label, 'Calpol 120ml', 'Paracetamol'],
    ['Calpol 120ml', 'Calpol 120ml', ''],
    ['Amoxil \u2014 Amoxicillin', 'Amoxil', 'Amoxicillin'],
    ['A \u2014 B \u2014 C \u00b7 D \u00b7 E', 'A', 'B \u2014 C'],
    ['', '', ''],
  ];
  for (const [l, brand, generic] of cases) {
    assert.equal(Pellor.brandOnly(l), brand, l);
    assert.equal(Pellor.genericOnly(l), generic, l);
  }
});

test('the HTML label escapes every part and wraps the first strength once', () => {
  assert.equal(Pellor.medicineLabelHtml(CALPOL),
    'Calpol <span class="med-strength">120ml</span> \u2014 Paracetamol \u00b7 Syrup');
  const hostile = { brand_name: '<b>X</b>', strength: '5 & 10', generic_name: '5 & 10 "y"' };
  assert.equal(Pellor.medicineLabelHtml(hostile),
    '&lt;b&gt;X&lt;/b&gt; <span class="med-strength">5 &amp; 10</span> \u2014 5 &amp; 10 &quot;y&quot;');
  assert.equal(Pellor.medicineLabelHtml({ brand_name: 'Panadol' }), 'Panadol');
  // The plain label is a search key and a stored name: it never holds markup.
  assert.equal(Pellor.medicineLabel(hostile), '<b>X</b> 5 & 10 \u2014 5 & 10 "y"');
});

test('pack types: the table, abbreviations and the sorted options', () => {
  assert.equal(Pellor.PACK_TYPES.length, 24);
  assert.deepEqual(plain(Pellor.PACK_TYPES[0]), { code: 'pc', name: 'Piece', abbr: 'Pc' });
  assert.deepEqual(plain(Pellor.PACK_TYPES[23]), { code: 'other', name: 'Other', abbr: 'Other' });
  const abbr = [
    ['STRIP', 'Strip'], ['strip', 'Strip'], [' Bottle ', 'Btl'], ['amp', 'Amp'], ['Ampoule', 'Amp'],
    ['suppository', 'Supp'], ['Carton', 'Ctn'], ['', ''], [null, ''], [undefined, ''],
    ['Dropper', 'Dropper'], ['  odd  ', '  odd  '],
  ];
  for (const [v, want] of abbr) assert.equal(Pellor.packAbbr(v), want, String(v));

  const opts = plain(Pellor.packTypeOptions());
  assert.deepEqual(opts[0], { value: '', label: 'Select' });
  assert.equal(opts.length, 25);
  const names = opts.slice(1).map((o) => o.label);
  assert.deepEqual(names, [...names].sort((a, b) => a.localeCompare(b)));
  assert.ok(opts.slice(1).every((o) => o.value === o.label));
  assert.deepEqual(plain(Pellor.packTypeOptions('Pack type')[0]), { value: '', label: 'Pack type' });
});

test('rankMatches puts prefix matches first, then inner ones, and drops the rest', () => {
  const rank = (o, t) => plain(Pellor.rankMatches(o, t));
  const packs = plain(Pellor.PACK_TYPES).map((p) => ({ value: p.name, label: p.name }));
  const bl = rank(packs, 'bl').map((o) => o.label);
  assert.deepEqual(bl, ['Blister', 'Tablet']);
  assert.deepEqual(rank(packs, '  BO ').map((o) => o.label), ['Box', 'Bottle']);
  assert.deepEqual(rank(packs, 'ca').map((o) => o.label), ['Capsule', 'Carton']);
  const all = Pellor.rankMatches(packs, '   ');
  assert.deepEqual(plain(all), packs);
  assert.notEqual(all, packs, 'an empty term answers a copy');
  assert.equal(Pellor.rankMatches(packs, 'zz').length, 0);
  // Incoming order is kept inside each group.
  const opts = [{ label: 'xab' }, { label: 'ab2' }, { label: 'yab' }, { label: 'Ab1' }];
  assert.deepEqual(rank(opts, 'ab').map((o) => o.label), ['ab2', 'Ab1', 'xab', 'yab']);
});

test('the widget members are published on Pellor', () => {
  for (const k of ['mountOrdersBadge', 'mountRxBadge', 'mountMessagesBadge', 'mountNorvashBadge',
    'decrementMessagesBadge', 'mountNotificationBell', 'mountRefreshButton', 'setButtonLoading']) {
    assert.equal(typeof Pellor[k], 'function', k);
  }
});

test('service worker: registered once the page has loaded; a failure is only logged; never from a local file', async () => {
  const warned = [];
  const realWarn = console.warn;
  console.warn = (...a) => warned.push(a.map(String).join(' '));
  try {
    const cases = [
      ['http:', () => Promise.reject(new Error('no worker here')), ['Service worker registration failed: Error: no worker here']],
      ['http:', () => Promise.resolve({ scope: '/' }), []], // no VAPID key configured: push stays off quietly
      ['file:', null, []],
    ];
    for (const [protocol, register, want] of cases) {
      warned.length = 0;
      const registered = [];
      const env = loadApi({
        location: { protocol, hostname: protocol === 'file:' ? '' : '127.0.0.1', pathname: '/index.html' },
        readyState: 'complete',
        modules: {
          addEventListener: () => {},
          navigator: { onLine: true, serviceWorker: { register: (u) => { registered.push(u); return register ? register() : Promise.resolve({}); } } },
        },
      });
      await new Promise((r) => setTimeout(r, 30));
      assert.deepEqual(registered, protocol === 'file:' ? [] : ['service-worker.js'], protocol);
      assert.deepEqual(warned, want);
      assert.equal(typeof env.Pellor.medicineLabel, 'function', 'the page keeps working');
    }
  } finally { console.warn = realWarn; }
});
