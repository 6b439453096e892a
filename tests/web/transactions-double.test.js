'use strict';
// The double's cash reconciliation over real HTTP: the summary of a window
// of local calendar days, for the pharmacy or one customer; saved reports
// with the difference the service works out; the e-mail send's checks.
process.env.TZ = 'Africa/Dar_es_Salaam';
const test = require('node:test');
const assert = require('node:assert/strict');
const { startRemote } = require('../remote/server');
const { transactionsFixture, PID } = require('./transactions-page');

const R = `/pharmacies/${PID}/reports`;

test('cash summaries, saved reports and their e-mail', async (t) => {
  const remote = await startRemote({ port: 0, fixture: transactionsFixture() });
  t.after(() => remote.close());
  const as = (user) => remote.issueTokens(user).access_token;
  async function call(method, p, { body, user = 'u-owner-1' } = {}) {
    const res = await fetch(remote.base + p, {
      method, headers: { Authorization: 'Bearer ' + as(user), ...(body !== undefined ? { 'Content-Type': 'application/json' } : {}) },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await res.text();
    return { status: res.status, body: text ? JSON.parse(text) : null };
  }
  const figures = (b) => [b.total_transactions, b.orders_transactions, b.credit_paid, b.credit_issued, b.outstanding_credit, b.total_expenses,
    b.computed_cash_in_hand];
  const cases = [
    ['?date_from=2026-03-01&date_to=2026-03-10', [107500, 92000, 40000, 203000, 80000, 0, 147500]],
    // The late sale of the 9th in UTC is the 10th here.
    ['?date_from=2026-03-10&date_to=2026-03-10', [2000, 0, 0, 0, 80000, 0, 2000]],
    ['?date_from=2026-03-09&date_to=2026-03-09', [0, 0, 0, 0, 80000, 0, 0]],
    ['?date_from=2026-03-01&date_to=2026-03-10&customer_id=c-w', [0, 0, 40000, 180000, 60000, 0, 40000]],
  ];
  for (const [q, want] of cases) {
    const got = await call('GET', R + '/cash-summary' + q);
    assert.equal(got.status, 200, q);
    assert.deepEqual(figures(got.body), want, q);
  }
  assert.equal((await call('GET', R + '/cash-summary?date_from=2026-03-01&date_to=2026-03-10&customer_id=c-w')).body.customer_name, 'Kariakoo Chemists');
  assert.equal((await call('GET', R + '/cash-summary?date_from=2026-03-05&date_to=2026-03-01')).status, 422);
  assert.equal((await call('GET', R + '/cash-summary?date_from=2026-03-01&date_to=2026-03-05', { user: 'u-pharmacist-1' })).status, 403);

  const saved = await call('POST', R + '/cash-reports', { user: 'u-cashier-1', body: { period_type: 'custom', date_from: '2026-03-01', date_to: '2026-03-10',
    customer_id: null, counted_cash_in_hand: 146000.5, difference_reason: 'Refund', cashier_notes: null } });
  assert.equal(saved.status, 200);
  assert.deepEqual([saved.body.difference, saved.body.computed_cash_in_hand, saved.body.created_by_name, saved.body.period_type],
    [-1499.5, 147500, 'Baraka Said', 'custom']);
  assert.equal((await call('POST', R + '/cash-reports', { body: { period_type: 'fortnight', date_from: '2026-03-01', date_to: '2026-03-10', counted_cash_in_hand: 1 } })).status, 422);
  assert.equal((await call('POST', R + '/cash-reports', { body: { period_type: 'day', date_from: '2026-03-01', date_to: '2026-03-01', counted_cash_in_hand: '1' } })).status, 422);
  const list = await call('GET', R + '/cash-reports');
  assert.deepEqual(list.body.map((r) => r.id), [saved.body.id]);

  const send = (emails, id = saved.body.id) => call('POST', `${R}/cash-reports/${id}/send`, { body: { emails } });
  assert.equal((await send(['owner@pharmacy.co.tz', 'accounts@pharmacy.co.tz'])).status, 204);
  assert.deepEqual(remote.state.cash_report_mail.map((m) => m.emails), [['owner@pharmacy.co.tz', 'accounts@pharmacy.co.tz']]);
  assert.equal((await send([])).status, 422);
  assert.match((await send(['owner@pharmacy.co.tz', 'nobody'])).body.detail, /Not an email address: nobody/);
  assert.equal((await send(['a@b.tz'], 'missing')).status, 404);
});
