'use strict';
// The transfer page in desktop mode (the fake shell) with the service gone:
// a transfer created offline stands once as PENDING on the outgoing side, an
// edit of it, a send and a delete made offline survive a reload, and every
// one of those writes reaches the service once, in order, when it is back.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');
const { transferFixture, openTransfers, openRow, panelActions, listRows, chooseReceiver, pickItem, typeQty, toast } = require('./transfer-page');
const { WAIT_BOUND_MS, untilInPage } = require('./support/waits');

let rig;
before(async () => { rig = await startRig({ fixture: transferFixture() }); });
after(() => rig.close());

const mirrored = (page, key) => page.waitForFunction((k) => !!window.__fakeShell.state.cache['u-owner-1|' + k], key);
const queued = (page) => page.evaluate(() => PellorQueue.list().then((l) => l.map((r) => [r.status, r.method, r.describe])));
const ready = async (page) => { await page.reload(); await page.evaluate(() => window.__transferReady); };

async function sendQueue(page, done) {
  const end = Date.now() + WAIT_BOUND_MS;
  while (!done()) {
    if (Date.now() > end) throw new Error('the queue did not send');
    await page.evaluate(() => PellorQueue.flush());
    await new Promise((r) => setTimeout(r, 100));
  }
}

test('offline: a new transfer PENDING once on the outgoing side, its edit, a send and a delete kept over a reload; all sent once, in order', async (t) => {
  rig.remote.reset();
  const { page, context } = await openTransfers(rig, { shell: true });
  t.after(() => rig.remote.up());
  for (const key of ['/pharmacies/ph-uhuru/transfer?direction=outgoing', '/pharmacies/ph-uhuru/transfer?direction=incoming',
    '/pharmacies/ph-uhuru/inventory', '/pharmacies/ph-kariakoo/public', '/pharmacies/mine']) await mirrored(page, key);
  // The pharmacy search is seen once online, so it has an answer offline too.
  await page.click('#newBtn');
  await page.click('#pharmacyBtn');
  await page.waitForSelector('#pharmacyList [data-pharmacy="ph-kariakoo"]');
  await mirrored(page, '/pharmacies?limit=20');
  await page.click('#formClose');

  await rig.remote.down();
  await page.click('#newBtn');
  await chooseReceiver(page, null, 'ph-kariakoo');
  await pickItem(page, 0, 'inv-alpha-2');
  await typeQty(page, 0, '7');
  await page.click('#formSubmit');
  assert.equal(await toast(page, 'Transfer PENDING created as a draft'), 'Transfer PENDING created as a draft');
  await page.waitForFunction(() => document.getElementById('panelNo').textContent === 'PENDING');
  assert.deepEqual((await panelActions(page)).buttons, ['Send', 'Cancel transfer', 'Delete', 'Edit', 'Print']);

  // The offline draft edited: the edit waits behind its create.
  await page.click('#panelActions [data-act="edit"]');
  await typeQty(page, 0, '9');
  await page.click('#formSubmit');
  assert.equal(await toast(page, 'Transfer PENDING updated'), 'Transfer PENDING updated');
  await page.waitForFunction(() => document.getElementById('panelNo').textContent === 'PENDING');
  assert.equal(await page.textContent('#panelItems tbody tr td:nth-child(4)'), '9');

  // A draft of the service sent offline shows as sent at once, with nothing more for the sender to do.
  await openRow(page, 'TRF-0101');
  await page.click('#panelActions [data-act="send"]');
  assert.equal(await toast(page, 'Transfer sent'), 'Transfer sent');
  await page.waitForFunction(() => document.getElementById('panelPill').textContent === 'sent');
  assert.deepEqual((await panelActions(page)).buttons, ['Print']);

  page.once('dialog', (d) => d.accept());
  await openRow(page, 'TRF-0105');
  await page.click('#panelActions [data-act="delete"]');
  assert.equal(await toast(page, 'Transfer deleted'), 'Transfer deleted');
  assert.deepEqual(await queued(page), [['pending', 'POST', 'Transfer created'], ['pending', 'PATCH', 'Transfer draft edited'],
    ['pending', 'POST', 'Transfer sent'], ['pending', 'DELETE', 'Transfer']]);

  await ready(page);
  const rows = await listRows(page);
  assert.deepEqual(rows.filter((r) => r[0] === 'PENDING').map((r) => r.slice(2)), [['Outgoing', 'Kariakoo Chemists', '1', '9', 'draft']],
    'the waiting transfer once, with its edit');
  assert.equal(rows.find((r) => r[0] === 'TRF-0101')[6], 'sent');
  assert.equal(rows.some((r) => r[0] === 'TRF-0105'), false, 'the deleted one stays gone');
  assert.deepEqual(await page.evaluate(() => ['figOut', 'figIn'].map((id) => document.getElementById(id).textContent)), ['7', '5']);
  await page.click('#tfTabs [data-tab="incoming"]');
  assert.equal((await listRows(page)).some((r) => r[0] === 'PENDING'), false);
  await page.click('#tfTabs [data-tab="all"]');
  await openRow(page, 'PENDING');
  assert.equal(await page.textContent('#panelItems tbody tr td:first-child'), 'Alfa 500 mg \u2014 Alphacetamol \u00b7 Tablet');

  await rig.remote.up();
  const list = () => rig.remote.state.transfers.list;
  await sendQueue(page, () => !list().some((x) => x.id === 't-or2') && list().some((x) => x.transfer_number === 'TRF-0201' && x.items[0].quantity === 9));
  await untilInPage(page, () => PellorQueue.pendingCount().then((n) => n === 0), null, 'the queue to drain');
  const created = list().find((x) => x.transfer_number === 'TRF-0201');
  const sent = rig.remote.requests.filter((r) => r.method !== 'GET' && !r.path.startsWith('/auth'));
  assert.deepEqual(sent.map((r) => r.method + ' ' + r.path), ['POST /pharmacies/ph-uhuru/transfer/direct', 'PATCH /transfer/' + created.id,
    'POST /transfer/t-od/send', 'DELETE /transfer/t-or2']);
  assert.deepEqual(created.items.map((l) => [l.inventory_id, l.quantity]), [['inv-alpha-2', 9]]);
  assert.equal(list().find((x) => x.id === 't-od').status, 'sent');
  assert.deepEqual(['inv-alpha-1', 'inv-beta-1', 'inv-alpha-2'].map((id) => rig.remote.state.pos.batches.find((b) => b.id === id).quantity), [90, 3, 20],
    'the send took its lines once; the draft took nothing');

  await ready(page);
  const after = await listRows(page);
  assert.equal(after.filter((r) => r[0] === 'TRF-0201').length, 1);
  assert.equal(after.some((r) => r[0] === 'PENDING'), false);
  await context.close();
});
