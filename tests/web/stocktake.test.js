'use strict';
// The stock take page in a browser against the remote-service double: the
// list and its figures, starting a count over the whole store or picked
// batches, the count sheet's order, typing rules and figures, the buttons
// and hints through a sheet's life, saving, applying (stock moved at the
// double), deleting, closing with unsaved counts, and the printed sheet.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');
const {
  HOUR, openLines, SHELF_ORDER, counted, sheet, openSheet, recentSheet, oldSheet, stocktakeFixture, setSheets, openStocktake, openRow,
  listRowShows, sheetRows, box, typeCount, toast,
} = require('./stocktake-page');

const HOSTILE = '<img src=x onerror="window.__pwned=1">';

let rig;
before(async () => { rig = await startRig({ fixture: stocktakeFixture() }); });
after(() => rig.close());

const listRows = (page) => page.$$eval('#stBody tr.st-row', (rows) => rows.map((r) => [...r.cells].slice(0, 7).map((c) => c.textContent)));
const figures = (page) => page.evaluate(() => ['figOpen', 'figOpenSub', 'figLeft', 'figLeftSub', 'figNet', 'figDone']
  .map((id) => document.getElementById(id).textContent));
const batchQty = (id) => rig.remote.state.pos.batches.find((b) => b.id === id).quantity;

async function setListTerm(page, term) {
  if (!(await page.$('#listSearch.open'))) await page.click('#listSearchToggle');
  await page.fill('#listSearchInput', term);
}

// What the sheet's foot offers: the hint, and each button as hidden, "off" (disabled) or "on".
function controls(page) {
  return page.evaluate(() => {
    const state = (id) => { const b = document.getElementById(id); return b.hidden ? 'hidden' : b.disabled ? 'off' : 'on'; };
    return [document.getElementById('sheetHint').textContent, state('saveBtn'), state('applyBtn'), document.getElementById('applyBtn').title,
      !document.getElementById('sheetLocked').hidden];
  });
}

test('the list: figures of the open count, tabs, search, rows, the top button, an empty list and a failed one', async () => {
  rig.remote.reset();
  const open = openSheet(openLines().map((l, i) => (i < 2 ? counted(l, l.system_qty + (i === 0 ? -3 : 1)) : l)));
  const recent = recentSheet();
  const old = oldSheet();
  const draft = { ...sheet('st-draft', 'STK-0099', 'parked', [], { startedAgoH: 200 }), started_by_name: null };
  setSheets(rig, [open, recent, old, draft]);
  const { page, context } = await openStocktake(rig);
  const day = (iso) => new Date(iso).toLocaleDateString('en-US', { month: 'short', day: 'numeric', year: 'numeric' });
  assert.deepEqual(await figures(page), ['STK-0103', 'started ' + day(open.started_at), '3', 'of 5 lines', '-2', '2']);
  assert.deepEqual(await listRows(page), [
    ['STK-0103', day(open.started_at), 'Amina Mushi', '5', '2 / 5', '-2', 'In progress'],
    ['STK-0102', day(recent.started_at), 'Neema Joseph Kileo', '2', '2 / 2', '-2', 'Completed'],
    ['STK-0101', day(old.started_at), 'Amina Mushi', '3', '3 / 3', '0', 'Completed'],
    ['STK-0099', day(draft.started_at), '\u2014', '0', '0 / 0', '\u2014', 'Draft'],
  ]);
  assert.deepEqual(await page.$$eval('#stBody tr.st-row', (rows) => rows.map((r) => !!r.querySelector('[data-delete]'))), [true, false, false, true],
    'only sheets not applied can be deleted');
  assert.equal(await page.getAttribute('#stBody [data-delete]', 'title'), 'Delete this stock take');

  const cases = [['in_progress', '', ['STK-0103']], ['completed', '', ['STK-0102', 'STK-0101']], ['all', 'neema', ['STK-0102']],
    ['all', ' 010', ['STK-0103', 'STK-0102', 'STK-0101']], ['completed', 'amina', ['STK-0101']], ['in_progress', 'neema', []]];
  for (const [tab, term, want] of cases) {
    await page.click(`#stTabs [data-tab="${tab}"]`);
    await setListTerm(page, term);
    assert.deepEqual((await listRows(page)).map((r) => r[0]), want, `${tab} / "${term}"`);
  }
  assert.equal(await page.textContent('#stBody .st-empty h3'), 'No stock take matches that');
  await setListTerm(page, '');
  await page.click('h1');
  assert.equal(await page.$('#listSearch.open'), null, 'an empty search folds away on a click elsewhere');
  await page.click('#stTabs [data-tab="all"]');

  // One count open at a time: the top button opens it.
  assert.equal(await page.textContent('#countBtn'), 'Resume count');
  await page.click('#countBtn');
  await page.waitForSelector('#sheet.open');
  assert.equal(await page.textContent('#sheetRef'), 'STK-0103');
  assert.equal(await page.isVisible('#startDialog'), false);
  await context.close();

  setSheets(rig, []);
  const empty = await openStocktake(rig);
  assert.equal(await empty.page.textContent('#stBody .st-empty h3'), 'No stock takes yet');
  assert.equal(await empty.page.textContent('#stBody .st-empty p'), 'Start a count and Pellor snapshots every active line for you to check against the shelf.');
  assert.deepEqual(await figures(empty.page), ['None', 'nothing in progress', '\u2014', 'lines on the open count', '\u2014', '0']);
  assert.equal(await empty.page.textContent('#countBtn'), 'Start a count');
  await empty.context.close();

  rig.remote.fail('/pharmacies/ph-uhuru/stocktake', 500);
  const broken = await openStocktake(rig);
  assert.equal(await broken.page.textContent('#stBody'), 'Could not load stock takes. Please refresh.');
  assert.deepEqual(rig.pageErrors(broken.page), []);
  await broken.context.close();
});

test('the count sheet: shelf order, the typing rules, Enter to the next box, views and search, figures with unsaved counts', async () => {
  rig.remote.reset();
  setSheets(rig, [openSheet(openLines().map((l) => (l.id === 'ln-alfa' ? counted(l, 98) : l)))]);
  const { page, context } = await openStocktake(rig);
  await openRow(page, 'STK-0103');
  const rows = await sheetRows(page);
  assert.deepEqual(rows.map((r) => r[0]), SHELF_ORDER, 'Shelf 2 (however written) before Shelf 10, lines without a place last');
  assert.deepEqual(rows.map((r) => r[1]), ['Shelf 2 \u00b7 Exp Mar 1, 2027', 'shelf 2', 'Shelf 10 \u00b7 Batch B-7 \u00b7 Exp Aug 31, 2027', 'Batch D-1', 'Gauze pad']);
  assert.deepEqual(rows[2].slice(2), ['100', '98', '-2']);
  assert.equal(await page.textContent('#sheetBody tr[data-line="ln-alfa"] .st-tag'), '500 mg');
  assert.deepEqual(await page.$$eval('#sheetBody tr.st-line', (r) => r.map((x) => x.classList.contains('uncounted'))), [true, true, false, true, true]);

  // [line, keys typed into an emptied box, the box once left, the variance]
  const typing = [
    ['ln-delta', '3.6', '4', '-46'],
    ['ln-delta', '-2', '0', '-50'],
    ['ln-delta', '2.5', '3', '-47'],
    ['ln-delta', '1e', '1', '-49'], // "1", then a key that makes no number: ignored
    ['ln-delta', '', '', '\u2014'], // cleared: no answer, never 0
    ['ln-alfa', '', '98', '-2'], // cleared: back to the saved count
    ['ln-alfa', '101', '101', '+1'],
  ];
  for (const [id, keys, shown, variance] of typing) {
    await typeCount(page, id, keys);
    assert.deepEqual([await box(page, id).inputValue(), await page.textContent(`#sheetBody tr[data-line="${id}"] .st-var`)], [shown, variance], `${id} "${keys}"`);
  }
  // Saved 98 is replaced by the typed 101: one line counted, +1.
  const sums = () => page.evaluate(() => ['sheetProgress', 'sheetLines', 'sheetUnits', 'sheetNet'].map((id) => document.getElementById(id).textContent)
    .concat(document.getElementById('sheetBar').style.width));
  assert.deepEqual(await sums(), ['1 of 5 counted', '5', '195', '+1', '20%']);

  // Enter goes to the next box with its text selected, so typing replaces it.
  await typeCount(page, 'ln-beta', '5');
  await box(page, 'ln-beta').focus();
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-line')), 'ln-gamma');
  await page.keyboard.type('7');
  await page.keyboard.press('Enter');
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-line')), 'ln-alfa');
  await page.keyboard.type('99');
  await page.keyboard.press('Enter');
  assert.equal(await box(page, 'ln-alfa').inputValue(), '99', 'the saved figure was replaced, not added to');
  assert.deepEqual(await sums(), ['3 of 5 counted', '5', '195', '+6', '60%']);
  assert.equal(await page.textContent('#sheetWarning span'), '3 counts typed but not saved. Leaving this page loses them.');

  const views = [['todo', '', ['Delta 10 mg', 'Epsi']], ['variance', '', ['Gammasol', 'Alfa 500 mg']], ['all', 'b-7', ['Alfa 500 mg']],
    ['all', 'SHELF 2', ['Beta', 'Gammasol']], ['all', '10 mg', ['Delta 10 mg']], ['todo', 'syrup', []]];
  for (const [view, term, want] of views) {
    await page.click(`#sheetViews [data-view="${view}"]`);
    await page.fill('#sheetSearch', term);
    assert.deepEqual((await sheetRows(page)).map((r) => r[0].split(' \u2014 ')[0].split(' \u00b7 ')[0]), want, `${view} / "${term}"`);
  }
  assert.equal(await page.textContent('#sheetBody'), 'No line on this sheet matches that.');
  assert.deepEqual(rig.pageErrors(page), []);
  await context.close();
});

test('the sheet through its life: hints and buttons, save, apply refused then applied, stock moved, the 48 hours', async () => {
  rig.remote.reset();
  const lines = openLines().slice(0, 3);
  setSheets(rig, [openSheet(lines)]);
  const { page, context } = await openStocktake(rig);
  await openRow(page, 'STK-0103');
  const OWNER_ONLY = 'Only the pharmacy owner can apply a count';
  await page.waitForFunction(() => document.getElementById('applyBtn').title === '');

  await typeCount(page, 'ln-alfa', '97');
  const at = {};
  at.twoLeft = await controls(page);
  await typeCount(page, 'ln-beta', '8');
  at.oneLeft = await controls(page);
  await typeCount(page, 'ln-delta', '50');
  at.unsaved = await controls(page);

  // Apply with counts not saved is refused.
  await page.click('#applyBtn');
  assert.equal(await toast(page, 'Save your counts first'), 'Save your counts first');
  assert.equal(await page.isVisible('#applyDialog'), false);

  await page.click('#saveBtn');
  assert.equal(await toast(page, '3 counts saved'), '3 counts saved');
  const sent = rig.remote.requestsTo('POST', '/pharmacies/ph-uhuru/stocktake/st-open/submit');
  assert.deepEqual(sent.map((r) => r.body), [{ counts: [{ item_id: 'ln-alfa', counted_qty: 97 }, { item_id: 'ln-beta', counted_qty: 8 },
    { item_id: 'ln-delta', counted_qty: 50 }] }]);
  at.ready = await controls(page);
  assert.equal(await page.isVisible('#sheetWarning'), false);

  // One more count, saved alone.
  await typeCount(page, 'ln-beta', '9');
  await page.click('#saveBtn');
  assert.equal(await toast(page, '1 count saved'), '1 count saved');
  assert.deepEqual(rig.remote.requestsTo('POST', '/pharmacies/ph-uhuru/stocktake/st-open/submit')[1].body, { counts: [{ item_id: 'ln-beta', counted_qty: 9 }] });

  // Someone who is not the owner sees the same sheet ready but cannot apply it.
  const other = await openStocktake(rig, { user: 'u-pharmacist-1' });
  await openRow(other.page, 'STK-0103');
  await other.page.waitForFunction(() => document.getElementById('applyBtn').title !== '');
  at.notOwner = await controls(other.page);
  await other.context.close();

  await page.click('#applyBtn');
  await page.waitForSelector('#applyDialog.open');
  assert.deepEqual(await page.$$eval('#applyDialog .st-apply-figs div', (d) => d.map((x) => x.textContent)),
    ['Lines with a variance2', 'Units to be added4', 'Units to be removed3']);
  await page.click('#applyDialog [data-close]');
  assert.equal(await page.isVisible('#applyDialog'), false, '"Not yet" leaves the sheet as it is');
  assert.equal(rig.remote.requestsTo('POST', '/pharmacies/ph-uhuru/stocktake/st-open/apply').length, 0);
  await page.click('#applyBtn');
  await page.click('#applyConfirm');
  assert.equal(await toast(page, 'Stock adjusted from STK-0103'), 'Stock adjusted from STK-0103');
  assert.deepEqual(['inv-alpha-1', 'inv-beta-1', 'inv-delta-1'].map(batchQty), [97, 9, 50], 'each batch moved by its count less the frozen figure');
  at.applied = await controls(page);
  assert.equal(await page.textContent('#sheetPill'), 'Completed');
  await page.waitForFunction(() => document.getElementById('countBtn').textContent === 'Start a count');

  // A correction within the 48 hours still moves live stock.
  await typeCount(page, 'ln-delta', '48');
  await page.click('#saveBtn');
  assert.equal(await toast(page, '1 count saved'), '1 count saved');
  assert.equal(batchQty('inv-delta-1'), 48);
  await listRowShows(page, 'STK-0103', { counted: '3 / 3', net: '-1' });

  rig.remote.state.stocktake.clock_offset_ms = 49 * HOUR;
  await page.click('#sheetClose');
  await openRow(page, 'STK-0103');
  at.locked = await controls(page);
  assert.deepEqual((await sheetRows(page)).map((r) => r[3]), ['9', '97', '48'], 'counts as text');
  assert.equal(await page.locator('#sheetBody .st-box').count(), 0);

  const applied = (() => {
    const done = rig.remote.state.stocktake.sheets[0].completed_at;
    return new Date(done).toLocaleDateString('en-US', { month: 'short', day: 'numeric', year: 'numeric' });
  })();
  assert.deepEqual(at, {
    twoLeft: ['2 lines still to count before this can be applied', 'on', 'off', '', false],
    oneLeft: ['1 line still to count before this can be applied', 'on', 'off', '', false],
    unsaved: ['Save your counts, then apply', 'on', 'on', '', false],
    ready: ['Every line counted \u2014 ready to apply', 'off', 'on', '', false],
    notOwner: ['Every line counted \u2014 the pharmacy owner applies it to stock', 'off', 'off', OWNER_ONLY, false],
    applied: [`Applied ${applied} \u2014 corrections still adjust live stock for 48 hours after completion.`, 'off', 'hidden', '', false],
    locked: [`Applied ${applied} \u2014 this sheet is now a permanent record.`, 'hidden', 'hidden', '', true],
  });
  assert.deepEqual(rig.pageErrors(page), []);
  await context.close();
});

test('a row pressed while the list read after a save lands still opens its sheet when released', async () => {
  rig.remote.reset();
  setSheets(rig, [openSheet(openLines().slice(0, 3)), oldSheet()]);
  const { page, context } = await openStocktake(rig);
  await openRow(page, 'STK-0103');
  await typeCount(page, 'ln-alfa', '97');
  // The list read the save starts waits until the row is pressed.
  let land;
  const landed = new Promise((resolve) => { land = resolve; });
  await page.route(/\/api\/v1\/pharmacies\/ph-uhuru\/stocktake$/, async (route) => { await landed; await route.fallback(); });
  await page.click('#saveBtn');
  assert.equal(await toast(page, '1 count saved'), '1 count saved');
  await page.click('#sheetClose');
  // The sheet slides away over the list for a quarter of a second: a press
  // made meanwhile lands on the sheet, as it would for anyone.
  await page.waitForFunction(() => { const sheet = document.getElementById('sheet');
    return !sheet.classList.contains('open') && sheet.getAnimations().length === 0; });

  const row = await page.locator('#stBody tr.st-row', { hasText: 'STK-0101' }).boundingBox();
  await page.mouse.move(row.x + row.width / 2, row.y + row.height / 2);
  await page.mouse.down();
  land();
  await listRowShows(page, 'STK-0103', { counted: '1 / 3', net: '-3' });
  await page.mouse.up();
  await page.waitForFunction(() => document.getElementById('sheet').classList.contains('open') &&
    document.getElementById('sheetRef').textContent === 'STK-0101');
  assert.deepEqual(rig.pageErrors(page), []);
  await context.close();
});

test('the owner learnt after the sheet opened: its buttons and hint are drawn again when the pharmacy answers', async () => {
  rig.remote.reset();
  setSheets(rig, [openSheet(openLines().slice(0, 2).map((l) => counted(l, l.system_qty)))]);
  const { page, context } = await rig.open({ signedIn: { user: 'u-owner-1', pharmacyId: 'ph-uhuru' } });
  let answer;
  const held = new Promise((resolve) => { answer = resolve; });
  await page.route(/\/api\/v1\/pharmacies\/mine$/, async (route) => { await held; await route.fallback(); });
  await page.goto(rig.url('stocktake.html'));
  await page.evaluate(() => window.__stocktakeReady);
  await openRow(page, 'STK-0103');
  const foot = () => page.evaluate(() => [document.getElementById('sheetHint').textContent, document.getElementById('applyBtn').disabled]);
  assert.deepEqual(await foot(), ['Every line counted \u2014 the pharmacy owner applies it to stock', true], 'not known as the owner yet');
  answer();
  await page.waitForFunction(() => !document.getElementById('applyBtn').disabled);
  assert.deepEqual(await foot(), ['Every line counted \u2014 ready to apply', false]);
  assert.deepEqual(rig.pageErrors(page), []);
  await context.close();
});

test('starting a count: the whole store and picked batches with their bodies, the toast, the new sheet; deleting one', async () => {
  rig.remote.reset();
  setSheets(rig, [oldSheet()]);
  const { page, context } = await openStocktake(rig);
  const starts = () => rig.remote.requestsTo('POST', '/pharmacies/ph-uhuru/stocktake').map((r) => r.body);

  await page.click('#countBtn');
  await page.waitForSelector('#startDialog.open');
  assert.deepEqual(await page.$$eval('#startScopes .st-scope', (s) => s.map((x) => x.textContent)),
    ['Whole storeEvery active line currently in inventory', 'Specific medicinesSearch your inventory and pick which items to count']);
  assert.equal(await page.textContent('#startConfirm'), 'Start count');
  await page.click('#startDialog [data-close]');
  assert.equal(await page.isVisible('#startDialog'), false, 'Cancel closes');
  assert.deepEqual(starts(), []);

  await page.click('#countBtn');
  await page.click('#startConfirm');
  assert.equal(await toast(page, 'Count STK-0104 started'), 'Count STK-0104 started');
  await page.waitForFunction(() => document.getElementById('sheetRef').textContent === 'STK-0104');
  assert.deepEqual(starts(), [{}]);
  assert.equal((await sheetRows(page)).length, 7, 'every active batch');
  assert.equal(await page.isVisible('#startDialog'), false);
  assert.equal(await page.textContent('#figOpen'), 'STK-0104', 'the list was read again');

  // Deleting: "Keep it" keeps it, "Delete" removes it from the list.
  await page.click('#sheetClose');
  await page.click('#stBody tr.st-row:first-child [data-delete]');
  assert.equal(await page.textContent('#deleteText'), "This removes STK-0104 and every count on it. It hasn't touched inventory yet, so nothing on the shelf is affected -- this only deletes the record.");
  await page.click('#deleteDialog [data-close]');
  assert.equal((await listRows(page)).length, 2);
  await page.click('#stBody tr.st-row:first-child [data-delete]');
  await page.click('#deleteConfirm');
  assert.equal(await toast(page, 'Stock take deleted'), 'Stock take deleted');
  assert.deepEqual((await listRows(page)).map((r) => r[0]), ['STK-0101']);
  assert.equal(rig.remote.state.stocktake.sheets.length, 1);
  assert.equal(await page.textContent('#countBtn'), 'Start a count');

  // Picked batches, sent in the order picked.
  await page.click('#countBtn');
  await page.click('#startScopes [data-scope="selected"]');
  assert.equal(await page.textContent('#startConfirm'), 'Choose medicines');
  await page.click('#startConfirm');
  await page.waitForSelector('#picker.open #pickerLeft .st-pick');
  assert.equal(await page.textContent('#pickerStart'), 'Start count (0)');
  assert.equal(await page.isDisabled('#pickerStart'), true);
  assert.equal(await page.textContent('#pickerRight'), 'Pick medicines from the list on the left \u2014 they move here as you go.');
  const left = () => page.$$eval('#pickerLeft .st-pick', (p) => p.map((x) => x.getAttribute('data-pick')));
  assert.equal((await left()).length, 7);
  assert.match(await page.textContent('#pickerLeft [data-pick="inv-alpha-1"]'), /^Alfa 500 mg \u2014 Alphacetamol \u00b7 Tablet100 in stock \u00b7 Onsite$/);
  assert.equal(await page.textContent('#pickerLeft [data-pick="inv-alpha-1"] .med-strength'), '500 mg');
  await page.fill('#pickerSearch', '  ZINE ');
  assert.deepEqual(await left(), ['inv-delta-1']);
  await page.click('#pickerLeft [data-pick="inv-delta-1"]');
  assert.equal(await page.textContent('#pickerLeft'), 'No matching item');
  await page.fill('#pickerSearch', '');
  for (const id of ['inv-beta-1', 'inv-alpha-2', 'inv-eps-1']) await page.click(`#pickerLeft [data-pick="${id}"]`);
  await page.click('#pickerRight [data-pick="inv-eps-1"]');
  assert.deepEqual(await page.$$eval('#pickerRight .st-pick', (p) => p.map((x) => x.getAttribute('data-pick'))), ['inv-delta-1', 'inv-beta-1', 'inv-alpha-2']);
  assert.ok((await left()).includes('inv-eps-1'), 'a row clicked on the right goes back');
  assert.equal(await page.textContent('#pickerCount'), '3 medicines added');
  await page.click('#pickerStart');
  assert.equal(await toast(page, 'Count STK-0105 started'), 'Count STK-0105 started');
  await page.waitForFunction(() => document.getElementById('sheetRef').textContent === 'STK-0105');
  assert.deepEqual(starts()[1], { inventory_ids: ['inv-delta-1', 'inv-beta-1', 'inv-alpha-2'] });
  assert.equal(await page.isVisible('#picker'), false);
  assert.equal((await sheetRows(page)).length, 3);

  // A refused start says why and leaves the dialog open.
  await page.click('#sheetClose');
  await page.click('#stBody tr.st-row:first-child [data-delete]');
  await page.click('#deleteConfirm');
  await toast(page, 'Stock take deleted');
  rig.remote.fail('POST /pharmacies/ph-uhuru/stocktake', 422, 'No active inventory to count');
  await page.click('#countBtn');
  await page.click('#startConfirm');
  assert.equal(await toast(page, 'No active inventory to count'), 'No active inventory to count');
  assert.equal(await page.textContent('#startConfirm'), 'Start count');
  assert.equal(await page.isVisible('#startDialog'), true);
  rig.remote.unfail();
  assert.deepEqual(rig.pageErrors(page), []);
  await context.close();
});

test('closing with unsaved counts asks first and keeps the sheet on a refusal; leaving the page is held up too', async () => {
  rig.remote.reset();
  setSheets(rig, [openSheet()]);
  const { page, context } = await openStocktake(rig);
  await openRow(page, 'STK-0103');
  const leaveHeld = () => page.evaluate(() => {
    const ev = new Event('beforeunload', { cancelable: true });
    window.dispatchEvent(ev);
    return ev.defaultPrevented;
  });
  assert.equal(await leaveHeld(), false, 'nothing typed: leave freely');
  await typeCount(page, 'ln-beta', '4');
  assert.equal(await leaveHeld(), true);

  const asked = [];
  page.once('dialog', (d) => { asked.push(d.message()); d.dismiss(); });
  await page.click('#sheetClose');
  assert.deepEqual(asked, ['You have counts that are not saved yet. Close anyway?']);
  assert.equal(await page.isVisible('#sheet.open'), true);
  assert.equal(await box(page, 'ln-beta').inputValue(), '4', 'the typed count is still there');

  // Escape closes the apply dialog first, then asks about the sheet.
  await typeCount(page, 'ln-alfa', '100');
  for (const id of ['ln-delta', 'ln-eps', 'ln-gamma']) await typeCount(page, id, '1');
  await page.click('#saveBtn');
  await toast(page, '5 counts saved');
  await typeCount(page, 'ln-beta', '6');
  await page.click('#saveBtn');
  await toast(page, '1 count saved');
  await page.click('#applyBtn');
  await page.waitForSelector('#applyDialog.open');
  await page.keyboard.press('Escape');
  assert.equal(await page.isVisible('#applyDialog'), false);
  assert.equal(await page.isVisible('#sheet.open'), true);
  await typeCount(page, 'ln-eps', '2');
  page.once('dialog', (d) => { asked.push(d.message()); d.accept(); });
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.getElementById('sheet').classList.contains('open'));
  assert.equal(asked.length, 2);
  assert.equal(await leaveHeld(), false, 'closing dropped the unsaved count');
  await listRowShows(page, 'STK-0103', { counted: '5 / 5', net: '-86' });
  await openRow(page, 'STK-0103');
  assert.equal(await box(page, 'ln-eps').inputValue(), '1', 'the saved count, not the one dropped');
  await context.close();
});

test('the printed count sheet: shelf order, saved counts only with the Counted column blank, the summary counting unsaved ones', async () => {
  rig.remote.reset();
  setSheets(rig, [openSheet(openLines().map((l) => (l.id === 'ln-alfa' ? counted(l, 98) : l))), recentSheet()]);
  const { page, context } = await openStocktake(rig);
  await page.evaluate(() => { window.__printed = 0; window.print = () => { window.__printed += 1; }; });
  await page.waitForFunction(() => PellorDoc.html({}).includes('UHURU PHARMACY'));
  await openRow(page, 'STK-0103');
  await typeCount(page, 'ln-beta', '6');
  await page.click('#printBtn');
  await page.waitForFunction(() => window.__printed === 1);
  const read = () => page.evaluate(() => {
    const root = document.querySelector('.doc-print-root');
    const t = (sel) => [...root.querySelectorAll(sel)].map((e) => e.textContent.trim());
    return { title: t('.pdoc-title'), subtitle: t('.pdoc-subtitle'), head: t('.pdoc-th'), party: t('.pdoc-kv'),
      rows: [...root.querySelectorAll('.pdoc-tr:not(.pdoc-thead)')].map((r) => [...r.children].map((c) => c.textContent)),
      totals: t('.pdoc-total-row'), grand: t('.pdoc-grand'), sig: t('.pdoc-sig-name, .pdoc-sig-role') };
  });
  const doc = await read();
  assert.deepEqual(doc.title, ['STOCK TAKE STK-0103']);
  assert.deepEqual(doc.subtitle, ['Count sheet \u2014 write the shelf figure in the Counted column']);
  assert.deepEqual(doc.head, ['Item', 'Location', 'System', 'Counted', 'Variance']);
  assert.deepEqual(doc.party, ['PharmacyUhuru Pharmacy', 'AddressUhuru Street 14, Dar es Salaam, Ilala', 'Phone+255 700 000 001', 'Emailhello@uhuru-pharmacy.example']);
  assert.deepEqual(doc.rows, [
    ['BetaBetamine', 'Shelf 2', '5', '', ''], // typed, not saved: left to the pen
    ['Gammasol · Capsule', 'shelf 2', '0', '', ''],
    ['Alfa 500 mgAlphacetamol · 500 mg · Batch B-7', 'Shelf 10', '100', '98', '-2'],
    ['Delta 10 mgDeltazine · 10 mg · Batch D-1', '\u2014', '50', '', ''],
    ['EpsiEpsilon gauze', '\u2014', '40', '', ''],
  ]);
  assert.deepEqual(doc.totals, ['Lines5', 'Counted2 / 5', 'Units on system195']);
  assert.deepEqual(doc.grand, ['Net variance-1']);
  assert.deepEqual(doc.sig, ['Uhuru Pharmacy', 'Authorised signature']);

  // An applied sheet: its date, and a dash where nothing was counted.
  page.once('dialog', (d) => d.accept());
  await page.click('#sheetClose');
  await openRow(page, 'STK-0102');
  await page.click('#printBtn');
  await page.waitForFunction(() => window.__printed === 2);
  const applied = await read();
  const when = new Date(recentSheet().completed_at).toLocaleDateString('en-US', { month: 'short', day: 'numeric', year: 'numeric' });
  assert.deepEqual(applied.subtitle, ['Applied ' + when]);
  assert.deepEqual(applied.rows.map((r) => r.slice(2)), [['5', '4', '-1'], ['100', '99', '-1']]);
  await context.close();

  setSheets(rig, [openSheet()]);
  const blank = await openStocktake(rig);
  await blank.page.evaluate(() => { window.print = () => { window.__printed = true; }; });
  await openRow(blank.page, 'STK-0103');
  await blank.page.click('#printBtn');
  await blank.page.waitForFunction(() => window.__printed === true);
  assert.equal(await blank.page.textContent('.doc-print-root .pdoc-grand'), 'Net variance\u2014', 'nothing counted yet');
  await blank.context.close();
});

test('service text stays text, and dates are the local calendar day west of Greenwich', async () => {
  rig.remote.reset();
  const evil = openSheet([
    { ...openLines()[0], medicine_name: HOSTILE, strength: HOSTILE, storage_location: HOSTILE, batch_number: HOSTILE },
    openLines()[1],
  ]);
  evil.reference = HOSTILE;
  evil.started_by_name = HOSTILE;
  evil.started_at = '2026-03-01T02:00:00Z'; // still the last day of February in California
  setSheets(rig, [evil]);
  const { page, context } = await openStocktake(rig, { timezoneId: 'America/Los_Angeles' });
  assert.deepEqual((await listRows(page))[0].slice(0, 3), [HOSTILE, 'Feb 28, 2026', HOSTILE]);
  assert.equal(await page.textContent('#figOpen'), HOSTILE);
  await openRow(page, HOSTILE);
  const rows = await sheetRows(page);
  const byName = (n) => rows.find((r) => r[0] === n);
  assert.equal(byName('Beta \u2014 Betamine \u00b7 Syrup')[1], 'Shelf 2 \u00b7 Exp Mar 1, 2027', 'a bare date is that day, not the evening before');
  assert.equal(byName(HOSTILE)[1], `${HOSTILE} \u00b7 Batch ${HOSTILE} \u00b7 Exp Aug 31, 2027`);
  assert.equal(await page.textContent('#sheetRef'), HOSTILE);
  await page.click('#sheetClose');
  await page.click('#stBody [data-delete]');
  assert.match(await page.textContent('#deleteText'), /^This removes <img src=x/);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(rig.pageErrors(page), []);
  await context.close();
});
