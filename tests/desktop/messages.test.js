'use strict';
// The inbox pages on the real program: a thread open in the program receives
// a customer's message pushed by the service over the chat socket; with the
// service gone, mark all read waits in the queue, survives a restart, and
// reaches the service once when it returns. A document sent in the chat
// opens in the system's own handler, and the window stays on the thread.
const test = require('node:test');
const assert = require('node:assert/strict');
const { By } = require('selenium-webdriver');
const { startDesktop, makeHome, recordingOpener, waitFor, inPage, signIn, watchToasts, toast } = require('./support/rig');
const { startRemote } = require('../remote/server');
const { messagesFixture, PID } = require('../web/messages-page');

const PAGE = 'pellor://localhost/';
const BASE = `/notifications/pharmacy/${PID}`;

async function pageReady(driver, file, flag) {
  await waitFor(() => driver.executeScript(
    'return location.pathname === arguments[0] && document.readyState === "complete" && !!window[arguments[1]]', '/' + file, flag),
  { what: 'the page ' + file });
}
const click = (driver, css) => driver.executeScript('document.querySelector(arguments[0]).click()', css);
const unreadRows = (driver) => driver.executeScript('return document.querySelectorAll("#feed .nf-row.unread").length');

test('inbox on the real program: a pushed customer message shows in the open thread; mark all read survives a restart offline and is sent once', { timeout: 180000 }, async (t) => {
  const remote = await startRemote({ port: 0, fixture: messagesFixture() });
  t.after(() => remote.close());
  const home = makeHome('messages');
  const opener = recordingOpener(home);
  const env = { PELLOR_DEV_API_BASE: remote.base };
  let desktop = await startDesktop({ home, env });
  t.after(() => desktop.stop());
  let { driver } = desktop;

  await signIn(driver, { next: 'messages.html', pharmacyId: PID });
  await pageReady(driver, 'messages.html', '__messagesReady');
  await click(driver, '#chatList .mg-item[data-thread="th-demo-2"]');
  await waitFor(() => driver.executeScript('return document.querySelectorAll("#threadBody .mg-msg").length === 2'), { what: 'the thread' });
  await waitFor(() => remote.chatSocketCount('th-demo-2') === 1, { what: 'the program\'s chat socket' });
  await fetch(remote.origin + '/__control/customer-message', { method: 'POST', body: JSON.stringify({ thread_id: 'th-demo-2', text: 'Nitafika saa tatu' }) });
  await waitFor(() => driver.executeScript(
    'var m = [...document.querySelectorAll("#threadBody .mg-msg:not(.mine) .mg-text")]; return m.length === 2 && m[1].textContent === "Nitafika saa tatu"'),
  { what: 'the pushed message on screen' });

  // Its link opens a new window: the system's handler gets the document's exact address, and the window stays on the thread.
  const doc = remote.base + '/chat/files/doc-rx-7?name=Prescription%20Mama%20Asha.pdf';
  await fetch(remote.origin + '/__control/customer-message', { method: 'POST', body: JSON.stringify({ thread_id: 'th-demo-2', attachment_url: doc, attachment_name: 'Prescription.pdf' }) });
  await waitFor(() => driver.executeScript('return !!document.querySelector("#threadBody a.mg-doc[target=_blank]")'), { what: 'the document in the thread' });
  await driver.findElement(By.css('#threadBody a.mg-doc')).click();
  await waitFor(() => opener.opened().length > 0, { what: 'the document handed to the system opener' });
  assert.deepEqual(opener.opened(), [doc]);
  assert.deepEqual(await driver.executeScript('return [location.href, document.querySelectorAll("#threadBody .mg-msg").length]'),
    [PAGE + 'messages.html', 4]);

  // The feed read online, so its copy is in the local database.
  await driver.get(PAGE + 'notifications.html');
  await pageReady(driver, 'notifications.html', '__notificationsReady');
  await waitFor(async () => (await unreadRows(driver)) === 5, { what: 'the unread notifications' });

  await remote.down();
  await watchToasts(driver);
  await click(driver, '#markAllBtn');
  await toast(driver, '5 notifications marked as read');
  assert.equal(remote.requestsTo('POST', `${BASE}/mark-all-read`).length, 0);

  // Quit and start again, still offline: the feed from the local copy, all read.
  await desktop.stop();
  desktop = await startDesktop({ home, env });
  driver = desktop.driver;
  await driver.get(PAGE + 'notifications.html');
  await pageReady(driver, 'notifications.html', '__notificationsReady');
  await waitFor(() => driver.executeScript('return document.querySelectorAll("#feed .nf-row").length === 10'), { what: 'the saved feed' });
  assert.equal(await unreadRows(driver), 0);
  const waiting = await inPage(driver, () => PellorQueue.list().then((l) => l.filter((r) => r.status === 'pending').map((r) => r.method + ' ' + r.path)));
  assert.deepEqual(waiting.ok, [`POST ${BASE}/mark-all-read`]);

  await remote.up();
  await waitFor(async () => {
    await inPage(driver, () => PellorQueue.flush());
    return (await inPage(driver, () => PellorQueue.pendingCount())).ok === 0;
  }, { what: 'the queued mark-all sent', interval: 500 });
  assert.equal(remote.requestsTo('POST', `${BASE}/mark-all-read`).length, 1);
  assert.ok(remote.state.notifications.every((n) => n.is_read === true));
});
