'use strict';
// Wholesale: customers (on state.pos.wholesale_customers, shared with the
// counter's retail credit), their notes, lookups, the network search and
// opening balances; invoices (the dashboard's rows, state.dashboard.invoices,
// given the fields the wholesale pages read where a row lacks them) with
// create, payment, void and returns; account payments; proformas with their
// conversion; store insights and complaints; invoice drafts; payment channels.
// The rest lives under state.wholesale. New ids are UUIDs, as the service's.
// The demo run (server.js --demo) and a fixture with `wholesale_demo: true`
// get demo customers of every type, invoices in every status around today,
// proformas in every status, a settlement on credit, a customer with store
// insights and an open complaint, and a draft for Uhuru Pharmacy at the first read.
const crypto = require('node:crypto');
const { normalPhone } = require('../phone');
const { posState } = require('./pos');
const { dashboardState } = require('./dashboard');

const DAY = 86400000;
const DEMO_RUN = !!(require.main && /server\.js$/.test(require.main.filename || '') && process.argv.includes('--demo'));
const DEMO_PHARMACY = 'ph-uhuru';

const num = (v) => { const n = Number(v); return Number.isFinite(n) ? n : 0; };
const blank = (v) => v === null || v === undefined || v === '';
const uuid = () => crypto.randomUUID();
const iso = (t) => new Date(t).toISOString();
const day = (t) => iso(t).slice(0, 10);

function wholesale(ctx) {
  const st = ctx.state;
  if (!st.wholesale) {
    st.wholesale = { proformas: [], drafts: [], notes: [], ledger: [], channels: [], network: [], insights: [], complaints: [], account_payments: [] };
    if (DEMO_RUN || st.wholesale_demo === true) { seedDemo(ctx, st.wholesale); require('./credit').seedDemo(ctx, st.wholesale); }
  }
  const w = st.wholesale;
  for (const k of ['proformas', 'drafts', 'notes', 'ledger', 'channels', 'network', 'insights', 'complaints', 'account_payments']) if (!Array.isArray(w[k])) w[k] = [];
  return w;
}

// Reading the invoices first gives the dashboard's rows their customers
// (and those customers their balances) before any customer is answered.
function customers(ctx) { invoices(ctx); return posState(ctx).wholesale_customers; }

function invoices(ctx) {
  wholesale(ctx);
  posState(ctx);
  const list = dashboardState(ctx).invoices;
  for (const inv of list) decorate(ctx, inv);
  return list;
}

// Rows the dashboard seeded carry only what its figures need.
const LINE_NAMES = ['Amoxicillin 500mg', 'Paracetamol 500mg', 'Metformin 850mg', 'Cetirizine 10mg', 'Omeprazole 20mg'];
function decorate(ctx, inv) {
  if (inv._ws) return;
  Object.defineProperty(inv, '_ws', { value: true, enumerable: false });
  const w = ctx.state.wholesale;
  const seqOf = () => { w.invoiceSeq = (w.invoiceSeq || 0) + 1; return w.invoiceSeq; };
  if (blank(inv.customer_id)) {
    const mine = ctx.state.pos.wholesale_customers.filter((c) => c.pharmacy_id === inv.pharmacy_id && c.customer_type !== 'retail');
    inv.customer_id = mine.length ? mine[(w.decorated = (w.decorated || 0) + 1) % mine.length].id : null;
    inv._raise = true;
  }
  if (blank(inv.invoice_number)) inv.invoice_number = 'INV-' + String(seqOf()).padStart(4, '0');
  if (blank(inv.due_at)) inv.due_at = day(new Date(inv.issued_at).getTime() + 30 * DAY);
  if (!Array.isArray(inv.payments)) inv.payments = [];
  inv.payments.forEach((p) => { if (blank(p.id)) p.id = uuid(); });
  if (inv.amount_paid === undefined) inv.amount_paid = inv.payments.reduce((s, p) => s + num(p.amount), 0);
  if (blank(inv.status)) inv.status = num(inv.amount_paid) <= 0 ? 'unpaid' : num(inv.amount_paid) >= num(inv.amount) ? 'paid' : 'partial';
  if (!Array.isArray(inv.items)) {
    const name = LINE_NAMES[num(String(inv.id).replace(/\D/g, '')) % LINE_NAMES.length];
    inv.items = [{ id: uuid(), medicine_name: name, medicine_id: null, quantity: 10, unit_price: num(inv.amount) / 10, discount_percent: null, quantity_returned: 0 }];
  }
  if (!Array.isArray(inv.returns)) inv.returns = [];
  if (inv.stock_released_at === undefined) inv.stock_released_at = inv.issued_at;
  if (inv._raise) {
    delete inv._raise;
    const c = ctx.state.pos.wholesale_customers.find((x) => x.id === inv.customer_id);
    if (c && inv.status !== 'cancelled') c.outstanding = num(c.outstanding) + num(inv.amount) - num(inv.amount_paid);
  }
}

function seedDemo(ctx, w) {
  const now = Date.now();
  const pos = posState(ctx);
  const pid = DEMO_PHARMACY;
  const cust = (name, type, extra) => ({
    id: uuid(), pharmacy_id: pid, name, contact_name: null, phone: null, email: null, address: null, customer_type: type,
    credit_period_days: 30, credit_limit: null, outstanding: 0, is_suspended: false, created_at: iso(now - 120 * DAY),
    buyer_pharmacy_id: null, buyer_pharmacy_image_url: null, ...extra,
  });
  const kariakoo = cust('Kariakoo Chemists', 'pharmacy', { contact_name: 'Salma Omari', phone: '0700000011', email: 'orders@kariakoo.example',
    address: 'Msimbazi Road 3, Dar es Salaam', buyer_pharmacy_id: 'ph-kariakoo', credit_limit: 3000000, created_at: iso(now - 200 * DAY) });
  const clinic = cust('Tumaini Clinic', 'clinic', { contact_name: 'Dr. Peter Mollel', phone: '0754222333', email: 'admin@tumaini.example',
    address: 'Sinza, Dar es Salaam', credit_period_days: 14, credit_limit: 1500000 });
  const hospital = cust('Amana Regional Hospital', 'hospital', { contact_name: 'Grace Mushi', phone: '0713444555', address: 'Ilala, Dar es Salaam',
    credit_period_days: 45, credit_limit: 8000000, created_at: iso(now - 2 * DAY) });
  const disp = cust('Bagamoyo Dispensary', 'dispensary', { contact_name: 'John Kweka', phone: '0688777111', address: 'Bagamoyo',
    credit_period_days: 7, created_at: iso(now) });
  const dist = cust('Lake Zone Distributors', 'distributor', { contact_name: 'Halima Said', phone: '0744888999', address: 'Mwanza',
    credit_period_days: 30, credit_limit: 10000000, is_suspended: true, created_at: iso(now - 60 * DAY) });
  const retail = cust('Mama Zuhura Duka', 'retail', { phone: '0765000888', address: 'Kinondoni', credit_limit: 200000 });
  pos.wholesale_customers.push(kariakoo, clinic, hospital, disp, dist, retail);

  const inv = (c, { ago, due, lines, paid = 0, status, cancelled }) => {
    const amount = lines.reduce((s, l) => s + l[1] * l[2], 0);
    const issued = now - ago * DAY;
    const payments = paid ? [{ id: uuid(), amount: paid, method: 'Bank Transfer', paid_at: iso(issued + Math.min(ago, 3) * DAY / 2), received_by: 'u-owner-1' }] : [];
    const row = {
      id: uuid(), pharmacy_id: pid, issued_at: iso(issued), amount, order_id: null, customer_id: c.id, due_at: day(issued + due * DAY),
      amount_paid: paid, status: cancelled ? 'cancelled' : status || (paid <= 0 ? 'unpaid' : paid >= amount ? 'paid' : 'partial'),
      items: lines.map((l) => ({ id: uuid(), medicine_name: l[0], medicine_id: null, quantity: l[1], unit_price: l[2], discount_percent: null, quantity_returned: 0 })),
      payments, returns: [], stock_released_at: iso(issued),
    };
    if (row.status !== 'cancelled') c.outstanding = num(c.outstanding) + amount - paid;
    return row;
  };
  const d = dashboardState(ctx);
  let seq = 900;
  const rows = [
    inv(clinic, { ago: 0, due: 14, lines: [['Panadol 500 mg \u2014 Paracetamol \u00b7 tablet', 20, 4500], ['Amoxil 250 mg \u2014 Amoxicillin \u00b7 capsule', 10, 7000]] }),
    inv(kariakoo, { ago: 3, due: 30, lines: [['Metformin 850mg', 40, 3000]], paid: 50000 }),
    inv(hospital, { ago: 30, due: 30, lines: [['Ceftriaxone 1 g \u2014 Ceftriaxone \u00b7 injection', 50, 6500]] }),
    inv(kariakoo, { ago: 40, due: 30, lines: [['ORS sachets', 200, 500], ['Zinc 20 mg', 100, 800]], paid: 60000 }),
    inv(clinic, { ago: 5, due: 14, lines: [['Cetirizine 10mg', 30, 2000]], paid: 60000 }),
    inv(disp, { ago: 1, due: 7, lines: [['Omeprazole 20mg', 25, 3500]], cancelled: true }),
  ];
  rows.forEach((r) => {
    r.invoice_number = 'INV-' + String(++seq).padStart(4, '0');
    Object.defineProperty(r, '_ws', { value: true, enumerable: false });
  });
  d.invoices.push(...rows);

  // An invoice settled on credit: paid in full, its debt moved onto the clinic's running balance.
  const onCredit = inv(clinic, { ago: 2, due: 14, lines: [['Amoxil 250 mg \u2014 Amoxicillin \u00b7 capsule', 20, 7000]] });
  onCredit.invoice_number = 'INV-' + String(++seq).padStart(4, '0');
  onCredit.amount_paid = onCredit.amount;
  onCredit.status = 'paid';
  onCredit.payments = [{ id: uuid(), amount: onCredit.amount, method: 'credit', notes: null, paid_at: iso(now - DAY), received_by: 'u-owner-1' }];
  Object.defineProperty(onCredit, '_ws', { value: true, enumerable: false });
  d.invoices.push(onCredit);

  const pf = (n, c, { ago, valid, status, lines, converted = null }) => ({
    id: uuid(), pharmacy_id: pid, proforma_number: 'PF-' + String(n).padStart(4, '0'), customer_id: c.id, created_at: iso(now - ago * DAY),
    valid_until: day(now + valid * DAY), status, converted_to_invoice_id: converted,
    items: lines.map((l) => ({ id: uuid(), medicine_name: l[0], quantity: l[1], unit_price: l[2] })),
  });
  w.proformaSeq = 6;
  w.proformas.push(
    pf(1, hospital, { ago: 1, valid: 13, status: 'draft', lines: [['Ceftriaxone 1 g \u2014 Ceftriaxone \u00b7 injection', 100, 6200]] }),
    pf(2, kariakoo, { ago: 2, valid: 12, status: 'sent', lines: [['Panadol 500 mg \u2014 Paracetamol \u00b7 tablet', 50, 4400]] }),
    pf(3, clinic, { ago: 3, valid: 11, status: 'accepted', lines: [['Cetirizine 10mg', 40, 1900]] }),
    pf(4, kariakoo, { ago: 5, valid: -1, status: 'expired', lines: [['ORS sachets', 300, 450]] }),
    pf(5, hospital, { ago: 4, valid: 10, status: 'accepted', lines: [['Ceftriaxone 1 g \u2014 Ceftriaxone \u00b7 injection', 50, 6500]], converted: rows[2].id }),
    pf(6, disp, { ago: 6, valid: 8, status: 'rejected', lines: [['Omeprazole 20mg', 25, 3400]] }),
  );
  w.insights.push({ customer_id: kariakoo.id, available: true, insights: [
    { severity: 'warning', icon: 'trend-down', title: 'Running low on antibiotics', message: 'Their amoxicillin stock is lower than usual for this time of the month.' },
    { severity: 'info', icon: 'package', title: 'Steady demand for pain relief', message: 'Paracetamol sells through at a steady pace.' },
  ] });
  w.complaints.push({ id: uuid(), pharmacy_id: pid, customer_id: kariakoo.id, status: 'open', category: 'Late delivery',
    message: 'The last order reached us two days after the agreed date.', created_at: iso(now - 2 * DAY), seller_response: null },
  { id: uuid(), pharmacy_id: pid, customer_id: kariakoo.id, status: 'resolved', category: 'Short supply',
    message: 'Two boxes of ORS were missing.', created_at: iso(now - 20 * DAY), seller_response: 'Sent the missing boxes with the next delivery.' });
  w.drafts.push({ id: uuid(), pharmacy_id: pid, draft_type: 'invoice', customer_id: clinic.id, due_at: day(now + 14 * DAY),
    discount_percent: 5, notes: 'Deliver to the back gate', updated_at: iso(now - 3600000),
    items: [{ medicine_name: 'Panadol 500 mg \u2014 Paracetamol \u00b7 tablet', quantity: 12, unit_price: 4500, medicine_id: null }] });
  w.channels.push({ id: uuid(), pharmacy_id: pid, channel: 'mpesa', paybill_number: '555123', account_name: 'Uhuru Pharmacy', is_enabled: true },
    { id: uuid(), pharmacy_id: pid, channel: 'tigopesa', paybill_number: '777456', account_name: null, is_enabled: true });
  w.network.push({ result_type: 'customer', id: uuid(), name: 'Neema Kileo', phone: '0718555000', email: null, location: 'Arusha', profile_image_url: null },
    { result_type: 'customer', id: uuid(), name: 'Yusuf Mrisho', phone: '0657123123', email: 'yusuf@example.com', location: 'Dodoma', profile_image_url: null });
}

function view(c) {
  const { pharmacy_id, ...rest } = c;
  return {
    contact_name: null, email: null, address: null, credit_period_days: null, credit_limit: null, outstanding: 0,
    is_suspended: false, created_at: null, buyer_pharmacy_id: null, buyer_pharmacy_image_url: null, ...rest,
  };
}
// order_id stays: the dashboard and the orders page tell an order's invoice from one raised by hand by it.
function invoiceView(inv) { const { pharmacy_id, ...rest } = inv; return rest; }
function ofPharmacy(list, pid) { return list.filter((r) => r.pharmacy_id === pid); }

module.exports = function wholesaleRoutes(api) {
  function member(ctx) {
    const pid = ctx.params.pid;
    if (!ctx.membership(pid)) throw api.fail(403, 'You are not a member of this pharmacy');
    return pid;
  }
  const body = (ctx) => (ctx.body && typeof ctx.body === 'object' ? ctx.body : {});
  function customer(ctx, pid) {
    const c = customers(ctx).find((x) => x.id === ctx.params.cid && x.pharmacy_id === pid);
    if (!c) throw api.fail(404, 'Wholesale customer not found');
    return c;
  }
  function invoice(ctx, pid) {
    const inv = invoices(ctx).find((x) => x.id === ctx.params.iid && x.pharmacy_id === pid);
    if (!inv) throw api.fail(404, 'Invoice not found');
    return inv;
  }
  function requireName(b) {
    const name = typeof b.name === 'string' ? b.name.trim() : '';
    if (!name) throw api.fail(422, [{ loc: ['body', 'name'], msg: 'name is required', type: 'missing' }]);
    return name;
  }
  function money(v, field) {
    if (v === null || v === undefined || v === '') return null;
    const n = Number(v);
    if (!Number.isFinite(n) || n < 0) throw api.fail(422, `${field} must be a number of at least 0`);
    return n;
  }

  // ---- customers ----
  api.get('/pharmacies/:pid/wholesale/customers', (ctx) => ofPharmacy(customers(ctx), member(ctx)).map(view));

  api.post('/pharmacies/:pid/wholesale/customers', (ctx) => {
    const pid = member(ctx);
    const b = body(ctx);
    const c = {
      id: uuid(), pharmacy_id: pid, name: requireName(b), contact_name: b.contact_name || null, phone: b.phone || null,
      email: b.email || null, address: b.address || null, customer_type: b.customer_type || 'wholesale',
      credit_period_days: b.credit_period_days === undefined ? 30 : num(b.credit_period_days),
      credit_limit: money(b.credit_limit, 'credit_limit'), outstanding: 0, is_suspended: false, created_at: iso(Date.now()),
      buyer_pharmacy_id: b.buyer_pharmacy_id || null, buyer_pharmacy_image_url: null,
    };
    if (c.buyer_pharmacy_id) {
      const ph = (ctx.state.pharmacies || []).find((p) => p.id === c.buyer_pharmacy_id);
      c.buyer_pharmacy_image_url = ph ? ph.profile_image_url || null : null;
    }
    customers(ctx).push(c);
    return view(c);
  });

  api.get('/pharmacies/:pid/wholesale/customers/lookup', (ctx) => {
    const pid = member(ctx);
    const phone = normalPhone(ctx.query.phone || '');
    if (!phone) return null;
    const c = ofPharmacy(customers(ctx), pid).find((x) => x.phone && normalPhone(x.phone) === phone);
    return c ? view(c) : null;
  });

  api.get('/pharmacies/:pid/wholesale/network-search', (ctx) => {
    const pid = member(ctx);
    const q = String(ctx.query.q || '').trim().toLowerCase();
    const limit = Math.max(1, Math.min(50, Number(ctx.query.limit) || 12));
    if (q.length < 2) return [];
    const hit = (r) => [r.name, r.phone, r.location].some((f) => f && String(f).toLowerCase().includes(q));
    const pharmacies = (ctx.state.pharmacies || []).filter((p) => p.id !== pid).map((p) => ({
      result_type: 'pharmacy', id: p.id, name: p.name, phone: p.contact_number || null, email: p.email || null,
      location: [p.address, p.city].filter(Boolean).join(', ') || null, profile_image_url: p.profile_image_url || null,
    }));
    return pharmacies.filter(hit).concat(wholesale(ctx).network.filter(hit)).slice(0, limit);
  });

  api.get('/pharmacies/:pid/wholesale/customers/:cid', (ctx) => {
    const pid = member(ctx);
    const c = customer(ctx, pid);
    const notes = wholesale(ctx).notes.filter((n) => n.customer_id === c.id).slice().reverse()
      .map(({ customer_id, ...n }) => n);
    return { ...view(c), notes };
  });

  api.patch('/pharmacies/:pid/wholesale/customers/:cid', (ctx) => {
    const pid = member(ctx);
    const c = customer(ctx, pid);
    const b = body(ctx);
    if (b.name !== undefined) c.name = requireName(b);
    for (const k of ['contact_name', 'phone', 'email', 'address']) if (b[k] !== undefined) c[k] = b[k] || null;
    if (b.credit_period_days !== undefined) c.credit_period_days = num(b.credit_period_days);
    if (b.credit_limit !== undefined) c.credit_limit = money(b.credit_limit, 'credit_limit');
    return view(c);
  });

  api.post('/pharmacies/:pid/wholesale/customers/:cid/suspend', (ctx) => {
    const pid = member(ctx);
    const c = customer(ctx, pid);
    const s = String(ctx.query.suspended);
    if (s !== 'true' && s !== 'false') throw api.fail(422, 'suspended must be true or false');
    c.is_suspended = s === 'true';
    return view(c);
  });

  api.post('/pharmacies/:pid/wholesale/customers/:cid/notes', (ctx) => {
    const pid = member(ctx);
    const c = customer(ctx, pid);
    const text = typeof body(ctx).body === 'string' ? body(ctx).body.trim() : '';
    if (!text) throw api.fail(422, 'body is required');
    const user = ctx.state.users.find((u) => u.id === ctx.actorId);
    const n = { id: uuid(), customer_id: c.id, body: text, created_at: iso(Date.now()), created_by_name: user ? user.full_name : null,
      added_by_name: user ? user.full_name : null };
    wholesale(ctx).notes.push(n);
    const { customer_id, ...out } = n;
    return out;
  });

  api.post('/pharmacies/:pid/wholesale/customers/:cid/opening-balance', (ctx) => {
    const pid = member(ctx);
    const c = customer(ctx, pid);
    const b = body(ctx);
    const amount = Number(b.amount);
    if (!Number.isFinite(amount) || amount <= 0) throw api.fail(422, 'amount must be greater than zero');
    c.outstanding = num(c.outstanding) + amount;
    const user = ctx.state.users.find((u) => u.id === ctx.actorId);
    const e = {
      id: uuid(), customer_id: c.id, entry_type: 'opening_balance',
      description: 'Opening balance' + (typeof b.note === 'string' && b.note.trim() ? ' \u2014 ' + b.note.trim() : ''),
      debit: amount, credit: 0, balance_after: c.outstanding, created_at: iso(Date.now()), created_by_name: user ? user.full_name : null,
    };
    wholesale(ctx).ledger.push(e);
    return e;
  });

  // ---- invoices ----
  api.get('/pharmacies/:pid/wholesale/invoices', (ctx) => ofPharmacy(invoices(ctx), member(ctx)).map(invoiceView));

  api.post('/pharmacies/:pid/wholesale/invoices', (ctx) => {
    const pid = member(ctx);
    const b = body(ctx);
    const c = customers(ctx).find((x) => x.id === b.customer_id && x.pharmacy_id === pid);
    if (!c) throw api.fail(404, 'Wholesale customer not found');
    if (c.is_suspended) throw api.fail(409, `${c.name}'s account is suspended`);
    if (!Array.isArray(b.items) || !b.items.length) throw api.fail(422, 'An invoice needs at least one item');
    const items = b.items.map((l) => {
      const q = Number(l && l.quantity);
      const p = Number(l && l.unit_price);
      if (!l || typeof l.medicine_name !== 'string' || !l.medicine_name.trim()) throw api.fail(422, 'Every item needs a name');
      if (!Number.isFinite(q) || q <= 0) throw api.fail(422, 'Quantity must be above 0');
      if (!Number.isFinite(p) || p < 0) throw api.fail(422, 'unit_price must be a number of at least 0');
      return { id: uuid(), medicine_name: l.medicine_name.trim(), medicine_id: l.medicine_id || null, quantity: q, unit_price: p,
        discount_percent: null, quantity_returned: 0 };
    });
    const dp = b.discount_percent === null || b.discount_percent === undefined ? null : Number(b.discount_percent);
    if (dp !== null && !(dp >= 0 && dp <= 100)) throw api.fail(422, 'discount_percent must be between 0 and 100');
    const gross = items.reduce((s, l) => s + l.quantity * l.unit_price, 0);
    const amount = gross - (dp ? gross * dp / 100 : 0);
    const w = wholesale(ctx);
    invoices(ctx);
    w.invoiceSeq = (w.invoiceSeq || 0) + 1;
    const now = Date.now();
    const inv = {
      id: uuid(), pharmacy_id: pid, invoice_number: 'INV-' + String(w.invoiceSeq).padStart(4, '0'), customer_id: c.id,
      issued_at: iso(now), due_at: b.due_at || day(now + num(c.credit_period_days) * DAY), discount_percent: dp, items, amount,
      amount_paid: 0, status: 'unpaid', payments: [], returns: [], stock_released_at: null, order_id: null,
    };
    Object.defineProperty(inv, '_ws', { value: true, enumerable: false });
    dashboardState(ctx).invoices.push(inv);
    c.outstanding = num(c.outstanding) + amount;
    return invoiceView(inv);
  });

  api.post('/pharmacies/:pid/wholesale/invoices/:iid/cancel', (ctx) => {
    const pid = member(ctx);
    const inv = invoice(ctx, pid);
    if (inv.status === 'cancelled') throw api.fail(409, 'This invoice is already voided');
    if (inv.status === 'paid' || num(inv.amount_paid) > 0) throw api.fail(409, 'An invoice with payments on it cannot be voided');
    inv.status = 'cancelled';
    const c = customers(ctx).find((x) => x.id === inv.customer_id);
    if (c) c.outstanding = Math.max(0, num(c.outstanding) - num(inv.amount));
    return invoiceView(inv);
  });

  api.post('/pharmacies/:pid/wholesale/invoices/:iid/payment', (ctx) => {
    const pid = member(ctx);
    const inv = invoice(ctx, pid);
    const b = body(ctx);
    const amount = Number(b.amount);
    if (inv.status === 'cancelled') throw api.fail(409, 'This invoice is voided');
    if (!Number.isFinite(amount) || amount <= 0) throw api.fail(422, 'amount must be greater than zero');
    if (amount > num(inv.amount) - num(inv.amount_paid) + 1e-9) throw api.fail(422, 'Amount exceeds the invoice balance');
    const p = { id: uuid(), amount, method: b.method || 'Cash', reference: b.reference || null, notes: b.notes || null,
      received_by: ctx.actorId, paid_at: iso(Date.now()) };
    const c = customers(ctx).find((x) => x.id === inv.customer_id);
    // Credit moves the invoice's debt onto the running balance: the account must be open and within its limit.
    if (p.method === 'credit' && c) {
      if (c.is_suspended) throw api.fail(409, `${c.name}'s credit account is suspended`);
      if (!(num(c.credit_limit) > 0)) throw api.fail(409, `${c.name} has no credit account`);
      if (num(c.outstanding) > num(c.credit_limit)) throw api.fail(409, `${c.name} is over their credit limit`);
    }
    inv.payments.push(p);
    inv.amount_paid = num(inv.amount_paid) + amount;
    inv.status = inv.amount_paid >= num(inv.amount) - 1e-9 ? 'paid' : 'partial';
    if (c && p.method !== 'credit') c.outstanding = Math.max(0, num(c.outstanding) - amount);
    return p;
  });

  // A payment against the account as a whole, allocated to the oldest open invoices first.
  api.post('/pharmacies/:pid/wholesale/customers/:cid/payments', (ctx) => {
    const pid = member(ctx);
    const c = customer(ctx, pid);
    const b = body(ctx);
    const amount = Number(b.amount);
    if (!Number.isFinite(amount) || amount <= 0) throw api.fail(422, 'amount must be greater than zero');
    if (amount > num(c.outstanding) + 1e-9) throw api.fail(422, 'Amount exceeds the account balance');
    const now = iso(Date.now());
    const pay = { id: uuid(), customer_id: c.id, amount, unallocated_amount: 0, method: b.method || 'Cash', reference: b.reference || null,
      notes: b.notes || null, received_by: ctx.actorId, reversed_at: null, paid_at: now };
    let left = amount;
    if (b.auto_allocate === true) {
      const open = ofPharmacy(invoices(ctx), pid).filter((i) => i.customer_id === c.id && i.status !== 'cancelled' && num(i.amount) - num(i.amount_paid) > 0)
        .sort((x, y) => String(x.issued_at).localeCompare(String(y.issued_at)));
      for (const inv of open) {
        if (left <= 0) break;
        const part = Math.min(left, num(inv.amount) - num(inv.amount_paid));
        inv.payments.push({ id: uuid(), amount: part, method: pay.method, notes: pay.notes, received_by: ctx.actorId, paid_at: now, account_payment_id: pay.id });
        inv.amount_paid = num(inv.amount_paid) + part;
        inv.status = inv.amount_paid >= num(inv.amount) - 1e-9 ? 'paid' : 'partial';
        left -= part;
      }
    }
    pay.unallocated_amount = left;
    c.outstanding = Math.max(0, num(c.outstanding) - amount);
    const w = wholesale(ctx);
    w.account_payments.push(pay);
    w.ledger.push({ id: uuid(), customer_id: c.id, entry_type: 'payment', description: 'Payment \u2014 ' + pay.method, debit: 0, credit: amount,
      balance_after: c.outstanding, created_at: now, created_by_name: null });
    return pay;
  });

  // Goods sent back: only once the stock has left, never more than what remains on a line; the customer is credited.
  api.post('/pharmacies/:pid/wholesale/invoices/:iid/returns', (ctx) => {
    const pid = member(ctx);
    const inv = invoice(ctx, pid);
    const b = body(ctx);
    if (inv.status === 'cancelled') throw api.fail(409, 'This invoice is voided');
    if (blank(inv.stock_released_at)) throw api.fail(409, 'Stock for this invoice has not left yet, so nothing can be returned');
    const reason = typeof b.reason === 'string' ? b.reason.trim() : '';
    if (reason.length < 3) throw api.fail(422, 'A reason is required');
    if (!Array.isArray(b.items) || !b.items.length) throw api.fail(422, 'A return needs at least one item');
    const dp = num(inv.discount_percent);
    let refund = 0;
    const lines = b.items.map((it) => {
      const line = (inv.items || []).find((l) => it && l.id === it.invoice_item_id);
      if (!line) throw api.fail(422, 'Unknown invoice line');
      const q = Number(it.quantity);
      const remaining = num(line.quantity) - num(line.quantity_returned);
      if (!Number.isFinite(q) || q <= 0) throw api.fail(422, 'Quantity must be above 0');
      if (q > remaining + 1e-9) throw api.fail(422, `Only ${remaining} of ${line.medicine_name} can still be returned`);
      refund += q * num(line.unit_price) * (1 - dp / 100);
      return { line, q, it };
    });
    lines.forEach(({ line, q }) => { line.quantity_returned = num(line.quantity_returned) + q; });
    const r = { id: uuid(), created_at: iso(Date.now()), reason_tag: b.reason_tag || null, reason, refund_amount: refund,
      items: lines.map(({ line, q, it }) => ({ invoice_item_id: line.id, quantity: q, batch_number: it.batch_number || null, expiry_date: it.expiry_date || null })) };
    inv.returns.push(r);
    const c = customers(ctx).find((x) => x.id === inv.customer_id);
    if (c) c.outstanding = Math.max(0, num(c.outstanding) - refund);
    return r;
  });

  // ---- store insights and complaints ----
  api.get('/pharmacies/:pid/wholesale/customers/:cid/store-insights', (ctx) => {
    const pid = member(ctx);
    const c = customer(ctx, pid);
    const hit = wholesale(ctx).insights.find((x) => x.customer_id === c.id);
    if (hit) return { available: hit.available !== false, insights: Array.isArray(hit.insights) ? hit.insights : [] };
    return { available: !blank(c.buyer_pharmacy_id), insights: [] };
  });
  api.get('/pharmacies/:pid/wholesale/customers/:cid/complaints', (ctx) => {
    const pid = member(ctx);
    const c = customer(ctx, pid);
    return wholesale(ctx).complaints.filter((x) => x.customer_id === c.id && (blank(x.pharmacy_id) || x.pharmacy_id === pid))
      .map(({ pharmacy_id, customer_id, ...rest }) => rest);
  });
  api.post('/pharmacies/:pid/wholesale/complaints/:kid/respond', (ctx) => {
    const pid = member(ctx);
    const k = wholesale(ctx).complaints.find((x) => x.id === ctx.params.kid && (blank(x.pharmacy_id) || x.pharmacy_id === pid));
    if (!k) throw api.fail(404, 'Complaint not found');
    const text = typeof body(ctx).seller_response === 'string' ? body(ctx).seller_response.trim() : '';
    if (!text) throw api.fail(422, 'seller_response is required');
    k.seller_response = text;
    k.status = 'resolved';
    const { pharmacy_id, customer_id, ...out } = k;
    return out;
  });

  // ---- proformas ----
  const proformaView = ({ pharmacy_id, ...rest }) => rest;
  api.get('/pharmacies/:pid/wholesale/proforma', (ctx) => ofPharmacy(wholesale(ctx).proformas, member(ctx)).map(proformaView));
  function proforma(ctx, pid) {
    const pf = wholesale(ctx).proformas.find((x) => x.id === ctx.params.fid && x.pharmacy_id === pid);
    if (!pf) throw api.fail(404, 'Proforma not found');
    return pf;
  }
  function proformaLines(items) {
    if (!Array.isArray(items) || !items.length) throw api.fail(422, 'A proforma needs at least one item');
    return items.map((l) => {
      const q = Number(l && l.quantity);
      const p = Number(l && l.unit_price);
      if (!l || typeof l.medicine_name !== 'string' || !l.medicine_name.trim()) throw api.fail(422, 'Every item needs a name');
      if (!Number.isFinite(q) || q <= 0) throw api.fail(422, 'Quantity must be above 0');
      if (!Number.isFinite(p) || p < 0) throw api.fail(422, 'unit_price must be a number of at least 0');
      return { id: uuid(), medicine_name: l.medicine_name.trim(), medicine_id: l.medicine_id || null, quantity: q, unit_price: p };
    });
  }
  api.post('/pharmacies/:pid/wholesale/proforma', (ctx) => {
    const pid = member(ctx);
    const b = body(ctx);
    const c = customers(ctx).find((x) => x.id === b.customer_id && x.pharmacy_id === pid);
    if (!c) throw api.fail(404, 'Wholesale customer not found');
    const w = wholesale(ctx);
    w.proformaSeq = Math.max(num(w.proformaSeq), w.proformas.length) + 1;
    const now = Date.now();
    const pf = { id: uuid(), pharmacy_id: pid, proforma_number: 'PF-' + String(w.proformaSeq).padStart(4, '0'), customer_id: c.id,
      created_at: iso(now), valid_until: b.valid_until || day(now + 14 * DAY), status: 'draft', converted_to_invoice_id: null,
      items: proformaLines(b.items) };
    w.proformas.push(pf);
    return proformaView(pf);
  });
  api.patch('/pharmacies/:pid/wholesale/proforma/:fid', (ctx) => {
    const pf = proforma(ctx, member(ctx));
    const b = body(ctx);
    if (!blank(pf.converted_to_invoice_id) || !['draft', 'sent'].includes(pf.status)) throw api.fail(409, 'Only a draft or sent proforma can be edited');
    if (b.valid_until !== undefined) pf.valid_until = b.valid_until;
    if (b.items !== undefined) pf.items = proformaLines(b.items);
    return proformaView(pf);
  });
  // Conversion raises an unpaid invoice from the proforma's lines and bills the customer.
  api.post('/pharmacies/:pid/wholesale/proforma/:fid/convert', (ctx) => {
    const pid = member(ctx);
    const pf = proforma(ctx, pid);
    if (!blank(pf.converted_to_invoice_id)) throw api.fail(409, 'This proforma is already converted');
    if (!['draft', 'sent'].includes(pf.status)) throw api.fail(409, 'Only a draft or sent proforma can be converted');
    const c = customers(ctx).find((x) => x.id === pf.customer_id);
    if (!c) throw api.fail(404, 'Wholesale customer not found');
    const w = wholesale(ctx);
    invoices(ctx);
    w.invoiceSeq = (w.invoiceSeq || 0) + 1;
    const now = Date.now();
    const items = pf.items.map((l) => ({ id: uuid(), medicine_name: l.medicine_name, medicine_id: l.medicine_id || null, quantity: num(l.quantity),
      unit_price: num(l.unit_price), discount_percent: null, quantity_returned: 0 }));
    const amount = items.reduce((s, l) => s + l.quantity * l.unit_price, 0);
    const inv = { id: uuid(), pharmacy_id: pid, invoice_number: 'INV-' + String(w.invoiceSeq).padStart(4, '0'), customer_id: c.id,
      issued_at: iso(now), due_at: day(now + num(c.credit_period_days) * DAY), discount_percent: null, items, amount, amount_paid: 0,
      status: 'unpaid', payments: [], returns: [], stock_released_at: null, order_id: null, from_proforma_id: pf.id };
    Object.defineProperty(inv, '_ws', { value: true, enumerable: false });
    dashboardState(ctx).invoices.push(inv);
    c.outstanding = num(c.outstanding) + amount;
    pf.converted_to_invoice_id = inv.id;
    pf.status = 'converted';
    return invoiceView(inv);
  });
  api.delete('/pharmacies/:pid/wholesale/proforma/:fid', (ctx) => {
    const pf = proforma(ctx, member(ctx));
    if (!blank(pf.converted_to_invoice_id) || pf.status === 'converted') throw api.fail(409, 'A converted proforma cannot be deleted');
    const w = wholesale(ctx);
    w.proformas.splice(w.proformas.indexOf(pf), 1);
    return undefined;
  });

  // ---- invoice drafts ----
  const draftView = ({ pharmacy_id, ...rest }) => rest;
  function draft(ctx, pid) {
    const d = wholesale(ctx).drafts.find((x) => x.id === ctx.params.did && x.pharmacy_id === pid);
    if (!d) throw api.fail(404, 'Draft not found');
    return d;
  }
  function draftFields(target, b) {
    for (const k of ['draft_type', 'customer_id', 'due_at', 'discount_percent', 'notes']) if (b[k] !== undefined) target[k] = b[k];
    if (b.items !== undefined) {
      if (!Array.isArray(b.items)) throw api.fail(422, 'items must be a list');
      target.items = b.items;
    }
    target.updated_at = iso(Date.now());
  }
  api.get('/pharmacies/:pid/wholesale/invoice-drafts', (ctx) => ofPharmacy(wholesale(ctx).drafts, member(ctx)).map(draftView));
  api.post('/pharmacies/:pid/wholesale/invoice-drafts', (ctx) => {
    const pid = member(ctx);
    const d = { id: uuid(), pharmacy_id: pid, draft_type: 'invoice', customer_id: null, items: [], due_at: null, discount_percent: null, notes: null };
    draftFields(d, body(ctx));
    wholesale(ctx).drafts.push(d);
    return draftView(d);
  });
  api.patch('/pharmacies/:pid/wholesale/invoice-drafts/:did', (ctx) => {
    const d = draft(ctx, member(ctx));
    draftFields(d, body(ctx));
    return draftView(d);
  });
  api.delete('/pharmacies/:pid/wholesale/invoice-drafts/:did', (ctx) => {
    const pid = member(ctx);
    const d = draft(ctx, pid);
    const w = wholesale(ctx);
    w.drafts.splice(w.drafts.indexOf(d), 1);
    return undefined;
  });

  // ---- payment channels ----
  // Any signed-in caller may read them: a buyer pays a seller it is no member of.
  api.get('/pharmacies/:pid/payment-channels', (ctx) => {
    const pid = ctx.params.pid;
    const all = ofPharmacy(wholesale(ctx).channels, pid);
    const on = String(ctx.query.enabled_only) === 'true';
    return all.filter((c) => !on || c.is_enabled !== false).map(({ pharmacy_id, ...rest }) => rest);
  });
};

// The invoices and customers with what the wholesale pages read, for the orders routes' approval.
module.exports.wholesaleInvoices = invoices;
module.exports.wholesaleCustomers = customers;
module.exports.wholesaleState = wholesale;
