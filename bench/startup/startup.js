'use strict';
// Start-up figures of the real program under Xvfb next to a bare WebKitGTK
// program (bare.c beside this file, the floor) that opens the same page the
// same way, in one run, the two taking turns: the time from exec to the
// first page's load event for a first start (the welcome page) and for a
// signed-in start (the dashboard), and the PSS of each program with its web
// processes once the point of sale is open. Medians of 15 rounds. Figures
// only, never pass/fail.
// Both programs are started by WebKitWebDriver, as every desktop run of the
// rig starts the real one, so the automation session costs both the same.
// Every start goes through a wrapper that notes the time on the
// microsecond clock right before it execs the program; the page's
// load-event time is on the same wall clock. As in every desktop run of
// the rig, hosts outside this machine are unreachable; the service is a
// closed port, so no start waits on it.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { startDesktop, makeHome, waitFor, BINARY } = require('../../tests/desktop/support/rig');

const ROUNDS = Number(process.env.BENCH_ROUNDS) || 15;
const ROOT = path.resolve(__dirname, '../..');
const BARE = path.join(path.dirname(BINARY), 'bench', 'bare_webkit');
const API = 'http://127.0.0.1:9/api/v1';
const SIGNED_IN = { pellor_access_token: 'bench', pellor_refresh_token: 'bench',
  pellor_user: JSON.stringify({ id: 'u-bench', full_name: 'Bench Owner' }), pellor_pharmacy_id: 'ph-bench' };

// A wrapper that notes the exec time, then execs `program` with `args`
// (and what the driver adds).
function stampingWrapper(dir, name, program, args = []) {
  const stamp = path.join(dir, name + '-exec-at');
  const wrapper = path.join(dir, name);
  const quoted = [program, ...args].map((a) => `'${String(a).replace(/'/g, `'\\''`)}'`).join(' ');
  fs.writeFileSync(wrapper, `#!/bin/bash\nprintf '%s' "$EPOCHREALTIME" > '${stamp}'\nexec ${quoted} "$@"\n`, { mode: 0o755 });
  return { wrapper, execEpochMs: () => Number(fs.readFileSync(stamp, 'utf8').replace(',', '.')) * 1000 };
}

function descendants(pid) {
  let out = [pid];
  let kids = [];
  try { kids = execFileSync('pgrep', ['-P', String(pid)]).toString().trim().split('\n').filter(Boolean).map(Number); } catch { }
  for (const k of kids) out = out.concat(descendants(k));
  return out;
}

function pssKb(pid) {
  try {
    const m = /^Pss:\s+(\d+) kB$/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
    return m ? Number(m[1]) : 0;
  } catch { return 0; }
}
const treePssKb = (pid) => descendants(pid).reduce((sum, p) => sum + pssKb(p), 0);
const settle = () => new Promise((r) => setTimeout(r, 1500)); // let the web processes settle

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };

async function loadEventAt(driver, page) {
  return waitFor(async () => {
    const t = await driver.executeScript(`var nav = performance.getEntriesByType('navigation')[0];
      return nav && nav.loadEventEnd > 0 && location.pathname === '/${page}' ? performance.timeOrigin + nav.loadEventEnd : 0;`);
    return t > 0 && t;
  }, { what: `the load event of ${page}`, timeout: 30000 });
}

// The real program: a first start on a new home, or a signed-in start on a home that holds a session.
async function realStart(stamp, { home, page, thenPos }) {
  const d = await startDesktop({ binary: stamp.wrapper, home, env: { PELLOR_DEV_API_BASE: API } });
  try {
    const ms = (await loadEventAt(d.driver, page)) - stamp.execEpochMs();
    let pss = 0;
    if (thenPos) {
      await d.driver.get('pellor://localhost/pos.html');
      await loadEventAt(d.driver, 'pos.html');
      await settle();
      pss = treePssKb(d.pid());
    }
    return { ms, pss };
  } finally {
    await d.stop();
  }
}

// The bare program, started the same way.
async function bareStart(dir, page, seed, { pss: wantPss } = {}) {
  const stamp = stampingWrapper(dir, 'bare', BARE, [path.join(ROOT, 'PELLOR_PRO'), page, JSON.stringify(seed || {})]);
  const d = await startDesktop({ binary: stamp.wrapper });
  try {
    const ms = (await loadEventAt(d.driver, page)) - stamp.execEpochMs();
    let pss = 0;
    if (wantPss) {
      await settle();
      const pid = Number(execFileSync('pgrep', ['-n', '-f', BARE]).toString().trim());
      pss = treePssKb(pid);
    }
    return { ms, pss, landed: await d.driver.executeScript('return location.pathname.slice(1)') };
  } finally {
    await d.stop();
  }
}

async function signedInHome() {
  const home = makeHome('bench-startup');
  const d = await startDesktop({ home, env: { PELLOR_DEV_API_BASE: API } });
  try {
    await d.driver.executeScript(function (seed) { Object.keys(seed).forEach(function (k) { localStorage.setItem(k, seed[k]); }); }, SIGNED_IN);
  } finally { await d.stop(); }
  return home;
}

(async () => {
  if (!fs.existsSync(BARE)) throw new Error('build the bare program first (bench/startup/run.sh does)');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'pellor-bench-startup-'));
  const stamp = stampingWrapper(dir, 'pellor-pro-dev', BINARY);
  const home = await signedInHome();
  const f = { first: [], signed: [], pss: [], bareFirst: [], bareSigned: [], barePss: [] };
  let landed = '';
  for (let i = 0; i < ROUNDS; i++) {
    f.bareFirst.push((await bareStart(dir, 'welcome.html')).ms);
    f.first.push((await realStart(stamp, { page: 'welcome.html' })).ms);
    const bs = await bareStart(dir, 'index.html', SIGNED_IN);
    landed = bs.landed;
    f.bareSigned.push(bs.ms);
    const rs = await realStart(stamp, { home, page: 'index.html', thenPos: true });
    f.signed.push(rs.ms);
    f.pss.push(rs.pss);
    f.barePss.push((await bareStart(dir, 'pos.html', SIGNED_IN, { pss: true })).pss);
  }
  fs.rmSync(dir, { recursive: true, force: true });
  fs.rmSync(home.dir, { recursive: true, force: true });
  const row = (what, real, bare, unit, scale = 1) => console.log(`${what.padEnd(44)} ${(median(real) / scale).toFixed(1).padStart(9)} ${(median(bare) / scale).toFixed(1).padStart(9)} ${unit.padEnd(4)} ${(median(real) / median(bare)).toFixed(2)}x`);
  console.log(`medians of ${ROUNDS} rounds; the bare program's signed-in start landed on /${landed}`);
  console.log(`${''.padEnd(44)} ${'program'.padStart(9)} ${'bare'.padStart(9)}`);
  row('exec to load event, first start (welcome)', f.first, f.bareFirst, 'ms');
  row('exec to load event, signed in (dashboard)', f.signed, f.bareSigned, 'ms');
  row('PSS with the point of sale open (+ web procs)', f.pss, f.barePss, 'MiB', 1024);
})().catch((e) => { console.error(e); process.exit(1); });
