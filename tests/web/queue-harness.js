'use strict';
// Loads the two queue scripts, after the store helper they share, into a
// made-up page: a window object with its own IndexedDB (fake-indexeddb), a
// local storage, and a stand-in for the API client whose answers each test
// scripts. Several pages built on the same `browser` share storage, as two
// tabs of one origin do.
const fs = require('node:fs');
const path = require('node:path');
const { webcrypto } = require('node:crypto');
const { IDBFactory } = require('fake-indexeddb');
const { WAIT_BOUND_MS } = require('./support/waits');

const JS = path.resolve(__dirname, '../../PELLOR_PRO/js');
const SOURCES = {
  store: fs.readFileSync(path.join(JS, 'offline-store.js'), 'utf8'),
  queue: fs.readFileSync(path.join(JS, 'offline-queue.js'), 'utf8'),
  fileQueue: fs.readFileSync(path.join(JS, 'offline-file-queue.js'), 'utf8'),
};

class MemoryStorage {
  constructor() { this.map = new Map(); }
  getItem(k) { return this.map.has(k) ? this.map.get(k) : null; }
  setItem(k, v) { this.map.set(k, String(v)); }
  removeItem(k) { this.map.delete(k); }
  clear() { this.map.clear(); }
}

function newBrowser() {
  return { indexedDB: new IDBFactory(), localStorage: new MemoryStorage() };
}

function offlineError(offline = true) {
  return Object.assign(new Error('Could not reach the server. Please try again.'), { offline });
}

function statusError(status, message = `Request failed (${status})`) {
  return Object.assign(new Error(message), { status });
}

// A page with the queues loaded. `server(path, opts)` answers each request
// the queue makes (return a value or throw); every call is kept in `calls`.
function newPage({ browser = newBrowser(), server, upload, loggedIn = true, lan = null, user = { id: 'u-1' }, membership = null } = {}) {
  const calls = [];
  const uploads = [];
  const events = {};
  const window = {
    addEventListener(name, fn) { (events[name] = events[name] || []).push(fn); },
    dispatch(name) { (events[name] || []).forEach((fn) => fn()); },
  };
  const state = { loggedIn, membership };
  window.Pellor = {
    isLoggedIn: () => state.loggedIn,
    getMembership: () => state.membership,
    request: async (p, opts) => {
      calls.push({ path: p, opts: structuredClone(opts) });
      if (!server) throw offlineError();
      return server(p, opts);
    },
    uploadForSync: async (p, opts) => {
      uploads.push({ path: p, opts });
      if (!upload) throw offlineError();
      return upload(p, opts);
    },
  };
  if (lan) window.PellorLan = lan;
  if (user) browser.localStorage.setItem('pellor_user', JSON.stringify(user));
  const quiet = { warn() {}, log() {}, error() {} };
  for (const src of [SOURCES.store, SOURCES.queue, SOURCES.fileQueue]) {
    // eslint-disable-next-line no-new-func
    new Function('window', 'indexedDB', 'localStorage', 'crypto', 'console', src)(
      window, browser.indexedDB, browser.localStorage, webcrypto, quiet);
  }
  return {
    window,
    browser,
    calls,
    uploads,
    state,
    queue: window.PellorQueue,
    files: window.PellorFileQueue,
    setServer(fn) { server = fn; },
    setUpload(fn) { upload = fn; },
  };
}

// Lets the passes that enqueue and retry start on their own run out: flushes
// until one pass of its own has run from start to end. A flush while a pass
// is under way returns at once and tells nobody; a pass that ran tells the
// listeners as it ends. (A fixed number of short sleeps let a slow pass
// still be under way when the test went on.) Someone must be signed in.
async function settle(page) {
  if (!page.passEnds) {
    page.passEnds = { n: 0 };
    page.queue.onChange(() => { page.passEnds.n += 1; });
  }
  for (const end = Date.now() + WAIT_BOUND_MS; ;) {
    const seen = page.passEnds.n;
    await page.queue.flush();
    if (page.passEnds.n > seen) return;
    if (Date.now() > end) throw new Error('the send pass under way never ended');
    await new Promise((r) => setTimeout(r, 5));
  }
}

module.exports = { newBrowser, newPage, offlineError, statusError, settle };
