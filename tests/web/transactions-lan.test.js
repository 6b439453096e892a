'use strict';
// A LAN client asking a real Pharmacy Server (pellor-invoke) for a nearest
// copy: a cash summary of another period is never handed out as one, while
// reads that may stand in for each other still get the host's copy.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');
const { startInvokeSession, wireLan, freePort } = require('./lan-host');

const P = '/pharmacies/ph-uhuru';
let rig;
let host;
test.before(async () => { [rig, host] = await Promise.all([startRig(), startInvokeSession()]); });
test.after(async () => {
  if (host) { await host.call('lan_host_stop'); await host.close(); }
  if (rig) await rig.close();
});

test('the host\'s nearest copy: none for a cash summary, one for an ordinary list', async () => {
  const port = await freePort();
  const key = '61803398';
  assert.ok((await host.call('lan_host_start', { port, key, name: 'Front desk', pharmacyId: 'ph-uhuru' })).ok);
  const summary = '{"computed_cash_in_hand":5000}';
  assert.ok((await host.call('cache_put', { key: `shared|${P}/reports/cash-summary?date_from=2026-03-01&date_to=2026-03-01`, body: summary })).ok);
  assert.ok((await host.call('cache_put', { key: `shared|${P}/orders?status=delivered`, body: '[{"id":"o1"}]' })).ok);
  const lan = { mode: 'client', port: 8765, key, hostBase: `http://127.0.0.1:${port}`, hostName: 'Front desk', clientId: 'pc-0c0d0e0f' };
  const { context, page } = await rig.open({ shell: {}, signedIn: { user: 'u-owner-1', pharmacyId: 'ph-uhuru' }, storage: { pellor_lan: JSON.stringify(lan) } });
  await wireLan(context, host);
  await page.goto(rig.url('transactions.html'));
  await page.waitForFunction(() => window.PellorLan && window.PellorDesktopDB);
  const out = await page.evaluate(async (p) => ({
    up: await PellorLan.hostUp(true),
    summary: await PellorLan.cacheNearest(p + '/reports/cash-summary', { date_from: '2026-03-02', date_to: '2026-03-02' }),
    orders: await PellorLan.cacheNearest(p + '/orders'),
  }), P);
  assert.equal(out.up, true);
  assert.equal(out.summary, null, 'another day\'s figures are no stand-in');
  assert.equal(out.orders && out.orders.body, '[{"id":"o1"}]');
  await host.call('lan_host_stop');
});
