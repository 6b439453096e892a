'use strict';
// The orders workflow: a retail order's status, payment review and cancel
// (stock returned to the counter's batches); the wholesale orders other
// pharmacies placed with this one (state.wholesale_orders: id, pharmacy_id,
// buyer_name, buyer_photo, buyer_phone, customer_id), their payment review,
// approval (raising an invoice due in 30 days), decline and quantity edits;
// the delivery steps of a wholesale invoice; the chat thread with a customer;
// and the demo pictures. Orders are state.orders and invoices
// state.dashboard.invoices, the rows the dashboard reads and the wholesale
// routes complete; an approval raises its invoice the way those routes do.
const crypto = require('node:crypto');
const { dashboardState: dash } = require('./dashboard');
const { wholesaleInvoices, wholesaleCustomers } = require('./wholesale');
const { demoPicture } = require('../media');

const DAY = 86400000;
const STATUSES = ['pending_approval', 'pending_prescription', 'awaiting_payment', 'payment_submitted', 'payment_rejected',
  'order_confirmed', 'preparing', 'ready_for_pickup', 'out_for_delivery', 'delivered', 'cancelled', 'prescription_rejected'];
const CLOSED = ['delivered', 'cancelled', 'prescription_rejected'];
const NEXT_STEP = { preparing: 'out_for_delivery', out_for_delivery: 'delivered' };

const num = (v) => { const n = Number(v); return Number.isFinite(n) ? n : 0; };
const bodyOf = (ctx) => (ctx.body && typeof ctx.body === 'object' && !Array.isArray(ctx.body) ? ctx.body : {});

module.exports = function orderRoutes(api) {
  function state(ctx) {
    dash(ctx);
    if (!Array.isArray(ctx.state.wholesale_orders)) ctx.state.wholesale_orders = [];
    return { orders: ctx.state.orders, invoices: wholesaleInvoices(ctx), incoming: ctx.state.wholesale_orders };
  }
  function member(ctx, pid) {
    if (!pid || !ctx.membership(pid)) throw api.fail(403, 'You are not a member of this pharmacy');
    return pid;
  }
  // An order of a pharmacy the caller works for.
  function order(ctx, id, pid) {
    const o = state(ctx).orders.find((x) => String(x.id) === id && (!pid || x.pharmacy_id === pid));
    if (!o) throw api.fail(404, 'Order not found');
    member(ctx, o.pharmacy_id);
    return o;
  }
  function wholesaleOrder(ctx) {
    const pid = member(ctx, ctx.params.pid);
    const o = order(ctx, ctx.params.oid, pid);
    const w = state(ctx).incoming.find((x) => x.id === o.id && x.pharmacy_id === pid);
    if (o.order_type !== 'wholesale' || !w) throw api.fail(404, 'Wholesale order not found');
    return { o, w, pid };
  }
  function latestPayment(o, wanted) {
    const p = Array.isArray(o.payments) ? o.payments[0] : null;
    if (!p || p.status !== wanted) throw api.fail(409, 'This order has no payment waiting for review');
    return p;
  }
  function reason(ctx) {
    const r = bodyOf(ctx).reason;
    return typeof r === 'string' ? r : null;
  }
  function stamp(o, status, actor) {
    o.status = status;
    o.updated_at = new Date().toISOString();
    o.updated_by = actor;
    if (status === 'delivered') o.delivered_at = o.updated_at;
  }
  const linesTotal = (items) => items.reduce((s, l) => s + num(l.quantity) * num(l.unit_price), 0);

  // ---- retail and shared steps ----
  api.patch('/orders/:oid/status', (ctx) => {
    const o = order(ctx, ctx.params.oid);
    const to = bodyOf(ctx).status;
    if (!STATUSES.includes(to)) throw api.fail(422, [{ loc: ['body', 'status'], msg: 'status is not a known order status', type: 'value_error' }]);
    if (CLOSED.includes(o.status)) throw api.fail(409, 'This order is already ' + o.status.replace(/_/g, ' '));
    stamp(o, to, ctx.actorId);
    return o;
  });

  api.post('/orders/:oid/payment/confirm', (ctx) => {
    const o = order(ctx, ctx.params.oid);
    latestPayment(o, 'submitted').status = 'confirmed';
    stamp(o, 'order_confirmed', ctx.actorId);
    return o;
  });

  api.post('/orders/:oid/payment/reject', (ctx) => {
    const o = order(ctx, ctx.params.oid);
    const p = latestPayment(o, 'submitted');
    p.status = 'rejected';
    p.rejection_reason = reason(ctx);
    stamp(o, 'payment_rejected', ctx.actorId);
    return o;
  });

  // Stock deducted for the order goes back to the counter's batches it came from.
  api.post('/orders/:oid/cancel', (ctx) => {
    const o = order(ctx, ctx.params.oid);
    if (CLOSED.includes(o.status)) throw api.fail(409, 'This order can no longer be cancelled');
    const batches = ctx.state.pos && Array.isArray(ctx.state.pos.batches) ? ctx.state.pos.batches : [];
    for (const l of o.items || []) {
      const b = l.inventory_id ? batches.find((x) => x.id === l.inventory_id) : null;
      if (b) b.quantity = num(b.quantity) + num(l.rx_adjusted_quantity !== null && l.rx_adjusted_quantity !== undefined ? l.rx_adjusted_quantity : l.quantity);
    }
    o.cancel_reason = reason(ctx);
    o.stock_returned = true;
    stamp(o, 'cancelled', ctx.actorId);
    return o;
  });

  // ---- wholesale orders placed with this pharmacy ----
  api.get('/pharmacies/:pid/wholesale-orders', (ctx) => {
    const pid = member(ctx, ctx.params.pid);
    const { orders, incoming } = state(ctx);
    return incoming.filter((w) => w.pharmacy_id === pid).map((w) => {
      const o = orders.find((x) => x.id === w.id) || {};
      return { id: w.id, buyer_name: w.buyer_name, buyer_photo: w.buyer_photo, buyer_phone: w.buyer_phone,
        status: o.status, total: o.total, created_at: o.created_at, items: o.items || [] };
    });
  });

  api.post('/pharmacies/:pid/wholesale-orders/:oid/confirm-payment', (ctx) => {
    const { o } = wholesaleOrder(ctx);
    latestPayment(o, 'submitted').status = 'confirmed';
    stamp(o, 'preparing', ctx.actorId);
    return o;
  });

  api.post('/pharmacies/:pid/wholesale-orders/:oid/reject-payment', (ctx) => {
    const { o } = wholesaleOrder(ctx);
    const p = latestPayment(o, 'submitted');
    p.status = 'rejected';
    p.rejection_reason = reason(ctx);
    stamp(o, 'cancelled', ctx.actorId);
    return o;
  });

  function waitingApproval(o) {
    if (o.status !== 'pending_approval') throw api.fail(409, 'This order is not waiting for your approval');
  }

  // The invoice is raised from the lines as they stand, due in 30 days, for
  // the buyer's entry among this pharmacy's wholesale customers.
  api.post('/pharmacies/:pid/wholesale-orders/:oid/approve', (ctx) => {
    const { o, w, pid } = wholesaleOrder(ctx);
    waitingApproval(o);
    const { invoices } = state(ctx);
    const buyer = wholesaleCustomers(ctx).find((c) => c.pharmacy_id === pid && (c.id === w.customer_id || (!w.customer_id && c.name === w.buyer_name)));
    const items = (o.items || []).filter((l) => num(l.quantity) > 0).map((l) => ({ id: crypto.randomUUID(), medicine_name: l.medicine_name || l.name,
      medicine_id: l.medicine_id || null, medicine_image_url: l.medicine_image_url || null, quantity: num(l.quantity), unit_price: num(l.unit_price),
      discount_percent: null, quantity_returned: 0 }));
    const now = Date.now();
    const invoice = { id: crypto.randomUUID(), pharmacy_id: pid, customer_id: buyer ? buyer.id : null, order_id: o.id,
      issued_at: new Date(now).toISOString(), due_at: new Date(now + 30 * DAY).toISOString().slice(0, 10), amount: linesTotal(items),
      amount_paid: 0, status: 'unpaid', fulfillment_status: null, payments: [], items };
    invoices.push(invoice);
    // The wholesale routes number it and give it the rest of what they read.
    wholesaleInvoices(ctx);
    if (buyer) buyer.outstanding = num(buyer.outstanding) + invoice.amount;
    o.total = invoice.amount;
    o.invoice_id = invoice.id;
    stamp(o, 'awaiting_payment', ctx.actorId);
    const { pharmacy_id, ...shown } = invoice;
    return { order_id: o.id, status: o.status, invoice: shown };
  });

  api.post('/pharmacies/:pid/wholesale-orders/:oid/reject', (ctx) => {
    const { o } = wholesaleOrder(ctx);
    waitingApproval(o);
    o.decline_reason = reason(ctx) || '';
    stamp(o, 'cancelled', ctx.actorId);
    return o;
  });

  // What the seller can supply: a line set to 0 is dropped; prices stay.
  api.patch('/pharmacies/:pid/wholesale-orders/:oid', (ctx) => {
    const { o } = wholesaleOrder(ctx);
    waitingApproval(o);
    const b = bodyOf(ctx);
    if (!Array.isArray(b.quantities) || !b.quantities.length) throw api.fail(422, [{ loc: ['body', 'quantities'], msg: 'quantities are required', type: 'missing' }]);
    const want = new Map();
    for (const q of b.quantities) {
      const line = q && (o.items || []).find((l) => String(l.id) === String(q.item_id));
      if (!line) throw api.fail(422, [{ loc: ['body', 'quantities'], msg: 'item ' + (q && q.item_id) + ' is not a line of this order', type: 'value_error' }]);
      if (!Number.isInteger(q.quantity) || q.quantity < 0) throw api.fail(422, [{ loc: ['body', 'quantities'], msg: 'a quantity must be a whole number, 0 or more', type: 'value_error' }]);
      want.set(String(line.id), q.quantity);
    }
    const kept = (o.items || []).map((l) => (want.has(String(l.id)) ? { ...l, quantity: want.get(String(l.id)) } : l)).filter((l) => num(l.quantity) > 0);
    if (!kept.length) throw api.fail(422, 'At least one line must keep a quantity');
    o.items = kept;
    o.total = linesTotal(kept);
    if (b.note !== undefined) o.staff_note = b.note === null ? null : String(b.note);
    o.updated_at = new Date().toISOString();
    return o;
  });

  // ---- delivery of a wholesale invoice ----
  api.post('/pharmacies/:pid/wholesale/invoices/:iid/advance-fulfillment', (ctx) => {
    const pid = member(ctx, ctx.params.pid);
    const inv = state(ctx).invoices.find((i) => i.id === ctx.params.iid && i.pharmacy_id === pid);
    if (!inv) throw api.fail(404, 'Invoice not found');
    if (inv.status === 'cancelled') throw api.fail(409, 'This invoice is cancelled');
    const next = NEXT_STEP[inv.fulfillment_status];
    if (!next) throw api.fail(409, 'This invoice has no further delivery step');
    inv.fulfillment_status = next;
    return inv;
  });

  // ---- a conversation with a customer: one thread per customer ----
  api.post('/pharmacies/:pid/chat/threads/with-customer/:cid', (ctx) => {
    const pid = member(ctx, ctx.params.pid);
    if (!Array.isArray(ctx.state.chat_threads)) ctx.state.chat_threads = [];
    let t = ctx.state.chat_threads.find((x) => x.pharmacy_id === pid && x.customer_id === ctx.params.cid);
    if (!t) {
      t = { id: 'thr-' + crypto.randomUUID(), pharmacy_id: pid, customer_id: ctx.params.cid, unread_count: 0, created_at: new Date().toISOString() };
      ctx.state.chat_threads.push(t);
    }
    return { id: t.id, customer_id: t.customer_id };
  });

  // ---- demo pictures ----
  api.get('/media/demo/:name', (ctx) => {
    const pic = demoPicture(ctx.params.name);
    if (!pic) throw api.fail(404, 'Not Found');
    return api.reply(200, pic.body, { 'Content-Type': pic.type, 'Cache-Control': 'public, max-age=86400' });
  }, { public: true });
};
