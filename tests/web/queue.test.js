'use strict';
// The offline write queue on its own: records, chains, the send pass and its
// stop rules, against a scripted stand-in for the API client.
const test = require('node:test');
const assert = require('node:assert/strict');
const { newBrowser, newPage, offlineError, statusError, settle } = require('./queue-harness');
const { WAIT_BOUND_MS } = require('./support/waits');

const UUID_RE = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;

// Queues writes while nobody is signed in (so no pass starts by itself).
// A send under way is one the fake service has been asked for.
async function until(cond, what) {
  for (const end = Date.now() + WAIT_BOUND_MS; !cond();) {
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 5));
  }
}

async function queued(page, writes) {
  page.state.loggedIn = false;
  for (const w of writes) await page.queue.enqueue(w);
  page.state.loggedIn = true;
  return page.queue.list();
}

test('a queued write is stored with its key, author, placeholders and defaults', async () => {
  let made = 0;
  const page = newPage({ user: { id: 'cashier-7' } });
  page.state.loggedIn = false;
  const answer = await page.queue.enqueue({
    method: 'POST',
    path: '/pharmacies/p1/grns',
    optimisticResponse: () => { made++; return { id: 'local-g1', items: [{ id: 'local-l1' }, { id: 42 }, {}, { id: 'local-l3' }] }; },
  });
  assert.equal(made, 1);
  assert.equal(answer.id, 'local-g1');
  const [rec] = await page.queue.list();
  assert.match(rec.idempotencyKey, UUID_RE);
  assert.equal(rec.groupId, rec.idempotencyKey);
  assert.equal(rec.groupSeq, 0);
  assert.deepEqual(rec.localIds, { top: 'local-g1', items: ['local-l1', null, null, 'local-l3'] });
  assert.deepEqual(rec.body, {});
  assert.equal(rec.describe, 'POST /pharmacies/p1/grns');
  assert.equal(rec.entityKind, 'unknown');
  assert.equal(rec.status, 'pending');
  assert.equal(rec.attempts, 0);
  assert.equal(rec.lastError, null);
  assert.equal(rec.lastAttemptAt, null);
  assert.equal(rec.realResponse, null);
  assert.equal(rec.actorUserId, 'cashier-7');
  assert.ok(!Number.isNaN(Date.parse(rec.createdAt)));
  assert.equal(typeof rec.id, 'number');
});

test('describe may be a function, no optimistic answer gives {}, an unreadable user gives no author', async () => {
  const browser = newBrowser();
  const page = newPage({ browser, user: null });
  browser.localStorage.setItem('pellor_user', '{not json');
  page.state.loggedIn = false;
  const answer = await page.queue.enqueue({ method: 'PATCH', path: '/x', body: { a: 1 }, describe: () => 'Sale #4', entityKind: 'sale' });
  assert.deepEqual(answer, {});
  const [rec] = await page.queue.list();
  assert.equal(rec.describe, 'Sale #4');
  assert.equal(rec.entityKind, 'sale');
  assert.equal(rec.actorUserId, null);
  assert.deepEqual(rec.localIds, { top: null, items: [] });
});

test('a write first tried live keeps the key it was sent with', async () => {
  const page = newPage();
  page.state.loggedIn = false;
  await page.queue.enqueue({ method: 'POST', path: '/sales', idempotencyKey: 'sale-key-1' });
  const [rec] = await page.queue.list();
  assert.equal(rec.idempotencyKey, 'sale-key-1');
  assert.equal(rec.groupId, 'sale-key-1');
});

test('writes naming an unsent placeholder join its chain; others start their own', async () => {
  const page = newPage();
  const recs = await queued(page, [
    { method: 'POST', path: '/grns', optimisticResponse: { id: 'local-g1', items: [{ id: 'local-i1' }, { id: 'local-i2' }] } },
    { method: 'POST', path: '/sales', body: { total: 5 } },
    { method: 'POST', path: '/grns/local-g1/check' },
    { method: 'PATCH', path: '/lines', body: { nested: [{ line: 'local-i2' }] } },
    { method: 'POST', path: '/other', body: { note: 'local-unknown' } },
  ]);
  const [grn, sale, check, line, other] = recs;
  assert.equal(check.groupId, grn.groupId);
  assert.equal(check.groupSeq, 1);
  assert.equal(line.groupId, grn.groupId);
  assert.equal(line.groupSeq, 2);
  assert.equal(sale.groupId, sale.idempotencyKey);
  assert.equal(other.groupId, other.idempotencyKey);
  assert.equal(other.groupSeq, 0);
});

test('a chain sends in order with real ids in path and body, items matched by position', async () => {
  const page = newPage();
  await queued(page, [
    { method: 'POST', path: '/grns', body: { lines: 4 },
      optimisticResponse: { id: 'local-g1', items: [{ id: 'local-i1' }, { id: 'M-5' }, { id: 'local-i2' }, { id: 'local-i3' }] } },
    { method: 'POST', path: '/grns/local-g1/lines/local-i2/check', body: { line: 'local-i2', grn: { id: 'local-g1' }, ids: ['local-i3', 7] } },
    { method: 'POST', path: '/grns/local-g1/verify' },
    { method: 'POST', path: '/grns/local-g1/post', body: { note: 'posting local-g1' } },
  ]);
  page.setServer(async (p) => (p === '/grns'
    ? { id: 'G-100', items: [{ id: 'L-1' }, { id: 'L-2' }, { id: 'L-3' }, { id: 'L-4' }] }
    : { ok: p }));
  await page.queue.flush();

  assert.deepEqual(page.calls.map((c) => c.path), [
    '/grns', '/grns/G-100/lines/L-3/check', '/grns/G-100/verify', '/grns/G-100/post',
  ]);
  assert.deepEqual(page.calls[1].opts.body, { line: 'L-3', grn: { id: 'G-100' }, ids: ['L-4', 7] });
  assert.deepEqual(page.calls[3].opts.body, { note: 'posting G-100' });
  const recs = await page.queue.list();
  assert.deepEqual(recs.map((r) => r.status), ['synced', 'synced', 'synced', 'synced']);
  assert.equal(recs[1].path, '/grns/local-g1/lines/local-i2/check', 'the stored record keeps its placeholders');
  assert.deepEqual(recs[1].body.grn, { id: 'local-g1' });
  assert.deepEqual(recs[0].realResponse.id, 'G-100');
  const resolved = JSON.parse(page.browser.localStorage.getItem('pellor_queue_resolved_ids'));
  assert.deepEqual(Object.keys(resolved).sort(), ['local-g1', 'local-i1', 'local-i2', 'local-i3']);
  assert.equal(resolved['local-i2'].real, 'L-3');
  assert.ok(Math.abs(resolved['local-g1'].at - Date.now()) < 5000);
  // Every send carries the record's own key and the queue's flags.
  recs.forEach((r, i) => {
    assert.equal(page.calls[i].opts.idempotencyKey, r.idempotencyKey);
    assert.equal(page.calls[i].opts._fromQueue, true);
    assert.equal(page.calls[i].opts.actingUserId, 'u-1');
  });
  assert.equal(await page.queue.pendingCount(), 0);
});

test('a step whose creator was sent in an earlier pass gets its id from the saved map', async () => {
  const browser = newBrowser();
  const first = newPage({ browser, server: async () => ({ id: 'INV-9' }) });
  await first.queue.enqueue({ method: 'POST', path: '/invoices', optimisticResponse: { id: 'local-inv' } });
  await settle(first);
  assert.equal((await first.queue.list())[0].status, 'synced');

  // Another page (or after a reload): the creator is synced, so the payment starts its own chain.
  const later = newPage({ browser, server: async (p) => ({ id: 'PAY-1', p }) });
  later.state.loggedIn = false;
  await later.queue.enqueue({ method: 'POST', path: '/invoices/local-inv/payments', body: { invoice_id: 'local-inv' } });
  const pay = (await later.queue.list())[1];
  assert.equal(pay.groupSeq, 0);
  assert.equal(pay.groupId, pay.idempotencyKey);
  later.state.loggedIn = true;
  await later.queue.flush();
  assert.equal(later.calls[0].path, '/invoices/INV-9/payments');
  assert.deepEqual(later.calls[0].opts.body, { invoice_id: 'INV-9' });
});

test('once a record is sent, a step naming it still goes behind its unsent steps; holdFor says when a write must wait', async () => {
  const browser = newBrowser();
  const page = newPage({ browser, server: async () => ({ id: 'G-1' }) });
  await page.queue.enqueue({ method: 'POST', path: '/grns', optimisticResponse: { id: 'local-g' } });
  await settle(page);
  page.state.loggedIn = false;
  // A step with no placeholder of its own, still unsent.
  await page.queue.enqueue({ method: 'PATCH', path: '/grns/local-g/lines/L1', body: { qty: 7 } });
  await page.queue.enqueue({ method: 'POST', path: '/grns/local-g/verify' });
  const [, change, verify] = await page.queue.list();
  assert.equal(verify.groupId, change.groupId, 'the verify waits behind the change');
  assert.equal(verify.groupSeq, change.groupSeq + 1);

  const cases = [
    ['/grns/local-g/post', null, { waiting: true, path: '/grns/local-g/post', body: null }, 'an unsent step names it'],
    ['/grns/local-x/post', { a: 1 }, { waiting: true, path: '/grns/local-x/post', body: { a: 1 } }, 'unknown placeholder'],
    ['/sales', { total: 5 }, null, 'no placeholder'],
  ];
  for (const [path, body, want, what] of cases) assert.deepEqual(await page.queue.holdFor(path, body), want, what);
  page.state.loggedIn = true;
  await settle(page);
  assert.deepEqual(page.calls.map((c) => c.path), ['/grns', '/grns/G-1/lines/L1', '/grns/G-1/verify']);
  assert.deepEqual(await page.queue.holdFor('/grns/local-g/post', { grn: 'local-g' }), { waiting: false, path: '/grns/G-1/post', body: { grn: 'G-1' } },
    'everything sent: the real id put in');
});

test('a placeholder that never resolves is never sent and its attempts stay 0', async () => {
  const page = newPage({ server: async () => ({}) });
  await page.queue.enqueue({ method: 'POST', path: '/grns/local-nowhere/verify' });
  await settle(page);
  await page.queue.flush();
  const [rec] = await page.queue.list();
  assert.equal(page.calls.length, 0);
  assert.equal(rec.status, 'pending');
  assert.equal(rec.attempts, 0);
});

test('5xx keeps the record pending to the 7th attempt and fails it at the 8th', async () => {
  const done = [];
  const page = newPage({ lan: { recordDone: (r) => { done.push(r.status); } } });
  await queued(page, [{ method: 'POST', path: '/sales', body: { a: 1 } }]);
  page.setServer(async () => { throw statusError(503, 'Service unavailable'); });
  for (let n = 1; n <= 7; n++) {
    await page.queue.flush();
    const [rec] = await page.queue.list();
    assert.equal(rec.attempts, n);
    assert.equal(rec.status, 'pending');
    assert.equal(rec.lastError, 'Service unavailable');
    assert.ok(rec.lastAttemptAt);
  }
  assert.deepEqual(done, []);
  page.setServer(async () => { throw statusError(500, ''); });
  await page.queue.flush();
  const [rec] = await page.queue.list();
  assert.equal(rec.attempts, 8);
  assert.equal(rec.status, 'failed');
  assert.equal(rec.lastError, 'Server error');
  assert.deepEqual(done, ['failed']);
  assert.equal(await page.queue.hasFailures(), true);
  await page.queue.flush();
  assert.equal(page.calls.length, 8, 'a failed record is never sent again on its own');
});

test('sends that find no connection are no attempts: ten offline passes and then a 500 leave the record pending', async () => {
  const page = newPage();
  await queued(page, [{ method: 'POST', path: '/sales' }]);
  for (let i = 0; i < 10; i++) {
    page.setServer(async () => { throw offlineError(i % 2 === 0); });
    await page.queue.flush();
  }
  let [rec] = await page.queue.list();
  assert.deepEqual([rec.status, rec.attempts, rec.lastError], ['pending', 0, null]);
  assert.ok(rec.lastAttemptAt, 'the time of the last try is kept');
  page.setServer(async () => { throw statusError(500); });
  await page.queue.flush();
  [rec] = await page.queue.list();
  assert.deepEqual([rec.status, rec.attempts, rec.lastError], ['pending', 1, 'Request failed (500)']);
  assert.equal(page.calls.length, 11);
});

test('a send that finds no connection ends the pass, so the sales behind it do not overtake it', async () => {
  const page = newPage();
  await queued(page, [{ method: 'POST', path: '/sales/a' }, { method: 'POST', path: '/sales/b' }, { method: 'POST', path: '/sales/c' }]);
  // The service comes back while the pass is on its first sale.
  let back = false;
  page.setServer(async (p) => {
    if (!back) { back = true; throw offlineError(true); }
    return { ok: p };
  });
  await page.queue.flush();
  assert.deepEqual(page.calls.map((c) => c.path), ['/sales/a']);
  await page.queue.flush();
  assert.deepEqual(page.calls.map((c) => c.path), ['/sales/a', '/sales/a', '/sales/b', '/sales/c']);
});
test('a rejection ends only its own chain; retry brings it back and the chain goes on', async () => {
  const page = newPage();
  await queued(page, [
    { method: 'POST', path: '/grns', optimisticResponse: { id: 'local-a' } },
    { method: 'POST', path: '/grns/local-a/verify' },
    { method: 'POST', path: '/grns/local-a/post' },
    { method: 'POST', path: '/sales', body: { n: 1 } },
  ]);
  let reject = true;
  page.setServer(async (p) => {
    if (p.endsWith('/verify') && reject) throw statusError(422, 'Line 2 is not checked');
    return p === '/grns' ? { id: 'G-1' } : { ok: true };
  });
  await page.queue.flush();
  assert.deepEqual(page.calls.map((c) => c.path), ['/grns', '/grns/G-1/verify', '/sales']);
  let [grn, verify, post, sale] = await page.queue.list();
  assert.equal(grn.status, 'synced');
  assert.equal(verify.status, 'failed');
  assert.equal(verify.lastError, 'Line 2 is not checked');
  assert.equal(post.status, 'pending');
  assert.equal(post.attempts, 0);
  assert.equal(sale.status, 'synced');
  assert.equal(await page.queue.pendingCount(), 2, 'failed records count as waiting');

  // Next pass: the failed step still blocks the rest of its chain.
  await page.queue.flush();
  assert.equal(page.calls.length, 3);

  reject = false;
  await page.queue.retry(verify.id);
  await settle(page);
  assert.deepEqual(page.calls.slice(3).map((c) => c.path), ['/grns/G-1/verify', '/grns/G-1/post']);
  [grn, verify, post] = await page.queue.list();
  assert.equal(verify.status, 'synced');
  assert.equal(verify.attempts, 1, 'retry starts the count again');
  assert.equal(post.status, 'synced');
  assert.equal(await page.queue.pendingCount(), 0);
  assert.equal((await page.queue.list()).length, 4, 'synced records stay listed');
});

test('a rejected first step holds back the steps behind it', async () => {
  const page = newPage();
  await queued(page, [
    { method: 'POST', path: '/grns', optimisticResponse: { id: 'local-a' } },
    { method: 'POST', path: '/grns/local-a/verify' },
  ]);
  page.setServer(async () => { throw statusError(409, 'Supplier is archived'); });
  await page.queue.flush();
  const [grn, verify] = await page.queue.list();
  assert.deepEqual([grn.status, grn.lastError], ['failed', 'Supplier is archived']);
  assert.deepEqual([verify.status, verify.attempts], ['pending', 0]);
  assert.equal(page.calls.length, 1);
});

test('an answer that is neither a status nor a lost connection fails the record with "Rejected"', async () => {
  const page = newPage();
  await queued(page, [{ method: 'POST', path: '/x' }]);
  page.setServer(async () => { throw new Error(''); });
  await page.queue.flush();
  const [rec] = await page.queue.list();
  assert.equal(rec.status, 'failed');
  assert.equal(rec.lastError, 'Rejected');
});

test('an expired session ends the pass: every record stays pending, unattempted and waiting for sign-in, and goes after it', async () => {
  const page = newPage();
  await queued(page, [
    { method: 'POST', path: '/a' }, { method: 'POST', path: '/b' }, { method: 'POST', path: '/c' },
  ]);
  page.setServer(async (p) => {
    if (p === '/a') return { ok: 1 };
    throw statusError(401, 'Session expired');
  });
  await page.queue.flush();
  assert.deepEqual(page.calls.map((c) => c.path), ['/a', '/b'], 'the pass stops at the expired session');
  let [, b, c] = await page.queue.list();
  assert.deepEqual([b.status, b.attempts, b.lastError, b.needsSignIn], ['pending', 0, null, true]);
  assert.deepEqual([c.status, c.attempts, c.needsSignIn], ['pending', 0, true], 'the rest waits for sign-in too');
  assert.equal(await page.queue.hasFailures(), false);

  page.setServer(async () => ({ ok: 1 }));
  await page.queue.flush();
  [, b, c] = await page.queue.list();
  assert.deepEqual([b.status, b.attempts, b.needsSignIn], ['synced', 1, undefined]);
  assert.deepEqual([c.status, c.needsSignIn], ['synced', undefined]);
});

test('another user\'s records are held aside: not listed, counted or sent, until their author or the owner signs in', async () => {
  const browser = newBrowser();
  const page = newPage({ browser, user: { id: 'u-morning' }, server: async () => ({ ok: 1 }) });
  const as = (id) => browser.localStorage.setItem('pellor_user', JSON.stringify({ id }));
  await queued(page, [
    { method: 'POST', path: '/pharmacies/ph-1/pos/sales', body: { n: 1 } },
    { method: 'POST', path: '/pharmacies/ph-2/pos/sales', body: { n: 2 } },
  ]);
  as('u-evening');
  await queued(page, [{ method: 'POST', path: '/pharmacies/ph-1/pos/sales', body: { n: 3 } }]);

  assert.deepEqual((await page.queue.list()).map((r) => r.body.n), [3]);
  assert.equal(await page.queue.pendingCount(), 1);
  assert.equal(await page.queue.othersCount(), 2);
  assert.equal((await page.queue.list({ allUsers: true })).length, 3, 'the overlays still see every record');
  await page.queue.flush();
  assert.deepEqual(page.calls.map((c) => c.opts.body.n), [3]);

  // The owner of ph-1 sends the morning's sale of ph-1 in its author's name; ph-2 is not theirs.
  as('u-owner');
  page.state.membership = { pharmacy_id: 'ph-1', is_owner: true };
  assert.deepEqual((await page.queue.list()).map((r) => r.body.n), [1, 3]);
  await page.queue.flush();
  assert.deepEqual(page.calls.slice(1).map((c) => [c.opts.body.n, c.opts.actingUserId]), [[1, 'u-morning']]);

  as('u-morning');
  page.state.membership = null;
  assert.equal(await page.queue.othersCount(), 0);
  await page.queue.flush();
  assert.deepEqual(page.calls.slice(2).map((c) => c.opts.body.n), [2]);
  assert.equal(await page.queue.pendingCount(), 0);
});

test('sent records are kept 30 days, then the next pass drops them', async () => {
  const page = newPage({ server: async () => ({ ok: 1 }) });
  const day = 24 * 3600 * 1000;
  await queued(page, [{ method: 'POST', path: '/old' }, { method: 'POST', path: '/recent' }, { method: 'POST', path: '/unsent' }]);
  await page.queue.flush();
  // Age the sent ones as if they went 31 and 29 days ago; the unsent one is old too.
  const all = await page.queue.list();
  const aged = { '/old': 31, '/recent': 29, '/unsent': 40 };
  await new Promise((resolve, reject) => {
    const open = page.browser.indexedDB.open('pellor-offline-queue', 1);
    open.onsuccess = () => {
      const tx = open.result.transaction('writes', 'readwrite');
      for (const r of all) {
        const at = new Date(Date.now() - aged[r.path] * day).toISOString();
        tx.objectStore('writes').put({ ...r, lastAttemptAt: at, createdAt: at, status: r.path === '/unsent' ? 'pending' : r.status });
      }
      tx.oncomplete = () => { open.result.close(); resolve(); };
      tx.onerror = () => reject(tx.error);
    };
  });
  page.setServer(async () => { throw offlineError(); });
  await page.queue.flush();
  assert.deepEqual((await page.queue.list()).map((r) => [r.path, r.status]), [['/unsent', 'pending'], ['/recent', 'synced']]);
});

test('importRecord takes a record in once per key, joins chains and starts no pass', async () => {
  // The host's user owns the pharmacy, so a colleague's write goes as theirs.
  const page = newPage({ server: async () => ({ id: 'R' }), membership: { pharmacy_id: 'ph-1', is_owner: true } });
  page.state.loggedIn = false;
  await page.queue.enqueue({ method: 'POST', path: '/grns', optimisticResponse: { id: 'local-h1' } });
  const [own] = await page.queue.list();
  page.state.loggedIn = true;

  const foreign = {
    id: 99, idempotencyKey: 'k-foreign', method: 'POST', path: '/grns/local-h1/verify', body: {},
    groupId: 'elsewhere', groupSeq: 5, localIds: { top: null, items: [] }, describe: 'Verify',
    entityKind: 'grn', optimisticResponse: { ok: 1 }, status: 'failed', attempts: 3, lastError: 'x',
    lastAttemptAt: '2026-01-01T00:00:00.000Z', realResponse: { old: 1 }, createdAt: '2025-12-01T10:00:00.000Z',
    actorUserId: 'colleague-2',
  };
  assert.equal(await page.queue.importRecord(foreign), true);
  assert.equal(await page.queue.importRecord({ ...foreign, status: 'pending' }), false);
  assert.equal(await page.queue.importRecord({ ...own, id: undefined }), false);
  assert.equal(page.calls.length, 0);

  const imported = (await page.queue.list()).find((r) => r.idempotencyKey === 'k-foreign');
  assert.notEqual(imported.id, 99);
  assert.equal(imported.groupId, own.groupId);
  assert.equal(imported.groupSeq, 1);
  assert.equal(imported.status, 'pending');
  assert.equal(imported.attempts, 0);
  assert.equal(imported.lastError, null);
  assert.equal(imported.lastAttemptAt, null);
  assert.equal(imported.realResponse, null);
  assert.equal(imported.createdAt, foreign.createdAt);
  assert.equal(imported.actorUserId, 'colleague-2');
  assert.equal(imported.describe, 'Verify');

  await page.queue.flush();
  assert.deepEqual(page.calls.map((c) => [c.path, c.opts.actingUserId]), [['/grns', 'u-1'], ['/grns/R/verify', 'colleague-2']]);

  // Already sent here: the host never imports it again.
  assert.equal(await page.queue.importRecord(foreign), false);
});

test('list is oldest first by time; pendingCount and hasFailures read every record', async () => {
  const page = newPage();
  page.state.loggedIn = false;
  for (const [key, createdAt, status] of [['c', '2026-03-01T10:00:00.000Z', 'pending'],
    ['a', '2026-01-01T10:00:00+05:00', 'synced'], ['b', '2026-02-01T10:00:00.000Z', 'pending']]) {
    await page.queue.importRecord({ idempotencyKey: key, method: 'POST', path: '/' + key, body: {}, createdAt, status });
  }
  assert.deepEqual((await page.queue.list()).map((r) => r.idempotencyKey), ['a', 'b', 'c']);
  assert.equal(await page.queue.pendingCount(), 3, 'imported records are pending');
  assert.equal(await page.queue.hasFailures(), false);
});

test('the LAN hooks: a client hands a new write over, never a chained one; a host mirrors and reports', async () => {
  const seen = { forward: [], mirror: [], done: [] };
  let hostTakes = true;
  const lan = {
    forward: async (r) => { seen.forward.push(r.path); return hostTakes; },
    mirrorEnqueued: (r) => { seen.mirror.push(r); return Promise.reject(new Error('host gone')); },
    recordDone: (r) => { seen.done.push([r.path, r.status]); },
  };
  const page = newPage({ lan });
  page.state.loggedIn = false;
  const answer = await page.queue.enqueue({ method: 'POST', path: '/sales', optimisticResponse: { id: 'local-s' } });
  assert.equal(answer.id, 'local-s');
  assert.equal((await page.queue.list()).length, 0, 'the host has it, so nothing is kept here');

  hostTakes = false;
  await page.queue.enqueue({ method: 'POST', path: '/grns', optimisticResponse: { id: 'local-g' } });
  await page.queue.enqueue({ method: 'POST', path: '/grns/local-g/verify' });
  assert.deepEqual(seen.forward, ['/sales', '/grns'], 'a write continuing a chain held here is not handed over');
  assert.equal(seen.mirror.length, 2);
  assert.equal('id' in seen.mirror[0], false);
  assert.equal((await page.queue.list()).length, 2);

  page.state.loggedIn = true;
  page.setServer(async (p) => (p === '/grns' ? { id: 'G' } : { ok: 1 }));
  await page.queue.flush();
  assert.deepEqual(seen.done, [['/grns', 'synced'], ['/grns/local-g/verify', 'synced']]);
});

test('a LAN module whose forward throws keeps the write here', async () => {
  const page = newPage({ lan: { forward: () => { throw new Error('boom'); } } });
  page.state.loggedIn = false;
  await page.queue.enqueue({ method: 'POST', path: '/sales' });
  assert.equal((await page.queue.list()).length, 1);
});

test('saved ids older than 30 days are dropped at the next save; a broken map reads as empty', async () => {
  const browser = newBrowser();
  const day = 86400000;
  browser.localStorage.setItem('pellor_queue_resolved_ids', JSON.stringify({
    'local-old': { real: 'OLD', at: Date.now() - 31 * day },
    'local-recent': { real: 'RECENT', at: Date.now() - 29 * day },
  }));
  const page = newPage({ browser });
  await queued(page, [
    { method: 'POST', path: '/a', optimisticResponse: { id: 'local-new' } },
    { method: 'POST', path: '/b/local-recent' },
    { method: 'POST', path: '/c/local-old' },
  ]);
  page.setServer(async (p) => (p === '/a' ? { id: 'NEW' } : {}));
  await page.queue.flush();
  // The save after '/a' pruned the old entry, so '/c' waits for an id it will never get.
  assert.deepEqual(page.calls.map((c) => c.path), ['/a', '/b/RECENT']);
  assert.equal((await page.queue.list())[2].attempts, 0);
  const map = JSON.parse(browser.localStorage.getItem('pellor_queue_resolved_ids'));
  assert.deepEqual(Object.keys(map).sort(), ['local-new', 'local-recent']);

  browser.localStorage.setItem('pellor_queue_resolved_ids', '[broken');
  const other = newPage({ browser, server: async () => ({}) });
  await other.queue.enqueue({ method: 'POST', path: '/d/local-recent' });
  await settle(other);
  assert.equal(other.calls.length, 0);
});

test('listeners run in order after each change; one that throws does not stop the rest', async () => {
  const page = newPage();
  page.state.loggedIn = false;
  const order = [];
  page.queue.onChange(() => { order.push('first'); throw new Error('listener bug'); });
  page.queue.onChange((arg) => { order.push(arg === undefined ? 'second' : 'second-with-arg'); });
  await page.queue.enqueue({ method: 'POST', path: '/a' });
  assert.deepEqual(order, ['first', 'second']);
  const [rec] = await page.queue.list();
  await page.queue.discard(rec.id);
  await page.queue.clearAll();
  assert.deepEqual(order.length, 6);
  assert.equal((await page.queue.list()).length, 0);
});

test('a pass does nothing without the API client or a signed-in user, and runs once at a time', async () => {
  const page = newPage();
  await queued(page, [{ method: 'POST', path: '/a' }]);
  page.state.loggedIn = false;
  await page.queue.flush();
  assert.equal(page.calls.length, 0);
  page.state.loggedIn = true;
  const api = page.window.Pellor;
  delete page.window.Pellor;
  await page.queue.flush();
  page.window.Pellor = api;
  assert.equal(page.calls.length, 0);

  let release;
  page.setServer(() => new Promise((r) => { release = r; }));
  const pass = page.queue.flush();
  await until(() => release, 'the send');
  await page.queue.flush(); // returns at once: a pass is running
  assert.equal(page.calls.length, 1);
  release({ ok: 1 });
  await pass;
  assert.equal((await page.queue.list())[0].status, 'synced');
});

test('the window coming online starts a pass', async () => {
  const page = newPage();
  await queued(page, [{ method: 'POST', path: '/a' }]);
  page.setServer(async () => ({ ok: 1 }));
  page.window.dispatch('online');
  await settle(page);
  assert.equal(page.calls.length, 1);
});

test('a write discarded while its send is under way stays discarded', async () => {
  const page = newPage();
  await queued(page, [{ method: 'POST', path: '/a' }]);
  let fail;
  page.setServer(() => new Promise((_, rej) => { fail = rej; }));
  const pass = page.queue.flush();
  await until(() => fail, 'the send');
  const [rec] = await page.queue.list();
  await page.queue.discard(rec.id);
  fail(statusError(503));
  await pass;
  assert.deepEqual(await page.queue.list(), []);
});

test('two pages sending the same queue at once: what one marked synced the other never turns back', async () => {
  const browser = newBrowser();
  const a = newPage({ browser });
  const b = newPage({ browser });
  await queued(a, [{ method: 'POST', path: '/sales', body: { n: 1 } }]);
  let releaseA;
  let failB;
  a.setServer(() => new Promise((r) => { releaseA = r; }));
  b.setServer(() => new Promise((_, rej) => { failB = rej; }));
  const passA = a.queue.flush();
  const passB = b.queue.flush();
  // Both sends are out before either is answered.
  await until(() => releaseA && failB, 'both sends');
  releaseA({ id: 'S-1' });
  await passA;
  failB(offlineError(false));
  await passB;
  const [rec] = await a.queue.list();
  assert.equal(rec.status, 'synced');
  assert.equal(a.calls[0].opts.idempotencyKey, b.calls[0].opts.idempotencyKey);
});
