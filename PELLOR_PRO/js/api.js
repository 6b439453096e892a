/*
 * Pellor client core: every page loads this first. It publishes `Pellor`
 * (also `window.Pellor`): the remote base, sign-in state, the one request
 * wrapper every call goes through, uploads, permissions and page guards,
 * the navigation filter, the offline banner and the small formatters. It
 * also keeps a patient's record from outliving its grant in the copies its
 * reads leave on this computer, at every page's start included.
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
    // How long a call waits for the service's whole answer before it counts
    // as unreachable: a half-open link or a stalled gateway never answers.
    answerMs: 8000,
    // A read the service worker serves waits the same bound before the
    // worker answers from its cache; the page gives that answer time to come.
    workerMarginMs: 2000,
    // An upload may take longer while its bytes go out on a slow link.
    uploadBytesPerSecond: 64 * 1024,
    // While the service is known unreachable (desktop), how often a light
    // request looks for the way back, and the small read it makes (any
    // answer of the service will do, a refused token included).
    probeMs: 3000,
    probePath: '/users/me',
    // Where a click-to-chat link opens the messenger.
    chatBase: 'https://wa.me/',
  };

  var K = {
    access: 'pellor_access_token',
    refresh: 'pellor_refresh_token',
    user: 'pellor_user',
    pharmacy: 'pellor_pharmacy_id',
    membership: 'pellor_membership',
    queueOwner: 'pellor_queue_owner',
    // Session storage: the service was unreachable when the last page left.
    cloudDown: 'pellor_cloud_down_at',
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

  // ---- Bounded calls -----------------------------------------------------------
  // A reverse proxy answers these while the service behind it is down: they
  // say nothing about the request itself.
  var GATEWAY_STATUS = [502, 503, 504];
  function isGatewayStatus(status) { return GATEWAY_STATUS.indexOf(status) >= 0; }

  function formBytes(form) {
    var n = 0;
    try {
      if (form && typeof form.forEach === 'function') {
        form.forEach(function (v) { n += v && typeof v.size === 'number' ? v.size : String(v).length; });
      }
    } catch (e) { /* unknown size: the plain bound */ }
    return n;
  }
  function uploadMs(form) { return SETTINGS.answerMs + Math.ceil(formBytes(form) / SETTINGS.uploadBytesPerSecond) * 1000; }
  function readMs() {
    var sw = window.navigator && window.navigator.serviceWorker;
    return SETTINGS.answerMs + (sw && sw.controller ? SETTINGS.workerMarginMs : 0);
  }

  // One fetch whose answer, body included, must arrive within ms; resolves
  // {res, body} with the body as text, and rejects as a failed fetch does
  // when no whole answer came in time.
  function fetchWithin(url, init, ms) {
    var ctl = typeof AbortController === 'function' ? new AbortController() : null;
    var timer = null;
    var late = new Promise(function (resolve, reject) {
      timer = setTimeout(function () {
        if (ctl) ctl.abort();
        reject(new TypeError('no answer within ' + ms + ' ms'));
      }, ms);
    });
    var whole = fetch(url, ctl ? Object.assign({}, init, { signal: ctl.signal }) : init).then(function (res) {
      return res.text().then(function (body) { return { res: res, body: body }; });
    });
    return Promise.race([whole, late]).finally(function () { clearTimeout(timer); });
  }

  // ---- Reachability of the service ------------------------------------------------
  // Once a call found the service unreachable, the desktop stops waiting on
  // it: reads go to the mirror and queueable writes to the queue at once,
  // while one light probe every few seconds looks for the way back. Any
  // answer ends it, and the pages hear "pellor-cloud-back".
  var cloud = { down: false, probe: null, probing: false };

  function ssGet(k) { try { return window.sessionStorage.getItem(k); } catch (e) { return null; } }
  function ssSet(k, v) { try { window.sessionStorage.setItem(k, v); } catch (e) { /* storage off */ } }
  function ssDel(k) { try { window.sessionStorage.removeItem(k); } catch (e) { /* storage off */ } }

  // A page on its way out sees its calls cut off by the navigation, not by
  // the service: that must not make the next page start as if it were away.
  var leaving = false;
  if (typeof window.addEventListener === 'function') {
    window.addEventListener('pagehide', function () { leaving = true; });
    window.addEventListener('pageshow', function () { leaving = false; });
    // The webview may cut the calls off before pagehide: the way out starts here.
    window.addEventListener('beforeunload', function () {
      leaving = true;
      // A navigation called off leaves the page here, and its calls count again.
      setTimeout(function () { leaving = false; }, 2000);
    });
  }

  function markUnreachable() {
    if (leaving) return;
    window.__pellorCloudDownAt = Date.now();
    if (!isDesktop()) return;
    cloud.down = true;
    ssSet(K.cloudDown, String(window.__pellorCloudDownAt));
    scheduleProbe();
  }

  function markReachable() {
    window.__pellorCloudDownAt = 0;
    if (!cloud.down) return;
    cloud.down = false;
    ssDel(K.cloudDown);
    if (cloud.probe) { clearTimeout(cloud.probe); cloud.probe = null; }
    try { window.dispatchEvent(new Event('pellor-cloud-back')); } catch (e) { /* no events here */ }
  }

  function scheduleProbe() {
    if (cloud.probe || cloud.probing || typeof setTimeout !== 'function') return;
    cloud.probe = setTimeout(probe, SETTINGS.probeMs);
  }

  function probe() {
    cloud.probe = null;
    if (!cloud.down) return;
    cloud.probing = true;
    // Sent the way every page call is, so the service's cross-origin rules
    // that let those through let this one through too.
    var token = lsGet(K.access);
    var headers = token ? { Authorization: 'Bearer ' + token } : {};
    fetchWithin(API_BASE + SETTINGS.probePath, { method: 'GET', headers: headers }, SETTINGS.answerMs).then(function (a) {
      return !isGatewayStatus(a.res.status);
    }, function () { return false; }).then(function (answered) {
      cloud.probing = false;
      if (answered) markReachable(); else markUnreachable();
    });
  }

  // True while the desktop knows the service unreachable: a read then gets
  // its answer from what this computer saved, without a try on the network.
  function knownUnreachable() { return isDesktop() && cloud.down; }

  // A page opened right after one that found the service unreachable starts
  // from there, and probes at once.
  (function carryOver() {
    if (!isDesktop()) return;
    var at = Number(ssGet(K.cloudDown)) || 0;
    if (!(at > 0) || Date.now() - at > 60000) return;
    cloud.down = true;
    window.__pellorCloudDownAt = at;
    if (typeof setTimeout === 'function') cloud.probe = setTimeout(probe, 0);
  })();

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
    // The page being left is not drawn: a signed-out user sees no flash of
    // it, and styling it (its icon font above all) would only hold up the
    // sign-in page.
    document.documentElement.style.display = 'none';
    window.location.href = 'login.html?next=' + encodeURIComponent(file + (window.location.search || ''));
    throw new Error('redirecting to login');
  }

  function clearQueues(wait) {
    var jobs = [window.PellorQueue, window.PellorFileQueue].map(function (q) {
      return q && typeof q.clearAll === 'function' ? soft(function () { return q.clearAll(); }) : Promise.resolve();
    });
    return wait ? Promise.all(jobs) : undefined;
  }

  // Unsent work of another user stays in the queues, held aside by them
  // until its author (or the pharmacy's owner) signs in here again.
  async function finishSignIn(data) {
    lsDel(K.queueOwner);
    // The owner's standing lets queued work of others go in their names: a
    // standing left behind by the last session must not carry over.
    lsDel(K.membership);
    lsSet(K.access, data.access_token);
    lsSet(K.refresh, data.refresh_token);
    lsSet(K.user, JSON.stringify(data.user || null));
  }

  async function login(phone, password) {
    var res;
    var text;
    try {
      var answer = await fetchWithin(API_BASE + '/auth/login', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ phone: phone, password: password }),
      }, SETTINGS.answerMs);
      if (isGatewayStatus(answer.res.status)) throw new TypeError('gateway ' + answer.res.status);
      res = answer.res;
      text = answer.body;
      markReachable();
    } catch (netErr) {
      markUnreachable();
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
    var go = function () { window.location.href = 'login.html'; };
    if (isDesktop()) {
      lsSet(K.queueOwner, id);
      go();
      return Promise.resolve();
    }
    // In a browser the leaving user's unsent work is dropped; leaving the
    // page before the stores are emptied would hand it to the next user.
    // A store that never answers must not keep the user signed in view.
    return new Promise(function (resolve) {
      var timer = null;
      var finish = function () {
        if (timer === undefined) return;
        clearTimeout(timer);
        timer = undefined;
        go();
        resolve();
      };
      timer = setTimeout(finish, 3000);
      clearQueues(true).then(finish, finish);
    });
  }

  // ---- Token refresh (one at a time per page) ----------------------------------
  // The service rotates the refresh token on use: a second refresh with the
  // same token would fail and sign the user out, so concurrent 401s share one.
  // The outcome is "refreshed", "failed", or "unreachable" when no answer
  // (or only a gateway's) came: that says nothing about the session, so the
  // caller counts as having reached no service rather than signing out.
  var refreshFlight = null;
  function refreshTokens() {
    if (refreshFlight) return refreshFlight;
    refreshFlight = (async function () {
      var rt = lsGet(K.refresh);
      if (!rt) return 'failed';
      var answer;
      try {
        answer = await fetchWithin(API_BASE + '/auth/refresh', {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({ refresh_token: rt }),
        }, SETTINGS.answerMs);
      } catch (e) { return 'unreachable'; }
      if (isGatewayStatus(answer.res.status)) return 'unreachable';
      if (!answer.res.ok) return 'failed';
      var data = parseOr(answer.body, null);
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

  // Reads whose copies must end with a session (a patient's record ends with
  // its grant). Once a page closes such a scope, answers under it that land
  // later are not mirrored, on a LAN host's shared copy neither; the copies
  // already on their way into the store can be waited for, so that emptying
  // them is not overtaken by one of them.
  var closedScopes = [];
  var copyWrites = [];
  function inClosedScope(path) {
    var p = String(path);
    return closedScopes.some(function (prefix) { return p.indexOf(prefix) === 0; });
  }
  function noteCopyWrite(path, writes) {
    var w = { path: String(path), done: Promise.all(writes) };
    copyWrites.push(w);
    w.done.then(function () { copyWrites.splice(copyWrites.indexOf(w), 1); });
  }
  function stopCopies(prefix) {
    var p = String(prefix == null ? '' : prefix);
    if (!p) return Promise.resolve();
    if (closedScopes.indexOf(p) < 0) closedScopes.push(p);
    return Promise.all(copyWrites.filter(function (w) { return w.path.indexOf(p) === 0; })
      .map(function (w) { return w.done; })).then(function () {});
  }

  // ---- A patient's record on this computer ------------------------------------------
  // A grant is noted in local storage from its unlock, with the keys its
  // copies are stored under then (the next start may find another user signed
  // in), until those copies are gone. Every page empties at its start what a
  // crash or a closed window left of a grant not open on that page.
  var OPEN_GRANT_KEY = 'pellor_tovaline_open_grant';
  var GRANT_READS = ['identity', 'snapshot', 'visits', 'sticky-notes', 'access-history'];
  var grantsOpenHere = [];
  function grantPrefix(grantId) { return '/tovaline/' + encodeURIComponent(grantId) + '/'; }

  // The keys the grant's copies are stored under by the user signed in now.
  function grantCopyKeys(grantId) {
    var DB = window.PellorDesktopDB;
    var LAN = window.PellorLan;
    var keys = [];
    if (!DB || typeof DB.cacheKeyFor !== 'function') return keys;
    GRANT_READS.forEach(function (r) {
      var p = grantPrefix(grantId) + r;
      try { keys.push(DB.cacheKeyFor(p)); } catch (e) { /* no key */ }
      // A Pharmacy Server keeps a second copy for the other computers of the shop.
      try { if (LAN && typeof LAN.sharedKeyFor === 'function') keys.push(LAN.sharedKeyFor(p)); } catch (e) { /* not a host */ }
    });
    return keys.filter(Boolean).map(String);
  }
  function notedGrants() {
    var raw = lsGet(OPEN_GRANT_KEY);
    if (!raw) return [];
    var v = parseOr(raw, null);
    if (!Array.isArray(v)) return [{ id: raw, keys: [] }];
    return v.filter(function (g) { return g && g.id !== undefined && g.id !== null && g.id !== ''; }).map(function (g) {
      return { id: String(g.id), keys: Array.isArray(g.keys) ? g.keys.map(String) : [] };
    });
  }
  function keepNotedGrants(list) {
    if (list.length) lsSet(OPEN_GRANT_KEY, JSON.stringify(list)); else lsDel(OPEN_GRANT_KEY);
  }
  function forgetGrant(grantId) {
    keepNotedGrants(notedGrants().filter(function (g) { return g.id !== grantId; }));
  }
  // The record is open on this page from now on: its copies are noted.
  function noteOpenGrant(grantId) {
    var id = String(grantId);
    if (grantsOpenHere.indexOf(id) < 0) grantsOpenHere.push(id);
    keepNotedGrants(notedGrants().filter(function (g) { return g.id !== id; }).concat([{ id: id, keys: grantCopyKeys(id) }]));
  }

  // Overwrites every copy empty; answers whether none is left with a body.
  function emptyGrantCopies(grantId) {
    var DB = window.PellorDesktopDB;
    var jobs = [];
    var keys = [];
    if (DB && typeof DB.cachePut === 'function') {
      notedGrants().filter(function (g) { return g.id === grantId; }).concat([{ keys: grantCopyKeys(grantId) }]).forEach(function (g) {
        g.keys.forEach(function (k) { if (keys.indexOf(k) < 0) keys.push(k); });
      });
      jobs = keys.map(function (k) { return Promise.resolve(DB.cachePut(k, '')).catch(function () {}); });
    }
    if (window.caches && typeof window.caches.open === 'function') {
      jobs.push(window.caches.open(SETTINGS.swApiCache).then(function (cache) {
        return cache.keys().then(function (reqs) {
          return Promise.all(reqs.filter(function (r) { return r.url.indexOf(grantPrefix(grantId)) >= 0; }).map(function (r) { return cache.delete(r); }));
        });
      }).catch(function () {}));
    }
    return Promise.all(jobs).then(function () {
      if (!keys.length || typeof DB.cacheGet !== 'function') return true;
      // A write the store refused leaves the copy: the grant stays noted for the next try.
      return Promise.all(keys.map(function (k) {
        return Promise.resolve(DB.cacheGet(k)).then(function (c) { return !c || !c.body; }, function () { return false; });
      })).then(function (each) { return each.every(Boolean); });
    });
  }

  // The record is closed (or its page goes): from now on nothing under the
  // grant is mirrored; the copies whose writing had begun are waited for,
  // then emptied, and emptied again once the reads still on their way
  // (`reads`) have landed, which the service worker may have stored on their
  // way in. Only then is the grant forgotten.
  function purgeGrant(grantId, reads) {
    if (grantId === undefined || grantId === null || grantId === '') return Promise.resolve();
    var id = String(grantId);
    if (grantsOpenHere.indexOf(id) >= 0) grantsOpenHere.splice(grantsOpenHere.indexOf(id), 1);
    return stopCopies(grantPrefix(id)).then(function () { return emptyGrantCopies(id); }).then(function (gone) {
      if (!reads || !reads.length) return gone;
      return Promise.all(reads).then(function () { return emptyGrantCopies(id); });
    }).then(function (gone) { if (gone) forgetGrant(id); }, function () { /* noted for the next start */ });
  }
  // Another window's start forgot a grant whose record is still open here
  // (its copies emptied): the grant stays noted until this page's own purge.
  function keepOpenGrantsNoted(ev) {
    if (ev && ev.key !== null && ev.key !== OPEN_GRANT_KEY) return;
    var noted = notedGrants().map(function (g) { return g.id; });
    grantsOpenHere.filter(function (id) { return noted.indexOf(id) < 0; }).forEach(noteOpenGrant);
  }
  if (typeof window.addEventListener === 'function') window.addEventListener('storage', keepOpenGrantsNoted);
  function purgeLeftGrants() {
    return Promise.all(notedGrants().filter(function (g) { return grantsOpenHere.indexOf(g.id) < 0; })
      .map(function (g) { return purgeGrant(g.id); })).then(function () {});
  }

  // The read's query goes along: some overlays differ by it (a transfer list by its direction).
  function withPending(path, data, query) {
    var SYNC = window.PellorDesktopSync;
    if (!SYNC || typeof SYNC.applyPending !== 'function') return Promise.resolve(data);
    return soft(function () { return SYNC.applyPending(path, data, query); }, data);
  }

  var NOT_JSON = {};
  function parseOr(text, fallback) { try { return JSON.parse(text); } catch (e) { return fallback; } }

  function newIdempotencyKey() {
    var c = window.crypto;
    if (c && typeof c.randomUUID === 'function') return c.randomUUID();
    var hex = '';
    for (var i = 0; i < 16; i++) hex += Math.floor(Math.random() * 16).toString(16);
    return 'id-' + Date.now() + '-' + hex;
  }

  async function request(path, opts) {
    opts = opts || {};
    var method = String(opts.method || 'GET').toUpperCase();
    var isGet = method === 'GET';
    var url = API_BASE + buildPath(path, opts.query);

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
    var queueable = !isGet && !opts._fromQueue && (!!opts.queueableOffline || !!rule);
    // A write that may end in the queue carries its key from the first try:
    // when the service applied it but its answer was lost, the queued resend
    // is then answered from that first result instead of applied again.
    var idemKey = opts.idempotencyKey ? String(opts.idempotencyKey) : (queueable ? newIdempotencyKey() : '');

    // A write naming a record that still waits in the write queue (its
    // "local-" id) would only meet a 404 at the service: it joins the queue
    // behind that record's creation, which sends it with the real id. One
    // whose records have all gone out is sent now, with their real ids.
    var WQ = window.PellorQueue;
    if (queueable && !opts.isForm && WQ && typeof WQ.holdFor === 'function') {
      var held = await soft(function () { return WQ.holdFor(path, opts.body); }, null);
      if (held && held.waiting) return answerWithoutNetwork();
      if (held) {
        path = held.path;
        opts = Object.assign({}, opts, { body: held.body });
        url = API_BASE + buildPath(path, opts.query);
      }
    }

    var headers = {};
    var sentToken = lsGet(K.access);
    if (sentToken) headers.Authorization = 'Bearer ' + sentToken;
    if (idemKey) headers['Idempotency-Key'] = idemKey;
    if (opts.actingUserId != null && opts.actingUserId !== '' && String(opts.actingUserId) !== userId()) {
      headers['X-Acting-User-Id'] = String(opts.actingUserId);
    }
    var body;
    if (opts.isForm) body = opts.body;
    else if (opts.body !== undefined && opts.body !== null) {
      body = JSON.stringify(opts.body);
      headers['Content-Type'] = 'application/json';
    }

    // Known unreachable: what has an answer without the service gets it at
    // once, and the queue's resends wait for the probe.
    if (desktop && cloud.down && (isGet ? !!cacheKey : (queueable || !!opts._fromQueue))) {
      return answerWithoutNetwork();
    }

    var answer;
    try {
      answer = await fetchWithin(url, { method: method, headers: headers, body: body },
        opts.isForm ? uploadMs(body) : isGet ? readMs() : SETTINGS.answerMs);
    } catch (netErr) {
      markUnreachable();
      return answerWithoutNetwork();
    }
    var res = answer.res;
    if (isGatewayStatus(res.status)) {
      markUnreachable();
      return answerWithoutNetwork();
    }
    markReachable();

    async function answerWithoutNetwork() {
      var lanClient = !!(LAN && typeof LAN.isClient === 'function' && LAN.isClient());
      // a. a desktop read answered from what this computer (or the LAN host) saved
      if (isGet && cacheKey && DB) {
        var copy = await soft(function () { return DB.cacheGet(cacheKey); }, null);
        if (lanClient && typeof LAN.cacheGet === 'function') {
          var hostCopy = await soft(function () { return LAN.cacheGet(path, opts.query); }, null);
          if (hostCopy && (!copy || String(hostCopy.cached_at) > String(copy.cached_at))) copy = hostCopy;
        }
        // A read that asks for its own saved copy only (a range the user chose)
        // takes no local answer and no copy of another query: another window's
        // figures would pass for this one's.
        if (!copy && !opts.exactCopyOnly) {
          if (SYNC && typeof SYNC.cacheFallback === 'function') {
            var local = await soft(function () { return SYNC.cacheFallback(path, opts.query); }, undefined);
            if (local !== undefined) { showOfflineBanner(null); return local; }
          }
          if (typeof DB.cacheGetNearest === 'function') {
            copy = await soft(function () { return DB.cacheGetNearest(path, opts.query, true); }, null);
          }
          if (!copy && lanClient && typeof LAN.cacheNearest === 'function') {
            copy = await soft(function () { return LAN.cacheNearest(path, opts.query); }, null);
          }
        }
        if (copy && typeof copy.body === 'string') {
          var parsed = parseOr(copy.body, NOT_JSON);
          if (parsed !== NOT_JSON) {
            showOfflineBanner(copy.cached_at || null);
            return withPending(path, parsed, opts.query);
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
          idempotencyKey: idemKey,
        });
      }
      // c. a write the desktop's offline rules cover
      if (!isGet && rule && Q && typeof Q.enqueue === 'function') {
        return Q.enqueue({
          method: method, path: queuePath, body: opts.body, describe: rule.describe,
          optimisticResponse: rule.optimistic, entityKind: rule.entityKind,
          idempotencyKey: idemKey,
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
        return request(path, Object.assign({}, opts, { _retried: true, idempotencyKey: idemKey || opts.idempotencyKey }));
      }
      if (outcome === 'unreachable') {
        markUnreachable();
        return answerWithoutNetwork();
      }
      // A resend from the queue runs in the background: it must not take
      // the page from under the user. The queue waits for the next sign-in.
      if (!opts._fromQueue) logout();
      throw clientError(TEXT.sessionExpired, { status: 401 });
    }
    if (res.status === 204) return null;
    var text = typeof answer.body === 'string' ? answer.body : '';
    if (!res.ok) {
      throw clientError(errorDetail(text) || ('Request failed (' + res.status + ')'), { status: res.status });
    }

    if (desktop && isGet && cacheKey && text && !swCachedAt && DB && typeof DB.cachePut === 'function' && !inClosedScope(path)) {
      var writes = [soft(function () { return DB.cachePut(cacheKey, text); })];
      if (LAN && typeof LAN.isHost === 'function' && LAN.isHost() && typeof LAN.sharedKeyFor === 'function') {
        var shared = null;
        try { shared = LAN.sharedKeyFor(path, opts.query); } catch (e) { shared = null; }
        if (shared) writes.push(soft(function () { return DB.cachePut(shared, text); }));
      }
      noteCopyWrite(path, writes);
    }
    if (!text) return null;
    // A success whose body is not JSON is handed over as its text.
    var data = parseOr(text, text);
    if (desktop && isGet && cacheKey) return withPending(path, data, opts.query);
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
  // A path naming a record that still waits in the write queue (its "local-"
  // id) would only fail at the service: such an upload goes straight to the
  // upload queue, which sends it once the record has its real id.
  var PLACEHOLDER = /local-[0-9a-zA-Z-]+/;

  async function postForm(path, form, options) {
    var o = options || {};
    var waiting = PLACEHOLDER.test(String(path)) && !!window.PellorFileQueue;
    try {
      if (waiting) throw clientError(TEXT.unreachable, { offline: true });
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
    var offline = function () { return clientError('offline', { offline: true }); };
    async function send() {
      var fd = new FormData();
      var fields = rec.fields || {};
      Object.keys(fields).forEach(function (k) { fd.append(k, fields[k]); });
      var blob = rec.blob;
      fd.append(rec.fieldName || 'file', blob, (blob && blob.name) || 'upload');
      var headers = {};
      var t = lsGet(K.access);
      if (t) headers.Authorization = 'Bearer ' + t;
      if (rec.idempotencyKey) headers['Idempotency-Key'] = String(rec.idempotencyKey);
      if (rec.actingUserId != null && rec.actingUserId !== '' && String(rec.actingUserId) !== userId()) {
        headers['X-Acting-User-Id'] = String(rec.actingUserId);
      }
      var a;
      try { a = await fetchWithin(url, { method: 'POST', headers: headers, body: fd }, uploadMs(fd)); } catch (e) {
        markUnreachable();
        throw offline();
      }
      if (isGatewayStatus(a.res.status)) { markUnreachable(); throw offline(); }
      markReachable();
      return a;
    }
    if (isDesktop() && cloud.down) throw offline();
    var a = await send();
    if (a.res.status === 401) {
      var outcome = await refreshTokens();
      if (outcome === 'unreachable') { markUnreachable(); throw offline(); }
      if (outcome !== 'refreshed') throw clientError(TEXT.sessionExpired, { status: 401 });
      a = await send();
    }
    var text = typeof a.body === 'string' ? a.body : '';
    if (!a.res.ok) throw clientError(errorDetail(text) || ('Upload failed (' + a.res.status + ')'), { status: a.res.status });
    return text ? parseOr(text, text) : null;
  }

  function sameOrigin(a, b) {
    try { return new URL(a).origin === new URL(b).origin; } catch (e) { return false; }
  }

  // A path under the service, or a file's whole web address. The sign-in
  // token goes only to the service's own origin, never to another host.
  async function getBlob(path) {
    var whole = /^https?:\/\//i.test(String(path));
    var url = whole ? String(path) : API_BASE + path;
    var headers = {};
    var t = lsGet(K.access);
    if (t && (!whole || sameOrigin(url, API_BASE))) headers.Authorization = 'Bearer ' + t;
    var res;
    try { res = await fetch(url, { headers: headers }); } catch (e) {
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
    var asker = userId();
    membershipFlight = get('/pharmacies/' + encodeURIComponent(pid) + '/me').then(function (ans) {
      // Only a standing is kept as the standing: any other answer would lock the user out.
      if (!ans || typeof ans !== 'object' || Array.isArray(ans)) throw new Error('no membership in the answer');
      // Keyed to the pharmacy it was asked for, so a switch is noticed.
      if (ans.pharmacy_id == null) ans.pharmacy_id = pid;
      // An answer that comes after its user signed out is not the next user's standing.
      if (userId() === asker) lsSet(K.membership, JSON.stringify(ans));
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
    // Above the frame (its bars and popovers), below the drawers, sheets and
    // dialogs that cover the whole window.
    '.pelk-offline-banner{position:fixed;top:0;left:0;right:0;z-index:900;display:flex;align-items:center;' +
    'justify-content:center;gap:8px;padding:8px 16px;background:#fbf1e0;color:#8a5a12;border-bottom:1px solid #f0ddb0;' +
    'font:700 12.5px/1.4 var(--font-body,system-ui,sans-serif);text-align:center;transform:translateY(-100%);' +
    'transition:transform .22s ease;box-sizing:border-box}' +
    '.pelk-offline-banner.show{transform:translateY(0)}' +
    '.pelk-offline-banner svg{flex:none}' +
    // Room for the bar: the page moves down while it shows (the frame's
    // full-height parts take the same height off).
    'body{padding-top:var(--pelk-banner-h,0px)}';

  // The bar's height, kept in --pelk-banner-h while it shows, 0 otherwise.
  function makeRoomForBanner() {
    var bar = document.getElementById('pelkOfflineBanner');
    var h = bar && bar.classList.contains('show') ? bar.offsetHeight : 0;
    document.documentElement.style.setProperty('--pelk-banner-h', h + 'px');
  }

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
      window.addEventListener('resize', makeRoomForBanner);
    }
    bar.querySelector('span').textContent = bannerText(when);
    bar.classList.add('show');
    makeRoomForBanner();
  }

  function hideOfflineBanner() {
    var bar = document.getElementById('pelkOfflineBanner');
    if (!bar) return;
    bar.classList.remove('show');
    makeRoomForBanner();
  }

  // ---- Formatters ---------------------------------------------------------------------
  // toLocaleString with options builds a new formatter on every call, which
  // shows when a list of fifty rows is drawn on a keystroke: the formatters
  // are made once and kept (what they print is the same).
  var formatters = {};
  function formatter(kind, options, locale) {
    var lang = locale || 'en-US';
    var key = kind + lang + JSON.stringify(options);
    if (!formatters[key]) {
      try {
        formatters[key] = kind === 'number' ? new Intl.NumberFormat(lang, options) : new Intl.DateTimeFormat(lang, options);
      } catch (e) { formatters[key] = null; }
    }
    return formatters[key];
  }

  // The one writer of numbers on screen and on paper: digits grouped in
  // thousands whatever the computer's locale (a webview started under the C
  // locale groups nothing, and "1500000" on a till slip is misread). Whole
  // numbers unless `decimals` keeps up to that many; no number writes 0.
  function fmtNumber(value, decimals) {
    var n = (typeof value === 'number' || (typeof value === 'string' && value.trim() !== '')) ? Number(value) : NaN;
    if (!isFinite(n)) n = 0;
    var d = decimals > 0 ? Math.min(Math.floor(decimals), 20) : 0;
    if (d === 0) n = Math.round(n);
    if (Math.round(Math.abs(n) * Math.pow(10, d)) === 0) n = 0; // no "-0"
    var f = formatter('number', { maximumFractionDigits: d });
    return f ? f.format(n) : n.toLocaleString('en-US', { maximumFractionDigits: d });
  }

  function fmtMoney(amount) { return 'TZS ' + fmtNumber(amount); }

  // A calendar day as day, short month and year ("5 Mar 2026"), the form the
  // printed documents and lists name; no date writes a dash.
  function fmtDay(iso) {
    var d = toDate(iso);
    if (!d) return '\u2014';
    var f = formatter('date', { day: 'numeric', month: 'short', year: 'numeric' }, 'en-GB');
    return f ? f.format(d) : d.toLocaleDateString('en-GB', { day: 'numeric', month: 'short', year: 'numeric' });
  }

  // A date without a time (an expiry, a due day) is that calendar day here;
  // read as UTC midnight it would show the day before west of Greenwich.
  var DAY_ONLY = /^(\d{4})-(\d{2})-(\d{2})$/;
  function toDate(iso) {
    if (iso === null || iso === undefined || iso === '') return null;
    var day = typeof iso === 'string' ? DAY_ONLY.exec(iso) : null;
    var d = iso instanceof Date ? iso : day ? new Date(Number(day[1]), Number(day[2]) - 1, Number(day[3])) : new Date(iso);
    return isNaN(d.getTime()) ? null : d;
  }

  // Newer ICU puts a narrow no-break space before AM/PM; the screens want a plain one.
  function plainSpaces(s) { return s.replace(/[\u202f\u00a0]/g, ' '); }

  function fmtDate(iso) {
    var d = toDate(iso);
    if (!d) return '\u2014';
    var f = formatter('date', { month: 'short', day: 'numeric', year: 'numeric' });
    return plainSpaces(f ? f.format(d) : d.toLocaleDateString('en-US', { month: 'short', day: 'numeric', year: 'numeric' }));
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
    CHAT_BASE: SETTINGS.chatBase,
    requireAuth: requireAuth,
    isLoggedIn: isLoggedIn,
    login: login,
    logout: logout,
    getUser: getUser,
    refreshUser: refreshUser,
    getPharmacyId: getPharmacyId,
    setPharmacyId: setPharmacyId,
    ensurePharmacyId: ensurePharmacyId,
    knownUnreachable: knownUnreachable,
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
    stopCopies: stopCopies,
    noteOpenGrant: noteOpenGrant,
    purgeGrant: purgeGrant,
    fmtMoney: fmtMoney,
    fmtNumber: fmtNumber,
    fmtDate: fmtDate,
    fmtDay: fmtDay,
    fmtDateTime: fmtDateTime,
    timeAgo: timeAgo,
    initials: initials,
    escapeHtml: escapeHtml,
  };

  // ---- App-wide widgets ------------------------------------------------------------
  // Badges, bell, queue panel, polling, warm-up, push, medicine labels, pack
  // types, button spinner and the desktop start-up block attach to `Pellor`
  // here. They live in this same file but are kept apart from the client core.
  (function widgets() {
    var POLL_MS = 25000;
    var BELL_MAX = 12;
    var DONE_ORDER = ['preparing', 'ready_for_pickup', 'out_for_delivery', 'delivered', 'cancelled', 'prescription_rejected'];
    var SEEN_DISPUTES = 'pellor_seen_disputes';
    var BELL_PATH = 'M18 8a6 6 0 1 0-12 0';
    var post = withMethod('POST');
    var patch = withMethod('PATCH');

    // Push: the vendor's web configuration and the VAPID public key belong to
    // the deployment; with no VAPID key here push stays off. Its SDK (firebase
    // 10.14.1, copied from its npm package into vendor/) is checked against
    // these hashes, so no page needs to allow script from another origin.
    var PUSH_SDK_BASE = 'vendor/firebase/';
    var PUSH_SDK = [
      { src: PUSH_SDK_BASE + 'firebase-app-compat.js', integrity: 'sha384-ZaR6mWzmJtrRibZ1Vm7SoHFr8OXjyAuGAXalGDKqbxFT18oi/z+oZLIRFkpeNor1' },
      { src: PUSH_SDK_BASE + 'firebase-messaging-compat.js', integrity: 'sha384-HY9kcCUNf5iP55Q7dt4qtyKGMq0L6BbtAwNb4LYA6MXDWUL8DRlsj1xhtwKBZ2BL' },
    ];
    var PUSH = {
      vapidKey: '',
      firebase: { apiKey: '', authDomain: '', projectId: '', storageBucket: '', messagingSenderId: '', appId: '' },
    };

    var WARM_PATHS = ['', '/me', '/reports/dashboard?period=month', '/inventory/summary', '/suppliers',
      '/wholesale/customers', '/wholesale/invoices', '/expenses', '/stocktake', '/grn', '/pos/sales'];

    function countText(n) { return n > 99 ? '99+' : String(n); }
    function listOf(v) {
      if (Array.isArray(v)) return v;
      if (v && typeof v === 'object' && Array.isArray(v.items)) return v.items;
      return [];
    }
    function addStyle(id, css) {
      if (document.getElementById(id)) return;
      var st = document.createElement('style');
      st.id = id;
      st.textContent = css;
      (document.head || document.documentElement).appendChild(st);
    }
    function toast(message, isError) {
      if (typeof window.showToast !== 'function') return false;
      try { window.showToast(message, !!isError); } catch (e) { /* the page's toast is its own */ }
      return true;
    }
    function pageHidden() { return document.visibilityState === 'hidden'; }

    // ---- Medicine labels -------------------------------------------------------------
    function textOf(v) { return v === null || v === undefined ? '' : String(v); }
    function medicineLabel(m) {
      if (!m || typeof m !== 'object') return '';
      var head = [textOf(m.brand_name), textOf(m.strength)].filter(Boolean).join(' ');
      var tail = [textOf(m.generic_name), textOf(m.dosage_form)].filter(Boolean).join(' \u00b7 ');
      if (!tail) return head;
      return head + ' \u2014 ' + tail;
    }
    function medicineLabelHtml(m) {
      var html = escapeHtml(medicineLabel(m));
      var strength = m && typeof m === 'object' ? escapeHtml(textOf(m.strength)) : '';
      if (!strength) return html;
      var at = html.indexOf(strength);
      if (at < 0) return html;
      return html.slice(0, at) + '<span class="med-strength">' + strength + '</span>' + html.slice(at + strength.length);
    }
    function brandOnly(label) {
      var s = label == null ? '' : String(label);
      var at = s.indexOf('\u2014');
      return at < 0 ? s : s.slice(0, at).trim();
    }
    function genericOnly(label) {
      var s = label == null ? '' : String(label);
      var at = s.indexOf('\u2014');
      if (at < 0) return '';
      var rest = s.slice(at + 1);
      var dot = rest.indexOf('\u00b7');
      return (dot < 0 ? rest : rest.slice(0, dot)).trim();
    }

    // ---- Pack types ---------------------------------------------------------------------
    var PACK_TYPES = [
      ['pc', 'Piece', 'Pc'], ['tab', 'Tablet', 'Tab'], ['cap', 'Capsule', 'Cap'], ['strip', 'Strip', 'Strip'],
      ['blister', 'Blister', 'Blister'], ['box', 'Box', 'Box'], ['bottle', 'Bottle', 'Btl'], ['vial', 'Vial', 'Vial'],
      ['amp', 'Ampoule', 'Amp'], ['sachet', 'Sachet', 'Sch'], ['tube', 'Tube', 'Tube'], ['syringe', 'Syringe', 'Syr'],
      ['inhaler', 'Inhaler', 'Inh'], ['nebule', 'Nebule', 'Neb'], ['patch', 'Patch', 'Patch'],
      ['suppository', 'Suppository', 'Supp'], ['pessary', 'Pessary', 'Pess'], ['packet', 'Packet', 'Pkt'],
      ['kit', 'Kit', 'Kit'], ['pair', 'Pair', 'Pr'], ['roll', 'Roll', 'Roll'], ['carton', 'Carton', 'Ctn'],
      ['jar', 'Jar', 'Jar'], ['other', 'Other', 'Other'],
    ].map(function (r) { return { code: r[0], name: r[1], abbr: r[2] }; });

    function packTypeOptions(placeholder) {
      var names = PACK_TYPES.map(function (p) { return p.name; }).sort(function (a, b) { return a.localeCompare(b); });
      return [{ value: '', label: placeholder === undefined || placeholder === null ? 'Select' : String(placeholder) }]
        .concat(names.map(function (n) { return { value: n, label: n }; }));
    }
    function packAbbr(value) {
      if (value === null || value === undefined || value === '') return '';
      var key = String(value).trim().toLowerCase();
      for (var i = 0; i < PACK_TYPES.length; i++) {
        if (PACK_TYPES[i].code === key || PACK_TYPES[i].name.toLowerCase() === key) return PACK_TYPES[i].abbr;
      }
      return value;
    }
    function rankMatches(options, term) {
      var list = Array.isArray(options) ? options : [];
      var t = term == null ? '' : String(term).trim().toLowerCase();
      if (!t) return list.slice();
      var first = [];
      var later = [];
      list.forEach(function (o) {
        var label = String(o && o.label != null ? o.label : '').toLowerCase();
        var at = label.indexOf(t);
        if (at === 0) first.push(o); else if (at > 0) later.push(o);
      });
      return first.concat(later);
    }

    // ---- Busy buttons -------------------------------------------------------------------
    var BTN_CSS =
      '.pelk-btn-loading{cursor:progress}' +
      '.pelk-spinner{display:inline-block;width:14px;height:14px;margin-right:8px;vertical-align:-2px;border-radius:50%;' +
      'border:2px solid rgba(255,255,255,.45);border-top-color:#fff;animation:pelkSpin .7s linear infinite;box-sizing:border-box}' +
      '.pelk-spinner.pelk-spinner-dark{border-color:rgba(31,72,66,.25);border-top-color:#1f4842}' +
      '@keyframes pelkSpin{to{transform:rotate(360deg)}}';
    function setButtonLoading(btn, loading, label) {
      if (!btn || !btn.getAttribute) return;
      var busy = btn.getAttribute('data-pelk-loading') === '1';
      if (loading) {
        if (busy) return;
        addStyle('pelkBtnLoadingStyle', BTN_CSS);
        btn.setAttribute('data-pelk-html', btn.innerHTML);
        btn.setAttribute('data-pelk-loading', '1');
        btn.disabled = true;
        btn.classList.add('pelk-btn-loading');
        var dark = btn.classList.contains('pelk-spinner-dark');
        btn.innerHTML = '<span class="pelk-spinner' + (dark ? ' pelk-spinner-dark' : '') + '" aria-hidden="true"></span>' +
          escapeHtml(label === undefined || label === null ? 'Please wait\u2026' : label);
        return;
      }
      if (!busy) return;
      btn.disabled = false;
      btn.classList.remove('pelk-btn-loading');
      btn.innerHTML = btn.getAttribute('data-pelk-html') || '';
      btn.removeAttribute('data-pelk-html');
      btn.removeAttribute('data-pelk-loading');
    }

    // ---- Sidebar badges -------------------------------------------------------------------
    var BADGE_CSS =
      '.pellor-orders-badge{display:inline-flex;align-items:center;justify-content:center;margin-left:auto;min-width:18px;' +
      'height:18px;padding:0 5px;border-radius:999px;background:#f73540;color:#fff;font:800 10px/1 var(--font-body,system-ui,sans-serif);' +
      'box-sizing:border-box;flex:none}';

    function navLink(file) {
      var roots = document.querySelectorAll('.pk-sidebar, aside, nav');
      for (var r = 0; r < roots.length; r++) {
        var links = roots[r].querySelectorAll('a[href]');
        for (var i = 0; i < links.length; i++) {
          if (targetFile(links[i].getAttribute('href')) === file) return links[i];
        }
      }
      return null;
    }
    function paintBadge(file, n) {
      var link = navLink(file);
      if (!link) return;
      var old = link.querySelectorAll('.pellor-orders-badge');
      Array.prototype.forEach.call(old, function (b) { b.remove(); });
      if (!(n > 0)) return;
      addStyle('pellorOrdersBadgeStyle', BADGE_CSS);
      var b = document.createElement('span');
      // pelk-nav-badge lets the folded sidebar shrink it to a dot.
      b.className = 'pellor-orders-badge pelk-nav-badge';
      b.textContent = countText(n);
      link.appendChild(b);
    }
    function mountBadge(file, count) {
      if (!isLoggedIn() || !navLink(file)) return Promise.resolve();
      return ensurePharmacyId().then(function (pid) { return count(encodeURIComponent(pid), pid); })
        .then(function (n) { paintBadge(file, Number(n) || 0); }, function () { paintBadge(file, 0); });
    }

    function mountOrdersBadge() {
      return mountBadge('orders-full.html', function (pid) {
        return get('/pharmacies/' + pid + '/orders').then(function (rows) {
          return listOf(rows).filter(function (o) { return o && DONE_ORDER.indexOf(String(o.status)) < 0; }).length;
        });
      });
    }
    function mountRxBadge() {
      return mountBadge('prescription-review.html', function (pid) {
        return get('/pharmacies/' + pid + '/rx-requests', { status: 'pending' }).then(function (rows) { return listOf(rows).length; });
      });
    }

    var norvashSeen = null;
    function alertTone() {
      try {
        var AC = window.AudioContext || window.webkitAudioContext;
        if (!AC) return;
        var ctx = new AC();
        var osc = ctx.createOscillator();
        var gain = ctx.createGain();
        var t = ctx.currentTime;
        osc.type = 'sine';
        osc.frequency.value = 880;
        gain.gain.setValueAtTime(0.0001, t);
        gain.gain.exponentialRampToValueAtTime(0.15, t + 0.02);
        gain.gain.exponentialRampToValueAtTime(0.0001, t + 0.35);
        osc.connect(gain);
        gain.connect(ctx.destination);
        osc.start(t);
        osc.stop(t + 0.35);
        osc.onended = function () { if (ctx.close) ctx.close().catch(function () {}); };
      } catch (e) { /* no sound here */ }
    }
    // The requests still waiting on this pharmacy: the badge and the hub's Received counter.
    function openNorvashEntries(rows) {
      return listOf(rows).filter(function (r) { return r && (r.status === 'pending' || r.status === 'viewed'); });
    }
    function mountNorvashBadge() {
      return mountBadge('norvash.html', function (pid) {
        return get('/pharmacies/' + pid + '/norvash/inbox').then(function (rows) {
          var open = openNorvashEntries(rows);
          var ids = open.map(function (r) { return String(r.id); });
          var fresh = norvashSeen !== null && ids.some(function (id) { return !norvashSeen.has(id); });
          if (norvashSeen === null) norvashSeen = new Set();
          ids.forEach(function (id) { norvashSeen.add(id); });
          if (fresh) {
            alertTone();
            toast('New Norvash request received');
          }
          return open.length;
        });
      });
    }

    function seenDisputes() {
      var m = lsJson(SEEN_DISPUTES);
      return m && typeof m === 'object' && !Array.isArray(m) ? m : {};
    }
    // What a dispute was last seen as: its resolution time, else its status.
    function disputeMark(d) { return d && d.resolved_at ? d.resolved_at : (d ? d.status : undefined); }
    // New exactly when it carries a resolution the user has not yet looked at;
    // the badge and the messages page both count by this.
    function isNewDispute(d, seen) {
      if (!d || !d.resolution_notes) return false;
      return (seen || seenDisputes())[String(d.id)] !== disputeMark(d);
    }
    function markDisputeSeen(d) {
      if (!d || d.id === undefined || d.id === null) return;
      var seen = seenDisputes();
      seen[String(d.id)] = disputeMark(d);
      lsSet(SEEN_DISPUTES, JSON.stringify(seen));
    }
    var messagesBadgeFlight = null;
    // Settles once the messages badge in flight is painted, so a page that
    // lowers it lowers what is shown.
    function messagesBadgeReady() {
      return (messagesBadgeFlight || Promise.resolve()).then(function () {}, function () {});
    }
    function mountMessagesBadge() {
      return (messagesBadgeFlight = mountBadge('messages.html', function (pid, rawPid) {
        var q = { pharmacy_id: rawPid };
        function orEmpty(p) { return p.then(listOf, function () { return []; }); }
        return Promise.all([
          orEmpty(get('/chat/threads', q)),
          orEmpty(get('/support/tickets/mine', q)),
          orEmpty(get('/pharmacies/' + pid + '/disputes')),
        ]).then(function (r) {
          var unread = r[0].reduce(function (s, t) { var n = Number(t && t.unread_count); return s + (isFinite(n) && n > 0 ? n : 0); }, 0);
          var tickets = r[1].filter(function (t) { return t && t.status !== 'resolved'; }).length;
          var seen = seenDisputes();
          var disputes = r[2].filter(function (d) { return isNewDispute(d, seen); }).length;
          return unread + tickets + disputes;
        });
      }));
    }
    function decrementMessagesBadge(by) {
      var link = navLink('messages.html');
      var b = link && link.querySelector('.pellor-orders-badge');
      if (!b) return;
      var text = b.textContent.trim();
      if (!/^\d+$/.test(text)) return;
      var left = Number(text) - (Number(by) || 0);
      if (left <= 0) b.remove(); else b.textContent = countText(left);
    }

    // ---- Notification bell ------------------------------------------------------------------
    // Matched in this order against the type text; the first match wins.
    var NOTIF_TYPES = [
      { patterns: ['delivered'], label: 'Delivered', icon: 'ph-package', cls: 'delivered', opens: 'order' },
      { patterns: ['new_order', 'order_status', 'order'], label: 'Orders', icon: 'ph-shopping-bag', cls: 'order', opens: 'order' },
      { patterns: ['payment'], label: 'Payments', icon: 'ph-currency-circle-dollar', cls: 'payment', opens: 'transactions.html' },
      { patterns: ['medicine_request'], label: 'New items', icon: 'ph-clipboard-text', cls: 'request', opens: 'item-request.html' },
      { patterns: ['norvash'], label: 'Norvash', icon: 'ph-shopping-cart-simple', cls: 'request', opens: 'norvash.html', bellOnly: true },
      { patterns: ['review'], label: 'Reviews', icon: 'ph-star', cls: 'review', opens: 'settings.html' },
      { patterns: ['stock', 'inventory'], label: 'Stock', icon: 'ph-stack', cls: 'stock', opens: 'inventory.html' },
      { patterns: ['prescription', 'rx'], label: 'Prescriptions', icon: 'ph-first-aid-kit', cls: 'request', opens: 'prescription-review.html' },
    ];
    var NOTIF_OTHER = { patterns: [], label: 'General', icon: 'ph-bell', cls: 'none', opens: null };

    // The notifications page reads the same table without the bell's own rows.
    function notifType(type, pageTable) {
      var t = String(type == null ? '' : type).toLowerCase();
      for (var i = 0; i < NOTIF_TYPES.length; i++) {
        if (pageTable && NOTIF_TYPES[i].bellOnly) continue;
        if (NOTIF_TYPES[i].patterns.some(function (p) { return t.indexOf(p) >= 0; })) return NOTIF_TYPES[i];
      }
      return NOTIF_OTHER;
    }
    function payloadOf(n) {
      var p = n && n.payload;
      if (typeof p === 'string') { try { p = JSON.parse(p); } catch (e) { p = null; } }
      return p && typeof p === 'object' ? p : {};
    }
    function notifTarget(n, pageTable) {
      var kind = notifType(n && n.type, pageTable);
      if (kind.opens !== 'order') return kind.opens;
      var id = payloadOf(n).order_id;
      return id === undefined || id === null || id === '' ? 'orders-full.html' : 'orders-full.html?order=' + encodeURIComponent(String(id));
    }

    var NOTIF_CSS =
      '.pelk-notif{position:relative;display:inline-flex}' +
      '.pelk-notif-count,.pelk-queue-count{position:absolute;top:-4px;right:-4px;min-width:18px;height:18px;padding:0 5px;border-radius:999px;' +
      'background:#f73540;color:#fff;font:800 10px/18px var(--font-body,system-ui,sans-serif);text-align:center;box-sizing:border-box;pointer-events:none}' +
      '.pelk-notif-panel,.pelk-queue-panel{position:fixed;z-index:1200;background:#fff;border:1px solid var(--border,#e6e8e7);border-radius:16px;' +
      'box-shadow:0 18px 48px rgba(16,38,34,.18);font-family:var(--font-body,system-ui,sans-serif);color:var(--text-dark,#1a1a1a);' +
      'max-width:calc(100vw - 24px);box-sizing:border-box;overflow:hidden;transform-origin:top right;opacity:0;transform:scale(.96) translateY(-6px);' +
      'pointer-events:none;transition:opacity .16s ease,transform .16s ease;visibility:hidden}' +
      '.pelk-notif-panel.open,.pelk-queue-panel.open{opacity:1;transform:none;pointer-events:auto;visibility:visible}' +
      '.pelk-notif-panel{width:352px}' +
      '.pelk-notif-head,.pelk-queue-head{display:flex;align-items:center;justify-content:space-between;padding:14px 16px;border-bottom:1px solid var(--border,#e6e8e7)}' +
      '.pelk-notif-head h3,.pelk-queue-head h3{margin:0;font-size:15px;font-weight:700}' +
      '.pelk-notif-all{border:0;background:none;color:var(--tropical-forest,#1f4842);font-weight:700;font-size:12.5px;cursor:pointer}' +
      '.pelk-notif-all:disabled{opacity:.45;cursor:default}' +
      '.pelk-notif-list,.pelk-queue-list{max-height:380px;overflow:auto}' +
      '.pelk-notif-item{display:flex;gap:10px;width:100%;text-align:left;border:0;background:none;padding:11px 16px;cursor:pointer;font:inherit;color:inherit}' +
      '.pelk-notif-item:hover{background:#f6f8f7}' +
      '.pelk-notif-icon{flex:none;width:34px;height:34px;border-radius:50%;display:inline-flex;align-items:center;justify-content:center;font-size:17px}' +
      '.pelk-nt-order{color:#1d5fd6;background:#e8f0ff}.pelk-nt-delivered,.pelk-nt-payment{color:#1f9254;background:#e7f8ec}' +
      '.pelk-nt-request{color:#8b5cf6;background:#f1ecfd}.pelk-nt-review{color:#c88a2c;background:#fbf1e0}' +
      '.pelk-nt-stock{color:#f73540;background:#fdeceb}.pelk-nt-none{color:var(--tropical-forest,#1f4842);background:var(--cumulus,#ecf4e9)}' +
      '.pelk-notif-text{min-width:0;flex:1}' +
      '.pelk-notif-title{display:flex;align-items:center;gap:6px;font-weight:700;font-size:13.5px}' +
      '.pelk-notif-dot{width:7px;height:7px;border-radius:50%;background:#f73540;flex:none}' +
      '.pelk-notif-body{font-size:12.5px;color:var(--text-mid,#6b6f6e);margin-top:2px;overflow-wrap:anywhere}' +
      '.pelk-notif-time{font-size:11.5px;color:var(--text-mid,#6b6f6e);margin-top:3px}' +
      '.pelk-notif-empty,.pelk-queue-empty{padding:26px 16px;text-align:center;font-size:13px;color:var(--text-mid,#6b6f6e)}' +
      '.pelk-notif-foot{display:block;padding:12px 16px;text-align:center;border-top:1px solid var(--border,#e6e8e7);' +
      'color:var(--tropical-forest,#1f4842);font-weight:700;font-size:13px;text-decoration:none}' +
      '.pelk-refresh.pelk-spinning i{animation:pelkSpin .8s linear infinite}@keyframes pelkSpin{to{transform:rotate(360deg)}}';

    function topBar() { return document.querySelector('.pk-topbar, header'); }
    function avatarOf(bar) {
      var av = bar && bar.querySelector('.pk-avatar, #pkAvatar, .avatar');
      if (!av) return null;
      return av.closest('.pk-account') || av;
    }
    // New widgets go in the frame's widget spot, else just before the avatar.
    function placeBeforeAvatar(el) {
      var bar = topBar();
      if (!bar) return false;
      var spot = bar.querySelector('#pkTopWidgets, .pk-top-widgets');
      if (spot) { spot.appendChild(el); return true; }
      var av = avatarOf(bar);
      if (av && av.parentNode) { av.parentNode.insertBefore(el, av); return true; }
      bar.appendChild(el);
      return true;
    }
    function iconButton(cls, icon, title) {
      var b = document.createElement('button');
      b.type = 'button';
      b.className = 'pk-icon-btn ' + cls;
      b.title = title;
      b.setAttribute('aria-label', title);
      b.innerHTML = '<i class="ph ' + icon + '" aria-hidden="true"></i>';
      return b;
    }
    function placePanel(panel, anchor) {
      var r = anchor.getBoundingClientRect();
      var w = panel.offsetWidth;
      var vw = window.innerWidth || document.documentElement.clientWidth;
      var left = Math.min(r.right - w, vw - 12 - w);
      panel.style.left = Math.max(12, left) + 'px';
      panel.style.top = (r.bottom + 10) + 'px';
    }
    function closeOnOutside(panel, owner, close) {
      document.addEventListener('click', function (ev) {
        if (!panel.classList.contains('open')) return;
        if (panel.contains(ev.target) || owner.contains(ev.target)) return;
        close();
      }, true);
      window.addEventListener('resize', function () { if (panel.classList.contains('open')) placePanel(panel, owner); });
    }

    function findBell(bar) {
      var cands = bar.querySelectorAll('button, a, .pk-icon-btn, .icon-btn');
      for (var i = 0; i < cands.length; i++) {
        var el = cands[i];
        if (el.closest('.pelk-notif-panel, .pelk-queue-panel')) continue;
        var html = el.innerHTML;
        if (html.indexOf('ph-bell') >= 0 || html.indexOf(BELL_PATH) >= 0) return el;
      }
      return null;
    }

    function mountNotificationBell() {
      if (!isLoggedIn() || targetFile(window.location.pathname) === 'notifications.html') return null;
      if (document.querySelector('.pelk-notif')) return document.querySelector('.pelk-notif');
      var bar = topBar();
      if (!bar) return null;
      addStyle('pellorNotifStyle', NOTIF_CSS);
      var bell = findBell(bar);
      if (!bell) {
        bell = iconButton('pelk-bell', 'ph-bell', 'Notifications');
        placeBeforeAvatar(bell);
      }
      Array.prototype.forEach.call(bell.querySelectorAll('.dot, .notif-dot, .badge-dot, .red-dot, .pk-dot'), function (d) { d.remove(); });
      var wrap = document.createElement('span');
      wrap.className = 'pelk-notif';
      bell.parentNode.insertBefore(wrap, bell);
      wrap.appendChild(bell);
      if (bell.tagName === 'A') bell.addEventListener('click', function (ev) { ev.preventDefault(); });

      var panel = document.createElement('div');
      panel.className = 'pelk-notif-panel';
      panel.setAttribute('role', 'dialog');
      panel.setAttribute('aria-label', 'Notifications');
      panel.innerHTML = '<div class="pelk-notif-head"><h3>Notifications</h3>' +
        '<button type="button" class="pelk-notif-all" disabled>Mark all read</button></div>' +
        '<div class="pelk-notif-list"></div>' +
        '<a class="pelk-notif-foot" href="notifications.html">See all notifications</a>';
      document.body.appendChild(panel);
      var listEl = panel.querySelector('.pelk-notif-list');
      var allBtn = panel.querySelector('.pelk-notif-all');

      var items = [];
      var pid = null;
      var loadSeq = 0;

      function paint() {
        var unread = items.filter(function (n) { return n && n.is_read === false; }).length;
        var c = wrap.querySelector('.pelk-notif-count');
        if (unread > 0) {
          if (!c) { c = document.createElement('span'); c.className = 'pelk-notif-count'; wrap.appendChild(c); }
          c.textContent = countText(unread);
        } else if (c) c.remove();
        allBtn.disabled = unread === 0;
        var shown = items.slice(0, BELL_MAX);
        if (!shown.length) {
          listEl.innerHTML = '<div class="pelk-notif-empty">Nothing new right now.</div>';
          return;
        }
        listEl.innerHTML = shown.map(function (n, i) {
          var kind = notifType(n && n.type);
          var target = notifTarget(n);
          return '<button type="button" class="pelk-notif-item' + (n.is_read === false ? ' unread' : '') + '" data-i="' + i + '"' +
            (target ? ' data-open="' + escapeHtml(target) + '"' : '') + '>' +
            '<span class="pelk-notif-icon pelk-nt-' + kind.cls + '" title="' + escapeHtml(kind.label) + '"><i class="ph ' + kind.icon + '" aria-hidden="true"></i></span>' +
            '<span class="pelk-notif-text"><span class="pelk-notif-title">' + escapeHtml(n.title || 'Notification') +
            (n.is_read === false ? '<span class="pelk-notif-dot" aria-label="Unread"></span>' : '') + '</span>' +
            (n.body ? '<span class="pelk-notif-body">' + escapeHtml(n.body) + '</span>' : '') +
            '<span class="pelk-notif-time">' + escapeHtml(timeAgo(n.created_at)) + '</span></span></button>';
        }).join('');
      }

      function load() {
        var seq = ++loadSeq;
        return ensurePharmacyId().then(function (id) {
          pid = id;
          return get('/notifications/pharmacy/' + encodeURIComponent(id)).then(listOf, function () { return []; });
        }, function () { pid = null; return []; }).then(function (list) {
          if (seq !== loadSeq) return;
          items = list.filter(function (n) { return n && typeof n === 'object'; });
          paint();
        });
      }
      wrap._pelkRefresh = load;

      function close() { panel.classList.remove('open'); }
      bell.addEventListener('click', function () {
        if (panel.classList.contains('open')) { close(); return; }
        var q = document.querySelector('.pelk-queue-panel.open');
        if (q) q.classList.remove('open');
        panel.classList.add('open');
        placePanel(panel, bell);
      });
      closeOnOutside(panel, wrap, close);
      document.addEventListener('keydown', function (ev) { if (ev.key === 'Escape') close(); });

      listEl.addEventListener('click', function (ev) {
        var row = ev.target.closest('.pelk-notif-item');
        if (!row) return;
        var n = items[Number(row.getAttribute('data-i'))];
        if (!n) return;
        var target = row.getAttribute('data-open');
        var sent = Promise.resolve();
        if (n.is_read === false && pid) {
          n.is_read = true;
          paint();
          sent = patch('/notifications/pharmacy/' + encodeURIComponent(pid) + '/' + encodeURIComponent(String(n.id)) + '/read', {})
            .catch(function () { n.is_read = false; paint(); });
        }
        if (!target) return;
        // Give the mark-read its moment on the wire before the page goes.
        var wait = new Promise(function (res) { setTimeout(res, 1500); });
        Promise.race([sent, wait]).then(function () { window.location.href = target; });
      });

      allBtn.addEventListener('click', function () {
        if (!pid || !items.some(function (n) { return n.is_read === false; })) return;
        items.forEach(function (n) { n.is_read = true; });
        paint();
        post('/notifications/pharmacy/' + encodeURIComponent(pid) + '/mark-all-read', {}).catch(function () { return load(); });
      });

      paint();
      load();
      return wrap;
    }

    // ---- Pending-sync indicator --------------------------------------------------------------
    var QUEUE_CSS =
      '.pelk-queue{position:relative}' +
      '.pelk-queue-count{background:#c88a2c}' +
      '.pelk-queue-count.failed{background:#f73540}' +
      '.pelk-queue-panel{width:340px}' +
      '.pelk-queue-row{padding:11px 16px;border-bottom:1px solid #f0f2f1}' +
      '.pelk-queue-row:last-child{border-bottom:0}' +
      '.pelk-queue-what{font-size:13px;font-weight:600;overflow-wrap:anywhere}' +
      '.pelk-queue-status{font-size:12px;margin-top:3px;color:var(--text-mid,#6b6f6e);overflow-wrap:anywhere}' +
      '.pelk-queue-row.failed .pelk-queue-status{color:#f73540}' +
      '.pelk-queue-acts{display:flex;gap:8px;margin-top:8px}' +
      '.pelk-queue-acts button{border:1px solid var(--border,#e6e8e7);background:#fff;border-radius:999px;padding:5px 12px;' +
      'font:700 12px var(--font-body,system-ui,sans-serif);cursor:pointer;color:var(--tropical-forest,#1f4842)}' +
      '.pelk-queue-acts .pelk-queue-discard{color:#f73540}';

    var queueUi = null;
    function queueStatusText(e) {
      if (e.status === 'pending') return e.needsSignIn ? 'Sign in again to send this' : 'Waiting for connection';
      if (e.status === 'syncing') return 'Syncing\u2026';
      if (e.status === 'failed') return e.lastError ? String(e.lastError) : 'Could not sync';
      return 'Synced';
    }
    function queuesOf() {
      var Q = window.PellorQueue;
      var FQ = window.PellorFileQueue;
      return [Q && typeof Q.list === 'function' ? Q : null, FQ && typeof FQ.list === 'function' ? FQ : null];
    }
    function mountQueueBadge() {
      var Q = window.PellorQueue;
      var wrap = document.querySelector('.pelk-notif');
      if (!Q || !isLoggedIn() || !wrap) return Promise.resolve();
      if (!queueUi) {
        addStyle('pelkQueueStyle', QUEUE_CSS);
        var btn = iconButton('pelk-queue', 'ph-cloud-arrow-up', 'Waiting to sync');
        wrap.parentNode.insertBefore(btn, wrap);
        var panel = document.createElement('div');
        panel.className = 'pelk-queue-panel';
        panel.setAttribute('role', 'dialog');
        panel.setAttribute('aria-label', 'Waiting to sync');
        panel.innerHTML = '<div class="pelk-queue-head"><h3>Waiting to sync</h3></div><div class="pelk-queue-list"></div>';
        document.body.appendChild(panel);
        queueUi = { btn: btn, panel: panel, entries: [] };
        btn.addEventListener('click', function () {
          if (panel.classList.contains('open')) { panel.classList.remove('open'); return; }
          var b = document.querySelector('.pelk-notif-panel.open');
          if (b) b.classList.remove('open');
          panel.classList.add('open');
          paintQueuePanel().then(function () { placePanel(panel, btn); });
          placePanel(panel, btn);
        });
        closeOnOutside(panel, btn, function () { panel.classList.remove('open'); });
        panel.addEventListener('click', function (ev) {
          var act = ev.target.closest('button[data-act]');
          if (!act) return;
          var e = queueUi.entries[Number(act.getAttribute('data-i'))];
          if (!e || !e.owner) return;
          var fn = e.owner[act.getAttribute('data-act')];
          if (typeof fn !== 'function') return;
          soft(function () { return fn.call(e.owner, e.id); }).then(function () { return repaintQueue(); });
        });
        var onChange = function () { repaintQueue(); };
        queuesOf().forEach(function (q) { if (q && typeof q.onChange === 'function') q.onChange(onChange); });
      }
      return repaintQueue();
    }
    function repaintQueue() {
      if (!queueUi) return Promise.resolve();
      var jobs = [paintQueueCount()];
      if (queueUi.panel.classList.contains('open')) jobs.push(paintQueuePanel());
      return Promise.all(jobs).then(function () {});
    }
    function paintQueueCount() {
      var qs = queuesOf();
      return Promise.all(qs.map(function (q) {
        if (!q) return Promise.resolve([0, false]);
        return Promise.all([
          soft(function () { return q.pendingCount(); }, 0),
          typeof q.hasFailures === 'function' ? soft(function () { return q.hasFailures(); }, false) : false,
        ]);
      })).then(function (r) {
        var n = r.reduce(function (s, x) { return s + (Number(x[0]) || 0); }, 0);
        var failed = r.some(function (x) { return x[1] === true; });
        var btn = queueUi.btn;
        var c = btn.querySelector('.pelk-queue-count');
        if (n <= 0) { if (c) c.remove(); return; }
        if (!c) { c = document.createElement('span'); c.className = 'pelk-queue-count'; btn.appendChild(c); }
        c.textContent = countText(n);
        c.classList.toggle('failed', failed);
      });
    }
    function paintQueuePanel() {
      var qs = queuesOf();
      return Promise.all(qs.map(function (q) {
        if (!q) return Promise.resolve([]);
        return soft(function () { return q.list(); }, []).then(function (list) {
          return (Array.isArray(list) ? list : []).map(function (e) {
            return { owner: q, id: e.id, describe: e.describe, status: e.status, lastError: e.lastError, needsSignIn: e.needsSignIn === true };
          });
        });
      })).then(function (r) {
        var entries = r[0].concat(r[1]);
        queueUi.entries = entries;
        var listEl = queueUi.panel.querySelector('.pelk-queue-list');
        if (!entries.length) {
          listEl.innerHTML = '<div class="pelk-queue-empty">Nothing waiting to sync.</div>';
          return;
        }
        listEl.innerHTML = entries.map(function (e, i) {
          var failed = e.status === 'failed';
          return '<div class="pelk-queue-row ' + escapeHtml(String(e.status || '')) + '">' +
            '<div class="pelk-queue-what">' + escapeHtml(e.describe) + '</div>' +
            '<div class="pelk-queue-status">' + escapeHtml(queueStatusText(e)) + '</div>' +
            (failed ? '<div class="pelk-queue-acts"><button type="button" class="pelk-queue-retry" data-act="retry" data-i="' + i + '">Retry</button>' +
              '<button type="button" class="pelk-queue-discard" data-act="discard" data-i="' + i + '">Discard</button></div>' : '') +
            '</div>';
        }).join('');
      });
    }

    // ---- Refresh button -------------------------------------------------------------------
    function mountRefreshButton() {
      if (document.querySelector('.pelk-refresh')) return;
      if (!topBar()) return;
      addStyle('pellorNotifStyle', NOTIF_CSS);
      var b = iconButton('pelk-refresh', 'ph-arrow-clockwise', 'Refresh');
      b.addEventListener('click', function () {
        b.classList.add('pelk-spinning');
        window.location.reload();
      });
      placeBeforeAvatar(b);
    }

    // ---- Live polling -----------------------------------------------------------------------
    function flushQueues() {
      var Q = window.PellorQueue;
      var FQ = window.PellorFileQueue;
      return soft(function () { return Q && typeof Q.flush === 'function' ? Q.flush() : null; })
        .then(function () { return soft(function () { return FQ && typeof FQ.flush === 'function' ? FQ.flush() : null; }); });
    }
    // Both queues' passes, once it is known whose work may go: the owner's
    // standing, unknown after an offline sign-in, is asked for first.
    function sendWaiting() {
      var known = getMembership() ? Promise.resolve() : loadMembership().catch(function () {});
      return known.then(flushQueues);
    }
    function pollOnce() {
      if (!isLoggedIn()) return Promise.resolve();
      // The desktop mostly sits hidden in the tray: what waits to be sent
      // still goes out; only the badges and the bell wait to be seen.
      if (pageHidden()) return isDesktop() ? sendWaiting() : Promise.resolve();
      var wrap = document.querySelector('.pelk-notif');
      return Promise.all([
        soft(mountOrdersBadge), soft(mountRxBadge), soft(mountMessagesBadge), soft(mountNorvashBadge),
        soft(function () { return wrap && wrap._pelkRefresh ? wrap._pelkRefresh() : null; }),
      ]).then(sendWaiting).then(function () { return soft(mountQueueBadge); });
    }

    // ---- Warm-up ------------------------------------------------------------------------------
    var warmed = false;
    function warmUp() {
      if (warmed || !isLoggedIn() || !browserOnline()) return;
      warmed = true;
      ensurePharmacyId().then(function (id) {
        var base = '/pharmacies/' + encodeURIComponent(id);
        var paths = WARM_PATHS.map(function (p) { return base + p; }).concat(['/medicines/taxonomy', '/companies']);
        paths.forEach(function (p) { soft(function () { return get(p); }); });
      }, function () { /* no pharmacy: nothing to warm */ });
    }

    // ---- Service worker and push ----------------------------------------------------------------
    function registerServiceWorker() {
      var nav = window.navigator;
      if (!nav || !nav.serviceWorker || typeof nav.serviceWorker.register !== 'function') return;
      if (window.location.protocol === 'file:') return;
      nav.serviceWorker.register('service-worker.js').then(setUpPush, function (e) {
        console.warn('Service worker registration failed:', e);
      });
    }
    function loadCheckedScript(script) {
      return new Promise(function (resolve, reject) {
        var el = document.createElement('script');
        el.src = script.src;
        el.integrity = script.integrity;
        el.crossOrigin = 'anonymous';
        el.async = false;
        el.addEventListener('load', resolve);
        el.addEventListener('error', function () { reject(new Error('could not load ' + script.src)); });
        (document.head || document.documentElement).appendChild(el);
      });
    }
    function setUpPush(registration) {
      if (!('Notification' in window) || !isLoggedIn() || !PUSH.vapidKey) return Promise.resolve();
      // The messaging part needs the app part loaded first.
      return PUSH_SDK.reduce(function (done, script) {
        return done.then(function () { return loadCheckedScript(script); });
      }, Promise.resolve()).then(function () {
        var fb = window.firebase;
        var messaging = fb.messaging(fb.initializeApp(PUSH.firebase));
        return Promise.resolve(window.Notification.requestPermission()).then(function (perm) {
          if (perm !== 'granted') return;
          return messaging.getToken({ vapidKey: PUSH.vapidKey, serviceWorkerRegistration: registration }).then(function (tok) {
            if (tok) post('/notifications/device-token', { token: tok, platform: 'web', app: 'halvo_pro' }).catch(function () {});
            messaging.onMessage(function (msg) {
              var n = (msg && msg.notification) || {};
              var title = n.title || 'Pellor Pro';
              var body = n.body || '';
              if (toast(body ? title + ': ' + body : title)) return;
              try { new window.Notification(title, { body: body, icon: 'images/icons/icon-192.png' }); } catch (e) { /* not shown */ }
            });
          });
        });
      }).catch(function (e) {
        console.warn('Push notification setup failed:', e);
      });
    }

    // ---- Desktop start-up schedule ------------------------------------------------------------------
    // The chip installed here already runs the forced pull and the batch
    // rebuild when the network returns and when the write queue drains, so
    // this schedule adds no network-return step of its own.
    function desktopSchedule() {
      var DB = window.PellorDesktopDB;
      if (!isDesktop() || !DB) return;
      function run(name, arg) {
        return function () {
          var fn = DB[name];
          if (typeof fn !== 'function') return;
          soft(function () { return arg === undefined ? fn.call(DB) : fn.call(DB, arg); });
        };
      }
      run('installImageCache')();
      run('installSyncBadge')();
      setInterval(run('refreshLive'), 60000);
      setTimeout(run('syncAll'), 3000);
      setInterval(run('syncAll'), 300000);
      setTimeout(function () {
        var pid = getPharmacyId();
        if (pid) run('refreshPosInventory', pid)();
      }, 3000);
    }

    // ---- Start ------------------------------------------------------------------------------------------
    function mountAll() {
      if (!isLoggedIn()) return;
      soft(mountRefreshButton);
      soft(mountNotificationBell);
      soft(mountOrdersBadge); soft(mountRxBadge); soft(mountMessagesBadge); soft(mountNorvashBadge);
      soft(mountQueueBadge);
    }
    function onDocumentLoaded() {
      mountAll();
      desktopSchedule();
      // The desktop keeps its queues across sign-ins: what waits goes as soon
      // as a page of a signed-in user is up (after the next sign-in, say).
      if (isDesktop() && isLoggedIn()) sendWaiting();
    }
    function onPageLoaded() {
      warmUp();
      registerServiceWorker();
    }
    if (typeof window.addEventListener === 'function' && typeof document.addEventListener === 'function') {
      if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', onDocumentLoaded);
      else setTimeout(onDocumentLoaded, 0);
      if (document.readyState === 'complete') setTimeout(onPageLoaded, 0);
      else window.addEventListener('load', onPageLoaded);
      window.addEventListener('pageshow', function (ev) {
        if (!ev || !ev.persisted) return;
        Array.prototype.forEach.call(document.querySelectorAll('[data-pelk-loading="1"]'), function (b) { setButtonLoading(b, false); });
      });
      window.addEventListener('online', function () { if (isLoggedIn()) sendWaiting(); });
      window.addEventListener('pellor-cloud-back', function () { if (isLoggedIn()) sendWaiting(); });
      document.addEventListener('visibilitychange', function () { if (!pageHidden()) pollOnce(); });
      if (isLoggedIn() && typeof setInterval === 'function') setInterval(pollOnce, POLL_MS);
    }

    Object.assign(Pellor, {
      medicineLabel: medicineLabel,
      medicineLabelHtml: medicineLabelHtml,
      brandOnly: brandOnly,
      genericOnly: genericOnly,
      setButtonLoading: setButtonLoading,
      PACK_TYPES: PACK_TYPES,
      packTypeOptions: packTypeOptions,
      packAbbr: packAbbr,
      rankMatches: rankMatches,
      mountOrdersBadge: mountOrdersBadge,
      mountRxBadge: mountRxBadge,
      mountMessagesBadge: mountMessagesBadge,
      mountNorvashBadge: mountNorvashBadge,
      openNorvashEntries: openNorvashEntries,
      decrementMessagesBadge: decrementMessagesBadge,
      notificationKind: function (type) { return notifType(type, true); },
      notificationTarget: function (n) { return notifTarget(n, true); },
      isNewDispute: isNewDispute,
      messagesBadgeReady: messagesBadgeReady,
      markDisputeSeen: markDisputeSeen,
      mountNotificationBell: mountNotificationBell,
      mountRefreshButton: mountRefreshButton,
      PUSH_SDK: PUSH_SDK,
    });
  })();

  // ---- End of app-wide widgets ------------------------------------------------------

  window.Pellor = Pellor;

  // Every page filters its navigation by the caller's permissions once its
  // document is in, when someone is signed in.
  // The desktop modules are in once the document is: a grant's copies are
  // found through them. Signed in or not, no page starts with a record left.
  function purgeOnLoad() { soft(purgeLeftGrants); }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', purgeOnLoad);
  else purgeOnLoad();

  function filterOnLoad() {
    if (!isLoggedIn()) return;
    loadMembership().then(function () { filterNav(); }).catch(function () { /* navigation stays as it is */ });
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', filterOnLoad);
  else filterOnLoad();
})();
