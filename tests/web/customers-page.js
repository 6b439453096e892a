'use strict';
// What the customer and supplier pages' tests share: the demo pharmacy with
// the directory's demo data (trade, credit, counter and app customers,
// suppliers, the Deal Room, wholesale sellers and complaints), and the steps
// of opening a page.
const fs = require('node:fs');
const { DEMO_FIXTURE } = require('../remote/server');
const { directoryState } = require('../remote/routes/customers');
const { toast } = require('./pos-page');

const HOSTILE = '<img src=x onerror="window.__pwned=1">';
const PID = 'ph-uhuru';

function directoryFixture(extra = {}) {
  const base = JSON.parse(fs.readFileSync(DEMO_FIXTURE, 'utf8'));
  base.customers_demo = true;
  base.wholesale_demo = true;
  return Object.assign(base, extra);
}

// The directory's state of the double (made on first use, as a route would).
function directory(rig) { return directoryState({ state: rig.remote.state, headers: {} }); }

// tiles: serve the map's tiles (else they are refused, as with no network).
async function openPage(rig, file, { user = 'u-owner-1', viewport, shell = false, ready, tiles = false } = {}) {
  const { context, page } = await rig.open({ viewport, shell, signedIn: { user, pharmacyId: PID } });
  if (tiles) await serveTiles(context);
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.goto(rig.url(file));
  await page.evaluate(ready || (() => window.__customersReady || window.__suppliersReady || window.__mySuppliersReady));
  return { context, page };
}

module.exports = { directoryFixture, directory, openPage, toast, HOSTILE, PID };

// The map's tiles as the tile server would answer them: one blank picture.
const BLANK_TILE = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=', 'base64');
async function serveTiles(context) {
  await context.route(/tile\.openstreetmap\.org/, (route) => route.fulfill({ status: 200, contentType: 'image/png', body: BLANK_TILE }));
}
module.exports.serveTiles = serveTiles;
