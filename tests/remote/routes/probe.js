'use strict';
// Test-only endpoints that show the double's own conventions: who the
// service takes as the author of a write, replays by Idempotency-Key, 204s.
module.exports = function probe(api) {
  api.post('/_probe/echo', (ctx) => {
    ctx.state.probeWrites = (ctx.state.probeWrites || 0) + 1;
    return { actor: ctx.actorId, caller: ctx.user.id, body: ctx.body === undefined ? null : ctx.body, applied: ctx.state.probeWrites };
  });
  api.delete('/_probe/echo', () => undefined);
  api.get('/_probe/echo', (ctx) => ({ query: ctx.query }));
};
