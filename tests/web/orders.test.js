'use strict';
// The orders page (orders-full.html) in Chromium against the remote-service
// double: the merged list and its filters, the report, each order's footer,
// the workflow writes with their bodies and toasts, the wholesale approval
// steps, the invoice delivery step, downloads and the ?order= link.
//
// The browser runs east of UTC, where a row made at 00:30 local time has
// yesterday's UTC date: the date filter must go by the local day.
process.env.TZ = 'Africa/Dar_es_Salaam';

const test = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');
const { PID, MEDIA, uid, line, order, invoice, seed, loads, waitLoads, openOrders, words, rows, ids, openRow, footer, toast } = require('./orders-page');

const HOSTILE = '<img src=x onerror="window.__pwned=1">';

let rig;
test.before(async () => { rig = await startRig(); });
test.after(() => rig && rig.close());
test.beforeEach(async () => { await rig.remote.up(); rig.remote.reset(); });

const writes = () => rig.remote.requests.filter((r) => r.method !== 'GET' && r.method !== 'OPTIONS').map((r) => [r.method, r.path, r.body]);

test('one list: retail orders, wholesale orders under their buyer, and hand-raised invoices; an invoice of a listed wholesale order is not listed again', async () => {
  seed(rig.remote, {
    orders: [
      order('aaaa0001', { created_at: '2026-03-04T07:15:00Z', delivery_type: 'pickup', payment_method: 'cash_pay', total: 6000,
        items: [line('Alphacet', 2, 1000, { medicine_image_url: MEDIA + 'pack-a.svg' }), line('Betadol', 1, 1000, { medicine_image_url: 'javascript:alert(1)' }),
          line('Gammazole', 1, 1000), line('Deltamin', 1, 1000), line('Epsilor', 1, 1000)] }),
      order('bbbb0002', { order_type: 'wholesale', customer_name: 'Juma (staff of the buyer)', customer_phone: '0700111222',
        created_at: '2026-03-05T10:00:00Z', status: 'pending_approval', payment_method: 'credit', total: 250000 }),
      order('cccc0003', { customer_name: HOSTILE, customer_phone: null, created_at: '2026-03-01T12:00:00Z', status: 'something_new', payment_method: 'bank_wire' }),
      order('dddd0004', { order_type: 'wholesale', created_at: '2026-02-20T12:00:00Z', status: 'delivered' }),
    ],
    buyers: { [uid('bbbb0002')]: { buyer_name: 'Afya Bora Pharmacy', buyer_phone: '0754600100', buyer_photo: null } },
    invoices: [
      invoice('raised-from-order', { order_id: uid('bbbb0002'), issued_at: '2026-03-06T08:00:00Z' }),
      invoice('by-hand', { issued_at: '2026-03-03T08:00:00Z', status: 'partial', amount_paid: 200000, fulfillment_status: 'out_for_delivery',
        payments: [{ method: 'credit' }, { method: 'mobile_money' }] }),
      invoice('unknown-customer', { customer_id: 'whc-gone', issued_at: '2026-02-01T08:00:00Z', status: 'overdue' }),
    ],
  });
  const { page, context } = await openOrders(rig);
  assert.deepEqual(await rows(page), [
    ['#BBBB0002 Wholesale', 'Afya Bora Pharmacy 0754600100', '3/5/2026 1:00 PM', '6 items', 'TZS 250,000', 'Delivery', 'Credit', 'Needs your approval'],
    ['#AAAA0001 Order', 'Halima Nyerere 0712345678', '3/4/2026 10:15 AM', '+2 6 items', 'TZS 6,000', 'Pickup', 'Cash', 'Confirmed'],
    ['INV-by-hand Invoice', 'Afya Bora Pharmacy 0754600100', '3/3/2026 11:00 AM', '50 items', 'TZS 500,000', 'Wholesale', 'Mobile Money', 'Partial Out for Delivery'],
    [`#CCCC0003 Order`, HOSTILE, '3/1/2026 3:00 PM', '6 items', 'TZS 6,000', 'Delivery', 'bank_wire', 'something_new'],
    ['#DDDD0004 Wholesale', 'Unknown buyer', '2/20/2026 3:00 PM', '6 items', 'TZS 6,000', 'Delivery', 'Mobile Money', 'Delivered'],
    ['INV-unknown-customer Invoice', 'Wholesale customer', '2/1/2026 11:00 AM', '50 items', 'TZS 500,000', 'Wholesale', 'Credit', 'Overdue'],
  ]);
  // Three pictures at most, a stand-in for a missing or non-web one, and the count of the rest.
  const thumbs = await page.$$eval('#ordList .ord-row:nth-child(2) .ord-thumb', (t) => t.map((x) => (x.querySelector('img') ? x.querySelector('img').getAttribute('src') : x.textContent || 'pill')));
  assert.deepEqual(thumbs, [MEDIA + 'pack-a.svg', 'pill', 'pill', '+2']);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.equal(await page.locator('#ordList img[src^="javascript"]').count(), 0);

  // The same markup in the detail stays text.
  await openRow(page, '#CCCC0003');
  assert.match(await page.textContent('#detailBody .ord-cust-name'), /^<img src=x/);
  assert.equal(await page.locator('#detailBody img[src="x"]').count(), 0);
  assert.deepEqual(rig.pageErrors(page), []);
  await context.close();
});

test('tabs, status chips, dates and search narrow the list; the report prints exactly the rows shown', async () => {
  const now = new Date();
  const y = now.getFullYear();
  const m = now.getMonth();
  // Local times in Dar es Salaam (UTC+3): 00:30 on the 4th is 21:30 UTC on the 3rd.
  const at = (day, h, min) => new Date(y, m, day, h, min).toISOString();
  seed(rig.remote, {
    orders: [
      order('aaaa0001', { created_at: at(3, 23, 30), status: 'awaiting_payment', customer_name: 'Halima Nyerere', total: 1000 }),
      order('aaaa0002', { created_at: at(4, 0, 30), status: 'payment_submitted', customer_name: 'Juma Mrisho', customer_phone: '0765000111', total: 2000 }),
      order('aaaa0003', { created_at: at(5, 23, 50), status: 'preparing', customer_name: 'Neema Kileo', total: 4000 }),
      order('aaaa0004', { created_at: at(6, 0, 10), status: 'cancelled', customer_name: 'Halima Swai', total: 8000 }),
      order('bbbb0001', { order_type: 'wholesale', created_at: at(4, 12, 0), status: 'pending_approval' }),
      order('bbbb0002', { order_type: 'wholesale', created_at: at(5, 12, 0), status: 'cancelled' }),
    ],
    buyers: { [uid('bbbb0001')]: { buyer_name: 'Afya Bora Pharmacy', buyer_phone: '0754600100' }, [uid('bbbb0002')]: { buyer_name: 'Kibo Clinic', buyer_phone: '0688410220' } },
    invoices: [invoice('paid-one', { issued_at: at(5, 9, 0), status: 'paid', amount_paid: 500000 }), invoice('open-one', { issued_at: at(4, 9, 0), status: 'unpaid' })],
  });
  const { page, context } = await openOrders(rig);
  assert.equal(await page.isVisible('#statusDrop'), false, 'no status filter on All Orders');

  async function tab(name) { await page.click(`#typeTabs [data-tab="${name}"]`); }
  async function status(label) { await page.click('#statusPill'); await page.click(`#statusPop [data-status="${label}"]`); }
  async function pickDay(button, day) {
    await page.click(button);
    await page.click(`.pk-cal .pk-cal-day[data-date="${y}-${String(m + 1).padStart(2, '0')}-${String(day).padStart(2, '0')}"]`);
  }
  async function dates(from, to) {
    await page.click('#datePill');
    await page.click('#dateClear');
    await page.click('#datePill');
    if (from) await pickDay('#dateFrom', from);
    if (to) await pickDay('#dateTo', to);
    assert.equal(await page.isVisible('#datePop'), true, 'picking a day keeps the date dropdown open');
    await page.click('#dateApply');
  }
  const label = (d) => new Date(y, m, d).toLocaleDateString('en-US', { month: 'short', day: 'numeric' });

  await tab('retail');
  assert.deepEqual(await page.locator('#statusPop button').allTextContents(), ['All', 'Pending', 'Confirmed', 'Preparing', 'Enroute', 'Delivered', 'Cancelled']);
  await status('Pending');
  assert.deepEqual(await ids(page), ['#AAAA0002', '#AAAA0001']);
  await tab('wholesale');
  assert.equal(await page.textContent('#statusLabel'), 'All statuses', 'a new tab starts from All');
  assert.deepEqual(await ids(page), ['#BBBB0002', 'INV-paid-one', '#BBBB0001', 'INV-open-one']);
  assert.deepEqual(await page.locator('#statusPop button').allTextContents(), ['All', 'Unpaid', 'Partial', 'Paid', 'Overdue', 'Cancelled']);
  await status('Cancelled');
  assert.deepEqual(await ids(page), ['#BBBB0002'], 'a chip matches the shown label: only the cancelled wholesale order');
  await status('Unpaid');
  assert.deepEqual(await ids(page), ['INV-open-one']);

  // Dates go by the row's local day, both ends included.
  await tab('all');
  await dates(4, 5);
  assert.equal(await page.textContent('#dateLabel'), label(4) + ' - ' + label(5));
  assert.deepEqual(await ids(page), ['#AAAA0003', '#BBBB0002', 'INV-paid-one', '#BBBB0001', 'INV-open-one', '#AAAA0002']);
  await dates(5, null);
  assert.equal(await page.textContent('#dateLabel'), 'From ' + label(5));
  assert.deepEqual(await ids(page), ['#AAAA0004', '#AAAA0003', '#BBBB0002', 'INV-paid-one']);
  await dates(null, 3);
  assert.equal(await page.textContent('#dateLabel'), 'Until ' + label(3));
  assert.deepEqual(await ids(page), ['#AAAA0001']);
  await page.click('#datePill');
  await page.click('#dateClear');
  assert.equal(await page.textContent('#dateLabel'), 'All Dates');
  assert.equal((await ids(page)).length, 8);

  // Search: name or phone, trimmed, any case.
  await page.fill('#ordSearch', '  HALIMA ');
  assert.deepEqual(await ids(page), ['#AAAA0004', '#AAAA0001']);
  await page.fill('#ordSearch', '0765');
  assert.deepEqual(await ids(page), ['#AAAA0002']);
  await page.fill('#ordSearch', 'nobody');
  assert.equal(await page.textContent('#ordList'), 'No orders found.');

  // The report of Retail · Pending, the 3rd to the 4th, searched for "a".
  await page.fill('#ordSearch', 'a');
  await tab('retail');
  await status('Pending');
  await dates(3, 4);
  await page.evaluate(() => { window.__printed = []; PellorDoc.print = (doc) => window.__printed.push(doc); });
  await page.click('#printBtn');
  const doc = (await page.evaluate(() => window.__printed))[0];
  const long = (d) => new Date(y, m, d).toLocaleDateString('en-US', { month: 'short', day: 'numeric', year: 'numeric' });
  assert.equal(doc.title, 'Orders Report');
  assert.equal(doc.subtitle, `Retail Orders · Pending · 2 orders · ${long(3)} to ${long(4)} · Search: "a"`);
  assert.deepEqual(doc.from, { label: 'From', rows: [['Pharmacy', 'Uhuru Pharmacy'], ['Address', 'Uhuru Street 14, Dar es Salaam, Ilala'],
    ['Phone', '+255 700 000 001'], ['Email', 'hello@uhuru-pharmacy.example']] });
  assert.deepEqual(doc.columns.map((c) => [c.label, !!c.primary, !!c.num]), [['Order', true, false], ['Customer', false, false], ['Date', false, false],
    ['Items', false, false], ['Amount', false, true], ['Channel', false, false], ['Payment', false, false], ['Status', false, false]]);
  assert.deepEqual(doc.rows.map((r) => [r.order, r.customer, r.amount, r.status]), [
    ['#AAAA0002', 'Juma Mrisho · 0765000111', 'TZS 2,000', 'Pending'], ['#AAAA0001', 'Halima Nyerere · 0712345678', 'TZS 1,000', 'Pending']]);
  assert.deepEqual([doc.totalsLabel, doc.totals, doc.grandTotal, doc.signature],
    ['Summary', [['Total orders', '2']], ['Total amount', 'TZS 3,000'], { name: 'Uhuru Pharmacy', role: 'Authorised signature' }]);
  await context.close();
});

test('the footer for every status, delivery type and latest payment', async () => {
  const sub = [{ status: 'submitted', reference_note: 'M-Pesa QK12' }];
  const cases = [
    // [status, delivery, payments, footer]
    ['order_confirmed', 'delivery', [], ['Cancel Order', 'Start Preparing']],
    ['pending_prescription', 'delivery', [], ['Cancel Order', 'Awaiting prescription review']],
    ['awaiting_payment', 'pickup', [], ['Cancel Order', 'Awaiting payment']],
    ['payment_submitted', 'delivery', sub, ['Cancel Order', 'Confirm payment before preparing']],
    ['payment_rejected', 'delivery', [{ status: 'rejected' }], ['Cancel Order', 'Awaiting payment']],
    ['preparing', 'pickup', [], ['Cancel Order', 'Mark Ready']],
    ['ready_for_pickup', 'pickup', [], ['Cancel Order', 'Mark Delivered']],
    ['out_for_delivery', 'delivery', [], ['Cancel Order', 'Mark Delivered']],
    ['delivered', 'delivery', [], ['Order Completed']],
    ['cancelled', 'delivery', [], ['Order Cancelled']],
    ['prescription_rejected', 'delivery', [], ['Order Cancelled']],
    ['pending_approval', 'delivery', [], ['Reject order', 'Edit quantities', 'Approve & invoice']],
    ['on_hold', 'delivery', [], ['Cancel Order', 'Start Preparing']],
  ];
  seed(rig.remote, { orders: cases.map(([status, delivery, payments], i) => order(String(1000 + i).padStart(8, '0'), {
    status, delivery_type: delivery, payments, created_at: new Date(Date.UTC(2026, 2, 20 - i)).toISOString() })) });
  const { page, context } = await openOrders(rig);
  for (let i = 0; i < cases.length; i++) {
    await openRow(page, '#' + String(1000 + i).padStart(8, '0'));
    assert.deepEqual(await footer(page), cases[i][3], cases[i][0] + ' / ' + cases[i][1]);
    await page.keyboard.press('Escape');
  }
  await context.close();
});

test('advance sends the next status and reloads; a refused step says why and keeps the detail', async () => {
  const cases = [['aaaa0001', 'order_confirmed', 'delivery', 'Start Preparing', 'preparing'],
    ['aaaa0002', 'preparing', 'pickup', 'Mark Ready', 'ready_for_pickup'], ['aaaa0003', 'preparing', 'delivery', 'Mark Ready', 'out_for_delivery'],
    ['aaaa0004', 'out_for_delivery', 'delivery', 'Mark Delivered', 'delivered']];
  seed(rig.remote, { orders: cases.map(([h, status, delivery]) => order(h, { status, delivery_type: delivery }))
    .concat(order('eeee0001', { status: 'preparing' }), order('ffff0001', { status: 'preparing' })) });
  const { page, context } = await openOrders(rig);
  for (const [h, , , label, sent] of cases) {
    const n = await loads(page);
    await openRow(page, '#' + h.toUpperCase());
    await page.click(`#detailFoot .pk-btn:has-text("${label}")`);
    assert.equal(await toast(page, 'Order updated'), 'Order updated');
    await waitLoads(page, n + 1);
    assert.equal(await page.isVisible('#detailDlg'), false);
    const patch = rig.remote.requestsTo('PATCH', `/orders/${uid(h)}/status`);
    assert.deepEqual(patch.map((r) => r.body), [{ status: sent }], h);
  }
  assert.match((await rows(page)).find((r) => r[0].startsWith('#AAAA0004'))[7], /Delivered/);

  // The step went through but the lists could not be read again: said, and the old list stays.
  rig.remote.fail(`GET /pharmacies/${PID}/orders`, 500, 'Down for a moment');
  await openRow(page, '#EEEE0001');
  await page.click('#detailFoot .pk-btn:has-text("Mark Ready")');
  assert.equal(await toast(page, 'Down for a moment'), 'Down for a moment');
  assert.equal(await page.locator('#ordList .ord-row').count(), 6);
  rig.remote.unfail();

  rig.remote.fail(`PATCH /orders/${uid('ffff0001')}/status`, 409, 'This order was already handed over');
  await openRow(page, '#FFFF0001');
  await page.click('#detailFoot .pk-btn:has-text("Mark Ready")');
  assert.equal(await toast(page, 'This order was already handed over'), 'This order was already handed over');
  assert.equal(await page.isVisible('#detailDlg'), true);
  assert.deepEqual(await footer(page), ['Cancel Order', 'Mark Ready'], 'the button is itself again');
  await context.close();
});

test('payment review: confirm and reject on the retail and the wholesale path, with their bodies and toasts', async () => {
  const pay = (note, proof) => [{ status: 'submitted', reference_note: note, proof_image_url: proof || null }];
  seed(rig.remote, {
    orders: [
      order('aaaa0001', { status: 'payment_submitted', payments: pay('M-Pesa QK12 from 0754') }),
      order('aaaa0002', { status: 'payment_submitted', payments: pay(null) }),
      order('bbbb0001', { order_type: 'wholesale', status: 'payment_submitted', payments: pay('Bank slip 7781') }),
      order('bbbb0002', { order_type: 'wholesale', status: 'payment_submitted', payments: pay('Short by 5,000') }),
      order('aaaa0003', { status: 'payment_submitted', payments: pay('Tigo 88') }),
      order('aaaa0004', { status: 'order_confirmed', payments: [{ status: 'confirmed', reference_note: 'ok' }], payment_method: 'cash_on_delivery' }),
    ],
    buyers: { [uid('bbbb0001')]: { buyer_name: 'Afya Bora Pharmacy' }, [uid('bbbb0002')]: { buyer_name: 'Kibo Clinic' } },
  });
  const { page, context } = await openOrders(rig);
  const section = async () => (await words(page, '#detailBody .ord-section')).pop();
  // Each step ends in a fresh read of the lists, which redraws every row: the next row is
  // clicked once that read is drawn, or the redraw can swallow the click.
  let n;

  await openRow(page, '#AAAA0004');
  assert.match(await section(), /^Payment Cash on Delivery Paid ok$/);
  await page.keyboard.press('Escape');

  await openRow(page, '#AAAA0001');
  assert.match(await section(), /^Payment Direct Pay Unconfirmed Payment M-Pesa QK12 from 0754 Reject Confirm Received$/);
  n = await loads(page);
  await page.click('#detailBody [data-act="confirm-payment"]');
  assert.equal(await toast(page, 'Payment confirmed'), 'Payment confirmed');
  await page.waitForFunction(() => !document.querySelector('#detailDlg.open'));
  await waitLoads(page, n + 1);

  await openRow(page, '#BBBB0001');
  n = await loads(page);
  await page.click('#detailBody [data-act="confirm-payment"]');
  assert.equal(await toast(page, 'Payment confirmed \u2014 order moved to Preparing'), 'Payment confirmed \u2014 order moved to Preparing');
  await waitLoads(page, n + 1);

  // A blank reason is sent as "Payment not confirmed".
  await openRow(page, '#AAAA0002');
  assert.match(await section(), /No confirmation message was attached\./);
  await page.click('#detailBody [data-act="reject-payment"]');
  await page.waitForSelector('#rejectDlg.open');
  await page.fill('#rejectReason', '   ');
  n = await loads(page);
  await page.click('#rejectSend');
  assert.equal(await toast(page, 'Payment rejected'), 'Payment rejected');
  await waitLoads(page, n + 1);

  await openRow(page, '#BBBB0002');
  await page.click('#detailBody [data-act="reject-payment"]');
  await page.fill('#rejectReason', '  amount is short  ');
  n = await loads(page);
  await page.click('#rejectSend');
  assert.equal(await toast(page, 'Payment rejected \u2014 order cancelled'), 'Payment rejected \u2014 order cancelled');
  await waitLoads(page, n + 1);

  assert.deepEqual(writes(), [
    ['POST', `/orders/${uid('aaaa0001')}/payment/confirm`, {}],
    ['POST', `/pharmacies/${PID}/wholesale-orders/${uid('bbbb0001')}/confirm-payment`, {}],
    ['POST', `/orders/${uid('aaaa0002')}/payment/reject`, { reason: 'Payment not confirmed' }],
    ['POST', `/pharmacies/${PID}/wholesale-orders/${uid('bbbb0002')}/reject-payment`, { reason: 'amount is short' }],
  ]);
  const st = Object.fromEntries(rig.remote.state.orders.map((o) => [o.id, o.status]));
  assert.deepEqual([st[uid('aaaa0001')], st[uid('bbbb0001')], st[uid('aaaa0002')], st[uid('bbbb0002')]],
    ['order_confirmed', 'preparing', 'payment_rejected', 'cancelled']);

  // A failed reject closes its dialog, keeps the detail and says what the service said.
  rig.remote.fail(`POST /orders/${uid('aaaa0003')}/payment/reject`, 409, 'This order has no payment waiting for review');
  await openRow(page, '#AAAA0003');
  await page.click('#detailBody [data-act="reject-payment"]');
  await page.click('#rejectSend');
  assert.equal(await toast(page, 'This order has no payment waiting for review'), 'This order has no payment waiting for review');
  assert.equal(await page.isVisible('#rejectDlg'), false);
  assert.equal(await page.isVisible('#detailDlg'), true);
  // Escape closes every open dialog.
  await page.click('#detailBody [data-act="reject-payment"]');
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('.ord-dlg.open').count(), 0);
  await context.close();
});

test('cancel: no reason sends an empty body, a typed one is sent, Keep Order sends nothing; the stock goes back', async () => {
  seed(rig.remote, {
    orders: [
      order('aaaa0001', { status: 'preparing', items: [line('Alphacet', 3, 1000, { inventory_id: 'inv-a' })] }),
      order('aaaa0002', { status: 'awaiting_payment' }),
    ],
    batches: [{ id: 'inv-a', medicine_id: 'med-a', quantity: 7, is_active: true }],
  });
  const { page, context } = await openOrders(rig);
  await openRow(page, '#AAAA0001');
  await page.click('#detailFoot [data-act="cancel"]');
  await page.waitForSelector('#cancelDlg.open');
  assert.equal(await page.textContent('#cancelDlg .ord-dlg-text'),
    'Any items already deducted from stock will be returned, and this order will no longer count toward revenue.');
  await page.click('#cancelDlg [data-close]:has-text("Keep Order")');
  assert.equal(await page.isVisible('#cancelDlg'), false);
  await page.click('#detailFoot [data-act="cancel"]');
  // The cancel ends in a fresh read that redraws every row: the next row is clicked once it is drawn.
  const n = await loads(page);
  await page.click('#cancelSend');
  assert.equal(await toast(page, 'Order cancelled \u2014 items returned to stock'), 'Order cancelled \u2014 items returned to stock');
  await waitLoads(page, n + 1);

  await openRow(page, '#AAAA0002');
  await page.click('#detailFoot [data-act="cancel"]');
  assert.equal(await page.inputValue('#cancelReason'), '', 'each cancel starts blank');
  await page.fill('#cancelReason', ' Customer changed their mind ');
  await page.click('#cancelSend');
  await toast(page, 'Order cancelled \u2014 items returned to stock');
  await page.waitForFunction(() => [...document.querySelectorAll('#ordList .ord-row')].every((r) => r.textContent.includes('Cancelled')));
  assert.deepEqual(writes(), [
    ['POST', `/orders/${uid('aaaa0001')}/cancel`, {}],
    ['POST', `/orders/${uid('aaaa0002')}/cancel`, { reason: 'Customer changed their mind' }],
  ]);
  assert.equal(rig.remote.state.pos.batches[0].quantity, 10);
  await context.close();
});

test('a wholesale order waiting for approval: quantities (all zero refused), decline through the prompt, approve raising the invoice', async () => {
  const waiting = (h, extra) => order(h, { order_type: 'wholesale', status: 'pending_approval', total: 120000,
    items: [line('Alphacet', 10, 5000), line('Betadol', 5, 10000, { name: null })], ...extra });
  seed(rig.remote, {
    orders: [waiting('bbbb0001'), waiting('bbbb0002'), waiting('bbbb0003')],
    buyers: { [uid('bbbb0001')]: { buyer_name: 'Afya Bora Pharmacy' }, [uid('bbbb0002')]: { buyer_name: 'Kibo Clinic' }, [uid('bbbb0003')]: { buyer_name: 'Mwanza' } },
  });
  const { page, context } = await openOrders(rig);

  await openRow(page, '#BBBB0001');
  await page.click('#detailFoot [data-act="edit-qty"]');
  assert.equal(await page.textContent('#detailFoot .ord-editor h4'), 'Set the quantities you can actually supply');
  assert.deepEqual(await words(page, '#detailFoot .ord-qty-row'), ['Alphacet asked 10', 'Item asked 5']);
  assert.deepEqual(await page.$$eval('#detailFoot [data-qty]', (f) => f.map((x) => x.value)), ['10', '5']);
  await page.fill('#detailFoot [data-qty="0"]', '0');
  await page.fill('#detailFoot [data-qty="1"]', '');
  await page.click('#detailFoot [data-act="qty-save"]');
  assert.equal(await toast(page, 'At least one line must have a quantity. Reject the order instead.'), 'At least one line must have a quantity. Reject the order instead.');
  assert.deepEqual(writes(), []);
  await page.fill('#detailFoot [data-qty="1"]', '3.7');
  await page.fill('#qtyNote', '  Only 3 boxes of Betadol left  ');
  await page.click('#detailFoot [data-act="qty-save"]');
  assert.equal(await toast(page, 'Quantities updated'), 'Quantities updated');
  // The detail stays, with the order as the service now has it.
  await page.waitForFunction(() => document.querySelector('#detailDlg.open #detailFoot [data-act="approve"]'));
  assert.match(await page.textContent('#detailBody .ord-total'), /TZS 30,000/);
  await page.click('#detailFoot [data-act="edit-qty"]');
  await page.click('#detailFoot [data-act="qty-back"]');
  assert.deepEqual(await footer(page), ['Reject order', 'Edit quantities', 'Approve & invoice']);

  // Approving and declining end in a fresh read that redraws every row: the next row is clicked once it is drawn.
  let n = await loads(page);
  await page.click('#detailFoot [data-act="approve"]');
  const approved = await toast(page, /^Approved/);
  await waitLoads(page, n + 1);
  const inv = rig.remote.state.dashboard.invoices[0];
  const [y, m, d] = inv.due_at.split('-').map(Number);
  const due = await page.evaluate(([a, b, c]) => new Date(a, b - 1, c).toLocaleDateString('en-US', { month: 'short', day: 'numeric', year: 'numeric' }), [y, m, d]);
  assert.equal(approved, `Approved -- invoice ${inv.invoice_number} raised, due ${due}`);

  // Decline: a cancelled prompt sends nothing; the typed reason goes as it is, an empty one too.
  await openRow(page, '#BBBB0002');
  const prompts = [];
  const prompted = new Promise((resolve) => page.once('dialog', (d) => { prompts.push(d.message()); d.dismiss(); resolve(); }));
  await page.click('#detailFoot [data-act="reject-order"]');
  await prompted;
  assert.deepEqual(prompts, ['Why are you declining this order?\n(The buyer sees this.)']);
  page.once('dialog', (d) => d.accept('We do not stock Betadol'));
  n = await loads(page);
  await page.click('#detailFoot [data-act="reject-order"]');
  assert.equal(await toast(page, 'Order declined'), 'Order declined');
  await waitLoads(page, n + 1);
  await openRow(page, '#BBBB0003');
  page.once('dialog', (d) => d.accept(''));
  await page.click('#detailFoot [data-act="reject-order"]');
  await page.waitForFunction(() => !document.querySelector('#detailDlg.open'));

  assert.deepEqual([inv.order_id, inv.customer_id, inv.amount, inv.status], [uid('bbbb0001'), 'whc-afya', 30000, 'unpaid']);
  assert.equal(rig.remote.state.pos.wholesale_customers.find((c) => c.id === 'whc-afya').outstanding, 30000);
  assert.deepEqual(writes(), [
    ['PATCH', `/pharmacies/${PID}/wholesale-orders/${uid('bbbb0001')}`, { quantities: [{ item_id: 'l-alphacet', quantity: 0 }, { item_id: 'l-betadol', quantity: 3 }], note: 'Only 3 boxes of Betadol left' }],
    ['POST', `/pharmacies/${PID}/wholesale-orders/${uid('bbbb0001')}/approve`, {}],
    ['POST', `/pharmacies/${PID}/wholesale-orders/${uid('bbbb0002')}/reject`, { reason: 'We do not stock Betadol' }],
    ['POST', `/pharmacies/${PID}/wholesale-orders/${uid('bbbb0003')}/reject`, { reason: '' }],
  ]);
  // The approved order's invoice is the order's own: still one row.
  assert.deepEqual((await ids(page)).sort(), ['#BBBB0001', '#BBBB0002', '#BBBB0003']);
  await context.close();
});

test('a hand-raised invoice: customer card, what is paid and due, and its delivery steps', async () => {
  seed(rig.remote, {
    invoices: [
      invoice('prep', { fulfillment_status: 'preparing', status: 'partial', amount_paid: 150000, issued_at: '2026-03-05T08:00:00Z' }),
      invoice('done', { fulfillment_status: 'delivered', status: 'paid', amount_paid: 500000, customer_id: 'whc-kibo', issued_at: '2026-03-04T08:00:00Z' }),
      invoice('plain', { status: 'overdue', amount_paid: 100000, customer_id: 'whc-gone', issued_at: '2026-03-03T08:00:00Z' }),
      invoice('void', { fulfillment_status: 'preparing', status: 'cancelled', issued_at: '2026-03-02T08:00:00Z' }),
    ],
  });
  const { page, context } = await openOrders(rig);
  await openRow(page, 'INV-prep');
  assert.equal(await page.textContent('#detailTitle'), 'INV-prepWholesale');
  assert.equal(await page.textContent('#detailPlaced'), 'Placed at Mar 5, 11:00 AM');
  assert.equal(await page.getAttribute('#detailContact a', 'href'), 'tel:0754600100');
  assert.equal(await page.locator('#detailContact [data-act="message"]').count(), 0);
  assert.equal((await words(page, '#detailBody .ord-cust'))[0],
    'AP Afya Bora Pharmacy Rehema Massawe · 0754600100 Pharmacy Mwenge Road 17');
  assert.equal((await words(page, '#detailBody .ord-section:nth-child(3)'))[0],
    'Invoice Status TZS 150,000 of TZS 500,000 paid Partial Outstanding balance: TZS 350,000 Manage payments on the Wholesale page.');
  assert.deepEqual(await footer(page), ['Mark Out for Delivery']);
  await page.click('#detailFoot .pk-btn');
  assert.equal(await toast(page, 'Invoice updated'), 'Invoice updated');
  await page.waitForFunction(() => document.querySelector('#ordList').textContent.includes('Out for Delivery'));
  await openRow(page, 'INV-prep');
  assert.deepEqual(await footer(page), ['Mark Delivered']);
  await page.keyboard.press('Escape');
  assert.deepEqual(writes(), [['POST', `/pharmacies/${PID}/wholesale/invoices/prep/advance-fulfillment`, {}]]);

  const cases = [['INV-done', ['Delivered'], 'KC Kibo Clinic 0688410220 Clinic'], ['INV-plain', ['Overdue · TZS 400,000 due'], 'W Wholesale customer Wholesale'],
    ['INV-void', ['Cancelled'], null]];
  for (const [id, foot, card] of cases) {
    await openRow(page, id);
    assert.deepEqual(await footer(page), foot, id);
    if (card) assert.equal((await words(page, '#detailBody .ord-cust'))[0], card);
    await page.keyboard.press('Escape');
  }
  await context.close();
});

test('the order detail: customer, lines, prescription state, notes; downloads named by the order, typed by the answer', async () => {
  const files = 'http://127.0.0.1:8003/files/';
  seed(rig.remote, {
    orders: [
      order('aaaa0001', { status: 'pending_prescription', customer_profile_image_url: MEDIA + 'person-halima.svg', staff_note: 'Packed cold', delivery_note: 'Call at the gate',
        items: [line('Amoxil', 3, 2000, { is_prescription_required: true, rx_adjusted_quantity: 2, prescription_image_url: files + 'rx-a' }), line('Betadol', 1, 1000)],
        payments: [{ status: 'submitted', reference_note: 'Ref 1', proof_image_url: files + 'proof-a' }] }),
      order('aaaa0002', { status: 'preparing', items: [line('Amoxil', 1, 2000, { is_prescription_required: true, prescription_image_url: files + 'scan.PDF' })] }),
      order('aaaa0003', { status: 'prescription_rejected', customer_profile_image_url: 'javascript:alert(1)',
        items: [line('Amoxil', 1, 2000, { is_prescription_required: true, prescription_image_url: 'javascript:alert(2)', medicine_image_url: 'javascript:alert(3)' })],
        payments: [{ status: 'submitted', reference_note: null, proof_image_url: 'javascript:alert(4)' }] }),
    ],
  });
  const { page, context } = await openOrders(rig);
  let type = 'image/png';
  let status = 200;
  await context.route(files + '**', (r) => r.fulfill({ status, contentType: type, headers: { 'Access-Control-Allow-Origin': '*' }, body: Buffer.from('file') }));

  await openRow(page, '#AAAA0001');
  assert.equal(await page.textContent('#detailPlaced'), 'Placed at Mar 4, 12:00 PM');
  assert.deepEqual(await page.$$eval('#detailContact > *', (e) => e.map((x) => x.getAttribute('data-act') || x.getAttribute('href'))), ['message', 'tel:0712345678']);
  assert.equal(await page.getAttribute('#detailBody .ord-avatar img', 'src'), MEDIA + 'person-halima.svg');
  assert.equal((await words(page, '#detailBody .ord-cust'))[0],
    'Halima Nyerere 0712345678 Delivery Plot 12, Msasani, Dar es Salaam');
  assert.deepEqual(await words(page, '#detailBody .ord-line'),
    ['Rx Amoxil Qty: 2 TZS 4,000', 'Betadol Qty: 1 TZS 1,000']);
  assert.equal(await page.textContent('#detailBody .ord-rx-state'), 'Awaiting review');
  assert.deepEqual(await page.$$eval('#detailBody .ord-note', (n) => n.map((x) => x.textContent)), ['Your note:Packed cold', 'Buyer\'s note:Call at the gate']);

  async function saved(click) {
    const [dl] = await Promise.all([page.waitForEvent('download'), page.click(click)]);
    return dl.suggestedFilename();
  }
  for (const [t, ext] of [['image/png', 'png'], ['image/jpeg', 'jpg'], ['application/pdf', 'pdf'], ['image/svg+xml', 'jpg'], ['text/html; charset=utf-8', 'jpg']]) {
    type = t;
    assert.equal(await saved('#detailBody [data-act="download-rx"]'), 'Prescription-#AAAA0001.' + ext, t);
  }
  type = 'image/png';
  await page.click('#detailBody [data-act="view-proof"]');
  await page.waitForSelector('#previewDlg.open');
  assert.equal(await page.getAttribute('#previewBox img', 'src'), files + 'proof-a');
  assert.equal(await saved('#previewDownload'), 'Payment-Screenshot-AAAA0001.png');
  status = 404;
  await page.click('#previewDownload');
  assert.equal(await toast(page, 'Could not download the file.'), 'Could not download the file.');
  status = 200;
  await page.keyboard.press('Escape');

  // A file of no known type whose address ends in .pdf is a PDF.
  await openRow(page, '#AAAA0002');
  assert.equal(await page.textContent('#detailBody .ord-rx-state'), 'Approved');
  type = 'application/octet-stream';
  assert.equal(await saved('#detailBody [data-act="download-rx"]'), 'Prescription-#AAAA0002.pdf');
  await page.keyboard.press('Escape');

  // Addresses that are not http(s) are neither shown nor fetched.
  await openRow(page, '#AAAA0003');
  assert.equal(await page.textContent('#detailBody .ord-rx-state'), 'Rejected');
  assert.equal(await page.locator('#detailDlg img').count(), 0);
  assert.equal(await page.locator('#detailBody [data-act="download-rx"], #detailBody [data-act="view-proof"]').count(), 0);
  assert.equal(await page.textContent('#detailBody .ord-avatar'), 'HN');
  assert.deepEqual(rig.pageErrors(page), []);
  await context.close();
});

test('?order= opens that order once the lists are in and leaves the address; a failed read says so; the message button opens the thread', async () => {
  seed(rig.remote, { orders: [order('aaaa0001', { customer_id: 'cust-9' }), order('aaaa0002', { order_type: 'wholesale', customer_phone: '0700', status: 'preparing' })],
    buyers: { [uid('aaaa0002')]: { buyer_name: 'Afya Bora Pharmacy', buyer_phone: '+255 754 600 100' } } });
  // Any of the four reads failing is a failed load.
  rig.remote.fail(`GET /pharmacies/${PID}/wholesale-orders`, 503, 'Down for a moment');
  let { page, context } = await openOrders(rig, { path: `orders-full.html?order=${uid('aaaa0002')}` });
  assert.equal(await page.textContent('#ordList'), 'Could not load orders. Please refresh.');
  assert.equal(await page.isVisible('#detailDlg'), false);
  await context.close();
  rig.remote.unfail();

  ({ page, context } = await openOrders(rig, { path: `orders-full.html?order=${uid('aaaa0002')}&from=bell#top` }));
  await page.waitForSelector('#detailDlg.open');
  assert.equal(await page.textContent('#detailTitle'), '#AAAA0002');
  assert.equal(await page.evaluate(() => location.pathname.split('/').pop() + location.search + location.hash), 'orders-full.html?from=bell#top');
  // The buyer's phone for a wholesale order, and no message button.
  assert.deepEqual(await page.$$eval('#detailContact > *', (e) => e.map((x) => x.getAttribute('data-act') || x.getAttribute('href'))), ['tel:+255754600100']);
  await context.close();

  ({ page, context } = await openOrders(rig, { path: 'orders-full.html?order=not-listed' }));
  assert.equal(await page.isVisible('#detailDlg'), false);
  assert.equal(await page.evaluate(() => location.search), '');
  await openRow(page, '#AAAA0001');
  // The messages page tidies its address once it has read it: keep what it arrived with.
  let arrived = null;
  await Promise.all([page.waitForURL((u) => (/messages\.html\?open=/.test(String(u)) ? (arrived = String(u)) : false)),
    page.click('#detailContact [data-act="message"]')]);
  const thread = rig.remote.state.chat_threads[0];
  assert.equal(thread.customer_id, 'cust-9');
  assert.ok(arrived.endsWith('messages.html?open=' + encodeURIComponent(thread.id)), arrived);
  await context.close();
});
