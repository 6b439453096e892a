'use strict';
// The transfer page against the double: the figures and the list, the
// actions and hints of each side and status, creating, editing, returning,
// pricing received stock and the printed note.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');
const {
  PID, ALFA, BETA, MARKUP_NAME, line, transfer, mixedTransfers, transferFixture, setTransfers, openTransfers, holdRequests, letterheadRead,
  openRow, panelActions, listRows, chooseReceiver, pickItem, choose, typeQty, toast,
} = require('./transfer-page');

let rig;
before(async () => { rig = await startRig({ fixture: transferFixture() }); });
after(() => rig.close());

const writes = () => rig.remote.requests.filter((r) => r.method !== 'GET' && !r.path.startsWith('/auth'));
const batch = (id) => rig.remote.state.pos.batches.find((b) => b.id === id);

test('figures, rows, filters and search; other pharmacies\u2019 texts stay text', async () => {
  rig.remote.reset();
  const { page } = await openTransfers(rig);
  assert.deepEqual(await page.evaluate(() => ['figOut', 'figIn', 'figWait', 'figDone'].map((id) => document.getElementById(id).textContent)),
    ['7', '5', '4', '2'], 'awaiting: two incoming sent, two outgoing returned');
  const rows = await listRows(page);
  assert.equal(rows.length, 12);
  assert.deepEqual(rows[0].slice(2), ['Outgoing', 'Kariakoo Chemists', '2', '12', 'draft']);
  assert.deepEqual(rows[2].slice(2), ['Outgoing', MARKUP_NAME, '1', '4', 'sent']);
  assert.deepEqual(rows[5].slice(2), ['Incoming', 'Kariakoo Chemists', '1', '40', 'sent']);
  assert.equal(await page.locator('#injected').count(), 0, 'a pharmacy name holding markup is shown as text');

  await page.click('#tfTabs [data-tab="incoming"]');
  assert.deepEqual((await listRows(page)).map((r) => r[0]), ['TRF-0106', 'TRF-0107', 'TRF-0108', 'TRF-0109', 'TRF-0112']);
  await choose(page, '#statusFilter', 'sent');
  assert.deepEqual((await listRows(page)).map((r) => r[0]), ['TRF-0106', 'TRF-0107']);
  await page.click('#tfTabs [data-tab="outgoing"]');
  assert.deepEqual((await listRows(page)).map((r) => r[0]), ['TRF-0103']);
  await choose(page, '#statusFilter', 'accepted');
  assert.equal(await page.textContent('#tfBody h3'), 'No transfers match this filter');
  await choose(page, '#statusFilter', '');
  await page.click('#tfTabs [data-tab="all"]');

  // The folding search: number, the other pharmacy's name, any line's name.
  await page.click('#listSearchToggle');
  for (const [term, want] of [['trf-0110', ['TRF-0110']], ['bold', ['TRF-0103']], ['betamine', ['TRF-0101']], ['  KARIAKOO panadol ', ['TRF-0106', 'TRF-0107', 'TRF-0109', 'TRF-0112']]]) {
    await page.fill('#listSearchInput', term);
    assert.deepEqual((await listRows(page)).map((r) => r[0]), want, term);
  }
  await page.fill('#listSearchInput', '');
  await page.click('#figOut');
  assert.equal(await page.evaluate(() => document.getElementById('listSearch').classList.contains('open')), false, 'an empty search folds away');

  await openRow(page, 'TRF-0103');
  assert.deepEqual(await page.$$eval('#panelRoute .tf-kv', (kv) => kv.slice(0, 2).map((k) => k.querySelector('b').textContent)),
    ['This pharmacy', MARKUP_NAME]);
  assert.equal((await panelActions(page)).hint, `Waiting for ${MARKUP_NAME} to accept or return this delivery.`);
  assert.equal(await page.locator('#injected').count(), 0);
  assert.deepEqual(rig.pageErrors(page), []);

  setTransfers(rig, []);
  await page.reload();
  await page.evaluate(() => window.__transferReady);
  assert.equal(await page.textContent('#tfBody h3'), 'No transfers yet');
  rig.remote.fail('/pharmacies/ph-uhuru/transfer');
  await page.reload();
  await page.evaluate(() => window.__transferReady);
  assert.equal(await page.textContent('#tfBody'), 'Could not load transfers. Please refresh.');
  rig.remote.unfail();
});

test('actions and hints by side and status, the first rule that holds', async () => {
  rig.remote.reset();
  const { page } = await openTransfers(rig);
  const cases = [
    ['TRF-0101', ['Send', 'Cancel transfer', 'Delete', 'Edit', 'Print'], 'Still a draft \u2014 nothing has left your stock yet.'],
    ['TRF-0102', ['Send', 'Cancel transfer', 'Delete', 'Print'], 'Still a draft \u2014 nothing has left your stock yet.'],
    ['TRF-0104', ['Resend', 'Delete', 'Print'], 'Returned: Seal <b>broken</b>'],
    ['TRF-0105', ['Resend', 'Delete', 'Print'], 'Returned by the receiving pharmacy.'],
    ['TRF-0106', ['Print'], 'This shipment is linked to a wholesale invoice \u2014 receive it as a GRN under Stock \u2192 GRN, not here. It closes automatically once verified.'],
    ['TRF-0107', ['Accept into stock', 'Return', 'Print'], 'Accepting adds this stock to your inventory at the sender\u2019s cost.'],
    ['TRF-0108', ['Mark complete', 'Create GRN', 'Print'], 'In your stock \u2014 mark complete once you\u2019re done reconciling it.'],
    ['TRF-0109', ['Create GRN', 'Print'], 'Completed.'],
    ['TRF-0110', ['Print'], 'Completed.'],
    ['TRF-0111', ['Print'], 'Cancelled.'],
    ['TRF-0112', ['Mark complete', 'Print'], 'In your stock \u2014 mark complete once you\u2019re done reconciling it.'],
  ];
  for (const [number, buttons, hint] of cases) {
    await openRow(page, number);
    assert.deepEqual(await panelActions(page), { buttons, hint }, number);
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.getElementById('panel').classList.contains('open'));
  }
  // Only received stock offers a selling price, and only on a line with a catalogue link.
  await openRow(page, 'TRF-0108');
  assert.deepEqual(await page.$$eval('#panelItems tbody tr', (rows) => rows.map((r) => r.lastElementChild.textContent)),
    ['Set price', 'Set price', 'No catalog link']);
  await openRow(page, 'TRF-0101');
  assert.equal(await page.locator('#panelItems [data-price]').count(), 0);
});

test('send, accept, complete, cancel and delete move the transfer and the stock at the double', async () => {
  rig.remote.reset();
  const { page } = await openTransfers(rig);
  await openRow(page, 'TRF-0101');
  await page.click('#panelActions [data-act="send"]');
  assert.equal(await toast(page, 'Transfer sent'), 'Transfer sent');
  await page.waitForFunction(() => document.getElementById('panelHint').textContent.startsWith('Waiting for Kariakoo Chemists'));
  assert.equal(await page.textContent('#panelPill'), 'sent');
  assert.deepEqual([batch('inv-alpha-1').quantity, batch('inv-beta-1').quantity], [90, 3]);

  // Short stock: the service's refusal is shown and nothing moves.
  batch('inv-alpha-1').quantity = 0;
  await openRow(page, 'TRF-0104');
  await page.click('#panelActions [data-act="resend"]');
  // The send's toast may still be showing: wait for the refusal to take its place.
  await toast(page, /^Not enough stock of Alfa/);
  assert.equal(await page.textContent('#panelPill'), 'returned');
  batch('inv-alpha-1').quantity = 90;

  await openRow(page, 'TRF-0107');
  await page.click('#panelActions [data-act="accept"]');
  assert.equal(await toast(page, 'Accepted into your stock'), 'Accepted into your stock');
  await page.waitForFunction(() => document.getElementById('panelPill').textContent === 'accepted');
  const received = rig.remote.state.pos.batches.filter((b) => b.batch_number === 'B-inv-kk-1');
  assert.deepEqual(received.map((b) => [b.quantity, b.buying_price]), [[20, 35]], 'credited at the sender\u2019s cost under its batch number');
  await page.click('#panelActions [data-act="complete"]');
  assert.equal(await toast(page, 'Marked complete'), 'Marked complete');

  const asked = [];
  page.once('dialog', (d) => { asked.push(d.message()); d.dismiss(); });
  await openRow(page, 'TRF-0102');
  await page.click('#panelActions [data-act="cancel"]');
  assert.deepEqual(asked, ['Cancel this draft transfer?']);
  assert.equal(rig.remote.requestsTo('POST', '/transfer/t-oid/cancel').length, 0, 'dismissed: nothing sent');
  page.once('dialog', (d) => d.accept());
  await page.click('#panelActions [data-act="cancel"]');
  assert.equal(await toast(page, 'Transfer cancelled'), 'Transfer cancelled');

  page.once('dialog', (d) => { asked.push(d.message()); d.accept(); });
  await openRow(page, 'TRF-0105');
  await page.click('#panelActions [data-act="delete"]');
  assert.equal(await toast(page, 'Transfer deleted'), 'Transfer deleted');
  assert.equal(asked[1], 'Delete this transfer permanently?');
  assert.equal(await page.evaluate(() => document.getElementById('panel').classList.contains('open')), false);
  assert.equal((await listRows(page)).some((r) => r[0] === 'TRF-0105'), false);
  assert.deepEqual(await page.evaluate(() => ['figWait', 'figDone'].map((id) => document.getElementById(id).textContent)), ['2', '3']);

  assert.deepEqual(writes().map((w) => w.method + ' ' + w.path), ['POST /transfer/t-od/send', 'POST /transfer/t-or/resend',
    'POST /transfer/t-is/accept', 'POST /transfer/t-is/complete', 'POST /transfer/t-oid/cancel', 'DELETE /transfer/t-or2']);
  assert.deepEqual(rig.pageErrors(page), []);
});

// The catalogue's names of a transfer's lines come after the panel opens;
// a tap already on the way to one of its buttons is not lost to them.
test('a tap on an action as the lines\u2019 names come in still acts', async () => {
  rig.remote.reset();
  setTransfers(rig, [transfer('t-tap', 'TRF-0601', 'outgoing', 'draft', [line('inv-alpha-1', 'med-alpha', ALFA, 2, 250)])]);
  const { page } = await openTransfers(rig);
  const names = await holdRequests(page, /\/api\/v1\/medicines\/med-alpha$/);
  await openRow(page, 'TRF-0601');
  await names.reached;
  // Over the button once the panel has slid in, and pressed.
  await page.hover('#panelActions [data-act="send"]');
  await page.mouse.down();
  names.release();
  await page.waitForSelector('#panelItems .tf-item .med-strength');
  await page.mouse.up();
  assert.equal(await toast(page, 'Transfer sent'), 'Transfer sent');
  assert.equal(rig.remote.requestsTo('POST', '/transfer/t-tap/send').length, 1);
});

// The item picker may be opened before this pharmacy's stock is read.
test('an item list opened before the stock is read fills where it stands, with what was typed', async () => {
  rig.remote.reset();
  setTransfers(rig, []);
  const { page } = await rig.open({ signedIn: { user: 'u-owner-1', pharmacyId: PID } });
  const stock = await holdRequests(page, /\/api\/v1\/pharmacies\/ph-uhuru\/inventory$/);
  await page.goto(rig.url('transfer.html'));
  await page.evaluate(() => window.__transferReady);
  await stock.reached;
  await page.click('#newBtn');
  await page.click('#lineBody [data-pick="0"]');
  assert.equal(await page.textContent('#lineBody [data-items="0"]'), 'No in-stock items found');
  await page.fill('#lineBody [data-find="0"]', 'alfa');
  stock.release();
  await page.evaluate(() => window.__transferStock);
  assert.equal(await page.evaluate(() => document.querySelector('#lineBody [data-pop="0"]').classList.contains('open')), true, 'the list stays open');
  assert.equal(await page.inputValue('#lineBody [data-find="0"]'), 'alfa');
  assert.deepEqual(await page.$$eval('#lineBody [data-pop="0"] [data-batch]', (b) => b.map((x) => x.getAttribute('data-batch'))), ['inv-alpha-1', 'inv-alpha-2']);
  await page.click('#lineBody [data-pop="0"] [data-batch="inv-alpha-2"]');
  assert.match(await page.textContent('#lineBody tr[data-line="0"] .tf-avail'), /^20 available \u00b7 batch B-inv-alpha-2/);
});

test('return: the trimmed comment, or null when blank', async () => {
  rig.remote.reset();
  const alfa = (q) => line('inv-kk-1', 'med-kk-1', 'Kariakoo Panadol', q, 35);
  setTransfers(rig, [transfer('t-r1', 'TRF-0301', 'incoming', 'sent', [alfa(3)]), transfer('t-r2', 'TRF-0302', 'incoming', 'sent', [alfa(4)])]);
  const { page } = await openTransfers(rig);
  for (const [number, typed, sent] of [['TRF-0301', '  Seal broken on two boxes  ', 'Seal broken on two boxes'], ['TRF-0302', '   ', null]]) {
    await openRow(page, number);
    await page.click('#panelActions [data-act="return"]');
    assert.equal(await page.getAttribute('#returnComment', 'placeholder'), "What's wrong with this delivery? (optional)");
    await page.fill('#returnComment', typed);
    await page.click('#returnConfirm');
    assert.equal(await toast(page, 'Transfer returned to sender'), 'Transfer returned to sender');
    await page.waitForFunction(() => document.getElementById('panelPill').textContent === 'returned');
    const [req] = rig.remote.requests.filter((r) => r.method === 'POST' && r.path.endsWith('/return') && r.path.includes(number === 'TRF-0301' ? 't-r1' : 't-r2'));
    assert.deepEqual(req.body, { general_comment: sent, item_tags: [] }, number);
  }
  // The box's own Cancel sends nothing.
  setTransfers(rig, [transfer('t-r3', 'TRF-0303', 'incoming', 'sent', [alfa(1)])]);
  await page.reload();
  await page.evaluate(() => window.__transferReady);
  await openRow(page, 'TRF-0303');
  await page.click('#panelActions [data-act="return"]');
  await page.click('#returnDialog [data-close].stk-btn-ghost');
  assert.equal(rig.remote.requestsTo('POST', '/transfer/t-r3/return').length, 0);
});

test('create direct: pharmacy search, lines from own stock, the body sent and the draft opened', async () => {
  rig.remote.reset();
  setTransfers(rig, []);
  const { page } = await openTransfers(rig);
  await page.click('#newBtn');
  assert.deepEqual(await page.evaluate(() => ['formEyebrow', 'formHeading', 'formSubmit', 'formHint'].map((id) => document.getElementById(id).textContent)),
    ['New transfer', 'Send stock to another pharmacy', 'Create transfer', 'Created as a draft \u2014 nothing leaves your stock until you Send it.']);

  await page.click('#formSubmit');
  assert.equal(await toast(page, 'Choose a receiving pharmacy first'), 'Choose a receiving pharmacy first');

  // Opening asks with no text; this pharmacy is left out; typing asks again after the pause.
  await page.click('#pharmacyBtn');
  await page.waitForSelector('#pharmacyList [data-pharmacy]');
  const opened = rig.remote.requestsTo('GET', '/pharmacies');
  assert.deepEqual(opened.at(-1).query, { limit: '20' });
  assert.deepEqual(await page.$$eval('#pharmacyList [data-pharmacy]', (b) => b.map((x) => x.getAttribute('data-pharmacy'))),
    ['ph-kariakoo', 'ph-arusha', 'ph-markup']);
  assert.equal(await page.locator('#pharmacyList b').nth(2).textContent(), MARKUP_NAME);
  await page.fill('#pharmacySearch', 'zzz');
  await page.waitForSelector('#pharmacyList .tf-pop-note:text("No pharmacies found")');
  await page.fill('#pharmacySearch', ' arusha ');
  await page.waitForSelector('#pharmacyList [data-pharmacy="ph-arusha"]');
  assert.deepEqual(rig.remote.requestsTo('GET', '/pharmacies').at(-1).query, { q: 'arusha', limit: '20' });
  assert.equal(await page.textContent('#pharmacyList small'), 'Arusha, Arusha');
  await page.click('#pharmacyList [data-pharmacy="ph-arusha"]');
  assert.equal(await page.textContent('#pharmacyBtn span'), 'Arusha Family Pharmacy');

  await page.click('#formSubmit');
  assert.equal(await toast(page, 'Add at least one item'), 'Add at least one item');

  // Picking a batch of 5 for a line set to 12 lowers it to 5; 0 or nothing keeps 1.
  await typeQty(page, 0, '12');
  await pickItem(page, 0, 'inv-beta-1');
  assert.equal(await page.inputValue('#lineBody [data-qty="0"]'), '5');
  assert.match(await page.textContent('#lineBody tr[data-line="0"] .tf-avail'), /^5 available \u00b7 batch B-inv-beta-1 \u00b7 exp \d{1,2} \w{3} \d{4}$/);
  for (const keys of ['0', '']) {
    await typeQty(page, 0, keys);
    assert.equal(await page.inputValue('#lineBody [data-qty="0"]'), '1', JSON.stringify(keys));
  }
  await typeQty(page, 0, '4');

  // The batch on one line is not offered for another; the picker filters by label.
  await page.click('#addLine');
  await page.click('#lineBody [data-pick="1"]');
  const offered = await page.$$eval('#lineBody [data-pop="1"] [data-batch]', (b) => b.map((x) => x.getAttribute('data-batch')));
  assert.ok(!offered.includes('inv-beta-1') && !offered.includes('inv-gamma-1'), 'neither the taken batch nor one without stock');
  assert.ok(offered.includes('inv-alpha-1') && offered.includes('inv-alpha-2'));
  await page.fill('#lineBody [data-find="1"]', 'nothing like it');
  assert.equal(await page.textContent('#lineBody [data-items="1"]'), 'No matching in-stock item');
  await page.fill('#lineBody [data-find="1"]', 'alpha');
  await page.click('#lineBody [data-pop="1"] [data-batch="inv-alpha-1"]');
  await typeQty(page, 1, '30');
  await page.click('#addLine');

  await choose(page, '#fMethod', 'courier');
  await page.fill('#fDriver', '  Musa Ally ');
  await page.fill('#fNotes', '  Fragile  ');
  await page.click('#fDate');
  const picked = await page.getAttribute('.pk-cal button.pk-cal-day.today', 'data-date');
  await page.click('.pk-cal button.pk-cal-day.today');
  assert.equal(picked, await page.evaluate(() => { const d = new Date(); return [d.getFullYear(), String(d.getMonth() + 1).padStart(2, '0'), String(d.getDate()).padStart(2, '0')].join('-'); }),
    'the local calendar day picked');

  await page.click('#formSubmit');
  assert.equal(await toast(page, 'Transfer TRF-0201 created as a draft'), 'Transfer TRF-0201 created as a draft');
  const [post] = rig.remote.requestsTo('POST', '/pharmacies/ph-uhuru/transfer/direct');
  assert.deepEqual(post.body, {
    receiver_pharmacy_id: 'ph-arusha', items: [{ inventory_id: 'inv-beta-1', quantity: 4 }, { inventory_id: 'inv-alpha-1', quantity: 30 }],
    notes: 'Fragile', delivery_method: 'courier', driver_name: 'Musa Ally', vehicle_number: null, expected_delivery_date: picked,
  }, 'the blank line is left out');
  assert.ok(/^\d{4}-\d{2}-\d{2}$/.test(picked));
  const reads = rig.remote.requests.filter((r) => r.method === 'GET' && r.path === '/pharmacies/ph-uhuru/inventory' && r.at <= post.at);
  assert.ok(reads.length >= 2, 'the stock was read again before sending');
  await page.waitForFunction(() => document.getElementById('panelNo').textContent === 'TRF-0201');
  assert.deepEqual((await panelActions(page)).buttons, ['Send', 'Cancel transfer', 'Delete', 'Edit', 'Print']);
  assert.equal((await listRows(page))[0][0], 'TRF-0201');
  assert.equal(await page.textContent('#figOut'), '1');
  assert.deepEqual(rig.pageErrors(page), []);
});

test('the stock read again just before sending stops a line above it', async () => {
  rig.remote.reset();
  setTransfers(rig, []);
  const { page } = await openTransfers(rig);
  await page.click('#newBtn');
  await chooseReceiver(page, null, 'ph-kariakoo');
  await pickItem(page, 0, 'inv-alpha-1');
  await typeQty(page, 0, '90');
  batch('inv-alpha-1').quantity = 50; // sold at the counter meanwhile
  await page.click('#formSubmit');
  assert.equal(await toast(page, `"${ALFA}" now only has 50 in stock`), `"${ALFA}" now only has 50 in stock`);
  assert.equal(rig.remote.requestsTo('POST', '/pharmacies/ph-uhuru/transfer/direct').length, 0);
  assert.match(await page.textContent('#lineBody tr[data-line="0"] .tf-avail'), /^50 available \u00b7 batch B-inv-alpha-1 \u00b7 exp /);
  assert.ok(await page.evaluate(() => document.querySelector('#lineBody .tf-avail').classList.contains('over')));
  assert.equal(await page.textContent('#formSubmit'), 'Create transfer');

  // Typing waits for the pause, then reads the stock again.
  const before = rig.remote.requestsTo('GET', '/pharmacies/ph-uhuru/inventory').length;
  batch('inv-alpha-1').quantity = 95;
  await typeQty(page, 0, '60');
  await page.waitForFunction(() => !document.querySelector('#lineBody .tf-avail').classList.contains('over'));
  assert.ok(rig.remote.requestsTo('GET', '/pharmacies/ph-uhuru/inventory').length > before);
  assert.match(await page.textContent('#lineBody tr[data-line="0"] .tf-avail'), /^95 available/);
});

test('invoice mode: the transferable invoices, the chosen one\u2019s lines, created and sent', async () => {
  rig.remote.reset();
  setTransfers(rig, []);
  const customers = rig.remote.state.pos.wholesale_customers;
  customers.push({ id: 'whc-kk', pharmacy_id: PID, name: 'Kariakoo <b>Chemists</b>', phone: null, customer_type: 'pharmacy', outstanding: 0 });
  rig.remote.state.dashboard = undefined;
  const { wholesaleInvoices } = require('../remote/routes/wholesale');
  const invs = wholesaleInvoices({ state: rig.remote.state });
  invs.length = 0;
  invs.push({ id: 'wi-1', pharmacy_id: PID, invoice_number: 'INV-0501', customer_id: 'whc-kk', issued_at: '2026-12-01T10:00:00Z', amount: 90000,
    amount_paid: 0, status: 'unpaid', items: [{ id: 'wl-1', medicine_name: ALFA, quantity: 20, unit_price: 4500 }], payments: [], returns: [] },
  { id: 'wi-2', pharmacy_id: PID, invoice_number: 'INV-0502', customer_id: 'whc-kk', issued_at: '2026-12-02T10:00:00Z', amount: 100,
    amount_paid: 0, status: 'cancelled', items: [], payments: [], returns: [] });
  const { page } = await openTransfers(rig);
  await page.click('#newBtn');
  await page.click('#formMode [data-mode="invoice"]');
  assert.equal(await page.isVisible('#directSection'), false);
  await chooseReceiver(page, null, 'ph-kariakoo');
  await page.click('#formSubmit');
  assert.equal(await toast(page, 'Choose an invoice first'), 'Choose an invoice first');
  await page.click('#invoiceBtn');
  await page.waitForSelector('#invoiceList [data-invoice]');
  assert.deepEqual(await page.$$eval('#invoiceList [data-invoice] b', (b) => b.map((x) => x.textContent)), ['INV-0501 \u00b7 Kariakoo <b>Chemists</b>']);
  assert.match(await page.textContent('#invoiceList small'), /^1 Dec 2026 \u00b7 Unpaid \u00b7 TZS 90,000$/);
  await page.fill('#invoiceSearch', 'nope');
  assert.equal(await page.textContent('#invoiceList'), 'No open invoices to ship');
  await page.fill('#invoiceSearch', 'chemists');
  await page.click('#invoiceList [data-invoice="wi-1"]');
  assert.equal(await page.textContent('#invoiceBtn span'), 'INV-0501 \u2014 Kariakoo <b>Chemists</b>');
  assert.deepEqual(await page.$$eval('#invoiceChosen tbody td', (c) => c.map((x) => x.textContent)), [ALFA, '20']);
  await page.click('#formSubmit');
  assert.equal(await toast(page, 'Transfer TRF-0201 created and sent'), 'Transfer TRF-0201 created and sent');
  const [post] = rig.remote.requestsTo('POST', '/pharmacies/ph-uhuru/transfer/invoice');
  assert.deepEqual(post.body, { receiver_pharmacy_id: 'ph-kariakoo', notes: null, delivery_method: null, driver_name: null, vehicle_number: null,
    expected_delivery_date: null, wholesale_invoice_id: 'wi-1' });
  await page.waitForFunction(() => document.getElementById('panelNo').textContent === 'TRF-0201');
  assert.equal(await page.textContent('#panelPill'), 'sent');
});

test('edit of a draft: filled from the transfer, availability with the draft\u2019s own quantity, saved with PATCH', async () => {
  rig.remote.reset();
  setTransfers(rig, [transfer('t-ed', 'TRF-0401', 'outgoing', 'draft', [line('inv-alpha-2', 'med-alpha', ALFA, 15, 260), line('inv-beta-1', 'med-beta', BETA, 2, 100)],
    { delivery_method: 'pickup', driver_name: 'Asha', vehicle_number: 'T 1 AAA', notes: 'Old note', expected_delivery_date: '2027-01-15' })]);
  const { page } = await openTransfers(rig);
  await openRow(page, 'TRF-0401');
  await page.click('#panelActions [data-act="edit"]');
  assert.deepEqual(await page.evaluate(() => ['formEyebrow', 'formHeading', 'formSubmit'].map((id) => document.getElementById(id).textContent)),
    ['Edit transfer', 'TRF-0401', 'Save changes']);
  assert.equal(await page.isVisible('#formMode'), false);
  assert.equal(await page.textContent('#pharmacyBtn span'), 'Kariakoo Chemists');
  assert.deepEqual(await page.evaluate(() => ['fMethod', 'fDriver', 'fVehicle', 'fNotes'].map((id) => document.getElementById(id).value)),
    ['pickup', 'Asha', 'T 1 AAA', 'Old note']);
  // The batch's stock (20 and 5) and the draft's own quantity, until the first fresh reading.
  assert.deepEqual(await page.$$eval('#lineBody tr[data-line] td:first-child .tf-avail', (a) => a.map((x) => x.textContent.split(' ')[0])), ['35', '7']);
  await typeQty(page, 0, '18');
  await page.waitForFunction(() => document.querySelector('#lineBody tr[data-line="0"] .tf-avail').textContent.startsWith('20 available'));
  await page.fill('#fNotes', 'New note');
  await page.click('#formSubmit');
  assert.equal(await toast(page, 'Transfer TRF-0401 updated'), 'Transfer TRF-0401 updated');
  const [patch] = rig.remote.requestsTo('PATCH', '/transfer/t-ed');
  assert.deepEqual(patch.body, { receiver_pharmacy_id: 'ph-kariakoo', items: [{ inventory_id: 'inv-alpha-2', quantity: 18 }, { inventory_id: 'inv-beta-1', quantity: 2 }],
    notes: 'New note', delivery_method: 'pickup', driver_name: 'Asha', vehicle_number: 'T 1 AAA', expected_delivery_date: '2027-01-15' });
  await page.waitForFunction(() => document.getElementById('panelNo').textContent === 'TRF-0401');
  assert.deepEqual(await page.$$eval('#panelItems tbody tr', (rows) => rows.map((r) => r.cells[3].textContent)), ['18', '2']);
  assert.equal(await page.textContent('#panelNotes p'), 'New note');
});

test('set price: an existing retail pack changes size and price only; a medicine without one gets a new pack', async () => {
  rig.remote.reset();
  const { page } = await openTransfers(rig);
  await openRow(page, 'TRF-0108');
  await page.click('#panelItems [data-price="0"]');
  assert.equal(await page.textContent('#priceTitle'), `Selling price \u2014 ${ALFA}`);
  await page.waitForFunction(() => document.getElementById('pName').value === 'Strip');
  assert.deepEqual(await page.evaluate(() => ['pSize', 'pPrice'].map((id) => document.getElementById(id).value)), ['10', '3500']);
  await page.fill('#pPrice', '0');
  await page.click('#priceSave');
  assert.equal(await toast(page, 'Enter a retail price'), 'Enter a retail price');
  await page.fill('#pName', 'Box of ten');
  await page.fill('#pSize', '12');
  await page.fill('#pPrice', '4000');
  await page.click('#priceSave');
  assert.equal(await toast(page, 'Selling price saved'), 'Selling price saved');
  assert.deepEqual(rig.remote.requestsTo('PATCH', '/pharmacies/ph-uhuru/packages/pk-alpha-strip').map((r) => r.body), [{ pack_size: 12, retail_price: 4000 }]);

  await page.click('#panelItems [data-price="1"]');
  await page.waitForFunction(() => document.getElementById('priceDialog').classList.contains('open'));
  await page.waitForLoadState('networkidle');
  assert.deepEqual(await page.evaluate(() => ['pName', 'pSize', 'pPrice'].map((id) => document.getElementById(id).value)), ['', '1', '']);
  await page.fill('#pPrice', '1500');
  await page.click('#priceSave');
  assert.equal(await toast(page, 'Name this pack (e.g. Strip, Box, Bottle)'), 'Name this pack (e.g. Strip, Box, Bottle)');
  await page.fill('#pName', ' Pad ');
  await page.fill('#pSize', '');
  await page.click('#priceSave');
  assert.equal(await toast(page, 'Selling price saved'), 'Selling price saved');
  assert.deepEqual(rig.remote.requestsTo('POST', '/pharmacies/ph-uhuru/medicines/med-eps/packages').map((r) => r.body),
    [{ pack_name: 'Pad', pack_size: 1, retail_price: 1500, available_retail: true }]);
  assert.equal(await page.isVisible('#priceDialog'), false);
});

test('print: the transfer note model', async () => {
  rig.remote.reset();
  setTransfers(rig, [transfer('t-p', 'TRF-0501', 'incoming', 'sent', [line('inv-kk-1', 'med-kk-1', ALFA, 1200, 250), line('inv-kk-2', null, 'Loose gauze', 3, 10, { batch_number: null })],
    { delivery_method: 'own_vehicle', driver_name: 'Salma', notes: 'Keep cool', created_at: '2026-12-10T21:30:00Z' })]);
  const { page } = await openTransfers(rig);
  await letterheadRead(page, 'Uhuru Pharmacy');
  await page.evaluate(() => { window.PellorDoc.print = (doc) => { window.__printed = doc; }; });
  await openRow(page, 'TRF-0501');
  await page.click('#panelActions [data-act="print"]');
  const doc = await page.evaluate(() => window.__printed);
  const created = await page.evaluate(() => new Date('2026-12-10T21:30:00Z').toLocaleDateString('en-GB', { day: 'numeric', month: 'short', year: 'numeric' }));
  assert.deepEqual({ ...doc, columns: doc.columns.map((c) => c.label) }, {
    title: 'Transfer', subtitle: 'Stock transfer note \u2014 direct transfer', stamp: 'Sent', stampMuted: true,
    reference: [['Transfer No.', 'TRF-0501'], ['Created', created], ['Delivery method', 'own_vehicle']],
    from: { label: 'From', rows: [['Pharmacy', 'Kariakoo Chemists']] },
    to: { label: 'To', rows: [['Pharmacy', 'Uhuru Pharmacy'], ['Driver', 'Salma'], ['Vehicle', '\u2014']] },
    columns: ['Medicine', 'Batch', 'Qty', 'Unit cost', 'Total'],
    rows: [
      { medicine: { text: 'Alfa 500 mg', sub: 'Alphacetamol' }, batch: 'B-inv-kk-1', qty: '1,200', cost: 'TZS 250', total: 'TZS 300,000' },
      { medicine: { text: 'Loose gauze', sub: '' }, batch: '\u2014', qty: '3', cost: 'TZS 10', total: 'TZS 30' },
    ],
    notes: { label: 'Notes', lines: ['Keep cool'] }, totalsLabel: 'Shipment', totals: [['Line items', '2'], ['Total units', '1,203']],
    grandTotal: ['Total value', 'TZS 300,030'], thanks: 'Physical stock movement between Pellor pharmacies',
    signature: { name: 'Uhuru Pharmacy', role: 'Authorised signature' },
  });
  assert.equal(doc.columns.filter((c) => c.num).length, 3);
});

test('create GRN goes to the new note, pending with its batches locked', async () => {
  rig.remote.reset();
  const { page } = await openTransfers(rig);
  const visited = [];
  page.on('framenavigated', (f) => { if (f === page.mainFrame()) visited.push(f.url()); });
  await openRow(page, 'TRF-0108');
  await page.click('#panelActions [data-act="grn"]');
  await page.waitForURL(/grn-history\.html/);
  const note = rig.remote.state.grn.notes.find((n) => n.transfer_id === 't-ia');
  assert.ok(note && note.status === 'pending');
  assert.deepEqual(note.items.map((i) => [i.medicine_name, i.quantity_received, i.batch_number]),
    [[ALFA, 6, 'B-inv-kk-a'], ['Epsi \u2014 Epsilon gauze \u00b7 Gauze pad', 3, 'B-inv-kk-e'], ['Loose gauze', 1, 'B-inv-kk-x']]);
  assert.ok(visited.some((u) => u.endsWith('grn-history.html?open=' + encodeURIComponent(note.id))), visited.join(' '));
});
