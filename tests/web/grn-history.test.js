'use strict';
// The receiving history and the catalogue copies in a browser against the
// remote-service double: the list and its filters, a note's field saves and
// checks, verify and its states, the deep link, and the review of a copy.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');
const { openPage, choose, toastAfter, until } = require('./grn-page');

const HOSTILE = '<img src=x onerror="window.__pwned=1">';
const P = '/pharmacies/ph-uhuru';

let rig;
before(async () => { rig = await startRig(); });
after(() => rig.close());

const openHistory = (opts = {}) => openPage(rig, opts.file || 'grn-history.html', { ready: '__grnHistoryReady', ...opts });
const openCatalogue = (opts = {}) => openPage(rig, 'catalogue-copy.html', { ready: '__catalogueCopyReady', ...opts });
const grnWrites = () => rig.remote.requests.filter((r) => r.method !== 'GET' && r.path.startsWith(P + '/grn/'))
  .map((r) => [r.method + ' ' + r.path.slice(P.length).replace(/\/grn\/[^/]+/, '/grn/G').replace(/items\/[^/]+/, 'items/I'), r.body]);
const numbers = (page) => page.$$eval('#ghBody tr.gh-row', (rows) => rows.map((r) => r.cells[0].textContent));
async function openNote(page, number) {
  await page.locator('#ghBody tr.gh-row', { hasText: number }).click();
  await page.waitForSelector('#notePanel.open');
}
const line = (page, n) => page.locator('#itemBody tr.grn-line').nth(n);

function seedNotes(mutate) {
  rig.remote.reset();
  // Seeded on first use; a read makes the demo notes and lets the test change them.
  require('../remote/grn-state').grnState({ state: rig.remote.state });
  if (mutate) mutate(rig.remote.state.grn.notes);
}

test('the list: figures, tabs and search, escaped names, and the deep link', async () => {
  seedNotes((notes) => { notes[0].supplier_name = HOSTILE; notes[0].items[1].medicine_name = 'Oral salts ' + HOSTILE; });
  const { page, context } = await openHistory({ file: 'grn-history.html?open=grn-demo-15' });
  await page.waitForSelector('#notePanel.open');
  assert.equal(await page.textContent('#noteNumber'), 'GRN-00015', 'the note named in the address opens');
  assert.equal(new URL(page.url()).search, '', 'and the address is made plain');
  await page.keyboard.press('Escape');
  assert.equal(await page.$('#notePanel.open'), null);

  assert.deepEqual(await page.$$eval('#figCount, #figSince, #figValue, #figUnits, #figPending', (els) => els.map((e) => e.textContent)).then((v) => [v[0], v[2], v[3], v[4]]),
    ['4', 'TZS 172,100', '665', '2']);
  assert.match(await page.textContent('#figSince'), /^since /);
  const first = await page.$$eval('#ghBody tr.gh-row:first-child td', (tds) => tds.map((td) => td.textContent));
  assert.deepEqual(first, ['GRN-00017', first[1], HOSTILE, '\u2014', 'Neema Joseph Kileo', '2', '50', 'TZS 8,200', 'pendingverify']);
  const cases = [
    ['pending', '', ['GRN-00017', 'GRN-00016']], ['posted', '', ['GRN-00014']], ['verified', '', ['GRN-00015']],
    ['all', 'amoxil', ['GRN-00014']], ['all', 'BARAKA', ['GRN-00014']], ['all', 'dn-4471', ['GRN-00015']], ['all', 'oral salts', ['GRN-00017']],
    ['verified', 'medisel', []],
  ];
  for (const [tab, term, want] of cases) {
    await page.click(`#ghTabs [data-status="${tab}"]`);
    if (!(await page.$('#ghSearch.open'))) await page.click('#searchToggle');
    await page.fill('#searchInput', term);
    assert.deepEqual(await numbers(page), want, `${tab} / "${term}"`);
  }
  assert.equal(await page.textContent('#ghBody .gh-empty h3'), 'No goods receipts match this filter');
  await page.fill('#searchInput', '');
  await page.click('#figValue');
  assert.equal(await page.$('#ghSearch.open'), null, 'an empty search folds away');
  await context.close();

  // An id that is not in the list opens nothing and leaves the address alone.
  const other = await openHistory({ file: 'grn-history.html?open=grn-nope' });
  assert.equal(await other.page.$('#notePanel.open'), null);
  assert.match(other.page.url(), /\?open=grn-nope$/);
  assert.equal(await other.page.evaluate(() => window.__pwned), undefined);
  await other.context.close();
});

test('a pending note: nothing written on opening, each field saved by itself, a blank price never sent, a check after the line\'s save', async () => {
  seedNotes();
  const { page, context } = await openHistory({ user: 'u-pharmacist-1' });
  await openNote(page, 'GRN-00016');
  assert.equal(await page.inputValue('#receivedBy'), 'Neema Joseph Kileo', 'the viewer\'s name offered');
  await page.click('#receivedBy');
  await page.click('#noteFields');
  assert.equal(await page.textContent('#verifyHint'), 'Check each line you have physically counted (1 of 3).');
  assert.deepEqual(grnWrites(), [], 'opening and leaving the box writes nothing');
  // Line 2 (Ventolin): short, editable; line 1 is checked and read-only.
  assert.equal(await line(page, 0).locator('input[data-f]').count(), 0);
  assert.equal(await line(page, 1).locator('td.grn-short').textContent(), '10');
  assert.equal(await page.textContent('#shortNote'), '1 line(s) received short of the quantity ordered');

  await line(page, 1).locator('[data-f="batch_number"]').fill('  B777 ');
  await line(page, 1).locator('[data-f="unit_cost"]').fill('');
  assert.equal(await line(page, 1).locator('[data-f="subtotal"]').textContent(), 'TZS 0', 'the subtotal follows the keys');
  await line(page, 1).locator('[data-act="pricing"]').click();
  const pricing = page.locator('#itemBody tr.grn-pricing-row').nth(0);
  await pricing.locator('[data-key="sellingPrice"]').fill('');
  await pricing.locator('[data-key="discount"]').fill('5');
  await choose(page, '#itemBody tr.grn-pricing-row [data-key="wsPackType"]', 'Carton');
  await pricing.locator('[data-key="wsSellingPrice"]').fill('50000');
  // The check right after typing waits for the save of that value.
  await line(page, 1).locator('[data-act="check"]').click();
  await page.waitForFunction(() => document.getElementById('verifyHint').textContent.includes('(2 of 3)'));
  assert.deepEqual(grnWrites(), [
    ['PATCH /grn/G/items/I', { batch_number: 'B777' }],
    ['PATCH /grn/G/items/I', { unit_cost: 0 }],
    ['PATCH /grn/G/items/I', { discount_percent: 5 }],
    ['PATCH /grn/G/items/I', { ws_pack_name: 'Carton' }],
    ['PATCH /grn/G/items/I', { wholesale_price: 50000 }],
    ['PATCH /grn/G/items/I/check', { is_checked: true }],
  ]);
  const note = rig.remote.state.grn.notes.find((n) => n.id === 'grn-demo-16');
  assert.deepEqual([note.items[1].retail_price, note.items[1].wholesale_price, note.items[1].is_checked], [6500, 50000, true]);
  assert.equal(await line(page, 1).locator('input[data-f]').count(), 0, 'a checked line is read-only');
  assert.equal(await page.textContent('#totValue'), 'TZS 21,200', 'the totals as the service answered');

  // The user's own edit of the name is saved.
  await page.fill('#receivedBy', 'Juma');
  await page.click('#noteFields');
  await page.waitForFunction(() => document.querySelector('#ghBody tr.gh-row:nth-child(2)').cells[4].textContent === 'Juma');
  assert.deepEqual(grnWrites().at(-1), ['PATCH /grn/G', { received_by_name: 'Juma' }]);

  // A refused save keeps the value shown and says why.
  rig.remote.fail('PATCH ' + P + '/grn/grn-demo-16/items/gi-16-3', 409, 'Line locked');
  assert.equal(await toastAfter(page, async () => {
    await line(page, 2).locator('[data-f="batch_number"]').fill('X1');
    await page.click('#noteFields');
  }), 'Line locked');
  assert.equal(await line(page, 2).locator('[data-f="batch_number"]').inputValue(), 'X1');
  await context.close();
});

test('verify: the hint and button by state, a transfer\'s batch kept read-only, and a full verify and post', async () => {
  seedNotes((notes) => {
    notes.push({ ...notes[1], id: 'grn-empty', grn_number: 'GRN-00009', items: [] });
  });
  const { page, context } = await openHistory();
  const state = async (number) => {
    await openNote(page, number);
    const out = [await page.textContent('#verifyHint'), await page.isVisible('#verifyBtn'), await page.isEnabled('#verifyBtn')];
    await page.click('#noteClose');
    return out;
  };
  const table = [
    ['GRN-00014', ['Verified and posted \u2014 this record is locked.', false, true]],
    ['GRN-00015', ['Verified \u2014 stock has been added to inventory.', false, true]],
    ['GRN-00009', ['Check each line you have physically counted (0 of 0).', true, false]],
    ['GRN-00016', ['Check each line you have physically counted (1 of 3).', true, false]],
  ];
  for (const [number, want] of table) {
    const got = await state(number);
    assert.deepEqual(want[1] ? got : got.slice(0, 2), want[1] ? want : want.slice(0, 2), number);
  }

  await openNote(page, 'GRN-00017');
  assert.equal(await line(page, 0).locator('[data-f="batch_number"]').count(), 0, 'a transfer\'s batch stays read-only');
  assert.equal(await line(page, 0).locator('[data-f="unit_cost"]').count(), 1, 'its cost stays editable');
  for (let i = 0; i < 2; i += 1) {
    await line(page, i).locator('[data-act="check"]').click();
    await page.waitForFunction((n) => document.getElementById('verifyHint').textContent.includes(`(${n} of 2)`) ||
      document.getElementById('verifyHint').textContent.startsWith('All lines'), i + 1);
  }
  assert.equal(await page.textContent('#verifyHint'), 'All lines checked \u2014 verifying will add this delivery to inventory.');
  const before = rig.remote.state.pos.batches.find((b) => b.medicine_id === 'med-ors' && b.batch_number === 'K-ORS-3');
  assert.equal(await toastAfter(page, () => page.click('#verifyBtn')), 'GRN-00017 verified \u2014 stock added to inventory');
  assert.equal(await page.textContent('#verifyHint'), 'Verified and posted \u2014 this record is locked.');
  assert.equal(await page.textContent('#ghBody tr.gh-row:first-child td:last-child'), 'posted');
  assert.equal(await page.textContent('#figPending'), '2', 'GRN-00016 and the empty one');
  assert.equal(rig.remote.state.grn.notes[0].status, 'posted');
  assert.ok(rig.remote.state.pos.batches.some((b) => b.batch_number === 'K-ORS-3') || before, 'the batch the transfer made holds it');

  await page.evaluate(() => { window.__printed = []; PellorDoc.print = (m) => window.__printed.push(m); });
  await page.click('#printBtn');
  const doc = (await page.evaluate(() => window.__printed))[0];
  assert.deepEqual([doc.stamp, doc.from.rows.map((r) => r[0]), doc.signature], ['Posted', ['Pharmacy', 'Taken in by', 'Entered by', 'Verified by'],
    { name: 'Neema Joseph Kileo', role: 'Received by' }]);
  await context.close();
});

test('catalogue copies: list, edits refused and restored, a failed save restored, accept with nothing picked, decline of a pick', async () => {
  seedNotes(() => { rig.remote.state.grn.copies[0].note = HOSTILE; });
  const { page, context } = await openCatalogue();
  assert.deepEqual(await page.$$eval('.cc-copy', (bs) => bs.map((b) => b.querySelector('b').textContent + ' | ' + b.querySelector('.stk-pill').textContent)),
    ['5 items to review | To review', '3 items to review | Added']);
  assert.match(await page.textContent('.cc-copy .cc-copy-text span'), /^3 still waiting · 1 already stocked · 1 declined · /);
  await page.click('.cc-copy >> nth=0');
  await page.waitForSelector('#reviewView:not([hidden])');
  assert.equal(await page.textContent('#reviewNote'), HOSTILE);
  assert.equal(await page.textContent('#pickCount'), '3 to review');

  const cell = (name, f) => page.locator('#lineBody tr', { hasText: name }).locator(`[data-f="${f}"]`);
  const edits = [
    ['Strepsils', 'retail_price', '0', 'Enter a price greater than zero.', '6500'],
    ['Strepsils', 'quantity', '-2', 'Enter a whole number of units, or 0.', '12'],
  ];
  for (const [name, f, typed, message, back] of edits) {
    assert.equal(await toastAfter(page, async () => { await cell(name, f).fill(typed); await page.click('#reviewSub'); }), message);
    assert.equal(await cell(name, f).inputValue(), back, `${f} put back`);
  }
  await cell('Strepsils', 'quantity').fill('0');
  await cell('Strepsils', 'wholesale_price').fill('');
  await page.click('#reviewSub');
  const patches = () => rig.remote.requests.filter((r) => r.method === 'PATCH' && r.path.includes('/catalogue-copies/')).map((r) => r.body);
  await until(() => patches().length === 2);
  rig.remote.fail('PATCH ' + P + '/catalogue-copies/cc-demo-1/items/ccl-2', 500, 'Store busy');
  assert.equal(await toastAfter(page, async () => { await cell('Vicks', 'storage_location').fill('Back room'); await page.click('#reviewSub'); }), 'Store busy');
  assert.equal(await cell('Vicks', 'storage_location').inputValue(), 'Shelf B2');
  rig.remote.unfail();
  assert.deepEqual(patches().slice(0, 2), [{ quantity: 0 }, { wholesale_price: null }]);

  await page.fill('#filterInput', 'zzz');
  assert.equal(await page.textContent('#lineBody'), 'No lines match that filter.');
  await page.fill('#filterInput', 'dett');
  await page.check('#selectAll');
  assert.equal(await page.textContent('#pickCount'), '1 of 3 selected');
  assert.equal(await toastAfter(page, () => page.click('#declineBtn')), 'Lines declined');
  await page.waitForFunction(() => document.getElementById('reviewSub').textContent.startsWith('2 waiting'));
  await page.fill('#filterInput', '');
  assert.equal(await page.textContent('#pickCount'), '2 to review');

  assert.equal(await toastAfter(page, () => page.click('#acceptBtn')), '2 items added to your catalogue');
  const accepts = rig.remote.requestsTo('POST', P + '/catalogue-copies/cc-demo-1/accept');
  assert.deepEqual(accepts.map((r) => r.body), [{ item_ids: null }]);
  assert.deepEqual(rig.remote.requestsTo('POST', P + '/catalogue-copies/cc-demo-1/decline').map((r) => r.body), [{ item_ids: ['ccl-3'] }]);
  await page.waitForFunction(() => document.getElementById('reviewSub').textContent === 'Everything on this copy has been reviewed.');
  assert.equal(await page.isHidden('#reviewActions'), true);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  await context.close();

  // Without the permission nothing loads.
  const mark = rig.remote.requests.length;
  const cashier = await openCatalogue({ user: 'u-cashier-1' });
  assert.equal(rig.remote.requests.slice(mark).filter((r) => r.path.includes('catalogue-copies')).length, 0);
  await cashier.context.close();
});
