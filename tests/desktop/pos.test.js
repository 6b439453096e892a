'use strict';
// A counter's day on the real program: signed in online, the service goes
// away, three sales are charged from the mirror and their receipts printed,
// the program is quit and started again still offline, and when the service
// returns every sale reaches it exactly once. A receipt shared goes to the
// messenger's click-to-chat link in the system's own browser.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { By } = require('selenium-webdriver');
const { startDesktop, makeHome, recordingOpener, waitFor, inPage, sql, sorted } = require('./support/rig');
const { signIn, openPos, sell, text } = require('./support/counter');
const { startRemote } = require('../remote/server');

// The print button hands the receipt to the webview's print. The session
// under WebDriver opens no print dialog and WebKitWebDriver has no print
// command, so this checks what the print gets (the print root, with its
// page rule) and keeps a screenshot of the receipt on screen beside it.
async function printReceipt(driver, file) {
  await driver.executeScript('window.__printed = 0; window.print = function () { window.__printed += 1; };');
  await driver.findElement(By.css('#rcPrint')).click();
  await waitFor(() => driver.executeScript('return window.__printed === 1'), { what: 'the print call' });
  const got = await driver.executeScript(`return {
    text: document.querySelector('.doc-print-root .rcpt').textContent,
    rule: document.querySelector('style.doc-print-page-rule').textContent }`);
  assert.match(got.rule, /@page \{ size: 80mm \d+mm; margin: 4mm; \}/);
  fs.writeFileSync(file, Buffer.from(await driver.takeScreenshot(), 'base64'));
  await driver.executeScript("window.dispatchEvent(new Event('afterprint'))");
  return got.text;
}

// The receipt as a PDF, made by the page's own copy of the PDF library and
// saved by the webview into the user's download folder.
async function downloadReceipt(driver, folder) {
  await driver.findElement(By.css('#rcDownload')).click();
  return waitFor(() => {
    const name = fs.readdirSync(folder).find((f) => /^Pellor-Receipt-.+\.pdf$/.test(f));
    const pdf = name && fs.readFileSync(path.join(folder, name));
    return pdf && /%%EOF\s*$/.test(pdf.subarray(-16).toString('latin1')) && { name, pdf };
  }, { what: 'the receipt PDF' });
}

test('the counter\u2019s day: offline sales from the mirror survive a restart and reach the service once each', { timeout: 240000 }, async (t) => {
  const remote = await startRemote({ port: 0 });
  t.after(() => remote.close());
  const home = makeHome('pos');
  const out = fs.mkdtempSync(path.join(os.tmpdir(), 'pellor-pos-receipts-'));
  const downloads = path.join(home.dir, 'Downloads');
  fs.mkdirSync(downloads);
  fs.writeFileSync(path.join(home.configHome, 'user-dirs.dirs'), `XDG_DOWNLOAD_DIR="${downloads}"\n`);
  const opener = recordingOpener(home);
  const env = { PELLOR_DEV_API_BASE: remote.base };

  // ---- online: sign in, the mirror is built from the service ----
  let desktop = await startDesktop({ home, env });
  t.after(() => desktop.stop());
  let { driver } = desktop;
  await signIn(driver, '0700000002');
  await openPos(driver);
  assert.equal(await text(driver, '.pk-title'), 'Baraka Said');
  const stock = () => Object.fromEntries(remote.state.pos.batches.map((b) => [b.id, b.quantity]));
  const mirror = () => Object.fromEntries(sql(home.dbFile, "SELECT inventory_id, quantity FROM pos_inventory_cache WHERE pharmacy_id = 'ph-uhuru'")
    .map((r) => [r.inventory_id, r.quantity]));
  const uhuru = () => Object.fromEntries(Object.entries(stock()).filter(([id]) => !id.startsWith('inv-kk')));
  await waitFor(() => sorted(mirror()) === sorted(uhuru()), { what: 'the mirror rebuilt' });
  const before = stock();

  // ---- the service goes away: three sales from the mirror ----
  await remote.down();
  const sales = [['amox', 'Amoxil', 3], ['zink', 'Zinkid', 10], ['ventolin', 'Ventolin', 1]];
  const printed = [];
  for (const [term, name, qty] of sales) {
    const toast = await sell(driver, term, name, qty);
    assert.equal(toast, 'Sale to Walk-in Customer saved offline \u2014 will sync automatically once you\'re back online.');
    assert.match(await text(driver, '#receiptBody .pos-notice'), /Saved offline/);
    printed.push(await printReceipt(driver, path.join(out, `receipt-${name}.png`)));
    if (!opener.opened().length) {
      // Share: the click-to-chat link the page asks for reaches the system's handler exactly; the window stays on the receipt.
      await driver.executeScript('window.__asked = []; var open = window.open;' +
        'window.open = function (u, t, f) { window.__asked.push(u); return open.call(window, u, t, f); }');
      await driver.findElement(By.css('#rcShare')).click();
      await waitFor(() => opener.opened().length > 0, { what: 'the chat link handed to the system opener' });
      const asked = await driver.executeScript('return window.__asked');
      assert.deepEqual(opener.opened(), asked);
      assert.match(asked[0], /^https:\/\/wa\.me\/\?text=/);
      const shared = new URL(asked[0]).searchParams.get('text').split('\n');
      assert.deepEqual(shared.slice(1, 2), ['Order: Pending sync']);
      assert.ok(shared.some((l) => l.startsWith(`${name} x${qty}  TZS `)), shared.join(' | '));
      assert.deepEqual(await driver.executeScript("return [location.pathname, document.getElementById('receiptDialog').classList.contains('open')]"),
        ['/pos.html', true]);
    }
    if (!fs.readdirSync(downloads).length) {
      // No network at all (the service down, every outside host refused): the PDF still comes.
      const { name: file, pdf } = await downloadReceipt(driver, downloads);
      assert.match(file, /^Pellor-Receipt-local-/);
      assert.equal(pdf.subarray(0, 5).toString(), '%PDF-');
    }
    await driver.findElement(By.css('#receiptDialog [data-close].pk-btn')).click();
  }
  printed.forEach((p, i) => {
    assert.match(p, /Pending sync/, `receipt ${i + 1}`);
    assert.match(p, new RegExp(sales[i][1]), `receipt ${i + 1}`);
  });
  // The rows came from the mirror: the search reached the native store.
  // The counter lowers its copy and keeps the receipt as it shows it, without waiting for the store.
  await waitFor(() => mirror()['inv-ventolin-1'] !== before['inv-ventolin-1'] &&
    sql(home.dbFile, 'SELECT count(*) AS n FROM receipts')[0].n >= sales.length, { what: 'the last sale\'s writes on this computer' });
  const mirrorNow = mirror();
  assert.equal(mirrorNow['inv-amoxil-1'], before['inv-amoxil-1'] - 3);
  assert.equal(mirrorNow['inv-zinc-1'], before['inv-zinc-1'] - 10);
  assert.equal(mirrorNow['inv-ventolin-1'], before['inv-ventolin-1'] - 1);
  assert.deepEqual(stock(), before, 'nothing reached the service');
  let stored = sql(home.dbFile, 'SELECT id, sale_id, payload_json FROM receipts ORDER BY created_at');
  assert.equal(stored.length, 3);
  assert.ok(stored.every((r) => r.id.startsWith('local-') && r.sale_id === null && JSON.parse(r.payload_json).reference === 'Pending sync'));

  // ---- quit and start again, still offline ----
  await desktop.stop();
  desktop = await startDesktop({ home, env });
  driver = desktop.driver;
  await openPos(driver);
  const queued = await inPage(driver, () => PellorQueue.list().then((l) => l.map((r) => ({ status: r.status, kind: r.entityKind, key: r.idempotencyKey }))));
  assert.equal(queued.ok.length, 3);
  assert.ok(queued.ok.every((r) => r.status === 'pending' && r.kind === 'pos_sale'));
  // The offline bar shows across the top, and the top bar's buttons stay clear of it.
  await waitFor(() => driver.executeScript("return document.getElementById('pelkOfflineBanner').classList.contains('show')"),
    { what: 'the offline bar' });
  await driver.findElement(By.css('#savedBtn')).click();
  await waitFor(async () => (await driver.findElements(By.css('#savedBody .pos-saved-row'))).length === 3, { what: 'the saved receipts' });
  const refs = await driver.executeScript("return [...document.querySelectorAll('#savedBody .pos-saved-row .pos-name')].map(n => n.textContent)");
  assert.deepEqual(refs, ['Pending sync', 'Pending sync', 'Pending sync']);
  await driver.executeScript("document.querySelector('#savedDialog [data-close]').click()");

  // ---- the service returns: each sale is booked once ----
  await remote.up();
  await waitFor(async () => {
    await inPage(driver, () => PellorQueue.flush());
    return remote.state.pos.sales.length === 3;
  }, { what: 'the queued sales sent', interval: 500 });
  const posted = remote.requestsTo('POST', '/pharmacies/ph-uhuru/pos/sales');
  assert.equal(posted.length, 3, 'each sale was sent once');
  assert.deepEqual(remote.state.pos.sales.map((s) => s.idempotency_key).sort(), queued.ok.map((r) => r.key).sort());
  assert.deepEqual(remote.state.pos.sales.map((s) => [s.items[0].medicine_name, s.items[0].quantity, s.cashier_id]),
    [['Amoxil', 3, 'u-cashier-1'], ['Zinkid', 10, 'u-cashier-1'], ['Ventolin', 1, 'u-cashier-1']]);
  await waitFor(() => sql(home.dbFile, 'SELECT count(*) AS n FROM receipts WHERE sale_id IS NOT NULL')[0].n === 3,
    { what: 'the receipts saved again with their sales' });
  stored = sql(home.dbFile, 'SELECT id, sale_id, payload_json FROM receipts');
  assert.equal(stored.length, 3);
  assert.deepEqual(stored.map((r) => JSON.parse(r.payload_json).reference).sort(), ['POS-00001', 'POS-00002', 'POS-00003']);

  // The next load rebuilds the mirror from the service: both agree.
  await openPos(driver);
  const want = uhuru();
  await waitFor(() => sorted(mirror()) === sorted(want), { what: 'the mirror matching the service' });
  assert.equal(want['inv-amoxil-1'], before['inv-amoxil-1'] - 3);
});
