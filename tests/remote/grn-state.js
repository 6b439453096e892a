'use strict';
// Goods receiving in the double: the received notes (GRNs) with their lines,
// the receiving form's drafts kept on the service, and the catalogue copies
// (shelf lists) the platform sends. Lives under state.grn, seeded with demo
// data the first time a route needs it (a fixture may carry its own `grn`).
// Other areas reach it from here (the transfer routes create their
// follow-up notes with createNote and read a note's status from grnState).
// Verifying a note moves its lines into the stock of ./stock-state.js.
const crypto = require('node:crypto');
const { stock, num } = require('./stock-state');

const DAY = 86400000;
const PRICE_FIELDS = ['storage_location', 'pack_name', 'pack_size', 'retail_price', 'discount_percent', 'online_pack_name',
  'online_pack_size', 'online_price', 'online_min_qty', 'online_discount_percent', 'ws_pack_name', 'ws_pack_size',
  'wholesale_price', 'ws_discount_percent'];

function given(v) { return v !== undefined && v !== null && v !== ''; }
function dayAgo(n) { return new Date(Date.now() - n * DAY).toISOString().slice(0, 10); }
function timeAgo(n) { return new Date(Date.now() - n * DAY).toISOString(); }
function newId(prefix) { return prefix + '-' + crypto.randomUUID(); }

// ---- demo data ---------------------------------------------------------------------------------
function line(id, mid, name, qtyOrdered, qtyReceived, cost, batch, expiry, checked, prices = {}) {
  const out = { id, medicine_id: mid, medicine_name: name, quantity_ordered: qtyOrdered, quantity_received: qtyReceived,
    unit_cost: cost, batch_number: batch, expiry_date: expiry, is_checked: checked };
  for (const k of PRICE_FIELDS) out[k] = prices[k] === undefined ? null : prices[k];
  return out;
}

function demoNote(n, fields, items) {
  return { id: 'grn-demo-' + n, grn_number: 'GRN-000' + n, pharmacy_id: 'ph-uhuru', supplier_id: null, supplier_name: null,
    invoice_number: null, received_by_name: null, entered_by_name: 'Amina Mushi', verified_by_name: null, verified_at: null,
    transfer_id: null, status: 'pending', created_at: timeAgo(30 - n), ...fields, items };
}

function demo() {
  const panadol = 'Panadol 500 mg \u2014 Paracetamol \u00b7 tablet';
  const notes = [
    demoNote(17, { received_date: dayAgo(1), supplier_name: 'Kariakoo Chemists', transfer_id: 'tf-demo-kariakoo',
      entered_by_name: 'Neema Joseph Kileo' }, [
      line('gi-17-1', 'med-panadol', panadol, 20, 20, 35, 'K001', '2027-08-31', false,
        { pack_name: 'Strip', pack_size: 10, retail_price: 4500, storage_location: 'In-store' }),
      line('gi-17-2', 'med-ors', 'ORS Sachet 20.5 g \u2014 Oral rehydration salts \u00b7 powder', 0, 30, 250, 'K-ORS-3', '2027-07-31', false),
    ]),
    demoNote(16, { received_date: dayAgo(2), supplier_id: '5e1d0c3a-7b2d-4c11-9a01-3f6d0c1ae001', supplier_name: 'Medisel Ltd', invoice_number: 'INV-88213',
      entered_by_name: 'Neema Joseph Kileo' }, [
      line('gi-16-1', 'med-panadol', panadol, 100, 100, 32, 'B003', '2028-02-29', true,
        { pack_name: 'Strip', pack_size: 10, retail_price: 4500, storage_location: 'In-store' }),
      line('gi-16-2', 'med-ventolin', 'Ventolin 100 mcg \u2014 Salbutamol \u00b7 inhaler', 12, 10, 4200, 'B002', '2027-11-30', false,
        { pack_name: 'Inhaler', pack_size: 1, retail_price: 6500 }),
      line('gi-16-3', 'cat-augmentin', 'Augmentin 625 mg \u2014 Amoxicillin and clavulanic acid \u00b7 tablet', 0, 20, 900, 'AUG-2291', '2027-06-30',
        false, { pack_name: 'Strip', pack_size: 7, retail_price: 9800, ws_pack_name: 'Box', ws_pack_size: 14, wholesale_price: 17500,
          storage_location: 'Godown' }),
    ]),
    demoNote(15, { status: 'verified', received_date: dayAgo(9), supplier_id: '5e1d0c3a-7b2d-4c11-9a01-3f6d0c1ae002', supplier_name: 'Pharmaken',
      invoice_number: 'DN-4471', received_by_name: 'Neema Joseph Kileo', verified_by_name: 'Amina Mushi', verified_at: timeAgo(9) }, [
      line('gi-15-1', 'med-coartem', 'Coartem 20/120 mg \u2014 Artemether/Lumefantrine \u00b7 tablet', 40, 30, 1800, 'B001', '2027-05-31', true,
        { pack_name: 'Box', pack_size: 24, retail_price: 9000 }),
      line('gi-15-2', 'med-zinc', 'Zinkid 20 mg \u2014 Zinc sulfate \u00b7 tablet', 200, 200, 40, 'B001', '2027-10-31', true,
        { pack_name: 'Strip', pack_size: 10, retail_price: 1000 }),
    ]),
    demoNote(14, { status: 'posted', received_date: dayAgo(20), supplier_id: '5e1d0c3a-7b2d-4c11-9a01-3f6d0c1ae001', supplier_name: 'Medisel Ltd',
      invoice_number: 'INV-88107', received_by_name: 'Baraka Said', verified_by_name: 'Amina Mushi', verified_at: timeAgo(20) }, [
      line('gi-14-1', 'med-panadol', panadol, 150, 150, 30, 'B001', '2027-08-31', true, { pack_name: 'Tablet', pack_size: 1, retail_price: 500 }),
      line('gi-14-2', 'med-amoxil', 'Amoxil 250 mg \u2014 Amoxicillin \u00b7 capsule', 60, 60, 120, 'B001', '2027-01-31', true),
      line('gi-14-3', 'med-vitc', 'Vitamin C Plus 1000 mg \u2014 Ascorbic acid \u00b7 effervescent tablet', 50, 45, 600, 'B001', '2027-06-30', true),
    ]),
  ];
  const drafts = [{
    id: 'gd-demo-1', pharmacy_id: 'ph-uhuru', updated_at: timeAgo(0.2),
    payload: { v: 1, savedAt: Date.now() - 0.2 * DAY, supplier: '5e1d0c3a-7b2d-4c11-9a01-3f6d0c1ae002', supplierLabel: 'Pharmaken', invoiceRef: 'DN-4502',
      receivedDate: dayAgo(0), receivedBy: 'Neema Joseph Kileo', notes: 'Two cartons, one dented.', serverId: 'gd-demo-1',
      lines: [{ medicineId: 'med-brufen', inventoryId: 'inv-brufen-1', itemLabel: 'Brufen 400 mg \u2014 Ibuprofen \u00b7 tablet', strength: '400 mg',
        existing: true, image: null, batch: 'B002', ordered: '24', received: '24', cost: '150', expiry: '2027-12-31',
        pricing: { location: 'In-store', packType: 'Strip', packSize: '10', sellingPrice: '2500', discount: '', onlinePackType: '',
          onlinePackSize: '', onlineSellingPrice: '', onlineMinQty: '', onlineDiscount: '', wsPackType: '', wsPackSize: '1',
          wsSellingPrice: '', wsDiscount: '', pricingOpen: false } }] },
  }];
  const copyLine = (id, name, fields) => ({ id, medicine_name: name, strength: null, generic_name: null, dosage_form: null, image_url: null,
    pack_name: 'Pack', pack_size: 1, retail_price: null, wholesale_price: null, buying_price: null, quantity: 0, storage_location: null,
    status: 'pending', ...fields });
  const copies = [
    { id: 'cc-demo-1', pharmacy_id: 'ph-uhuru', created_at: timeAgo(3), include_buying_price: true,
      note: 'A starter shelf for your new cold & flu corner. Prices are our suggestion: change anything before you accept.',
      items: [
        copyLine('ccl-1', 'Strepsils Honey & Lemon', { strength: '1.2 mg', generic_name: 'Amylmetacresol', dosage_form: 'lozenge',
          pack_name: 'Pack', pack_size: 24, retail_price: 6500, wholesale_price: 5800, buying_price: 5000, quantity: 12, storage_location: 'Counter' }),
        copyLine('ccl-2', 'Vicks VapoRub', { strength: '50 g', generic_name: 'Menthol, camphor', dosage_form: 'ointment', pack_name: 'Jar',
          retail_price: 7000, wholesale_price: 6200, buying_price: 5400, quantity: 6, storage_location: 'Shelf B2' }),
        copyLine('ccl-3', 'Dettol Antiseptic', { strength: '250 ml', generic_name: 'Chloroxylenol', dosage_form: 'liquid', pack_name: 'Bottle',
          retail_price: 8500, buying_price: 7100, quantity: 4 }),
        copyLine('ccl-4', 'Panadol', { strength: '500 mg', generic_name: 'Paracetamol', dosage_form: 'tablet', pack_name: 'Strip', pack_size: 10,
          retail_price: 4500, quantity: 20, status: 'already_stocked' }),
        copyLine('ccl-5', 'Eno Fruit Salt', { strength: '5 g', generic_name: 'Sodium bicarbonate', dosage_form: 'powder', pack_name: 'Sachet',
          retail_price: 500, quantity: 50, status: 'skipped' }),
      ] },
    { id: 'cc-demo-2', pharmacy_id: 'ph-uhuru', created_at: timeAgo(34), include_buying_price: false, note: null,
      items: [
        copyLine('ccl-6', 'Zinkid', { strength: '20 mg', generic_name: 'Zinc sulfate', dosage_form: 'tablet', pack_name: 'Strip', pack_size: 10,
          retail_price: 1000, quantity: 30, status: 'accepted' }),
        copyLine('ccl-7', 'Malaria RDT', { generic_name: 'P. falciparum antigen test', dosage_form: 'test kit', retail_price: 2500, quantity: 25,
          status: 'accepted' }),
        copyLine('ccl-8', 'Cough Linctus', { strength: '100 ml', dosage_form: 'syrup', pack_name: 'Bottle', retail_price: 3000, quantity: 10,
          status: 'skipped' }),
      ] },
  ];
  return { notes, drafts, copies };
}

function grnState(ctx) {
  if (!ctx.state.grn) ctx.state.grn = demo();
  const g = ctx.state.grn;
  for (const k of ['notes', 'drafts', 'copies']) if (!Array.isArray(g[k])) g[k] = [];
  return g;
}

// ---- notes --------------------------------------------------------------------------------------
function nextNumber(g) {
  const top = g.notes.reduce((n, x) => Math.max(n, Number((/(\d+)$/.exec(String(x.grn_number || '')) || [])[1]) || 0), 0);
  return 'GRN-' + String(top + 1).padStart(5, '0');
}

function userName(ctx, uid) {
  const u = (ctx.state.users || []).find((x) => x.id === uid);
  return u ? u.full_name || null : null;
}

function noteView(note) {
  const items = note.items.map((i) => ({ ...i }));
  const { pharmacy_id, ...rest } = note;
  return { ...rest, items, total_quantity: items.reduce((s, i) => s + num(i.quantity_received), 0),
    total_cost: items.reduce((s, i) => s + num(i.quantity_received) * num(i.unit_cost), 0) };
}

// One new, unchecked line from the fields a request gives for it.
function lineOfBody(i) {
  const out = { id: newId('gi'), medicine_id: given(i.medicine_id) ? i.medicine_id : null, medicine_name: i.medicine_name || 'Item',
    quantity_ordered: num(i.quantity_ordered), quantity_received: num(i.quantity_received), unit_cost: num(i.unit_cost),
    batch_number: given(i.batch_number) ? String(i.batch_number) : null, expiry_date: i.expiry_date || null, is_checked: false };
  for (const k of PRICE_FIELDS) out[k] = given(i[k]) ? i[k] : null;
  return out;
}

// fields: the note's header (supplier_id, supplier_name, invoice_number, received_date, received_by_name,
// transfer_id) and items [{medicine_id, medicine_name, quantity_ordered, quantity_received, unit_cost,
// batch_number, expiry_date, pricing fields}]; the note starts pending with every line unchecked.
function createNote(ctx, pid, fields, actorId) {
  const g = grnState(ctx);
  const note = {
    id: newId('grn'), grn_number: nextNumber(g), pharmacy_id: pid, status: 'pending',
    received_date: fields.received_date || new Date().toISOString().slice(0, 10),
    supplier_id: fields.supplier_id || null, supplier_name: fields.supplier_name || null, invoice_number: fields.invoice_number || null,
    received_by_name: fields.received_by_name || null, entered_by_name: userName(ctx, actorId), verified_by_name: null, verified_at: null,
    transfer_id: fields.transfer_id || null, created_at: new Date().toISOString(),
    items: (fields.items || []).map(lineOfBody),
  };
  g.notes.unshift(note);
  return note;
}

// ---- moving a verified note into stock ----------------------------------------------------------
function brandOf(label) {
  const s = String(label || '');
  const at = s.indexOf('\u2014');
  return (at < 0 ? s : s.slice(0, at)).trim() || 'Item';
}

// The pharmacy's own record of a line's medicine: its own, else a copy of
// the catalogue's (another pharmacy's record or the shared catalogue), else
// one made from the line's name.
function ownMedicine(ctx, pid, item, catalogue) {
  const p = stock(ctx);
  const mine = p.medicines.find((m) => m.id === item.medicine_id && m.pharmacy_id === pid);
  if (mine) return mine;
  const source = (given(item.medicine_id) && (p.medicines.find((m) => m.id === item.medicine_id) || catalogue(item.medicine_id))) ||
    { brand_name: brandOf(item.medicine_name), generic_name: null, strength: null, dosage_form: null, company: null, images: [] };
  const taken = given(item.medicine_id) && p.medicines.some((m) => m.id === item.medicine_id);
  const med = {
    id: given(item.medicine_id) && !taken ? item.medicine_id : newId('med'), pharmacy_id: pid,
    brand_name: source.brand_name || null, generic_name: source.generic_name || null, strength: source.strength || null,
    dosage_form: source.dosage_form || null, category: source.category || 'medicine', subcategory: null, volume: null, description: null,
    company: source.company || null, images: (source.images || []).map((i) => ({ ...i })), locked_fields: [], is_prescription: false,
    is_controlled: false, is_tmda_verified: false, rating_average: null, rating_count: 0, packages: [],
  };
  p.medicines.push(med);
  item.medicine_id = med.id;
  return med;
}

function pack(med, wanted, fill) {
  const packs = (med.packages || (med.packages = [])).filter((k) => k.is_active !== false);
  let k = packs.find((x) => wanted(x));
  if (!k) {
    k = { id: newId('pk'), pack_name: null, pack_size: 1, retail_price: null, wholesale_price: null, is_active: true, available_retail: false,
      available_wholesale: false, wholesale_min_qty: null, discount_percent: null, available_online: false, online_pack_name: null,
      online_pack_size: null, online_price: null, online_min_qty: null, online_discount_percent: null };
    med.packages.push(k);
  }
  Object.assign(k, fill);
  return k;
}

function pricePacks(med, i) {
  if (num(i.retail_price) > 0) {
    const name = i.pack_name || 'Unit';
    const online = num(i.online_price) > 0;
    pack(med, (k) => k.available_retail && k.pack_name === name, {
      pack_name: name, pack_size: Math.max(1, Math.trunc(num(i.pack_size)) || 1), retail_price: num(i.retail_price), available_retail: true,
      discount_percent: given(i.discount_percent) ? num(i.discount_percent) : null, available_online: true,
      online_pack_name: i.online_pack_name || null, online_pack_size: online && given(i.online_pack_size) ? num(i.online_pack_size) : null,
      online_price: online ? num(i.online_price) : null, online_min_qty: given(i.online_min_qty) ? num(i.online_min_qty) : null,
      online_discount_percent: given(i.online_discount_percent) ? num(i.online_discount_percent) : null,
    });
  }
  if (num(i.wholesale_price) > 0) {
    const name = i.ws_pack_name || i.pack_name || 'Wholesale unit';
    pack(med, (k) => k.available_wholesale && k.pack_name === name, {
      pack_name: name, pack_size: Math.max(1, Math.trunc(num(i.ws_pack_size || i.pack_size)) || 1), wholesale_price: num(i.wholesale_price),
      available_wholesale: true, discount_percent: given(i.ws_discount_percent) ? num(i.ws_discount_percent) : null,
    });
  }
}

// A transfer's lines already sit in stock under their batch numbers (the
// accepted transfer put them there): verifying its note only settles their
// cost, expiry, storage and prices.
function receive(ctx, note, catalogue) {
  const p = stock(ctx);
  const fromTransfer = given(note.transfer_id);
  for (const i of note.items) {
    const med = ownMedicine(ctx, note.pharmacy_id, i, catalogue);
    pricePacks(med, i);
    const q = num(i.quantity_received);
    let b = p.batches.find((x) => x.medicine_id === med.id && x.is_active !== false && (x.batch_number || null) === (i.batch_number || null));
    if (b) {
      if (!fromTransfer) b.quantity = num(b.quantity) + q;
    } else {
      // Named by the line: a counter sale made against the line before the note reached the service finds its batch.
      b = { id: p.batches.some((x) => x.id === i.id) ? newId('inv') : i.id, medicine_id: med.id, quantity: q, batch_number: i.batch_number || null, min_threshold: 10,
        is_active: true, is_visible_online: true, date_added: new Date().toISOString(), discount_percent: null, purchases: [] };
      p.batches.push(b);
    }
    Object.assign(b, { buying_price: num(i.unit_cost), expiry_date: i.expiry_date || b.expiry_date || null,
      storage_location: i.storage_location || b.storage_location || 'In-store', supplier_name: note.supplier_name || b.supplier_name || null });
    (b.purchases || (b.purchases = [])).push({ received_date: note.received_date, quantity: q, grn_number: note.grn_number, unit_cost: num(i.unit_cost) });
  }
}

// Verifies a pending note whose lines are all checked; catalogue(id) finds
// a medicine of the shared catalogue. Answers an error text when refused.
function verifyNote(ctx, note, actorId, catalogue) {
  if (note.status !== 'pending') return null;
  if (!note.items.length) return 'A GRN with no lines cannot be verified';
  if (note.items.some((i) => !i.is_checked)) return 'Check every line against the delivery before verifying';
  receive(ctx, note, catalogue || (() => null));
  note.status = 'verified';
  note.verified_by_name = userName(ctx, actorId);
  note.verified_at = new Date().toISOString();
  return null;
}

module.exports = { grnState, createNote, lineOfBody, noteView, verifyNote, PRICE_FIELDS, newId, given };
