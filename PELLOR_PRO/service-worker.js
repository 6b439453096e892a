/*
 * The browser version's service worker. Three caches:
 *   shell  this origin's pages, scripts, styles and fonts   stale-while-revalidate
 *   api    GET answers of the remote service (/api/v1/)     network first, 8 s, stamped X-Pellor-Cached-At
 *   img    images of any origin                             cache first, newest 400 kept (trimmed on activation)
 * Writes are never touched: a non-GET goes to the network as it is, and the
 * offline queues own whatever is written without a connection.
 * Changing what a cache holds means changing its name; activation drops
 * every cache whose name is not one of the three.
 */
'use strict';

var SHELL_CACHE = 'halvo-pro-shell-v99';
var API_CACHE = 'halvo-pro-api-v1';
var IMG_CACHE = 'halvo-pro-img-v1';
var KNOWN_CACHES = [SHELL_CACHE, API_CACHE, IMG_CACHE];

var NETWORK_TIMEOUT_MS = 8000;
var IMG_CACHE_LIMIT = 400;
var CACHED_AT_HEADER = 'X-Pellor-Cached-At';
var OFFLINE_PAGE = 'index.html';

// Deployment settings: the outside image host (its subdomains count too) and
// the push project. With no API key, push stays off, as in js/api.js.
var SETTINGS = {
  imageHost: 'pellor-media.example',
  pushSdkBase: 'vendor/firebase/',
  firebase: { apiKey: '', authDomain: '', projectId: '', storageBucket: '', messagingSenderId: '', appId: '' },
};

// Pages not built yet stay listed: install skips a file it cannot fetch.
var PAGES = [
  'index.html', 'add-stock.html', 'analytics.html', 'catalogue-copy.html', 'create-grn.html', 'credit.html',
  'customers.html', 'expenses.html', 'fast-moving-items.html', 'grn-history.html', 'inventory.html',
  'item-request.html', 'login.html', 'messages.html', 'navigation.html', 'notifications.html', 'orders-full.html',
  'pos.html', 'prescription-detail.html', 'prescription-review.html', 'settings.html', 'staff-detail.html',
  'staff.html', 'stocktake.html', 'suppliers.html', 'transactions.html', 'transfer.html', 'welcome.html',
  'wholesale-customer-new.html', 'wholesale-customer.html', 'wholesale-invoice-new.html',
  'wholesale-proforma-new.html', 'wholesale.html', 'norvash.html', 'norvash-compare.html', 'norvash-new.html', 'norvash-quote.html',
  'my-suppliers.html',
];
// Each page's behaviour is its own script beside it.
var PAGE_SCRIPTS = PAGES.map(function (p) { return 'js/pages/' + p.replace(/\.html$/, '.js'); });

var SHELL_PRECACHE = [
  'manifest.json', 'images/icons/icon-192.png', 'images/icons/icon-512.png', 'images/pellor.svg',
  'js/api.js', 'js/offline-store.js', 'js/offline-queue.js', 'js/offline-file-queue.js', 'js/page-transition.js',
  'js/page-chrome.js',
  'js/print-root.js', 'js/pellor-doc.js', 'js/pellor-receipt.js', 'js/add-customer-panel.js', 'js/tovaline.js',
  'js/debounced-search.js', 'js/item-search.js', 'js/wholesale-data.js', 'js/wholesale-dialogs.js', 'js/stock-helpers.js', 'js/csv.js',
  'js/staff-members.js', 'js/settings-helpers.js',
  'js/inbox-helpers.js',
  'js/click-to-chat.js', 'js/transactions-ledger.js',
  'js/rx-requests.js',
  'js/norvash-common.js',
  'js/wholesale-document-form.js',
  'css/pellor-frame.css', 'css/pellor-doc.css', 'css/pellor-receipt.css', 'css/pellor-icons.css', 'css/tovaline.css',
  'js/grn-pricing.js', 'js/grn-print.js', 'js/calculator.js',
  'css/wholesale.css', 'css/pellor-stock.css', 'css/staff.css', 'css/grn.css', 'css/rx.css',
  'css/norvash.css',
  'js/map-loader.js', 'js/directory-helpers.js', 'js/deal-room-samples.js', 'css/directory.css',
  'vendor/phosphor/phosphor.css', 'vendor/phosphor/Phosphor.woff2', 'vendor/phosphor/Phosphor-Fill.woff2',
  'vendor/google-sans-flex/google-sans-flex-latin-wght-normal.woff2', 'vendor/html2pdf/html2pdf.bundle.min.js',
].concat(PAGES, PAGE_SCRIPTS);

// The icon style sheet names these only inside its rules, so no markup leads
// the cache to them.
var IMG_PRECACHE = [
  'images/dashboard.svg', 'images/business.svg', 'images/finance.svg', 'images/stock.svg', 'images/rx-review.svg',
  'images/management.svg', 'images/messages.svg', 'images/notification.svg', 'images/setting.svg',
  'images/calendar.svg', 'images/search.svg', 'images/clock.svg', 'images/location.svg', 'images/payment.svg',
  'images/trash.svg', 'images/download.svg', 'images/request.svg', 'images/gallery.svg', 'images/mail.svg',
  'images/notes.svg', 'images/delivery.svg', 'images/import.svg', 'images/list.svg', 'images/grid.svg',
  'images/privacy.svg', 'images/support.svg', 'images/staff-add.svg', 'images/stock-add.svg', 'images/whatsapp.svg',
  'images/vodacom.svg', 'images/yas.svg', 'images/airtel.svg', 'images/halotel.svg',
  'images/pick-up.png', 'images/fast-delivery.png', 'images/credit-card.png',
];

var IMAGE_PATH = /\.(png|jpe?g|webp|gif|avif|svg|bmp|ico)$/i;

// ---- push --------------------------------------------------------------------
function showBackgroundPush(payload) {
  var p = payload || {};
  var n = p.notification || {};
  return self.registration.showNotification(n.title || 'Pellor Pro', {
    body: n.body || '',
    icon: 'images/icons/icon-192.png',
    badge: 'images/icons/icon-192.png',
    data: p.data || {},
  });
}

(function setUpPush() {
  if (!SETTINGS.firebase.apiKey) return;
  try {
    self.importScripts(SETTINGS.pushSdkBase + 'firebase-app-compat.js', SETTINGS.pushSdkBase + 'firebase-messaging-compat.js');
    self.firebase.initializeApp(SETTINGS.firebase);
    self.firebase.messaging().onBackgroundMessage(showBackgroundPush);
  } catch (e) {
    // Without the push SDK the caches still work.
  }
})();

self.addEventListener('notificationclick', function (event) {
  event.notification.close();
  event.waitUntil(self.clients.matchAll({ type: 'window', includeUncontrolled: true }).then(function (list) {
    for (var i = 0; i < list.length; i++) {
      if (typeof list[i].focus === 'function') return list[i].focus();
    }
    return self.clients.openWindow(OFFLINE_PAGE);
  }));
});

// ---- install and activate ----------------------------------------------------------
function addEach(cacheName, paths) {
  return caches.open(cacheName).then(function (cache) {
    // One by one, so a missing file leaves the others cached.
    return Promise.all(paths.map(function (p) {
      return cache.add(new Request(p, { cache: 'reload' })).catch(function () { /* skipped */ });
    }));
  }).catch(function () { /* no cache storage: nothing to precache */ });
}

self.addEventListener('install', function (event) {
  event.waitUntil(Promise.all([addEach(SHELL_CACHE, SHELL_PRECACHE), addEach(IMG_CACHE, IMG_PRECACHE)])
    .then(function () { return self.skipWaiting(); }));
});

function trimImages() {
  return caches.open(IMG_CACHE).then(function (cache) {
    return cache.keys().then(function (keys) {
      // keys() lists entries in the order they were stored; the oldest go.
      var extra = keys.length - IMG_CACHE_LIMIT;
      if (extra <= 0) return;
      return Promise.all(keys.slice(0, extra).map(function (k) { return cache.delete(k); }));
    });
  }).catch(function () { /* trimming is best effort */ });
}

self.addEventListener('activate', function (event) {
  event.waitUntil(caches.keys().then(function (names) {
    return Promise.all(names.filter(function (n) { return KNOWN_CACHES.indexOf(n) < 0; })
      .map(function (n) { return caches.delete(n); }));
  }).then(trimImages).then(function () { return self.clients.claim(); }));
});

// ---- fetch -------------------------------------------------------------------------
function isImage(request, url) {
  if (request.destination === 'image') return true;
  var host = url.hostname.toLowerCase();
  var h = SETTINGS.imageHost;
  if (h && (host === h || host.slice(-(h.length + 1)) === '.' + h)) return true;
  return IMAGE_PATH.test(url.pathname);
}

function stamped(response) {
  return response.clone().arrayBuffer().then(function (body) {
    var headers = new Headers(response.headers);
    headers.set(CACHED_AT_HEADER, new Date().toISOString());
    return new Response(body, { status: response.status, statusText: response.statusText, headers: headers });
  });
}

function networkFirst(request) {
  return new Promise(function (resolve, reject) {
    var settled = false;
    function fromCache() {
      caches.open(API_CACHE).then(function (c) { return c.match(request); }).then(function (hit) {
        if (hit) resolve(hit);
        else reject(new TypeError('offline and not cached'));
      }, function () { reject(new TypeError('offline and not cached')); });
    }
    var timer = setTimeout(function () {
      if (settled) return;
      settled = true;
      fromCache();
    }, NETWORK_TIMEOUT_MS);
    fetch(request).then(function (response) {
      if (settled) return; // too late: neither answered nor stored
      settled = true;
      clearTimeout(timer);
      if (response.status >= 200 && response.status < 300) {
        stamped(response).then(function (copy) {
          return caches.open(API_CACHE).then(function (c) { return c.put(request, copy); });
        }).catch(function () { /* storing is best effort */ });
      }
      resolve(response);
    }, function () {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      fromCache();
    });
  });
}

function keepsImage(response) {
  return response && (response.ok || response.type === 'opaque');
}

function cacheFirstImage(event, request) {
  return caches.open(IMG_CACHE).then(function (cache) {
    return cache.match(request).then(function (hit) {
      var refresh = fetch(request).then(function (response) {
        if (keepsImage(response)) return cache.put(request, response.clone()).then(function () { return response; });
        return response;
      });
      if (hit) {
        event.waitUntil(refresh.catch(function () { /* stays as it was */ }));
        return hit;
      }
      // No copy and no network: a network error, so the page's own image
      // fallback (initials, placeholder) takes over.
      return refresh.catch(function () { return Response.error(); });
    });
  });
}

function staleWhileRevalidate(event, request) {
  var cached = caches.match(request).catch(function () { return undefined; });
  var network = fetch(request).then(function (response) {
    if (response && response.ok) {
      var copy = response.clone();
      event.waitUntil(caches.open(SHELL_CACHE).then(function (c) { return c.put(request, copy); }).catch(function () {}));
    }
    return response;
  });
  return cached.then(function (hit) {
    if (hit) {
      event.waitUntil(network.catch(function () { /* refresh only */ }));
      return hit;
    }
    return network.catch(function () {
      return caches.match(request).then(function (again) {
        if (again) return again;
        if (request.mode === 'navigate') {
          // A page opened with a query (login.html?next=…) is still the page
          // stored without one. Answering the start page instead sent a
          // signed-out visitor from it to the sign-in page and back, for ever.
          return caches.match(request, { ignoreSearch: true }).then(function (same) {
            return same || caches.match(OFFLINE_PAGE, { ignoreSearch: true });
          }).then(function (page) {
            return page || Response.error();
          });
        }
        return Response.error();
      });
    });
  });
}

self.addEventListener('fetch', function (event) {
  var request = event.request;
  if (request.method !== 'GET') return;
  var url;
  try { url = new URL(request.url); } catch (e) { return; }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return;
  if (url.pathname.indexOf('/api/v1/') >= 0) { event.respondWith(networkFirst(request)); return; }
  if (isImage(request, url)) { event.respondWith(cacheFirstImage(event, request)); return; }
  if (url.origin !== self.location.origin) return;
  event.respondWith(staleWhileRevalidate(event, request));
});
