'use strict';
// Offline counter search in the real webview: a mirror of 20,000 batches,
// the service unreachable, and the time from a keystroke in the search field
// to the results list drawn (median of 20 searches), next to the bare
// search_pos_inventory call measured the same way, which is the floor.
// Figures only, never pass/fail.
const { startDesktop, waitFor } = require('../../tests/desktop/support/rig');

const BATCHES = 20000;
const SEARCHES = 20;
const DEBOUNCE_MS = 300;
const PHARMACY = 'ph-bench';
const GENERICS = ['Paracetamol', 'Amoxicillin', 'Ibuprofen', 'Metronidazole', 'Ciprofloxacin', 'Artemether', 'Salbutamol',
  'Omeprazole', 'Metformin', 'Amlodipine', 'Losartan', 'Cetirizine', 'Loratadine', 'Diclofenac', 'Doxycycline', 'Azithromycin',
  'Fluconazole', 'Albendazole', 'Prednisolone', 'Ranitidine'];
const TERMS = ['para', 'amox', 'ibu', 'metro', 'cipro', 'arte', 'salb', 'omep', 'metf', 'amlo', 'losa', 'ceti', 'lora', 'diclo',
  'doxy', 'azit', 'fluc', 'albe', 'pred', 'brand 12'];

function batches() {
  const out = [];
  for (let i = 0; i < BATCHES; i++) {
    const med = Math.floor(i / 4); // four batches per medicine
    const g = GENERICS[med % GENERICS.length];
    out.push({ inventory_id: 'inv-' + i, medicine_id: 'med-' + med, brand_name: 'Brand ' + med + ' ' + g.slice(0, 4), generic_name: g,
      strength: (100 + (med % 9) * 50) + ' mg', dosage_form: 'tablet', quantity: i % 7 === 0 ? 0 : 5 + (i % 90),
      expiry_date: '2027-' + String(1 + (i % 12)).padStart(2, '0') + '-28', price_retail: 200 + (med % 40) * 50 });
  }
  return out;
}

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
const fmt = (xs) => `median ${median(xs).toFixed(1)} ms (min ${Math.min(...xs).toFixed(1)}, max ${Math.max(...xs).toFixed(1)})`;

(async () => {
  // A closed port: every request is refused at once, as with no network.
  const d = await startDesktop({ env: { PELLOR_DEV_API_BASE: 'http://127.0.0.1:9/api/v1' } });
  try {
    const { driver } = d;
    const saved = await d.invoke('save_pos_inventory', { pharmacyId: PHARMACY, items: batches() });
    if (saved.err) throw new Error('could not fill the mirror: ' + saved.err);
    await driver.executeScript(`localStorage.setItem('pellor_access_token', 'bench');
      localStorage.setItem('pellor_user', JSON.stringify({ id: 'u-bench', full_name: 'Bench Cashier' }));
      localStorage.setItem('pellor_pharmacy_id', '${PHARMACY}');`);
    await driver.get('pellor://localhost/pos.html');
    await waitFor(async () => (await driver.executeScript("return document.querySelectorAll('#posProducts .pos-row').length")) > 0,
      { what: 'the mirror list', timeout: 30000 });

    const page = await driver.executeAsyncScript(function (terms, done) {
      var box = document.getElementById('posProducts');
      var input = document.getElementById('posSearch');
      var out = [];
      function once(i) {
        if (i >= terms.length * 2) { done(out); return; }
        var term = terms[i % terms.length] + (i < terms.length ? '' : ' ');
        var t0;
        var mo = new MutationObserver(function () {
          var t1 = performance.now();
          mo.disconnect();
          requestAnimationFrame(function () {
            setTimeout(function () {
              var t2 = performance.now();
              if (i >= terms.length) out.push({ list: t1 - t0, paint: t2 - t1, rows: box.querySelectorAll('.pos-row').length });
              setTimeout(function () { once(i + 1); }, 50);
            }, 0);
          });
        });
        mo.observe(box, { childList: true, subtree: true });
        t0 = performance.now();
        input.value = term;
        input.dispatchEvent(new Event('input', { bubbles: true }));
      }
      once(0); // the first round warms up; the second is measured
    }, TERMS);

    const floor = await driver.executeAsyncScript(function (terms, pid, done) {
      var out = [];
      var i = 0;
      (function next() {
        if (i >= terms.length) { done(out); return; }
        var t0 = performance.now();
        window.__PELLOR_SHELL__.invoke('search_pos_inventory', { pharmacyId: pid, query: terms[i++] }).then(function () {
          out.push(performance.now() - t0);
          next();
        });
      })();
    }, TERMS, PHARMACY);

    const list = page.map((x) => x.list - DEBOUNCE_MS);
    const paint = page.map((x) => x.paint);
    console.log(`mirror: ${BATCHES} batches; ${SEARCHES} searches; rows per answer: median ${median(page.map((x) => x.rows))}`);
    console.log(`keystroke to results list, less the ${DEBOUNCE_MS} ms debounce: ${fmt(list)}`);
    console.log(`bare search_pos_inventory call (floor):          ${fmt(floor)}`);
    console.log(`ratio to the floor: ${(median(list) / median(floor)).toFixed(2)}x`);
    console.log(`list drawn to the next frame (rendering):         ${fmt(paint)}`);
  } finally {
    await d.stop();
  }
})().catch((e) => { console.error(e); process.exit(1); });
