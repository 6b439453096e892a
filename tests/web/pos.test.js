'use strict';
// The counter in a browser against the remote-service double: finding
// products, the cart's arithmetic, payment checks, live and queued sales,
// retail credit and the calculator.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { startRig } = require('./support/rig');
const { WAIT_BOUND_MS } = require('./support/waits');
const { posFixture, openPos, search, addItem, lineDiscount, totals, toast, toPayment } = require('./pos-page');

let rig;
before(async () => { rig = await startRig({ fixture: posFixture() }); });
after(() => rig.close());

function fresh() { rig.remote.reset(); }

async function emptyCart(page) {
  while (await page.locator('#cartList .pos-remove').count()) await page.locator('#cartList .pos-remove').first().click();
  await page.fill('#cartDiscount', '');
}

// Send passes until the double shows the outcome (an enqueue has usually
// started one already; a pass that is running answers at once).
async function sendQueue(page, done) {
  const end = Date.now() + WAIT_BOUND_MS;
  while (!done()) {
    if (Date.now() > end) throw new Error('the queue did not send');
    await page.evaluate(() => PellorQueue.flush());
    await new Promise((r) => setTimeout(r, 100));
  }
}

test('stock states: out of stock wins over a missing price, the low class runs from 1 to 15, unsellable rows do nothing', async () => {
  fresh();
  const { page, context } = await openPos(rig);
  const rows = await page.evaluate(() => [...document.querySelectorAll('#posProducts .pos-row')].map((r) => ({
    name: r.querySelector('.pos-name').textContent,
    stock: r.querySelector('.pos-stock').textContent,
    cls: r.querySelector('.pos-stock').className.replace('pos-stock', '').trim(),
    price: r.querySelector('.pos-price').textContent,
    off: r.classList.contains('pos-off'),
  })));
  const by = Object.fromEntries(rows.map((r) => [r.name, r]));
  assert.deepEqual(by.Nopricea, { name: 'Nopricea', stock: 'No retail price set', cls: '', price: '—', off: true });
  assert.deepEqual(by.Emptyx, { name: 'Emptyx', stock: 'Out of stock', cls: 'out', price: 'TZS 700', off: true });
  assert.deepEqual([by.Betadol.stock, by.Betadol.cls], ['12 in stock', 'low']);
  assert.deepEqual([by.Onelast.stock, by.Onelast.cls], ['1 in stock', 'low']);
  assert.deepEqual([by.Sixteena.stock, by.Sixteena.cls], ['16 in stock', '']);
  // Browse rows sum every batch of the medicine.
  assert.equal(by.Twinbatch.stock, '23 in stock');

  await page.locator('#posProducts .pos-row', { hasText: 'Emptyx' }).click();
  await page.locator('#posProducts .pos-row', { hasText: 'Nopricea' }).click();
  await page.waitForTimeout(300);
  assert.equal(await page.locator('#qtyDialog.open').count(), 0);
  assert.equal(rig.remote.requests.filter((r) => r.path.endsWith('/pos/lookup/search')).length, 0);

  // Pills: only categories the summary carries, in their fixed order.
  assert.deepEqual(await page.locator('#posPills .pos-pill').allTextContents(), ['All', 'Medicine', 'Vitamins']);
  await page.fill('#posSearch', 'beta');
  await page.click('#posPills [data-cat="vitamins_supplements"]');
  assert.equal(await page.inputValue('#posSearch'), '');
  assert.deepEqual(await page.locator('#posProducts .pos-name').allTextContents(), ['Gammazole']);
  assert.deepEqual(rig.pageErrors(page), []);
  await context.close();
});

test('the cart arithmetic, line and cart discounts, as a table of carts', async () => {
  const cases = [
    { what: '10 % line discount on 2 x 1,000 and a 5 % cart discount',
      lines: [['Alphacet', 2, 10]], cart: 5,
      want: { subtotal: 'TZS 1,800', discount: 'TZS 290', total: 'TZS 1,710', lines: [['Alphacet', 'TZS 1,800', '-10%']] } },
    { what: 'no discounts: no Discount row',
      lines: [['Betadol', 3], ['Alphacet', 1]], cart: null,
      want: { subtotal: 'TZS 2,500', discount: null, total: 'TZS 2,500', lines: [['Betadol', 'TZS 1,500', null], ['Alphacet', 'TZS 1,000', null]] } },
    { what: 'a line discount of 150 is 100, a cart discount of 150 is 100',
      lines: [['Alphacet', 1, 150], ['Betadol', 2]], cart: 150,
      want: { subtotal: 'TZS 1,000', discount: 'TZS 2,000', total: 'TZS 0', lines: [['Alphacet', 'TZS 0', '-100%'], ['Betadol', 'TZS 1,000', null]] } },
    { what: 'an empty or negative line discount is none; fractions are shown rounded',
      lines: [['Gammazole', 3, -5], ['Betadol', 1, '']], cart: 12.5,
      want: { subtotal: 'TZS 1,499', discount: 'TZS 187', total: 'TZS 1,312', lines: [['Gammazole', 'TZS 999', null], ['Betadol', 'TZS 500', null]] } },
  ];
  fresh();
  const { page, context } = await openPos(rig);
  for (const c of cases) {
    await emptyCart(page);
    for (const [name, qty, disc] of c.lines) {
      await addItem(page, name, qty);
      if (disc !== undefined) await lineDiscount(page, name, disc);
    }
    if (c.cart !== null) await page.fill('#cartDiscount', String(c.cart));
    const t = await totals(page);
    assert.deepEqual({ subtotal: t.subtotal, discount: t.discount, total: t.total, lines: t.lines.map((l) => [l.name, l.total, l.badge]) },
      c.want, c.what);
  }
  await context.close();
});

test('one batch added twice is one line capped at its quantity; the field takes 1 for nonsense and the stock for too much', async () => {
  fresh();
  const { page, context } = await openPos(rig);
  await addItem(page, 'Betadol', 8);
  await addItem(page, 'Betadol', 9);
  let t = await totals(page);
  assert.deepEqual(t.lines.map((l) => [l.name, l.qty]), [['Betadol', 12]]);
  assert.equal(await page.locator('#cartList [data-act="plus"]').isDisabled(), true);
  assert.equal(t.count, '12 items');

  for (const [typed, want] of [['0', 1], ['-3', 1], ['abc', 1], ['999', 16]]) {
    await emptyCart(page);
    await page.locator('#posProducts .pos-row', { hasText: 'Sixteena' }).click();
    await page.waitForSelector('#qtyDialog.open');
    await page.evaluate((v) => { document.getElementById('qtyInput').value = v; }, typed);
    await page.click('#qtyAdd');
    await page.waitForSelector('#cartList .pos-line');
    t = await totals(page);
    assert.equal(t.lines[0].qty, want, `typed ${typed}`);
  }
  // "−" at 1 removes the line.
  await emptyCart(page);
  await addItem(page, 'Onelast', 1);
  await page.click('#cartList [data-act="minus"]');
  assert.equal(await page.locator('#cartList').textContent(), 'No items added yet');
  assert.equal(await page.isDisabled('#processBtn'), true);
  await context.close();
});

test('the thrown copy writes the cart exactly once, and the landed row is marked', async () => {
  fresh();
  const { page, context } = await openPos(rig, { motion: true });
  await page.locator('#posProducts .pos-row', { hasText: 'Alphacet' }).click();
  await page.waitForSelector('#qtyDialog.open');
  await page.fill('#qtyInput', '2');
  // The flight lasts about a second, the watchdog a little more: what shows
  // while it flies is read in the call that adds, or a busy machine reads it after the landing.
  const flying = await page.evaluate(() => {
    document.getElementById('qtyAdd').click();
    return { open: document.querySelectorAll('#qtyDialog.open').length, copies: document.querySelectorAll('.pos-fly').length,
      lines: document.querySelectorAll('#cartList .pos-line').length };
  });
  assert.equal(flying.open, 0, 'the dialog is hidden at once');
  assert.equal(flying.copies, 1);
  assert.equal(flying.lines, 0, 'the cart waits for the landing');
  await page.waitForSelector('#cartList .pos-line.landed');
  await page.waitForTimeout(1400); // past the watchdog
  const t = await totals(page);
  assert.deepEqual(t.lines.map((l) => [l.name, l.qty]), [['Alphacet', 2]]);
  assert.equal(await page.locator('.pos-fly').count(), 0);
  await context.close();
});

test('cash below the total is refused with its text and nothing is sent', async () => {
  fresh();
  const { page, context } = await openPos(rig);
  await addItem(page, 'Alphacet', 2);
  await toPayment(page, 'cash');
  await page.click('#chargeBtn');
  assert.equal(await toast(page, 'Cash received (TZS 0) is less than the total (TZS 2,000)'), 'Cash received (TZS 0) is less than the total (TZS 2,000)');
  await page.fill('#cashReceived', '1999.4');
  await page.click('#chargeBtn');
  assert.equal(await toast(page, 'Cash received (TZS 1,999) is less than the total (TZS 2,000)'),
    'Cash received (TZS 1,999) is less than the total (TZS 2,000)');
  assert.equal(rig.remote.requestsTo('POST', '/pharmacies/ph-uhuru/pos/sales').length, 0);
  assert.equal((await totals(page)).lines.length, 1);
  // The Exact pill follows the cart discount while the payment view is open.
  await page.fill('#cartDiscount', '10');
  assert.equal(await page.textContent('#exactPill'), 'Exact: TZS 1,800');
  await page.fill('#cashReceived', '2000');
  assert.equal(await page.textContent('#changeHint'), 'Change: TZS 200');
  await page.click('#exactPill');
  assert.equal(await page.inputValue('#cashReceived'), '1800');
  assert.equal(await page.isHidden('#changeHint'), true);
  await context.close();
});

test('a live sale: the request as sent, its toast, its receipt; the cart empties and the customer stays', async () => {
  fresh();
  const { page, context } = await openPos(rig);
  await page.click('#custChevron');
  await page.fill('#walkinName', 'Rehema Ali Juma');
  await page.press('#walkinName', 'Enter');
  assert.equal(await page.textContent('#custSub'), 'Walk-in · name set for receipt');
  await addItem(page, 'Alphacet', 2);
  await lineDiscount(page, 'Alphacet', 10);
  await addItem(page, 'Betadol', 1);
  await page.fill('#cartDiscount', '5');
  await toPayment(page, 'cash');
  await page.fill('#cashReceived', '3000');
  await page.click('#chargeBtn');
  assert.equal(await toast(page, 'Sold 3 items to Rehema Ali Juma · TZS 2,185 via Cash'), 'Sold 3 items to Rehema Ali Juma · TZS 2,185 via Cash');

  const [sent] = rig.remote.requestsTo('POST', '/pharmacies/ph-uhuru/pos/sales');
  assert.deepEqual(Object.keys(sent.body), ['payment_method', 'customer_id', 'walk_in_name', 'items', 'discount_percent', 'cash_received']);
  assert.deepEqual(sent.body, {
    payment_method: 'cash', customer_id: null, walk_in_name: 'Rehema Ali Juma',
    items: [{ inventory_id: 'inv-alpha-1', quantity: 2, discount_percent: 10 }, { inventory_id: 'inv-beta-1', quantity: 1 }],
    discount_percent: 5, cash_received: 3000,
  });
  assert.match(String(sent.headers['idempotency-key']), /^[0-9a-f-]{36}$/);

  await page.waitForSelector('#receiptDialog.open');
  const receipt = await page.textContent('#receiptBody');
  assert.match(receipt, /POS-00001/);
  assert.match(receipt, /Rehema/);
  assert.doesNotMatch(receipt, /Saved offline/);
  const t = await totals(page);
  assert.equal(t.lines.length, 0);
  assert.equal(await page.inputValue('#cartDiscount'), '');
  assert.equal(await page.textContent('#custName'), 'Rehema Ali Juma');
  assert.equal(await page.isVisible('#cartView'), true);

  // Share falls back to the messenger's link with the receipt as text.
  await page.evaluate(() => { window.__opened = []; window.open = (u) => { window.__opened.push(u); return null; }; });
  await page.click('#rcShare');
  const url = await page.evaluate(() => window.__opened[0]);
  const text = new URL(url).searchParams.get('text');
  const dash = '-'.repeat(30);
  const shared = text.split('\n');
  assert.match(shared[2], /^Placed: (Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday), [A-Z][a-z]+ \d{1,2}$/);
  shared[2] = 'Placed: …';
  assert.deepEqual(shared, ['UHURU PHARMACY', 'Order: POS-00001', 'Placed: …', dash,
    'Alphacet x2 (-10%)  TZS 1,800', 'Betadol x1  TZS 500', dash, 'Subtotal: TZS 2,500', 'Discount: - TZS 315',
    'Order Total: TZS 2,185', dash]);

  // The PDF library is the page's own: the receipt downloads with no outside host.
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#rcDownload')]);
  assert.equal(download.suggestedFilename(), 'Pellor-Receipt-POS-00001.pdf');
  assert.equal(fs.readFileSync(await download.path()).subarray(0, 5).toString(), '%PDF-');
  // Without it the download says so.
  await page.evaluate(() => { delete window.html2pdf; });
  await page.click('#rcDownload');
  assert.equal(await toast(page, 'Could not download the receipt PDF.'), 'Could not download the receipt PDF.');
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('#receiptDialog.open').count(), 0);
  await context.close();
});

test('a refused sale leaves the cart and the fields as they were and shows the service\u2019s message', async () => {
  fresh();
  const { page, context } = await openPos(rig);
  await addItem(page, 'Onelast', 1);
  rig.remote.state.pos.batches.find((b) => b.id === 'inv-one-1').quantity = 0; // sold at another counter meanwhile
  await toPayment(page, 'mobile_money');
  await page.fill('#mobileRef', '  MP123  ');
  await page.click('#chargeBtn');
  assert.equal(await toast(page, 'Only 0 of Onelast left in stock'), 'Only 0 of Onelast left in stock');
  assert.equal(rig.remote.requestsTo('POST', '/pharmacies/ph-uhuru/pos/sales')[0].body.payment_reference, 'MP123');
  assert.equal(await page.inputValue('#mobileRef'), '  MP123  ');
  assert.equal(await page.isVisible('#payView'), true);
  assert.equal(await page.isDisabled('#chargeBtn'), false);
  assert.equal(await page.textContent('#chargeBtn'), 'Confirm & Charge');
  await context.close();
});

test('the service down: the sale is queued with its toast, "Pending sync" and the notice; back up, it is booked once', async () => {
  fresh();
  const { page, context } = await openPos(rig);
  await addItem(page, 'Alphacet', 1);
  await toPayment(page, 'cash');
  await page.fill('#cashReceived', '1000');
  await rig.remote.down();
  await page.click('#chargeBtn');
  assert.equal(await toast(page, 'Sale to Walk-in Customer saved offline \u2014 will sync automatically once you\'re back online.'), 'Sale to Walk-in Customer saved offline \u2014 will sync automatically once you\'re back online.');
  await page.waitForSelector('#receiptDialog.open');
  assert.equal(await page.textContent('#receiptBody .pos-notice'), 'Saved offline \u2014 this receipt\'s order number will appear once it syncs.');
  assert.match(await page.textContent('#receiptBody'), /Pending sync/);
  const queued = await page.evaluate(() => PellorQueue.list());
  assert.equal(queued.length, 1);
  assert.equal(queued[0].entityKind, 'pos_sale');
  assert.equal(queued[0].describe, 'POS sale to Walk-in Customer · TZS 1,000');
  assert.match(queued[0].optimisticResponse.id, /^local-[0-9a-f-]{36}$/);
  assert.equal(queued[0].optimisticResponse._pending, true);

  await rig.remote.up();
  await sendQueue(page, () => rig.remote.state.pos.sales.length === 1);
  const sales = rig.remote.state.pos.sales;
  assert.equal(sales.length, 1);
  assert.equal(sales[0].idempotency_key, queued[0].idempotencyKey);
  assert.equal(rig.remote.state.pos.batches.find((b) => b.id === 'inv-alpha-1').quantity, 49);
  await context.close();
});

test('an answer lost on the way back: the queued sale keeps the live key and the service books it once', async () => {
  fresh();
  const { page, context } = await openPos(rig);
  let cut = true;
  // The sale reaches the service, which books it; the answer never arrives.
  await context.route('**/pos/sales', async (route) => {
    if (!cut) return route.fallback();
    cut = false;
    const url = rig.remote.origin + new URL(route.request().url()).pathname;
    await fetch(url, { method: 'POST', headers: route.request().headers(), body: route.request().postData() });
    return route.abort('connectionreset');
  });
  await addItem(page, 'Betadol', 2);
  await toPayment(page, 'cash');
  await page.fill('#cashReceived', '1000');
  await page.click('#chargeBtn');
  await toast(page, 'Sale to Walk-in Customer saved offline \u2014 will sync automatically once you\'re back online.');
  await sendQueue(page, () => rig.remote.requestsTo('POST', '/pharmacies/ph-uhuru/pos/sales').length === 2);
  for (const end = Date.now() + WAIT_BOUND_MS; (await page.evaluate(() => PellorQueue.list().then((l) => l[0].status))) !== 'synced';) {
    if (Date.now() > end) break;
    await new Promise((r) => setTimeout(r, 100));
  }
  const posts = rig.remote.requestsTo('POST', '/pharmacies/ph-uhuru/pos/sales');
  assert.equal(posts.length, 2);
  assert.equal(posts[0].headers['idempotency-key'], posts[1].headers['idempotency-key']);
  assert.equal(rig.remote.state.pos.sales.length, 1);
  assert.equal(rig.remote.state.pos.batches.find((b) => b.id === 'inv-beta-1').quantity, 10);
  const [rec] = await page.evaluate(() => PellorQueue.list());
  assert.equal(rec.status, 'synced');
  assert.equal(rec.realResponse.invoice_number, 'POS-00001');
  await context.close();
});

// Holds the counter's search for `q` at the network: `asked` once it has
// gone out, `release` lets the answer through.
async function holdSearch(context, q) {
  let release;
  let reached;
  const held = new Promise((r) => { release = r; });
  const asked = new Promise((r) => { reached = r; });
  const matches = (url) => url.pathname.endsWith('/pos/lookup/search') && url.searchParams.get('q') === q;
  await context.route(matches, async (route) => {
    reached();
    await held;
    return route.fallback();
  });
  return { matches, asked, release };
}

test('a slower, earlier search answer never replaces the results of a later keystroke', async () => {
  fresh();
  const { page, context } = await openPos(rig);
  const { matches, asked, release } = await holdSearch(context, 'Alpha');
  await page.fill('#posSearch', 'Alpha');
  await asked; // the first search is now waiting on the network
  await page.fill('#posSearch', 'Beta');
  await page.waitForFunction(() => [...document.querySelectorAll('#posProducts .pos-name')].map((n) => n.textContent).join() === 'Betadol');
  const answered = page.waitForEvent('requestfinished', (r) => matches(new URL(r.url())));
  release();
  await answered;
  await page.waitForTimeout(400);
  assert.deepEqual(await page.locator('#posProducts .pos-name').allTextContents(), ['Betadol']);
  await context.close();
});

test('a tap held while a search\u2019s answer redraws the list opens the product pressed', async () => {
  fresh();
  const { page, context } = await openPos(rig);
  const { asked, release } = await holdSearch(context, 'Alpha');
  await page.fill('#posSearch', 'Alpha');
  await asked;
  // Pressed on the browse row; the answer draws the search's row in its place before the release.
  const box = await page.locator('#posProducts .pos-row', { hasText: 'Alphacet' }).boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.down();
  release();
  await page.waitForFunction(() => document.querySelectorAll('#posProducts .pos-row').length === 1);
  await page.mouse.up();
  await page.waitForSelector('#qtyDialog.open');
  assert.equal(await page.textContent('#qtyName'), 'Alphacet');
  await context.close();
});

test('search texts: no match names the term escaped; a failure in the browser says so; a browse card finds its batch', async () => {
  fresh();
  const { page, context } = await openPos(rig);
  await page.fill('#posSearch', '<b>zz');
  await page.waitForSelector('#posProducts .pos-empty');
  assert.equal(await page.textContent('#posProducts .pos-empty'), 'No medicines match "<b>zz"');
  rig.remote.fail('/pharmacies/ph-uhuru/pos/lookup/search', 500);
  await page.fill('#posSearch', 'Alp');
  await page.waitForFunction(() => document.querySelector('#posProducts .pos-empty') &&
    document.querySelector('#posProducts .pos-empty').textContent === 'Search failed. Please try again.');
  // A browse card whose lookup fails cannot be added.
  await page.fill('#posSearch', '');
  await page.waitForSelector('#posProducts .pos-row');
  await page.locator('#posProducts .pos-row', { hasText: 'Alphacet' }).click();
  assert.equal(await toast(page, 'Could not find available stock for this item.'), 'Could not find available stock for this item.');
  rig.remote.unfail();
  // The lookup picks the earliest expiry still in stock.
  await addItem(page, 'Twinbatch', 2);
  await toPayment(page, 'cash');
  await page.fill('#cashReceived', '800');
  await page.click('#chargeBtn');
  await toast(page, 'Sold 2 items to Walk-in Customer · TZS 800 via Cash');
  assert.equal(rig.remote.requestsTo('POST', '/pharmacies/ph-uhuru/pos/sales')[0].body.items[0].inventory_id, 'inv-twin-1');
  await context.close();
});

test('retail credit: disabled without a customer, the hints, create by phone or by name', async () => {
  fresh();
  const { page, context } = await openPos(rig);
  await addItem(page, 'Alphacet', 1);
  await toPayment(page, 'retail_credit');
  assert.equal(await page.isDisabled('#chargeBtn'), true);

  async function pick(text, name) {
    await page.fill('#creditSearch', text);
    await page.locator('#creditResults .pos-result', { hasText: name }).click();
  }
  await pick('neema', 'Mama Neema Shop');
  assert.equal(await page.isDisabled('#chargeBtn'), false);
  assert.equal(await page.textContent('#creditHint'), 'TZS 150,000 available of TZS 200,000 limit.');
  await page.click('#creditClear');
  await pick('0688', 'Baraka Kiosk');
  assert.equal(await page.textContent('#creditHint'), 'Exceeds available credit (TZS 500 of TZS 2,000 left).');
  await page.click('#creditClear');
  await pick('upendo', 'Upendo Stores');
  assert.equal(await page.textContent('#creditHint'), 'This customer\u2019s credit account is suspended.');
  await page.click('#creditClear');
  // Wholesale accounts are not offered; one letter shows nothing.
  await page.fill('#creditSearch', 'mwanza');
  await page.waitForSelector('#creditResults:not([hidden])');
  assert.equal(await page.textContent('#creditResults .pos-name'), 'Create "mwanza"');
  await page.fill('#creditSearch', 'm');
  assert.equal(await page.isHidden('#creditResults'), true);

  const cases = [
    { typed: '0655-123 456', want: { name: 'Walk-in Credit Customer', customer_type: 'retail', phone: '0655-123 456' } },
    { typed: '0700000003', want: { name: 'Neema Joseph Kileo', customer_type: 'retail', phone: '0700000003' } },
    { typed: 'Duka la Mama', want: { name: 'Duka la Mama', customer_type: 'retail', phone: null } },
  ];
  for (const c of cases) {
    await page.fill('#creditSearch', c.typed);
    await page.locator('#creditResults [data-create]').click();
    await page.waitForSelector('#creditChosen:not([hidden])');
    const posts = rig.remote.requestsTo('POST', '/pharmacies/ph-uhuru/wholesale/customers');
    assert.deepEqual(posts[posts.length - 1].body, c.want, c.typed);
    assert.equal(await page.textContent('#creditChosen .pos-name'), c.want.name);
    await page.click('#creditClear');
  }
  await pick('Duka', 'Duka la Mama');
  await page.click('#chargeBtn');
  assert.equal(await toast(page, 'Sold 1 item to Walk-in Customer · TZS 1,000 via Retail Credit'), 'Sold 1 item to Walk-in Customer · TZS 1,000 via Retail Credit');
  const sale = rig.remote.requestsTo('POST', '/pharmacies/ph-uhuru/pos/sales')[0].body;
  assert.equal(sale.billed_to_customer_id, rig.remote.state.pos.wholesale_customers.find((c) => c.name === 'Duka la Mama').id);
  assert.equal(await page.isHidden('#creditChosen'), true, 'the credit customer is cleared after the sale');
  await context.close();
});

test('customers: four characters start the lookup, a known phone selects, a platform account is added, "+" creates', async () => {
  fresh();
  const { page, context } = await openPos(rig);
  const lookups = () => rig.remote.requestsTo('GET', '/pharmacies/ph-uhuru/pos/customers').length;
  await page.fill('#custPhone', '071');
  await page.waitForTimeout(500);
  assert.equal(lookups(), 0);
  await page.fill('#custPhone', '0712345678');
  await page.locator('#custResults .pos-result', { hasText: 'Halima Nyerere' }).click();
  assert.equal(await page.textContent('#custName'), 'Halima Nyerere');
  assert.equal(await page.textContent('#custSub'), '0712345678');
  assert.equal(await page.isVisible('#noteBtn'), true);
  await page.click('#custChevron');
  assert.equal(await page.textContent('#custName'), 'Walk-in Customer');

  await page.fill('#custPhone', '0700000002');
  await page.locator('#custResults .pos-result', { hasText: 'Pellor account found · click to add as POS customer' }).click();
  await page.waitForFunction(() => document.getElementById('custName').textContent === 'Baraka Said');
  const added = rig.remote.requestsTo('POST', '/pharmacies/ph-uhuru/pos/customers');
  assert.deepEqual(added[0].body, { type: 'registered', name: 'Baraka Said', phone: '0700000002' });

  await page.fill('#custPhone', '0799999999');
  await page.waitForSelector('#custResults .pos-result-note');
  assert.equal(await page.textContent('#custResults'), 'No customer found for this phone. Use "+" to add one.');

  await page.click('#custAdd');
  await page.click('#ncSave');
  assert.equal(await toast(page, 'Enter a customer name'), 'Enter a customer name');
  await page.fill('#ncName', '  Said Omari ');
  await page.click('#ncSave');
  await page.waitForFunction(() => document.getElementById('custName').textContent === 'Said Omari');
  assert.deepEqual(rig.remote.requestsTo('POST', '/pharmacies/ph-uhuru/pos/customers')[1].body, { type: 'walkin', name: 'Said Omari', phone: null });
  assert.equal(await page.textContent('#custSub'), 'No phone on file');

  // The counter note goes to the visit history by phone.
  await page.click('#custChevron');
  await page.fill('#custPhone', '0712345678');
  await page.locator('#custResults .pos-result', { hasText: 'Halima' }).click();
  await addItem(page, 'Alphacet', 1);
  await page.click('#noteBtn');
  assert.equal(await page.textContent('#noteIntro'), 'Add a note to Halima Nyerere\'s Tovaline.');
  await page.click('#noteSave');
  assert.equal(await toast(page, 'Write a note first'), 'Write a note first');
  await page.fill('#noteText', 'Complained of dizziness');
  await page.locator('#noteAboutWrap .pk-select-btn').click();
  await page.locator('.pk-select-opt', { hasText: 'About: Alphacet' }).click();
  await page.click('#noteSave');
  assert.equal(await toast(page, 'Medical note added to Tovaline'), 'Medical note added to Tovaline');
  assert.deepEqual(rig.remote.requestsTo('POST', '/pharmacies/ph-uhuru/tovaline/pos-note')[0].body,
    { phone: '0712345678', note: 'Complained of dizziness', medicine_id: 'med-alpha' });
  await context.close();
});

test('the calculator chains left to right, divides by zero into "Error", and clears when opened', async () => {
  fresh();
  const { page, context } = await openPos(rig);
  const cases = [
    ['2+3×4=', '20'],
    ['10−4÷3=', '2'],
    ['7÷2=', '3.5'],
    ['1÷3=', '0.333333'],
    ['9÷0=', 'Error'],
    ['5÷0+', 'Error'],
    ['1.2.5+0.3=', '1.55'],
    ['50%', '0.5'],
    ['123<<', '1'],
    ['7<', '0'],
    ['0.1+0.2=', '0.3'],
  ];
  for (const [keys, want] of cases) {
    await page.click('#calcBtn');
    for (const k of keys) await page.click(`#calcKeys [data-k="${k === '<' ? 'back' : k}"]`);
    assert.equal(await page.textContent('#calcValue'), want, keys);
    await page.keyboard.press('Escape');
  }
  await page.click('#calcBtn');
  for (const k of '8×') await page.click(`#calcKeys [data-k="${k}"]`);
  assert.equal(await page.textContent('#calcPending'), '8 ×');
  await page.keyboard.press('Escape');
  await page.click('#calcBtn');
  assert.equal(await page.textContent('#calcValue'), '0');
  assert.equal(await page.textContent('#calcPending'), '');
  await context.close();
});

test('in a browser the saved receipts are the desktop\u2019s alone', async () => {
  fresh();
  const { page, context } = await openPos(rig);
  await page.click('#savedBtn');
  assert.equal(await page.textContent('#savedBody'), 'Only available in the Pellor PRO desktop app.');
  await context.close();
});

test('without the sale permission the no-access cover is shown', async () => {
  fresh();
  rig.remote.state.memberships.find((m) => m.user_id === 'u-cashier-1').permissions = [];
  const { page, context } = await openPos(rig, { user: 'u-cashier-1', waitList: false });
  await page.waitForSelector('#pelkNoAccess');
  await context.close();
});

test('a sale without an invoice number is referenced by PJ and its id; a named customer is greeted by the first word', async () => {
  fresh();
  const { page, context } = await openPos(rig);
  await context.route('**/pos/sales', async (route) => {
    const response = await route.fetch({ url: rig.remote.origin + new URL(route.request().url()).pathname });
    const sale = await response.json();
    return route.fulfill({ response, json: { ...sale, id: '3fa85f64-5717-4562-b3fc-2c963f66afa6', invoice_number: null } });
  });
  await page.fill('#custPhone', '0712345678');
  await page.locator('#custResults .pos-result', { hasText: 'Halima Nyerere' }).click();
  await addItem(page, 'Alphacet', 1);
  await toPayment(page, 'cash');
  await page.click('#exactPill');
  await page.click('#chargeBtn');
  await toast(page, 'Sold 1 item to Halima Nyerere · TZS 1,000 via Cash');
  const receipt = await page.textContent('#receiptBody');
  assert.match(receipt, /PJ3FA85F64/);
  assert.match(receipt, /Halima,/);
  assert.doesNotMatch(receipt, /Change given/, 'exact cash gives no change row');
  assert.equal(rig.remote.requestsTo('POST', '/pharmacies/ph-uhuru/pos/sales')[0].body.customer_id, 'pc-halima');
  await context.close();
});
