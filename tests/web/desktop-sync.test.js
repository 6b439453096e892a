'use strict';
// The offline rules: queue rules, optimistic answers, overlays of waiting
// writes over mirrored reads, and the answers computed from the mirror.
process.env.TZ = 'Africa/Dar_es_Salaam';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const JS = path.resolve(__dirname, '../../PELLOR_PRO/js');
const DB_SRC = fs.readFileSync(path.join(JS, 'pellor-desktop-db.js'), 'utf8');
const SYNC_SRC = fs.readFileSync(path.join(JS, 'pellor-desktop-sync.js'), 'utf8');
const plain = (v) => (v === undefined ? v : JSON.parse(JSON.stringify(v)));

// Both modules over a mirror given as {path: answer} for user u1, and a
// write queue holding the given records.
function load({ desktop = true, mirror = {}, writes = [], pharmacyId = 'p1', lan } = {}) {
  const ls = new Map([['pellor_user', JSON.stringify({ id: 'u1' })], ['pellor_pharmacy_id', pharmacyId]]);
  const cache = new Map(Object.entries(mirror).map(([p, v]) => [`u1|${p}`, { body: JSON.stringify(v), cached_at: '2026-01-01T00:00:00Z' }]));
  const warnings = [];
  const g = {
    localStorage: { getItem: (k) => (ls.has(k) ? ls.get(k) : null), setItem: (k, v) => ls.set(k, String(v)) },
    navigator: { onLine: false },
    console: { warn: (...a) => warnings.push(a.map(String).join(' ')), log() {} },
    crypto: globalThis.crypto,
    TextEncoder, TextDecoder, setTimeout, setInterval,
  };
  g.window = g;
  if (desktop) {
    g.__PELLOR_SHELL__ = {
      invoke: (cmd, args) => Promise.resolve(cmd === 'cache_get' ? cache.get(args.key) || null : null),
    };
  }
  g.PellorQueue = { list: async () => writes };
  if (lan) g.PellorLan = lan;
  vm.createContext(g);
  vm.runInContext(DB_SRC, g);
  vm.runInContext(SYNC_SRC, g);
  return { S: g.PellorDesktopSync, warnings };
}

const pending = (method, p, body, extra = {}) => ({
  status: 'pending', method, path: p, body, entityKind: 'x', createdAt: '2026-03-01T08:00:00.000Z', ...extra,
});

test('queue rules: the first matching row gives the kind and the label', () => {
  const { S } = load();
  const cases = [
    ['POST', '/pharmacies/p1/inventory', 'inventory', 'Inventory change'],
    ['PATCH', '/pharmacies/p1/inventory/b1?x=1', 'inventory', 'Inventory change'],
    ['PUT', '/pharmacies/p1/medicines/m1/packages/k1', 'inventory', 'Pricing / packs'],
    ['PATCH', '/pharmacies/p1/medicines/m1/nickname', 'inventory', 'Pricing / packs'],
    ['DELETE', '/pharmacies/p1/packages/k1', 'inventory', 'Pricing / packs'],
    ['PATCH', '/medicines/m1/fields', 'inventory', 'Item details'],
    ['POST', '/pharmacies/p1/grn', 'grn', 'Goods received'],
    ['PUT', '/pharmacies/p1/grn-drafts/d1', 'grn', 'Goods received'],
    ['POST', '/pharmacies/p1/stocktake/s1/submit', 'stocktake', 'Stock take'],
    ['POST', '/pharmacies/p1/pos/sales', 'pos', 'Sale'],
    ['POST', '/pharmacies/p1/pos/customers', 'pos', 'Sale'],
    ['POST', '/pharmacies/p1/transfer/direct', 'transfer', 'Transfer'],
    ['POST', '/transfer/t1/send', 'transfer', 'Transfer'],
    ['PATCH', '/pharmacies/p1/staff/s1', 'staff', 'Staff'],
    ['PUT', '/pharmacies/p1/working-hours', 'settings', 'Settings'],
    ['POST', '/pharmacies/p1/delivery-zones', 'settings', 'Settings'],
    ['PATCH', '/pharmacies/p1', 'settings', 'Pharmacy profile'],
    ['POST', '/pharmacies/p1/suppliers', 'records', 'Records'],
    ['DELETE', '/pharmacies/p1/customers/local-ab12', 'records', 'Records'],
    ['POST', '/pharmacies/p1/catalogue-copy/send', 'records', 'Records'],
    ['POST', '/pharmacies/p1/wholesale/customers', 'wholesale', 'Wholesale'],
    ['POST', '/pharmacies/p1/catalogue-copies/c1/accept', 'records', 'Catalogue copy'],
    ['DELETE', '/medicines/m1/images/i1', 'inventory', 'Medicine photo'],
    ['DELETE', '/pharmacies/p1/gallery/g1', 'settings', 'Gallery photo'],
    ['POST', '/pharmacies/p1/supplier-complaints', 'records', 'Supplier complaint'],
    ['POST', '/pharmacies/p1/deal-room/apply', 'records', 'Deal room application'],
    ['POST', '/pharmacies/p1/reports/cash-reports', 'records', 'Cash report'],
    ['POST', '/pharmacies/p1/medicine-requests', 'inventory', 'New item request'],
    ['PATCH', '/pharmacies/p1/orders/o1/status', 'orders', 'Order'],
  ];
  for (const [method, p, kind, describe] of cases) {
    const r = S.queueRule(method, p, {}, false);
    assert.ok(r, `${method} ${p} has a rule`);
    assert.deepEqual([r.entityKind, r.describe], [kind, describe], `${method} ${p}`);
  }
  const none = [
    ['GET', '/pharmacies/p1/inventory', false], ['POST', '/pharmacies/p1/inventory', true],
    ['POST', '/pharmacies/p1/chat/threads', false], ['POST', '/notifications/device-token', false],
    ['PATCH', '/notifications/pharmacy/p1/n1/read', false], ['POST', '/pharmacies/p1/prescriptions/r1/approve', false],
    ['POST', '/pharmacies/p1/rx-request/r1', false], ['POST', '/auth/login', false], ['POST', '/pharmacies/p1/support', false],
    ['POST', '/pharmacies/p1/messages', false], ['POST', '/pharmacies/p1/inventory/auth', false],
    ['POST', '/orders', false], ['POST', '/pharmacies/p1/public', false], ['POST', '/chatbots', false],
  ];
  for (const [method, p, isForm] of none) assert.equal(S.queueRule(method, p, {}, isForm), null, `${method} ${p}`);
});

test('optimistic answers: a create gets a local id and time, an action gets ok, the body wins', () => {
  const { S } = load();
  const created = S.queueRule('POST', '/pharmacies/p1/suppliers', { name: 'Medi Ltd', phone: '0700' }).optimistic();
  assert.match(created.id, /^local-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/);
  assert.ok(!Number.isNaN(Date.parse(created.created_at)));
  assert.deepEqual(Object.keys(created), ['id', 'created_at', 'name', 'phone', '_optimistic']);
  assert.equal(created._optimistic, true);

  const rule = S.queueRule('POST', '/pharmacies/p1/grn/g1/verify', { note: 'ok' });
  assert.deepEqual(plain(rule.optimistic()), { ok: true, note: 'ok', _optimistic: true });
  for (const ending of ['post', 'check', 'send', 'adjust-stock', 'returns', 'notes', 'convert', 'payment']) {
    assert.equal(S.queueRule('POST', `/pharmacies/p1/wholesale/invoices/i1/${ending}`, {}).optimistic().ok, true, ending);
  }
  assert.equal(S.queueRule('PATCH', '/pharmacies/p1/staff/s1', {}).optimistic().ok, true, 'only a POST creates');
  assert.equal(S.queueRule('POST', '/pharmacies/p1/inventory', { id: 'mine' }).optimistic().id, 'mine');
  const a = S.queueRule('POST', '/pharmacies/p1/expenses', null).optimistic();
  const b = S.queueRule('POST', '/pharmacies/p1/expenses', null).optimistic();
  assert.notEqual(a.id, b.id, 'a new id at every call');
});

test('file rules', () => {
  const { S } = load();
  assert.deepEqual(plain(S.fileRule('/pharmacies/p1/photos?kind=cover')), { entityKind: 'settings', describe: 'Pharmacy photo' });
  assert.deepEqual(plain(S.fileRule('/pharmacies/p1/document-logo')), { entityKind: 'settings', describe: 'Pharmacy photo' });
  assert.deepEqual(plain(S.fileRule('/medicines/m1/images')), { entityKind: 'inventory', describe: 'Medicine photo' });
  assert.equal(S.fileRule('/pharmacies/p1/medicine-requests/r1/photo'), null);
});

test('generic overlays: an offline supplier comes first, edits merge into their row, deletes remove it', async () => {
  const { S } = load({
    writes: [
      pending('POST', '/pharmacies/p1/suppliers', { name: 'Medi Ltd' }, { optimisticResponse: { id: 'local-1', created_at: 'c', name: 'Medi Ltd', _optimistic: true } }),
      pending('PATCH', '/pharmacies/p1/staff/0d3c9a7e-1111-4222-8333-944445555666', { role: 'cashier' }),
      pending('DELETE', '/pharmacies/p1/customers/local-ab12', {}),
      pending('PATCH', '/pharmacies/p1/customers/not-an-id', { name: 'ignored' }),
      pending('POST', '/pharmacies/p1/orders/o1/cancel', {}, { entityKind: 'order' }),
    ],
  });
  const suppliers = plain(await S.applyPending('/pharmacies/p1/suppliers?active=1', [{ id: 's1', name: 'Old' }]));
  assert.deepEqual(suppliers[0], { created_at: 'c', name: 'Medi Ltd', id: 'local-1', _optimistic: true, _pending_sync: true });
  assert.equal(suppliers.length, 2);
  // Shown once, however often the list is read with the write still waiting.
  const again = plain(await S.applyPending('/pharmacies/p1/suppliers', suppliers));
  assert.equal(again.length, 2);

  const staffId = '0d3c9a7e-1111-4222-8333-944445555666';
  const staff = plain(await S.applyPending('/pharmacies/p1/staff', [{ id: staffId, role: 'pharmacist', name: 'Ali' }, { id: 'x', role: 'owner' }]));
  assert.deepEqual(staff, [{ id: staffId, role: 'cashier', name: 'Ali', _pending_sync: true }, { id: 'x', role: 'owner' }]);
  const member = plain(await S.applyPending(`/pharmacies/p1/staff/${staffId}`, { id: staffId, role: 'pharmacist' }));
  assert.deepEqual(member, { id: staffId, role: 'cashier', _pending_sync: true });

  const customers = plain(await S.applyPending('/pharmacies/p1/customers', [{ id: 'local-ab12' }, { id: 'c2', name: 'Kept' }]));
  assert.deepEqual(customers, [{ id: 'c2', name: 'Kept' }]);

  assert.deepEqual(plain(await S.applyPending('/pharmacies/p1/orders', [{ id: 'o1', status: 'preparing' }])),
    [{ id: 'o1', status: 'cancelled', _pending_sync: true }], 'order writes are the order overlay’s, applied once');
});

test('staff permissions overlay: granted keys join what the member holds, blocked keys leave it, the later write wins', async () => {
  const sid = '0d3c9a7e-1111-4222-8333-944445555666';
  const P = `/pharmacies/p1/staff/${sid}`;
  const { S } = load({
    writes: [
      pending('PATCH', P + '/permissions', { overrides: { rx_review: true, pos_sales: false, cash_reports: true } }),
      pending('PATCH', P + '/permissions', { overrides: { cash_reports: false } }),
      pending('PATCH', '/pharmacies/p1/staff/other-id-0000/permissions', { overrides: { stocktake: true } }),
    ],
  });
  const held = plain(await S.applyPending(P + '/permissions', { id: sid, effective: ['pos_sales', 'inventory_edit'] }));
  assert.deepEqual(held, { id: sid, effective: ['inventory_edit', 'rx_review'], _pending_sync: true });
  // The roster and the member's detail are not the permissions' to change.
  const roster = [{ id: sid, role: 'cashier' }];
  assert.deepEqual(plain(await S.applyPending('/pharmacies/p1/staff', roster)), roster);
  assert.deepEqual(plain(await S.applyPending(P, { id: sid, role: 'cashier' })), { id: sid, role: 'cashier' });
});

test('wholesale overlays: a queued void closes the invoice, a queued suspend or reinstatement sets the flag from its query', async () => {
  const { S } = load({
    writes: [
      pending('POST', '/pharmacies/p1/wholesale/invoices/i2/cancel', {}),
      pending('POST', '/pharmacies/p1/wholesale/customers/c1/suspend?suspended=true', {}),
      pending('POST', '/pharmacies/p1/wholesale/customers/c2/suspend?suspended=false', {}),
      pending('POST', '/pharmacies/p1/wholesale/customers/c3/suspend', {}),
    ],
  });
  const invoices = plain(await S.applyPending('/pharmacies/p1/wholesale/invoices', [{ id: 'i1', status: 'unpaid' }, { id: 'i2', status: 'unpaid' }]));
  assert.deepEqual(invoices, [{ id: 'i1', status: 'unpaid' }, { id: 'i2', status: 'cancelled', _pending_sync: true }]);
  const customers = plain(await S.applyPending('/pharmacies/p1/wholesale/customers', [
    { id: 'c1', name: 'Kibo', is_suspended: false }, { id: 'c2', is_suspended: true }, { id: 'c3', is_suspended: false },
  ]));
  assert.deepEqual(customers, [
    { id: 'c1', name: 'Kibo', is_suspended: true, _pending_sync: true }, { id: 'c2', is_suspended: false, _pending_sync: true },
    { id: 'c3', is_suspended: false },
  ]);
  assert.deepEqual(plain(await S.applyPending('/pharmacies/p1/wholesale/customers/c1', { id: 'c1', is_suspended: false })),
    { id: 'c1', is_suspended: true, _pending_sync: true });
});

test('a response to a wholesale complaint is never queued, though other wholesale writes are', () => {
  const { S } = load();
  assert.equal(S.queueRule('POST', '/pharmacies/p1/wholesale/complaints/k1/respond', {}), null);
  assert.equal(S.queueRule('PATCH', '/pharmacies/p1/wholesale/proforma/f1', {}).entityKind, 'wholesale');
  assert.equal(S.queueRule('DELETE', '/pharmacies/p1/wholesale/proforma/f1').entityKind, 'wholesale');
});

test('wholesale payment overlays: an invoice payment raises what was paid and the status, and the outstanding unless on credit; an account payment lowers the outstanding', async () => {
  const W = '/pharmacies/p1/wholesale';
  const invoices = [
    { id: 'i1', customer_id: 'c1', amount: 1000, amount_paid: 0, status: 'unpaid', payments: [] },
    { id: 'i2', customer_id: 'c2', amount: 500, amount_paid: 100, status: 'partial' },
  ];
  const pay = (inv, amount, method, id) => pending('POST', `${W}/invoices/${inv}/payment`, { amount, method, notes: null },
    { optimisticResponse: { id, amount, method, paid_at: '2026-03-01T08:00:00.000Z', received_by: null, _pending: true } });
  const { S } = load({
    mirror: { [`${W}/invoices`]: invoices },
    writes: [
      pay('i1', 400, 'Cash', 'local-a'),
      pay('i2', 400, 'credit', 'local-b'),
      // An invoice raised offline and paid before either reached the service.
      pending('POST', `${W}/invoices`, { customer_id: 'c3' }, { optimisticResponse: { id: 'local-inv', customer_id: 'c3', amount: 300, amount_paid: 0, status: 'unpaid' } }),
      pay('local-inv', 300, 'Bank Transfer', 'local-c'),
      pending('POST', `${W}/customers/c2/payments`, { amount: 250, method: 'Cash', notes: null, auto_allocate: true }),
      pending('POST', `${W}/customers/c3/payments`, { amount: 9999, method: 'Cash', notes: null, auto_allocate: true }),
    ],
  });
  const read = plain(await S.applyPending(`${W}/invoices`, plain(invoices)));
  const byId = Object.fromEntries(read.map((i) => [i.id, i]));
  assert.deepEqual([byId.i1.amount_paid, byId.i1.status, byId.i2.amount_paid, byId.i2.status, byId['local-inv'].status],
    [400, 'partial', 500, 'paid', 'paid']);
  assert.deepEqual(byId.i1.payments.map((p) => [p.id, p.amount, p.method]), [['local-a', 400, 'Cash']]);
  assert.equal(byId.i2.payments.length, 1);
  assert.ok(byId.i1._pending_sync);

  const customers = plain(await S.applyPending(`${W}/customers`, [
    { id: 'c1', outstanding: 1000 }, { id: 'c2', outstanding: 400 }, { id: 'c3', outstanding: 300 }, { id: 'c4', outstanding: 50 },
  ]));
  // c1: 1000 - 400 cash; c2: the credit settlement leaves it, the account payment takes 250; c3: never below 0.
  assert.deepEqual(customers.map((c) => c.outstanding), [600, 150, 0, 50]);
  assert.equal(customers[3]._pending_sync, undefined);
  assert.deepEqual(plain(await S.applyPending(`${W}/customers/c1`, { id: 'c1', outstanding: 1000 })),
    { id: 'c1', outstanding: 600, _pending_sync: true });
});

test('a queued proforma conversion names its invoice, lists it unpaid and bills the customer the proforma\'s amount', async () => {
  const W = '/pharmacies/p1/wholesale';
  const proformas = [{ id: 'f1', customer_id: 'c1', status: 'draft', items: [{ medicine_name: 'Zinc', medicine_id: 'm1', quantity: 4, unit_price: 500 }] }];
  const convert = (id, inv) => pending('POST', `${W}/proforma/${id}/convert`, {}, { optimisticResponse: { id: inv, status: 'unpaid', from_proforma_id: id, _optimistic: true } });
  const { S } = load({
    mirror: { [`${W}/proforma`]: proformas },
    writes: [
      convert('f1', 'local-whinv-1'),
      // A proforma made offline and converted before either reached the service.
      pending('POST', `${W}/proforma`, { customer_id: 'c2', items: [{ medicine_name: 'ORS', quantity: 10, unit_price: 100 }] },
        { optimisticResponse: { id: 'local-whpf-9', status: 'draft', _optimistic: true } }),
      convert('local-whpf-9', 'local-whinv-2'),
    ],
  });
  const pfs = plain(await S.applyPending(`${W}/proforma`, plain(proformas)));
  assert.deepEqual([pfs.find((p) => p.id === 'f1').status, pfs.find((p) => p.id === 'f1').converted_to_invoice_id], ['converted', 'local-whinv-1']);
  const invs = plain(await S.applyPending(`${W}/invoices`, []));
  assert.deepEqual(invs.map((i) => [i.id, i.customer_id, i.amount, i.status, i.invoice_number, i.items.length]).sort(),
    [['local-whinv-1', 'c1', 2000, 'unpaid', null, 1], ['local-whinv-2', 'c2', 1000, 'unpaid', null, 1]]);
  const again = plain(await S.applyPending(`${W}/invoices`, [{ id: 'local-whinv-1' }]));
  assert.equal(again.filter((i) => i.id === 'local-whinv-1').length, 1, 'an invoice already listed is not listed twice');
  const customers = plain(await S.applyPending(`${W}/customers`, [{ id: 'c1', outstanding: 100 }, { id: 'c2', outstanding: 0 }]));
  assert.deepEqual(customers.map((c) => c.outstanding), [2100, 1000]);
});

test('a queued return raises the lines\' returned quantities, lists the return and credits the customer the refund', async () => {
  const W = '/pharmacies/p1/wholesale';
  const invoices = [{ id: 'i1', customer_id: 'c1', discount_percent: 10, returns: [],
    items: [{ id: 'l1', quantity: 10, unit_price: 1000, quantity_returned: 1 }, { id: 'l2', quantity: 5, unit_price: 200, quantity_returned: 0 }] }];
  const { S } = load({
    mirror: { [`${W}/invoices`]: invoices },
    writes: [pending('POST', `${W}/invoices/i1/returns`, { reason: 'Crushed', reason_tag: 'damaged',
      items: [{ invoice_item_id: 'l1', quantity: 2, batch_number: 'B1', expiry_date: null }, { invoice_item_id: 'gone', quantity: 9 }] })],
  });
  const [inv] = plain(await S.applyPending(`${W}/invoices`, plain(invoices)));
  assert.deepEqual(inv.items.map((l) => l.quantity_returned), [3, 0]);
  assert.deepEqual([inv.returns.length, inv.returns[0].refund_amount, inv.returns[0].reason_tag], [1, 1800, 'damaged']);
  const customers = plain(await S.applyPending(`${W}/customers`, [{ id: 'c1', outstanding: 5000 }]));
  assert.equal(customers[0].outstanding, 3200);
});

test('a queued note on a wholesale customer lies first over that customer\'s record, once, and nowhere else', async () => {
  const W = '/pharmacies/p1/wholesale';
  const note = (cid, body, id) => pending('POST', `${W}/customers/${cid}/notes`, { body },
    { optimisticResponse: { id, body, _optimistic: true } });
  const { S } = load({ writes: [note('c1', '[Reminder call] Rang twice', 'local-n1'), note('c2', 'Other customer', 'local-n2'), note('c1', 'Already there', 'n-old')] });
  const detail = plain(await S.applyPending(`${W}/customers/c1`, { id: 'c1', notes: [{ id: 'n-old', body: 'Already there' }] }));
  assert.deepEqual(detail.notes.map((n) => [n.id, n.body, !!n._pending_sync]), [
    ['local-n1', '[Reminder call] Rang twice', true],
    ['n-old', 'Already there', false],
  ]);
  assert.equal(detail.notes[0].added_by_name, null, 'the writer is left to the service');
  const bare = plain(await S.applyPending(`${W}/customers/c2`, { id: 'c2' }));
  assert.deepEqual(bare.notes.map((n) => n.body), ['Other customer'], 'a record without notes gets the list');
  const list = plain(await S.applyPending(`${W}/customers`, [{ id: 'c1' }]));
  assert.deepEqual(list, [{ id: 'c1' }], 'the customers list is left alone');
});

test('sale overlay: stock never below 0, the medicine total lowered, the sale listed first', async () => {
  const inv = [{ id: 'b1', medicine_id: 'm1', quantity: 2 }, { id: 'b2', medicine_id: 'm1', quantity: 10 }, { id: 'b3', medicine: { id: 'm2' }, quantity: 4 }];
  const sum = [{ medicine_id: 'm1', total_quantity: 12 }, { medicine_id: 'm2', total_quantity: 1 }];
  const sale = pending('POST', '/pharmacies/p1/pos/sales', { payment_method: 'cash', items: [{ inventory_id: 'b1', quantity: 3 }, { inventory_id: 'b3', quantity: 2 }] },
    { optimisticResponse: { id: 'local-s1', total: 3000, _pending: true } });
  const { S } = load({ mirror: { '/pharmacies/p1/inventory': inv, '/pharmacies/p1/inventory/summary': sum }, writes: [sale] });

  const batches = plain(await S.applyPending('/pharmacies/p1/inventory', structuredClone(inv)));
  assert.deepEqual(batches.map((b) => [b.id, b.quantity, !!b._pending_sync]), [['b1', 0, true], ['b2', 10, false], ['b3', 2, true]]);

  const totals = plain(await S.applyPending('/pharmacies/p1/inventory/summary', structuredClone(sum)));
  assert.deepEqual(totals.map((e) => [e.medicine_id, e.total_quantity]), [['m1', 9], ['m2', 0]]);

  const sales = plain(await S.applyPending('/pharmacies/p1/pos/sales', [{ id: 's0', total: 10 }]));
  assert.deepEqual(sales[0], {
    created_at: sale.createdAt, sold_at: sale.createdAt, status: 'completed', payment_method: 'cash', items: sale.body.items,
    id: 'local-s1', total: 3000, _pending: true, _pending_sync: true,
  });
  assert.equal(sales.length, 2);
});

test('goods received: verify adds to a matching batch or makes a local one; post only changes the status', async () => {
  const note = {
    id: 'g1', status: 'pending',
    items: [
      { id: 'i1', medicine_id: 'm1', quantity_received: 5, batch_number: 'A1', unit_cost: 100, expiry_date: '2027-05-01' },
      { id: 'i2', medicine_id: 'm1', quantity_received: 7, batch_number: 'NEW', unit_cost: 120 },
      { id: 'i3', medicine_id: 'm2', quantity_received: 'x', batch_number: '' },
    ],
  };
  const inv = [{ id: 'b1', medicine_id: 'm1', batch_number: 'A1', quantity: 1 }, { id: 'b2', medicine_id: 'm2', batch_number: null, quantity: 3 }];
  const sum = [{ medicine_id: 'm1', total_quantity: 1, medicine: { id: 'm1', brand_name: 'Panadol' } }, { medicine_id: 'm2', total_quantity: 3 }];
  const { S } = load({
    mirror: { '/pharmacies/p1/grn': [note], '/pharmacies/p1/inventory': inv, '/pharmacies/p1/inventory/summary': sum },
    writes: [pending('POST', '/pharmacies/p1/grn/g1/verify', {}), pending('POST', '/pharmacies/p1/grn/g9/post', {})],
  });
  const list = plain(await S.applyPending('/pharmacies/p1/grn', [structuredClone(note), { id: 'g9', status: 'verified' }]));
  assert.deepEqual(list.map((g) => [g.id, g.status, g._pending_sync]), [['g1', 'verified', true], ['g9', 'posted', true]]);
  assert.equal(plain(await S.applyPending('/pharmacies/p1/grn/g1', { id: 'g1', status: 'pending' })).status, 'verified');

  const batches = plain(await S.applyPending('/pharmacies/p1/inventory', structuredClone(inv)));
  assert.deepEqual(batches[0], {
    id: 'local-i2', pharmacy_id: 'p1', medicine_id: 'm1', buying_price: 120, quantity: 7, min_threshold: 10, batch_number: 'NEW',
    expiry_date: null, storage_location: 'In-store', is_active: true, is_visible_online: true,
    date_added: '2026-03-01T08:00:00.000Z', updated_at: '2026-03-01T08:00:00.000Z', medicine: { id: 'm1', brand_name: 'Panadol' }, _pending_sync: true,
  });
  assert.deepEqual(batches.slice(1).map((b) => [b.id, b.quantity]), [['b1', 6], ['b2', 3]], 'an empty batch number matches none; a non-number adds 0');

  const totals = plain(await S.applyPending('/pharmacies/p1/inventory/summary', structuredClone(sum)));
  assert.deepEqual(totals.map((e) => e.total_quantity), [13, 3]);
});

test('goods received created and verified offline: the pending note supplies the lines', async () => {
  const { S } = load({
    mirror: { '/pharmacies/p1/inventory': [] },
    writes: [
      pending('POST', '/pharmacies/p1/grn', { supplier_name: 'Medi' },
        { optimisticResponse: { id: 'local-g1', items: [{ id: 'local-i1', medicine_id: 'm1', quantity_received: 4 }] } }),
      pending('POST', '/pharmacies/p1/grn/local-g1/verify', {}),
    ],
  });
  const notes = plain(await S.applyPending('/pharmacies/p1/grn', []));
  assert.equal(notes[0].status, 'verified', 'listed as pending by its creation, then verified by the later write');
  assert.equal(notes[0].id, 'local-g1');
  const batches = plain(await S.applyPending('/pharmacies/p1/inventory', []));
  // The line's own placeholder: a counter sale made against it is rewritten to the real id with the rest of the group.
  assert.deepEqual(batches.map((b) => [b.id, b.quantity, b.storage_location]), [['local-i1', 4, 'In-store']]);
});

test('transfers: a new one on the outgoing list only, named from the mirror; a draft edited or deleted on the lists', async () => {
  const inv = [{ id: 'b1', medicine_id: 'm1', quantity: 5, batch_number: 'K1', expiry_date: '2027-01-31', buying_price: 40,
    medicine: { brand_name: 'Alfa', strength: '5 mg', generic_name: 'Alphamine', dosage_form: 'tablet' } }];
  const { S } = load({
    mirror: { '/pharmacies/p1/inventory': inv },
    writes: [
      pending('POST', '/pharmacies/p1/transfer/direct', { receiver_pharmacy_id: 'p2', items: [{ inventory_id: 'b1', quantity: 2 }] },
        { optimisticResponse: { id: 'local-tf-1', transfer_number: 'PENDING', status: 'draft' } }),
      pending('PATCH', '/transfer/local-tf-1', { receiver_pharmacy_id: 'p2', items: [{ inventory_id: 'b1', quantity: 3 }] },
        { optimisticResponse: { id: 'local-tf-1', transfer_number: 'PENDING' } }),
      pending('PATCH', '/transfer/t1', { notes: 'Handle with care', items: [{ inventory_id: 'b9', quantity: 4 }] },
        { optimisticResponse: { id: 't1', transfer_number: 'PENDING' } }),
      pending('DELETE', '/transfer/t2', undefined),
    ],
  });
  const lists = () => [
    { id: 't1', transfer_number: 'TRF-1', status: 'draft', items: [{ inventory_id: 'b9', medicine_name: 'Beta', quantity: 1, unit_cost: 9 }] },
    { id: 't2', transfer_number: 'TRF-2', status: 'returned', items: [] },
  ];
  for (const [p, q] of [['/pharmacies/p1/transfer', { direction: 'outgoing' }], ['/pharmacies/p1/transfer?direction=outgoing', undefined]]) {
    const out = plain(await S.applyPending(p, lists(), q));
    assert.deepEqual(out.map((t) => [t.id, t.transfer_number, t.status]), [['local-tf-1', 'PENDING', 'draft'], ['t1', 'PENDING', 'draft']]);
    assert.deepEqual(out[0].items, [{ medicine_id: 'm1', medicine_name: 'Alfa 5 mg \u2014 Alphamine \u00b7 tablet', batch_number: 'K1',
      expiry_date: '2027-01-31', unit_cost: 40, inventory_id: 'b1', quantity: 3 }], 'the edit chained behind the offline draft');
    assert.equal(out[0].sender_pharmacy_id, 'p1');
    assert.deepEqual(out[1].items, [{ inventory_id: 'b9', medicine_name: 'Beta', quantity: 4, unit_cost: 9 }]);
    assert.equal(out[1].notes, 'Handle with care');
  }
  const incoming = plain(await S.applyPending('/pharmacies/p1/transfer', lists(), { direction: 'incoming' }));
  assert.deepEqual(incoming.map((t) => t.id), ['t1'], 'the new one is not received here; the deleted one is gone');
  assert.equal(plain(await S.applyPending('/transfer/t1', lists()[0])).notes, 'Handle with care');
});

test('stock adjustments, stock takes, transfers and the pharmacy profile', async () => {
  const inv = [{ id: 'b1', medicine_id: 'm1', quantity: 5 }, { id: 'b2', medicine_id: 'm1', quantity: 8 }];
  const sum = [{ medicine_id: 'm1', total_quantity: 13 }];
  const sheet = { id: 'st1', status: 'in_progress', items: [
    { id: 'it1', inventory_id: 'b1', system_qty: 5 }, { id: 'it2', inventory_id: 'b2', system_qty: 8, is_counted: true, counted_qty: 6 },
  ] };
  const { S } = load({
    mirror: { '/pharmacies/p1/inventory': inv, '/pharmacies/p1/inventory/summary': sum, '/pharmacies/p1/stocktake/st1': sheet },
    writes: [
      pending('POST', '/pharmacies/p1/inventory/b1/adjust-stock', { delta: -9, reason: 'damaged' }),
      pending('POST', '/pharmacies/p1/stocktake/st1/submit', { counts: [{ item_id: 'it1', counted_qty: 4 }] }),
      pending('POST', '/pharmacies/p1/stocktake/st1/apply', {}),
      pending('POST', '/pharmacies/p1/transfer/direct', { to_pharmacy_id: 'p2' }, { optimisticResponse: { id: 'local-t1' } }),
      pending('POST', '/transfer/t7/accept', {}),
      pending('PATCH', '/pharmacies/p1', { name: 'New name' }),
    ],
  });
  // Adjust b1 to max(0, 5-9) = 0, then the applied count sets it to 4 and b2 to 6.
  const batches = plain(await S.applyPending('/pharmacies/p1/inventory', structuredClone(inv)));
  assert.deepEqual(batches.map((b) => [b.id, b.quantity, b._pending_sync]), [['b1', 4, true], ['b2', 6, true]]);
  // Totals: 13 - 9 = 4; then the count differences against the mirrored batches: (4-5) + (6-8) = -3.
  assert.equal(plain(await S.applyPending('/pharmacies/p1/inventory/summary', structuredClone(sum)))[0].total_quantity, 1);

  const st = plain(await S.applyPending('/pharmacies/p1/stocktake/st1', structuredClone(sheet)));
  assert.equal(st.status, 'completed');
  assert.deepEqual(st.items[0], { id: 'it1', inventory_id: 'b1', system_qty: 5, counted_qty: 4, is_counted: true, variance: -1 });
  assert.equal(st._pending_sync, true);
  assert.equal(st.completed_at, '2026-03-01T08:00:00.000Z', 'applied when the apply was made');
  // The list's copy of the sheet carries the same counts, so its figures agree with the sheet.
  const listed = plain(await S.applyPending('/pharmacies/p1/stocktake', [structuredClone(sheet), { id: 'st2', status: 'in_progress', items: [] }]));
  assert.deepEqual(listed.map((s) => [s.id, s.status, s._pending_sync]), [['st1', 'completed', true], ['st2', 'in_progress', undefined]]);
  assert.deepEqual(listed[0].items.map((i) => [i.counted_qty, i.variance]), [[4, -1], [6, undefined]]);

  const transfers = plain(await S.applyPending('/pharmacies/p1/transfer?direction=outgoing', [{ id: 't7', status: 'sent' }]));
  assert.deepEqual(transfers.map((t) => [t.id, t.status]), [['local-t1', 'draft'], ['t7', 'accepted']]);
  assert.equal(transfers[0].to_pharmacy_id, 'p2');
  assert.equal(plain(await S.applyPending('/transfer/t7', { id: 't7', status: 'sent' })).status, 'accepted');

  assert.deepEqual(plain(await S.applyPending('/pharmacies/p1', { id: 'p1', name: 'Old', city: 'Dar' })),
    { id: 'p1', name: 'New name', city: 'Dar', _pending_sync: true });
  assert.deepEqual(plain(await S.applyPending('/pharmacies/mine', [{ id: 'p1', name: 'Old' }, { id: 'p2', name: 'Other' }])),
    [{ id: 'p1', name: 'New name', _pending_sync: true }, { id: 'p2', name: 'Other' }]);
});

test('pack edits and new packs lie over the medicine\u2019s packs and the summary row\u2019s, so a price saved offline survives a reload', async () => {
  const packs = [{ id: 'k1', pack_name: 'Strip', pack_size: 10, retail_price: 4000 }];
  const sum = [{ medicine_id: 'm1', packages: structuredClone(packs) }, { medicine_id: 'm2', packages: [{ id: 'k9', retail_price: 50 }] }];
  const { S } = load({
    writes: [
      pending('PATCH', '/pharmacies/p1/packages/k1', { retail_price: 4500, online_price: 4500 }),
      pending('POST', '/pharmacies/p1/medicines/m1/packages', { pack_name: 'Box', wholesale_price: 30000, available_wholesale: true },
        { optimisticResponse: { id: 'local-pkg-1', _optimistic: true, pack_name: 'Box' } }),
      pending('PATCH', '/pharmacies/p2/packages/k9', { retail_price: 1 }),
    ],
  });
  const got = plain(await S.applyPending('/pharmacies/p1/medicines/m1/packages', structuredClone(packs)));
  assert.deepEqual(got.map((k) => [k.id, k.retail_price, k.wholesale_price, k._pending_sync]),
    [['k1', 4500, undefined, true], ['local-pkg-1', undefined, 30000, true]]);
  const rows = plain(await S.applyPending('/pharmacies/p1/inventory/summary', structuredClone(sum)));
  assert.deepEqual(rows[0].packages.map((k) => [k.id, k.retail_price]), [['k1', 4500], ['local-pkg-1', undefined]]);
  assert.deepEqual(rows[1].packages, [{ id: 'k9', retail_price: 50 }], 'another pharmacy\u2019s edit and another medicine stay apart');
  assert.equal(plain(await S.applyPending('/pharmacies/p1/medicines/m2/packages', [{ id: 'k9', retail_price: 50 }]))[0].retail_price, 50);
});

test('one medicine\u2019s batches never saved on their own come from the mirrored list of all batches, with waiting writes', async () => {
  const inv = [{ id: 'b1', medicine_id: 'm1', quantity: 5 }, { id: 'b2', medicine: { id: 'm2' }, quantity: 8 }, { id: 'b3', medicine_id: 'm1', quantity: 1 }];
  const { S } = load({
    mirror: { '/pharmacies/p1/inventory': inv },
    writes: [pending('POST', '/pharmacies/p1/inventory/b3/adjust-stock', { delta: 4 }),
      pending('POST', '/pharmacies/p1/inventory', { medicine_id: 'm2', quantity: 9 }, { optimisticResponse: { id: 'local-n1' } })],
  });
  assert.deepEqual(plain(await S.cacheFallback('/pharmacies/p1/inventory', { medicine_id: 'm1' })).map((b) => [b.id, b.quantity]), [['b1', 5], ['b3', 5]]);
  assert.deepEqual(plain(await S.cacheFallback('/pharmacies/p1/inventory', { medicine_id: 'm2' })).map((b) => b.id), ['local-n1', 'b2']);
  assert.equal(await S.cacheFallback('/pharmacies/p9/inventory', { medicine_id: 'm1' }), undefined, 'nothing mirrored: no answer');
});

test('a write whose rule throws is skipped and the others still apply', async () => {
  const bad = pending('POST', '/pharmacies/p1/inventory/b1/adjust-stock', {});
  Object.defineProperty(bad.body, 'delta', { enumerable: true, get() { throw new Error('unreadable'); } });
  const { S, warnings } = load({
    writes: [bad, pending('PATCH', '/pharmacies/p1/inventory/0000aaaa', { quantity: 9 })],
  });
  const out = plain(await S.applyPending('/pharmacies/p1/inventory', [{ id: 'b1', quantity: 1 }, { id: '0000aaaa', quantity: 1 }]));
  assert.deepEqual(out.map((b) => b.quantity), [1, 9]);
  assert.match(warnings.join('\n'), /^overlay skipped:.*unreadable/m);
});

test('the overlay reads the LAN’s list of waiting writes when the LAN module is there', async () => {
  const lan = {
    isClient: () => false,
    allPending: async () => [pending('POST', '/pharmacies/p1/expenses', { amount: 5 }, { optimisticResponse: { id: 'local-e1' } })],
  };
  const { S } = load({ lan, writes: [] });
  assert.equal(plain(await S.applyPending('/pharmacies/p1/expenses', []))[0].id, 'local-e1');
  const failing = load({ lan: { isClient: () => false, allPending: async () => { throw new Error('down'); } } });
  assert.deepEqual(plain(await failing.S.applyPending('/pharmacies/p1/expenses', [{ id: 'e' }])), [{ id: 'e' }]);
});

test('local answers: sales of local calendar days, the pharmacy’s own medicines, a customer by the last 9 digits', async () => {
  const sales = [
    { id: 's1', sold_at: '2026-03-01T22:30:00Z' }, // 01:30 on 2 March in Dar es Salaam
    { id: 's2', sold_at: '2026-03-01T20:59:59Z' }, // 23:59 on 1 March
    { id: 's3', created_at: '2026-03-03T06:00:00Z' },
    { id: 's4', sold_at: '2026-03-04' },
  ];
  const summary = [];
  for (let i = 0; i < 25; i++) summary.push({ medicine_id: `m${i}`, medicine: { brand_name: `Amoxil ${i}`, strength: '250mg' } });
  summary.push({ medicine_id: 'px', medicine: { id: 'px', brand_name: 'Panadol', generic_name: 'Paracetamol', strength: '500mg' } });
  summary.push({ medicine_id: 'ax', medicine: { brand_name: 'Generic', generic_name: 'AMOXICILLIN' } });
  const { S } = load({
    mirror: {
      '/pharmacies/p1/pos/sales': sales,
      '/pharmacies/p1/inventory/summary': summary,
      '/pharmacies/p1/wholesale/customers': [{ id: 'c1', phone: '+255 711 222 333' }, { id: 'c2', phone: '0700 000 001' }],
    },
  });
  const ids = async (q) => plain(await S.cacheFallback('/pharmacies/p1/pos/sales', q)).map((s) => s.id);
  assert.deepEqual(await ids({ date_from: '2026-03-02', date_to: '2026-03-03' }), ['s1', 's3']);
  assert.deepEqual(await ids({ date_to: '2026-03-01' }), ['s2']);
  assert.deepEqual(await ids({ date_from: '2026-03-04', date_to: '' }), ['s4']);
  assert.equal(await S.cacheFallback('/pharmacies/p1/pos/sales', {}), undefined, 'no range, no local answer');

  const found = plain(await S.cacheFallback('/medicines', { q: 'AMOX' }));
  assert.equal(found.length, 20);
  assert.equal(found[0].brand_name, 'Amoxil 0');
  assert.equal(found[0].id, 'm0');
  assert.equal(plain(await S.cacheFallback('/medicines', { q: 'amox', limit: 50 })).length, 26);
  assert.deepEqual(plain(await S.cacheFallback('/medicines', { q: '500MG', limit: 0 })).map((m) => m.id), ['px']);

  assert.equal(plain(await S.cacheFallback('/pharmacies/p1/pos/customers', { phone: '0711222333' })).id, 'c1');
  assert.equal(plain(await S.cacheFallback('/pharmacies/p1/wholesale/customers/lookup', { phone: '255700000001' })).id, 'c2');
  assert.equal(await S.cacheFallback('/pharmacies/p1/pos/customers', { phone: '0799999999' }), null);
  assert.equal(await S.cacheFallback('/pharmacies/p1/inventory', {}), undefined);
});

test('in a browser the rules are an inert stub', async () => {
  const { S } = load({ desktop: false });
  assert.equal(S.isDesktop, false);
  assert.equal(S.queueRule('POST', '/pharmacies/p1/suppliers', {}), null);
  assert.equal(S.fileRule('/medicines/m1/images'), null);
  const data = [{ id: 1 }];
  assert.equal(await S.applyPending('/pharmacies/p1/suppliers', data), data);
  assert.equal(await S.cacheFallback('/medicines', { q: 'a' }), undefined);
});

test('settings overlays: online status, hours, services and a gallery removal over the record; a channel by its code', async () => {
  const zone = '6f1d2c3b-aaaa-4bbb-8ccc-0123456789ab';
  const days = [{ day: 'Monday', hours: '08:00 - 18:00', is_closed: false }];
  const { S } = load({
    writes: [
      pending('PATCH', '/pharmacies/p1/online-status', { is_online: false }),
      pending('PATCH', '/pharmacies/p1/working-hours', { days }),
      pending('PUT', '/pharmacies/p1/services', { service_ids: ['delivery', 'new'] }),
      pending('DELETE', '/pharmacies/p1/gallery/g1', {}),
      pending('PUT', '/pharmacies/p1/payment-channels', { channel: 'mpesa', paybill_number: '9', account_name: 'A', is_enabled: false }),
      pending('PUT', '/pharmacies/p1/payment-channels', { channel: 'halopesa', paybill_number: '7', account_name: 'B', is_enabled: true }),
      pending('DELETE', `/pharmacies/p1/delivery-zones/${zone}`, {}),
      pending('PATCH', '/pharmacies/p2/online-status', { is_online: true }),
    ],
  });
  const ph = plain(await S.applyPending('/pharmacies/p1', {
    id: 'p1', is_online: true, working_hours: [], services: [{ id: 'delivery', label: 'Home delivery' }],
    gallery_images: [{ id: 'g1', image_url: 'a' }, { id: 'g2', image_url: 'b' }],
  }));
  assert.deepEqual(ph, {
    id: 'p1', is_online: false, working_hours: days, services: [{ id: 'delivery', label: 'Home delivery' }, { id: 'new' }],
    gallery_images: [{ id: 'g2', image_url: 'b' }], _pending_sync: true,
  });
  const channels = plain(await S.applyPending('/pharmacies/p1/payment-channels?enabled_only=false', [
    { id: 'c1', channel: 'mpesa', paybill_number: '1', account_name: 'X', is_enabled: true }, { id: 'c2', channel: 'tigopesa', is_enabled: true },
  ]));
  assert.deepEqual(channels, [
    { id: 'c1', channel: 'mpesa', paybill_number: '9', account_name: 'A', is_enabled: false, _pending_sync: true },
    { id: 'c2', channel: 'tigopesa', is_enabled: true },
    { channel: 'halopesa', paybill_number: '7', account_name: 'B', is_enabled: true, _pending_sync: true },
  ]);
  assert.deepEqual(plain(await S.applyPending('/pharmacies/p1/delivery-zones', [{ id: zone, max_distance_km: 3 }, { id: 'z2', max_distance_km: 5 }])),
    [{ id: 'z2', max_distance_km: 5 }], 'a zone removal waits as the generic delete of its row');
});
