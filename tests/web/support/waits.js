'use strict';
// How long a test waits for something it expects: a page's load, a click's
// effect, a queue that drains. A bound that a busy machine's load pushes a
// page past while it does nothing wrong fails good code, so it is wide; a
// hang still fails, later.
const WAIT_BOUND_MS = 120000;

module.exports = { WAIT_BOUND_MS };
