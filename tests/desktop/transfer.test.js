'use strict';
// A transfer on the real program: Uhuru Pharmacy sends a draft while the
// service is away, the program is quit and started again still offline and
// shows it sent, and when the service returns the send reaches it once;
// then the same owner, in Kariakoo Chemists, accepts the delivery and turns
// it into a goods received note. The stock at the service leaves the sender
// once and reaches the receiver once, and verifying the note adds nothing more.
const test = require('node:test');
const assert = require('node:assert/strict');
const { startDesktop, makeHome, waitFor, inPage, signIn, watchToasts, toast } = require('./support/rig');
const { startRemote } = require('../remote/server');

const PAGE = 'pellor://localhost/';
const DRAFT = 'tf-demo-12'; // the demo's draft: 4 of Brufen batch B001 to Kariakoo Chemists

const click = (driver, css) => driver.executeScript('document.querySelector(arguments[0]).click()', css);
async function openTransfers(driver) {
  await driver.get(PAGE + 'transfer.html');
  await waitFor(() => driver.executeScript('return !!window.__transferReady'), { what: 'the transfer page' });
  await driver.executeAsyncScript('window.__transferReady.then(arguments[0])');
  await watchToasts(driver);
}
async function openRow(driver, id) {
  const row = `#tfBody tr.tf-row[data-id="${id}"]`;
  await waitFor(() => driver.executeScript('return !!document.querySelector(arguments[0])', row), { what: 'the transfer listed' });
  await click(driver, row);
  await waitFor(() => driver.executeScript("return document.getElementById('panel').classList.contains('open')"), { what: 'the panel' });
}
const statusOf = (driver, id) => driver.executeScript(
  "var r = document.querySelector('#tfBody tr.tf-row[data-id=\"' + arguments[0] + '\"]'); return r ? r.cells[6].textContent : null", id);
const buttons = (driver) => driver.executeScript("return [...document.querySelectorAll('#panelActions button')].map((b) => b.textContent.trim())");

test('sent offline, restarted, sent once when back; the other pharmacy accepts it and takes it in as a GRN: the stock moves once each way',
  { timeout: 300000 }, async (t) => {
    const remote = await startRemote({ port: 0 });
    t.after(() => remote.close());
    const home = makeHome('transfer');
    const env = { PELLOR_DEV_API_BASE: remote.base };
    const brufen = () => remote.state.pos.batches.find((b) => b.id === 'inv-brufen-1');
    const received = () => {
      const meds = new Set(remote.state.pos.medicines.filter((m) => m.pharmacy_id === 'ph-kariakoo' && m.brand_name === 'Brufen').map((m) => m.id));
      return remote.state.pos.batches.filter((b) => meds.has(b.medicine_id));
    };

    // ---- online in Uhuru Pharmacy: the lists mirrored ----
    let desktop = await startDesktop({ home, env });
    t.after(() => desktop.stop());
    let { driver } = desktop;
    await signIn(driver, { next: 'transfer.html', pharmacyId: 'ph-uhuru' });
    await openTransfers(driver);
    assert.equal(await statusOf(driver, DRAFT), 'draft');
    const stockBefore = brufen().quantity;
    for (const dir of ['outgoing', 'incoming']) {
      await waitFor(async () => (await desktop.invoke('cache_get', { key: `u-owner-1|/pharmacies/ph-uhuru/transfer?direction=${dir}` })).ok,
        { what: 'the ' + dir + ' list mirrored' });
    }

    // ---- the service goes away: the draft is sent ----
    await remote.down();
    await openRow(driver, DRAFT);
    await click(driver, '#panelActions [data-act="send"]');
    await toast(driver, 'Transfer sent');
    assert.deepEqual(await buttons(driver), ['Print'], 'nothing more for the sender');

    // ---- quit and start again, still offline: it stands sent ----
    await desktop.stop();
    desktop = await startDesktop({ home, env });
    driver = desktop.driver;
    await openTransfers(driver);
    assert.equal(await statusOf(driver, DRAFT), 'sent');
    const waiting = await inPage(driver, () => PellorQueue.list().then((l) => l.filter((r) => r.status === 'pending').map((r) => r.method + ' ' + r.path)));
    assert.deepEqual(waiting.ok, [`POST /transfer/${DRAFT}/send`]);
    assert.equal(brufen().quantity, stockBefore, 'nothing left the shelf at the service yet');

    // ---- the service returns: the send once ----
    await remote.up();
    await waitFor(async () => {
      await inPage(driver, () => PellorQueue.flush());
      return remote.state.transfers.list.find((x) => x.id === DRAFT).status === 'sent';
    }, { what: 'the queued send', interval: 500 });
    await waitFor(() => inPage(driver, () => PellorQueue.pendingCount()).then((r) => r.ok === 0), { what: 'the queue drained' });
    assert.equal(remote.requestsTo('POST', `/transfer/${DRAFT}/send`).length, 1);
    assert.equal(brufen().quantity, stockBefore - 4);

    // ---- Kariakoo Chemists: accept, then the follow-up note ----
    await driver.executeScript("localStorage.setItem('pellor_pharmacy_id', 'ph-kariakoo')");
    await openTransfers(driver);
    await openRow(driver, DRAFT);
    assert.deepEqual(await buttons(driver), ['Accept into stock', 'Return', 'Print']);
    await click(driver, '#panelActions [data-act="accept"]');
    await toast(driver, 'Accepted into your stock');
    await waitFor(async () => (await buttons(driver)).includes('Create GRN'), { what: 'Create GRN offered' });
    assert.deepEqual(received().map((b) => [b.batch_number, b.quantity, b.buying_price]), [['B001', 4, 150]],
      'credited once, under the sender\u2019s batch and cost');
    await click(driver, '#panelActions [data-act="grn"]');
    await waitFor(async () => new URL(await driver.getCurrentUrl()).pathname === '/grn-history.html', { what: 'the receiving history' });
    const note = remote.state.grn.notes.find((n) => n.transfer_id === DRAFT);
    assert.equal(note.status, 'pending');
    assert.equal(note.pharmacy_id, 'ph-kariakoo');
    assert.deepEqual(note.items.map((i) => [i.batch_number, i.quantity_received]), [['B001', 4]]);

    // Verifying that note settles the batch's details without adding the stock a second time.
    const token = remote.issueTokens('u-owner-1').access_token;
    const call = (method, p, body) => fetch(remote.base + p, { method, headers: { Authorization: 'Bearer ' + token, 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body) }).then((r) => r.status);
    for (const item of note.items) assert.equal(await call('PATCH', `/pharmacies/ph-kariakoo/grn/${note.id}/items/${item.id}/check`, { is_checked: true }), 200);
    assert.equal(await call('POST', `/pharmacies/ph-kariakoo/grn/${note.id}/verify`, {}), 200);
    assert.deepEqual(received().map((b) => b.quantity), [4]);
    assert.equal(brufen().quantity, stockBefore - 4);
    assert.equal(remote.requestsTo('POST', `/transfer/${DRAFT}/accept`).length, 1);
  });
