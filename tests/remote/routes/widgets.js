'use strict';
// What the app-wide widgets read: the sidebar counts (orders, Norvash inbox,
// pending prescriptions, chat threads, support tickets, disputes) and the
// notification bell, with its read marks and the push device token.
// Rows live in plain state lists (empty unless a fixture or a test fills
// them), each row tagged with its pharmacy_id.
const { norvashState } = require('./norvash');
let failWith = null;
function rowsOf(ctx, key) {
  if (!Array.isArray(ctx.state[key])) ctx.state[key] = [];
  return ctx.state[key];
}
// The caller's own tickets of one pharmacy (routes/messages.js answers the same path first).
function myTickets(ctx) {
  const pid = ctx.query.pharmacy_id;
  if (!pid || !ctx.membership(pid)) throw failWith(403, 'You are not a member of this pharmacy');
  return rowsOf(ctx, 'support_tickets').filter((t) => t.pharmacy_id === pid && (!t.user_id || t.user_id === ctx.user.id));
}

module.exports = function widgetRoutes(api) {
  failWith = api.fail;
  function rows(ctx, key) {
    if (!Array.isArray(ctx.state[key])) ctx.state[key] = [];
    return ctx.state[key];
  }
  function member(ctx, pid) {
    if (!pid || !ctx.membership(pid)) throw api.fail(403, 'You are not a member of this pharmacy');
    return pid;
  }
  const ofPharmacy = (ctx, key, pid) => rows(ctx, key).filter((r) => r.pharmacy_id === pid);

  api.get('/pharmacies/:pid/orders', (ctx) => ofPharmacy(ctx, 'orders', member(ctx, ctx.params.pid)));
  // The marketplace's routes keep these rows; reading them first lets its demo requests arrive.
  api.get('/pharmacies/:pid/norvash/inbox', (ctx) => { norvashState(ctx); return ofPharmacy(ctx, 'norvash_inbox', member(ctx, ctx.params.pid)); });
  api.get('/pharmacies/:pid/rx-requests', (ctx) => {
    const list = ofPharmacy(ctx, 'rx_requests', member(ctx, ctx.params.pid));
    return ctx.query.status ? list.filter((r) => r.status === ctx.query.status) : list;
  });
  api.get('/pharmacies/:pid/disputes', (ctx) => ofPharmacy(ctx, 'disputes', member(ctx, ctx.params.pid)));
  api.get('/chat/threads', (ctx) => ofPharmacy(ctx, 'chat_threads', member(ctx, ctx.query.pharmacy_id)));
  api.get('/support/tickets/mine', myTickets);

  // Newest first, as the service lists them.
  api.get('/notifications/pharmacy/:pid', (ctx) => ofPharmacy(ctx, 'notifications', member(ctx, ctx.params.pid))
    .slice().sort((a, b) => String(b.created_at || '').localeCompare(String(a.created_at || ''))));
  api.patch('/notifications/pharmacy/:pid/:nid/read', (ctx) => {
    const pid = member(ctx, ctx.params.pid);
    const n = ofPharmacy(ctx, 'notifications', pid).find((x) => String(x.id) === ctx.params.nid);
    if (!n) throw api.fail(404, 'Notification not found');
    n.is_read = true;
    return n;
  });
  api.post('/notifications/pharmacy/:pid/mark-all-read', (ctx) => {
    const list = ofPharmacy(ctx, 'notifications', member(ctx, ctx.params.pid));
    let updated = 0;
    for (const n of list) if (n.is_read === false) { n.is_read = true; updated++; }
    return { updated };
  });
  api.post('/notifications/device-token', (ctx) => {
    const b = ctx.body && typeof ctx.body === 'object' ? ctx.body : {};
    if (typeof b.token !== 'string' || !b.token) throw api.fail(422, [{ loc: ['body', 'token'], msg: 'token is required', type: 'missing' }]);
    const list = rows(ctx, 'device_tokens');
    const at = list.findIndex((t) => t.token === b.token);
    const rec = { token: b.token, platform: b.platform || null, app: b.app || null, user_id: ctx.user.id };
    if (at >= 0) list[at] = rec; else list.push(rec);
    return { ok: true };
  });
};
module.exports.myTickets = myTickets;
