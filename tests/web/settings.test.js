'use strict';
// The settings page in a browser against the remote double: the save bar,
// write-through switches, the channel editor, hours, zones, uploads, the
// visitor figures and the pin, the map library out of reach.
process.env.TZ = 'Africa/Dar_es_Salaam';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');
const { demoPicture } = require('../remote/media');
const { until, PID, settingsFixture, openSettings, prepare, unfold, pharmacy, checked, text, toast } = require('./settings-page');

const P = '/pharmacies/' + PID;
let rig;
before(async () => { rig = await startRig({ fixture: settingsFixture() }); });
after(() => rig && rig.close());

const lastBody = (method, path) => {
  const list = rig.remote.requestsTo(method, path);
  return list.length ? list[list.length - 1].body : undefined;
};
const PNG = { name: 'logo.png', mimeType: 'image/png', buffer: demoPicture('proof-logo.png').body };
const JPEG = { name: 'shop.jpg', mimeType: 'image/jpeg', buffer: Buffer.from([0xff, 0xd8, 0xff, 0xe0, 0, 0x10, 0x4a, 0x46]) };

test('the save bar: A4 without a stored size, one change counted, typed back or discarded it hides; save sends all ten keys, null for an emptied one', async () => {
  await prepare(rig, { change: (p) => { p.document_paper_size = null; } });
  const { page } = await openSettings(rig);
  assert.equal(await page.isHidden('#saveBar'), true);
  assert.equal(await text(page, '#paperSeg .on'), 'A4');
  assert.equal(await text(page, '#paperHint'), 'Standard, 210 × 297mm');
  await page.click('#paperSeg [data-size="A5"]');
  assert.equal(await text(page, '#saveCount'), '1 unsaved change');
  assert.equal(await text(page, '#paperHint'), 'Compact, 148 × 210mm');
  await page.click('#discardBtn');
  assert.equal(await page.isHidden('#saveBar'), true);
  assert.equal(await text(page, '#paperSeg .on'), 'A4');

  await page.fill('#f_city', 'Arusha');
  await page.fill('#f_region', '');
  assert.equal(await text(page, '#saveCount'), '2 unsaved changes');
  await page.fill('#f_city', '  Dar es Salaam ');
  assert.equal(await text(page, '#saveCount'), '1 unsaved change');
  await page.click('#saveBtn');
  await toast(page, 'Profile saved');
  const body = lastBody('PATCH', P);
  assert.deepEqual(Object.keys(body).sort(), ['address', 'city', 'contact_number', 'description', 'document_paper_size', 'email', 'name',
    'region', 'website', 'whatsapp_number']);
  assert.equal(body.region, null);
  assert.equal(body.city, 'Dar es Salaam');
  assert.equal(body.document_paper_size, 'A4');
  assert.equal(await page.isHidden('#saveBar'), true);
  assert.equal(await text(page, '#heroPlace'), 'Uhuru Street 14, Dar es Salaam');
});

test('switches write their own key at once; a refused one flips back with the service\u2019s reason', async () => {
  await prepare(rig);
  const { page } = await openSettings(rig);
  const cod = '#payExtras [data-flag="cash_on_delivery_enabled"]';
  assert.equal(await checked(page, cod), 'true');
  await page.click(cod);
  await toast(page, 'Cash on delivery disabled');
  assert.deepEqual(lastBody('PATCH', P), { cash_on_delivery_enabled: false });
  assert.equal(pharmacy(rig).cash_on_delivery_enabled, false);

  await unfold(page, 'notify');
  assert.equal(await text(page, '#notifyHint'), '3 of 5 alerts on');
  await page.click('#notifyList [data-flag="notify_payments"]');
  await page.waitForFunction(() => document.getElementById('notifyHint').textContent === '4 of 5 alerts on');

  rig.remote.fail('PATCH ' + P, 409, 'Settings are read-only just now');
  await unfold(page, 'privacy');
  assert.equal(await text(page, '#privacyHint'), 'One contact visible');
  await page.click('#privacyList [data-flag="show_email_publicly"]');
  await toast(page, 'Settings are read-only just now');
  assert.equal(await checked(page, '#privacyList [data-flag="show_email_publicly"]'), 'false');
  assert.equal(await text(page, '#privacyHint'), 'One contact visible');

  rig.remote.fail('PATCH ' + P + '/online-status', 500, 'Try again later');
  await page.click('#onlineBanner');
  await toast(page, 'Try again later');
  assert.equal(await text(page, '#onlineTitle'), 'Online now');
  rig.remote.unfail();
  await page.click('#onlineBanner');
  await toast(page, 'You are now offline');
  assert.equal(await text(page, '#onlineTitle'), 'Currently offline');
  assert.equal(pharmacy(rig).is_online, false);
});

test('channels: no paybill opens the editor and sends nothing; the editor wants both fields; saved and switched', async () => {
  await prepare(rig);
  const { page } = await openSettings(rig);
  assert.equal(await text(page, '#payHint'), '2 of 5 mobile money channels live');
  await page.click('[data-chan-switch="airtelmoney"]');
  await toast(page, 'Add a paybill number first');
  assert.equal(await page.isVisible('#chanModal'), true);
  assert.equal(await text(page, '#chanTitle'), 'Airtel Money');
  assert.equal(rig.remote.requestsTo('PUT', P + '/payment-channels').length, 0);

  await page.fill('#chanPaybill', ' 246810 ');
  await page.click('#chanSave');
  await toast(page, 'Paybill number and account name are both required');
  await page.keyboard.press('Escape');
  assert.equal(await page.isHidden('#chanModal'), true);
  await page.click('[data-chan-edit="airtelmoney"]');
  assert.equal(await page.inputValue('#chanPaybill'), '', 'a closed editor keeps nothing unsaved');
  await page.fill('#chanPaybill', ' 246810 ');
  await page.fill('#chanAccount', 'UHURU PHARMACY ');
  await page.click('#chanEnabled');
  await page.click('#chanSave');
  await toast(page, 'Channel saved');
  assert.deepEqual(lastBody('PUT', P + '/payment-channels'),
    { channel: 'airtelmoney', paybill_number: '246810', account_name: 'UHURU PHARMACY', is_enabled: true });
  assert.equal(await page.isHidden('#chanModal'), true);
  assert.equal(await text(page, '#payHint'), '3 of 5 mobile money channels live');
  assert.match(await text(page, '#channelList'), /Airtel Money Paybill 246810/);

  await page.click('[data-chan-switch="mpesa"]');
  await toast(page, 'M-Pesa disabled');
  assert.deepEqual(lastBody('PUT', P + '/payment-channels'),
    { channel: 'mpesa', paybill_number: '555123', account_name: 'UHURU PHARMACY', is_enabled: false });
  assert.equal(await checked(page, '[data-chan-switch="mpesa"]'), 'false');
  await page.click('[data-chan-edit="halopesa"]');
  await page.mouse.click(5, 5); // the backdrop
  assert.equal(await page.isHidden('#chanModal'), true);
});

test('hours: a day kept in 12-hour form shows and saves its real times; seven days sent, a half-set open day with empty hours', async () => {
  await prepare(rig);
  const { page } = await openSettings(rig);
  await unfold(page, 'hours');
  assert.equal(await text(page, '#hoursHint'), '6 of 7 days open');
  const sat = '[data-day="Saturday"]';
  assert.deepEqual([await page.inputValue(sat + ' [data-part="from"]'), await page.inputValue(sat + ' [data-part="to"]')], ['09:00', '13:00']);
  assert.equal(await page.isDisabled('[data-day="Sunday"] [data-part="from"]'), true);
  await page.fill('[data-day="Tuesday"] [data-part="to"]', '');
  await page.click('[data-day="Friday"] [data-day-open]');
  await page.click('#hoursSave');
  await toast(page, 'Working hours saved');
  const { days } = lastBody('PATCH', P + '/working-hours');
  assert.equal(days.length, 7);
  assert.deepEqual(days.find((d) => d.day === 'Saturday'), { day: 'Saturday', hours: '09:00 - 13:00', is_closed: false });
  assert.deepEqual(days.find((d) => d.day === 'Tuesday'), { day: 'Tuesday', hours: '', is_closed: false });
  assert.deepEqual(days.find((d) => d.day === 'Friday'), { day: 'Friday', hours: '', is_closed: true });
  assert.equal(await text(page, '#hoursHint'), '5 of 7 days open');
});

test('zones: a distance of 0 and a negative fee refused, an empty fee sent as 0, a zone removed', async () => {
  await prepare(rig);
  const { page } = await openSettings(rig);
  await unfold(page, 'delivery');
  assert.equal(await text(page, '#deliveryHint'), '2 zones · ~45 min');
  for (const [km, fee, message] of [['0', '', 'Enter a valid max distance'], ['', '100', 'Enter a valid max distance'], ['4', '-1', 'Enter a valid delivery fee']]) {
    await page.fill('#zoneKm', km);
    await page.fill('#zoneFee', fee);
    await page.click('#zoneAdd');
    await toast(page, message);
  }
  assert.equal(rig.remote.requestsTo('POST', P + '/delivery-zones').length, 0);
  await page.fill('#zoneKm', '1.5');
  await page.fill('#zoneFee', '');
  await page.click('#zoneAdd');
  await toast(page, 'Zone added');
  assert.deepEqual(lastBody('POST', P + '/delivery-zones'), { max_distance_km: 1.5, fee: 0 });
  assert.equal(await page.inputValue('#zoneKm'), '');
  const rows = await page.$$eval('#zoneList .st-row-title', (els) => els.map((e) => e.textContent));
  assert.deepEqual(rows, ['Up to 1.5 km', 'Up to 3 km', 'Up to 8 km']);
  await page.click('#zoneList .st-row:nth-child(2) [data-zone-delete]');
  await toast(page, 'Zone removed');
  assert.equal(await text(page, '#deliveryHint'), '2 zones · ~45 min');
  await page.fill('#estMinutes', '');
  await page.fill('#freeOver', '');
  await page.click('#deliverySave');
  await toast(page, 'Delivery settings saved');
  assert.deepEqual(lastBody('PATCH', P), { estimated_delivery_minutes: 0, free_delivery_threshold: 0 });
  assert.equal(await text(page, '#deliveryHint'), '2 zones');
});

test('uploads: a non-PNG logo refused before sending, a PNG logo set and removed; the gallery stops at five photos', async () => {
  await prepare(rig);
  const { page } = await openSettings(rig);
  assert.equal(await text(page, '#logoBox'), 'UHURU PHARMACY');
  assert.equal(await page.isHidden('#logoRemove'), true);
  await page.setInputFiles('#logoInput', JPEG);
  await toast(page, 'Please choose a PNG file');
  assert.equal(rig.remote.requestsTo('POST', P + '/document-logo').length, 0);
  await page.setInputFiles('#logoInput', PNG);
  await toast(page, 'Document logo updated');
  assert.match(await page.getAttribute('#logoBox img', 'src'), /^data:image\/png;base64,/);
  await page.click('#logoRemove');
  await toast(page, 'Document logo removed');
  assert.equal(await page.isHidden('#logoRemove'), true);

  assert.equal(await text(page, '#galleryHint'), '3 / 5');
  for (const n of [4, 5]) {
    await page.setInputFiles('#galleryInput', { ...PNG, name: `shot-${n}.png` });
    await toast(page, 'Photo added');
    await page.waitForFunction((t) => document.getElementById('galleryHint').textContent === t, `${n} / 5`);
  }
  assert.equal(await page.$('#galleryAdd'), null, 'no tile at five photos');
  await page.click('#galleryGrid [data-remove-photo]');
  await toast(page, 'Photo removed');
  assert.equal(await text(page, '#galleryHint'), '4 / 5');
  assert.ok(await page.$('#galleryAdd'));

  await page.setInputFiles('#coverInput', PNG);
  await toast(page, 'Cover photo updated');
  assert.match(await page.getAttribute('#heroCover img', 'src'), /^data:image\/png;base64,/);
  assert.equal(await page.inputValue('#coverInput'), '', 'the picker is cleared');
});

test('services toggle at once and go back when refused; the rating reads its reviews', async () => {
  await prepare(rig);
  const { page } = await openSettings(rig);
  assert.equal(await text(page, '#servicesHint'), '3 selected');
  await page.click('[data-service="vaccination"]');
  await page.waitForFunction(() => document.getElementById('servicesHint').textContent === '4 selected');
  await page.waitForFunction(() => !!document.querySelector('[data-service="vaccination"].on'));
  await until(() => rig.remote.requestsTo('PUT', P + '/services').length === 1, 'the services sent');
  assert.deepEqual(lastBody('PUT', P + '/services'), { service_ids: ['delivery', 'consultation', 'bp-check', 'vaccination'] });
  rig.remote.fail('PUT ' + P + '/services', 500, 'Services are locked');
  await page.click('[data-service="delivery"]');
  await toast(page, 'Services are locked');
  assert.equal(await text(page, '#servicesHint'), '4 selected');
  assert.ok(await page.$('[data-service="delivery"].on'));
  assert.equal(await text(page, '#ratingBody'), '4.6 ★★★★★ 23 reviews');
});

test('visitors: the week\u2019s total and trend, a one-day custom range, no future days, Apply needs a day, a failed read', async () => {
  await prepare(rig);
  const series = {};
  const today = new Date();
  const ymd = (d) => `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
  for (let i = 0; i < 7; i++) series[ymd(new Date(today.getFullYear(), today.getMonth(), today.getDate() - i))] = i < 4 ? 1200 : 100;
  const { page } = await openSettings(rig);
  rig.remote.state.settings.visits[PID] = series;
  // The month drawn before the week is asked for: two reads under way at once may reach the service in either order.
  await page.click('[data-days="30"]');
  await page.waitForFunction(() => /people browsed your stock in the last 30 days/.test(document.getElementById('visitBody').innerText.replace(/\s+/g, ' ')));
  await page.click('[data-days="7"]');
  await page.waitForFunction(() => /^5,100 people browsed your stock in the last 7 days/.test(document.getElementById('visitBody').innerText.replace(/\s+/g, ' ')));
  assert.equal(rig.remote.requestsTo('GET', P + '/analytics/timeseries').at(-1).query.days, '7');
  assert.match(await text(page, '#visitBody'), /people browsed your stock in the last 7 days \+1500% vs earlier/);
  assert.match(await text(page, '.st-stats'), /Avg \/ day 728\.6 Peak day 1200/);

  await page.click('#visitCustom');
  await page.waitForSelector('.pk-range');
  assert.deepEqual(await page.$$eval('.pk-range .pk-cal-dow', (els) => els.slice(0, 7).map((e) => e.textContent)), ['Mo', 'Tu', 'We', 'Th', 'Fr', 'Sa', 'Su']);
  const tomorrow = ymd(new Date(today.getFullYear(), today.getMonth(), today.getDate() + 1));
  const future = await page.$(`.pk-range [data-date="${tomorrow}"]`);
  if (future) assert.equal(await future.isDisabled(), true);
  await page.click('.pk-range-apply');
  await toast(page, 'Pick at least one day');
  const day = ymd(new Date(today.getFullYear(), today.getMonth(), today.getDate() - 5));
  if (!(await page.$(`.pk-range [data-date="${day}"]`))) await page.click('.pk-range .pk-cal-nav[data-step="-1"]');
  await page.click(`.pk-range [data-date="${day}"]`);
  await page.click('.pk-range-apply');
  await page.waitForFunction(() => /^100 people browsed your stock \d\d \w{3} – \d\d \w{3}$/.test(document.getElementById('visitBody').innerText.split('\n').slice(0, 2).join(' ')));
  assert.equal(rig.remote.requestsTo('GET', P + '/analytics/timeseries').at(-1).query.days, '7', 'five days back and part of today, plus one');
  assert.ok(await page.$('#visitCustom.on'));
  assert.equal(await page.$('.pk-range'), null);

  rig.remote.fail('GET ' + P + '/analytics/timeseries', 409, 'Figures are resting');
  await page.click('[data-days="365"]');
  await page.waitForFunction(() => /Could not load visitor data\./.test(document.getElementById('visitBody').textContent));
  assert.equal(await text(page, '#visitBody'), 'Could not load visitor data. Figures are resting');
  rig.remote.unfail();
  rig.remote.state.settings.visits[PID] = {};
  await page.click('[data-days="30"]');
  await page.waitForFunction(() => /No visits recorded in this window yet\./.test(document.getElementById('visitBody').textContent));
});

test('the pin with the tile server refused: the map drawn from the program\u2019s own library, its marker placed; coordinates, fields and Save pin work; Use my location fills the fields', async () => {
  await prepare(rig, { pinned: true });
  const { context, page } = await openSettings(rig);
  await context.grantPermissions(['geolocation']);
  await context.setGeolocation({ latitude: -6.7924, longitude: 39.2083 });
  await unfold(page, 'location');
  assert.equal(await text(page, '#locHint'), 'Pinned on the map');
  assert.equal(await text(page, '#locCoords'), 'Lat -6.81620 · Lng 39.28030');
  await page.waitForSelector('#locMap .leaflet-marker-icon');
  const lib = await page.evaluate(() => [...document.querySelectorAll('script[src*="leaflet"], link[href*="leaflet"]')]
    .map((e) => [e.getAttribute('src') || e.getAttribute('href'), e.integrity, e.crossOrigin]));
  assert.deepEqual(lib.map((l) => l[0]).sort(), ['vendor/leaflet/leaflet.css', 'vendor/leaflet/leaflet.js']);
  assert.ok(lib.every((l) => /^sha256-/.test(l[1]) && l[2] === 'anonymous'), 'checked against its digests');
  // The marker's picture comes beside the style sheet, from the program's files too.
  assert.match(await page.getAttribute('#locMap .leaflet-marker-icon', 'src'), /vendor\/leaflet\/images\/marker-icon\.png$/);

  await page.click('#locUse');
  await toast(page, 'Location captured — press Save pin to keep it');
  assert.deepEqual([await page.inputValue('#latInput'), await page.inputValue('#lngInput')], ['-6.792400', '39.208300']);
  await page.click('#locSave');
  await toast(page, 'Location pinned');
  assert.deepEqual(lastBody('PATCH', P), { latitude: -6.7924, longitude: 39.2083 });
  assert.equal(await text(page, '#locCoords'), 'Lat -6.79240 · Lng 39.20830');
  await page.fill('#lngInput', 'east');
  await page.click('#locSave');
  await toast(page, 'Enter both a latitude and a longitude');
  assert.deepEqual(rig.pageErrors(page), []);
  const asked = rig.takeOutsideRequests();
  assert.ok(asked.length >= 1 && asked.every((u) => /^https:\/\/[abc]\.tile\.openstreetmap\.org\//.test(u)), 'only the tile server: ' + asked.join(' '));
});

test('a pharmacy name holding markup shows as text; the LAN card stays empty in a browser; a non-owner is shown the owner\u2019s card', async () => {
  const hostile = '<img src="x" onerror="window.__ran=1">Uhuru';
  await prepare(rig, { change: (p) => { p.name = hostile; } });
  const { page } = await openSettings(rig);
  assert.equal(await text(page, '#heroName'), hostile);
  assert.equal(await page.inputValue('#f_name'), hostile);
  assert.equal(await text(page, '#logoBox'), hostile.toUpperCase());
  assert.equal(await page.$('#logoBox img, #heroAvatar img[src="x"]'), null);
  assert.equal(await page.evaluate(() => window.__ran), undefined);
  assert.equal(await page.innerHTML('#lanPanelMount'), '');
  assert.equal(await text(page, '#locHint'), 'Not pinned yet');
  assert.equal(await text(page, '#locCoords'), 'Customers use this pin to find you and to calculate delivery distance.');

  const other = await rig.open({ signedIn: { user: 'u-cashier-1', pharmacyId: PID } });
  await other.page.goto(rig.url('settings.html'));
  await other.page.waitForSelector('#pelkNoAccess');
  assert.equal(await text(other.page, '#pelkNoAccess p'), 'Only the pharmacy owner can open this screen.');
});
