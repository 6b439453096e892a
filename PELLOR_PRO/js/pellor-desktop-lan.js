/*
 * The desktop's side of the shop network, `PellorLan`: one computer of a
 * pharmacy runs the Pharmacy Server, the others connect to it as clients.
 * While the internet is down the clients hand their writes to the host and
 * read the host's copies, so every computer shares one ordered queue and one
 * view of the stock; only the host sends the shared queue to Pellor.
 *
 * Desktop only: js/api.js writes this file into the page when the shell's
 * marker object is there; in a browser `window.PellorLan` stays undefined.
 * The host is reached only through the shell's `lan_call`, and started,
 * stopped and found through `lan_host_start`, `lan_host_stop`,
 * `lan_host_status` and `lan_discover`.
 *
 * Every host failure is quiet: reads answer null or empty lists, forward
 * answers false, a background round just ends. Only the settings card shows
 * texts.
 */
(function () {
  'use strict';

  var shell = window.__PELLOR_SHELL__ || null;
  if (!shell) return;

  var CFG_KEY = 'pellor_lan';
  var APPLIED_KEY = 'pellor_lan_applied';
  var DEFAULT_PORT = 8765;
  var DEFAULT_NAME = 'Pharmacy Server';
  var PING_MS = 4000;
  var SHARED_MS = 2500;
  var TICK_MS = 5000;
  var CLOUD_DOWN_MS = 60000;
  var PAINT_MS = 10000;
  var RECENT_DAYS = 14;

  var TEXT = {
    notOwner: 'Sign in as the pharmacy owner on this computer to make it the Pharmacy Server.',
    connectFailed: 'Could not connect. Check the address and the pairing key, and that the Pharmacy Server is running.',
    noneFound: 'No Pharmacy Server found on this network. Check it is running and on the same Wi-Fi.',
    chooseFirst: 'Find and choose a Pharmacy Server first.',
    startFailedLog: 'Pharmacy Server could not start:',
    unknownAuthor: 'Waiting for its author to appear in the staff list on this computer',
  };

  var SHARED_PREFIXES = ['/medicines', '/companies', '/pharmacy-services', '/storefront', '/supplier-directory', '/reviews'];
  var PHARMACY_SCOPED = /^\/pharmacies\/(?!mine\b)[^/]+\//;
  var POS_SALE = /\/pos\/sales(\/|$)/;
  // Under this key, with a write's idempotency key after it, the host keeps the service's answer.
  var ANSWER_PREFIX = 'shared|lan-answer|';

  // ---- plumbing -----------------------------------------------------------

  function lsGet(k) { try { return window.localStorage.getItem(k); } catch (e) { return null; } }
  function lsSet(k, v) { try { window.localStorage.setItem(k, v); } catch (e) { /* storage full or off */ } }

  function invoke(cmd, args) {
    try {
      return Promise.resolve(shell.invoke(cmd, args || {}));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  function errorText(e) {
    if (typeof e === 'string') return e;
    return (e && e.message) ? String(e.message) : String(e);
  }

  function pharmacyId() { return lsGet('pellor_pharmacy_id') || ''; }

  function myUserId() {
    try {
      var u = JSON.parse(lsGet('pellor_user'));
      if (u && u.id != null && u.id !== '') return String(u.id);
    } catch (e) { /* unreadable user */ }
    return null;
  }

  function withoutId(rec) {
    var copy = {};
    Object.keys(rec || {}).forEach(function (k) { if (k !== 'id') copy[k] = rec[k]; });
    return copy;
  }

  function timeOf(iso) {
    var t = new Date(iso).getTime();
    return isFinite(t) ? t : 0;
  }

  // ---- configuration ------------------------------------------------------

  function defaults() {
    return { mode: 'off', port: DEFAULT_PORT, key: '', hostBase: '', hostName: '', clientId: '' };
  }

  function cfg() {
    var out = defaults();
    var text = lsGet(CFG_KEY);
    if (text) {
      try {
        var stored = JSON.parse(text);
        if (stored && typeof stored === 'object' && !Array.isArray(stored)) {
          Object.keys(stored).forEach(function (k) { out[k] = stored[k]; });
        }
      } catch (e) { /* unreadable: the defaults */ }
    }
    return out;
  }

  function saveCfg(fields) {
    var c = cfg();
    Object.keys(fields || {}).forEach(function (k) { c[k] = fields[k]; });
    if (!c.clientId) c.clientId = 'pc-' + Math.random().toString(16).slice(2, 10);
    lsSet(CFG_KEY, JSON.stringify(c));
    return c;
  }

  // Eight digits, the first not 0, from the system's secure generator;
  // rejection sampling keeps every key equally likely.
  function newPairingKey() {
    var span = 90000000;
    var limit = Math.floor(4294967296 / span) * span;
    var buf = new Uint32Array(1);
    for (;;) {
      window.crypto.getRandomValues(buf);
      if (buf[0] < limit) return String(10000000 + (buf[0] % span));
    }
  }

  function portNumber(v) {
    var n = typeof v === 'number' ? v : Number(String(v == null ? '' : v).trim());
    return n > 0 ? n : DEFAULT_PORT;
  }

  function isHost() { return cfg().mode === 'host'; }

  function isClient() {
    var c = cfg();
    return c.mode === 'client' && !!c.hostBase && !!c.key;
  }

  function baseFor(c) {
    return c.mode === 'host' ? 'http://127.0.0.1:' + c.port : String(c.hostBase || '');
  }

  // One request to the host; the answer text parsed, an empty one as null.
  function hostCall(method, path, body) {
    var c = cfg();
    return invoke('lan_call', {
      base: baseFor(c),
      key: String(c.key || ''),
      method: method,
      path: path,
      body: body === undefined || body === null ? null : JSON.stringify(body),
    }).then(function (text) {
      if (text === null || text === undefined || text === '') return null;
      return JSON.parse(String(text));
    });
  }

  // ---- reachability -------------------------------------------------------

  var ping = { at: 0, up: false, flight: null };

  function dropPing() {
    ping.at = 0;
    ping.up = false;
  }

  function hostUp(force) {
    if (isHost()) return Promise.resolve(true);
    if (!isClient()) return Promise.resolve(false);
    if (!force && ping.at && Date.now() - ping.at < PING_MS) return Promise.resolve(ping.up);
    if (ping.flight) return ping.flight;
    ping.flight = hostCall('GET', '/lan/ping').then(function (answer) {
      if (!answer || answer.ok !== true) return false;
      var mine = pharmacyId();
      var theirs = answer.pharmacy_id;
      return !mine || !theirs || String(theirs) === mine;
    }, function () { return false; }).then(function (up) {
      ping.up = up;
      ping.at = Date.now();
      ping.flight = null;
      return up;
    });
    return ping.flight;
  }

  // ---- the shared queue ---------------------------------------------------

  var shared = { at: 0, list: [], flight: null };

  function forgetShared() {
    shared.at = 0;
    shared.list = [];
  }

  function sharedRecord(row) {
    var copy = {};
    Object.keys(row.rec).forEach(function (k) { copy[k] = row.rec[k]; });
    copy.status = 'pending';
    copy._lanSeq = row.seq;
    copy.origin = row.origin;
    copy._lanError = row.error == null ? null : row.error;
    return copy;
  }

  // The shared records, or null when the host could not be read.
  function fetchShared() {
    return hostCall('GET', '/lan/queue?after=0').then(function (rows) {
      return (Array.isArray(rows) ? rows : []).filter(function (row) {
        return row && (row.status === 'pending' || row.status === 'imported') &&
          row.rec && typeof row.rec === 'object' && !Array.isArray(row.rec);
      }).map(sharedRecord);
    }, function () { return null; });
  }

  function pendingRecords() {
    if (!isClient() && !isHost()) return Promise.resolve([]);
    if (rebuild) return rebuild;
    if (shared.at && Date.now() - shared.at < SHARED_MS) return Promise.resolve(shared.list);
    if (shared.flight) return shared.flight.then(function (r) { return r || []; });
    var flight = shared.flight = fetchShared();
    return flight.then(function (list) {
      if (shared.flight === flight) shared.flight = null;
      shared.list = list || [];
      shared.at = Date.now();
      if (list) pruneApplied(list);
      return shared.list;
    });
  }

  // This computer's own records: those of the signed-in user, or with
  // allUsers also the ones held aside for other users (what the overlays
  // lay over the stock).
  function ownQueueList(allUsers) {
    var Q = window.PellorQueue;
    if (!Q || typeof Q.list !== 'function') return Promise.resolve([]);
    return Promise.resolve().then(function () { return Q.list(allUsers ? { allUsers: true } : undefined); }).then(function (all) {
      return Array.isArray(all) ? all : [];
    }, function () { return []; });
  }

  function allPending() {
    return Promise.all([ownQueueList(true), pendingRecords()]).then(function (r) {
      var own = r[0].filter(function (x) { return x && x.status === 'pending'; });
      var keys = new Set(own.map(function (x) { return x.idempotencyKey; }));
      var others = r[1].filter(function (x) { return !keys.has(x.idempotencyKey); });
      return own.concat(others).sort(function (a, b) { return timeOf(a.createdAt) - timeOf(b.createdAt); });
    });
  }

  function failedMine() {
    if (!isClient()) return Promise.resolve([]);
    return hostUp(false).then(function (up) {
      if (!up) return [];
      var me = cfg().clientId;
      return hostCall('GET', '/lan/queue?after=0&status=failed').then(function (rows) {
        return (Array.isArray(rows) ? rows : []).filter(function (row) { return row && row.origin === me; });
      });
    }).catch(function () { return []; });
  }

  // Every write this computer handed to the host, whatever became of it
  // there, as records carrying the host's status: the client keeps no copy
  // of what the host took, and a page may still need to know its own writes.
  function handedMine() {
    if (!isClient()) return Promise.resolve([]);
    return hostUp(false).then(function (up) {
      if (!up) return [];
      var me = cfg().clientId;
      return hostCall('GET', '/lan/queue?after=0').then(function (rows) {
        return (Array.isArray(rows) ? rows : []).filter(function (row) {
          return row && row.origin === me && row.rec && typeof row.rec === 'object' && !Array.isArray(row.rec);
        }).map(function (row) {
          var rec = sharedRecord(row);
          rec.status = row.status;
          rec.idempotencyKey = row.idem;
          return rec;
        });
      });
    }).catch(function () { return []; });
  }

  function forward(record, status) {
    if (!record || !isClient()) return Promise.resolve(false);
    return hostUp(false).then(function (up) {
      if (!up) return false;
      return hostCall('POST', '/lan/queue', {
        idem: record.idempotencyKey,
        origin: cfg().clientId,
        status: status || 'pending',
        rec: withoutId(record),
      }).then(function () {
        forgetShared();
        return true;
      }, function () {
        dropPing();
        return false;
      });
    }).catch(function () { return false; });
  }

  function mirrorEnqueued(record) {
    if (!record || !isHost()) return Promise.resolve();
    return hostCall('POST', '/lan/queue', {
      idem: record.idempotencyKey,
      origin: cfg().clientId || 'host',
      status: 'imported',
      rec: withoutId(record),
    }).then(function () { forgetShared(); }, function () {});
  }

  // The service's answer to a write another computer handed in is kept in
  // this computer's cache, where that computer reads it (its receipt wants
  // the sale's real id). It is kept before the row says synced, so a
  // computer that sees synced finds the answer.
  function answerKey(idem) { return ANSWER_PREFIX + String(idem); }

  function keepAnswer(record) {
    var DB = window.PellorDesktopDB;
    var answer = record.realResponse;
    if (!record.lanOrigin || record.status !== 'synced' || !answer || typeof answer !== 'object' || !DB || typeof DB.cachePut !== 'function') {
      return Promise.resolve();
    }
    return Promise.resolve().then(function () { return DB.cachePut(answerKey(record.idempotencyKey), JSON.stringify(answer)); }).catch(function () {});
  }

  function recordDone(record) {
    if (!record || !isHost()) return Promise.resolve();
    return keepAnswer(record).then(function () {
      return hostCall('POST', '/lan/queue/mark', {
        idem: record.idempotencyKey,
        status: record.status === 'synced' ? 'synced' : 'failed',
        error: record.lastError == null ? null : String(record.lastError),
      });
    }).then(function () { forgetShared(); }, function () {});
  }

  // The service's answer to a write this computer handed over and the host
  // sent, or null while there is none (not sent yet, or an older host).
  function answerOf(idem) {
    if (idem == null || !isClient()) return Promise.resolve(null);
    return hostUp(false).then(function (up) {
      if (!up) return null;
      return hostCall('GET', '/lan/cache?key=' + encodeURIComponent(answerKey(idem))).then(function (a) {
        var copy = copyOf(a);
        var value = copy ? JSON.parse(copy.body) : null;
        return value && typeof value === 'object' && !Array.isArray(value) ? value : null;
      });
    }).catch(function () { return null; });
  }

  // ---- shared copies ------------------------------------------------------

  function isShared(path) {
    var p = String(path == null ? '' : path);
    if (PHARMACY_SCOPED.test(p)) return true;
    return SHARED_PREFIXES.some(function (pre) { return p.indexOf(pre) === 0; });
  }

  // The API cache key without its user part, as the mirror writes it.
  function plainKey(path, query) {
    var DB = window.PellorDesktopDB;
    if (DB && typeof DB.cacheKeyFor === 'function') {
      var full = String(DB.cacheKeyFor(path, query));
      return full.slice(full.indexOf('|') + 1);
    }
    var key = String(path);
    if (query && typeof query === 'object') {
      var names = Object.keys(query).filter(function (k) {
        var v = query[k];
        return v !== undefined && v !== null && v !== '';
      }).sort();
      if (names.length) {
        key += (key.indexOf('?') >= 0 ? '&' : '?') + names.map(function (k) { return k + '=' + String(query[k]); }).join('&');
      }
    }
    return key;
  }

  function sharedKeyFor(path, query) {
    if (!isShared(path)) return null;
    return 'shared|' + plainKey(path, query);
  }

  function clientUp() {
    if (!isClient()) return Promise.resolve(false);
    return hostUp(false);
  }

  function copyOf(answer) {
    if (!answer || typeof answer.body !== 'string') return null;
    return { body: answer.body, cached_at: answer.cached_at };
  }

  function cacheGet(path, query) {
    var key = sharedKeyFor(path, query);
    if (!key) return Promise.resolve(null);
    return clientUp().then(function (up) {
      if (!up) return null;
      return hostCall('GET', '/lan/cache?key=' + encodeURIComponent(key)).then(copyOf);
    }).catch(function () { return null; });
  }

  // A read that must not stand in for another (another period's figures, another search) gets no nearest copy here either.
  function cacheNearest(path, query) {
    if (!isShared(path)) return Promise.resolve(null);
    var DBM = window.PellorDesktopDB;
    if (DBM && DBM.NO_NEAREST && DBM.NO_NEAREST.test(String(path).split('?')[0])) return Promise.resolve(null);
    var like = function (prefix) {
      return hostCall('GET', '/lan/cache-like?prefix=' + encodeURIComponent(prefix)).then(copyOf);
    };
    return clientUp().then(function (up) {
      if (!up) return null;
      return like('shared|' + path + '?').catch(function () {
        return like('shared|' + path);
      });
    }).catch(function () { return null; });
  }

  function imageGet(url) {
    return clientUp().then(function (up) {
      if (!up) return null;
      return hostCall('GET', '/lan/image?url=' + encodeURIComponent(String(url))).then(function (a) {
        return a && typeof a.data_url === 'string' ? a.data_url : null;
      });
    }).catch(function () { return null; });
  }

  // ---- the background round -----------------------------------------------

  // Who may be named as a write's author on the host: the accepted members
  // of the host's pharmacy, from its own mirrored staff list (a live read
  // when there is no copy). None known: nobody but the host's own user.
  function knownMembers() {
    var pid = pharmacyId();
    var path = '/pharmacies/' + pid + '/staff';
    var DB = window.PellorDesktopDB;
    var P = window.Pellor;
    var fromCopy = DB && typeof DB.cacheGetNearest === 'function'
      ? Promise.resolve(DB.cacheGetNearest(path)).then(function (hit) {
        if (!hit || typeof hit.body !== 'string') return null;
        return JSON.parse(hit.body);
      }).catch(function () { return null; })
      : Promise.resolve(null);
    return fromCopy.then(function (list) {
      if (list || !pid || !P || typeof P.get !== 'function') return list;
      return Promise.resolve(P.get(path)).catch(function () { return null; });
    }).then(function (list) {
      var ids = new Set();
      (Array.isArray(list) ? list : []).forEach(function (m) {
        if (!m || m.user_id == null || m.user_id === '') return;
        if (m.status != null && m.status !== 'accepted') return;
        ids.add(String(m.user_id));
      });
      return ids;
    });
  }

  function knownAuthor(rec, members) {
    var actor = rec.actorUserId;
    if (actor == null || actor === '' || String(actor) === myUserId()) return true;
    return !!(members && members.has(String(actor)));
  }

  function readable(rec) {
    return rec && typeof rec === 'object' && !Array.isArray(rec) && typeof rec.path === 'string' &&
      typeof rec.method === 'string';
  }

  // Each row is taken into this computer's own queue before it is marked
  // "imported", so a failed import leaves it pending for the next round.
  function hostRound() {
    var Q = window.PellorQueue;
    if (!Q || typeof Q.importRecord !== 'function') return Promise.resolve();
    return hostCall('GET', '/lan/queue?after=0&status=pending').then(function (rows) {
      rows = Array.isArray(rows) ? rows : [];
      if (!rows.length) return;
      var taken = [];
      var members = null;
      var needMembers = rows.some(function (row) {
        var a = row && row.rec && row.rec.actorUserId;
        return a != null && a !== '' && String(a) !== myUserId();
      });
      var ready = needMembers ? knownMembers().then(function (m) { members = m; }) : Promise.resolve();
      return ready.then(function () {
        return rows.reduce(function (prev, row) {
          return prev.then(function () {
            if (!readable(row.rec)) {
              return hostCall('POST', '/lan/queue/mark', { idem: row.idem, status: 'failed', error: 'unreadable record' });
            }
            // Sent in anyone else's name it would be booked to the wrong
            // person: it waits here, and each round looks again with the
            // staff list as the last pull left it.
            if (!knownAuthor(row.rec, members)) {
              if (row.error === TEXT.unknownAuthor) return undefined;
              return hostCall('POST', '/lan/queue/mark', { idem: row.idem, status: 'pending', error: TEXT.unknownAuthor });
            }
            var rec = withoutId(row.rec);
            rec.idempotencyKey = row.idem;
            // Made on another computer: pages here leave its receipt to that one.
            rec.lanOrigin = row.origin == null ? 'unknown' : String(row.origin);
            return Promise.resolve(Q.importRecord(rec)).then(function () {
              return hostCall('POST', '/lan/queue/mark', { idem: row.idem, status: 'imported' });
            }).then(function () { taken.push(row.idem); });
          });
        }, Promise.resolve());
      }).finally(function () {
        if (!taken.length) return;
        forgetShared();
        // A send pass that was already running may have finished a row
        // before it was marked imported: mark its outcome again.
        ownQueueList(true).then(function (all) {
          all.forEach(function (r) {
            if (taken.indexOf(r.idempotencyKey) >= 0 && (r.status === 'synced' || r.status === 'failed')) recordDone(r);
          });
        }).then(function () {
          if (typeof Q.flush === 'function') Promise.resolve(Q.flush()).catch(function () {});
        });
      });
    });
  }

  function cloudDown() {
    if (window.navigator && window.navigator.onLine === false) return true;
    var at = Number(window.__pellorCloudDownAt) || 0;
    return at > 0 && Date.now() - at < CLOUD_DOWN_MS;
  }

  function clientRound() {
    if (!cloudDown()) return Promise.resolve();
    var Q = window.PellorQueue;
    if (!Q || typeof Q.discard !== 'function') return Promise.resolve();
    return hostUp(false).then(function (up) {
      if (!up) return;
      return ownQueueList().then(function (all) {
        var mine = all.filter(function (r) { return r && r.status === 'pending'; }).sort(function (a, b) {
          return (Number(a.groupSeq) || 0) - (Number(b.groupSeq) || 0) || timeOf(a.createdAt) - timeOf(b.createdAt);
        });
        var i = 0;
        function next() {
          if (i >= mine.length) return Promise.resolve();
          var rec = mine[i++];
          return forward(rec).then(function (taken) {
            if (!taken) return;
            return Promise.resolve(Q.discard(rec.id)).then(next);
          });
        }
        return next();
      });
    });
  }

  // Keys of other computers' sales already lowered in this computer's
  // batch mirror, kept across page loads so a reload does not lower it
  // twice; a rebuild of the mirror from the service forgets them.
  function readApplied() {
    try {
      var v = JSON.parse(lsGet(APPLIED_KEY));
      if (v && typeof v === 'object' && Array.isArray(v.keys)) return v;
    } catch (e) { /* unreadable: none */ }
    return { pharmacyId: '', keys: [] };
  }

  function appliedSet() {
    var v = readApplied();
    return v.pharmacyId === pharmacyId() ? new Set(v.keys) : new Set();
  }

  function writeApplied(set) {
    lsSet(APPLIED_KEY, JSON.stringify({ pharmacyId: pharmacyId(), keys: Array.from(set) }));
  }

  // A key whose row has left the shared list can never come back to it.
  function pruneApplied(list) {
    var set = appliedSet();
    if (!set.size) return;
    var live = new Set(list.map(function (r) { return r.idempotencyKey; }));
    var kept = new Set(Array.from(set).filter(function (k) { return live.has(k); }));
    if (kept.size !== set.size) writeApplied(kept);
  }

  // The lines of another computer's point-of-sale sale that lower this
  // computer's batch mirror, or null for any other record.
  function peerSaleLines(rec, me) {
    if (!rec || rec.origin === me || !rec.idempotencyKey) return null;
    if (String(rec.method).toUpperCase() !== 'POST' || !POS_SALE.test(String(rec.path).split('?')[0])) return null;
    var items = rec.body && Array.isArray(rec.body.items) ? rec.body.items : [];
    var lines = items.filter(function (l) {
      return l && l.inventory_id != null && l.inventory_id !== '';
    }).map(function (l) { return { inventory_id: l.inventory_id, quantity: l.quantity }; });
    return lines.length ? lines : null;
  }

  // The shared list a rebuild of the batch mirror works from: read afresh
  // when it starts (a row sent in the last 2.5 s would otherwise be taken
  // off the service's stock although the service already counted it) and
  // held until it ends, so the overlays of both its reads see one list.
  var rebuild = null;

  function mirrorRebuilding() {
    rebuild = null;
    forgetShared();
    // A read already on its way may predate a row the host has since sent.
    shared.flight = null;
    var list = pendingRecords();
    rebuild = list;
    return list.then(function () {}, function () {});
  }

  // The overlays of the rebuild's reads took the pending sales of that list
  // off the new mirror: those are the keys now applied, and no others.
  function mirrorRebuilt() {
    var list = rebuild;
    rebuild = null;
    forgetShared();
    if (!list) { writeApplied(new Set()); return Promise.resolve(); }
    var me = cfg().clientId;
    return list.then(function (rows) {
      var keys = new Set();
      (rows || []).forEach(function (rec) { if (peerSaleLines(rec, me)) keys.add(rec.idempotencyKey); });
      writeApplied(keys);
    }, function () { writeApplied(new Set()); });
  }

  // A rebuild that fails leaves the old mirror and what was laid over it.
  function mirrorRebuildFailed() {
    rebuild = null;
  }

  function peerSales() {
    var pid = pharmacyId();
    var DB = window.PellorDesktopDB;
    if (!pid || !DB || typeof DB.applyLocalSaleToPosInventory !== 'function') return Promise.resolve();
    var me = cfg().clientId;
    return pendingRecords().then(function (list) {
      return list.reduce(function (prev, rec) {
        return prev.then(function () {
          // A rebuild under way counts these sales itself.
          if (rebuild) return;
          var lines = peerSaleLines(rec, me);
          if (!lines || appliedSet().has(rec.idempotencyKey)) return;
          return Promise.resolve(DB.applyLocalSaleToPosInventory(pid, lines)).then(function () {
            var now = appliedSet();
            now.add(rec.idempotencyKey);
            writeApplied(now);
          });
        });
      }, Promise.resolve());
    });
  }

  var round = null;

  // One round at a time: a call while one runs gets that round's promise.
  function tick() {
    if (round) return round;
    round = Promise.resolve().then(function () {
      if (isHost()) return hostRound();
      if (isClient()) return clientRound();
    }).then(peerSales).catch(function () { /* the next round comes 5 s later */ }).then(function () {
      round = null;
    });
    return round;
  }

  // ---- settings actions ---------------------------------------------------

  function startHost(port, name) {
    var P = window.Pellor;
    return Promise.resolve().then(function () {
      return P && typeof P.loadMembership === 'function' ? P.loadMembership() : null;
    }).catch(function () { /* the saved membership is used */ }).then(function () {
      if (!(P && typeof P.isOwner === 'function' && P.isOwner())) throw new Error(TEXT.notOwner);
      var c = cfg();
      var key = c.mode === 'host' && c.key ? String(c.key) : newPairingKey();
      var p = portNumber(port);
      var label = name ? String(name) : DEFAULT_NAME;
      return invoke('lan_host_start', { port: p, key: key, name: label, pharmacyId: pharmacyId() }).then(function () {
        saveCfg({ mode: 'host', port: p, key: key, hostName: label, hostBase: '' });
        var DB = window.PellorDesktopDB;
        if (DB && typeof DB.syncAll === 'function') {
          try { Promise.resolve(DB.syncAll(true)).catch(function () {}); } catch (e) { /* ignored */ }
        }
        return status();
      }, function (e) { throw new Error(errorText(e)); });
    });
  }

  function stopHost() {
    return invoke('lan_host_stop', {}).then(function () {
      saveCfg({ mode: 'off' });
    }, function (e) { throw new Error(errorText(e)); });
  }

  function discover() {
    return invoke('lan_discover', {}).then(function (list) {
      return Array.isArray(list) ? list : [];
    }, function (e) { throw new Error(errorText(e)); });
  }

  function connect(found, key) {
    var before = cfg();
    found = found || {};
    saveCfg({
      mode: 'client',
      hostBase: 'http://' + found.host + ':' + found.port,
      key: String(key == null ? '' : key).trim(),
      hostName: found.name == null ? '' : String(found.name),
    });
    dropPing();
    ping.flight = null;
    return hostUp(true).then(function (up) {
      if (up) return status();
      saveCfg({ mode: before.mode, hostBase: before.hostBase, key: before.key, hostName: before.hostName });
      dropPing();
      throw new Error(TEXT.connectFailed);
    });
  }

  function disconnect() {
    saveCfg({ mode: 'off', hostBase: '', key: '' });
    dropPing();
    forgetShared();
    return Promise.resolve();
  }

  function status() {
    var c = cfg();
    var out = { mode: c.mode, port: c.port, key: c.key, hostBase: c.hostBase, hostName: c.hostName, up: false, address: null, queued: 0,
      unknownAuthors: 0 };
    var role;
    if (c.mode === 'host') {
      role = invoke('lan_host_status', {}).then(function (s) {
        out.up = !!(s && s.running);
        out.address = s && s.address ? s.address : null;
      }, function () { out.up = false; out.address = null; });
    } else if (c.mode === 'client') {
      role = hostUp(true).then(function (up) { out.up = up; });
    } else {
      role = Promise.resolve();
    }
    return role.then(function () {
      if (c.mode === 'off') return 0;
      return pendingRecords().then(function (l) {
        out.unknownAuthors = l.filter(function (r) { return r._lanError === TEXT.unknownAuthor; }).length;
        return l.length;
      }, function () { return 0; });
    }).then(function (n) {
      out.queued = n;
      return out;
    });
  }

  // ---- start-up -------------------------------------------------------------

  var started = false;

  function init() {
    if (started) return;
    started = true;
    var c = cfg();
    var hostReady = Promise.resolve();
    if (c.mode === 'host') {
      hostReady = invoke('lan_host_start', {
        port: portNumber(c.port), key: String(c.key || ''), name: c.hostName ? String(c.hostName) : DEFAULT_NAME,
        pharmacyId: pharmacyId(),
      }).catch(function (e) {
        try { console.warn(TEXT.startFailedLog, e); } catch (x) { /* no console */ }
      });
    }
    if (c.mode === 'client') invoke('cache_prune', { days: RECENT_DAYS }).catch(function () {});
    if (c.mode !== 'off') {
      setInterval(tick, TICK_MS);
      // The first host round waits for the restarted service.
      hostReady.then(tick);
    }
    var el = document.getElementById('lanPanelMount');
    if (el) mountSettings(el);
  }

  // ---- the settings card ----------------------------------------------------

  function esc(v) {
    return String(v == null ? '' : v).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;').replace(/'/g, '&#39;');
  }

  var GREEN = '#1f9254';
  var AMBER = '#b7791f';

  function button(act, label, primary) {
    return '<button type="button" data-lan-act="' + act + '" style="margin-top:10px;padding:8px 14px;border-radius:8px;' +
      'font-weight:700;cursor:pointer;border:1px solid ' + (primary ? '#0f5d52;background:#0f5d52;color:#fff' : '#cfd8d6;background:#fff;color:#143') +
      '">' + esc(label) + '</button>';
  }

  function hostBody(s) {
    return '<p><b style="color:' + (s.up ? GREEN : AMBER) + '">' + (s.up ? 'Running' : 'Not running') + '</b>' +
      esc(' — this computer is the Pharmacy Server.') + '</p>' +
      '<p>Address: <b data-lan="address">' + esc((s.address || '?') + ':' + s.port) + '</b> \u00b7 Pairing key: ' +
      '<b data-lan="key" style="letter-spacing:.3em">' + esc(s.key) + '</b></p>' +
      '<p>' + esc('Other computers: Settings → Offline teamwork → find “' + s.hostName + '” and enter the key.') + '</p>' +
      '<p>Changes waiting to send to Pellor: <b data-lan="queued">' + esc(s.queued) + '</b></p>' +
      (s.unknownAuthors > 0 ? '<p data-lan="unknown-authors" style="color:' + AMBER + '">' +
        esc('Of these, ' + s.unknownAuthors + ' wait for their author to appear in the staff list on this computer.') + '</p>' : '') +
      button('stop', 'Stop Pharmacy Server', false);
  }

  function clientBody(s) {
    return '<p><b style="color:' + (s.up ? GREEN : AMBER) + '">' + (s.up ? 'Connected' : 'Server not reachable right now') + '</b>' +
      esc(' — to “' + s.hostName + '” (' + s.hostBase + ').') + '</p>' +
      '<p>' + esc(s.up ? 'Without internet, your work is shared through the Pharmacy Server.'
        : 'Working from this computer’s own copy; it is sent to the Pharmacy Server when it is back.') + '</p>' +
      button('disconnect', 'Disconnect', false);
  }

  function offBody(view) {
    var box = 'flex:1 1 260px;min-width:260px;border:1px solid #e2e6e5;border-radius:10px;padding:14px;';
    var field = 'display:block;width:100%;box-sizing:border-box;margin-top:8px;padding:8px;border:1px solid #cfd8d6;border-radius:8px;';
    var found = view.found.length
      ? view.found.map(function (p, i) {
        return '<label style="display:block;margin-top:6px"><input type="radio" name="lanHost" value="' + i + '"' +
          (i === 0 ? ' checked' : '') + '> ' + esc((p.name || DEFAULT_NAME) + ' \u00b7 ' + p.host + ':' + p.port) + '</label>';
      }).join('')
      : '<p data-lan="none" style="color:#667">None found yet.</p>';
    return '<p>' + esc('With no internet, one computer can act as the shop’s server so every computer shares the same stock and records, and everything syncs to Pellor once online.') + '</p>' +
      '<div style="display:flex;flex-wrap:wrap;gap:14px">' +
      '<div style="' + box + '"><b>This computer is the Pharmacy Server</b>' +
      '<input data-lan-field="name" type="text" placeholder="Name, e.g. Front desk" value="Front desk" style="' + field + '">' +
      '<input data-lan-field="port" type="text" inputmode="numeric" aria-label="Port" value="8765" style="' + field + '">' +
      button('start', 'Start Pharmacy Server', true) +
      '<p style="font-size:12px;color:#667">' + esc('Keep this computer on and the app open during opening hours. Windows may ask to allow network access — allow it on private networks.') + '</p>' +
      '</div>' +
      '<div style="' + box + '"><b>Connect this computer to a Pharmacy Server</b><div>' +
      button('find', view.busy ? 'Searching…' : 'Find Pharmacy Server', false) + '</div>' +
      '<div data-lan="found">' + found + '</div>' +
      '<input data-lan-field="key" type="text" placeholder="Pairing key from the server" style="' + field + '">' +
      button('connect', 'Connect', true) +
      '</div></div>';
  }

  function mountSettings(el) {
    if (!el) return;
    var view = { found: [], message: '', busy: false };
    var seq = 0;
    var painted = null;

    function fieldValues() {
      var out = {};
      Array.prototype.forEach.call(el.querySelectorAll('[data-lan-field]'), function (f) {
        out[f.getAttribute('data-lan-field')] = f.value;
      });
      return out;
    }

    function paint() {
      var mine = ++seq;
      return status().then(function (s) {
        if (mine !== seq) return;
        var body = s.mode === 'host' ? hostBody(s) : s.mode === 'client' ? clientBody(s) : offBody(view);
        var html = '<section class="pk-lan-card" style="background:#fff;border:1px solid #e2e6e5;border-radius:14px;padding:18px;">' +
          '<header style="display:flex;align-items:center;gap:8px"><i class="ph ph-wifi-high" aria-hidden="true"></i>' +
          '<h3 style="margin:0;font-size:16px">Offline teamwork</h3>' +
          '<span style="margin-left:auto;font-size:12px;color:#667">Pharmacy Server</span></header>' +
          '<div data-lan="body">' + body + '</div>' +
          '<p data-lan="message" role="status" style="color:' + AMBER + ';min-height:1.2em">' + esc(view.message) + '</p>' +
          '</section>';
        // The card is painted again only when it changed: a button replaced
        // under the pointer between press and release loses the click.
        if (html === painted) return;
        var typed = fieldValues();
        el.innerHTML = html;
        painted = html;
        Object.keys(typed).forEach(function (k) {
          var f = el.querySelector('[data-lan-field="' + k + '"]');
          if (f) f.value = typed[k];
        });
      }).catch(function () {});
    }

    function fail(e) {
      view.busy = false;
      view.message = errorText(e);
    }

    function act(name) {
      var typed = fieldValues();
      switch (name) {
        case 'start':
          return startHost(typed.port, String(typed.name || '').trim());
        case 'stop':
          return stopHost();
        case 'disconnect':
          return disconnect();
        case 'find':
          view.busy = true;
          return paint().then(discover).then(function (list) {
            view.busy = false;
            view.found = list;
            if (!list.length) view.message = TEXT.noneFound;
          });
        case 'connect': {
          var chosen = el.querySelector('input[name="lanHost"]:checked');
          var found = chosen ? view.found[Number(chosen.value)] : null;
          if (!found) {
            view.message = TEXT.chooseFirst;
            return Promise.resolve();
          }
          return connect(found, typed.key).then(function () {
            window.location.reload();
          });
        }
        default:
          return Promise.resolve();
      }
    }

    el.addEventListener('click', function (ev) {
      var b = ev.target && ev.target.closest ? ev.target.closest('[data-lan-act]') : null;
      if (!b || !el.contains(b)) return;
      view.message = '';
      Promise.resolve().then(function () { return act(b.getAttribute('data-lan-act')); })
        .catch(fail).then(paint);
    });

    paint();
    setInterval(function () {
      var f = document.activeElement;
      if (f && f.tagName === 'INPUT') return;
      paint();
    }, PAINT_MS);
  }

  window.PellorLan = {
    isDesktop: true,
    isHost: isHost,
    isClient: isClient,
    cfg: cfg,
    hostUp: hostUp,
    forward: forward,
    mirrorEnqueued: mirrorEnqueued,
    recordDone: recordDone,
    answerOf: answerOf,
    pendingRecords: pendingRecords,
    allPending: allPending,
    mirrorRebuilding: mirrorRebuilding,
    mirrorRebuilt: mirrorRebuilt,
    mirrorRebuildFailed: mirrorRebuildFailed,
    failedMine: failedMine,
    handedMine: handedMine,
    cacheGet: cacheGet,
    cacheNearest: cacheNearest,
    imageGet: imageGet,
    sharedKeyFor: sharedKeyFor,
    isShared: isShared,
    startHost: startHost,
    stopHost: stopHost,
    discover: discover,
    connect: connect,
    disconnect: disconnect,
    status: status,
    init: init,
    tick: tick,
    mountSettings: mountSettings,
    RECENT_DAYS: RECENT_DAYS,
  };

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', init);
  } else {
    init();
  }
})();
