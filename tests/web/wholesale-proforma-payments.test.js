'use strict';
// The wholesale hub's proformas, payments and returns in a browser against
// the remote-service double: the proforma action matrix, conversion and
// deletion, the proforma panel, the record-payment dialog with its caps,
// credit hint and effects, and the return dialog.
process.env.TZ = 'Africa/Dar_es_Salaam';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');
const { wholesaleFixture, openHub, toast, menuItem, billPanadol, NOW, KIBO, MLIMANI, INVOICES } = require('./wholesale-page');

const P = 'ph-uhuru';
const W = `/pharmacies/${P}/wholesale`;
const PWANI = '0a1b2c3d-0000-4000-8000-000000000004';

function proforma(n, status, customerId, created, valid, extra = {}) {
  return { id: `pf000000-0000-4000-8000-00000000000${n}`, pharmacy_id: P, proforma_number: `PF-000${n}`, customer_id: customerId,
    created_at: created, valid_until: valid, status, converted_to_invoice_id: null,
    items: [{ id: `pfl-${n}`, medicine_name: 'Panadol 500 mg \u2014 Paracetamol \u00b7 tablet', medicine_id: 'med-panadol', quantity: 10, unit_price: 1000 * n }],
    ...extra };
}

function fixture() {
  const f = wholesaleFixture();
  const kibo = f.pos.wholesale_customers.find((c) => c.id === KIBO);
  kibo.credit_limit = 250000;
  f.pos.wholesale_customers.push({ ...kibo, id: PWANI, name: 'Pwani Traders', outstanding: 600000, credit_limit: 600000, address: 'Kibaha' });
  f.dashboard.invoices.push({ ...f.dashboard.invoices[0], id: '1a000000-0000-4000-8000-000000000010', invoice_number: 'INV-0107', customer_id: PWANI,
    issued_at: '2026-01-05T10:00:00Z', due_at: '2026-02-04', amount: 600000, items: [{ ...f.dashboard.invoices[0].items[0], id: 'pw-l1', unit_price: 60000 }] });
  // An invoice whose stock has not left yet cannot take a return.
  f.dashboard.invoices.find((i) => i.invoice_number === 'INV-0105').stock_released_at = null;
  f.dashboard.invoices.find((i) => i.invoice_number === 'INV-0104').items[0].quantity_returned = 10;
  f.wholesale.proformas = [
    proforma(1, 'draft', KIBO, '2026-03-09T22:00:00Z', '2026-03-09'),
    proforma(2, 'sent', MLIMANI, '2026-03-08T10:00:00Z', '2026-03-20'),
    proforma(3, 'accepted', KIBO, '2026-03-07T10:00:00Z', '2026-03-21'),
    proforma(4, 'expired', MLIMANI, '2026-03-06T10:00:00Z', '2026-03-01'),
    proforma(5, 'accepted', KIBO, '2026-03-05T10:00:00Z', '2026-03-19', { converted_to_invoice_id: INVOICES[0].id }),
    proforma(6, 'rejected', MLIMANI, '2026-03-04T10:00:00Z', '2026-03-18'),
    proforma(7, 'cancelled', KIBO, '2026-03-03T10:00:00Z', '2026-03-17'),
  ];
  return f;
}

let rig;
before(async () => { rig = await startRig({ fixture: fixture() }); });
after(() => rig.close());

const rowTexts = (page) => page.evaluate(() => [...document.querySelectorAll('#tabBody tbody tr')].map((r) => r.innerText.replace(/\s+/g, ' ').trim()));
const lastBody = (method, p) => rig.remote.requestsTo(method, p).at(-1).body;

async function openTab(page, name, mode = 'month') {
  await page.click('#filterBtn');
  await page.click(`#filterMenu [data-mode="${mode}"]`);
  await page.click(`[data-tab="${name}"]`);
}
async function menuState(page, rowText) {
  await page.locator('#tabBody tr', { hasText: rowText }).locator('.ws-dots').click();
  const items = await page.evaluate(() => [...document.querySelectorAll('.ws-menu button')].map((b) => [b.textContent, !b.disabled]));
  await page.mouse.click(5, 5);
  return Object.fromEntries(items);
}
// The dialogs' choices are native selects under the shared choice menu.
const choose = (page, id, value) => page.evaluate(([i, v]) => {
  const s = document.getElementById(i);
  s.value = v;
  s.dispatchEvent(new Event('change', { bubbles: true }));
}, [id, value]);
const customerRow = (page, name) => page.evaluate((n) => {
  const r = [...document.querySelectorAll('#tabBody tbody tr')].find((x) => x.innerText.includes(n));
  return r ? r.innerText.replace(/\s+/g, ' ').trim() : null;
}, name);

test('proforma tab: status pills, expiry under the date, the converted invoice, and what each status allows', async () => {
  rig.remote.reset();
  const { page } = await openHub(rig);
  await openTab(page, 'proforma');
  const rows = await rowTexts(page);
  assert.deepEqual(rows.map((r) => r.split(' ')[0]), ['PF-0001', 'PF-0002', 'PF-0003', 'PF-0004', 'PF-0005', 'PF-0006', 'PF-0007']);
  assert.match(rows[0], /09 Mar 2026 Expired TZS 10,000 Draft/, 'valid until yesterday: expired under the date, still a draft');
  assert.match(rows[1], /20 Mar 2026 Valid until TZS 20,000 Sent/);
  assert.match(rows[4], /Valid until TZS 50,000 Converted \u2192 INV-0101/);
  assert.match(rows[6], /cancelled/, 'a status outside the table keeps its own word');

  const ALL = ['Convert to invoice', 'Send to customer', 'Edit proforma', 'Print proforma', 'Delete'];
  const matrix = [
    ['PF-0001', [true, true, true, true, true]],
    ['PF-0002', [true, false, true, true, false]],
    ['PF-0003', [false, false, false, true, false]],
    ['PF-0004', [false, false, false, true, false]],
    ['PF-0005', [false, false, false, true, false]],
    ['PF-0006', [false, false, false, true, false]],
    ['PF-0007', [false, false, false, true, false]],
  ];
  for (const [row, allowed] of matrix) {
    assert.deepEqual(await menuState(page, row), Object.fromEntries(ALL.map((k, i) => [k, allowed[i]])), row);
  }
  await (await menuItem(page, 'PF-0001', 'Send to customer')).click();
  await toast(page, 'Marking a proforma \u201csent\u201d is not yet supported by the backend \u2014 share it with the customer directly for now.');
  assert.equal(rig.remote.requestsTo('PATCH', `${W}/proforma/pf000000-0000-4000-8000-000000000001`).length, 0);
});

test('conversion bills the customer; deletion asks first; the panel creates and edits', async () => {
  rig.remote.reset();
  const { page } = await openHub(rig);
  await openTab(page, 'proforma');
  await (await menuItem(page, 'PF-0002', 'Convert to invoice')).click();
  await toast(page, /^PF-0002 converted to INV-\d{4}$/);
  assert.match((await rowTexts(page))[1], /Converted \u2192 INV-\d{4}/);
  assert.equal(rig.remote.state.pos.wholesale_customers.find((c) => c.id === MLIMANI).outstanding, 50000);
  await page.click('[data-tab="customers"]');
  assert.match(await customerRow(page, 'Mlimani'), /TZS 50,000 Active/, 'the outstanding grows by the proforma\u2019s amount');

  await openTab(page, 'proforma');
  let asked = null;
  page.once('dialog', (d) => { asked = d.message(); d.dismiss(); });
  await (await menuItem(page, 'PF-0001', 'Delete')).click();
  assert.equal(asked, 'Delete PF-0001?');
  assert.equal(rig.remote.requestsTo('DELETE', `${W}/proforma/pf000000-0000-4000-8000-000000000001`).length, 0, 'declined: nothing sent');

  // Edit keeps the customer fixed and sends the date and lines only.
  await (await menuItem(page, 'PF-0001', 'Edit proforma')).click();
  assert.equal(await page.textContent('#pfCrumb'), 'Edit proforma');
  assert.equal(await page.isVisible('#pfPicker'), false);
  assert.match(await page.textContent('#pfCustChip'), /Kibo Clinic/);
  assert.equal(await page.locator('#pfCustClear').count(), 0);
  await page.fill('#pfLines [data-f="qty"]', '12');
  await page.click('#pfSubmitBtn');
  await toast(page, 'PF-0001 updated');
  assert.deepEqual(lastBody('PATCH', `${W}/proforma/pf000000-0000-4000-8000-000000000001`), {
    valid_until: '2026-03-09', items: [{ medicine_name: 'Panadol 500 mg \u2014 Paracetamol \u00b7 tablet', quantity: 12, unit_price: 1000, medicine_id: 'med-panadol' }],
  });
  assert.match((await rowTexts(page))[0], /TZS 12,000 Draft/);

  page.once('dialog', (d) => d.accept());
  await (await menuItem(page, 'PF-0001', 'Delete')).click();
  await toast(page, 'PF-0001 deleted');
  assert.ok(!(await rowTexts(page)).some((r) => r.startsWith('PF-0001')));

  // New: the primary button on this tab; choosing a customer leaves the dates alone.
  await page.click('#primaryBtn');
  assert.equal(await page.textContent('#pfCrumb'), 'New proforma');
  assert.equal(await page.isDisabled('#pfSubmitBtn'), true);
  const validBefore = await page.textContent('#pfValid');
  await page.click('#pfCustSearch');
  await page.locator('#pfCustResults .ws-result', { hasText: 'Kibo Clinic' }).click();
  assert.equal(await page.textContent('#pfValid'), validBefore);
  assert.match(validBefore, /24/, 'valid for 14 days from today');
  await page.locator('#pfLines .wh-item-btn').click();
  await page.fill('.pis-menu input', 'pana');
  await page.locator('.pis-row', { hasText: 'Panadol' }).first().click();
  await page.fill('#pfLines [data-f="qty"]', '3');
  assert.match(await page.textContent('#pfPreview'), /Estimated total\s*TZS 13,500/);
  await page.click('#pfSubmitBtn');
  await toast(page, /^PF-\d{4} saved as a draft for Kibo Clinic$/);
  assert.deepEqual(lastBody('POST', `${W}/proforma`), {
    customer_id: KIBO, valid_until: '2026-03-24',
    items: [{ medicine_name: 'Panadol 500 mg \u2014 Paracetamol \u00b7 tablet', quantity: 3, unit_price: 4500, medicine_id: 'med-panadol' }],
  });
});

test('record payment: caps before any request, then the invoice, the outstanding and the tabs follow the method', async () => {
  rig.remote.reset();
  const { page } = await openHub(rig);
  await openTab(page, 'invoices');
  await (await menuItem(page, 'INV-0102', 'Record payment')).click();
  assert.equal(await page.inputValue('#wdPayAmount'), '150000', 'filled with the balance');
  const options = await page.evaluate(() => [...document.querySelectorAll('#wdPayInvoice option')].map((o) => o.textContent));
  assert.deepEqual(options, ['INV-0101 \u2014 Balance TZS 100,000', 'INV-0102 \u2014 Balance TZS 150,000',
    'Account balance \u2014 TZS 250,000 (not tied to one invoice)']);

  const refusals = [
    ['1a000000-0000-4000-8000-00000000000b', '150001', 'Amount exceeds outstanding balance of TZS 150,000'],
    ['1a000000-0000-4000-8000-00000000000b', '0', 'Enter a valid payment amount'],
    ['1a000000-0000-4000-8000-00000000000b', '', 'Enter a valid payment amount'],
    ['__account__', '250001', 'Amount exceeds current balance of TZS 250,000'],
  ];
  for (const [choice, amount, text] of refusals) {
    await choose(page, 'wdPayInvoice', choice);
    await page.fill('#wdPayAmount', amount);
    await page.click('#wdPaySubmit');
    await toast(page, text);
  }
  assert.equal(rig.remote.requestsTo('POST', `${W}/invoices/1a000000-0000-4000-8000-00000000000b/payment`).length, 0);
  // The account entry never offers credit.
  assert.ok(!(await page.evaluate(() => [...document.querySelectorAll('#wdPayMethod option')].some((o) => o.value === 'credit'))));

  // Exactly the balance, in cash: paid, off the Invoices tab, onto Payments; the outstanding drops.
  await choose(page, 'wdPayInvoice', '1a000000-0000-4000-8000-00000000000b');
  await page.fill('#wdPayAmount', '150000');
  await choose(page, 'wdPayMethod', 'Cash');
  await page.fill('#wdPayNote', '  slip 44 ');
  await page.click('#wdPaySubmit');
  await toast(page, 'Payment of TZS 150,000 recorded against INV-0102');
  assert.deepEqual(lastBody('POST', `${W}/invoices/1a000000-0000-4000-8000-00000000000b/payment`), { amount: 150000, method: 'Cash', notes: 'slip 44' });
  assert.ok(!(await rowTexts(page)).some((r) => r.startsWith('INV-0102')));
  assert.equal(await page.textContent('#figOutstanding'), 'TZS 730,000');

  // On credit: the invoice is settled, the customer still owes the same.
  await (await menuItem(page, 'INV-0101', 'Record payment')).click();
  await choose(page, 'wdPayMethod', 'credit');
  assert.equal(await page.textContent('#wdPayHint'), 'Kibo Clinic owes TZS 100,000 of a TZS 250,000 limit -- within range to extend credit.');
  await page.click('#wdPaySubmit');
  await toast(page, 'Payment of TZS 100,000 recorded against INV-0101');
  await page.click('[data-tab="customers"]');
  assert.match(await customerRow(page, 'Kibo'), /TZS 100,000 Active/);

  // Against the account: the Payments tab opens with the new row first.
  await (await menuItem(page, 'Mlimani Pharmacy', 'Record payment')).click();
  await choose(page, 'wdPayInvoice', '__account__');
  assert.equal(await page.inputValue('#wdPayAmount'), '30000');
  await page.fill('#wdPayAmount', '10000');
  await page.click('#wdPaySubmit');
  await toast(page, 'Payment of TZS 10,000 recorded against Mlimani Pharmacy\'s account balance');
  assert.deepEqual(lastBody('POST', `${W}/customers/${MLIMANI}/payments`), { amount: 10000, method: 'Bank Transfer', notes: null, auto_allocate: true });
  assert.equal(await page.getAttribute('.wh-tab.on', 'data-tab'), 'payments');
  // The double stamps payments with its own clock: a custom filter with no range applied shows every date.
  await page.click('#filterBtn');
  await page.click('#filterMenu [data-mode="custom"]');
  await page.mouse.click(5, 5);
  assert.match((await rowTexts(page))[0], /^PMT-\S+ .*Mlimani Pharmacy Account balance Bank Transfer TZS 10,000 Recorded by Amina Mushi/);
});

test('credit hint: suspended, no limit, over the limit, and owing exactly the limit', async () => {
  rig.remote.reset();
  const cases = [
    ['Tanga Dispensary', 'Tanga Dispensary\'s credit account is suspended.'],
    ['Mlimani Pharmacy', 'Mlimani Pharmacy has no credit account. Set a credit limit for them first, or record this payment by a real payment method.'],
    ['Pwani Traders', 'Pwani Traders owes TZS 600,000 of a TZS 600,000 limit -- within range to extend credit.'],
    ['Kibo Clinic', 'Kibo Clinic already owes TZS 250,000, over their TZS 200,000 limit. Take a real payment against the overage first.'],
  ];
  rig.remote.state.pos.wholesale_customers.find((c) => c.id === KIBO).credit_limit = 200000;
  const { page } = await openHub(rig);
  for (const [name, hint] of cases) {
    await (await menuItem(page, name, 'Record payment')).click();
    assert.equal(await page.isVisible('#wdPayHint'), false, 'only while the method is credit');
    await choose(page, 'wdPayMethod', 'credit');
    assert.equal(await page.textContent('#wdPayHint'), hint, name);
    await page.click('#wdPayDialog [data-dlg-close]');
  }
  await (await menuItem(page, 'Tanga Dispensary', 'Record payment')).click();
  assert.equal(await page.textContent('#wdPayInvoice option'), 'No outstanding invoices');
  assert.equal(await page.inputValue('#wdPayAmount'), '');
  await page.click('#wdPaySubmit');
  await toast(page, 'Select an invoice to apply this payment to');
});

test('an invoice settled on credit leaves the dialog\'s invoice list; its debt is paid against the account', async () => {
  rig.remote.reset();
  const { page } = await openHub(rig);
  await (await menuItem(page, 'Pwani Traders', 'Record payment')).click();
  await choose(page, 'wdPayMethod', 'credit');
  await page.click('#wdPaySubmit');
  assert.equal(await toast(page), 'Payment of TZS 600,000 recorded against INV-0107');
  assert.equal(await page.getAttribute('.wh-tab.on', 'data-tab'), 'invoices');
  await page.click('[data-tab="customers"]');
  assert.match(await customerRow(page, 'Pwani'), /TZS 600,000 Active/, 'credit leaves the outstanding as it was');
  await (await menuItem(page, 'Pwani Traders', 'Record payment')).click();
  assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('#wdPayInvoice option')].map((o) => o.textContent)),
    ['Account balance \u2014 TZS 600,000 (not tied to one invoice)']);
});

test('full payments of balances in cents settle their invoices, paid as filled or as the whole shillings shown', async () => {
  rig.remote.reset();
  // A percentage discount leaves cents: 7 x 333 less 5 % is 2,214.45.
  const cases = [
    ['INV-0451', 2214.45, null],
    ['INV-0452', 2214.45, '2214'],
    ['INV-0453', 2214.55, null],
    ['INV-0454', 2214.55, '2215'],
  ];
  const [first] = INVOICES;
  cases.forEach(([number, amount], i) => {
    const id = `1a000000-0000-4000-8000-00000000045${i}`;
    rig.remote.state.dashboard.invoices.push({ ...first, id, invoice_number: number, issued_at: '2026-03-09T21:20:00Z', amount,
      items: [{ ...first.items[0], id: id + '-l1', quantity: 7, unit_price: amount / 7 }], payments: [], returns: [] });
  });
  const { page } = await openHub(rig);
  await openTab(page, 'invoices');
  for (const [number, amount, typed] of cases) {
    await (await menuItem(page, number, 'Record payment')).click();
    assert.equal(await page.inputValue('#wdPayAmount'), String(amount), number + ': filled with the exact balance');
    if (typed !== null) await page.fill('#wdPayAmount', typed);
    await page.click('#wdPaySubmit');
    await toast(page, new RegExp(`^Payment of TZS [\\d,.]+ recorded against ${number}$`));
    const inv = rig.remote.state.dashboard.invoices.find((x) => x.invoice_number === number);
    assert.deepEqual([lastBody('POST', `${W}/invoices/${inv.id}/payment`).amount, inv.status], [amount, 'paid'], number);
    assert.ok(!(await rowTexts(page)).some((r) => r.startsWith(number)), number + ' leaves the Invoices tab');
  }
});

test('an account payment stays on the Payments tab when an invoice is created, and once the reload shows it allocated', async () => {
  rig.remote.reset();
  const { page } = await openHub(rig);
  await (await menuItem(page, 'Mlimani Pharmacy', 'Record payment')).click();
  await choose(page, 'wdPayInvoice', '__account__');
  await page.fill('#wdPayAmount', '10000');
  await page.click('#wdPaySubmit');
  await toast(page, 'Payment of TZS 10,000 recorded against Mlimani Pharmacy\'s account balance');
  // The double stamps payments with its own clock: a custom filter with no range applied shows every date.
  await page.click('#filterBtn');
  await page.click('#filterMenu [data-mode="custom"]');
  await page.mouse.click(5, 5);
  const steps = [
    ['an unrelated invoice is created', 'Account balance', async () => {
      await billPanadol(page, 'Kibo Clinic');
      await toast(page, /^INV-\d{4} created for Kibo Clinic$/);
    }],
    // The service allocated it to the oldest open invoice: that row stands for it from now on.
    ['the lists reload after a void', 'INV-0105', async () => {
      page.once('dialog', (d) => d.accept());
      await page.click('[data-tab="invoices"]');
      await (await menuItem(page, 'INV-0101', 'Delete invoice')).click();
      await toast(page, 'INV-0101 deleted');
    }],
  ];
  for (const [what, invoiceCell, act] of steps) {
    await act();
    await page.click('[data-tab="payments"]');
    const rows = (await rowTexts(page)).filter((r) => /Mlimani Pharmacy .*TZS 10,000/.test(r));
    assert.equal(rows.length, 1, what + ': ' + rows.join(' | '));
    assert.match(rows[0], new RegExp(`Mlimani Pharmacy ${invoiceCell} Bank Transfer TZS 10,000`), what);
  }
});

test('returns: a quantity past what is left, below 0 or not whole is refused naming the line, and nothing is sent', async () => {
  rig.remote.reset();
  const { page } = await openHub(rig);
  await openTab(page, 'invoices');
  await (await menuItem(page, 'INV-0102', 'Return items')).click();
  const line = await page.textContent('#wdRetLines tr[data-i] .ws-strong');
  await page.fill('#wdRetReason', 'Cartons crushed in transit');
  const cases = [
    ['-1', `Enter a whole number from 0 to 10 for ${line}`],
    ['15', `Only 10 of ${line} can still be returned`],
    ['2.5', `Enter a whole number from 0 to 10 for ${line}`],
  ];
  for (const [qty, text] of cases) {
    await page.fill('.wd-ret-qty', qty);
    await page.click('#wdRetSubmit');
    await toast(page, text);
  }
  assert.equal(rig.remote.requestsTo('POST', `${W}/invoices/1a000000-0000-4000-8000-00000000000b/returns`).length, 0);
  assert.equal(await page.isVisible('#wdRetDialog'), true);
});

test('returns: refusals before sending, the body, the reload, and the Returns section of the invoice', async () => {
  rig.remote.reset();
  const { page } = await openHub(rig);
  await openTab(page, 'invoices');
  assert.equal((await menuState(page, 'INV-0105'))['Return items'], false, 'stock not released yet');
  await (await menuItem(page, 'INV-0102', 'Return items')).click();
  assert.equal(await page.textContent('#wdRetSub'), 'INV-0102 \u00b7 Kibo Clinic');
  assert.match(await page.textContent('#wdRetLines'), /10 of 10 returnable/);
  await page.click('#wdRetSubmit');
  await toast(page, 'Enter a quantity to return on at least one line');
  await page.fill('.wd-ret-qty', '2');
  await page.fill('#wdRetReason', ' ab ');
  await page.click('#wdRetSubmit');
  await toast(page, 'Add a short reason for this return');
  assert.equal(rig.remote.requestsTo('POST', `${W}/invoices/1a000000-0000-4000-8000-00000000000b/returns`).length, 0);

  await page.fill('.wd-ret-batch', ' B-77 ');
  await choose(page, 'wdRetTag', 'damaged');
  await page.fill('#wdRetReason', 'Cartons crushed in transit');
  await page.click('#wdRetSubmit');
  await toast(page, 'Return recorded against INV-0102');
  assert.deepEqual(lastBody('POST', `${W}/invoices/1a000000-0000-4000-8000-00000000000b/returns`), {
    reason: 'Cartons crushed in transit', reason_tag: 'damaged',
    items: [{ invoice_item_id: '1a000000-0000-4000-8000-00000000000b-l1', quantity: 2, batch_number: 'B-77', expiry_date: null }],
  });
  await page.locator('#tabBody tr', { hasText: 'INV-0102' }).locator('td').first().click();
  assert.match(await page.textContent('#idReturnList'), /damaged.*\u2212TZS 40,000.*Cartons crushed in transit.*2\u00d7 \(batch B-77\)/s);
  await page.click('#idReturnBtn');
  assert.match(await page.textContent('#wdRetLines'), /8 of 10 returnable/, 'the reload brought the returned quantity');
  await page.click('#wdRetDialog [data-dlg-close]');
  // A line returned in full is not offered again.
  await page.click('[data-tab="payments"]');
  await (await menuItem(page, 'INV-0104', 'Return items')).click();
  assert.equal(await page.textContent('#wdRetLines'), 'Every item on this invoice has already been fully returned.');
});

test('the stand-alone proforma page: validity from the proforma date, the body, and the hub\'s Proforma tab after saving', async () => {
  rig.remote.reset();
  const { page } = await openHub(rig, { path: 'wholesale-proforma-new.html' });
  assert.equal(await page.inputValue('#validInput'), '2026-03-24');
  await page.click('#submitBtn');
  await toast(page, 'Select a customer first');
  assert.equal(await page.isVisible('#custError'), true);
  assert.equal(await page.textContent('#custError'), 'Select a customer before creating the proforma');
  // An empty validity date is filled from the proforma date when a customer is chosen.
  await page.fill('#validInput', '');
  await page.fill('#dateInput', '2026-03-12');
  await page.click('#custInput');
  await page.locator('#custResults .ws-result', { hasText: 'Kibo Clinic' }).click();
  assert.equal(await page.inputValue('#validInput'), '2026-03-26');
  await page.fill('#lines [data-f="name"]', 'Zinc tabs');
  await page.fill('#lines [data-f="qty"]', '2');
  await page.fill('#lines [data-f="price"]', '3000');
  assert.equal(await page.textContent('#pvTotal'), 'TZS 6,000');
  await page.click('#submitBtn');
  await page.waitForURL(/wholesale\.html/);
  await toast(page, /^PF-\d{4} saved as a draft for Kibo Clinic$/);
  assert.deepEqual(lastBody('POST', `${W}/proforma`), { customer_id: KIBO, valid_until: '2026-03-26',
    items: [{ medicine_name: 'Zinc tabs', quantity: 2, unit_price: 3000 }] });
  assert.equal(await page.getAttribute('.wh-tab.on', 'data-tab'), 'proforma');
});

// The stand-alone page reads the customers as it opens; the list may be opened before they come.
test('a customer list opened before the customers are read shows them once they come', async () => {
  rig.remote.reset();
  const { page } = await rig.open({ signedIn: { user: 'u-owner-1', pharmacyId: P } });
  await page.clock.setFixedTime(new Date(NOW));
  let release;
  let reach;
  const gate = new Promise((r) => { release = r; });
  const reached = new Promise((r) => { reach = r; });
  await page.route(/\/wholesale\/customers$/, async (route) => { reach(); await gate; return route.fallback(); });
  await page.goto(rig.url('wholesale-proforma-new.html'));
  await reached;
  await page.click('#custInput');
  assert.deepEqual(await page.$$eval('#custResults .ws-result', (b) => b.map((x) => x.textContent)), ['Add a new wholesale customer']);
  release();
  await page.locator('#custResults .ws-result', { hasText: 'Kibo Clinic' }).click();
  assert.equal(await page.inputValue('#custInput'), 'Kibo Clinic');
  assert.equal(await page.inputValue('#validInput'), '2026-03-24');
});
