'use strict';
// The marketplace on the real program: a quote accepted and its Pickup sent
// as a multipart form through the real webview; a PDF payment proof drawn in
// the window; with the service gone the hub shows this computer's saved
// copies and an accept is refused with the client's text, nothing left
// waiting in the queue.
const test = require('node:test');
const assert = require('node:assert/strict');
const { By } = require('selenium-webdriver');
const { startDesktop, makeHome, waitFor, inPage, signIn } = require('./support/rig');
const { startRemote } = require('../remote/server');
const { norvashFixture } = require('../web/norvash-page');
const { norvashState } = require('../remote/routes/norvash');

const PAGE = 'pellor://localhost/';
const OFFLINE = /^(Could not reach the server\. Please try again\.|You\u2019re offline \u2014 this needs a connection\. Try again once you\u2019re back online\.)$/;
const click = (driver, css) => driver.executeScript('document.querySelector(arguments[0]).click()', css);
const text = (driver, css) => driver.executeScript('var e = document.querySelector(arguments[0]); return e ? e.textContent : null;', css);

async function openQuotes(driver) {
  await driver.get(PAGE + 'norvash.html');
  await waitFor(() => driver.executeScript('return window.__norvashReady === true'), { what: 'the hub' });
  await click(driver, '#nhTabs [data-tab="quotes"]');
  await waitFor(async () => (await driver.findElements(By.css('#nhBody tr.nv-row'))).length === 6, { what: 'the quotes' });
}

test('Norvash: accept and Pickup through the real webview; a PDF proof drawn in its frame; offline the hub from the mirror and an accept refused, nothing queued', { timeout: 240000 }, async (t) => {
  const remote = await startRemote({ port: 0, fixture: norvashFixture() });
  t.after(() => remote.close());
  const n = norvashState({ state: remote.state, headers: { host: new URL(remote.base).host } });
  const first = n.quotes.find((q) => q.recipient_pharmacy_id === 'ph-msasani' && q.status === 'sent');
  const second = n.quotes.find((q) => q.recipient_pharmacy_id === 'ph-mwanza' && q.status === 'sent');
  const paid = n.quotes.find((q) => q.recipient_pharmacy_id === 'ph-mwanza' && q.status === 'accepted');
  const order = n.orders.find((o) => o.id === paid.order_id);
  const desktop = await startDesktop({ home: makeHome('norvash'), env: { PELLOR_DEV_API_BASE: remote.base } });
  t.after(() => desktop.stop());
  const { driver } = desktop;
  await signIn(driver, { next: 'norvash.html', pharmacyId: 'ph-uhuru' });
  await openQuotes(driver);

  await click(driver, `#nhBody tr[data-id="${first.id}"] [data-act="accept"]`);
  await waitFor(async () => (await text(driver, '.nh-confirm dd')) !== null, { what: 'the confirmation' });
  assert.equal(remote.requestsTo('POST', `/norvash/quotes/${first.id}/accept`).length, 0);
  await click(driver, '#acceptBody [data-act="confirm"]');
  await waitFor(async () => (await driver.findElements(By.css('#acceptBody [data-act="pickup"]'))).length === 1, { what: 'the receiving choice' });
  await click(driver, '#acceptBody [data-act="pickup"]');
  await waitFor(() => n.orders.some((o) => o.quote_id === first.id && o.payments.length === 1), { what: 'the payment at the service' });
  const sent = remote.requests.filter((r) => r.method === 'POST' && /submit-payment$/.test(r.path));
  assert.equal(sent.length, 1);
  assert.deepEqual(sent[0].body.fields, { payment_method: 'cash_pay', delivery_type: 'pickup' });
  assert.equal(remote.requestsTo('POST', `/norvash/quotes/${first.id}/accept`)[0].headers['idempotency-key'], 'norvash-accept-' + first.id);

  // A PDF proof from the service: drawn in the window from a local copy, no frame of another site.
  await waitFor(() => driver.executeScript("return !document.querySelector('#acceptDlg.open')"), { what: 'the dialog closed' });
  await openQuotes(driver);
  order.payments[0].proof_image_url = remote.base + '/media/demo/proof-desk.pdf';
  await click(driver, `#nhBody tr[data-id="${paid.id}"] td:nth-child(2)`);
  await waitFor(async () => (await driver.findElements(By.css('#payDetails [data-act="proof"]'))).length === 1, { what: 'the payment card' });
  await click(driver, '#payDetails [data-act="proof"]');
  await waitFor(async () => (await driver.findElements(By.css('#proofBody iframe[src^="blob:pellor://localhost/"]'))).length === 1, { what: 'the proof frame' });
  assert.equal(await text(driver, '#proofBody a'), 'Open in new tab');
  await driver.switchTo().frame(await driver.findElement(By.css('#proofBody iframe')));
  await waitFor(async () => (await driver.findElements(By.css('iframe'))).length === 1, { what: 'the PDF viewer' });
  await driver.switchTo().frame(await driver.findElement(By.css('iframe')));
  await waitFor(async () => /Payment confirmation desk/.test(await driver.executeScript('return document.body ? document.body.innerText : ""')),
    { what: 'the proof\'s text drawn' });
  await driver.switchTo().defaultContent();
  await click(driver, '#proofClose');
  assert.equal(remote.requestsTo('GET', '/media/demo/proof-desk.pdf').length, 1);

  // The service gone: the saved copies, the bar, and a refused accept.
  await openQuotes(driver);
  await remote.down();
  await openQuotes(driver);
  await waitFor(async () => (await driver.findElements(By.css('#pelkOfflineBanner'))).length === 1, { what: 'the offline bar' });
  await click(driver, `#nhBody tr[data-id="${second.id}"] [data-act="accept"]`);
  await waitFor(async () => (await text(driver, '.nh-confirm dd')) !== null, { what: 'the confirmation' });
  await click(driver, '#acceptBody [data-act="confirm"]');
  await waitFor(() => driver.executeScript("return !document.querySelector('#acceptDlg.open')"), { what: 'the dialog closed' });
  assert.match(await text(driver, '#toast span'), OFFLINE);
  const waiting = await inPage(driver, () => Promise.all([PellorQueue.list(), PellorFileQueue.list()]).then((q) => q.map((l) => l.length)));
  assert.deepEqual(waiting.ok, [0, 0]);
  assert.equal(second.status, 'sent');
});
