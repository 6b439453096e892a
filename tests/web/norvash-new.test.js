'use strict';
// Asking for quotes and answering a request, in a browser against the
// double's demo marketplace: the paged catalogue, the cart and its draft,
// the pharmacies and their channels, Send in-app and over WhatsApp, reorder,
// and the answer page's quote and decline.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');
const { choose, holdLeave } = require('./grn-page');
const { norvashFixture, market, openPage, writes, toast, until, P } = require('./norvash-page');

const HOSTILE = '<img src=x onerror="window.__pwned=1">';
// Enough of the shared catalogue for three pages of 24.
const CATALOGUE = Array.from({ length: 30 }, (_, i) => ({ id: 'cat-x' + String(i).padStart(2, '0'), brand_name: 'Brandix ' + i, generic_name: 'Genericum ' + i,
  strength: (i + 1) * 10 + ' mg', dosage_form: 'tablet', company: { name: 'Maker ' + i }, images: [] }));

let rig;
before(async () => { rig = await startRig({ fixture: norvashFixture({ catalogue: CATALOGUE }) }); });
after(() => rig.close());

function seed(mutate) {
  rig.remote.reset();
  const n = market(rig);
  if (mutate) mutate(n, rig.remote.state);
  return n;
}
const DRAFT = 'pellor_norvash_draft_ph-uhuru';
const openNew = (opts = {}) => openPage(rig, opts.file || 'norvash-new.html', { noteOpens: true, ...opts });
const catalogueAsks = () => writes(rig, 'GET', '/medicines').map((r) => [r.query.q || '', r.query.offset, r.query.limit]);
const created = () => writes(rig, 'POST', P + '/norvash/requests');
const rowCount = (page) => page.$$eval('#medList .nn-med', (r) => r.length);

// Where a sent request or quote takes the page, 700 ms after its toast.
const HUB = /\/norvash\.html(\?|#|$)/;

async function addMedicine(page, term, pack, qty) {
  // The search's answer redraws the list; the same words searched again show the old rows
  // until then, so the tap waits for this search's own answer to be drawn.
  const mine = () => catalogueAsks().filter(([q, offset]) => q === term && offset === '0').length;
  const before = mine();
  await page.fill('#medSearch', term);
  await until(() => mine() > before);
  await page.waitForFunction((t) => window.__norvashCatalogueIdle === true && [...document.querySelectorAll('#medList .nn-med b')].length > 0
    && [...document.querySelectorAll('#medList .nn-med')].every((r) => r.textContent.toLowerCase().includes(t)), term.toLowerCase());
  await page.click('#medList .nn-med');
  await page.waitForSelector('#packDlg.open');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'packText', 'the pack field takes the focus');
  await page.fill('#packText', pack);
  if (qty !== undefined) await page.fill('#packQty', String(qty));
  await page.click('#packAdd');
}
async function toPharmacies(page) {
  await page.click('#cartBtn');
  await page.click('#toPharmacies');
  await page.waitForSelector('#phList .nn-ph');
}
const channel = (page, id, ch) => page.click(`#phList .nn-ph[data-id="${id}"] [data-ch="${ch}"]`);

test('the catalogue comes in pages of 24, one at a time, and a search starts again from the top', async () => {
  seed();
  rig.remote.requests.length = 0;
  const { page, context } = await openNew();
  await page.waitForFunction(() => document.querySelectorAll('#medList .nn-med').length === 24);
  const scrollDown = () => page.$eval('#medScroll', (s) => { s.scrollTop = s.scrollHeight; });
  await scrollDown();
  await page.waitForFunction(() => document.querySelectorAll('#medList .nn-med').length === 48);
  await scrollDown();
  await page.waitForFunction(() => document.querySelectorAll('#medList .nn-med').length === 49);
  await page.waitForFunction(() => window.__norvashCatalogueIdle === true);
  await scrollDown();
  await page.$eval('#medScroll', (s) => s.dispatchEvent(new Event('scroll')));
  assert.deepEqual(catalogueAsks(), [['', '0', '24'], ['', '24', '24'], ['', '48', '24']], 'nothing more after a short page');
  const first = await page.$$eval('#medList .nn-med', (r) => [r[0].querySelector('b').textContent, r[0].querySelector('small').textContent]);
  assert.deepEqual(first, ['Paracetamol', 'Panadol \u00b7 500 mg'], 'the generic name heads, the brand and strength below');

  await page.fill('#medSearch', '  genericum 1 ');
  await page.waitForFunction(() => document.querySelectorAll('#medList .nn-med').length === 11);
  assert.deepEqual(catalogueAsks().slice(-1), [['genericum 1', '0', '24']]);
  await page.fill('#medSearch', 'zzzz');
  await page.waitForSelector('#medList .nv-empty');
  assert.equal(await page.textContent('#medList .nv-empty'), 'No medicines found');
  await context.close();
});

test('while a catalogue load runs, scrolling asks for nothing more and a new search waits for it to end', async (t) => {
  seed();
  const { page, context } = await openNew();
  await page.waitForFunction(() => document.querySelectorAll('#medList .nn-med').length === 24);
  rig.remote.requests.length = 0;
  rig.remote.hang('GET /medicines');
  t.after(() => rig.remote.unhang());
  const scrollDown = () => page.$eval('#medScroll', (s) => { s.scrollTop = s.scrollHeight; s.dispatchEvent(new Event('scroll')); });
  await scrollDown();
  await until(() => catalogueAsks().length === 1);
  await page.$eval('#medScroll', (s) => { s.scrollTop = 0; });
  await scrollDown();
  await page.fill('#medSearch', 'amox');
  // Long enough for the search's pause to pass while the first load still hangs.
  await page.waitForTimeout(700);
  assert.deepEqual(catalogueAsks(), [['', '24', '24']], 'one load at a time');
  rig.remote.unhang();
  await until(() => catalogueAsks().length === 2);
  await page.waitForFunction(() => { const rows = [...document.querySelectorAll('#medList .nn-med')]; return rows.length > 0 && rows.length < 24 && rows.every((r) => /amox/i.test(r.textContent)); });
  assert.deepEqual(catalogueAsks(), [['', '24', '24'], ['amox', '0', '24']]);
  await context.close();
});

test('the cart: one line per medicine, its draft kept over a reload, cleared on request', async () => {
  seed();
  const { page, context } = await openNew();
  await addMedicine(page, 'amoxil', 'Box of 100', 3);
  assert.equal(await toast(page, 'Amoxil added to cart'), 'Amoxil added to cart');
  await addMedicine(page, 'amoxil', 'Strip of 10', 2);
  assert.equal(await toast(page, 'Amoxil quantity updated in cart'), 'Amoxil quantity updated in cart');
  await addMedicine(page, 'coartem', '', '');
  assert.equal(await page.textContent('#cartBadge'), '2');
  await page.click('#cartBtn');
  const lines = () => page.$$eval('#cartLines .nn-line', (rows) => rows.map((r) => [r.querySelector('b').textContent,
    r.querySelector('[data-f="pack"]').value, r.querySelector('[data-f="qty"]').value]));
  assert.deepEqual(await lines(), [['Amoxil', 'Box of 100', '5'], ['Coartem', '', '1']], 'the first pack text stays; an unreadable quantity counts 1');
  await page.fill('#cartNote', 'Before Friday');
  await page.reload();
  await page.waitForFunction(() => window.__norvashReady === true);
  assert.equal(await page.textContent('#cartBadge'), '2');
  await page.click('#cartBtn');
  assert.deepEqual(await lines(), [['Amoxil', 'Box of 100', '5'], ['Coartem', '', '1']]);
  assert.equal(await page.inputValue('#cartNote'), 'Before Friday');
  const draft = JSON.parse(await page.evaluate((k) => localStorage.getItem(k), DRAFT));
  assert.deepEqual(draft.items.map((l) => [l.medicine_id, l.medicine_name, l.pack_hint, l.quantity_requested]),
    [['med-amoxil', 'Amoxil', 'Box of 100', 5], ['med-coartem', 'Coartem', '', 1]]);

  page.on('dialog', (d) => { assert.equal(d.message(), 'Clear all items from your cart?'); d.accept(); });
  await page.click('#clearCart');
  assert.equal(await toast(page, 'Cart cleared'), 'Cart cleared');
  assert.equal(await page.textContent('#cartLines'), 'No items added yet');
  assert.equal(await page.isHidden('#cartBadge'), true);
  await page.click('#toPharmacies');
  assert.equal(await toast(page, 'Add at least one item before continuing'), 'Add at least one item before continuing');
  assert.equal(await page.isHidden('#stepPharmacies'), true);
  await context.close();
});

test('Send: one in-app request for the Direct pharmacies, its key kept over a failed retry, then the chat link; the draft goes', async () => {
  const n = seed();
  const { page, context } = await openNew();
  // Kept on this page after the send until the chat link it opened is read.
  const leave = await holdLeave(context, HUB);
  await addMedicine(page, 'amoxil', 'Box of 100', 2);
  await page.click('#cartBtn');
  await page.fill('#cartNote', '  Soon please  ');
  await page.click('#toPharmacies');
  await page.waitForSelector('#phList .nn-ph');
  assert.deepEqual(await page.$$eval('#phList .nn-ph b', (b) => b.map((x) => x.textContent)),
    ['Msasani Wholesale Chemists', 'Dodoma Pharma Depot', 'Mwanza MedSupply'], 'the nearby list first, nearest first');
  assert.equal(await page.getAttribute('#phList .nn-ph[data-id="ph-dodoma"] [data-ch="whatsapp"]', 'title'), 'No WhatsApp number on file');
  await page.click('#sendBtn');
  assert.equal(await toast(page, 'Pick at least one channel for at least one pharmacy before sending'),
    'Pick at least one channel for at least one pharmacy before sending');

  await channel(page, 'ph-msasani', 'direct');
  await channel(page, 'ph-dodoma', 'direct');
  await channel(page, 'ph-mwanza', 'whatsapp');
  const hint = '2 of 3 of your selected pharmacies appear to stock at least one of these items';
  await page.waitForFunction((t) => !document.getElementById('availHint').hidden && document.getElementById('availText').textContent === t, hint);
  const asked = writes(rig, 'POST', P + '/norvash/availability-summary').pop().body;
  assert.deepEqual(asked, { candidate_pharmacy_ids: ['ph-msasani', 'ph-dodoma', 'ph-mwanza'], medicine_ids: ['med-amoxil'] });

  rig.remote.fail('POST ' + P + '/norvash/requests', 503);
  await page.click('#sendBtn');
  await toast(page, 'Could not reach the server. Please try again.');
  await page.waitForFunction(() => !document.getElementById('sendBtn').disabled);
  await page.click('#sendBtn');
  await toast(page, 'Could not reach the server. Please try again.');
  await page.waitForFunction(() => !document.getElementById('sendBtn').disabled);
  await page.click('#cartBtn');
  await page.fill('#cartNote', 'Soon, please');
  await page.click('#cartClose');
  rig.remote.unfail();
  await page.click('#sendBtn');
  await toast(page, 'Quotation request sent');
  const keys = created().map((r) => r.headers['idempotency-key']);
  assert.equal(keys.length, 3);
  assert.match(keys[0], /^norvash-req-\d+-[a-z0-9]+$/);
  assert.equal(keys[1], keys[0], 'the same Send retried keeps its key');
  assert.notEqual(keys[2], keys[0], 'a changed note makes a new request');
  assert.deepEqual(created()[2].body, { recipient_pharmacy_ids: ['ph-msasani', 'ph-dodoma'],
    items: [{ medicine_id: 'med-amoxil', medicine_name: 'Amoxil', pack_hint: 'Box of 100', quantity_requested: 2 }], note: 'Soon, please' });
  assert.equal(n.requests.filter((r) => r.note === 'Soon, please').length, 1);

  const opened = await page.evaluate(() => window.__opened);
  assert.equal(opened.length, 1);
  const url = new URL(opened[0][0]);
  assert.equal(url.origin + url.pathname, 'https://wa.me/255713222333');
  assert.equal(url.searchParams.get('text'), 'Hello! This is Uhuru Pharmacy pharmacy \u2192 please give me the price of following items \u2192\n\n' +
    '1. AMOXIL (Amoxicillin) - Cipla - Box of 100 - Qty: 2\n\n#PellorNorvash');
  assert.deepEqual(opened[0].slice(1), ['_blank', 'noopener']);
  leave();
  await page.waitForURL(/norvash\.html$/);
  assert.equal(await page.evaluate((k) => localStorage.getItem(k), DRAFT), null, 'a sent cart is no draft');
  await context.close();
});

test('WhatsApp only: no in-app request, the draft still goes, and two targets open the queue, one chat per press', async () => {
  seed();
  const { page, context } = await openNew();
  await addMedicine(page, 'panadol', 'Box', 4);
  await toPharmacies(page);
  await channel(page, 'ph-msasani', 'whatsapp');
  await channel(page, 'ph-mwanza', 'whatsapp');
  await channel(page, 'ph-mwanza', 'direct');
  await channel(page, 'ph-mwanza', 'direct');
  await page.click('#sendBtn');
  await page.waitForSelector('#waDlg.open');
  assert.equal(created().length, 0);
  assert.equal(await page.evaluate((k) => localStorage.getItem(k), DRAFT), null);
  assert.deepEqual(await page.$$eval('#waList .nn-wa-row b', (b) => b.map((x) => x.textContent)), ['Msasani Wholesale Chemists', 'Mwanza MedSupply']);
  await page.click('#waList button[data-i="1"]');
  assert.equal(await page.textContent('#waList button[data-i="1"]'), 'Sent');
  assert.equal(await page.isDisabled('#waList button[data-i="1"]'), true);
  await page.click('#waList button[data-i="1"]', { force: true });
  await page.click('#waList button[data-i="0"]');
  const numbers = (await page.evaluate(() => window.__opened)).map((o) => new URL(o[0]).pathname);
  assert.deepEqual(numbers, ['/255713222333', '/255754123456']);
  await page.click('#waDone');
  await page.waitForURL(/norvash\.html$/);
  await context.close();
});

test('with the service\'s WhatsApp ready the message goes through it; reorder fills the cart and picks the old recipients', async () => {
  const n = seed((n) => { n.whatsapp_ready = true; });
  const old = n.requests.find((r) => r.sender_pharmacy_id === 'ph-uhuru' && r.recipient_ids.length === 3);
  const { page, context } = await openNew({ file: 'norvash-new.html?reorder=' + old.id });
  await page.waitForSelector('#stepPharmacies:not([hidden]) #phList .nn-ph');
  assert.equal(await page.textContent('#cartBadge'), '3');
  const pressed = await page.$$eval('#phList .nn-ph', (rows) => rows.map((r) => [r.getAttribute('data-id'),
    r.querySelector('[data-ch="direct"]').getAttribute('aria-pressed')]));
  assert.deepEqual(pressed, [['ph-msasani', 'true'], ['ph-dodoma', 'true'], ['ph-mwanza', 'true']]);

  // The filters narrow the list; "Direct send" narrows nothing.
  await page.click('#filterBtn');
  await choose(page, '#fDistance', 'Within 5 km');
  assert.deepEqual(await page.$$eval('#phList .nn-ph', (r) => r.map((x) => x.getAttribute('data-id'))), ['ph-msasani']);
  assert.equal(await page.getAttribute('#filterBtn', 'class'), 'pk-icon-btn nn-filter-btn on');
  await page.click('#clearFilters');
  await page.check('#fWhatsapp');
  assert.deepEqual(await page.$$eval('#phList .nn-ph', (r) => r.map((x) => x.getAttribute('data-id'))), ['ph-msasani', 'ph-mwanza']);
  await page.uncheck('#fWhatsapp');
  await page.check('#fDirect');
  assert.equal(await page.$$eval('#phList .nn-ph', (r) => r.length), 3);
  await page.click('#clearFilters');

  await channel(page, 'ph-msasani', 'direct');
  await channel(page, 'ph-dodoma', 'direct');
  await channel(page, 'ph-mwanza', 'direct');
  await channel(page, 'ph-mwanza', 'whatsapp');
  // Kept on this page after the send until what it opened is read.
  const leave = await holdLeave(context, HUB);
  await page.click('#sendBtn');
  await toast(page, 'Quotation request sent');
  assert.equal(created().length, 0);
  const wa = writes(rig, 'POST', P + '/norvash/whatsapp-send');
  assert.equal(wa.length, 1);
  assert.match(wa[0].headers['idempotency-key'], /^norvash-wa-ph-mwanza-\d+$/);
  assert.deepEqual(wa[0].body.to, '+255 713 222 333');
  assert.deepEqual(wa[0].body.items.map((i) => [i.medicine_name, i.pack_hint, i.quantity_requested]),
    [['Amoxil', 'Box of 100', 10], ['Panadol', 'Box of 100', 20], ['Augmentin', null, 5]]);
  assert.equal(n.whatsapp_sent.length, 1);
  assert.deepEqual(await page.evaluate(() => window.__opened), [], 'no chat window when the service sends');
  leave();
  await context.close();
});

test('the answer page: the request matched, edited lines posted as shown; Cancel on the decline prompt declines nothing', async () => {
  const n = seed((n, st) => {
    for (const row of st.norvash_inbox) if (row.sender && row.sender.name === 'Mwanza MedSupply') row.sender.name = HOSTILE;
    st.pharmacies.find((p) => p.id === 'ph-mwanza').name = HOSTILE;
  });
  const req = n.requests.find((r) => r.sender_pharmacy_id === 'ph-mwanza');
  const row = rig.remote.state.norvash_inbox.find((r) => r.request_id === req.id && r.pharmacy_id === 'ph-uhuru');
  const { page, context } = await openPage(rig, 'norvash-quote.html?request=' + req.id);
  await page.waitForSelector('#nqBody tr[data-i]');
  assert.equal(await page.textContent('#nqFrom b'), HOSTILE);
  assert.equal(await page.textContent('#nqFrom p'), 'Urgent for the weekend clinic');
  assert.equal(await page.textContent('#nqSubtitle'), '3 item(s) requested');
  await until(() => row.status === 'viewed');
  const table = await page.$$eval('#nqBody tr[data-i]', (rows) => rows.map((r) => [r.className, r.cells[2].textContent, r.cells[3].textContent, r.cells[8].textContent]));
  assert.deepEqual(table, [['available', 'Panadol 500 mg \u00b7 tabletParacetamol', 'Box of 100', 'TZS 38,000'],
    ['available', 'Amoxil 250 mg \u00b7 capsuleAmoxicillin', '\u2014', 'TZS 2,400'], ['not_registered', 'Seretide\u2014', 'Inhaler', 'TZS 0']]);
  assert.equal(await page.textContent('#nqSum'), 'TZS 40,400');
  const today3 = new Date(Date.now() + 3 * 86400000).toISOString().slice(0, 10);

  const line = (i, f) => `#nqBody tr[data-i="${i}"] [data-f="${f}"]`;
  await page.fill(line(0, 'disc'), '150');
  assert.equal(await page.textContent('#nqBody tr[data-i="0"] [data-total]'), 'TZS 0', 'a discount above 100 counts 100');
  await page.fill(line(0, 'disc'), '10');
  await page.fill(line(0, 'qty'), '2');
  assert.equal(await page.textContent('#nqSum'), 'TZS 70,800', 'totals follow each keystroke');
  await page.fill(line(1, 'price'), '');
  assert.equal(await page.textContent('#nqBody tr[data-i="1"] [data-total]'), 'TZS 0');
  await page.fill(line(2, 'qty'), '-4');
  await page.fill(line(2, 'pack'), 'Inhaler 120 doses');
  await page.fill('#nqNote', '  Two boxes now  ');
  // Kept on this page until its toast is read: the page goes back to the hub 700 ms after it.
  let leave = await holdLeave(context, HUB);
  await page.click('#sendBtn');
  assert.equal(await toast(page, 'Quote sent'), 'Quote sent');
  const body = writes(rig, 'POST', `${P}/norvash/requests/${req.id}/quote`)[0].body;
  assert.deepEqual(body.items.map((i) => [i.match_status, i.package_id, i.unit_price, i.discount_percent, i.pack_name, i.quantity_offered, i.expiry_date]), [
    ['available', 'med-panadol-pk2', 38000, 10, 'Box', 2, null],
    ['available', 'med-amoxil-pk0', null, 0, 'Capsule', 3, null],
    ['not_registered', null, null, 0, 'Inhaler 120 doses', 0, null]]);
  assert.deepEqual([body.note, body.valid_until], ['Two boxes now', today3]);
  assert.equal(body.items[0].request_item_id, req.items[0].id);
  leave();
  await page.waitForURL(/norvash\.html$/);
  assert.equal(row.status, 'quoted');

  const other = n.requests.find((r) => r.sender_pharmacy_id === 'ph-msasani');
  await page.goto(rig.url('norvash-quote.html?request=' + other.id));
  await page.waitForSelector('#nqBody tr[data-i]');
  const answers = [null, ''];
  page.on('dialog', (d) => { const a = answers.shift(); if (a === null) d.dismiss(); else d.accept(a); });
  await page.click('#declineBtn');
  assert.equal(writes(rig, 'POST', `${P}/norvash/requests/${other.id}/decline`).length, 0, 'Cancel declines nothing');
  assert.equal(await page.textContent('#declineBtn'), 'Decline request');
  // The decline goes back to the hub too: held until its toast is read, and gone there
  // before the next address is asked for, which that move would otherwise cut off.
  leave = await holdLeave(context, HUB);
  await page.click('#declineBtn');
  assert.equal(await toast(page, 'Request declined'), 'Request declined');
  assert.deepEqual(writes(rig, 'POST', `${P}/norvash/requests/${other.id}/decline`).map((r) => r.body), [{ reason: '' }]);
  leave();
  await page.waitForURL(/norvash\.html$/);

  await page.goto(rig.url('norvash-quote.html'));
  assert.equal(await toast(page, 'No request specified'), 'No request specified');
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  await context.close();
});
