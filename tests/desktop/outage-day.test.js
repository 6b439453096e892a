'use strict';
// An outage day on three real desktops: the owner's computer hosts the
// Pharmacy Server, two counters connect to it by discovery. Each sells in
// the morning and the owner receives a delivery and adds stock; the internet
// goes, comes back behind a failing gateway and goes again; a second cashier
// takes over a counter offline; the host is killed in the middle of its
// round and a counter in the middle of a sale. When the internet returns
// every queue drains, every sale is at the service once and in its author's
// name, and the three mirrors agree with the service's stock.
const test = require('node:test');
const assert = require('node:assert/strict');
const { outageDay, runDay } = require('./support/outage-day');

test('an outage day on three desktops: nothing lost, nothing booked twice', { timeout: 600000 }, async (t) => {
  const r = await runDay({ steps: outageDay(2), log: (line) => t.diagnostic(line) });
  for (const n of r.notes) t.diagnostic(n);
  if (r.failure) throw r.failure;
  t.diagnostic(JSON.stringify({ made: r.salesMade, atService: r.atService, drainMs: r.drainMs, receiptsWithoutSaleId: r.receiptsWithoutSaleId }));

  assert.deepEqual(r.unsettled, { host: [], A: [], B: [], server: [] }, 'no write left pending or failed');
  assert.equal(r.duplicates, 0, 'no sale booked twice');
  assert.equal(r.lost, 0, 'every receipt\'s sale is at the service');
  assert.deepEqual(r.unknownAtService, [], 'no sale at the service unknown to the desktops: ' + JSON.stringify(r.unknownDetail));
  assert.equal(r.atService, r.salesMade);
  // The sale cut off by the kill is made or not, never in between.
  assert.ok(r.salesMade === r.confirmed || r.salesMade === r.confirmed + 1, JSON.stringify(r.receipts));
  const byUser = { ...r.madeByUser };
  if (r.salesMade > r.confirmed) for (const u of r.uncertain) byUser[u] = (byUser[u] || 0) + 1;
  assert.deepEqual(r.serviceByUser, byUser, 'each sale in its author\'s name');
  assert.deepEqual(r.mirrorsDiffer, {}, 'the mirrors agree with the service');
  assert.deepEqual(r.receiptsWithoutSaleId, { host: 0, A: 0, B: 0 }, 'every receipt carries its real sale id');
  assert.deepEqual(r.pendingRefs, { host: 0, A: 0, B: 0 }, 'no saved receipt reads "Pending sync"');
});
