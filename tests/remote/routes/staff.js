'use strict';
// Staff: one record per invitation ever sent (state.staff), the account
// search, invitations, suspension, roles, per-member grants and blocks, and
// the member's detail with sales by day and recent activity. Every accepted
// membership of the fixture is a record from the start; the demo run
// (server.js --demo) and a fixture with `staff_demo: true` add, for Uhuru
// Pharmacy, an invited, a suspended and a declined record (with their
// accounts), sign-ins and activity, and give the dashboard's demo sales
// their cashiers. Writes are the owner's alone; a suspended member's
// membership is marked so that the service refuses them. Ids are UUIDs.
const crypto = require('node:crypto');
const { normalPhone } = require('../phone');
const { dashboardState } = require('./dashboard');

const DAY = 86400000;
const DEMO_RUN = !!(require.main && /server\.js$/.test(require.main.filename || '') && process.argv.includes('--demo'));
const DEMO_PHARMACY = 'ph-uhuru';

const ROLES = ['owner', 'pharmacist', 'cashier', 'technician', 'delivery_rider', 'operator'];
const CATALOG = [
  { key: 'pos_sales', label: 'Point of sale', description: 'Ring up sales at the counter and print receipts' },
  { key: 'inventory_edit', label: 'Stock and receiving', description: 'Add stock, receive deliveries, transfer and edit items' },
  { key: 'stocktake', label: 'Stock take', description: 'Count stock and submit stock take sheets' },
  { key: 'financial_management', label: 'Money in and out', description: 'Record expenses, credit and wholesale invoices' },
  { key: 'financial_reports', label: 'Financial reports', description: 'See transactions, analytics, customers and the money figures' },
  { key: 'view_wholesale', label: 'Wholesale and marketplace', description: 'Open wholesale customers and the request-for-quote marketplace' },
  { key: 'rx_review', label: 'Prescription review', description: 'Review and answer prescriptions sent by patients' },
  { key: 'cash_reports', label: 'Cash reconciliation', description: 'Count the till and file the cash report' },
];
const ALL_KEYS = CATALOG.map((c) => c.key);
const DEFAULTS = {
  pharmacist: ['pos_sales', 'inventory_edit', 'stocktake', 'rx_review'],
  cashier: ['pos_sales', 'cash_reports'],
  technician: ['inventory_edit', 'stocktake'],
  delivery_rider: [],
  operator: ['inventory_edit', 'stocktake', 'view_wholesale'],
};

// Fixed ids, so tests and the demo can name the records.
const DEMO_IDS = {
  'u-owner-1': '6b0f7c1e-2d1a-4c3b-9e55-0a1b2c3d4e01',
  'u-cashier-1': '7c1a8d2f-3e2b-4d4c-8f66-1b2c3d4e5f02',
  'u-pharmacist-1': '8d2b9e3a-4f3c-4e5d-9a77-2c3d4e5f6a03',
  invited: '9e3cafb4-5a4d-4f6e-8b88-3d4e5f6a7b04',
  suspended: 'af4db0c5-6b5e-4a7f-9c99-4e5f6a7b8c05',
  declined: 'b05ec1d6-7c6f-4b80-8daa-5f6a7b8c9d06',
};
const DEMO_USERS = [
  { id: 'u-nopharmacy', phone: '0700000009', full_name: 'Juma Hassan' },
  { id: 'u-tech-1', phone: '0700000004', full_name: 'Rehema Ally Mrisho', password: 'pellor-demo', email: null, profile_photo_url: null },
  { id: 'u-rider-1', phone: '0700000005', full_name: 'Hamisi Kombo', password: 'pellor-demo', email: null, profile_photo_url: null },
  { id: 'u-seeker-1', phone: '0754111222', full_name: 'Zawadi Mollel', password: 'pellor-demo', email: null, profile_photo_url: null },
];

const uuid = () => crypto.randomUUID();
const iso = (t) => new Date(t).toISOString();
const num = (v) => { const n = Number(v); return Number.isFinite(n) ? n : 0; };
const two = (n) => String(n).padStart(2, '0');
const localDay = (t) => { const d = new Date(t); return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`; };

function effectiveOf(rec) {
  if (rec.role === 'owner') return ALL_KEYS.slice();
  const held = new Set(DEFAULTS[rec.role] || []);
  for (const [k, v] of Object.entries(rec.overrides || {})) { if (v === true) held.add(k); else held.delete(k); }
  return ALL_KEYS.filter((k) => held.has(k));
}

// The grants and blocks that turn a role's defaults into what a membership holds.
function overridesFor(role, permissions) {
  const out = {};
  if (role === 'owner') return out;
  const defaults = DEFAULTS[role] || [];
  for (const k of permissions || []) if (ALL_KEYS.includes(k) && !defaults.includes(k)) out[k] = true;
  for (const k of defaults) if (!(permissions || []).includes(k)) out[k] = false;
  return out;
}

function staffState(ctx) {
  const st = ctx.state;
  if (!Array.isArray(st.staff)) {
    st.staff = [];
    const now = Date.now();
    for (const m of st.memberships || []) {
      const role = m.is_owner ? 'owner' : m.staff_role;
      st.staff.push({
        id: DEMO_IDS[m.user_id] && m.pharmacy_id === DEMO_PHARMACY ? DEMO_IDS[m.user_id] : uuid(),
        pharmacy_id: m.pharmacy_id, user_id: m.user_id, role, status: 'accepted', is_active: !m.suspended,
        joined_at: iso(now - 200 * DAY), responded_at: iso(now - 199 * DAY), invited_by: m.is_owner ? null : ownerOf(st, m.pharmacy_id),
        last_login: null, overrides: overridesFor(role, m.permissions), activity: [],
      });
    }
    if (DEMO_RUN || st.staff_demo === true) seedDemo(ctx, now);
  }
  return st.staff;
}

function ownerOf(st, pid) {
  const p = (st.pharmacies || []).find((x) => x.id === pid);
  return p ? p.owner_id : null;
}

function seedDemo(ctx, now) {
  const st = ctx.state;
  const pid = DEMO_PHARMACY;
  const owner = ownerOf(st, pid);
  for (const u of DEMO_USERS) {
    if (!st.users.some((x) => x.id === u.id)) st.users.push({ email: null, profile_photo_url: null, password: 'pellor-demo', ...u });
  }
  const mine = st.staff.filter((r) => r.pharmacy_id === pid);
  const logins = { 'u-owner-1': 4 * 60000, 'u-cashier-1': 2 * 3600000, 'u-pharmacist-1': 3 * DAY };
  mine.forEach((r, i) => {
    if (logins[r.user_id]) r.last_login = iso(now - logins[r.user_id]);
    r.joined_at = iso(now - (320 - i * 60) * DAY);
    r.responded_at = r.role === 'owner' ? null : iso(now - (319 - i * 60) * DAY);
  });
  const pharmacist = mine.find((r) => r.user_id === 'u-pharmacist-1');
  if (pharmacist) {
    pharmacist.activity.push(
      { type: 'rx_review', message: 'Approved a prescription for Amoxicillin 500mg', created_at: iso(now - 5 * 3600000) },
      { type: 'payment_review', message: 'Confirmed a mobile money payment for an online order', created_at: iso(now - 2 * DAY) },
      { type: 'rx_review', message: 'Asked a patient for a clearer prescription photo', created_at: iso(now - 4 * DAY) });
  }
  st.staff.push(
    { id: DEMO_IDS.invited, pharmacy_id: pid, user_id: 'u-nopharmacy', role: 'cashier', status: 'pending', is_active: false,
      joined_at: iso(now - 2 * DAY), responded_at: null, invited_by: owner, last_login: null, overrides: {}, activity: [] },
    { id: DEMO_IDS.suspended, pharmacy_id: pid, user_id: 'u-tech-1', role: 'technician', status: 'accepted', is_active: false,
      joined_at: iso(now - 90 * DAY), responded_at: iso(now - 89 * DAY), invited_by: owner, last_login: iso(now - 21 * DAY),
      overrides: {}, activity: [{ type: 'other', message: 'Counted the Godown shelves for the stock take', created_at: iso(now - 22 * DAY) }] },
    { id: DEMO_IDS.declined, pharmacy_id: pid, user_id: 'u-rider-1', role: 'delivery_rider', status: 'declined', is_active: false,
      joined_at: iso(now - 40 * DAY), responded_at: iso(now - 38 * DAY), invited_by: owner, last_login: null, overrides: {}, activity: [] });
  if (!(st.memberships || []).some((m) => m.pharmacy_id === pid && m.user_id === 'u-tech-1')) {
    st.memberships.push({ pharmacy_id: pid, user_id: 'u-tech-1', is_owner: false, staff_role: 'technician',
      permissions: DEFAULTS.technician.slice(), suspended: true });
  }
  // The demo sales were rung up by the three demo members, the cashier most.
  const cashiers = ['u-cashier-1', 'u-cashier-1', 'u-pharmacist-1', 'u-cashier-1', 'u-owner-1'];
  dashboardState(ctx).pos_sales.forEach((s, i) => {
    if (s.pharmacy_id === pid && (s.cashier_id === undefined || s.cashier_id === null)) s.cashier_id = cashiers[i % cashiers.length];
  });
}

function staffRoutes(api) {
  function member(ctx) {
    const pid = ctx.params.pid;
    if (!ctx.membership(pid)) throw api.fail(403, 'You are not a member of this pharmacy');
    return pid;
  }
  function owner(ctx) {
    const pid = member(ctx);
    if (!ctx.isOwnerOf(pid)) throw api.fail(403, 'Only the pharmacy owner can manage staff');
    return pid;
  }
  const userOf = (ctx, id) => ctx.state.users.find((u) => u.id === id) || null;
  function recordOf(ctx, pid) {
    const r = staffState(ctx).find((x) => x.pharmacy_id === pid && x.id === ctx.params.sid);
    if (!r) throw api.fail(404, 'Staff member not found');
    return r;
  }
  function view(ctx, r) {
    const u = userOf(ctx, r.user_id) || {};
    const by = r.invited_by ? userOf(ctx, r.invited_by) : null;
    return { id: r.id, user_id: r.user_id, user_name: u.full_name || null, user_phone: u.phone || null,
      user_profile_image_url: u.profile_photo_url || null, role: r.role, status: r.status, is_active: r.is_active,
      joined_at: r.joined_at, responded_at: r.responded_at, invited_by_name: by ? by.full_name : null, last_login: r.last_login };
  }
  function membershipOf(ctx, r) {
    return (ctx.state.memberships || []).find((m) => m.pharmacy_id === r.pharmacy_id && m.user_id === r.user_id) || null;
  }
  // The membership the rest of the service checks follows the record.
  function syncMembership(ctx, r) {
    const m = membershipOf(ctx, r);
    if (!m || m.is_owner) return;
    m.staff_role = r.role;
    m.permissions = effectiveOf(r);
    if (r.is_active === false) m.suspended = true; else delete m.suspended;
  }
  const taken = (ctx, pid, userId) => staffState(ctx).some((r) => r.pharmacy_id === pid && r.user_id === userId
    && (r.status === 'pending' || r.status === 'accepted'));
  const salesOf = (ctx, r) => dashboardState(ctx).pos_sales.concat(ctx.state.pos && Array.isArray(ctx.state.pos.sales) ? ctx.state.pos.sales : [])
    .filter((s) => s.pharmacy_id === r.pharmacy_id && s.cashier_id === r.user_id);

  api.get('/pharmacies/:pid/staff', (ctx) => {
    const pid = member(ctx);
    return staffState(ctx).filter((r) => r.pharmacy_id === pid).map((r) => view(ctx, r));
  });

  api.get('/pharmacies/:pid/staff/permission-catalog', (ctx) => { member(ctx); return CATALOG; });

  api.get('/pharmacies/:pid/staff/search', (ctx) => {
    const pid = owner(ctx);
    const q = String(ctx.query.q || '').trim();
    if (q.length < 2) return [];
    const digits = /\d/.test(q) ? normalPhone(q) : '';
    const limit = Math.max(1, Math.min(50, Number(ctx.query.limit) || 8));
    return ctx.state.users
      .filter((u) => (digits && normalPhone(u.phone).includes(digits)) || String(u.full_name || '').toLowerCase().includes(q.toLowerCase()))
      .slice(0, limit)
      .map((u) => ({ id: u.id, name: u.full_name, phone: u.phone, profile_image_url: u.profile_photo_url || null, already_staff: taken(ctx, pid, u.id) }));
  });

  api.post('/pharmacies/:pid/staff', (ctx) => {
    const pid = owner(ctx);
    const b = ctx.body && typeof ctx.body === 'object' ? ctx.body : {};
    if (typeof b.phone !== 'string' || !b.phone.trim()) throw api.fail(422, [{ loc: ['body', 'phone'], msg: 'phone is required', type: 'missing' }]);
    if (!ROLES.includes(b.role)) throw api.fail(422, [{ loc: ['body', 'role'], msg: 'role must be one of ' + ROLES.join(', '), type: 'enum' }]);
    const u = ctx.state.users.find((x) => normalPhone(x.phone) === normalPhone(b.phone));
    if (!u) throw api.fail(404, 'No Pellor account uses this phone number');
    if (taken(ctx, pid, u.id)) throw api.fail(409, 'This person is already on your team or has an invitation waiting');
    const r = { id: uuid(), pharmacy_id: pid, user_id: u.id, role: b.role, status: 'pending', is_active: false, joined_at: iso(Date.now()),
      responded_at: null, invited_by: ctx.user.id, last_login: null, overrides: {}, activity: [] };
    staffState(ctx).push(r);
    return view(ctx, r);
  });

  api.get('/pharmacies/:pid/staff/:sid', (ctx) => {
    const r = recordOf(ctx, member(ctx));
    const since = Date.now() - 30 * DAY;
    const mine = salesOf(ctx, r).filter((s) => new Date(s.sold_at).getTime() >= since);
    const days = new Map();
    for (const s of mine) {
      const d = localDay(s.sold_at);
      const e = days.get(d) || { date: d, total: 0, count: 0 };
      e.total += num(s.total);
      e.count += 1;
      days.set(d, e);
    }
    const activity = mine.map((s) => ({ type: 'pos_sale', message: `Sold ${(s.items || []).length || 1} item(s) for TZS ${Math.round(num(s.total)).toLocaleString('en-US')}`,
      created_at: s.sold_at })).concat(r.activity || []);
    activity.sort((a, b) => String(b.created_at).localeCompare(String(a.created_at)));
    return { ...view(ctx, r), sales_by_day: [...days.values()].sort((a, b) => a.date.localeCompare(b.date)),
      recent_activity: activity.slice(0, 20), sessions: [] };
  });

  api.patch('/pharmacies/:pid/staff/:sid', (ctx) => {
    const pid = owner(ctx);
    const r = recordOf(ctx, pid);
    const b = ctx.body && typeof ctx.body === 'object' ? ctx.body : {};
    const hasActive = b.is_active !== undefined;
    const hasRole = b.role !== undefined;
    if (!hasActive && !hasRole) throw api.fail(422, 'Send is_active or role');
    if (hasActive && typeof b.is_active !== 'boolean') throw api.fail(422, [{ loc: ['body', 'is_active'], msg: 'is_active must be true or false', type: 'bool' }]);
    if (hasRole && !ROLES.includes(b.role)) throw api.fail(422, [{ loc: ['body', 'role'], msg: 'role must be one of ' + ROLES.join(', '), type: 'enum' }]);
    const m = membershipOf(ctx, r);
    if (m && m.is_owner) throw api.fail(400, 'The pharmacy owner cannot be suspended or given another role');
    if (hasActive) r.is_active = b.is_active;
    if (hasRole) r.role = b.role;
    syncMembership(ctx, r);
    return view(ctx, r);
  });

  api.delete('/pharmacies/:pid/staff/:sid', (ctx) => {
    const pid = owner(ctx);
    const r = recordOf(ctx, pid);
    if (r.status !== 'declined') throw api.fail(400, 'Only a declined invitation can be removed');
    ctx.state.staff = ctx.state.staff.filter((x) => x !== r);
    return undefined;
  });

  api.get('/pharmacies/:pid/staff/:sid/permissions', (ctx) => {
    const r = recordOf(ctx, member(ctx));
    return { id: r.id, role: r.role, overrides: r.overrides || {}, effective: effectiveOf(r) };
  });

  api.patch('/pharmacies/:pid/staff/:sid/permissions', (ctx) => {
    const pid = owner(ctx);
    const r = recordOf(ctx, pid);
    const o = ctx.body && typeof ctx.body === 'object' ? ctx.body.overrides : undefined;
    if (!o || typeof o !== 'object' || Array.isArray(o)) throw api.fail(422, [{ loc: ['body', 'overrides'], msg: 'overrides must be an object', type: 'dict' }]);
    for (const [k, v] of Object.entries(o)) {
      if (!ALL_KEYS.includes(k)) throw api.fail(422, `Unknown permission ${k}`);
      if (typeof v !== 'boolean') throw api.fail(422, `The override of ${k} must be true or false`);
    }
    r.overrides = { ...(r.overrides || {}), ...o };
    syncMembership(ctx, r);
    return { id: r.id, overrides: r.overrides, effective: effectiveOf(r) };
  });
}

module.exports = staffRoutes;
// The records, for the areas that need them.
module.exports.staffState = staffState;
module.exports.DEMO_STAFF_IDS = DEMO_IDS;
