'use strict';
// The staff roster in a browser against the remote-service double: figures,
// tabs, role filter and search; inviting; suspending and reactivating; the
// invitation history; the export.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const { startRig } = require('./support/rig');
const { pauseClock } = require('./support/clock');
const { staffFixture, resetStaff, openStaff, rowOf, openPanelOf, rowMenu, toast, HOSTILE, PID, IDS } = require('./staff-page');

let rig;
before(async () => { rig = await startRig({ fixture: staffFixture() }); });
after(() => rig.close());

const S = `/pharmacies/${PID}/staff`;
const names = (page) => page.$$eval('#staffBody tr.st-row', (rows) => rows.map((r) => r.querySelector('.st-emp b').textContent));
const figures = (page) => page.evaluate(() => ['figTotal', 'figActive', 'figSuspended', 'figPending'].map((id) => document.getElementById(id).textContent));
const requestsTo = (method, p) => rig.remote.requestsTo(method, p);

test('figures, tabs, role filter and search; a declined record counts in the total only; every text escaped', async () => {
  resetStaff(rig);
  const { page, context } = await openStaff(rig);
  assert.deepEqual(await figures(page), ['7', '4', '1', '1']);
  const cells = await page.$$eval('#staffBody tr.st-row', (rows) => rows.map((r) => [...r.cells].slice(1, 5).map((c) => c.textContent)));
  assert.deepEqual(cells.map((c) => c.slice(0, 2)), [['Owner', 'Active'], ['Cashier', 'Active'], ['Pharmacist', 'Active'], ['Operator', 'Active'],
    ['Cashier', 'Invited'], ['Technician', 'Suspended'], ['Delivery Rider', 'Declined']]);
  assert.deepEqual(cells.map((c) => c[3]), ['4m ago', '2h ago', '3d ago', 'Never', 'Never', cells[5][3], 'Never']);
  assert.match(cells[5][3], /^[A-Z][a-z]{2} \d+, \d{4}$/, 'a sign-in weeks ago shows its date');
  assert.equal(await page.textContent('#shownCount'), '(7)');
  assert.equal(await rowOf(page, 'Juma').locator('.st-emp b').textContent(), 'Juma Hassan');
  assert.equal(await page.locator('#staffBody .st-emp b').nth(3).textContent(), HOSTILE, 'a name that is markup shows as text');

  const options = await page.$$eval('#roleFilter option', (o) => o.map((x) => x.textContent));
  assert.deepEqual(options, ['All roles', 'Owner \u00b7 1 person', 'Pharmacist \u00b7 1 person', 'Cashier \u00b7 2 people',
    'Technician \u00b7 1 person', 'Delivery Rider \u00b7 1 person', 'Operator \u00b7 1 person']);

  const setTab = (t) => page.click(`#statusTabs [data-tab="${t}"]`);
  const setRole = async (label) => {
    await page.click('#roleFilter + .pk-select-btn');
    await page.locator('.pk-select-panel .pk-select-opt', { hasText: label }).click();
  };
  const cases = [
    ['active', 'All roles', '', ['Amina Mushi', 'Baraka Said', 'Neema Joseph Kileo', HOSTILE]],
    ['invited', 'All roles', '', ['Juma Hassan']],
    ['suspended', 'All roles', '', ['Rehema Ally Mrisho']],
    ['declined', 'All roles', '', ['Hamisi Kombo']],
    ['all', 'All roles', 'ca', ['Baraka Said', 'Juma Hassan']], // by the role label
    ['all', 'All roles', 'KOMBO', ['Hamisi Kombo']],
    ['all', 'All roles', 'rider', ['Hamisi Kombo']],
    ['all', 'All roles', '0700000004', ['Rehema Ally Mrisho']],
    ['all', 'All roles', '00009', ['Juma Hassan']],
    ['all', 'All roles', '0700 000 004', []], // the phone as typed
    ['all', 'Cashier', '', ['Baraka Said', 'Juma Hassan']],
    ['active', 'Cashier', '', ['Baraka Said']],
    ['declined', 'Cashier', 'baraka', []],
  ];
  let shown = ['all', 'All roles', ''];
  for (const [tab, role, term, want] of cases) {
    if (tab !== shown[0]) await setTab(tab);
    if (role !== shown[1]) await setRole(role);
    if (term !== shown[2]) await page.fill('#staffSearch', term);
    shown = [tab, role, term];
    assert.deepEqual(await names(page), want, `${tab} / ${role} / "${term}"`);
  }
  assert.equal(await page.textContent('#shownCount'), '');
  assert.equal(await page.textContent('#staffBody'), 'No staff match this view. Try a different filter or search term.');
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(rig.pageErrors(page), []);

  // A roster that cannot be read says so in the table.
  rig.remote.fail('GET ' + S, 500, 'Broken');
  await page.reload();
  await page.evaluate(() => window.__staffReady);
  assert.equal(await page.textContent('#staffBody'), 'Could not load staff. Please refresh.');
  rig.remote.unfail();
  await context.close();
});

test('invite: the search waits for typing to stop, team members cannot be chosen, nothing is sent before an account and a role', async () => {
  resetStaff(rig);
  // The wait, on a clock of the test's own.
  const timed = await rig.open({ signedIn: { user: 'u-owner-1', pharmacyId: PID } });
  await timed.page.clock.install();
  await timed.page.goto(rig.url('staff.html'));
  await timed.page.evaluate(() => window.__staffReady);
  await pauseClock(timed.page);
  await timed.page.click('#inviteBtn');
  await timed.page.type('#inviteSearch', '0');
  await timed.page.clock.runFor(1000);
  assert.equal(requestsTo('GET', S + '/search').length, 0, 'one character asks nothing');
  assert.equal(await timed.page.isVisible('#inviteResults'), false);
  await timed.page.type('#inviteSearch', '700000');
  await timed.page.clock.runFor(299);
  assert.equal(requestsTo('GET', S + '/search').length, 0, 'nothing before 300 ms of quiet');
  await timed.page.clock.runFor(1);
  await timed.page.waitForSelector('#inviteResults .st-acct');
  assert.deepEqual(requestsTo('GET', S + '/search').map((r) => r.query), [{ q: '0700000', limit: '8' }], 'one question, for the text typed last');
  await timed.context.close();

  const { page, context } = await openStaff(rig);
  await page.click('#inviteBtn');
  const send = () => page.$eval('#inviteSend', (b) => [b.textContent, b.disabled]);
  assert.deepEqual(await send(), ['Select someone to invite first', true]);
  assert.equal(await page.$$eval('#inviteRoles .sf-role.on', (c) => c.length), 0, 'no role is chosen when the dialog opens');
  await page.fill('#inviteSearch', '0700000');
  await page.waitForSelector('#inviteResults .st-acct');
  const listed = await page.$$eval('#inviteResults .st-acct', (b) => b.map((x) => [x.querySelector('b').textContent, x.disabled, x.querySelector('.st-tag') ? x.querySelector('.st-tag').textContent : '']));
  assert.deepEqual(listed.find((r) => r[0] === 'Baraka Said'), ['Baraka Said', true, 'Already on your team']);
  assert.deepEqual(listed.find((r) => r[0] === 'Hamisi Kombo'), ['Hamisi Kombo', false, ''], 'a declined invitation may be sent again');
  await page.locator('#inviteResults .st-acct', { hasText: 'Baraka Said' }).click({ force: true });
  assert.equal(await page.isVisible('#inviteChosen'), false, 'a team member cannot be chosen');

  await page.fill('#inviteSearch', '0754 111');
  await page.waitForSelector('#inviteResults .st-acct >> text=Zawadi Mollel');
  await page.fill('#inviteSearch', '0799');
  assert.equal(await page.textContent('#inviteResults .st-none'), 'No Pellor account matches that number');
  await page.fill('#inviteSearch', '0754 111');
  await page.locator('#inviteResults .st-acct', { hasText: 'Zawadi Mollel' }).click();
  assert.match(await page.textContent('#inviteChosen'), /Zawadi Mollel0754111222/);
  assert.deepEqual(await send(), ['Choose a role', true]);
  await page.click('#inviteRoles [data-role="cashier"]');
  assert.deepEqual(await send(), ['Send invite', false]);
  assert.equal(await page.textContent('#invitePreview'),
    'Zawadi Mollel will be invited as Cashier. They get an in-app notification and a text message, and must accept before they can sign in as staff.');
  assert.equal(requestsTo('POST', S).length, 0);

  // A failure leaves the dialog open and the button usable again.
  rig.remote.fail('POST ' + S, 500, 'Invitations are paused');
  await page.click('#inviteSend');
  assert.equal(await toast(page, 'Invitations are paused'), 'Invitations are paused');
  assert.deepEqual(await send(), ['Send invite', false]);
  rig.remote.unfail();

  const rosterReads = requestsTo('GET', S).length;
  await page.click('#inviteSend');
  assert.equal(await toast(page, 'Invite sent to Zawadi Mollel'), 'Invite sent to Zawadi Mollel');
  assert.equal(await page.isVisible('#inviteDialog'), false);
  assert.equal(requestsTo('POST', S).length, 2);
  assert.deepEqual(requestsTo('POST', S)[1].body, { phone: '0754111222', role: 'cashier' });
  await page.waitForSelector('#staffBody tr.st-row >> text=Zawadi Mollel');
  assert.equal(requestsTo('GET', S).length, rosterReads + 1, 'the roster is read again');
  assert.equal(await rowOf(page, 'Zawadi').locator('.sf-pill').nth(1).textContent(), 'Invited');
  assert.deepEqual(await figures(page), ['8', '4', '1', '2']);

  // Opened again it starts afresh.
  await page.click('#inviteBtn');
  assert.deepEqual([await page.inputValue('#inviteSearch'), await page.isVisible('#inviteChosen'), await page.$$eval('#inviteRoles .sf-role.on', (c) => c.length)], ['', false, 0]);
  assert.deepEqual(await send(), ['Select someone to invite first', true]);
  await page.keyboard.press('Escape');
  assert.equal(await page.isVisible('#inviteDialog'), false);
  await context.close();
});

test('suspend and reactivate the same member without a reload, from the row menu and from the panel', async () => {
  resetStaff(rig);
  const { page, context } = await openStaff(rig);
  await rowMenu(page, 'Baraka', 'Suspend account');
  assert.deepEqual(await page.$eval('#sfAccessDialog', (d) => [d.querySelector('h3').textContent, d.querySelector('.sf-dlg-sub').textContent,
    d.querySelector('#sfAccessConfirm').textContent]), ['Suspend staff member', 'Baraka Said \u00b7 Cashier', 'Suspend account']);
  await page.click('#sfAccessConfirm');
  assert.equal(await toast(page, 'Baraka Said has been suspended'), 'Baraka Said has been suspended');
  assert.equal(await rowOf(page, 'Baraka').locator('.sf-pill').nth(1).textContent(), 'Suspended');
  assert.deepEqual(await figures(page), ['7', '3', '2', '1']);

  await rowMenu(page, 'Baraka', 'Reactivate account');
  assert.equal(await page.textContent('#sfAccessTitle'), 'Reactivate staff member');
  await page.click('#sfAccessConfirm');
  assert.equal(await toast(page, 'Baraka Said has been reactivated'), 'Baraka Said has been reactivated');
  assert.equal(await rowOf(page, 'Baraka').locator('.sf-pill').nth(1).textContent(), 'Active');
  assert.deepEqual(requestsTo('PATCH', `${S}/${IDS['u-cashier-1']}`).map((r) => r.body), [{ is_active: false }, { is_active: true }]);
  assert.equal(rig.remote.state.staff.find((r) => r.id === IDS['u-cashier-1']).is_active, true);

  // From the panel: it is drawn again with the suspended strip, and back.
  await openPanelOf(page, 'Baraka');
  await page.click('#memberBody [data-act="access"]');
  await page.click('#sfAccessConfirm');
  await page.waitForSelector('#memberBody .sf-strip');
  assert.equal(await page.textContent('#memberBody .sf-strip'), 'This account is suspended and cannot sign in.');
  assert.equal(await page.$('#memberBody [data-act="edit-info"]'), null);
  await page.click('#memberBody [data-act="access"]');
  assert.equal(await page.textContent('#sfAccessConfirm'), 'Reactivate account');
  await page.click('#sfAccessConfirm');
  await page.waitForSelector('#memberBody [data-act="edit-info"]');
  assert.equal(await page.$('#memberBody .sf-strip'), null);

  // A refusal: the message, and the button free again.
  await page.keyboard.press('Escape');
  rig.remote.fail(`PATCH ${S}/${IDS['u-pharmacist-1']}`, 400, 'Not today');
  await openPanelOf(page, 'Neema');
  await page.click('#memberBody [data-act="access"]');
  await page.click('#sfAccessConfirm');
  assert.equal(await toast(page, 'Not today'), 'Not today');
  assert.deepEqual(await page.$eval('#sfAccessConfirm', (b) => [b.textContent, b.disabled]), ['Suspend account', false]);
  await page.keyboard.press('Escape');
  assert.equal(await page.isVisible('#sfAccessDialog'), false);
  assert.equal(await page.isVisible('#memberPanel'), true, 'Escape closes the dialog first');
  await page.keyboard.press('Escape');
  assert.equal(await page.isVisible('#memberPanel'), false);
  await context.close();
});

test('invitation history: newest first, outcomes, and a declined record removed everywhere', async () => {
  resetStaff(rig);
  const { page, context } = await openStaff(rig);
  await page.click('#historyBtn');
  const entries = await page.$$eval('#historyBody li', (li) => li.map((x) => x.querySelector('b').textContent + ' | ' + x.querySelector('.sf-pill').textContent +
    ' | ' + [...x.querySelectorAll('.st-hist-main > div')].map((d) => d.textContent).join(' | ')));
  assert.equal(entries.length, 7);
  assert.match(entries[0], /^Juma Hassan \| Pending \| Invited as Cashier · 0700000009 \| Invited by Amina Mushi · Sent [A-Z][a-z]{2} \d+, \d{4}$/);
  assert.match(entries[1], /^Hamisi Kombo \| Declined \| Invited as Delivery Rider · 0700000005 \| Invited by Amina Mushi · Sent .+ · Declined [A-Z][a-z]{2} \d+, \d{4}$/);
  assert.equal(await page.$$eval('#historyBody [data-act="remove"]', (b) => b.length), 1, 'only a declined record can be removed');

  page.once('dialog', (d) => d.dismiss());
  await page.click('#historyBody [data-act="remove"]');
  assert.equal(requestsTo('DELETE', `${S}/${IDS.declined}`).length, 0, 'a dismissed question sends nothing');

  let asked = '';
  page.once('dialog', (d) => { asked = d.message(); d.accept(); });
  await page.click('#historyBody [data-act="remove"]');
  assert.equal(await toast(page, 'Hamisi Kombo\'s declined invitation was removed'), 'Hamisi Kombo\'s declined invitation was removed');
  assert.equal(asked, 'Remove Hamisi Kombo\'s declined invitation from the history? This cannot be undone.');
  assert.equal(await page.$$eval('#historyBody li', (li) => li.length), 6);
  assert.deepEqual(await figures(page), ['6', '4', '1', '1']);
  assert.equal(await page.$eval('#roleFilter option[value="delivery_rider"]', (o) => o.textContent), 'Delivery Rider \u00b7 0 people');
  assert.equal(await rowOf(page, 'Hamisi').count(), 0);
  assert.equal(requestsTo('DELETE', `${S}/${IDS.declined}`).length, 1);
  await context.close();
});

test('the export: every record whatever the view, the labels, quoting and neutralising of the shared writer', async () => {
  resetStaff(rig);
  const { page, context } = await openStaff(rig);
  await page.click('#statusTabs [data-tab="active"]');
  await page.fill('#staffSearch', 'baraka');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#exportBtn')]);
  assert.equal(download.suggestedFilename(), 'pellor-staff.csv');
  const lines = fs.readFileSync(await download.path(), 'utf8').split('\n');
  assert.equal(lines[0], 'Name,Role,Phone,Status,Joined');
  assert.deepEqual(lines.slice(1).map((l) => l.split('","').slice(0, 4).join('|').replace(/^"/, '')), [
    'Amina Mushi|Owner|0700000001|Active', 'Baraka Said|Cashier|0700000002|Active', 'Neema Joseph Kileo|Pharmacist|0700000003|Active',
    '<img src=x onerror=""window.__pwned=1"">|Operator|0700000777|Active', 'Juma Hassan|Cashier|0700000009|Invited',
    'Rehema Ally Mrisho|Technician|0700000004|Suspended', 'Hamisi Kombo|Delivery Rider|0700000005|Declined']);
  assert.match(lines[1], /^"Amina Mushi","Owner","0700000001","Active","[A-Z][a-z]{2} \d+, \d{4}"$/);
  await context.close();
});
