'use strict';
/*
 * Every toast a page shows, in the order shown, so a test finds the toast its
 * action brought up even when the page hid it again (3 s) before the test's
 * next look: on a busy machine that look can come late.
 *   context.addInitScript(recordToasts)     // rig.open does this for every context
 *   await toast(page)                       // any toast; answers its text
 *   await toast(page, 'Saved')              // this exact text
 *   await toast(page, /^Saved \d+/)         // a text that matches
 * A toast counts once: a wait takes the first match shown after the toast
 * the last wait took.
 */

// Runs in the page, from the start of each document. A toast counts as shown
// anew whenever the page writes its words (the same words again too) or
// shows the box again; the box's other class changes are the same toast.
function recordToasts() {
  window.__pellorToasts = [];
  window.__pellorToastsRead = 0;
  const isShown = (cls) => /(^|\s)show(\s|$)/.test(cls || '');
  new MutationObserver((records) => {
    const box = document.getElementById('toast');
    if (!box || !box.classList.contains('show')) return;
    const fresh = records.some((r) => (r.type === 'attributes'
      ? r.target === box && !isShown(r.oldValue)
      : box.contains(r.target) || [...r.addedNodes].some((n) => n === box || (n.contains && n.contains(box)))));
    if (!fresh) return;
    // A page writes each message into a new element, or new words into the old one.
    const text = (box.querySelector('span') || box).textContent.trim();
    if (text) window.__pellorToasts.push(text);
  }).observe(document, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ['class'],
    attributeOldValue: true });
}

// Waits for the first toast shown since the last one taken that fits `want`.
// Only the record is read: the toast still on the screen may be one already
// taken, and a second wait for the same words must wait for the next one.
async function toast(page, want) {
  const rule = want instanceof RegExp ? { source: want.source, flags: want.flags } : want;
  const handle = await page.waitForFunction((r) => {
    const fits = (t) => r === undefined || r === null || (typeof r === 'string' ? t === r : new RegExp(r.source, r.flags).test(t));
    const list = window.__pellorToasts || [];
    for (let i = window.__pellorToastsRead || 0; i < list.length; i += 1) {
      if (fits(list[i])) { window.__pellorToastsRead = i + 1; return list[i]; }
    }
    return false;
  }, rule);
  return handle.jsonValue();
}

// From here on only a toast shown after this counts: the one on the screen
// now is put away and everything recorded so far is taken as read.
async function forgetToasts(page) {
  await page.evaluate(() => {
    window.__pellorToastsRead = (window.__pellorToasts || []).length;
    const box = document.getElementById('toast');
    if (box) box.classList.remove('show');
  });
}

module.exports = { recordToasts, toast, forgetToasts };
