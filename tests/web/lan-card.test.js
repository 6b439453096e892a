'use strict';
// The "Offline teamwork" card in a desktop-mode settings page, its LAN
// commands run by a real Pharmacy Server (pellor-invoke) on a loopback port.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');
const { startInvokeSession, wireLan, freePort, portLetGo } = require('./lan-host');

const OWNER = { user: 'u-owner-1', pharmacyId: 'ph-uhuru' };
const CASHIER = { user: 'u-cashier-1', pharmacyId: 'ph-uhuru' };
const TEXT = {
  notOwner: 'Sign in as the pharmacy owner on this computer to make it the Pharmacy Server.',
  connectFailed: 'Could not connect. Check the address and the pairing key, and that the Pharmacy Server is running.',
  noneFound: 'No Pharmacy Server found on this network. Check it is running and on the same Wi-Fi.',
  chooseFirst: 'Find and choose a Pharmacy Server first.',
};

let rig;
let host;
test.before(async () => { [rig, host] = await Promise.all([startRig(), startInvokeSession()]); });
test.after(async () => {
  if (host) { await host.call('lan_host_stop'); await host.close(); }
  if (rig) await rig.close();
});

async function openSettings({ signedIn = OWNER, shell = {}, storage = null } = {}) {
  const { context, page } = await rig.open({ shell, signedIn, storage });
  await wireLan(context, host);
  // A start refused at a page load is only logged: a failed wait names it.
  page.warnings = [];
  page.on('console', (m) => { if (m.type() === 'warning') page.warnings.push(m.text()); });
  await page.goto(rig.url('settings.html'));
  await page.waitForSelector('#lanPanelMount [data-lan="body"]');
  return { context, page };
}

const cfg = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('pellor_lan') || 'null'));
const calls = (page, cmd) => page.evaluate((c) => window.__fakeShellCalls.filter((x) => x.cmd === c).map((x) => x.args), cmd);
const message = (page) => page.textContent('[data-lan="message"]');
async function click(page, act) {
  await page.click(`[data-lan-act="${act}"]`);
}
async function waitText(page, text) {
  try {
    await page.waitForFunction((t) => document.getElementById('lanPanelMount').textContent.includes(t), text);
  } catch (e) {
    const card = await page.textContent('#lanPanelMount').catch(() => '(unreadable)');
    throw new Error(`waited in vain for "${text}"; the card reads: ${card}; the page warned: ${JSON.stringify(page.warnings || [])}`, { cause: e });
  }
}

test('a non-owner cannot start the Pharmacy Server: the owner text, still off, no host started', async () => {
  const { page } = await openSettings({ signedIn: CASHIER });
  await click(page, 'start');
  await page.waitForFunction((t) => document.querySelector('[data-lan="message"]').textContent === t, TEXT.notOwner);
  assert.equal(await message(page), TEXT.notOwner);
  assert.deepEqual(await calls(page, 'lan_host_start'), []);
  assert.equal((await cfg(page) || { mode: 'off' }).mode, 'off');
  assert.equal((await host.call('lan_host_status')).value.running, false);
});

test('the owner starts a host with its name and port; the key is kept across page loads and made anew after a stop', async () => {
  const port = await freePort();
  const { page } = await openSettings();
  assert.equal(await page.inputValue('[data-lan-field="name"]'), 'Front desk');
  assert.equal(await page.inputValue('[data-lan-field="port"]'), '8765');
  await page.fill('[data-lan-field="name"]', '  Counter 1  ');
  await page.fill('[data-lan-field="port"]', String(port));
  // A predictable Math.random must not make a predictable key.
  await page.evaluate(() => { Math.random = () => 0.5; });
  await click(page, 'start');
  await waitText(page, 'Running');

  const [args] = await calls(page, 'lan_host_start');
  assert.match(args.key, /^[1-9][0-9]{7}$/);
  assert.deepEqual(args, { port, key: args.key, name: 'Counter 1', pharmacyId: 'ph-uhuru' });
  const saved = await cfg(page);
  assert.deepEqual({ ...saved, clientId: 'x' }, { mode: 'host', port, key: args.key, hostBase: '', hostName: 'Counter 1', clientId: 'x' });
  assert.match(saved.clientId, /^pc-[0-9a-f]{1,8}$/);
  const body = await page.textContent('[data-lan="body"]');
  assert.match(body, /^Running — this computer is the Pharmacy Server\./);
  assert.ok(body.includes(`Pairing key: ${args.key}`));
  assert.ok(body.includes('Other computers: Settings → Offline teamwork → find “Counter 1” and enter the key.'));
  assert.ok(body.includes('Changes waiting to send to Pellor: 0'));
  const status = (await host.call('lan_host_status')).value;
  assert.equal(await page.textContent('[data-lan="address"]'), `${status.address || '?'}:${port}`);
  assert.deepEqual(await host.lan(port, args.key, 'GET', '/lan/ping'),
    { app: 'pellor-pro', name: 'Counter 1', ok: true, pharmacy_id: 'ph-uhuru' });

  // Every page load of the host starts the service again with the stored key.
  await page.reload();
  await waitText(page, 'Running');
  assert.deepEqual(await calls(page, 'lan_host_start'), [{ port, key: args.key, name: 'Counter 1', pharmacyId: 'ph-uhuru' }]);

  await click(page, 'stop');
  await page.waitForSelector('[data-lan-act="start"]');
  assert.equal((await cfg(page)).mode, 'off');
  assert.equal((await cfg(page)).key, args.key);
  assert.equal((await host.call('lan_host_status')).value.running, false);

  // Started again on the same port, once the stopped host has let it go.
  await portLetGo(port);
  await page.fill('[data-lan-field="port"]', String(port));
  await page.evaluate(() => { Math.random = () => 0.5; });
  await click(page, 'start');
  await waitText(page, 'Running');
  const again = (await calls(page, 'lan_host_start')).pop();
  assert.match(again.key, /^[1-9][0-9]{7}$/);
  assert.notEqual(again.key, args.key);
  await host.call('lan_host_stop');
});

test('a port that is taken fails the start with the command text and leaves the mode off', async () => {
  const port = await freePort();
  const net = require('node:net');
  const blocker = net.createServer();
  await new Promise((r) => blocker.listen(port, '0.0.0.0', r));
  try {
    const { page } = await openSettings();
    await page.fill('[data-lan-field="port"]', String(port));
    await click(page, 'start');
    await page.waitForFunction(() => document.querySelector('[data-lan="message"]').textContent !== '');
    assert.match(await message(page), new RegExp(`^port ${port} is not available: `));
    assert.equal((await cfg(page) || { mode: 'off' }).mode, 'off');
  } finally {
    await new Promise((r) => blocker.close(r));
  }
});

test('find with no host shows none found and the no-host text; connect with no host chosen asks to find one', async () => {
  const { page } = await openSettings();
  assert.ok((await page.textContent('[data-lan="found"]')).includes('None found yet.'));
  await click(page, 'find');
  await page.waitForFunction((t) => document.querySelector('[data-lan="message"]').textContent === t, TEXT.noneFound);
  assert.ok((await page.textContent('[data-lan="found"]')).includes('None found yet.'));
  assert.equal((await calls(page, 'lan_discover')).length, 1);
  await click(page, 'connect');
  await page.waitForFunction((t) => document.querySelector('[data-lan="message"]').textContent === t, TEXT.chooseFirst);
  assert.equal((await cfg(page) || { mode: 'off' }).mode, 'off');
});

test('connect: a wrong key fails and leaves the mode off; the right key with blanks around it connects as a client', async () => {
  const port = await freePort();
  const key = '24681357';
  assert.ok((await host.call('lan_host_start', { port, key, name: 'Front desk', pharmacyId: 'ph-uhuru' })).ok);
  const found = { host: '127.0.0.1', port, name: 'Front desk', pharmacy_id: 'ph-uhuru' };
  const { page } = await openSettings({ shell: { lan: { discover: [found, { host: '10.9.9.9', port: 8765, name: '', pharmacy_id: '' }] } } });
  await click(page, 'find');
  await waitText(page, `Front desk · 127.0.0.1:${port}`);
  assert.ok((await page.textContent('[data-lan="found"]')).includes('Pharmacy Server · 10.9.9.9:8765'));
  assert.equal(await page.isChecked('input[name="lanHost"][value="0"]'), true);

  await page.fill('[data-lan-field="key"]', '11111111');
  await click(page, 'connect');
  await page.waitForFunction((t) => document.querySelector('[data-lan="message"]').textContent === t, TEXT.connectFailed);
  const after = await cfg(page);
  assert.deepEqual([after.mode, after.hostBase, after.key, after.hostName], ['off', '', '', '']);

  await page.fill('[data-lan-field="key"]', `  ${key}\t `);
  await Promise.all([page.waitForEvent('load'), click(page, 'connect')]);
  await page.waitForSelector('[data-lan-act="disconnect"]');
  await waitText(page, 'Connected');
  assert.equal(await page.textContent('[data-lan="body"] p'), `Connected — to “Front desk” (http://127.0.0.1:${port}).`);
  assert.ok((await page.textContent('[data-lan="body"]')).includes('Without internet, your work is shared through the Pharmacy Server.'));
  const saved = await cfg(page);
  assert.deepEqual([saved.mode, saved.hostBase, saved.key, saved.hostName], ['client', `http://127.0.0.1:${port}`, key, 'Front desk']);
  assert.deepEqual(await calls(page, 'cache_prune'), [{ days: 14 }]);

  // The host goes away: the card says so, the client keeps its settings.
  await host.call('lan_host_stop');
  await page.reload();
  await waitText(page, 'Server not reachable right now');
  assert.ok((await page.textContent('[data-lan="body"]')).includes('Working from this computer’s own copy; it is sent to the Pharmacy Server when it is back.'));
  await click(page, 'disconnect');
  await page.waitForSelector('[data-lan-act="start"]');
  const off = await cfg(page);
  assert.deepEqual([off.mode, off.hostBase, off.key], ['off', '', '']);
});

test('a host of another pharmacy counts as down: nothing is forwarded and no copy is read', async () => {
  const port = await freePort();
  const key = '31415926';
  assert.ok((await host.call('lan_host_start', { port, key, name: 'Front desk', pharmacyId: 'ph-uhuru' })).ok);
  assert.ok((await host.call('cache_put', { key: 'shared|/medicines?q=para', body: '[{"id":"m1"}]' })).ok);
  const lan = { mode: 'client', port: 8765, key, hostBase: `http://127.0.0.1:${port}`, hostName: 'Front desk', clientId: 'pc-0a0b0c0d' };
  const cases = [
    { pharmacyId: 'ph-uhuru', up: true },
    { pharmacyId: 'ph-kariakoo', up: false },
  ];
  for (const c of cases) {
    const { page } = await openSettings({ signedIn: { user: 'u-owner-1', pharmacyId: c.pharmacyId }, storage: { pellor_lan: JSON.stringify(lan) } });
    const out = await page.evaluate(async (pid) => ({
      up: await PellorLan.hostUp(true),
      copy: await PellorLan.cacheGet('/medicines', { q: 'para' }),
      forwarded: await PellorLan.forward({ id: 7, idempotencyKey: 'k-' + pid, method: 'POST', path: '/pharmacies/' + pid + '/suppliers', body: {} }),
    }), c.pharmacyId);
    assert.equal(out.up, c.up, c.pharmacyId);
    assert.equal(out.forwarded, c.up, c.pharmacyId);
    assert.equal(out.copy ? out.copy.body : null, c.up ? '[{"id":"m1"}]' : null, c.pharmacyId);
    const rows = await host.lan(port, key, 'GET', '/lan/queue?after=0');
    assert.equal(rows.some((r) => r.idem === 'k-' + c.pharmacyId), c.up, c.pharmacyId);
    if (c.up) {
      const row = rows.find((r) => r.idem === 'k-' + c.pharmacyId);
      assert.equal(row.origin, 'pc-0a0b0c0d');
      assert.equal(row.status, 'pending');
      assert.equal('id' in row.rec, false);
    }
  }
  await host.call('lan_host_stop');
});
