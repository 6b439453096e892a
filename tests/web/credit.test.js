'use strict';
// The credit page in a browser against the remote-service double: which
// accounts are listed and how, on Dar es Salaam's calendar just after
// midnight; an account's ledger and follow-ups; payments, suspensions,
// limits, follow-ups, statements and new customers.
process.env.TZ = 'Africa/Dar_es_Salaam';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');
const { creditFixture, openCredit, openAccount, rowMenu, rowTexts, toast, ID, LONG } = require('./credit-page');

const P = '/pharmacies/ph-uhuru/wholesale';
let rig;
before(async () => { rig = await startRig({ fixture: creditFixture() }); });
after(() => rig.close());

const figures = (page) => page.evaluate(() => [...document.querySelectorAll('.cr-figure')].map((f) => f.innerText.replace(/\s+/g, ' ').trim()));
// The page's own choice menus stand over the native selects.
async function choose(page, id, text) {
  await page.click(`label:has(#${id}) .pk-select-btn`);
  await page.locator('.pk-select-panel .pk-select-opt', { hasText: text }).first().click();
}
const names = async (page) => (await page.evaluate(() => [...document.querySelectorAll('#tableBody tbody tr .ws-strong')].map((e) => e.textContent)));

test('status, credit bars, next-due lines and figures follow the local calendar; tabs and the folding search filter', async () => {
  rig.remote.reset();
  const { page } = await openCredit(rig);
  // One row per listed account: an account with neither limit nor balance is left out.
  const expected = [
    ['Sinza Clinic', '0754000001', 'TZS 300,000 / TZS 1,000,000', '13 Mar 2026 3 days left', 'Due soon', 30, '#1f9254'],
    ['Mlimani Pharmacy', '0754000002', 'TZS 100,000 / TZS 500,000', '30 Mar 2026 20 days left', 'Good standing', 20, '#1f9254'],
    // Due 9 March: yesterday here, though still today in UTC.
    ['Tanga <b>Dispensary</b>', 'Omari <i>Juma</i>', 'TZS 190,000 / TZS 200,000', '09 Mar 2026 1 day overdue', 'Overdue', 95, '#f73540'],
    ['Amana Hospital', '0754000004', 'TZS 60,000 / TZS 100,000', '09 Mar 2026 Suspended', 'Suspended', 60, '#1f9254'],
    ['Mama Neema', '0754000006', 'TZS 40,000 / TZS 0', '\u2014', 'Good standing', 0, '#1f9254'],
    ['Ledger Traders', '\u2014', 'TZS 120,000 / TZS 400,000', '\u2014', 'Good standing', 30, '#1f9254'],
  ];
  const rows = await page.evaluate(() => [...document.querySelectorAll('#tableBody tbody tr')].map((r) => {
    const td = r.querySelectorAll('td');
    const fill = r.querySelector('.cr-fill');
    return [r.querySelector('.ws-strong').textContent, r.querySelector('.ws-who .ws-sub').textContent, r.querySelector('.cr-used-label').textContent,
      td[2].innerText.replace(/\s+/g, ' ').trim(), td[3].textContent, parseFloat(fill.style.width), fill.style.background, r.classList.contains('ws-dim')];
  }));
  assert.deepEqual(rows.map((r) => r.slice(0, 5).concat([r[5]])), expected.map((r) => r.slice(0, 6)));
  const rgb = { '#1f9254': 'rgb(31, 146, 84)', '#f73540': 'rgb(247, 53, 64)' };
  assert.deepEqual(rows.map((r) => r[6]), expected.map((r) => rgb[r[6]]));
  assert.deepEqual(rows.map((r) => r[7]), [false, false, false, true, false, false], 'only the suspended row is dimmed');
  assert.equal(await page.locator('#tableBody b, #tableBody i:not(.ph)').count(), 0, 'names and contacts are shown as text');

  // 250,000 overdue of 810,000; collection: 60,000 paid of 310,000 due since 8 February (the void left out).
  assert.deepEqual(await figures(page), [
    'Total credit outstanding TZS 810,000 6 active 6 customers on credit',
    'Overdue amount TZS 250,000 2 overdue 2 accounts overdue',
    'Customers on credit 6 1 suspended 1 suspended',
    'Collection rate (30d) 19.4% Needs work paid vs. due in the last 30 days',
  ]);

  for (const [tab, want] of [['due_soon', ['Sinza Clinic']], ['overdue', ['Tanga <b>Dispensary</b>']], ['suspended', ['Amana Hospital']]]) {
    await page.click(`[data-tab="${tab}"]`);
    assert.deepEqual(await names(page), want, tab);
  }
  await page.click('[data-tab="all"]');

  // The search unfolds on its icon, matches name or contact, and folds away only when empty.
  assert.equal(await page.locator('#searchBox.open').count(), 0);
  await page.click('#searchBtn');
  await page.fill('#searchInput', 'OMARI');
  assert.deepEqual(await names(page), ['Tanga <b>Dispensary</b>']);
  await page.click('#figures');
  assert.equal(await page.locator('#searchBox.open').count(), 1, 'a search with text stays open');
  await page.fill('#searchInput', 'nobody at all');
  assert.equal(await page.textContent('#tableBody'), 'No customers match your filters');
  await page.press('#searchInput', 'Escape');
  assert.equal(await page.locator('#searchBox.open').count(), 0);
  assert.equal(await page.inputValue('#searchInput'), '');
  assert.equal((await rowTexts(page)).length, 6);
  await page.click('#searchBtn');
  await page.fill('#searchInput', 'sinza');
  await page.click('#searchBtn');
  assert.equal(await page.locator('#searchBox.open').count(), 0, 'a second click empties and folds it');
  assert.equal((await rowTexts(page)).length, 6);

  // With nothing due in the last 30 days the rate reads 100%.
  for (const inv of rig.remote.state.dashboard.invoices) inv.due_at = '2026-04-30';
  await page.reload();
  await page.waitForSelector('#tableBody table');
  assert.equal((await figures(page))[3], 'Collection rate (30d) 100.0% Healthy paid vs. due in the last 30 days');
});

test('the row menu: its entries, placement inside the window, and closing on a second press or a click elsewhere', async () => {
  rig.remote.reset();
  const { page } = await openCredit(rig, { viewport: { width: 1024, height: 760 } });
  const dots = page.locator('#tableBody tr', { hasText: 'Ledger Traders' }).locator('.ws-dots');
  await dots.click();
  assert.deepEqual(await page.locator('.ws-menu button').allTextContents(), ['View profile', 'Record payment', 'Suspend']);
  const box = await page.locator('.ws-menu').boundingBox();
  const btn = await dots.boundingBox();
  assert.equal(Math.round(box.width), 200);
  assert.ok(box.x + box.width <= 1024 - 12 + 0.5, 'kept inside the window');
  assert.ok(box.y >= btn.y + btn.height || box.y + box.height <= btn.y, 'below its button, or above it near the bottom');
  await dots.click();
  assert.equal(await page.locator('.ws-menu').count(), 0, 'pressing its button again closes it');
  await page.locator('#tableBody tr', { hasText: 'Amana Hospital' }).locator('.ws-dots').click();
  assert.deepEqual(await page.locator('.ws-menu button').allTextContents(), ['View profile', 'Record payment', 'Reinstate']);
  await page.click('#figures');
  assert.equal(await page.locator('.ws-menu').count(), 0);
  await rowMenu(page, 'Mlimani', 'View profile');
  await page.waitForSelector('#detailView:not([hidden])');
  assert.equal(await page.textContent('.pk-title'), 'Mlimani Pharmacy');
});

test('the ledger: newest first in local days with each day\'s net, descriptions in their display form, staff lines; the contact card', async () => {
  rig.remote.reset();
  const { page } = await openCredit(rig);
  await openAccount(page, 'Ledger Traders');
  assert.equal(await page.textContent('.cr-title-sub'), 'Distributor');
  assert.equal(await page.textContent('#dLine'), 'Distributor \u00b7 \u2014 \u00b7 Net 30 day terms');
  const days = await page.evaluate(() => [...document.querySelectorAll('#ledger .cr-day')].map((d) => [...d.children].map((c) => c.textContent)));
  assert.deepEqual(days, [
    // The 00:10 payment is today here; a day of payments alone nets a plus.
    ['Today', '+TZS 30,000'],
    ['Yesterday', '-TZS 100,000'],
    ['08 Mar 2026', ''],
    ['07 Mar 2026', '-TZS 50,000'],
  ]);
  const entries = await page.evaluate(() => [...document.querySelectorAll('#ledger .cr-entry')].map((e) => [
    e.querySelector('.cr-entry-icon').classList.contains('cr-charge') ? 'charge' : 'payment', e.querySelector('.cr-entry-desc').textContent,
    e.querySelector('.cr-entry-main .ws-sub').textContent, e.querySelector('.cr-entry-amt b').textContent, e.querySelector('.cr-entry-amt .ws-sub').textContent]));
  assert.deepEqual(entries, [
    ['payment', 'Payment received (Mobile Money) \u2014 account payment', '00:10', '-TZS 30,000', 'Balance: TZS 120,000'],
    ['payment', 'Payment received (Cash) \u2014 INV-0201', '15:00 \u00b7 Recorded by Baraka Said', '-TZS 20,000', 'Balance: TZS 150,000'],
    ['charge', 'Credit sale \u2014 invoice INV-0201', '09:00 \u00b7 Served by Baraka <b>Said</b>', '+TZS 120,000', 'Balance: TZS 170,000'],
    ['charge', LONG.slice(0, 90).trimEnd() + '\u2026', '13:00', '+TZS 5,000', 'Balance: TZS 50,000'],
    ['payment', 'Payment received (voucher_x) goodwill', '10:00 \u00b7 By Amina Mushi', '-TZS 5,000', 'Balance: TZS 45,000'],
    ['charge', 'Opening balance', '12:00 \u00b7 By Amina Mushi', '+TZS 50,000', 'Balance: TZS 50,000'],
  ]);
  assert.equal(await page.locator('#ledger b b').count(), 0);
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#contact .ws-kv')].map((k) => k.innerText.replace(/\s+/g, ' '))), [
    'Phone Not set', 'Email books@ledger.example', 'Address Not set', 'Terms Net 30 days', 'Customer since 02 Nov 2025']);
  assert.equal(await page.textContent('#sNextDue'), 'No open invoices');

  // Back to the list, and from the list to the dashboard; an account without terms leaves them out.
  await page.click('.pk-back');
  await openAccount(page, 'Mama Neema');
  assert.equal(await page.textContent('#dLine'), 'Retail credit customer \u00b7 0754000006');
  assert.equal(await page.textContent('.cr-title-sub'), 'Retail credit customer');
  assert.equal(await page.locator('#sAvailable.ws-red').count(), 1, 'no credit left reads red');
  await page.click('.pk-back');
  await page.waitForSelector('#listView:not([hidden])');
  assert.equal(await page.textContent('.pk-title'), 'Credit Management');
  assert.equal(await page.getAttribute('.pk-back', 'href'), 'index.html');
});

test('a slow ledger answer for the account left behind is dropped; a failed one shows an empty ledger', async () => {
  rig.remote.reset();
  const { page } = await openCredit(rig);
  let release;
  const held = new Promise((r) => { release = r; });
  await page.route(`**/wholesale/customers/${ID.ledger}/ledger`, async (route) => { await held; await route.fallback(); });
  await page.locator('#tableBody tr', { hasText: 'Ledger Traders' }).click();
  await page.waitForSelector('#ledger .cr-loading');
  assert.equal(await page.textContent('#ledger'), 'Loading ledger\u2026');
  await page.click('.pk-back');
  await openAccount(page, 'Mlimani Pharmacy');
  const mine = await page.textContent('#ledger');
  assert.match(mine, /Credit sale \u2014 invoice INV-0302/);
  const answered = page.waitForResponse((r) => r.url().endsWith(`${ID.ledger}/ledger`));
  release();
  await answered;
  await page.evaluate(() => new Promise((r) => setTimeout(r, 300)));
  assert.equal(await page.textContent('#ledger'), mine);
  assert.equal(await page.textContent('.pk-title'), 'Mlimani Pharmacy');

  await rig.remote.fail(`GET ${P}/customers/${ID.soon}/ledger`, 500, 'ledger down');
  await page.click('.pk-back');
  await openAccount(page, 'Sinza Clinic');
  assert.equal(await page.textContent('#ledger'), 'No credit sales or payments recorded yet');
  await rig.remote.unfail();
});

test('follow-ups: reason badges, writers and times escaped; logging one sends the bracket form and lists it', async () => {
  rig.remote.reset();
  const { page } = await openCredit(rig);
  await openAccount(page, 'Sinza Clinic');
  const notes = () => page.evaluate(() => [...document.querySelectorAll('#notes .cr-note')].map((n) => [
    n.querySelector('.ws-badge') ? n.querySelector('.ws-badge').textContent : null, n.querySelector('.cr-note-text').textContent,
    n.querySelector('.ws-sub').textContent]));
  assert.deepEqual(await notes(), [
    [null, 'Prefers calls after noon', 'Pellor \u00b7 09 Mar 2026 \u00b7 11:00'],
    ['Payment promise', 'Will pay <b>Friday</b>', 'Baraka Said \u00b7 08 Mar 2026 \u00b7 10:05'],
  ]);
  await page.click('#dFollowBtn');
  assert.equal(await page.textContent('#fuSub'), 'Sinza Clinic');
  await page.click('#fuSubmit');
  await toast(page, 'Describe what happened on this follow-up');
  await choose(page, 'fuReason', 'Site visit');
  await page.fill('#fuText', '  Visited the clinic, paid half on Friday  ');
  await page.click('#fuSubmit');
  await toast(page, 'Follow-up logged');
  assert.equal(await page.isHidden('#followDialog'), true);
  assert.deepEqual(rig.remote.requestsTo('POST', `${P}/customers/${ID.soon}/notes`).map((r) => r.body), [{ body: '[Site visit] Visited the clinic, paid half on Friday' }]);
  assert.deepEqual((await notes())[0].slice(0, 2), ['Site visit', 'Visited the clinic, paid half on Friday']);
  assert.match((await notes())[0][2], /^Amina Mushi \u00b7 /);

  await rig.remote.fail(`POST ${P}/customers/${ID.soon}/notes`, 422, 'Note too long');
  await page.click('#dFollowBtn');
  await page.fill('#fuText', 'Second try');
  await page.click('#fuSubmit');
  await toast(page, 'Note too long');
  assert.equal(await page.isVisible('#followDialog'), true);
  assert.equal(await page.isDisabled('#fuSubmit'), false, 'the button returns to normal');
  await rig.remote.unfail();
});

test('record payment: the entries, their caps, credit only for an invoice, both bodies and the redraw', async () => {
  rig.remote.reset();
  const { page } = await openCredit(rig);
  await rowMenu(page, 'Sinza Clinic', 'Record payment');
  assert.equal(await page.textContent('#paySub'), 'Sinza Clinic \u2014 current balance TZS 300,000');
  const options = () => page.evaluate(() => [...document.querySelectorAll('#payApply option')].map((o) => o.textContent));
  assert.deepEqual(await options(), ['INV-0301 \u2014 outstanding TZS 300,000 \u2014 due 13 Mar 2026',
    'Account balance \u2014 TZS 300,000 (not tied to one invoice)']);
  assert.equal(await page.inputValue('#payAmount'), '300000');
  assert.equal(await page.textContent('#payDate'), 'MAR-10-26', 'today here, not in UTC');
  // A Monday-first picker with Clear and Today.
  await page.click('#payDate');
  assert.equal(await page.textContent('.pk-cal .pk-cal-dow'), 'Mo');
  await page.click('.pk-cal .pk-cal-clear');
  assert.equal(await page.locator('.pk-cal').count(), 0);
  await page.click('#payDate');
  await page.click('.pk-cal button[data-date="2026-03-04"]');
  assert.equal(await page.textContent('#payDate'), 'MAR-04-26');
  await page.click('#payDate');
  await page.click('.pk-cal .pk-cal-today');
  assert.equal(await page.textContent('#payDate'), 'MAR-10-26');
  const methods = () => page.evaluate(() => [...document.querySelectorAll('#payMethod option')].map((o) => o.value));
  assert.deepEqual(await methods(), ['Cash', 'Mobile money', 'Bank transfer', 'credit']);

  // Credit on an invoice, then the account entry: credit is withdrawn and the method falls back to cash.
  await choose(page, 'payMethod', 'Credit (bill to account)');
  await choose(page, 'payApply', 'Account balance');
  assert.deepEqual(await methods(), ['Cash', 'Mobile money', 'Bank transfer']);
  assert.equal(await page.inputValue('#payMethod'), 'Cash');

  const cases = [
    ['', 'Enter a valid payment amount'],
    ['0', 'Enter a valid payment amount'],
    ['300001', 'Amount exceeds current balance of TZS 300,000'],
  ];
  for (const [amount, message] of cases) {
    await page.fill('#payAmount', amount);
    await page.click('#paySubmit');
    await toast(page, message);
  }
  await choose(page, 'payApply', 'INV-0301');
  assert.equal(await page.inputValue('#payAmount'), '300000', 'a new choice refills the amount');
  await page.fill('#payAmount', '300500');
  await page.click('#paySubmit');
  await toast(page, 'Amount exceeds outstanding balance of TZS 300,000');
  // A page of an earlier test renews its session after the reset: that is no payment.
  const posts = rig.remote.requests.filter((r) => r.method === 'POST' && r.path !== '/auth/refresh');
  assert.deepEqual(posts.map((r) => r.path), []);

  await page.fill('#payAmount', '120000');
  await choose(page, 'payMethod', 'Mobile money');
  await page.fill('#payNote', 'M-Pesa QX12');
  await page.click('#paySubmit');
  await toast(page, 'Payment of TZS 120,000 recorded for Sinza Clinic');
  assert.deepEqual(rig.remote.requestsTo('POST', `${P}/invoices/a0000000-0000-4000-8000-00000000000a/payment`).map((r) => r.body),
    [{ amount: 120000, method: 'Mobile money', notes: 'M-Pesa QX12' }], 'the date is not sent');
  assert.equal(await page.isHidden('#payDialog'), true);
  assert.match((await rowTexts(page))[0], /TZS 180,000 \/ TZS 1,000,000/);
  assert.match((await figures(page))[0], /^Total credit outstanding TZS 690,000/);

  // From the detail, on the account balance; the method chosen last stays.
  await openAccount(page, 'Sinza Clinic');
  await page.click('#dPayBtn');
  assert.equal(await page.inputValue('#payMethod'), 'Mobile money');
  await choose(page, 'payApply', 'Account balance');
  assert.equal(await page.inputValue('#payAmount'), '180000');
  await page.fill('#payAmount', '80000');
  await page.click('#paySubmit');
  await toast(page, 'Payment of TZS 80,000 recorded for Sinza Clinic');
  assert.deepEqual(rig.remote.requestsTo('POST', `${P}/customers/${ID.soon}/payments`).map((r) => r.body),
    [{ amount: 80000, method: 'Mobile money', notes: null, auto_allocate: true }]);
  assert.equal(await page.textContent('#sBalance'), 'TZS 100,000');
  await page.waitForFunction(() => /account payment/.test(document.getElementById('ledger').textContent));

  // An account with no open invoice and no balance has nothing to apply to.
  rig.remote.state.pos.wholesale_customers.find((c) => c.id === ID.ledger).outstanding = 0;
  await page.click('.pk-back');
  await page.reload();
  await page.waitForSelector('#tableBody table');
  await rowMenu(page, 'Ledger Traders', 'Record payment');
  assert.deepEqual(await options(), ['No open invoices for this customer']);
  assert.equal(await page.isDisabled('#paySubmit'), true);

  // A refusal keeps the dialog and says why.
  await page.keyboard.press('Escape');
  await rig.remote.fail(`POST ${P}/invoices/*`, 409, 'This invoice is voided');
  await rowMenu(page, 'Mlimani', 'Record payment');
  await page.click('#paySubmit');
  await toast(page, 'This invoice is voided');
  assert.equal(await page.isVisible('#payDialog'), true);
  assert.equal(await page.isDisabled('#paySubmit'), false);
  await rig.remote.unfail();
});

test('full payments of balances in cents settle what is owed, paid as filled or as the whole shillings shown', async () => {
  rig.remote.reset();
  const KILWA = 'c0000000-0000-4000-8000-000000000451';
  const PEMBA = 'c0000000-0000-4000-8000-000000000452';
  const st = rig.remote.state;
  const [sinza] = st.pos.wholesale_customers;
  // A percentage discount leaves cents: 7 x 333 less 5 % is 2,214.45.
  const invoices = [['INV-0451', 2214.45], ['INV-0452', 2214.45], ['INV-0453', 2214.55], ['INV-0454', 2214.55]];
  st.pos.wholesale_customers.push({ ...sinza, id: KILWA, name: 'Kilwa Traders', contact_name: null, outstanding: 8858, credit_limit: 500000 },
    { ...sinza, id: PEMBA, name: 'Pemba Stores', contact_name: null, outstanding: 1107.45, credit_limit: 100000 });
  invoices.forEach(([number, amount], i) => {
    const id = `a0000000-0000-4000-8000-00000000045${i}`;
    st.dashboard.invoices.push({ id, pharmacy_id: 'ph-uhuru', invoice_number: number, customer_id: KILWA, issued_at: `2026-03-0${i + 1}T08:00:00Z`,
      due_at: `2026-03-0${i + 1}`, amount, amount_paid: 0, status: 'unpaid', payments: [], returns: [], stock_released_at: null, order_id: null,
      items: [{ id: id + '-l1', medicine_name: 'Panadol 500 mg', medicine_id: null, quantity: 7, unit_price: amount / 7, discount_percent: null, quantity_returned: 0 }] });
  });
  const cases = [
    // account, entry, filled, typed (null: as filled), where the money went
    ['Kilwa Traders', 'INV-0451', '2214.45', null, 'invoices/a0000000-0000-4000-8000-000000000450/payment'],
    ['Kilwa Traders', 'INV-0452', '2214.45', '2214', 'invoices/a0000000-0000-4000-8000-000000000451/payment'],
    ['Kilwa Traders', 'INV-0453', '2214.55', null, 'invoices/a0000000-0000-4000-8000-000000000452/payment'],
    ['Kilwa Traders', 'INV-0454', '2214.55', '2215', 'invoices/a0000000-0000-4000-8000-000000000453/payment'],
    ['Pemba Stores', 'Account balance', '1107.45', '1107', `customers/${PEMBA}/payments`],
  ];
  const { page } = await openCredit(rig);
  for (const [name, entry, filled, typed, to] of cases) {
    await rowMenu(page, name, 'Record payment');
    await choose(page, 'payApply', entry);
    assert.equal(await page.inputValue('#payAmount'), filled, entry + ': filled with what is owed, to the cent');
    if (typed !== null) await page.fill('#payAmount', typed);
    await page.click('#paySubmit');
    await page.waitForSelector('#payDialog', { state: 'hidden' });
    assert.equal(rig.remote.requestsTo('POST', `${P}/${to}`).at(-1).body.amount, Number(filled), entry);
  }
  assert.deepEqual(st.dashboard.invoices.filter((i) => i.customer_id === KILWA).map((i) => i.status), ['paid', 'paid', 'paid', 'paid']);
  assert.deepEqual(st.pos.wholesale_customers.filter((c) => c.id === KILWA || c.id === PEMBA).map((c) => c.outstanding), [0, 0]);
  // Nothing is left to pay: the accounts owe nothing, so nothing is overdue.
  assert.match((await rowTexts(page)).find((r) => r.includes('Kilwa Traders')), /TZS 0 \/ TZS 500,000 .*Good standing/);
});

test('suspend and reinstate log their notes; a note that fails is named in the toast', async () => {
  rig.remote.reset();
  const { page } = await openCredit(rig);
  await openAccount(page, 'Tanga');
  await page.click('#dSuspendBtn');
  assert.equal(await page.textContent('#susSub'), 'Tanga <b>Dispensary</b> \u00b7 Omari <i>Juma</i>');
  assert.deepEqual(await page.locator('#susReasons b').allTextContents(), ['90+ days overdue', 'Disputed invoice', 'Fraud or risk flag', 'Other']);
  assert.equal(await page.isChecked('#susReasons input >> nth=0'), true);
  await page.locator('#susReasons label', { hasText: 'Disputed invoice' }).click();
  await page.fill('#susNote', 'Says INV-0305 was short');
  await page.click('#susSubmit');
  await toast(page, 'Tanga <b>Dispensary</b>\'s account has been suspended');
  assert.equal(rig.remote.requestsTo('POST', `${P}/customers/${ID.late}/suspend`)[0].query.suspended, 'true');
  assert.deepEqual(rig.remote.requestsTo('POST', `${P}/customers/${ID.late}/notes`).map((r) => r.body.body),
    ['Suspended: Disputed invoice. Says INV-0305 was short']);
  assert.equal(await page.textContent('#dPill'), 'Suspended');
  assert.equal(await page.textContent('#dSuspendBtn'), 'Reinstate');
  await page.waitForFunction(() => /Suspended: Disputed invoice/.test(document.getElementById('notes').textContent));

  await page.click('#dSuspendBtn');
  await toast(page, 'Tanga <b>Dispensary</b>\'s account has been reinstated');
  assert.deepEqual(rig.remote.requestsTo('POST', `${P}/customers/${ID.late}/suspend`).map((r) => r.query.suspended), ['true', 'false']);
  assert.equal(rig.remote.requestsTo('POST', `${P}/customers/${ID.late}/notes`)[1].body.body, 'Account reinstated \u2014 credit purchases re-enabled.');
  assert.equal(await page.textContent('#dPill'), 'Overdue');
  assert.equal(await page.textContent('#dSuspendBtn'), 'Suspend');

  // From the list, with the note refused.
  await rig.remote.fail(`POST ${P}/customers/${ID.good}/notes`, 422, 'no notes today');
  await page.click('.pk-back');
  await rowMenu(page, 'Mlimani', 'Suspend');
  await page.click('#susSubmit');
  await toast(page, 'Mlimani Pharmacy\'s account has been suspended, but the note could not be saved');
  assert.equal(rig.remote.state.pos.wholesale_customers.find((c) => c.id === ID.good).is_suspended, true);
  assert.equal(rig.remote.requestsTo('POST', `${P}/customers/${ID.good}/notes`).length, 1, 'the note was tried');
  assert.match((await rowTexts(page))[1], /Suspended Suspended$/);
  await rowMenu(page, 'Mlimani', 'Reinstate');
  await toast(page, 'Mlimani Pharmacy\'s account has been reinstated, but the note could not be saved');
  await rig.remote.unfail();

  await rig.remote.fail(`POST ${P}/customers/${ID.good}/suspend`, 409, 'Locked by head office');
  await rowMenu(page, 'Mlimani', 'Suspend');
  await page.click('#susSubmit');
  await toast(page, 'Locked by head office');
  assert.equal(await page.isVisible('#suspendDialog'), true);
  assert.equal(await page.textContent('#susSubmit'), 'Suspend account');
  await rig.remote.unfail();
});

test('edit limit: the three live lines, a refusal of a negative limit, and a limit below the balance saved with no credit left', async () => {
  rig.remote.reset();
  const { page } = await openCredit(rig);
  await openAccount(page, 'Tanga');
  await page.click('#dLimitBtn');
  assert.equal(await page.textContent('#limSub'), 'Tanga <b>Dispensary</b> \u00b7 Dispensary');
  assert.equal(await page.textContent('#limNow'), 'Current limit TZS 200,000 \u00b7 Owed TZS 190,000 \u00b7 Available TZS 10,000');
  assert.equal(await page.inputValue('#limValue'), '200000');
  assert.equal(await page.inputValue('#limTerms'), '30');
  const live = () => page.textContent('#limLive');
  assert.equal(await live(), 'They currently owe TZS 190,000. A limit of TZS 200,000 leaves TZS 10,000 of available credit.');
  await page.fill('#limValue', '');
  assert.equal(await live(), 'Enter a new limit to see how much headroom it leaves.');
  await page.fill('#limValue', '150000');
  assert.equal(await live(), 'This limit is below what they already owe.They owe TZS 190,000, so a limit of TZS 150,000 would leave them over the line ' +
    'immediately \u2014 no new credit sales until they pay down TZS 40,000.');
  await page.fill('#limValue', '-5');
  await page.click('#limSubmit');
  await toast(page, 'Enter a valid credit limit');
  assert.equal(rig.remote.requestsTo('PATCH', `${P}/customers/${ID.late}`).length, 0);

  await page.fill('#limValue', '150000');
  await choose(page, 'limTerms', 'Net 60 days');
  await page.click('#limSubmit');
  await toast(page, 'Credit limit updated to TZS 150,000');
  assert.deepEqual(rig.remote.requestsTo('PATCH', `${P}/customers/${ID.late}`).map((r) => r.body), [{ credit_limit: 150000, credit_period_days: 60 }]);
  assert.equal(await page.textContent('#sLimit'), 'TZS 150,000');
  assert.equal(await page.textContent('#sAvailable'), 'TZS 0');
  assert.equal(await page.locator('#sAvailable.ws-red').count(), 1);
  assert.match(await page.textContent('#dLine'), /Net 60 day terms$/);

  // Terms outside the list are kept; an empty limit means 0; a refusal keeps the dialog.
  await page.click('.pk-back');
  rig.remote.state.pos.wholesale_customers.find((c) => c.id === ID.ledger).credit_period_days = 21;
  await page.reload();
  await page.waitForSelector('#tableBody table');
  await openAccount(page, 'Ledger Traders');
  await page.click('#dLimitBtn');
  assert.equal(await page.inputValue('#limTerms'), '21');
  await rig.remote.fail(`PATCH ${P}/customers/${ID.ledger}`, 409, 'Limits are locked this week');
  await page.fill('#limValue', '');
  await page.click('#limSubmit');
  await toast(page, 'Limits are locked this week');
  assert.equal(await page.isVisible('#limitDialog'), true);
  assert.equal(await page.isDisabled('#limSubmit'), false, 'the button returns to normal');
  await rig.remote.unfail();
  await page.click('#limSubmit');
  await toast(page, 'Credit limit updated to TZS 0');
  assert.deepEqual(rig.remote.requestsTo('PATCH', `${P}/customers/${ID.ledger}`)[1].body, { credit_limit: 0, credit_period_days: 21 });
});

test('?open= opens a listed account, fetches an unlisted one onto the top, and says so for an unknown id', async () => {
  rig.remote.reset();
  const cases = [
    [ID.good, 'Mlimani Pharmacy', null],
    [ID.zero, 'Zawadi Shop', null],
    ['c0000000-0000-4000-8000-0000000000ff', null, 'Could not find that credit account'],
  ];
  for (const [id, title, message] of cases) {
    const { page, context } = await openCredit(rig, { path: 'credit.html?open=' + id, wait: false });
    if (title) {
      await page.waitForSelector('#detailView:not([hidden])');
      assert.equal(await page.textContent('.pk-title'), title);
      await page.click('.pk-back');
      assert.equal((await names(page))[0], title === 'Zawadi Shop' ? 'Zawadi Shop' : 'Sinza Clinic');
    } else {
      await toast(page, message);
      assert.equal(await page.isHidden('#detailView'), true);
    }
    assert.equal(await page.evaluate(() => location.pathname + location.search), '/credit.html');
    await context.close();
  }
});

test('accounts that cannot be loaded say so', async () => {
  rig.remote.reset();
  await rig.remote.fail(`GET ${P}/customers`, 500, 'down for a moment');
  const { page, context } = await openCredit(rig);
  await toast(page, 'Could not load credit customers');
  assert.equal(await page.textContent('#tableBody'), 'No customers match your filters');
  await rig.remote.unfail();
  await context.close();
});

test('the statement of account: the open account\'s loaded ledger, oldest first, with the pharmacy as letterhead', async () => {
  rig.remote.reset();
  const { page } = await openCredit(rig);
  await openAccount(page, 'Ledger Traders');
  await page.evaluate(() => { window.__docs = []; PellorDoc.print = (d) => window.__docs.push(d); });
  await page.click('#dPrintBtn');
  await page.waitForFunction(() => window.__docs.length === 1);
  const doc = await page.evaluate(() => window.__docs[0]);
  assert.equal(doc.title, 'Statement of Account');
  assert.equal(doc.subtitle, 'Credit ledger');
  assert.deepEqual(doc.reference, [['Customer', 'Ledger Traders'], ['Statement date', '10 Mar 2026'], ['Entries', '6']]);
  assert.equal(doc.from.label, 'From');
  assert.equal(doc.from.rows[0][0], 'Pharmacy');
  assert.equal(doc.from.rows[0][1], doc.pharmacy.name);
  assert.deepEqual(doc.to, { label: 'Statement for', rows: [['Name', 'Ledger Traders'], ['Contact', '\u2014'], ['Phone', '\u2014'],
    ['Address', '\u2014'], ['Terms', 'Net 30 days']] });
  assert.deepEqual(doc.columns.map((c) => [c.label, !!c.primary, !!c.num]), [['Date', true, false], ['Description', false, false],
    ['Debit', false, true], ['Credit', false, true], ['Balance', false, true]]);
  assert.deepEqual(doc.rows[0], { date: '7 Mar 2026', desc: 'Opening balance', debit: 'TZS 50,000', credit: '\u2014', balance: 'TZS 50,000' });
  assert.deepEqual(doc.rows[4], { date: '9 Mar 2026', desc: 'Payment received (Cash) \u2014 INV-0201', debit: '\u2014', credit: 'TZS 20,000',
    balance: 'TZS 150,000' });
  assert.equal(doc.rows[5].date, '10 Mar 2026', 'the 00:10 payment is dated here, day first');
  assert.equal(doc.totalsLabel, 'Account limit');
  assert.deepEqual(doc.totals, [['Credit limit', 'TZS 400,000'], ['Available credit', 'TZS 280,000']]);
  assert.deepEqual(doc.grandTotal, ['Closing balance', 'TZS 120,000']);
  assert.equal(doc.thanks, 'Thank you for your business');
  assert.equal(doc.terms, 'This statement reflects all credit sales, payments, and adjustments recorded on this account to date.');
  assert.deepEqual(doc.signature, { name: doc.pharmacy.name, role: 'Authorised signature' });
  assert.equal(doc.pharmacy.paymentMethods, undefined, 'a statement lists no payment channels');
});

test('new credit customers through the shared panel: each of the three toasts, and the account on top of the list', async () => {
  rig.remote.reset();
  const { page } = await openCredit(rig);
  const addManual = async (name, phone, { limit = '', opening = '' } = {}) => {
    await page.click('#newCustomerBtn');
    assert.equal(await page.textContent('#addCustBackdrop .ws-crumb'), 'Credit \u203a Add customer');
    await page.click('#acTabManual');
    await page.fill('#acName', name);
    await page.fill('#acPhone', phone);
    await page.fill('#acCreditLimit', limit);
    await page.fill('#acOpeningBalance', opening);
    await page.waitForFunction(() => !document.getElementById('acSubmit').disabled);
    await page.click('#acSubmit');
  };
  await addManual('Juma Kiosk', '0719000001', { limit: '50000' });
  await toast(page, 'Juma Kiosk added to credit management');
  assert.equal((await names(page))[0], 'Juma Kiosk');
  assert.equal(rig.remote.requestsTo('POST', `${P}/customers`)[0].body.credit_period_days, 30, 'Net 30 days is chosen first');

  await addManual('Rehema Duka', '0719000002', { opening: '25000' });
  await toast(page, 'Rehema Duka added with a TZS 25,000 previous balance on their credit account');
  assert.match((await rowTexts(page))[0], /^RD Rehema Duka 0719000002 TZS 25,000 \/ TZS 0/);

  await rig.remote.fail(/opening-balance$/, 422, 'No opening balance for you');
  await addManual('Salim Shop', '0719000003', { opening: '9000' });
  await toast(page, 'Salim Shop added, but the previous balance couldn\'t be recorded \u2014 add it from their profile');
  assert.match((await rowTexts(page))[0], /^SS Salim Shop 0719000003 TZS 0 \/ TZS 0/);
  await rig.remote.unfail();

  await rig.remote.fail(`POST ${P}/customers`, 409, 'A customer with this name exists');
  await addManual('Salim Shop', '0719000004');
  await toast(page, 'A customer with this name exists');
  await rig.remote.unfail();
});
