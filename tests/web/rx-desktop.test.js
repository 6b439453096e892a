'use strict';
// Prescriptions and Tovaline in desktop mode (the fake shell) with the
// service gone: the review list is never kept on this computer, so it says
// so and a decision fails; Tovaline's writes wait in the offline queue (the
// visit started offline first, the rest chained behind it), nothing of the
// record stays readable once the session is closed, and the queue reaches
// the service once each when it returns.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');
const { rxFixture, openRx, toast } = require('./rx-page');
const { openPos, unlock } = require('./tovaline-page');
const { WAIT_BOUND_MS, untilInPage } = require('./support/waits');

let rig;
before(async () => { rig = await startRig({ fixture: rxFixture() }); });
after(() => rig.close());

const USER = 'u-pharmacist-1';
const recordKeys = (page, grantId) => page.evaluate((g) => Object.entries(window.__fakeShell.state.cache)
  .filter(([k]) => k.indexOf('/tovaline/' + g + '/') >= 0).map(([k, v]) => [k.replace(/^[^|]*\|/, ''), v.body]).sort(), grantId);

async function drain(page) {
  const end = Date.now() + WAIT_BOUND_MS;
  while ((await page.evaluate(() => PellorQueue.pendingCount())) > 0) {
    if (Date.now() > end) throw new Error('the queue did not send');
    await page.evaluate(() => PellorQueue.flush());
    await new Promise((r) => setTimeout(r, 150));
  }
}

test('offline the prescription list says it cannot load, and a decision fails without being queued', async (t) => {
  rig.remote.reset();
  const { page, context } = await openRx(rig, { shell: true });
  await page.click('.rx-folder[data-folder="pc-joseph"]');
  await page.locator('#rxGrid .rx-batch', { hasText: 'Pending' }).click();
  await rig.remote.down();
  t.after(() => rig.remote.up());
  await page.click('#bookLeft [data-act="reject"]');
  await page.fill('#rejectReason', 'Blurry');
  await page.click('#rejectSend');
  const text = await toast(page);
  assert.notEqual(text, 'Prescription rejected and customer notified.');
  assert.equal(await page.isDisabled('#rejectSend'), false);
  assert.deepEqual(await page.evaluate(() => PellorQueue.list()), []);

  await page.reload();
  await page.evaluate(() => window.__rxReviewReady);
  assert.equal(await page.textContent('#rxGrid'), 'Could not load prescriptions. Please refresh.');
  assert.equal(await page.evaluate(() => Object.keys(window.__fakeShell.state.cache).filter((k) => /rx-requests/.test(k)).length), 0, 'never kept');
  await context.close();
});

test('Tovaline offline: start, notes, finalize and close wait in the queue; after Close nothing of the record is readable; each reaches the service once', async (t) => {
  rig.remote.reset();
  const { page, context } = await openPos(rig, { shell: true });
  const grant = await unlock(rig, page);
  await page.waitForFunction((g) => Object.keys(window.__fakeShell.state.cache).filter((k) => k.indexOf('/tovaline/' + g + '/') >= 0).length >= 4, grant.id);

  await rig.remote.down();
  t.after(() => rig.remote.up());
  await page.click('[data-act="start"]');
  await page.waitForSelector('[data-field="pharmacist_notes"]');
  await page.fill('[data-field="pharmacist_notes"]', 'Dizzy in the mornings');
  await untilInPage(page, () => PellorQueue.list().then((l) => l.length >= 2), null, 'two queued writes');
  await page.click('[data-act="finalize"]');
  await page.click('[data-act="finalize-now"]');
  await page.waitForSelector('[data-act="start"]');
  assert.match(await page.locator('.tov-visit.done').first().textContent(), /Neema Joseph Kileo|Unknown pharmacist/);
  assert.match(await page.locator('.tov-visit.done').first().textContent(), /Dizzy in the mornings/);
  await page.click('#tovLeft [data-act="close"]');
  await page.waitForFunction(() => !document.getElementById('tovRecord').classList.contains('open'));
  // The close goes into the queue, and the copies are emptied and the grant forgotten,
  // on their own time: the record may leave the screen first.
  await untilInPage(page, () => PellorQueue.list().then((l) => l.length >= 4), null, 'four queued writes');
  await page.waitForFunction(() => localStorage.getItem('pellor_tovaline_open_grant') === null);

  const queued = await page.evaluate(() => PellorQueue.list());
  const local = /local-tovnvisit-\d+/.exec(queued[0].path) || /local-tovnvisit-\d+/.exec(queued[1].path);
  assert.ok(local, 'the visit has its placeholder');
  const G = `/tovaline/${grant.id}`;
  assert.deepEqual(queued.map((q) => [q.method, q.path, q.body, q.entityKind, q.describe, q.status]), [
    ['POST', `${G}/visits`, {}, 'tovaline_visit', 'Tovaline visit started', 'pending'],
    ['PATCH', `${G}/visits/${local[0]}`, { pharmacist_notes: 'Dizzy in the mornings' }, 'tovaline_visit', 'Tovaline visit notes', 'pending'],
    ['POST', `${G}/visits/${local[0]}/finalize`, {}, 'tovaline_visit', 'Tovaline visit finalized', 'pending'],
    ['POST', `${G}/close`, {}, 'tovaline_grant', 'Tovaline session closed', 'pending'],
  ]);
  const copies = await recordKeys(page, grant.id);
  assert.ok(copies.length >= 4);
  assert.deepEqual(copies.filter(([, body]) => body !== ''), [], 'every saved copy under the grant is empty');
  assert.equal(await page.evaluate(() => localStorage.getItem('pellor_tovaline_open_grant')), null);

  await rig.remote.up();
  await drain(page);
  const sent = rig.remote.requests.filter((r) => r.method !== 'GET' && r.method !== 'OPTIONS' && r.path.startsWith(G));
  const visit = rig.remote.state.tovaline.patients[0].visits[0];
  assert.deepEqual(sent.map((r) => [r.method, r.path]), [['POST', `${G}/visits`], ['PATCH', `${G}/visits/${visit.id}`], ['POST', `${G}/visits/${visit.id}/finalize`], ['POST', `${G}/close`]]);
  assert.deepEqual([visit.status, visit.pharmacist_notes], ['finalized', 'Dizzy in the mornings']);
  assert.equal(rig.remote.state.tovaline.grants[0].closed, true);
  assert.deepEqual(rig.pageErrors(page), []);
  await context.close();
});

test('a grant still open when the window went away is emptied from this computer at the next page load', async () => {
  rig.remote.reset();
  const grant = 'grant-left-open';
  const seed = { cache: {} };
  for (const r of ['identity', 'visits']) seed.cache[`${USER}|/tovaline/${grant}/${r}`] = { body: '{"full_name":"Halima"}', cached_at: '2026-12-01T00:00:00Z' };
  const { page, context } = await rig.open({ shell: { seed }, signedIn: { user: USER, pharmacyId: 'ph-uhuru' }, storage: { pellor_tovaline_open_grant: grant } });
  await page.goto(rig.url('pos.html'));
  await page.waitForFunction(() => localStorage.getItem('pellor_tovaline_open_grant') === null);
  const copies = await recordKeys(page, grant);
  assert.deepEqual(copies.filter(([, body]) => body !== ''), []);
  assert.deepEqual(copies.map(([k]) => k.split('/').pop()), ['access-history', 'identity', 'snapshot', 'sticky-notes', 'visits']);
  await context.close();
});
