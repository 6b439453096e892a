'use strict';
// Offline counter search in the real webview: a mirror of 20,000 batches and
// the time from a keystroke's search starting (when the debounce lets it go)
// to the results list drawn, next to the bare search_pos_inventory call
// measured the same way, which is the floor. Run twice in one go: with the
// service refusing every connection (no network) and with it accepting and
// never answering (a stalled link). Also prints which native commands one
// keystroke sends, and how long each takes. Medians of 21 searches.
// Figures only, never pass/fail.
const net = require('node:net');
const { startDesktop, waitFor } = require('../../tests/desktop/support/rig');

const BATCHES = 20000;
const DEBOUNCE_MS = 300;
const PHARMACY = 'ph-bench';
const GENERICS = ['Paracetamol', 'Amoxicillin', 'Ibuprofen', 'Metronidazole', 'Ciprofloxacin', 'Artemether', 'Salbutamol',
  'Omeprazole', 'Metformin', 'Amlodipine', 'Losartan', 'Cetirizine', 'Loratadine', 'Diclofenac', 'Doxycycline', 'Azithromycin',
  'Fluconazole', 'Albendazole', 'Prednisolone', 'Ranitidine'];
const TERMS = ['para', 'amox', 'ibu', 'metro', 'cipro', 'arte', 'salb', 'omep', 'metf', 'amlo', 'losa', 'ceti', 'lora', 'diclo',
  'doxy', 'azit', 'fluc', 'albe', 'pred', 'brand 12', 'zzz nothing'];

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
const fmt = (xs) => `median ${median(xs).toFixed(1).padStart(6)} ms (min ${Math.min(...xs).toFixed(1)}, max ${Math.max(...xs).toFixed(1)})`;

// A service that takes every connection and never says a word.
function startHangingService() {
  const held = new Set();
  const srv = net.createServer((s) => { held.add(s); s.on('error', () => {}); s.on('close', () => held.delete(s)); });
  return new Promise((resolve) => srv.listen(0, '127.0.0.1', () => resolve({
    base: `http://127.0.0.1:${srv.address().port}/api/v1`,
    close: () => { for (const s of held) s.destroy(); srv.close(); },
  })));
}

// Runs in the page. Each keystroke is timed from the moment the page's own
// debounce timer fires (the setTimeout it arms is wrapped while the input
// event is dispatched), so that a late timer on a loaded machine does not
// pass for the search's time; and up to the results box changing (the list
// in the page) and the frame after it (drawn).
function keystrokes(terms, debounce, done) {
  var box = document.getElementById('posProducts');
  var input = document.getElementById('posSearch');
  // The shell's own object is frozen; the message handler under it is not.
  var handler = window.webkit.messageHandlers.pellor;
  var realPost = handler.postMessage;
  var calls = null;
  handler.postMessage = function (m) {
    var t = performance.now();
    var p = realPost.call(handler, m);
    if (calls) {
      var rec = { cmd: m && m.cmd, at: t, ms: -1 };
      calls.push(rec);
      Promise.resolve(p).then(function () { rec.ms = performance.now() - t; }, function () { rec.ms = performance.now() - t; });
    }
    return p;
  };
  var out = [];
  function once(i) {
    if (i >= terms.length * 2) { handler.postMessage = realPost; done(out); return; }
    var term = terms[i % terms.length] + (i < terms.length ? '' : ' ');
    var t0 = 0;
    calls = [];
    var mo = new MutationObserver(function () {
      var t1 = performance.now();
      mo.disconnect();
      requestAnimationFrame(function () {
        setTimeout(function () {
          var t2 = performance.now();
          var mine = calls.map(function (c) { return { cmd: c.cmd, start: c.at - t0, ms: c.ms, toList: t1 - (c.at + c.ms) }; });
          calls = null;
          if (i >= terms.length) out.push({ list: t1 - t0, drawn: t2 - t0, rows: box.querySelectorAll('.pos-row').length, calls: mine });
          setTimeout(function () { once(i + 1); }, 50);
        }, 0);
      });
    });
    mo.observe(box, { childList: true, subtree: true });
    var realSetTimeout = window.setTimeout;
    window.setTimeout = function (fn, ms) {
      if (ms === debounce && typeof fn === 'function') {
        var rest = Array.prototype.slice.call(arguments, 2);
        return realSetTimeout.call(window, function () { t0 = performance.now(); calls = []; fn.apply(this, rest); }, ms);
      }
      return realSetTimeout.apply(window, arguments);
    };
    try {
      input.value = term;
      input.dispatchEvent(new Event('input', { bubbles: true }));
    } finally { window.setTimeout = realSetTimeout; }
  }
  once(0); // the first round warms up; the second is measured
}

function bareCalls(terms, pid, done) {
  var out = [];
  var i = 0;
  var all = terms.concat(terms);
  (function next() {
    if (i >= all.length) { done(out.slice(terms.length)); return; }
    var t0 = performance.now();
    window.__PELLOR_SHELL__.invoke('search_pos_inventory', { pharmacyId: pid, query: all[i++] }).then(function () {
      out.push(performance.now() - t0);
      next();
    });
  })();
}

async function measure(label, apiBase) {
  const d = await startDesktop({ env: { PELLOR_DEV_API_BASE: apiBase } });
  try {
    const { driver } = d;
    const saved = await d.invoke('save_pos_inventory', { pharmacyId: PHARMACY, items: batches() });
    if (saved.err) throw new Error('could not fill the mirror: ' + saved.err);
    await driver.executeScript(`localStorage.setItem('pellor_access_token', 'bench');
      localStorage.setItem('pellor_user', JSON.stringify({ id: 'u-bench', full_name: 'Bench Cashier' }));
      localStorage.setItem('pellor_pharmacy_id', '${PHARMACY}');`);
    await driver.get('pellor://localhost/pos.html');
    // A hanging service lets the first read wait out its whole bound.
    await waitFor(async () => (await driver.executeScript("return document.querySelectorAll('#posProducts .pos-row').length")) > 0,
      { what: 'the mirror list', timeout: 60000 });
    await driver.manage().setTimeouts({ script: 120000 });
    const page = await driver.executeAsyncScript(keystrokes, TERMS, DEBOUNCE_MS);
    const floor = await driver.executeAsyncScript(bareCalls, TERMS, PHARMACY);
    const list = page.map((x) => x.list);
    const drawn = page.map((x) => x.drawn);
    console.log(`-- service ${label}: ${BATCHES} batches; ${page.length} searches; rows per answer: median ${median(page.map((x) => x.rows))}`);
    console.log(`keystroke's search to the list in the page:   ${fmt(list)}  ${(median(list) / median(floor)).toFixed(2)}x the floor`);
    console.log(`keystroke's search to the list drawn (frame): ${fmt(drawn)}  ${(median(drawn) / median(floor)).toFixed(2)}x the floor`);
    console.log(`bare search_pos_inventory call (floor):       ${fmt(floor)}`);
    const kinds = {};
    page.forEach((x) => x.calls.forEach((c) => { (kinds[c.cmd] = kinds[c.cmd] || []).push(c); }));
    Object.keys(kinds).forEach((cmd) => {
      const cs = kinds[cmd];
      console.log(`  native ${cmd}: ${(cs.length / page.length).toFixed(1)} per keystroke, ` +
        `starts at median ${median(cs.map((c) => c.start)).toFixed(1)} ms, takes median ${median(cs.map((c) => c.ms)).toFixed(1)} ms, ` +
        `answer to the list in the page: median ${median(cs.map((c) => c.toList)).toFixed(1)} ms`);
    });
  } finally {
    await d.stop();
  }
}

(async () => {
  // A closed port: every request is refused at once, as with no network.
  await measure('refusing', 'http://127.0.0.1:9/api/v1');
  const hanging = await startHangingService();
  try { await measure('hanging', hanging.base); } finally { hanging.close(); }
})().catch((e) => { console.error(e); process.exit(1); });
