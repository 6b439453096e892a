'use strict';
// The write queue in Chromium with the real request wrapper, the real
// IndexedDB and the remote-service double: writes queued while the service
// is unreachable reach it later exactly once, chains in order with their
// real ids.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startRig, settleAt, DEV_ORIGIN } = require('./support/rig');
const { pauseClock } = require('./support/clock');
const { WAIT_BOUND_MS } = require('./support/waits');

const OWNER = { user: 'u-owner-1', pharmacyId: 'ph-uhuru' };
const PAGE = '<!doctype html><html><head><meta charset="utf-8"><script src="js/api.js"></script>' +
  '<script src="js/offline-store.js"></script><script src="js/offline-queue.js"></script><script src="js/offline-file-queue.js"></script></head><body></body></html>';

let rig;
test.before(async () => { rig = await startRig(); });
test.after(() => rig && rig.close());
test.beforeEach(async () => { await rig.remote.up(); rig.remote.reset(); });

async function openPage(context, existing) {
  const page = existing || await context.newPage();
  await page.goto(rig.url('__queue__.html'));
  await page.waitForFunction(() => window.Pellor && window.PellorQueue && window.PellorFileQueue);
  return page;
}

async function open(opts = {}) {
  const { context, page } = await rig.open({ signedIn: OWNER, ...opts });
  await context.route('**/__queue__.html', (route) => route.fulfill({ contentType: 'text/html', body: PAGE }));
  return { context, page: await openPage(context, page) };
}

function run(page, fn, arg) {
  return page.evaluate(async ([src, a]) => {
    // eslint-disable-next-line no-new-func
    const f = new Function('return (' + src + ')')();
    try { return await f(a); } catch (e) { return { error: e && e.message, status: e && e.status }; }
  }, [fn.toString(), arg]);
}

// A reloaded page has no send pass under way: the next flush really runs, and
// no pass started while the service was down sends once it is back.
async function fresh(page) {
  await page.reload();
  await page.waitForFunction(() => window.PellorQueue && window.PellorFileQueue);
}

const records = (page) => run(page, () => PellorQueue.list());
async function waitFor(page, fn, arg, what = 'the queue') {
  const end = Date.now() + WAIT_BOUND_MS;
  let last;
  while (Date.now() < end) {
    last = await run(page, fn, arg);
    if (last === true) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('timed out waiting for ' + what + ', last seen ' + JSON.stringify(last));
}

test('a write queued offline survives a reload and reaches the service once when the connection returns', async () => {
  const { context, page } = await open();
  await rig.remote.down();
  const answer = await run(page, () => Pellor.post('/_probe/echo', { sale: 'S1', total: 1200 },
    { queueableOffline: true, describe: 'Sale S1', entityKind: 'sale', optimisticResponse: () => ({ ok: true, _optimistic: true }) }));
  assert.deepEqual(answer, { ok: true, _optimistic: true });
  // Its pass tried and found no service: no attempt counted.
  await waitFor(page, async () => (await PellorQueue.list())[0].lastAttemptAt !== null);
  assert.equal((await records(page))[0].attempts, 0);

  await page.reload();
  await page.waitForFunction(() => window.PellorQueue);
  const [kept] = await records(page);
  assert.equal(kept.status, 'pending');
  assert.equal(kept.describe, 'Sale S1');
  assert.deepEqual(kept.body, { sale: 'S1', total: 1200 });

  // The service comes back and the browser reports the network again: the queue sends on its own.
  await context.setOffline(true);
  await rig.remote.up();
  await context.setOffline(false);
  await waitFor(page, async () => (await PellorQueue.pendingCount()) === 0);

  const posts = rig.remote.requestsTo('POST', '/_probe/echo');
  assert.equal(posts.length, 1);
  assert.equal(posts[0].headers['idempotency-key'], kept.idempotencyKey);
  assert.equal(posts[0].headers['x-acting-user-id'], undefined, 'the author is the signed-in user');
  assert.deepEqual(posts[0].body, { sale: 'S1', total: 1200 });
  assert.equal(rig.remote.state.probeWrites, 1);
  const [synced] = await records(page);
  assert.equal(synced.status, 'synced');
  assert.deepEqual(synced.realResponse, { actor: 'u-owner-1', caller: 'u-owner-1', body: { sale: 'S1', total: 1200 }, applied: 1 });
  assert.equal((await records(page)).length, 1, 'a synced record stays in the store');
  assert.deepEqual(rig.pageErrors(page), []);
});

test('a chain made offline is sent in order with the real ids, lines matched by position', async () => {
  const { page } = await open();
  await rig.remote.down();
  const made = await run(page, async () => {
    const note = await Pellor.post('/_probe/notes', { title: 'Delivery', lines: ['Amoxil', 'Panadol', 'Zinc'] }, {
      queueableOffline: true,
      optimisticResponse: { id: 'local-' + crypto.randomUUID(), items: [{ id: 'local-l1-' + Date.now() }, { name: 'Panadol' }, { id: 'local-' + crypto.randomUUID() }] },
    });
    const third = note.items[2].id;
    await Pellor.post(`/_probe/notes/${note.id}/lines/${third}/check`, { note: note.id, line: { id: third }, by: 'count' }, { queueableOffline: true });
    return { note: note.id, third };
  });
  const queued = await records(page);
  assert.deepEqual(queued.map((r) => r.groupSeq), [0, 1]);
  assert.equal(queued[1].groupId, queued[0].groupId);

  await fresh(page);
  await rig.remote.up();
  await run(page, () => PellorQueue.flush());
  const checks = rig.remote.requests.filter((r) => r.path.endsWith('/check'));
  assert.equal(checks.length, 1);
  assert.equal(checks[0].path, '/_probe/notes/N-1/lines/N-1-L3/check');
  assert.deepEqual(checks[0].body, { note: 'N-1', line: { id: 'N-1-L3' }, by: 'count' });
  assert.equal(rig.remote.state.probeNotes[0].items[2].checked, true);

  const after = await records(page);
  assert.deepEqual(after.map((r) => r.status), ['synced', 'synced']);
  assert.equal(after[1].path, `/_probe/notes/${made.note}/lines/${made.third}/check`, 'the stored record keeps its placeholders');
  assert.equal(after[1].body.line.id, made.third);
  const resolved = await page.evaluate(() => JSON.parse(localStorage.getItem('pellor_queue_resolved_ids')));
  assert.equal(resolved[made.note].real, 'N-1');
  assert.equal(resolved[made.third].real, 'N-1-L3');
});

test('a 5xx is retried by each pass and fails the record at the 8th attempt', async () => {
  const { page } = await open();
  rig.remote.fail('POST /_probe/echo', 500, 'Service temporarily unavailable');
  await run(page, () => PellorQueue.enqueue({ method: 'POST', path: '/_probe/echo', body: { n: 1 } }));
  await waitFor(page, async () => (await PellorQueue.list())[0].attempts === 1);
  // Every 25 s a page sends what waits on its own: such a pass in the middle
  // of the count would be one attempt more. The reloaded page's timers stand
  // still, so each attempt below is one flush of the test's own.
  await page.clock.install();
  await pauseClock(page);
  await fresh(page);
  for (let n = 2; n <= 8; n++) {
    const [before] = await records(page);
    assert.equal(before.status, 'pending', `pending after attempt ${n - 1}`);
    assert.equal(before.lastError, 'Service temporarily unavailable');
    await run(page, () => PellorQueue.flush());
  }
  const [rec] = await records(page);
  assert.equal(rec.attempts, 8);
  assert.equal(rec.status, 'failed');
  await run(page, () => PellorQueue.flush());
  const posts = rig.remote.requestsTo('POST', '/_probe/echo');
  assert.equal(posts.length, 8);
  assert.ok(posts.every((p) => p.headers['idempotency-key'] === rec.idempotencyKey));
  assert.equal(await run(page, () => PellorQueue.hasFailures()), true);
});

test('a refusal fails its own chain only; another chain is sent in the same pass', async () => {
  const { page } = await open();
  await rig.remote.down();
  await run(page, async () => {
    const note = await Pellor.post('/_probe/notes', { title: 'x', lines: ['a'] },
      { queueableOffline: true, optimisticResponse: { id: 'local-n1', items: [{ id: 'local-n1-a' }] } });
    await Pellor.post(`/_probe/notes/${note.id}/lines/${note.items[0].id}/check`, {}, { queueableOffline: true });
    await Pellor.post('/_probe/echo', { other: true }, { queueableOffline: true });
  });
  await fresh(page);
  await rig.remote.up();
  rig.remote.fail('POST /_probe/notes', 422, 'Supplier is archived');
  await run(page, () => PellorQueue.flush());

  const [create, check, other] = await records(page);
  assert.deepEqual([create.status, create.lastError], ['failed', 'Supplier is archived']);
  assert.deepEqual([check.status, check.attempts], ['pending', 0]);
  assert.equal(other.status, 'synced');
  assert.equal(rig.remote.requests.filter((r) => r.path.endsWith('/check')).length, 0);
  assert.equal(await run(page, () => PellorQueue.pendingCount()), 2);

  // Once the rule is fixed, Retry sends the chain.
  rig.remote.unfail();
  await run(page, (id) => PellorQueue.retry(id), create.id);
  await waitFor(page, async () => (await PellorQueue.pendingCount()) === 0);
  assert.equal(rig.remote.requests.filter((r) => r.path === '/_probe/notes/N-1/lines/N-1-L1/check').length, 1);
});

test('an answer lost after the service applied the write: the re-send is answered from the first result', async () => {
  const { context, page } = await open();
  // The first send reaches the service and is applied, but its answer never comes back.
  let cut = 0;
  await context.route(`${DEV_ORIGIN}/api/v1/_probe/echo`, async (route) => {
    if (cut) return route.fallback();
    cut++;
    const url = route.request().url();
    await route.fetch({ url: rig.remote.origin + url.slice(DEV_ORIGIN.length) });
    return route.abort('connectionreset');
  });
  await run(page, () => PellorQueue.enqueue({ method: 'POST', path: '/_probe/echo', body: { once: true } }));
  await waitFor(page, async () => (await PellorQueue.list())[0].lastAttemptAt !== null);
  const [lost] = await records(page);
  assert.equal(lost.status, 'pending');
  assert.equal(rig.remote.state.probeWrites, 1, 'the service applied it');

  await fresh(page);
  await run(page, () => PellorQueue.flush());
  const [rec] = await records(page);
  assert.equal(rec.status, 'synced');
  assert.equal(rec.realResponse.applied, 1);
  assert.equal(rig.remote.state.probeWrites, 1, 'applied once');
  const posts = rig.remote.requestsTo('POST', '/_probe/echo');
  assert.ok(posts.length >= 2);
  assert.ok(posts.every((p) => p.headers['idempotency-key'] === rec.idempotencyKey));
});

for (const [mode, shell] of [['in the browser', false], ['in the desktop', true]]) {
  test(`${mode}, a change naming a record still in the queue waits behind its creation and goes out once with the real id`, async () => {
    const { context, page } = await open({ shell });
    // The creation is applied but its answer is lost; its re-send is held until the change has been made.
    let creates = 0;
    let release;
    const gate = new Promise((r) => { release = r; });
    await context.route(`${DEV_ORIGIN}/api/v1/_probe/notes`, async (route) => {
      if (++creates > 1) { await gate; return route.fallback(); }
      const url = route.request().url();
      await route.fetch({ url: rig.remote.origin + url.slice(DEV_ORIGIN.length) });
      return route.abort('connectionreset');
    });
    const made = await run(page, async () => {
      const note = await Pellor.post('/_probe/notes', { title: 'Delivery', lines: ['Amoxil', 'Panadol'] }, {
        queueableOffline: true,
        optimisticResponse: { id: 'local-' + crypto.randomUUID(), items: [{ id: 'local-' + crypto.randomUUID() }, { id: 'local-' + crypto.randomUUID() }] },
      });
      const line = note.items[1].id;
      const changed = await Pellor.patch(`/_probe/notes/${note.id}/lines/${line}`, { qty: 7, note: note.id }, {
        queueableOffline: true, optimisticResponse: { ok: true, _pending: true },
      });
      return { note: note.id, line, changed };
    });
    assert.deepEqual(made.changed, { ok: true, _pending: true }, 'queued, not refused');
    assert.equal(rig.remote.state.probeNotes.length, 1, 'the service holds the record');
    const queued = await records(page);
    assert.equal(queued.length, 2);
    assert.equal(queued[1].groupId, queued[0].groupId, 'behind its creation');
    release();
    await waitFor(page, async () => { await PellorQueue.flush(); return (await PellorQueue.pendingCount()) === 0; });

    assert.equal(rig.remote.requests.filter((r) => r.path.includes('local-')).length, 0, 'no placeholder reached the service');
    const changes = rig.remote.requests.filter((r) => r.method === 'PATCH');
    assert.deepEqual(changes.map((r) => [r.path, r.body]), [['/_probe/notes/N-1/lines/N-1-L2', { qty: 7, note: 'N-1' }]]);
    assert.equal(rig.remote.state.probeNotes.length, 1, 'one record');
    assert.equal(rig.remote.state.probeNotes[0].items[1].changes, 1);
    assert.equal(rig.remote.state.probeNotes[0].items[1].qty, 7);
    // Its creation known, the next change goes straight out with the real id.
    const later = await run(page, (a) => Pellor.patch(`/_probe/notes/${a.note}/lines/${a.line}`, { qty: 6 }, { queueableOffline: true }), made);
    assert.deepEqual(later, { ok: true, note: 'N-1', line: 'N-1-L2' });
    assert.equal(rig.remote.state.probeNotes[0].items[1].qty, 6);
    assert.deepEqual(rig.pageErrors(page), []);
    await context.close();
  });
}

test('two tabs sending the same queue at once apply each write once', async () => {
  const { context, page: first } = await open();
  const second = await openPage(context);
  await rig.remote.down();
  await run(first, async () => {
    for (let i = 1; i <= 4; i++) await Pellor.post('/_probe/echo', { n: i }, { queueableOffline: true });
  });
  await fresh(first);
  await fresh(second);
  await rig.remote.up();
  // The first send waits until the other tab has sent too, so both passes are surely in flight together.
  // Only the bound opens the gate without it: the second tab's send can take a while on a busy
  // machine, and a gate that gave up sooner let the first tab send everything alone.
  let arrived = 0;
  let release;
  const gate = new Promise((r) => { release = r; });
  const timer = setTimeout(release, WAIT_BOUND_MS);
  await context.route(`${DEV_ORIGIN}/api/v1/_probe/echo`, async (route) => {
    if (++arrived >= 2) release();
    await gate;
    return route.fallback();
  });
  await Promise.all([run(first, () => PellorQueue.flush()), run(second, () => PellorQueue.flush())]);
  clearTimeout(timer);

  const posts = rig.remote.requestsTo('POST', '/_probe/echo');
  const byKey = new Map();
  for (const p of posts) byKey.set(p.headers['idempotency-key'], (byKey.get(p.headers['idempotency-key']) || 0) + 1);
  assert.equal(byKey.size, 4);
  assert.ok(posts.length > 4, 'both tabs sent: the race was real');
  assert.equal(rig.remote.state.probeWrites, 4, 'each write applied once');
  for (const page of [first, second]) {
    const recs = await records(page);
    assert.deepEqual(recs.map((r) => r.status), ['synced', 'synced', 'synced', 'synced']);
    assert.deepEqual(recs.map((r) => r.realResponse.body.n), [1, 2, 3, 4]);
  }
});

test("a colleague's write imported by the host is sent in that colleague's name", async () => {
  const { page } = await open();
  const took = await run(page, () => PellorQueue.importRecord({
    idempotencyKey: 'lan-k-1', method: 'POST', path: '/_probe/echo',
    body: { till: 2 }, localIds: { top: null, items: [] }, describe: 'Sale on till 2', entityKind: 'sale',
    optimisticResponse: {}, createdAt: new Date().toISOString(), actorUserId: 'u-cashier-1',
  }));
  assert.equal(took, true);
  await run(page, () => PellorQueue.flush());
  const [post] = rig.remote.requestsTo('POST', '/_probe/echo');
  assert.equal(post.headers['x-acting-user-id'], 'u-cashier-1');
  assert.equal(post.headers['idempotency-key'], 'lan-k-1');
  const [rec] = await records(page);
  assert.equal(rec.realResponse.actor, 'u-cashier-1');
});

// Queues one write and one upload while the service is unreachable; it stays so.
async function queueBoth(page) {
  await rig.remote.down();
  await run(page, () => Pellor.post('/_probe/echo', { n: 1 }, { queueableOffline: true }));
  await run(page, () => PellorFileQueue.enqueue({ path: '/_probe/notes/N-9/photo', file: new Blob(['x']) }));
  await fresh(page);
}

async function signOut(page) {
  await run(page, () => { Pellor.logout(); });
  await settleAt(page, /\/login\.html/, WAIT_BOUND_MS);
  await page.waitForFunction(() => window.PellorQueue && window.PellorFileQueue);
}

test('desktop sign-out keeps the queues for the same user; another user finds them empty', async () => {
  const counts = (page) => run(page, async () => [await PellorQueue.pendingCount(), await PellorFileQueue.pendingCount(),
    localStorage.getItem('pellor_queue_owner')]);
  const signIn = (page, phone) => run(page, (ph) => Pellor.login(ph, 'pellor-demo').then((u) => u.id), phone);

  const { context, page } = await open({ shell: true });
  await queueBoth(page);
  // The service comes back only once the user has signed out: a signed-in
  // desktop page sends what waits as soon as its probe (every 3 s) finds the
  // service, and work already sent would show nothing of what the sign-out kept.
  await signOut(page);
  assert.deepEqual(await counts(page), [1, 1, 'u-owner-1']);
  await rig.remote.up();
  assert.equal(await signIn(page, '0700000001'), 'u-owner-1');
  assert.deepEqual(await counts(page), [1, 1, null], 'the same user keeps the work');

  await openPage(context, page);
  await signOut(page);
  assert.equal(await signIn(page, '0700000002'), 'u-cashier-1');
  assert.deepEqual(await counts(page), [0, 0, null], 'another user never sees it');
});

// A sign-out that left the page before the stores were emptied would hand the
// leaving user's writes to the next one to sign in on this browser.
test('a browser sign-out empties both queues', async () => {
  const { page } = await open();
  await queueBoth(page);
  await rig.remote.up();
  await signOut(page);
  await waitFor(page, async () => (await PellorQueue.pendingCount()) === 0 && (await PellorFileQueue.pendingCount()) === 0,
    null, 'both queues emptied');
  assert.equal(await page.evaluate(() => localStorage.getItem('pellor_queue_owner')), null);
});
