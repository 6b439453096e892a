'use strict';
/*
 * Debian's Chromium through playwright-core, with the flags this machine needs.
 *   const { launchBrowser } = require('./support/browser');
 *   const browser = await launchBrowser();     // a playwright Browser; close it with browser.close()
 * Playwright gives every launch a fresh, temporary user-data-dir of its own.
 * PELLOR_CHROMIUM overrides the binary.
 */
const { chromium } = require('playwright-core');

const CHROMIUM = process.env.PELLOR_CHROMIUM || '/usr/bin/chromium';
const FLAGS = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync',
];

function launchBrowser(options = {}) {
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: FLAGS, ...options });
}

module.exports = { launchBrowser, CHROMIUM, FLAGS };
