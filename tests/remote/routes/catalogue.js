'use strict';
// The platform's shared medicine catalogue: every pharmacy's medicines of
// the counter's state (state.pos.medicines) and a few that no pharmacy of
// the double stocks yet, found by brand or generic name.
const { posState } = require('./pos');

const MORE = [
  { id: 'cat-augmentin', brand_name: 'Augmentin', strength: '625 mg', generic_name: 'Amoxicillin and clavulanic acid', dosage_form: 'tablet',
    company: { name: 'GSK', country: 'United Kingdom' }, images: [] },
  { id: 'cat-coartem', brand_name: 'Coartem', strength: '20/120 mg', generic_name: 'Artemether and lumefantrine', dosage_form: 'tablet',
    company: { name: 'Novartis', country: 'Switzerland' }, images: [] },
  { id: 'cat-ventolin', brand_name: 'Ventolin', strength: '100 mcg', generic_name: 'Salbutamol', dosage_form: 'inhaler',
    company: { name: 'GSK', country: 'United Kingdom' }, images: [] },
  { id: 'cat-flagyl', brand_name: 'Flagyl', strength: '400 mg', generic_name: 'Metronidazole', dosage_form: 'tablet',
    company: { name: 'Sanofi', country: 'France' }, images: [] },
];

module.exports = function catalogueRoutes(api) {
  api.get('/medicines', (ctx) => {
    const q = String(ctx.query.q || '').trim().toLowerCase();
    const limit = Math.max(1, Math.min(50, Number(ctx.query.limit) || 20));
    const offset = Math.max(0, Math.floor(Number(ctx.query.offset) || 0));
    const seen = new Set();
    const all = [];
    for (const m of posState(ctx).medicines.concat(ctx.state.catalogue || [], MORE)) {
      if (seen.has(m.id)) continue;
      seen.add(m.id);
      all.push(m);
    }
    return all.filter((m) => !q || [m.brand_name, m.generic_name].some((f) => f && String(f).toLowerCase().includes(q)))
      .slice(offset, offset + limit)
      .map((m) => ({ id: m.id, brand_name: m.brand_name, strength: m.strength || null, generic_name: m.generic_name || null,
        dosage_form: m.dosage_form || null, company: m.company || null, images: m.images || [] }));
  });
};
// One medicine of the shared catalogue that no pharmacy of the double stocks, by id (or null).
module.exports.catalogueMedicine = (ctx, id) => (ctx.state.catalogue || []).concat(MORE).find((m) => m.id === id) || null;
