'use strict';
// The customer directory in a browser against the remote-service double:
// figures, channel tabs, search, the profile panel with its links and
// purchase history, and the map of app customers (with the map library
// served from its npm release, and refused as with no network).
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');
const { directoryFixture, directory, openPage, HOSTILE, PID } = require('./customers-page');

let rig;
before(async () => { rig = await startRig({ fixture: directoryFixture() }); });
after(() => rig.close());

const names = (page) => page.$$eval('#custBody tr.dr-row', (rows) => rows.map((r) => r.querySelector('.dr-who b').textContent));
const rowOf = (page, name) => page.locator('#custBody tr.dr-row', { hasText: name });
const TILE_SERVER = /^https:\/\/[abc]\.tile\.openstreetmap\.org\//;
const mapAsks = () => rig.takeOutsideRequests().filter((u) => !TILE_SERVER.test(u));

// A known app customer (placed on the map, named in markup) and a counter
// customer who also buys in the app, on top of the demo directory.
function seed() {
  rig.remote.reset();
  const d = directory(rig);
  d.app.push({ id: 'app-hostile', pharmacy_id: PID, name: HOSTILE, phone: '0799000001', email: 'h@x.example', location: '<b>Msasani</b>',
    latitude: -6.75, longitude: 39.27 });
  d.app.push({ id: 'app-both', pharmacy_id: PID, name: 'Subira Both', phone: '0799000002', latitude: null, longitude: null });
  d.counter.push({ id: 'pc-both', pharmacy_id: PID, name: 'Subira Both', phone: '+255 799 000 002' });
  d.purchases.push({ identity: 'app:app-both', reference: 'ORD-1', channel: 'app', date: new Date(Date.now() - 2 * 86400000).toISOString(),
    amount: 12000, paid: 12000, status: 'delivered' });
  d.purchases.push({ identity: 'physical:pc-both', reference: 'SALE-1', channel: null, date: new Date(Date.now() - 40 * 86400000).toISOString(),
    amount: 3000, paid: 0, status: 'payment_submitted' });
}

test('figures, channel tabs and search; one person on two channels is one row under both; markup shows as text', async () => {
  seed();
  const { page, context } = await openPage(rig, 'customers.html');
  assert.equal(rig.remote.requestsTo('GET', `/pharmacies/${PID}/customers`).length, 1, 'the list is read once');
  const list = await (await fetch(rig.remote.base + `/pharmacies/${PID}/customers`, { headers: { Authorization: 'Bearer ' + rig.remote.issueTokens('u-owner-1').access_token } })).json();
  const figures = await page.evaluate(() => ['figCount', 'figCountSub', 'figValue', 'figOwed', 'figActive'].map((id) => document.getElementById(id).textContent));
  const spent = list.reduce((s, c) => s + c.total_spent, 0);
  const owed = list.reduce((s, c) => s + c.outstanding, 0);
  assert.deepEqual(figures.slice(0, 2), [String(list.length), 'across 4 channels']);
  assert.equal(figures[2], 'TZS ' + spent.toLocaleString('en-US'));
  assert.equal(figures[3], 'TZS ' + owed.toLocaleString('en-US'));
  assert.equal((await names(page)).length, list.length);
  assert.equal((await names(page)).filter((n) => n === 'Subira Both').length, 1);
  assert.deepEqual(await rowOf(page, 'Subira Both').locator('.dr-chip').allTextContents(), ['physical', 'app']);

  const tabCount = async (t) => { await page.click(`#sourceTabs [data-tab="${t}"]`); return (await names(page)); };
  for (const t of ['physical', 'app']) assert.ok((await tabCount(t)).includes('Subira Both'), t);
  assert.ok(!(await tabCount('wholesale')).includes('Subira Both'));
  const retail = await tabCount('retail');
  assert.ok(retail.includes('Mama Neema Shop') && !retail.includes('Kariakoo Chemists'), retail.join());

  await page.click('#sourceTabs [data-tab="all"]');
  await page.click('#searchBtn');
  await page.fill('#searchInput', '  H@X.EXAMPLE ');
  assert.deepEqual(await names(page), [HOSTILE]);
  await page.fill('#searchInput', 'msasani');
  assert.ok((await names(page)).includes(HOSTILE), 'the location is searched');
  await page.fill('#searchInput', 'nobody at all');
  assert.equal(await page.textContent('#custBody'), 'No customers match this viewTry another tab or search.');
  await page.fill('#searchInput', '');
  await page.click('h1');
  assert.equal(await page.evaluate(() => document.getElementById('searchBox').classList.contains('open')), false, 'an empty search folds away');
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  mapAsks();
  await context.close();
});

test('the profile: a trade account has the note and both links, a credit account Tovaline and the credit link; history, terms and its failure', async () => {
  seed();
  const { page, context } = await openPage(rig, 'customers.html');
  const open = async (name) => {
    await rowOf(page, name).first().click();
    await page.waitForFunction(() => document.getElementById('profilePanel').classList.contains('open') &&
      !/Loading/.test(document.getElementById('historyBox').textContent));
  };
  const trade = (await (await fetch(rig.remote.base + `/pharmacies/${PID}/wholesale/customers`, {
    headers: { Authorization: 'Bearer ' + rig.remote.issueTokens('u-owner-1').access_token } })).json()).find((c) => c.name === 'Kariakoo Chemists');
  await open('Kariakoo Chemists');
  assert.match(await page.textContent('#profileBody .dr-note'), /^Tovaline is a patient record for individual customers\. This is a business trade account, so it doesn't have one\.$/);
  assert.equal(await page.locator('#openVisits').count(), 0);
  assert.deepEqual(await page.$$eval('#profileBody .dr-foot a', (a) => a.map((x) => [x.textContent, x.getAttribute('href')])),
    [['View profile', 'wholesale-customer.html?id=' + trade.id], ['Open credit profile', 'credit.html?open=' + trade.id]]);
  assert.match(await page.textContent('#profileBody .dr-lines'), /Payment termsNet 30 · limit TZS 3,000,000/);
  assert.ok(await page.locator('#historyBox tr').count() >= 1);
  await page.keyboard.press('Escape');

  await open('Mama Neema Shop');
  assert.equal(await page.locator('#profileBody .dr-note').count(), 0);
  assert.equal(await page.textContent('#openVisits'), 'Open Tovaline');
  assert.deepEqual(await page.$$eval('#profileBody .dr-foot a', (a) => a.map((x) => x.textContent)), ['Open credit profile']);
  // The visit history opens for the customer's phone.
  await page.click('#openVisits');
  await page.waitForSelector('#tovDlg.open');
  assert.equal(await page.inputValue('#tovPhone'), '0765111222');
  await page.keyboard.press('Escape');
  await page.waitForSelector('#tovDlg.open', { state: 'detached' });
  assert.equal(await page.evaluate(() => document.getElementById('profilePanel').classList.contains('open')), true, 'Escape closed the visit history only');
  await page.click('#profileClose');

  // Two identities, one read; a missing channel reads as the customer's source; statuses by their meaning.
  await open('Subira Both');
  const asked = rig.remote.requests.filter((r) => r.path === `/pharmacies/${PID}/customers/history`).pop();
  assert.equal(asked.query.identity, 'app:app-both');
  const rows = await page.$$eval('#historyBox tr', (t) => t.map((r) => [...r.cells].map((c) => c.textContent).concat(r.querySelector('.cu-status').className)));
  assert.deepEqual(rows.map((r) => [r[0], r[1], r[5], r[6]]), [['ORD-1', 'app', 'delivered', 'cu-status green'],
    ['SALE-1', 'physical', 'payment submitted', 'cu-status neutral']]);
  assert.equal(await page.locator('#profileBody .dr-lines', { hasText: 'Payment terms' }).count(), 0, 'no terms without terms_days');
  await page.click('#panelBackdrop', { position: { x: 20, y: 400 } });

  rig.remote.fail(`GET /pharmacies/${PID}/customers/history`, 500, 'Broken');
  await rowOf(page, 'Subira Both').click();
  await page.waitForFunction(() => /Could not load purchase history/.test(document.getElementById('historyBox').textContent));
  rig.remote.unfail();
  mapAsks();
  await context.close();
});

test('the map: one marker per placed customer, its popup escaped and opening the profile; none placed says so; drawn without the tile server; no library, no toggle', async () => {
  seed();
  let { page, context } = await openPage(rig, 'customers.html', { tiles: true });
  await page.waitForSelector('#mapToggle:not([hidden])');
  await page.click('#mapToggle');
  const placed = directory(rig).app.filter((c) => c.latitude != null).length;
  await page.waitForFunction((n) => document.querySelectorAll('#cuMap path.leaflet-interactive').length === n, placed);
  await page.click('#searchBtn');
  await page.fill('#searchInput', 'h@x.example');
  await page.waitForFunction(() => document.querySelectorAll('#cuMap path.leaflet-interactive').length === 1);
  await page.click('#cuMap path.leaflet-interactive', { force: true });
  await page.waitForSelector('.cu-popup');
  assert.equal(await page.textContent('.cu-popup b'), HOSTILE);
  assert.equal(await page.textContent('.cu-popup span'), '<b>Msasani</b>');
  await page.click('.cu-popup button');
  await page.waitForFunction(() => document.getElementById('profilePanel').classList.contains('open'));
  assert.equal(await page.textContent('#profileBody h2'), HOSTILE);
  await page.keyboard.press('Escape');
  await page.fill('#searchInput', 'Subira');
  await page.waitForSelector('#mapEmpty:not([hidden])');
  assert.match(await page.textContent('#mapEmpty'), /^No customer locations to show/);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(rig.takeOutsideRequests(), [], 'nothing outside was asked for');
  const lib = await page.evaluate(() => [...document.querySelectorAll('script[src*="leaflet"], link[href*="leaflet"]')]
    .map((e) => [e.getAttribute('src') || e.getAttribute('href'), /^sha256-/.test(e.integrity)]));
  assert.deepEqual(lib.sort(), [['vendor/leaflet/leaflet.css', true], ['vendor/leaflet/leaflet.js', true]], 'the program\u2019s own copy, checked');
  await context.close();

  // The tile server refused, as with no network: the markers are drawn all the same.
  ({ page, context } = await openPage(rig, 'customers.html'));
  await page.waitForSelector('#mapToggle:not([hidden])');
  await page.click('#mapToggle');
  await page.waitForFunction((n) => document.querySelectorAll('#cuMap path.leaflet-interactive').length === n, placed);
  await page.waitForFunction(() => document.querySelectorAll('#cuMap img.leaflet-tile').length > 0);
  const asked = rig.takeOutsideRequests();
  assert.ok(asked.length > 0 && asked.every((u) => TILE_SERVER.test(u)), 'only the tile server was asked, and refused: ' + asked.join(' '));
  assert.deepEqual(rig.pageErrors(page), []);
  await context.close();

  // Without the library file: the list alone, the toggle hidden.
  ({ page, context } = await rig.open({ signedIn: { user: 'u-owner-1', pharmacyId: PID } }));
  await context.route('**/vendor/leaflet/leaflet.js', (route) => route.abort());
  await page.goto(rig.url('customers.html'));
  await page.evaluate(() => window.__customersReady);
  await page.waitForFunction(() => performance.getEntriesByType('resource').some((e) => /leaflet\.js/.test(e.name)));
  assert.equal(await page.isVisible('#mapToggle'), false);
  assert.ok((await names(page)).length > 10);
  mapAsks();
  await context.close();
});
