'use strict';
// The shared page frame in Chromium against the double: escaping, navigation filter, fold and drawer,
// pharmacy switcher, sign-out, guards, and the small widgets.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');
const { WAIT_BOUND_MS } = require('./support/waits');
const demo = require('../remote/fixtures/demo.json');

const HOSTILE = '<img src=x onerror="window.__pwned=1">';
const fixture = JSON.parse(JSON.stringify(demo));
fixture.users.push({ id: 'u-hostile', phone: '0700000666', password: 'x', full_name: HOSTILE + ' Mwita', profile_photo_url: null });
fixture.pharmacies.push(
  { id: 'ph-h1', name: HOSTILE, city: '<b>Arusha</b>', region: "O'Reilly & Sons", profile_image_url: '"><img src=x onerror="window.__pwned=2">' },
  { id: 'ph-h2', name: 'Second ' + HOSTILE, city: null, region: null, profile_image_url: null },
);
fixture.memberships.push(
  { pharmacy_id: 'ph-h1', user_id: 'u-hostile', is_owner: true, staff_role: 'owner', permissions: [] },
  { pharmacy_id: 'ph-h2', user_id: 'u-hostile', is_owner: true, staff_role: 'owner', permissions: [] },
);

let rig;
before(async () => { rig = await startRig({ fixture }); });
after(() => rig && rig.close());

const visible = (page, sel) => page.$eval(sel, (el) => !!(el.offsetWidth || el.offsetHeight || el.getClientRects().length));

test('remote text with markup renders as text everywhere in the frame', async () => {
  const { context, page } = await rig.open({ signedIn: 'u-hostile', path: 'index.html' });
  await page.waitForSelector('.pk-pharmacy.multi');
  await page.click('#pkAvatar');
  await page.click('.pk-ph-btn');
  await page.waitForSelector('.pk-ph-list');
  assert.equal(await page.textContent('.pk-ph-btn .pk-ph-name'), HOSTILE);
  assert.equal(await page.textContent('.pk-ph-btn .pk-ph-sub'), "<b>Arusha</b>, O'Reilly & Sons");
  assert.deepEqual(await page.$$eval('.pk-ph-list .pk-ph-name', (els) => els.map((e) => e.textContent)), [HOSTILE, 'Second ' + HOSTILE]);
  assert.equal(await page.textContent('.pk-ph-list .pk-ph-item:nth-child(2) .pk-ph-sub'), 'Pharmacy');
  await page.click('#pkAvatar');
  assert.equal(await page.textContent('.pk-pop-who'), HOSTILE + ' Mwita');
  assert.equal(await page.textContent('#pkAvatar'), '<M');
  // The logo address stays one attribute value; its broken picture falls back to initials.
  assert.equal(await page.evaluate(() => document.querySelectorAll('[onerror], img[src="x"]').length), 0);
  await page.waitForFunction(() => document.querySelector('.pk-ph-btn .pk-ph-logo').textContent === '<O');
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  await context.close();
});

test('a cashier loses the Management and Finance groups whole and the Settings link; open links stay', async () => {
  const { context, page } = await rig.open({ signedIn: 'u-cashier-1', path: 'index.html' });
  await page.waitForFunction(() => document.querySelector('a[href="settings.html"]').getAttribute('data-nav-hidden') === '1');
  const state = await page.$$eval('.pk-nav > ul > li', (lis) => lis.map((li) => {
    const head = li.querySelector('.pk-group-head .pk-label, .pk-nav-link .pk-label');
    return [head.textContent, li.style.display !== 'none'];
  }));
  assert.deepEqual(state, [
    ['Dashboard', true], ['Business', true], ['Stock', true], ['Rx Review', false], ['Finance', false],
    ['Management', false], ['Messages', true], ['Notifications', true], ['Settings', false],
  ]);
  const shownInside = await page.$$eval('.pk-sub a', (as) => as.filter((a) => a.style.display !== 'none').map((a) => a.textContent));
  assert.deepEqual(shownInside, ['Orders', 'Inventory']);
  await context.close();
});

test('the fold is kept across pages; at 1024 px the drawer ignores it and closes by cross, backdrop, Escape and a link', async () => {
  const { context, page } = await rig.open({ signedIn: 'u-pharmacist-1', path: 'index.html' });
  assert.equal(await page.getAttribute('#pkFold', 'title'), 'Collapse sidebar');
  await page.click('#pkFold');
  assert.equal(await page.evaluate(() => localStorage.getItem('pellor_sidebar_collapsed')), '1');
  assert.equal(await page.getAttribute('#pkFold', 'title'), 'Expand sidebar');
  await page.reload();
  await page.waitForSelector('.pk-app.pk-folded');
  assert.equal(await page.$eval('#pkSidebar', (el) => el.getBoundingClientRect().width), 76);
  assert.equal(await visible(page, '.pk-sidebar .pk-logo-word'), false);

  await page.setViewportSize({ width: 1024, height: 760 });
  assert.equal(await visible(page, '#pkMenuBtn'), true);
  const side = () => page.$eval('#pkSidebar', (el) => Math.round(el.getBoundingClientRect().right));
  await page.waitForFunction(() => document.getElementById('pkSidebar').getBoundingClientRect().right <= 0);
  const closers = [
    () => page.click('.pk-drawer-close'),
    () => page.mouse.click(900, 400),
    () => page.keyboard.press('Escape'),
    () => page.click('.pk-sidebar a[href="messages.html"]', { noWaitAfter: true }),
  ];
  for (const close of closers) {
    await page.click('#pkMenuBtn');
    await page.waitForFunction(() => document.getElementById('pkSidebar').getBoundingClientRect().left >= 0);
    assert.equal(await side(), 280, 'full width in the drawer, folded or not');
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('pk-scroll-lock')), true);
    if (close === closers[3]) {
      // keep the page: a link click closes the drawer before it navigates
      await page.evaluate(() => document.querySelector('.pk-sidebar a[href="messages.html"]').addEventListener('click', (e) => e.preventDefault()));
    }
    await close();
    assert.equal(await page.evaluate(() => document.getElementById('pkApp').classList.contains('pk-drawer-open')), false);
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('pk-scroll-lock')), false);
  }
  await context.close();
});

test('groups open on the current page and toggle on their header', async () => {
  const { context, page } = await rig.open({ signedIn: 'u-owner-1', path: '__rig_blank__' });
  await page.evaluate(() => { document.body.innerHTML = '<main id="pkContent"></main>'; });
  for (const s of ['js/api.js', 'js/page-chrome.js']) await page.addScriptTag({ url: rig.url(s) });
  await page.evaluate(() => PellorChrome.mount({ title: 'Stock take', page: 'stocktake.html' }));
  const open = () => page.$$eval('.nav-group', (gs) => gs.filter((g) => g.classList.contains('open')).map((g) => g.querySelector('.pk-label').textContent));
  assert.deepEqual(await open(), ['Stock']);
  assert.equal(await page.textContent('.pk-nav-link.active'), 'Stock take');
  const head = (label) => page.click(`.pk-group-head:has-text("${label}")`);
  await head('Business');
  await head('Finance');
  assert.deepEqual(await open(), ['Business', 'Finance', 'Stock']);
  await head('Business');
  assert.deepEqual(await open(), ['Finance', 'Stock']);
  await context.close();
});

test('switching pharmacy stores it, reloads and loads the membership of the new one; one pharmacy has no switcher', async () => {
  const { context, page } = await rig.open({ signedIn: { user: 'u-owner-1', pharmacyId: 'ph-uhuru' }, path: 'index.html' });
  await page.waitForSelector('.pk-pharmacy.multi .pk-ph-chev');
  await page.click('.pk-ph-btn');
  assert.deepEqual(await page.$$eval('.pk-ph-item', (xs) => xs.map((x) => [x.querySelector('.pk-ph-name').textContent, x.classList.contains('current')])),
    [['Uhuru Pharmacy', true], ['Kariakoo Chemists', false]]);
  await page.click('.pk-ph-item.current');
  assert.equal(await page.$('.pk-ph-list'), null, 'the current one only closes the list');
  await page.click('.pk-ph-btn');
  await page.click('h1.pk-title');
  assert.equal(await page.$('.pk-ph-list'), null, 'a click elsewhere closes it');
  rig.remote.requests.length = 0;
  await page.click('.pk-ph-btn');
  await Promise.all([page.waitForNavigation(), page.click('.pk-ph-item:not(.current)')]);
  await page.waitForFunction(() => (JSON.parse(localStorage.getItem('pellor_membership') || '{}').pharmacy_id === 'ph-kariakoo'));
  assert.equal(await page.evaluate(() => localStorage.getItem('pellor_pharmacy_id')), 'ph-kariakoo');
  // The app-wide warm-up reads the same address once more at every page load.
  for (const end = Date.now() + WAIT_BOUND_MS; Date.now() < end && rig.remote.requestsTo('GET', '/pharmacies/ph-kariakoo/me').length < 2;) {
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.equal(rig.remote.requestsTo('GET', '/pharmacies/ph-kariakoo/me').length, 2);
  await page.waitForFunction(() => document.querySelector('.pk-ph-btn .pk-ph-name').textContent === 'Kariakoo Chemists');
  await context.close();

  const one = await rig.open({ signedIn: 'u-pharmacist-1', path: 'index.html' });
  await one.page.waitForFunction(() => document.querySelector('.pk-ph-name').textContent === 'Uhuru Pharmacy');
  assert.equal(await one.page.$('.pk-ph-chev'), null);
  await one.page.click('.pk-ph-btn');
  assert.equal(await one.page.$('.pk-ph-list'), null);
  assert.equal(await one.page.textContent('.pk-ph-sub'), 'Dar es Salaam, Ilala');
  await one.context.close();
});

test('a failing pharmacy list leaves "Pharmacy" and no subtitle', async () => {
  rig.remote.fail('GET /pharmacies/mine', 500);
  try {
    const { context, page } = await rig.open({ signedIn: 'u-owner-1', path: 'index.html' });
    await page.waitForFunction(() => document.querySelector('.pk-ph-name').textContent === 'Pharmacy');
    assert.equal(await page.textContent('.pk-ph-sub'), '');
    await context.close();
  } finally { rig.remote.unfail(); }
});

test('the avatar menu signs out to the sign-in page', async () => {
  const { context, page } = await rig.open({ signedIn: 'u-owner-1', path: 'index.html' });
  assert.equal(await page.textContent('#pkAvatar'), 'AM');
  await page.click('#pkAvatar');
  assert.match(await page.textContent('#pkAccountPopover'), /Sign out of Pellor Admin\?/);
  await page.click('#pkContent');
  assert.equal(await page.$('#pkAccountPopover'), null);
  await page.click('#pkAvatar');
  await Promise.all([page.waitForURL(/\/login\.html$/), page.click('#pkSignOut')]);
  assert.equal(await page.evaluate(() => localStorage.getItem('pellor_access_token')), null);
  await context.close();
});

test('guards paint the no-access card: a missing permission, and an owner-only screen', async () => {
  const { context, page } = await rig.open({ signedIn: 'u-cashier-1', path: '__rig_blank__' });
  await page.addScriptTag({ url: rig.url('js/api.js') });
  const refused = await page.evaluate(() => Pellor.requirePermission('rx_review', 'inventory_edit').then(() => 'passed', (e) => e.message));
  assert.equal(refused, 'insufficient permissions: rx_review, inventory_edit');
  assert.equal(await page.textContent('#pelkNoAccess h2'), 'You don\u2019t have access to this');
  assert.equal(await page.textContent('#pelkNoAccess p'), 'Ask the pharmacy owner to grant you this permission, or head back to your dashboard.');
  assert.equal(await page.getAttribute('#pelkNoAccess a', 'href'), 'index.html');
  assert.equal(await page.evaluate(() => Pellor.requirePermission('pos_sales').then(() => 'passed')), 'passed');
  assert.equal(await page.evaluate(() => Pellor.requireOwner().catch((e) => e.message)), 'owner only');
  assert.equal(await page.textContent('#pelkNoAccess p'), 'Only the pharmacy owner can open this screen.');
  await context.close();
});

// A blank page with only the frame's style and scripts, for its widgets.
async function widgetPage() {
  const { context, page } = await rig.open({ signedIn: 'u-owner-1', path: '__rig_blank__', viewport: { width: 900, height: 700 } });
  await page.addStyleTag({ url: rig.url('css/pellor-frame.css') });
  for (const s of ['js/api.js', 'js/page-chrome.js']) await page.addScriptTag({ url: rig.url(s) });
  return { context, page };
}

test('widgets: the toast, a custom select following code changes, and the month calendar', async () => {
  const { context, page } = await widgetPage();

  // The toast shows for 1.5 s: each one is read in the call that showed it,
  // since a later look on a busy machine can come after it has gone.
  const shown = (text, isError) => page.evaluate(([m, e]) => {
    window.t = window.t || PellorChrome.makeToast({ ms: 1500, errorForm: true });
    window.t(m, e);
    const el = document.getElementById('toast');
    return [el.textContent, el.classList.contains('show'), el.classList.contains('error')];
  }, [text, isError]);
  assert.deepEqual(await shown('Saved'), ['Saved', true, false]);
  assert.deepEqual(await shown('Could not save', true), ['Could not save', true, true]);
  await page.waitForFunction(() => !document.getElementById('toast').classList.contains('show'));

  await page.evaluate(() => {
    document.body.insertAdjacentHTML('beforeend', '<div style="padding:20px"><select id="s"><option value="a">Alpha</option><option value="b">Beta</option></select></div>');
    window.changes = 0;
    document.getElementById('s').addEventListener('change', () => { window.changes++; });
    PellorChrome.customSelect(document.getElementById('s'));
  });
  const text = () => page.textContent('.pk-select-btn .pk-select-text');
  assert.equal(await text(), 'Alpha');
  await page.click('.pk-select-btn');
  const placed = await page.evaluate(() => {
    const b = document.querySelector('.pk-select-btn').getBoundingClientRect();
    const p = document.querySelector('.pk-select-panel').getBoundingClientRect();
    return [Math.round(p.top - b.bottom), Math.round(p.width - b.width)];
  });
  assert.deepEqual(placed, [5, 0]);
  await page.click('.pk-select-opt:nth-child(2)');
  assert.deepEqual([await text(), await page.evaluate(() => [document.getElementById('s').value, window.changes])], ['Beta', ['b', 1]]);
  assert.equal(await page.$('.pk-select-panel'), null);
  await page.evaluate(() => { document.getElementById('s').innerHTML = '<option value="x">Xray</option><option value="y" selected>Yankee</option>'; });
  await page.waitForFunction(() => document.querySelector('.pk-select-text').textContent === 'Yankee');
  await page.click('.pk-select-btn');
  await page.keyboard.press('Escape');
  assert.equal(await page.$('.pk-select-panel'), null);

  const cases = [['2026-03-05', 'MAR-05-26'], ['', 'SELECT DATE'], [null, 'SELECT DATE'], ['2031-12-31', 'DEC-31-31']];
  for (const [v, want] of cases) assert.equal(await page.evaluate((x) => PellorChrome.fmtDateButton(x), v), want);

  await page.evaluate(() => {
    document.body.insertAdjacentHTML('beforeend', '<button id="d" style="margin:20px">date</button>');
    window.picked = null;
    PellorChrome.datePicker(document.getElementById('d'), { value: '2026-03-05', onChange: (v) => { window.picked = v; } });
  });
  assert.equal(await page.textContent('#d'), 'MAR-05-26');
  await page.click('#d');
  const cal = await page.evaluate(() => ({
    title: document.querySelector('.pk-cal-title').textContent,
    dow: [...document.querySelectorAll('.pk-cal-dow')].map((e) => e.textContent).join(' '),
    first: document.querySelector('.pk-cal-day').getAttribute('data-date'),
    firstDisabled: document.querySelector('.pk-cal-day').disabled,
    cells: document.querySelectorAll('.pk-cal-day').length,
    selected: document.querySelector('.pk-cal-day.selected').getAttribute('data-date'),
  }));
  assert.deepEqual(cal, { title: 'March 2026', dow: 'Su Mo Tu We Th Fr Sa', first: '2026-03-01', firstDisabled: false, cells: 35, selected: '2026-03-05' });
  await page.click('.pk-cal-nav[data-step="-1"]');
  assert.equal(await page.textContent('.pk-cal-title'), 'February 2026');
  assert.equal(await page.$eval('.pk-cal-day', (e) => [e.getAttribute('data-date'), e.disabled].join()), '2026-02-01,false');
  await page.click('.pk-cal-nav[data-step="1"]');
  await page.click('.pk-cal-day[data-date="2026-03-12"]');
  assert.equal(await page.evaluate(() => window.picked), '2026-03-12');
  assert.equal(await page.textContent('#d'), 'MAR-12-26');
  assert.equal(await page.$('.pk-cal'), null);

  const monday = await page.evaluate(() => {
    const c = PellorChrome.openCalendar(document.getElementById('d'), { value: '2026-04-15', weekStart: 1 });
    const r = { dow: document.querySelector('.pk-cal-dow').textContent, first: document.querySelector('.pk-cal-day').getAttribute('data-date'),
      disabled: document.querySelector('.pk-cal-day').disabled };
    c.close();
    return r;
  });
  assert.deepEqual(monday, { dow: 'Mo', first: '2026-03-30', disabled: true });
  await context.close();
});

test('the choice menu\u2019s filter box: only on long lists, ranked, no match, Enter and Escape', async () => {
  const { context, page } = await widgetPage();
  await page.evaluate(() => {
    const names = ['Tablet', 'Bottle', 'Box', 'Strip', 'Sachet', 'Vial', 'Tube', 'Blister'];
    const opts = (list) => '<option value="">Select</option>' + list.map((n) => `<option value="${n}">${n}</option>`).join('');
    document.body.insertAdjacentHTML('beforeend', `<div style="padding:20px"><select id="short">${opts(names)}</select>` +
      `<select id="long">${opts(names.concat('Capsule'))}</select><select id="always">${opts(['Box'])}</select></div>`);
    PellorChrome.customSelect(document.getElementById('short'), { filter: 'auto', minWidth: 200 });
    PellorChrome.customSelect(document.getElementById('long'), { filter: 'auto' });
    PellorChrome.customSelect(document.getElementById('always'), { filter: true, greyEmpty: true });
  });
  const btn = (id) => `#${id} + .pk-select-btn`;
  const shown = () => page.$$eval('.pk-select-panel .pk-select-opt', (b) => b.map((x) => x.textContent));

  await page.click(btn('short'));
  assert.equal(await page.$('.pk-select-filter'), null, 'eight real choices: no filter box');
  assert.equal(await page.$eval('.pk-select-panel', (p) => Math.round(p.getBoundingClientRect().width)), 200);
  await page.click(btn('short'));

  await page.click(btn('long'));
  assert.equal(await page.evaluate(() => document.activeElement.className), 'pk-select-filter');
  await page.keyboard.type('b');
  // Names that start with the text first, then those that hold it; the empty choice leaves.
  assert.deepEqual(await shown(), ['Bottle', 'Box', 'Blister', 'Tablet', 'Tube']);
  await page.keyboard.type('zz');
  assert.deepEqual(await shown(), []);
  assert.equal(await page.textContent('.pk-select-none'), 'No match for \u201cbzz\u201d');
  await page.keyboard.press('Backspace');
  await page.keyboard.press('Backspace');
  await page.keyboard.type('l');
  assert.equal(await page.inputValue('.pk-select-filter'), 'bl');
  await page.keyboard.press('Enter');
  assert.equal(await page.$('.pk-select-panel'), null);
  assert.equal(await page.inputValue('#long'), 'Blister');

  assert.equal(await page.$eval(btn('always'), (b) => b.classList.contains('pk-select-empty')), true, 'the empty choice is greyed');
  await page.click(btn('always'));
  assert.ok(await page.$('.pk-select-filter'), 'a filter box on every list when asked');
  await page.keyboard.press('Escape');
  assert.equal(await page.$('.pk-select-panel'), null);
  assert.equal(await page.inputValue('#always'), '');
  await context.close();
});

test('the calendar\u2019s month and twelve-year views: labels, steps, and back to the days', async () => {
  const { context, page } = await widgetPage();
  await page.evaluate(() => {
    document.body.insertAdjacentHTML('beforeend', '<button id="d" style="position:absolute;right:0;top:20px">date</button>');
    window.picker = PellorChrome.datePicker(document.getElementById('d'), { jump: true, weekdays: 'initial', edge: 12,
      placeholder: 'Select date', format: (v) => v, onChange: (v) => { window.picked = v; } });
  });
  assert.equal(await page.textContent('#d'), 'Select date');
  await page.click('#d');
  const title = () => page.textContent('.pk-cal .pk-cal-title');
  assert.equal(await page.$eval('.pk-cal', (c) => Math.round(window.innerWidth - c.getBoundingClientRect().right)), 12);
  assert.equal(await page.$$eval('.pk-cal-dow', (d) => d.map((x) => x.textContent).join(' ')), 'S M T W T F S');
  await page.click('.pk-cal-title');
  assert.equal(await title(), String(new Date().getFullYear()));
  await page.click('.pk-cal-nav[data-step="1"]');
  assert.equal(await title(), String(new Date().getFullYear() + 1));
  await page.click('.pk-cal-title');
  const first = Math.floor((new Date().getFullYear() + 1) / 12) * 12;
  assert.equal(await title(), `${first} \u2013 ${first + 11}`);
  await page.click('.pk-cal-nav[data-step="-1"]');
  assert.equal(await title(), `${first - 12} \u2013 ${first - 1}`);
  await page.click('.pk-cal-title');
  assert.ok(await page.$('.pk-cal-day'), 'a third click on the label leads back to the days');
  await page.click('.pk-cal-title');
  await page.click('.pk-cal-title');
  await page.click(`.pk-cal-year[data-year="${first - 12 + 3}"]`);
  assert.equal(await title(), String(first - 12 + 3));
  await page.click('.pk-cal-month[data-month="1"]');
  assert.equal(await title(), `February ${first - 12 + 3}`);
  await page.click(`.pk-cal-day[data-date="${first - 12 + 3}-02-14"]`);
  assert.equal(await page.textContent('#d'), `${first - 12 + 3}-02-14`);
  // Reopening starts on the days of the chosen month.
  await page.click('#d');
  assert.equal(await title(), `February ${first - 12 + 3}`);
  await page.click('body', { position: { x: 5, y: 600 } });
  assert.equal(await page.$('.pk-cal'), null);
  await page.evaluate(() => window.picker.set(''));
  assert.equal(await page.textContent('#d'), 'Select date');
  await context.close();
});
