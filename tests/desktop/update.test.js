'use strict';
// The self-update end to end: the real program, started from a scratch copy,
// finds a newer signed build of itself on a loopback HTTPS release host,
// replaces its own file and comes back up from it.
const test = require('node:test');
const assert = require('node:assert/strict');
const crypto = require('node:crypto');
const fs = require('node:fs');
const https = require('node:https');
const os = require('node:os');
const path = require('node:path');
const { spawn, execFileSync } = require('node:child_process');
const { BINARY, waitFor, makeHome } = require('./support/rig');

function run(cmd, args) {
  execFileSync(cmd, args, { stdio: ['ignore', 'ignore', 'pipe'] });
}

// A CA made for this run and a certificate for 127.0.0.1 signed by it.
function makeCertificates(dir) {
  const p = (f) => path.join(dir, f);
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  run('openssl', ['req', '-x509', ...ec, '-days', '2', '-subj', '/CN=pellor-test-ca', '-keyout', p('ca.key'), '-out', p('ca.pem')]);
  run('openssl', ['req', ...ec, '-subj', '/CN=127.0.0.1', '-keyout', p('server.key'), '-out', p('server.csr')]);
  fs.writeFileSync(p('ext.cnf'), 'subjectAltName=IP:127.0.0.1\n');
  run('openssl', ['x509', '-req', '-in', p('server.csr'), '-CA', p('ca.pem'), '-CAkey', p('ca.key'), '-CAcreateserial',
    '-days', '2', '-extfile', p('ext.cnf'), '-out', p('server.pem')]);
  return { ca: p('ca.pem'), cert: fs.readFileSync(p('server.pem')), key: fs.readFileSync(p('server.key')) };
}

const sha256 = (buf) => crypto.createHash('sha256').update(buf).digest('hex');

test('the program replaces its executable with a newer signed build and starts again from it', async (t) => {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), 'pellor-update-'));
  t.after(() => fs.rmSync(work, { recursive: true, force: true }));

  // The installed program: a scratch copy, so the build's own file is never replaced.
  const appDir = path.join(work, 'opt');
  fs.mkdirSync(appDir);
  const exe = path.join(appDir, 'pellor-pro-dev');
  fs.copyFileSync(BINARY, exe);
  fs.chmodSync(exe, 0o755);
  const oldHash = sha256(fs.readFileSync(exe));

  // The newer build: the same program with a release stamp after its ELF
  // image, so it runs as before and differs byte for byte.
  const pkg = path.join(work, 'pellor-pro-dev-1.0.12');
  fs.writeFileSync(pkg, Buffer.concat([fs.readFileSync(BINARY), Buffer.from('\npellor test build 1.0.12\n')]));
  const newHash = sha256(fs.readFileSync(pkg));

  const keyPub = path.join(work, 'release.pub');
  run('minisign', ['-G', '-W', '-p', keyPub, '-s', path.join(work, 'release.key')]);
  run('minisign', ['-S', '-s', path.join(work, 'release.key'), '-m', pkg, '-t', 'pellor-pro 1.0.12']);
  const signature = fs.readFileSync(`${pkg}.minisig`).toString('base64');

  const certs = makeCertificates(work);
  const requests = [];
  let served = false;
  const server = https.createServer({ cert: certs.cert, key: certs.key }, (req, res) => {
    requests.push({ path: req.url, accept: req.headers.accept, agent: req.headers['user-agent'] });
    if (req.url === '/downloads/latest.json') {
      // Once the package has gone out, the release on offer is the one running.
      const version = served ? '1.0.11' : '1.0.12';
      const url = `https://127.0.0.1:${server.address().port}/pkg/pellor-pro-dev`;
      res.setHeader('Content-Type', 'application/json');
      res.end(JSON.stringify({ version, notes: 'test release', pub_date: '2026-12-01T10:00:00Z',
        platforms: { 'linux-x86_64': { url, signature } } }));
    } else if (req.url === '/pkg/pellor-pro-dev') {
      served = true;
      res.setHeader('Content-Type', 'application/octet-stream');
      res.end(fs.readFileSync(pkg));
    } else {
      res.statusCode = 404;
      res.end();
    }
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  t.after(() => new Promise((r) => server.close(r)));

  const home = makeHome('update');
  const proc = spawn(exe, [], {
    env: {
      ...process.env,
      XDG_DATA_HOME: home.dataHome,
      XDG_CONFIG_HOME: home.configHome,
      WEBKIT_DISABLE_COMPOSITING_MODE: '1',
      PELLOR_DEV_UPDATER_ENDPOINT: `https://127.0.0.1:${server.address().port}/downloads/latest.json`,
      PELLOR_DEV_UPDATER_PUBKEY: fs.readFileSync(keyPub).toString('base64'),
      PELLOR_DEV_UPDATER_CA: certs.ca,
    },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  proc.stderr.on('data', (d) => { stderr += d; });
  t.after(() => {
    try { process.kill(proc.pid, 'SIGKILL'); } catch { /* gone */ }
    fs.rmSync(home.dir, { recursive: true, force: true });
  });

  const manifestReads = () => requests.filter((r) => r.path === '/downloads/latest.json');
  // The restart is an exec of the program's own path: the same process id,
  // now running the new file, which checks for updates again at its start.
  await waitFor(() => served && manifestReads().length >= 2, { what: `the restarted program (${stderr})` });

  assert.notEqual(oldHash, newHash);
  assert.equal(sha256(fs.readFileSync(exe)), newHash, 'the program file is the new build');
  assert.equal(fs.statSync(exe).mode & 0o777, 0o755);
  assert.deepEqual(fs.readdirSync(appDir), ['pellor-pro-dev'], 'nothing is left beside the program');
  assert.equal(proc.exitCode, null, 'the process lives on');
  assert.equal(fs.readlinkSync(`/proc/${proc.pid}/exe`), exe, 'the process runs the replaced file, not the deleted one');

  const download = requests.find((r) => r.path === '/pkg/pellor-pro-dev');
  assert.equal(download.accept, 'application/octet-stream');
  assert.equal(requests.filter((r) => r.path === '/pkg/pellor-pro-dev').length, 1);
  assert.ok(manifestReads().every((r) => r.agent === 'pellor-pro/1.0.11'));
});
