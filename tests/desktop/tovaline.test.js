'use strict';
// Tovaline on the real program: from the point of sale's card button a
// patient's record is unlocked with the code and a visit's PDF report drawn;
// with the service gone a visit is started, noted, given a sticky note,
// finalized and the record closed, all waiting in the queue; the program is
// quit and started again still offline, the queue is kept and the database
// file holds nothing of the record; when the service returns each write
// reaches it once, in order.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const { By } = require('selenium-webdriver');
const { startDesktop, makeHome, waitFor, inPage, signIn, sql } = require('./support/rig');
const { startRemote } = require('../remote/server');

const PAGE = 'pellor://localhost/';
// Texts found only in the patient's record (the demo patient's and what is typed here).
const RECORD_TEXTS = ['Penicillin', 'Type 2 diabetes', 'Upset stomach when taken before food', 'Dizzy in the mornings', 'Takes it with tea', 'Said Nyerere'];

const click = (driver, css) => driver.executeScript('document.querySelector(arguments[0]).click()', css);
// Sets a field's text the way typing does, so the page's input handlers run.
const typeInto = (driver, css, text) => driver.executeScript(
  'var f = document.querySelector(arguments[0]); f.focus(); f.value = arguments[1]; f.dispatchEvent(new Event("input", { bubbles: true }));', css, text);
const present = (driver, css, what) => waitFor(() => driver.executeScript('return !!document.querySelector(arguments[0])', css), { what: what || css });
const pending = async (driver) => (await inPage(driver, () => PellorQueue.list().then((l) => l.filter((r) => r.status === 'pending')
  .map((r) => [r.method, r.path.replace(/local-tovnvisit-\d+/, 'local-visit'), r.entityKind])))).ok;
// Every text of the database file, as another process reads it.
const dump = (home) => execFileSync('sqlite3', ['-readonly', home.dbFile, '.dump']).toString();

async function posReady(driver) {
  await waitFor(() => driver.executeScript("return location.pathname === '/pos.html' && document.readyState === 'complete' && !!window.Tovaline"),
    { what: 'the point of sale' });
}

test('a Tovaline record unlocked at the counter: offline writes survive a restart, nothing of the record stays on disk, each write applied once', { timeout: 240000 }, async (t) => {
  const remote = await startRemote({ port: 0 });
  t.after(() => remote.close());
  const home = makeHome('tovaline');
  const env = { PELLOR_DEV_API_BASE: remote.base };
  let desktop = await startDesktop({ home, env });
  t.after(() => desktop.stop());
  let { driver } = desktop;

  await signIn(driver, { next: 'pos.html', phone: '0700000003', pharmacyId: 'ph-uhuru' });
  await posReady(driver);
  await click(driver, '#tovalineBtn');
  await present(driver, '#tovPhone');
  await driver.findElement(By.css('#tovPhone')).sendKeys('0712 345 678');
  await click(driver, '#tovLookupBtn');
  await present(driver, '[data-reason="new_visit"]', 'the consent step');
  await click(driver, '[data-reason="new_visit"]');
  await click(driver, '#tovSendBtn');
  await present(driver, '#tovDigits', 'the code step');
  const code = remote.state.tovaline.codes['p-halima'].code;
  await driver.executeScript('var code = arguments[0]; document.querySelectorAll(".tov-digit").forEach(function (d, i) { d.value = code[i]; d.dispatchEvent(new Event("input", { bubbles: true })); })', code);
  await click(driver, '#tovUnlock');
  await present(driver, '#tovRecord.open .tov-visit.done', 'the record');
  const grant = remote.state.tovaline.grants[0];
  // The reads were saved as every read is, while the session lasts.
  await waitFor(() => sql(home.dbFile, `SELECT 1 FROM api_cache WHERE cache_key LIKE '%/tovaline/${grant.id}/%' AND body <> ''`).length >= 4,
    { what: 'the record\u2019s reads saved' });

  // The lab report on the last visit, drawn by the webview's PDF viewer from a local copy.
  await click(driver, '.tov-visit.done .tov-visit-head');
  await present(driver, '[data-attachment="att-demo-lab"]', 'the visit unfolded');
  await click(driver, '[data-attachment="att-demo-lab"]');
  await present(driver, '#tovViewerBody iframe[src^="blob:pellor://localhost/"]', 'the attachment frame');
  await driver.switchTo().frame(await driver.findElement(By.css('#tovViewerBody iframe')));
  await waitFor(async () => (await driver.findElements(By.css('iframe'))).length === 1, { what: 'the PDF viewer' });
  await driver.switchTo().frame(await driver.findElement(By.css('iframe')));
  await waitFor(async () => /Full blood count/.test(await driver.executeScript('return document.body ? document.body.innerText : ""')),
    { what: 'the report\u2019s text drawn' });
  await driver.switchTo().defaultContent();
  await click(driver, '#tovViewerClose');

  await remote.down();
  const seenBefore = remote.requests.length;
  await click(driver, '[data-act="start"]');
  await present(driver, '[data-field="pharmacist_notes"]', 'the visit started offline');
  await typeInto(driver, '[data-field="pharmacist_notes"]', 'Dizzy in the mornings');
  await waitFor(async () => (await pending(driver)).length === 2, { what: 'the notes saved to the queue' });
  await click(driver, '#tovLeft [data-act="note"]');
  await present(driver, '#tovNoteBody');
  await typeInto(driver, '#tovNoteBody', 'Takes it with tea');
  await click(driver, '[data-act="note-save"]');
  await waitFor(async () => (await pending(driver)).length === 3, { what: 'the note queued' });
  await click(driver, '[data-act="finalize"]');
  await click(driver, '[data-act="finalize-now"]');
  await present(driver, '[data-act="start"]', 'the visit finalized');
  await click(driver, '#tovLeft [data-act="close"]');
  await waitFor(() => driver.executeScript("return !document.getElementById('tovRecord').classList.contains('open')"), { what: 'the record closed' });
  const G = `/tovaline/${grant.id}`;
  const want = [['POST', `${G}/visits`, 'tovaline_visit'], ['PATCH', `${G}/visits/local-visit`, 'tovaline_visit'],
    ['POST', `${G}/sticky-notes`, 'tovaline_sticky_note'], ['POST', `${G}/visits/local-visit/finalize`, 'tovaline_visit'], ['POST', `${G}/close`, 'tovaline_grant']];
  // The record closes on a short timer of its own while its close is still
  // on its way into the queue.
  await waitFor(async () => (await pending(driver)).length === want.length, { what: 'the close queued' });
  assert.deepEqual(await pending(driver), want);
  assert.equal(remote.requests.slice(seenBefore).filter((r) => r.method !== 'GET').length, 0, 'nothing reached the service');
  await waitFor(() => sql(home.dbFile, `SELECT 1 FROM api_cache WHERE cache_key LIKE '%/tovaline/${grant.id}/%' AND body <> ''`).length === 0,
    { what: 'the saved copies emptied' });

  // Quit and start again, still offline.
  await desktop.stop();
  const onDisk = dump(home);
  assert.deepEqual(RECORD_TEXTS.filter((s) => onDisk.includes(s)), [], 'the database file holds none of the record');
  desktop = await startDesktop({ home, env });
  driver = desktop.driver;
  await driver.get(PAGE + 'pos.html');
  await posReady(driver);
  assert.deepEqual(await pending(driver), want, 'still queued after the restart');
  assert.deepEqual(RECORD_TEXTS.filter((s) => dump(home).includes(s)), []);

  // The service returns.
  await remote.up();
  await waitFor(async () => {
    await inPage(driver, () => PellorQueue.flush());
    return (await inPage(driver, () => PellorQueue.pendingCount())).ok === 0;
  }, { what: 'the queued Tovaline writes sent', interval: 500 });
  const visit = remote.state.tovaline.patients[0].visits[0];
  const sent = remote.requests.filter((r) => r.method !== 'GET' && r.method !== 'OPTIONS' && r.path.startsWith(G)).map((r) => [r.method, r.path]);
  // The visit's chain first (its later writes waited behind its start), then the others in the order made.
  assert.deepEqual(sent, [['POST', `${G}/visits`], ['PATCH', `${G}/visits/${visit.id}`], ['POST', `${G}/visits/${visit.id}/finalize`],
    ['POST', `${G}/sticky-notes`], ['POST', `${G}/close`]]);
  assert.deepEqual([visit.status, visit.pharmacist_notes], ['finalized', 'Dizzy in the mornings']);
  assert.equal(remote.state.tovaline.patients[0].notes[0].body, 'Takes it with tea');
  assert.equal(grant.closed, true);
});
