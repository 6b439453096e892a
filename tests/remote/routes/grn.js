'use strict';
// Goods receiving: the next batch number of a medicine, the receiving form's
// drafts, goods received notes (create, line edits, lines added and taken
// away while pending, checks, verify, post, the list) and the catalogue copies the platform sends (review, accept,
// decline). Over the state of ../grn-state.js; verifying and accepting put
// stock into ../stock-state.js. Writes need the owner or inventory_edit;
// posting needs the owner.
const { grnState, createNote, lineOfBody, noteView, verifyNote, PRICE_FIELDS, newId, given } = require('../grn-state');
const { stock, num } = require('../stock-state');
const { catalogueMedicine } = require('./catalogue');

const DAY_RE = /^\d{4}-\d{2}-\d{2}$/;
const LINE_FIELDS = ['batch_number', 'quantity_ordered', 'quantity_received', 'unit_cost', 'expiry_date'].concat(PRICE_FIELDS);
const TEXT_FIELDS = ['batch_number', 'storage_location', 'pack_name', 'online_pack_name', 'ws_pack_name'];
const COPY_FIELDS = ['retail_price', 'wholesale_price', 'buying_price', 'quantity', 'storage_location'];

// What makes a new line unfit to receive, or null.
function lineProblem(i) {
  if (!(num(i.quantity_received) > 0)) return 'quantity_received must be above 0';
  if (!(num(i.unit_cost) > 0)) return 'unit_cost must be above 0';
  if (given(i.expiry_date) && !DAY_RE.test(String(i.expiry_date))) return 'expiry_date must be YYYY-MM-DD';
  return null;
}

function bodyOf(ctx) { return ctx.body && typeof ctx.body === 'object' && !Array.isArray(ctx.body) ? ctx.body : {}; }
function now() { return new Date().toISOString(); }

module.exports = function grnRoutes(api) {
  function member(ctx) {
    const pid = ctx.params.pid;
    if (!pid || !ctx.membership(pid)) throw api.fail(403, 'You are not a member of this pharmacy');
    return pid;
  }
  function editor(ctx) {
    const pid = member(ctx);
    const m = ctx.membership(pid, ctx.actorId);
    if (!m || !(m.is_owner || (m.permissions || []).includes('inventory_edit'))) {
      throw api.fail(403, 'You do not have permission to receive stock');
    }
    return pid;
  }
  const catalogue = (ctx) => (id) => catalogueMedicine(ctx, id);

  // ---- batch numbers -------------------------------------------------------------------------
  api.get('/pharmacies/:pid/inventory/next-batch-number', (ctx) => {
    member(ctx);
    const taken = new Set(stock(ctx).batches.filter((b) => b.medicine_id === ctx.query.medicine_id).map((b) => b.batch_number));
    let n = taken.size + 1;
    while (taken.has('B' + String(n).padStart(3, '0'))) n += 1;
    return { batch_number: 'B' + String(n).padStart(3, '0') };
  });

  // ---- drafts ----------------------------------------------------------------------------------
  function draftOf(ctx, pid) {
    const d = grnState(ctx).drafts.find((x) => x.id === ctx.params.did && x.pharmacy_id === pid);
    if (!d) throw api.fail(404, 'Draft not found');
    return d;
  }
  function payloadOf(ctx) {
    const p = bodyOf(ctx).payload;
    if (!p || typeof p !== 'object' || Array.isArray(p)) throw api.fail(422, [{ msg: 'payload must be an object' }]);
    return p;
  }
  api.get('/pharmacies/:pid/grn-drafts', (ctx) => {
    const pid = member(ctx);
    return grnState(ctx).drafts.filter((d) => d.pharmacy_id === pid)
      .slice().sort((a, b) => String(b.updated_at).localeCompare(String(a.updated_at)))
      .map((d) => ({ id: d.id, supplier_name: d.payload.supplierLabel || null, invoice_number: d.payload.invoiceRef || null,
        line_count: Array.isArray(d.payload.lines) ? d.payload.lines.length : 0, updated_at: d.updated_at }));
  });
  api.get('/pharmacies/:pid/grn-drafts/:did', (ctx) => {
    const d = draftOf(ctx, member(ctx));
    return { id: d.id, payload: d.payload, updated_at: d.updated_at };
  });
  api.post('/pharmacies/:pid/grn-drafts', (ctx) => {
    const pid = editor(ctx);
    const d = { id: newId('gd'), pharmacy_id: pid, payload: payloadOf(ctx), updated_at: now() };
    grnState(ctx).drafts.push(d);
    return { id: d.id, updated_at: d.updated_at };
  });
  api.put('/pharmacies/:pid/grn-drafts/:did', (ctx) => {
    const pid = editor(ctx);
    const d = draftOf(ctx, pid);
    d.payload = payloadOf(ctx);
    d.updated_at = now();
    return { id: d.id, updated_at: d.updated_at };
  });
  api.delete('/pharmacies/:pid/grn-drafts/:did', (ctx) => {
    const pid = editor(ctx);
    const g = grnState(ctx);
    const d = draftOf(ctx, pid);
    g.drafts = g.drafts.filter((x) => x !== d);
    return undefined;
  });

  // ---- notes -----------------------------------------------------------------------------------
  function noteOf(ctx, pid) {
    const n = grnState(ctx).notes.find((x) => x.id === ctx.params.gid && x.pharmacy_id === pid);
    if (!n) throw api.fail(404, 'GRN not found');
    return n;
  }
  function pendingNote(ctx, pid) {
    const n = noteOf(ctx, pid);
    if (n.status !== 'pending') throw api.fail(409, 'This GRN is ' + n.status + ' and can no longer be changed');
    return n;
  }
  function lineOf(ctx, note) {
    const i = note.items.find((x) => x.id === ctx.params.iid);
    if (!i) throw api.fail(404, 'GRN line not found');
    return i;
  }
  function money(v, what) {
    const n = Number(v);
    if (v === null || v === '' || !Number.isFinite(n) || n < 0) throw api.fail(422, what + ' must be a number of 0 or more');
    return n;
  }

  api.get('/pharmacies/:pid/grn', (ctx) => {
    const pid = member(ctx);
    return grnState(ctx).notes.filter((n) => n.pharmacy_id === pid)
      .slice().sort((a, b) => String(b.received_date).localeCompare(String(a.received_date)) ||
        String(b.created_at).localeCompare(String(a.created_at)))
      .map(noteView);
  });
  api.get('/pharmacies/:pid/grn/:gid', (ctx) => noteView(noteOf(ctx, member(ctx))));

  api.post('/pharmacies/:pid/grn', (ctx) => {
    const pid = editor(ctx);
    const b = bodyOf(ctx);
    const supplier = stock(ctx).suppliers.find((s) => s.id === b.supplier_id && s.pharmacy_id === pid);
    if (!supplier) throw api.fail(422, 'Choose one of your suppliers');
    if (!DAY_RE.test(String(b.received_date || ''))) throw api.fail(422, 'received_date must be YYYY-MM-DD');
    const items = Array.isArray(b.items) ? b.items : [];
    if (!items.length) throw api.fail(422, 'A GRN needs at least one line');
    items.forEach((i, n) => {
      if (!i || typeof i !== 'object') throw api.fail(422, `Line ${n + 1} is not an object`);
      const problem = lineProblem(i);
      if (problem) throw api.fail(422, `Line ${n + 1}: ${problem}`);
    });
    const note = createNote(ctx, pid, { supplier_id: supplier.id, supplier_name: supplier.name, invoice_number: b.invoice_number,
      received_date: b.received_date, received_by_name: b.received_by_name, items }, ctx.actorId);
    return noteView(note);
  });

  api.patch('/pharmacies/:pid/grn/:gid', (ctx) => {
    const pid = editor(ctx);
    const note = pendingNote(ctx, pid);
    const b = bodyOf(ctx);
    if ('received_by_name' in b) {
      const v = b.received_by_name;
      if (v !== null && typeof v !== 'string') throw api.fail(422, 'received_by_name must be text');
      note.received_by_name = v && v.trim() ? v.trim() : null;
    }
    return noteView(note);
  });

  api.patch('/pharmacies/:pid/grn/:gid/items/:iid', (ctx) => {
    const pid = editor(ctx);
    const note = pendingNote(ctx, pid);
    const item = lineOf(ctx, note);
    if (item.is_checked) throw api.fail(409, 'Uncheck this line before changing it');
    const b = bodyOf(ctx);
    const keys = Object.keys(b);
    const unknown = keys.filter((k) => !LINE_FIELDS.includes(k));
    if (!keys.length || unknown.length) throw api.fail(422, 'Unknown field: ' + (unknown[0] || 'none given'));
    if ('batch_number' in b && note.transfer_id) throw api.fail(409, 'The batch of a transferred line holds its stock and cannot change');
    for (const k of keys) {
      const v = b[k];
      if (TEXT_FIELDS.includes(k)) {
        if (v !== null && typeof v !== 'string') throw api.fail(422, k + ' must be text');
        item[k] = k === 'batch_number' ? (v === null ? null : v.trim()) : (v && v.trim() ? v.trim() : null);
      } else if (k === 'expiry_date') {
        if (given(v) && !DAY_RE.test(String(v))) throw api.fail(422, 'expiry_date must be YYYY-MM-DD');
        item.expiry_date = given(v) ? v : null;
      } else if (k === 'quantity_received') {
        if (!(num(v) > 0)) throw api.fail(422, 'quantity_received must be above 0');
        item.quantity_received = num(v);
      } else {
        item[k] = v === null ? null : money(v, k);
      }
    }
    return noteView(note);
  });

  // A line added to, or taken from, a note still pending (a delivery recounted before it is verified).
  api.post('/pharmacies/:pid/grn/:gid/items', (ctx) => {
    const pid = editor(ctx);
    const note = pendingNote(ctx, pid);
    if (note.transfer_id) throw api.fail(409, 'The lines of a transferred delivery cannot change');
    const i = bodyOf(ctx);
    const problem = lineProblem(i);
    if (problem) throw api.fail(422, problem);
    note.items.push(lineOfBody(i));
    return noteView(note);
  });
  api.delete('/pharmacies/:pid/grn/:gid/items/:iid', (ctx) => {
    const pid = editor(ctx);
    const note = pendingNote(ctx, pid);
    const item = lineOf(ctx, note);
    if (note.transfer_id) throw api.fail(409, 'The lines of a transferred delivery cannot change');
    if (note.items.length === 1) throw api.fail(409, 'A GRN needs at least one line');
    note.items = note.items.filter((x) => x !== item);
    return noteView(note);
  });

  api.patch('/pharmacies/:pid/grn/:gid/items/:iid/check', (ctx) => {
    const pid = editor(ctx);
    const note = pendingNote(ctx, pid);
    const item = lineOf(ctx, note);
    const v = bodyOf(ctx).is_checked;
    if (typeof v !== 'boolean') throw api.fail(422, 'is_checked must be true or false');
    item.is_checked = v;
    return noteView(note);
  });

  // A repeat of a verify already done answers the note as it stands.
  api.post('/pharmacies/:pid/grn/:gid/verify', (ctx) => {
    const pid = editor(ctx);
    const note = noteOf(ctx, pid);
    const refused = verifyNote(ctx, note, ctx.actorId, catalogue(ctx));
    if (refused) throw api.fail(409, refused);
    return noteView(note);
  });

  api.post('/pharmacies/:pid/grn/:gid/post', (ctx) => {
    const pid = member(ctx);
    if (!ctx.isOwnerOf(pid, ctx.actorId)) throw api.fail(403, 'Only the pharmacy owner can post a GRN');
    const note = noteOf(ctx, pid);
    if (note.status === 'pending') throw api.fail(409, 'Verify this GRN before posting it');
    note.status = 'posted';
    return noteView(note);
  });

  // ---- catalogue copies ------------------------------------------------------------------------
  function copyOf(ctx, pid) {
    const c = grnState(ctx).copies.find((x) => x.id === ctx.params.cid && x.pharmacy_id === pid);
    if (!c) throw api.fail(404, 'Catalogue copy not found');
    return c;
  }
  function counts(c) {
    const out = { pending: 0, accepted: 0, already_stocked: 0, skipped: 0 };
    for (const i of c.items) if (i.status in out) out[i.status] += 1;
    return out;
  }
  const copyStatus = (c) => (c.items.some((i) => i.status === 'pending') ? 'pending' : 'completed');
  function lineView(c, i) { return c.include_buying_price ? { ...i } : { ...i, buying_price: null }; }
  function chosen(ctx, c) {
    const ids = bodyOf(ctx).item_ids;
    if (ids !== null && ids !== undefined && !Array.isArray(ids)) throw api.fail(422, 'item_ids must be a list or null');
    return c.items.filter((i) => i.status === 'pending' && (!Array.isArray(ids) || ids.includes(i.id)));
  }
  const sameName = (a, b) => String(a || '').trim().toLowerCase() === String(b || '').trim().toLowerCase();

  api.get('/pharmacies/:pid/catalogue-copies', (ctx) => {
    const pid = member(ctx);
    return grnState(ctx).copies.filter((c) => c.pharmacy_id === pid)
      .slice().sort((a, b) => String(b.created_at).localeCompare(String(a.created_at)))
      .map((c) => ({ id: c.id, status: copyStatus(c), total_items: c.items.length, counts: counts(c), created_at: c.created_at }));
  });
  api.get('/pharmacies/:pid/catalogue-copies/:cid', (ctx) => {
    const c = copyOf(ctx, member(ctx));
    return { id: c.id, status: copyStatus(c), total_items: c.items.length, note: c.note || null, include_buying_price: !!c.include_buying_price,
      created_at: c.created_at, items: c.items.map((i) => lineView(c, i)) };
  });
  api.patch('/pharmacies/:pid/catalogue-copies/:cid/items/:lid', (ctx) => {
    const c = copyOf(ctx, editor(ctx));
    const i = c.items.find((x) => x.id === ctx.params.lid);
    if (!i) throw api.fail(404, 'Line not found');
    if (i.status !== 'pending') throw api.fail(409, 'This line has already been reviewed');
    const b = bodyOf(ctx);
    const keys = Object.keys(b);
    if (!keys.length || keys.some((k) => !COPY_FIELDS.includes(k))) throw api.fail(422, 'Unknown field');
    for (const k of keys) {
      const v = b[k];
      if (k === 'storage_location') {
        if (v !== null && typeof v !== 'string') throw api.fail(422, 'storage_location must be text');
        i[k] = v && v.trim() ? v.trim() : null;
      } else if (k === 'quantity') {
        if (!Number.isInteger(v) || v < 0) throw api.fail(422, 'quantity must be a whole number of 0 or more');
        i[k] = v;
      } else {
        if (v !== null && !(Number.isFinite(Number(v)) && Number(v) > 0)) throw api.fail(422, k + ' must be above 0');
        i[k] = v === null ? null : Number(v);
      }
    }
    return lineView(c, i);
  });
  api.post('/pharmacies/:pid/catalogue-copies/:cid/accept', (ctx) => {
    const pid = editor(ctx);
    const c = copyOf(ctx, pid);
    const p = stock(ctx);
    let accepted = 0;
    let skipped = 0;
    for (const i of chosen(ctx, c)) {
      // Already stocked: a medicine of this pharmacy with the same brand and strength.
      if (p.medicines.some((m) => m.pharmacy_id === pid && sameName(m.brand_name, i.medicine_name) && sameName(m.strength, i.strength))) {
        i.status = 'already_stocked';
        skipped += 1;
        continue;
      }
      const med = { id: newId('med'), pharmacy_id: pid, brand_name: i.medicine_name, generic_name: i.generic_name || null, strength: i.strength || null,
        dosage_form: i.dosage_form || null, category: 'medicine', subcategory: null, volume: null, description: null, company: null,
        images: i.image_url ? [{ id: newId('img'), image_url: i.image_url, is_primary: true, sort_order: 0, is_locked: false }] : [],
        locked_fields: [], is_prescription: false, is_controlled: false, is_tmda_verified: false, rating_average: null, rating_count: 0,
        packages: [{ id: newId('pk'), pack_name: i.pack_name || 'Unit', pack_size: Math.max(1, num(i.pack_size) || 1),
          retail_price: given(i.retail_price) ? num(i.retail_price) : null, wholesale_price: given(i.wholesale_price) ? num(i.wholesale_price) : null,
          is_active: true, available_retail: given(i.retail_price), available_wholesale: given(i.wholesale_price), available_online: true,
          wholesale_min_qty: null, discount_percent: null, online_pack_name: null, online_pack_size: null, online_price: null,
          online_min_qty: null, online_discount_percent: null }] };
      p.medicines.push(med);
      p.batches.push({ id: newId('inv'), medicine_id: med.id, quantity: num(i.quantity), buying_price: given(i.buying_price) ? num(i.buying_price) : 0,
        batch_number: null, expiry_date: null, storage_location: i.storage_location || 'In-store', min_threshold: 10, is_active: true,
        is_visible_online: true, date_added: now(), discount_percent: null, purchases: [] });
      i.status = 'accepted';
      accepted += 1;
    }
    return { accepted, skipped_already_stocked: skipped };
  });
  api.post('/pharmacies/:pid/catalogue-copies/:cid/decline', (ctx) => {
    const c = copyOf(ctx, editor(ctx));
    const lines = chosen(ctx, c);
    for (const i of lines) i.status = 'skipped';
    return { declined: lines.length };
  });
};
