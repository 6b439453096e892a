'use strict';
// The pharmacy's stock in the double, shared by the counter's and the
// inventory's routes: medicines (the catalogue record with the pharmacy's
// packs), batches, and what hangs off them. Lives under state.pos, seeded
// from fixtures/pos-demo.json the first time a route needs it (a fixture may
// carry its own `pos` instead). A batch seeded with `expires_in_days` gets
// its expiry date counted from today, so the demo always shows stock that is
// about to expire.
const fs = require('node:fs');
const path = require('node:path');

const SEED = path.join(__dirname, 'fixtures', 'pos-demo.json');
const LISTS = ['medicines', 'batches', 'customers', 'sales', 'wholesale_customers', 'notes', 'suppliers', 'medicine_requests',
  'label_requests', 'verification_requests', 'inventory_logs', 'price_history', 'companies'];
let seedText = null;

function isoDay(d) { return d.toISOString().slice(0, 10); }

function stock(ctx) {
  if (!ctx.state.pos) {
    if (seedText === null) seedText = fs.readFileSync(SEED, 'utf8');
    ctx.state.pos = JSON.parse(seedText);
  }
  const p = ctx.state.pos;
  for (const k of LISTS) if (!Array.isArray(p[k])) p[k] = [];
  if (!p.nicknames || typeof p.nicknames !== 'object') p.nicknames = {};
  if (!p.seeded) {
    p.seeded = true;
    for (const b of p.batches) {
      if (typeof b.expires_in_days === 'number') {
        b.expiry_date = isoDay(new Date(Date.now() + b.expires_in_days * 86400000));
        delete b.expires_in_days;
      }
    }
  }
  return p;
}

function num(v) { const n = Number(v); return Number.isFinite(n) ? n : 0; }

// The catalogue record as the service shows it, without the pharmacy's own packs.
function medicineView(m) {
  const { packages, pharmacy_id, ...rest } = m;
  return { ...rest, images: (m.images || []).slice().sort((a, b) => num(a.sort_order) - num(b.sort_order)),
    locked_fields: m.locked_fields || [] };
}

module.exports = { stock, num, medicineView };
