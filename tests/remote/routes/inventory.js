'use strict';
// The inventory: the summary per medicine and the batches, the catalogue
// record of a medicine with its photos and fields (some locked or frozen by
// the platform's reviewers), the pharmacy's packs and prices, stock
// adjustments and new batches, history, labels, verification requests,
// favourite names, suppliers, the taxonomy and the manufacturers, and the
// requests for items the catalogue lacks. Over the stock of ../stock-state.js.
// Writes need the owner or the inventory_edit permission, as the service asks.
const crypto = require('node:crypto');
const { stock, num, medicineView } = require('../stock-state');

const MAX_PHOTOS = 5;
const CATALOGUE_FIELDS = ['strength', 'dosage_form', 'volume', 'category', 'subcategory', 'description', 'company_id'];
const BATCH_FIELDS = ['buying_price', 'discount_percent', 'min_threshold', 'batch_number', 'expiry_date', 'storage_location', 'supplier_name'];
const PACK_FIELDS = ['pack_name', 'pack_size', 'retail_price', 'wholesale_price', 'available_retail', 'available_wholesale',
  'wholesale_min_qty', 'discount_percent', 'available_online', 'online_pack_name', 'online_pack_size', 'online_price',
  'online_min_qty', 'online_discount_percent'];

const TAXONOMY = {
  categories: [
    { value: 'medicine', label: 'Medicine' }, { value: 'vitamins_supplements', label: 'Vitamins & Supplements' },
    { value: 'herbal_natural', label: 'Herbal & Natural' }, { value: 'medical_device', label: 'Medical Device' },
    { value: 'diagnostic_test_kit', label: 'Diagnostic Test Kit' }, { value: 'personal_care', label: 'Personal Care' },
  ],
  dosage_forms: ['tablet', 'capsule', 'syrup', 'suspension', 'injection', 'inhaler', 'cream', 'powder', 'drops', 'device', 'test kit']
    .map((v) => ({ value: v, label: v.charAt(0).toUpperCase() + v.slice(1) })),
  subcategories_by_category: {
    medicine: [{ value: 'pain_fever', label: 'Pain & Fever' }, { value: 'antibiotics', label: 'Antibiotics' },
      { value: 'antimalarials', label: 'Antimalarials' }, { value: 'respiratory', label: 'Respiratory' }],
    vitamins_supplements: [{ value: 'multivitamins', label: 'Multivitamins' }, { value: 'minerals', label: 'Minerals' }],
    personal_care: [{ value: 'skin_care', label: 'Skin Care' }],
  },
};

function now() { return new Date().toISOString(); }
function given(v) { return v !== undefined && v !== null && v !== ''; }
function bodyOf(ctx) { return ctx.body && typeof ctx.body === 'object' ? ctx.body : {}; }
function pick(src, keys) {
  const out = {};
  for (const k of keys) if (Object.prototype.hasOwnProperty.call(src, k)) out[k] = src[k];
  return out;
}

// An uploaded photo is answered as a data address of its own bytes: the
// double has no file host, and the pages can draw and crop it as it is.
function photoUrl(file) {
  if (!file || !file.data) return null;
  const type = /^image\//.test(file.type) ? file.type : 'image/jpeg';
  return `data:${type};base64,${file.data.toString('base64')}`;
}

module.exports = function inventoryRoutes(api) {
  function member(ctx) {
    const pid = ctx.params.pid;
    if (!pid || !ctx.membership(pid)) throw api.fail(403, 'You are not a member of this pharmacy');
    return pid;
  }
  function editor(ctx, pid) {
    const m = ctx.membership(pid, ctx.actorId);
    if (!m || !(m.is_owner || (m.permissions || []).includes('inventory_edit'))) {
      throw api.fail(403, 'You do not have permission to edit inventory');
    }
  }
  // A catalogue write comes from a member allowed to edit stock in some pharmacy that holds the medicine.
  function catalogueEditor(ctx, med) {
    const m = ctx.membership(med.pharmacy_id, ctx.actorId);
    if (!m || !(m.is_owner || (m.permissions || []).includes('inventory_edit'))) {
      throw api.fail(403, 'You do not have permission to edit this medicine');
    }
  }
  const medsOf = (p, pid) => p.medicines.filter((m) => m.pharmacy_id === pid);
  const activeBatches = (p, mid) => p.batches.filter((b) => b.medicine_id === mid && b.is_active !== false);
  function medicineOf(ctx, mid) {
    const m = stock(ctx).medicines.find((x) => x.id === mid);
    if (!m) throw api.fail(404, 'Medicine not found');
    return m;
  }
  function ownMedicine(ctx, pid, mid) {
    const m = medicineOf(ctx, mid);
    if (m.pharmacy_id !== pid) throw api.fail(404, 'Medicine not found');
    return m;
  }
  function batchOf(ctx, pid, bid) {
    const p = stock(ctx);
    const b = p.batches.find((x) => x.id === bid);
    const m = b && p.medicines.find((x) => x.id === b.medicine_id && x.pharmacy_id === pid);
    if (!b || !m) throw api.fail(404, 'Inventory item not found');
    return { batch: b, med: m };
  }
  function batchView(p, b, med) {
    return {
      id: b.id, medicine_id: b.medicine_id, quantity: num(b.quantity), buying_price: b.buying_price === undefined ? null : b.buying_price,
      discount_percent: b.discount_percent === undefined ? null : b.discount_percent, batch_number: b.batch_number || null,
      supplier_name: b.supplier_name || null, storage_location: b.storage_location || null, expiry_date: b.expiry_date || null,
      min_threshold: b.min_threshold === undefined ? 10 : b.min_threshold, is_active: b.is_active !== false,
      is_visible_online: b.is_visible_online !== false, date_added: b.date_added || null, medicine: medicineView(med),
    };
  }
  const packagesOf = (m) => (m.packages || []).filter((k) => k.is_active !== false);
  function log(p, b, delta, reason) {
    p.inventory_logs.push({ id: 'log-' + crypto.randomUUID(), inventory_id: b.id, created_at: now(), delta, reason: reason || null,
      resulting_quantity: num(b.quantity) });
  }
  function priceChange(p, m, pack, before) {
    if (num(before) === num(pack.retail_price) || !given(pack.retail_price)) return;
    p.price_history.push({ id: 'ph-' + crypto.randomUUID(), medicine_id: m.id, changed_at: now(), price_retail: num(pack.retail_price) });
  }
  function savePack(p, m, pack, fields) {
    const before = pack.retail_price;
    Object.assign(pack, pick(fields, PACK_FIELDS));
    if (given(pack.pack_size)) pack.pack_size = Math.max(1, Math.trunc(num(pack.pack_size)));
    priceChange(p, m, pack, before);
    return pack;
  }
  function newPack(p, m, fields) {
    const pack = { id: 'pk-' + crypto.randomUUID(), pack_size: 1, is_active: true, available_retail: false, available_wholesale: false };
    savePack(p, m, pack, fields);
    (m.packages || (m.packages = [])).push(pack);
    return pack;
  }

  api.get('/storefront/platform-assets', () => ({ tmda_icon_url: null }), { public: true });

  api.get('/pharmacies/:pid/inventory/summary', (ctx) => {
    const pid = member(ctx);
    const p = stock(ctx);
    return medsOf(p, pid).map((m) => {
      const bs = activeBatches(p, m.id);
      const dates = bs.map((b) => b.expiry_date).filter(Boolean).sort();
      return {
        medicine_id: m.id,
        medicine: medicineView(m),
        packages: packagesOf(m),
        total_quantity: bs.reduce((s, b) => s + num(b.quantity), 0),
        batch_count: bs.length,
        earliest_expiry_date: dates[0] || null,
        min_threshold: bs.length ? num(bs[0].min_threshold === undefined ? 10 : bs[0].min_threshold) : 0,
      };
    });
  });

  // Every batch with its medicine (what the desktop's counter mirror is built from), or one medicine's.
  api.get('/pharmacies/:pid/inventory', (ctx) => {
    const pid = member(ctx);
    const p = stock(ctx);
    const meds = new Map(medsOf(p, pid).map((m) => [m.id, m]));
    const only = ctx.query.medicine_id;
    return p.batches.filter((b) => meds.has(b.medicine_id) && (!only || b.medicine_id === only))
      .map((b) => batchView(p, b, meds.get(b.medicine_id)));
  });

  // A received batch, optionally setting up the medicine's retail and wholesale packs.
  api.post('/pharmacies/:pid/inventory', (ctx) => {
    const pid = member(ctx);
    editor(ctx, pid);
    const p = stock(ctx);
    const b = bodyOf(ctx);
    const m = ownMedicine(ctx, pid, b.medicine_id);
    const qty = Number(b.quantity);
    if (!Number.isInteger(qty) || qty < 1) throw api.fail(422, 'Quantity must be a whole number of at least 1');
    if (typeof b.batch_number !== 'string' || !b.batch_number.trim()) throw api.fail(422, [{ msg: 'batch_number is required' }]);
    if (b.expiry_date !== undefined && b.expiry_date !== null && !/^\d{4}-\d{2}-\d{2}$/.test(String(b.expiry_date))) {
      throw api.fail(422, 'expiry_date must be YYYY-MM-DD');
    }
    const batch = {
      id: 'inv-' + crypto.randomUUID(), medicine_id: m.id, quantity: qty, buying_price: num(b.buying_price),
      discount_percent: given(b.discount_percent) ? num(b.discount_percent) : null, batch_number: b.batch_number.trim(),
      expiry_date: b.expiry_date || null, storage_location: b.storage_location || null, supplier_name: b.supplier_name || null,
      min_threshold: 10, is_active: true, is_visible_online: true, date_added: now(),
      purchases: [{ received_date: now(), quantity: qty, grn_number: null, unit_cost: num(b.buying_price) }],
    };
    p.batches.push(batch);
    for (const pk of Array.isArray(b.packages) ? b.packages : []) {
      if (!pk || typeof pk !== 'object') continue;
      const packs = packagesOf(m);
      const same = pk.available_retail ? packs.find((k) => k.available_retail) : packs.find((k) => k.available_wholesale);
      if (same) savePack(p, m, same, pk); else newPack(p, m, pk);
    }
    return batchView(p, batch, m);
  });

  api.get('/medicines/taxonomy', () => TAXONOMY);
  api.get('/companies', (ctx) => stock(ctx).companies);
  // The pharmacy's suppliers are read in routes/customers.js.

  api.get('/medicines/:mid', (ctx) => medicineView(medicineOf(ctx, ctx.params.mid)));

  api.get('/pharmacies/:pid/medicines/:mid/packages', (ctx) => packagesOf(ownMedicine(ctx, member(ctx), ctx.params.mid)));
  api.post('/pharmacies/:pid/medicines/:mid/packages', (ctx) => {
    const pid = member(ctx);
    editor(ctx, pid);
    const m = ownMedicine(ctx, pid, ctx.params.mid);
    return newPack(stock(ctx), m, bodyOf(ctx));
  });
  api.patch('/pharmacies/:pid/packages/:pk', (ctx) => {
    const pid = member(ctx);
    editor(ctx, pid);
    const p = stock(ctx);
    const m = medsOf(p, pid).find((x) => (x.packages || []).some((k) => k.id === ctx.params.pk));
    if (!m) throw api.fail(404, 'Package not found');
    return savePack(p, m, m.packages.find((k) => k.id === ctx.params.pk), bodyOf(ctx));
  });

  api.get('/pharmacies/:pid/medicines/:mid/nickname', (ctx) => {
    const pid = member(ctx);
    ownMedicine(ctx, pid, ctx.params.mid);
    return { nickname: stock(ctx).nicknames[pid + '|' + ctx.params.mid] || null };
  });
  api.put('/pharmacies/:pid/medicines/:mid/nickname', (ctx) => {
    const pid = member(ctx);
    editor(ctx, pid);
    ownMedicine(ctx, pid, ctx.params.mid);
    const n = bodyOf(ctx).nickname;
    const nickname = typeof n === 'string' && n.trim() ? n.trim() : null;
    stock(ctx).nicknames[pid + '|' + ctx.params.mid] = nickname;
    return { nickname };
  });

  api.patch('/pharmacies/:pid/inventory/:bid/visibility', (ctx) => {
    const pid = member(ctx);
    editor(ctx, pid);
    const { batch } = batchOf(ctx, pid, ctx.params.bid);
    const v = bodyOf(ctx).is_visible_online;
    if (typeof v !== 'boolean') throw api.fail(422, 'is_visible_online must be true or false');
    batch.is_visible_online = v;
    return { id: batch.id, is_visible_online: v };
  });
  api.patch('/pharmacies/:pid/inventory/:bid', (ctx) => {
    const pid = member(ctx);
    editor(ctx, pid);
    const p = stock(ctx);
    const { batch, med } = batchOf(ctx, pid, ctx.params.bid);
    const b = bodyOf(ctx);
    if (given(b.expiry_date) && !/^\d{4}-\d{2}-\d{2}$/.test(String(b.expiry_date))) throw api.fail(422, 'expiry_date must be YYYY-MM-DD');
    Object.assign(batch, pick(b, BATCH_FIELDS));
    return batchView(p, batch, med);
  });
  api.post('/pharmacies/:pid/inventory/:bid/adjust-stock', (ctx) => {
    const pid = member(ctx);
    editor(ctx, pid);
    const p = stock(ctx);
    const { batch, med } = batchOf(ctx, pid, ctx.params.bid);
    const delta = Number(bodyOf(ctx).delta);
    if (!Number.isInteger(delta) || delta === 0) throw api.fail(422, 'delta must be a whole number other than 0');
    if (num(batch.quantity) + delta < 0) throw api.fail(409, `Only ${num(batch.quantity)} in stock: the adjustment would go below zero`);
    batch.quantity = num(batch.quantity) + delta;
    log(p, batch, delta, bodyOf(ctx).reason);
    return batchView(p, batch, med);
  });

  api.get('/pharmacies/:pid/inventory/:bid/history', (ctx) => {
    const pid = member(ctx);
    const p = stock(ctx);
    const { batch, med } = batchOf(ctx, pid, ctx.params.bid);
    const sales = [];
    for (const s of p.sales) {
      for (const l of s.items || []) {
        if (l.inventory_id === batch.id) sales.push({ created_at: s.sold_at, quantity: l.quantity, unit_price: l.unit_price, order_status: 'completed' });
      }
    }
    return {
      purchase_history: batch.purchases || [],
      sales_history: sales,
      inventory_logs: p.inventory_logs.filter((l) => l.inventory_id === batch.id),
      total_sold: sales.reduce((s, l) => s + num(l.quantity), 0),
      price_history: p.price_history.filter((h) => h.medicine_id === med.id),
      related_medicines: medsOf(p, pid).filter((m) => m.id !== med.id && m.category === med.category)
        .map((m) => ({ id: m.id, brand_name: m.brand_name, generic_name: m.generic_name })),
    };
  });

  function requests(ctx, key) {
    const pid = member(ctx);
    const { batch } = batchOf(ctx, pid, ctx.params.bid);
    return { pid, batch, list: stock(ctx)[key] };
  }
  api.get('/pharmacies/:pid/inventory/:bid/label-requests', (ctx) => {
    const { batch, list } = requests(ctx, 'label_requests');
    return list.filter((r) => r.inventory_id === batch.id);
  });
  api.post('/pharmacies/:pid/inventory/:bid/label-requests', (ctx) => {
    const { pid, batch, list } = requests(ctx, 'label_requests');
    editor(ctx, pid);
    const t = bodyOf(ctx).label_text;
    if (typeof t !== 'string' || !t.trim()) throw api.fail(422, 'label_text is required');
    const r = { id: 'lr-' + crypto.randomUUID(), inventory_id: batch.id, label_text: t.trim(), status: 'pending', created_at: now() };
    list.push(r);
    return r;
  });
  api.get('/pharmacies/:pid/inventory/:bid/verification-requests', (ctx) => {
    const { batch, list } = requests(ctx, 'verification_requests');
    return list.filter((r) => r.inventory_id === batch.id).slice().sort((a, b) => String(b.created_at).localeCompare(String(a.created_at)));
  });
  api.post('/pharmacies/:pid/inventory/:bid/verification-requests', (ctx) => {
    const { pid, batch, list } = requests(ctx, 'verification_requests');
    editor(ctx, pid);
    const n = bodyOf(ctx).note;
    const r = { id: 'vr-' + crypto.randomUUID(), inventory_id: batch.id, note: typeof n === 'string' && n.trim() ? n.trim() : null,
      status: 'pending', response: null, created_at: now() };
    list.push(r);
    return r;
  });

  // ---- the shared catalogue: photos and fields -------------------------------------------
  function imageOf(med, id) {
    const img = (med.images || []).find((i) => i.id === id);
    if (!img) throw api.fail(404, 'Photo not found');
    if (img.is_locked || img.state === 'locked') throw api.fail(409, 'Locked by Pellor: this photo was marked final');
    return img;
  }
  api.post('/medicines/:mid/images', (ctx) => {
    const med = medicineOf(ctx, ctx.params.mid);
    catalogueEditor(ctx, med);
    const file = ctx.body && ctx.body.files && ctx.body.files.file;
    if (!file) throw api.fail(422, [{ msg: 'file is required' }]);
    const images = med.images || (med.images = []);
    if (images.length >= MAX_PHOTOS) throw api.fail(409, `A medicine has at most ${MAX_PHOTOS} photos`);
    const order = images.reduce((s, i) => Math.max(s, num(i.sort_order)), -1) + 1;
    images.push({ id: 'img-' + crypto.randomUUID(), image_url: photoUrl(file), sort_order: order, is_primary: images.length === 0, is_locked: false });
    return medicineView(med);
  });
  api.post('/medicines/:mid/images/:img/edit', (ctx) => {
    const med = medicineOf(ctx, ctx.params.mid);
    catalogueEditor(ctx, med);
    const img = imageOf(med, ctx.params.img);
    const file = ctx.body && ctx.body.files && ctx.body.files.file;
    const action = ctx.body && ctx.body.fields && ctx.body.fields.action;
    if (!file) throw api.fail(422, [{ msg: 'file is required' }]);
    if (action !== 'crop' && action !== 'replace') throw api.fail(422, 'action must be crop or replace');
    img.image_url = photoUrl(file);
    img.last_action = action;
    return medicineView(med);
  });
  api.delete('/medicines/:mid/images/:img', (ctx) => {
    const med = medicineOf(ctx, ctx.params.mid);
    catalogueEditor(ctx, med);
    const img = imageOf(med, ctx.params.img);
    med.images = med.images.filter((i) => i !== img);
    return undefined;
  });
  api.patch('/medicines/:mid/fields', (ctx) => {
    const med = medicineOf(ctx, ctx.params.mid);
    catalogueEditor(ctx, med);
    const changes = pick(bodyOf(ctx), CATALOGUE_FIELDS);
    const frozen = Object.keys(changes).filter((k) => (med.locked_fields || []).includes(k));
    if (frozen.length) throw api.fail(409, 'Locked by Pellor: ' + frozen.join(', '));
    if ('category' in changes && !TAXONOMY.categories.some((c) => c.value === changes.category)) throw api.fail(422, 'Unknown category');
    if ('company_id' in changes) {
      const co = stock(ctx).companies.find((c) => c.id === changes.company_id);
      if (changes.company_id !== null && !co) throw api.fail(422, 'Unknown manufacturer');
      med.company = co ? { id: co.id, name: co.name, logo_url: co.logo_url || null } : null;
      delete changes.company_id;
    }
    Object.assign(med, changes);
    return medicineView(med);
  });

  // ---- items the catalogue lacks --------------------------------------------------------
  api.get('/pharmacies/:pid/medicine-requests', (ctx) => {
    const pid = member(ctx);
    return stock(ctx).medicine_requests.filter((r) => r.pharmacy_id === pid)
      .slice().sort((a, b) => String(b.created_at).localeCompare(String(a.created_at)))
      .map(({ pharmacy_id, ...r }) => r);
  });
  api.post('/pharmacies/:pid/medicine-requests', (ctx) => {
    const pid = member(ctx);
    editor(ctx, pid);
    const p = stock(ctx);
    const b = bodyOf(ctx);
    const text = (k) => (typeof b[k] === 'string' && b[k].trim() ? b[k].trim() : null);
    if (!text('product_name') || !text('category')) throw api.fail(422, 'The generic name and the category are required');
    if (!TAXONOMY.categories.some((c) => c.value === b.category)) throw api.fail(422, 'Unknown category');
    const qty = Number(b.initial_quantity);
    if (!Number.isInteger(qty) || qty < 1) throw api.fail(422, 'initial_quantity must be a whole number of at least 1');
    if (!(num(b.unit_cost) > 0)) throw api.fail(422, 'unit_cost must be above 0');
    if (!(num(b.initial_retail_price) > 0)) throw api.fail(422, 'initial_retail_price must be above 0');
    const co = given(b.company_id) ? p.companies.find((c) => c.id === b.company_id) : null;
    if (given(b.company_id) && !co) throw api.fail(422, 'Unknown manufacturer');
    const med = {
      id: 'med-' + crypto.randomUUID(), pharmacy_id: pid, brand_name: text('brand_name'), generic_name: text('product_name'),
      strength: text('strength'), volume: text('volume'), dosage_form: null, category: b.category, subcategory: text('subcategory'),
      description: null, is_prescription: b.is_prescription === true, is_controlled: false, is_tmda_verified: false,
      company: co ? { id: co.id, name: co.name, logo_url: co.logo_url || null } : (text('manufacturer') ? { id: null, name: text('manufacturer'), logo_url: null } : null),
      images: [], locked_fields: [], rating_average: null, rating_count: 0, packages: [],
    };
    p.medicines.push(med);
    newPack(p, med, {
      pack_name: text('selling_pack_size') || 'Unit', pack_size: num(b.pack_size) || 1, retail_price: num(b.initial_retail_price),
      available_retail: true, discount_percent: given(b.discount_percent) ? num(b.discount_percent) : null, available_online: true,
      online_pack_name: text('online_pack_name'), online_pack_size: given(b.online_pack_size) ? num(b.online_pack_size) : null,
      online_price: given(b.online_price) ? num(b.online_price) : null, online_min_qty: given(b.online_min_qty) ? num(b.online_min_qty) : null,
      online_discount_percent: given(b.online_discount_percent) ? num(b.online_discount_percent) : null,
    });
    if (num(b.initial_wholesale_price) > 0) {
      newPack(p, med, { pack_name: text('ws_pack_name') || 'Wholesale unit', pack_size: num(b.ws_pack_size) || 1,
        wholesale_price: num(b.initial_wholesale_price), available_wholesale: true, wholesale_min_qty: given(b.wholesale_min_qty) ? num(b.wholesale_min_qty) : null,
        discount_percent: given(b.ws_discount_percent) ? num(b.ws_discount_percent) : null });
    }
    p.batches.push({ id: 'inv-' + crypto.randomUUID(), medicine_id: med.id, quantity: qty, buying_price: num(b.unit_cost),
      batch_number: text('initial_batch_number'), expiry_date: text('initial_expiry_date'), storage_location: text('storage_location') || 'In-store',
      min_threshold: 10, is_active: true, is_visible_online: true, date_added: now(),
      purchases: [{ received_date: now(), quantity: qty, grn_number: null, unit_cost: num(b.unit_cost) }] });
    const r = {
      id: 'mr-' + crypto.randomUUID(), pharmacy_id: pid, product_name: text('product_name'), brand_name: text('brand_name'),
      strength: text('strength'), volume: text('volume'), category: b.category, selling_pack_size: text('selling_pack_size'),
      image_urls: [], status: 'pending', rejection_reason: null, medicine_id: med.id, created_at: now(),
      idempotency_key: ctx.headers['idempotency-key'] || null,
    };
    p.medicine_requests.push(r);
    const { pharmacy_id, ...out } = r;
    return out;
  });
  api.post('/pharmacies/:pid/medicine-requests/:rid/image', (ctx) => {
    const pid = member(ctx);
    editor(ctx, pid);
    const p = stock(ctx);
    const r = p.medicine_requests.find((x) => x.id === ctx.params.rid && x.pharmacy_id === pid);
    if (!r) throw api.fail(404, 'Item request not found');
    const file = ctx.body && ctx.body.files && ctx.body.files.file;
    if (!file) throw api.fail(422, [{ msg: 'file is required' }]);
    if (r.image_urls.length >= MAX_PHOTOS) throw api.fail(409, `An item has at most ${MAX_PHOTOS} photos`);
    const url = photoUrl(file);
    r.image_urls.push(url);
    const med = p.medicines.find((m) => m.id === r.medicine_id);
    if (med) med.images.push({ id: 'img-' + crypto.randomUUID(), image_url: url, sort_order: med.images.length, is_primary: !med.images.length, is_locked: false });
    return undefined;
  });
};

// Uploads elsewhere answer their pictures the same way.
module.exports.photoUrl = photoUrl;
