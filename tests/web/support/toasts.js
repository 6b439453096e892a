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
 * the last wait took, or else the one on the screen now.
 */

// Runs in the page, from the start of each document.
function recordToasts() {
  window.__pellorToasts = [];
  window.__pellorToastsRead = 0;
  let lastItem = null;
  let lastText = null;
  const note = () => {
    const box = document.getElementById('toast');
    if (!box || !box.classList.contains('show')) { lastItem = null; return; }
    // A page writes each message into a new element, or new words into the old one.
    const item = box.querySelector('span') || box;
    const text = item.textContent.trim();
    if (!text || (item === lastItem && text === lastText)) return;
    lastItem = item;
    lastText = text;
    window.__pellorToasts.push(text);
  };
  new MutationObserver(note).observe(document, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ['class'] });
}

async function toast(page, want) {
  const rule = want instanceof RegExp ? { source: want.source, flags: want.flags } : want;
  const handle = await page.waitForFunction((r) => {
    const fits = (t) => r === undefined || r === null || (typeof r === 'string' ? t === r : new RegExp(r.source, r.flags).test(t));
    const list = window.__pellorToasts || [];
    const box = document.querySelector('#toast.show');
    const shown = box ? (box.querySelector('span') || box).textContent.trim() : null;
    for (let i = window.__pellorToastsRead || 0; i < list.length; i += 1) {
      if (fits(list[i])) { window.__pellorToastsRead = i + 1; return list[i]; }
    }
    if (shown && fits(shown)) { window.__pellorToastsRead = list.length; return shown; }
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
