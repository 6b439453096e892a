'use strict';
// The messages page in a browser against the remote-service double, with the
// chat socket carried to the double: the start rules, the live thread
// (sending, the double's echo, customer frames), attachments, support tickets
// and reported issues.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { PNG } = require('pngjs');
const { startRig } = require('./support/rig');
const { messagesFixture, openInbox, toast, until, HOSTILE } = require('./messages-page');
const { WAIT_BOUND_MS } = require('./support/waits');

let rig;
before(async () => { rig = await startRig({ fixture: messagesFixture() }); });
after(() => rig.close());

// Every count the sidebar badge shows, in order, from the start of the page: the badge is
// painted again from the service every 25 s, so what it shows later need not be what it was.
function recordSidebarBadge() {
  window.__sidebarBadges = [];
  new MutationObserver(() => {
    const b = document.querySelector('.pk-sidebar a[href="messages.html"] .pellor-orders-badge');
    const seen = window.__sidebarBadges;
    if (b && seen[seen.length - 1] !== b.textContent.trim()) seen.push(b.textContent.trim());
  }).observe(document, { subtree: true, childList: true, characterData: true });
}
const sidebarShows = (page, text) => until(page, (t) => {
  const b = document.querySelector('.pk-sidebar a[href="messages.html"] .pellor-orders-badge');
  return !!b && b.textContent.trim() === t;
}, text);
const tabBadges = (page) => page.evaluate(() => ['badgeChat', 'badgeTickets', 'badgeIssues']
  .map((id) => { const b = document.getElementById(id); return b.hidden ? '' : b.textContent; }));
const currentThreadName = (page) => page.evaluate(() => {
  const head = document.getElementById('threadHead');
  return head.hidden ? null : document.getElementById('threadName').textContent;
});
const listItem = (page, name) => page.locator('#chatList .mg-item', { hasText: name });
const bubbles = (page) => page.$$eval('#threadBody .mg-msg', (els) => els.map((e) => [e.classList.contains('mine') ? 'me' : 'them',
  (e.querySelector('.mg-text') || { textContent: '' }).textContent]));
const customerSays = (threadId, text) => fetch(rig.remote.origin + '/__control/customer-message',
  { method: 'POST', body: JSON.stringify({ thread_id: threadId, text }) });

async function waitFor(fn, what, ms = WAIT_BOUND_MS) {
  const end = Date.now() + ms;
  while (!fn()) {
    if (Date.now() > end) throw new Error('waited in vain for ' + what);
    await new Promise((r) => setTimeout(r, 50));
  }
}

test('?open= of a thread with unread messages lowers the sidebar badge before the read answers and leaves a plain address', async (t) => {
  rig.remote.reset();
  rig.remote.hang('POST /chat/threads/th-demo-1/read');
  t.after(() => rig.remote.unhang());
  // 3 unread chats + 2 open tickets + 2 resolved reports never seen.
  const { page, context } = await openInbox(rig, { path: 'messages.html?open=th-demo-1', init: recordSidebarBadge });
  await until(page, () => document.getElementById('threadName').textContent === 'Grace Mwakyusa');
  await waitFor(() => rig.remote.requestsTo('POST', '/chat/threads/th-demo-1/read').length === 1, 'the read mark');
  assert.deepEqual((await page.evaluate(() => window.__sidebarBadges)).slice(0, 2), ['7', '5'],
    'lowered by the 2 unread at once, the read still unanswered');
  assert.deepEqual(await tabBadges(page), ['1', '2', '2']);
  assert.equal(new URL(page.url()).pathname.split('/').pop() + new URL(page.url()).search, 'messages.html');
  assert.equal(await listItem(page, 'Grace').locator('.mg-unread').count(), 0);
  assert.deepEqual((await bubbles(page)).map((b) => b[0]), ['them', 'me', 'them', 'them']);
  assert.deepEqual(rig.remote.requestsTo('GET', '/chat/threads/th-demo-1/messages').map((r) => r.query.limit), ['200']);
  assert.deepEqual(rig.pageErrors(page), []);
  await context.close();
});

test('start rules: an unknown ?open= falls through; ?new=1 toasts; a narrow window opens nothing', async () => {
  const cases = [
    ['messages.html?open=th-nope', 1440, 'Grace Mwakyusa', null, 'messages.html?open=th-nope'],
    ['messages.html?open=th-nope&new=1', 1440, null, 'This contact isn\'t a registered Pellor customer yet, so there\'s no chat thread for them.', 'messages.html'],
    ['messages.html', 800, null, null, 'messages.html'],
  ];
  for (const [path, width, opened, toastText, address] of cases) {
    rig.remote.reset();
    const { page, context } = await openInbox(rig, { path, viewport: { width, height: 860 } });
    if (toastText) assert.equal(await toast(page, 'registered'), toastText);
    if (opened) await until(page, (n) => document.getElementById('threadName').textContent === n, opened);
    assert.equal(await currentThreadName(page), opened, path);
    const u = new URL(page.url());
    assert.equal(u.pathname.split('/').pop() + u.search, address, path);
    await context.close();
  }
});

test('live thread: Enter sends once though the double echoes it; customer frames show as text; a frame for another thread raises its count', async () => {
  rig.remote.reset();
  const { page, context } = await openInbox(rig);
  await listItem(page, 'Joseph').click();
  await until(page, () => document.querySelectorAll('#threadBody .mg-msg').length === 2);
  await waitFor(() => rig.remote.chatSocketCount('th-demo-2') === 1, 'the socket of the thread');
  const ws = rig.remote.requests.filter((r) => r.method === 'WS').pop();
  const token = await page.evaluate(() => localStorage.getItem('pellor_access_token'));
  assert.deepEqual([ws.query.thread_id, ws.query.token], ['th-demo-2', token]);
  // The double sees the close a moment after the page made it.
  await waitFor(() => rig.remote.chatSocketCount('th-demo-1') === 0, 'the first thread\'s socket closed when another opened');

  await page.fill('#composeText', '  Karibu, see you tomorrow  ');
  await page.press('#composeText', 'Enter');
  assert.equal(await page.inputValue('#composeText'), '');
  // The pharmacy's bubble is drawn from the send's answer, the customer's from the socket: the customer
  // speaks once the answer is drawn, as a customer answering it would.
  await until(page, () => document.querySelectorAll('#threadBody .mg-msg').length === 3);
  await customerSays('th-demo-2', HOSTILE);
  // The customer's frame came after the echo of the pharmacy's message on the same socket.
  await until(page, () => document.querySelectorAll('#threadBody .mg-msg').length >= 4);
  assert.deepEqual((await bubbles(page)).slice(2), [['me', 'Karibu, see you tomorrow'], ['them', HOSTILE]]);
  assert.deepEqual(rig.remote.requestsTo('POST', '/chat/threads/th-demo-2/messages').map((r) => r.body), [{ text: 'Karibu, see you tomorrow' }]);
  assert.equal(await listItem(page, 'Joseph').locator('.mg-item-prev span').first().textContent(), HOSTILE);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);

  // A frame naming another thread counts there; one from this side is dropped (sent first, so it is
  // surely handled once the other frame shows).
  const at = new Date().toISOString();
  rig.remote.pushChat('th-demo-2', { thread_id: 'th-demo-2', sender: 'pharmacy', text: 'from another computer', created_at: at });
  rig.remote.pushChat('th-demo-2', { thread_id: 'th-demo-3', sender: 'customer', text: 'Are you open?', created_at: at });
  await until(page, () => !!document.querySelector('#chatList .mg-item[data-thread="th-demo-3"] .mg-unread'));
  assert.equal(await listItem(page, 'Halima').locator('.mg-unread').textContent(), '1');
  assert.deepEqual(await tabBadges(page), ['1', '2', '2']);
  assert.equal((await bubbles(page)).length, 4);
  const names = await page.$$eval('#chatList .mg-item-name', (e) => e.map((x) => x.textContent));
  assert.deepEqual(names.slice(0, 2), ['Halima Said', 'Joseph Mrema'], 'newest message first');

  // Shift+Enter is a new line, not a send.
  await page.fill('#composeText', 'line one');
  await page.press('#composeText', 'Shift+Enter');
  assert.equal(await page.inputValue('#composeText'), 'line one\n');
  assert.equal(rig.remote.requestsTo('POST', '/chat/threads/th-demo-2/messages').length, 1);
  assert.deepEqual(rig.pageErrors(page), []);

  // Leaving the page ends the socket.
  await page.goto(rig.url('index.html'));
  await waitFor(() => rig.remote.chatSocketCount('th-demo-2') === 0, 'the socket to close');
  await context.close();
});

test('a failed send puts the text back; attachments: an upload is appended, a javascript: address is no link', async (t) => {
  rig.remote.reset();
  const st = rig.remote.state;
  st.chat_messages.push(
    { id: 'x1', thread_id: 'th-demo-3', sender: 'customer', text: '', attachment_url: 'javascript:alert(1)', attachment_type: 'document',
      attachment_name: HOSTILE, created_at: new Date().toISOString() },
    { id: 'x2', thread_id: 'th-demo-3', sender: 'customer', text: 'photo', attachment_url: 'javascript:alert(2)', attachment_type: 'image',
      attachment_name: null, created_at: new Date().toISOString() },
    { id: 'x3', thread_id: 'th-demo-3', sender: 'customer', text: '', attachment_url: 'https://files.example/list.pdf', attachment_type: 'document',
      attachment_name: null, created_at: new Date().toISOString() });
  const { page, context } = await openInbox(rig);
  await listItem(page, 'Halima').click();
  await until(page, () => document.querySelectorAll('#threadBody .mg-msg').length === 5);
  const docs = await page.$$eval('#threadBody .mg-doc', (e) => e.map((x) => [x.tagName, x.textContent, x.getAttribute('href'), x.getAttribute('target')]));
  assert.deepEqual(docs, [['SPAN', HOSTILE, null, null], ['SPAN', 'Photo', null, null], ['A', 'Document', 'https://files.example/list.pdf', '_blank']]);
  assert.equal(await page.locator('#threadBody img').count(), 0, 'a picture at a javascript: address is not drawn');

  rig.remote.fail('POST /chat/threads/th-demo-3/messages', 500, 'Chat is taking a rest');
  t.after(() => rig.remote.unfail());
  await page.fill('#composeText', 'Are you still there?');
  await page.click('#sendBtn');
  assert.equal(await toast(page, 'Chat is taking a rest'), 'Chat is taking a rest');
  assert.equal(await page.inputValue('#composeText'), 'Are you still there?');
  rig.remote.unfail();

  const png = new PNG({ width: 60, height: 40 });
  png.data.fill(200);
  await page.setInputFiles('#attachInput', { name: 'label.png', mimeType: 'image/png', buffer: PNG.sync.write(png) });
  await until(page, () => !!document.querySelector('#threadBody .mg-pic img'));
  const up = rig.remote.requestsTo('POST', '/chat/threads/th-demo-3/messages/attachment')[0];
  assert.deepEqual([up.body.fields.attachment_type, up.body.files.file.filename], ['image', 'label.png']);
  assert.equal(await listItem(page, 'Halima').locator('.mg-item-prev span').first().textContent(), '\ud83d\udcf7 Photo');
  await page.setInputFiles('#attachInput', { name: 'stock.xlsx', mimeType: 'application/vnd.ms-excel', buffer: Buffer.from('x') });
  await until(page, () => document.querySelectorAll('#threadBody a.mg-doc').length === 2);
  assert.equal(await listItem(page, 'Halima').locator('.mg-item-prev span').first().textContent(), '\ud83d\udcc4 Document');

  // The picture viewer: opens from the picture, magnifies on a click, closes with Escape.
  await page.click('#threadBody .mg-pic');
  assert.equal(await page.isVisible('#imageViewer'), true);
  assert.equal(await page.textContent('.mg-viewer-hint'), 'Click to magnify');
  await page.click('#viewerImg');
  assert.equal(await page.getAttribute('#imageViewer', 'class'), 'mg-viewer big');
  await page.keyboard.press('Escape');
  assert.equal(await page.isVisible('#imageViewer'), false);
  assert.deepEqual(rig.pageErrors(page), []);
  await context.close();
});

test('support tickets: the list, a new ticket first and opened, a reply, no reply field while resolved', async () => {
  rig.remote.reset();
  const { page, context } = await openInbox(rig);
  await page.click('[data-mode="tickets"]');
  const rows = () => page.$$eval('#ticketList .mg-item', (e) => e.map((x) => [x.querySelector('.mg-item-name').textContent,
    x.querySelector('.mg-item-prev span').textContent, x.querySelector('.mg-pill').textContent]));
  assert.deepEqual(await rows(page), [
    ['Receipt printer stops after every sale', 'The 80 mm printer pauses after each receipt until we press feed.', 'open'],
    ['Prescription photo unreadable for a patient', 'We have contacted the patient and asked for a clearer photo.', 'in progress'],
    ['Change the pharmacy phone number', 'Done — the new number shows on your profile.', 'resolved']]);
  assert.equal(await page.textContent('#ticketView'), 'Select a ticket to view the conversation with Pellor support');
  await page.fill('#ticketSearch', 'zzz');
  assert.equal(await page.textContent('#ticketList'), 'No tickets match your search');
  await page.fill('#ticketSearch', 'PHONE');
  assert.equal((await rows(page)).length, 1);
  await page.locator('#ticketList .mg-item').click();
  await until(page, () => /opened/.test(document.getElementById('ticketView').textContent));
  assert.equal(await page.locator('#ticketReply').count(), 0, 'a resolved ticket takes no reply');
  assert.match(await page.textContent('#ticketView .mg-detail-head p'), /^General · opened \d\d [A-Z][a-z]{2} \d{4}$/);
  await page.fill('#ticketSearch', '');

  await page.click('#newTicketBtn');
  await page.click('#ticketCreate');
  assert.equal(await toast(page, 'Add a subject'), 'Add a subject and a description');
  await page.selectOption('#ticketCategory', 'prescription_help');
  await page.fill('#ticketSubject', HOSTILE);
  await page.fill('#ticketBody', 'A patient cannot upload a prescription photo.');
  await page.click('#ticketCreate');
  assert.equal(await toast(page, 'Support ticket created'), 'Support ticket created');
  assert.deepEqual(rig.remote.requestsTo('POST', '/pharmacies/ph-uhuru/support/tickets').map((r) => r.body),
    [{ category: 'prescription_help', subject: HOSTILE, body: 'A patient cannot upload a prescription photo.' }]);
  assert.equal(await page.isVisible('#ticketForm'), false);
  assert.equal(await page.inputValue('#ticketSubject'), '');
  assert.deepEqual((await rows(page))[0], [HOSTILE, 'A patient cannot upload a prescription photo.', 'open']);
  await until(page, () => !!document.getElementById('ticketReply'));
  assert.equal(await page.textContent('#ticketView h3'), HOSTILE);
  assert.match(await page.textContent('#ticketView .mg-detail-head p'), /^Prescription help · opened Today$/);
  assert.deepEqual(await tabBadges(page), ['1', '3', '2'], 'the first thread opened on the wide window, and one more open ticket');

  // The open ticket's messages and the new-ticket form share the page: no id may stand for both.
  assert.deepEqual(await page.evaluate(() => {
    const ids = [...document.querySelectorAll('[id]')].map((e) => e.id);
    return ids.filter((id, i) => ids.indexOf(id) !== i);
  }), []);
  await page.fill('#ticketReply', 'It is a Tecno phone.');
  await page.press('#ticketReply', 'Enter');
  await until(page, () => document.querySelectorAll('#ticketMsgs .mg-msg.mine').length === 2);
  const id = rig.remote.state.support_tickets[0].id;
  assert.deepEqual(rig.remote.requestsTo('POST', `/support/tickets/${id}/messages`).map((r) => r.body), [{ body: 'It is a Tecno phone.' }]);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(rig.pageErrors(page), []);
  await context.close();
});

test('a reply typed while the opened ticket\'s fresh copy is on its way stays, with the caret, and Enter sends it', async () => {
  rig.remote.reset();
  const { page, context } = await openInbox(rig);
  await page.click('[data-mode="tickets"]');
  // The ticket opens from the listed copy at once; its fresh copy is held until the reply is typed.
  let asked = 0;
  let release;
  const gate = new Promise((r) => { release = r; });
  await context.route(/\/support\/tickets\/tk-demo-1(\?|$)/, async (route) => {
    if (route.request().method() !== 'GET') return route.fallback();
    asked += 1;
    await gate;
    return route.fallback();
  });
  await page.locator('#ticketList .mg-item', { hasText: 'Receipt printer' }).click();
  await page.waitForSelector('#ticketReply');
  await waitFor(() => asked === 1, 'the ticket\'s fresh copy asked for');
  const mine = await page.$$eval('#ticketMsgs .mg-msg.mine', (m) => m.length);
  await page.fill('#ticketReply', 'The roll is new.');
  await page.$eval('#ticketMsgs', (m) => { m.dataset.old = '1'; });
  release();
  await page.waitForSelector('#ticketView #ticketMsgs:not([data-old])');
  assert.equal(await page.inputValue('#ticketReply'), 'The roll is new.', 'the redraw kept what was typed');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'ticketReply', 'and the place to type on');
  await page.keyboard.press('Enter');
  await until(page, (n) => document.querySelectorAll('#ticketMsgs .mg-msg.mine').length === n, mine + 1);
  assert.deepEqual(rig.remote.requestsTo('POST', '/support/tickets/tk-demo-1/messages').map((r) => r.body), [{ body: 'The roll is new.' }]);
  assert.equal(await page.inputValue('#ticketReply'), '', 'sent, the field is empty again');
  assert.deepEqual(rig.pageErrors(page), []);
  await context.close();
});

test('reported issues: details, seen marks that lower the counts, and a new resolution counting again', async () => {
  rig.remote.reset();
  const { page, context } = await openInbox(rig);
  await page.click('[data-mode="issues"]');
  const rows = () => page.$$eval('#issueList .mg-item', (e) => e.map((x) => [x.querySelector('.mg-item-name').textContent,
    x.querySelector('.mg-pill').textContent, !!x.querySelector('.mg-new-dot')]));
  assert.deepEqual(await rows(), [['Order issue', 'Resolved', true], ['Pharmacy report', 'Open', false], ['Order issue', 'Dismissed', true]]);
  await page.locator('#issueList .mg-item').nth(1).click();
  assert.match(await page.textContent('#issueView'), /Reported Yesterday by a customer.*Reason givenStaff were rude at the counter\.StatusStill under review by Pellor — you'll see the resolution here once it's closed\./);
  // The first thread's 2 unread were read on the wide window; the badge may be painted again
  // from the service as the read is answered, to the same count.
  await sidebarShows(page, '5');
  await page.locator('#issueList .mg-item').nth(0).click();
  assert.match(await page.textContent('#issueView'), /by Joseph Mrema.*Pellor's resolutionThe rider was delayed by rain/);
  assert.deepEqual(await rows(), [['Order issue', 'Resolved', false], ['Pharmacy report', 'Open', false], ['Order issue', 'Dismissed', true]]);
  assert.deepEqual((await tabBadges(page))[2], '1');
  await sidebarShows(page, '4');
  const d1 = rig.remote.state.disputes.find((d) => d.id === 'dp-demo-1');
  assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('pellor_seen_disputes'))), { 'dp-demo-1': d1.resolved_at });

  // Reopened and resolved again later: new once more, on the page and on the sidebar.
  d1.resolved_at = new Date().toISOString();
  await page.reload();
  await page.waitForFunction(() => window.__messagesReady);
  await until(page, () => document.getElementById('badgeIssues').textContent === '2');
  await sidebarShows(page, '5');
  await context.close();
});

test('narrow windows: below 1180 px the contact panel waits behind its button; below 820 px list and thread take turns', async () => {
  rig.remote.reset();
  const visible = (page, sel) => page.isVisible(sel);
  {
    const { page, context } = await openInbox(rig, { viewport: { width: 1024, height: 800 } });
    await until(page, () => document.getElementById('threadName').textContent === 'Grace Mwakyusa');
    assert.equal(await visible(page, '#contactPanel'), false);
    await page.click('#contactToggle');
    assert.equal(await visible(page, '#contactPanel'), true);
    assert.equal(await page.textContent('#contactPanel .mg-call'), 'Call Grace');
    assert.equal(await page.getAttribute('#contactPanel .mg-call', 'href'), 'tel:0754321987');
    await context.close();
  }
  const { page, context } = await openInbox(rig, { viewport: { width: 800, height: 800 } });
  assert.deepEqual([await visible(page, '#chatList'), await visible(page, '#threadView')], [true, false]);
  await page.evaluate(() => document.getElementById('attachBtn').click());
  assert.equal(await toast(page, 'Select a conversation first'), 'Select a conversation first');
  await listItem(page, 'Peter').click();
  await until(page, () => /say hello/.test(document.getElementById('threadBody').textContent));
  assert.deepEqual([await visible(page, '#chatList'), await visible(page, '#threadView')], [false, true]);
  assert.equal(await page.textContent('#threadBody'), 'No messages yet \u2014 say hello!');
  assert.equal(await page.textContent('#threadPhone'), '0688123456');
  await page.click('#threadBack');
  assert.deepEqual([await visible(page, '#chatList'), await visible(page, '#threadView')], [true, false]);
  await context.close();
});
