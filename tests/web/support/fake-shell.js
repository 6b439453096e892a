'use strict';
/*
 * A stand-in for the desktop shell inside Chromium, so desktop-mode pages can
 * be tested without the GUI. Add it to a context before the page loads:
 *   await context.addInitScript({ content: fakeShellScript({ apiBase, seed, lan }) });
 * (the rig's `newContext({ shell: true | {…options} })` does this for you).
 *
 * In the page:
 *   window.__PELLOR_SHELL__ = { invoke(cmd, args), settings: { apiBase, version } }  (frozen, like the real one)
 *     invoke answers a Promise; a failure rejects with the error TEXT as a plain string,
 *     an unknown name with "Command <name> not found", a missing argument with the
 *     "invalid args `key` for command `cmd`: command cmd missing required key key" text.
 *   window.__fakeShellCalls   every call on this page load: {cmd, args} (args as the page passed them)
 *   window.__fakeShell = {
 *     state,                  the in-memory store (see STATE below); kept in sessionStorage across page loads
 *     calls,                  the same array as __fakeShellCalls
 *     allCalls(),             calls of every page load of this tab
 *     override(cmd, fn),      fn(args, state) answers instead (return a value or a Promise; throw a string to fail)
 *     fail(cmd, text),        that command rejects with text until cleared
 *     clear(cmd),             drop an override/failure (no cmd: all)
 *     reset(),                empty store and call log
 *   }
 * Options (all optional):
 *   apiBase   settings.apiBase (default 'http://127.0.0.1:8003/api/v1', which the rig routes to the double)
 *   version   settings.version (default '1.0.11')
 *   seed      initial state parts, merged over the empty store at the first page load of the tab,
 *             e.g. { cache: { 'u1|/x': { body: '[]', cached_at: '2026-01-01T00:00:00Z' } } }
 *   lan       'unreachable' (default): lan_call and lan_discover fail/answer [] as with no host;
 *             or an object { discover: [LanPeer…], call: { 'GET /lan/ping': '{"ok":true}' } } of canned answers
 *
 * The commands are simple: the cache matches prefixes, the batch search lists one row per medicine
 * (an in-stock batch first), sales lower quantities never below 0, receipts come newest first.
 */

function pageSide(opts) {
  if (window.__PELLOR_SHELL__) return;
  var STORE_KEY = '__fakeShellState';
  var CALLS_KEY = '__fakeShellCallsAll';
  function empty() {
    return { cache: {}, images: {}, auth: {}, pos: {}, receipts: {}, snapshots: {}, photos: {},
      lanHost: { running: false, port: 0, address: null } };
  }
  var state;
  try { state = JSON.parse(sessionStorage.getItem(STORE_KEY) || 'null'); } catch (e) { state = null; }
  if (!state) {
    state = empty();
    var seed = opts.seed || {};
    Object.keys(seed).forEach(function (k) { state[k] = seed[k]; });
  }
  var earlierCalls;
  try { earlierCalls = JSON.parse(sessionStorage.getItem(CALLS_KEY) || '[]'); } catch (e) { earlierCalls = []; }
  var pageCalls = [];
  // The store and the call log reach sessionStorage once a burst of calls
  // is over, and when the page is left. Writing both whole after every call
  // made a background pull of a few hundred answers cost seconds of CPU.
  var persistTimer = null;
  function persist() {
    if (persistTimer !== null) { clearTimeout(persistTimer); persistTimer = null; }
    try { sessionStorage.setItem(STORE_KEY, JSON.stringify(state)); } catch (e) { /* full */ }
    try { sessionStorage.setItem(CALLS_KEY, JSON.stringify(earlierCalls.concat(pageCalls))); } catch (e) { /* full */ }
  }
  function save() { if (persistTimer === null) persistTimer = setTimeout(persist, 100); }
  window.addEventListener('pagehide', persist);
  var calls = [];
  var overrides = {};
  var failures = {};

  function now() { return new Date().toISOString().slice(0, 19) + 'Z'; }
  function need(cmd, args, key, type) {
    if (!args || !(key in args) || args[key] === undefined) {
      throw 'invalid args `' + key + '` for command `' + cmd + '`: command ' + cmd + ' missing required key ' + key;
    }
    var v = args[key];
    var ok = type === 'text' ? typeof v === 'string'
      : type === 'int' ? typeof v === 'number' && Number.isInteger(v)
      : type === 'array' ? Array.isArray(v)
      : type === 'object' ? v !== null && typeof v === 'object' && !Array.isArray(v) : true;
    if (!ok) {
      throw 'invalid args `' + key + '` for command `' + cmd + '`: invalid type: ' + JSON.stringify(v) + ', expected ' + type;
    }
    return v;
  }
  function opt(args, key) { var v = args ? args[key] : undefined; return v === undefined || v === null ? null : v; }
  function newestWith(prefix) {
    var best = null;
    Object.keys(state.cache).forEach(function (k) {
      if (k.indexOf(prefix) !== 0) return;
      var c = state.cache[k];
      if (!best || c.cached_at >= best.cached_at) best = c;
    });
    return best;
  }
  function item(x) {
    return { inventory_id: String(x.inventory_id), medicine_id: String(x.medicine_id == null ? '' : x.medicine_id),
      brand_name: String(x.brand_name == null ? '' : x.brand_name), generic_name: x.generic_name == null ? null : x.generic_name,
      strength: x.strength == null ? null : x.strength, dosage_form: x.dosage_form == null ? null : x.dosage_form,
      quantity: Number(x.quantity) || 0, expiry_date: x.expiry_date == null ? null : x.expiry_date,
      price_retail: x.price_retail == null ? null : Number(x.price_retail) };
  }
  function lanCanned(kind, key) {
    var lan = opts.lan;
    if (!lan || lan === 'unreachable' || typeof lan !== 'object') return undefined;
    var table = lan[kind] || {};
    return key === undefined ? table : table[key];
  }

  var commands = {
    cache_put: function (a) { state.cache[need('cache_put', a, 'key', 'text')] = { body: need('cache_put', a, 'body', 'text'), cached_at: now() }; return null; },
    cache_get: function (a) { return state.cache[need('cache_get', a, 'key', 'text')] || null; },
    cache_get_like: function (a) { return newestWith(need('cache_get_like', a, 'prefix', 'text')); },
    cache_last_synced: function (a) { var c = newestWith(need('cache_last_synced', a, 'prefix', 'text')); return c ? c.cached_at : null; },
    cache_prune: function (a) {
      var days = need('cache_prune', a, 'days', 'int');
      var limit = new Date(Date.now() - days * 86400000).toISOString().slice(0, 19) + 'Z';
      Object.keys(state.cache).forEach(function (k) { if (state.cache[k].cached_at < limit) delete state.cache[k]; });
      return null;
    },
    cache_clear: function () { state.cache = {}; return null; },
    image_put: function (a) { state.images[need('image_put', a, 'url', 'text')] = need('image_put', a, 'dataUrl', 'text'); return null; },
    image_get: function (a) { var v = state.images[need('image_get', a, 'url', 'text')]; return v === undefined ? null : v; },
    image_has: function (a) { return Object.prototype.hasOwnProperty.call(state.images, need('image_has', a, 'url', 'text')); },
    auth_save: function (a) {
      var id = need('auth_save', a, 'identifier', 'text');
      state.auth[id] = { salt: need('auth_save', a, 'salt', 'text'), hash: need('auth_save', a, 'hash', 'text'),
        iterations: need('auth_save', a, 'iterations', 'int'), auth_json: need('auth_save', a, 'authJson', 'text') };
      return null;
    },
    auth_get: function (a) { return state.auth[need('auth_get', a, 'identifier', 'text')] || null; },
    save_pos_inventory: function (a) {
      var pid = need('save_pos_inventory', a, 'pharmacyId', 'text');
      state.pos[pid] = need('save_pos_inventory', a, 'items', 'array').map(item);
      return null;
    },
    list_pos_inventory: function (a) { return (state.pos[need('list_pos_inventory', a, 'pharmacyId', 'text')] || []).slice(); },
    search_pos_inventory: function (a) {
      var rows = state.pos[need('search_pos_inventory', a, 'pharmacyId', 'text')] || [];
      var q = need('search_pos_inventory', a, 'query', 'text').replace(/[%_]/g, '').toLowerCase();
      var byMed = {};
      var order = [];
      rows.forEach(function (r) {
        var hay = (r.brand_name + ' ' + (r.generic_name || '')).toLowerCase();
        if (hay.indexOf(q) < 0) return;
        var k = r.medicine_id || r.inventory_id;
        if (!byMed[k]) { byMed[k] = r; order.push(k); } else if (byMed[k].quantity <= 0 && r.quantity > 0) byMed[k] = r;
      });
      return order.slice(0, 50).map(function (k) { return byMed[k]; });
    },
    upsert_local_pos_batch: function (a) {
      var pid = need('upsert_local_pos_batch', a, 'pharmacyId', 'text');
      var it = item(need('upsert_local_pos_batch', a, 'item', 'object'));
      var rows = state.pos[pid] || (state.pos[pid] = []);
      var i = rows.findIndex(function (r) { return r.inventory_id === it.inventory_id; });
      if (i >= 0) rows[i] = it; else rows.push(it);
      return null;
    },
    apply_local_sale_to_pos_inventory: function (a) {
      var rows = state.pos[need('apply_local_sale_to_pos_inventory', a, 'pharmacyId', 'text')] || [];
      need('apply_local_sale_to_pos_inventory', a, 'items', 'array').forEach(function (l) {
        rows.forEach(function (r) {
          if (r.inventory_id === String(l.inventory_id)) r.quantity = Math.max(0, r.quantity - (Number(l.quantity) || 0));
        });
      });
      return null;
    },
    save_receipt: function (a) {
      var id = need('save_receipt', a, 'id', 'text');
      state.receipts[id] = { id: id, pharmacy_id: need('save_receipt', a, 'pharmacyId', 'text'), sale_id: opt(a, 'saleId'),
        payload_json: need('save_receipt', a, 'payloadJson', 'text'), created_at: now(), _n: Date.now() + Math.random() };
      return null;
    },
    get_receipt: function (a) {
      var r = state.receipts[need('get_receipt', a, 'id', 'text')];
      return r ? { id: r.id, pharmacy_id: r.pharmacy_id, sale_id: r.sale_id, payload_json: r.payload_json, created_at: r.created_at } : null;
    },
    list_receipts: function (a) {
      var pid = need('list_receipts', a, 'pharmacyId', 'text');
      var limit = need('list_receipts', a, 'limit', 'int');
      return Object.keys(state.receipts).map(function (k) { return state.receipts[k]; })
        .filter(function (r) { return r.pharmacy_id === pid; })
        .sort(function (x, y) { return y._n - x._n; }).slice(0, Math.max(0, limit))
        .map(function (r) { return { id: r.id, pharmacy_id: r.pharmacy_id, sale_id: r.sale_id, payload_json: r.payload_json, created_at: r.created_at }; });
    },
    save_dashboard_snapshot: function (a) {
      var pid = need('save_dashboard_snapshot', a, 'pharmacyId', 'text');
      var s = state.snapshots[pid] || { kpis_json: null, top_products_json: null, orders_by_status_json: null, satisfaction_json: null };
      [['kpisJson', 'kpis_json'], ['topProductsJson', 'top_products_json'], ['ordersByStatusJson', 'orders_by_status_json'],
        ['satisfactionJson', 'satisfaction_json']].forEach(function (p) { if (opt(a, p[0]) !== null) s[p[1]] = a[p[0]]; });
      s.cached_at = now();
      state.snapshots[pid] = s;
      return null;
    },
    get_dashboard_snapshot: function (a) { return state.snapshots[need('get_dashboard_snapshot', a, 'pharmacyId', 'text')] || null; },
    save_profile_photo: function (a) {
      var uid = need('save_profile_photo', a, 'userId', 'text');
      var bytes = need('save_profile_photo', a, 'bytes', 'array');
      var bin = '';
      bytes.forEach(function (b) { bin += String.fromCharCode(b & 255); });
      state.photos[uid] = btoa(bin);
      return null;
    },
    get_profile_photo: function (a) { var v = state.photos[need('get_profile_photo', a, 'userId', 'text')]; return v === undefined ? null : v; },
    lan_host_start: function (a) {
      var port = need('lan_host_start', a, 'port', 'int');
      need('lan_host_start', a, 'key', 'text'); need('lan_host_start', a, 'name', 'text'); need('lan_host_start', a, 'pharmacyId', 'text');
      state.lanHost = { running: true, port: port, address: '127.0.0.1' };
      return state.lanHost;
    },
    lan_host_stop: function () { state.lanHost = { running: false, port: 0, address: null }; return null; },
    lan_host_status: function () { return state.lanHost; },
    lan_discover: function () { var d = lanCanned('discover'); return Array.isArray(d) ? d : []; },
    lan_call: function (a) {
      var method = need('lan_call', a, 'method', 'text');
      var p = need('lan_call', a, 'path', 'text');
      need('lan_call', a, 'base', 'text'); need('lan_call', a, 'key', 'text');
      var canned = lanCanned('call', method + ' ' + p.split('?')[0]);
      if (canned === undefined) throw 'LAN host unreachable: could not connect to ' + a.base;
      return typeof canned === 'string' ? canned : JSON.stringify(canned);
    },
  };

  function invoke(cmd, args) {
    var name = String(cmd);
    var copy = args === undefined ? {} : JSON.parse(JSON.stringify(args));
    calls.push({ cmd: name, args: copy });
    pageCalls.push({ cmd: name, args: copy, page: location.pathname });
    save();
    return new Promise(function (resolve, reject) {
      setTimeout(function () {
        try {
          if (Object.prototype.hasOwnProperty.call(failures, name)) throw failures[name];
          var fn = overrides[name] || commands[name];
          if (!fn) throw 'Command ' + name + ' not found';
          Promise.resolve(overrides[name] ? fn(copy, state) : fn(copy)).then(function (v) {
            save();
            resolve(v === undefined ? null : JSON.parse(JSON.stringify(v)));
          }, function (e) { reject(typeof e === 'string' ? e : String(e && e.message || e)); });
        } catch (e) {
          reject(typeof e === 'string' ? e : String(e && e.message || e));
        }
      }, 0);
    });
  }

  Object.defineProperty(window, '__PELLOR_SHELL__', {
    value: Object.freeze({ invoke: invoke, settings: Object.freeze({ apiBase: opts.apiBase, version: opts.version }) }),
    enumerable: false, configurable: false, writable: false,
  });
  window.__fakeShellCalls = calls;
  window.__fakeShell = {
    get state() { return state; },
    calls: calls,
    commandNames: Object.keys(commands),
    allCalls: function () { return earlierCalls.concat(pageCalls); },
    override: function (cmd, fn) { overrides[cmd] = fn; },
    fail: function (cmd, text) { failures[cmd] = String(text); },
    clear: function (cmd) { if (cmd) { delete overrides[cmd]; delete failures[cmd]; } else { overrides = {}; failures = {}; } },
    reset: function () { state = empty(); calls.length = 0; pageCalls.length = 0; earlierCalls = []; persist(); },
  };
}

const COMMAND_NAMES = [
  'cache_put', 'cache_get', 'cache_get_like', 'cache_last_synced', 'cache_prune', 'cache_clear',
  'image_put', 'image_get', 'image_has', 'auth_save', 'auth_get',
  'save_pos_inventory', 'list_pos_inventory', 'search_pos_inventory', 'upsert_local_pos_batch',
  'apply_local_sale_to_pos_inventory', 'save_receipt', 'get_receipt', 'list_receipts',
  'save_dashboard_snapshot', 'get_dashboard_snapshot', 'save_profile_photo', 'get_profile_photo',
  'lan_host_start', 'lan_host_stop', 'lan_host_status', 'lan_discover', 'lan_call',
];

function fakeShellScript(options = {}) {
  const opts = {
    apiBase: options.apiBase || 'http://127.0.0.1:8003/api/v1',
    version: options.version || '1.0.11',
    seed: options.seed || null,
    lan: options.lan || 'unreachable',
  };
  return `(${pageSide.toString()})(${JSON.stringify(opts)});`;
}

module.exports = { fakeShellScript, COMMAND_NAMES };
