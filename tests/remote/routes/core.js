'use strict';
// Sign-in, the caller, and the caller's pharmacies and standing there.
const { normalPhone } = require('../phone');
const { pharmacyOf } = require('./settings');

module.exports = function core(api) {
  api.post('/auth/login', (ctx) => {
    const b = ctx.body && typeof ctx.body === 'object' ? ctx.body : {};
    const missing = ['phone', 'password'].filter((k) => typeof b[k] !== 'string' || b[k] === '');
    if (missing.length) throw api.fail(422, missing.map((k) => ({ loc: ['body', k], msg: `${k} is required`, type: 'missing' })));
    const user = ctx.state.users.find((u) => normalPhone(u.phone) === normalPhone(b.phone));
    if (!user || user.password !== b.password) throw api.fail(401, 'Incorrect phone number or password');
    if (user.disabled) throw api.fail(403, 'This account has been disabled');
    return ctx.remote.issueTokens(user.id);
  }, { public: true });

  api.post('/auth/refresh', (ctx) => {
    const rt = ctx.body && ctx.body.refresh_token;
    const userId = typeof rt === 'string' ? ctx.remote.refreshTokens.get(rt) : undefined;
    if (!userId) throw api.fail(401, 'Invalid refresh token');
    ctx.remote.refreshTokens.delete(rt); // one use only
    const { access_token, refresh_token, token_type } = ctx.remote.issueTokens(userId);
    return { access_token, refresh_token, token_type };
  }, { public: true });

  api.get('/users/me', (ctx) => api.publicUser(ctx.user));

  api.get('/pharmacies/mine', (ctx) => {
    const mine = (ctx.state.memberships || []).filter((m) => m.user_id === ctx.user.id).map((m) => m.pharmacy_id);
    return (ctx.state.pharmacies || []).filter((p) => mine.includes(p.id));
  });

  api.get('/pharmacies/:pid/me', (ctx) => {
    const m = ctx.membership(ctx.params.pid);
    if (!m) throw api.fail(403, 'You are not a member of this pharmacy');
    return { pharmacy_id: m.pharmacy_id, is_owner: !!m.is_owner, staff_role: m.staff_role, permissions: m.permissions || [] };
  });

  api.get('/pharmacies/:pid', (ctx) => {
    if (!ctx.membership(ctx.params.pid)) throw api.fail(403, 'You are not a member of this pharmacy');
    const p = pharmacyOf(ctx, ctx.params.pid);
    if (!p) throw api.fail(404, 'Pharmacy not found');
    return p;
  });
};
