'use strict';
/*
 * Runs PELLOR_PRO/js/api.js in a Node vm with a small stand-in window, for
 * unit tests of the client core without a browser.
 *   const { loadApi } = require('./support/load-api');
 *   const env = loadApi({
 *     location: { protocol: 'http:', hostname: '127.0.0.1', pathname: '/index.html', search: '' },
 *     shell: { settings: { apiBase } } | null,       // the desktop marker object (omit for a browser)
 *     online: true,                                  // navigator.onLine
 *     storage: { pellor_access_token: 't' },         // local storage at start
 *     fetch: async (url, init) => Response,          // default: every fetch fails as with no network
 *     modules: { PellorDesktopDB, PellorDesktopSync, PellorLan, PellorQueue, PellorFileQueue },  // set on window first
 *     currentScriptSrc: 'pellor://localhost/js/api.js?v=2',
 *   });
 *   env.Pellor, env.window, env.storage (a Map), env.written (document.write calls),
 *   env.fetches ([{url, init}]), env.setOnline(bool)
 * The stand-in document has no body, so the offline banner and the no-access card are skipped.
 */
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const API_FILE = path.resolve(__dirname, '../../../PELLOR_PRO/js/api.js');
const SOURCE = fs.readFileSync(API_FILE, 'utf8');

function loadApi(opts = {}) {
  const storage = new Map(Object.entries(opts.storage || {}));
  const written = [];
  const fetches = [];
  let online = opts.online !== false;
  const loc = { protocol: 'http:', hostname: '127.0.0.1', pathname: '/index.html', search: '', href: '', ...(opts.location || {}) };
  const localStorage = {
    getItem: (k) => (storage.has(k) ? storage.get(k) : null),
    setItem: (k, v) => { storage.set(k, String(v)); },
    removeItem: (k) => { storage.delete(k); },
  };
  const document = {
    readyState: opts.readyState || 'loading',
    currentScript: opts.currentScriptSrc ? { src: opts.currentScriptSrc } : null,
    body: null,
    head: { appendChild: (el) => written.push(el.src) },
    documentElement: { appendChild: (el) => written.push(el.src) },
    write: (html) => written.push(html),
    createElement: () => ({}),
    addEventListener: () => {},
    getElementById: () => null,
    querySelectorAll: () => [],
  };
  const fetchImpl = opts.fetch || (async () => { throw new TypeError('Failed to fetch'); });
  const window = {
    location: loc,
    localStorage,
    document,
    navigator: { get onLine() { return online; } },
    fetch: (url, init) => { fetches.push({ url, init }); return fetchImpl(url, init); },
    caches: { delete: async () => true },
    ...(opts.modules || {}),
  };
  if (opts.shell) window.__PELLOR_SHELL__ = opts.shell;
  window.window = window;
  const ctx = vm.createContext(window);
  // The globals a browser page sees; the rest come from the vm itself. The
  // page's timers (its probe for the service, say) do not keep a test alive.
  const pageTimeout = (fn, ms, ...args) => { const t = setTimeout(fn, ms, ...args); t.unref(); return t; };
  Object.assign(ctx, { setTimeout: pageTimeout, clearTimeout, URL, FormData, Blob, Response, Headers, TextEncoder, console });
  ctx.self = ctx;
  vm.runInContext(SOURCE, ctx, { filename: API_FILE });
  return {
    Pellor: ctx.Pellor, window: ctx, storage, written, fetches,
    setOnline: (v) => { online = v; },
  };
}

// A fetch answering from a table of (method path) -> {status, body, headers}.
function answering(table) {
  return async (url, init) => {
    const u = new URL(url);
    const key = `${(init && init.method) || 'GET'} ${u.pathname.replace(/^\/api\/v1/, '')}`;
    const a = typeof table === 'function' ? table(url, init) : table[key];
    if (!a) return new Response(JSON.stringify({ detail: 'Not Found' }), { status: 404 });
    if (a instanceof Error) throw a;
    const body = a.body === undefined ? null : (typeof a.body === 'string' ? a.body : JSON.stringify(a.body));
    return new Response(a.status === 204 ? null : body, { status: a.status || 200, headers: a.headers || {} });
  };
}

module.exports = { loadApi, answering, API_FILE };
