'use strict';
// What the outage page tests share: waiting for a condition, screenshots
// kept for a look, and the steps people take at the counter (sign in, sell,
// sign out, open the waiting-to-sync panel) done the way they take them.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { addItem, toast, toPayment } = require('./pos-page');
const { settleAt } = require('./support/rig');
const { WAIT_BOUND_MS, untilInPage } = require('./support/waits');

const P = '/pharmacies/ph-uhuru';
const QUEUED = 'Sale to Walk-in Customer saved offline \u2014 will sync automatically once you\'re back online.';
const PHONES = { 'u-owner-1': '0700000001', 'u-cashier-1': '0700000002', 'u-pharmacist-1': '0700000003' };

async function until(fn, what, ms = WAIT_BOUND_MS) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// Screenshots of one test file go to a folder of their own under the
// system's temporary folder, named in the output at the first one.
function shotsFolder(name) {
  let dir = null;
  return (page, file) => {
    if (!dir) {
      dir = fs.mkdtempSync(path.join(os.tmpdir(), `pellor-${name}-`));
      console.log('screenshots in ' + dir);
    }
    return page.screenshot({ path: path.join(dir, file + '.png') });
  };
}

// Signs in through the sign-in page; answers the line about others' work, if it showed.
// The line stands a moment before the page moves on, and a look that comes
// late finds the next page: the sign-in page notes it as it shows, where the
// next page of the tab reads it.
async function signIn(rig, page, user) {
  if (!/login\.html/.test(page.url())) await page.goto(rig.url('login.html'));
  await page.evaluate(() => {
    sessionStorage.removeItem('__heldLine');
    const box = document.getElementById('siHeld');
    new MutationObserver(() => {
      if (box.classList.contains('show')) sessionStorage.setItem('__heldLine', document.getElementById('siHeldText').textContent);
    }).observe(box, { attributes: true, attributeFilter: ['class'] });
  });
  await page.fill('#siPhone', PHONES[user]);
  await page.fill('#siPassword', 'pellor-demo');
  await page.click('#siSubmit');
  await page.waitForURL(/index\.html/);
  return page.evaluate(() => { const line = sessionStorage.getItem('__heldLine'); sessionStorage.removeItem('__heldLine'); return line; });
}

async function signOut(page) {
  await page.evaluate(() => Pellor.logout());
  await settleAt(page, /\/login\.html/, WAIT_BOUND_MS);
}

// In desktop mode the counter sells offline from this computer's copy of the
// batches, which it fills from the service just after the list shows: a test
// that takes the service away before that copy is made finds no batch to
// sell ("Could not find available stock for this item."), so it waits for it.
async function openCounter(rig, page) {
  await page.goto(rig.url('pos.html'));
  await page.waitForSelector('#posProducts .pos-row');
  await untilInPage(page, async () => !window.__PELLOR_SHELL__ ||
    (await PellorDesktopDB.listPosInventory(localStorage.getItem('pellor_pharmacy_id'))).length > 0, null, 'the batch mirror');
}

// One unit of a product in exact cash; answers the toast.
async function sell(page, name) {
  await addItem(page, name, 1);
  await toPayment(page, 'cash');
  await page.click('#exactPill');
  await page.click('#chargeBtn');
  const said = await toast(page);
  // A sale opens its receipt with its toast, in the same step; a refused one opens none.
  if (await page.locator('#receiptDialog.open').count()) {
    await page.keyboard.press('Escape');
    await page.waitForSelector('#receiptDialog.open', { state: 'detached' });
  }
  return said;
}

// The rows of the waiting-to-sync panel, opened from its button.
async function panelRows(page) {
  await page.waitForSelector('.pelk-queue');
  await page.click('.pelk-queue');
  await page.waitForSelector('.pelk-queue-panel.open .pelk-queue-row, .pelk-queue-panel.open .pelk-queue-empty');
  return page.evaluate(() => [...document.querySelectorAll('.pelk-queue-panel .pelk-queue-row')].map((r) =>
    r.querySelector('.pelk-queue-what').textContent + ' | ' + r.querySelector('.pelk-queue-status').textContent));
}

module.exports = { P, QUEUED, until, shotsFolder, signIn, signOut, openCounter, sell, panelRows };
