'use strict';
// Settings on the real program: the whole page with its Offline teamwork
// card; with the computer cut off, new opening hours and a gallery photo
// are kept; the program is quit and started again still offline and both
// still wait (the hours shown from the mirror); when the service returns
// each reaches it once.
const test = require('node:test');
const assert = require('node:assert/strict');
const { By } = require('selenium-webdriver');
const { startDesktop, makeHome, waitFor, inPage, signIn } = require('./support/rig');
const { startRemote } = require('../remote/server');
const { settingsFixture } = require('../web/settings-page');
const { demoPicture } = require('../remote/media');

const PAGE = 'pellor://localhost/';
const P = '/pharmacies/ph-uhuru';

const click = (driver, css) => driver.executeScript('document.querySelector(arguments[0]).click()', css);
const TOAST_LOG = `if (!window.__toasts) {
  window.__toasts = [];
  new MutationObserver(function () {
    var t = document.querySelector('#toast span');
    if (t && window.__toasts[window.__toasts.length - 1] !== t.textContent) window.__toasts.push(t.textContent);
  }).observe(document.body, { childList: true, subtree: true, characterData: true });
}`;
const toasts = (driver) => driver.executeScript(TOAST_LOG + '; return window.__toasts.join(" | ")');
async function waitToast(driver, text) {
  let last = null;
  await waitFor(async () => (last = await toasts(driver)).split(' | ').includes(text), { what: 'the toast ' + text }).catch((e) => {
    throw new Error(e.message + ' (showing: ' + last + ')');
  });
}

async function openSettings(driver) {
  await driver.get(PAGE + 'settings.html');
  await waitFor(async () => (await driver.findElements(By.css('#channelList .st-row'))).length === 5 &&
    (await driver.findElements(By.css('#lanPanelMount [data-lan="body"]'))).length === 1, { what: 'the settings page' });
  await toasts(driver);
}

// The computer has lost its network: the page is told so, and the service does not answer.
const cutOff = (driver) => driver.executeScript("Object.defineProperty(navigator, 'onLine', { configurable: true, get: function () { return false; } })");

test('hours and a photo kept offline survive a restart and reach the service once each', { timeout: 240000 }, async (t) => {
  const remote = await startRemote({ port: 0, fixture: settingsFixture() });
  t.after(() => remote.close());
  const home = makeHome('settings');
  const env = { PELLOR_DEV_API_BASE: remote.base };
  let desktop = await startDesktop({ home, env });
  t.after(() => desktop.stop());
  let { driver } = desktop;

  await signIn(driver, { next: 'settings.html', pharmacyId: 'ph-uhuru' });
  await openSettings(driver);
  const page = await driver.executeScript(`return {
    card: document.getElementById('lanPanelMount').textContent,
    name: document.getElementById('heroName').textContent,
    saturday: document.querySelector('[data-day="Saturday"] [data-part="to"]').value,
    coords: document.getElementById('locCoords').textContent,
    order: [...document.querySelectorAll('#stLeft > *')].map((e) => e.id || e.className).join(' '),
  }`);
  assert.match(page.card, /Offline teamwork/);
  assert.equal(page.name, 'Uhuru Pharmacy');
  assert.equal(page.saturday, '13:00', 'the day kept in 12-hour form');
  assert.equal(page.coords, 'Lat -6.81620 · Lng 39.28030', 'the pin\u2019s coordinates');
  // The map is drawn from the program's own copy of its library, though its tiles are refused with every outside host.
  await waitFor(() => driver.executeScript("return !!document.querySelector('#locMap .leaflet-marker-icon') && !!document.querySelector('#locMap img.leaflet-tile')"),
    { what: 'the map with its marker' });
  assert.match(page.order, / docPanel lanPanelMount regPanel /, 'the card sits between the paper size and the registration');

  await remote.down();
  await cutOff(driver);
  const seenBefore = remote.requests.length;
  await click(driver, '[data-sec="hours"] .st-sec-head');
  await driver.executeScript("var i = document.querySelector('[data-day=\"Monday\"] [data-part=\"from\"]'); i.value = '07:15'; i.dispatchEvent(new Event('input', { bubbles: true }))");
  await click(driver, '#hoursSave');
  await waitToast(driver, 'Working hours saved');
  await driver.executeScript(function (b64) {
    var bytes = Uint8Array.from(atob(b64), function (c) { return c.charCodeAt(0); });
    var dt = new DataTransfer();
    dt.items.add(new File([bytes], 'counter.png', { type: 'image/png' }));
    var input = document.getElementById('galleryInput');
    input.files = dt.files;
    input.dispatchEvent(new Event('change'));
  }, demoPicture('proof-counter.png').body.toString('base64'));
  await waitToast(driver, 'Photo saved — will upload when you are back online.');
  assert.equal(remote.requests.slice(seenBefore).filter((r) => r.method !== 'GET').length, 0, 'nothing reached the service');

  // Quit and start again, still offline.
  const firstAsked = desktop.takeOutsideRequests();
  await desktop.stop();
  desktop = await startDesktop({ home, env });
  driver = desktop.driver;
  await openSettings(driver);
  assert.equal(await driver.executeScript("return document.querySelector('[data-day=\"Monday\"] [data-part=\"from\"]').value"), '07:15',
    'the waiting hours laid over the mirrored record');
  const waiting = await inPage(driver, () => Promise.all([PellorQueue.list(), PellorFileQueue.list()]).then((l) => [
    l[0].filter((r) => r.status === 'pending').map((r) => r.entityKind), l[1].filter((r) => r.status === 'pending').map((r) => r.describe)]));
  assert.deepEqual(waiting.ok, [['pharmacy_working_hours'], ['Gallery photo · counter.png']]);

  await remote.up();
  await waitFor(async () => {
    await inPage(driver, () => Promise.all([PellorQueue.flush(), PellorFileQueue.flush()]));
    const ph = remote.state.pharmacies.find((p) => p.id === 'ph-uhuru');
    return ph.gallery_images.length === 4 && ph.working_hours.find((d) => d.day === 'Monday').hours === '07:15 - 20:00';
  }, { what: 'the waiting hours and photo sent', interval: 500 });
  assert.equal(remote.requestsTo('PATCH', P + '/working-hours').length, 1);
  assert.equal(remote.requestsTo('POST', P + '/gallery').length, 1);
  const asked = firstAsked.concat(desktop.takeOutsideRequests());
  assert.ok(asked.every((u) => /^https:\/\/[abc]\.tile\.openstreetmap\.org:443\/$/.test(u)), 'only the map\u2019s tiles were asked for: ' + asked.join(' '));
});
