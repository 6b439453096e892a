'use strict';
// Prescriptions customers send from their app: request lines
// (state.rx_requests, one per medicine asked for, lines sent together
// sharing a submission_id), their review against the papers on file
// (state.prescriptions) and the support ticket raised about one line. The
// service keeps every approved paper and refuses to dispense more than a
// matching paper (same patient, doctor, clinic and issue date) still allows,
// whatever the paper's own expiration. The demo run (server.js --demo) and a
// fixture with `rx_demo: true` seed, for Uhuru Pharmacy, pending lines of
// three customers with photos, one approved paper and one rejected line.
const crypto = require('node:crypto');
const { stock } = require('../stock-state');

const MIN = 60000;
const DEMO_RUN = !!(require.main && /server\.js$/.test(require.main.filename || '') && process.argv.includes('--demo'));
const DEMO_PHARMACY = 'ph-uhuru';

const bodyOf = (ctx) => (ctx.body && typeof ctx.body === 'object' && !Array.isArray(ctx.body) ? ctx.body : {});
const text = (v) => (typeof v === 'string' ? v.trim() : '');
const same = (a, b) => text(a).toLowerCase() === text(b).toLowerCase();
const whole = (v) => (Number.isInteger(Number(v)) && Number(v) > 0 ? Number(v) : null);

function demoRows(ctx) {
  const host = ctx.headers.host || '127.0.0.1:8003';
  const pic = (seed) => 'http://' + host + '/api/v1/media/demo/rx-' + seed + '.png';
  const ago = (m) => new Date(Date.now() - m * MIN).toISOString();
  const who = { customer_id: 'pc-halima', customer_name: 'Halima Nyerere', customer_phone: '0712345678' };
  const paper = {
    id: 'rxp-demo-1', pharmacy_id: DEMO_PHARMACY, patient_name: 'Joseph Mwakyusa', doctor_name: 'Dr. Rehema Temba',
    clinic_name: 'Aga Khan Hospital', issue_date: new Date(Date.now() - 3 * 86400000).toISOString().slice(0, 10),
    expiration_date: new Date(Date.now() + 27 * 86400000).toISOString().slice(0, 10),
    lines: [{ medicine_id: 'med-coartem', medicine_name: 'Coartem', quantity_prescribed: 24, quantity_dispensed: 12, dosage_note: '4 tablets twice daily for 3 days' }],
  };
  const rows = [
    { id: 'rxr-demo-1', submission_id: 'sub-demo-1', ...who, medicine_id: 'med-amoxil', requested_quantity: 21, images: [pic('halima-1'), pic('halima-2')], created_at: ago(25) },
    { id: 'rxr-demo-2', submission_id: 'sub-demo-1', ...who, medicine_id: 'med-flagyl', requested_quantity: 14, images: [pic('halima-1'), pic('halima-2')], created_at: ago(25) },
    { id: 'rxr-demo-3', submission_id: 'sub-demo-2', customer_id: 'pc-joseph', customer_name: 'Joseph Mwakyusa', customer_phone: '0754000111',
      medicine_id: 'med-ventolin', medicine_name: 'Ventolin Inhaler', requested_quantity: 1, image_url: pic('joseph-1'), created_at: ago(300) },
    { id: 'rxr-demo-4', submission_id: 'sub-demo-3', customer_id: 'pc-joseph', customer_name: 'Joseph Mwakyusa', customer_phone: '0754000111',
      medicine_id: 'med-coartem', requested_quantity: 12, image_url: pic('joseph-2'), created_at: ago(3 * 1440), status: 'approved',
      approved_quantity: 12, approved_unit_price: 1200, reviewed_at: ago(3 * 1440 - 30), reviewed_by_name: 'Neema Joseph Kileo', prescription_id: paper.id },
    { id: 'rxr-demo-5', customer_id: 'pc-zawadi', customer_name: 'Zawadi Komba', customer_phone: '0765432100',
      medicine_id: 'med-diazepam', requested_quantity: 10, images: [pic('zawadi-1')], created_at: ago(90) },
    { id: 'rxr-demo-6', submission_id: 'sub-demo-4', customer_id: 'pc-zawadi', customer_name: 'Zawadi Komba', customer_phone: '0765432100',
      medicine_name: 'Tramadol 50mg', requested_quantity: 20, images: [pic('zawadi-2')], created_at: ago(2 * 1440), status: 'rejected',
      rejection_reason: 'Image is blurry / unreadable', reviewed_at: ago(2 * 1440 - 60), reviewed_by_name: 'Amina Mushi' },
  ].map((r) => ({ pharmacy_id: DEMO_PHARMACY, status: 'pending', ...r }));
  return { rows, papers: [paper] };
}

function rxState(ctx) {
  const s = ctx.state;
  if (!Array.isArray(s.rx_requests)) s.rx_requests = [];
  if (!Array.isArray(s.prescriptions)) s.prescriptions = [];
  if ((DEMO_RUN || s.rx_demo) && !s.rx_demo_seeded) {
    s.rx_demo_seeded = true;
    const { rows, papers } = demoRows(ctx);
    s.rx_requests.push(...rows);
    s.prescriptions.push(...papers);
  }
  return s;
}

// A line as the service lists it: an approved line carries its paper.
function view(s, r) {
  const p = r.prescription_id ? s.prescriptions.find((x) => x.id === r.prescription_id) : null;
  if (!p) return { ...r };
  const { pharmacy_id, ...paper } = p;
  return { ...r, prescription: JSON.parse(JSON.stringify(paper)) };
}

module.exports = function prescriptionRoutes(api) {
  function member(ctx, pid) {
    if (!pid || !ctx.membership(pid)) throw api.fail(403, 'You are not a member of this pharmacy');
    return pid;
  }
  function line(ctx, id) {
    const r = rxState(ctx).rx_requests.find((x) => String(x.id) === String(id));
    if (!r) throw api.fail(404, 'Prescription request not found');
    member(ctx, r.pharmacy_id);
    return r;
  }
  function medicineName(ctx, r) {
    if (r.medicine_name) return r.medicine_name;
    const m = r.medicine_id ? stock(ctx).medicines.find((x) => x.id === r.medicine_id) : null;
    return (m && (m.brand_name || m.generic_name)) || 'Medicine';
  }
  function priceOf(ctx, r) {
    const m = r.medicine_id ? stock(ctx).medicines.find((x) => x.id === r.medicine_id) : null;
    const packs = (m && m.packages) || [];
    const k = packs.find((x) => x.is_active !== false && x.retail_price != null);
    return k ? Number(k.retail_price) : 0;
  }
  function paperFields(b) {
    const f = {};
    for (const k of ['patient_name', 'doctor_name', 'clinic_name', 'issue_date', 'expiration_date']) {
      f[k] = text(b[k]);
      if (!f[k]) throw api.fail(422, [{ loc: ['body', k], msg: k.replace(/_/g, ' ') + ' is required' }]);
    }
    if (f.expiration_date < f.issue_date) throw api.fail(400, 'The expiration date is before the issue date');
    return f;
  }

  // Decides the given pending lines against one paper: matched on file, or recorded anew.
  function approve(ctx, pid, fields, wanted, others) {
    const s = rxState(ctx);
    for (const w of wanted) {
      if (w.row.status !== 'pending') throw api.fail(409, medicineName(ctx, w.row) + ' has already been reviewed');
      if (w.dispense > w.prescribed) throw api.fail(400, 'Dispense quantity can\u2019t exceed the prescribed quantity');
    }
    const onFile = s.prescriptions.find((p) => ['patient_name', 'doctor_name', 'clinic_name'].every((k) => same(p[k], fields[k])) &&
      p.issue_date === fields.issue_date);
    const paper = onFile || { id: 'rxp-' + crypto.randomUUID(), pharmacy_id: pid, ...fields, lines: [] };
    const planned = wanted.map((w) => {
      const name = medicineName(ctx, w.row);
      const pl = paper.lines.find((l) => (w.row.medicine_id && l.medicine_id === w.row.medicine_id) || same(l.medicine_name, name));
      if (onFile && pl) {
        const left = pl.quantity_prescribed - pl.quantity_dispensed;
        if (w.dispense > left) {
          throw api.fail(400, 'This prescription is already on file: ' + pl.quantity_dispensed + ' of ' + pl.quantity_prescribed + ' ' + name +
            ' dispensed, only ' + Math.max(0, left) + ' left');
        }
      }
      return { w, name, pl };
    });
    const at = new Date().toISOString();
    for (const { w, name, pl } of planned) {
      if (pl) pl.quantity_dispensed += w.dispense;
      else paper.lines.push({ medicine_id: w.row.medicine_id || null, medicine_name: name, quantity_prescribed: w.prescribed, quantity_dispensed: w.dispense, dosage_note: w.note });
      Object.assign(w.row, { status: 'approved', approved_quantity: w.dispense, approved_unit_price: priceOf(ctx, w.row), reviewed_at: at,
        reviewed_by_name: ctx.user.full_name || null, prescription_id: paper.id });
    }
    for (const o of others) {
      if (!paper.lines.some((l) => same(l.medicine_name, o.medicine_name))) {
        paper.lines.push({ medicine_id: null, medicine_name: o.medicine_name, quantity_prescribed: o.quantity_prescribed, quantity_dispensed: 0, dosage_note: o.dosage_note || null });
      }
    }
    if (!onFile) s.prescriptions.push(paper);
    const { pharmacy_id, ...out } = paper;
    return { matched_existing_prescription: !!onFile, prescription: JSON.parse(JSON.stringify(out)) };
  }
  function otherLines(list) {
    return (Array.isArray(list) ? list : []).map((o) => ({ medicine_name: text(o && o.medicine_name), quantity_prescribed: whole(o && o.quantity_prescribed),
      dosage_note: o && typeof o.dosage_note === 'string' ? o.dosage_note : null })).filter((o) => o.medicine_name && o.quantity_prescribed);
  }
  function quantities(o, name) {
    const prescribed = whole(o.quantity_prescribed);
    const dispense = whole(o.dispense_quantity);
    if (!prescribed || !dispense) throw api.fail(422, [{ loc: ['body', 'quantity'], msg: 'Quantities for ' + name + ' must be whole numbers above 0' }]);
    return { prescribed, dispense, note: typeof o.dosage_note === 'string' && o.dosage_note ? o.dosage_note : null };
  }

  api.get('/pharmacies/:pid/rx-requests', (ctx) => {
    const pid = member(ctx, ctx.params.pid);
    const s = rxState(ctx);
    const list = s.rx_requests.filter((r) => r.pharmacy_id === pid).map((r) => view(s, r));
    return ctx.query.status ? list.filter((r) => r.status === ctx.query.status) : list;
  });

  api.post('/rx-requests/review-batch', (ctx) => {
    const b = bodyOf(ctx);
    const lines = Array.isArray(b.lines) ? b.lines : [];
    if (!lines.length) throw api.fail(422, 'Choose at least one medicine to approve');
    const fields = paperFields(b);
    const wanted = lines.map((l) => {
      const row = line(ctx, l && l.request_id);
      return { row, ...quantities(l, medicineName(ctx, row)) };
    });
    const pid = wanted[0].row.pharmacy_id;
    if (wanted.some((w) => w.row.pharmacy_id !== pid)) throw api.fail(400, 'All lines must belong to one pharmacy');
    return approve(ctx, pid, fields, wanted, otherLines(b.other_medicine_lines));
  });

  api.post('/rx-requests/:rid/review', (ctx) => {
    const row = line(ctx, ctx.params.rid);
    const b = bodyOf(ctx);
    if (b.approved === false) {
      if (row.status !== 'pending') throw api.fail(409, 'This prescription has already been reviewed');
      const reason = text(b.rejection_reason);
      if (!reason) throw api.fail(422, [{ loc: ['body', 'rejection_reason'], msg: 'A reason is required to reject' }]);
      Object.assign(row, { status: 'rejected', rejection_reason: reason, reviewed_at: new Date().toISOString(), reviewed_by_name: ctx.user.full_name || null });
      return { request: view(rxState(ctx), row) };
    }
    if (b.approved !== true) throw api.fail(422, 'approved must be true or false');
    const out = approve(ctx, row.pharmacy_id, paperFields(b), [{ row, ...quantities(b, medicineName(ctx, row)) }], otherLines(b.other_medicine_lines));
    return { request: view(rxState(ctx), row), ...out };
  });

  api.post('/pharmacies/:pid/support/tickets', (ctx) => {
    const pid = member(ctx, ctx.params.pid);
    const b = bodyOf(ctx);
    if (!text(b.subject)) throw api.fail(422, [{ loc: ['body', 'subject'], msg: 'subject is required' }]);
    if (!Array.isArray(ctx.state.support_tickets)) ctx.state.support_tickets = [];
    const t = { id: 'tk-' + crypto.randomUUID(), pharmacy_id: pid, user_id: ctx.user.id, category: text(b.category) || 'general', subject: text(b.subject),
      body: typeof b.body === 'string' ? b.body : '', rx_request_id: b.rx_request_id || null, status: 'open', created_at: new Date().toISOString() };
    ctx.state.support_tickets.push(t);
    return t;
  });
};
