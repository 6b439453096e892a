'use strict';
// The pure parts of the document and receipt renderers: bar pattern,
// amounts, column widths, and the markup each record turns into.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const { loadApi } = require('./support/load-api');

// The receipt writes its numbers through the pages' one writer, which api.js publishes before it.
globalThis.Pellor = loadApi().Pellor;
const docMod = require(path.join(__dirname, '../../PELLOR_PRO/js/pellor-doc.js'));
const rcptMod = require(path.join(__dirname, '../../PELLOR_PRO/js/pellor-receipt.js'));
const { PellorDoc, columnWidths } = docMod;
const { PellorReceipt, barPattern, money } = rcptMod;

// The visible text of a piece of markup, blanks collapsed, entities kept.
const text = (html) => html.replace(/<[^>]+>/g, ' ').replace(/\s+/g, ' ').trim();
// A measurement stand-in: every character 6 px wide in the body font, 7 px in the header font.
const fakeMeasure = (s, font) => s.length * (font.startsWith('800') ? 7 : 6);
const renderDoc = (doc) => docMod.render(doc, fakeMeasure);

// The generator written out in exact integer arithmetic, as the bar rule states it.
function referenceBars(reference) {
  let seed = 0n;
  for (let i = 0; i < reference.length; i++) seed += BigInt(reference.charCodeAt(i));
  const bars = [];
  for (let k = 0; k < 44; k++) {
    seed = (seed * 1103515245n + 12345n) & 0x7fffffffn;
    bars.push({ width: Number(1n + (seed % 3n)), faint: (seed >> 5n) % 4n === 0n });
  }
  return bars;
}

test('bar pattern follows the seeded generator exactly, 44 bars of 1 to 3 px', () => {
  for (const reference of ['PJ3FA85F64', 'Pending sync', 'WINV-00317', '', 'Ω-ünïcødé', 'x'.repeat(5000)]) {
    const bars = barPattern(reference);
    assert.equal(bars.length, 44, reference);
    assert.deepEqual(bars, referenceBars(reference), `bars of ${JSON.stringify(reference.slice(0, 20))}`);
  }
  // Pinned, so a change to the rule itself is seen too.
  const fmt = (bars) => bars.slice(0, 12).map((b) => b.width + (b.faint ? 'f' : '')).join(' ');
  assert.equal(fmt(barPattern('PJ3FA85F64')), '1 2 1 1 2 1 1 3 3 3 1 1');
  assert.equal(fmt(barPattern('Pending sync')), '1 3 3 1 3f 3f 3 2 1 1f 1 2');
});

test('the same reference always gives the same bars, a missing one the bars of an empty text', () => {
  assert.deepEqual(barPattern('PJ3FA85F64'), barPattern('PJ3FA85F64'));
  assert.notDeepEqual(barPattern('PJ3FA85F64'), barPattern('PJ3FA85F65'));
  assert.deepEqual(barPattern(null), barPattern(''));
  assert.deepEqual(barPattern(undefined), barPattern(''));
  const a = PellorReceipt.html({ reference: 'R-1', method: 'Cash' });
  assert.equal(a, PellorReceipt.html({ reference: 'R-1', method: 'Cash' }));
});

test('receipt amounts read TZS and grouped thousands with up to three decimals, a missing amount 0', () => {
  const cases = [
    [1500, 'TZS 1,500'],
    [1234567, 'TZS 1,234,567'],
    [8000.5, 'TZS 8,000.5'],
    [0.12345, 'TZS 0.123'], // at most three decimals
    ['2500', 'TZS 2,500'],
    [-300, 'TZS -300'],
    [0, 'TZS 0'],
    [null, 'TZS 0'],
    [undefined, 'TZS 0'],
    ['', 'TZS 0'],
    ['abc', 'TZS 0'],
    [NaN, 'TZS 0'],
    [Infinity, 'TZS 0'],
  ];
  for (const [value, want] of cases) assert.equal(money(value), want, `money(${String(value)})`);
});

const SALE = {
  headline: 'Your purchase is complete.',
  description: 'Thank you for shopping with us. Keep this receipt for your records.',
  reference: 'PJ3FA85F64',
  date: 'Friday, March 7',
  customer: 'Amina',
  items: [{ name: 'Panadol 500mg', qty: 2, unitPrice: 1500, total: 3000 }],
  subtotal: 3000,
  discount: 0,
  total: 3000,
  method: 'Cash',
  paidAmount: 3000,
  changeGiven: 0,
  pharmacy: { name: 'Afya Bora', address: 'Dar es Salaam, Kinondoni' },
};

test('a receipt shows discount, delivery fee and change only when above 0', () => {
  const plain = text(PellorReceipt.html(SALE));
  for (const label of ['Discount', 'Delivery fee', 'Change given']) assert.ok(!plain.includes(label), label);
  const none = text(PellorReceipt.html({ ...SALE, discount: undefined, changeGiven: null }));
  for (const label of ['Discount', 'Delivery fee', 'Change given']) assert.ok(!none.includes(label), label);

  const full = text(PellorReceipt.html({ ...SALE, discount: 250, deliveryFee: 2000, changeGiven: 1750, paidAmount: 6500 }));
  assert.match(full, /Discount - TZS 250/);
  assert.match(full, /Delivery fee TZS 2,000/);
  assert.match(full, /Paid by Cash TZS 6,500 Change given TZS 1,750/);
});

test('a receipt fills every missing member with its default', () => {
  PellorReceipt.configure(null);
  const t = text(PellorReceipt.html({ items: [{ name: 'ORS', qty: 3, unitPrice: 350 }], total: 1050 }));
  assert.ok(t.startsWith('PELLOR PHARMACY Customer, Payment received ' +
    'Thank you. This receipt confirms the payment below has been received in full.'), t);
  assert.match(t, /Reference No\. —/);
  assert.match(t, /ORS 3 × TZS 350 TZS 1,050/); // the item total is quantity × unit price
  assert.match(t, /Paid on — Subtotal TZS 0 Total TZS 1,050 Paid by unspecified TZS 1,050/); // paid falls back to total
  assert.match(t, /Issued by: Pellor pharmacy Powered by/);
  assert.equal(text(PellorReceipt.html(null)).slice(0, 25), 'PELLOR PHARMACY Customer,');
});

test('a receipt names its own pharmacy, else the configured shop', () => {
  PellorReceipt.configure({ name: 'Duka la Dawa', address: 'Arusha' });
  try {
    const shop = text(PellorReceipt.html({ method: 'Cash' }));
    assert.ok(shop.startsWith('DUKA LA DAWA'));
    assert.match(shop, /Issued by: Duka la Dawa Arusha/);
    const own = text(PellorReceipt.html(SALE));
    assert.ok(own.startsWith('AFYA BORA'));
    assert.match(own, /Issued by: Afya Bora Dar es Salaam, Kinondoni/);
    assert.ok(!text(PellorReceipt.html({ ...SALE, pharmacy: { name: 'X' } })).includes('Dar es Salaam'));
  } finally {
    PellorReceipt.configure(null);
  }
});

test('the paid band is on the accent unless plainPaidBand is set', () => {
  assert.match(PellorReceipt.html(SALE), /class="rcpt-paid"/);
  assert.match(PellorReceipt.html({ ...SALE, plainPaidBand: true }), /class="rcpt-paid rcpt-paid-plain"/);
});

const HOSTILE = '<img src=x onerror="alert(1)">&\'';
const ESCAPED = '&lt;img src=x onerror=&quot;alert(1)&quot;&gt;&amp;&#39;';

test('every receipt text is escaped before it enters the markup', () => {
  const html = PellorReceipt.html({
    headline: HOSTILE, description: HOSTILE, reference: HOSTILE, date: HOSTILE, customer: HOSTILE,
    items: [{ name: HOSTILE, qty: 1, unitPrice: 1 }], method: HOSTILE, pharmacy: { name: HOSTILE, address: HOSTILE },
  });
  assert.ok(!html.includes('<img'), 'no raw markup survives');
  // headline, description, reference, date, customer, item, method, issued-by name and address
  assert.equal(html.split(ESCAPED).length - 1, 9);
  assert.ok(html.includes(ESCAPED.toUpperCase().replace(/&AMP;/g, '&amp;').replace(/&LT;/g, '&lt;')
    .replace(/&GT;/g, '&gt;').replace(/&QUOT;/g, '&quot;')), 'the shop name in capitals, escaped');
});

test('numeric columns are as wide as their widest figure, within 9 to 30 %', () => {
  // widths in px: header 7 px per character plus the letter spacing, body 6 px per character x 1.3
  const pct = (px) => Math.min(30, Math.max(9, (px * 25.4 / 96 + 10) / 178 * 100));
  const header = (label) => label.length * 7 + 0.1 * 10.67 * label.length;
  const cases = [
    {
      what: 'six-figure money column wider than a narrow quantity column',
      columns: [{ key: 'item', label: 'Item', primary: true }, { key: 'qty', label: 'Qty', num: true },
        { key: 'amount', label: 'Amount', num: true }],
      rows: [{ item: 'A', qty: 4, amount: 'TZS 260,000' }, { item: 'B', qty: 12, amount: { text: 'TZS 1,180,000' } }],
      want: (w) => {
        assert.ok(Math.abs(w[1] - pct(header('QTY'))) < 1e-9 && w[1] < 10, `quantity stays narrow: ${w[1]}`);
        assert.ok(Math.abs(w[2] - pct(13 * 6 * 1.3)) < 1e-9, `money column ${w[2]}`);
        assert.ok(w[2] * 1.78 >= 13 * 6 * 1.3 * 25.4 / 96, 'wide enough for the widest value');
        assert.ok(Math.abs(w[0] - (100 - w[1] - w[2])) < 1e-9, 'the item takes the rest');
      },
    },
    {
      what: 'a very long figure is clamped to 30 %',
      columns: [{ key: 'n', label: 'N', num: true }, { key: 'd', label: 'Description' }],
      rows: [{ n: '9'.repeat(80) }],
      want: (w) => assert.deepEqual(w, [30, 70]),
    },
    {
      what: 'a long header label widens its column past short values',
      columns: [{ key: 'q', label: 'Quantity received', num: true }, { key: 'x', label: 'X' }],
      rows: [{ q: 1 }],
      want: (w) => assert.ok(Math.abs(w[0] - pct(header('QUANTITY RECEIVED'))) < 1e-9, String(w[0])),
    },
    {
      what: 'a primary column takes one and a half shares of the rest',
      columns: [{ key: 'a', label: 'A', primary: true }, { key: 'b', label: 'B' }, { key: 'c', label: 'C' },
        { key: 'n', label: 'N', num: true }],
      rows: [],
      want: (w) => {
        const share = (100 - 9) / 3.5;
        assert.deepEqual(w.map((x) => Math.round(x * 1e6) / 1e6),
          [share * 1.5, share, share, 9].map((x) => Math.round(x * 1e6) / 1e6));
      },
    },
    {
      what: 'without a primary column the shares still fill the width',
      columns: [{ key: 'a', label: 'A' }, { key: 'b', label: 'B' }],
      rows: [],
      want: (w) => assert.deepEqual(w, [50, 50]),
    },
    {
      what: 'only numeric columns',
      columns: [{ key: 'a', label: 'A', num: true }, { key: 'b', label: 'B', num: true }],
      rows: [{ a: null, b: undefined }],
      want: (w) => assert.deepEqual(w, [9, 9]),
    },
  ];
  for (const c of cases) {
    const w = columnWidths(c.columns, c.rows, fakeMeasure);
    assert.equal(w.length, c.columns.length, c.what);
    c.want(w);
  }
});

test('the table: shaded odd rows, numeric, primary, sub line, flag and the dash for a null cell', () => {
  const html = renderDoc({
    columns: [{ key: 'item', label: 'Item', primary: true }, { key: 'batch', label: 'Batch' },
      { key: 'qty', label: 'Qty', num: true }],
    rows: [
      { item: { text: 'Panadol', sub: 'Paracetamol' }, batch: null, qty: { text: '18 of 20', flag: true } },
      { item: null, batch: '', qty: 0 },
      { item: 'Gloves' },
    ],
  });
  const rows = html.split('<div class="pdoc-tr').slice(1);
  assert.equal(rows.length, 4, 'header and three rows');
  assert.ok(rows[0].startsWith(' pdoc-thead'));
  assert.deepEqual(rows.slice(1).map((r) => r.startsWith(' pdoc-zebra')), [false, true, false]);
  assert.match(rows[1], /pdoc-primary" style="width:[\d.]+%">Panadol<span class="pdoc-sub">Paracetamol<\/span>/);
  assert.match(rows[1], /<div class="pdoc-td" style="width:[\d.]+%">—<\/div>/, 'null plain cell');
  assert.match(rows[1], /pdoc-num pdoc-flag" style="width:[\d.]+%">18 of 20</);
  assert.match(rows[2], /pdoc-primary" style="width:[\d.]+%"><\/div>/, 'null primary cell is empty');
  assert.match(rows[2], /pdoc-num" style="width:[\d.]+%">0</, 'zero is a value');
  assert.match(rows[3], /pdoc-num" style="width:[\d.]+%">—</, 'a missing key prints the dash');
  // every cell of a column carries the same width
  const widthsOf = (r) => [...r.matchAll(/style="(width:[\d.]+%)"/g)].map((m) => m[1]);
  for (const r of rows.slice(1)) assert.deepEqual(widthsOf(r), widthsOf(rows[0]));
  assert.ok(!renderDoc({ columns: [], rows: [{ a: 1 }] }).includes('pdoc-table'), 'no columns, no table');
  assert.ok(!renderDoc({ rows: [{ a: 1 }] }).includes('pdoc-table'), 'missing columns, no table');
  const ragged = renderDoc({ columns: [null, { key: 'a', label: 'A' }], rows: [null, { a: 1 }], notes: { lines: 'x' } });
  assert.equal(ragged.split('<div class="pdoc-tr').length - 1, 3, 'holes in the lists are skipped, not thrown on');
});

test('masthead, reference lines and party blocks', () => {
  PellorDoc.configure(null);
  const bare = text(renderDoc({}));
  assert.ok(bare.startsWith('PHARMACY DOCUMENT'), bare);

  const html = renderDoc({
    title: 'Goods received note', subtitle: 'Main store', stamp: 'Verified', stampMuted: true,
    reference: [['GRN No.', 'GRN-1'], ['Date', 'Mar 7, 2026']],
    from: { label: 'Supplier', rows: [['Name', 'Kilimanjaro'], ['Phone', ''], ['TIN', null]] },
    to: { label: 'Received by', rows: [] },
    pharmacy: { name: 'Afya Bora' },
  });
  const t = text(html);
  assert.ok(t.startsWith('AFYA BORA GOODS RECEIVED NOTE Main store Verified GRN No. : GRN-1 Date : Mar 7, 2026 Supplier'), t);
  assert.match(html, /<b>GRN No\.<\/b>: GRN-1/);
  assert.match(html, /class="pdoc-stamp pdoc-stamp-muted"/);
  assert.match(t, /Name Kilimanjaro Phone — TIN —/);
  assert.ok(!html.includes('Received by'), 'a block without rows is left out');
  assert.ok(!renderDoc({ from: { label: 'From' } }).includes('pdoc-parties'));

  const logo = renderDoc({ pharmacy: { name: 'Afya', logo_url: 'https://cdn.example/logo.png?a=1&b="2"' } });
  assert.match(logo, /<img class="pdoc-logo" src="https:\/\/cdn\.example\/logo\.png\?a=1&amp;b=&quot;2&quot;" alt="Afya">/);
  assert.ok(!logo.includes('pdoc-wordmark'), 'a logo replaces the wordmark');
});

test('lower block: notes, payment methods, totals and the empty notes box', () => {
  assert.ok(!renderDoc({ title: 'x' }).includes('pdoc-lower'), 'absent without notes, methods or totals');

  const onlyTotals = renderDoc({ totals: [['Subtotal', 'TZS 10']], grandTotal: ['Total', 'TZS 10'] });
  assert.match(text(onlyTotals), /Notes Summary Subtotal TZS 10 Total TZS 10/);
  assert.match(onlyTotals, /<div class="pdoc-notes-box"><\/div>/, 'an empty notes box');

  const invoice = text(renderDoc({
    notes: { label: 'Remarks', lines: ['Deliver before noon'] },
    paymentMethods: [{ label: 'M-Pesa', value: '5544' }],
    totals: [['Subtotal', 'TZS 10']], totalsLabel: 'Balance',
  }));
  assert.match(invoice, /Remarks Deliver before noon Payment methods accepted M-Pesa 5544 Balance Subtotal TZS 10/);

  const methodsOnly = text(renderDoc({ paymentMethods: [{ label: 'Bank', value: '01' }], notes: { lines: [] } }));
  assert.ok(!methodsOnly.includes('Notes'), 'no empty notes box beside the payment methods');
});

test('closing block: thanks, terms and signature', () => {
  const t = text(renderDoc({ thanks: 'Thank you.', terms: 'Pay in 14 days.', signature: { name: 'Juma', role: 'Sales' } }));
  assert.match(t, /Thank you\. Terms &amp; conditions Pay in 14 days\. Juma Sales Generated/);
  assert.ok(!renderDoc({}).includes('pdoc-closing'));
});

test('letterhead and paper size: the document, else the configured letterhead, else A4', () => {
  try {
    PellorDoc.configure({ name: 'Configured', paperSize: 'A5' });
    const cases = [
      [{}, 'CONFIGURED', 'pdoc-a5'],
      [{ paperSize: 'A4' }, 'CONFIGURED', 'pdoc-a4'],
      [{ pharmacy: { name: 'Own' } }, 'OWN', 'pdoc-a4'],
      [{ pharmacy: { name: 'Own', paperSize: 'A5' } }, 'OWN', 'pdoc-a5'],
      [{ pharmacy: { name: 'Own' }, paperSize: 'A5' }, 'OWN', 'pdoc-a5'],
    ];
    for (const [doc, name, cls] of cases) {
      const html = PellorDoc.html(doc);
      assert.ok(html.startsWith(`<div class="pdoc ${cls}">`), JSON.stringify(doc));
      assert.ok(text(html).startsWith(name), JSON.stringify(doc));
    }
    PellorDoc.configure(null);
    assert.ok(PellorDoc.html({}).startsWith('<div class="pdoc pdoc-a4">'));
    assert.ok(text(PellorDoc.html({})).startsWith('PHARMACY'));
  } finally {
    PellorDoc.configure(null);
  }
});

test('the letterhead read: the pharmacy this computer works for, blank address parts left out; none, or a failed read, changes nothing', async () => {
  const real = globalThis.Pellor;
  const serve = (mine, id) => {
    globalThis.Pellor = Object.assign(Object.create(real), {
      get: async (p) => { assert.equal(p, '/pharmacies/mine'); if (mine instanceof Error) throw mine; return mine; },
      ensurePharmacyId: async () => id,
    });
  };
  try {
    PellorDoc.configure(null);
    const uhuru = { id: 2, name: 'Uhuru', address: 'Uhuru Street 14', city: '  ', region: 'Dar es Salaam', contact_number: '0700 111 222',
      email: 'uhuru@example.test', document_logo_url: 'logo.png', document_paper_size: 'A5', owner_id: 'u-owner-1' };
    serve([null, { id: 1, name: 'First' }, uhuru], '2');
    const got = await PellorDoc.loadLetterhead();
    assert.equal(got.pharmacy, uhuru);
    assert.deepEqual(got.letterhead, { name: 'Uhuru', address: 'Uhuru Street 14, Dar es Salaam', phone: '0700 111 222',
      email: 'uhuru@example.test', logo_url: 'logo.png', paperSize: 'A5' });
    assert.ok(PellorDoc.html({}).startsWith('<div class="pdoc pdoc-a5">'));
    assert.match(PellorDoc.html({}), /<img class="pdoc-logo" src="logo.png" alt="Uhuru">/, 'the documents\' own letterhead');

    serve([], '2');
    assert.equal(await PellorDoc.loadLetterhead(), null);
    serve(new Error('Service unreachable'), '2');
    await assert.rejects(PellorDoc.loadLetterhead(), /Service unreachable/);
    assert.match(PellorDoc.html({}), /alt="Uhuru"/, 'kept through an empty answer and a failed read');

    serve([{ id: 7, name: 'Only', document_paper_size: null }], '9');
    assert.deepEqual((await PellorDoc.loadLetterhead()).letterhead, { name: 'Only', address: '', phone: undefined, email: undefined,
      logo_url: undefined, paperSize: 'A4' }, 'an id not in the list: the first pharmacy');
  } finally {
    globalThis.Pellor = real;
    PellorDoc.configure(null);
  }
});

test('every document text is escaped before it enters the markup', () => {
  const html = renderDoc({
    title: HOSTILE, subtitle: HOSTILE, stamp: HOSTILE,
    reference: [[HOSTILE, HOSTILE]],
    from: { label: HOSTILE, rows: [[HOSTILE, HOSTILE]] },
    to: { label: HOSTILE, rows: [[HOSTILE, HOSTILE]] },
    columns: [{ key: 'a', label: HOSTILE, primary: true }, { key: 'b', label: HOSTILE, num: true }],
    rows: [{ a: { text: HOSTILE, sub: HOSTILE }, b: HOSTILE }],
    notes: { label: HOSTILE, lines: [HOSTILE] },
    paymentMethods: [{ label: HOSTILE, value: HOSTILE }],
    totals: [[HOSTILE, HOSTILE]], totalsLabel: HOSTILE, grandTotal: [HOSTILE, HOSTILE],
    thanks: HOSTILE, terms: HOSTILE, signature: { name: HOSTILE, role: HOSTILE },
    pharmacy: { name: HOSTILE },
  });
  assert.ok(!html.includes('<img'), 'no raw markup survives');
  assert.ok(!/onerror="/.test(html));
  // everything above but the title and the wordmark, which print in capitals
  assert.equal(html.split(ESCAPED).length - 1, 28);
});
