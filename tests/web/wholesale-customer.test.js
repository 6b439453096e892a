'use strict';
// The wholesale customer profile against the remote-service double: the
// not-found card, key figures, the contribution grid, the insights in their
// order, the edit panel keeping what it cannot list, one "customer since",
// complaints, store insights shown safely, payments and proformas.
process.env.TZ = 'Africa/Dar_es_Salaam';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');
const { wholesaleFixture, toast, NOW, KIBO, MLIMANI, TANGA } = require('./wholesale-page');

const P = 'ph-uhuru';
const W = `/pharmacies/${P}/wholesale`;
const ARUSHA = '0a1b2c3d-0000-4000-8000-000000000005';
const MOSHI = '0a1b2c3d-0000-4000-8000-000000000006';

function fixture() {
  const f = wholesaleFixture();
  const base = f.pos.wholesale_customers[0];
  f.pos.wholesale_customers.push(
    { ...base, id: ARUSHA, name: 'Arusha Medics', contact_name: null, address: null, credit_period_days: 21, credit_limit: 1000000, outstanding: 800000, created_at: '2026-01-02T08:00:00Z' },
    // Owes only a balance carried over from before: no invoice at all.
    { ...base, id: MOSHI, name: 'Moshi Chemist', credit_limit: 500000, outstanding: 90000, created_at: null },
  );
  const inv0 = f.dashboard.invoices[0];
  f.dashboard.invoices.push({ ...inv0, id: '1a000000-0000-4000-8000-000000000020', invoice_number: 'INV-0120', customer_id: ARUSHA,
    issued_at: '2026-03-02T10:00:00Z', due_at: '2026-03-30', amount: 800000, items: [{ ...inv0.items[0], id: 'ar-l1', quantity: 100, unit_price: 8000 }] });
  f.wholesale.proformas = [
    { id: 'pf-k1', pharmacy_id: P, proforma_number: 'PF-0011', customer_id: KIBO, created_at: '2026-03-08T10:00:00Z', valid_until: '2026-03-22',
      status: 'sent', converted_to_invoice_id: null, items: [{ id: 'pfk1', medicine_name: 'Zincovit 20 mg', quantity: 5, unit_price: 2000 }] },
    { id: 'pf-k2', pharmacy_id: P, proforma_number: 'PF-0012', customer_id: KIBO, created_at: '2026-03-07T10:00:00Z', valid_until: '2026-03-01',
      status: 'expired', converted_to_invoice_id: null, items: [{ id: 'pfk2', medicine_name: 'Zincovit 20 mg', quantity: 1, unit_price: 3000 }] },
  ];
  f.wholesale.complaints = [{ id: 'cmp-1', pharmacy_id: P, customer_id: KIBO, status: 'open', category: 'Late delivery',
    message: 'Arrived <b>two</b> days late', created_at: '2026-03-08T10:00:00Z', seller_response: null }];
  f.wholesale.insights = [{ customer_id: KIBO, available: true, insights: [
    { severity: '"><img src=x>', icon: '"><img src=x class=evil>', title: '<img src=x class=evil>Low on ORS', message: '<script>window.hit=1</script>Restock soon' },
    { severity: 'warning', icon: 'trend-down', title: 'Slower sales', message: 'Cough syrups' },
  ] }];
  return f;
}

let rig;
before(async () => { rig = await startRig({ fixture: fixture() }); });
after(() => rig.close());

async function openProfile(customerId, { shell = false } = {}) {
  const { page } = await rig.open({ shell, signedIn: { user: 'u-owner-1', pharmacyId: P } });
  await page.clock.setFixedTime(new Date(NOW));
  await page.goto(rig.url('wholesale-customer.html' + (customerId === undefined ? '' : '?id=' + customerId)));
  await page.waitForSelector('#profile:not([hidden]), #notFound:not([hidden])');
  return page;
}
const text = (page, sel) => page.evaluate((s) => document.querySelector(s).innerText.replace(/\s+/g, ' ').trim(), sel);
const insightTitles = (page) => page.evaluate(() => [...document.querySelectorAll('#insights [data-insight]')].map((e) => e.dataset.insight));
const impact = (page) => page.evaluate(() => Object.fromEntries([...document.querySelectorAll('#impact [data-impact]')].map((e) => [e.dataset.impact, e.querySelector('b').textContent])));

test('no id, or an id not among the customers: the not-found card alone', async () => {
  for (const cid of [undefined, 'nobody']) {
    const page = await openProfile(cid);
    assert.equal(await page.isVisible('#notFound'), true);
    assert.equal(await page.isVisible('#profile'), false);
    assert.equal(await text(page, '.pk-title'), 'Customer not found');
    assert.match(await text(page, '#notFound'), /This customer may have been removed, or the link is out of date\./);
  }
});

test('Kibo Clinic: header, figures, one customer since, the grid and the revenue impact', async () => {
  rig.remote.reset();
  const page = await openProfile(KIBO);
  assert.equal(await text(page, '.pk-title'), 'Kibo Clinic Wholesale customer profile');
  assert.deepEqual(await page.evaluate(() => ['kInvoiced', 'kInvoicedSub', 'kOutstanding', 'kOutstandingSub', 'kPaid', 'kPaidSub', 'kProforma', 'kProformaSub']
    .map((i) => document.getElementById(i).textContent)),
  ['TZS 325,000', '3 invoices', 'TZS 250,000', 'Awaiting payment', 'TZS 75,000', '1 payment', 'TZS 10,000', '1 active quote']);
  assert.equal(await text(page, '#fTerms'), 'Net 14');
  assert.equal(await text(page, '#fLast'), 'Today');
  // The record was created at 00:15 on 10 March here: the header and the details name the same day.
  assert.equal(await text(page, '#fSince'), '10 Mar');
  await page.click('[data-tab="details"]');
  assert.equal(await text(page, '[data-detail="Customer since"]'), '10 Mar 2026');
  assert.equal(await text(page, '[data-detail="Credit limit"]'), '\u2014');

  const cells = await page.evaluate(() => [...document.querySelectorAll('#grid rect')].map((r) => [r.dataset.day, Number(r.dataset.level)]));
  const level = Object.fromEntries(cells);
  assert.deepEqual([level['2026-03-05'], level['2026-03-09'], level['2026-03-10'], level['2026-03-08']], [4, 1, 2, 0]);
  assert.equal(cells.at(-1)[0], '2026-03-10', 'the grid ends today');
  assert.equal(new Date(cells[0][0] + 'T12:00:00').getDay(), 0, 'and starts on a Sunday');
  assert.ok(cells[0][0] <= '2025-09-10' && cells[0][0] > '2025-09-03');
  assert.equal(await text(page, '#gridSum'), 'TZS 325,000 invoiced over the last 6 months');
  assert.equal(await page.getAttribute('#grid rect[data-day="2026-03-05"] title', 'textContent') || await page.textContent('#grid rect[data-day="2026-03-05"] title'),
    '05 Mar 2026 \u2014 TZS 200,000');

  await page.click('[data-tab="overview"]');
  assert.deepEqual(await impact(page), { 'Revenue at risk': 'TZS 150,000', 'Avg. days to pay': '3 days', 'Credit utilisation': 'No limit set', 'Order frequency': 'Every 3 days' });
  assert.match(await text(page, '#timeline'), /^Invoice INV-0101 issued 10 Mar 2026 \+TZS 100,000/);
  assert.match(await text(page, '#outstandingList'), /^INV-0102 Overdue since 09 Mar 2026 TZS 150,000 Confirm payment INV-0101 Due 10 Mar 2026/);
});

test('insights come in their order for each kind of account', async () => {
  rig.remote.reset();
  const cases = [
    [KIBO, ['Payment risk rising', 'Steady ordering pattern']],
    [MLIMANI, ['Payment risk rising', 'Order frequency declining']],
    [TANGA, ['Account in good standing']],
    [ARUSHA, ['Credit limit nearly reached']],
    [MOSHI, ['Healthy credit headroom']],
  ];
  for (const [cid, want] of cases) {
    const page = await openProfile(cid);
    assert.deepEqual(await insightTitles(page), want, cid);
    if (cid === ARUSHA) {
      assert.match(await text(page, '#insights'), /TZS 800,000 of TZS 1,000,000 limit in use \(80%\)\. Review credit terms/);
      assert.equal((await impact(page))['Order frequency'], '\u2014', 'one invoice: no frequency');
    }
    if (cid === MOSHI) {
      // Only an opening balance: the account owes it, the invoice figures show nothing.
      assert.equal(await text(page, '#kOutstanding'), 'TZS 90,000');
      assert.deepEqual(await impact(page), { 'Revenue at risk': 'TZS 0', 'Avg. days to pay': '\u2014', 'Credit utilisation': '0%', 'Order frequency': '\u2014' });
      assert.equal(await text(page, '#fSince'), '\u2014', 'no record date and no documents');
    }
    if (cid === MLIMANI) assert.match(await text(page, '#insights'), /Usually orders every 8 days -- it's been 18 since the last one\./);
    await page.context().close();
  }
});

test('store insights are text whatever they hold; a complaint gets its response', async () => {
  rig.remote.reset();
  const page = await openProfile(KIBO);
  await page.waitForSelector('#storeBlock:not([hidden])');
  assert.equal(await page.locator('#storeInsights img, #storeInsights script, .evil').count(), 0);
  const first = page.locator('#storeInsights [data-store-insight]').first();
  assert.equal(await first.getAttribute('class'), 'wc-insight wc-tone-blue', 'an unknown severity gets the default tone');
  assert.equal(await first.locator('i').getAttribute('class'), 'ph ph-lightbulb', 'an unknown icon gets the default');
  assert.match(await first.textContent(), /<img src=x class=evil>Low on ORS<script>window.hit=1<\/script>Restock soon/);
  assert.equal(await page.locator('#storeInsights [data-store-insight]').nth(1).locator('i').getAttribute('class'), 'ph ph-trend-down');
  assert.equal(await page.evaluate(() => window.hit), undefined);

  await page.waitForSelector('#complaintsBlock:not([hidden])');
  assert.match(await text(page, '#complaints'), /Late delivery Arrived <b>two<\/b> days late/);
  await page.click('[data-respond]');
  await page.click('[data-send]');
  await toast(page, 'Write a response first');
  await page.fill('#complaints textarea', '  Sorry, a new driver is on the route. ');
  await page.click('[data-send]');
  await toast(page, 'Response sent');
  assert.deepEqual(rig.remote.requestsTo('POST', `${W}/complaints/cmp-1/respond`).at(-1).body, { seller_response: 'Sorry, a new driver is on the route.' });
  await page.waitForFunction(() => document.querySelector('#complaints').textContent.includes('Your response:'));
  assert.equal(await page.locator('#complaints .ph-check-circle').count(), 1);
});

test('edit keeps terms outside the usual four and sends a blank limit as none; a note joins the details', async () => {
  rig.remote.reset();
  let page = await openProfile(ARUSHA);
  await page.click('#moreBtn');
  await page.locator('.ws-menu button', { hasText: 'Edit details' }).click();
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#edTerms option')].map((o) => o.textContent)), ['Net 7', 'Net 14', 'Net 21', 'Net 30', 'Net 45']);
  assert.equal(await page.inputValue('#edTerms'), '21');
  assert.equal(await page.inputValue('#edLocation'), '', 'a placeholder location starts empty');
  await page.fill('#edName', 'Arusha Medics Ltd');
  await page.click('#edSubmit');
  await toast(page, 'Customer details updated');
  assert.deepEqual(rig.remote.requestsTo('PATCH', `${W}/customers/${ARUSHA}`).at(-1).body, {
    name: 'Arusha Medics Ltd', contact_name: null, phone: '0754000001', email: null, address: null, credit_period_days: 21, credit_limit: 1000000,
  });
  assert.equal(await text(page, '#idName'), 'Arusha Medics Ltd');

  page = await openProfile(KIBO);
  await page.click('#moreBtn');
  await page.locator('.ws-menu button', { hasText: 'Edit details' }).click();
  assert.equal(await page.inputValue('#edLimit'), '', 'no limit: an empty field');
  await page.fill('#edNote', 'Prefers morning deliveries');
  await page.click('#edSubmit');
  await toast(page, 'Customer details updated');
  const body = rig.remote.requestsTo('PATCH', `${W}/customers/${KIBO}`).at(-1).body;
  assert.equal(body.credit_limit, null);
  assert.equal(body.credit_period_days, 14);
  await page.click('[data-tab="details"]');
  assert.match(await text(page, '[data-detail="Recent notes"]'), /: Prefers morning deliveries$/);
});

test('payments here: a credit settlement pays the invoice and leaves the outstanding; a sent proforma may be deleted', async () => {
  rig.remote.reset();
  const page = await openProfile(ARUSHA);
  await page.click('#payBtn');
  assert.equal(await text(page, '#wdPaySub'), 'Apply a payment for Arusha Medics');
  assert.equal(await page.isVisible('#wdPayCustWrap'), false);
  assert.equal(await page.isVisible('#wdPayNoteWrap'), false);
  assert.equal(await page.inputValue('#wdPayAmount'), '800000');
  await page.evaluate(() => { const s = document.getElementById('wdPayMethod'); s.value = 'credit'; s.dispatchEvent(new Event('change', { bubbles: true })); });
  assert.equal(await page.isVisible('#wdPayHint'), false, 'no credit hint on the profile');
  await page.click('#wdPaySubmit');
  await toast(page, 'Payment of TZS 800,000 recorded against INV-0120');
  assert.deepEqual(rig.remote.requestsTo('POST', `${W}/invoices/1a000000-0000-4000-8000-000000000020/payment`).at(-1).body, { amount: 800000, method: 'credit' });
  assert.equal(await text(page, '#kOutstanding'), 'TZS 800,000');
  assert.equal(await text(page, '#kPaid'), 'TZS 800,000');
  assert.equal(await text(page, '#outstandingList'), 'All invoices are settled \ud83c\udf89');

  const kibo = await openProfile(KIBO);
  await kibo.click('[data-tab="proforma"]');
  await kibo.locator('[data-pane="proforma"] tr', { hasText: 'PF-0011' }).locator('.ws-dots').click();
  assert.deepEqual(await kibo.evaluate(() => [...document.querySelectorAll('.ws-menu button')].map((b) => [b.textContent, !b.disabled])),
    [['Convert to invoice', true], ['Send to customer', false], ['Delete', true]]);
  let asked = null;
  kibo.once('dialog', (d) => { asked = d.message(); d.accept(); });
  await kibo.locator('.ws-menu button', { hasText: 'Delete' }).click();
  await toast(kibo, 'PF-0011 deleted');
  assert.equal(asked, 'Delete PF-0011?');
  assert.equal(await text(kibo, '[data-count="proforma"]'), '1');
});

test('a previous balance joins the outstanding, never an invoice; the status follows the menu', async () => {
  rig.remote.reset();
  const page = await openProfile(MOSHI);
  await page.click('#moreBtn');
  await page.locator('.ws-menu button', { hasText: 'Add previous balance' }).click();
  await page.fill('#balAmount', '0');
  await page.click('#balSubmit');
  await toast(page, 'Enter an amount greater than zero');
  await page.fill('#balAmount', '5000');
  await page.click('#balSubmit');
  await toast(page, 'TZS 5,000 previous balance added to their credit account');
  assert.deepEqual(rig.remote.requestsTo('POST', `${W}/customers/${MOSHI}/opening-balance`).at(-1).body, { amount: 5000 });
  assert.equal(await text(page, '#kOutstanding'), 'TZS 95,000');
  assert.equal(await text(page, '[data-count="invoices"]'), '0');

  await page.click('#moreBtn');
  await page.locator('.ws-menu button', { hasText: 'Mark inactive' }).click();
  await toast(page, 'Moshi Chemist marked inactive');
  assert.equal(await text(page, '#idStatus'), 'Inactive');
});
