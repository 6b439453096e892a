'use strict';
// Stock transfers between pharmacies: the two lists of a pharmacy by
// direction, one transfer, direct transfers (a draft of named batches, sent,
// accepted or returned, resent, completed, cancelled, deleted) and invoice
// transfers (the lines of one wholesale invoice, sent at once and received
// by the other side as a goods received note). Other pharmacies' public
// cards and the platform's pharmacy search live here too.
//
// Stock moves in ../stock-state.js: sending takes the quantities off the
// sender's batches (refused, naming the stock left, when a batch is short),
// a return puts them back, a resend takes them again, and accepting credits
// the receiver under the same batch numbers, expiry dates and the sender's
// cost (into the receiver's own record of the medicine, made when missing).
// "Create GRN" opens a pending note of ../grn-state.js over the received
// lines with their batches locked. State under state.transfers; unless the
// fixture carries its own, demo transfers between Uhuru Pharmacy and
// Kariakoo Chemists are seeded on first use, one in each status and side.
const crypto = require('node:crypto');
const { norvashState } = require('./norvash');
const { stock, num } = require('../stock-state');
const { grnState, createNote } = require('../grn-state');
const { wholesaleInvoices, wholesaleCustomers } = require('./wholesale');

const DAY = 86400000;
const DAY_RE = /^\d{4}-\d{2}-\d{2}$/;
const DELIVERY_FIELDS = ['delivery_method', 'expected_delivery_date', 'driver_name', 'vehicle_number', 'notes'];

const uuid = () => crypto.randomUUID();
const iso = (t) => new Date(t).toISOString();
const text = (v) => (v === undefined || v === null ? '' : String(v));
const given = (v) => v !== undefined && v !== null && v !== '';

function labelOf(m) {
  const head = [text(m.brand_name), text(m.strength)].filter(Boolean).join(' ');
  const tail = [text(m.generic_name), text(m.dosage_form)].filter(Boolean).join(' \u00b7 ');
  return tail ? (head ? head + ' \u2014 ' + tail : tail) : head;
}

function pharmacy(ctx, id) { return (ctx.state.pharmacies || []).find((p) => p.id === id) || null; }

function transferState(ctx) {
  if (!ctx.state.transfers || typeof ctx.state.transfers !== 'object') {
    ctx.state.transfers = { list: [], seq: 0 };
    seedDemo(ctx, ctx.state.transfers);
  }
  const s = ctx.state.transfers;
  if (!Array.isArray(s.list)) s.list = [];
  if (typeof s.seq !== 'number') s.seq = s.list.length;
  return s;
}

function nextNumber(s) {
  s.seq += 1;
  return 'TRF-' + String(s.seq).padStart(4, '0');
}

// ---- demo data ----------------------------------------------------------------------------------
function seedDemo(ctx, s) {
  if (!pharmacy(ctx, 'ph-uhuru') || !pharmacy(ctx, 'ph-kariakoo')) return;
  const now = Date.now();
  const U = 'ph-uhuru';
  const K = 'ph-kariakoo';
  const A = 'ph-arusha';
  const p = stock(ctx);
  const fromBatch = (bid, quantity) => {
    const b = p.batches.find((x) => x.id === bid);
    const m = b && p.medicines.find((x) => x.id === b.medicine_id);
    if (!b || !m) return null;
    return { id: uuid(), inventory_id: b.id, medicine_id: m.id, medicine_name: labelOf(m), batch_number: b.batch_number || null,
      expiry_date: b.expiry_date || null, quantity, unit_cost: num(b.buying_price) };
  };
  const t = (n, ago, fields, items) => ({
    id: fields.id || 'tf-demo-' + n, transfer_number: 'TRF-' + String(n).padStart(4, '0'), status: 'draft', method: 'direct',
    created_at: iso(now - ago * DAY), delivery_method: null, expected_delivery_date: null, driver_name: null, vehicle_number: null,
    notes: null, general_return_comment: null, wholesale_invoice_id: null, grn_id: null, ...fields, items: items.filter(Boolean),
  });
  const out = (fields) => ({ sender_pharmacy_id: U, receiver_pharmacy_id: K, ...fields });
  const inc = (fields) => ({ sender_pharmacy_id: K, receiver_pharmacy_id: U, ...fields });
  const day = (d) => iso(now + d * DAY).slice(0, 10);
  // Kariakoo's Panadol on its way in, named as Uhuru's own record once accepted.
  const kkPanadol = (qty, batch, cost, mine) => ({ id: uuid(), inventory_id: 'inv-kk-panadol-1', medicine_id: 'med-kk-panadol',
    medicine_name: 'Panadol 500 mg \u2014 Paracetamol \u00b7 tablet', batch_number: batch, expiry_date: '2027-08-31', quantity: qty, unit_cost: cost,
    ...(mine ? { receiver_medicine_id: 'med-panadol' } : {}) });
  const kkOrs = (qty, mine) => ({ id: uuid(), inventory_id: 'inv-kk-ors-1', medicine_id: 'med-kk-ors',
    medicine_name: 'ORS Sachet 20.5 g \u2014 Oral rehydration salts \u00b7 powder', batch_number: 'K-ORS-3', expiry_date: '2027-07-31',
    quantity: qty, unit_cost: 250, ...(mine ? { receiver_medicine_id: 'med-ors' } : {}) });
  s.list.push(
    t(1, 40, out({ status: 'completed', delivery_method: 'own_vehicle', driver_name: 'Musa Ally', vehicle_number: 'T 482 DKL' }),
      [fromBatch('inv-zinc-1', 40), fromBatch('inv-vitc-1', 10)]),
    t(2, 21, inc({ status: 'completed', delivery_method: 'pickup' }), [kkPanadol(30, 'K000', 30, true)]),
    t(3, 12, out({ status: 'cancelled', notes: 'Kariakoo found a closer supplier.' }), [fromBatch('inv-amoxil-1', 20)]),
    t(4, 6, out({ status: 'accepted', delivery_method: 'courier', driver_name: 'Fast Parcel Ltd' }), [fromBatch('inv-ors-1', 20)]),
    t(5, 3, inc({ id: 'tf-demo-kariakoo', status: 'accepted', delivery_method: 'own_vehicle', driver_name: 'Salma Omari',
      vehicle_number: 'T 911 BXZ', grn_id: 'grn-demo-17' }), [kkPanadol(20, 'K001', 35, true), kkOrs(30, true)]),
    t(6, 2, out({ status: 'returned', general_return_comment: 'Two strips were crushed in the box.', delivery_method: 'courier' }),
      [fromBatch('inv-panadol-2', 10)]),
    t(7, 1.5, inc({ status: 'returned', general_return_comment: null }), [kkPanadol(5, 'K001', 35, false)]),
    t(8, 1, out({ status: 'sent', delivery_method: 'own_vehicle', expected_delivery_date: day(1), driver_name: 'Musa Ally',
      vehicle_number: 'T 482 DKL', notes: 'Please count on arrival and call if anything is short.' }),
    [fromBatch('inv-panadol-1', 24), fromBatch('inv-mrdt-1', 10)]),
    t(9, 0.6, inc({ status: 'sent', delivery_method: 'pickup', expected_delivery_date: day(0) }), [kkPanadol(15, 'K001', 35, false)]),
    t(10, 0.4, inc({ status: 'sent', method: 'invoice', wholesale_invoice_id: 'inv-demo-kariakoo', notes: 'Invoice INV-2231 stock.' }),
      [kkPanadol(40, 'K001', 520, false)]),
    t(11, 0.2, out({ status: 'draft', receiver_pharmacy_id: A, delivery_method: 'courier', notes: 'Opening stock for the new branch.' }),
      [fromBatch('inv-coartem-1', 6), fromBatch('inv-thermo-1', 2)]),
    t(12, 0.1, out({ status: 'draft' }), [fromBatch('inv-brufen-1', 4)]),
  );
  s.seq = 12;
}

// ---- views ----------------------------------------------------------------------------------------
// An invoice transfer closes once the note its receiver took it in with is verified.
function settle(ctx, t) {
  if (t.method !== 'invoice' || t.status !== 'sent' || !t.grn_id) return;
  const note = grnState(ctx).notes.find((n) => n.id === t.grn_id);
  if (note && (note.status === 'verified' || note.status === 'posted')) t.status = 'completed';
}

// The receiver knows the lines under its own record of each medicine once it holds them.
function view(ctx, t, pid) {
  settle(ctx, t);
  const { grn_id, items, ...rest } = t;
  const receiver = pid === t.receiver_pharmacy_id && pid !== t.sender_pharmacy_id;
  return {
    ...rest,
    items: items.map(({ receiver_medicine_id, receiver_inventory_id, ...line }) => ({
      ...line, medicine_id: receiver && receiver_medicine_id ? receiver_medicine_id : line.medicine_id,
    })),
  };
}

function publicCard(p) {
  return { id: p.id, name: p.name, city: p.city || null, region: p.region || null, address: p.address || null,
    profile_image_url: p.profile_image_url || null };
}

module.exports = function transferRoutes(api) {
  const bodyOf = (ctx) => (ctx.body && typeof ctx.body === 'object' && !Array.isArray(ctx.body) ? ctx.body : {});
  function member(ctx, pid) {
    if (!pid || !ctx.membership(pid)) throw api.fail(403, 'You are not a member of this pharmacy');
    return pid;
  }
  function mover(ctx, pid) {
    member(ctx, pid);
    const m = ctx.membership(pid, ctx.actorId);
    if (!m || !(m.is_owner || (m.permissions || []).includes('inventory_edit'))) {
      throw api.fail(403, 'You do not have permission to transfer stock');
    }
    return pid;
  }
  function transferOf(ctx) {
    const t = transferState(ctx).list.find((x) => x.id === ctx.params.tid);
    if (!t || !(ctx.membership(t.sender_pharmacy_id) || ctx.membership(t.receiver_pharmacy_id))) throw api.fail(404, 'Transfer not found');
    return t;
  }
  function asSender(ctx, t) { mover(ctx, t.sender_pharmacy_id); return t.sender_pharmacy_id; }
  function asReceiver(ctx, t) {
    if (!ctx.membership(t.receiver_pharmacy_id)) throw api.fail(403, 'Only the receiving pharmacy can do this');
    mover(ctx, t.receiver_pharmacy_id);
    return t.receiver_pharmacy_id;
  }
  function expect(t, statuses, what) {
    if (!statuses.includes(t.status)) throw api.fail(409, `A ${t.status} transfer cannot be ${what}`);
  }

  function receiverOf(ctx, pid, id) {
    if (!given(id)) throw api.fail(422, [{ msg: 'receiver_pharmacy_id is required' }]);
    if (id === pid) throw api.fail(422, 'A pharmacy cannot transfer stock to itself');
    if (!pharmacy(ctx, id)) throw api.fail(404, 'Receiving pharmacy not found');
    return id;
  }

  function delivery(b) {
    const out = {};
    for (const k of DELIVERY_FIELDS) out[k] = given(b[k]) ? String(b[k]).trim() || null : null;
    if (out.expected_delivery_date && !DAY_RE.test(out.expected_delivery_date)) {
      throw api.fail(422, 'expected_delivery_date must be YYYY-MM-DD');
    }
    return out;
  }

  // The lines of a direct transfer: the sender's own active batches, each once, a whole quantity of at least 1.
  function linesOf(ctx, pid, items) {
    if (!Array.isArray(items) || !items.length) throw api.fail(422, 'A transfer needs at least one line');
    const p = stock(ctx);
    const seen = new Set();
    return items.map((i, n) => {
      const b = i && p.batches.find((x) => x.id === i.inventory_id && x.is_active !== false);
      const m = b && p.medicines.find((x) => x.id === b.medicine_id && x.pharmacy_id === pid);
      if (!b || !m) throw api.fail(422, `Line ${n + 1}: not a batch of this pharmacy`);
      if (seen.has(b.id)) throw api.fail(422, `Line ${n + 1}: that batch is already on the transfer`);
      seen.add(b.id);
      const qty = Number(i.quantity);
      if (!Number.isInteger(qty) || qty < 1) throw api.fail(422, `Line ${n + 1}: quantity must be a whole number of at least 1`);
      return { id: uuid(), inventory_id: b.id, medicine_id: m.id, medicine_name: labelOf(m), batch_number: b.batch_number || null,
        expiry_date: b.expiry_date || null, quantity: qty, unit_cost: num(b.buying_price) };
    });
  }

  function log(p, b, delta, reason) {
    p.inventory_logs.push({ id: 'log-' + uuid(), inventory_id: b.id, created_at: iso(Date.now()), delta, reason,
      resulting_quantity: num(b.quantity) });
  }

  // Takes the lines off the sender's batches, all or none.
  function deduct(ctx, t) {
    const p = stock(ctx);
    const short = t.items.map((l) => ({ l, b: p.batches.find((x) => x.id === l.inventory_id) }))
      .find(({ l, b }) => !b || num(b.quantity) < num(l.quantity));
    if (short) {
      const left = short.b ? num(short.b.quantity) : 0;
      throw api.fail(409, `Not enough stock of ${short.l.medicine_name}: ${left} left, ${short.l.quantity} on the transfer`);
    }
    for (const l of t.items) {
      const b = p.batches.find((x) => x.id === l.inventory_id);
      b.quantity = num(b.quantity) - num(l.quantity);
      log(p, b, -num(l.quantity), 'Transfer ' + t.transfer_number + ' sent');
    }
  }

  function giveBack(ctx, t) {
    const p = stock(ctx);
    for (const l of t.items) {
      const b = p.batches.find((x) => x.id === l.inventory_id);
      if (!b) continue;
      b.quantity = num(b.quantity) + num(l.quantity);
      log(p, b, num(l.quantity), 'Transfer ' + t.transfer_number + ' returned');
    }
  }

  // The receiver's own record of a line's medicine: one with the same label, else a copy of the sender's.
  function receiverMedicine(ctx, pid, line) {
    const p = stock(ctx);
    const source = p.medicines.find((m) => m.id === line.medicine_id);
    const label = source ? labelOf(source) : text(line.medicine_name);
    const mine = p.medicines.find((m) => m.pharmacy_id === pid && labelOf(m) === label);
    if (mine) return mine;
    const from = source || { brand_name: text(line.medicine_name).split('\u2014')[0].trim() || 'Item' };
    const med = {
      id: 'med-' + uuid(), pharmacy_id: pid, brand_name: from.brand_name || null, generic_name: from.generic_name || null,
      strength: from.strength || null, dosage_form: from.dosage_form || null, category: from.category || 'medicine', subcategory: null,
      volume: null, description: from.description || null, company: from.company || null,
      images: (from.images || []).map((i) => ({ ...i })), locked_fields: [], is_prescription: !!from.is_prescription,
      is_controlled: !!from.is_controlled, is_tmda_verified: !!from.is_tmda_verified, rating_average: null, rating_count: 0, packages: [],
    };
    p.medicines.push(med);
    return med;
  }

  function credit(ctx, t) {
    const p = stock(ctx);
    const pid = t.receiver_pharmacy_id;
    const sender = pharmacy(ctx, t.sender_pharmacy_id);
    for (const l of t.items) {
      const med = receiverMedicine(ctx, pid, l);
      let b = p.batches.find((x) => x.medicine_id === med.id && x.is_active !== false && (x.batch_number || null) === (l.batch_number || null));
      if (b) b.quantity = num(b.quantity) + num(l.quantity);
      else {
        b = { id: 'inv-' + uuid(), medicine_id: med.id, quantity: num(l.quantity), batch_number: l.batch_number || null,
          expiry_date: l.expiry_date || null, buying_price: num(l.unit_cost), discount_percent: null,
          supplier_name: sender ? sender.name : null, storage_location: 'In-store', min_threshold: 10, is_active: true,
          is_visible_online: true, date_added: iso(Date.now()), purchases: [] };
        p.batches.push(b);
      }
      b.purchases = b.purchases || [];
      b.purchases.push({ received_date: iso(Date.now()), quantity: num(l.quantity), grn_number: null, unit_cost: num(l.unit_cost) });
      log(p, b, num(l.quantity), 'Transfer ' + t.transfer_number + ' accepted');
      l.receiver_medicine_id = med.id;
      l.receiver_inventory_id = b.id;
    }
  }

  function transferable(ctx, pid) {
    const taken = new Set(transferState(ctx).list.filter((t) => t.wholesale_invoice_id && t.status !== 'cancelled')
      .map((t) => t.wholesale_invoice_id));
    const customers = wholesaleCustomers(ctx);
    return wholesaleInvoices(ctx).filter((inv) => inv.pharmacy_id === pid && inv.status !== 'cancelled' && !taken.has(inv.id))
      .map((inv) => {
        const c = customers.find((x) => x.id === inv.customer_id);
        return { id: inv.id, invoice_number: inv.invoice_number, customer_name: c ? c.name : null, issued_at: inv.issued_at,
          status: inv.status, amount: num(inv.amount),
          items: (inv.items || []).map((i) => ({ medicine_name: i.medicine_name, quantity: num(i.quantity), unit_price: num(i.unit_price) })) };
      });
  }

  // ---- pharmacies ---------------------------------------------------------------------------------
  api.get('/pharmacies/:pid/public', (ctx) => {
    const p = pharmacy(ctx, ctx.params.pid);
    if (!p) throw api.fail(404, 'Pharmacy not found');
    return publicCard(p);
  });

  // wholesale_capable=true is the marketplace's question: its sellers (seeded by routes/norvash.js) with their WhatsApp numbers.
  api.get('/pharmacies', (ctx) => {
    norvashState(ctx);
    const q = text(ctx.query.q).trim().toLowerCase();
    const capable = String(ctx.query.wholesale_capable) === 'true';
    const limit = Math.max(1, Math.min(capable ? 100 : 50, Number(ctx.query.limit) || 20));
    return (ctx.state.pharmacies || []).filter((p) => !q || [p.name, p.city, p.region].some((f) => text(f).toLowerCase().includes(q)))
      .filter((p) => !capable || p.wholesale_capable === true)
      .slice(0, limit).map((p) => (capable ? { ...publicCard(p), whatsapp: p.whatsapp || '' } : publicCard(p)));
  });

  // ---- lists ---------------------------------------------------------------------------------------
  api.get('/pharmacies/:pid/transfer', (ctx) => {
    const pid = member(ctx, ctx.params.pid);
    const dir = ctx.query.direction;
    return transferState(ctx).list.filter((t) => (dir !== 'incoming' && t.sender_pharmacy_id === pid) ||
      (dir !== 'outgoing' && t.receiver_pharmacy_id === pid))
      .slice().sort((a, b) => String(b.created_at).localeCompare(String(a.created_at)))
      .map((t) => view(ctx, t, pid));
  });

  api.get('/transfer/:tid', (ctx) => {
    const t = transferOf(ctx);
    return view(ctx, t, ctx.membership(t.sender_pharmacy_id) ? t.sender_pharmacy_id : t.receiver_pharmacy_id);
  });

  api.get('/pharmacies/:pid/wholesale/invoices/transferable', (ctx) => transferable(ctx, member(ctx, ctx.params.pid)));

  // ---- creating and editing --------------------------------------------------------------------------
  api.post('/pharmacies/:pid/transfer/direct', (ctx) => {
    const pid = mover(ctx, ctx.params.pid);
    const b = bodyOf(ctx);
    const receiver = receiverOf(ctx, pid, b.receiver_pharmacy_id);
    const s = transferState(ctx);
    const t = { id: 'tf-' + uuid(), transfer_number: nextNumber(s), status: 'draft', method: 'direct', sender_pharmacy_id: pid,
      receiver_pharmacy_id: receiver, created_at: iso(Date.now()), ...delivery(b), general_return_comment: null,
      wholesale_invoice_id: null, grn_id: null, items: linesOf(ctx, pid, b.items) };
    s.list.push(t);
    return view(ctx, t, pid);
  });

  // The invoice's own lines travel; the invoice already took them off the shelf. The receiver gets a
  // pending note of them to take the stock in with.
  api.post('/pharmacies/:pid/transfer/invoice', (ctx) => {
    const pid = mover(ctx, ctx.params.pid);
    const b = bodyOf(ctx);
    const receiver = receiverOf(ctx, pid, b.receiver_pharmacy_id);
    const inv = transferable(ctx, pid).find((x) => x.id === b.wholesale_invoice_id);
    if (!inv) throw api.fail(422, 'That invoice cannot be shipped as a transfer');
    const s = transferState(ctx);
    const t = { id: 'tf-' + uuid(), transfer_number: nextNumber(s), status: 'sent', method: 'invoice', sender_pharmacy_id: pid,
      receiver_pharmacy_id: receiver, created_at: iso(Date.now()), ...delivery(b), general_return_comment: null,
      wholesale_invoice_id: inv.id, grn_id: null,
      items: inv.items.map((i) => ({ id: uuid(), inventory_id: null, medicine_id: null, medicine_name: i.medicine_name, batch_number: null,
        expiry_date: null, quantity: i.quantity, unit_cost: i.unit_price })) };
    const sender = pharmacy(ctx, pid);
    const note = createNote(ctx, receiver, { supplier_name: sender ? sender.name : null, invoice_number: inv.invoice_number,
      items: t.items.map((l) => ({ medicine_name: l.medicine_name, quantity_ordered: l.quantity, quantity_received: l.quantity,
        unit_cost: l.unit_cost })) }, ctx.actorId);
    t.grn_id = note.id;
    s.list.push(t);
    return view(ctx, t, pid);
  });

  api.patch('/transfer/:tid', (ctx) => {
    const t = transferOf(ctx);
    const pid = asSender(ctx, t);
    expect(t, ['draft'], 'edited');
    if (t.method === 'invoice') throw api.fail(409, 'An invoice transfer cannot be edited');
    const b = bodyOf(ctx);
    if ('receiver_pharmacy_id' in b) t.receiver_pharmacy_id = receiverOf(ctx, pid, b.receiver_pharmacy_id);
    if ('items' in b) t.items = linesOf(ctx, pid, b.items);
    const d = delivery(b);
    for (const k of DELIVERY_FIELDS) if (k in b) t[k] = d[k];
    return view(ctx, t, pid);
  });

  // ---- moves ---------------------------------------------------------------------------------------------
  api.post('/transfer/:tid/send', (ctx) => {
    const t = transferOf(ctx);
    const pid = asSender(ctx, t);
    expect(t, ['draft'], 'sent');
    deduct(ctx, t);
    t.status = 'sent';
    return view(ctx, t, pid);
  });

  api.post('/transfer/:tid/resend', (ctx) => {
    const t = transferOf(ctx);
    const pid = asSender(ctx, t);
    expect(t, ['returned'], 'resent');
    deduct(ctx, t);
    t.status = 'sent';
    t.general_return_comment = null;
    return view(ctx, t, pid);
  });

  api.post('/transfer/:tid/cancel', (ctx) => {
    const t = transferOf(ctx);
    const pid = asSender(ctx, t);
    expect(t, ['draft'], 'cancelled');
    t.status = 'cancelled';
    return view(ctx, t, pid);
  });

  api.post('/transfer/:tid/accept', (ctx) => {
    const t = transferOf(ctx);
    const pid = asReceiver(ctx, t);
    expect(t, ['sent'], 'accepted');
    if (t.method === 'invoice') throw api.fail(409, 'An invoice transfer is received as a GRN');
    credit(ctx, t);
    t.status = 'accepted';
    return view(ctx, t, pid);
  });

  api.post('/transfer/:tid/complete', (ctx) => {
    const t = transferOf(ctx);
    const pid = asReceiver(ctx, t);
    expect(t, ['accepted'], 'completed');
    t.status = 'completed';
    return view(ctx, t, pid);
  });

  api.post('/transfer/:tid/return', (ctx) => {
    const t = transferOf(ctx);
    const pid = asReceiver(ctx, t);
    expect(t, ['sent'], 'returned');
    if (t.method === 'invoice') throw api.fail(409, 'An invoice transfer is received as a GRN');
    const b = bodyOf(ctx);
    giveBack(ctx, t);
    t.status = 'returned';
    t.general_return_comment = given(b.general_comment) ? String(b.general_comment).trim() || null : null;
    return view(ctx, t, pid);
  });

  api.delete('/transfer/:tid', (ctx) => {
    const t = transferOf(ctx);
    asSender(ctx, t);
    expect(t, ['draft', 'returned'], 'deleted');
    const s = transferState(ctx);
    s.list = s.list.filter((x) => x !== t);
    return undefined;
  });

  // The follow-up note of an accepted direct transfer, made once.
  api.post('/transfer/:tid/grn', (ctx) => {
    const t = transferOf(ctx);
    const pid = asReceiver(ctx, t);
    if (t.method === 'invoice') throw api.fail(409, 'An invoice transfer already has its GRN');
    expect(t, ['accepted', 'completed'], 'received as a GRN');
    const had = t.grn_id && grnState(ctx).notes.find((n) => n.id === t.grn_id);
    if (had) return { id: had.id, grn_number: had.grn_number };
    const sender = pharmacy(ctx, t.sender_pharmacy_id);
    const note = createNote(ctx, pid, { supplier_name: sender ? sender.name : null, transfer_id: t.id,
      items: t.items.map((l) => ({ medicine_id: l.receiver_medicine_id || null, medicine_name: l.medicine_name, quantity_ordered: l.quantity,
        quantity_received: l.quantity, unit_cost: l.unit_cost, batch_number: l.batch_number, expiry_date: l.expiry_date })) }, ctx.actorId);
    t.grn_id = note.id;
    return { id: note.id, grn_number: note.grn_number };
  });
};

module.exports.transferState = transferState;
