'use strict';
// The counter: the lookup search, point-of-sale customers, sales and counter
// notes, over the stock of ../stock-state.js (the inventory's own routes list
// it); its wholesale_customers (the retail credit customers among them) are
// served by routes/wholesale.js.
const crypto = require('node:crypto');
const { normalPhone } = require('../phone');
const { stock: pos, num } = require('../stock-state');

function posRoutes(api) {
  function member(ctx) {
    const pid = ctx.params.pid;
    if (!ctx.membership(pid)) throw api.fail(403, 'You are not a member of this pharmacy');
    return pid;
  }
  const medsOf = (p, pid) => p.medicines.filter((m) => m.pharmacy_id === pid);
  const batchesOf = (p, mid) => p.batches.filter((b) => b.medicine_id === mid && b.is_active !== false);

  // The smallest active retail pack with a price sets the counter price.
  function retailPrice(m) {
    let best = null;
    for (const k of m.packages || []) {
      if (!k.is_active || !k.available_retail || k.retail_price === null || k.retail_price === undefined) continue;
      if (!best || k.pack_size < best.pack_size) best = k;
    }
    return best ? Number(best.retail_price) : null;
  }

  // One product per matching medicine: the batch to sell is the earliest
  // expiry among those in stock (the earliest of all when none is).
  api.get('/pharmacies/:pid/pos/lookup/search', (ctx) => {
    const pid = member(ctx);
    const p = pos(ctx);
    const q = String(ctx.query.q || '').trim().toLowerCase();
    if (!q) return [];
    const out = [];
    for (const m of medsOf(p, pid)) {
      const hay = [m.brand_name, m.generic_name].map((x) => String(x || '').toLowerCase());
      if (!hay.some((h) => h.includes(q))) continue;
      const bs = batchesOf(p, m.id).slice().sort((a, b) => String(a.expiry_date || '9999').localeCompare(String(b.expiry_date || '9999')));
      const pick = bs.find((b) => num(b.quantity) > 0) || bs[0];
      if (!pick) continue;
      out.push({
        inventory_id: pick.id, medicine_id: m.id, medicine_name: m.brand_name, generic_name: m.generic_name || null,
        dosage_form: m.dosage_form || null, description: m.description || '', price_retail: retailPrice(m),
        quantity: num(pick.quantity), images: (m.images || []).map((i) => i.image_url).filter(Boolean),
      });
    }
    return out.slice(0, 50);
  });

  api.get('/pharmacies/:pid/pos/customers', (ctx) => {
    const pid = member(ctx);
    const p = pos(ctx);
    const phone = normalPhone(ctx.query.phone || '');
    if (!phone) return { found: false };
    const c = p.customers.find((x) => x.pharmacy_id === pid && x.phone && normalPhone(x.phone) === phone);
    if (c) {
      return { found: true, existing_customer: { id: c.id, name: c.name, phone: c.phone }, suggested_name: null,
        profile_photo_url: c.profile_photo_url || null };
    }
    const u = ctx.state.users.find((x) => normalPhone(x.phone) === phone);
    if (u) return { found: true, existing_customer: null, suggested_name: u.full_name, profile_photo_url: u.profile_photo_url || null };
    return { found: false, existing_customer: null, suggested_name: null, profile_photo_url: null };
  });

  api.post('/pharmacies/:pid/pos/customers', (ctx) => {
    const pid = member(ctx);
    const p = pos(ctx);
    const b = ctx.body && typeof ctx.body === 'object' ? ctx.body : {};
    const name = typeof b.name === 'string' ? b.name.trim() : '';
    if (!name) throw api.fail(422, [{ loc: ['body', 'name'], msg: 'name is required', type: 'missing' }]);
    if (b.type !== 'registered' && b.type !== 'walkin') throw api.fail(422, 'type must be registered or walkin');
    const phone = typeof b.phone === 'string' && b.phone.trim() ? b.phone.trim() : null;
    if (phone) {
      const same = p.customers.find((x) => x.pharmacy_id === pid && x.phone && normalPhone(x.phone) === normalPhone(phone));
      if (same) return { id: same.id, name: same.name, phone: same.phone };
    }
    const c = { id: 'pc-' + crypto.randomUUID(), pharmacy_id: pid, name, phone, type: b.type, created_at: new Date().toISOString() };
    p.customers.push(c);
    return { id: c.id, name: c.name, phone: c.phone };
  });

  api.post('/pharmacies/:pid/pos/sales', (ctx) => {
    const pid = member(ctx);
    const p = pos(ctx);
    const b = ctx.body && typeof ctx.body === 'object' ? ctx.body : {};
    const method = b.payment_method;
    if (!['cash', 'mobile_money', 'retail_credit'].includes(method)) throw api.fail(422, 'Unknown payment method');
    if (!Array.isArray(b.items) || !b.items.length) throw api.fail(422, 'A sale needs at least one item');
    const lines = b.items.map((it) => {
      const batch = p.batches.find((x) => x.id === (it && it.inventory_id));
      const med = batch && p.medicines.find((m) => m.id === batch.medicine_id && m.pharmacy_id === pid);
      if (!batch || !med) throw api.fail(404, 'Inventory item not found');
      const qty = Number(it.quantity);
      if (!Number.isInteger(qty) || qty < 1) throw api.fail(422, 'Quantity must be a whole number of at least 1');
      const price = retailPrice(med);
      if (price === null) throw api.fail(422, `${med.brand_name} has no retail price`);
      const dp = it.discount_percent === undefined ? 0 : Number(it.discount_percent);
      if (!(dp >= 0 && dp <= 100)) throw api.fail(422, 'discount_percent must be between 0 and 100');
      return { batch, med, qty, price, dp };
    });
    const need = new Map();
    for (const l of lines) need.set(l.batch, (need.get(l.batch) || 0) + l.qty);
    for (const [batch, qty] of need) {
      if (num(batch.quantity) < qty) {
        const med = p.medicines.find((m) => m.id === batch.medicine_id);
        throw api.fail(409, `Only ${num(batch.quantity)} of ${med ? med.brand_name : 'this item'} left in stock`);
      }
    }
    const cdp = b.discount_percent === undefined ? 0 : Number(b.discount_percent);
    if (!(cdp >= 0 && cdp <= 100)) throw api.fail(422, 'discount_percent must be between 0 and 100');
    const gross = lines.reduce((s, l) => s + l.price * l.qty, 0);
    const lineOff = lines.reduce((s, l) => s + l.price * l.qty * l.dp / 100, 0);
    const cartOff = (gross - lineOff) * cdp / 100;
    const total = gross - lineOff - cartOff;

    let cashReceived = null;
    let change = null;
    let billed = null;
    if (method === 'cash') {
      cashReceived = Number(b.cash_received);
      if (!Number.isFinite(cashReceived) || cashReceived + 1e-9 < total) throw api.fail(422, 'Cash received is less than the total');
      change = cashReceived - total;
    }
    if (method === 'retail_credit') {
      billed = p.wholesale_customers.find((c) => c.id === b.billed_to_customer_id && c.pharmacy_id === pid);
      if (!billed) throw api.fail(404, 'Credit customer not found');
      if (billed.is_suspended) throw api.fail(409, 'This customer\u2019s credit account is suspended');
      if (billed.credit_limit !== null && num(billed.outstanding) + total > num(billed.credit_limit)) {
        throw api.fail(409, 'This sale exceeds the customer\u2019s available credit');
      }
    }
    const customer = b.customer_id ? p.customers.find((c) => c.id === b.customer_id && c.pharmacy_id === pid) : null;
    if (b.customer_id && !customer) throw api.fail(404, 'Customer not found');

    for (const [batch, qty] of need) batch.quantity = num(batch.quantity) - qty;
    if (billed) billed.outstanding = num(billed.outstanding) + total;
    p.invoiceSeq = (p.invoiceSeq || 0) + 1;
    const sale = {
      id: crypto.randomUUID(),
      pharmacy_id: pid,
      invoice_number: 'POS-' + String(p.invoiceSeq).padStart(5, '0'),
      customer_id: customer ? customer.id : null,
      customer_name: customer ? customer.name : (typeof b.walk_in_name === 'string' && b.walk_in_name.trim() ? b.walk_in_name.trim() : null),
      walk_in_name: b.walk_in_name || null,
      cashier_id: ctx.actorId,
      payment_method: method,
      payment_reference: method === 'mobile_money' ? (b.payment_reference || null) : null,
      billed_to_customer_id: billed ? billed.id : null,
      items: lines.map((l) => ({ inventory_id: l.batch.id, medicine_id: l.med.id, medicine_name: l.med.brand_name, quantity: l.qty,
        unit_price: l.price, discount_percent: l.dp })),
      subtotal: gross,
      discount_amount: lineOff + cartOff,
      total,
      cash_received: cashReceived,
      change_given: change,
      sold_at: new Date().toISOString(),
      idempotency_key: ctx.headers['idempotency-key'] || null,
    };
    p.sales.push(sale);
    return sale;
  });

  api.post('/pharmacies/:pid/tovaline/pos-note', (ctx) => {
    const pid = member(ctx);
    const b = ctx.body && typeof ctx.body === 'object' ? ctx.body : {};
    if (typeof b.phone !== 'string' || !b.phone.trim()) throw api.fail(422, 'phone is required');
    if (typeof b.note !== 'string' || !b.note.trim()) throw api.fail(422, 'note is required');
    const n = { id: 'tn-' + crypto.randomUUID(), pharmacy_id: pid, phone: b.phone, body: b.note, medicine_id: b.medicine_id || null,
      author_id: ctx.actorId, created_at: new Date().toISOString() };
    pos(ctx).notes.push(n);
    return { id: n.id, body: n.body };
  });
}

module.exports = posRoutes;
// The stock state (../stock-state.js), for the areas that share it.
module.exports.posState = pos;
