'use strict';
// The command bridge from page JS in the real webview: refusals reach the
// page as their exact texts, answers come back in the order calls were made.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startDesktop } = require('./support/rig');

test('the command bridge from the page: refusal texts, answers, order', async (t) => {
  const desktop = await startDesktop();
  t.after(() => desktop.stop());

  await t.test('a known command with bad arguments is refused with the invalid-args text', async () => {
    assert.deepEqual(await desktop.invoke('cache_get', { key: 5 }),
      { err: 'invalid args `key` for command `cache_get`: invalid type: integer `5`, expected a string' });
    assert.deepEqual(await desktop.invoke('cache_get', { Key: 'k' }),
      { err: 'invalid args `key` for command `cache_get`: command cache_get missing required key key' });
    assert.deepEqual(await desktop.invoke('list_receipts', { pharmacyId: 'p', limit: 2.5 }),
      { err: 'invalid args `limit` for command `list_receipts`: invalid type: floating point `2.5`, expected i64' });
  });

  await t.test('a refused call stores nothing; the same call without the bad key does', async () => {
    const receipt = { id: 'r-bridge', pharmacyId: 'p1', payloadJson: '{"total":1500}' };
    assert.deepEqual(await desktop.invoke('save_receipt', { ...receipt, saleId: 5 }),
      { err: 'invalid args `saleId` for command `save_receipt`: invalid type: integer `5`, expected a string' });
    assert.deepEqual(await desktop.invoke('get_receipt', { id: 'r-bridge' }), { ok: null });
    assert.deepEqual(await desktop.invoke('save_receipt', receipt), { ok: null });
    const got = await desktop.invoke('get_receipt', { id: 'r-bridge' });
    assert.equal(got.ok.sale_id, null);
    assert.equal(got.ok.payload_json, '{"total":1500}');
  });

  await t.test('a name outside the table, or spelled with capitals, is not found', async () => {
    assert.deepEqual(await desktop.invoke('no_such_command', {}), { err: 'Command no_such_command not found' });
    assert.deepEqual(await desktop.invoke('Cache_get', { key: 'k' }), { err: 'Command Cache_get not found' });
  });

  await t.test('commands without arguments run with no argument object or an empty one', async () => {
    assert.deepEqual(await desktop.invoke('cache_clear'), { ok: null });
    assert.deepEqual(await desktop.invoke('cache_clear', {}), { ok: null });
  });

  await t.test('an asynchronous command answers later through the same promise', async () => {
    const r = await desktop.invoke('lan_discover');
    assert.ok(Array.isArray(r.ok), JSON.stringify(r));
    assert.deepEqual(await desktop.invoke('lan_call', { base: 'http://127.0.0.1:1', key: 'k', method: 'GET', path: 5 }),
      { err: 'invalid args `path` for command `lan_call`: invalid type: integer `5`, expected a string' });
  });

  await t.test('calls made back to back resolve in the order made', async () => {
    const r = await desktop.driver.executeAsyncScript(function (done) {
      const shell = window.__PELLOR_SHELL__;
      const order = [];
      const calls = [];
      for (let i = 0; i < 20; i++) {
        const p = i % 2 === 0
          ? shell.invoke('cache_put', { key: 'seq', body: String(i) })
          : shell.invoke('cache_get', { key: 'seq' });
        calls.push(p.then((v) => { order.push(i); return v; }, (e) => { order.push(i); return { err: e }; }));
      }
      Promise.all(calls).then((values) => done({ order, bodies: values.map((v) => (v && v.body) || null) }));
    });
    assert.deepEqual(r.order, [...Array(20).keys()]);
    // each read sees the write made just before it
    r.bodies.forEach((b, i) => { if (i % 2 === 1) assert.equal(b, String(i - 1)); });
  });
});
