'use strict';
// The orders page on the real program: read online into the local database,
// then with the service gone an order is started and another cancelled; the
// list shows both at once from the saved copy, also after the page is loaded
// again; approving needs the service; when it returns each step reaches it once.
const test = require('node:test');
const assert = require('node:assert/strict');
const { By } = require('selenium-webdriver');
const { startDesktop, makeHome, waitFor, inPage, signIn, sql, watchToasts, toast } = require('./support/rig');
const { startRemote } = require('../remote/server');

const PAGE = 'pellor://localhost/';
const PID = 'ph-uhuru';
const uid = (head) => `${head}-0000-4000-8000-000000000000`;

function order(head, status, extra = {}) {
  return { id: uid(head), pharmacy_id: PID, order_type: 'retail', status, created_at: '2026-03-04T09:00:00Z', total: 3000,
    customer_id: 'cust-1', customer_name: 'Halima Nyerere', customer_phone: '0712345678', delivery_type: 'pickup', payment_method: 'cash_pay',
    payments: [], items: [{ id: 'l1', name: 'Alphacet', medicine_name: 'Alphacet', quantity: 3, unit_price: 1000 }], ...extra };
}

// Waits for the page's first load of the lists to finish.
async function listLoaded(driver) {
  await waitFor(async () => Number(await driver.executeScript(
    "var l = document.readyState === 'complete' && document.getElementById('ordList'); return l ? l.getAttribute('data-loads') || 0 : 0")) > 0,
  { what: 'the orders list' });
}
async function openOrders(driver) {
  await driver.get(PAGE + 'orders-full.html');
  await listLoaded(driver);
}
// The status chip of each listed order, by display id.
const statuses = (driver) => driver.executeScript(`return Object.fromEntries([...document.querySelectorAll('#ordList .ord-row')].map((r) =>
  [r.querySelector('b').textContent, r.querySelector('.ord-statuses').textContent]))`);
// Clicks from the page: the offline banner lies over the top of the window.
const click = (driver, css) => driver.executeScript('document.querySelector(arguments[0]).click()', css);

test('orders offline on the real program: steps queued and shown from the local copy, approval refused, each step sent once', { timeout: 120000 }, async (t) => {
  const remote = await startRemote({ port: 0 });
  t.after(() => remote.close());
  remote.state.orders = [order('aaaa0001', 'order_confirmed', { created_at: '2026-03-05T09:00:00Z' }), order('aaaa0002', 'awaiting_payment'),
    order('bbbb0001', 'pending_approval', { order_type: 'wholesale', created_at: '2026-03-03T09:00:00Z' })];
  remote.state.dashboard = { reviews: [], pos_sales: [], invoices: [] };
  remote.state.wholesale_orders = [{ id: uid('bbbb0001'), pharmacy_id: PID, buyer_name: 'Afya Bora Pharmacy', buyer_phone: '0754600100', customer_id: 'whc-afya-bora' }];
  const home = makeHome('orders');
  const desktop = await startDesktop({ home, env: { PELLOR_DEV_API_BASE: remote.base } });
  t.after(() => desktop.stop());
  const { driver } = desktop;

  await signIn(driver, { next: 'orders-full.html' });
  await listLoaded(driver);
  assert.deepEqual(await statuses(driver), { '#AAAA0001': 'Confirmed', '#AAAA0002': 'Pending', '#BBBB0001': 'Needs your approval' });
  await waitFor(() => sql(home.dbFile, "SELECT count(*) AS n FROM api_cache WHERE cache_key LIKE '%/pharmacies/ph-uhuru/orders'")[0].n === 1,
    { what: 'the orders saved in the local database' });

  // ---- the service goes away ----
  await remote.down();
  await click(driver, '#ordList .ord-row:nth-child(1)');
  await click(driver, '#detailFoot [data-act="advance"]');
  await waitFor(async () => (await statuses(driver))['#AAAA0001'] === 'Preparing', { what: 'the started order shown as Preparing' });
  await click(driver, '#ordList .ord-row:nth-child(2)');
  await click(driver, '#detailFoot [data-act="cancel"]');
  await click(driver, '#cancelSend');
  await waitFor(async () => (await statuses(driver))['#AAAA0002'] === 'Cancelled', { what: 'the cancelled order shown as Cancelled' });

  await click(driver, '#ordList .ord-row:nth-child(3)');
  await watchToasts(driver);
  await click(driver, '#detailFoot [data-act="approve"]');
  await toast(driver, /reach the server|offline/);
  assert.equal(await driver.executeScript("return !!document.querySelector('#detailDlg.open')"), true);

  // A fresh load, still offline: the saved copy with the waiting steps laid over it.
  await openOrders(driver);
  assert.deepEqual(await statuses(driver), { '#AAAA0001': 'Preparing', '#AAAA0002': 'Cancelled', '#BBBB0001': 'Needs your approval' });
  const queued = await inPage(driver, () => PellorQueue.list().then((l) => l.map((r) => [r.method, r.path, r.entityKind, r.status])));
  assert.deepEqual(queued.ok, [['PATCH', `/orders/${uid('aaaa0001')}/status`, 'order', 'pending'], ['POST', `/orders/${uid('aaaa0002')}/cancel`, 'order', 'pending']]);

  // ---- the service returns ----
  await remote.up();
  await waitFor(async () => {
    await inPage(driver, () => PellorQueue.flush());
    return remote.state.orders[1].status === 'cancelled' && remote.state.orders[0].status === 'preparing';
  }, { what: 'the queued steps sent', interval: 500 });
  assert.equal(remote.requestsTo('PATCH', `/orders/${uid('aaaa0001')}/status`).length, 1);
  assert.deepEqual(remote.requestsTo('PATCH', `/orders/${uid('aaaa0001')}/status`)[0].body, { status: 'preparing' });
  assert.equal(remote.requestsTo('POST', `/orders/${uid('aaaa0002')}/cancel`).length, 1);
  assert.equal(remote.requestsTo('POST', `/pharmacies/${PID}/wholesale-orders/${uid('bbbb0001')}/approve`).length, 0);
  await openOrders(driver);
  assert.deepEqual(await statuses(driver), { '#AAAA0001': 'Preparing', '#AAAA0002': 'Cancelled', '#BBBB0001': 'Needs your approval' });
});
