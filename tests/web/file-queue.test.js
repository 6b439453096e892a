'use strict';
// The offline upload queue on its own, against a scripted stand-in for the
// API client's upload re-send.
const test = require('node:test');
const assert = require('node:assert/strict');
const { newBrowser, newPage, offlineError, statusError } = require('./queue-harness');

function photo(name = 'shelf.jpg') {
  return new File([Buffer.from('jpegbytes')], name, { type: 'image/jpeg' });
}

test('an upload is kept with its file, defaults and a "u-" key; list shows the short form', async () => {
  const page = newPage();
  const id = await page.files.enqueue({ path: '/medicines/m1/photo', file: new Blob([Buffer.from('abc')]) });
  assert.equal(typeof id, 'number');
  const id2 = await page.files.enqueue({
    path: '/pharmacies/p1/logo', file: photo('logo.png'), fieldName: 'image', fields: { kind: 'logo' },
    query: 'replace=1', describe: 'Pharmacy logo', entityKind: 'pharmacy', idempotencyKey: 'given-key',
  });
  const listed = await page.files.list();
  assert.deepEqual(listed.map((r) => r.describe), ['Upload /medicines/m1/photo · upload', 'Pharmacy logo · logo.png']);
  assert.deepEqual(Object.keys(listed[0]).sort(), ['attempts', 'createdAt', 'describe', 'id', 'lastError', 'status']);
  assert.equal(await page.files.pendingCount(), 2);

  page.setUpload(async () => ({ ok: true }));
  await page.files.flush();
  const [first, second] = page.uploads;
  assert.equal(first.path, '/medicines/m1/photo');
  assert.equal(first.opts.fieldName, 'file');
  assert.deepEqual(first.opts.fields, {});
  assert.equal(first.opts.query, '');
  assert.match(first.opts.idempotencyKey, /^u-[0-9a-f-]{36}$/);
  assert.equal(await first.opts.blob.text(), 'abc');
  assert.equal(second.opts.idempotencyKey, 'given-key');
  assert.equal(second.opts.fieldName, 'image');
  assert.deepEqual(second.opts.fields, { kind: 'logo' });
  assert.equal(second.opts.query, 'replace=1');
  assert.ok(id2 > id);
  assert.deepEqual(await page.files.list(), [], 'a sent upload is deleted');
});

test('the pass ends at the first upload that meets no connection', async () => {
  const page = newPage();
  for (const p of ['/a', '/b', '/c']) await page.files.enqueue({ path: p, file: photo() });
  page.setUpload(async (p) => { if (p === '/b') throw offlineError(); return {}; });
  await page.files.flush();
  assert.deepEqual(page.uploads.map((u) => u.path), ['/a', '/b']);
  const left = await page.files.list();
  // A try that met no connection is no attempt.
  assert.deepEqual(left.map((r) => [r.describe, r.status, r.attempts]), [['Upload /b · shelf.jpg', 'pending', 0], ['Upload /c · shelf.jpg', 'pending', 0]]);
});

test('5xx keeps an upload pending below the 8th attempt; other refusals fail it; the pass goes on', async () => {
  const page = newPage();
  await page.files.enqueue({ path: '/flaky', file: photo() });
  await page.files.enqueue({ path: '/refused', file: photo() });
  await page.files.enqueue({ path: '/fine', file: photo() });
  page.setUpload(async (p) => {
    if (p === '/flaky') throw statusError(500, '');
    if (p === '/refused') throw statusError(413, '');
    return {};
  });
  await page.files.flush();
  let [flaky, refused] = await page.files.list();
  assert.deepEqual([flaky.status, flaky.lastError], ['pending', 'Server error']);
  assert.deepEqual([refused.status, refused.lastError], ['failed', 'Upload rejected']);
  assert.equal(await page.files.pendingCount(), 2);
  assert.equal(await page.files.hasFailures(), true);
  for (let n = 2; n <= 8; n++) await page.files.flush();
  [flaky] = await page.files.list();
  assert.deepEqual([flaky.status, flaky.attempts], ['failed', 8]);
  assert.equal(page.uploads.filter((u) => u.path === '/refused').length, 1, 'a failed upload is not tried again');

  // Retry brings it back without sending; the next pass does.
  const sentBefore = page.uploads.length;
  await page.files.retry(flaky.id);
  [flaky] = await page.files.list();
  assert.deepEqual([flaky.status, flaky.attempts, flaky.lastError], ['pending', 0, null]);
  assert.equal(page.uploads.length, sentBefore);
  page.setUpload(async () => ({}));
  await page.files.flush();
  assert.equal(page.uploads.length, sentBefore + 1);
});

test('an upload naming a record made offline waits until its real id is known', async () => {
  const browser = newBrowser();
  const page = newPage({ browser });
  page.state.loggedIn = false;
  await page.queue.enqueue({ method: 'POST', path: '/item-requests', optimisticResponse: { id: 'local-req1' } });
  await page.files.enqueue({ path: '/item-requests/local-req1/photo', file: photo(), query: 'for=local-req1' });
  await page.files.enqueue({ path: '/medicines/m2/photo', file: photo() });
  page.state.loggedIn = true;
  page.setUpload(async () => ({}));

  await page.files.flush();
  assert.deepEqual(page.uploads.map((u) => u.path), ['/medicines/m2/photo'], 'the waiting upload holds back nothing');
  let [waiting] = await page.files.list();
  assert.equal(waiting.attempts, 0);

  page.setServer(async () => ({ id: 'REQ-77' }));
  await page.queue.flush();
  await page.files.flush();
  assert.equal(page.uploads[1].path, '/item-requests/REQ-77/photo');
  assert.equal(page.uploads[1].opts.query, 'for=REQ-77');
  assert.deepEqual(await page.files.list(), []);
});

test('clearAll and discard empty the upload store and tell the listeners', async () => {
  const page = newPage();
  let changes = 0;
  page.files.onChange(() => { changes++; });
  const id = await page.files.enqueue({ path: '/a', file: photo() });
  await page.files.enqueue({ path: '/b', file: photo() });
  await page.files.discard(id);
  assert.equal(await page.files.pendingCount(), 1);
  await page.files.clearAll();
  assert.equal(await page.files.pendingCount(), 0);
  assert.equal(changes, 4);
});

test('no upload pass without a signed-in user or the re-send function', async () => {
  const page = newPage({ upload: async () => ({}) });
  await page.files.enqueue({ path: '/a', file: photo() });
  page.state.loggedIn = false;
  await page.files.flush();
  page.state.loggedIn = true;
  const send = page.window.Pellor.uploadForSync;
  delete page.window.Pellor.uploadForSync;
  await page.files.flush();
  assert.equal(page.uploads.length, 0);
  page.window.Pellor.uploadForSync = send;
  await page.files.flush();
  assert.equal(page.uploads.length, 1);
});

test('an expired session ends the upload pass and leaves the uploads pending for sign-in; another user\'s upload waits for them', async () => {
  const browser = newBrowser();
  const page = newPage({ browser, user: { id: 'u-morning' } });
  await page.files.enqueue({ path: '/pharmacies/ph-1/photos', file: photo('morning.jpg') });
  browser.localStorage.setItem('pellor_user', JSON.stringify({ id: 'u-evening' }));
  await page.files.enqueue({ path: '/a', file: photo() });
  await page.files.enqueue({ path: '/b', file: photo() });
  assert.deepEqual((await page.files.list()).map((r) => r.describe), ['Upload /a · shelf.jpg', 'Upload /b · shelf.jpg']);
  assert.equal(await page.files.othersCount(), 1);

  page.setUpload(async () => { throw statusError(401, 'Session expired'); });
  await page.files.flush();
  assert.deepEqual(page.uploads.map((u) => u.path), ['/a']);
  const [a, b] = await page.files.list();
  assert.deepEqual([a.status, a.attempts, a.lastError, a.needsSignIn], ['pending', 0, null, true]);
  assert.equal(b.needsSignIn, undefined);

  page.setUpload(async () => ({}));
  await page.files.flush();
  assert.deepEqual(page.uploads.slice(1).map((u) => u.path), ['/a', '/b']);
  assert.equal(await page.files.pendingCount(), 0);

  // The owner sends the morning's photo as its author.
  browser.localStorage.setItem('pellor_user', JSON.stringify({ id: 'u-owner' }));
  page.state.membership = { pharmacy_id: 'ph-1', is_owner: true };
  await page.files.flush();
  assert.deepEqual(page.uploads.slice(3).map((u) => [u.path, u.opts.actingUserId]), [['/pharmacies/ph-1/photos', 'u-morning']]);
});
