'use strict';
// Tovaline on the point of sale, in a browser against the double: the lookup
// (prefilled from a phone-search row, or typed), the code boxes, the session
// clock measured from the grant's own length, field-by-field saves, the end
// of a session on a refusal, attachments, sticky notes and the symptom
// suggestions.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startRig, DEV_ORIGIN } = require('./support/rig');
const { toast } = require('./pos-page');
const { openPos, toCodeStep, typeCode, unlock, codeOf, PID, PHONE } = require('./tovaline-page');
const { until } = require('./grn-page');
const { WAIT_BOUND_MS } = require('./support/waits');
const { pauseClock } = require('./support/clock');

const HOSTILE = '<img src=x onerror="window.__pwned=1">';
let rig;
before(async () => { rig = await startRig(); });
after(() => rig.close());

const lookups = () => rig.remote.requestsTo('POST', `/pharmacies/${PID}/tovaline/lookup`);
const patient = () => rig.remote.state.tovaline.patients[0];

test('a phone-search row opens the lookup prefilled and runs it alone, without choosing the customer; an empty lookup does nothing', async () => {
  rig.remote.reset();
  const { page, context } = await openPos(rig);
  await page.fill('#custPhone', '0712 345 678');
  await page.waitForSelector('#custResults [data-tovaline]');
  await page.click('#custResults [data-tovaline]');
  await page.waitForSelector('#tovReasons');
  assert.equal(lookups().length, 1);
  assert.equal(lookups()[0].body.phone, '0712345678', 'the customer\u2019s own phone');
  assert.equal(await page.isHidden('#custResults'), true);
  assert.match(await page.textContent('#custBox'), /^Walk-in Customer/, 'the customer is not chosen');
  assert.equal(await page.textContent('#tovStep .tov-sub'), 'Halima Nyerere (071****678) will receive an SMS code. They must share it with you to unlock their Tovaline.');
  assert.equal(await page.isDisabled('#tovSendBtn'), true, 'no reason chosen yet');
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('#tovDlg.open').count(), 0);

  await page.click('#tovalineBtn');
  assert.equal(await page.inputValue('#tovPhone'), '');
  await page.click('#tovLookupBtn');
  await page.press('#tovPhone', 'Enter');
  assert.equal(lookups().length, 1, 'nothing looked up');

  // A walk-in number without a record, and one nobody uses.
  await page.fill('#tovPhone', '0754 000 111');
  await page.press('#tovPhone', 'Enter');
  await page.waitForSelector('#tovAgain');
  assert.equal(await page.textContent('#tovStep .tov-who'), 'Joseph Mwakyusa07540001113 walk-in purchases on file at this pharmacy');
  await page.click('#tovAgain');
  await page.fill('#tovPhone', '0799 999 999');
  await page.click('#tovLookupBtn');
  await page.waitForSelector('#tovLookupError:not([hidden])');
  assert.equal(await page.textContent('#tovLookupError'), 'No Pellor patient or customer uses this phone number');
  assert.equal(await page.isDisabled('#tovLookupBtn'), false);
  assert.deepEqual(rig.pageErrors(page), []);
  await context.close();
});

test('code boxes: pasting spreads digits from the first box; a wrong code clears them; the clock follows the grant\u2019s own length', async () => {
  rig.remote.reset();
  // The resend wait and the session clock count seconds: on a clock of the test's own, stopped.
  const { page, context } = await openPos(rig, { clock: true });
  await pauseClock(page);
  await toCodeStep(rig, page);
  assert.match(await page.textContent('#tovResendHint'), /^Resend available in (30|29)s$/);
  const paste = (text, at = 0) => page.evaluate(({ text, at }) => {
    document.querySelectorAll('.tov-digit').forEach((d) => { d.value = ''; });
    const box = document.querySelectorAll('.tov-digit')[at];
    box.focus();
    const data = new DataTransfer();
    data.setData('text', text);
    box.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    return { boxes: [...document.querySelectorAll('.tov-digit')].map((d) => d.value).join(','), focus: document.activeElement.getAttribute('data-i'),
      unlock: !document.getElementById('tovUnlock').disabled };
  }, { text, at });
  const cases = [
    ['1 2 3 4 5 6', { boxes: '1,2,3,4,5,6', focus: '5', unlock: true }, 'digits with blanks between them'],
    ['12-34', { boxes: '1,2,3,4,,', focus: '3', unlock: false }, 'four digits'],
    ['code: 9876543', { boxes: '9,8,7,6,5,4', focus: '5', unlock: true }, 'at most six'],
    ['98765', { boxes: '9,8,7,6,5,', focus: '4', unlock: false }, 'pasted into a later box, still from the first', 3],
  ];
  for (const [text, want, why, at] of cases) assert.deepEqual(await paste(text, at), want, why);

  // Typing: a letter is dropped, Backspace in an empty box goes back.
  await paste('');
  await page.click('.tov-digit[data-i="0"]');
  await page.keyboard.type('1a2');
  await page.keyboard.press('Backspace');
  assert.deepEqual(await page.$$eval('.tov-digit', (d) => d.map((x) => x.value)), ['1', '', '', '', '', '']);

  const right = codeOf(rig);
  const wrong = right === '000000' ? '111111' : '000000';
  await typeCode(page, wrong);
  await page.keyboard.press('Enter');
  await page.waitForSelector('#tovCodeError:not([hidden])');
  assert.equal(await page.textContent('#tovCodeError'), 'That code is not correct or has expired');
  assert.deepEqual(await page.$$eval('.tov-digit', (d) => d.map((x) => x.value)), ['', '', '', '', '', '']);
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-i')), '0');
  assert.equal(await page.isDisabled('#tovUnlock'), true);

  // The service's clock two hours behind: its grant "expired" by this computer's clock, yet 15 minutes long.
  rig.remote.state.tovaline.clock_offset_ms = -2 * 3600000;
  // The code the patient reads out, set at the service (a resend would race it).
  rig.remote.state.tovaline.codes['p-halima'] = { code: '424242', reason: 'follow_up', pharmacy_id: PID };
  await typeCode(page, '424242');
  await page.click('#tovUnlock');
  // Unlocked, the record opens after its short animation.
  await page.waitForSelector('#tovScrim.open', { state: 'attached' });
  await page.clock.runFor(400);
  await page.waitForSelector('#tovRecord.open #tovClock:not(:empty)');
  const grant = rig.remote.state.tovaline.grants[0];
  assert.ok(Date.parse(grant.expires_at) < Date.now(), 'the grant ends before this computer\u2019s now');
  assert.match(await page.textContent('#tovClock'), /^1[45]:[0-5]\d$/);
  assert.ok(['15:00', '14:59', '14:58'].includes(await page.textContent('#tovClock')));
  assert.equal(await page.isVisible('#tovRecord'), true);
  await context.close();
});

test('the record: two fields typed within 700 ms are two one-field saves; finalize; an addendum; a sticky note about a medicine; markup shows as text', async () => {
  rig.remote.reset();
  const { page, context } = await openPos(rig);
  const grant = await unlock(rig, page);
  patient().notes.push({ id: 'sn-x', medicine_id: null, color: 'blue', source: 'pharmacist', title: HOSTILE, body: HOSTILE, author_name: HOSTILE, created_at: new Date().toISOString() });
  assert.match(await page.textContent('#tovLeft'), /Halima Nyerere.*Penicillin.*Type 2 diabetes.*Blood group: O\+Weight: 68 kg · Height: 164 cm/);
  assert.equal(await page.locator('#tovRight .tov-note').count(), 2, 'the note about a medicine is not in the grid');
  await page.click('#tovLeft .tov-pill');
  assert.match(await page.textContent('#tovLeft .tov-med-more'), /In-store · Uhuru Pharmacy.*Pharmacist note · Grace LyimoUpset stomach when taken before food\./);

  await page.click('[data-act="start"]');
  await page.waitForSelector('[data-field="pharmacist_notes"]');
  const visit = patient().visits[0];
  await page.fill('[data-field="pharmacist_notes"]', 'Dizzy in the mornings');
  await page.fill('[data-field="counselling"]', 'Eat before taking metformin');
  const patchPath = `/tovaline/${grant.id}/visits/${visit.id}`;
  const end = Date.now() + WAIT_BOUND_MS;
  while (rig.remote.requestsTo('PATCH', patchPath).length < 2 && Date.now() < end) await new Promise((r) => setTimeout(r, 100));
  assert.deepEqual(rig.remote.requestsTo('PATCH', patchPath).map((r) => r.body).sort((a, b) => Object.keys(a)[0].localeCompare(Object.keys(b)[0])),
    [{ counselling: 'Eat before taking metformin' }, { pharmacist_notes: 'Dizzy in the mornings' }]);

  await page.click('[data-act="finalize"]');
  assert.match(await page.textContent('.tov-confirm'), /^Once finalized, this visit becomes permanent/);
  await page.click('[data-act="finalize-now"]');
  await page.waitForSelector('[data-act="start"]');
  assert.equal(visit.status, 'finalized');
  const card = page.locator('.tov-visit.done').first();
  assert.match(await card.textContent(), /Uhuru Pharmacy.*Neema Joseph Kileo — Dizzy in the mornings/);
  await card.locator('.tov-visit-head').click();
  await card.locator('[data-act="addendum"]').click();
  await page.fill('[data-addendum]', 'Called back: better');
  await page.click('[data-act="save-addendum"]');
  await page.waitForFunction(() => /Addendum — .* · Neema Joseph KileoCalled back: better/.test(document.querySelector('.tov-visit.done').textContent));

  // A note about the first current medicine, yellow.
  await page.click('[data-act="note"]');
  await page.fill('#tovNoteBody', 'Takes it with tea');
  await page.click('#tovNoteForm .pk-select-btn');
  await page.locator('.pk-select-panel .pk-select-opt', { hasText: 'About: Glucophage 850mg' }).click();
  await page.click('[data-colour="yellow"]');
  await page.click('[data-act="note-save"]');
  await page.waitForFunction(() => !document.getElementById('tovNoteForm'));
  assert.deepEqual(rig.remote.requestsTo('POST', `/tovaline/${grant.id}/sticky-notes`).map((r) => r.body), [{ body: 'Takes it with tea', medicine_id: 'med-metformin', color: 'yellow' }]);
  assert.match(await page.textContent('#tovLeft .tov-med-more'), /Takes it with tea/);

  // A note saved elsewhere whose text is markup, after a reload of the record.
  await page.click('[data-act="close"]');
  await page.waitForFunction(() => !document.getElementById('tovRecord').classList.contains('open'));
  // The service is told of the close without the record waiting for its answer.
  await until(() => rig.remote.state.tovaline.grants[0].closed === true);
  assert.equal(rig.remote.state.tovaline.grants[0].closed, true);
  await unlock(rig, page);
  const hostile = page.locator('.tov-note[data-note="sn-x"]');
  assert.equal(await hostile.locator('p').textContent(), HOSTILE);
  assert.equal(await hostile.locator('b').textContent(), HOSTILE);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(rig.pageErrors(page), []);
  await context.close();
});

test('a refusal ends the session; the audit trail; a PDF is framed from a local object, any other document only offered as a download', async () => {
  rig.remote.reset();
  const { page, context } = await openPos(rig);
  const grant = await unlock(rig, page);
  patient().visits[0].attachments.push({ id: 'att-txt', file_url: 'http://127.0.0.1:9/x.txt', file_name: 'referral<b>.txt', attachment_type: 'text/html' });
  await page.click('[data-act="audit"]');
  await page.waitForSelector('.tov-audit tbody tr');
  const rows = await page.$$eval('.tov-audit tbody tr', (r) => r.map((x) => [...x.cells].map((c) => c.textContent)));
  assert.equal(rows.length, 3);
  assert.deepEqual([rows[1][2], rows[1][3].length <= 40, rows[1][5]], ['follow up', true, '21 min']);
  assert.deepEqual([rows[2][3], rows[2][5]], ['\u2014', '\u2014'], 'no device, no duration');
  await page.click('[data-act="audit-back"]');

  // Reload the visits by reopening: the text attachment is then in the list.
  await page.click('[data-act="close"]');
  await page.waitForFunction(() => !document.getElementById('tovRecord').classList.contains('open'));
  const g2 = await unlock(rig, page);
  const card = page.locator('.tov-visit.done').first();
  await card.locator('.tov-visit-head').click();
  await card.locator('[data-attachment="att-demo-lab"]').click();
  await page.waitForSelector('#tovViewerBody iframe');
  assert.deepEqual(await page.$eval('#tovViewerBody iframe', (f) => [f.getAttribute('sandbox'), f.src.startsWith('blob:')]), ['allow-scripts allow-same-origin', true]);
  assert.equal(rig.remote.requestsTo('GET', `/tovaline/${g2.id}/attachments/att-demo-lab/raw`).length, 1);
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('#tovViewer.open').count(), 0);
  assert.equal(await page.locator('#tovRecord.open').count(), 1, 'Escape closes the viewer only');
  rig.remote.state.tovaline.patients[0].visits[0].attachments.push({ id: 'att-raw-txt', file_url: 'x', file_name: 'note.txt', attachment_type: 'text/plain' });

  // The grant closed at the service: the next read is refused and the record ends.
  rig.remote.state.tovaline.grants.find((g) => g.id === g2.id).closed = true;
  await page.click('[data-act="audit"]');
  assert.equal(await toast(page, 'This Tovaline session has ended.'), 'This Tovaline session has ended.');
  await page.waitForFunction(() => !document.getElementById('tovRecord').classList.contains('open'));
  // The grant is forgotten once its copies are emptied, after the reads still on their way.
  await page.waitForFunction(() => localStorage.getItem('pellor_tovaline_open_grant') === null);
  assert.equal(await page.evaluate(() => localStorage.getItem('pellor_tovaline_open_grant')), null);
  await until(() => grant.closed === true);
  assert.ok(grant.closed);
  await context.close();
});

test('a document that is neither image nor PDF is never framed; symptom suggestions', async () => {
  rig.remote.reset();
  const { page, context } = await openPos(rig);
  const g = await unlock(rig, page);
  // An attachment uploaded in this session: the record keeps its answer.
  await page.click('[data-act="start"]');
  await page.waitForSelector('[data-act="attach"]', { state: 'attached' });
  await page.setInputFiles('[data-act="attach"]', { name: 'page<b>.html', mimeType: 'text/html', buffer: Buffer.from('<script>parent.__pwned=1</script>') });
  await page.waitForSelector('.tov-visit.active [data-attachment]');
  assert.equal(await page.textContent('.tov-visit.active [data-attachment]'), 'page<b>.html');
  await page.click('.tov-visit.active [data-attachment]');
  await page.waitForSelector('#tovViewerBody .tov-download a');
  assert.equal(await page.locator('#tovViewerBody iframe').count(), 0);
  assert.equal(await page.getAttribute('#tovViewerBody a', 'download'), 'page_b_.html');
  assert.equal(await page.textContent('#tovViewerTitle'), 'page<b>.html');
  assert.equal(rig.remote.requestsTo('GET', `/tovaline/${g.id}/attachments/${patient().visits[0].attachments[0].id}/raw`).length, 1);
  await page.click('#tovViewerClose');

  const field = '[data-field="pharmacist_notes"]';
  const offered = async (text) => {
    await page.fill(field, text);
    return page.$$eval('#tovSuggest:not([hidden]) button', (b) => b.map((x) => x.textContent));
  };
  const cases = [
    ['h', []], ['he', ['Headache', 'Heartburn']], ['Patient has LO', ['Loss of appetite', 'Low blood pressure', 'Low blood sugar']],
    ['s', []], ['so', ['Sore throat', 'Sore gums']], ['fever and d', []], ['and di', ['Diarrhea', 'Dizziness', 'Diabetes symptoms', 'Difficulty swallowing']],
    ['hi', ['High blood pressure', 'Hives', 'High blood sugar']],
    ['xyz', []], ['cough2', []],
  ];
  for (const [text, want] of cases) assert.deepEqual(await offered(text), want, text);
  await offered('Feels di');
  await page.locator('#tovSuggest button', { hasText: 'Dizziness' }).click();
  assert.equal(await page.inputValue(field), 'Feels Dizziness ');
  assert.equal(await page.evaluate((f) => document.querySelector(f).selectionStart, field), 'Feels Dizziness '.length);
  assert.equal(await page.isHidden('#tovSuggest'), true);
  await offered('Fe');
  await page.keyboard.press('Escape');
  assert.equal(await page.isHidden('#tovSuggest'), true);
  assert.equal(await page.locator('#tovRecord.open').count(), 1);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  await context.close();
});

test('a read that fails for another reason leaves the record open with its message, and the clock still runs', async () => {
  rig.remote.reset();
  const { page, context } = await openPos(rig);
  await toCodeStep(rig, page);
  await typeCode(page, codeOf(rig));
  rig.remote.fail('GET /tovaline/*', 500, 'Records are being moved, try again shortly');
  await page.click('#tovUnlock');
  assert.equal(await toast(page, 'Records are being moved, try again shortly'), 'Records are being moved, try again shortly');
  assert.equal(await page.locator('#tovRecord.open').count(), 1);
  assert.equal(await page.locator('#tovRight .tov-shimmer').count() > 0, true, 'the placeholders stay');
  await page.waitForFunction(() => /^1[45]:\d\d$/.test(document.getElementById('tovClock').textContent));
  rig.remote.unfail();
  await page.click('#tovRight [data-act="close"]');
  await page.waitForFunction(() => !document.getElementById('tovRecord').classList.contains('open'));
  await context.close();
});

test('a record open in one window stays noted while another window starts, and is forgotten at its Close', async () => {
  rig.remote.reset();
  const { page, context } = await openPos(rig);
  await unlock(rig, page);
  await page.evaluate(() => {
    window.__forgotten = 0;
    window.addEventListener('storage', (ev) => { if (ev.key === 'pellor_tovaline_open_grant' && ev.newValue === null) window.__forgotten += 1; });
  });
  const other = await context.newPage();
  await other.goto(rig.url('index.html'));
  await page.waitForFunction(() => window.__forgotten > 0);
  await page.waitForFunction(() => localStorage.getItem('pellor_tovaline_open_grant') !== null);
  await page.click('#tovRight [data-act="close"]');
  await page.waitForFunction(() => localStorage.getItem('pellor_tovaline_open_grant') === null);
  assert.deepEqual(rig.pageErrors(page), []);
  await context.close();
});

// Desktop mode: the record's reads answered by the service at once but held
// on a slow line to the page until released, and what of the record the
// local store keeps.
const RECORD_READS = /\/api\/v1\/tovaline\/[^/]+\/(identity|snapshot|visits|sticky-notes)$/;
async function holdReads(page) {
  const held = new Map();
  await page.route(RECORD_READS, (route) => {
    const url = route.request().url();
    const answer = route.fetch({ url: rig.remote.origin + url.slice(DEV_ORIGIN.length), maxRedirects: 0 });
    answer.catch(() => { /* the page went first */ });
    held.set(RECORD_READS.exec(url)[1], () => answer.then((response) => route.fulfill({ response })));
  });
  return held;
}
async function unlockHeld(page, held) {
  await toCodeStep(rig, page);
  await typeCode(page, codeOf(rig));
  await page.click('#tovUnlock');
  await until(() => held.size === 4 && rig.remote.requests.filter((r) => r.method === 'GET' && r.path.startsWith('/tovaline/')).length === 4);
  await page.waitForSelector('#tovRecord.open.loading #tovRight [data-act="close"]');
}
const recordCopies = (page) => page.evaluate(() => Object.keys(window.__fakeShell.state.cache)
  .filter((k) => k.includes('/tovaline/') && window.__fakeShell.state.cache[k].body !== '').sort());
const notedGrant = (page) => page.evaluate(() => localStorage.getItem('pellor_tovaline_open_grant'));

test('desktop: Close pressed while the record loads leaves no copy of it, not of the reads that land after, nor of one whose copy was still being written', async () => {
  rig.remote.reset();
  const { page, context } = await openPos(rig, { shell: true });
  // The store is slow to take the identity's copy: it is written only when the test says.
  await page.evaluate(() => {
    window.__slowPuts = [];
    window.__fakeShell.override('cache_put', (a, state) => new Promise((resolve) => {
      const put = () => { state.cache[a.key] = { body: a.body, cached_at: new Date().toISOString().slice(0, 19) + 'Z' }; resolve(null); };
      if (/\/identity$/.test(a.key) && a.body) window.__slowPuts.push(put); else put();
    }));
  });
  const held = await holdReads(page);
  await unlockHeld(page, held);
  await held.get('identity')();
  await page.waitForFunction(() => window.__slowPuts.length === 1);

  await page.click('#tovRight [data-act="close"]');
  for (const name of ['snapshot', 'visits', 'sticky-notes']) await held.get(name)();
  await page.evaluate(() => window.__slowPuts.forEach((put) => put()));
  await page.waitForFunction(() => localStorage.getItem('pellor_tovaline_open_grant') === null);
  assert.deepEqual(await recordCopies(page), []);
  const written = await page.evaluate(() => window.__fakeShell.allCalls()
    .filter((c) => c.cmd === 'cache_put' && c.args.body && c.args.key.includes('/tovaline/')).map((c) => c.args.key.split('/').pop()));
  assert.deepEqual(written, ['identity'], 'the answers that landed after Close were never written');
  await until(() => rig.remote.state.tovaline.grants[0].closed === true);
  assert.equal(rig.remote.state.tovaline.grants[0].closed, true);
  assert.deepEqual(rig.pageErrors(page), []);
  await context.close();
});

// The next start may be any page: the counter with another user signed in,
// or the dashboard the program opens with, which has no Tovaline of its own.
for (const [name, start] of [
  ['desktop: the window gone while the record loads, its copies are emptied at the next start, even with another user signed in', 'pos.html'],
  ['desktop: the window gone while the record loads, the dashboard the program opens with empties its copies and forgets the grant', 'index.html'],
]) {
  test(name, async () => {
    rig.remote.reset();
    const { page, context } = await openPos(rig, { shell: true });
    const held = await holdReads(page);
    await unlockHeld(page, held);
    await held.get('identity')();
    await held.get('snapshot')();
    await page.waitForFunction(() => Object.keys(window.__fakeShell.state.cache).filter((k) => /\/tovaline\/.*\/(identity|snapshot)$/.test(k)).length === 2);
    assert.notEqual(await notedGrant(page), null);

    // The window goes; the owner signs in on the same computer.
    await page.goto(rig.url('__rig_blank__'));
    const t = rig.remote.issueTokens('u-owner-1');
    await page.evaluate((t) => {
      localStorage.setItem('pellor_access_token', t.access_token);
      localStorage.setItem('pellor_refresh_token', t.refresh_token);
      localStorage.setItem('pellor_user', JSON.stringify(t.user));
    }, t);
    await page.goto(rig.url(start));
    await page.waitForFunction(() => localStorage.getItem('pellor_tovaline_open_grant') === null);
    assert.deepEqual(await recordCopies(page), []);
    assert.deepEqual(rig.pageErrors(page), []);
    await context.close();
  });
}
