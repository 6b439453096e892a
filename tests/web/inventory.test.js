'use strict';
// The inventory page in a browser against the remote-service double: the
// list's figures, tabs and search, the export, the stock report, the detail
// panel and its ways of degrading, and who sees the edit actions.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { startRig } = require('./support/rig');
const { stockFixture, openInventory, openDetail, inDays } = require('./inventory-page');

const HOSTILE = '<img src=x onerror="window.__pwned=1">';

let rig;
before(async () => { rig = await startRig({ fixture: stockFixture() }); });
after(() => rig.close());

const names = (page) => page.$$eval('#invBody tr.inv-row', (rows) => rows.map((r) => r.querySelector('b').textContent));

async function setTab(page, filter) { await page.click(`#invTabs [data-filter="${filter}"]`); }
async function setTerm(page, term) {
  if (!(await page.$('#invSearch.open'))) await page.click('#searchToggle');
  await page.fill('#searchInput', term);
}

test('status, figures, tabs and search: stock value at the price of one unit, plural dosage forms, the empty view', async () => {
  rig.remote.reset();
  const { page, context } = await openInventory(rig);
  const figures = await page.evaluate(() => ['figStocked', 'figStockedChip', 'figLow', 'figExpiring', 'figValue']
    .map((id) => document.getElementById(id).textContent));
  // 120 units of a strip of 10 at 3,500 are worth 42,000; a wholesale-only pack adds nothing.
  assert.deepEqual(figures, ['6', '1 Out of Stock', '1', '2', 'TZS 75,000']);

  const rows = await page.$$eval('#invBody tr.inv-row', (trs) => trs.map((r) => [...r.cells].map((c) => c.textContent)));
  const mdy = (d) => d.split('-').map(Number).slice(1).concat(Number(d.slice(0, 4))).join('/');
  assert.deepEqual(rows[0], ['AlphacetamolAlfa · 500 mg', 'Medicine', '120', '2', mdy(inDays(400)), 'TZS 3,500', 'TZS 30,000', 'In Stock']);
  assert.deepEqual(rows.map((r) => r[7]), ['In Stock', 'Low Stock', 'Out of Stock', 'Expiring Soon', 'In Stock', 'In Stock']);
  assert.deepEqual(rows[4].slice(5, 7), ['TZS 0', 'TZS 9,000'], 'a pack with only a wholesale price: retail TZS 0');
  assert.equal(await page.$eval('#invBody tr.inv-row:nth-child(4) td:nth-child(5)', (td) => td.classList.contains('inv-soon')), true);

  const cases = [
    ['all', '', ['Alphacetamol', 'Betamine', 'Gammasol', 'Deltazine', 'Epsilon gauze', 'Cough "Extra" Mix']],
    ['low', '', ['Betamine', 'Gammasol']], // out of stock counts as low here
    ['expiring', '', ['Gammasol', 'Deltazine']], // out of stock and a passed date both count
    ['all', 'tablets', ['Alphacetamol', 'Deltazine']],
    ['all', 'syrup', ['Betamine', 'Cough "Extra" Mix']],
    ['all', 'pads', ['Epsilon gauze']],
    ['all', 'gas', []], // three letters keep their s
    ['all', 'ALFA', ['Alphacetamol']],
    ['all', 'box', ['Alphacetamol']], // pack names
    ['all', 'vitamins', ['Betamine']], // category
    ['low', 'beta', ['Betamine']],
    ['expiring', 'syrup', []],
  ];
  for (const [tab, term, want] of cases) {
    await setTab(page, tab);
    await setTerm(page, term);
    assert.deepEqual(await names(page), want, `${tab} / "${term}"`);
  }
  assert.equal(await page.textContent('#invBody .inv-empty h3'), 'Nothing matches \u201csyrup\u201d yet');
  assert.match(await page.textContent('#invBody .inv-empty p'), /^Search looks across brand, generic name, dosage form/);
  await setTerm(page, '');
  // The figures cover every row whatever the view.
  assert.equal(await page.textContent('#figStocked'), '6');

  await page.keyboard.press('Escape');
  assert.equal(await page.$('#invSearch.open'), null, 'Escape folds the search');
  await setTab(page, 'all');
  await page.click('#invViews [data-view="grid"]');
  assert.equal(await page.isVisible('#invListWrap'), false);
  const card = (n) => page.locator('#invGrid .inv-cardm').nth(n);
  assert.deepEqual(await card(4).locator('.inv-cardm-figs b').allTextContents(), ['40', '\u2014', 'TZS 9,000']);
  assert.equal(await card(3).locator('.inv-ctrl').getAttribute('title'), 'Controlled medicine');
  assert.equal(await card(0).locator('.inv-tmda').getAttribute('title'), 'Verified by TMDA');
  assert.equal(await card(1).locator('.inv-cardm-status').textContent(), 'LOW STOCK');
  assert.deepEqual(rig.pageErrors(page), []);
  await context.close();
});

test('on a small counter screen the list keeps every column whole, Status included: 1024 px wide, and 1180 px with the sidebar open', async () => {
  rig.remote.reset();
  const { page, context } = await openInventory(rig, { viewport: { width: 1024, height: 800 } });
  for (const width of [1024, 1180]) {
    await page.setViewportSize({ width, height: 800 });
    const fit = await page.evaluate(() => {
      const wrap = document.getElementById('invListWrap');
      const edge = wrap.getBoundingClientRect().right;
      const cut = [...wrap.querySelectorAll('th, .stk-pill')].filter((el) => el.getBoundingClientRect().right > edge + 0.5).map((el) => el.textContent);
      return { sideways: wrap.scrollWidth - wrap.clientWidth, cut };
    });
    assert.deepEqual(fit, { sideways: 0, cut: [] }, width + ' px');
  }
  await context.close();
});

test('the export lists every medicine whatever the view, quoted, with formula-looking text neutralised', async () => {
  rig.remote.reset();
  const { page, context } = await openInventory(rig);
  await setTab(page, 'low');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#exportBtn')]);
  assert.equal(download.suggestedFilename(), 'pellor-inventory.csv');
  const lines = fs.readFileSync(await download.path(), 'utf8').split('\n');
  assert.equal(lines[0], '"Medicine","Description","Category","Quantity","Batches","Earliest Expiry","Retail Price (TZS)","Wholesale Price (TZS)","Status"');
  assert.equal(lines.length, 7);
  assert.equal(lines[5], '"Epsilon gauze","Epsi","Medical Device","40","1","\u2014","","9000","In Stock"');
  // The brand "=2+3" leads the description: a spreadsheet must not compute it.
  assert.match(lines[6], /^"Cough ""Extra"" Mix","'=2\+3","Medicine","12","1","\d+\/\d+\/\d{4}","1500","","In Stock"$/);
  await context.close();
});

test('the stock report lists the rows on screen, names the filter and search, and values stock per unit', async () => {
  rig.remote.reset();
  const { page, context } = await openInventory(rig);
  await page.evaluate(() => { window.__printed = 0; window.print = () => { window.__printed += 1; }; });
  await setTab(page, 'expiring');
  await setTerm(page, 'zine');
  await page.waitForFunction(() => PellorDoc.html({}).includes('UHURU PHARMACY'));
  await page.click('#reportBtn');
  await page.waitForFunction(() => window.__printed === 1);
  const doc = await page.evaluate(() => {
    const root = document.querySelector('.doc-print-root');
    const t = (sel) => [...root.querySelectorAll(sel)].map((e) => e.textContent.trim());
    return { title: t('.pdoc-title'), refs: t('.pdoc-ref'), party: t('.pdoc-kv'), rows: t('.pdoc-tr:not(.pdoc-thead)'),
      flagged: t('.pdoc-flag'), notes: t('.pdoc-note'), totals: t('.pdoc-total-row'), grand: t('.pdoc-grand'), sig: t('.pdoc-sig-role') };
  });
  assert.deepEqual(doc.title, ['STOCK REPORT']);
  assert.deepEqual(doc.refs.slice(1), ['Filter: Expiring soon \u00b7 search \u201czine\u201d', 'Items listed: 1']);
  assert.deepEqual(doc.party, ['NameUhuru Pharmacy', 'AddressUhuru Street 14, Dar es Salaam, Ilala', 'Prepared byAmina Mushi']);
  assert.equal(doc.rows.length, 1);
  assert.match(doc.rows[0], /^DeltaDeltazine · 10 mg · Expiring SoonMedicine1\d+\/\d+\/\d{4}50TZS 100—TZS 5,000$/);
  assert.deepEqual(doc.flagged, ['50']);
  assert.equal(doc.notes[2], '1 item(s) flagged as low, out of stock or expiring soon.');
  assert.deepEqual(doc.totals, ['Items listed1', 'Units on hand50', 'Needing attention1']);
  assert.deepEqual(doc.grand, ['Stock valueTZS 5,000']);
  assert.deepEqual(doc.sig, ['Prepared by']);

  // Every row: a strip of 10 at 3,500 holds 120 units worth 42,000.
  await setTab(page, 'all');
  await setTerm(page, 'alpha');
  await page.click('#reportBtn');
  await page.waitForFunction(() => window.__printed === 2);
  assert.match(await page.textContent('.doc-print-root .pdoc-tr:not(.pdoc-thead)'), /^AlfaAlphacetamol · 500 mgMedicine2.*120TZS 3,500TZS 30,000TZS 42,000$/);
  assert.equal(await page.textContent('.doc-print-root .pdoc-note:nth-child(3)'), 'No items currently flagged.');
  await context.close();
});

test('the detail panel: both columns, merged history of every batch, profit from the year\u2019s report', async () => {
  rig.remote.reset();
  const p = rig.remote.state;
  // Two sales of the first batch make a year's report and a sales history.
  const sold = (n, qty, price) => ({ id: 's' + n, pharmacy_id: 'ph-uhuru', sold_at: new Date(Date.now() - n * 86400000).toISOString(),
    items: [{ inventory_id: 'inv-alpha-1', medicine_id: 'med-alpha', medicine_name: 'Alfa', quantity: qty, unit_price: price, discount_percent: 0 }] });
  const { page, context } = await openInventory(rig);
  p.pos.sales.push(sold(1, 4, 350), sold(2, 2, 350));
  p.pos.price_history.push({ id: 'h2', medicine_id: 'med-alpha', changed_at: '2026-05-01T00:00:00Z', price_retail: 3500 },
    { id: 'h1', medicine_id: 'med-alpha', changed_at: '2026-01-01T00:00:00Z', price_retail: 3000 });
  p.pos.inventory_logs.push({ id: 'l1', inventory_id: 'inv-alpha-2', created_at: new Date().toISOString(), delta: -3, reason: HOSTILE, resulting_quantity: 17 });
  await openDetail(page, 'Alphacetamol');
  const got = await page.evaluate(() => {
    const t = (sel, root) => [...(root || document.getElementById('detailBody')).querySelectorAll(sel)].map((e) => e.textContent.trim());
    const block = (h) => [...document.querySelectorAll('#detailBody .inv-block')].find((b) => b.querySelector('h4').textContent === h);
    return { stats: t('.inv-stat'), tags: t('.inv-tags .stk-pill'), rating: t('.inv-rating'), facts: t('.inv-fact'), batches: t('.inv-line', block('Batches')),
      packs: t('.inv-line', block('Pricing & Packs')), legend: t('.inv-spark-legend span'), timeline: t('.inv-tl-text'), now: t('.inv-price-now') };
  });
  // Revenue 2,100 less 6 x 250 bought: 600 profit, 28.6 %.
  assert.deepEqual(got.stats, ['In Stock120 units', 'Units Sold6', 'Total CostTZS 30,200', 'Profit GeneratedTZS 600 (28.6%)']);
  assert.deepEqual(got.tags, ['Medicine', '500 mg', 'Tablet', 'Over-the-Counter']);
  assert.deepEqual(got.rating, ['\u2605\u2605\u2605\u2605\u2606 4.4 (3 reviews)']);
  assert.deepEqual(got.facts, ['ManufacturerAcme Labs', 'TMDA RegistrationTAN 1']);
  assert.ok(got.batches[1].startsWith('B-inv-alpha-2 · No supplier · No location20 units · TZS 260 buy · 5% off'), got.batches[1]);
  assert.deepEqual(got.packs, ['Strip (pack of 10)Retail onlyTZS 3,500', 'Box (pack of 100)Wholesale · min 2TZS 0TZS 30,000 wholesale']);
  assert.deepEqual(got.legend, ['Low TZS 3,000', 'High TZS 3,500']);
  assert.deepEqual(got.now, ['TZS 3,500Current retail price']);
  assert.deepEqual(got.timeline, ['-3 adjustment \u00b7 ' + HOSTILE + ' (now 17)', '4 sold at TZS 350/unit \u00b7 completed', '2 sold at TZS 350/unit \u00b7 completed',
    'Received 100 units via GRN GRN-7 at TZS 250/unit']);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);

  // A member without financial reports gets no report: the stock value stands in, per unit.
  await page.keyboard.press('Escape');
  assert.equal(await page.isVisible('#detailPanel.open'), false);
  await context.close();
  const pharmacist = await openInventory(rig, { user: 'u-pharmacist-1' });
  await openDetail(pharmacist.page, 'Alphacetamol');
  assert.deepEqual(await pharmacist.page.$$eval('#detailBody .inv-stat', (s) => s.map((x) => x.textContent)).then((s) => s.slice(1)),
    ['Units Sold6', 'Total CostTZS 30,200', 'Stock ValueTZS 42,000']);
  await pharmacist.context.close();
});

test('the detail degrades: secondary reads fail to empty, no batches, a failed read, the offline card', async () => {
  rig.remote.reset();
  const { page, context } = await openInventory(rig);
  for (const m of ['/pharmacies/ph-uhuru/inventory/inv-beta-1/history', '/pharmacies/ph-uhuru/medicines/med-beta/packages', '/medicines/med-beta',
    '/pharmacies/ph-uhuru/inventory/inv-beta-1/label-requests', '/pharmacies/ph-uhuru/inventory/inv-beta-1/verification-requests']) rig.remote.fail(m, 500);
  await openDetail(page, 'Betamine');
  const texts = await page.$$eval('#detailBody .inv-muted, #detailBody .inv-verify b', (e) => e.map((x) => x.textContent));
  assert.deepEqual(texts, ['Not enough price history yet to chart a trend.', 'No packages configured.', 'No labels applied.',
    'Not yet requested', 'No purchase, sale, or adjustment history yet.', 'No related medicines in this category yet.']);
  assert.ok(await page.$('#detailBody .inv-acts'), 'the owner gets the edit actions');

  rig.remote.unfail();
  rig.remote.state.pos.batches = rig.remote.state.pos.batches.filter((b) => b.medicine_id !== 'med-gamma');
  await page.keyboard.press('Escape');
  await openDetail(page, 'Gammasol');
  assert.equal(await page.textContent('#detailBody'), 'No batch data found for this medicine.');

  rig.remote.fail('/pharmacies/ph-uhuru/inventory', 500);
  await page.keyboard.press('Escape');
  await openDetail(page, 'Deltazine');
  assert.equal(await page.textContent('#detailBody'), 'Could not load medicine detail. Please try again.');
  rig.remote.unfail();

  await rig.remote.down();
  await page.keyboard.press('Escape');
  await openDetail(page, 'Deltazine');
  assert.match(await page.textContent('#detailBody .inv-offline-note'), /^You're offline and this item's full details haven't been downloaded/);
  assert.deepEqual(await page.$$eval('#detailBody .inv-stat', (s) => s.map((x) => x.textContent)).then((s) => s.slice(0, 3)),
    ['In Stock50 units', 'Batches1', 'Retail PriceTZS 100']);
  assert.deepEqual(await page.$$eval('#detailBody .inv-tags .stk-pill', (s) => s.map((x) => x.textContent)), ['Medicine', 'Controlled Medicine']);
  assert.equal(await page.$('#detailBody .inv-acts'), null, 'no edit actions offline');
  await rig.remote.up();
  await context.close();
});

test('edit actions only for members who may edit stock; remote text stays text everywhere', async () => {
  rig.remote.reset();
  const m = rig.remote.state.pos.medicines.find((x) => x.id === 'med-beta');
  m.generic_name = HOSTILE;
  m.brand_name = HOSTILE;
  m.description = HOSTILE;
  rig.remote.state.pos.label_requests.push({ id: 'lr', inventory_id: 'inv-beta-1', label_text: HOSTILE, status: 'pending' });
  for (const [user, actions] of [['u-cashier-1', 0], ['u-pharmacist-1', 6], ['u-owner-1', 6]]) {
    const { page, context } = await openInventory(rig, { user });
    await openDetail(page, HOSTILE);
    assert.equal(await page.locator('#detailBody .inv-acts button').count(), actions, user);
    assert.equal(await page.textContent('#detailName'), HOSTILE);
    assert.equal(await page.textContent('#detailBody .inv-chips'), HOSTILE + ' (pending)');
    await page.keyboard.press('Escape');
    await page.click('#invViews [data-view="grid"]');
    assert.equal(await page.evaluate(() => window.__pwned), undefined, user);
    await context.close();
  }
});
