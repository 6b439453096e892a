'use strict';
// What the settings page tests share: the demo pharmacy's fixture and
// opening the page once its record and figures are drawn.
const demo = require('../remote/fixtures/demo.json');
const { toast } = require('./support/toasts');
const { WAIT_BOUND_MS } = require('./support/waits');

const PID = 'ph-uhuru';
const OWNER = { user: 'u-owner-1', pharmacyId: PID };

function settingsFixture(change) {
  const f = JSON.parse(JSON.stringify(demo));
  f.settings_demo = true;
  if (change) change(f.pharmacies.find((p) => p.id === PID), f);
  return f;
}

// Waits for a condition of the double (a request seen, a state reached).
async function until(fn, what, ms = WAIT_BOUND_MS) {
  const end = Date.now() + ms;
  while (!(await fn())) {
    if (Date.now() > end) throw new Error('waited in vain for ' + what);
    await new Promise((r) => setTimeout(r, 200));
  }
}

async function openSettings(rig, { shell = false, signedIn = OWNER, viewport } = {}) {
  const opened = await rig.open({ shell, signedIn, viewport });
  await opened.page.goto(rig.url('settings.html'));
  await opened.page.waitForFunction(() => document.querySelectorAll('#channelList .st-row').length === 5 &&
    !!document.querySelector('#visitBody > *'));
  return opened;
}

// Opens a folded section of the right column and waits for it to finish
// opening: the rows inside move while it grows, and a click aimed at a
// switch mid-way lands on the row beside it.
async function unfold(page, sec) {
  const open = await page.evaluate((s) => document.querySelector(`[data-sec="${s}"]`).classList.contains('open'), sec);
  if (!open) await page.click(`[data-sec="${sec}"] .st-sec-head`);
  await page.waitForFunction((s) => document.querySelector(`[data-sec="${s}"]`).getAnimations({ subtree: true }).length === 0, sec);
}

const pharmacy = (rig) => rig.remote.state.pharmacies.find((p) => p.id === PID);

// The double back at its demo state, the demo profile given (it is given at
// the first read) and then changed. Unpinned unless asked: a pin sends the
// page for the map library, which a test must then account for.
async function prepare(rig, { pinned = false, change } = {}) {
  rig.remote.reset();
  const token = rig.remote.issueTokens('u-owner-1').access_token;
  await fetch(rig.remote.base + '/pharmacies/' + PID, { headers: { Authorization: 'Bearer ' + token } });
  rig.remote.requests.length = 0;
  const p = pharmacy(rig);
  if (!pinned) Object.assign(p, { latitude: null, longitude: null });
  if (change) change(p);
  return p;
}
const checked = (page, sel) => page.getAttribute(sel, 'aria-checked');
const text = (page, sel) => page.evaluate((s) => document.querySelector(s).innerText.replace(/\s+/g, ' ').trim(), sel);

module.exports = { until, PID, OWNER, settingsFixture, openSettings, prepare, unfold, pharmacy, checked, text, toast };
