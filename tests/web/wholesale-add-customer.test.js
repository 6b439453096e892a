'use strict';
// Adding wholesale customers against the remote-service double: the hub's
// panel (network import, manual entry, previous balance), the shared module
// as the credit page mounts it (duplicate phone, both writes queued), and
// the stand-alone pages that hand a new customer on to a new invoice.
process.env.TZ = 'Africa/Dar_es_Salaam';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startRig, DEV_ORIGIN } = require('./support/rig');
const { wholesaleFixture, openHub, toast, sendQueue } = require('./wholesale-page');

let rig;
before(async () => { rig = await startRig({ fixture: wholesaleFixture() }); });
after(() => rig.close());

const P = '/pharmacies/ph-uhuru/wholesale';
const created = () => rig.remote.requestsTo('POST', P + '/customers').map((r) => r.body);
const notesSent = () => rig.remote.requests.filter((r) => r.method === 'POST' && /\/notes$/.test(r.path)).map((r) => r.body.body);

test('network search: stale answers are dropped; importing a pharmacy sends its link, no contact and a blank limit as none', async () => {
  rig.remote.reset();
  const { page } = await openHub(rig);
  // The answer to "ka" is held back until after the answer to "kari" has been drawn.
  let releaseEarly;
  let earlyAsked;
  let earlyAnswered;
  const early = new Promise((r) => { releaseEarly = r; });
  const asked = new Promise((r) => { earlyAsked = r; });
  const answered = new Promise((r) => { earlyAnswered = r; });
  await page.route(/network-search\?/, async (route) => {
    const url = route.request().url();
    const q = new URL(url).searchParams.get('q');
    if (q === 'ka') earlyAsked();
    const response = await route.fetch({ url: rig.remote.origin + url.slice(DEV_ORIGIN.length) });
    if (q === 'ka') await early;
    await route.fulfill({ response });
    if (q === 'ka') earlyAnswered();
  });
  await page.click('#addCustomerBtn');
  assert.equal(await page.textContent('#acSubmitText'), 'Select a business or customer to import');
  await page.fill('#acNetSearch', 'ka');
  // "kari" is typed once the search for "ka" has gone out, after its pause.
  await asked;
  await page.fill('#acNetSearch', 'kari');
  await page.waitForSelector('#acNetworkResults .ws-netcard');
  releaseEarly();
  // The early answer (Kariakoo and Kasimu) arrives now and must not be drawn.
  await answered;
  await page.waitForTimeout(200);
  const cards = await page.locator('#acNetworkResults .ws-netcard').allInnerTexts();
  assert.equal(cards.length, 1);
  assert.match(cards[0], /Kariakoo Chemists\s*Pharmacy/);

  await page.locator('#acNetworkResults .ws-netcard').click();
  assert.equal(await page.textContent('#acSubmitText'), 'Import customer');
  assert.equal(await page.textContent('#acPvSub'), 'Pharmacy \u00b7 from the Pellor network');
  await page.click('#acSubmit');
  await toast(page, 'Kariakoo Chemists added to your wholesale customers');
  assert.deepEqual(created()[0], {
    name: 'Kariakoo Chemists', customer_type: 'pharmacy', contact_name: null, phone: '+255 700 000 011', email: null,
    address: 'Msimbazi Road 3, Dar es Salaam', credit_period_days: 30, credit_limit: null, buyer_pharmacy_id: 'ph-kariakoo',
  });
  assert.deepEqual(notesSent(), ['Linked from the Pellor network (real pharmacy account).']);
  assert.equal(await page.textContent('#figCustomersSub'), '4 total on record');

  await page.click('#addCustomerBtn');
  await page.fill('#acNetSearch', 'zzzz');
  await page.waitForSelector('#acNetworkResults .ws-prompt b:has-text("No matches on the Pellor network")');
  await rig.remote.fail(/network-search$/, 500, 'boom');
  await page.fill('#acNetSearch', 'zzzzz');
  await page.waitForSelector('#acNetworkResults .ws-prompt b:has-text("Could not search right now")');
});

test('manual entry on the hub: trimmed body, a typed 0 limit kept, the note after; a failed previous balance is told', async () => {
  rig.remote.reset();
  const { page } = await openHub(rig);
  await page.click('#addCustomerBtn');
  await page.click('#acTabManual');
  assert.equal(await page.textContent('#acSubmitText'), 'Add customer');
  assert.equal(await page.isDisabled('#acSubmit'), true);
  await page.fill('#acName', '  Uzima Clinic ');
  await page.fill('#acContact', 'Dr. Baraka');
  assert.match(await page.textContent('#acIdSub'), /building profile/);
  await page.fill('#acPhone', ' 0755123123 ');
  await page.fill('#acCreditLimit', '0');
  await page.fill('#acOpeningBalance', '45000');
  await page.fill('#acNotes', ' Pays on Fridays ');
  assert.equal(await page.textContent('#acPvOpeningBalance'), 'TZS 45,000');
  await rig.remote.fail(/opening-balance$/, 500, 'ledger down');
  await page.click('#acSubmit');
  await toast(page, 'Uzima Clinic added, but the previous balance couldn\'t be recorded \u2014 add it from their profile');
  assert.deepEqual(created()[0], {
    name: 'Uzima Clinic', contact_name: 'Dr. Baraka', phone: '0755123123', email: null, address: null, customer_type: 'pharmacy',
    credit_period_days: 30, credit_limit: 0,
  });
  assert.deepEqual(notesSent(), ['Pays on Fridays']);

  await rig.remote.unfail();
  await page.click('#addCustomerBtn');
  await page.click('#acTabManual');
  await page.fill('#acName', 'Jamii Dispensary');
  await page.fill('#acPhone', '0755999000');
  await page.fill('#acOpeningBalance', '12000');
  await page.click('#acSubmit');
  await toast(page, 'Jamii Dispensary added with a TZS 12,000 previous balance on the credit ledger');
  assert.equal(created()[1].credit_limit, null, 'a blank limit is no limit');
  const c = rig.remote.state.pos.wholesale_customers.find((x) => x.name === 'Jamii Dispensary');
  assert.equal(c.outstanding, 12000);
});

// The shared module as the credit page mounts it: the hub's markup gains the
// warning line, and the panel is mounted afresh on a copy of it.
async function mountModule(page) {
  await page.evaluate(() => {
    const old = document.getElementById('addCustBackdrop');
    const copy = old.cloneNode(true);
    old.replaceWith(copy);
    const warn = document.createElement('div');
    warn.id = 'acPhoneWarning';
    warn.hidden = true;
    document.getElementById('acPhone').after(warn);
    window.__created = [];
    window.__errors = [];
    window.__panel = mountAddCustomerPanel({
      onCreated: (c, ob) => window.__created.push([c, ob]),
      onError: (e) => window.__errors.push(e.message),
    });
  });
}

test('the shared module: a duplicate phone blocks the form, a failed lookup never does; offline both writes queue in order', async () => {
  rig.remote.reset();
  const { page } = await openHub(rig);
  await mountModule(page);
  await page.evaluate(() => window.__panel.open());
  await page.click('#acTabManual');
  await page.fill('#acName', 'Second Kibo');
  await page.fill('#acPhone', '+255 754 000 001');
  await page.waitForSelector('#acPhoneWarning:not([hidden])');
  assert.equal(await page.textContent('#acPhoneWarning'),
    'Kibo Clinic already has a credit account with this phone number \u2014 search for them instead of creating a new one.');
  assert.equal(await page.isDisabled('#acSubmit'), true);
  assert.equal(await page.locator('#ac-chk-phone.done').count(), 0);

  await rig.remote.fail(/customers\/lookup$/, 500, 'lookup down');
  // The form is judged once the failed lookup has been handled, not before it was even asked.
  const lookupFailed = page.waitForEvent('console', (m) => m.text().startsWith('add customer: phone lookup'));
  await page.fill('#acPhone', '0754000009');
  await lookupFailed;
  await page.waitForSelector('#acPhoneWarning[hidden]', { state: 'attached' });
  await page.waitForFunction(() => !document.getElementById('acSubmit').disabled);
  await rig.remote.unfail();

  await rig.remote.down();
  await page.fill('#acOpeningBalance', '8000');
  await page.click('#acSubmit');
  await page.waitForFunction(() => window.__created.length === 1);
  const [c, ob] = await page.evaluate(() => window.__created[0]);
  assert.match(c.id, /^local-/);
  assert.equal(c.name, 'Second Kibo');
  assert.deepEqual(ob, { amount: 8000, failed: false });
  assert.equal(await page.isHidden('#addCustBackdrop'), true);
  const queued = await page.evaluate(async () => (await PellorQueue.list()).map((w) => [w.entityKind, w.path.replace(/^.*\/wholesale/, ''), w.groupSeq]));
  assert.deepEqual(queued.map((q) => q[0]), ['wholesale_customer', 'wholesale_customer_opening_balance']);
  assert.equal(queued[1][2], queued[0][2] + 1, 'the balance waits behind the customer');
  await rig.remote.up();
  await sendQueue(page, () => rig.remote.requests.some((r) => /opening-balance$/.test(r.path) && r.status === undefined) ||
    rig.remote.state.pos.wholesale_customers.some((x) => x.name === 'Second Kibo' && x.outstanding === 8000));
  const real = rig.remote.state.pos.wholesale_customers.find((x) => x.name === 'Second Kibo');
  assert.equal(real.outstanding, 8000);
});

test('stand-alone pages: a customer added for an invoice lands on the invoice page chosen; the invoice goes back to the hub', async () => {
  rig.remote.reset();
  const { page } = await openHub(rig, { path: 'wholesale-customer-new.html?return=invoice' });
  assert.equal(await page.textContent('#pageSub'), 'Add the customer to continue creating your invoice');
  assert.equal(await page.isDisabled('#submitBtn'), true);
  await page.click('#tabSearch');
  assert.equal(await page.locator('#previewResults .ws-netcard').count(), 5);
  await page.locator('#previewResults .ws-netcard').first().click();
  await page.click('#tabManual');
  await page.fill('#fName', 'Neema Health Centre');
  await page.fill('#fPhone', '0712000111');
  await page.fill('#fNotes', 'Met at the trade fair');
  await page.click('#submitBtn');
  await page.waitForURL(/wholesale-invoice-new\.html\?customer=/);
  await toast(page, 'Neema Health Centre added \u2014 pick up your invoice below');
  await page.waitForFunction(() => document.getElementById('custInput').value === 'Neema Health Centre');
  assert.deepEqual(created(), [{ name: 'Neema Health Centre', contact_name: null, phone: '0712000111', email: null, address: null,
    customer_type: 'pharmacy', credit_period_days: 30, credit_limit: null }], 'the preview list created nobody');
  assert.deepEqual(notesSent(), ['Met at the trade fair']);

  await page.click('#submitBtn');
  await toast(page, 'Add at least one valid line item');
  await page.fill('#lines [data-f="name"]', 'Gauze rolls');
  await page.fill('#lines [data-f="qty"]', '4');
  await page.fill('#lines [data-f="price"]', '1500');
  assert.equal(await page.textContent('#grandTotal'), 'TZS 6,000');
  await page.click('#submitBtn');
  await page.waitForURL(/wholesale\.html\?view=invoices/);
  const msg = await toast(page);
  assert.match(msg, /^INV-\d{4} created for Neema Health Centre$/);
  const inv = rig.remote.requestsTo('POST', P + '/invoices')[0].body;
  assert.deepEqual(inv.items, [{ medicine_name: 'Gauze rolls', quantity: 4, unit_price: 1500 }]);
  assert.equal(await page.evaluate(() => location.search), '?view=invoices');

  // Offline the stand-alone page says so, as the hub does.
  await page.goto(rig.url('wholesale-invoice-new.html?customer=0a1b2c3d-0000-4000-8000-000000000001'));
  await page.waitForFunction(() => document.getElementById('custInput').value === 'Kibo Clinic');
  await page.click('#submitBtn');
  await page.fill('#lines [data-f="name"]', 'Gloves');
  await page.fill('#lines [data-f="price"]', '900');
  await rig.remote.down();
  await page.click('#submitBtn');
  await page.waitForURL(/wholesale\.html\?view=invoices/);
  await rig.remote.up();
  await toast(page, 'Invoice for Kibo Clinic saved offline \u2014 will get its invoice number and sync automatically once you\'re back online.');
});
