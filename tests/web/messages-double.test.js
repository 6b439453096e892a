'use strict';
// The remote-service double's chat and support routes and its chat socket:
// the token checked as a bearer is, every stored message pushed to the
// thread's sockets, the customer switch, and tickets that refuse a reply once
// resolved.
const test = require('node:test');
const assert = require('node:assert/strict');
const WebSocket = require('ws');
const { startRemote } = require('../remote/server');
const { messagesFixture } = require('./messages-page');
const { WAIT_BOUND_MS } = require('./support/waits');

let remote;
test.before(async () => { remote = await startRemote({ port: 0, fixture: messagesFixture() }); });
test.after(() => remote.close());

function call(method, p, token, body) {
  return fetch(remote.base + p, { method, headers: { Authorization: 'Bearer ' + token, 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body) }).then(async (r) => ({ status: r.status, body: r.status === 204 ? null : await r.json() }));
}
// Opens a chat socket; answers its frames as they come, or the refusal's status.
function socket(threadId, token) {
  return new Promise((resolve) => {
    const frames = [];
    const ws = new WebSocket(`${remote.origin.replace('http', 'ws')}/api/v1/chat/ws?thread_id=${threadId}&token=${encodeURIComponent(token)}`);
    ws.on('message', (m) => frames.push(JSON.parse(String(m))));
    ws.on('open', () => resolve({ ws, frames }));
    ws.on('unexpected-response', (req, res) => resolve({ refused: res.statusCode }));
    ws.on('error', () => {});
  });
}
async function until(fn) {
  const end = Date.now() + WAIT_BOUND_MS;
  while (!fn()) {
    if (Date.now() > end) throw new Error('waited in vain');
    await new Promise((r) => setTimeout(r, 20));
  }
}

test('the chat socket takes a token the double issued, and refuses an unknown or expired one', async () => {
  remote.reset();
  const good = remote.issueTokens('u-owner-1').access_token;
  const s = await socket('th-demo-1', good);
  assert.ok(s.ws);
  await until(() => remote.chatSocketCount('th-demo-1') === 1);
  assert.equal((await socket('th-demo-1', 'acc-nobody')).refused, 401);
  remote.expireTokens();
  assert.equal((await socket('th-demo-1', good)).refused, 401);
  s.ws.close();
  await until(() => remote.chatSocketCount('th-demo-1') === 0);
});

test('every stored message goes to its thread\'s sockets, the pharmacy\'s own included; the switch makes the customer write', async () => {
  remote.reset();
  const token = remote.issueTokens('u-owner-1').access_token;
  const mine = await socket('th-demo-2', token);
  const other = await socket('th-demo-3', token);
  const sent = await call('POST', '/chat/threads/th-demo-2/messages', token, { text: ' Karibu ' });
  assert.deepEqual([sent.status, sent.body.sender, sent.body.text], [200, 'pharmacy', 'Karibu']);
  const r = await fetch(remote.origin + '/__control/customer-message', { method: 'POST', body: JSON.stringify({ thread_id: 'th-demo-2', text: 'Asante' }) });
  assert.equal(r.status, 200);
  await until(() => mine.frames.length === 2);
  assert.deepEqual(mine.frames.map((f) => [f.thread_id, f.sender, f.text]), [['th-demo-2', 'pharmacy', 'Karibu'], ['th-demo-2', 'customer', 'Asante']]);
  assert.deepEqual(other.frames, []);
  const thread = remote.state.chat_threads.find((t) => t.id === 'th-demo-2');
  assert.deepEqual([thread.last_message_text, thread.unread_count], ['Asante', 2]);
  assert.equal((await call('POST', '/chat/threads/th-demo-2/read', token, {})).status, 204);
  assert.equal(thread.unread_count, 0);
  const listed = await call('GET', '/chat/threads/th-demo-2/messages?limit=200', token);
  assert.deepEqual(listed.body.slice(-2).map((m) => m.text), ['Karibu', 'Asante']);
  assert.equal((await call('GET', '/chat/threads/th-demo-2/messages', remote.issueTokens('u-nopharmacy').access_token)).status, 403);
  mine.ws.close();
  other.ws.close();
});

test('tickets: the caller\'s list and one ticket\'s detail at neighbouring paths; a new ticket; replies refused once resolved', async () => {
  remote.reset();
  const token = remote.issueTokens('u-owner-1').access_token;
  const mine = await call('GET', '/support/tickets/mine?pharmacy_id=ph-uhuru', token);
  assert.deepEqual(mine.body.map((t) => t.status), ['open', 'in_progress', 'resolved']);
  assert.equal((await call('GET', '/support/tickets/tk-demo-2', token)).body.messages.length, 2);
  const made = await call('POST', '/pharmacies/ph-uhuru/support/tickets', token, { category: 'prescription_help', subject: 'Help', body: 'Please' });
  assert.deepEqual([made.status, made.body.status, made.body.category, made.body.messages.length], [200, 'open', 'prescription_help', 1]);
  assert.equal((await call('GET', '/support/tickets/mine?pharmacy_id=ph-uhuru', token)).body[0].id, made.body.id);
  const reply = await call('POST', `/support/tickets/${made.body.id}/messages`, token, { body: 'More' });
  assert.equal(reply.body.messages.length, 2);
  assert.equal((await call('POST', '/support/tickets/tk-demo-3/messages', token, { body: 'Again' })).status, 409);
  assert.equal((await call('POST', '/pharmacies/ph-uhuru/support/tickets', token, { subject: 'x'.repeat(256), body: 'b' })).status, 422);
});
