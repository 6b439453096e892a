/* Offline write queue: JSON writes that could not reach the service wait
 * here, in IndexedDB, and are sent later exactly once (the idempotency key
 * travels with every attempt). Writes that refer to a "local-" placeholder
 * made by an earlier queued write are chained behind it and sent in order,
 * with the real id put in once the service has given it. */
(function () {
  'use strict';

  var DB_NAME = 'pellor-offline-queue';
  var STORE = 'writes';
  var MAX_ATTEMPTS = 8;
  var RESOLVED_KEY = 'pellor_queue_resolved_ids';
  // Resolved ids and sent records are both kept 30 days.
  var KEEP_MS = 2592000000;
  var PLACEHOLDER_RE = /local-[0-9a-zA-Z-]+/g;

  var records = null; // the store, opened on first use
  var running = false;
  var listeners = [];

  // ---------------------------------------------------------------- storage

  // Runs fn(store, set) in one transaction and resolves with what fn handed
  // to set once the transaction has committed.
  function withStore(mode, fn) {
    return Promise.resolve().then(function () {
      if (!records) records = window.PellorOfflineStore.open(DB_NAME, STORE);
      return records.run(mode, fn);
    });
  }

  function requestValue(req, set) {
    req.onsuccess = function () { set(req.result); };
  }

  function getAll() {
    return withStore('readonly', function (store, set) {
      requestValue(store.getAll(), set);
    }).then(function (rows) { return rows || []; });
  }

  function addRecord(rec) {
    return withStore('readwrite', function (store, set) {
      requestValue(store.add(rec), set);
    });
  }

  // Writes back a record the send pass worked on. A record discarded (or a
  // store emptied) while its send was under way stays gone, and a record that
  // another tab has meanwhile marked synced keeps that final state.
  function saveRecord(rec) {
    return withStore('readwrite', function (store, set) {
      var get = store.get(rec.id);
      get.onsuccess = function () {
        var current = get.result;
        if (!current) { set(false); return; }
        if (current.status === 'synced' && rec.status !== 'synced') { set(false); return; }
        store.put(rec);
        set(true);
      };
    });
  }

  // ---------------------------------------------------------------- helpers

  function makeKey() {
    var c = typeof crypto !== 'undefined' ? crypto : null;
    if (c && typeof c.randomUUID === 'function') return c.randomUUID();
    var hex = '';
    for (var i = 0; i < 16; i++) hex += Math.floor(Math.random() * 16).toString(16);
    return 'id-' + Date.now() + '-' + hex;
  }

  function isPlaceholder(v) {
    return typeof v === 'string' && v.indexOf('local-') === 0;
  }

  function localIdsOf(answer) {
    var top = answer && isPlaceholder(answer.id) ? answer.id : null;
    var items = [];
    if (answer && Array.isArray(answer.items)) {
      items = answer.items.map(function (el) {
        return el && isPlaceholder(el.id) ? el.id : null;
      });
    }
    return { top: top, items: items };
  }

  function placeholdersOf(rec) {
    var ids = rec && rec.localIds;
    if (!ids) return [];
    var out = [];
    if (ids.top) out.push(ids.top);
    (Array.isArray(ids.items) ? ids.items : []).forEach(function (p) { if (p) out.push(p); });
    return out;
  }

  function searchText(path, body) {
    return String(path == null ? '' : path) + ' ' + JSON.stringify(body == null ? {} : body);
  }

  // The chain a new write belongs to: behind the oldest unsent record whose
  // placeholder it names, else a chain of its own. Once that record has
  // been sent, a step naming the same placeholder still waits behind the
  // unsent steps that name it, so the record's steps keep their order.
  function joinChain(all, path, body, ownKey) {
    var text = searchText(path, body);
    var sorted = all.slice().sort(function (a, b) { return a.id - b.id; });
    var unsent = sorted.filter(function (r) { return r.status !== 'synced'; });
    var owner = null;
    for (var i = 0; i < unsent.length && !owner; i++) {
      var phs = placeholdersOf(unsent[i]);
      for (var j = 0; j < phs.length; j++) {
        if (text.indexOf(phs[j]) !== -1) { owner = unsent[i]; break; }
      }
    }
    var named = text.match(PLACEHOLDER_RE) || [];
    for (var k = 0; k < unsent.length && !owner && named.length; k++) {
      var theirs = searchText(unsent[k].path, unsent[k].body);
      if (named.some(function (ph) { return theirs.indexOf(ph) !== -1; })) owner = unsent[k];
    }
    if (!owner) return { owner: null, groupId: ownKey, groupSeq: 0 };
    var highest = -1;
    all.forEach(function (r) {
      if (r.groupId === owner.groupId && typeof r.groupSeq === 'number' && r.groupSeq > highest) {
        highest = r.groupSeq;
      }
    });
    return { owner: owner, groupId: owner.groupId, groupSeq: highest + 1 };
  }

  function storedUserId() { return window.PellorOfflineStore.signedInUserId(); }
  function authorOf(rec) { return window.PellorOfflineStore.authorOf(rec); }
  function visibleNow() { return window.PellorOfflineStore.visibleNow(); }

  function readResolved() {
    try {
      var map = JSON.parse(localStorage.getItem(RESOLVED_KEY));
      if (map && typeof map === 'object' && !Array.isArray(map)) return map;
    } catch (e) { /* a broken value reads as empty */ }
    return {};
  }

  function saveResolved(entries) {
    try {
      var map = readResolved();
      var now = Date.now();
      Object.keys(entries).forEach(function (ph) { map[ph] = { real: entries[ph], at: now }; });
      Object.keys(map).forEach(function (ph) {
        var at = map[ph] && Number(map[ph].at);
        if (!(now - at <= KEEP_MS)) delete map[ph];
      });
      localStorage.setItem(RESOLVED_KEY, JSON.stringify(map));
    } catch (e) { /* best effort: a later pass finds the id again */ }
  }

  // Longer placeholders first, so one that begins with another is never cut.
  function replacer(map) {
    var pairs = [];
    map.forEach(function (real, ph) { pairs.push([ph, real]); });
    pairs.sort(function (a, b) { return b[0].length - a[0].length; });
    return function (text) {
      for (var i = 0; i < pairs.length; i++) text = text.split(pairs[i][0]).join(pairs[i][1]);
      return text;
    };
  }

  function replaceDeep(value, swap) {
    if (typeof value === 'string') return swap(value);
    if (Array.isArray(value)) return value.map(function (v) { return replaceDeep(v, swap); });
    if (value && typeof value === 'object') {
      var out = {};
      Object.keys(value).forEach(function (k) { out[k] = replaceDeep(value[k], swap); });
      return out;
    }
    return value;
  }

  function lan() {
    return typeof window !== 'undefined' && window.PellorLan ? window.PellorLan : null;
  }

  function callLan(name, rec) {
    var l = lan();
    if (!l || typeof l[name] !== 'function') return;
    try {
      var r = l[name](rec);
      if (r && typeof r.catch === 'function') r.catch(function () {});
    } catch (e) { /* the LAN link is quiet about its failures */ }
  }

  function withoutId(rec) {
    var copy = {};
    Object.keys(rec).forEach(function (k) { if (k !== 'id') copy[k] = rec[k]; });
    return copy;
  }

  function notify() {
    listeners.slice().forEach(function (cb) {
      try { cb(); } catch (e) { /* one bad listener must not break the others */ }
    });
  }

  function isNetworkError(err) {
    return !!err && (err.offline === true || err.offline === false);
  }

  // ------------------------------------------------------------- send pass

  // Sends one record; resolves "sent" when the service took it, "signin"
  // when the session has run out, "offline" when no service answered, and
  // "wait" otherwise.
  function sendRecord(rec, groupMap) {
    var refs = searchText(rec.path, rec.body).match(PLACEHOLDER_RE) || [];
    var resolved = null;
    for (var i = 0; i < refs.length; i++) {
      if (groupMap.has(refs[i])) continue;
      if (!resolved) resolved = readResolved();
      var hit = Object.prototype.hasOwnProperty.call(resolved, refs[i]) ? resolved[refs[i]] : null;
      if (!hit || hit.real == null) return Promise.resolve('wait');
      groupMap.set(refs[i], String(hit.real));
    }

    var swap = replacer(groupMap);
    var path = swap(String(rec.path));
    var body = replaceDeep(rec.body == null ? {} : rec.body, swap);
    // Only an answer of the service counts as an attempt: a send that met no
    // connection (or a gateway standing in for the service) does not.
    var tried = Number(rec.attempts) || 0;
    rec.lastAttemptAt = new Date().toISOString();
    delete rec.needsSignIn;

    return window.Pellor.request(path, {
      method: rec.method,
      body: body,
      idempotencyKey: rec.idempotencyKey,
      _fromQueue: true,
      actingUserId: rec.actorUserId == null ? null : rec.actorUserId
    }).then(function (answer) {
      rec.attempts = tried + 1;
      rec.status = 'synced';
      rec.realResponse = answer === undefined ? null : answer;
      var learned = {};
      var ids = rec.localIds || {};
      if (ids.top && answer && answer.id != null) {
        groupMap.set(ids.top, String(answer.id));
        learned[ids.top] = answer.id;
      }
      (Array.isArray(ids.items) ? ids.items : []).forEach(function (ph, pos) {
        if (!ph || !answer || !Array.isArray(answer.items)) return;
        var el = answer.items[pos];
        if (el && el.id != null) {
          groupMap.set(ph, String(el.id));
          learned[ph] = el.id;
        }
      });
      if (Object.keys(learned).length) saveResolved(learned);
      return saveRecord(rec).then(function () {
        callLan('recordDone', rec);
        return 'sent';
      });
    }, function (err) {
      var done = false;
      var outcome = 'wait';
      if (isNetworkError(err)) {
        rec.status = 'pending';
        outcome = 'offline';
      } else if (err && Number(err.status) === 401) {
        // An expired session rejects nothing: the record goes once its user
        // has signed in again.
        rec.status = 'pending';
        rec.needsSignIn = true;
        outcome = 'signin';
      } else if (err && Number(err.status) >= 500) {
        rec.attempts = tried + 1;
        rec.lastError = (err && err.message) || 'Server error';
        if (rec.attempts >= MAX_ATTEMPTS) {
          rec.status = 'failed';
          done = true;
        } else {
          rec.status = 'pending';
        }
      } else {
        rec.attempts = tried + 1;
        rec.status = 'failed';
        rec.lastError = (err && err.message) || 'Rejected';
        done = true;
      }
      return saveRecord(rec).then(function () {
        if (done) callLan('recordDone', rec);
        return outcome;
      });
    });
  }

  // Resolves "signin" when the session ran out and "offline" when no service
  // answered: either ends the whole pass.
  function sendGroup(records, visible) {
    records.sort(function (a, b) { return a.groupSeq - b.groupSeq; });
    var groupMap = new Map();
    var i = 0;
    function next() {
      if (i >= records.length) return Promise.resolve();
      var rec = records[i++];
      // A failed step waits for the user, another user's step for its author.
      if (rec.status === 'failed' || !visible(rec)) return Promise.resolve();
      return sendRecord(rec, groupMap).then(function (outcome) {
        return outcome === 'sent' ? next() : outcome;
      });
    }
    return next();
  }

  // After an expired session every record the user could send waits for
  // their next sign-in, and says so.
  function markForSignIn(visible) {
    return withStore('readwrite', function (store) {
      var all = store.getAll();
      all.onsuccess = function () {
        (all.result || []).forEach(function (r) {
          if (r.status !== 'pending' || r.needsSignIn || !visible(r)) return;
          r.needsSignIn = true;
          store.put(r);
        });
      };
    });
  }

  // Sent records are kept a month (a host must not import one again, a
  // chain keeps its numbering), then they go.
  function pruneSynced(all) {
    var now = Date.now();
    var old = all.filter(function (r) {
      if (r.status !== 'synced') return false;
      var at = new Date(r.lastAttemptAt || r.createdAt).getTime();
      return isFinite(at) && now - at > KEEP_MS;
    });
    if (!old.length) return Promise.resolve(all);
    return withStore('readwrite', function (store) {
      old.forEach(function (r) { store.delete(r.id); });
    }).then(function () {
      return all.filter(function (r) { return old.indexOf(r) < 0; });
    });
  }

  function flush() {
    if (running) return Promise.resolve();
    var P = typeof window !== 'undefined' ? window.Pellor : null;
    if (!P || typeof P.isLoggedIn !== 'function' || !P.isLoggedIn()) return Promise.resolve();
    running = true;
    var visible = visibleNow();
    var signedOut = false;
    return getAll().then(pruneSynced).then(function (all) {
      var groups = new Map();
      all.slice().sort(function (a, b) { return a.id - b.id; }).forEach(function (r) {
        if (r.status === 'synced') return;
        if (!groups.has(r.groupId)) groups.set(r.groupId, []);
        groups.get(r.groupId).push(r);
      });
      var chains = Array.from(groups.values());
      // Chains are independent: one that stops never holds back the next,
      // except a session that ran out or a service that did not answer,
      // which every other send would meet too. The next pass then starts
      // again from the oldest, so the sales go in the order they were made.
      var ended = false;
      return chains.reduce(function (prev, records) {
        return prev.then(function () {
          if (ended) return undefined;
          return sendGroup(records, visible).then(function (outcome) {
            if (outcome === 'signin') signedOut = true;
            if (outcome === 'signin' || outcome === 'offline') ended = true;
          }, function (e) {
            console.warn('offline queue: a chain could not be sent', e);
          });
        });
      }, Promise.resolve()).then(function () {
        if (signedOut) return markForSignIn(visible);
      });
    }).catch(function (e) {
      console.warn('offline queue: send pass failed', e);
    }).then(function () {
      running = false;
      notify();
    });
  }

  function startFlush() {
    flush().catch(function () {});
  }

  // ------------------------------------------------------------ the members

  function resolveMaybe(v) {
    return typeof v === 'function' ? v() : v;
  }

  function enqueue(opts) {
    opts = opts || {};
    return Promise.resolve().then(function () {
      // A write first tried live keeps the key it was sent with, so the
      // service can tell a lost answer's retry from a new write.
      var key = opts.idempotencyKey ? String(opts.idempotencyKey) : makeKey();
      var optimistic = resolveMaybe(opts.optimisticResponse);
      if (optimistic === undefined || optimistic === null) optimistic = {};
      var describe = resolveMaybe(opts.describe);
      var body = opts.body === undefined || opts.body === null ? {} : opts.body;
      var method = opts.method;
      var path = opts.path;
      return getAll().then(function (all) {
        var chain = joinChain(all, path, body, key);
        var rec = {
          idempotencyKey: key,
          method: method,
          path: path,
          body: body,
          groupId: chain.groupId,
          groupSeq: chain.groupSeq,
          localIds: localIdsOf(optimistic),
          describe: describe ? String(describe) : String(method) + ' ' + String(path),
          entityKind: opts.entityKind || 'unknown',
          optimisticResponse: optimistic,
          status: 'pending',
          attempts: 0,
          lastError: null,
          lastAttemptAt: null,
          realResponse: null,
          createdAt: new Date().toISOString(),
          actorUserId: storedUserId()
        };
        var l = lan();
        var handOver = !chain.owner && l && typeof l.forward === 'function'
          ? Promise.resolve().then(function () { return l.forward(rec); }).catch(function () { return false; })
          : Promise.resolve(false);
        return handOver.then(function (taken) {
          if (taken === true) {
            notify();
            return optimistic;
          }
          callLan('mirrorEnqueued', rec);
          return addRecord(rec).then(function () {
            notify();
            startFlush();
            return optimistic;
          });
        });
      });
    });
  }

  function importRecord(rec) {
    return getAll().then(function (all) {
      var key = rec && rec.idempotencyKey;
      if (all.some(function (r) { return r.idempotencyKey === key; })) return false;
      var chain = joinChain(all, rec.path, rec.body, key);
      var copy = withoutId(rec);
      copy.groupId = chain.groupId;
      copy.groupSeq = chain.groupSeq;
      copy.status = 'pending';
      copy.attempts = 0;
      copy.lastError = null;
      copy.lastAttemptAt = null;
      copy.realResponse = null;
      return addRecord(copy).then(function () {
        notify();
        return true;
      });
    });
  }

  // What the signed-in user may see; { allUsers: true } also gives the
  // records held aside for their authors (the overlays of what is still to
  // be sent count them: their sales took the stock all the same).
  function mine(all, opts) {
    if (opts && opts.allUsers) return all;
    return all.filter(visibleNow());
  }

  function list(opts) {
    return getAll().then(function (all) {
      return mine(all, opts).slice().sort(function (a, b) {
        return (new Date(a.createdAt).getTime() || 0) - (new Date(b.createdAt).getTime() || 0) || a.id - b.id;
      });
    });
  }

  function pendingCount() {
    return getAll().then(function (all) {
      return mine(all).filter(function (r) { return r.status !== 'synced'; }).length;
    });
  }

  function hasFailures() {
    return getAll().then(function (all) {
      return mine(all).some(function (r) { return r.status === 'failed'; });
    });
  }

  // Unsent records of users other than the signed-in one.
  function othersCount() {
    return getAll().then(function (all) {
      var me = storedUserId();
      return all.filter(function (r) {
        var author = authorOf(r);
        return r.status !== 'synced' && author !== null && author !== me;
      }).length;
    });
  }

  function retry(id) {
    return withStore('readwrite', function (store) {
      var get = store.get(id);
      get.onsuccess = function () {
        var rec = get.result;
        // Synced is final: sending it again would only replay its answer.
        if (!rec || rec.status === 'synced') return;
        rec.status = 'pending';
        rec.attempts = 0;
        rec.lastError = null;
        store.put(rec);
      };
    }).then(function () {
      notify();
      startFlush();
    });
  }

  function discard(id) {
    return withStore('readwrite', function (store) { store.delete(id); }).then(function () { notify(); });
  }

  function clearAll() {
    return withStore('readwrite', function (store) { store.clear(); }).then(function () { notify(); });
  }

  function onChange(cb) {
    if (typeof cb === 'function') listeners.push(cb);
  }

  // A write about to go to the service that names placeholders: waiting
  // when one of them is still unknown or a queued write naming it is not yet
  // sent (it must go behind those); otherwise the path and body with the
  // real ids put in. Null when it names none.
  function holdFor(path, body) {
    var named = searchText(path, body).match(PLACEHOLDER_RE);
    if (!named) return Promise.resolve(null);
    return getAll().then(function (all) {
      var resolved = readResolved();
      var map = new Map();
      var unknown = named.some(function (ph) {
        var hit = Object.prototype.hasOwnProperty.call(resolved, ph) ? resolved[ph] : null;
        if (!hit || hit.real == null) return true;
        map.set(ph, String(hit.real));
        return false;
      });
      if (unknown || joinChain(all, path, body, null).owner) return { waiting: true, path: path, body: body };
      var swap = replacer(map);
      return { waiting: false, path: swap(String(path)), body: body == null ? body : replaceDeep(body, swap) };
    });
  }

  // The real id a sent write's answer gave for a placeholder, or null while the queue has not learned it.
  function resolvedId(placeholder) {
    var e = readResolved()[String(placeholder)];
    return e && e.real !== undefined && e.real !== null ? String(e.real) : null;
  }

  var PellorQueue = {
    enqueue: enqueue,
    resolvedId: resolvedId,
    holdFor: holdFor,
    importRecord: importRecord,
    list: list,
    pendingCount: pendingCount,
    hasFailures: hasFailures,
    othersCount: othersCount,
    retry: retry,
    discard: discard,
    flush: flush,
    clearAll: clearAll,
    onChange: onChange
  };

  window.PellorQueue = PellorQueue;
  if (typeof window.addEventListener === 'function') {
    window.addEventListener('online', startFlush);
  }
})();
