'use strict';
// Start-up figures of the real program under Xvfb: time from exec to the
// start page's load event, and the PSS of the program and its web
// processes once loaded. Median of 5 runs. Figures only, never pass/fail.
const fs = require('node:fs');
const { execFileSync } = require('node:child_process');
const { startDesktop, waitFor } = require('../../tests/desktop/support/rig');

const RUNS = 5;
const CLK_TCK = Number(execFileSync('getconf', ['CLK_TCK']).toString().trim());
const bootMs = Number(/^btime (\d+)$/m.exec(fs.readFileSync('/proc/stat', 'utf8'))[1]) * 1000;

function startEpochMs(pid) {
  // Field 22 of /proc/PID/stat, after the parenthesised command name.
  const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return bootMs + (Number(fields[19]) / CLK_TCK) * 1000;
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

const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };

(async () => {
  const times = [], pss = [];
  for (let i = 0; i < RUNS; i++) {
    const d = await startDesktop();
    try {
      const pid = d.pid();
      const loadEnd = await waitFor(async () => {
        const t = await d.driver.executeScript('return performance.timing.loadEventEnd');
        return t > 0 && t;
      }, { what: 'the load event' });
      times.push(loadEnd - startEpochMs(pid));
      await new Promise((r) => setTimeout(r, 1500));  // let the web processes settle
      pss.push(descendants(pid).reduce((sum, p) => sum + pssKb(p), 0));
    } finally {
      await d.stop();
    }
  }
  console.log(`exec to load event: median ${median(times).toFixed(0)} ms  (runs: ${times.map((t) => t.toFixed(0)).join(', ')})`);
  console.log(`PSS after load (program + web processes): median ${(median(pss) / 1024).toFixed(1)} MiB`);
})().catch((e) => { console.error(e); process.exit(1); });
