'use strict';
// A page's fake clock (page.clock.install) keeps flowing with the wall clock
// until it is paused, so on a busy machine a wait the test means to hold can
// run out between two keystrokes. This stops it where it stands; from then on
// only runFor and its kin move it.
async function pauseClock(page) {
  // The page's time runs on while the target is asked for: a target it has
  // already passed is refused, and asked again further ahead.
  for (let ahead = 50; ; ahead *= 4) {
    const at = await page.evaluate((ms) => Date.now() + ms, ahead);
    try {
      return await page.clock.pauseAt(at);
    } catch (e) {
      if (!/past/.test(String(e && e.message)) || ahead > 60000) throw e;
    }
  }
}

module.exports = { pauseClock };
