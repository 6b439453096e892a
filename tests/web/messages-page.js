'use strict';
// What the messages and notifications tests share: the demo conversations,
// tickets, reported issues and notifications of Uhuru Pharmacy, and the
// steps of opening the two pages.
const fs = require('node:fs');
const { DEMO_FIXTURE } = require('../remote/server');
const { toast: shownToast } = require('./support/toasts');

const PID = 'ph-uhuru';
const HOSTILE = '<img src=x onerror="window.__pwned=1">';

function messagesFixture() {
  const base = JSON.parse(fs.readFileSync(DEMO_FIXTURE, 'utf8'));
  base.messages_demo = true;
  return base;
}

// init: a script run at the start of every document, before the page's own (a record a test reads later).
async function openInbox(rig, { path = 'messages.html', user = 'u-owner-1', viewport, shell = false, storage, init } = {}) {
  const { context, page } = await rig.open({ viewport, shell, storage, signedIn: { user, pharmacyId: PID } });
  if (init) await context.addInitScript(init);
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.goto(rig.url(path));
  await page.waitForFunction(() => window.__messagesReady || window.__notificationsReady);
  return { context, page };
}

// The toast holding these words, in any case, as a reader would find it.
const toast = (page, words) => shownToast(page, new RegExp(words.replace(/[.*+?^${}()|[\]\\]/g, '\\$&'), 'i'));

// Until a condition holds in the page, with a generous wait for a loaded machine.
function until(page, fn, arg) { return page.waitForFunction(fn, arg); }

module.exports = { messagesFixture, openInbox, toast, until, PID, HOSTILE };
