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

// mapLibrary: serve the map library (else it is refused, as with no network).
async function openPage(rig, file, { user = 'u-owner-1', viewport, shell = false, ready, mapLibrary = false } = {}) {
  const { context, page } = await rig.open({ viewport, shell, signedIn: { user, pharmacyId: PID } });
  if (mapLibrary) await serveMapLibrary(context);
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.goto(rig.url(file));
  await page.evaluate(ready || (() => window.__customersReady || window.__suppliersReady || window.__mySuppliersReady));
  return { context, page };
}

module.exports = { directoryFixture, directory, openPage, toast, HOSTILE, PID };

// The map library as the content network would serve it: the very files of
// the pinned npm release, so their digests match the page's checks.
const path = require('node:path');
const LEAFLET_DIR = path.dirname(require.resolve('leaflet/dist/leaflet.js'));
const BLANK_TILE = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=', 'base64');
async function serveMapLibrary(context) {
  await context.route(/tile\.openstreetmap\.org/, (route) => route.fulfill({ status: 200, contentType: 'image/png', body: BLANK_TILE }));
  await context.route('https://unpkg.com/leaflet@1.9.4/dist/**', (route) => {
    const name = path.basename(new URL(route.request().url()).pathname);
    const type = name.endsWith('.css') ? 'text/css' : name.endsWith('.png') ? 'image/png' : 'application/javascript';
    route.fulfill({ status: 200, contentType: type, headers: { 'Access-Control-Allow-Origin': '*' },
      body: require('node:fs').readFileSync(path.join(LEAFLET_DIR, name.endsWith('.png') ? 'images/' + name : name)) });
  });
}
module.exports.serveMapLibrary = serveMapLibrary;
