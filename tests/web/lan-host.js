'use strict';
/*
 * A real Pharmacy Server for desktop-mode page tests: one pellor-invoke
 * session (the program's own command bridge and LAN code) against a data
 * folder of its own, and a way to hand a page's LAN commands to it.
 *
 *   const host = await startInvokeSession();      // PELLOR_BUILD_DIR, else build/
 *   await host.call('lan_host_start', { port, key, name, pharmacyId })  -> {ok, value} | {ok: false, error}
 *   await wireLan(context, host, { refuse })      // before the page loads: the page's lan_call,
 *        lan_host_start, lan_host_stop and lan_host_status run in the session; refuse(args)
 *        may answer an error text to script a host that does not take one call
 *   await freePort()
 *   await portLetGo(port)                         // until nothing listens on 127.0.0.1:port
 *   host.close()
 */
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const readline = require('node:readline');
const { WAIT_BOUND_MS } = require('./support/waits');

const ROOT = path.resolve(__dirname, '..', '..');

function invokeBinary() {
  const dir = process.env.PELLOR_BUILD_DIR ? path.resolve(process.env.PELLOR_BUILD_DIR) : path.join(ROOT, 'build');
  const bin = path.join(dir, 'pellor-invoke');
  if (!fs.existsSync(bin)) throw new Error(`pellor-invoke not found at ${bin}: build it first (make build)`);
  return bin;
}

async function startInvokeSession() {
  const dataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'pellor-lan-host-'));
  const child = spawn(invokeBinary(), ['--data-dir', path.join(dataDir, 'app')], { stdio: ['pipe', 'pipe', 'pipe'] });
  const waiting = [];
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  readline.createInterface({ input: child.stdout }).on('line', (line) => {
    const next = waiting.shift();
    if (!next) return;
    if (line.startsWith('ok ')) next({ ok: true, value: JSON.parse(line.slice(3)) });
    else next({ ok: false, error: line.replace(/^err /, '').replace(/\\n/g, '\n') });
  });
  let exited = false;
  child.on('exit', () => {
    exited = true;
    while (waiting.length) waiting.shift()({ ok: false, error: 'pellor-invoke ended: ' + stderr });
  });
  const session = {
    dataDir,
    call(name, args) {
      if (exited) return Promise.resolve({ ok: false, error: 'pellor-invoke ended: ' + stderr });
      return new Promise((resolve) => {
        waiting.push(resolve);
        child.stdin.write(`${name} ${JSON.stringify(args || {})}\n`);
      });
    },
    // The body of a LAN call to the host on 127.0.0.1:port, parsed.
    async lan(port, key, method, p, body) {
      const r = await session.call('lan_call', { base: `http://127.0.0.1:${port}`, key, method, path: p,
        body: body === undefined ? null : JSON.stringify(body) });
      if (!r.ok) throw new Error(r.error);
      return r.value === '' ? null : JSON.parse(r.value);
    },
    close() {
      if (!exited) child.stdin.end();
      return new Promise((resolve) => {
        const done = () => { fs.rmSync(dataDir, { recursive: true, force: true }); resolve(); };
        if (exited) return done();
        const t = setTimeout(() => child.kill('SIGKILL'), 3000);
        child.on('exit', () => { clearTimeout(t); done(); });
      });
    },
  };
  return session;
}

const WIRED = ['lan_call', 'lan_host_start', 'lan_host_stop', 'lan_host_status'];

async function wireLan(context, session, { refuse } = {}) {
  await context.exposeBinding('__lanInvoke', async (_source, cmd, args) => {
    if (cmd === 'lan_call' && refuse) {
      const text = refuse(args);
      if (text) return { ok: false, error: text };
    }
    return session.call(cmd, args);
  });
  await context.addInitScript((names) => {
    if (!window.__fakeShell) return;
    names.forEach((cmd) => window.__fakeShell.override(cmd, (a) => window.__lanInvoke(cmd, a).then((r) => {
      if (r.ok) return r.value;
      throw String(r.error);
    })));
  }, WIRED);
}

function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.on('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

// A stopped host closes its listening port from its own thread, which a busy machine may run
// well after the stop has answered: a start on the same port waits for the port to be let go.
async function portLetGo(port) {
  const end = Date.now() + WAIT_BOUND_MS;
  for (;;) {
    const listening = await new Promise((resolve) => {
      const s = net.connect(port, '127.0.0.1');
      s.once('connect', () => { s.destroy(); resolve(true); });
      s.once('error', () => resolve(false));
    });
    if (!listening) return;
    if (Date.now() > end) throw new Error(`port ${port} is still listened on`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

module.exports = { startInvokeSession, wireLan, freePort, portLetGo };
