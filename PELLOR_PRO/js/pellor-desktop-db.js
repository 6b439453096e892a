/* Local mirror of the desktop program: every read the pages make is kept in
 * the program's SQLite file so that a page can render with no network, the
 * pharmacy's data is pulled in the background, and a user who signed in
 * online before can sign in again offline. In a browser every member is a
 * harmless no-op. */
(function () {
  'use strict';

  var shell = window.__PELLOR_SHELL__;
  var isDesktop = !!(shell && typeof shell.invoke === 'function');

  var CORE_MS = 300000;
  var DEEP_MS = 21600000;
  var AUTH_ITER = 150000;
  var IMAGE_MAX_BYTES = 1500000;
  var CORE_POOL = 5;
  var DEEP_POOL = 6;
  var IMAGE_POOL = 5;

  var NO_CACHE = /^\/(auth|chat)\b|\/chat\/|\/notifications(?!\/pharmacy\/)|\/rx-requests|\/prescriptions|\/download|\/export/;
  // Reads whose answer belongs to its own question: another query's copy
  // would answer for the wrong thing (one customer's purchases for another's,
  // one medicine's batches for another's, whose page would then read "no
  // batches" where none were ever saved).
  var NO_NEAREST = /\/staff\/search\b|\/pos\/lookup\/search\b|\/pos\/customers\b|\/wholesale\/network-search\b|\/supplier-directory\b|\/medicines\b|\/reports\/cash-summary\b|\/customers\/history\b|\/pharmacies\/[^/]+\/inventory(?=\?|$)/;
  var PICTURE_NAME = /image|photo|logo|avatar|picture|thumbnail/i;
  var HTTP_URL = /^https?:\/\//i;
  var ORDER_READ = /\/pharmacies\/[^/?]+\/(orders|wholesale-orders)(\?|$)|^\/orders\/[^/?]+(\?|$)/;
  var ORDER_WRITE = /\/(?:pharmacies\/[^/]+\/wholesale-orders|orders)\/([^/]+)\/(.+)$/;

  var MSG_UNREACHABLE = 'Could not reach the server. Please try again.';
  var MSG_NEVER_HERE = 'You’re offline, and this account has not signed in on this computer before. Connect to the internet to sign in the first time.';
  var MSG_BAD_LOGIN = 'Invalid phone number or password.';
  // Marks an auth_json that is sealed, so an older plain-JSON record still reads.
  var SEAL_PREFIX = 'pelk-seal-v1:';

  var pullRunning = false;
  var pullAgain = false;    // the queue drained while a pull ran: pull once more when it ends
  var triedImages = new Set();

  // ---- plumbing -----------------------------------------------------------

  function call(cmd, args) {
    if (!isDesktop) return Promise.resolve(null);
    try {
      return Promise.resolve(shell.invoke(cmd, args || {}));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  function warn(member, err) {
    try { console.warn(member + ' failed:', err); } catch (e) { /* no console */ }
  }

  function lsGet(key) {
    try { return window.localStorage.getItem(key); } catch (e) { return null; }
  }

  function lsSet(key, value) {
    try { window.localStorage.setItem(key, value); } catch (e) { /* storage full or off */ }
  }

  function online() {
    return !(window.navigator && window.navigator.onLine === false);
  }

  function scope() {
    try {
      var u = JSON.parse(lsGet('pellor_user'));
      if (u && typeof u === 'object' && u.id !== undefined && u.id !== null && u.id !== '') return String(u.id);
    } catch (e) { /* unreadable user */ }
    return 'anon';
  }

  function text(v) {
    return v === undefined || v === null ? v : String(v);
  }

  function optText(v) {
    return v === undefined || v === null || v === '' ? null : String(v);
  }

  function numberOr0(v) {
    var n = typeof v === 'number' ? v : Number(v);
    return typeof v !== 'boolean' && v !== null && v !== '' && isFinite(n) ? n : 0;
  }

  function parseOrNull(t) {
    if (typeof t !== 'string') return null;
    try { return JSON.parse(t); } catch (e) { return null; }
  }

  function asList(v) {
    return Array.isArray(v) ? v : [];
  }

  function lan() {
    return window.PellorLan || null;
  }

  // The LAN module keeps track of the other computers' sales laid over the
  // batch mirror, so it hears of every rebuild, whoever started it.
  function tellLan(name) {
    var l = lan();
    try {
      if (l && typeof l[name] === 'function') return Promise.resolve(l[name]()).catch(function () {});
    } catch (e) { /* the mirror is rebuilt regardless */ }
    return Promise.resolve();
  }

  function isLanClient() {
    var l = lan();
    try { return !!(l && typeof l.isClient === 'function' && l.isClient()); } catch (e) { return false; }
  }

  // n workers take the items one after another; a failing item is skipped.
  function pool(items, n, work) {
    var next = 0;
    function worker() {
      if (next >= items.length) return Promise.resolve();
      var item = items[next++];
      return Promise.resolve().then(function () { return work(item); }).catch(function () {}).then(worker);
    }
    var workers = [];
    for (var i = 0; i < Math.min(n, items.length); i++) workers.push(worker());
    return Promise.all(workers).then(function () {});
  }

  // ---- API cache ----------------------------------------------------------

  function cacheKeyFor(path, query) {
    var key = scope() + '|' + path;
    if (query && typeof query === 'object') {
      var names = Object.keys(query).filter(function (k) {
        var v = query[k];
        return v !== undefined && v !== null && v !== '';
      }).sort();
      if (names.length) {
        key += (String(path).indexOf('?') >= 0 ? '&' : '?') + names.map(function (k) {
          return k + '=' + String(query[k]);
        }).join('&');
      }
    }
    return key;
  }

  function cachePut(key, bodyText) {
    return call('cache_put', { key: key, body: bodyText }).then(function () {}, function (e) { warn('cachePut', e); });
  }

  function cacheGet(key) {
    return call('cache_get', { key: key }).then(function (r) { return r || null; }, function () { return null; });
  }

  function approximate(hit, approx) {
    var out = { approximate: approx };
    Object.keys(hit).forEach(function (k) { out[k] = hit[k]; });
    out.approximate = approx;
    return out;
  }

  // A caller that has just read the exact copy and found none says so
  // (exactMissed): reading it again would only cost another trip to the store.
  function cacheGetNearest(path, query, exactMissed) {
    if (!isDesktop) return Promise.resolve(null);
    var first = exactMissed ? Promise.resolve(null) : cacheGet(cacheKeyFor(path, query));
    return first.then(function (exact) {
      if (exact) return approximate(exact, false);
      if (NO_NEAREST.test(path)) return null;
      var base = scope() + '|' + path;
      // Another query of the same path, else the path without a query, else a
      // sub-path of it; never a longer path name (the copy of .../medicine-requests
      // is no answer for .../me).
      return call('cache_get_like', { prefix: base + '?' }).then(function (hit) {
        return hit || cacheGet(base).then(function (same) { return same || call('cache_get_like', { prefix: base + '/' }); });
      }).then(function (hit) {
        return hit ? approximate(hit, true) : null;
      });
    }).catch(function () { return null; });
  }

  function lastSynced() {
    return call('cache_last_synced', { prefix: scope() + '|' }).then(function (r) { return r || null; }, function () { return null; });
  }

  function clearCache() {
    return call('cache_clear', {}).then(function () {}, function () {});
  }

  // ---- dashboard, receipts, photos ---------------------------------------

  function figureJson(v) {
    return v === undefined || v === null ? null : JSON.stringify(v);
  }

  function saveDashboardSnapshot(pharmacyId, figures) {
    if (!isDesktop) return Promise.resolve();
    var f = figures || {};
    return call('save_dashboard_snapshot', {
      pharmacyId: text(pharmacyId),
      kpisJson: figureJson(f.kpis),
      topProductsJson: figureJson(f.topProducts),
      ordersByStatusJson: figureJson(f.ordersByStatus),
      satisfactionJson: figureJson(f.satisfaction),
    }).then(function () {}, function (e) { warn('saveDashboardSnapshot', e); });
  }

  function getDashboardSnapshot(pharmacyId) {
    if (!isDesktop) return Promise.resolve(null);
    return call('get_dashboard_snapshot', { pharmacyId: text(pharmacyId) }).then(function (r) {
      if (!r) return null;
      return {
        kpis: parseOrNull(r.kpis_json),
        topProducts: parseOrNull(r.top_products_json),
        ordersByStatus: parseOrNull(r.orders_by_status_json),
        satisfaction: parseOrNull(r.satisfaction_json),
        cachedAt: r.cached_at,
      };
    }, function (e) { warn('getDashboardSnapshot', e); return null; });
  }

  function receiptOf(row) {
    return { id: row.id, saleId: row.sale_id, createdAt: row.created_at, payload: parseOrNull(row.payload_json) };
  }

  function saveReceipt(id, pharmacyId, saleId, receipt) {
    if (!isDesktop) return Promise.resolve();
    return call('save_receipt', {
      id: text(id),
      pharmacyId: text(pharmacyId),
      saleId: saleId === undefined || saleId === null ? null : String(saleId),
      payloadJson: JSON.stringify(receipt === undefined ? null : receipt),
    }).then(function () {}, function (e) { warn('saveReceipt', e); });
  }

  function listReceipts(pharmacyId, limit) {
    if (!isDesktop) return Promise.resolve([]);
    return call('list_receipts', { pharmacyId: text(pharmacyId), limit: limit || 100 }).then(function (rows) {
      return asList(rows).map(receiptOf);
    }, function (e) { warn('listReceipts', e); return []; });
  }

  function getReceipt(id) {
    if (!isDesktop) return Promise.resolve(null);
    return call('get_receipt', { id: text(id) }).then(function (row) {
      return row ? receiptOf(row) : null;
    }, function (e) { warn('getReceipt', e); return null; });
  }

  function saveProfilePhotoFromUrl(userId, photoUrl) {
    if (!isDesktop || !photoUrl) return Promise.resolve();
    return Promise.resolve().then(function () {
      return fetch(photoUrl);
    }).then(function (res) {
      if (!res.ok) return;
      return res.arrayBuffer().then(function (buf) {
        return call('save_profile_photo', { userId: text(userId), bytes: Array.from(new Uint8Array(buf)) });
      });
    }).then(function () {}, function (e) { warn('saveProfilePhotoFromUrl', e); });
  }

  function getProfilePhotoDataUrl(userId) {
    if (!isDesktop) return Promise.resolve(null);
    return call('get_profile_photo', { userId: text(userId) }).then(function (b64) {
      return typeof b64 === 'string' && b64 ? 'data:image/jpeg;base64,' + b64 : null;
    }, function (e) { warn('getProfilePhotoDataUrl', e); return null; });
  }

  // ---- point-of-sale batch mirror ----------------------------------------

  function posRow(item, medicineIdDefault) {
    var mid = item.medicine_id;
    return {
      inventory_id: text(item.inventory_id),
      medicine_id: mid === undefined || mid === null ? medicineIdDefault : String(mid),
      brand_name: String(item.brand_name || item.medicine_name || ''),
      generic_name: optText(item.generic_name),
      strength: optText(item.strength),
      dosage_form: optText(item.dosage_form),
      quantity: numberOr0(item.quantity),
      expiry_date: optText(item.expiry_date),
      price_retail: item.price_retail === undefined || item.price_retail === null ? null : Number(item.price_retail),
    };
  }

  function savePosInventory(pharmacyId, items) {
    if (!isDesktop) return Promise.resolve();
    return Promise.resolve().then(function () {
      var rows = asList(items).map(function (it) { return posRow(it, undefined); });
      return call('save_pos_inventory', { pharmacyId: text(pharmacyId), items: rows });
    }).then(function () { return tellLan('mirrorRebuilt'); }, function (e) { warn('savePosInventory', e); });
  }

  function applyLocalSaleToPosInventory(pharmacyId, items) {
    if (!isDesktop) return Promise.resolve();
    var lines = asList(items).filter(function (l) {
      return l && l.inventory_id !== undefined && l.inventory_id !== null && l.inventory_id !== '';
    }).map(function (l) {
      return { inventory_id: String(l.inventory_id), quantity: numberOr0(l.quantity) };
    });
    if (!lines.length) return Promise.resolve();
    return call('apply_local_sale_to_pos_inventory', { pharmacyId: text(pharmacyId), items: lines })
      .then(function () {}, function (e) { warn('applyLocalSaleToPosInventory', e); });
  }

  function addLocalPosBatch(pharmacyId, item) {
    if (!isDesktop || !item || !item.inventory_id) return Promise.resolve();
    return call('upsert_local_pos_batch', { pharmacyId: text(pharmacyId), item: posRow(item, '') })
      .then(function () {}, function (e) { warn('addLocalPosBatch', e); });
  }

  function searchPosInventory(pharmacyId, query) {
    if (!isDesktop) return Promise.resolve([]);
    return call('search_pos_inventory', { pharmacyId: text(pharmacyId), query: query ? String(query) : '' })
      .then(asList, function (e) { warn('searchPosInventory', e); return []; });
  }

  function listPosInventory(pharmacyId) {
    if (!isDesktop) return Promise.resolve([]);
    return call('list_pos_inventory', { pharmacyId: text(pharmacyId) })
      .then(asList, function (e) { warn('listPosInventory', e); return []; });
  }

  function medicineIdOf(row) {
    if (!row) return undefined;
    if (row.medicine_id !== undefined && row.medicine_id !== null) return row.medicine_id;
    return row.medicine && row.medicine.id !== undefined ? row.medicine.id : undefined;
  }

  // The counter sells the smallest active retail pack that has a price.
  function retailPriceOf(entry) {
    var best = null;
    asList(entry && entry.packages).forEach(function (p) {
      if (!p || !p.is_active || !p.available_retail) return;
      if (p.retail_price === undefined || p.retail_price === null || p.retail_price === '') return;
      if (best === null || Number(p.pack_size) < Number(best.pack_size)) best = p;
    });
    return best ? Number(best.retail_price) : null;
  }

  function posRowsFrom(batches, summary) {
    var prices = {};
    asList(summary).forEach(function (entry) {
      var mid = medicineIdOf(entry);
      if (mid !== undefined && !Object.prototype.hasOwnProperty.call(prices, String(mid))) prices[String(mid)] = retailPriceOf(entry);
    });
    if (!Array.isArray(batches)) throw new Error('the inventory answer is not a list');
    return batches.filter(function (b) { return b && b.is_active && b.is_visible_online; }).map(function (b) {
      var m = b.medicine;
      if (!m || typeof m !== 'object') throw new Error('batch ' + b.id + ' has no medicine');
      var mid = m.id !== undefined && m.id !== null ? m.id : b.medicine_id;
      var price = Object.prototype.hasOwnProperty.call(prices, String(mid)) ? prices[String(mid)] : null;
      return {
        inventory_id: b.id,
        medicine_id: mid,
        brand_name: m.brand_name,
        generic_name: m.generic_name,
        strength: m.strength,
        dosage_form: m.dosage_form,
        quantity: b.quantity,
        expiry_date: b.expiry_date,
        price_retail: price,
      };
    });
  }

  // One rebuild at a time: the LAN module counts another computer's waiting
  // sales against the one rebuild under way, and two at once took such a
  // sale off twice. A call while one runs gets one more rebuild after it.
  var rebuilding = null;
  var rebuildAgain = null;
  function refreshPosInventory(pharmacyId) {
    if (!isDesktop || !window.Pellor || !pharmacyId) return Promise.resolve();
    if (rebuilding || rebuildAgain) {
      if (rebuildAgain) {
        rebuildAgain.pid = pharmacyId;
        return rebuildAgain.promise;
      }
      var again = { pid: pharmacyId };
      var next = function () {
        rebuildAgain = null;
        return startRebuild(again.pid);
      };
      again.promise = rebuilding.then(next, next);
      rebuildAgain = again;
      return again.promise;
    }
    return startRebuild(pharmacyId);
  }

  function startRebuild(pharmacyId) {
    var run = rebuildPosInventory(pharmacyId);
    rebuilding = run;
    var done = function () { if (rebuilding === run) rebuilding = null; };
    return run.then(done, done);
  }

  function rebuildPosInventory(pharmacyId) {
    var P = window.Pellor;
    var base = '/pharmacies/' + pharmacyId;
    // Only the service's own answers rebuild the mirror: a saved copy (or
    // this computer's stand-in) would put back stock the offline sales took,
    // or leave batches out, and the counter could not sell them.
    return Promise.resolve().then(function () {
      return tellLan('mirrorRebuilding');
    }).then(function () {
      return Promise.all([P.get(base + '/inventory'), P.get(base + '/inventory/summary')]);
    }).then(function (answers) {
      if (Number(window.__pellorCloudDownAt) > 0) throw new Error('the service did not answer; the mirror stays as it is');
      var rows = posRowsFrom(answers[0], answers[1]).map(function (it) { return posRow(it, undefined); });
      return call('save_pos_inventory', { pharmacyId: String(pharmacyId), items: rows });
    }).then(function () {
      return tellLan('mirrorRebuilt');
    }, function (e) {
      tellLan('mirrorRebuildFailed');
      warn('refreshPosInventory', e);
    });
  }

  // ---- images -------------------------------------------------------------

  function blobToDataUrl(blob) {
    return new Promise(function (resolve, reject) {
      var r = new FileReader();
      r.onload = function () { resolve(r.result); };
      r.onerror = function () { reject(r.error); };
      r.readAsDataURL(blob);
    });
  }

  function cacheImageUrl(url) {
    if (!isDesktop || typeof url !== 'string' || !/^https?:/i.test(url) || triedImages.has(url)) return Promise.resolve();
    triedImages.add(url);
    return call('image_has', { url: url }).then(function (has) {
      if (has === true) return;
      return fetch(url, { mode: 'cors' }).then(function (res) {
        if (!res.ok) return;
        return res.blob().then(function (blob) {
          var type = blob.type || res.headers.get('content-type') || '';
          if (type.toLowerCase().indexOf('image/') !== 0 || blob.size > IMAGE_MAX_BYTES) return;
          return blobToDataUrl(blob).then(function (dataUrl) {
            if (typeof dataUrl === 'string' && /^data:image\//i.test(dataUrl)) return call('image_put', { url: url, dataUrl: dataUrl });
          });
        });
      });
    }).then(function () {}, function () {});
  }

  function isStoredImage(v) {
    return typeof v === 'string' && /^data:image\//i.test(v);
  }

  function onImageLoad(ev) {
    var el = ev.target;
    if (!el || el.tagName !== 'IMG') return;
    var src = el.currentSrc || el.src;
    if (HTTP_URL.test(src || '')) cacheImageUrl(src);
  }

  function onImageError(ev) {
    var el = ev.target;
    if (!el || el.tagName !== 'IMG' || el.getAttribute('data-pelk-offline')) return;
    var src = el.getAttribute('src') || el.src || '';
    if (!HTTP_URL.test(src)) return;
    el.setAttribute('data-pelk-offline', '1');
    call('image_get', { url: src }).catch(function () { return null; }).then(function (stored) {
      if (isStoredImage(stored)) return stored;
      var l = lan();
      if (l && typeof l.imageGet === 'function') return Promise.resolve(l.imageGet(src)).catch(function () { return null; });
      return null;
    }).then(function (dataUrl) {
      // Only a picture goes back into the page: a stored text of any other kind is ignored.
      if (isStoredImage(dataUrl)) el.src = dataUrl;
    }).catch(function () {});
  }

  function installImageCache() {
    if (!isDesktop || window.__pellorImgCache) return;
    window.__pellorImgCache = true;
    document.addEventListener('load', onImageLoad, true);
    document.addEventListener('error', onImageError, true);
  }

  function collectImageUrls(node, out, ctx) {
    if (!node || typeof node !== 'object' || !out) return;
    Object.keys(node).forEach(function (name) {
      var v = node[name];
      if (typeof v === 'string') {
        if (HTTP_URL.test(v) && (PICTURE_NAME.test(name) || PICTURE_NAME.test(ctx || ''))) out.add(v);
      } else if (v && typeof v === 'object') {
        collectImageUrls(v, out, PICTURE_NAME.test(name) ? 'image' : /^\d+$/.test(name) ? ctx : '');
      }
    });
  }

  // ---- background pull ----------------------------------------------------

  function coreReads(pid) {
    var P = '/pharmacies/' + pid;
    var reads = [
      ['/pharmacies/mine'], [P], [P + '/inventory/summary'], [P + '/inventory'], [P + '/suppliers'],
      [P + '/my-suppliers'], [P + '/customers'], [P + '/wholesale/customers'], [P + '/wholesale/invoices'],
      [P + '/wholesale/proforma'], [P + '/wholesale/invoice-drafts'], [P + '/wholesale-orders'], [P + '/orders'],
      [P + '/grn'], [P + '/grn-drafts'], [P + '/transfer', { direction: 'outgoing' }],
      [P + '/transfer', { direction: 'incoming' }], [P + '/stocktake'], [P + '/staff'],
      [P + '/staff/permission-catalog'], [P + '/payment-channels'], [P + '/payment-channels', { enabled_only: true }],
      [P + '/delivery-zones'], [P + '/pos/sales'], [P + '/expenses'], [P + '/inventory/next-batch-number'],
      ['/pharmacy-services'], ['/medicines/taxonomy'], ['/companies'], ['/storefront/platform-assets'],
      [P + '/catalogue-copies'], [P + '/customers/history'], [P + '/disputes'], [P + '/medicine-requests'],
      [P + '/supplier-complaints'], [P + '/deal-room/status'], [P + '/reports/cash-reports'], [P + '/public'],
      ['/notifications/pharmacy/' + pid], [P + '/analytics/timeseries', { days: 365 }],
      [P + '/analytics/timeseries', { days: 30 }], [P + '/reports/cohort-retention', { weeks: 12 }],
      ['/pharmacies'], ['/supplier-directory'], ['/reviews', { target_type: 'pharmacy', target_id: pid }],
    ];
    ['today', 'week', 'month', 'year'].forEach(function (period) {
      ['dashboard', 'revenue-series', 'staff-performance', 'conversion', 'performance-score', 'cash-summary'].forEach(function (r) {
        reads.push([P + '/reports/' + r, { period: period }]);
      });
      reads.push([P + '/reports/top-products', { period: period, limit: 100 }]);
      reads.push([P + '/reports/top-products', { period: period, limit: 5 }]);
    });
    return reads;
  }

  function deepReads(pid, kept) {
    var P = '/pharmacies/' + pid;
    var reads = [];
    function idsOf(path) {
      return asList(kept[path]).map(function (r) { return r && r.id; }).filter(function (id) { return id !== undefined && id !== null && id !== ''; });
    }
    var summaryIds = asList(kept[P + '/inventory/summary']).map(medicineIdOf)
      .filter(function (id) { return id !== undefined && id !== null && id !== ''; });
    summaryIds.forEach(function (mid) {
      reads.push(['/medicines/' + mid], [P + '/medicines/' + mid + '/packages'], [P + '/inventory', { medicine_id: mid }]);
    });
    idsOf(P + '/inventory').forEach(function (id) {
      reads.push([P + '/inventory/' + id + '/history'], [P + '/inventory/' + id + '/label-requests'],
        [P + '/inventory/' + id + '/verification-requests']);
    });
    summaryIds.forEach(function (mid) { reads.push([P + '/medicines/' + mid + '/nickname']); });
    idsOf(P + '/wholesale/customers').forEach(function (id) {
      var c = P + '/wholesale/customers/' + id;
      reads.push([c], [c + '/ledger'], [c + '/complaints'], [c + '/store-insights']);
    });
    idsOf(P + '/catalogue-copies').forEach(function (id) { reads.push([P + '/catalogue-copies/' + id]); });
    idsOf(P + '/grn-drafts').forEach(function (id) { reads.push([P + '/grn-drafts/' + id]); });
    idsOf(P + '/stocktake').forEach(function (id) { reads.push([P + '/stocktake/' + id]); });
    idsOf(P + '/staff').forEach(function (id) { reads.push([P + '/staff/' + id], [P + '/staff/' + id + '/permissions']); });
    return reads;
  }

  // A read counts as done only when the remote service itself answered it;
  // an answer the request wrapper made up from the mirror does not.
  function liveRead(P, read) {
    return Promise.resolve(P.get(read[0], read[1])).then(function (answer) {
      if (window.__pellorCloudDownAt) throw new Error('answered from the local copy');
      return answer;
    });
  }

  function syncAll(force) {
    var P = window.Pellor;
    if (isDesktop && pullRunning && force === 'drained') {
      // The running pull may have read its lists before the queued writes
      // reached the service; a second one replaces them once it ends.
      pullAgain = true;
      return Promise.resolve();
    }
    if (!isDesktop || pullRunning || !online()) return Promise.resolve();
    var signedIn = false;
    try { signedIn = !!(P && P.isLoggedIn && P.isLoggedIn()); } catch (e) { signedIn = false; }
    if (!signedIn) return Promise.resolve();
    var pid = null;
    try { pid = P.getPharmacyId ? P.getPharmacyId() : lsGet('pellor_pharmacy_id'); } catch (e) { pid = null; }
    if (!pid) return Promise.resolve();

    var s = scope();
    var coreKey = 'pellor_desktop_core_' + s;
    var deepKey = 'pellor_desktop_deep_' + s;
    var coreAt = Number(lsGet(coreKey)) || 0;
    var deepAt = Number(lsGet(deepKey)) || 0;
    var now = Date.now();
    if (!force && now - coreAt < CORE_MS) return Promise.resolve();
    var lite = isLanClient();
    var deep = !lite && (force === 'deep' || now - deepAt > DEEP_MS);

    pullRunning = true;
    var kept = {};
    var pictures = new Set();
    var coreDone = 0;
    return pool(coreReads(pid), CORE_POOL, function (read) {
      return liveRead(P, read).then(function (answer) {
        coreDone++;
        kept[read[0]] = answer;
        collectImageUrls(answer, pictures, '');
      });
    }).then(function () {
      if (!deep || !coreDone) return;
      var reads = deepReads(pid, kept);
      var deepDone = 0;
      return pool(reads, DEEP_POOL, function (read) {
        return liveRead(P, read).then(function (answer) {
          deepDone++;
          collectImageUrls(answer, pictures, '');
        });
      }).then(function () {
        if (deepDone || !reads.length) lsSet(deepKey, String(Date.now()));
      });
    }).then(function () {
      return pool(Array.from(pictures), IMAGE_POOL, cacheImageUrl);
    }).then(function () {
      // A pull in which nothing was answered (no service, an expired session)
      // leaves the stamps alone, so the chip never claims a sync that did not happen.
      if (!coreDone) return;
      lsSet(coreKey, String(Date.now()));
      lsSet('pellor_desktop_synced_at', new Date().toISOString());
    }).catch(function (e) { warn('syncAll', e); }).then(function () {
      pullRunning = false;
      if (!pullAgain) return undefined;
      pullAgain = false;
      return syncAll(true);
    });
  }

  function refreshLive() {
    var P = window.Pellor;
    if (!isDesktop || !online() || !P) return Promise.resolve();
    var pid;
    try {
      if (!P.isLoggedIn || !P.isLoggedIn()) return Promise.resolve();
      pid = P.getPharmacyId ? P.getPharmacyId() : lsGet('pellor_pharmacy_id');
    } catch (e) { return Promise.resolve(); }
    if (!pid) return Promise.resolve();
    var base = '/pharmacies/' + pid;
    var paths = [base + '/orders', base + '/wholesale-orders', base + '/wholesale/invoices', base + '/wholesale/customers', base + '/customers'];
    var done = 0;
    return paths.reduce(function (chain, path) {
      return chain.then(function () {
        return liveRead(P, [path]).then(function () { done++; }, function () {});
      });
    }, Promise.resolve()).then(function () {
      if (done) lsSet('pellor_desktop_synced_at', new Date().toISOString());
    });
  }

  // ---- order overlay ------------------------------------------------------

  function pendingWrites() {
    var l = lan();
    if (l && typeof l.allPending === 'function') return Promise.resolve(l.allPending());
    return Promise.resolve(window.PellorQueue.list({ allUsers: true })).then(function (all) {
      return asList(all).filter(function (r) { return r && r.status === 'pending'; });
    });
  }

  function orderStatusFor(action, body) {
    switch (action) {
      case 'status': return body && body.status !== undefined ? body.status : undefined;
      case 'payment/confirm': return 'order_confirmed';
      case 'payment/reject': return 'payment_rejected';
      case 'cancel': case 'reject': case 'reject-payment': return 'cancelled';
      case 'confirm-payment': return 'preparing';
      default: return undefined;
    }
  }

  function applyPending(path, data) {
    if (!isDesktop || !data || typeof data !== 'object' || !window.PellorQueue || !ORDER_READ.test(String(path))) {
      return Promise.resolve(data);
    }
    return pendingWrites().then(function (writes) {
      var changes = [];
      asList(writes).forEach(function (w) {
        if (!w || w.entityKind !== 'order') return;
        var m = ORDER_WRITE.exec(String(w.path || '').split('?')[0]);
        if (!m) return;
        var status = orderStatusFor(m[2], w.body);
        if (status !== undefined) changes.push({ id: m[1], status: status });
      });
      var orders = Array.isArray(data) ? data : [data];
      orders.forEach(function (o) {
        if (!o || typeof o !== 'object') return;
        changes.forEach(function (c) {
          if (o.id !== undefined && String(o.id) === c.id) {
            o.status = c.status;
            o._pending_sync = true;
          }
        });
      });
      return data;
    }, function () { return data; });
  }

  // ---- sync chip ----------------------------------------------------------

  function ageText(iso) {
    if (!iso) return 'not yet';
    var t = new Date(iso).getTime();
    if (!isFinite(t)) return 'not yet';
    var m = Math.max(0, Math.round((Date.now() - t) / 60000));
    if (m < 1) return 'just now';
    if (m < 60) return m + ' min ago';
    return Math.round(m / 60) + ' h ago';
  }

  function lanSuffix() {
    var l = lan();
    if (!l || typeof l.cfg !== 'function') return Promise.resolve('');
    var cfg;
    try { cfg = l.cfg() || {}; } catch (e) { return Promise.resolve(''); }
    if (cfg.mode === 'host') return Promise.resolve(' · Pharmacy Server');
    if (cfg.mode !== 'client') return Promise.resolve('');
    return Promise.resolve(typeof l.hostUp === 'function' ? l.hostUp(false) : false).catch(function () { return false; }).then(function (up) {
      var s = up ? ' · via ' + (cfg.hostName || 'Pharmacy Server') : ' · server unreachable, using own copy';
      if (!up || typeof l.failedMine !== 'function') return s;
      return Promise.resolve(l.failedMine()).catch(function () { return []; }).then(function (failed) {
        var n = asList(failed).length;
        return n > 0 ? s + ' · ' + n + ' change' + (n > 1 ? 's' : '') + ' refused by Pellor' : s;
      });
    });
  }

  function pendingCount() {
    var Q = window.PellorQueue;
    if (!Q || typeof Q.pendingCount !== 'function') return Promise.resolve(0);
    return Promise.resolve().then(function () { return Q.pendingCount(); })
      .then(function (n) { return Number(n) || 0; }, function () { return 0; });
  }

  // Whether a change waits for its user to sign in again (a session ran out).
  function waitsForSignIn() {
    var Q = window.PellorQueue;
    if (!Q || typeof Q.list !== 'function') return Promise.resolve(false);
    return Promise.resolve().then(function () { return Q.list(); }).then(function (all) {
      return asList(all).some(function (r) { return r && r.status === 'pending' && r.needsSignIn === true; });
    }, function () { return false; });
  }

  var CHIP_COLOURS = {
    offline: { fg: '#8a5a12', dot: '#c88a2c' },
    signin: { fg: '#8a5a12', dot: '#c88a2c' },
    syncing: { fg: '#1d5fd6', dot: '#1d5fd6' },
    synced: { fg: '#1f9254', dot: '#1f9254' },
  };

  function chipText(n, last, suffix, isOnline, signIn) {
    var c = n === 1 ? ' change' : ' changes';
    if (!isOnline) {
      return { state: 'offline', text: 'Offline' + (n > 0 ? ' · ' + n + c + ' waiting to sync' : '') + ' · last synced ' + ageText(last) + suffix };
    }
    if (n > 0 && signIn) return { state: 'signin', text: 'Sign in again to sync ' + n + c + suffix };
    if (n > 0) return { state: 'syncing', text: 'Syncing ' + n + c + '…' };
    return { state: 'synced', text: 'Synced ' + ageText(last) + suffix };
  }

  function installSyncBadge() {
    if (!isDesktop || !document.body || document.getElementById('pelkSyncChip')) return;
    var chip = document.createElement('div');
    chip.id = 'pelkSyncChip';
    chip.setAttribute('role', 'status');
    chip.style.cssText = 'position:fixed;right:16px;bottom:12px;z-index:9998;pointer-events:none;' +
      'font:700 11.5px/1.2 system-ui,sans-serif;background:#fff;border:1px solid #e2e6e5;border-radius:999px;' +
      'padding:5px 10px;box-shadow:0 2px 8px rgba(16,40,36,.10);display:flex;align-items:center;gap:6px;';
    var dot = document.createElement('span');
    dot.style.cssText = 'width:7px;height:7px;border-radius:50%;display:inline-block;';
    var label = document.createElement('span');
    chip.appendChild(dot);
    chip.appendChild(label);
    document.body.appendChild(chip);

    var paintSeq = 0;
    function paint() {
      var seq = ++paintSeq;
      return Promise.all([pendingCount(), lanSuffix().catch(function () { return ''; }), waitsForSignIn()]).then(function (r) {
        if (seq !== paintSeq) return;
        // The browser may report a network while no call reaches the service
        // (the shop's Wi-Fi up, its internet down): that is offline too.
        var reachable = online() && !(Number(window.__pellorCloudDownAt) > 0);
        var view = chipText(r[0], lsGet('pellor_desktop_synced_at'), r[1], reachable, r[2]);
        label.textContent = view.text;
        chip.setAttribute('data-state', view.state);
        chip.style.color = CHIP_COLOURS[view.state].fg;
        dot.style.background = CHIP_COLOURS[view.state].dot;
      }).catch(function () {});
    }

    var wasWaiting = null;
    pendingCount().then(function (n) { if (wasWaiting === null) wasWaiting = n > 0; });
    function onQueueChange() {
      pendingCount().then(function (n) {
        if (wasWaiting && n === 0) {
          syncAll('drained').then(paint);
          refreshPosInventory(lsGet('pellor_pharmacy_id'));
        }
        wasWaiting = n > 0;
        paint();
      });
    }

    // The network (or the service behind it) is back: pull at once and
    // rebuild the counter's batches, so the service's state replaces what was
    // shown from this computer's copy.
    function onOnline() {
      paint();
      syncAll(true).then(paint);
      var pid = lsGet('pellor_pharmacy_id');
      if (pid) refreshPosInventory(pid);
    }

    paint();
    setInterval(paint, 15000);
    window.addEventListener('online', onOnline);
    window.addEventListener('pellor-cloud-back', onOnline);
    window.addEventListener('offline', paint);
    var Q = window.PellorQueue;
    if (Q && typeof Q.onChange === 'function') Q.onChange(onQueueChange);
  }

  // ---- offline sign-in ----------------------------------------------------

  function identifierOf(phone) {
    var s = phone === undefined || phone === null ? '' : String(phone);
    var digits = s.replace(/\D/g, '');
    return digits ? digits.slice(-9) : s.trim().toLowerCase();
  }

  function subtle() {
    var c = window.crypto;
    return c && c.subtle && typeof c.getRandomValues === 'function' ? c.subtle : null;
  }

  function toHex(bytes) {
    var out = '';
    for (var i = 0; i < bytes.length; i++) out += (bytes[i] < 16 ? '0' : '') + bytes[i].toString(16);
    return out;
  }

  function fromHex(hex) {
    if (typeof hex !== 'string' || hex.length % 2 || /[^0-9a-fA-F]/.test(hex)) throw new Error('not hexadecimal text');
    var out = new Uint8Array(hex.length / 2);
    for (var i = 0; i < out.length; i++) out[i] = parseInt(hex.substr(i * 2, 2), 16);
    return out;
  }

  function randomBytes(n) {
    return window.crypto.getRandomValues(new Uint8Array(n));
  }

  function passwordKey(password) {
    return subtle().importKey('raw', new TextEncoder().encode(String(password)), 'PBKDF2', false, ['deriveBits', 'deriveKey']);
  }

  function pbkdf2Hex(password, saltBytes, iterations) {
    return passwordKey(password).then(function (key) {
      return subtle().deriveBits({ name: 'PBKDF2', hash: 'SHA-256', salt: saltBytes, iterations: iterations }, key, 256);
    }).then(function (bits) { return toHex(new Uint8Array(bits)); });
  }

  // The sealing key comes from the password through its own salt, so neither
  // the stored hash nor anything else in the record can open the answer.
  function sealKey(password, saltBytes, iterations, usage) {
    return passwordKey(password).then(function (key) {
      return subtle().deriveKey({ name: 'PBKDF2', hash: 'SHA-256', salt: saltBytes, iterations: iterations }, key,
        { name: 'AES-GCM', length: 256 }, false, [usage]);
    });
  }

  function seal(password, value) {
    var salt = randomBytes(16);
    var iv = randomBytes(12);
    return sealKey(password, salt, AUTH_ITER, 'encrypt').then(function (key) {
      return subtle().encrypt({ name: 'AES-GCM', iv: iv }, key, new TextEncoder().encode(JSON.stringify(value)));
    }).then(function (ct) {
      return SEAL_PREFIX + AUTH_ITER + ':' + toHex(salt) + ':' + toHex(iv) + ':' + toHex(new Uint8Array(ct));
    });
  }

  function unseal(password, stored) {
    if (typeof stored !== 'string') return Promise.reject(new Error('no sign-in answer stored'));
    if (stored.indexOf(SEAL_PREFIX) !== 0) return Promise.resolve().then(function () { return JSON.parse(stored); });
    var parts = stored.slice(SEAL_PREFIX.length).split(':');
    return Promise.resolve().then(function () {
      if (parts.length !== 4) throw new Error('damaged sealed record');
      var iterations = parseInt(parts[0], 10);
      return sealKey(password, fromHex(parts[1]), iterations, 'decrypt').then(function (key) {
        return subtle().decrypt({ name: 'AES-GCM', iv: fromHex(parts[2]) }, key, fromHex(parts[3]));
      });
    }).then(function (plain) { return JSON.parse(new TextDecoder().decode(plain)); });
  }

  function saveOfflineCredential(phone, password, authData) {
    if (!isDesktop || !subtle()) return Promise.resolve();
    return Promise.resolve().then(function () {
      var salt = randomBytes(16);
      return Promise.all([pbkdf2Hex(password, salt, AUTH_ITER), seal(password, authData)]).then(function (r) {
        return call('auth_save', {
          identifier: identifierOf(phone),
          salt: toHex(salt),
          hash: r[0],
          iterations: AUTH_ITER,
          authJson: r[1],
        });
      });
    }).then(function () {}, function (e) { warn('saveOfflineCredential', e); });
  }

  function offlineLogin(phone, password) {
    if (!isDesktop || !subtle()) return Promise.reject(new Error(MSG_UNREACHABLE));
    return call('auth_get', { identifier: identifierOf(phone) }).then(function (rec) {
      if (!rec) throw new Error(MSG_NEVER_HERE);
      var iterations = Number(rec.iterations);
      var salt;
      try { salt = fromHex(rec.salt); } catch (e) { throw new Error(MSG_NEVER_HERE); }
      if (!(iterations > 0)) throw new Error(MSG_NEVER_HERE);
      return pbkdf2Hex(password, salt, iterations).then(function (hash) {
        if (hash !== String(rec.hash).toLowerCase()) throw new Error(MSG_BAD_LOGIN);
        // A record that matches but cannot be opened is as good as none.
        return unseal(password, rec.auth_json).catch(function () { throw new Error(MSG_NEVER_HERE); });
      });
    }, function (e) {
      throw new Error(typeof e === 'string' ? e : (e && e.message) || String(e));
    });
  }

  // ---- the global ---------------------------------------------------------

  window.PellorDesktopDB = {
    isDesktop: isDesktop,
    saveDashboardSnapshot: saveDashboardSnapshot,
    getDashboardSnapshot: getDashboardSnapshot,
    savePosInventory: savePosInventory,
    refreshPosInventory: refreshPosInventory,
    applyLocalSaleToPosInventory: applyLocalSaleToPosInventory,
    addLocalPosBatch: addLocalPosBatch,
    searchPosInventory: searchPosInventory,
    listPosInventory: listPosInventory,
    saveProfilePhotoFromUrl: saveProfilePhotoFromUrl,
    getProfilePhotoDataUrl: getProfilePhotoDataUrl,
    saveReceipt: saveReceipt,
    listReceipts: listReceipts,
    getReceipt: getReceipt,
    cacheKeyFor: cacheKeyFor,
    NO_CACHE: NO_CACHE,
    NO_NEAREST: NO_NEAREST,
    cachePut: isDesktop ? cachePut : function () { return Promise.resolve(); },
    cacheGet: isDesktop ? cacheGet : function () { return Promise.resolve(null); },
    cacheGetNearest: cacheGetNearest,
    lastSynced: isDesktop ? lastSynced : function () { return Promise.resolve(null); },
    clearCache: isDesktop ? clearCache : function () { return Promise.resolve(); },
    saveOfflineCredential: saveOfflineCredential,
    offlineLogin: offlineLogin,
    installImageCache: installImageCache,
    cacheImageUrl: cacheImageUrl,
    collectImageUrls: isDesktop ? collectImageUrls : function () {},
    syncAll: syncAll,
    applyPending: applyPending,
    refreshLive: refreshLive,
    installSyncBadge: installSyncBadge,
  };
})();
