'use strict';
// The fake shell that desktop-mode page tests stand on: the 28 commands, the call log, scripting.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');
const { COMMAND_NAMES } = require('./support/fake-shell');

let rig;
before(async () => { rig = await startRig(); });
after(() => rig && rig.close());

test('every command of the table answers, unknown names and missing keys are refused as plain text', async () => {
  const { context, page } = await rig.open({ shell: true, path: '__rig_blank__' });
  assert.equal(COMMAND_NAMES.length, 28);
  const inv = (cmd, args) => page.evaluate(([c, a]) => window.__PELLOR_SHELL__.invoke(c, a).then((v) => ({ ok: v }), (e) => ({ err: e, type: typeof e })), [cmd, args]);
  const item = (id, med, q) => ({ inventory_id: id, medicine_id: med, brand_name: 'Panadol', generic_name: 'Paracetamol', strength: '500mg',
    dosage_form: 'tablet', quantity: q, expiry_date: null, price_retail: 200 });
  const calls = [
    ['cache_put', { key: 'u1|/a?x=1', body: '[1]' }, null],
    ['cache_get', { key: 'u1|/a?x=1' }, (v) => v.body === '[1]' && /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/.test(v.cached_at)],
    ['cache_get_like', { prefix: 'u1|/a' }, (v) => v.body === '[1]'],
    ['cache_last_synced', { prefix: 'u1|' }, (v) => typeof v === 'string'],
    ['cache_prune', { days: 30 }, null],
    ['image_put', { url: 'https://x/p.png', dataUrl: 'data:image/png;base64,AA==' }, null],
    ['image_get', { url: 'https://x/p.png' }, 'data:image/png;base64,AA=='],
    ['image_has', { url: 'https://x/none.png' }, false],
    ['auth_save', { identifier: '0700', salt: 's', hash: 'h', iterations: 150000, authJson: '{}' }, null],
    ['auth_get', { identifier: '0700' }, { salt: 's', hash: 'h', iterations: 150000, auth_json: '{}' }],
    ['save_pos_inventory', { pharmacyId: 'p1', items: [item('i1', 'm1', 0), item('i2', 'm1', 5), item('i3', 'm2', 1)] }, null],
    ['list_pos_inventory', { pharmacyId: 'p1' }, (v) => v.length === 3],
    ['search_pos_inventory', { pharmacyId: 'p1', query: 'pana%' }, (v) => v.map((r) => r.inventory_id).join() === 'i2,i3'],
    ['upsert_local_pos_batch', { pharmacyId: 'p1', item: item('i4', 'm3', 2) }, null],
    ['apply_local_sale_to_pos_inventory', { pharmacyId: 'p1', items: [{ inventory_id: 'i3', quantity: 4 }] }, null],
    ['list_pos_inventory', { pharmacyId: 'p1' }, (v) => v.find((r) => r.inventory_id === 'i3').quantity === 0 && v.length === 4],
    ['save_receipt', { id: 'r1', pharmacyId: 'p1', saleId: null, payloadJson: '{"a":1}' }, null],
    ['get_receipt', { id: 'r1' }, (v) => v.payload_json === '{"a":1}' && v.sale_id === null],
    ['list_receipts', { pharmacyId: 'p1', limit: 10 }, (v) => v.length === 1],
    ['save_dashboard_snapshot', { pharmacyId: 'p1', kpisJson: '{"k":1}' }, null],
    ['save_dashboard_snapshot', { pharmacyId: 'p1', topProductsJson: '[]' }, null],
    ['get_dashboard_snapshot', { pharmacyId: 'p1' }, (v) => v.kpis_json === '{"k":1}' && v.top_products_json === '[]'],
    ['save_profile_photo', { userId: 'u1', bytes: [255, 216, 255] }, null],
    ['get_profile_photo', { userId: 'u1' }, '/9j/'],
    ['lan_host_start', { port: 8765, key: '12345678', name: 'Front', pharmacyId: 'p1' }, { running: true, port: 8765, address: '127.0.0.1' }],
    ['lan_host_status', {}, { running: true, port: 8765, address: '127.0.0.1' }],
    ['lan_host_stop', {}, null],
    ['lan_discover', {}, []],
    ['cache_clear', {}, null],
  ];
  for (const [cmd, args, want] of calls) {
    const r = await inv(cmd, args);
    assert.ok('ok' in r, `${cmd}: ${r.err}`);
    if (typeof want === 'function') assert.ok(want(r.ok), `${cmd}: ${JSON.stringify(r.ok)}`);
    else assert.deepEqual(r.ok, want, cmd);
  }
  const lan = await inv('lan_call', { base: 'http://10.0.0.2:8765', key: 'k', method: 'GET', path: '/lan/ping', body: null });
  assert.equal(lan.type, 'string');
  assert.deepEqual(await inv('nope', {}), { err: 'Command nope not found', type: 'string' });
  assert.deepEqual(await inv('cache_get', {}), { err: 'invalid args `key` for command `cache_get`: command cache_get missing required key key', type: 'string' });
  const used = new Set([...calls.map((c) => c[0]), 'lan_call']);
  assert.deepEqual(COMMAND_NAMES.filter((n) => !used.has(n)), []);
  assert.equal(await page.evaluate(() => window.__fakeShellCalls.length), calls.length + 3);
  await context.close();
});

test('tests can script a command, make one fail, and the store survives a page load', async () => {
  const { context, page } = await rig.open({ shell: { seed: { cache: { 'k': { body: '"seeded"', cached_at: '2026-01-01T00:00:00Z' } } } }, path: '__rig_blank__' });
  assert.deepEqual(await page.evaluate(() => window.__PELLOR_SHELL__.invoke('cache_get', { key: 'k' })), { body: '"seeded"', cached_at: '2026-01-01T00:00:00Z' });
  await page.evaluate(() => window.__PELLOR_SHELL__.invoke('cache_put', { key: 'k2', body: '1' }));
  await page.reload();
  assert.equal(await page.evaluate(() => window.__PELLOR_SHELL__.invoke('cache_get', { key: 'k2' }).then((v) => v.body)), '1');
  assert.equal(await page.evaluate(() => window.__fakeShell.allCalls().length), 3);
  await page.evaluate(() => {
    window.__fakeShell.fail('cache_get', 'database is locked');
    window.__fakeShell.override('lan_discover', () => [{ host: '10.0.0.9', port: 8765, name: 'Front desk', pharmacy_id: 'p1' }]);
  });
  assert.equal(await page.evaluate(() => window.__PELLOR_SHELL__.invoke('cache_get', { key: 'k' }).catch((e) => e)), 'database is locked');
  assert.equal(await page.evaluate(() => window.__PELLOR_SHELL__.invoke('lan_discover', {}).then((v) => v[0].name)), 'Front desk');
  assert.equal(await page.evaluate(() => Object.isFrozen(window.__PELLOR_SHELL__)), true);
  await context.close();
});
