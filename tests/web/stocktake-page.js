'use strict';
// What the stock take page's tests share: the small shop of the stock tests
// with sheets of their own (an open count over mixed shelves, applied ones
// inside and past their 48 hours), and the few steps of driving the page.
const { stockFixture, toast } = require('./inventory-page');

const HOUR = 3600000;
const OWNER = { id: 'u-owner-1', name: 'Amina Mushi' };
const PHARMACIST = { id: 'u-pharmacist-1', name: 'Neema Joseph Kileo' };

function line(id, inventoryId, name, systemQty, extra = {}) {
  return { id, inventory_id: inventoryId, medicine_name: name, strength: null, dosage_form: null, storage_location: null, batch_number: null,
    expiry_date: null, system_qty: systemQty, counted_qty: null, is_counted: false, variance: null, ...extra };
}

function counted(l, qty) {
  return { ...l, counted_qty: qty, is_counted: true, variance: qty - l.system_qty, applied_qty: qty };
}

// Five lines over two shelves written differently, a numbered shelf and two without a place.
function openLines() {
  return [
    line('ln-alfa', 'inv-alpha-1', 'Alfa 500 mg \u2014 Alphacetamol \u00b7 Tablet', 100,
      { strength: '500 mg', dosage_form: 'Tablet', storage_location: 'Shelf 10', batch_number: 'B-7', expiry_date: '2027-08-31' }),
    line('ln-beta', 'inv-beta-1', 'Beta \u2014 Betamine \u00b7 Syrup', 5, { dosage_form: 'Syrup', storage_location: 'Shelf 2', expiry_date: '2027-03-01' }),
    line('ln-delta', 'inv-delta-1', 'Delta 10 mg \u2014 Deltazine \u00b7 Tablet', 50, { strength: '10 mg', dosage_form: 'Tablet', batch_number: 'D-1' }),
    line('ln-eps', 'inv-eps-1', 'Epsi \u2014 Epsilon gauze \u00b7 Gauze pad', 40, { dosage_form: 'Gauze pad', storage_location: '  ' }),
    line('ln-gamma', 'inv-gamma-1', 'Gammasol \u00b7 Capsule', 0, { dosage_form: 'Capsule', storage_location: 'shelf 2 ' }),
  ];
}
const SHELF_ORDER = ['Beta \u2014 Betamine \u00b7 Syrup', 'Gammasol \u00b7 Capsule', 'Alfa 500 mg \u2014 Alphacetamol \u00b7 Tablet',
  'Delta 10 mg \u2014 Deltazine \u00b7 Tablet', 'Epsi \u2014 Epsilon gauze \u00b7 Gauze pad'];

function sheet(id, reference, status, items, { startedAgoH = 2, completedAgoH = null, by = OWNER } = {}) {
  const now = Date.now();
  return {
    id, pharmacy_id: 'ph-uhuru', reference, status, started_at: new Date(now - startedAgoH * HOUR).toISOString(),
    started_by: by.id, started_by_name: by.name, completed_at: completedAgoH === null ? null : new Date(now - completedAgoH * HOUR).toISOString(), items,
  };
}

// The open count (two lines counted), yesterday's applied count and an old one.
function openSheet(items = openLines()) { return sheet('st-open', 'STK-0103', 'in_progress', items); }
function recentSheet() {
  return sheet('st-recent', 'STK-0102', 'completed', openLines().slice(0, 2).map((l) => counted(l, l.system_qty - 1)), { startedAgoH: 26, completedAgoH: 24, by: PHARMACIST });
}
function oldSheet() {
  return sheet('st-old', 'STK-0101', 'completed', openLines().slice(2).map((l) => counted(l, l.system_qty)), { startedAgoH: 80, completedAgoH: 72 });
}

function stocktakeFixture(sheets = []) {
  const base = stockFixture();
  base.stocktake = { sheets, clock_offset_ms: 0, seq: 103 };
  return base;
}

// The double's sheets, replaced before a page reads them.
function setSheets(rig, sheets) {
  rig.remote.state.stocktake = { sheets, clock_offset_ms: 0, seq: 103 };
}

async function openStocktake(rig, { shell = false, user = 'u-owner-1', viewport, timezoneId } = {}) {
  const { context, page } = await rig.open({ shell, viewport, timezoneId, signedIn: { user, pharmacyId: 'ph-uhuru' } });
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.goto(rig.url('stocktake.html'));
  await page.evaluate(() => window.__stocktakeReady);
  return { context, page };
}

async function openRow(page, reference) {
  await page.locator('#stBody tr.st-row', { hasText: reference }).click();
  await page.waitForFunction((r) => document.getElementById('sheet').classList.contains('open') &&
    document.getElementById('sheetRef').textContent === r, reference);
}

// A save or an apply reads the list behind the sheet again once its toast is
// up, and draws its rows anew: a row pressed while that lands can lose the
// click. Waits until a sheet's row shows the list as read after the last one.
async function listRowShows(page, reference, { counted, net }) {
  await page.waitForFunction(([ref, c, n]) => [...document.querySelectorAll('#stBody tr.st-row')].some((r) =>
    r.cells[0].textContent === ref && r.cells[4].textContent === c && r.cells[5].textContent === n), [reference, counted, net]);
}

// The lines on screen, top to bottom: [name, sub-line, system, counted (box value or text), variance].
function sheetRows(page) {
  return page.$$eval('#sheetBody tr.st-line', (rows) => rows.map((r) => {
    const box = r.querySelector('.st-box');
    return [r.querySelector('.st-line-name').firstChild.textContent, r.querySelector('.st-line-sub').textContent, r.cells[1].textContent,
      box ? box.value : r.cells[2].textContent, r.cells[3].textContent];
  }));
}

function box(page, lineId) { return page.locator(`#sheetBody .st-box[data-line="${lineId}"]`); }

// Types a count as a person would, then leaves the box.
async function typeCount(page, lineId, keys) {
  const b = box(page, lineId);
  await b.click();
  await b.fill('');
  if (keys) await b.pressSequentially(keys);
  await b.evaluate((el) => el.blur());
}

module.exports = {
  HOUR, OWNER, PHARMACIST, line, counted, openLines, SHELF_ORDER, sheet, openSheet, recentSheet, oldSheet, stocktakeFixture, setSheets,
  openStocktake, openRow, listRowShows, sheetRows, box, typeCount, toast,
};
