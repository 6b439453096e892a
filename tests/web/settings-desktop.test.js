'use strict';
// The settings page in desktop mode (the fake shell) with no connection:
// what may wait is queued and shown again after a reload from the mirror,
// what needs the service says so, and each waiting write is sent once.
process.env.TZ = 'Africa/Dar_es_Salaam';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');
const { demoPicture } = require('../remote/media');
const { until, PID, settingsFixture, openSettings, prepare, unfold, pharmacy, text, toast } = require('./settings-page');

const P = '/pharmacies/' + PID;
const PNG = { name: 'shelf.png', mimeType: 'image/png', buffer: demoPicture('proof-shelf.png').body };

let rig;
before(async () => { rig = await startRig({ fixture: settingsFixture() }); });
after(() => rig && rig.close());

test('offline: status, hours, services, a channel and photos wait; a reload shows them; the logo removal needs the service; all sent once', async () => {
  await prepare(rig, { change: (p) => { p.document_logo_url = 'data:image/png;base64,' + PNG.buffer.toString('base64'); } });
  const { context, page } = await openSettings(rig, { shell: true });
  await page.waitForSelector('#lanPanelMount [data-lan="body"]');
  assert.match(await text(page, '#lanPanelMount'), /Offline teamwork/);
  // No connection at all: the service refuses and the browser knows it is offline.
  await rig.remote.down();
  await context.setOffline(true);

  await page.click('#onlineBanner');
  await toast(page, 'Saved — takes effect once this computer is back online');
  assert.equal(await text(page, '#onlineTitle'), 'Currently offline');

  await unfold(page, 'hours');
  await page.fill('[data-day="Monday"] [data-part="from"]', '07:30');
  await page.click('#hoursSave');
  await toast(page, 'Working hours saved');

  await page.click('[data-service="vaccination"]');
  await page.waitForFunction(() => document.getElementById('servicesHint').textContent === '4 selected');

  await page.click('[data-chan-edit="halopesa"]');
  await page.fill('#chanPaybill', '112233');
  await page.fill('#chanAccount', 'UHURU HALO');
  await page.click('#chanEnabled');
  await page.click('#chanSave');
  await toast(page, 'Channel saved');

  await page.setInputFiles('#galleryInput', PNG);
  await toast(page, 'Photo saved — will upload when you are back online.');
  const removed = await page.getAttribute('#galleryGrid [data-remove-photo]', 'data-remove-photo');
  await page.click(`[data-remove-photo="${removed}"]`);
  await toast(page, 'Photo removed');
  assert.equal(await text(page, '#galleryHint'), '2 / 5');

  await page.click('#logoRemove');
  await toast(page, 'You\u2019re offline \u2014 this needs a connection. Try again once you\u2019re back online.');
  assert.ok(await page.$('#logoBox img'), 'the logo stays');

  // A reload with the service still unreachable: every read from the mirror, the waiting writes laid over.
  await context.setOffline(false);
  await page.reload();
  await page.waitForFunction(() => document.querySelectorAll('#channelList .st-row').length === 5 && document.getElementById('heroName').textContent === 'Uhuru Pharmacy');
  assert.equal(await text(page, '#onlineTitle'), 'Currently offline');
  await unfold(page, 'hours');
  assert.equal(await page.inputValue('[data-day="Monday"] [data-part="from"]'), '07:30');
  assert.equal(await text(page, '#servicesHint'), '4 selected');
  assert.ok(await page.$('[data-service="vaccination"].on'));
  assert.match(await text(page, '#channelList'), /Halo Pesa Paybill 112233/);
  assert.equal(await text(page, '#payHint'), '3 of 5 mobile money channels live');
  assert.equal(await text(page, '#galleryHint'), '2 / 5');
  assert.equal(await page.$(`[data-remove-photo="${removed}"]`), null);
  const waiting = await page.evaluate(async () => (await PellorQueue.list()).filter((r) => r.status === 'pending').map((r) => r.entityKind).sort());
  assert.deepEqual(waiting, ['pharmacy_online_status', 'pharmacy_payment_channel', 'pharmacy_services', 'pharmacy_working_hours', 'settings']);

  await rig.remote.up();
  rig.remote.requests.length = 0;
  // The page first finds the way back (its probe), then both queues send.
  await until(() => page.evaluate(async () => {
    await Promise.all([PellorQueue.flush(), PellorFileQueue.flush()]);
    const lists = await Promise.all([PellorQueue.list(), PellorFileQueue.list()]);
    return lists.every((l) => l.every((r) => r.status !== 'pending'));
  }), 'both queues sent');
  const count = (method, path) => rig.remote.requestsTo(method, path).length;
  assert.deepEqual([count('PATCH', P + '/online-status'), count('PATCH', P + '/working-hours'), count('PUT', P + '/services'),
    count('PUT', P + '/payment-channels'), count('DELETE', `${P}/gallery/${removed}`), count('POST', P + '/gallery')], [1, 1, 1, 1, 1, 1]);
  const ph = pharmacy(rig);
  assert.equal(ph.is_online, false);
  assert.equal(ph.working_hours.find((d) => d.day === 'Monday').hours, '07:30 - 20:00');
  assert.equal(ph.gallery_images.length, 3);
  assert.ok(ph.services.some((s) => s.id === 'vaccination'));
  assert.ok(ph.document_logo_url, 'the logo was never removed');
});

test('on a desktop anyone but the owner gets the Offline teamwork card alone, to join the shop\u2019s Pharmacy Server', async () => {
  await prepare(rig);
  const { page } = await rig.open({ shell: true, signedIn: { user: 'u-cashier-1', pharmacyId: PID } });
  await page.goto(rig.url('settings.html'));
  await page.waitForSelector('#lanPanelMount [data-lan="body"]');
  await page.waitForFunction(() => document.body.classList.contains('st-card-only'));
  assert.equal(await page.$('#pelkNoAccess'), null);
  assert.equal(await page.isVisible('#lanPanelMount [data-lan-act="find"]'), true);
  assert.deepEqual(await page.evaluate(() => ['stRight', 'docPanel', 'profileForm'].map((id) => document.getElementById(id).offsetParent === null)),
    [true, true, true]);
});
