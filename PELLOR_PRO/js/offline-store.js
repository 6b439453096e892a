/* What the two offline queues share, loaded before js/offline-queue.js and
 * js/offline-file-queue.js: their IndexedDB door (a database with one object
 * store of auto-numbered records, opened once per page on first use and
 * reused, one transaction per call), and whose records a user may see. */
(function () {
  'use strict';

  // open(dbName, storeName) -> { run(mode, fn) }. run calls fn(store, set) in
  // one transaction and resolves with the last value handed to set once the
  // transaction has committed; it rejects when the transaction fails.
  function open(dbName, storeName) {
    var dbPromise = null;

    function connect() {
      if (dbPromise) return dbPromise;
      dbPromise = new Promise(function (resolve, reject) {
        var req;
        try {
          req = indexedDB.open(dbName, 1);
        } catch (e) {
          reject(e);
          return;
        }
        req.onupgradeneeded = function () {
          var db = req.result;
          if (!db.objectStoreNames.contains(storeName)) {
            db.createObjectStore(storeName, { keyPath: 'id', autoIncrement: true });
          }
        };
        req.onsuccess = function () {
          var db = req.result;
          // Another page deleting the database must not be held up by us; the
          // next use opens it again.
          db.onversionchange = function () {
            db.close();
            dbPromise = null;
          };
          resolve(db);
        };
        req.onerror = function () { reject(req.error); };
      });
      // A failed open is not kept, so a later call can try again.
      dbPromise.catch(function () { dbPromise = null; });
      return dbPromise;
    }

    function run(mode, fn) {
      return connect().then(function (db) {
        return new Promise(function (resolve, reject) {
          var tx = db.transaction(storeName, mode);
          var result;
          tx.oncomplete = function () { resolve(result); };
          tx.onerror = function () { reject(tx.error); };
          tx.onabort = function () { reject(tx.error || new Error(dbName + ': transaction aborted')); };
          try {
            fn(tx.objectStore(storeName), function (value) { result = value; });
          } catch (e) {
            try { tx.abort(); } catch (ignored) { /* already finished */ }
            reject(e);
          }
        });
      });
    }

    return { run: run };
  }

  // The id of the stored user, or null when there is none or it is unreadable.
  function signedInUserId() {
    try {
      var user = JSON.parse(localStorage.getItem('pellor_user'));
      if (user && user.id != null) return String(user.id);
    } catch (e) { /* unreadable: nobody */ }
    return null;
  }

  function authorOf(rec) {
    var a = rec && rec.actorUserId;
    return a === undefined || a === null || a === '' ? null : String(a);
  }

  function pharmacyOf(path) {
    var m = /^\/pharmacies\/([^/?#]+)/.exec(String(path == null ? '' : path));
    if (!m) return null;
    try { return decodeURIComponent(m[1]); } catch (e) { return m[1]; }
  }

  // A record another user made on this computer is held aside while someone
  // else is signed in: not listed, not counted, not sent, until its author
  // signs in here again. The pharmacy's owner sends it, as its author. With
  // nobody signed in there is nobody to keep it from. Answers the test of a
  // record for the user signed in now.
  function visibleNow() {
    var me = signedInUserId();
    var P = window.Pellor;
    var m = null;
    try { m = P && typeof P.getMembership === 'function' ? P.getMembership() : null; } catch (e) { m = null; }
    var owns = m && m.is_owner === true && m.pharmacy_id != null ? String(m.pharmacy_id) : null;
    return function (rec) {
      var author = authorOf(rec);
      if (me === null || author === null || author === me) return true;
      if (owns === null) return false;
      var pid = pharmacyOf(rec && rec.path);
      return pid === null || pid === owns;
    };
  }

  window.PellorOfflineStore = {
    open: open,
    signedInUserId: signedInUserId,
    authorOf: authorOf,
    visibleNow: visibleNow,
  };
})();
