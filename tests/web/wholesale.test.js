'use strict';
// The wholesale hub in a browser against the remote-service double: key
// figures and tab counts on Dar es Salaam's calendar, customer status,
// invoices created online and offline, drafts, voiding and printing.
process.env.TZ = 'Africa/Dar_es_Salaam';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');
const { wholesaleFixture, openHub, toast, menuItem, sendQueue, KIBO, TANGA } = require('./wholesale-page');
const { WAIT_BOUND_MS } = require('./support/waits');

let rig;
before(async () => { rig = await startRig({ fixture: wholesaleFixture() }); });
after(() => rig.close());

const figures = (page) => page.evaluate(() => Object.fromEntries(['figOutstanding', 'figOutstandingSub', 'figMonth', 'figMonthSub', 'figCustomers',
  'figCustomersSub', 'figOverdue', 'figOverdueSub'].map((id) => [id, document.getElementById(id).textContent]).concat([
  ['warn', document.getElementById('figOverdueWarn').hidden ? null : document.getElementById('figOverdueWarn').textContent.trim()]])));
const counts = (page) => page.evaluate(() => Object.fromEntries([...document.querySelectorAll('[data-count]')].map((e) => [e.dataset.count, Number(e.textContent)])));
const rowTexts = (page) => page.evaluate(() => [...document.querySelectorAll('#tabBody tbody tr')].map((r) => r.innerText.replace(/\s+/g, ' ').trim()));
// The drafts the page asked the service to create. A create the page stopped
// waiting for (its answer bound) is sent again from the queue under the same
// key and applied once: it counts once.
const draftCreates = () => new Set(rig.remote.requestsTo('POST', '/pharmacies/ph-uhuru/wholesale/invoice-drafts')
  .map((r) => r.headers['idempotency-key'] || r)).size;

async function setFilter(page, mode) {
  await page.click('#filterBtn');
  await page.click(`#filterMenu [data-mode="${mode}"]`);
}

test('figures, overdue and tab counts follow the local calendar just after midnight, and every filter', async () => {
  rig.remote.reset();
  const { page } = await openHub(rig);
  assert.deepEqual(await figures(page), {
    figOutstanding: 'TZS 280,000', figOutstandingSub: '3 invoices unpaid',
    figMonth: 'TZS 325,000', figMonthSub: '4 invoices issued',
    figCustomers: '2', figCustomersSub: '3 total on record',
    figOverdue: 'TZS 180,000', figOverdueSub: '2 invoices past due', warn: '2',
  });
  // Today is 10 March here: the invoice issued at 00:10 and the customer added at 00:15 count, the rest do not.
  assert.deepEqual(await counts(page), { customers: 1, invoices: 1, proforma: 0, payments: 0 });
  assert.equal((await rowTexts(page)).length, 3, 'the Customers tab lists everyone whatever the filter');

  await setFilter(page, 'week');
  assert.deepEqual(await counts(page), { customers: 2, invoices: 2, proforma: 0, payments: 3 });
  await setFilter(page, 'month');
  assert.deepEqual(await counts(page), { customers: 2, invoices: 3, proforma: 0, payments: 3 });

  await page.click('[data-tab="invoices"]');
  const rows = await rowTexts(page);
  assert.deepEqual(rows.map((r) => r.split(' ')[0]), ['INV-0101', 'INV-0102', 'INV-0105']);
  assert.match(rows[0], /10 Mar 2026 Net 14 TZS 100,000 TZS 100,000 Unpaid/, 'due today is not overdue');
  assert.match(rows[1], /09 Mar 2026 1d overdue TZS 200,000 TZS 150,000 Overdue/);

  await page.click('[data-tab="payments"]');
  const pays = await rowTexts(page);
  assert.deepEqual(pays.map((r) => r.split(' ')[0]), ['INV-0106', 'PMT-B0000000', 'PMT-B0000000']);
  assert.match(pays[0], /Settled TZS 25,000 Invoice settled in full/);
  assert.match(pays[1], /INV-0104 Bank Transfer TZS 40,000 Recorded by Pharmacy staff/);
  assert.match(pays[2], /INV-0102 Cash TZS 50,000 Recorded by Amina Mushi/);

  // A custom range from the two-month calendar.
  await setFilter(page, 'custom');
  await page.waitForSelector('.pk-range');
  assert.equal(await page.textContent('.pk-range-hint'), 'Pick a start date');
  assert.equal(await page.isDisabled('.pk-range-apply'), true);
  await page.click('.pk-range button[data-date="2026-03-05"]');
  assert.equal(await page.textContent('.pk-range-hint'), 'Pick an end date');
  await page.click('.pk-range button[data-date="2026-03-01"]');
  assert.equal(await page.textContent('.pk-range-hint'), '1 Mar \u2013 5 Mar', 'an end before the start swaps them');
  await page.click('.pk-range-apply');
  assert.equal(await page.textContent('#filterLabel'), '1 Mar \u2013 5 Mar');
  assert.deepEqual(await counts(page), { customers: 1, invoices: 1, proforma: 0, payments: 0 });
  await page.click('#filterBtn');
  await page.click('.pk-range-clear');
  assert.equal(await page.textContent('#filterLabel'), 'Today');
});

test('marking customers inactive and active, live and queued offline; the toast parameter is shown as text', async () => {
  rig.remote.reset();
  const markup = '<b>bold</b><img src=x>';
  const { page } = await openHub(rig, { path: 'wholesale.html?view=customers&toast=' + encodeURIComponent(markup) });
  assert.equal(await toast(page), markup);
  assert.equal(await page.locator('#toast b, #toast img').count(), 0);
  assert.equal(await page.evaluate(() => location.search), '?view=customers');

  await (await menuItem(page, 'Kibo Clinic', 'Mark inactive')).click();
  await toast(page, 'Kibo Clinic marked inactive');
  assert.equal(rig.remote.state.pos.wholesale_customers.find((c) => c.id === KIBO).is_suspended, true);
  assert.equal(await page.textContent('#figCustomers'), '1');
  assert.equal(await page.locator('#tabBody tr.ws-dim', { hasText: 'Kibo Clinic' }).count(), 1);

  await rig.remote.down();
  await (await menuItem(page, 'Tanga Dispensary', 'Mark active')).click();
  await toast(page, 'Tanga Dispensary marked active');
  const row = await page.locator('#tabBody tr', { hasText: 'Tanga Dispensary' }).innerText();
  assert.match(row, /Dispensary[\s\S]*Active/, 'a queued change keeps every other field');
  await rig.remote.up();
  await sendQueue(page, () => rig.remote.state.pos.wholesale_customers.find((c) => c.id === TANGA).is_suspended === false);
  const sent = rig.remote.requestsTo('POST', `/pharmacies/ph-uhuru/wholesale/customers/${TANGA}/suspend`);
  assert.equal(sent.at(-1).query.suspended, 'false');
});

async function pickItem(page, lineIndex, term, label) {
  await page.locator('#invLines .wh-item-btn').nth(lineIndex).click();
  await page.fill('.pis-menu input', term);
  await page.locator('.pis-row', { hasText: label }).first().click();
}

test('creating an invoice: lines merged, a shilling discount sent as a share, online and offline toasts', async () => {
  rig.remote.reset();
  const { context, page } = await openHub(rig);
  await page.click('#primaryBtn');
  assert.equal(await page.isDisabled('#invSubmitBtn'), true);
  await page.click('#invCustSearch');
  await page.locator('#invCustResults .ws-result', { hasText: 'Kibo Clinic' }).click();
  assert.equal(await page.textContent('#invDue'), 'MAR-24-26', 'due date follows Net 14');
  await pickItem(page, 0, 'pana', 'Panadol');
  await page.click('#invAddLine');
  await pickItem(page, 1, 'pana', 'Panadol');
  await page.locator('#invLines [data-f="qty"]').nth(1).fill('3');
  // A catalogue medicine the pharmacy does not stock, with its own price.
  await page.click('#invAddLine');
  await page.locator('#invLines .wh-item-btn').nth(2).click();
  await page.fill('.pis-menu input', 'coartem');
  await page.waitForSelector('.pis-group:has-text("Pellor catalog")');
  await page.locator('.pis-row', { hasText: 'Coartem' }).click();
  assert.equal(await page.locator('#invLines .wh-line').nth(2).locator('.ws-badge').textContent(), 'New');
  await page.locator('#invLines [data-f="price"]').nth(2).fill('2000');
  await page.click('#invDiscMode [data-mode="tzs"]');
  await page.fill('#invDiscount', '2000');
  // gross 4 x 4500 + 2000 = 20,000; 2,000 shillings is 10%.
  assert.equal(await page.textContent('#invDiscLine'), '10% off');
  assert.match(await page.textContent('#invPreview'), /Total due\s*TZS 18,000/);
  await page.click('#invSubmitBtn');
  const msg = await toast(page);
  assert.match(msg, /^INV-\d{4} created for Kibo Clinic$/);
  const body = rig.remote.requestsTo('POST', '/pharmacies/ph-uhuru/wholesale/invoices')[0].body;
  assert.equal(body.discount_percent, 10);
  assert.deepEqual(body.items.map((l) => [l.medicine_name, l.quantity, l.unit_price, l.medicine_id]), [
    ['Panadol 500 mg \u2014 Paracetamol \u00b7 tablet', 4, 4500, 'med-panadol'],
    ['Coartem 20/120 mg \u2014 Artemether and lumefantrine \u00b7 tablet', 1, 2000, 'cat-coartem'],
  ]);
  assert.equal(body.notes, undefined, 'notes travel with drafts only');

  await rig.remote.down();
  await page.click('#primaryBtn');
  await page.click('#invCustSearch');
  await page.locator('#invCustResults .ws-result', { hasText: 'Mlimani' }).click();
  await pickItem(page, 0, 'pana', 'Panadol');
  await page.click('#invSubmitBtn');
  await toast(page, 'Invoice for Mlimani Pharmacy saved offline \u2014 will get its invoice number and sync automatically once you\'re back online.');
  await page.click('[data-tab="invoices"]');
  assert.match((await rowTexts(page))[0], /^Pending sync .*Mlimani Pharmacy.*TZS 4,500 .*Unpaid/);
  await rig.remote.up();
  // Its queued invoice and draft would otherwise go out on the page's next poll, into a later test.
  await context.close();
});

// The catalogue answers 300 ms after the typing pauses, often while a finger
// is already on one of the stock rows listed at once. (On the proforma panel,
// which saves no drafts behind the test's back.)
test('a stock row pressed as the catalogue\u2019s answer comes in is the item picked', async () => {
  rig.remote.reset();
  const { context, page } = await openHub(rig);
  let release;
  let reach;
  const gate = new Promise((r) => { release = r; });
  const reached = new Promise((r) => { reach = r; });
  await page.route(/\/api\/v1\/medicines\?/, async (route) => { reach(); await gate; return route.fallback(); });
  await page.click('[data-tab="proforma"]');
  await page.click('#primaryBtn');
  await page.locator('#pfLines .wh-item-btn').click();
  await page.fill('.pis-menu input', 'ol');
  await reached;
  await page.hover('.pis-row:has-text("Panadol")');
  await page.mouse.down();
  release();
  await page.waitForSelector('.pis-group:has-text("Pellor catalog")');
  await page.mouse.up();
  assert.equal(await page.textContent('#pfLines .wh-item-name'), 'Panadol 500 mg \u2014 Paracetamol \u00b7 tablet');
  assert.equal(await page.locator('.pis-menu').count(), 0);
  await context.close();
});

test('drafts: autosaved after a pause, updated, deleted once emptied; saved, resumed and removed by the invoice', async () => {
  rig.remote.reset();
  const { page } = await openHub(rig);
  const drafts = () => rig.remote.state.wholesale.drafts;
  await page.click('#primaryBtn');
  await page.fill('#invNotes', 'Back gate');
  await page.waitForFunction(() => true);
  await waitFor(() => drafts().length === 1);
  assert.equal(drafts()[0].notes, 'Back gate');
  await page.click('#invCustSearch');
  await page.locator('#invCustResults .ws-result', { hasText: 'Kibo Clinic' }).click();
  await waitFor(() => drafts()[0].customer_id === KIBO);
  assert.equal(draftCreates(), 1, 'later saves patch the same draft');
  await page.click('#invCustClear');
  await page.fill('#invNotes', '');
  await waitFor(() => drafts().length === 0);

  await page.click('#invDraftBtn');
  await toast(page, 'Add a customer or an item first');
  await page.click('#invCustSearch');
  await page.locator('#invCustResults .ws-result', { hasText: 'Kibo Clinic' }).click();
  await pickItem(page, 0, 'pana', 'Panadol');
  await page.click('#invDraftBtn');
  await toast(page, 'Saved as draft \u2014 resume it anytime from Drafts');
  await page.waitForSelector('#draftsBtn:not([hidden])');
  assert.equal(await page.textContent('#draftsCount'), '1');

  // Opening the panel from a customer row leaves the saved draft alone.
  await (await menuItem(page, 'Mlimani Pharmacy', 'Create invoice')).click();
  await page.waitForTimeout(1500);
  assert.equal(drafts().length, 1);
  assert.equal(drafts()[0].customer_id, KIBO);
  await page.click('#invCancelBtn');

  await page.click('#draftsBtn');
  await page.waitForSelector('#draftsList .wh-draft-row');
  assert.match(await page.textContent('#draftsList'), /Kibo Clinic.*1 item · TZS 4,500 · updated/);
  await page.click('#draftsList [data-act="resume"]');
  await toast(page, 'Resumed your saved draft');
  assert.match(await page.textContent('#invCustChip'), /Kibo Clinic/);
  await page.click('#invSubmitBtn');
  await toast(page);
  await waitFor(() => drafts().length === 0);
  await page.waitForSelector('#draftsBtn[hidden]', { state: 'attached' });
});

// Holds the page's first draft create before it reaches the double until released; later requests pass.
async function holdFirstDraftCreate(page) {
  let release;
  let reached;
  const gate = new Promise((r) => { release = r; });
  const arrived = new Promise((r) => { reached = r; });
  let seen = 0;
  await page.route('**/wholesale/invoice-drafts', async (route) => {
    if (route.request().method() !== 'POST' || seen++ > 0) return route.fallback();
    reached();
    await gate;
    return route.fallback();
  });
  return { arrived, release };
}
// A timer set after an edit with the autosave's delay runs after that edit's autosave.
const autosaveRan = (page) => page.evaluate(() => new Promise((r) => setTimeout(r, 1200)));

test('drafts while the first save is still unanswered: one draft per form, and none left behind by its invoice', async () => {
  const cases = [
    ['more autosaves meanwhile', async (page) => {
      await page.fill('#invNotes', 'Back gate');
      await autosaveRan(page);
      await page.fill('#invNotes', 'Back gate, ring twice');
      await autosaveRan(page);
    }, { drafts: 1, notes: 'Back gate, ring twice' }],
    ['"Save as draft" meanwhile', async (page) => {
      await page.fill('#invNotes', 'Call first');
      await page.click('#invDraftBtn');
    }, { drafts: 1, notes: 'Call first', toast: 'Saved as draft \u2014 resume it anytime from Drafts' }],
    // The invoice is made while the draft's create is held: its toast is the one the act reads.
    ['"Create invoice" meanwhile', async (page) => {
      await page.click('#invSubmitBtn');
      return toast(page);
    }, { drafts: 0, toast: /^INV-\d{4} created for Kibo Clinic$/ }],
  ];
  for (const [name, act, want] of cases) {
    rig.remote.reset();
    const { context, page } = await openHub(rig);
    const drafts = () => rig.remote.state.wholesale.drafts;
    const held = await holdFirstDraftCreate(page);
    await page.click('#primaryBtn');
    await page.click('#invCustSearch');
    await page.locator('#invCustResults .ws-result', { hasText: 'Kibo Clinic' }).click();
    await pickItem(page, 0, 'pana', 'Panadol');
    await held.arrived;
    const read = await act(page);
    held.release();
    if (want.toast) {
      // A toast counts once, and the one the act read may be gone before a second look.
      const shown = read === undefined ? await toast(page) : read;
      if (typeof want.toast === 'string') assert.equal(shown, want.toast, name); else assert.match(shown, want.toast, name);
    }
    await waitFor(() => drafts().length === want.drafts && (!want.notes || drafts()[0].notes === want.notes), name);
    // Nothing more follows: a save still due would have run by now.
    await autosaveRan(page);
    assert.equal(drafts().length, want.drafts, name);
    assert.equal(draftCreates(), 1, name + ': one create, later saves patch it');
    if (want.drafts) assert.equal(drafts()[0].customer_id, KIBO, name);
    await context.close();
  }
});

test('drafts offline: the queued create goes before the update naming its placeholder, and later saves reach the real draft', async () => {
  rig.remote.reset();
  const { page } = await openHub(rig);
  const drafts = () => rig.remote.state.wholesale.drafts;
  const queued = () => page.evaluate(() => PellorQueue.list().then((l) => l.filter((r) => r.status !== 'synced')
    .map((r) => r.method + ' ' + r.path.replace(/local-whdraft-\d+/, 'local'))));
  const queuedCount = async (n) => {
    for (const end = Date.now() + WAIT_BOUND_MS; (await queued()).length !== n;) {
      if (Date.now() > end) throw new Error('the queue never held ' + n);
      await new Promise((r) => setTimeout(r, 100));
    }
  };
  await rig.remote.down();
  await page.click('#primaryBtn');
  await page.fill('#invNotes', 'Offline one');
  await queuedCount(1);
  await page.fill('#invNotes', 'Offline two');
  await queuedCount(2);
  assert.deepEqual(await queued(), ['POST /pharmacies/ph-uhuru/wholesale/invoice-drafts', 'PATCH /pharmacies/ph-uhuru/wholesale/invoice-drafts/local']);
  await rig.remote.up();
  await sendQueue(page, () => drafts().length === 1 && drafts()[0].notes === 'Offline two');
  await page.fill('#invNotes', 'Back online');
  await waitFor(() => drafts()[0].notes === 'Back online');
  assert.equal(drafts().length, 1);
});

test('voiding: confirmed, refused when something is paid, gone after the reload; receipts only for paid invoices', async () => {
  rig.remote.reset();
  const { page } = await openHub(rig);
  await setFilter(page, 'month');
  await page.click('[data-tab="invoices"]');
  assert.equal(await (await menuItem(page, 'INV-0102', 'Delete invoice')).isDisabled(), true, 'something is paid on it');
  await page.mouse.click(5, 5);
  assert.equal(await (await menuItem(page, 'INV-0102', 'Download receipt')).isDisabled(), true);
  await page.mouse.click(5, 5);
  let asked = null;
  page.once('dialog', (d) => { asked = d.message(); d.accept(); });
  await (await menuItem(page, 'INV-0101', 'Delete invoice')).click();
  await toast(page, 'INV-0101 deleted');
  assert.equal(asked, 'Delete INV-0101?\n\nThe invoice will be voided and TZS 100,000 credited back to Kibo Clinic\'s balance. This cannot be undone.');
  assert.equal(rig.remote.state.dashboard.invoices.find((i) => i.invoice_number === 'INV-0101').status, 'cancelled');
  assert.deepEqual((await rowTexts(page)).map((r) => r.split(' ')[0]), ['INV-0102', 'INV-0105']);
  assert.equal(await page.textContent('#figOutstanding'), 'TZS 180,000');

  await (await menuItem(page, 'INV-0105', 'View details')).click();
  assert.equal(await page.textContent('#idTitle'), 'INV-0105');
  assert.equal(await page.isHidden('#idReceiptBtn'), true);
});

test('printed invoice and receipt models', async () => {
  rig.remote.reset();
  const { page } = await openHub(rig);
  const got = await page.evaluate(() => {
    const WS = window.PellorWholesale;
    const inv = WS.wsAdaptInvoice({ id: 'x', invoice_number: 'INV-9', issued_at: '2026-03-01', due_at: '2026-03-31', amount: 900, amount_paid: 900,
      status: 'paid', items: [{ medicine_name: 'Panadol 500 mg \u2014 Paracetamol \u00b7 tablet', quantity: 2, unit_price: 500 }], payments: [] });
    const cust = WS.wsAdaptCustomer({ id: 'c', name: 'Kibo', credit_period_days: null });
    const doc = WS.wsInvoiceDocument(inv, cust, { name: 'Uhuru Pharmacy', paymentMethods: [] }, '2026-03-10');
    const rec = WS.wsReceiptPayload(inv, cust, null);
    return { stamp: [doc.stamp, doc.stampMuted], notes: doc.notes.lines, to: doc.to.rows, row: doc.rows[0], grand: doc.grandTotal,
      method: rec.method, discount: rec.discount, total: rec.total, items: rec.items, paid: rec.paidAmount };
  });
  assert.deepEqual(got.stamp, ['Paid', false]);
  assert.deepEqual(got.notes, ['Please quote invoice number INV-9 with your payment.', 'Payment terms: as agreed.']);
  assert.deepEqual(got.to, [['Name', 'Kibo'], ['Contact', '\u2014'], ['Phone', '\u2014'], ['Address', '\u2014']]);
  assert.deepEqual(got.row, { desc: { text: 'Panadol 500 mg', sub: 'Paracetamol' }, qty: '2', price: 'TZS 500', total: 'TZS 1,000' });
  assert.deepEqual(got.grand, ['Balance due', 'TZS 0']);
  assert.deepEqual([got.method, got.discount, got.total, got.paid], ['Settled in full', 100, 900, 900]);
  assert.deepEqual(got.items, [{ name: 'Panadol 500 mg', qty: 2, unitPrice: 500, total: 1000 }]);

  await page.click('[data-tab="invoices"]');
  await (await menuItem(page, 'INV-0101', 'View details')).click();
  await page.evaluate(() => { window.print = () => { window.__printed = document.querySelector('.doc-print-root').innerText; }; });
  await page.click('#idPrintBtn');
  await page.waitForFunction(() => window.__printed);
  const printed = await page.evaluate(() => window.__printed);
  assert.match(printed, /INV-0101/);
  assert.match(printed, /UNPAID/);
  assert.match(printed, /Payment terms: Net 14 days\./);
});

async function waitFor(fn, what = 'the condition', ms = WAIT_BOUND_MS) {
  const end = Date.now() + ms;
  while (!fn()) {
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 50));
  }
}
