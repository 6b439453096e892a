'use strict';
// The marketplace in desktop mode (the fake shell) with the service gone:
// the hub from this computer's saved copies under the offline bar; accepting
// a quote and sending its payment need the service and fail with the
// client's text, and nothing waits in either queue.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');
const { norvashFixture, market, openPage, writes, toast, P } = require('./norvash-page');

let rig;
before(async () => { rig = await startRig({ fixture: norvashFixture() }); });
after(() => rig.close());

const OFFLINE = /^(Could not reach the server\. Please try again\.|You\u2019re offline \u2014 this needs a connection\. Try again once you\u2019re back online\.)$/;
const mirrored = (page, path) => page.waitForFunction((p) => !!window.__fakeShell.state.cache['u-owner-1|' + p], path);
const queues = (page) => page.evaluate(() => Promise.all([PellorQueue.list(), PellorFileQueue.list()]).then((q) => q.map((l) => l.length)));

test('offline: the hub from the saved copies under the offline bar; accept and payment fail with the client\'s text, nothing queued', async (t) => {
  rig.remote.reset();
  const n = market(rig);
  const open = n.quotes.find((q) => q.recipient_pharmacy_id === 'ph-msasani' && q.status === 'sent');
  const other = n.quotes.find((q) => q.recipient_pharmacy_id === 'ph-mwanza' && q.status === 'sent');
  const { page, context } = await openPage(rig, 'norvash.html', { shell: true });
  for (const p of ['/norvash/inbox', '/norvash/requests', '/norvash/quotes']) await mirrored(page, P + p);

  await rig.remote.down();
  t.after(() => rig.remote.up());
  await page.reload();
  await page.waitForFunction(() => window.__norvashReady === true);
  await page.waitForSelector('#pelkOfflineBanner');
  assert.equal(await page.isVisible('#pelkOfflineBanner'), true);
  assert.deepEqual(await page.$$eval('.nh-fig b', (b) => b.map((x) => x.textContent)), ['5', '6', '67%', '13.3h']);
  await page.click('#nhTabs [data-tab="quotes"]');
  assert.equal(await page.$$eval('#nhBody tr.nv-row', (r) => r.length), 6);

  await page.click(`#nhBody tr[data-id="${open.id}"] [data-act="accept"]`);
  await page.click('#acceptBody [data-act="confirm"]');
  await page.waitForFunction(() => !document.querySelector('#acceptDlg.open'));
  assert.match(await toast(page), OFFLINE);
  assert.deepEqual(await queues(page), [0, 0]);
  assert.equal(open.status, 'sent');

  // Accepted while the service answered; gone again before the payment is sent.
  await rig.remote.up();
  await page.click(`#nhBody tr[data-id="${other.id}"] [data-act="accept"]`);
  await page.click('#acceptBody [data-act="confirm"]');
  await page.waitForSelector('#acceptBody .nh-choice[data-act="pickup"]');
  await rig.remote.down();
  await page.evaluate(() => { const el = document.getElementById('toast'); if (el) el.classList.remove('show'); });
  await page.click('#acceptBody [data-act="pickup"]');
  assert.match(await toast(page), OFFLINE);
  assert.equal(await page.isVisible('#acceptDlg'), true, 'the dialog stays for another try');
  assert.equal(await page.isEnabled('#acceptBody [data-act="pickup"]'), true);
  assert.deepEqual(await queues(page), [0, 0]);
  assert.equal(writes(rig, 'POST', /submit-payment$/).length, 0);
  await context.close();
});
