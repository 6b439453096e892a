'use strict';
// The pharmacy's own profile and how it runs: the profile PATCH, online
// status, working hours, the cover/profile photos, the document logo (PNG
// only) and the gallery (at most five), the services catalogue and the
// pharmacy's choice from it, payment channels (their list is read in
// wholesale.js), delivery zones and the visitor series.
// Only the owner writes. Uploaded pictures are answered as data addresses
// of their own bytes, as inventory photos are.
// The demo run (server.js --demo) and a fixture with `settings_demo: true`
// give Uhuru Pharmacy photos, a full profile, two live channels, hours
// with one day kept in 12-hour form, two zones, a pin and a visitor series.
const crypto = require('node:crypto');
const { photoUrl } = require('./inventory');
const { wholesaleState } = require('./wholesale');
const { demoPicture } = require('../media');

const DEMO_RUN = !!(require.main && /server\.js$/.test(require.main.filename || '') && process.argv.includes('--demo'));
const DEMO_PHARMACY = 'ph-uhuru';
const MAX_GALLERY = 5;
const DAYS = ['Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday', 'Sunday'];
const CHANNELS = ['mpesa', 'tigopesa', 'airtelmoney', 'halopesa', 'other'];
const CATALOGUE = [
  ['delivery', 'Home delivery'], ['consultation', 'Pharmacist consultation'], ['bp-check', 'Blood pressure check'],
  ['sugar-test', 'Blood sugar test'], ['vaccination', 'Vaccinations'], ['open-24h', 'Open 24 hours'],
  ['insurance', 'Insurance accepted'], ['compounding', 'Compounding'],
].map(([id, label]) => ({ id, label }));

// What PATCH /pharmacies/{id} may change, with the kind of value each takes.
const TEXT_KEYS = ['name', 'contact_number', 'whatsapp_number', 'email', 'website', 'address', 'city', 'region', 'description'];
const FLAG_KEYS = ['cash_payment_enabled', 'cash_on_delivery_enabled', 'accepts_ostrel', 'wholesale_credit_enabled',
  'notify_new_orders', 'notify_low_stock', 'notify_prescriptions', 'notify_payments', 'notify_ostrel',
  'show_phone_publicly', 'show_email_publicly'];
const NUMBER_KEYS = ['estimated_delivery_minutes', 'free_delivery_threshold', 'latitude', 'longitude'];

const uuid = () => crypto.randomUUID();
const isObj = (v) => !!v && typeof v === 'object' && !Array.isArray(v);
const blank = (v) => v === null || v === undefined || v === '';
const two = (n) => String(n).padStart(2, '0');
const localDay = (d) => `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;

function demoUrl(name) {
  const pic = demoPicture(name);
  return `data:${pic.type};base64,${pic.body.toString('base64')}`;
}

function settingsState(ctx) {
  const st = ctx.state;
  if (!st.settings) st.settings = { zones: [], visits: {}, seeded: {} };
  return st.settings;
}

function demoWanted(ctx, pid) {
  return pid === DEMO_PHARMACY && (DEMO_RUN || ctx.state.settings_demo === true);
}

function seedDemo(ctx, p) {
  const s = settingsState(ctx);
  Object.assign(p, {
    business_mode: 'retail_wholesale', is_online: true,
    cover_image_url: demoUrl('shop-uhuru-front.svg'), profile_image_url: demoUrl('logo-uhuru.svg'),
    gallery_images: ['counter', 'shelves', 'fridge'].map((k, i) => ({ id: uuid(), image_url: demoUrl(`shop-uhuru-${k}.svg`), sort_order: i })),
    services: [{ id: 'delivery' }, { id: 'consultation' }, { id: 'bp-check' }],
    rating_average: 4.6, rating_count: 23,
    whatsapp_number: '+255 700 000 001', website: 'https://uhuru-pharmacy.example',
    description: 'A family pharmacy on Uhuru Street since 2009: prescriptions, everyday medicines and friendly advice.',
    registration_number: 'PEL-2024-00117', license_number: 'PC/DSM/0457', tin_number: null,
    cash_payment_enabled: true, cash_on_delivery_enabled: true, accepts_ostrel: false, wholesale_credit_enabled: true,
    working_hours: DAYS.map((day) => ({
      day,
      hours: day === 'Saturday' ? '9:00 AM - 1:00 PM' : day === 'Sunday' ? '' : '8:00 - 20:00',
      is_closed: day === 'Sunday',
    })),
    estimated_delivery_minutes: 45, free_delivery_threshold: 50000,
    notify_new_orders: true, notify_low_stock: true, notify_prescriptions: true, notify_payments: false, notify_ostrel: false,
    show_phone_publicly: true, show_email_publicly: false,
    latitude: -6.8162, longitude: 39.2803,
  });
  s.zones.push({ id: uuid(), pharmacy_id: p.id, max_distance_km: 3, fee: 2000 },
    { id: uuid(), pharmacy_id: p.id, max_distance_km: 8, fee: 5000 });
  const w = wholesaleState(ctx);
  if (!w.channels.some((c) => c.pharmacy_id === p.id)) {
    w.channels.push({ id: uuid(), pharmacy_id: p.id, channel: 'mpesa', paybill_number: '555123', account_name: 'UHURU PHARMACY', is_enabled: true },
      { id: uuid(), pharmacy_id: p.id, channel: 'tigopesa', paybill_number: '777456', account_name: 'UHURU PHARMACY', is_enabled: true });
  }
  const today = new Date();
  const series = s.visits[p.id] = {};
  for (let i = 0; i < 400; i++) {
    const d = new Date(today.getFullYear(), today.getMonth(), today.getDate() - i);
    series[localDay(d)] = 8 + ((i * 7919) % 23) + (d.getDay() === 6 ? 14 : 0) + Math.max(0, 12 - Math.floor(i / 7));
  }
}

// The pharmacy record as the service keeps it, its demo profile given once.
function pharmacyOf(ctx, pid) {
  const p = (ctx.state.pharmacies || []).find((x) => x.id === pid);
  if (!p) return null;
  const s = settingsState(ctx);
  if (!s.seeded[pid]) {
    s.seeded[pid] = true;
    if (demoWanted(ctx, pid)) seedDemo(ctx, p);
  }
  return p;
}

module.exports = function settingsRoutes(api) {
  function owned(ctx) {
    const pid = ctx.params.pid;
    if (!ctx.membership(pid)) throw api.fail(403, 'You are not a member of this pharmacy');
    const p = pharmacyOf(ctx, pid);
    if (!p) throw api.fail(404, 'Pharmacy not found');
    if (ctx.method !== 'GET' && !ctx.isOwnerOf(pid)) throw api.fail(403, 'Only the pharmacy owner can change these settings');
    return p;
  }
  const body = (ctx) => (isObj(ctx.body) ? ctx.body : {});
  const invalid = (field, msg) => api.fail(422, [{ loc: ['body', field], msg, type: 'value_error' }]);

  function upload(ctx) {
    const file = ctx.body && ctx.body.files && ctx.body.files.file;
    if (!file || !file.data || !file.size) throw invalid('file', 'A file is required');
    return file;
  }
  function image(ctx) {
    const file = upload(ctx);
    if (!/^image\//.test(file.type)) throw invalid('file', 'Please upload an image');
    return file;
  }

  api.patch('/pharmacies/:pid', (ctx) => {
    const p = owned(ctx);
    const b = body(ctx);
    const next = {};
    for (const [k, v] of Object.entries(b)) {
      if (TEXT_KEYS.includes(k)) {
        if (v !== null && typeof v !== 'string') throw invalid(k, `${k} must be text`);
        next[k] = v === null ? null : v.trim() || null;
      } else if (FLAG_KEYS.includes(k)) {
        if (typeof v !== 'boolean') throw invalid(k, `${k} must be true or false`);
        next[k] = v;
      } else if (NUMBER_KEYS.includes(k)) {
        if (v !== null && !(typeof v === 'number' && Number.isFinite(v))) throw invalid(k, `${k} must be a number`);
        next[k] = v;
      } else if (k === 'document_paper_size') {
        if (v !== null && v !== 'A4' && v !== 'A5') throw invalid(k, 'Paper size must be A4 or A5');
        next[k] = v;
      } else throw invalid(k, `${k} cannot be changed here`);
    }
    if ('name' in next && blank(next.name)) throw invalid('name', 'The pharmacy needs a name');
    if (next.latitude !== undefined && next.latitude !== null && Math.abs(next.latitude) > 90) throw invalid('latitude', 'Latitude must lie between -90 and 90');
    if (next.longitude !== undefined && next.longitude !== null && Math.abs(next.longitude) > 180) throw invalid('longitude', 'Longitude must lie between -180 and 180');
    if (next.estimated_delivery_minutes < 0 || next.free_delivery_threshold < 0) throw invalid('estimated_delivery_minutes', 'Delivery figures cannot be negative');
    Object.assign(p, next);
    return p;
  });

  api.patch('/pharmacies/:pid/online-status', (ctx) => {
    const p = owned(ctx);
    if (typeof body(ctx).is_online !== 'boolean') throw invalid('is_online', 'is_online must be true or false');
    p.is_online = body(ctx).is_online;
    return p;
  });

  api.patch('/pharmacies/:pid/working-hours', (ctx) => {
    const p = owned(ctx);
    const days = body(ctx).days;
    if (!Array.isArray(days) || days.length !== 7) throw invalid('days', 'Send all seven days');
    const seen = new Set();
    const out = days.map((d, i) => {
      if (!isObj(d) || !DAYS.includes(d.day) || seen.has(d.day)) throw invalid('days', `Day ${i + 1} is not a day of the week`);
      seen.add(d.day);
      if (typeof d.hours !== 'string' || typeof d.is_closed !== 'boolean') throw invalid('days', `${d.day} needs hours text and is_closed`);
      return { day: d.day, hours: d.hours, is_closed: d.is_closed };
    });
    p.working_hours = out;
    return p;
  });

  api.post('/pharmacies/:pid/photos', (ctx) => {
    const p = owned(ctx);
    const slot = ctx.query.slot;
    if (slot !== 'cover' && slot !== 'profile') throw api.fail(422, 'slot must be cover or profile');
    p[slot + '_image_url'] = photoUrl(image(ctx));
    return p;
  });

  api.post('/pharmacies/:pid/document-logo', (ctx) => {
    const p = owned(ctx);
    const file = upload(ctx);
    const png = file.type === 'image/png' && file.data.subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]));
    if (!png) throw invalid('file', 'The document logo must be a PNG file');
    p.document_logo_url = photoUrl(file);
    return p;
  });

  api.delete('/pharmacies/:pid/document-logo', (ctx) => {
    const p = owned(ctx);
    p.document_logo_url = null;
    return p;
  });

  api.post('/pharmacies/:pid/gallery', (ctx) => {
    const p = owned(ctx);
    const file = image(ctx);
    if (!Array.isArray(p.gallery_images)) p.gallery_images = [];
    if (p.gallery_images.length >= MAX_GALLERY) throw api.fail(409, `A gallery holds at most ${MAX_GALLERY} photos`);
    const order = p.gallery_images.reduce((m, g) => Math.max(m, Number(g.sort_order) || 0), -1) + 1;
    p.gallery_images.push({ id: uuid(), image_url: photoUrl(file), sort_order: order });
    return p;
  });

  api.delete('/pharmacies/:pid/gallery/:iid', (ctx) => {
    const p = owned(ctx);
    const list = Array.isArray(p.gallery_images) ? p.gallery_images : [];
    const at = list.findIndex((g) => g.id === ctx.params.iid);
    if (at < 0) throw api.fail(404, 'Photo not found');
    list.splice(at, 1);
    return undefined;
  });

  api.get('/pharmacy-services', () => CATALOGUE);

  api.put('/pharmacies/:pid/services', (ctx) => {
    const p = owned(ctx);
    const ids = body(ctx).service_ids;
    if (!Array.isArray(ids)) throw invalid('service_ids', 'service_ids must be a list');
    const unknown = ids.filter((id) => !CATALOGUE.some((c) => c.id === id));
    if (unknown.length) throw invalid('service_ids', `Unknown service: ${unknown.join(', ')}`);
    p.services = [...new Set(ids)].map((id) => ({ ...CATALOGUE.find((c) => c.id === id) }));
    return { service_ids: p.services.map((s) => s.id) };
  });

  api.put('/pharmacies/:pid/payment-channels', (ctx) => {
    const p = owned(ctx);
    const b = body(ctx);
    if (!CHANNELS.includes(b.channel)) throw invalid('channel', 'Unknown payment channel');
    const paybill = typeof b.paybill_number === 'string' ? b.paybill_number.trim() : '';
    const account = typeof b.account_name === 'string' ? b.account_name.trim() : '';
    if (b.is_enabled === true && !paybill) throw invalid('paybill_number', 'A channel needs a paybill number before it goes live');
    if (typeof b.is_enabled !== 'boolean') throw invalid('is_enabled', 'is_enabled must be true or false');
    const w = wholesaleState(ctx);
    let c = w.channels.find((x) => x.pharmacy_id === p.id && x.channel === b.channel);
    if (!c) { c = { id: uuid(), pharmacy_id: p.id, channel: b.channel }; w.channels.push(c); }
    Object.assign(c, { paybill_number: paybill || null, account_name: account || null, is_enabled: b.is_enabled });
    const { pharmacy_id, ...shown } = c;
    return shown;
  });

  const zonesOf = (ctx, p) => settingsState(ctx).zones.filter((z) => z.pharmacy_id === p.id).map(({ pharmacy_id, ...z }) => z);

  api.get('/pharmacies/:pid/delivery-zones', (ctx) => zonesOf(ctx, owned(ctx)));

  api.post('/pharmacies/:pid/delivery-zones', (ctx) => {
    const p = owned(ctx);
    const { max_distance_km: km, fee } = body(ctx);
    if (typeof km !== 'number' || !(km > 0)) throw invalid('max_distance_km', 'The distance must be greater than 0');
    if (typeof fee !== 'number' || !(fee >= 0)) throw invalid('fee', 'The fee cannot be negative');
    const zones = settingsState(ctx).zones;
    if (zones.some((z) => z.pharmacy_id === p.id && z.max_distance_km === km)) throw api.fail(409, `A zone up to ${km} km exists already`);
    const z = { id: uuid(), pharmacy_id: p.id, max_distance_km: km, fee };
    zones.push(z);
    const { pharmacy_id, ...shown } = z;
    return shown;
  });

  api.delete('/pharmacies/:pid/delivery-zones/:zid', (ctx) => {
    const p = owned(ctx);
    const zones = settingsState(ctx).zones;
    const at = zones.findIndex((z) => z.pharmacy_id === p.id && z.id === ctx.params.zid);
    if (at < 0) throw api.fail(404, 'Zone not found');
    zones.splice(at, 1);
    return undefined;
  });

  // One point per local day, oldest first, ending today.
  api.get('/pharmacies/:pid/analytics/timeseries', (ctx) => {
    const p = owned(ctx);
    const days = Number(ctx.query.days);
    if (!Number.isInteger(days) || days < 1 || days > 366) throw api.fail(422, 'days must be a whole number from 1 to 366');
    const series = settingsState(ctx).visits[p.id] || {};
    const today = new Date();
    const out = [];
    for (let i = days - 1; i >= 0; i--) {
      const bucket = localDay(new Date(today.getFullYear(), today.getMonth(), today.getDate() - i));
      out.push({ bucket, visits: series[bucket] || 0 });
    }
    return out;
  });
};

// The record with its demo profile, for the pharmacy read in core.js.
module.exports.pharmacyOf = pharmacyOf;
