'use strict';
// Tovaline, the patient's care record shared between pharmacies: lookup by
// phone, the SMS code (kept in state.tovaline.codes by patient, so tests can
// read what the patient would receive), grants, and the record behind a
// grant (identity, snapshot, visits with notes, attachments and addendums,
// sticky notes, the access trail). A grant answers 403 once closed or past
// its end on the service's clock; state.tovaline.grant_seconds sets the
// length of new grants (900) and state.tovaline.clock_offset_ms how far the
// service's clock is off from this machine's (0). Seeded on first use with a
// member patient (Halima Nyerere, 0712 345 678) with visits and notes, and a
// walk-in number that has no record (Joseph Mwakyusa, 0754 000 111).
const crypto = require('node:crypto');
const { normalPhone } = require('../phone');
const { demoPdf } = require('../media');

const DAY = 86400000;
const REASONS = ['view_only', 'new_visit', 'follow_up', 'refill', 'counselling'];
const FIELDS = ['pharmacist_notes', 'pharmaceutical_assessment', 'counselling', 'follow_up_plan'];
// Uploaded bytes, by attachment id; out of the JSON state.
const files = new Map();

const bodyOf = (ctx) => (ctx.body && typeof ctx.body === 'object' && !Array.isArray(ctx.body) ? ctx.body : {});
const iso = (ms) => new Date(ms).toISOString();

function seed(ctx) {
  const host = ctx.headers.host || '127.0.0.1:8003';
  const now = Date.now();
  const pid = 'p-halima';
  files.set('att-demo-lab', { type: 'application/pdf', body: demoPdf('Full blood count - Halima Nyerere') });
  return {
    grant_seconds: 900,
    clock_offset_ms: 0,
    codes: {},
    grants: [],
    patients: [{
      id: pid, phone: '0712345678', masked_phone: '071****678',
      identity: { full_name: 'Halima Nyerere', profile_photo_url: 'http://' + host + '/api/v1/media/demo/person-halima-nyerere.svg', date_of_birth: '1986-04-12', gender: 'female', phone: '0712345678' },
      snapshot: {
        allergies: 'Penicillin', chronic_conditions: 'Type 2 diabetes', blood_group: 'O+', body_weight_kg: 68, height_cm: 164,
        emergency_contact_name: 'Said Nyerere', emergency_contact_phone: '0713000222',
        current_medicines: [
          { dispensed_at: iso(now - 2 * DAY), source: 'pos_sale', pharmacy_name: 'Uhuru Pharmacy', medicines: [
            { medicine_id: 'med-metformin', medicine_name: 'Glucophage 850mg', generic_name: 'Metformin', quantity: 60, dosage_form: 'Tablet', description: 'Lowers blood sugar; take with meals.' },
            { medicine_id: 'med-panadol', medicine_name: 'Panadol', generic_name: 'Paracetamol', quantity: 20, dosage_form: 'Tablet', description: null }] },
          { dispensed_at: iso(now - 12 * DAY), source: 'app_order', pharmacy_name: 'Kariakoo Chemists', medicines: [
            { medicine_id: 'med-metformin', medicine_name: 'Glucophage 850mg', generic_name: 'Metformin', quantity: 60, dosage_form: 'Tablet', description: 'Lowers blood sugar; take with meals.' }] },
        ],
      },
      visits: [
        { id: 'vis-demo-2', status: 'finalized', created_at: iso(now - 12 * DAY), pharmacy_name: 'Kariakoo Chemists', pharmacist_name: 'Grace Lyimo',
          pharmacist_notes: 'Fasting sugar 9.1 mmol/L at home. Reports tingling in the feet.', pharmaceutical_assessment: 'Sugar control poor on the current dose.',
          counselling: 'Diet, foot care, take metformin with meals.', follow_up_plan: 'Return in 2 weeks with a lab result.',
          attachments: [{ id: 'att-demo-lab', file_url: 'http://' + host + '/api/v1/tovaline/files/att-demo-lab', file_name: 'blood-count.pdf', attachment_type: 'application/pdf' }],
          addendums: [{ id: 'add-demo-1', created_at: iso(now - 10 * DAY), author_name: 'Grace Lyimo', note: 'Lab result received: HbA1c 8.2%.' }] },
        { id: 'vis-demo-1', status: 'finalized', created_at: iso(now - 60 * DAY), pharmacy_name: 'Uhuru Pharmacy', pharmacist_name: 'Neema Joseph Kileo',
          pharmacist_notes: 'Headache and fever for two days.', pharmaceutical_assessment: '', counselling: 'Rest and fluids.', follow_up_plan: '', attachments: [], addendums: [] },
      ],
      notes: [
        { id: 'sn-demo-1', medicine_id: 'med-metformin', color: 'yellow', source: 'pharmacist', title: 'Stomach upset', body: 'Upset stomach when taken before food.', author_name: 'Grace Lyimo', pharmacy_name: 'Kariakoo Chemists', created_at: iso(now - 12 * DAY) },
        { id: 'sn-demo-2', medicine_id: null, color: 'pink', source: 'customer_self_logged', title: null, body: 'I feel dizzy in the mornings.', author_name: 'Halima Nyerere', pharmacy_name: null, created_at: iso(now - 5 * DAY) },
        { id: 'sn-demo-3', medicine_id: null, color: 'blue', source: 'pos_note', title: 'Prefers generics', body: 'Asks for the cheaper generic where there is one.', author_name: 'Baraka Said', pharmacy_name: 'Uhuru Pharmacy', created_at: iso(now - 2 * DAY) },
      ],
      access: [{ pharmacy_name: 'Kariakoo Chemists', pharmacist_name: 'Grace Lyimo', reason: 'follow_up', device_info: 'Pellor PRO desktop (Windows 10)', granted_at: iso(now - 12 * DAY), duration_seconds: 1260 },
        { pharmacy_name: 'Uhuru Pharmacy', pharmacist_name: 'Neema Joseph Kileo', reason: 'new_visit', device_info: null, granted_at: iso(now - 60 * DAY), duration_seconds: null }],
    }],
    walkins: [{ phone: '0754000111', name: 'Joseph Mwakyusa', walkin_sale_count: 3 }],
  };
}

function tov(ctx) {
  if (!ctx.state.tovaline) ctx.state.tovaline = seed(ctx);
  return ctx.state.tovaline;
}

module.exports = function tovalineRoutes(api) {
  function member(ctx, pid) {
    if (!pid || !ctx.membership(pid)) throw api.fail(403, 'You are not a member of this pharmacy');
    return pid;
  }
  function patientById(t, id) {
    const p = t.patients.find((x) => x.id === id);
    if (!p) throw api.fail(404, 'Patient not found');
    return p;
  }
  // The grant of the caller's pharmacy, still open on the service's clock.
  function grant(ctx) {
    const t = tov(ctx);
    const g = t.grants.find((x) => x.id === ctx.params.gid);
    if (!g) throw api.fail(404, 'Session not found');
    member(ctx, g.pharmacy_id);
    if (g.closed) throw api.fail(403, 'This Tovaline session has been closed');
    if (Date.now() + (Number(t.clock_offset_ms) || 0) >= Date.parse(g.expires_at)) throw api.fail(403, 'This Tovaline session has expired');
    return { t, g, p: patientById(t, g.patient_user_id) };
  }
  function visit(ctx, p) {
    const v = p.visits.find((x) => x.id === ctx.params.vid);
    if (!v) throw api.fail(404, 'Visit not found');
    return v;
  }
  function openVisit(ctx, p) {
    const v = visit(ctx, p);
    if (v.status !== 'open') throw api.fail(409, 'This visit is finalized and can no longer be edited');
    return v;
  }
  const who = (ctx, pid) => {
    const ph = (ctx.state.pharmacies || []).find((x) => x.id === pid);
    return { pharmacy_name: ph ? ph.name : null, pharmacist_name: ctx.user.full_name || null };
  };

  api.post('/pharmacies/:pid/tovaline/lookup', (ctx) => {
    member(ctx, ctx.params.pid);
    const t = tov(ctx);
    const phone = normalPhone(bodyOf(ctx).phone);
    if (!phone) throw api.fail(422, 'phone is required');
    const p = t.patients.find((x) => normalPhone(x.phone) === phone);
    if (p) return { kind: 'member', patient_user_id: p.id, full_name: p.identity.full_name, masked_phone: p.masked_phone };
    const w = t.walkins.find((x) => normalPhone(x.phone) === phone);
    if (w) return { kind: 'non_member', name: w.name, phone: w.phone, walkin_sale_count: w.walkin_sale_count };
    throw api.fail(404, 'No Pellor patient or customer uses this phone number');
  });

  api.post('/pharmacies/:pid/tovaline/otp/send', (ctx) => {
    member(ctx, ctx.params.pid);
    const t = tov(ctx);
    const b = bodyOf(ctx);
    const p = patientById(t, b.patient_user_id);
    if (!REASONS.includes(b.reason)) throw api.fail(422, 'Choose a reason for access');
    t.codes[p.id] = { code: String(crypto.randomInt(0, 1000000)).padStart(6, '0'), reason: b.reason, pharmacy_id: ctx.params.pid };
    return { resend_in: 30 };
  });

  api.post('/pharmacies/:pid/tovaline/otp/verify', (ctx) => {
    const pid = member(ctx, ctx.params.pid);
    const t = tov(ctx);
    const b = bodyOf(ctx);
    const p = patientById(t, b.patient_user_id);
    const sent = t.codes[p.id];
    if (!sent || sent.pharmacy_id !== pid || String(b.code) !== sent.code) throw api.fail(400, 'That code is not correct or has expired');
    delete t.codes[p.id];
    const at = Date.now() + (Number(t.clock_offset_ms) || 0);
    const g = { id: 'grant-' + crypto.randomUUID(), pharmacy_id: pid, patient_user_id: p.id, reason: sent.reason, granted_at: iso(at),
      expires_at: iso(at + (Number(t.grant_seconds) || 900) * 1000), closed: false };
    t.grants.push(g);
    p.access.unshift({ ...who(ctx, pid), reason: sent.reason, device_info: String(ctx.headers['user-agent'] || '').slice(0, 120) || null, granted_at: g.granted_at, duration_seconds: null });
    return { id: g.id, granted_at: g.granted_at, expires_at: g.expires_at };
  });

  api.get('/tovaline/:gid/identity', (ctx) => grant(ctx).p.identity);
  api.get('/tovaline/:gid/snapshot', (ctx) => grant(ctx).p.snapshot);
  api.get('/tovaline/:gid/visits', (ctx) => grant(ctx).p.visits);
  api.get('/tovaline/:gid/sticky-notes', (ctx) => grant(ctx).p.notes);
  api.get('/tovaline/:gid/access-history', (ctx) => grant(ctx).p.access);

  api.post('/tovaline/:gid/visits', (ctx) => {
    const { g, p } = grant(ctx);
    if (p.visits.some((v) => v.status === 'open')) throw api.fail(409, 'This patient already has a visit in progress');
    const v = { id: 'vis-' + crypto.randomUUID(), status: 'open', created_at: new Date().toISOString(), ...who(ctx, g.pharmacy_id),
      pharmacist_notes: '', pharmaceutical_assessment: '', counselling: '', follow_up_plan: '', attachments: [], addendums: [] };
    p.visits.unshift(v);
    return v;
  });
  api.patch('/tovaline/:gid/visits/:vid', (ctx) => {
    const { p } = grant(ctx);
    const v = openVisit(ctx, p);
    const b = bodyOf(ctx);
    const keys = Object.keys(b);
    if (!keys.length || keys.some((k) => !FIELDS.includes(k) || typeof b[k] !== 'string')) throw api.fail(422, 'Only the visit\u2019s clinical notes can be changed');
    Object.assign(v, b);
    return v;
  });
  api.post('/tovaline/:gid/visits/:vid/finalize', (ctx) => {
    const { p } = grant(ctx);
    const v = openVisit(ctx, p);
    v.status = 'finalized';
    v.finalized_at = new Date().toISOString();
    return v;
  });
  api.post('/tovaline/:gid/visits/:vid/attachments', (ctx) => {
    const { p } = grant(ctx);
    const v = openVisit(ctx, p);
    const f = ctx.body && ctx.body.files && ctx.body.files.file;
    if (!f) throw api.fail(422, 'file is required');
    const id = 'att-' + crypto.randomUUID();
    files.set(id, { type: f.type || 'application/octet-stream', body: f.data });
    const a = { id, file_url: 'http://' + (ctx.headers.host || '127.0.0.1:8003') + '/api/v1/tovaline/files/' + id, file_name: f.filename, attachment_type: f.type || 'application/octet-stream' };
    v.attachments.push(a);
    return a;
  });
  api.post('/tovaline/:gid/visits/:vid/addendums', (ctx) => {
    const { p } = grant(ctx);
    const v = visit(ctx, p);
    const note = String(bodyOf(ctx).note || '').trim();
    if (!note) throw api.fail(422, 'note is required');
    const a = { id: 'add-' + crypto.randomUUID(), note, author_name: ctx.user.full_name || null, created_at: new Date().toISOString() };
    v.addendums.push(a);
    return a;
  });
  api.post('/tovaline/:gid/sticky-notes', (ctx) => {
    const { g, p } = grant(ctx);
    const b = bodyOf(ctx);
    const body = String(b.body || '').trim();
    if (!body) throw api.fail(422, 'body is required');
    const n = { id: 'sn-' + crypto.randomUUID(), medicine_id: b.medicine_id || null, color: ['yellow', 'pink', 'blue'].includes(b.color) ? b.color : 'yellow',
      source: 'pharmacist', title: null, body, author_name: ctx.user.full_name || null, pharmacy_name: who(ctx, g.pharmacy_id).pharmacy_name, created_at: new Date().toISOString() };
    p.notes.unshift(n);
    return n;
  });
  api.get('/tovaline/:gid/attachments/:aid/raw', (ctx) => {
    const { p } = grant(ctx);
    if (!p.visits.some((v) => v.attachments.some((a) => a.id === ctx.params.aid))) throw api.fail(404, 'Attachment not found');
    const f = files.get(ctx.params.aid);
    if (!f) throw api.fail(404, 'Attachment not found');
    return api.reply(200, f.body, { 'Content-Type': f.type });
  });
  api.post('/tovaline/:gid/close', (ctx) => {
    const t = tov(ctx);
    const g = t.grants.find((x) => x.id === ctx.params.gid);
    if (!g) throw api.fail(404, 'Session not found');
    member(ctx, g.pharmacy_id);
    if (!g.closed) {
      g.closed = true;
      const p = patientById(t, g.patient_user_id);
      const rec = p.access.find((a) => a.granted_at === g.granted_at);
      if (rec) rec.duration_seconds = Math.round((Date.now() + (Number(t.clock_offset_ms) || 0) - Date.parse(g.granted_at)) / 1000);
    }
    return undefined;
  });

  // Where an image attachment's own address points: the file, by its unguessable id.
  api.get('/tovaline/files/:aid', (ctx) => {
    const f = files.get(ctx.params.aid);
    if (!f) throw api.fail(404, 'Not Found');
    return api.reply(200, f.body, { 'Content-Type': f.type });
  }, { public: true });
};
