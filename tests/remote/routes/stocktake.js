'use strict';
// Stock takes: the sheets of a pharmacy and one sheet, starting a count (a
// line per active batch of ../stock-state.js, or per batch named, each
// freezing the batch's quantity as system_qty), saving counts, applying a
// sheet to stock (the owner only: every counted batch moves by its count less
// system_qty, logged as an adjustment) and deleting a sheet not applied yet.
// An applied sheet stays correctable for 48 hours: a correction moves the
// batch by the change of its count. The double's clock is Date.now() plus
// state.stocktake.clock_offset_ms, which tests may move. Unless the fixture
// carries its own `stocktake`, the first read seeds two applied sheets over
// the pharmacy's batches: one past its 48 hours, one applied yesterday.
const crypto = require('node:crypto');
const { stock, num } = require('../stock-state');

const HOUR = 3600000;
const DAY = 24 * HOUR;
const EDIT_WINDOW_MS = 48 * HOUR;
const DEMO_PHARMACY = 'ph-uhuru';

const uuid = () => crypto.randomUUID();
const iso = (t) => new Date(t).toISOString();
const text = (v) => (v === undefined || v === null ? '' : String(v));

function stocktakeState(ctx) {
  const st = ctx.state;
  if (!st.stocktake || typeof st.stocktake !== 'object') {
    st.stocktake = { sheets: [], clock_offset_ms: 0, seq: 0 };
    seedDemo(ctx, st.stocktake);
  }
  const s = st.stocktake;
  if (!Array.isArray(s.sheets)) s.sheets = [];
  if (typeof s.clock_offset_ms !== 'number') s.clock_offset_ms = 0;
  if (typeof s.seq !== 'number') s.seq = s.sheets.length;
  return s;
}

function clock(ctx) { return Date.now() + stocktakeState(ctx).clock_offset_ms; }

// The full label the service gives a line: brand and strength, then the
// generic name and the form.
function labelOf(m) {
  const head = [text(m.brand_name), text(m.strength)].filter(Boolean).join(' ');
  const tail = [text(m.generic_name), text(m.dosage_form)].filter(Boolean).join(' \u00b7 ');
  return tail ? (head ? head + ' \u2014 ' + tail : tail) : head;
}

function activeBatches(ctx, pid) {
  const p = stock(ctx);
  const meds = new Map(p.medicines.filter((m) => m.pharmacy_id === pid).map((m) => [m.id, m]));
  return p.batches.filter((b) => meds.has(b.medicine_id) && b.is_active !== false).map((b) => ({ batch: b, med: meds.get(b.medicine_id) }));
}

function lineOf({ batch, med }) {
  return {
    id: uuid(), inventory_id: batch.id, medicine_name: labelOf(med), strength: med.strength || null, dosage_form: med.dosage_form || null,
    storage_location: batch.storage_location || null, batch_number: batch.batch_number || null, expiry_date: batch.expiry_date || null,
    system_qty: num(batch.quantity), counted_qty: null, is_counted: false, variance: null,
  };
}

function count(line, qty) {
  line.counted_qty = qty;
  line.is_counted = true;
  line.variance = qty - num(line.system_qty);
}

function nextReference(s) {
  s.seq += 1;
  return 'STK-' + String(s.seq).padStart(4, '0');
}

// What the service answers: the internal `applied_qty` of a line stays home.
function sheetView(ctx, sh) {
  const editable = sh.status === 'in_progress' ||
    (sh.status === 'completed' && !!sh.completed_at && clock(ctx) - Date.parse(sh.completed_at) < EDIT_WINDOW_MS);
  const { pharmacy_id, started_by, ...rest } = sh;
  return { ...rest, is_editable: editable, items: sh.items.map(({ applied_qty, ...line }) => ({ ...line })) };
}

function seedDemo(ctx, s) {
  const pid = DEMO_PHARMACY;
  const owner = (ctx.state.users || []).find((u) => u.id === 'u-owner-1');
  const pharmacist = (ctx.state.users || []).find((u) => u.id === 'u-pharmacist-1');
  const all = activeBatches(ctx, pid);
  if (!all.length) return;
  const now = Date.now();
  const sheet = (startedAgo, completedAgo, who, rows, counts) => {
    const items = rows.map(lineOf);
    items.forEach((line, i) => {
      count(line, Math.max(0, line.system_qty + (counts[i] || 0)));
      line.applied_qty = line.counted_qty;
    });
    return {
      id: uuid(), pharmacy_id: pid, reference: nextReference(s), status: 'completed', started_at: iso(now - startedAgo),
      started_by: who ? who.id : null, started_by_name: who ? who.full_name : null, completed_at: iso(now - completedAgo), items,
    };
  };
  // The full count of three weeks ago, and yesterday's recount of the fast movers.
  const full = sheet(21 * DAY + 3 * HOUR, 21 * DAY, owner, all, [0, -2, 0, 1, 0, 0, -3]);
  const recount = sheet(DAY + 2 * HOUR, DAY, pharmacist, all.slice(0, 3), [0, 0, -1]);
  s.sheets.push(recount, full);
}

module.exports = function stocktakeRoutes(api) {
  function member(ctx) {
    const pid = ctx.params.pid;
    if (!pid || !ctx.membership(pid)) throw api.fail(403, 'You are not a member of this pharmacy');
    return pid;
  }
  // Counting is for members who may count or edit stock (the owner always).
  function counter(ctx, pid) {
    const m = ctx.membership(pid, ctx.actorId);
    const perms = (m && m.permissions) || [];
    if (!m || !(m.is_owner || perms.includes('stocktake') || perms.includes('inventory_edit'))) {
      throw api.fail(403, 'You do not have permission to run stock takes');
    }
  }
  function sheetOf(ctx, pid) {
    const sh = stocktakeState(ctx).sheets.find((x) => x.id === ctx.params.sid && x.pharmacy_id === pid);
    if (!sh) throw api.fail(404, 'Stock take not found');
    return sh;
  }
  const bodyOf = (ctx) => (ctx.body && typeof ctx.body === 'object' && !Array.isArray(ctx.body) ? ctx.body : {});

  api.get('/pharmacies/:pid/stocktake', (ctx) => {
    const pid = member(ctx);
    return stocktakeState(ctx).sheets.filter((x) => x.pharmacy_id === pid)
      .slice().sort((a, b) => String(b.started_at).localeCompare(String(a.started_at)))
      .map((sh) => sheetView(ctx, sh));
  });

  api.get('/pharmacies/:pid/stocktake/:sid', (ctx) => sheetView(ctx, sheetOf(ctx, member(ctx))));

  api.post('/pharmacies/:pid/stocktake', (ctx) => {
    const pid = member(ctx);
    counter(ctx, pid);
    const s = stocktakeState(ctx);
    const body = bodyOf(ctx);
    const active = activeBatches(ctx, pid);
    let rows = active;
    if (body.inventory_ids !== undefined) {
      const ids = body.inventory_ids;
      if (!Array.isArray(ids) || !ids.length || ids.some((id) => typeof id !== 'string')) {
        throw api.fail(422, 'inventory_ids must be a list of at least one batch id');
      }
      const byId = new Map(active.map((r) => [r.batch.id, r]));
      const unknown = ids.filter((id) => !byId.has(id));
      if (unknown.length) throw api.fail(422, 'Not an active batch of this pharmacy: ' + unknown.join(', '));
      rows = [...new Set(ids)].map((id) => byId.get(id));
    }
    const who = (ctx.state.users || []).find((u) => u.id === ctx.actorId);
    const sh = {
      id: uuid(), pharmacy_id: pid, reference: nextReference(s), status: 'in_progress', started_at: iso(clock(ctx)),
      started_by: ctx.actorId, started_by_name: who ? who.full_name : null, completed_at: null, items: rows.map(lineOf),
    };
    s.sheets.push(sh);
    return sheetView(ctx, sh);
  });

  api.post('/pharmacies/:pid/stocktake/:sid/submit', (ctx) => {
    const pid = member(ctx);
    counter(ctx, pid);
    const sh = sheetOf(ctx, pid);
    if (!sheetView(ctx, sh).is_editable) throw api.fail(409, 'This stock take is a permanent record now and cannot be changed');
    const counts = bodyOf(ctx).counts;
    if (!Array.isArray(counts)) throw api.fail(422, [{ msg: 'counts is required' }]);
    const byId = new Map(sh.items.map((l) => [l.id, l]));
    for (const c of counts) {
      if (!c || !byId.has(c.item_id)) throw api.fail(422, 'Not a line of this stock take: ' + text(c && c.item_id));
      if (!Number.isInteger(c.counted_qty) || c.counted_qty < 0) throw api.fail(422, 'counted_qty must be a whole number of at least 0');
    }
    const p = stock(ctx);
    for (const c of counts) {
      const line = byId.get(c.item_id);
      count(line, c.counted_qty);
      // A correction after applying moves the batch by what the count changed.
      if (sh.status === 'completed') {
        const before = line.applied_qty === undefined || line.applied_qty === null ? line.system_qty : line.applied_qty;
        move(p, line, c.counted_qty - before, 'Stock take ' + sh.reference + ' correction');
        line.applied_qty = c.counted_qty;
      }
    }
    return sheetView(ctx, sh);
  });

  function move(p, line, delta, reason) {
    const b = p.batches.find((x) => x.id === line.inventory_id);
    if (!b || !delta) return;
    b.quantity = Math.max(0, num(b.quantity) + delta);
    p.inventory_logs.push({ id: 'log-' + uuid(), inventory_id: b.id, created_at: iso(Date.now()), delta, reason, resulting_quantity: b.quantity });
  }

  api.post('/pharmacies/:pid/stocktake/:sid/apply', (ctx) => {
    const pid = member(ctx);
    if (!ctx.isOwnerOf(pid, ctx.actorId)) throw api.fail(403, 'Only the pharmacy owner can apply a stock take');
    const sh = sheetOf(ctx, pid);
    if (sh.status !== 'in_progress') throw api.fail(409, 'This stock take has already been applied');
    const p = stock(ctx);
    for (const line of sh.items) {
      if (!line.is_counted) continue;
      move(p, line, num(line.counted_qty) - num(line.system_qty), 'Stock take ' + sh.reference);
      line.applied_qty = line.counted_qty;
    }
    sh.status = 'completed';
    sh.completed_at = iso(clock(ctx));
    return sheetView(ctx, sh);
  });

  api.delete('/pharmacies/:pid/stocktake/:sid', (ctx) => {
    const pid = member(ctx);
    counter(ctx, pid);
    const sh = sheetOf(ctx, pid);
    if (sh.status === 'completed') throw api.fail(409, 'An applied stock take cannot be deleted');
    const s = stocktakeState(ctx);
    s.sheets = s.sheets.filter((x) => x !== sh);
    return undefined;
  });
};

module.exports.stocktakeState = stocktakeState;
