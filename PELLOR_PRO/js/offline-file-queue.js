/* Offline upload queue: multipart uploads (photos, logos) picked while the
 * device had no network wait here, the file itself kept in IndexedDB, and
 * are posted later with the same idempotency key on every attempt. An upload
 * whose path names a record created offline waits until the write queue has
 * sent that creation and learned its real id. */
(function () {
  'use strict';

  var DB_NAME = 'pellor-offline-file-queue';
  var STORE = 'uploads';
  var MAX_ATTEMPTS = 8;
  var RESOLVED_KEY = 'pellor_queue_resolved_ids';
  var PLACEHOLDER_RE = /local-[0-9a-zA-Z-]+/g;

  var records = null; // the store, opened on first use
  var running = false;
  var listeners = [];

  function shared() { return window.PellorOfflineStore; }

  function withStore(mode, fn) {
    return Promise.resolve().then(function () {
      if (!records) records = shared().open(DB_NAME, STORE);
      return records.run(mode, fn);
    });
  }

  function getAll() {
    return withStore('readonly', function (store, set) {
      var req = store.getAll();
      req.onsuccess = function () { set(req.result || []); };
    });
  }

  // A record discarded while its upload was under way stays gone.
  function saveRecord(rec) {
    return withStore('readwrite', function (store) {
      var get = store.get(rec.id);
      get.onsuccess = function () { if (get.result) store.put(rec); };
    });
  }

  function makeKey() {
    var c = typeof crypto !== 'undefined' ? crypto : null;
    if (c && typeof c.randomUUID === 'function') return 'u-' + c.randomUUID();
    return 'u-' + String(Date.now() + Math.random());
  }

  function readResolved() {
    try {
      var map = JSON.parse(localStorage.getItem(RESOLVED_KEY));
      if (map && typeof map === 'object' && !Array.isArray(map)) return map;
    } catch (e) { /* a broken value reads as empty */ }
    return {};
  }

  // Puts the real ids into the path and query; null while one is unknown.
  function resolveRefs(path, query) {
    var refs = (String(path) + ' ' + String(query)).match(PLACEHOLDER_RE);
    if (!refs) return { path: path, query: query };
    var map = readResolved();
    var known = [];
    for (var i = 0; i < refs.length; i++) {
      var hit = Object.prototype.hasOwnProperty.call(map, refs[i]) ? map[refs[i]] : null;
      if (!hit || hit.real == null) return null;
      known.push([refs[i], String(hit.real)]);
    }
    known.sort(function (a, b) { return b[0].length - a[0].length; });
    function swap(text) {
      for (var j = 0; j < known.length; j++) text = text.split(known[j][0]).join(known[j][1]);
      return text;
    }
    return { path: swap(String(path)), query: swap(String(query)) };
  }

  function notify() {
    listeners.slice().forEach(function (cb) {
      try { cb(); } catch (e) { /* one bad listener must not break the others */ }
    });
  }

  function isNetworkError(err) {
    return !!err && (err.offline === true || err.offline === false);
  }

  function byCreatedAt(a, b) {
    var x = String(a.createdAt), y = String(b.createdAt);
    if (x < y) return -1;
    if (x > y) return 1;
    return a.id - b.id;
  }

  function enqueue(opts) {
    opts = opts || {};
    return Promise.resolve().then(function () {
      var file = opts.file;
      var rec = {
        idempotencyKey: opts.idempotencyKey || makeKey(),
        path: opts.path,
        fieldName: opts.fieldName || 'file',
        blob: file,
        fileName: (file && file.name) || 'upload',
        fields: opts.fields || {},
        query: opts.query || '',
        describe: opts.describe || 'Upload ' + opts.path,
        entityKind: opts.entityKind || 'unknown',
        status: 'pending',
        attempts: 0,
        lastError: null,
        lastAttemptAt: null,
        createdAt: new Date().toISOString(),
        actorUserId: shared().signedInUserId()
      };
      return withStore('readwrite', function (store, set) {
        var req = store.add(rec);
        req.onsuccess = function () { set(req.result); };
      });
    }).then(function (id) {
      notify();
      return id;
    });
  }

  function sendOne(rec) {
    var target = resolveRefs(rec.path, rec.query == null ? '' : rec.query);
    if (!target) return Promise.resolve('waiting');
    // Only an answer of the service counts as an attempt.
    var tried = Number(rec.attempts) || 0;
    rec.lastAttemptAt = new Date().toISOString();
    delete rec.needsSignIn;
    return Promise.resolve().then(function () {
      return window.Pellor.uploadForSync(target.path, {
        blob: rec.blob,
        fieldName: rec.fieldName,
        fields: rec.fields,
        query: target.query,
        idempotencyKey: rec.idempotencyKey,
        actingUserId: rec.actorUserId == null ? null : rec.actorUserId
      });
    }).then(function () {
      return withStore('readwrite', function (store) { store.delete(rec.id); }).then(function () {
        notify();
        return 'sent';
      });
    }, function (err) {
      var outcome = 'next';
      if (isNetworkError(err)) {
        rec.status = 'pending';
        outcome = 'stop';
      } else if (err && Number(err.status) === 401) {
        // An expired session rejects nothing: the upload waits for sign-in.
        rec.status = 'pending';
        rec.needsSignIn = true;
        outcome = 'stop';
      } else if (err && Number(err.status) >= 500 && tried + 1 < MAX_ATTEMPTS) {
        rec.attempts = tried + 1;
        rec.lastError = err.message || 'Server error';
        rec.status = 'pending';
      } else {
        rec.attempts = tried + 1;
        rec.status = 'failed';
        rec.lastError = (err && err.message) || 'Upload rejected';
      }
      return saveRecord(rec).then(function () {
        notify();
        return outcome;
      });
    });
  }

  function flush() {
    if (running) return Promise.resolve();
    var P = typeof window !== 'undefined' ? window.Pellor : null;
    if (!P || typeof P.isLoggedIn !== 'function' || !P.isLoggedIn() ||
        typeof P.uploadForSync !== 'function') {
      return Promise.resolve();
    }
    running = true;
    var visible = shared().visibleNow();
    return getAll().then(function (all) {
      var pending = all.filter(function (r) { return r.status === 'pending' && visible(r); }).sort(byCreatedAt);
      var i = 0;
      function next() {
        if (i >= pending.length) return undefined;
        return sendOne(pending[i++]).then(function (outcome) {
          // No connection: the rest would meet the same, so they wait for the next pass.
          return outcome === 'stop' ? undefined : next();
        });
      }
      return next();
    }).catch(function (e) {
      console.warn('offline upload queue: send pass failed', e);
    }).then(function () {
      running = false;
    });
  }

  // Uploads of another user stay held aside for their author, as writes do.
  function mine(all) {
    return all.filter(shared().visibleNow());
  }

  function list() {
    return getAll().then(function (all) {
      return mine(all).filter(function (r) { return r.status !== 'synced'; }).sort(byCreatedAt).map(function (r) {
        var entry = {
          id: r.id,
          describe: r.describe + ' · ' + r.fileName,
          status: r.status,
          attempts: r.attempts,
          lastError: r.lastError,
          createdAt: r.createdAt
        };
        if (r.needsSignIn === true) entry.needsSignIn = true;
        return entry;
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

  // Unsent uploads of users other than the signed-in one.
  function othersCount() {
    return getAll().then(function (all) {
      var me = shared().signedInUserId();
      return all.filter(function (r) {
        var author = shared().authorOf(r);
        return author !== null && author !== me;
      }).length;
    });
  }

  function retry(id) {
    return withStore('readwrite', function (store) {
      var get = store.get(id);
      get.onsuccess = function () {
        var rec = get.result;
        if (!rec) return;
        rec.status = 'pending';
        rec.attempts = 0;
        rec.lastError = null;
        store.put(rec);
      };
    }).then(function () { notify(); });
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

  window.PellorFileQueue = {
    enqueue: enqueue,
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
})();
