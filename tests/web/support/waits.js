'use strict';
// How long a test waits for something it expects: a page's load, a click's
// effect, a queue that drains. A bound that a busy machine's load pushes a
// page past while it does nothing wrong fails good code, so it is wide; a
// hang still fails, later.
const WAIT_BOUND_MS = 120000;

// Until `fn` (run in the page, with `arg`) answers something truthy, which is
// answered. For a state the page can only tell through a promise (its queue,
// its store, the caches): page.waitForFunction takes the promise itself for
// a yes and returns at once.
async function untilInPage(page, fn, arg, what = 'the page to reach the state asked for') {
  const end = Date.now() + WAIT_BOUND_MS;
  for (;;) {
    const v = await page.evaluate(fn, arg);
    if (v) return v;
    if (Date.now() > end) throw new Error('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 100));
  }
}

module.exports = { WAIT_BOUND_MS, untilInPage };
