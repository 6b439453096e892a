'use strict';
// The upload queue in Chromium: a photo picked with no network is spooled
// (file and all) into IndexedDB by the real multipart wrapper and posted
// later; a photo of a record made offline waits for that record's real id.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');
const { WAIT_BOUND_MS } = require('./support/waits');

const OWNER = { user: 'u-owner-1', pharmacyId: 'ph-uhuru' };
const PAGE = '<!doctype html><html><head><meta charset="utf-8"><script src="js/api.js"></script>' +
  '<script src="js/offline-store.js"></script><script src="js/offline-queue.js"></script><script src="js/offline-file-queue.js"></script></head><body></body></html>';

let rig;
test.before(async () => { rig = await startRig(); });
test.after(() => rig && rig.close());
test.beforeEach(async () => { await rig.remote.up(); rig.remote.reset(); });

async function open() {
  const { context, page } = await rig.open({ signedIn: OWNER });
  await context.route('**/__uploads__.html', (route) => route.fulfill({ contentType: 'text/html', body: PAGE }));
  await page.goto(rig.url('__uploads__.html'));
  await page.waitForFunction(() => window.PellorQueue && window.PellorFileQueue);
  // Chromium's offline switch alone does not stop requests that the rig routes
  // to the double, so the double goes down as well.
  const offline = async (on) => {
    if (on) { await rig.remote.down(); await context.setOffline(true); } else { await context.setOffline(false); await rig.remote.up(); }
  };
  return { context, page, offline };
}

function run(page, fn, arg) {
  return page.evaluate(async ([src, a]) => {
    // eslint-disable-next-line no-new-func
    const f = new Function('return (' + src + ')')();
    try { return await f(a); } catch (e) { return { error: e && e.message, status: e && e.status }; }
  }, [fn.toString(), arg]);
}

// Picks a photo and posts it the way the pages do.
function postPhoto(page, path, name, extra = {}) {
  return run(page, ([p, n, fields]) => {
    const form = new FormData();
    for (const [k, v] of Object.entries(fields)) form.append(k, v);
    form.append('file', new File([new Uint8Array(2048).fill(7)], n, { type: 'image/jpeg' }));
    return Pellor.postForm(p, form, { queueableOffline: true, describe: 'Photo ' + n, entityKind: 'photo' });
  }, [path, name, extra]);
}

const uploads = (page) => run(page, () => PellorFileQueue.list());
// When each stored upload was last tried (null: never), read from the store itself.
const lastTries = (page) => run(page, () => new Promise((resolve, reject) => {
  const open = indexedDB.open('pellor-offline-file-queue', 1);
  open.onsuccess = () => {
    const all = open.result.transaction('uploads').objectStore('uploads').getAll();
    all.onsuccess = () => { open.result.close(); resolve(all.result.map((r) => r.lastAttemptAt !== null)); };
    all.onerror = () => reject(all.error);
  };
  open.onerror = () => reject(open.error);
}));

test('uploads spooled with no network: the pass ends at the first, and all go once the network is back', async () => {
  const { context, page, offline } = await open();
  await run(page, () => Pellor.post('/_probe/notes', { title: 'Shelf', lines: [] }));
  await offline(true);
  const answer = await postPhoto(page, '/_probe/notes/N-1/photo?size=large', 'front.jpg', { caption: 'Front' });
  assert.equal(answer._pendingUpload, true);
  await postPhoto(page, '/_probe/notes/N-1/photo', 'side.jpg');
  assert.deepEqual((await uploads(page)).map((u) => [u.describe, u.status, u.attempts]),
    [['Photo front.jpg · front.jpg', 'pending', 0], ['Photo side.jpg · side.jpg', 'pending', 0]]);

  // The browser sees its network again (so the page can be reloaded), but the service stays unreachable.
  await context.setOffline(false);
  await page.reload();
  await page.waitForFunction(() => window.PellorFileQueue);
  await run(page, () => PellorFileQueue.flush());
  assert.deepEqual(await lastTries(page), [true, false], 'the second is not tried in that pass');
  assert.deepEqual((await uploads(page)).map((u) => u.attempts), [0, 0], 'a try that met no service is no attempt');

  await rig.remote.up();
  await run(page, () => PellorFileQueue.flush());
  assert.deepEqual(await uploads(page), []);
  const posts = rig.remote.requestsTo('POST', '/_probe/notes/N-1/photo');
  assert.equal(posts.length, 2);
  assert.deepEqual(posts.map((p) => p.query), [{ size: 'large' }, {}]);
  assert.ok(posts.every((p) => /^u-[0-9a-f-]{36}$/.test(p.headers['idempotency-key'])));
  const photos = rig.remote.state.probeNotes[0].photos;
  assert.deepEqual(photos.map((p) => [p.field, p.file.filename, p.file.size, p.file.type]),
    [['file', 'front.jpg', 2048, 'image/jpeg'], ['file', 'side.jpg', 2048, 'image/jpeg']]);
  assert.deepEqual(photos[0].fields, { caption: 'Front' });
});

test('a photo of a record created offline waits until the write queue has sent the creation', async () => {
  const { page, offline } = await open();
  await offline(true);
  const note = await run(page, () => Pellor.post('/_probe/notes', { title: 'New item', lines: [] },
    { queueableOffline: true, optimisticResponse: () => ({ id: 'local-req-' + Date.now() }) }));
  await postPhoto(page, `/_probe/notes/${note.id}/photo`, 'item.jpg');

  // Back online, but the service still refuses the creation for now.
  rig.remote.fail('POST /_probe/notes', 503);
  await offline(false);
  await page.reload();
  await page.waitForFunction(() => window.PellorFileQueue);
  await run(page, () => PellorQueue.flush());
  await run(page, () => PellorFileQueue.flush());
  const [waiting] = await uploads(page);
  assert.deepEqual([waiting.status, waiting.attempts], ['pending', 0]);
  assert.equal(rig.remote.requests.filter((r) => r.path.endsWith('/photo')).length, 0);

  rig.remote.unfail();
  await run(page, () => PellorQueue.flush());
  await run(page, () => PellorFileQueue.flush());
  assert.deepEqual(await uploads(page), []);
  const [post] = rig.remote.requests.filter((r) => r.path.endsWith('/photo'));
  assert.equal(post.path, '/_probe/notes/N-1/photo');
  assert.equal(rig.remote.state.probeNotes[0].photos[0].file.filename, 'item.jpg');
});

test('an upload refused by the service fails on its own and the next one still goes', async () => {
  const { page, offline } = await open();
  await run(page, () => Pellor.post('/_probe/notes', { title: 'Shelf', lines: [] }));
  await offline(true);
  await postPhoto(page, '/_probe/notes/N-404/photo', 'lost.jpg');
  await postPhoto(page, '/_probe/notes/N-1/photo', 'ok.jpg');
  await offline(false);
  // The page's own pass at the network's return may be under way (a flush
  // then returns at once) and may have met the service before it was back,
  // leaving both waiting: flush until neither waits.
  for (const end = Date.now() + WAIT_BOUND_MS; Date.now() < end;) {
    await run(page, () => PellorFileQueue.flush());
    if (!(await uploads(page)).some((u) => u.status === 'pending')) break;
    await new Promise((r) => setTimeout(r, 100));
  }
  const [refused] = await uploads(page);
  assert.deepEqual([refused.status, refused.lastError, refused.describe], ['failed', 'Note not found', 'Photo lost.jpg · lost.jpg']);
  assert.equal(rig.remote.state.probeNotes[0].photos.length, 1);
  assert.equal(await run(page, () => PellorFileQueue.hasFailures()), true);
});
