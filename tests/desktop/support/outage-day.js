'use strict';
// A pharmacy's day through an internet outage on three real desktops under
// one X display: the owner's computer hosts the Pharmacy Server, two
// counters connect to it by discovery, and the day is a list of steps, each
// naming its desktop and what happens there. A longer day is a longer list.
// runDay answers the figures of the day and what the checks at its end found.
const { By } = require('selenium-webdriver');
const { startDesktop, makeHome, waitFor, freePort, inPage, sql } = require('./rig');
const counter = require('./counter');
const shop = require('./shop');
const { startRemote } = require('../../remote/server');

const { PID, mirror, lanRows, processesOf, residentBytes } = shop;
const P = '/pharmacies/' + PID;

// Who sits where when the day begins; `also` have signed in there before
// (online), so they may take over with the service away.
const SEATS = {
  host: { phone: '0700000001', user: 'u-owner-1' },
  A: { phone: '0700000002', user: 'u-cashier-1', also: ['0700000003'] },
  B: { phone: '0700000003', user: 'u-pharmacist-1' },
};
const USERS = { '0700000001': 'u-owner-1', '0700000002': 'u-cashier-1', '0700000003': 'u-pharmacist-1' };

// What the counters sell, one unit at a time, in turn, weighted by the
// stock the demo pharmacy holds so a day of 300 sales runs nothing out.
const GOODS = [['zink', 'Zinkid'], ['ors', 'ORS Sachet'], ['pana', 'Panadol'], ['zink', 'Zinkid'], ['amox', 'Amoxil'],
  ['vit', 'Vitamin C Plus'], ['zink', 'Zinkid'], ['ors', 'ORS Sachet']];

// The day: `n` sales in each selling step.
function outageDay(n) {
  return [
    // Morning, online.
    { desktop: 'A', act: 'sell', sales: n },
    { desktop: 'B', act: 'sell', sales: n },
    { desktop: 'host', act: 'sell', sales: n },
    { desktop: 'host', act: 'receive' },
    { desktop: 'host', act: 'addStock' },
    // The internet goes.
    { act: 'internet', state: 'down' },
    { desktop: 'A', act: 'sell', sales: n },
    { desktop: 'B', act: 'sell', sales: n },
    { desktop: 'host', act: 'sell', sales: n },
    { desktop: 'A', act: 'handOver', phone: '0700000003' },
    { desktop: 'A', act: 'sell', sales: n },
    // The service behind its gateway, then refusing again.
    { act: 'internet', state: 'gateway' },
    { desktop: 'B', act: 'sell', sales: n },
    { desktop: 'host', act: 'sell', sales: n },
    { act: 'internet', state: 'down' },
    { desktop: 'host', act: 'killMidRound', from: 'B' },
    { desktop: 'A', act: 'sell', sales: n },
    { desktop: 'B', act: 'killMidSale' },
    { desktop: 'B', act: 'sell', sales: n },
    // The internet returns.
    { act: 'internet', state: 'up' },
    { act: 'drain' },
  ];
}

// The day with about `total` sales in all.
function outageDayOf(total) {
  const selling = outageDay(1).filter((s) => s.act === 'sell').length;
  return outageDay(Math.max(1, Math.ceil(total / selling)));
}

async function type(driver, css, text) {
  const el = await driver.findElement(By.css(css));
  await el.clear();
  await el.sendKeys(text);
}

async function runDay({ steps, log = () => {} }) {
  const remote = await startRemote({ port: 0 });
  const env = { PELLOR_DEV_API_BASE: remote.base };
  const hostPort = await freePort();
  const serverName = 'Back office ' + hostPort;
  const desks = {};
  const peak = {};
  const made = []; // {desktop, user, confirmed}
  const notes = [];
  let key = null;
  let sold = 0;
  let drainMs = null;
  let upAt = null;

  const sample = () => {
    for (const [name, d] of Object.entries(desks)) peak[name] = Math.max(peak[name] || 0, residentBytes(d.home));
  };
  const sampler = setInterval(sample, 3000);

  async function start(name) {
    const home = desks[name] ? desks[name].home : makeHome('day-' + name.toLowerCase());
    const desktop = await startDesktop({ home, env });
    desks[name] = { ...(desks[name] || {}), home, desktop, driver: desktop.driver };
    return desks[name];
  }

  // Kills a desktop's program at once, as a power cut would, and starts it again.
  async function killAndRestart(name) {
    const d = desks[name];
    process.kill(d.desktop.pid(), 'SIGKILL');
    await waitFor(() => processesOf(d.home).length === 0, { what: name + ' gone' });
    await d.desktop.stop().catch(() => {});
    await start(name);
    await counter.openPos(desks[name].driver);
  }

  async function sellOne(name) {
    const d = desks[name];
    const [term, item] = GOODS[sold++ % GOODS.length];
    await counter.sell(d.driver, term, item, 1);
    made.push({ desktop: name, user: d.user, confirmed: true });
    await d.driver.findElement(By.css('#receiptDialog [data-close].pk-btn')).click();
    await waitFor(async () => (await d.driver.findElements(By.css('#receiptDialog.open'))).length === 0, { what: 'the receipt closed' });
  }

  const acts = {
    async sell({ desktop, sales }) {
      for (let i = 0; i < sales; i++) await sellOne(desktop);
    },
    async internet({ state }) {
      remote.unfail();
      if (state === 'down') await remote.down();
      else {
        await remote.up();
        if (state === 'gateway') remote.fail('*', 503);
      }
      if (state === 'up') upAt = Date.now();
    },
    // A delivery received on the goods received note, checked and posted.
    async receive({ desktop }) {
      const { driver } = desks[desktop];
      await driver.get(counter.PAGE + 'create-grn.html');
      await waitFor(() => driver.executeScript('return !!window.__createGrnReady'), { what: 'the GRN form' });
      await driver.executeAsyncScript('window.__createGrnReady.then(arguments[0])');
      await driver.executeScript(`var s = document.getElementById('supplier'); s.value = '5e1d0c3a-7b2d-4c11-9a01-3f6d0c1ae001';
        s.dispatchEvent(new Event('change', { bubbles: true }));`);
      await type(driver, '#invoiceRef', 'INV-DAY');
      await driver.executeScript("document.querySelector('#lineBody [data-act=\"item\"]').click()");
      await type(driver, '.pis-menu input', 'flagyl');
      await waitFor(() => driver.executeScript(`var r = [...document.querySelectorAll('.pis-menu .pis-row')].find((x) => /Flagyl/.test(x.textContent));
        if (r) r.click(); return !!r;`), { what: 'the item in the search' });
      await type(driver, '#lineBody [data-f="batch"]', 'DAY-GRN');
      await type(driver, '#lineBody [data-f="received"]', '40');
      await type(driver, '#lineBody [data-f="cost"]', '100');
      await driver.executeScript("document.querySelector('#lineBody [data-act=\"pricing\"]').click()");
      await type(driver, '#lineBody tr.grn-pricing-row [data-key="sellingPrice"]', '300');
      await driver.executeScript("document.getElementById('submitBtn').click()");
      await waitFor(() => remote.state.grn && remote.state.grn.notes.some((n) => n.invoice_number === 'INV-DAY' && n.status === 'posted'),
        { what: 'the delivery posted at the service', interval: 250 });
      // The form leaves for the inventory a moment after it is posted: the
      // counter opened before that would be cut off by it.
      await waitFor(() => driver.executeScript("return location.pathname === '/inventory.html' && document.readyState === 'complete'"),
        { what: 'the form gone on to the inventory' });
      await counter.openPos(driver);
    },
    // Stock added by hand on the add-stock page.
    async addStock({ desktop }) {
      const { driver } = desks[desktop];
      await driver.get(counter.PAGE + 'add-stock.html');
      await waitFor(() => driver.executeScript('return !!window.__addStockReady'), { what: 'add stock' });
      await driver.executeAsyncScript('window.__addStockReady.then(arguments[0])');
      await type(driver, '#findInput', 'amox');
      await waitFor(async () => (await driver.findElements(By.css('#findResults .as-result'))).length >= 1, { what: 'the search result' });
      await driver.findElement(By.css('#findResults .as-result')).click();
      await type(driver, '#batchNumber', 'DAY-1');
      await type(driver, '#quantity', '20');
      await type(driver, '#buyingPrice', '300');
      await driver.executeScript("document.getElementById('submitBtn').click()");
      await waitFor(() => remote.state.pos.batches.some((b) => b.batch_number === 'DAY-1'),
        { what: 'the stock added at the service', interval: 250 });
      await counter.openPos(driver);
    },
    // Another cashier takes over the counter with the service away. The
    // one leaving waits until the counter has handed their sales to the
    // Pharmacy Server, as a till is settled before a shift change.
    async handOver({ desktop, phone }) {
      const d = desks[desktop];
      await waitFor(async () => {
        const l = (await inPage(d.driver, () => PellorQueue.list())).ok || [];
        return l.every((r) => r.status !== 'pending');
      }, { what: 'the counter\'s sales handed to the host', interval: 500 });
      await counter.signOut(d.driver);
      await counter.signIn(d.driver, phone, 'pos.html');
      d.user = USERS[phone];
      await counter.openPos(d.driver);
    },
    // A sale on a counter reaches the host's shared queue; the host is killed
    // while its round takes it into its own queue, and started again.
    async killMidRound({ desktop, from }) {
      const last = Math.max(0, ...lanRows(desks[desktop].home).map((r) => r.seq));
      await sellOne(from);
      const fresh = () => lanRows(desks[desktop].home).filter((r) => r.seq > last);
      await waitFor(() => fresh().some((r) => r.status === 'imported'),
        { what: 'the host round importing a counter sale', interval: 20 });
      await killAndRestart(desktop);
      await waitFor(async () => {
        const s = (await inPage(desks[desktop].driver, () => PellorLan.status())).ok;
        return s && s.up;
      }, { what: 'the host running again' });
    },
    // The program is killed as Confirm & Charge is pressed, and started again.
    async killMidSale({ desktop }) {
      const d = desks[desktop];
      const [term, item] = GOODS[sold++ % GOODS.length];
      await counter.ready(d.driver, term, item, 1);
      await d.driver.findElement(By.css('#chargeBtn')).click();
      made.push({ desktop, user: d.user, confirmed: false });
      await killAndRestart(desktop);
    },
    // Every queue empties with the service back, without anybody's help.
    async drain() {
      const pending = async () => {
        let n = 0;
        for (const name of Object.keys(SEATS)) {
          const l = (await inPage(desks[name].driver, () => PellorQueue.list({ allUsers: true }))).ok || [];
          n += l.filter((r) => r.status === 'pending').length;
        }
        return n + lanRows(desks.host.home).filter((r) => r.status === 'pending' || r.status === 'imported').length;
      };
      await waitFor(async () => (await pending()) === 0, { what: 'every queue drained', timeout: 300000, interval: 500 });
      drainMs = Date.now() - (upAt || Date.now());
    },
  };

  let failure = null;
  const startedAt = Date.now();
  const before = new Set();
  try {
    // ---- the owner's computer becomes the Pharmacy Server ----
    await start('host');
    desks.host.user = SEATS.host.user;
    await shop.signIn(desks.host.driver, SEATS.host.phone);
    key = await shop.hostFromSettings(desks.host.driver, { name: serverName, port: hostPort });
    // The host names the staff as members from its mirrored staff list.
    const staff = ['u-cashier-1', 'u-pharmacist-1'].map((u, i) => ({ id: 'st-' + i, user_id: u, status: 'accepted', is_active: true }));
    await desks.host.desktop.invoke('cache_put', { key: `u-owner-1|${P}/staff`, body: JSON.stringify(staff) });
    // ---- the counters find it and connect ----
    for (const name of ['A', 'B']) {
      const d = await start(name);
      for (const phone of SEATS[name].also || []) {
        await shop.signIn(d.driver, phone);
        await counter.signOut(d.driver);
      }
      await shop.signIn(d.driver, SEATS[name].phone);
      d.user = SEATS[name].user;
      const how = await shop.connectFromSettings(d.driver, { name: serverName, port: hostPort, key });
      if (how !== 'discovery') notes.push(name + ' connected on ' + how);
    }
    for (const name of Object.keys(SEATS)) await counter.openPos(desks[name].driver);
    (remote.state.pos.sales || []).forEach((s) => before.add(s.id));

    for (const [i, step] of steps.entries()) {
      const t0 = Date.now();
      await acts[step.act](step);
      sample();
      log(`step ${i + 1}/${steps.length} ${step.desktop || ''} ${step.act}${step.sales ? ' ' + step.sales : ''}${step.state ? ' ' + step.state : ''} (${Date.now() - t0} ms)`);
    }
  } catch (e) {
    failure = e;
  }
  clearInterval(sampler);

  const result = { failure, notes, made, drainMs, peak, seconds: (Date.now() - startedAt) / 1000 };
  try {
    if (!failure) Object.assign(result, await check());
  } catch (e) {
    result.failure = e;
  }
  for (const d of Object.values(desks)) if (d && d.desktop) await d.desktop.stop().catch((e) => notes.push(String(e.message)));
  await remote.close();
  return result;

  // What the day left behind, on the desktops and at the service.
  async function check() {
    const out = {};
    const atService = (remote.state.pos.sales || []).filter((s) => !before.has(s.id));
    out.atService = atService.length;
    const keys = atService.map((s) => s.idempotency_key);
    out.duplicates = keys.length - new Set(keys).size;
    out.serviceByUser = countBy(atService.map((s) => s.cashier_id));
    const serviceIds = new Set(atService.map((s) => String(s.id)));
    // Every write each desktop holds, sent or not, and its answer.
    const records = [];
    out.unsettled = {};
    for (const name of Object.keys(SEATS)) {
      const l = (await inPage(desks[name].driver, () => PellorQueue.list({ allUsers: true }))).ok || [];
      records.push(...l);
      out.unsettled[name] = l.filter((r) => r.status === 'pending' || r.status === 'failed').map((r) => [r.entityKind, r.status, r.lastError]);
    }
    out.unsettled.server = lanRows(desks.host.home).filter((r) => r.status !== 'synced').map((r) => [r.idem, r.status, r.error]);
    const realOf = new Map();
    for (const r of records) {
      if (r.entityKind === 'pos_sale' && r.optimisticResponse && r.realResponse && r.realResponse.id != null) {
        realOf.set(String(r.optimisticResponse.id), String(r.realResponse.id));
      }
    }
    // Each cashier looks at the saved receipts, as when reprinting one: a
    // sale the host sent takes its real id there.
    out.pendingRefs = {};
    for (const name of Object.keys(SEATS)) {
      out.pendingRefs[name] = (await counter.savedReceipts(desks[name].driver)).filter((r) => r === 'Pending sync').length;
    }
    // Sales made: the receipts each desktop keeps.
    out.receipts = {};
    out.receiptsWithoutSaleId = {};
    const known = new Set();
    let lost = 0;
    for (const name of Object.keys(SEATS)) {
      const rows = sql(desks[name].home.dbFile, 'SELECT id, sale_id FROM receipts');
      out.receipts[name] = rows.length;
      out.receiptsWithoutSaleId[name] = rows.filter((r) => r.sale_id == null).length;
      for (const r of rows) {
        const real = r.sale_id != null ? String(r.sale_id) : realOf.get(String(r.id));
        if (real && serviceIds.has(real)) known.add(real);
        else lost++;
      }
    }
    out.salesMade = Object.values(out.receipts).reduce((a, b) => a + b, 0);
    out.confirmed = made.filter((m) => m.confirmed).length;
    out.lost = lost;
    out.unknownAtService = atService.filter((s) => !known.has(String(s.id))).map((s) => s.id);
    // Where each of those sales came from, to tell a lost receipt from a stray write.
    out.unknownDetail = atService.filter((s) => !known.has(String(s.id))).map((s) => {
      const rec = records.find((r) => r.idempotencyKey === s.idempotency_key);
      const row = lanRows(desks.host.home).find((r) => r.idem === s.idempotency_key);
      return { key: s.idempotency_key, cashier: s.cashier_id, local: rec && rec.optimisticResponse && rec.optimisticResponse.id, row: row && [row.origin, row.status] };
    });
    out.madeByUser = countBy(made.filter((m) => m.confirmed).map((m) => m.user));
    out.uncertain = made.filter((m) => !m.confirmed).map((m) => m.user);
    // The three mirrors, pulled again, against the service's stock.
    const stock = Object.fromEntries(remote.state.pos.batches.filter((b) => !b.id.startsWith('inv-kk')).map((b) => [b.id, b.quantity]));
    for (const name of Object.keys(SEATS)) await inPage(desks[name].driver, (pid) => PellorDesktopDB.refreshPosInventory(pid), PID);
    out.mirrorsDiffer = {};
    await waitFor(() => {
      for (const name of Object.keys(SEATS)) {
        const m = mirror(desks[name].home);
        const diff = Object.keys({ ...m, ...stock }).filter((k) => m[k] !== stock[k]).map((k) => [k, m[k], stock[k]]);
        if (diff.length) out.mirrorsDiffer[name] = diff; else delete out.mirrorsDiffer[name];
      }
      return Object.keys(out.mirrorsDiffer).length === 0;
    }, { what: 'the mirrors matching the service', interval: 500 }).catch(() => {});
    return out;
  }
}

function countBy(list) {
  const o = {};
  for (const x of list) o[x] = (o[x] || 0) + 1;
  return o;
}

const MiB = (b) => (b / 1048576).toFixed(0) + ' MiB';

module.exports = { outageDay, outageDayOf, runDay, MiB };
