'use strict';
/*
 * The remote-service double: a small Node HTTP server answering /api/v1 the
 * way the pharmacy platform does, with in-memory state seeded from a fixture.
 * Browser tests, desktop tests and the demo run (`make run`) all use it.
 *
 * Command line:
 *   node tests/remote/server.js [--port 8003] [--host 127.0.0.1] [--demo]
 *        [--fixture file.json] [--control-port N]
 *   --demo seeds the demo data (fixtures/demo.json, also the default) and
 *   prints the demo sign-in. --control-port serves the control API on a port
 *   of its own, so it stays reachable while the service is "down".
 *
 * From a test (in-process):
 *   const { startRemote } = require('../remote/server');
 *   const remote = await startRemote({ port: 0, fixture });   // fixture: object or path; default demo data
 *   remote.base          -> 'http://127.0.0.1:<port>/api/v1'
 *   remote.state         -> the live in-memory state (users, pharmacies, memberships, ...)
 *   remote.requests      -> every request seen: {method, path, query, headers, body, at}
 *   remote.requestsTo(method, path) -> the entries for one route (path without query)
 *   remote.issueTokens(userId) -> {access_token, refresh_token, user} without a login
 *   switches: remote.down() / remote.up()      refuse connections / accept again (same port)
 *             remote.hang(match) / remote.unhang()   never answer matching requests
 *             remote.fail(match, status = 503, detail) / remote.unfail(match)
 *             remote.expireTokens()            every access token issued so far answers 401
 *             remote.reset()                   state back to the fixture, switches off, log emptied; a double
 *                                              that is down comes up (the promise it answers)
 *   remote.pushChat(threadId, message)  sends one chat message as a frame to every socket open on that thread
 *   remote.close()
 *   `match` is a path under /api/v1 ('/pharmacies/mine'), a prefix ending in '*' ('/pharmacies/*'),
 *   a RegExp, or omitted for everything. A method may lead it: 'POST /auth/refresh'.
 *
 * Control over HTTP (same port, or --control-port): POST /__control/<switch> with a JSON body
 *   {match, status, detail} as fits: down, up, hang, unhang, fail, unfail, expire-tokens, reset;
 *   GET /__control/requests answers the request log. A routes file may add switches of its own.
 *
 * Chat socket: an upgrade at /api/v1/chat/ws?thread_id=…&token=… is taken when the token is one the
 * double issued and has not expired (else 401); every chat message a route stores goes to the sockets
 * of its thread through remote.pushChat. Frames go one way only, from the double.
 *
 * Endpoints live in tests/remote/routes/*.js; every file there is loaded. A file exports
 *   module.exports = function (api) { api.get('/pharmacies/:pid/things', (ctx) => [...]); };
 * api.get/post/patch/put/delete(pattern, handler, {public: true} to skip the bearer check).
 * api.seed(fn(state)) runs on the fixture's state at start and after every reset (demo rows);
 * api.control(name, fn(remote, body)) adds the control switch POST /__control/<name>.
 * handler(ctx) with ctx = {method, path, params, query, queryAll(name), body, headers, user, actorId, state, remote,
 *   isOwnerOf(pharmacyId), membership(pharmacyId, userId)}; it returns a value (200 JSON),
 *   undefined (204), or api.reply(status, body, headers) (a Buffer body with a Content-Type header
 *   answers a file); it throws api.fail(status, detail) for an error,
 *   where detail is a text or a list of {msg}. Writes (any method but GET) with an
 *   Idempotency-Key are applied once: a repeat answers the first answer again.
 */
const http = require('node:http');
const fs = require('node:fs');
const path = require('node:path');
const crypto = require('node:crypto');
const { WebSocketServer } = require('ws');

const API_PREFIX = '/api/v1';
const DEMO_FIXTURE = path.join(__dirname, 'fixtures', 'demo.json');
const ROUTES_DIR = path.join(__dirname, 'routes');

// Page origins allowed to call: the desktop's scheme, and a page served over
// plain http from this machine (the browser tests' static server).
function allowedOrigin(origin) {
  if (!origin) return false;
  if (origin === 'pellor://localhost') return true;
  return /^http:\/\/(127\.0\.0\.1|localhost)(:\d+)?$/.test(origin);
}

class HttpFailure extends Error {
  constructor(status, detail) {
    super(typeof detail === 'string' ? detail : 'failure ' + status);
    this.status = status;
    this.detail = detail;
  }
}

function fail(status, detail) { return new HttpFailure(status, detail); }
function reply(status, body, headers) { return { __reply: true, status, body, headers: headers || {} }; }

function compilePattern(pattern) {
  const names = [];
  const rx = pattern.replace(/[.+?^${}()|[\]\\]/g, '\\$&').replace(/:(\w+)/g, (_, n) => { names.push(n); return '([^/]+)'; });
  return { rx: new RegExp('^' + rx + '$'), names };
}

function compileMatch(match) {
  if (match === undefined || match === null || match === '*') return () => true;
  if (match instanceof RegExp) return (m, p) => { match.lastIndex = 0; return match.test(p); };
  let method = null;
  let p = String(match);
  const sp = /^([A-Z]+)\s+(.*)$/.exec(p);
  if (sp) { method = sp[1]; p = sp[2]; }
  if (p.endsWith('*')) {
    const pre = p.slice(0, -1);
    return (m, q) => (!method || m === method) && q.startsWith(pre);
  }
  return (m, q) => (!method || m === method) && q === p;
}

function loadFixture(fixture) {
  if (fixture && typeof fixture === 'object') return JSON.parse(JSON.stringify(fixture));
  const file = fixture || DEMO_FIXTURE;
  return JSON.parse(fs.readFileSync(file, 'utf8'));
}

function token(kind) { return kind + '-' + crypto.randomBytes(18).toString('hex'); }

const { normalPhone } = require('./phone');

function publicUser(u) {
  if (!u) return null;
  const { password, ...rest } = u;
  return rest;
}

function createRemote(options = {}) {
  const fixture = options.fixture;
  const routes = [];
  const seeds = [];
  const controls = new Map();
  const api = {
    seed: (fn) => { seeds.push(fn); },
    control: (name, fn) => { controls.set(name, fn); },
    reply,
    fail,
    publicUser,
    get: (p, h, o) => add('GET', p, h, o),
    post: (p, h, o) => add('POST', p, h, o),
    patch: (p, h, o) => add('PATCH', p, h, o),
    put: (p, h, o) => add('PUT', p, h, o),
    delete: (p, h, o) => add('DELETE', p, h, o),
  };
  function add(method, pattern, handler, opts) {
    routes.push({ method, pattern, ...compilePattern(pattern), handler, public: !!(opts && opts.public) });
  }

  const remote = {
    state: loadFixture(fixture),
    requests: [],
    tokens: new Map(), // access token -> {userId, expired}
    refreshTokens: new Map(), // refresh token -> userId (one use)
    idempotent: new Map(), // key -> first answer
    switches: { down: false, hang: [], fail: [] },
    api,
    port: null,
    host: options.host || '127.0.0.1',
  };

  for (const f of fs.existsSync(ROUTES_DIR) ? fs.readdirSync(ROUTES_DIR).sort() : []) {
    if (f.endsWith('.js')) require(path.join(ROUTES_DIR, f))(api);
  }
  const runSeeds = () => { for (const fn of seeds) fn(remote.state); };
  runSeeds();

  remote.issueTokens = (userId) => {
    const user = remote.state.users.find((u) => u.id === userId);
    if (!user) throw new Error('no such user ' + userId);
    const access = token('acc');
    const refresh = token('ref');
    remote.tokens.set(access, { userId, expired: false });
    remote.refreshTokens.set(refresh, userId);
    return { access_token: access, refresh_token: refresh, token_type: 'bearer', user: publicUser(user) };
  };
  remote.expireTokens = () => { for (const t of remote.tokens.values()) t.expired = true; };
  remote.hang = (match) => { remote.switches.hang.push(compileMatch(match)); };
  remote.unhang = () => {
    remote.switches.hang = [];
    for (const res of hanging) { try { res.destroy(); } catch { /* gone */ } }
    hanging.clear();
  };
  remote.fail = (match, status = 503, detail = 'Service temporarily unavailable') => {
    remote.switches.fail.push({ key: match, test: compileMatch(match), status, detail });
  };
  remote.unfail = (match) => {
    remote.switches.fail = match === undefined ? [] : remote.switches.fail.filter((f) => f.key !== match);
  };
  remote.requestsTo = (method, p) => remote.requests.filter((r) => r.method === method && r.path === p);
  remote.reset = () => {
    remote.state = loadFixture(fixture);
    runSeeds();
    remote.requests.length = 0;
    remote.tokens.clear();
    remote.refreshTokens.clear();
    remote.idempotent.clear();
    remote.unhang();
    remote.switches.fail = [];
    // A test that failed while the double was down must not leave the next one without it.
    return remote.up();
  };

  const hanging = new Set();
  const sockets = new Set();

  function cors(req, res) {
    const origin = req.headers.origin;
    if (allowedOrigin(origin)) {
      res.setHeader('Access-Control-Allow-Origin', origin);
      res.setHeader('Vary', 'Origin');
      res.setHeader('Access-Control-Allow-Methods', 'GET, POST, PUT, PATCH, DELETE, OPTIONS');
      res.setHeader('Access-Control-Allow-Headers', 'Authorization, Content-Type, Idempotency-Key, X-Acting-User-Id');
      res.setHeader('Access-Control-Expose-Headers', 'X-Pellor-Cached-At');
      res.setHeader('Access-Control-Max-Age', '600');
    }
  }

  function send(res, status, body, headers = {}) {
    for (const [k, v] of Object.entries(headers)) res.setHeader(k, v);
    if (status === 204 || body === undefined) { res.statusCode = status; res.end(); return; }
    // A route may answer a file (a Buffer with its own Content-Type); everything else is JSON.
    const text = typeof body === 'string' || Buffer.isBuffer(body) ? body : JSON.stringify(body);
    res.statusCode = status;
    if (!res.hasHeader('Content-Type')) res.setHeader('Content-Type', 'application/json');
    res.end(text);
  }

  function readBody(req) {
    return new Promise((resolve) => {
      const chunks = [];
      req.on('data', (c) => chunks.push(c));
      req.on('end', () => resolve(Buffer.concat(chunks)));
      req.on('error', () => resolve(Buffer.alloc(0)));
    });
  }

  function parseBody(req, raw) {
    const type = String(req.headers['content-type'] || '');
    if (!raw.length) return undefined;
    if (type.includes('application/json')) {
      try { return JSON.parse(raw.toString('utf8')); } catch { throw fail(422, [{ msg: 'Body is not valid JSON' }]); }
    }
    if (type.includes('multipart/form-data')) return parseMultipart(raw, type);
    return raw.toString('utf8');
  }

  // Enough multipart to see the fields and the file of an upload.
  function parseMultipart(raw, type) {
    const m = /boundary=(?:"([^"]+)"|([^;]+))/.exec(type);
    if (!m) return {};
    const boundary = Buffer.from('--' + (m[1] || m[2]));
    const out = { fields: {}, files: {} };
    let pos = raw.indexOf(boundary);
    while (pos >= 0) {
      const start = pos + boundary.length + 2;
      const next = raw.indexOf(boundary, start);
      if (next < 0) break;
      const part = raw.subarray(start, next - 2);
      const headEnd = part.indexOf('\r\n\r\n');
      if (headEnd >= 0) {
        const head = part.subarray(0, headEnd).toString('utf8');
        const data = part.subarray(headEnd + 4);
        const name = (/name="([^"]*)"/.exec(head) || [])[1];
        const filename = (/filename="([^"]*)"/.exec(head) || [])[1];
        if (name !== undefined) {
          if (filename !== undefined) {
            out.files[name] = { filename, size: data.length, type: (/Content-Type:\s*(\S+)/i.exec(head) || [])[1] || '' };
            // The bytes ride along for routes that keep the file, out of the request log.
            Object.defineProperty(out.files[name], 'data', { value: Buffer.from(data), enumerable: false });
          } else out.fields[name] = data.toString('utf8');
        }
      }
      pos = next;
    }
    return out;
  }

  // A suspended member (routes/staff.js marks the membership) is refused as a stranger is.
  function membership(pharmacyId, userId) {
    return (remote.state.memberships || []).find((m) => m.pharmacy_id === pharmacyId && m.user_id === userId && !m.suspended) || null;
  }
  function isOwnerOf(pharmacyId, userId) {
    const m = membership(pharmacyId, userId);
    return !!(m && m.is_owner);
  }

  async function handleControl(req, res, p) {
    const raw = await readBody(req);
    let body = {};
    try { body = raw.length ? JSON.parse(raw.toString('utf8')) : {}; } catch { /* empty */ }
    const sw = p.slice('/__control/'.length);
    switch (sw) {
      case 'down': await remote.down(); break;
      case 'up': await remote.up(); break;
      case 'hang': remote.hang(body.match); break;
      case 'unhang': remote.unhang(); break;
      case 'fail': remote.fail(body.match, body.status, body.detail); break;
      case 'unfail': remote.unfail(body.match); break;
      case 'expire-tokens': remote.expireTokens(); break;
      case 'reset': await remote.reset(); break;
      case 'requests': return send(res, 200, remote.requests);
      default:
        if (!controls.has(sw)) return send(res, 404, { detail: 'no such switch' });
        try { await controls.get(sw)(remote, body); } catch (e) { return send(res, 400, { detail: String(e && e.message) }); }
    }
    return send(res, 200, { ok: true });
  }

  async function handle(req, res) {
    const url = new URL(req.url, 'http://double');
    const p = url.pathname;
    if (p.startsWith('/__control/')) return handleControl(req, res, p);
    cors(req, res);
    if (req.method === 'OPTIONS') { res.statusCode = 204; res.end(); return; }
    if (!p.startsWith(API_PREFIX + '/') && p !== API_PREFIX) return send(res, 404, { detail: 'Not Found' });
    const apiPath = p.slice(API_PREFIX.length) || '/';
    const raw = await readBody(req);
    const query = Object.fromEntries(url.searchParams.entries());
    const entry = { method: req.method, path: apiPath, query, headers: { ...req.headers }, body: undefined, at: Date.now() };
    remote.requests.push(entry);

    if (remote.switches.hang.some((t) => t(req.method, apiPath))) { hanging.add(res); return undefined; }
    const failing = remote.switches.fail.find((f) => f.test(req.method, apiPath));
    if (failing) return send(res, failing.status, { detail: failing.detail });

    let body;
    try { body = parseBody(req, raw); } catch (e) { return send(res, e.status, { detail: e.detail }); }
    entry.body = body;

    let route = null;
    let params = {};
    let pathKnown = false;
    for (const r of routes) {
      const m = r.rx.exec(apiPath);
      if (!m) continue;
      pathKnown = true;
      if (r.method !== req.method) continue;
      route = r;
      r.names.forEach((n, i) => { params[n] = decodeURIComponent(m[i + 1]); });
      break;
    }
    if (!route) return send(res, pathKnown ? 405 : 404, { detail: pathKnown ? 'Method Not Allowed' : 'Not Found' });

    let user = null;
    if (!route.public) {
      const auth = String(req.headers.authorization || '');
      const t = auth.startsWith('Bearer ') ? auth.slice(7) : '';
      const known = remote.tokens.get(t);
      if (!known) return send(res, 401, { detail: 'Not authenticated' });
      if (known.expired) return send(res, 401, { detail: 'Token expired' });
      user = remote.state.users.find((u) => u.id === known.userId) || null;
      if (!user) return send(res, 401, { detail: 'Not authenticated' });
    }

    const idemKey = req.method !== 'GET' ? req.headers['idempotency-key'] : undefined;
    if (idemKey && remote.idempotent.has(idemKey)) {
      const first = remote.idempotent.get(idemKey);
      return send(res, first.status, first.body, { ...first.headers, 'Idempotent-Replay': 'true' });
    }

    // The acting user stands in for the caller only when the caller owns the
    // pharmacy concerned (the one in the path, else any the actor belongs to).
    let actorId = user ? user.id : null;
    const acting = req.headers['x-acting-user-id'];
    if (user && acting && acting !== user.id) {
      const pid = params.pid || params.pharmacyId || (/^\/pharmacies\/([^/]+)/.exec(apiPath) || [])[1];
      const owns = pid ? isOwnerOf(pid, user.id)
        : (remote.state.memberships || []).some((m) => m.user_id === acting && isOwnerOf(m.pharmacy_id, user.id));
      if (owns) actorId = acting;
    }

    const ctx = {
      method: req.method, path: apiPath, params, query, body, headers: req.headers, user, actorId,
      // Every value of a repeated query key (query keeps the last one).
      queryAll: (name) => url.searchParams.getAll(name),
      state: remote.state, remote,
      membership: (pid, uid = user && user.id) => membership(pid, uid),
      isOwnerOf: (pid, uid = user && user.id) => isOwnerOf(pid, uid),
    };
    let status = 200;
    let out;
    let headers = {};
    try {
      const result = await route.handler(ctx);
      if (result && result.__reply) { status = result.status; out = result.body; headers = result.headers; }
      else if (result === undefined) status = 204;
      else out = result;
    } catch (e) {
      if (e instanceof HttpFailure) { status = e.status; out = { detail: e.detail }; }
      else { status = 500; out = { detail: 'Internal error: ' + e.message }; }
    }
    if (idemKey && status < 500) remote.idempotent.set(idemKey, { status, body: out, headers });
    return send(res, status, out, headers);
  }

  const server = http.createServer((req, res) => {
    handle(req, res).catch((e) => { try { send(res, 500, { detail: String(e && e.message) }); } catch { /* closed */ } });
  });
  server.on('connection', (s) => { sockets.add(s); s.on('close', () => sockets.delete(s)); });

  // Chat sockets by thread id.
  const chatSockets = new Map();
  const wss = new WebSocketServer({ noServer: true });
  server.on('upgrade', (req, socket, head) => {
    const url = new URL(req.url, 'http://double');
    const refuse = (status, text) => {
      socket.end(`HTTP/1.1 ${status} ${text}\r\nConnection: close\r\nContent-Length: 0\r\n\r\n`);
    };
    if (url.pathname !== API_PREFIX + '/chat/ws') return refuse(404, 'Not Found');
    const threadId = url.searchParams.get('thread_id') || '';
    const known = remote.tokens.get(url.searchParams.get('token') || '');
    remote.requests.push({ method: 'WS', path: '/chat/ws', query: Object.fromEntries(url.searchParams.entries()),
      headers: { ...req.headers }, body: undefined, at: Date.now() });
    if (!known || known.expired || !threadId) return refuse(401, 'Unauthorized');
    wss.handleUpgrade(req, socket, head, (ws) => {
      if (!chatSockets.has(threadId)) chatSockets.set(threadId, new Set());
      chatSockets.get(threadId).add(ws);
      ws.on('close', () => { const set = chatSockets.get(threadId); if (set) set.delete(ws); });
      ws.on('error', () => { /* the page went away */ });
    });
  });
  remote.chatSocketCount = (threadId) => (chatSockets.get(String(threadId)) || new Set()).size;
  remote.pushChat = (threadId, message) => {
    const text = JSON.stringify(message);
    for (const ws of chatSockets.get(String(threadId)) || []) {
      if (ws.readyState === ws.OPEN) ws.send(text);
    }
  };

  let control = null;
  if (options.controlPort !== undefined && options.controlPort !== null) {
    control = http.createServer((req, res) => {
      const p = new URL(req.url, 'http://double').pathname;
      if (!p.startsWith('/__control/')) return send(res, 404, { detail: 'Not Found' });
      return handleControl(req, res, p).catch(() => send(res, 500, {}));
    });
  }

  function listen(port) {
    return new Promise((resolve, reject) => {
      server.once('error', reject);
      server.listen(port, remote.host, () => {
        server.removeListener('error', reject);
        remote.port = server.address().port;
        resolve();
      });
    });
  }

  remote.down = async () => {
    if (remote.switches.down) return;
    remote.switches.down = true;
    await new Promise((r) => {
      server.close(() => r());
      for (const s of sockets) s.destroy();
      for (const res of hanging) { try { res.destroy(); } catch { /* gone */ } }
      hanging.clear();
    });
  };
  remote.up = async () => {
    if (!remote.switches.down) return;
    await listen(remote.port);
    remote.switches.down = false;
  };
  remote.start = async () => {
    await listen(options.port === undefined ? 0 : options.port);
    if (control) {
      await new Promise((r) => control.listen(options.controlPort, remote.host, r));
      remote.controlPort = control.address().port;
    }
    remote.origin = `http://${remote.host}:${remote.port}`;
    remote.base = remote.origin + API_PREFIX;
    return remote;
  };
  remote.close = async () => {
    remote.unhang();
    for (const s of sockets) s.destroy();
    await Promise.all([
      remote.switches.down ? null : new Promise((r) => server.close(() => r())),
      control ? new Promise((r) => control.close(() => r())) : null,
    ]);
  };
  return remote;
}

function startRemote(options) { return createRemote(options).start(); }

module.exports = { startRemote, createRemote, normalPhone, publicUser, allowedOrigin, API_PREFIX, DEMO_FIXTURE };

if (require.main === module) {
  const args = process.argv.slice(2);
  const opt = (name, dflt) => { const i = args.indexOf(name); return i >= 0 ? args[i + 1] : dflt; };
  const demo = args.includes('--demo');
  startRemote({
    port: Number(opt('--port', 8003)),
    host: opt('--host', '127.0.0.1'),
    fixture: opt('--fixture', undefined),
    controlPort: opt('--control-port', undefined) === undefined ? undefined : Number(opt('--control-port')),
  }).then((remote) => {
    console.log(`remote-service double on ${remote.base}` + (remote.controlPort ? ` (control on port ${remote.controlPort})` : ''));
    if (demo) console.log('demo sign-in: phone 0700000001, password pellor-demo');
    const stop = () => remote.close().then(() => process.exit(0));
    process.on('SIGINT', stop);
    process.on('SIGTERM', stop);
  }).catch((e) => { console.error('could not start the double: ' + e.message); process.exit(1); });
}
