'use strict';
// What the transfer page's tests share: the small shop of the stock tests,
// a few other pharmacies (one whose name holds markup), transfers of every
// side and status, and the few steps of driving the page.
const { stockFixture, toast } = require('./inventory-page');

const HOUR = 3600000;
const PID = 'ph-uhuru';
const ALFA = 'Alfa 500 mg \u2014 Alphacetamol \u00b7 Tablet';
const BETA = 'Beta \u2014 Betamine \u00b7 Syrup';
const EPSI = 'Epsi \u2014 Epsilon gauze \u00b7 Gauze pad';
const MARKUP_NAME = '<img src=x id=injected>Mama <b>Bold</b> Duka';

function line(inventoryId, medicineId, name, quantity, unitCost, extra = {}) {
  return { id: 'ln-' + inventoryId + '-' + quantity, inventory_id: inventoryId, medicine_id: medicineId, medicine_name: name,
    batch_number: 'B-' + inventoryId, expiry_date: '2027-08-31', quantity, unit_cost: unitCost, ...extra };
}

// A transfer as the double keeps it; `side` is this pharmacy's side of it.
function transfer(id, number, side, status, items, { other = 'ph-kariakoo', ageH = 1, ...extra } = {}) {
  const out = side === 'outgoing';
  return {
    id, transfer_number: number, status, method: 'direct', sender_pharmacy_id: out ? PID : other, receiver_pharmacy_id: out ? other : PID,
    created_at: new Date(Date.now() - ageH * HOUR).toISOString(), delivery_method: null, expected_delivery_date: null, driver_name: null,
    vehicle_number: null, notes: null, general_return_comment: null, wholesale_invoice_id: null, grn_id: null, ...extra, items,
  };
}

// One of each: the rows of the actions table.
function mixedTransfers() {
  const alfa = (q) => line('inv-alpha-1', 'med-alpha', ALFA, q, 250);
  const kk = (q) => line('inv-kk-1', 'med-kk-1', 'Kariakoo Panadol 500 mg \u2014 Paracetamol \u00b7 tablet', q, 35);
  return [
    transfer('t-od', 'TRF-0101', 'outgoing', 'draft', [alfa(10), line('inv-beta-1', 'med-beta', BETA, 2, 100)], { ageH: 1 }),
    transfer('t-oid', 'TRF-0102', 'outgoing', 'draft', [alfa(3)], { method: 'invoice', ageH: 2 }),
    transfer('t-os', 'TRF-0103', 'outgoing', 'sent', [alfa(4)], { other: 'ph-markup', ageH: 3 }),
    transfer('t-or', 'TRF-0104', 'outgoing', 'returned', [alfa(5)], { general_return_comment: 'Seal <b>broken</b>', ageH: 4 }),
    transfer('t-or2', 'TRF-0105', 'outgoing', 'returned', [alfa(1)], { ageH: 5 }),
    transfer('t-isi', 'TRF-0106', 'incoming', 'sent', [kk(40)], { method: 'invoice', ageH: 6 }),
    transfer('t-is', 'TRF-0107', 'incoming', 'sent', [kk(20)], { ageH: 7 }),
    // Received under this pharmacy's own records: one with a retail pack, one without, one with no catalogue link.
    transfer('t-ia', 'TRF-0108', 'incoming', 'accepted', [line('inv-kk-a', 'med-alpha', ALFA, 6, 250), line('inv-kk-e', 'med-eps', EPSI, 3, 90),
      line('inv-kk-x', null, 'Loose gauze', 1, 10)], { ageH: 8 }),
    transfer('t-ic', 'TRF-0109', 'incoming', 'completed', [kk(7)], { ageH: 9 }),
    transfer('t-oc', 'TRF-0110', 'outgoing', 'completed', [alfa(8)], { ageH: 10 }),
    transfer('t-ox', 'TRF-0111', 'outgoing', 'cancelled', [alfa(9)], { ageH: 11 }),
    transfer('t-ia-inv', 'TRF-0112', 'incoming', 'accepted', [kk(2)], { method: 'invoice', ageH: 12 }),
  ];
}

function transferFixture(list = mixedTransfers()) {
  const base = stockFixture();
  base.pharmacies.push({ id: 'ph-markup', name: MARKUP_NAME, owner_id: 'u-owner-2', address: null, city: 'Mo<i>shi</i>', region: 'Kilimanjaro',
    contact_number: null, email: null, profile_image_url: null, document_logo_url: null, document_paper_size: 'A4' });
  base.transfers = { list, seq: 200 };
  return base;
}

function setTransfers(rig, list) {
  rig.remote.state.transfers = { list, seq: 200 };
}

// The list, and this pharmacy's own stock that the item pickers and an
// edited draft's availability are made from: both are read at the start,
// answered in any order.
async function openTransfers(rig, { shell = false, user = 'u-owner-1', viewport } = {}) {
  const { context, page } = await rig.open({ shell, viewport, signedIn: { user, pharmacyId: PID } });
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.goto(rig.url('transfer.html'));
  await page.evaluate(() => Promise.all([window.__transferReady, window.__transferStock]));
  return { context, page };
}

// Holds the page's requests to addresses that match until released;
// `reached` settles once the first of them is held.
async function holdRequests(page, match) {
  let release;
  let reach;
  const gate = new Promise((r) => { release = r; });
  const reached = new Promise((r) => { reach = r; });
  await page.route(match, async (route) => {
    reach();
    await gate;
    return route.fallback();
  });
  return { reached, release };
}

// The pharmacy's letterhead, read beside the list and answered in any order:
// a note printed before that answer names no pharmacy of its own.
const letterheadRead = (page, name) => page.waitForFunction((n) => window.PellorDoc.html({}).includes(n.toUpperCase()), name);

async function openRow(page, number) {
  if (await page.evaluate(() => document.getElementById('panel').classList.contains('open'))) {
    await page.click('#panelClose');
    await page.waitForFunction(() => !document.getElementById('backdrop').classList.contains('open'));
  }
  await page.locator('#tfBody tr.tf-row', { hasText: number }).click();
  await page.waitForFunction((n) => document.getElementById('panel').classList.contains('open') &&
    document.getElementById('panelNo').textContent === n, number);
}

// The panel's buttons (their texts, in order) and its hint.
function panelActions(page) {
  return page.evaluate(() => ({
    buttons: [...document.querySelectorAll('#panelActions button')].map((b) => b.textContent.trim()),
    hint: document.getElementById('panelHint').textContent,
  }));
}

function listRows(page) {
  return page.$$eval('#tfBody tr.tf-row', (rows) => rows.map((r) => [...r.cells].map((c) => c.textContent.trim())));
}

// Chooses the receiving pharmacy through the search box.
async function chooseReceiver(page, term, id) {
  await page.click('#pharmacyBtn');
  if (term) await page.fill('#pharmacySearch', term);
  await page.click(`#pharmacyList [data-pharmacy="${id}"]`);
}

async function pickItem(page, index, batchId) {
  await page.click(`#lineBody [data-pick="${index}"]`);
  await page.click(`#lineBody [data-pop="${index}"] [data-batch="${batchId}"]`);
  await page.waitForFunction((i) => !document.querySelector(`#lineBody [data-pick="${i}"]`).classList.contains('empty'), index);
}

// A choice of a native select that the page dresses as its own menu.
async function choose(page, selector, value) {
  await page.evaluate(([sel, v]) => {
    const el = document.querySelector(sel);
    el.value = v;
    el.dispatchEvent(new Event('change', { bubbles: true }));
  }, [selector, value]);
}

async function typeQty(page, index, keys) {
  const box = page.locator(`#lineBody [data-qty="${index}"]`);
  await box.fill('');
  if (keys) await box.pressSequentially(keys);
  await box.evaluate((el) => el.blur());
}

module.exports = {
  PID, ALFA, BETA, EPSI, MARKUP_NAME, line, transfer, mixedTransfers, transferFixture, setTransfers, openTransfers, holdRequests, letterheadRead,
  openRow, panelActions, listRows, chooseReceiver, pickItem, choose, typeQty, toast,
};
