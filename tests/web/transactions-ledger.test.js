'use strict';
// The ledger's reckoning without a page: the merge of the four lists, the
// filters, the figures, the printed report's model, the receipt forms, and
// the cash report's periods, difference and texts.
process.env.TZ = 'Africa/Dar_es_Salaam';
const { test } = require('node:test');
const assert = require('node:assert/strict');
const L = require('../../PELLOR_PRO/js/transactions-ledger.js');

const money = (n) => 'TZS ' + Math.round(Number(n) || 0).toLocaleString('en-US');
const pick = (r) => [r.orderId, r.status, r.approved, r.payment, r.paymentSub, r.type, r.channel];

test('the merge: each source record and the row it becomes, or none', () => {
  const customers = [{ id: 'c-w', name: 'Kariakoo Chemists', customer_type: 'pharmacy' }, { id: 'c-r', name: 'Mama Zuhura', customer_type: 'retail' }];
  const cases = [
    // [list, record, expected row fields or null]
    ['orders', { id: 'aaaaaaaa-1', status: 'delivered', payment_method: 'cash_pay', created_at: '2026-03-01T08:00:00Z' },
      ['#ORD-AAAAAAAA', 'Paid', true, 'Cash', '', 'Retail', 'Online']],
    ['orders', { id: 'bbbbbbbb-1', status: 'delivered', payment_method: 'mobile_money', order_type: 'wholesale',
      payments: [{ status: 'submitted', channel: 'mpesa', submitted_at: '2026-03-01T09:00:00Z' }, { status: 'confirmed', channel: 'halopesa', submitted_at: '2026-03-01T10:00:00Z' }] },
      ['#ORD-BBBBBBBB', 'Paid', true, 'Direct Pay', 'HaloPesa', 'Wholesale', 'Online']],
    ['orders', { id: 'cccccccc-1', status: 'payment_rejected', payment_method: 'mobile_money', payments: [{ status: 'rejected', channel: 'bank' }] },
      ['#ORD-CCCCCCCC', 'Rejected', false, 'Direct Pay', '', 'Retail', 'Online']],
    ['orders', { id: 'dddddddd-1', status: 'payment_submitted', payment_method: 'odd_way', payments: [{ status: 'submitted', channel: 'tigopesa' }] },
      ['#ORD-DDDDDDDD', 'Pending', false, 'odd_way', 'Tigo Pesa', 'Retail', 'Online']],
    // Confirmed, then cancelled: never Paid, no reprint.
    ['orders', { id: 'eeeeeeee-1', status: 'cancelled', payment_method: 'mobile_money', payments: [{ status: 'confirmed', channel: 'bank' }] },
      ['#ORD-EEEEEEEE', 'Cancelled', false, 'Direct Pay', 'bank', 'Retail', 'Online']],
    ['orders', { id: 'ffffffff-1', status: 'delivered', pos_sale_id: 's-9' }, null],
    ['sales', { id: 'abcdef12-9', payment_method: 'cash', total: 5000 }, ['#SALE-ABCDEF12', 'Paid', true, 'Cash', '', 'Retail', 'Offline']],
    ['sales', { id: 's-2', invoice_number: 'POS-00002', payment_method: 'wholesale_credit' }, ['POS-00002', 'Credit', true, 'Wholesale Credit', '', 'Wholesale', 'Offline']],
    ['sales', { id: 's-3', invoice_number: 'POS-00003', payment_method: 'retail_credit' }, ['POS-00003', 'Credit', true, 'Retail Credit', '', 'Credit', 'Offline']],
    ['invoices', { invoice_number: 'INV-1', status: 'partial', customer_id: 'c-w', payments: [{ method: 'Credit' }, { method: 'Bank Transfer' }] },
      ['INV-1', 'Credit', true, 'Bank Transfer', 'Wholesale', 'Wholesale', 'Offline']],
    ['invoices', { invoice_number: 'INV-2', status: 'unpaid', customer_id: 'c-r', payments: [{ method: 'CREDIT' }] },
      ['INV-2', 'Credit', false, 'Credit', 'Retail Credit', 'Credit', 'Offline']],
    ['invoices', { invoice_number: 'INV-3', status: 'paid', customer_id: 'c-unknown', payments: [] },
      ['INV-3', 'Paid', true, 'Credit', 'Wholesale Credit', 'Wholesale', 'Offline']],
    ['invoices', { invoice_number: 'INV-4', status: 'cancelled' }, null],
    // Raised for an app order, even one that mirrors a counter sale: that order stands for it.
    ['invoices', { invoice_number: 'INV-5', status: 'paid', order_id: 'ffffffff-1' }, null],
  ];
  const lists = { orders: [], sales: [], invoices: [], customers };
  for (const [key, rec] of cases) lists[key].push(rec);
  const rows = L.buildRows(lists);
  const want = cases.filter((c) => c[2]).map((c) => c[2]);
  assert.deepEqual(rows.map(pick).sort(), want.sort());
  assert.equal(rows.find((r) => r.orderId === 'INV-3').customer, 'Wholesale customer');
  assert.equal(rows.find((r) => r.orderId === '#SALE-ABCDEF12').customer, 'Walk-in customer');
  assert.equal(rows.find((r) => r.orderId === '#ORD-AAAAAAAA').customer, 'Customer');
});

test('rows run newest first; the date range compares local calendar days, both ends inclusive', () => {
  const sale = (id, at) => ({ id, invoice_number: id, sold_at: at, payment_method: 'cash', total: 1000 });
  // 22:30 UTC on 1 March is 01:30 on 2 March in Dar es Salaam.
  const rows = L.buildRows({ sales: [sale('A', '2026-03-01T20:00:00Z'), sale('B', '2026-03-01T22:30:00Z'), sale('C', '2026-03-03T09:00:00Z')] });
  assert.deepEqual(rows.map((r) => r.orderId), ['C', 'B', 'A']);
  const ids = (f) => L.filterRows(rows, f).map((r) => r.orderId);
  assert.deepEqual(ids({ dateFrom: '2026-03-02', dateTo: '2026-03-02' }), ['B']);
  assert.deepEqual(ids({ dateFrom: '2026-03-02' }), ['C', 'B']);
  assert.deepEqual(ids({ dateTo: '2026-03-01' }), ['A']);
  assert.deepEqual(ids({ dateFrom: '2026-03-03', dateTo: '2026-03-01' }), []);
  assert.equal(L.dateRangeLabel('2026-03-02', '2026-03-09'), 'Mar 2 - Mar 9');
  assert.equal(L.dateRangeLabel('2026-03-02', ''), 'From Mar 2');
  assert.equal(L.dateRangeLabel('', '2026-03-09'), 'Until Mar 9');
  assert.equal(L.dateRangeLabel('', ''), 'All Dates');
});

test('figures count settled rows only; cost-unknown rows shrink the profit base', () => {
  const row = (amount, approved, cost) => ({ amount, approved, cost });
  const cases = [
    [[], ['—', 'No transactions', '—', 'No transactions', '—']],
    [[row(5000, false, 100), row(3000, false, null)], ['—', 'No transactions', '—', 'No transactions', '—']],
    [[row(10000, true, 6000)], ['TZS 10,000', '1 transaction', 'TZS 4,000', 'Across 1 transaction', '40.0%']],
    [[row(10000, true, 6000), row(5000, true, null), row(900, false, 0)], ['TZS 15,000', '2 transactions', 'TZS 4,000', '1 of 2 with known cost', '40.0%']],
    [[row(5000, true, null), row(2000, true, null)], ['TZS 7,000', '2 transactions', 'TZS 0', '0 of 2 with known cost', '—']],
    [[row(0, true, 500)], ['TZS 0', '1 transaction', 'TZS -500', 'Across 1 transaction', '0.0%']],
  ];
  for (const [rows, want] of cases) {
    const f = L.figures(rows, money);
    assert.deepEqual([f.total, f.totalSub, f.profit, f.profitSub, f.margin], want);
    assert.equal(f.marginSub, 'Profit ÷ revenue (cost-known sales)');
  }
});

test('the printed report lists every row and totals them all, settled or not', () => {
  const rows = L.buildRows({ sales: [{ id: 's1', invoice_number: 'POS-1', payment_method: 'cash', total: 4000, sold_at: '2026-03-02T09:00:00Z' }],
    orders: [{ id: 'o1', status: 'awaiting_payment', payment_method: 'mobile_money', total: 6000, payments: [{ status: 'submitted', channel: 'mpesa', submitted_at: '2026-03-02T08:00:00Z' }] }] });
  const doc = L.reportModel(rows, { type: 'Retail', channel: 'Offline', dateFrom: '2026-03-01', dateTo: '2026-03-09', searchText: ' pos ' }, null, money);
  assert.equal(doc.title, 'Transactions Report');
  assert.equal(doc.subtitle, 'Retail · Offline Sales · 2 transactions · Mar 1, 2026 to Mar 9, 2026 · Search: "pos"');
  assert.deepEqual(doc.totals, [['Total transactions', '2']]);
  assert.deepEqual(doc.grandTotal, ['Total amount', 'TZS 10,000']);
  assert.deepEqual(doc.rows.map((r) => [r.order, r.approval, r.payment]), [['POS-1', 'Approved', 'Cash'], ['#ORD-O1', 'Not Approved', 'Direct Pay (M-Pesa)']]);
  assert.deepEqual(doc.from.rows, [['Pharmacy', 'Pellor pharmacy'], ['Address', '—'], ['Phone', '—'], ['Email', '—']]);
  assert.deepEqual(doc.signature, { name: 'Pellor pharmacy', role: 'Authorised signature' });
  assert.equal(L.reportModel([rows[0]], { type: 'All', channel: 'All', dateTo: '2026-03-09' }, { name: 'Uhuru' }, money).subtitle, 'All Types · 1 transaction · Until Mar 9, 2026');
});

test('receipt forms: a cash sale with change keeps its stored discount; an order pays its total', () => {
  const [sale] = L.buildRows({ sales: [{ id: 's1', invoice_number: null, payment_method: 'cash', customer_name: 'Walk-in customer', sold_at: '2026-03-04T09:00:00Z',
    items: [{ medicine_name: 'Panadol', quantity: 2, unit_price: 1500, discount_percent: 10 }, { medicine_name: 'ORS', quantity: 1, unit_price: 1000 }],
    subtotal: 3700, discount_amount: 0, total: 3700, cash_received: 5000, change_given: 1300 }] });
  const form = L.receiptForm(sale);
  assert.equal(form.number, '#SALE-S1');
  assert.deepEqual([form.paid, form.change, form.discount, form.deliveryFee, form.method], [5000, 1300, 0, 0, 'Cash']);
  const p = L.receiptPayload(form, { name: 'Uhuru Pharmacy', address: 'Dar es Salaam, Ilala' });
  assert.equal(p.customer, 'Guest');
  assert.equal(p.date, 'Wednesday, March 4');
  assert.deepEqual(p.items, [{ name: 'Panadol (-10%)', qty: 2, unitPrice: 1500, total: 2700 }, { name: 'ORS', qty: 1, unitPrice: 1000, total: 1000 }]);
  const share = L.receiptShareText(form, p, money).split('\n');
  const dash = '-'.repeat(30);
  assert.deepEqual(share, ['UHURU PHARMACY', 'Order: #SALE-S1', 'Placed: Wednesday, March 4', dash, 'Panadol x2 (-10%)  TZS 2,700', 'ORS x1  TZS 1,000',
    dash, 'Subtotal: TZS 3,700', 'Order Total: TZS 3,700', dash]);

  const mobile = L.receiptForm(L.buildRows({ sales: [{ id: 's2', payment_method: 'mobile_money', total: 900, cash_received: 2000, change_given: 1100 }] })[0]);
  assert.deepEqual([mobile.paid, mobile.change, mobile.method], [900, 0, 'Mobile Money']);

  const [order] = L.buildRows({ orders: [{ id: 'o1', status: 'delivered', payment_method: 'cash_on_delivery', customer_name: 'Neema Joseph',
    created_at: '2026-03-01T08:00:00Z', confirmed_at: '2026-03-02T08:00:00Z', items: [{ medicine_name: 'Zinc', quantity: 3, unit_price: 500, discount_percent: 50 }],
    subtotal: 1500, discount_amount: 100, delivery_fee: 2000, total: 3400 }] });
  const of = L.receiptForm(order);
  assert.deepEqual([of.number, of.paid, of.change, of.deliveryFee, of.method, of.items[0].total], ['#ORD-O1', 3400, 0, 2000, 'Cash on Delivery', 1500]);
  const op = L.receiptPayload(of, null);
  assert.equal(op.customer, 'Neema');
  assert.equal(op.date, 'Monday, March 2');
  const lines = L.receiptShareText(of, op, money).split('\n');
  assert.deepEqual([lines[0], ...lines.slice(6)], ['PELLOR PHARMACY', 'Subtotal: TZS 1,500', 'Discount: - TZS 100', 'Delivery Fee: TZS 2,000',
    'Order Total: TZS 3,400', '-'.repeat(30)]);
  assert.equal(L.receiptForm({ orderId: 'INV-1' }), null, 'an invoice row has no receipt');
});

test('cash periods: a week runs Monday to Sunday from any of its days; months end where they do', () => {
  // 2026-03-02 is a Monday.
  for (let k = 0; k < 7; k++) {
    const day = `2026-03-0${2 + k}`;
    assert.deepEqual(L.periodRange('week', { date: day }), { from: '2026-03-02', to: '2026-03-08', label: '02 Mar 2026 – 08 Mar 2026' }, day);
  }
  assert.deepEqual(L.periodRange('week', { date: '2026-03-01' }), { from: '2026-02-23', to: '2026-03-01', label: '23 Feb 2026 – 01 Mar 2026' }, 'a Sunday closes its week');
  assert.deepEqual(L.periodRange('week', { date: '2026-12-31' }).to, '2027-01-03');
  const months = [['2026-01', '2026-01-31', 'January 2026'], ['2026-02', '2026-02-28', 'February 2026'], ['2028-02', '2028-02-29', 'February 2028'],
    ['2026-04', '2026-04-30', 'April 2026'], ['2026-12', '2026-12-31', 'December 2026']];
  for (const [m, end, label] of months) assert.deepEqual(L.periodRange('month', { month: m }), { from: m + '-01', to: end, label });
  assert.deepEqual(L.periodRange('year', { year: 2027 }), { from: '2027-01-01', to: '2027-12-31', label: '2027' });
  assert.deepEqual(L.periodRange('day', { date: '2026-09-05' }), { from: '2026-09-05', to: '2026-09-05', label: '05 Sep 2026' });
  assert.deepEqual(L.periodRange('custom', { from: '2026-03-01', to: '' }), { from: '2026-03-01', to: '', label: '' });
  assert.equal(L.periodRange('customer', { from: '2026-03-01', to: '2026-03-05' }).label, '01 Mar 2026 – 05 Mar 2026');
});

test('the difference at and around the 0.01 edge', () => {
  const cases = [
    // counted, computed, state, on screen, in the document
    ['1000', 1000, 'balanced', 'TZS 0', '+TZS 0'],
    ['1000.009', 1000, 'balanced', 'TZS 0', '+TZS 0'],
    ['999.991', 1000, 'balanced', 'TZS 0', '+TZS 0'],
    ['1000.01', 1000, 'over', 'TZS 0', '+TZS 0'],
    ['999.99', 1000, 'short', '-TZS 0', '-TZS 0'],
    ['', 2500, 'short', '-TZS 2,500', '-TZS 2,500'],
    ['3000', 2500, 'over', 'TZS 500', '+TZS 500'],
  ];
  for (const [counted, computed, state, screen, doc] of cases) {
    const d = L.differenceOf(counted, computed);
    assert.deepEqual([d.state, L.diffFigure(d, money), L.signedDiff(d, money)], [state, screen, doc], `${counted} against ${computed}`);
  }
  assert.deepEqual(L.DIFF_LABELS, { balanced: 'Balanced — matches exactly', over: 'Cash over', short: 'Cash short' });
});

test('the cash document, the messenger text and the history rows', () => {
  const summary = { total_transactions: 50000, orders_transactions: 20000, credit_paid: 5000, credit_issued: 7000, outstanding_credit: 90000,
    total_expenses: 3000, computed_cash_in_hand: 52000, customer_name: 'Tumaini Clinic' };
  const doc = L.cashDocModel({ summary, label: '02 Mar 2026', counted: '52000.004', reason: '', notes: 'Float kept', preparedBy: 'Amina Mushi',
    now: new Date(2026, 2, 2, 18, 5), pharmacy: { name: 'Uhuru', phone: '' } }, money);
  assert.deepEqual([doc.title, doc.subtitle, doc.stamp, doc.stampMuted], ['Cash Reconciliation', '02 Mar 2026', 'Balanced', true]);
  assert.deepEqual(doc.reference, [['Prepared by', 'Amina Mushi'], ['Generated', '02/03/2026, 18:05'], ['Customer', 'Tumaini Clinic']]);
  assert.deepEqual(doc.from.rows, [['Name', 'Uhuru'], ['Phone', '-']]);
  assert.deepEqual(doc.rows.map((r) => r.item), ['Total transactions', 'Transactions from orders', 'Credit paid (past invoices)', 'Credit issued',
    'Outstanding credit', 'Total expenses']);
  assert.deepEqual(doc.grandTotal, ['Difference', '+TZS 0']);
  assert.deepEqual(doc.notes, { label: 'Notes', lines: ['Cashier notes: Float kept'] });
  assert.equal(L.cashDocModel({ summary, counted: '1' }, money).notes, undefined);
  assert.equal(L.cashDocModel({ summary, counted: '1' }, money).stamp, 'Cash Short');

  assert.equal(L.messengerText({ summary, label: '02 Mar 2026', counted: '50000' }, money), ['*Cash Reconciliation Report*', 'Period: 02 Mar 2026',
    'Customer: Tumaini Clinic', '', 'Total transactions: TZS 50,000', 'Transactions from orders: TZS 20,000', 'Credit paid: TZS 5,000',
    'Credit issued: TZS 7,000', 'Outstanding credit: TZS 90,000', 'Total expenses: TZS 3,000', '', 'System-computed cash in hand: TZS 52,000',
    'Cash counted: TZS 50,000', 'Difference: -TZS 2,000'].join('\n'));

  const h = (r) => { const x = L.historyRow(r, money); return [x.title, x.sub, x.figure.text, x.figure.tone]; };
  assert.deepEqual(h({ date_from: '2026-03-02', date_to: '2026-03-02', difference: 0.004, created_by_name: 'Amina', created_at: '2026-03-02T15:00:00Z' }),
    ['02 Mar 2026', 'Amina · 02/03/2026', 'Balanced', 'good']);
  assert.deepEqual(h({ date_from: '2026-03-02', date_to: '2026-03-08', customer_name: 'Tumaini', difference: 1500, created_at: '2026-03-09T06:00:00Z' }),
    ['02 Mar 2026 – 08 Mar 2026 · Tumaini', '09/03/2026', '+TZS 1,500', 'bad']);
  assert.equal(h({ date_from: '2026-03-02', date_to: '2026-03-02', difference: -1500 })[2], 'TZS -1,500', 'the minus stands after "TZS "');
  assert.equal(h({ id: 'local-1', date_from: '2026-03-02', date_to: '2026-03-02' })[2], '', 'no difference before the service has one');

  assert.deepEqual(L.splitEmails(' a@x.tz, ,b@y.tz ,'), ['a@x.tz', 'b@y.tz']);
  assert.deepEqual([L.previewZoom(0), L.previewZoom(858), L.previewZoom(2000), L.previewZoom(100)], [(360 - 64) / 794, 1, 1, 0.3]);
});
