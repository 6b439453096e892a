'use strict';
// Money and counts under a locale that groups nothing (the desktop's webview
// started from a plain session, LANG=C; see the rig's 'C' locale): every page,
// document and the receipt still write "TZS " and digits grouped in thousands.
// One table of pages and the figures each must show.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startRig } = require('./support/rig');
const { DEMO_FIXTURE } = require('../remote/server');
const { grnState } = require('../remote/grn-state');
const { transferState } = require('../remote/routes/transfers');
const { setAnswers } = require('./analytics-page');
const { line, counted, sheet, setSheets, openRow } = require('./stocktake-page');
const { fillLine } = require('./grn-page');
const { market } = require('./norvash-page');

// The demo shop with one large batch (12,500 Panadol at TZS 2,500) and one large expense.
function fixture() {
  const base = JSON.parse(fs.readFileSync(DEMO_FIXTURE, 'utf8'));
  const pos = JSON.parse(fs.readFileSync(path.join(__dirname, '../remote/fixtures/pos-demo.json'), 'utf8'));
  Object.assign(pos.batches.find((b) => b.id === 'inv-panadol-1'), { quantity: 12500, buying_price: 2500 });
  base.pos = pos;
  base.norvash_demo = true;
  base.expenses = [{ id: '00000000-0000-4000-8000-000000000001', pharmacy_id: 'ph-uhuru', title: 'Shop rent', category: 'rent', amount: 1500000,
    expense_date: new Date().toISOString().slice(0, 10), notes: null, created_at: new Date().toISOString() }];
  return base;
}

let rig;
before(async () => { rig = await startRig({ fixture: fixture() }); });
after(() => rig.close());

const ctx = () => ({ state: rig.remote.state });
const bodyText = (page) => page.evaluate(() => document.body.innerText);

// Each page: what the double holds first, the page's ready signal, the steps to the figures, and figures that must be on screen
// (`shown`) or in what the page hands its printer (`printed`, the document or receipt markup `print` returns).
const PAGES = [
  { page: 'expenses.html', ready: '__expensesReady', shown: ['TZS 1,500,000'] },
  { page: 'analytics.html', ready: '__analyticsReady', seed: () => setAnswers(rig, { visits: [1500, 2500] }),
    shown: ['TZS 600,000', 'TZS 95,000 profit', '4,000'] },
  { page: 'settings.html', seed: () => setAnswers(rig, { visits: [1500, 2500] }),
    steps: (page) => page.waitForFunction(() => /\d/.test((document.getElementById('visitTotal') || {}).textContent || '')), shown: ['4,000'] },
  { page: 'inventory.html', ready: '__inventoryReady', shown: ['12,540'] },
  { page: 'stocktake.html', ready: '__stocktakeReady',
    seed: () => setSheets(rig, [sheet('st-big', 'STK-0104', 'completed', [counted(line('ln-p', 'inv-panadol-1', 'Panadol 500 mg', 12500), 12480)],
      { startedAgoH: 80, completedAgoH: 72 })]),
    steps: (page) => openRow(page, 'STK-0104'), shown: ['12,500', '12,480'] },
  { page: 'transfer.html', ready: '__transferReady',
    seed: () => { const t = transferState(ctx()).list.find((x) => x.transfer_number === 'TRF-0001'); t.items[0].quantity = 1500; t.items[0].unit_cost = 2500; },
    steps: (page) => page.locator('#tfBody tr.tf-row', { hasText: 'TRF-0001' }).click(),
    shown: ['1,510', 'TZS 3,750,000'] },
  { page: 'grn-history.html', ready: '__grnHistoryReady', seed: () => { grnState(ctx()).notes[0].items[0].quantity_received = 1500; }, shown: ['2,145'] },
  { page: 'catalogue-copy.html', ready: '__catalogueCopyReady',
    steps: (page) => page.locator('#copyList .cc-copy').first().click().then(() => page.waitForFunction(() => document.querySelectorAll('#lineBody tr').length > 0)),
    shown: ['4,500'] },
  { page: 'create-grn.html', ready: '__createGrnReady',
    steps: async (page) => {
      // The item search's stock line, then a line of 1,500 at TZS 2,500 and its printed note.
      await page.locator('#lineBody tr.grn-line').first().locator('[data-act="item"]').click();
      await page.fill('.pis-menu input', 'Panadol');
      await page.waitForFunction(() => /in stock/.test((document.querySelector('.pis-menu') || {}).textContent || ''));
      const search = await page.textContent('.pis-menu');
      await page.keyboard.press('Escape');
      await page.mouse.click(5, 5);
      await fillLine(page, 1, { term: 'Panadol', received: 1500, cost: 2500 });
      return search;
    },
    shown: ['12,540 in stock', 'TZS 3,750,000'],
    print: (page) => page.evaluate(() => {
      let doc = null;
      PellorDoc.print = (d) => { doc = d; };
      document.getElementById('printBtn').click();
      return PellorDoc.html(doc);
    }),
    printed: ['1,500', 'TZS 2,500', 'TZS 3,750,000'] },
  // The marketplace's comparison of quotes: some quoted sum of thousands, grouped.
  { page: () => 'norvash-compare.html?request=' + market(rig).requests.find((r) => r.sender_pharmacy_id === 'ph-uhuru' && r.recipient_ids.length === 3).id,
    ready: '__norvashReady', shown: [/TZS \d{1,3}(,\d{3})+ total/] },
  { page: 'pos.html', ready: null,
    print: (page) => page.evaluate(() => PellorReceipt.html({ reference: 'R-1', method: 'Cash', items: [{ name: 'Panadol', qty: 1500, unitPrice: 2500 }],
      subtotal: 3750000, total: 3750000, paidAmount: 4000000, changeGiven: 250000 })),
    printed: ['1,500 × TZS 2,500', 'TZS 3,750,000', 'TZS 4,000,000', 'TZS 250,000'] },
];

test('every page, document and the receipt write money as "TZS " and grouped digits where the locale groups nothing', async () => {
  const { page, context } = await rig.open({ locale: 'C', signedIn: { user: 'u-owner-1', pharmacyId: 'ph-uhuru' } });
  // The stand-in locale itself: nothing grouped unless a locale is named.
  assert.deepEqual(await page.evaluate(() => [(13610000).toLocaleString(), new Intl.NumberFormat().format(13610000), (13610000).toLocaleString('en-US')]),
    ['13610000', '13610000', '13,610,000']);
  await page.emulateMedia({ reducedMotion: 'reduce' });
  // Every page is visited whatever an earlier one showed, so one run names every figure written wrong.
  const wrong = [];
  for (const p of PAGES) {
    if (p.seed) p.seed();
    const file = typeof p.page === 'function' ? p.page() : p.page;
    await page.goto(rig.url(file));
    if (p.ready) await page.waitForFunction((name) => window[name] !== undefined, p.ready).then(() => page.evaluate((name) => window[name], p.ready));
    else await page.waitForFunction(() => !!document.querySelector('.pk-sidebar'));
    const extra = p.steps ? await p.steps(page) : '';
    const seen = (await bodyText(page)) + '\n' + (extra || '');
    const has = (text, figure) => (figure instanceof RegExp ? figure.test(text) : text.includes(figure));
    for (const figure of p.shown || []) if (!has(seen, figure)) wrong.push(`${file} does not show ${figure}`);
    const printed = p.print ? (await p.print(page)).replace(/<[^>]+>/g, ' ').replace(/\s+/g, ' ') : '';
    for (const figure of p.printed || []) if (!has(printed, figure)) wrong.push(`${file} does not print ${figure}`);
    // Nowhere a long run of digits after the currency.
    for (const run of (seen + printed).match(/TZS\s?[-\u2212]?\d{4,}/g) || []) wrong.push(`${file} writes ${run}`);
  }
  assert.deepEqual(wrong, []);
  assert.deepEqual(rig.pageErrors(page), []);
  await context.close();
});
