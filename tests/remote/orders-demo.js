'use strict';
// What the demo's orders and wholesale invoices carry beyond the dashboard's
// figures: customers, delivery, lines with pictures and prescriptions,
// payments (some sent with a screenshot), notes, a few wholesale orders
// with their buyers (named as the wholesale demo's customers), one waiting
// for this pharmacy's approval, and the delivery step of each invoice raised
// by hand (routes/wholesale.js gives invoices their numbers, customers and
// lines). Order ids read as the service's UUIDs.
//
// The dashboard's figures stay as they were: no date, total, customer or
// payment changes, and a status only moves within the dashboard's group
// (awaiting_payment to payment_submitted or payment_rejected, out_for_delivery
// to ready_for_pickup, cancelled to prescription_rejected); the one order
// moved to pending_approval was order_confirmed, which the revenue counts
// alike. A generator of its own keeps the dashboard's sequence untouched.

const crypto = require('node:crypto');

function rng(seed) {
  let s = seed >>> 0;
  return () => { s = (s * 1664525 + 1013904223) >>> 0; return s / 4294967296; };
}

const CATALOGUE = [
  ['Amoxicillin 500mg Capsules', 3500, true], ['Paracetamol 500mg Tablets', 1500, false], ['Metformin 850mg Tablets', 4000, true],
  ['Cetirizine 10mg Tablets', 2000, false], ['Omeprazole 20mg Capsules', 3000, false], ['Ibuprofen 400mg Tablets', 2500, false],
  ['Amlodipine 5mg Tablets', 4500, true], ['ORS Sachets', 1000, false], ['Ciprofloxacin 500mg Tablets', 5000, true],
  ['Vitamin C 1000mg Effervescent', 6000, false], ['Azithromycin 250mg Tablets', 7500, true], ['Zinc 20mg Dispersible', 2000, false],
];
const FIRST = ['Halima', 'Juma', 'Neema', 'Baraka', 'Rehema', 'Said', 'Upendo', 'Omari', 'Zawadi', 'Hamisi', 'Grace', 'Faraji', 'Mwajuma', 'Elia', 'Subira'];
const LAST = ['Mushi', 'Nyerere', 'Kileo', 'Mrisho', 'Massawe', 'Mfinanga', 'Temba', 'Swai', 'Lyimo', 'Komba', 'Chande'];
const STREETS = ['Plot 12, Msasani Peninsula', 'House 4, Mikocheni B', 'Kinondoni Road 88', 'Sinza Mori, near the market',
  'Mbezi Beach, Block C', 'Upanga West, Flat 3B', 'Tegeta Nyuki 21'];
const CITIES = ['Dar es Salaam', 'Dar es Salaam', 'Dar es Salaam', 'Kibaha'];
const DELIVERY_NOTES = ['Please call when you arrive at the gate.', 'Leave it with the watchman if I am out.', 'I will pay the rider in cash.'];
const STAFF_NOTES = ['Packed with a cold pack.', 'Customer asked for the generic brand.', 'Checked the dose with the prescriber.'];
const PAY_NOTES = ['M-Pesa QKT7H2LX9P confirmed, sent from 0754 218 330', 'Tigo Pesa ref 8GH2X1 - paid in full', 'Airtel Money 2F81KD0 for the order'];

// The pharmacies buying from this one, by the names of the wholesale demo's customers.
const BUYERS = [
  { name: 'Kariakoo Chemists', phone: '0700000011', staff: 'Salma Omari (Kariakoo Chemists)' },
  { name: 'Tumaini Clinic', phone: '0754222333', staff: 'Dr. Peter Mollel' },
  { name: 'Amana Regional Hospital', phone: '0713444555', staff: 'Grace Mushi (Amana)' },
];

// The service's ids are UUIDs; the demo's own ids would all read "#ORD-DEMO" on screen.
const uuidOf = (id) => crypto.createHash('md5').update(String(id)).digest('hex').replace(/^(.{8})(.{4})(.{4})(.{4})(.{12})$/, '$1-$2-$3-$4-$5');
const slug = (t) => String(t).toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-|-$/g, '');

function decorateOrderDemo(d, { mediaBase }) {
  const r = rng(20260125);
  d.orders.forEach((o) => { o.id = uuidOf(o.id); });
  d.invoices.forEach((i) => { if (i.order_id) i.order_id = uuidOf(i.order_id); });
  const pick = (list) => list[Math.floor(r() * list.length)];
  const media = (name) => mediaBase + name;

  // Lines whose amounts add up to the given total: the last line takes the rest.
  function lines(total, n, wholesale, orderId) {
    const out = [];
    let left = total;
    for (let k = 0; k < n && left > 0; k++) {
      const [name, price, rx] = pick(CATALOGUE);
      const unit = wholesale ? price * 10 : price;
      let qty = (wholesale ? 2 : 1) + Math.floor(r() * 3);
      let unitPrice = unit;
      if (k === n - 1 || left - qty * unit < unit) {
        qty = Math.max(1, Math.min(wholesale ? 60 : 6, Math.round(left / unit)));
        while (qty > 1 && left % (qty * 50) !== 0) qty--;
        unitPrice = left / qty;
      }
      left -= qty * unitPrice;
      out.push({ id: orderId + '-l' + (k + 1), name, medicine_name: name, medicine_image_url: r() < 0.85 ? media('pack-' + slug(name) + '.svg') : null,
        quantity: qty, rx_adjusted_quantity: null, unit_price: unitPrice, is_prescription_required: rx, prescription_image_url: null });
    }
    return out;
  }

  const customers = new Map();
  function customer(id) {
    if (!customers.has(id)) {
      const n = Number(String(id).replace(/\D/g, '')) || 0;
      const name = FIRST[(n * 7) % FIRST.length] + ' ' + LAST[(n * 5) % LAST.length];
      customers.set(id, { name, phone: '07' + String(10000000 + ((n * 7919) % 89999999)).padStart(8, '0'),
        photo: n % 3 === 0 ? media('person-' + slug(name) + '.svg') : null });
    }
    return customers.get(id);
  }

  // Newest first, so that the statuses a user meets first are the varied ones.
  const byAge = d.orders.slice().sort((a, b) => b.created_at.localeCompare(a.created_at));
  const awaiting = byAge.filter((o) => o.status === 'awaiting_payment');
  const linked = new Set(d.invoices.map((i) => i.order_id).filter(Boolean));
  const approval = byAge.find((o) => o.status === 'order_confirmed' && !linked.has(o.id));
  const wholesale = new Map();
  [...linked].forEach((id, k) => wholesale.set(id, BUYERS[k % BUYERS.length]));
  if (approval) wholesale.set(approval.id, BUYERS[0]);
  if (awaiting[0]) wholesale.set(awaiting[0].id, BUYERS[1]);

  const submittedAt = new Set(awaiting.slice(0, 2).map((o) => o.id));
  awaiting.slice(2).forEach((o, k) => { if (k % 5 === 1) submittedAt.add(o.id); else if (k % 5 === 3) o.status = 'payment_rejected'; });
  submittedAt.forEach((id) => { d.orders.find((o) => o.id === id).status = 'payment_submitted'; });
  d.orders.forEach((o) => {
    if (o.status === 'out_for_delivery' && r() < 0.45) o.status = 'ready_for_pickup';
    if (o.status === 'cancelled' && r() < 0.3) o.status = 'prescription_rejected';
  });
  if (approval) approval.status = 'pending_approval';

  const incoming = [];
  d.orders.forEach((o) => {
    const buyer = wholesale.get(o.id);
    const c = customer(o.customer_id);
    const pickup = o.status === 'ready_for_pickup' || (o.status !== 'out_for_delivery' && !buyer && r() < 0.35);
    o.order_type = buyer ? 'wholesale' : 'retail';
    o.customer_name = buyer ? buyer.staff : c.name;
    o.customer_phone = buyer ? '0713 ' + String(100000 + Math.floor(r() * 899999)) : c.phone;
    o.customer_profile_image_url = buyer ? null : c.photo;
    o.delivery_type = pickup ? 'pickup' : 'delivery';
    o.delivery_address = pickup ? null : { line1: pick(STREETS), city: pick(CITIES) };
    const waiting = o.status === 'pending_approval';
    o.items = lines(o.total, waiting ? 3 : 1 + Math.floor(r() * (buyer ? 3 : 4)), !!buyer && !waiting && o.total >= 20000, o.id);
    const paying = ['awaiting_payment', 'payment_submitted', 'payment_rejected'].includes(o.status);
    o.payment_method = buyer ? (paying ? 'mobile_money' : 'credit') : paying || r() < 0.4 ? 'mobile_money' : pickup ? 'cash_pay' : 'cash_on_delivery';
    o.payments = [];
    if (o.status === 'payment_submitted') {
      o.payments.push({ status: 'submitted', reference_note: pick(PAY_NOTES), proof_image_url: r() < 0.85 || submittedAt.has(o.id) ? media('proof-' + slug(o.id) + '.png') : null });
    } else if (o.status === 'payment_rejected') {
      o.payments.push({ status: 'rejected', reference_note: r() < 0.5 ? pick(PAY_NOTES) : null, proof_image_url: null });
    } else if (o.payment_method === 'mobile_money' && !paying && o.status !== 'pending_prescription' && o.status !== 'pending_approval') {
      o.payments.push({ status: 'confirmed', reference_note: pick(PAY_NOTES), proof_image_url: r() < 0.5 ? media('proof-' + slug(o.id) + '.png') : null });
    }
    const needsRx = o.status === 'pending_prescription' || o.status === 'prescription_rejected';
    let rxLine = o.items.find((l) => l.is_prescription_required);
    if (needsRx && !rxLine) { rxLine = o.items[0]; rxLine.is_prescription_required = true; }
    if (rxLine && !buyer) rxLine.prescription_image_url = media('rx-' + slug(o.id) + '.png');
    if (rxLine && !buyer && r() < 0.15 && rxLine.quantity > 1) rxLine.rx_adjusted_quantity = rxLine.quantity - 1;
    o.staff_note = r() < 0.18 ? pick(STAFF_NOTES) : null;
    o.delivery_note = !pickup && r() < 0.3 ? pick(DELIVERY_NOTES) : null;
    if (buyer) {
      incoming.push({ id: o.id, pharmacy_id: o.pharmacy_id, buyer_name: buyer.name, buyer_phone: buyer.phone,
        buyer_photo: media('logo-' + slug(buyer.name) + '.svg'), customer_id: null });
      if (o.status === 'pending_approval') o.delivery_note = 'Please confirm what you can supply this week.';
    }
  });

  // A hand-raised invoice is delivered in steps of its own; the wholesale routes give every invoice the rest.
  d.invoices.forEach((inv) => {
    if (inv.order_id) return;
    const x = r();
    inv.fulfillment_status = x < 0.25 ? 'preparing' : x < 0.5 ? 'out_for_delivery' : 'delivered';
  });
  return incoming;
}

module.exports = { decorateOrderDemo };
