'use strict';
// The expenses page in a browser against the remote-service double: the
// figures from the loaded list, the table, the filters reading the list again,
// the search in the page, recording (checks, live and queued), deleting and
// the printed report.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');
const { WAIT_BOUND_MS } = require('./support/waits');
const { toast } = require('./pos-page');
const { thisMonth, monthsAgo, expense, expensesFixture, openExpenses } = require('./expenses-page');

const HOSTILE = '<img src=x onerror="window.__pwned=1">';
const PATH = '/pharmacies/ph-uhuru/expenses';

let rig;
before(async () => { rig = await startRig({ fixture: expensesFixture() }); });
after(() => rig.close());

// Rent and salaries tie at 500,000; rent comes first in the list of categories.
function known() {
  return [
    expense('Shop rent', 'rent', 300000, thisMonth(2), 'Receipt R-77'),
    expense('Cleaner', 'salaries', 500000, thisMonth(1)),
    expense('Old rent top-up', 'rent', 200000, monthsAgo(2, 15), 'Paid to the LANDLORD'),
    expense(HOSTILE, 'mystery_fee', 1234.6, monthsAgo(3, 3), HOSTILE),
  ];
}
function setExpenses(list) { rig.remote.state.expenses = list; }

const figures = (page) => page.evaluate(() => ['figTotal', 'figTotalSub', 'figTotalChip', 'figMonth', 'figMonthSub', 'figTop', 'figTopSub', 'figCats', 'figCatsSub']
  .map((id) => { const el = document.getElementById(id); return el.hidden ? null : el.textContent; }));
const rows = (page) => page.$$eval('#exBody tr', (trs) => trs.map((r) => [...r.cells].slice(0, 5).map((c) => c.textContent)));
const titles = async (page) => (await rows(page)).map((r) => (r.length === 1 ? r[0] : r[2]));
const money = (n) => 'TZS ' + Math.round(n).toLocaleString('en-US');
const gb = (s) => { const [y, m, d] = s.split('-').map(Number); return new Date(y, m - 1, d).toLocaleDateString('en-GB', { day: '2-digit', month: 'short', year: 'numeric' }); };
async function monthsBack(page, n) {
  for (let i = 0; i < n; i++) await page.click('.pk-cal .pk-cal-nav[data-step="-1"]');
}
const lastListQuery = () => { const r = rig.remote.requestsTo('GET', PATH); return r[r.length - 1].query; };
// Until the double has had a read the page makes in the background.
async function asked(what, done) {
  for (const end = Date.now() + WAIT_BOUND_MS; !done();) {
    if (Date.now() > end) throw new Error('the page did not read ' + what);
    await new Promise((r) => setTimeout(r, 50));
  }
}

test('figures: the top category with a tie, this month from the local first, and an empty list', async () => {
  rig.remote.reset();
  const { page, context } = await openExpenses(rig);
  const cases = [
    ['a tie goes to the category listed first', [{ category: 'salaries', amount: 5, expense_date: '2026-01-02' }, { category: 'rent', amount: 5, expense_date: '2026-01-02' }],
      { top: 'rent', topSum: 5, categories: 2, month: { sum: 0, count: 0 } }],
    ['an unknown category ranks after the known ones', [{ category: 'zzz', amount: 9, expense_date: '2026-01-31' }, { category: 'other', amount: 9, expense_date: '2026-02-01' }],
      { top: 'other', topSum: 9, categories: 2, month: { sum: 9, count: 1 } }],
    ['no expenses', [], { top: null, topSum: 0, categories: 0, month: { sum: 0, count: 0 } }],
  ];
  for (const [name, list, want] of cases) {
    // "Today" is 2026-02-10 on the page's clock: the month starts on 1 February.
    const got = await page.evaluate((l) => window.__expenses.figures(l, new Date(2026, 1, 10)), list);
    assert.deepEqual({ top: got.top, topSum: got.topSum, categories: got.categories, month: got.month }, want, name);
  }
  await context.close();
});

test('the list: figures, rows in the order sent, raw unknown category, escaped texts', async () => {
  rig.remote.reset();
  setExpenses(known());
  const { page, context } = await openExpenses(rig);
  assert.deepEqual(await figures(page), [money(1001234.6), '4 expenses', '4 entries', money(800000), '2 expenses so far', 'Rent', money(500000) + ' spent',
    '3', 'of 15 available']);
  const list = known();
  assert.deepEqual(await rows(page), [
    [gb(list[0].expense_date), 'Rent', 'Shop rent', 'Receipt R-77', 'TZS 300,000'],
    [gb(list[1].expense_date), 'Salaries', 'Cleaner', '\u2014', 'TZS 500,000'],
    [gb(list[2].expense_date), 'Rent', 'Old rent top-up', 'Paid to the LANDLORD', 'TZS 200,000'],
    [gb(list[3].expense_date), 'mystery_fee', HOSTILE, HOSTILE, 'TZS 1,235'],
  ]);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);

  setExpenses([]);
  await page.reload();
  await page.evaluate(() => window.__expensesReady);
  assert.deepEqual(await figures(page), ['TZS 0', '0 expenses', null, 'TZS 0', '0 expenses so far', '\u2014', 'No expenses yet', '0', 'of 15 available']);
  assert.equal(await page.textContent('#exBody'), 'No expenses match your filters');

  rig.remote.fail('GET ' + PATH, 500, 'boom');
  await page.reload();
  await page.evaluate(() => window.__expensesReady);
  assert.equal(await page.textContent('#exBody .ex-message.error'), 'Could not load expenses');
  rig.remote.unfail();
  assert.deepEqual(rig.pageErrors(page), []);
  await context.close();
});

test('filters read the list again; This month counts only what the range loaded', async () => {
  rig.remote.reset();
  setExpenses(known());
  const { page, context } = await openExpenses(rig);
  assert.deepEqual(lastListQuery(), {});

  await page.click('#categoryFilter + .pk-select-btn');
  await page.click('.pk-select-panel .pk-select-opt:has-text("Rent")');
  await page.waitForFunction(() => document.querySelectorAll('#exBody tr').length === 2);
  assert.deepEqual(lastListQuery(), { category: 'rent' });
  assert.deepEqual(await titles(page), ['Shop rent', 'Old rent top-up']);

  // A range ending before this month: nothing loaded is in "This month" although the month has costs.
  const from = monthsAgo(2, 1);
  const to = monthsAgo(2, 28);
  await page.click('#rangePill');
  await page.click('#rangeFrom');
  await monthsBack(page, 2);
  await page.click(`.pk-cal [data-date="${from}"]`);
  assert.equal(await page.textContent('#rangeFrom'), gb(from));
  await page.click('#rangeTo');
  assert.deepEqual(await page.$$eval('.pk-cal .pk-cal-dow', (d) => d.map((x) => x.textContent)), ['Su', 'Mo', 'Tu', 'We', 'Th', 'Fr', 'Sa']);
  await monthsBack(page, 2);
  await page.click(`.pk-cal [data-date="${to}"]`);
  await page.click('#rangeApply');
  await page.waitForFunction(() => document.querySelectorAll('#exBody tr').length === 1);
  assert.deepEqual(lastListQuery(), { category: 'rent', date_from: from, date_to: to });
  assert.equal(await page.textContent('#rangeText'), gb(from) + ' - ' + gb(to));
  assert.deepEqual((await figures(page)).slice(3, 5), ['TZS 0', '0 expenses so far']);

  // One end alone, then all dates again.
  await page.click('#rangePill');
  await page.click('#rangeClear');
  await page.waitForFunction(() => document.getElementById('rangeText').textContent === 'All dates');
  await page.waitForFunction(() => document.querySelectorAll('#exBody tr').length === 2);
  assert.deepEqual(lastListQuery(), { category: 'rent' });
  await page.click('#rangePill');
  await page.click('#rangeFrom');
  await monthsBack(page, 2);
  await page.click(`.pk-cal [data-date="${from}"]`);
  await page.click('#rangeApply');
  await page.waitForFunction(() => /^From /.test(document.getElementById('rangeText').textContent));
  assert.equal(await page.textContent('#rangeText'), 'From ' + gb(from));
  // The list before shows the same two rows: the read itself is what to wait for.
  await asked('the list from ' + from, () => lastListQuery().date_from === from);
  await page.waitForFunction(() => document.querySelectorAll('#exBody tr').length === 2);
  assert.deepEqual(lastListQuery(), { category: 'rent', date_from: from });
  await context.close();
});

test('the search filters the loaded list in the page; its button and Escape clear it', async () => {
  rig.remote.reset();
  setExpenses(known());
  const { page, context } = await openExpenses(rig);
  // The list is read twice on every load: by the page, and by the app-wide warm-up once the page has loaded.
  await asked('the list twice', () => rig.remote.requestsTo('GET', PATH).length >= 2);
  const reads = rig.remote.requestsTo('GET', PATH).length;
  await page.click('#exSearchToggle');
  const cases = [['RENT', ['Shop rent', 'Old rent top-up']], ['landlord', ['Old rent top-up']], ['r-77', ['Shop rent']],
    [' rent', ['Shop rent', 'Old rent top-up']], ['shop rent ', []], ['<img', [HOSTILE]]];
  for (const [term, want] of cases) {
    await page.fill('#exSearchInput', term);
    assert.deepEqual(await titles(page), want.length ? want : ['No expenses match your filters'], JSON.stringify(term));
  }
  assert.equal((await figures(page))[0], money(1001234.6), 'the figures stay those of the loaded list');
  await page.click('h1');
  assert.ok(await page.$('#exSearch.open'), 'a search holding text stays open on an outside click');
  await page.press('#exSearchInput', 'Escape');
  assert.equal(await page.$('#exSearch.open'), null);
  assert.equal(await page.inputValue('#exSearchInput'), '');
  assert.equal((await titles(page)).length, 4);
  await page.click('#exSearchToggle');
  await page.fill('#exSearchInput', 'cleaner');
  await page.click('#exSearchToggle');
  assert.equal(await page.$('#exSearch.open'), null);
  assert.equal((await titles(page)).length, 4);
  await page.click('#exSearchToggle');
  await page.click('h1');
  assert.equal(await page.$('#exSearch.open'), null, 'an empty search closes on an outside click');
  assert.equal(rig.remote.requestsTo('GET', PATH).length, reads, 'the search does not read again');
  await context.close();
});

test('recording: the checks in order, the live toast and the list read again, a refusal', async () => {
  rig.remote.reset();
  setExpenses(known());
  const { page, context } = await openExpenses(rig);
  await page.click('#recordBtn');
  await page.waitForSelector('#recordDialog.open');
  assert.equal(await page.textContent('#recordDialog .pk-select-btn'), 'Other');
  const today = thisMonth(31);
  assert.equal(await page.textContent('#exDate'), gb(today));

  await page.fill('#exAmount', '0');
  await page.click('#recordSave');
  assert.equal(await toast(page, 'Enter a title for this expense'), 'Enter a title for this expense');
  await page.fill('#exTitle', '  July rent  ');
  await page.click('#recordSave');
  await toast(page, 'Enter a valid amount');
  await page.fill('#exAmount', '');
  await page.click('#recordSave');
  await toast(page, 'Enter a valid amount');
  await page.fill('#exAmount', '45000.5');
  // The modal's picker: weeks from Monday, Today and Clear.
  await page.click('#exDate');
  assert.deepEqual(await page.$$eval('.pk-cal .pk-cal-dow', (d) => d.map((x) => x.textContent)), ['Mo', 'Tu', 'We', 'Th', 'Fr', 'Sa', 'Su']);
  await page.click('.pk-cal .pk-cal-clear');
  await page.click('#recordSave');
  await toast(page, 'Pick the date this expense was incurred');
  await page.click('#exDate');
  await page.click('.pk-cal .pk-cal-today');
  assert.equal(await page.textContent('#exDate'), gb(today));
  await page.fill('#exNote', 'Receipt 9');
  const reads = rig.remote.requestsTo('GET', PATH).length;
  await page.click('#recordSave');
  await toast(page, 'July rent recorded');
  assert.equal(await page.isVisible('#recordDialog'), false);
  const post = rig.remote.requestsTo('POST', PATH)[0];
  assert.deepEqual(post.body, { title: 'July rent', category: 'other', amount: 45000.5, expense_date: today, notes: 'Receipt 9' });
  await page.waitForFunction(() => [...document.querySelectorAll('#exBody .ex-title')].some((t) => t.textContent === 'July rent'));
  assert.ok(rig.remote.requestsTo('GET', PATH).length > reads);

  rig.remote.fail('POST ' + PATH, 422, 'Amount is too large');
  await page.click('#recordBtn');
  await page.fill('#exTitle', 'Fridge');
  await page.fill('#exAmount', '10');
  await page.click('#recordSave');
  await toast(page, 'Amount is too large');
  assert.ok(await page.isVisible('#recordDialog'), 'a refusal keeps the modal open');
  rig.remote.unfail();
  await context.close();
});

test('recording without a connection queues it and says it was saved offline', async () => {
  rig.remote.reset();
  setExpenses(known());
  const { page, context } = await openExpenses(rig);
  await rig.remote.down();
  try {
    await page.click('#recordBtn');
    await page.fill('#exTitle', 'Generator fuel');
    await page.fill('#exAmount', '30000');
    await page.click('#recordSave');
    await toast(page, 'Generator fuel saved offline \u2014 will sync automatically once you\'re back online.');
    const queued = await page.evaluate(() => window.PellorQueue.list());
    const mine = queued.filter((q) => q.entityKind === 'expense_create');
    assert.equal(mine.length, 1);
    assert.equal(mine[0].describe, 'Expense: Generator fuel');
    assert.match(mine[0].path, /\/pharmacies\/ph-uhuru\/expenses$/);
  } finally {
    await rig.remote.up();
  }
  await context.close();
});

test('deleting asks first, drops the row and recomputes the figures; a refusal says why', async () => {
  rig.remote.reset();
  setExpenses(known());
  const { page, context } = await openExpenses(rig);
  const asked = [];
  let answer = false;
  page.on('dialog', (d) => { asked.push([d.type(), d.message()]); if (answer) d.accept(); else d.dismiss(); });
  await page.click('#exBody tr:nth-child(2) [data-delete]');
  assert.deepEqual(asked, [['confirm', 'Delete "Cleaner" (TZS 500,000)? This cannot be undone.']]);
  assert.equal(rig.remote.requestsTo('DELETE', PATH + '/' + known()[1].id).length, 0, 'kept when the question is dismissed');
  answer = true;
  await page.click('#exBody tr:nth-child(2) [data-delete]');
  await toast(page, 'Expense deleted');
  assert.deepEqual(await titles(page), ['Shop rent', 'Old rent top-up', HOSTILE]);
  assert.deepEqual(await figures(page), [money(501234.6), '3 expenses', '3 entries', money(300000), '1 expense so far', 'Rent', money(500000) + ' spent',
    '2', 'of 15 available']);
  assert.equal(rig.remote.state.expenses.length, 3);

  rig.remote.fail('DELETE *', 403, 'Only the owner can delete expenses');
  await page.click('#exBody tr:nth-child(1) [data-delete]');
  await toast(page, 'Only the owner can delete expenses');
  assert.equal((await titles(page)).length, 3);
  rig.remote.unfail();
  await context.close();
});

test('the printed report: filters, search, rows shown and totals', async () => {
  rig.remote.reset();
  setExpenses(known());
  const { page, context } = await openExpenses(rig);
  await page.waitForFunction(() => document.querySelector('.pk-ph-name').textContent === 'Uhuru Pharmacy');
  const local = (s) => { const [y, m, d] = s.split('-').map(Number); return new Date(y, m - 1, d).toLocaleDateString('en-GB', { day: 'numeric', month: 'short', year: 'numeric' }); };
  let doc = await page.evaluate(() => window.__expenses.reportDocument());
  assert.equal(doc.title, 'Expenses Report');
  assert.equal(doc.subtitle, 'All categories');
  assert.deepEqual(doc.reference, [['Report date', new Date().toLocaleDateString('en-GB', { day: 'numeric', month: 'short', year: 'numeric' })], ['Entries', '4']]);
  assert.deepEqual(doc.from, { label: 'From', rows: [['Pharmacy', 'Uhuru Pharmacy'], ['Address', 'Uhuru Street 12, Dar es Salaam'],
    ['Phone', '+255 712 000 111'], ['Email', '\u2014']] });
  assert.deepEqual(doc.columns.map((c) => [c.label, !!c.primary, !!c.num]), [['Date', true, false], ['Category', false, false], ['Title', false, false],
    ['Note', false, false], ['Amount', false, true]]);
  assert.deepEqual(doc.grandTotal, ['Total expenses', money(1001234.6)]);
  assert.deepEqual([doc.totalsLabel, doc.totals], ['Summary', [['Entries', '4']]]);
  assert.equal(doc.terms, 'This report reflects expenses recorded on this account for the selected period and filters.');
  assert.deepEqual(doc.signature, { name: 'Uhuru Pharmacy', role: 'Authorised signature' });

  await page.click('#categoryFilter + .pk-select-btn');
  await page.click('.pk-select-panel .pk-select-opt:has-text("Rent")');
  await page.waitForFunction(() => document.querySelectorAll('#exBody tr').length === 2);
  await page.click('#exSearchToggle');
  await page.fill('#exSearchInput', 'shop');
  doc = await page.evaluate(() => window.__expenses.reportDocument());
  assert.equal(doc.subtitle, 'Rent \u00b7 Search: "shop"');
  assert.deepEqual(doc.rows, [{ date: gb(known()[0].expense_date), category: 'Rent', title: 'Shop rent', note: 'Receipt R-77', amount: 'TZS 300,000' }]);
  assert.deepEqual(doc.grandTotal, ['Total expenses', 'TZS 300,000']);
  // The date range in the subtitle, in the computer's own date form.
  const from = monthsAgo(2, 1);
  await page.click('#rangePill');
  await page.click('#rangeFrom');
  await monthsBack(page, 2);
  await page.click(`.pk-cal [data-date="${from}"]`);
  await page.click('#rangeApply');
  await page.waitForFunction(() => document.querySelectorAll('#exBody tr').length === 1);
  doc = await page.evaluate(() => window.__expenses.reportDocument());
  assert.equal(doc.subtitle, 'Rent · From ' + local(from) + ' · Search: "shop"');

  await page.evaluate(() => { window.print = () => { window.__printed = document.querySelector('.pdoc-viewport') && document.querySelector('.pdoc-viewport').textContent; }; });
  await page.click('#printBtn');
  await page.waitForFunction(() => window.__printed);
  const printed = await page.evaluate(() => window.__printed);
  assert.match(printed, /expenses report/i);
  assert.match(printed, /Shop rent/);
  assert.doesNotMatch(printed, /Old rent top-up/);
  await context.close();
});

test('the modal picker opens downwards with room below and upwards without', async () => {
  rig.remote.reset();
  setExpenses(known());
  for (const [height, below] of [[900, true], [700, false]]) {
    const { page, context } = await openExpenses(rig, { viewport: { width: 1024, height } });
    await page.click('#recordBtn');
    await page.click('#exDate');
    const [cal, btn] = await page.evaluate(() => [document.querySelector('.pk-cal').getBoundingClientRect(), document.getElementById('exDate').getBoundingClientRect()]
      .map((r) => ({ top: r.top, bottom: r.bottom, left: r.left, width: r.width })));
    assert.equal(cal.top >= btn.bottom, below, `at ${height} px high`);
    assert.equal(cal.left, btn.left, 'rightwards from its button');
    assert.equal(Math.round(cal.width), 286);
    await context.close();
  }
});
