'use strict';
// What the marketplace pages' tests share: the demo fixture with the
// marketplace seeded, opening a page signed in, and the double's writes.
const path = require('node:path');
const { toast } = require('./pos-page');
const { until } = require('./grn-page');

const DEMO = require(path.join(__dirname, '../remote/fixtures/demo.json'));
const P = '/pharmacies/ph-uhuru';

// The demo data plus the marketplace's (three more wholesale-capable pharmacies, requests and quotes both ways).
function norvashFixture(extra = {}) { return { ...JSON.parse(JSON.stringify(DEMO)), norvash_demo: true, ...extra }; }

// The marketplace's state, seeded as a first read would.
function market(rig) { return require('../remote/routes/norvash').norvashState({ state: rig.remote.state }); }

// Every new window the page asks for is noted in window.__opened instead of opening.
const NOTE_OPENS = 'window.__opened = []; window.open = function (u, t, f) { window.__opened.push([String(u), t, f]); return null; };';

async function openPage(rig, file, { user = 'u-owner-1', shell = false, viewport, ready = '__norvashReady', storage, noteOpens = false } = {}) {
  const { context, page } = await rig.open({ shell, viewport, storage, signedIn: { user, pharmacyId: 'ph-uhuru' } });
  if (noteOpens) await context.addInitScript({ content: NOTE_OPENS });
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.goto(rig.url(file));
  if (ready) await page.waitForFunction((name) => window[name] === true, ready);
  return { context, page };
}

const writes = (rig, method, p) => rig.remote.requests.filter((r) => r.method === method && (p instanceof RegExp ? p.test(r.path) : r.path === p));

module.exports = { norvashFixture, market, openPage, writes, toast, until, P };
