'use strict';
// The receiving form in desktop mode (the fake shell) with the service gone:
// the delivery is queued as one ordered group, sold from at once through the
// counter's mirror, and reaches the service in order, once, when it returns.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');
const { openCreate, choose, fillLine, toast, toastAfter, holdLeave } = require('./grn-page');
const { WAIT_BOUND_MS } = require('./support/waits');

let rig;
before(async () => { rig = await startRig(); });
after(() => rig.close());

const P = '/pharmacies/ph-uhuru';
const mirrored = (page, path) => page.waitForFunction((p) => !!window.__fakeShell.state.cache['u-owner-1|' + p], path);
// A sent form goes on to the stock list 2.2 s after its toast: held there until the form is read.
const holdForm = (context) => holdLeave(context, /\/inventory\.html(\?|#|$)/);

test('a GRN submitted offline: "Pending sync", its lines at once in the counter mirror, the group sent in order once back', async (t) => {
  rig.remote.reset();
  const { page, context } = await openCreate(rig, { shell: true });
  for (const p of ['/inventory/summary', '/inventory', '/suppliers']) await mirrored(page, P + p);
  // The start-up pull done (its deep reads stamped), so the outage meets only the form's own requests.
  await page.waitForFunction(() => Object.keys(localStorage).some((k) => k.startsWith('pellor_desktop_deep_')));
  const stockOf = (mid) => rig.remote.state.pos.batches.filter((b) => b.medicine_id === mid).reduce((n, b) => n + b.quantity, 0);
  const before = { coartem: stockOf('med-coartem'), flagyl: stockOf('med-flagyl') };
  await rig.remote.down();
  t.after(() => rig.remote.up());

  await choose(page, '#supplier', 'Medisel');
  await page.fill('#invoiceRef', 'INV-OFF');
  // The catalogue search is answered from the pharmacy's own medicines.
  await fillLine(page, 1, { term: 'coartem', batch: 'OFF-7', received: 12, cost: 1500, price: 9000 });
  await fillLine(page, 2, { term: 'flagyl', batch: 'OFF-8', received: 5, cost: 200, price: 700 });
  // The form's toast and badge are read on the form, the rest on the stock list it goes on to.
  const leave = await holdForm(context);
  await page.click('#submitBtn');
  const saved = 'GRN saved offline \u2014 2 item(s) will be added to inventory once it syncs';
  assert.equal(await toast(page, saved), saved);
  assert.equal(await page.textContent('#grnBadge'), 'Pending sync');
  leave();
  await page.waitForURL(/inventory\.html$/);
  await page.waitForFunction(() => window.PellorQueue && window.__fakeShell);

  const queued = await page.evaluate(() => PellorQueue.list().then((l) => l.filter((r) => r.entityKind.startsWith('grn_'))
    .map((r) => ({ kind: r.entityKind, path: r.path, group: r.groupId, seq: r.groupSeq }))));
  assert.deepEqual(queued.map((q) => q.kind), ['grn_create', 'grn_check', 'grn_check', 'grn_verify', 'grn_post']);
  assert.equal(new Set(queued.map((q) => q.group)).size, 1, 'one ordered group');
  assert.deepEqual(queued.map((q) => q.seq), [...queued.map((q) => q.seq)].sort((x, y) => x - y));
  assert.match(queued[1].path, /\/grn\/local-[^/]+\/items\/local-[^/]+\/check$/);

  const counter = await page.evaluate(() => window.__fakeShell.state.pos['ph-uhuru'].filter((r) => /^local-/.test(r.inventory_id))
    .map((r) => [r.medicine_id, r.quantity, r.price_retail]));
  assert.deepEqual(counter, [['med-coartem', 12, 9000], ['med-flagyl', 5, 700]], 'sellable at the counter before it syncs');

  await rig.remote.up();
  const made = () => (rig.remote.state.grn ? rig.remote.state.grn.notes.filter((n) => n.invoice_number === 'INV-OFF') : []);
  // The page finds the way back by its own probe, then sends; a pass now and then only hurries it.
  const sendUntil = async (done) => {
    const end = Date.now() + WAIT_BOUND_MS;
    while (!done()) {
      if (Date.now() > end) throw new Error('the queue did not send: ' + JSON.stringify(await page.evaluate(() => [window.__pellorCloudDownAt,
        PellorQueue.list().then((l) => l.map((r) => [r.entityKind, r.status, r.attempts, r.lastError]))])));
      await page.evaluate(() => PellorQueue.flush());
      await new Promise((r) => setTimeout(r, 1000));
    }
  };
  await sendUntil(() => made().length === 1 && made()[0].status === 'posted');
  const order = rig.remote.requests.filter((r) => r.method !== 'GET' && r.path.startsWith(P + '/grn/') || (r.method === 'POST' && r.path === P + '/grn'))
    .map((r) => r.method + ' ' + r.path.slice(P.length).split('/').filter((s, i) => i !== 2 && i !== 4).join('/'));
  assert.deepEqual(order, ['POST /grn', 'PATCH /grn/items/check', 'PATCH /grn/items/check', 'POST /grn/verify', 'POST /grn/post']);
  assert.equal(rig.remote.requests.filter((r) => r.path.includes('local-')).length, 0, 'no placeholder reaches the service');
  const total = (mid) => rig.remote.state.pos.batches.filter((b) => b.medicine_id === mid).reduce((n, b) => n + b.quantity, 0);
  assert.deepEqual([total('med-coartem'), total('med-flagyl')], [before.coartem + 12, before.flagyl + 5], 'the stock is in');
  await context.close();
});

test('a note stopped half-way and corrected is not continued offline: nothing is queued, and once back it is finished as corrected', async () => {
  rig.remote.reset();
  const { page, context } = await openCreate(rig, { shell: true });
  await holdForm(context);
  await page.waitForFunction(() => Object.keys(localStorage).some((k) => k.startsWith('pellor_desktop_deep_')));
  const submit = () => toastAfter(page, () => page.click('#submitBtn'));
  const notes = () => (rig.remote.state.grn ? rig.remote.state.grn.notes.filter((n) => n.invoice_number === 'INV-HALF') : []);
  await choose(page, '#supplier', 'Medisel');
  await page.fill('#invoiceRef', 'INV-HALF');
  await fillLine(page, 1, { term: 'panadol', received: 8, cost: 30, price: 4500, batch: 'HALF-1' });
  rig.remote.fail('PATCH ' + P + '/grn/*', 500, 'Line store unavailable');
  assert.equal(await submit(), 'Line store unavailable');
  rig.remote.unfail();
  const [note] = notes();
  await fillLine(page, 1, { received: 7 });

  await rig.remote.down();
  assert.equal(await submit(), 'Could not reach the server. Please try again.');
  assert.equal(await page.evaluate(() => PellorQueue.pendingCount()), 0, 'no write of the first delivery left to replay');
  await rig.remote.up();
  // The page finds the service back by its own probe, as the receiver waits for the bar to go.
  await page.waitForFunction(() => !Number(window.__pellorCloudDownAt));
  assert.equal(await submit(), note.grn_number + ' submitted \u2014 1 item(s) added to inventory');
  assert.deepEqual(notes().map((n) => [n.status, n.items.map((i) => i.quantity_received)]), [['posted', [7]]]);
  await context.close();
});
