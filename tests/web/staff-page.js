'use strict';
// What the staff pages' tests share: the demo team (an invited, a suspended
// and a declined record among them) with a member whose name and activity
// are markup, the cashier's own sales counted from today, and the steps of
// opening the pages.
const fs = require('node:fs');
const { DEMO_FIXTURE } = require('../remote/server');
const { staffState, DEMO_STAFF_IDS } = require('../remote/routes/staff');
const { toast } = require('./pos-page');

const HOSTILE = '<img src=x onerror="window.__pwned=1">';
const PID = 'ph-uhuru';
const DAY = 86400000;

function staffFixture() {
  const base = JSON.parse(fs.readFileSync(DEMO_FIXTURE, 'utf8'));
  base.staff_demo = true;
  base.users.push({ id: 'u-hostile', phone: '0700000777', password: 'pellor-demo', full_name: HOSTILE, email: null, profile_photo_url: null });
  base.memberships.push({ pharmacy_id: PID, user_id: 'u-hostile', is_owner: false, staff_role: 'operator',
    permissions: ['inventory_edit', 'stocktake', 'view_wholesale'] });
  const now = Date.now();
  const midnight = new Date(now);
  midnight.setHours(0, 0, 0, 0);
  const todayAt = midnight.getTime() + Math.floor((now - midnight.getTime()) / 2);
  const sale = (id, at, total, cashier = 'u-cashier-1') => ({ id: 'sale-' + id, pharmacy_id: PID, cashier_id: cashier, sold_at: new Date(at).toISOString(),
    total, items: [{ medicine_name: 'Panadol', quantity: 1, total }] });
  const sales = [sale('t1', todayAt, 1000), sale('t2', todayAt + 1000, 2500)];
  for (let d = 1; d <= 7; d++) sales.push(sale('d' + d, now - d * DAY, 500 * d));
  sales.push(sale('old', now - 40 * DAY, 9000));
  sales.push(sale('ph1', now - 2 * DAY, 7000, 'u-pharmacist-1'));
  base.dashboard = { reviews: [], invoices: [], pos_sales: sales };
  return base;
}

// Back to the fixture, with markup in the hostile member's activity.
function resetStaff(rig) {
  rig.remote.reset();
  const records = staffState({ state: rig.remote.state, headers: {} });
  const hostile = records.find((r) => r.user_id === 'u-hostile');
  hostile.activity.push({ type: 'rx_review', message: HOSTILE, created_at: new Date(Date.now() - 3600000).toISOString() });
  return records;
}

async function openStaff(rig, { path = 'staff.html', user = 'u-owner-1', viewport, shell = false } = {}) {
  const { context, page } = await rig.open({ viewport, shell, signedIn: { user, pharmacyId: PID } });
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.goto(rig.url(path));
  await page.evaluate(() => window.__staffReady || window.__staffDetailReady);
  return { context, page };
}

const rowOf = (page, name) => page.locator('#staffBody tr.st-row', { hasText: name });

async function openPanelOf(page, name) {
  await rowOf(page, name).locator('[data-act="details"]').click();
  await page.waitForFunction(() => document.getElementById('memberPanel').classList.contains('open') &&
    !/Loading/.test(document.getElementById('memberBody').textContent));
}

async function rowMenu(page, name, item) {
  await rowOf(page, name).locator('[data-act="menu"]').click();
  await page.locator('.st-menu button', { hasText: item }).click();
}

module.exports = { staffFixture, resetStaff, openStaff, rowOf, openPanelOf, rowMenu, toast, HOSTILE, PID, IDS: DEMO_STAFF_IDS };
