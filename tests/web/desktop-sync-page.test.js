'use strict';
// The offline rules in a desktop-mode page with no service: writes the page
// did not mark are queued by rule, and what waits in the queue shows in the
// next reads of the mirror.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');

const OWNER = { user: 'u-owner-1', pharmacyId: 'ph-uhuru' };
const P = '/pharmacies/ph-uhuru';
const PAGE = '<!doctype html><html><head><meta charset="utf-8"><script src="js/api.js"></script>' +
  '<script src="js/offline-store.js"></script><script src="js/offline-queue.js"></script></head><body><ul id="out"></ul></body></html>';
const AT = '2026-03-01T07:00:00Z';

let rig;
test.before(async () => { rig = await startRig(); await rig.remote.down(); });
test.after(() => rig && rig.close());

const copies = (byPath) => ({
  cache: Object.fromEntries(Object.entries(byPath).map(([p, v]) => [`u-owner-1|${p}`, { body: JSON.stringify(v), cached_at: AT }])),
});

async function openOffline(mirror = {}) {
  const { context, page } = await rig.open({ shell: { seed: copies(mirror) }, signedIn: OWNER });
  await context.route('**/__sync__.html', (route) => route.fulfill({ contentType: 'text/html', body: PAGE }));
  await page.goto(rig.url('__sync__.html'));
  await page.waitForFunction(() => window.PellorDesktopDB && window.PellorDesktopSync && window.PellorQueue);
  return page;
}

function run(page, fn, arg) {
  return page.evaluate(async ([src, a]) => {
    // eslint-disable-next-line no-new-func
    const f = new Function('return (' + src + ')')();
    try { return await f(a); } catch (e) { return { error: e && e.message }; }
  }, [fn.toString(), arg]);
}

test('writes the page did not mark are queued by rule with their kind and label; messages and the like are not', async () => {
  const page = await openOffline();
  const out = await run(page, async (P) => {
    const answers = [];
    answers.push(await Pellor.post(P + '/suppliers', { name: 'Medi Ltd' }));
    answers.push(await Pellor.patch(P + '/staff/0d3c9a7e-1111-4222-8333-944445555666', { role: 'cashier' }));
    answers.push(await Pellor.post(P + '/grn/g1/verify', { note: 'all checked' }));
    answers.push(await Pellor.post('/transfer/t1/send', {}));
    answers.push(await Pellor.delete(P + '/customers/local-ab12'));
    let refused;
    try { await Pellor.post(P + '/chat/threads', { text: 'hi' }); } catch (e) { refused = e.message; }
    const queued = (await PellorQueue.list()).map((r) => [r.method, r.path, r.entityKind, r.describe]);
    return { answers, refused, queued };
  }, P);
  assert.match(out.answers[0].id, /^local-[0-9a-f-]{36}$/);
  assert.equal(out.answers[0].name, 'Medi Ltd');
  assert.equal(out.answers[0]._optimistic, true);
  assert.deepEqual(out.answers[2], { ok: true, note: 'all checked', _optimistic: true });
  assert.equal(out.refused, 'Could not reach the server. Please try again.');
  assert.deepEqual(out.queued, [
    ['POST', `${P}/suppliers`, 'records', 'Records'],
    ['PATCH', `${P}/staff/0d3c9a7e-1111-4222-8333-944445555666`, 'staff', 'Staff'],
    ['POST', `${P}/grn/g1/verify`, 'grn', 'Goods received'],
    ['POST', '/transfer/t1/send', 'transfer', 'Transfer'],
    ['DELETE', `${P}/customers/local-ab12`, 'records', 'Records'],
  ]);
});

test('a supplier created offline heads the mirrored list and reaches the markup as text', async () => {
  const page = await openOffline({ [`${P}/suppliers`]: [{ id: 's1', name: 'Old Supplier' }] });
  const out = await run(page, async (P) => {
    const hostile = '<img src=x onerror="window.__owned=1">';
    await Pellor.post(P + '/suppliers', { name: hostile });
    const list = await Pellor.get(P + '/suppliers');
    document.getElementById('out').innerHTML = list.map((s) => '<li>' + Pellor.escapeHtml(s.name) + '</li>').join('');
    await new Promise((r) => setTimeout(r, 100));
    return {
      first: { name: list[0].name, pending: list[0]._pending_sync, local: /^local-/.test(list[0].id) },
      length: list.length,
      imgs: document.querySelectorAll('#out img').length,
      text: document.getElementById('out').firstChild.textContent,
      owned: !!window.__owned,
      banner: document.getElementById('pelkOfflineBanner').textContent,
    };
  }, P);
  assert.deepEqual(out.first, { name: '<img src=x onerror="window.__owned=1">', pending: true, local: true });
  assert.equal(out.length, 2);
  assert.deepEqual([out.imgs, out.owned], [0, false]);
  assert.equal(out.text, '<img src=x onerror="window.__owned=1">');
  assert.match(out.banner, /\(last synced /);
});

test('a sale larger than its batch leaves it at 0, lowers the medicine’s total and heads the sales list', async () => {
  const page = await openOffline({
    [`${P}/inventory`]: [{ id: 'b1', medicine_id: 'm1', quantity: 2 }, { id: 'b2', medicine_id: 'm1', quantity: 5 }],
    [`${P}/inventory/summary`]: [{ medicine_id: 'm1', total_quantity: 7 }],
    [`${P}/pos/sales`]: [{ id: 's0', total: 500, sold_at: '2026-02-28T10:00:00Z' }],
  });
  const out = await run(page, async (P) => {
    await Pellor.post(P + '/pos/sales', { payment_method: 'cash', items: [{ inventory_id: 'b1', quantity: 3 }] },
      { queueableOffline: true, entityKind: 'pos_sale', describe: 'POS sale to Walk-in Customer',
        optimisticResponse: { id: 'local-s1', total: 3000, _pending: true } });
    return {
      inv: (await Pellor.get(P + '/inventory')).map((b) => [b.id, b.quantity, !!b._pending_sync]),
      total: (await Pellor.get(P + '/inventory/summary'))[0].total_quantity,
      sales: (await Pellor.get(P + '/pos/sales')).map((s) => [s.id, s.status || null, !!s._pending_sync]),
    };
  }, P);
  assert.deepEqual(out, {
    inv: [['b1', 0, true], ['b2', 5, false]],
    total: 4,
    sales: [['local-s1', 'completed', true], ['s0', null, false]],
  });
});

test('verifying a goods received note offline shows a new local batch', async () => {
  const page = await openOffline({
    [`${P}/grn`]: [{ id: 'g1', status: 'pending', items: [
      { id: 'i1', medicine_id: 'm1', quantity_received: 20, batch_number: 'LOT-9', unit_cost: 250, expiry_date: '2027-08-01' },
    ] }],
    [`${P}/inventory`]: [{ id: 'b1', medicine_id: 'm1', batch_number: 'LOT-1', quantity: 4 }],
    [`${P}/inventory/summary`]: [{ medicine_id: 'm1', total_quantity: 4, medicine: { id: 'm1', brand_name: 'Amoxil' } }],
  });
  const out = await run(page, async (P) => {
    await Pellor.post(P + '/grn/g1/verify', {});
    return { grn: (await Pellor.get(P + '/grn'))[0].status, inv: await Pellor.get(P + '/inventory'),
      total: (await Pellor.get(P + '/inventory/summary'))[0].total_quantity };
  }, P);
  assert.equal(out.grn, 'verified');
  assert.equal(out.total, 24);
  const [fresh, old] = out.inv;
  assert.deepEqual([fresh.id, fresh.quantity, fresh.min_threshold, fresh.storage_location, fresh.batch_number, fresh.medicine.brand_name],
    ['local-i1', 20, 10, 'In-store', 'LOT-9', 'Amoxil']);
  assert.equal(old.quantity, 4);
});

test('local answers: sales of a date range, a medicine search, a customer by phone, under the banner without a time', async () => {
  const page = await openOffline({
    [`${P}/pos/sales`]: [{ id: 's1', sold_at: '2026-03-02T09:00:00Z' }, { id: 's2', sold_at: '2026-02-20T09:00:00Z' }],
    [`${P}/inventory/summary`]: [
      { medicine_id: 'm1', medicine: { brand_name: 'Amoxil', generic_name: 'Amoxicillin', strength: '250mg' } },
      { medicine_id: 'm2', medicine: { brand_name: 'Panadol', generic_name: 'Paracetamol' } },
    ],
    [`${P}/wholesale/customers`]: [{ id: 'c1', name: 'Kibo Clinic', phone: '+255 712 345 678' }],
  });
  const out = await run(page, async (P) => ({
    sales: (await Pellor.get(P + '/pos/sales', { date_from: '2026-03-01', date_to: '2026-03-31' })).map((s) => s.id),
    meds: (await Pellor.get('/medicines', { q: 'amox' })).map((m) => m.brand_name),
    customer: (await Pellor.get(P + '/pos/customers', { phone: '0712345678' })).name,
    banner: document.getElementById('pelkOfflineBanner').textContent,
  }), P);
  assert.deepEqual(out.sales, ['s1']);
  assert.deepEqual(out.meds, ['Amoxil']);
  assert.equal(out.customer, 'Kibo Clinic');
  assert.ok(out.banner.startsWith('You’re offline — working from the data saved on this computer. Everything you do'), out.banner);
});
