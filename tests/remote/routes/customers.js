'use strict';
// The customer directory and the suppliers: one merged list of everyone who
// buys from the pharmacy (trade and retail credit accounts from
// state.pos.wholesale_customers, counter customers from state.pos.customers,
// app users from state.directory.app) with their purchase histories; the
// pharmacy's own suppliers (state.pos.suppliers, shared with receiving and
// the inventory) and the platform's supplier directory; the Deal Room
// application; the wholesale sellers this pharmacy bought from and the
// complaints it filed against them. The demo run (server.js --demo) and a
// fixture with `customers_demo: true` get thirty customers across the four
// sources (a dozen app customers placed around Dar es Salaam), suppliers with
// their details, an approved Deal Room application and two complaints.
// New ids are UUIDs.
const crypto = require('node:crypto');
const { stock } = require('../stock-state');
const { normalPhone } = require('../phone');
const { wholesaleCustomers, wholesaleInvoices } = require('./wholesale');

const DAY = 86400000;
const DEMO_RUN = !!(require.main && /server\.js$/.test(require.main.filename || '') && process.argv.includes('--demo'));
const DEMO_PHARMACY = 'ph-uhuru';
const CATEGORIES = ['Manufacturer', 'Distributor', 'Importer', 'Local wholesaler'];

const uuid = () => crypto.randomUUID();
const iso = (t) => new Date(t).toISOString();
const num = (v) => { const n = Number(v); return Number.isFinite(n) ? n : 0; };
const blank = (v) => v === null || v === undefined || (typeof v === 'string' && !v.trim());
const textOrNull = (v) => (blank(v) ? null : String(v).trim());

function directory(ctx) {
  const st = ctx.state;
  if (!st.directory) {
    st.directory = { app: [], counter: [], purchases: [], entries: [], dealRoom: [], sellers: [], complaints: [] };
    if (DEMO_RUN || st.customers_demo === true) seedDemo(ctx, st.directory);
  }
  const d = st.directory;
  for (const k of ['app', 'counter', 'purchases', 'entries', 'dealRoom', 'sellers', 'complaints']) if (!Array.isArray(d[k])) d[k] = [];
  return d;
}

const FIRST = ['Halima', 'Juma', 'Neema', 'Baraka', 'Rehema', 'Said', 'Upendo', 'Omari', 'Zawadi', 'Hamisi', 'Grace', 'Faraji',
  'Mwajuma', 'Elia', 'Subira', 'Amani', 'Tatu', 'Kassim', 'Pili', 'Bakari'];
const LAST = ['Mushi', 'Nyerere', 'Kileo', 'Mrisho', 'Massawe', 'Mfinanga', 'Temba', 'Swai', 'Lyimo', 'Komba', 'Chande'];
const AREAS = [['Msasani', -6.7500, 39.2700], ['Mikocheni', -6.7700, 39.2450], ['Sinza', -6.7800, 39.2200], ['Kinondoni', -6.7850, 39.2500],
  ['Upanga', -6.8050, 39.2850], ['Kariakoo', -6.8200, 39.2750], ['Mbezi Beach', -6.7200, 39.2250], ['Tegeta', -6.6700, 39.2100],
  ['Ubungo', -6.7900, 39.2000], ['Ilala', -6.8250, 39.2550], ['Oyster Bay', -6.7750, 39.2850], ['Kijitonyama', -6.7700, 39.2350]];

function seedDemo(ctx, d) {
  const now = Date.now();
  const pid = DEMO_PHARMACY;
  const p = stock(ctx);
  let n = 0;
  const person = () => { n++; return FIRST[n % FIRST.length] + ' ' + LAST[(n * 7) % LAST.length]; };
  const phone = (i) => '07' + String(54000000 + i * 104729).slice(-8);
  // Twelve app customers with a delivery address on the map, two without one.
  for (let i = 0; i < 14; i++) {
    const area = AREAS[i % AREAS.length];
    const placed = i < 12;
    d.app.push({ id: uuid(), pharmacy_id: pid, name: person(), phone: phone(i), email: i % 3 === 0 ? `app${i}@mail.example` : null,
      location: placed ? area[0] + ', Dar es Salaam' : null, photo: null,
      latitude: placed ? area[1] + ((i * 37) % 10) / 1000 : null, longitude: placed ? area[2] + ((i * 53) % 10) / 1000 : null,
      created_at: iso(now - (40 + i * 9) * DAY) });
  }
  // Counter customers; two of them also order in the app (one row, two channels).
  for (let i = 0; i < 8; i++) {
    const c = { id: uuid(), pharmacy_id: pid, name: person(), phone: i < 2 ? d.app[i].phone : phone(100 + i), type: 'registered',
      profile_photo_url: null, location: i % 2 ? 'Dar es Salaam' : null };
    d.counter.push(c);
  }
  const statuses = ['paid', 'paid', 'delivered', 'partial', 'unpaid', 'paid', 'overdue'];
  const buy = (source, id, k, ago) => {
    const amount = 4500 + ((k * 7919) % 60) * 1000;
    const status = statuses[k % statuses.length];
    const paid = status === 'paid' || status === 'delivered' ? amount : status === 'partial' ? Math.round(amount / 2) : 0;
    d.purchases.push({ identity: source + ':' + id, reference: (source === 'app' ? 'ORD-' : 'SALE-') + String(4100 + k),
      channel: source, date: iso(now - ago * DAY), amount, paid, status });
  };
  let k = 0;
  d.app.forEach((c, i) => { for (let j = 0; j < 1 + (i % 4); j++) buy('app', c.id, ++k, 2 + i * 3 + j * 11); });
  d.counter.forEach((c, i) => { for (let j = 0; j < 1 + (i % 3); j++) buy('physical', c.id, ++k, 1 + i * 6 + j * 17); });

  // Suppliers with their details, a platform one among them.
  const more = { '5e1d0c3a-7b2d-4c11-9a01-3f6d0c1ae001': { category: 'Distributor', contact_name: 'Peter Lyimo', phone: '0222 861 400', email: 'orders@medisel.example',
    address: 'Nyerere Road, Dar es Salaam', is_preferred: true, is_platform_supplier: true },
  '5e1d0c3a-7b2d-4c11-9a01-3f6d0c1ae002': { category: 'Importer', contact_name: 'Asha Komba', phone: '0713 220 330', address: 'Mikocheni Light Industrial Area' },
  '5e1d0c3a-7b2d-4c11-9a01-3f6d0c1ae003': { category: 'Local wholesaler', phone: '0755 100 200' } };
  for (const s of p.suppliers) {
    if (s.pharmacy_id !== pid || !more[s.id]) continue;
    Object.assign(s, { directory_id: s.directory_id || uuid(), created_at: s.created_at || iso(now - 300 * DAY) }, more[s.id]);
  }
  d.entries.push({ id: uuid(), name: 'Shelys Pharmaceuticals', profile_image_url: null }, { id: uuid(), name: 'Mansoor Daya Chemicals', profile_image_url: null },
    { id: uuid(), name: 'Zenufa Laboratories', profile_image_url: null });
  d.dealRoom.push({ id: uuid(), pharmacy_id: pid, status: 'approved', license_number: 'PC-2019-0412', tin_number: null,
    years_operating: 6, avg_monthly_volume: 12000000, created_at: iso(now - 20 * DAY) });

  d.sellers.push({ id: uuid(), for_pharmacy_id: pid, pharmacy_id: 'ph-kariakoo', name: 'Kariakoo Chemists', image_url: null },
    { id: uuid(), for_pharmacy_id: pid, pharmacy_id: 'ph-lakezone', name: 'Lake Zone Distributors', image_url: null });
  d.complaints.push({ id: uuid(), pharmacy_id: pid, seller_pharmacy_id: 'ph-kariakoo', seller_name: 'Kariakoo Chemists', category: 'Late delivery',
    message: 'The order of 12 March came four days after the agreed date.', status: 'resolved',
    seller_response: 'Sorry — our van broke down. We have added a second driver.', created_at: iso(now - 12 * DAY) },
  { id: uuid(), pharmacy_id: pid, seller_pharmacy_id: 'ph-lakezone', seller_name: 'Lake Zone Distributors', category: 'Damaged goods',
    message: 'Two cartons of ORS arrived crushed and wet.', status: 'open', seller_response: null, created_at: iso(now - 2 * DAY) });
}

// ---- the merged customer list ----

function invoicesOf(ctx, pid) {
  return wholesaleInvoices(ctx).filter((i) => i.pharmacy_id === pid && i.status !== 'cancelled');
}

function purchasesOf(ctx, pid, source, id) {
  const d = directory(ctx);
  if (source === 'wholesale' || source === 'retail') {
    return invoicesOf(ctx, pid).filter((i) => i.customer_id === id).map((i) => ({
      reference: i.invoice_number || 'INV-' + String(i.id).slice(0, 8).toUpperCase(), channel: source, date: i.issued_at,
      amount: num(i.amount), paid: num(i.amount_paid), status: i.status || 'unpaid' }));
  }
  const own = d.purchases.filter((x) => x.identity === source + ':' + id).map(({ identity, ...x }) => x);
  if (source === 'physical') {
    for (const s of stock(ctx).sales) {
      if (s.pharmacy_id === pid && s.customer_id === id) {
        own.push({ reference: 'SALE-' + String(s.id).slice(0, 8).toUpperCase(), channel: 'physical', date: s.sold_at,
          amount: num(s.total_amount), paid: num(s.total_amount), status: 'paid' });
      }
    }
  }
  return own;
}

function customersOf(ctx, pid) {
  const d = directory(ctx);
  const p = stock(ctx);
  const rows = [];
  const byPhone = new Map();
  const add = (source, id, fields) => {
    const key = fields.phone ? normalPhone(fields.phone) : null;
    const bought = purchasesOf(ctx, pid, source, id);
    const spent = bought.reduce((s, x) => s + num(x.amount), 0);
    const last = bought.map((x) => x.date).filter(Boolean).sort().pop() || null;
    const same = key && (source === 'physical' || source === 'app') ? byPhone.get(key) : null;
    if (same) {
      // One person buying at the counter and in the app is one row.
      if (!same.channels.includes(source)) same.channels.push(source);
      same.identities.push({ source, id });
      same.total_spent += spent;
      same.purchase_count += bought.length;
      if (last && (!same.last_purchase_at || last > same.last_purchase_at)) same.last_purchase_at = last;
      for (const f of ['latitude', 'longitude', 'location', 'email']) if (same[f] == null && fields[f] != null) same[f] = fields[f];
      return;
    }
    const row = { key: source + ':' + id, source, id, name: fields.name || null, photo: fields.photo || null, phone: fields.phone || null,
      email: fields.email || null, location: fields.location || null, type_label: fields.type_label, channels: [source],
      total_spent: spent, outstanding: num(fields.outstanding), purchase_count: bought.length, last_purchase_at: last,
      latitude: fields.latitude ?? null, longitude: fields.longitude ?? null, is_suspended: !!fields.is_suspended,
      terms_days: fields.terms_days ?? null, credit_limit: fields.credit_limit ?? null, identities: [{ source, id }] };
    rows.push(row);
    if (key && (source === 'physical' || source === 'app')) byPhone.set(key, row);
  };
  for (const c of wholesaleCustomers(ctx).filter((x) => x.pharmacy_id === pid)) {
    const retail = c.customer_type === 'retail';
    add(retail ? 'retail' : 'wholesale', c.id, { name: c.name, phone: c.phone, email: c.email, location: c.address,
      type_label: retail ? 'Retail credit' : 'Trade account', outstanding: c.outstanding, is_suspended: c.is_suspended,
      terms_days: c.credit_period_days, credit_limit: c.credit_limit });
  }
  for (const c of p.customers.concat(d.counter).filter((x) => x.pharmacy_id === pid)) {
    add('physical', c.id, { name: c.name, phone: c.phone, photo: c.profile_photo_url, location: c.location || null, type_label: 'Counter customer' });
  }
  for (const c of d.app.filter((x) => x.pharmacy_id === pid)) {
    add('app', c.id, { name: c.name, phone: c.phone, email: c.email, photo: c.photo, location: c.location, type_label: 'App customer',
      latitude: c.latitude, longitude: c.longitude });
  }
  return rows;
}

// ---- suppliers ----

function supplierView(s) {
  const { pharmacy_id, ...rest } = s;
  return { directory_id: null, category: null, contact_name: null, phone: null, email: null, address: null, is_preferred: false,
    created_at: null, is_active: true, is_platform_supplier: false, profile_image_url: null, ...rest };
}

module.exports = function customerRoutes(api) {
  function member(ctx) {
    const pid = ctx.params.pid;
    if (!pid || !ctx.membership(pid)) throw api.fail(403, 'You are not a member of this pharmacy');
    return pid;
  }
  const bodyOf = (ctx) => (ctx.body && typeof ctx.body === 'object' ? ctx.body : {});

  api.get('/pharmacies/:pid/customers', (ctx) => customersOf(ctx, member(ctx)));

  api.get('/pharmacies/:pid/customers/history', (ctx) => {
    const pid = member(ctx);
    const wanted = ctx.queryAll('identity');
    if (!wanted.length) throw api.fail(422, 'identity is required');
    const out = [];
    for (const w of wanted) {
      const at = w.indexOf(':');
      if (at <= 0) throw api.fail(422, 'identity must read source:id');
      out.push(...purchasesOf(ctx, pid, w.slice(0, at), w.slice(at + 1)));
    }
    return out.sort((a, b) => String(b.date).localeCompare(String(a.date)));
  });

  api.get('/pharmacies/:pid/suppliers', (ctx) => {
    const pid = member(ctx);
    directory(ctx);
    return stock(ctx).suppliers.filter((s) => s.pharmacy_id === pid).map(supplierView);
  });

  api.post('/pharmacies/:pid/suppliers', (ctx) => {
    const pid = member(ctx);
    const b = bodyOf(ctx);
    const d = directory(ctx);
    const entry = d.entries.find((e) => e.id === b.directory_id);
    if (!entry) throw api.fail(422, 'Choose a supplier from the directory');
    if (blank(b.phone)) throw api.fail(422, 'phone is required');
    if (!blank(b.category) && !CATEGORIES.includes(b.category)) throw api.fail(422, 'Unknown supplier category');
    const s = { id: uuid(), pharmacy_id: pid, directory_id: entry.id, name: entry.name, category: textOrNull(b.category),
      contact_name: textOrNull(b.contact_name), phone: String(b.phone).trim(), email: textOrNull(b.email), address: textOrNull(b.address),
      is_preferred: !!b.is_preferred, created_at: iso(Date.now()), is_active: true, is_platform_supplier: !!entry.is_platform,
      profile_image_url: entry.profile_image_url || null };
    stock(ctx).suppliers.push(s);
    return supplierView(s);
  });

  api.patch('/pharmacies/:pid/suppliers/:sid', (ctx) => {
    const pid = member(ctx);
    const b = bodyOf(ctx);
    directory(ctx);
    const s = stock(ctx).suppliers.find((x) => x.id === ctx.params.sid && x.pharmacy_id === pid);
    if (!s) throw api.fail(404, 'Supplier not found');
    if (s.is_platform_supplier && ['category', 'address', 'is_preferred'].some((f) => f in b)) {
      throw api.fail(403, 'Category, address and preferred status of a platform supplier are set by the platform');
    }
    if ('phone' in b && blank(b.phone)) throw api.fail(422, 'phone is required');
    if ('category' in b && !blank(b.category) && !CATEGORIES.includes(b.category)) throw api.fail(422, 'Unknown supplier category');
    for (const f of ['contact_name', 'phone', 'email', 'address', 'category']) if (f in b) s[f] = textOrNull(b[f]);
    if ('is_preferred' in b) s.is_preferred = !!b.is_preferred;
    return supplierView(s);
  });

  api.get('/supplier-directory', (ctx) => {
    const q = String(ctx.query.q || '').trim().toLowerCase();
    const d = directory(ctx);
    const own = stock(ctx).suppliers.map((s) => ({ id: s.directory_id, name: s.name, profile_image_url: s.profile_image_url || null }))
      .filter((e) => e.id);
    const all = d.entries.concat(own.filter((e) => !d.entries.some((x) => x.id === e.id)));
    return all.filter((e) => !q || e.name.toLowerCase().includes(q)).slice(0, 20).map(({ is_platform, ...e }) => e);
  });

  api.post('/supplier-directory', (ctx) => {
    const b = bodyOf(ctx);
    if (blank(b.name)) throw api.fail(422, 'name is required');
    const d = directory(ctx);
    const e = { id: uuid(), name: String(b.name).trim(), profile_image_url: null };
    d.entries.push(e);
    return e;
  });

  api.get('/pharmacies/:pid/deal-room/status', (ctx) => {
    const pid = member(ctx);
    const mine = directory(ctx).dealRoom.filter((a) => a.pharmacy_id === pid);
    return mine.length ? mine[mine.length - 1] : null;
  });

  api.post('/pharmacies/:pid/deal-room/apply', (ctx) => {
    const pid = member(ctx);
    const b = bodyOf(ctx);
    if (blank(b.license_number)) throw api.fail(422, 'license_number is required');
    const d = directory(ctx);
    const last = d.dealRoom.filter((a) => a.pharmacy_id === pid).pop();
    if (last && last.status !== 'rejected') throw api.fail(409, 'An application is already ' + last.status);
    const a = { id: uuid(), pharmacy_id: pid, status: 'pending', license_number: String(b.license_number).trim(), tin_number: textOrNull(b.tin_number),
      years_operating: b.years_operating == null ? null : Math.trunc(num(b.years_operating)),
      avg_monthly_volume: b.avg_monthly_volume == null ? null : num(b.avg_monthly_volume), created_at: iso(Date.now()) };
    d.dealRoom.push(a);
    return a;
  });

  api.get('/pharmacies/:pid/my-suppliers', (ctx) => {
    const pid = member(ctx);
    return directory(ctx).sellers.filter((s) => s.for_pharmacy_id === pid).map(({ id, for_pharmacy_id, ...s }) => s);
  });

  api.get('/pharmacies/:pid/supplier-complaints', (ctx) => {
    const pid = member(ctx);
    return directory(ctx).complaints.filter((c) => c.pharmacy_id === pid).slice()
      .sort((a, b) => String(b.created_at).localeCompare(String(a.created_at)));
  });

  api.post('/pharmacies/:pid/supplier-complaints', (ctx) => {
    const pid = member(ctx);
    const b = bodyOf(ctx);
    const d = directory(ctx);
    if (blank(b.message)) throw api.fail(422, 'message is required');
    if (blank(b.category)) throw api.fail(422, 'category is required');
    const seller = d.sellers.find((s) => s.for_pharmacy_id === pid && s.pharmacy_id === b.seller_pharmacy_id);
    if (!seller) throw api.fail(422, 'You have not bought wholesale from this pharmacy');
    const c = { id: uuid(), pharmacy_id: pid, seller_pharmacy_id: seller.pharmacy_id, seller_name: seller.name, category: String(b.category),
      message: String(b.message).trim(), status: 'open', seller_response: null, created_at: iso(Date.now()) };
    d.complaints.push(c);
    return c;
  });
};

module.exports.directoryState = directory;
