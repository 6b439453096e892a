'use strict';
// What the receiving pages' tests share: opening a page signed in, the
// choice menus, and filling a line of the receiving form.
const { toast, forgetToasts } = require('./support/toasts');
const { WAIT_BOUND_MS } = require('./support/waits');

async function openPage(rig, file, { user = 'u-owner-1', shell = false, viewport, ready } = {}) {
  const { context, page } = await rig.open({ shell, viewport, signedIn: { user, pharmacyId: 'ph-uhuru' } });
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.goto(rig.url(file));
  if (ready) await page.evaluate((name) => window[name], ready);
  return { context, page };
}

const openCreate = (rig, opts = {}) => openPage(rig, 'create-grn.html', { ready: '__createGrnReady', ...opts });

// A choice menu next to a native select (or under an element holding one).
async function choose(page, selectSel, text) {
  await page.click(`${selectSel} + .pk-select-btn`);
  if (await page.$('.pk-select-filter')) {
    await page.keyboard.type(text);
    await page.keyboard.press('Enter');
  } else await page.locator('.pk-select-panel .pk-select-opt', { hasText: text }).first().click();
}

const line = (n) => `#lineBody tr.grn-line:nth-of-type(${n})`;

// Line n (1-based): the item found by term, then the fields given.
async function fillLine(page, n, { term, name, received, cost, ordered, batch, price } = {}) {
  const tr = page.locator('#lineBody tr.grn-line').nth(n - 1);
  if (term) {
    await tr.locator('[data-act="item"]').click();
    await page.fill('.pis-menu input', term);
    // The catalogue's answer redraws the rows 300 ms later (offline, when the local answer comes): pick the row shown then.
    const want = (name || term).toLowerCase();
    await page.waitForFunction((w) => [...document.querySelectorAll('.pis-menu .pis-row')].some((r) => r.textContent.toLowerCase().includes(w)), want);
    await page.evaluate((w) => [...document.querySelectorAll('.pis-menu .pis-row')].find((r) => r.textContent.toLowerCase().includes(w)).click(), want);
  }
  if (batch !== undefined) {
    const field = tr.locator('[data-f="batch"]');
    // A picked item asks for its next batch number, written only into a blank field: when it
    // lands in the middle of the filling, fill once more (it never writes over a typed one).
    await field.fill(String(batch));
    if (await field.inputValue() !== String(batch)) await field.fill(String(batch));
  }
  if (ordered !== undefined) await tr.locator('[data-f="ordered"]').fill(String(ordered));
  if (received !== undefined) await tr.locator('[data-f="received"]').fill(String(received));
  if (cost !== undefined) await tr.locator('[data-f="cost"]').fill(String(cost));
  if (price !== undefined) {
    const row = page.locator('#lineBody tr.grn-pricing-row').nth(n - 1);
    if (await row.isHidden()) await tr.locator('[data-act="pricing"]').click();
    await row.locator('[data-key="sellingPrice"]').fill(String(price));
  }
}

// The toast that an action brings up (not one still showing from before).
async function toastAfter(page, action) {
  await forgetToasts(page);
  await action();
  return toast(page);
}

// Waits for a condition on this side (the double's state), without a fixed sleep.
async function until(fn, ms = WAIT_BOUND_MS) {
  const end = Date.now() + ms;
  while (!fn()) {
    if (Date.now() > end) throw new Error('condition not met in ' + ms + ' ms');
    await new Promise((r) => setTimeout(r, 20));
  }
}

// Holds the page's own move to an address matching `to` until release() is called.
// A sent form leaves for another page a moment after its toast; on a busy machine that
// moment can come before the test has read the toast, the fields or the stored drafts
// (and a wait still running then goes on in the next page, where it never ends).
// Held, the document stays as the send left it; released, the move goes on as it would.
async function holdLeave(context, to) {
  let open;
  const gate = new Promise((resolve) => { open = resolve; });
  await context.route(to, async (route) => { await gate; await route.fallback().catch(() => {}); });
  return () => open();
}

module.exports = { openPage, openCreate, choose, fillLine, line, toast, toastAfter, until, holdLeave };
