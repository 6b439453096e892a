'use strict';
// Norvash, the marketplace between pharmacies: requests for quotes (the
// buyer's list, with one recipient row per asked pharmacy), the sellers'
// quotes, the comparison, accepting a quote into a wholesale-market order and
// the payment choice after it; the recipient's side (view, match preview,
// quote, decline); the candidate pharmacies, availability, WhatsApp and the
// payment-method catalogue.
//
// A recipient row is the inbox entry itself, with the request and its sender
// as the inbox lists them: it lives in state.norvash_inbox (which
// routes/widgets.js serves as GET /pharmacies/:pid/norvash/inbox) and the
// request keeps the ids of its rows, so one status change shows on both
// sides. The rest lives under state.norvash. The demo run (server.js --demo)
// and a fixture with `norvash_demo: true` get three more wholesale-capable
// pharmacies and requests and quotes in every state for Uhuru Pharmacy.
const crypto = require('node:crypto');
const { stock: posState, num } = require('../stock-state');
const { catalogueMedicine } = require('./catalogue');
const { wholesaleState } = require('./wholesale');

const DAY = 86400000;
const DEMO_RUN = !!(require.main && /server\.js$/.test(require.main.filename || '') && process.argv.includes('--demo'));
const DEMO_PHARMACY = 'ph-uhuru';
const uuid = () => crypto.randomUUID();
const iso = (t) => new Date(t).toISOString();
const blank = (v) => v === null || v === undefined || String(v).trim() === '';

const PAYMENT_METHODS = [
  { code: 'mpesa', name: 'M-Pesa', logo_url: 'images/vodacom.svg', paybill_label: 'Lipa Namba',
    steps: ['Dial *150*00#', 'Choose Lipa kwa M-Pesa', 'Enter the Lipa Namba and the amount', 'Confirm with your PIN'],
    proof_hint: 'Paste the M-Pesa confirmation SMS' },
  { code: 'airtel_money', name: 'Airtel Money', logo_url: 'images/airtel.svg', paybill_label: 'Merchant code',
    steps: ['Dial *150*60#', 'Choose Make payments', 'Enter the merchant code and the amount'], proof_hint: '' },
  { code: 'mixx', name: 'Mixx by Yas', logo_url: 'images/yas.svg', paybill_label: null, steps: [], proof_hint: null },
];

const MARKET = [
  { id: 'ph-msasani', name: 'Msasani Wholesale Chemists', city: 'Kinondoni', region: 'Dar es Salaam', whatsapp: '0754 123 456', distance: 4.2,
    channels: [{ channel: 'mpesa', paybill_number: '555123', account_name: 'Msasani Wholesale', instructions: 'Use your pharmacy name as the reference.' },
      { channel: 'airtel_money', paybill_number: '778899', account_name: 'Msasani Chemists', instructions: null }], credit_for: [DEMO_PHARMACY] },
  { id: 'ph-mwanza', name: 'Mwanza MedSupply', city: 'Nyamagana', region: 'Mwanza', whatsapp: '+255 713 222 333', distance: null,
    channels: [{ channel: 'mpesa', paybill_number: '600700', account_name: 'Mwanza MedSupply Ltd', instructions: null }], credit_for: [] },
  { id: 'ph-dodoma', name: 'Dodoma Pharma Depot', city: 'Dodoma Urban', region: 'Dodoma', whatsapp: '', distance: 21.5, channels: [], credit_for: [] },
];

function inboxRows(ctx) {
  if (!Array.isArray(ctx.state.norvash_inbox)) ctx.state.norvash_inbox = [];
  return ctx.state.norvash_inbox;
}

function norvash(ctx) {
  const st = ctx.state;
  if (!st.norvash) {
    st.norvash = { requests: [], quotes: [], orders: [], whatsapp_ready: false, whatsapp_sent: [] };
    if (DEMO_RUN || st.norvash_demo === true) seedDemo(ctx, st.norvash);
  }
  return st.norvash;
}

function pharmacy(ctx, id) { return (ctx.state.pharmacies || []).find((p) => p.id === id) || null; }
function pharmacyCard(ctx, id) {
  const p = pharmacy(ctx, id);
  return p ? { id: p.id, name: p.name, profile_image_url: p.profile_image_url || null, city: p.city || null, region: p.region || null } : { id, name: null };
}

function isExpired(q) { return q.status === 'sent' && !blank(q.valid_until) && String(q.valid_until).slice(0, 10) < iso(Date.now()).slice(0, 10); }

function newRequest(ctx, n, { sender, recipients, items, note, createdAt }) {
  const req = { id: uuid(), sender_pharmacy_id: sender, status: 'open', note: note || null, created_at: iso(createdAt || Date.now()), recipient_ids: [],
    items: items.map((i) => {
      const med = medicineOf(ctx, i.medicine_id);
      return { id: uuid(), medicine_id: i.medicine_id || null, medicine_name: i.medicine_name || (med && med.brand_name) || null,
        pack_hint: blank(i.pack_hint) ? null : String(i.pack_hint), quantity_requested: Math.max(1, Math.round(num(i.quantity_requested)) || 1),
        image_url: med && med.images && med.images[0] ? med.images[0].image_url : null };
    }) };
  const s = pharmacyCard(ctx, sender);
  for (const pid of recipients) {
    const row = { id: uuid(), pharmacy_id: pid, request_id: req.id, status: 'pending', request: { id: req.id, items: req.items.map(itemView), created_at: req.created_at },
      sender: { name: s.name, profile_image_url: s.profile_image_url || null } };
    inboxRows(ctx).push(row);
    req.recipient_ids.push(row.id);
  }
  n.requests.push(req);
  return req;
}

function medicineOf(ctx, id) {
  if (!id) return null;
  return posState(ctx).medicines.find((m) => m.id === id) || catalogueMedicine(ctx, id);
}

function recipientsOf(ctx, req) { return req.recipient_ids.map((id) => inboxRows(ctx).find((r) => r.id === id)).filter(Boolean); }
function itemView(i) { return { id: i.id, medicine_id: i.medicine_id, medicine_name: i.medicine_name, pack_hint: i.pack_hint, quantity_requested: i.quantity_requested, image_url: i.image_url }; }

function newQuote(n, req, seller, { items, note, validUntil, sentAt, status }) {
  const q = { id: uuid(), request_id: req.id, buyer_pharmacy_id: req.sender_pharmacy_id, recipient_pharmacy_id: seller, status: status || 'sent',
    payment_pending: false, valid_until: validUntil || null, sent_at: iso(sentAt || Date.now()), note: note || null, order_id: null, items };
  n.quotes.push(q);
  return q;
}

function quoteView(ctx, q) {
  const s = pharmacyCard(ctx, q.recipient_pharmacy_id);
  return { id: q.id, request_id: q.request_id, recipient_pharmacy_id: q.recipient_pharmacy_id, status: q.status, is_expired: isExpired(q),
    payment_pending: !!q.payment_pending, valid_until: q.valid_until, sent_at: q.sent_at, note: q.note, order_id: q.order_id,
    sender: { name: s.name, profile_image_url: s.profile_image_url || null, city: s.city || null, region: s.region || null },
    items: q.items.map((i) => ({ image_url: i.image_url || null, medicine_name: i.medicine_name, note: i.note || null, match_status: i.match_status,
      quantity_offered: i.quantity_offered, unit_price: i.unit_price === undefined ? null : i.unit_price, discount_percent: i.discount_percent || 0,
      pack_name: i.pack_name || null, pack_size: i.pack_size || null, expiry_date: i.expiry_date || null })) };
}

function newOrder(ctx, n, q, user) {
  const seller = pharmacy(ctx, q.recipient_pharmacy_id) || {};
  const o = { id: uuid(), quote_id: q.id, buyer_org_id: q.buyer_pharmacy_id, buyer_org_type: 'pharmacy', seller_pharmacy_id: q.recipient_pharmacy_id,
    status: 'approved', credit_eligible: Array.isArray(seller.credit_for) && seller.credit_for.includes(q.buyer_pharmacy_id),
    payment_method: 'cash_pay', delivery_type: 'pickup', placed_by_name: user ? user.full_name || user.name || null : null,
    placed_by_photo: user ? user.profile_image_url || null : null, created_at: iso(Date.now()), payments: [],
    items: q.items.map((i) => ({ id: uuid(), medicine_id: i.medicine_id || null, medicine_name: i.medicine_name, pack_hint: i.pack_name || null,
      quantity: i.quantity_offered, unit_price: i.unit_price })),
    invoice: { id: uuid(), amount: q.items.reduce((s, i) => s + num(i.unit_price) * num(i.quantity_offered) * (1 - num(i.discount_percent) / 100), 0) } };
  n.orders.push(o);
  return o;
}

// The recipient's stock answers each requested line: its wholesale pack first, else its largest pack.
function matchLine(ctx, pid, item) {
  const med = posState(ctx).medicines.find((m) => m.pharmacy_id === pid && (m.id === item.medicine_id
    || (item.medicine_name && String(m.brand_name).toLowerCase() === String(item.medicine_name).toLowerCase())));
  const cat = med || medicineOf(ctx, item.medicine_id) || {};
  const base = { request_item_id: item.id, medicine_id: item.medicine_id, medicine_name: item.medicine_name, generic_name: cat.generic_name || null,
    dosage_form: cat.dosage_form || null, strength: cat.strength || null, image_url: item.image_url || (cat.images && cat.images[0] ? cat.images[0].image_url : null),
    quantity_requested: item.quantity_requested, discount_percent: 0 };
  if (!med) return { ...base, match_status: 'not_registered', package_id: null, unit_price: null, pack_name: null, pack_size: null, quantity_offered: 0 };
  const inStock = posState(ctx).batches.filter((b) => b.medicine_id === med.id && b.is_active !== false).reduce((s, b) => s + num(b.quantity), 0);
  const packs = (med.packages || []).filter((k) => k.is_active !== false);
  const pack = packs.find((k) => k.available_wholesale && k.wholesale_price !== null) || packs.slice().sort((a, b) => num(b.pack_size) - num(a.pack_size))[0] || null;
  const packSize = pack ? num(pack.pack_size) || 1 : 1;
  const packsInStock = Math.floor(inStock / packSize);
  return { ...base, match_status: packsInStock > 0 ? 'available' : 'out_of_stock', package_id: pack ? pack.id : null,
    unit_price: pack ? (pack.wholesale_price !== null && pack.wholesale_price !== undefined ? pack.wholesale_price : pack.retail_price) : null,
    pack_name: pack ? pack.pack_name || null : null, pack_size: pack ? pack.pack_size : null,
    quantity_offered: Math.min(item.quantity_requested, packsInStock) };
}

function seedDemo(ctx, n) {
  const st = ctx.state;
  if (!Array.isArray(st.pharmacies)) st.pharmacies = [];
  // Pictures are served by this double, at the address the page reached it by.
  const mediaBase = 'http://' + ((ctx.headers && ctx.headers.host) || '127.0.0.1:8003') + '/api/v1/media/demo/';
  const channels = wholesaleState(ctx).channels;
  for (const m of MARKET) {
    if (!pharmacy(ctx, m.id)) {
      st.pharmacies.push({ id: m.id, name: m.name, owner_id: 'u-market-' + m.id, city: m.city, region: m.region, whatsapp: m.whatsapp,
        wholesale_capable: true, profile_image_url: mediaBase + 'logo-' + m.id.slice(3) + '.svg', distance_km: m.distance, credit_for: m.credit_for });
    }
    for (const c of m.channels) channels.push({ id: uuid(), pharmacy_id: m.id, is_enabled: true, ...c });
  }
  const now = Date.now();
  const day = (d) => iso(now + d * DAY).slice(0, 10);
  const line = (medicine_id, medicine_name, qty, price, extra) => ({ medicine_id, medicine_name, quantity_offered: qty, unit_price: price,
    match_status: 'available', discount_percent: 0, pack_name: null, pack_size: 1, expiry_date: day(400), ...extra });
  const ask = (list) => list.map(([medicine_id, medicine_name, pack_hint, quantity_requested]) => ({ medicine_id, medicine_name, pack_hint, quantity_requested }));
  const setStatus = (req, pid, status) => { recipientsOf(ctx, req).find((r) => r.pharmacy_id === pid).status = status; };

  // 1. Asked three pharmacies: two open quotes to compare, one still looking.
  const r1 = newRequest(ctx, n, { sender: DEMO_PHARMACY, recipients: ['ph-msasani', 'ph-mwanza', 'ph-dodoma'], createdAt: now - 2 * DAY,
    note: 'Need this within 3 days if possible', items: ask([['med-amoxil', 'Amoxil', 'Box of 100', 10], ['med-panadol', 'Panadol', 'Box of 100', 20], ['cat-augmentin', 'Augmentin', null, 5]]) });
  setStatus(r1, 'ph-msasani', 'quoted'); setStatus(r1, 'ph-mwanza', 'quoted'); setStatus(r1, 'ph-dodoma', 'viewed');
  newQuote(n, r1, 'ph-msasani', { sentAt: now - 2 * DAY + 5 * 3600000, validUntil: day(5), note: '4 boxes of Augmentin now, the rest next week',
    items: [line('med-amoxil', 'Amoxil', 10, 42000, { pack_name: 'Box of 100', pack_size: 100 }), line('med-panadol', 'Panadol', 20, 36000, { pack_name: 'Box of 100', pack_size: 100, discount_percent: 5 }),
      line('cat-augmentin', 'Augmentin', 4, 1800, { pack_size: 1, note: 'Four available today' })] });
  newQuote(n, r1, 'ph-mwanza', { sentAt: now - 1 * DAY, validUntil: day(3),
    items: [line('med-amoxil', 'Amoxil', 10, 40000, { pack_size: 100 }), line('med-panadol', 'Panadol', 0, null, { match_status: 'out_of_stock', pack_size: null }),
      line('cat-augmentin', 'Augmentin', 5, 2100, { pack_name: 'Pack of 14', pack_size: 1 })] });
  // 2. Accepted and paid, with a proof.
  const r2 = newRequest(ctx, n, { sender: DEMO_PHARMACY, recipients: ['ph-mwanza'], createdAt: now - 9 * DAY, items: ask([['med-coartem', 'Coartem', 'Box of 24', 30]]) });
  setStatus(r2, 'ph-mwanza', 'quoted');
  const q2 = newQuote(n, r2, 'ph-mwanza', { sentAt: now - 8 * DAY, validUntil: day(-4), status: 'accepted', items: [line('med-coartem', 'Coartem', 30, 9500, { pack_name: 'Box of 24', pack_size: 24 })] });
  const o2 = newOrder(ctx, n, q2, { full_name: 'Asha Mwakyusa' });
  q2.order_id = o2.id;
  o2.payment_method = 'mobile_money'; o2.delivery_type = 'delivery';
  o2.payments.push({ channel: 'mpesa', payer_phone: '0754 000 111', reference_note: 'QK71HF2 Confirmed.\nTZS 285,000 sent to Mwanza MedSupply Ltd',
    proof_image_url: mediaBase + 'proof-norvash.png', submitted_at: iso(now - 7 * DAY) });
  // 3. Declined, expired and payment pending.
  const r3 = newRequest(ctx, n, { sender: DEMO_PHARMACY, recipients: ['ph-msasani'], createdAt: now - 6 * DAY, items: ask([['med-flagyl', 'Flagyl', null, 12]]) });
  setStatus(r3, 'ph-msasani', 'quoted');
  newQuote(n, r3, 'ph-msasani', { sentAt: now - 6 * DAY + 30 * 60000, validUntil: day(-1), status: 'declined', items: [line('med-flagyl', 'Flagyl', 12, 900)] });
  const r4 = newRequest(ctx, n, { sender: DEMO_PHARMACY, recipients: ['ph-dodoma'], createdAt: now - 12 * DAY, items: ask([['med-ventolin', 'Ventolin', 'Inhaler', 6]]) });
  setStatus(r4, 'ph-dodoma', 'quoted');
  newQuote(n, r4, 'ph-dodoma', { sentAt: now - 11 * DAY, validUntil: day(-8), items: [line('med-ventolin', 'Ventolin', 6, 8500)] });
  const r5 = newRequest(ctx, n, { sender: DEMO_PHARMACY, recipients: ['ph-msasani'], createdAt: now - 3 * DAY, items: ask([['med-brufen', 'Brufen', 'Box of 100', 8]]) });
  setStatus(r5, 'ph-msasani', 'quoted');
  const q5 = newQuote(n, r5, 'ph-msasani', { sentAt: now - 3 * DAY + 2 * 3600000, validUntil: day(-1), status: 'accepted', items: [line('med-brufen', 'Brufen', 8, 15000, { pack_size: 100 })] });
  q5.payment_pending = true;
  q5.order_id = newOrder(ctx, n, q5, { full_name: 'Asha Mwakyusa' }).id;
  // 4. Asked of Uhuru: new, opened and answered.
  const r6 = newRequest(ctx, n, { sender: 'ph-mwanza', recipients: [DEMO_PHARMACY], createdAt: now - 3 * 3600000, note: 'Urgent for the weekend clinic',
    items: ask([['med-panadol', 'Panadol', 'Box of 100', 5], ['med-amoxil', 'Amoxil', null, 3], ['cat-ventolin-x', 'Seretide', 'Inhaler', 2]]) });
  void r6;
  const r7 = newRequest(ctx, n, { sender: 'ph-msasani', recipients: [DEMO_PHARMACY], createdAt: now - DAY, items: ask([['med-ors', 'ORS Sachet', 'Carton', 4]]) });
  setStatus(r7, DEMO_PHARMACY, 'viewed');
  const r8 = newRequest(ctx, n, { sender: 'ph-dodoma', recipients: [DEMO_PHARMACY], createdAt: now - 5 * DAY, items: ask([['med-zinc', 'Zinkid', null, 10]]) });
  setStatus(r8, DEMO_PHARMACY, 'quoted');
}

module.exports = function norvashRoutes(api) {
  function member(ctx, pid) {
    if (!pid || !ctx.membership(pid)) throw api.fail(403, 'You are not a member of this pharmacy');
    return pid;
  }
  const body = (ctx) => (ctx.body && typeof ctx.body === 'object' ? ctx.body : {});
  function requestOf(ctx, rid) {
    const r = norvash(ctx).requests.find((x) => x.id === rid);
    if (!r) throw api.fail(404, 'Request not found');
    return r;
  }
  function quoteOf(ctx, qid) {
    const q = norvash(ctx).quotes.find((x) => x.id === qid);
    if (!q) throw api.fail(404, 'Quote not found');
    member(ctx, q.buyer_pharmacy_id);
    return q;
  }
  function recipientRow(ctx, req, pid) {
    const row = recipientsOf(ctx, req).find((r) => r.pharmacy_id === pid);
    if (!row) throw api.fail(404, 'This request was not sent to your pharmacy');
    return row;
  }

  api.get('/pharmacies/:pid/norvash/requests', (ctx) => {
    const pid = member(ctx, ctx.params.pid);
    return norvash(ctx).requests.filter((r) => r.sender_pharmacy_id === pid).slice().reverse().map((r) => ({
      id: r.id, status: r.status, created_at: r.created_at, note: r.note, items: r.items.map(itemView),
      recipients: recipientsOf(ctx, r).map((x) => ({ id: x.id, status: x.status, pharmacy: pharmacyCard(ctx, x.pharmacy_id) })) }));
  });

  api.post('/pharmacies/:pid/norvash/requests', (ctx) => {
    const pid = member(ctx, ctx.params.pid);
    const b = body(ctx);
    const to = Array.isArray(b.recipient_pharmacy_ids) ? b.recipient_pharmacy_ids.map(String).filter((x) => x !== pid) : [];
    const items = Array.isArray(b.items) ? b.items.filter((i) => i && typeof i === 'object') : [];
    if (!to.length) throw api.fail(422, 'Choose at least one pharmacy');
    if (!items.length) throw api.fail(422, 'Add at least one item');
    const req = newRequest(ctx, norvash(ctx), { sender: pid, recipients: [...new Set(to)], items, note: blank(b.note) ? null : String(b.note) });
    return { id: req.id };
  });

  // Readable by the sender and by every pharmacy it was sent to.
  api.get('/norvash/requests/:rid', (ctx) => {
    const req = requestOf(ctx, ctx.params.rid);
    const mine = [req.sender_pharmacy_id].concat(recipientsOf(ctx, req).map((r) => r.pharmacy_id)).some((p) => ctx.membership(p));
    if (!mine) throw api.fail(403, 'You cannot see this request');
    const s = pharmacyCard(ctx, req.sender_pharmacy_id);
    return { id: req.id, status: req.status, created_at: req.created_at, note: req.note, sender: { name: s.name, profile_image_url: s.profile_image_url || null },
      items: req.items.map(itemView) };
  });

  api.get('/pharmacies/:pid/norvash/requests/:rid/reorder', (ctx) => {
    const pid = member(ctx, ctx.params.pid);
    const req = requestOf(ctx, ctx.params.rid);
    if (req.sender_pharmacy_id !== pid) throw api.fail(404, 'Request not found');
    return { items: req.items.map((i) => ({ medicine_id: i.medicine_id, medicine_name: i.medicine_name, pack_hint: i.pack_hint, quantity_requested: i.quantity_requested })),
      recipient_pharmacy_ids: recipientsOf(ctx, req).map((r) => r.pharmacy_id) };
  });

  api.get('/pharmacies/:pid/norvash/requests/:rid/compare', (ctx) => {
    const pid = member(ctx, ctx.params.pid);
    const req = requestOf(ctx, ctx.params.rid);
    if (req.sender_pharmacy_id !== pid) throw api.fail(404, 'Request not found');
    const quotes = norvash(ctx).quotes.filter((q) => q.request_id === req.id && q.status !== 'declined');
    if (!quotes.length) return { request_id: req.id, items: [] };
    return { request_id: req.id, items: req.items.map((i) => ({ medicine_name: i.medicine_name, image_url: i.image_url, quantity_requested: i.quantity_requested,
      quotes: quotes.map((q) => {
        const line = q.items.find((x) => (x.request_item_id && x.request_item_id === i.id) || (x.medicine_id && x.medicine_id === i.medicine_id));
        if (!line) return null;
        const s = pharmacyCard(ctx, q.recipient_pharmacy_id);
        const price = line.unit_price === null || line.unit_price === undefined ? null : num(line.unit_price);
        return { recipient_pharmacy_id: q.recipient_pharmacy_id, recipient_name: s.name, recipient_logo: s.profile_image_url || null, quote_id: q.id,
          unit_price: price, normalized_unit_price: price === null ? null : price / (num(line.pack_size) || 1), quantity_offered: line.quantity_offered,
          match_status: line.match_status, is_expired: isExpired(q) };
      }).filter(Boolean) })) };
  });

  // ---- the recipient's side ----
  api.post('/pharmacies/:pid/norvash/requests/:rid/view', (ctx) => {
    const row = recipientRow(ctx, requestOf(ctx, ctx.params.rid), member(ctx, ctx.params.pid));
    if (row.status === 'pending') row.status = 'viewed';
    return { ok: true };
  });
  api.get('/pharmacies/:pid/norvash/requests/:rid/match-preview', (ctx) => {
    const pid = member(ctx, ctx.params.pid);
    const req = requestOf(ctx, ctx.params.rid);
    recipientRow(ctx, req, pid);
    return req.items.map((i) => matchLine(ctx, pid, i));
  });
  api.post('/pharmacies/:pid/norvash/requests/:rid/quote', (ctx) => {
    const pid = member(ctx, ctx.params.pid);
    const req = requestOf(ctx, ctx.params.rid);
    const row = recipientRow(ctx, req, pid);
    if (row.status === 'declined') throw api.fail(409, 'You already declined this request');
    const b = body(ctx);
    const items = Array.isArray(b.items) ? b.items.filter((i) => i && typeof i === 'object') : [];
    if (!items.length) throw api.fail(422, 'A quote needs at least one line');
    const q = newQuote(norvash(ctx), req, pid, { note: blank(b.note) ? null : String(b.note), validUntil: blank(b.valid_until) ? null : String(b.valid_until),
      items: items.map((i) => ({ request_item_id: i.request_item_id || null, medicine_id: i.medicine_id || null, medicine_name: i.medicine_name,
        match_status: i.match_status, package_id: i.package_id || null, unit_price: i.unit_price === null || i.unit_price === undefined ? null : num(i.unit_price),
        discount_percent: num(i.discount_percent), pack_name: i.pack_name || null, pack_size: i.pack_size || null, expiry_date: i.expiry_date || null,
        quantity_offered: Math.max(0, num(i.quantity_offered)), image_url: (req.items.find((x) => x.id === i.request_item_id) || {}).image_url || null })) });
    row.status = 'quoted';
    return { id: q.id };
  });
  api.post('/pharmacies/:pid/norvash/requests/:rid/decline', (ctx) => {
    const row = recipientRow(ctx, requestOf(ctx, ctx.params.rid), member(ctx, ctx.params.pid));
    row.status = 'declined';
    row.decline_reason = String(body(ctx).reason || '');
    return { ok: true };
  });

  // ---- quotes, acceptance and payment ----
  api.get('/pharmacies/:pid/norvash/quotes', (ctx) => {
    const pid = member(ctx, ctx.params.pid);
    return norvash(ctx).quotes.filter((q) => q.buyer_pharmacy_id === pid).slice().reverse().map((q) => quoteView(ctx, q));
  });
  api.post('/norvash/quotes/:qid/decline', (ctx) => {
    const q = quoteOf(ctx, ctx.params.qid);
    if (q.status !== 'sent') throw api.fail(409, 'This quote can no longer be declined');
    q.status = 'declined';
    q.decline_reason = String(body(ctx).reason || '');
    return { ok: true };
  });
  // The order is made once: accepting an accepted quote answers its order again.
  api.post('/norvash/quotes/:qid/accept', (ctx) => {
    const q = quoteOf(ctx, ctx.params.qid);
    const n = norvash(ctx);
    if (q.status === 'accepted' && q.order_id) return { order_id: q.order_id };
    if (q.status !== 'sent') throw api.fail(409, 'This quote can no longer be accepted');
    if (isExpired(q)) throw api.fail(409, 'This quote has expired');
    const o = newOrder(ctx, n, q, ctx.user);
    q.status = 'accepted';
    q.order_id = o.id;
    q.payment_pending = true;
    const row = inboxRows(ctx).find((r) => r.request_id === q.request_id && r.pharmacy_id === q.recipient_pharmacy_id);
    if (row) row.accepted = true;
    return { order_id: o.id };
  });
  api.get('/wholesale-market/orders', (ctx) => {
    const pid = member(ctx, String(ctx.query.buyer_org_id || ''));
    const limit = Math.max(1, Math.min(200, Number(ctx.query.limit) || 20));
    return norvash(ctx).orders.filter((o) => o.buyer_org_id === pid).slice().reverse().slice(0, limit).map((o) => {
      const { quote_id, ...rest } = o;
      return rest;
    });
  });
  api.post('/wholesale-market/orders/:oid/submit-payment', (ctx) => {
    const n = norvash(ctx);
    const o = n.orders.find((x) => x.id === ctx.params.oid);
    if (!o) throw api.fail(404, 'Order not found');
    member(ctx, o.buyer_org_id);
    const f = ctx.body && ctx.body.fields ? ctx.body.fields : {};
    const method = String(f.payment_method || '');
    if (!['cash_pay', 'mobile_money', 'credit'].includes(method)) throw api.fail(422, 'Choose how you pay');
    if (method === 'credit' && !o.credit_eligible) throw api.fail(409, 'This order cannot go on credit');
    const file = ctx.body.files && ctx.body.files.file;
    o.payment_method = method;
    o.delivery_type = f.delivery_type === 'delivery' ? 'delivery' : 'pickup';
    o.payments.push({ channel: f.channel || null, payer_phone: f.payer_phone || null, reference_note: f.reference_note || null,
      proof_image_url: file ? 'http://' + (ctx.headers.host || '127.0.0.1:8003') + '/api/v1/media/demo/proof-' + o.id.slice(0, 8) + '.png' : null,
      submitted_at: iso(Date.now()) });
    const q = n.quotes.find((x) => x.id === o.quote_id);
    if (q) q.payment_pending = false;
    return { ok: true };
  });
  api.get('/payment-methods', () => PAYMENT_METHODS);

  // ---- asking: candidates (GET /pharmacies lives in routes/transfers.js), availability, WhatsApp, buy again ----
  api.get('/pharmacies/:pid/norvash/nearby-suppliers', (ctx) => {
    member(ctx, ctx.params.pid);
    norvash(ctx);
    return (ctx.state.pharmacies || []).filter((p) => p.wholesale_capable === true && typeof p.distance_km === 'number' && p.id !== ctx.params.pid)
      .sort((a, b) => a.distance_km - b.distance_km)
      .map((p) => ({ id: p.id, name: p.name, profile_image_url: p.profile_image_url || null, region: p.region || null, city: p.city || null,
        whatsapp: p.whatsapp || '', distance_km: p.distance_km }));
  });
  api.post('/pharmacies/:pid/norvash/availability-summary', (ctx) => {
    member(ctx, ctx.params.pid);
    const b = body(ctx);
    const meds = new Set(Array.isArray(b.medicine_ids) ? b.medicine_ids.map(String) : []);
    const ids = Array.isArray(b.candidate_pharmacy_ids) ? b.candidate_pharmacy_ids.map(String) : [];
    const p = posState(ctx);
    // What a pharmacy holds of the asked medicines: its own stock, or what it has quoted as available before.
    const stocked = (id) => [...meds].filter((mid) => p.medicines.some((m) => m.pharmacy_id === id && m.id === mid)
      || norvash(ctx).quotes.some((q) => q.recipient_pharmacy_id === id && q.items.some((i) => i.medicine_id === mid && i.match_status === 'available'))).length;
    return { pharmacies: ids.map((id) => ({ pharmacy_id: id, stocked_count: stocked(id) })) };
  });
  api.get('/norvash/whatsapp-status', (ctx) => ({ ready: norvash(ctx).whatsapp_ready === true }));
  api.post('/pharmacies/:pid/norvash/whatsapp-send', (ctx) => {
    member(ctx, ctx.params.pid);
    const n = norvash(ctx);
    if (!n.whatsapp_ready) return { sent: false, error: 'WhatsApp messages are not set up yet' };
    const b = body(ctx);
    if (blank(b.to)) return { sent: false, error: 'No WhatsApp number' };
    n.whatsapp_sent.push({ to: String(b.to), items: Array.isArray(b.items) ? b.items : [] });
    return { sent: true };
  });
  api.get('/order-items/:iid/buy-again', (ctx) => {
    for (const o of norvash(ctx).orders) {
      const i = o.items.find((x) => x.id === ctx.params.iid);
      if (i) {
        member(ctx, o.buyer_org_id);
        return { medicine_id: i.medicine_id, medicine_name: i.medicine_name, pack_hint: i.pack_hint, quantity_requested: Math.max(1, num(i.quantity)) };
      }
    }
    throw api.fail(404, 'Order item not found');
  });
};

module.exports.norvashState = norvash;
