'use strict';
// The outage day of the desktop suite with a longer day (DAY_SALES sales in
// all, 300 unless told): three real desktops, the owner's hosting the
// Pharmacy Server, two counters connected by discovery, selling through the
// internet going, a failing gateway, a killed host and a counter killed
// mid-sale. Prints sales made and at the service, duplicates, lost, the time
// to drain after the internet returns and each desktop's peak memory.
// Figures only, never pass/fail.
const { outageDayOf, runDay, MiB } = require('../../tests/desktop/support/outage-day');

const DAY_SALES = Number(process.env.DAY_SALES) || 300;

(async () => {
  const steps = outageDayOf(DAY_SALES);
  const r = await runDay({ steps, log: (line) => { if (process.env.DAY_LOG) console.log('  ' + line); } });
  for (const n of r.notes) console.log('  note: ' + n);
  if (r.failure) console.log('  the day stopped: ' + (r.failure.stack || r.failure));
  const row = (what, v) => console.log('  ' + what.padEnd(44) + v);
  row('sales asked for (DAY_SALES)', DAY_SALES);
  row('sales made (receipts on the desktops)', r.salesMade === undefined ? '-' : `${r.salesMade} (${JSON.stringify(r.receipts)})`);
  row('sales at the service', r.atService === undefined ? '-' : r.atService);
  row('duplicates at the service', r.duplicates === undefined ? '-' : r.duplicates);
  row('lost (made, not at the service)', r.lost === undefined ? '-' : r.lost);
  row('unknown to the desktops (at the service)', r.unknownAtService === undefined ? '-' : r.unknownAtService.length);
  row('writes left pending or failed', r.unsettled === undefined ? '-' : Object.values(r.unsettled).reduce((a, l) => a + l.length, 0));
  row('mirrors differing from the service', r.mirrorsDiffer === undefined ? '-' : Object.keys(r.mirrorsDiffer).join(', ') || 'none');
  row('receipts still without the sale id', r.receiptsWithoutSaleId === undefined ? '-' : JSON.stringify(r.receiptsWithoutSaleId));
  row('saved receipts reading "Pending sync"', r.pendingRefs === undefined ? '-' : JSON.stringify(r.pendingRefs));
  row('time to drain after the internet returned', r.drainMs == null ? '-' : (r.drainMs / 1000).toFixed(1) + ' s');
  for (const [name, bytes] of Object.entries(r.peak)) row(`peak memory, ${name === 'host' ? 'host' : 'counter ' + name} (all its processes)`, MiB(bytes));
  row('whole day', r.seconds.toFixed(0) + ' s');
  process.exit(0);
})();
