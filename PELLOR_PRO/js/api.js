/*
 * Pellor client core: every page loads this first. It publishes `Pellor`
 * (also `window.Pellor`): the remote base, sign-in state, the one request
 * wrapper every call goes through, uploads, permissions and page guards,
 * the navigation filter, the offline banner and the small formatters.
 *
 * The same file runs in the desktop and in a plain browser. The desktop is
 * told apart by the shell's marker object `window.__PELLOR_SHELL__`; every
 * desktop step finds its module (PellorDesktopDB, PellorDesktopSync,
 * PellorLan, PellorQueue, PellorFileQueue) on `window` and quietly falls
 * through when that module is not loaded, so a page keeps working with less.
 */
(function () {
  'use strict';

  // ---- Settings: the remote bases, in one place --------------------------
  var SETTINGS = {
    // The demonstration site and the service it talks to.
    demoHost: 'demo.pellor.app',
    demoBase: 'https://demo-api.pellor.app/api/v1',
    // A page served over plain http from a developer's machine talks to the
    // local service on the same host.
    devPort: 8003,
    devPath: '/api/v1',
    // Everything else: the desktop (unless its build named another base)
    // and every deployment served over TLS.
    productionBase: 'https://api.pellor.app/api/v1',
    // The service worker's cache of API answers, dropped at sign-out.
    swApiCache: 'halvo-pro-api-v1',
  };

  var K = {
    access: 'pellor_access_token',
    refresh: 'pellor_refresh_token',
    user: 'pellor_user',
    pharmacy: 'pellor_pharmacy_id',
    membership: 'pellor_membership',
    queueOwner: 'pellor_queue_owner',
  };

  var TEXT = {
    unreachable: 'Could not reach the server. Please try again.',
    offlineRead: 'You\u2019re offline and no saved copy of this is available yet.',
    offlineWrite: 'You\u2019re offline \u2014 this needs a connection. Try again once you\u2019re back online.',
    badLogin: 'Invalid phone number or password.',
    sessionExpired: 'Session expired',
    noPharmacy: 'This account has no pharmacy yet.',
  };

  var SHELL = window.__PELLOR_SHELL__ || null;

  function isDesktop() { return !!(window.__PELLOR_SHELL__); }

  function chooseApiBase(loc, shell) {
    var host = loc.hostname || '';
    if (host === SETTINGS.demoHost) return SETTINGS.demoBase;
    // The desktop serves its pages from pellor://localhost; its build says
    // which service it talks to.
    if (shell || loc.protocol === 'pellor:') {
      return (shell && shell.settings && shell.settings.apiBase) || SETTINGS.productionBase;
    }
    if (loc.protocol === 'http:') {
      var h = host.indexOf(':') >= 0 ? '[' + host + ']' : host;
      return 'http://' + h + ':' + SETTINGS.devPort + SETTINGS.devPath;
    }
    return SETTINGS.productionBase;
  }

  var API_BASE = chooseApiBase(window.location, SHELL);
  // Time of the last request that got no answer; 0 while the service answers.
  if (typeof window.__pellorCloudDownAt !== 'number') window.__pellorCloudDownAt = 0;

  // ---- Desktop modules ----------------------------------------------------
  // The three bridge modules must run before any page script, so they are
  // written in right behind this script while the document is still parsed.
  (function loadDesktopModules() {
    if (!SHELL || window.PellorDesktopDB) return;
    var me = document.currentScript;
    var src = (me && me.src) ? me.src.split('#')[0].split('?')[0] : '';
    var dir = src ? src.slice(0, src.lastIndexOf('/') + 1) : 'js/';
    var files = ['pellor-desktop-db.js', 'pellor-desktop-sync.js', 'pellor-desktop-lan.js'];
    files.forEach(function (f) {
      if (document.readyState === 'loading') {
        document.write('<script src="' + escapeHtml(dir + f) + '"><\/script>');
      } else {
        // Loaded late (not by the page's own markup): keep the order without
        // wiping the document.
        var s = document.createElement('script');
        s.src = dir + f;
        s.async = false;
        (document.head || document.documentElement).appendChild(s);
      }
    });
  })();

  // ---- Storage --------------------------------------------------------------
  function lsGet(k) { try { return window.localStorage.getItem(k); } catch (e) { return null; } }
  function lsSet(k, v) { try { window.localStorage.setItem(k, v); } catch (e) { /* storage full or off */ } }
  function lsDel(k) { try { window.localStorage.removeItem(k); } catch (e) { /* storage off */ } }
  function lsJson(k) {
    var t = lsGet(k);
    if (t == null || t === '') return null;
    try { return JSON.parse(t); } catch (e) { return null; }
  }

  // ---- Errors -----------------------------------------------------------------
  function clientError(message, extra) {
    var e = new Error(message);
    if (extra) {
      if (extra.status !== undefined) e.status = extra.status;
      if (extra.offline !== undefined) e.offline = extra.offline;
    }
    return e;
  }

  function browserOnline() { return !(window.navigator && window.navigator.onLine === false); }

  // The service's failure detail: a text, or a list of {msg}.
  function errorDetail(text) {
    var data;
    try { data = JSON.parse(text); } catch (e) { return ''; }
    if (!data || typeof data !== 'object') return '';
    var d = data.detail;
    if (typeof d === 'string') return d;
    if (Array.isArray(d)) {
      return d.map(function (x) { return x && typeof x.msg === 'string' ? x.msg : ''; })
        .filter(function (s) { return s !== ''; }).join(', ');
    }
    return '';
  }

  // Awaits a module call that may be missing, synchronous or failing.
  function soft(fn, fallback) {
    try {
      return Promise.resolve(fn()).catch(function () { return fallback; });
    } catch (e) { return Promise.resolve(fallback); }
  }

  // ---- Sign-in state --------------------------------------------------------
  function isLoggedIn() { return !!lsGet(K.access); }
  function getUser() { return lsJson(K.user); }
  function userId() { var u = getUser(); return u && u.id != null ? String(u.id) : ''; }
  function getPharmacyId() { return lsGet(K.pharmacy) || null; }
  function setPharmacyId(id) {
    var next = id == null ? '' : String(id);
    if (next !== (lsGet(K.pharmacy) || '')) lsDel(K.membership);
    if (next) lsSet(K.pharmacy, next); else lsDel(K.pharmacy);
  }
  function getMembership() { return lsJson(K.membership); }
  function isOwner() { var m = getMembership(); return !!(m && m.is_owner === true); }

  function requireAuth() {
    if (isLoggedIn()) return;
    var file = (window.location.pathname || '').split('/').pop() || 'index.html';
    window.location.href = 'login.html?next=' + encodeURIComponent(file + (window.location.search || ''));
    throw new Error('redirecting to login');
  }

  function clearQueues(wait) {
    var jobs = [window.PellorQueue, window.PellorFileQueue].map(function (q) {
      return q && typeof q.clearAll === 'function' ? soft(function () { return q.clearAll(); }) : Promise.resolve();
    });
    return wait ? Promise.all(jobs) : undefined;
  }

  async function finishSignIn(data) {
    var owner = lsGet(K.queueOwner);
    var newId = data && data.user && data.user.id != null ? String(data.user.id) : '';
    // Unsent work of another user must not be sent under this one's name.
    if (owner && owner !== newId) await clearQueues(true);
    lsDel(K.queueOwner);
    lsSet(K.access, data.access_token);
    lsSet(K.refresh, data.refresh_token);
    lsSet(K.user, JSON.stringify(data.user || null));
  }

  async function login(phone, password) {
    var res;
    try {
      res = await fetch(API_BASE + '/auth/login', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ phone: phone, password: password }),
      });
    } catch (netErr) {
      var DB = isDesktop() && window.PellorDesktopDB;
      if (DB && typeof DB.offlineLogin === 'function') {
        var saved;
        try { saved = await DB.offlineLogin(phone, password); } catch (e) {
          throw clientError(e && e.message ? e.message : String(e), { offline: !browserOnline() });
        }
        await finishSignIn(saved);
        return saved.user;
      }
      throw clientError(TEXT.unreachable, { offline: !browserOnline() });
    }
    var text = await res.text().catch(function () { return ''; });
    if (!res.ok) throw clientError(errorDetail(text) || TEXT.badLogin, { status: res.status });
    var data;
    try { data = JSON.parse(text); } catch (e) { data = null; }
    if (!data || !data.access_token) throw clientError('Request failed (' + res.status + ')', { status: res.status });
    await finishSignIn(data);
    var DBs = isDesktop() && window.PellorDesktopDB;
    if (DBs && typeof DBs.saveOfflineCredential === 'function') {
      // The page navigates away right after, which would cancel this.
      await soft(function () { return DBs.saveOfflineCredential(phone, password, data); });
    }
    return data.user;
  }

  function logout() {
    var id = userId();
    [K.access, K.refresh, K.user, K.pharmacy, K.membership].forEach(lsDel);
    try {
      if (window.caches && typeof window.caches.delete === 'function') {
        window.caches.delete(SETTINGS.swApiCache).catch(function () {});
      }
    } catch (e) { /* no cache storage here */ }
    if (isDesktop()) lsSet(K.queueOwner, id);
    else clearQueues(false);
    window.location.href = 'login.html';
  }

  // ---- Token refresh (one at a time per page) ----------------------------------
  // The service rotates the refresh token on use: a second refresh with the
  // same token would fail and sign the user out, so concurrent 401s share one.
  var refreshFlight = null;
  function refreshTokens() {
    if (refreshFlight) return refreshFlight;
    refreshFlight = (async function () {
      var rt = lsGet(K.refresh);
      if (!rt) return 'failed';
      var res;
      try {
        res = await fetch(API_BASE + '/auth/refresh', {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({ refresh_token: rt }),
        });
      } catch (e) { return 'failed'; }
      if (!res.ok) return 'failed';
      var data = await res.json().catch(function () { return null; });
      if (!data || !data.access_token) return 'failed';
      lsSet(K.access, data.access_token);
      if (data.refresh_token) lsSet(K.refresh, data.refresh_token);
      return 'refreshed';
    })().finally(function () { refreshFlight = null; });
    return refreshFlight;
  }

  // ---- The request wrapper ------------------------------------------------------
  function buildPath(path, query) {
    if (!query || typeof query !== 'object') return path;
    var parts = [];
    Object.keys(query).forEach(function (k) {
      var v = query[k];
      if (v === undefined || v === null || v === '') return;
      parts.push(encodeURIComponent(k) + '=' + encodeURIComponent(v));
    });
    if (!parts.length) return path;
    return path + (path.indexOf('?') >= 0 ? '&' : '?') + parts.join('&');
  }

  function withPending(path, data) {
    var SYNC = window.PellorDesktopSync;
    if (!SYNC || typeof SYNC.applyPending !== 'function') return Promise.resolve(data);
    return soft(function () { return SYNC.applyPending(path, data); }, data);
  }

  var NOT_JSON = {};
  function parseOr(text, fallback) { try { return JSON.parse(text); } catch (e) { return fallback; } }

  async function request(path, opts) {
    opts = opts || {};
    var method = String(opts.method || 'GET').toUpperCase();
    var isGet = method === 'GET';
    var url = API_BASE + buildPath(path, opts.query);

    var headers = {};
    var sentToken = lsGet(K.access);
    if (sentToken) headers.Authorization = 'Bearer ' + sentToken;
    if (opts.idempotencyKey) headers['Idempotency-Key'] = String(opts.idempotencyKey);
    if (opts.actingUserId != null && opts.actingUserId !== '' && String(opts.actingUserId) !== userId()) {
      headers['X-Acting-User-Id'] = String(opts.actingUserId);
    }
    var body;
    if (opts.isForm) body = opts.body;
    else if (opts.body !== undefined && opts.body !== null) {
      body = JSON.stringify(opts.body);
      headers['Content-Type'] = 'application/json';
    }

    var desktop = isDesktop();
    var DB = desktop ? window.PellorDesktopDB : null;
    var SYNC = desktop ? window.PellorDesktopSync : null;
    var LAN = desktop ? window.PellorLan : null;
    var rule = null;
    var cacheKey = null;
    if (desktop && !isGet && !opts.queueableOffline && !opts._fromQueue && SYNC && typeof SYNC.queueRule === 'function') {
      rule = await soft(function () { return SYNC.queueRule(method, path, opts.body, !!opts.isForm); }, null);
    }
    if (desktop && isGet && DB && typeof DB.cacheKeyFor === 'function') {
      var never = DB.NO_CACHE && typeof DB.NO_CACHE.test === 'function' ? DB.NO_CACHE : null;
      if (never) never.lastIndex = 0;
      if (!never || !never.test(path)) {
        try { cacheKey = DB.cacheKeyFor(path, opts.query); } catch (e) { cacheKey = null; }
      }
    }

    var res;
    try {
      res = await fetch(url, { method: method, headers: headers, body: body });
    } catch (netErr) {
      window.__pellorCloudDownAt = Date.now();
      return answerWithoutNetwork();
    }
    window.__pellorCloudDownAt = 0;

    async function answerWithoutNetwork() {
      var lanClient = !!(LAN && typeof LAN.isClient === 'function' && LAN.isClient());
      // a. a desktop read answered from what this computer (or the LAN host) saved
      if (isGet && cacheKey && DB) {
        var copy = await soft(function () { return DB.cacheGet(cacheKey); }, null);
        if (lanClient && typeof LAN.cacheGet === 'function') {
          var hostCopy = await soft(function () { return LAN.cacheGet(path, opts.query); }, null);
          if (hostCopy && (!copy || String(hostCopy.cached_at) > String(copy.cached_at))) copy = hostCopy;
        }
        if (!copy) {
          if (SYNC && typeof SYNC.cacheFallback === 'function') {
            var local = await soft(function () { return SYNC.cacheFallback(path, opts.query); }, undefined);
            if (local !== undefined) { showOfflineBanner(null); return local; }
          }
          if (typeof DB.cacheGetNearest === 'function') {
            copy = await soft(function () { return DB.cacheGetNearest(path, opts.query); }, null);
          }
          if (!copy && lanClient && typeof LAN.cacheNearest === 'function') {
            copy = await soft(function () { return LAN.cacheNearest(path, opts.query); }, null);
          }
        }
        if (copy && typeof copy.body === 'string') {
          var parsed = parseOr(copy.body, NOT_JSON);
          if (parsed !== NOT_JSON) {
            showOfflineBanner(copy.cached_at || null);
            return withPending(path, parsed);
          }
        }
      }
      var Q = window.PellorQueue;
      var queuePath = buildPath(path, opts.query);
      // b. a write the page marked as safe to send later
      if (!isGet && opts.queueableOffline && !opts._fromQueue && Q && typeof Q.enqueue === 'function') {
        return Q.enqueue({
          method: method, path: queuePath, body: opts.body, describe: opts.describe,
          optimisticResponse: opts.optimisticResponse, entityKind: opts.entityKind,
          idempotencyKey: opts.idempotencyKey,
        });
      }
      // c. a write the desktop's offline rules cover
      if (!isGet && rule && Q && typeof Q.enqueue === 'function') {
        return Q.enqueue({
          method: method, path: queuePath, body: opts.body, describe: rule.describe,
          optimisticResponse: rule.optimistic, entityKind: rule.entityKind,
        });
      }
      if (!browserOnline()) throw clientError(isGet ? TEXT.offlineRead : TEXT.offlineWrite, { offline: true });
      throw clientError(TEXT.unreachable, { offline: false });
    }

    var swCachedAt = res.headers.get('X-Pellor-Cached-At');
    if (isGet) {
      if (swCachedAt) showOfflineBanner(swCachedAt); else hideOfflineBanner();
    }

    if (res.status === 401 && !opts._retried) {
      // Another request may already have refreshed the token this one was
      // sent with; then the new token only needs to be tried.
      var current = lsGet(K.access);
      var outcome = (current && current !== sentToken) ? 'refreshed' : await refreshTokens();
      if (outcome === 'refreshed') {
        return request(path, Object.assign({}, opts, { _retried: true }));
      }
      logout();
      throw clientError(TEXT.sessionExpired, { status: 401 });
    }
    if (res.status === 204) return null;
    var text = await res.text().catch(function () { return ''; });
    if (!res.ok) {
      throw clientError(errorDetail(text) || ('Request failed (' + res.status + ')'), { status: res.status });
    }

    if (desktop && isGet && cacheKey && text && !swCachedAt && DB && typeof DB.cachePut === 'function') {
      soft(function () { return DB.cachePut(cacheKey, text); });
      if (LAN && typeof LAN.isHost === 'function' && LAN.isHost() && typeof LAN.sharedKeyFor === 'function') {
        var shared = null;
        try { shared = LAN.sharedKeyFor(path, opts.query); } catch (e) { shared = null; }
        if (shared) soft(function () { return DB.cachePut(shared, text); });
      }
    }
    if (!text) return null;
    // A success whose body is not JSON is handed over as its text.
    var data = parseOr(text, text);
    if (desktop && isGet && cacheKey) return withPending(path, data);
    return data;
  }

  function get(path, query) { return request(path, { query: query }); }
  function withMethod(method) {
    return function (path, body, options) {
      return request(path, Object.assign({}, options || {}, { method: method, body: body }));
    };
  }
  function del(path, options) { return request(path, Object.assign({}, options || {}, { method: 'DELETE' })); }

  // ---- Uploads ------------------------------------------------------------------------
  async function postForm(path, form, options) {
    var o = options || {};
    try {
      return await request(path, { method: 'POST', body: form, isForm: true });
    } catch (err) {
      var offline = !browserOnline() || (err && err.offline === true);
      var queueable = !!o.queueableOffline;
      var describe = o.describe;
      var entityKind = o.entityKind;
      var SYNC = isDesktop() ? window.PellorDesktopSync : null;
      if (!queueable && SYNC && typeof SYNC.fileRule === 'function') {
        var r = await soft(function () { return SYNC.fileRule(path); }, null);
        if (r) { queueable = true; describe = r.describe; entityKind = r.entityKind; }
      }
      var FQ = window.PellorFileQueue;
      if (!(offline && queueable && FQ && typeof FQ.enqueue === 'function')) throw err;
      var fileField = o.fileField || 'file';
      var file = form && typeof form.get === 'function' ? form.get(fileField) : null;
      var fields = {};
      if (form && typeof form.forEach === 'function') {
        form.forEach(function (v, k) {
          if (k !== fileField && !(typeof Blob !== 'undefined' && v instanceof Blob)) fields[k] = v;
        });
      }
      var qi = path.indexOf('?');
      await FQ.enqueue({
        path: qi < 0 ? path : path.slice(0, qi),
        file: file, fieldName: fileField, fields: fields,
        query: qi < 0 ? '' : path.slice(qi + 1),
        describe: describe, entityKind: entityKind,
      });
      var opt = typeof o.optimisticResponse === 'function' ? o.optimisticResponse() : o.optimisticResponse;
      if (opt !== undefined) return opt;
      var local = '';
      try { if (file && typeof URL !== 'undefined' && URL.createObjectURL) local = URL.createObjectURL(file); } catch (e) { local = ''; }
      return { _optimistic: true, _pendingUpload: true, image_url: local, url: local };
    }
  }

  async function uploadForSync(path, rec) {
    rec = rec || {};
    var q = rec.query ? String(rec.query) : '';
    var url = API_BASE + path + (q ? (path.indexOf('?') >= 0 ? '&' : '?') + q : '');
    function send() {
      var fd = new FormData();
      var fields = rec.fields || {};
      Object.keys(fields).forEach(function (k) { fd.append(k, fields[k]); });
      var blob = rec.blob;
      fd.append(rec.fieldName || 'file', blob, (blob && blob.name) || 'upload');
      var headers = {};
      var t = lsGet(K.access);
      if (t) headers.Authorization = 'Bearer ' + t;
      if (rec.idempotencyKey) headers['Idempotency-Key'] = String(rec.idempotencyKey);
      return fetch(url, { method: 'POST', headers: headers, body: fd });
    }
    var res;
    try { res = await send(); } catch (e) { throw clientError('offline', { offline: true }); }
    if (res.status === 401) {
      if ((await refreshTokens()) !== 'refreshed') throw clientError(TEXT.sessionExpired, { status: 401 });
      try { res = await send(); } catch (e) { throw clientError('offline', { offline: true }); }
    }
    var text = await res.text().catch(function () { return ''; });
    if (!res.ok) throw clientError(errorDetail(text) || ('Upload failed (' + res.status + ')'), { status: res.status });
    return text ? parseOr(text, text) : null;
  }

  async function getBlob(path) {
    var headers = {};
    var t = lsGet(K.access);
    if (t) headers.Authorization = 'Bearer ' + t;
    var res;
    try { res = await fetch(API_BASE + path, { headers: headers }); } catch (e) {
      throw clientError(TEXT.unreachable, { offline: !browserOnline() });
    }
    if (!res.ok) throw clientError('Request failed (' + res.status + ')', { status: res.status });
    return res.blob();
  }

  // ---- Current pharmacy and membership --------------------------------------
  async function ensurePharmacyId() {
    var stored = getPharmacyId();
    if (stored) return stored;
    var list = await get('/pharmacies/mine');
    if (!Array.isArray(list) || !list.length || !list[0] || list[0].id == null) throw clientError(TEXT.noPharmacy);
    var id = String(list[0].id);
    lsSet(K.pharmacy, id);
    return id;
  }

  async function refreshUser() {
    var u = await get('/users/me');
    lsSet(K.user, JSON.stringify(u));
    return u;
  }

  var membershipFlight = null;
  async function loadMembership(force) {
    var pid = await ensurePharmacyId();
    var m = getMembership();
    if (!force && m && String(m.pharmacy_id) === String(pid)) return m;
    if (membershipFlight) return membershipFlight;
    membershipFlight = get('/pharmacies/' + encodeURIComponent(pid) + '/me').then(function (ans) {
      // Keyed to the pharmacy it was asked for, so a switch is noticed.
      if (ans && typeof ans === 'object' && ans.pharmacy_id == null) ans.pharmacy_id = pid;
      lsSet(K.membership, JSON.stringify(ans));
      return ans;
    }).finally(function () { membershipFlight = null; });
    return membershipFlight;
  }

  // ---- Permissions, guards and the navigation filter ------------------------------
  function flatKeys(args) {
    var out = [];
    Array.prototype.forEach.call(args, function (a) {
      if (Array.isArray(a)) a.forEach(function (x) { out.push(String(x)); });
      else if (a != null && a !== '') out.push(String(a));
    });
    return out;
  }

  function can() {
    var keys = flatKeys(arguments);
    var m = getMembership();
    if (!m) return true;
    if (m.is_owner === true) return true;
    if (!keys.length) return true;
    var perms = Array.isArray(m.permissions) ? m.permissions : [];
    return keys.some(function (k) { return perms.indexOf(k) >= 0; });
  }

  var NO_ACCESS_DEFAULT = 'Ask the pharmacy owner to grant you this permission, or head back to your dashboard.';

  function paintNoAccess(message) {
    if (!document.body) return;
    if (!document.getElementById('pelkNoAccessStyle')) {
      var st = document.createElement('style');
      st.id = 'pelkNoAccessStyle';
      st.textContent =
        '.pelk-noaccess{position:fixed;inset:0;z-index:2147483000;display:flex;align-items:center;justify-content:center;' +
        'background:var(--dr-white,#fbfbfd);font-family:var(--font-body,system-ui,sans-serif);padding:24px;box-sizing:border-box}' +
        '.pelk-noaccess-card{max-width:420px;text-align:center}' +
        '.pelk-noaccess-badge{width:72px;height:72px;border-radius:50%;margin:0 auto 18px;display:flex;align-items:center;justify-content:center;' +
        'background:var(--cumulus,#ecf4e9);color:var(--tropical-forest,#1f4842)}' +
        '.pelk-noaccess h2{margin:0 0 8px;font-size:20px;color:var(--text-dark,#1a1a1a)}' +
        '.pelk-noaccess p{margin:0 0 22px;font-size:14px;line-height:1.5;color:var(--text-mid,#6b6f6e)}' +
        '.pelk-noaccess a{display:inline-block;padding:11px 22px;border-radius:999px;background:var(--tropical-forest,#1f4842);' +
        'color:#fff;font-weight:600;font-size:14px;text-decoration:none}';
      (document.head || document.documentElement).appendChild(st);
    }
    var layer = document.getElementById('pelkNoAccess');
    if (!layer) {
      layer = document.createElement('div');
      layer.id = 'pelkNoAccess';
      layer.className = 'pelk-noaccess';
      layer.setAttribute('role', 'alertdialog');
      layer.innerHTML =
        '<div class="pelk-noaccess-card"><div class="pelk-noaccess-badge">' +
        '<svg width="30" height="30" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" ' +
        'stroke-linecap="round" stroke-linejoin="round" aria-hidden="true"><rect x="4" y="10" width="16" height="11" rx="2"/>' +
        '<path d="M8 10V7a4 4 0 0 1 8 0v3"/></svg></div>' +
        '<h2>You don\u2019t have access to this</h2><p></p><a href="index.html">Back to dashboard</a></div>';
      document.body.appendChild(layer);
    }
    layer.querySelector('p').textContent = message || NO_ACCESS_DEFAULT;
  }

  async function requirePermission() {
    var keys = flatKeys(arguments);
    await loadMembership();
    if (!can(keys)) {
      paintNoAccess();
      throw new Error('insufficient permissions: ' + keys.join(', '));
    }
  }

  async function requireOwner() {
    await loadMembership();
    if (!isOwner()) {
      paintNoAccess('Only the pharmacy owner can open this screen.');
      throw new Error('owner only');
    }
  }

  var NAV_PERMISSIONS = {
    'pos.html': ['pos_sales'],
    'add-stock.html': ['inventory_edit'],
    'create-grn.html': ['inventory_edit'],
    'grn-history.html': ['inventory_edit'],
    'stocktake.html': ['stocktake', 'inventory_edit'],
    'transfer.html': ['inventory_edit'],
    'catalogue-copy.html': ['inventory_edit'],
    'item-request.html': ['inventory_edit'],
    'suppliers.html': ['inventory_edit'],
    'expenses.html': ['financial_management'],
    'credit.html': ['financial_management'],
    'transactions.html': ['financial_reports'],
    'analytics.html': ['financial_reports'],
    'fast-moving-items.html': ['financial_reports'],
    'customers.html': ['financial_reports'],
    'wholesale.html': ['inventory_edit', 'view_wholesale'],
    'wholesale-customer.html': ['inventory_edit', 'view_wholesale'],
    'wholesale-customer-new.html': ['inventory_edit'],
    'wholesale-invoice-new.html': ['financial_management'],
    'wholesale-proforma-new.html': ['financial_management'],
    'norvash.html': ['inventory_edit', 'view_wholesale'],
    'norvash-new.html': ['inventory_edit', 'view_wholesale'],
    'norvash-quote.html': ['inventory_edit', 'view_wholesale'],
    'prescription-review.html': ['rx_review'],
    'prescription-detail.html': ['rx_review'],
    'staff.html': 'OWNER',
    'staff-detail.html': 'OWNER',
    'settings.html': 'OWNER',
  };

  function targetFile(href) {
    var h = String(href || '').split('#')[0].split('?')[0];
    return h.split('/').pop();
  }

  function hideEl(el) {
    el.hidden = true;
    el.style.display = 'none';
    el.setAttribute('data-nav-hidden', '1');
  }

  function filterNav(root) {
    var m = getMembership();
    if (!m || m.is_owner === true) return;
    root = root || document;
    Array.prototype.forEach.call(root.querySelectorAll('a[href]'), function (a) {
      var rule = NAV_PERMISSIONS[targetFile(a.getAttribute('href'))];
      if (!rule) return;
      var allowed = rule === 'OWNER' ? false : can(rule);
      if (allowed) return;
      hideEl(a);
      var li = a.closest('li');
      if (li) hideEl(li);
    });
    Array.prototype.forEach.call(root.querySelectorAll('li.nav-group'), function (g) {
      var links = g.querySelectorAll('a[href]');
      if (!links.length) return;
      var allHidden = Array.prototype.every.call(links, function (a) { return a.getAttribute('data-nav-hidden') === '1'; });
      if (allHidden) hideEl(g);
    });
  }

  // ---- Offline banner ------------------------------------------------------------
  var BANNER_CSS =
    '.pelk-offline-banner{position:fixed;top:0;left:0;right:0;z-index:2147482000;display:flex;align-items:center;' +
    'justify-content:center;gap:8px;padding:8px 16px;background:#fbf1e0;color:#8a5a12;border-bottom:1px solid #f0ddb0;' +
    'font:700 12.5px/1.4 var(--font-body,system-ui,sans-serif);text-align:center;transform:translateY(-100%);' +
    'transition:transform .22s ease;box-sizing:border-box}' +
    '.pelk-offline-banner.show{transform:translateY(0)}' +
    '.pelk-offline-banner svg{flex:none}';

  function bannerText(when) {
    var w = when ? timeAgo(when) : 'earlier';
    if (isDesktop()) {
      return 'You\u2019re offline \u2014 working from the data saved on this computer' +
        (when ? ' (last synced ' + w + ')' : '') +
        '. Everything you do is saved here and syncs automatically when you\u2019re back online. ' +
        'Messages, notifications and prescription review need a connection.';
    }
    return 'You\u2019re offline \u2014 showing data from ' + w + '. Sales, stock and payments will keep working and sync ' +
      'automatically; anything needing a live connection (orders, transfers, messages, prescriptions) is disabled ' +
      'until you\u2019re back online.';
  }

  function showOfflineBanner(when) {
    if (!document.body) return;
    if (!document.getElementById('pelkOfflineBannerStyle')) {
      var st = document.createElement('style');
      st.id = 'pelkOfflineBannerStyle';
      st.textContent = BANNER_CSS;
      (document.head || document.documentElement).appendChild(st);
    }
    var bar = document.getElementById('pelkOfflineBanner');
    if (!bar) {
      bar = document.createElement('div');
      bar.id = 'pelkOfflineBanner';
      bar.className = 'pelk-offline-banner';
      bar.setAttribute('role', 'status');
      bar.innerHTML = '<svg width="16" height="16" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2.2" ' +
        'stroke-linecap="round" aria-hidden="true"><path d="M2 8.8a15 15 0 0 1 6.2-3.3M12 5a15 15 0 0 1 10 3.8"/>' +
        '<path d="M5.5 12.4a10 10 0 0 1 3.8-2.1M14.7 10.3a10 10 0 0 1 3.8 2.1"/><path d="M9 15.9a5 5 0 0 1 6 0"/>' +
        '<circle cx="12" cy="19.5" r="1" fill="currentColor"/><path d="M3 3l18 18"/></svg><span></span>';
      document.body.insertBefore(bar, document.body.firstChild);
      void bar.offsetHeight; // lay it out off-screen first so it slides in
    }
    bar.querySelector('span').textContent = bannerText(when);
    bar.classList.add('show');
  }

  function hideOfflineBanner() {
    var bar = document.getElementById('pelkOfflineBanner');
    if (bar) bar.classList.remove('show');
  }

  // ---- Formatters ---------------------------------------------------------------------
  function fmtMoney(amount) {
    var n = (typeof amount === 'number' || (typeof amount === 'string' && amount.trim() !== '')) ? Number(amount) : NaN;
    if (!isFinite(n)) n = 0;
    n = Math.round(n);
    if (n === 0) n = 0; // no "-0"
    return 'TZS ' + n.toLocaleString('en-US', { maximumFractionDigits: 0 });
  }

  function toDate(iso) {
    if (iso === null || iso === undefined || iso === '') return null;
    var d = iso instanceof Date ? iso : new Date(iso);
    return isNaN(d.getTime()) ? null : d;
  }

  // Newer ICU puts a narrow no-break space before AM/PM; the screens want a plain one.
  function plainSpaces(s) { return s.replace(/[\u202f\u00a0]/g, ' '); }

  function fmtDate(iso) {
    var d = toDate(iso);
    if (!d) return '\u2014';
    return plainSpaces(d.toLocaleDateString('en-US', { month: 'short', day: 'numeric', year: 'numeric' }));
  }

  function fmtDateTime(iso) {
    var d = toDate(iso);
    if (!d) return '\u2014';
    return plainSpaces(d.toLocaleDateString('en-US', { month: 'short', day: 'numeric' }) + ', ' +
      d.toLocaleTimeString('en-US', { hour: 'numeric', minute: '2-digit' }));
  }

  function timeAgo(iso) {
    var d = toDate(iso);
    if (!d) return '\u2014';
    var diff = Date.now() - d.getTime();
    if (diff < 60000) return 'Just now';
    var mins = Math.floor(diff / 60000);
    if (mins < 60) return mins + 'm ago';
    var hours = Math.floor(mins / 60);
    if (hours < 24) return hours + 'h ago';
    var days = Math.floor(hours / 24);
    if (days < 7) return days + 'd ago';
    return fmtDate(d);
  }

  function initials(name) {
    var s = name == null ? '' : String(name).trim();
    if (!s) return '?';
    var words = s.split(/\s+/);
    var first = Array.from(words[0])[0] || '';
    var last = words.length > 1 ? (Array.from(words[words.length - 1])[0] || '') : '';
    return (first + last).toUpperCase();
  }

  function escapeHtml(value) {
    if (value === null || value === undefined) return '';
    return String(value)
      .replace(/&/g, '&amp;')
      .replace(/</g, '&lt;')
      .replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;')
      .replace(/'/g, '&#39;');
  }

  // ---- The object ----------------------------------------------------------------------
  var Pellor = {
    API_BASE: API_BASE,
    requireAuth: requireAuth,
    isLoggedIn: isLoggedIn,
    login: login,
    logout: logout,
    getUser: getUser,
    refreshUser: refreshUser,
    getPharmacyId: getPharmacyId,
    setPharmacyId: setPharmacyId,
    ensurePharmacyId: ensurePharmacyId,
    getMembership: getMembership,
    loadMembership: loadMembership,
    can: can,
    isOwner: isOwner,
    requirePermission: requirePermission,
    requireOwner: requireOwner,
    filterNav: filterNav,
    NAV_PERMISSIONS: NAV_PERMISSIONS,
    get: get,
    post: withMethod('POST'),
    patch: withMethod('PATCH'),
    put: withMethod('PUT'),
    delete: del,
    postForm: postForm,
    getBlob: getBlob,
    uploadForSync: uploadForSync,
    request: request,
    fmtMoney: fmtMoney,
    fmtDate: fmtDate,
    fmtDateTime: fmtDateTime,
    timeAgo: timeAgo,
    initials: initials,
    escapeHtml: escapeHtml,
  };

  // ---- App-wide widgets ------------------------------------------------------------
  // Badges, bell, queue panel, polling, warm-up, push, medicine labels, pack
  // types, button spinner and the desktop start-up block attach to `Pellor`
  // here. They live in this same file but are kept apart from the client core.

  // ---- End of app-wide widgets ------------------------------------------------------

  window.Pellor = Pellor;

  // Every page filters its navigation by the caller's permissions once its
  // document is in, when someone is signed in.
  function filterOnLoad() {
    if (!isLoggedIn()) return;
    loadMembership().then(function () { filterNav(); }).catch(function () { /* navigation stays as it is */ });
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', filterOnLoad);
  else filterOnLoad();
})();
