'use strict';
// The transactions page in a browser against the remote-service double: the
// ledger's filters, range and search together with its figures; the printed
// report; a receipt reprint with its PDF and share; the cash reconciliation
// panel from its refusals to a saved, e-mailed and shared report; who sees
// the panel at all; markup in a customer's name.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');
const { transactionsFixture, openTransactions, letterheadRead, errorToast, refs, pickDate, stubOutlets, toast, PID, HOSTILE } = require('./transactions-page');
const { shotsFolder } = require('./outage-page');

let rig;
before(async () => { rig = await startRig({ fixture: transactionsFixture() }); });
after(() => rig.close());

const ALL = ['POS-S4', '#ORD-D4000000', '#ORD-C3000000', 'INV-0002', '#ORD-B2000000', 'INV-0001', 'POS-S3', 'POS-S2', '#ORD-F6000000',
  '#ORD-A1000000', 'POS-S1'];
const figures = (page) => page.evaluate(() => ['figTotal', 'figTotalSub', 'figProfit', 'figProfitSub', 'figMargin']
  .map((id) => document.getElementById(id).textContent));
const R = `/pharmacies/${PID}/reports`;

async function setChannel(page, label) {
  await page.click('#channelSelect + .pk-select-btn');
  await page.locator('.pk-select-panel .pk-select-opt', { hasText: label }).click();
}
async function setDates(page, from, to) {
  await page.click('#datePill');
  if (!from && !to) { await page.click('#dateClear'); return; }
  if (from) await pickDate(page, '#dateFrom', from);
  if (to) await pickDate(page, '#dateTo', to);
  await page.click('#dateApply');
}

test('the ledger: merged rows newest first; type, channel, range and search together; figures over the settled rows', async () => {
  rig.remote.reset();
  const { page } = await openTransactions(rig);
  assert.deepEqual(await refs(page), ALL);
  assert.deepEqual(await figures(page), ['TZS 210,500', '7 transactions', 'TZS 8,000', '3 of 7 with known cost', '34.0%']);
  const row = (ref) => page.locator('.tx-row', { has: page.locator('.tx-ref', { hasText: ref }) });
  const look = async (ref) => row(ref).evaluate((r) => [r.querySelector('.tx-pay').textContent, r.querySelector('.tx-pay-sub').textContent,
    r.querySelector('.tx-approval').textContent, r.querySelector('.tx-status').textContent, !!r.querySelector('.tx-print')]);
  assert.deepEqual(await look('#ORD-C3000000'), ['Direct Pay', 'Tigo Pesa', 'Not Approved', 'Cancelled', false], 'a confirmed payment later cancelled');
  assert.deepEqual(await look('INV-0001'), ['Bank Transfer', 'Wholesale', 'Approved', 'Credit', false], 'a partly paid invoice');
  assert.deepEqual(await look('INV-0002'), ['Credit', 'Retail Credit', 'Not Approved', 'Credit', false]);
  assert.deepEqual(await look('POS-S1'), ['Cash', '', 'Approved', 'Paid', true]);
  assert.deepEqual(await look('#ORD-A1000000'), ['Cash', '', 'Approved', 'Paid', true]);
  assert.deepEqual(await look('#ORD-F6000000'), ['Direct Pay', 'HaloPesa', 'Approved', 'Paid', false], 'wholesale rows have no receipt');
  assert.equal(await row('POS-S3').locator('.tx-name').textContent(), HOSTILE, 'a name that is markup shows as text');
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  await page.waitForFunction(() => [...document.querySelectorAll('#txList .tx-row')].some((r) => r.querySelector('.tx-ref').textContent === 'POS-S2'
    && !r.querySelector('.tx-avatar img') && r.querySelector('.tx-avatar').textContent === 'WC'));
  assert.match(await row('POS-S4').evaluate((r) => r.children[2].textContent), /^Mar 10, 2026/, 'a sale late in the UTC evening is the next day here');

  const cases = [
    // [type tab, channel, from, to, search, listed, figures or null to skip]
    ['Retail', 'All transactions', '', '', '', ['POS-S4', '#ORD-D4000000', '#ORD-C3000000', '#ORD-B2000000', 'POS-S2', '#ORD-A1000000', 'POS-S1'], null],
    ['Retail', 'Offline (in-person) sales', '', '', '', ['POS-S4', 'POS-S2', 'POS-S1'], ['TZS 15,500', '3 transactions', 'TZS 4,000', '2 of 3 with known cost', '34.8%']],
    ['Credit', 'All transactions', '', '', '', ['INV-0002', 'POS-S3'], ['TZS 3,000', '1 transaction', 'TZS 0', '0 of 1 with known cost', '—']],
    ['Wholesale', 'Online ordered', '', '', '', ['#ORD-F6000000'], null],
    ['All', 'All transactions', '2026-03-10', '2026-03-10', '', ['POS-S4'], ['TZS 2,000', '1 transaction', 'TZS 500', 'Across 1 transaction', '25.0%']],
    ['All', 'All transactions', '2026-03-09', '2026-03-09', '', [], ['—', 'No transactions', '—', 'No transactions', '—']],
    ['All', 'All transactions', '2026-03-08', '2026-03-02', '', [], null],
    ['All', 'All transactions', '2026-03-07', '', '', ['POS-S4', '#ORD-D4000000', '#ORD-C3000000'], null],
    ['All', 'All transactions', '', '2026-03-03', '', ['#ORD-A1000000', 'POS-S1'], null],
    ['Retail', 'Online ordered', '2026-03-06', '', '', ['#ORD-D4000000', '#ORD-C3000000', '#ORD-B2000000'], ['—', 'No transactions', '—', 'No transactions', '—']],
    ['All', 'All transactions', '', '', 'NEEMA', ['POS-S1'], null],
    ['All', 'All transactions', '', '', '0755', ['#ORD-A1000000'], null],
    ['All', 'All transactions', '', '', 'inv-000', ['INV-0002', 'INV-0001'], null],
    ['Retail', 'All transactions', '2026-03-02', '2026-03-06', 'ord-', ['#ORD-B2000000', '#ORD-A1000000'], null],
  ];
  let shown = { type: 'All', channel: 'All transactions', from: '', to: '', search: '' };
  for (const [type, channel, from, to, search, want, figs] of cases) {
    if (type !== shown.type) await page.click(`#typeTabs [data-type="${type}"]`);
    if (channel !== shown.channel) await setChannel(page, channel);
    if (from !== shown.from || to !== shown.to) {
      if (shown.from || shown.to) await setDates(page, '', '');
      if (from || to) await setDates(page, from, to);
    }
    if (search !== shown.search) await page.fill('#txSearch', search);
    shown = { type, channel, from, to, search };
    const label = JSON.stringify(shown);
    assert.deepEqual(await refs(page), want, label);
    if (!want.length) assert.equal(await page.textContent('#txList .tx-empty'), 'No transactions match these filters', label);
    if (figs) assert.deepEqual(await figures(page), figs, label);
  }
  assert.equal(await page.textContent('#dateLabel'), 'Mar 2 - Mar 6');
  assert.deepEqual(rig.pageErrors(page), []);
});

test('the printed report: the filters in its subtitle, every listed row in its total', async () => {
  rig.remote.reset();
  const { page } = await openTransactions(rig);
  await stubOutlets(page);
  await letterheadRead(page);
  await page.click('#typeTabs [data-type="Retail"]');
  await setChannel(page, 'Online ordered');
  await setDates(page, '2026-03-06', '');
  await page.fill('#txSearch', ' ORD ');
  await page.click('#printBtn');
  const [doc] = await page.evaluate(() => window.__printed);
  assert.equal(doc.title, 'Transactions Report');
  assert.equal(doc.subtitle, 'Retail · Online Ordered · 3 transactions · From Mar 6, 2026 · Search: "ORD"');
  assert.deepEqual(doc.rows.map((r) => [r.order, r.approval, r.status, r.payment]), [
    ['#ORD-D4000000', 'Not Approved', 'Rejected', 'Direct Pay (Airtel Money)'], ['#ORD-C3000000', 'Not Approved', 'Cancelled', 'Direct Pay (Tigo Pesa)'],
    ['#ORD-B2000000', 'Not Approved', 'Pending', 'Direct Pay (M-Pesa)']]);
  assert.deepEqual(doc.totals, [['Total transactions', '3']]);
  assert.deepEqual(doc.grandTotal, ['Total amount', 'TZS 18,500'], 'rows not approved count too');
  assert.deepEqual(doc.from.rows, [['Pharmacy', 'Uhuru Pharmacy'], ['Address', 'Uhuru Street 14, Dar es Salaam, Ilala'], ['Phone', '+255 700 000 001'],
    ['Email', 'hello@uhuru-pharmacy.example']]);
  assert.deepEqual(doc.signature, { name: 'Uhuru Pharmacy', role: 'Authorised signature' });
});

test('a cash sale reprinted: the receipt with its change, the PDF of the shown receipt, the share text and its chat fallback', async () => {
  rig.remote.reset();
  const { page } = await openTransactions(rig);
  await stubOutlets(page);
  await letterheadRead(page);
  await page.locator('.tx-row', { has: page.locator('.tx-ref', { hasText: 'POS-S1' }) }).locator('.tx-print').click();
  await page.waitForSelector('#receiptDlg.open');
  const shown = await page.textContent('#receiptBody');
  for (const t of ['UHURU PHARMACY', 'Neema,', 'Your purchase is complete.', 'POS-S1', 'Amoxil 250mg (-10%)', 'Change given']) assert.ok(shown.includes(t), t);
  await page.click('#rcPrint');
  const [printed] = await page.evaluate(() => window.__receipts);
  assert.deepEqual([printed.reference, printed.date, printed.subtotal, printed.discount, printed.deliveryFee, printed.total, printed.method,
    printed.paidAmount, printed.changeGiven], ['POS-S1', 'Monday, March 2', 10000, 500, 0, 9500, 'Cash', 10000, 500]);
  assert.deepEqual(printed.pharmacy, { name: 'Uhuru Pharmacy', address: 'Dar es Salaam, Ilala' });

  await page.click('#rcDownload');
  await page.waitForFunction(() => window.__pdf.length === 1);
  const [opts] = await page.evaluate(() => window.__pdf);
  const box = await page.$eval('#receiptBody', (el) => { const r = el.getBoundingClientRect(); return [Math.ceil(r.width), Math.ceil(r.height)]; });
  assert.equal(opts.filename, 'Pellor-Receipt-POS-S1.pdf');
  assert.deepEqual([opts.margin, opts.image, opts.html2canvas], [0, { type: 'jpeg', quality: 0.98 }, { scale: 2, backgroundColor: '#ffffff', useCORS: true }]);
  assert.deepEqual([opts.jsPDF.unit, opts.jsPDF.format, opts.jsPDF.orientation], ['px', box, 'portrait']);

  await page.click('#rcShare');
  await page.waitForFunction(() => window.__shared.length === 1);
  const [shared] = await page.evaluate(() => window.__shared);
  const dash = '-'.repeat(30);
  const text = ['UHURU PHARMACY', 'Order: POS-S1', 'Placed: Monday, March 2', dash, 'Panadol 500mg x2  TZS 5,000', 'Amoxil 250mg x1 (-10%)  TZS 4,500', dash,
    'Subtotal: TZS 10,000', 'Discount: - TZS 500', 'Order Total: TZS 9,500', dash].join('\n');
  assert.deepEqual(shared, { title: 'Pellor Receipt', text });

  await stubOutlets(page, { share: false });
  await page.click('#rcShare');
  const [opened] = await page.evaluate(() => window.__opened);
  assert.equal(opened, 'https://wa.me/?text=' + encodeURIComponent(text));
  await page.click('#receiptDlg .tx-x');
  assert.equal(await page.locator('#receiptDlg.open').count(), 0);
  // Without the PDF library the page goes on; only the download fails.
  await page.locator('.tx-row', { has: page.locator('.tx-ref', { hasText: '#ORD-A1000000' }) }).locator('.tx-print').click();
  await page.evaluate(() => { delete window.html2pdf; });
  await page.click('#rcDownload');
  await page.click('#receiptDlg', { position: { x: 5, y: 5 } });
  assert.equal(await page.locator('#receiptDlg.open').count(), 0, 'a click on the backdrop closes it');
  assert.deepEqual(rig.pageErrors(page), []);
});

async function openCash(page) {
  await page.waitForSelector('#cashBtn:not([hidden])');
  await page.click('#cashBtn');
  await page.waitForSelector('#cashPanel.open');
}
async function choosePeriod(page, label) {
  await page.click('#periodSelect + .pk-select-btn');
  await page.locator('.pk-select-panel .pk-select-opt', { hasText: label }).click();
}

test('the cash report: refusals, a computed period, the live document, save then history, e-mail and the messenger', async () => {
  rig.remote.reset();
  const { page } = await openTransactions(rig);
  await stubOutlets(page);
  await openCash(page);
  await page.waitForFunction(() => Number(document.getElementById('historyList').getAttribute('data-reads')) >= 1);
  assert.equal(await page.textContent('#historyList'), 'No saved reports yet');
  assert.match(await page.textContent('#cashPreview'), /^Generate a report to see the printed document here/);
  assert.match(await page.textContent('#periodLabel'), /^\d{2} [A-Z][a-z]{2} \d{4}$/, 'the day defaults to today');

  // Refusals, in the order they are checked.
  await choosePeriod(page, 'Custom range');
  assert.equal(await page.textContent('#periodLabel'), 'Select date range');
  await page.click('#generateBtn');
  assert.equal(await toast(page, 'Pick a date first'), 'Pick a date first');
  await choosePeriod(page, 'Customer');
  assert.equal(await page.textContent('#periodLabel'), 'Select customer & dates');
  await pickDate(page, '#rangeFrom', '2026-03-01');
  await pickDate(page, '#rangeTo', '2026-03-10');
  await page.click('#generateBtn');
  await toast(page, 'Select a customer first');
  await choosePeriod(page, 'Custom range');
  await pickDate(page, '#rangeFrom', '2026-03-10');
  await pickDate(page, '#rangeTo', '2026-03-01');
  await page.click('#generateBtn');
  await toast(page, 'The "From" date must be before the "To" date');
  assert.equal(rig.remote.requestsTo('GET', R + '/cash-summary').length, 0);

  await page.click('#periodBtn');
  await pickDate(page, '#rangeFrom', '2026-03-01');
  await pickDate(page, '#rangeTo', '2026-03-10');
  await page.click('#generateBtn');
  await page.waitForSelector('#cashResults:not([hidden])');
  const [asked] = rig.remote.requestsTo('GET', R + '/cash-summary');
  assert.deepEqual(asked.query, { date_from: '2026-03-01', date_to: '2026-03-10' });
  const summary = await page.evaluate((p) => window.Pellor.get(p, { date_from: '2026-03-01', date_to: '2026-03-10' }), R + '/cash-summary');
  const money = (n) => 'TZS ' + Math.round(n).toLocaleString('en-US');
  const figs = await page.$$eval('#cashFigures .cr-fig', (els) => els.map((e) => [e.querySelector('span').textContent, e.querySelector('b').textContent]));
  assert.deepEqual(figs, [['Total transactions', money(summary.total_transactions)], ['Transactions from orders', money(summary.orders_transactions)],
    ['Credit paid (past invoices)', money(summary.credit_paid)], ['Credit issued', money(summary.credit_issued)],
    ['Outstanding credit', money(summary.outstanding_credit)], ['Total expenses', money(summary.total_expenses)],
    ['System-computed cash in hand', money(summary.computed_cash_in_hand)]]);
  assert.ok(summary.computed_cash_in_hand > 0);

  // E-mail before any save.
  await page.click('#mailBtn');
  await page.fill('#mailInput', 'owner@pharmacy.co.tz');
  await page.click('#mailSend');
  await toast(page, 'Save the report first, then email it');
  await page.click('#saveBtn');
  await toast(page, 'Enter the cash counted first');

  // The difference and the live preview follow every keystroke.
  const diff = async () => [await page.textContent('#diffLabel'), await page.textContent('#diffValue')];
  const cashIn = summary.computed_cash_in_hand;
  await page.fill('#countedInput', String(cashIn));
  assert.deepEqual(await diff(), ['Balanced — matches exactly', 'TZS 0']);
  assert.match(await page.textContent('#cashPreview'), /Balanced/);
  await page.fill('#countedInput', String(cashIn + 0.01));
  assert.deepEqual(await diff(), ['Cash over', 'TZS 0']);
  await page.fill('#countedInput', String(cashIn - 1500));
  assert.deepEqual(await diff(), ['Cash short', '-TZS 1,500']);
  await page.fill('#reasonInput', 'Refund paid from the till ');
  await page.fill('#notesInput', HOSTILE);
  const preview = await page.textContent('#cashPreview');
  for (const t of ['CASH RECONCILIATION', '01 Mar 2026 – 10 Mar 2026', 'Cash Short', 'Amina Mushi', 'Reason for difference: Refund paid from the till',
    'Cashier notes: ' + HOSTILE, '-TZS 1,500']) assert.ok(preview.includes(t), t);
  await page.click('#docPrint');
  const [doc] = await page.evaluate(() => window.__printed);
  assert.deepEqual(doc.grandTotal, ['Difference', '-TZS 1,500']);
  await page.click('#docDownload');
  await toast(page, 'Choose "Save as PDF" in the print dialog to download');
  assert.equal(await page.evaluate(() => window.__printed.length), 2);

  await page.click('#chatBtn');
  const chat = (await page.evaluate(() => window.__opened)).pop();
  assert.ok(chat.startsWith('https://wa.me/?text='));
  const lines = decodeURIComponent(chat.split('?text=')[1]).split('\n');
  assert.deepEqual(lines.slice(0, 3), ['*Cash Reconciliation Report*', 'Period: 01 Mar 2026 – 10 Mar 2026', '']);
  assert.deepEqual(lines.slice(-3), ['System-computed cash in hand: ' + money(cashIn), 'Cash counted: ' + money(cashIn - 1500), 'Difference: -TZS 1,500']);

  await page.click('#saveBtn');
  await toast(page, 'Report saved');
  const [posted] = rig.remote.requestsTo('POST', R + '/cash-reports');
  assert.deepEqual(posted.body, { period_type: 'custom', date_from: '2026-03-01', date_to: '2026-03-10', customer_id: null,
    counted_cash_in_hand: cashIn - 1500, difference_reason: 'Refund paid from the till', cashier_notes: HOSTILE });
  await page.waitForSelector('#historyList [data-h]');
  const hist = await page.$$eval('#historyList [data-h]', (els) => els.map((e) => [e.querySelector('b').textContent, e.querySelector('small').textContent,
    e.lastElementChild.textContent]));
  assert.equal(hist.length, 1);
  assert.equal(hist[0][0], '01 Mar 2026 – 10 Mar 2026');
  assert.match(hist[0][1], /^Amina Mushi · \d{2}\/\d{2}\/\d{4}$/);
  assert.equal(hist[0][2], 'TZS -1,500');

  // The address list, split and checked.
  await page.fill('#mailInput', ' , ');
  await page.click('#mailSend');
  await toast(page, 'Enter at least one email address');
  await page.fill('#mailInput', 'not-an-address');
  await page.click('#mailSend');
  await errorToast(page, /^Not an email address/);
  await page.fill('#mailInput', 'owner@pharmacy.co.tz, , accounts@pharmacy.co.tz');
  await page.click('#mailSend');
  await toast(page, 'Report emailed');
  assert.ok(await page.locator('#mailRow').isHidden());
  const sent = rig.remote.requestsTo('POST', R + `/cash-reports/${rig.remote.state.cash_reports[0].id}/send`).pop();
  assert.deepEqual(sent.body, { emails: ['owner@pharmacy.co.tz', 'accounts@pharmacy.co.tz'] });

  // Choosing a period clears the result; a click on a saved report puts it back.
  await choosePeriod(page, 'Month');
  assert.ok(await page.locator('#cashResults').isHidden());
  assert.match(await page.textContent('#cashPreview'), /^Generate a report/);
  await page.click('#historyList [data-h]');
  assert.equal(await page.inputValue('#countedInput'), String(cashIn - 1500));
  assert.equal(await page.inputValue('#reasonInput'), 'Refund paid from the till');
  assert.deepEqual(await diff(), ['Cash short', '-TZS 1,500']);
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('#cashPanel.open').count(), 0);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(rig.pageErrors(page), []);
});

test('the customer period searches wholesale customers once and asks for that customer', async () => {
  rig.remote.reset();
  const { page } = await openTransactions(rig);
  await openCash(page);
  const before = rig.remote.requestsTo('GET', `/pharmacies/${PID}/wholesale/customers`).length;
  await choosePeriod(page, 'Customer');
  await page.fill('#custSearch', 'ZZZ');
  await page.waitForSelector('#custList:not([hidden])');
  assert.equal(await page.textContent('#custList'), 'No customers found');
  await page.fill('#custSearch', 'TUM');
  await page.click('#custList [data-c]');
  assert.match(await page.textContent('#custChosen'), /Tumaini Clinic/);
  await pickDate(page, '#rangeFrom', '2026-03-01');
  await pickDate(page, '#rangeTo', '2026-03-31');
  assert.equal(await page.textContent('#periodLabel'), '01 Mar 2026 – 31 Mar 2026');
  await page.click('#generateBtn');
  await page.waitForSelector('#cashResults:not([hidden])');
  assert.equal(rig.remote.requestsTo('GET', R + '/cash-summary').pop().query.customer_id, 'c-t');
  assert.equal(rig.remote.requestsTo('GET', `/pharmacies/${PID}/wholesale/customers`).length - before, 1, 'one read for the search');
  assert.match(await page.textContent('#cashPreview'), /Customer:?\s*Tumaini Clinic/);
});

test('only members who may reconcile cash see "Cash Report"', async () => {
  for (const [user, shown] of [['u-books', false], ['u-cashier-1', true], ['u-owner-1', true]]) {
    const { page, context } = await openTransactions(rig, { user });
    await page.waitForFunction(() => !!window.Pellor.getMembership());
    await page.waitForFunction((want) => document.getElementById('cashBtn').hidden === !want, shown);
    assert.equal(await page.locator('#pelkNoAccess').count(), 0, user + ' may read the ledger');
    await context.close();
  }
  // Without the figures' permission the no-access card covers the page, which still loads behind it.
  const { page } = await openTransactions(rig, { user: 'u-pharmacist-1' });
  await page.waitForSelector('#pelkNoAccess');
  assert.ok(await page.locator('#cashBtn').isHidden());
});

test('screens at 1440, 1100 and 1024 px: the ledger, the receipt, and the cash panel with its preview beside the controls or below them', async () => {
  rig.remote.reset();
  const shot = shotsFolder('transactions');
  for (const width of [1440, 1100, 1024]) {
    const { page, context } = await openTransactions(rig, { viewport: { width, height: 900 } });
    await shot(page, `ledger-${width}`);
    await page.locator('.tx-row', { has: page.locator('.tx-ref', { hasText: 'POS-S1' }) }).locator('.tx-print').click();
    await page.waitForSelector('#receiptDlg.open');
    await shot(page, `receipt-${width}`);
    await page.click('#receiptDlg [data-close]');
    await openCash(page);
    await choosePeriod(page, 'Custom range');
    await pickDate(page, '#rangeFrom', '2026-03-01');
    await pickDate(page, '#rangeTo', '2026-03-10');
    await page.click('#generateBtn');
    await page.waitForSelector('#cashPreview .cr-preview-page');
    await page.fill('#countedInput', '100000');
    const box = await page.evaluate(() => {
      const c = document.querySelector('.cr-controls').getBoundingClientRect();
      const p = document.getElementById('cashPreview').getBoundingClientRect();
      return { beside: p.left >= c.right, below: p.top >= c.bottom - 1, fits: p.right <= window.innerWidth };
    });
    assert.deepEqual(box, width > 1100 ? { beside: true, below: false, fits: true } : { beside: false, below: true, fits: true }, String(width));
    await shot(page, `cash-${width}`);
    await page.$eval('#cashPreview', (e) => e.scrollIntoView());
    await shot(page, `cash-preview-${width}`);
    await context.close();
  }
});
