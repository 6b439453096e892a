'use strict';
// The remote-service double over real HTTP: the conventions the pages rely on.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startRemote } = require('../remote/server');

async function call(remote, method, p, { body, token, headers = {} } = {}) {
  const res = await fetch(remote.base + p, {
    method,
    headers: { ...(body !== undefined ? { 'Content-Type': 'application/json' } : {}), ...(token ? { Authorization: 'Bearer ' + token } : {}), ...headers },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  return { status: res.status, headers: res.headers, body: text ? JSON.parse(text) : null };
}

test('sign-in by phone in any written form, refusals as detail text or a msg list, one-use refresh tokens', async (t) => {
  const remote = await startRemote({ port: 0 });
  t.after(() => remote.close());
  const ok = await call(remote, 'POST', '/auth/login', { body: { phone: '+255 700 000 001', password: 'pellor-demo' } });
  assert.equal(ok.status, 200);
  assert.equal(ok.body.user.id, 'u-owner-1');
  assert.equal(ok.body.user.password, undefined, 'the password never leaves the service');

  const wrong = await call(remote, 'POST', '/auth/login', { body: { phone: '0700000001', password: 'nope' } });
  assert.deepEqual([wrong.status, wrong.body], [401, { detail: 'Incorrect phone number or password' }]);
  const empty = await call(remote, 'POST', '/auth/login', { body: {} });
  assert.equal(empty.status, 422);
  assert.deepEqual(empty.body.detail.map((d) => d.msg), ['phone is required', 'password is required']);

  const first = await call(remote, 'POST', '/auth/refresh', { body: { refresh_token: ok.body.refresh_token } });
  assert.equal(first.status, 200);
  assert.notEqual(first.body.access_token, ok.body.access_token);
  const again = await call(remote, 'POST', '/auth/refresh', { body: { refresh_token: ok.body.refresh_token } });
  assert.equal(again.status, 401, 'a refresh token is good once');
  const me = await call(remote, 'GET', '/users/me', { token: first.body.access_token });
  assert.equal(me.body.full_name, 'Amina Mushi');
});

test('bearer checks, expiring every token, 5xx for a path, hanging and going down', async (t) => {
  const remote = await startRemote({ port: 0 });
  t.after(() => remote.close());
  const { access_token: tok } = remote.issueTokens('u-cashier-1');
  assert.equal((await call(remote, 'GET', '/users/me')).status, 401);
  assert.equal((await call(remote, 'GET', '/users/me', { token: tok })).status, 200);

  remote.fail('/pharmacies/*', 503);
  assert.deepEqual(await call(remote, 'GET', '/pharmacies/mine', { token: tok }).then((r) => [r.status, r.body.detail]),
    [503, 'Service temporarily unavailable']);
  assert.equal((await call(remote, 'GET', '/users/me', { token: tok })).status, 200, 'other paths still answer');
  remote.unfail();

  remote.expireTokens();
  assert.deepEqual(await call(remote, 'GET', '/users/me', { token: tok }).then((r) => [r.status, r.body.detail]), [401, 'Token expired']);

  remote.hang('GET /users/me');
  const ctrl = new AbortController();
  const hung = fetch(remote.base + '/users/me', { signal: ctrl.signal }).then(() => 'answered', () => 'no answer');
  const raced = await Promise.race([hung, new Promise((r) => setTimeout(() => r('still waiting'), 300))]);
  assert.equal(raced, 'still waiting');
  ctrl.abort();
  remote.unhang();

  await remote.down();
  await assert.rejects(fetch(remote.base + '/users/me'), TypeError);
  const refused = await new Promise((resolve) => {
    const s = require('node:net').connect(remote.port, '127.0.0.1', () => { s.destroy(); resolve('connected'); });
    s.on('error', (e) => resolve(e.code));
  });
  assert.equal(refused, 'ECONNREFUSED');
  await remote.up();
  assert.equal((await call(remote, 'GET', '/users/me')).status, 401, 'answers again on the same port');
});

test('an Idempotency-Key applies a write once and replays the first answer; 204 has no body', async (t) => {
  const remote = await startRemote({ port: 0 });
  t.after(() => remote.close());
  const { access_token: tok } = remote.issueTokens('u-owner-1');
  const a = await call(remote, 'POST', '/_probe/echo', { token: tok, body: { n: 1 }, headers: { 'Idempotency-Key': 'k1' } });
  const b = await call(remote, 'POST', '/_probe/echo', { token: tok, body: { n: 2 }, headers: { 'Idempotency-Key': 'k1' } });
  assert.deepEqual(b.body, a.body);
  assert.equal(a.body.applied, 1);
  const c = await call(remote, 'POST', '/_probe/echo', { token: tok, body: { n: 3 } });
  assert.equal(c.body.applied, 2);
  const d = await call(remote, 'DELETE', '/_probe/echo', { token: tok });
  assert.deepEqual([d.status, d.body], [204, null]);
});

test('X-Acting-User-Id counts only when the caller owns the pharmacy', async (t) => {
  const remote = await startRemote({ port: 0 });
  t.after(() => remote.close());
  const owner = remote.issueTokens('u-owner-1').access_token;
  const cashier = remote.issueTokens('u-cashier-1').access_token;
  const asOwner = await call(remote, 'POST', '/_probe/echo', { token: owner, body: {}, headers: { 'X-Acting-User-Id': 'u-cashier-1' } });
  assert.equal(asOwner.body.actor, 'u-cashier-1');
  const asCashier = await call(remote, 'POST', '/_probe/echo', { token: cashier, body: {}, headers: { 'X-Acting-User-Id': 'u-owner-1' } });
  assert.equal(asCashier.body.actor, 'u-cashier-1');
});

test('CORS: the desktop origin and a loopback page origin are allowed, others are not', async (t) => {
  const remote = await startRemote({ port: 0 });
  t.after(() => remote.close());
  const pre = (origin) => fetch(remote.base + '/auth/login', {
    method: 'OPTIONS', headers: { Origin: origin, 'Access-Control-Request-Method': 'POST', 'Access-Control-Request-Headers': 'content-type,authorization' },
  });
  for (const origin of ['pellor://localhost', 'http://127.0.0.1:41234']) {
    const r = await pre(origin);
    assert.equal(r.status, 204);
    assert.equal(r.headers.get('access-control-allow-origin'), origin);
    assert.match(r.headers.get('access-control-allow-headers'), /Idempotency-Key/);
  }
  assert.equal((await pre('https://elsewhere.example')).headers.get('access-control-allow-origin'), null);
});
