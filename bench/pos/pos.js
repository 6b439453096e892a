'use strict';
// Offline counter search in the real webview: a mirror of 20,000 batches and
// the time from a keystroke's search starting (when the debounce lets it go)
// to the results list in the page, to its style and layout, and to the frame
// after it (drawn), each keystroke followed by its floors under the same
// load: the bare search_pos_inventory call for the same term, a
// one-character change to the frame, and the whole product area repainted
// (its background shaded by one step) to the frame. Run twice in one go:
// with the service refusing every connection (no network) and with it
// accepting and never answering (a stalled link). Also prints which native
// commands one keystroke sends, and how long each takes.
// Medians of 63 searches. Figures only, never pass/fail.
const net = require('node:net');
const { startDesktop, waitFor } = require('../../tests/desktop/support/rig');

const BATCHES = 20000;
const DEBOUNCE_MS = 300;
const ROUNDS = 4; // one warm-up round, then three measured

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
// in the page) and the frame after it (drawn). After each keystroke, under
// the same load, come its three floors: the bare search_pos_inventory call
// for the same term; a one-character change of a small note to the frame after
// it (what any change waits for the next frame and its paint); and the
// product area's background shaded by one step to the frame after it (what
// painting the area a new list fills costs, whatever the list).
// The first round warms up; the others are measured.
function keystrokes(terms, rounds, debounce, pid, done) {
  var box = document.getElementById('posProducts');
  var area = document.querySelector('.pos-product-area') || box;
  var input = document.getElementById('posSearch');
  var note = document.createElement('div');
  note.style.cssText = 'position:fixed;left:4px;bottom:4px;font:12px sans-serif;z-index:1';
  note.textContent = '0';
  document.body.appendChild(note);
  // The native handler lives in the bridge's own script world, out of the
  // page's reach; each call and its answer cross the document as events,
  // which the page can watch without touching the bridge.
  var calls = null;
  var open = new Map();
  function onCall(e) {
    var m;
    try { m = JSON.parse(e.detail); } catch (x) { return; }
    if (!calls || !m || typeof m.id !== 'number') return;
    var rec = { cmd: m.cmd, at: performance.now(), ms: -1 };
    calls.push(rec);
    open.set(m.id, rec);
  }
  function onAnswer(e) {
    var a;
    try { a = JSON.parse(e.detail); } catch (x) { return; }
    var rec = a && open.get(a.id);
    if (!rec) return;
    open.delete(a.id);
    rec.ms = performance.now() - rec.at;
  }
  document.addEventListener('pellor-shell-call', onCall);
  document.addEventListener('pellor-shell-answer', onAnswer);
  function afterFrame(fn) { requestAnimationFrame(function () { setTimeout(fn, 0); }); }
  // A change made once the page has settled, timed to the frame after it.
  function timedToFrame(change, k) {
    setTimeout(function () {
      var s = performance.now();
      change();
      afterFrame(function () { k(performance.now() - s); });
    }, 50);
  }
  var out = [];
  function once(i) {
    if (i >= terms.length * rounds) {
      document.removeEventListener('pellor-shell-call', onCall);
      document.removeEventListener('pellor-shell-answer', onAnswer);
      note.remove(); done(out); return;
    }
    var base = terms[i % terms.length];
    // A trailing space per round makes each round's text new to the field.
    var term = base + ' '.repeat(Math.floor(i / terms.length));
    var measured = i >= terms.length;
    var t0 = 0;
    calls = [];
    var mo = new MutationObserver(function () {
      var t1 = performance.now();
      mo.disconnect();
      // The style and layout the new list costs, asked for at once: the
      // frame would have to do it anyway, so the drawn time is the same and
      // what is left of it is the paint.
      void box.offsetHeight;
      var laid = performance.now() - t1;
      afterFrame(function () {
        var t2 = performance.now();
        var mine = calls.map(function (c) { return { cmd: c.cmd, start: c.at - t0, ms: c.ms, toList: t1 - (c.at + c.ms) }; });
        calls = null;
        var rows = box.querySelectorAll('.pos-row').length;
        // Each floor once the drawing has settled: the shell's main loop
        // puts the frame on screen after the page has painted it, and a
        // call sent meanwhile would wait behind that.
        setTimeout(function () {
          var f0 = performance.now();
          window.__PELLOR_SHELL__.invoke('search_pos_inventory', { pharmacyId: pid, query: base }).then(function () {
            var bare = performance.now() - f0;
            timedToFrame(function () { note.textContent = String(i % 10); }, function (frame) {
              timedToFrame(function () { area.style.backgroundColor = i % 2 ? 'rgb(254,254,254)' : 'rgb(253,253,253)'; }, function (repaint) {
                if (measured) out.push({ list: t1 - t0, laid: laid, drawn: t2 - t0, bare: bare, frame: frame, area: repaint, rows: rows, calls: mine });
                setTimeout(function () { once(i + 1); }, 50);
              });
            });
          });
        }, 50);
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
  once(0);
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
    await driver.manage().setTimeouts({ script: 600000 });
    const page = await driver.executeAsyncScript(keystrokes, TERMS, ROUNDS, DEBOUNCE_MS, PHARMACY);
    const pick = (k) => page.map((x) => x[k]);
    const floor = median(pick('bare'));
    console.log(`-- service ${label}: ${BATCHES} batches; ${page.length} searches; rows per answer: median ${median(pick('rows'))}`);
    console.log(`keystroke's search to the list in the page:   ${fmt(pick('list'))}  ${(median(pick('list')) / floor).toFixed(2)}x the bare call`);
    console.log(`keystroke's search to the list drawn (frame): ${fmt(pick('drawn'))}  ${(median(pick('drawn')) / floor).toFixed(2)}x the bare call`);
    console.log(`  of which the new list's style and layout:   ${fmt(pick('laid'))}`);
    console.log(`bare search_pos_inventory call (floor):       ${fmt(pick('bare'))}`);
    console.log(`one-character change to the frame (floor):    ${fmt(pick('frame'))}`);
    console.log(`product area repainted, to the frame (floor): ${fmt(pick('area'))}`);
    const kinds = {};
    page.forEach((x) => x.calls.forEach((c) => { (kinds[c.cmd] = kinds[c.cmd] || []).push(c); }));
    Object.keys(kinds).forEach((cmd) => {
      const cs = kinds[cmd];
      // A call still unanswered when the list showed has no time of its own yet.
      const answered = cs.filter((c) => c.ms >= 0);
      const open = cs.length - answered.length;
      const timing = answered.length
        ? `takes median ${median(answered.map((c) => c.ms)).toFixed(1)} ms, ` +
          `answer to the list in the page: median ${median(answered.map((c) => c.toList)).toFixed(1)} ms`
        : 'none answered before the list showed';
      console.log(`  native ${cmd}: ${(cs.length / page.length).toFixed(1)} per keystroke, ` +
        `starts at median ${median(cs.map((c) => c.start)).toFixed(1)} ms, ${timing}` +
        (open && answered.length ? ` (${open} not answered before the list showed)` : ''));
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
