'use strict';
// The staff pages' shared rules (js/staff-members.js over js/api.js and
// js/csv.js in a Node vm), and the remote-service double's staff routes.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { loadApi } = require('./support/load-api');
const { startRemote } = require('../remote/server');
const { DEMO_STAFF_IDS: IDS } = require('../remote/routes/staff');

const JS = path.resolve(__dirname, '../../PELLOR_PRO/js');
const env = loadApi();
for (const f of ['csv.js', 'staff-members.js']) vm.runInContext(fs.readFileSync(path.join(JS, f), 'utf8'), env.window, { filename: f });
const S = env.window.PellorStaff;
const plain = (v) => JSON.parse(JSON.stringify(v));

test('status comes from the record in order: waiting, declined, suspended, else active', () => {
  const cases = [
    [{ status: 'pending', is_active: false }, 'invited', 'a waiting invitation is not suspended'],
    [{ status: 'invited', is_active: false, _optimistic: true }, 'invited', 'an invitation queued offline'],
    [{ status: 'declined', is_active: false }, 'declined'],
    [{ status: 'declined', is_active: true }, 'declined'],
    [{ status: 'accepted', is_active: false }, 'suspended'],
    [{ status: 'accepted', is_active: true }, 'active'],
    [{ status: 'accepted' }, 'active', 'no flag is no suspension'],
    [{ status: 'accepted', is_active: 0 }, 'active', 'only false suspends'],
  ];
  for (const [rec, want, why] of cases) assert.equal(S.statusOf(rec), want, why || JSON.stringify(rec));
  assert.deepEqual(['Amina Mushi', 'neema joseph kileo', '  Ali  ', '', null, 'Émile 李'].map(S.initials), ['AM', 'NJ', 'A', '?', '?', 'É李']);
  assert.equal(S.employeeId('6b0f7c1e-2d1a-4c3b'), 'STF-6B0F7C1E');
  assert.deepEqual(plain(S.roleOf('janitor')), { key: 'janitor', label: 'janitor', description: '', colour: '#6b6f6e', background: '#f0f1f4', icon: 'user' });
  assert.match(S.avatarHtml('Baraka Said', 'cashier'), /linear-gradient\(135deg,#1d5fd6,#0041b8\)/);
  assert.match(S.avatarHtml('Amina', 'owner'), /#1f4842,#012a24/, 'no channel below 0');
  assert.equal(S.nameOf({ phone: '0700000009', status: 'invited' }), '0700000009', 'a queued invitation shows its phone');
});

test('the overrides are the switches moved since the form opened, each with its new state', () => {
  const catalog = ['pos_sales', 'rx_review', 'cash_reports', 'stocktake'].map((key) => ({ key, label: key }));
  const held = ['pos_sales', 'cash_reports'];
  const cases = [
    [{ pos_sales: true, rx_review: false, cash_reports: true, stocktake: false }, {}, 'nothing moved sends nothing'],
    [{ pos_sales: true, rx_review: true, cash_reports: true, stocktake: false }, { rx_review: true }, 'a grant'],
    [{ pos_sales: false, rx_review: false, cash_reports: true, stocktake: false }, { pos_sales: false }, 'a block'],
    [{ pos_sales: false, rx_review: true, cash_reports: false, stocktake: true }, { pos_sales: false, rx_review: true, cash_reports: false, stocktake: true }],
    [{ rx_review: true }, { rx_review: true }, 'switches never drawn are left alone'],
    [{ rx_review: true, unknown_key: true }, { rx_review: true }, 'only catalog keys'],
  ];
  for (const [on, want, why] of cases) assert.deepEqual(plain(S.overridesOf(catalog, held, on)), want, why || JSON.stringify(on));
  assert.deepEqual(plain(S.overridesOf(catalog, null, { stocktake: true })), { stocktake: true }, 'no list held: every switch on is a grant');
  assert.deepEqual(plain(S.overridesOf(null, held, { pos_sales: false })), {});
});

test('the export holds every record with its labels, quoted, formula-looking cells neutralised', () => {
  const records = [
    { user_name: 'Amina "Mama" Mushi', role: 'owner', user_phone: '0700000001', status: 'accepted', is_active: true, joined_at: '2026-01-05T08:00:00Z' },
    { user_name: '=HYPERLINK("http://x","y")', role: 'cashier', user_phone: '+255 700 000 002', status: 'accepted', is_active: false, joined_at: null },
    { user_name: 'Hamisi, Kombo', role: 'delivery_rider', user_phone: null, status: 'declined', is_active: false, joined_at: '2026-02-01T08:00:00Z' },
    { phone: '0700000009', role: 'janitor', status: 'invited', is_active: false },
  ];
  const lines = S.exportText(records).split('\n');
  assert.deepEqual(lines, [
    'Name,Role,Phone,Status,Joined',
    '"Amina ""Mama"" Mushi","Owner","0700000001","Active","Jan 5, 2026"',
    '"\'=HYPERLINK(""http://x"",""y"")","Cashier","\'+255 700 000 002","Suspended","\u2014"',
    '"Hamisi, Kombo","Delivery Rider","","Declined","Feb 1, 2026"',
    '"","janitor","0700000009","Invited","\u2014"',
  ]);
  assert.equal(S.exportText([]), 'Name,Role,Phone,Status,Joined');
});

test('the sales line: evenly spaced, scaled from the lower of 0 and the lowest total, one decimal, the last point marked', () => {
  const coords = (svg) => /class="sf-chart-line" d="([^"]+)"/.exec(svg)[1];
  const up = S.salesChart([{ total: 0 }, { total: 50 }, { total: 100 }]);
  assert.equal(coords(up.svg), 'M6.0 84.0 L250.0 45.0 L494.0 6.0');
  assert.match(up.svg, /<circle class="sf-chart-last" cx="494.0" cy="6.0"/);
  assert.deepEqual([up.low, up.high], [0, 100]);
  const above = S.salesChart([{ total: 200 }, { total: 300 }]);
  assert.equal(coords(above.svg), 'M6.0 32.0 L494.0 6.0', 'the floor stays at 0');
  const below = S.salesChart([{ total: -10 }, { total: 10 }, { total: '5' }]);
  assert.equal(coords(below.svg), 'M6.0 84.0 L250.0 6.0 L494.0 25.5');
  assert.equal(coords(S.salesChart([{ total: 0 }, { total: 0 }]).svg), 'M6.0 84.0 L494.0 84.0', 'a flat zero line: a range of 1');
  assert.equal(S.salesChart([{ total: 9 }]), null);
  assert.equal(S.salesChart(null), null);
});

test('the double: owner-only writes, declined-only removal, roles and grants, a suspended member refused', async (t) => {
  const remote = await startRemote({ port: 0, fixture: { ...JSON.parse(fs.readFileSync(require('../remote/server').DEMO_FIXTURE, 'utf8')), staff_demo: true } });
  t.after(() => remote.close());
  const as = (user) => remote.issueTokens(user).access_token;
  const call = async (token, method, p, body) => {
    const res = await fetch(remote.base + p, { method, headers: { Authorization: 'Bearer ' + token, 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body) });
    return { status: res.status, body: res.status === 204 ? null : await res.json() };
  };
  const owner = as('u-owner-1');
  const P = '/pharmacies/ph-uhuru/staff';

  const roster = (await call(owner, 'GET', P)).body;
  assert.deepEqual(roster.map((r) => [r.user_name, r.role, r.status, r.is_active]), [
    ['Amina Mushi', 'owner', 'accepted', true], ['Baraka Said', 'cashier', 'accepted', true], ['Neema Joseph Kileo', 'pharmacist', 'accepted', true],
    ['Juma Hassan', 'cashier', 'pending', false], ['Rehema Ally Mrisho', 'technician', 'accepted', false], ['Hamisi Kombo', 'delivery_rider', 'declined', false]]);
  assert.equal(roster[1].invited_by_name, 'Amina Mushi');
  const cashierPerms = (await call(owner, 'GET', `${P}/${IDS['u-cashier-1']}/permissions`)).body;
  assert.deepEqual(cashierPerms.effective, ['pos_sales', 'cash_reports'], 'cashiers hold the cash report by default');

  const search = (await call(owner, 'GET', `${P}/search?q=0700000&limit=8`)).body;
  assert.deepEqual(search.map((a) => [a.name, a.already_staff]).sort(), [['Amina Mushi', true], ['Baraka Said', true], ['Daudi Mollel', false], ['Hamisi Kombo', false],
    ['Juma Hassan', true], ['Neema Joseph Kileo', true], ['Rehema Ally Mrisho', true]]);
  assert.deepEqual((await call(owner, 'GET', `${P}/search?q=0`)).body, []);

  const cashier = as('u-cashier-1');
  for (const [method, p, body] of [['POST', P, { phone: '0754111222', role: 'cashier' }], ['PATCH', `${P}/${IDS['u-pharmacist-1']}`, { is_active: false }],
    ['PATCH', `${P}/${IDS['u-pharmacist-1']}/permissions`, { overrides: { financial_reports: true } }], ['DELETE', `${P}/${IDS.declined}`]]) {
    assert.equal((await call(cashier, method, p, body)).status, 403, `${method} ${p} by a cashier`);
  }
  assert.equal((await call(owner, 'DELETE', `${P}/${IDS.invited}`)).status, 400);
  assert.equal((await call(owner, 'DELETE', `${P}/${IDS['u-cashier-1']}`)).body.detail, 'Only a declined invitation can be removed');
  assert.equal((await call(owner, 'DELETE', `${P}/${IDS.declined}`)).status, 204);
  assert.equal((await call(owner, 'PATCH', `${P}/${IDS['u-owner-1']}`, { is_active: false })).status, 400, 'the owner stays');

  // A re-invitation of a declined account is allowed; a second one is not.
  assert.equal((await call(owner, 'POST', P, { phone: '+255 700 000 005', role: 'operator' })).body.status, 'pending');
  assert.equal((await call(owner, 'POST', P, { phone: '0700000005', role: 'operator' })).status, 409);
  assert.equal((await call(owner, 'POST', P, { phone: '0799999999', role: 'operator' })).status, 404);
  assert.equal((await call(owner, 'POST', P, { phone: '0754111222', role: 'boss' })).status, 422);

  // Suspension refuses the member everywhere; reactivation lets them back.
  assert.equal((await call(cashier, 'GET', '/pharmacies/ph-uhuru/me')).status, 200);
  assert.equal((await call(owner, 'PATCH', `${P}/${IDS['u-cashier-1']}`, { is_active: false })).body.is_active, false);
  assert.equal((await call(cashier, 'GET', '/pharmacies/ph-uhuru/me')).status, 403);
  assert.equal((await call(owner, 'PATCH', `${P}/${IDS['u-cashier-1']}`, { is_active: true })).body.is_active, true);
  assert.equal((await call(cashier, 'GET', '/pharmacies/ph-uhuru/me')).status, 200);
  assert.equal((await call(as('u-tech-1'), 'GET', '/pharmacies/ph-uhuru/me')).status, 403, 'the demo suspended member');

  // A role change brings the new defaults; a grant or block stays until changed again.
  const pharm = `${P}/${IDS['u-pharmacist-1']}`;
  assert.deepEqual((await call(owner, 'PATCH', pharm + '/permissions', { overrides: { financial_reports: true, rx_review: false } })).body.effective,
    ['pos_sales', 'inventory_edit', 'stocktake', 'financial_reports']);
  assert.equal((await call(owner, 'PATCH', pharm, { role: 'cashier' })).body.role, 'cashier');
  assert.deepEqual((await call(owner, 'GET', pharm + '/permissions')).body.effective, ['pos_sales', 'financial_reports', 'cash_reports']);
  assert.deepEqual((await call(as('u-pharmacist-1'), 'GET', '/pharmacies/ph-uhuru/me')).body.permissions, ['pos_sales', 'financial_reports', 'cash_reports']);
  assert.equal((await call(owner, 'PATCH', pharm + '/permissions', { overrides: { nope: true } })).status, 422);
});
