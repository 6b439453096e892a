'use strict';
/*
 * A static server of PELLOR_PRO/ on 127.0.0.1 and a free port, for page tests.
 *   const { startStatic } = require('./support/static-server');
 *   const site = await startStatic();          // { port, origin, url(file), close() }
 *   site.url('login.html?next=index.html')     // 'http://127.0.0.1:<port>/login.html?next=index.html'
 * Files only, no listings; a path outside the folder answers 404; no caching.
 * '/__rig_blank__' answers an empty HTML page (an origin to set storage from, or to load a script into).
 */
const http = require('node:http');
const fs = require('node:fs');
const path = require('node:path');

const WEB_ROOT = path.resolve(__dirname, '../../../PELLOR_PRO');
const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8',
  '.json': 'application/json', '.svg': 'image/svg+xml', '.png': 'image/png', '.jpg': 'image/jpeg',
  '.jpeg': 'image/jpeg', '.webp': 'image/webp', '.ico': 'image/x-icon', '.woff2': 'font/woff2', '.woff': 'font/woff',
  '.txt': 'text/plain; charset=utf-8',
};

function startStatic({ root = WEB_ROOT } = {}) {
  const server = http.createServer((req, res) => {
    let rel;
    try { rel = decodeURIComponent(new URL(req.url, 'http://x').pathname); } catch { res.statusCode = 400; return res.end(); }
    if (rel === '/__rig_blank__') {
      res.setHeader('Content-Type', 'text/html; charset=utf-8');
      return res.end('<!doctype html><html><head><meta charset="utf-8"><title>blank</title></head><body></body></html>');
    }
    if (rel.endsWith('/')) rel += 'index.html';
    const file = path.resolve(root, '.' + rel);
    if (!file.startsWith(root + path.sep)) { res.statusCode = 404; return res.end(); }
    fs.readFile(file, (err, data) => {
      if (err) { res.statusCode = 404; res.setHeader('Content-Type', 'text/plain'); return res.end('not found'); }
      res.setHeader('Content-Type', TYPES[path.extname(file).toLowerCase()] || 'application/octet-stream');
      res.setHeader('Cache-Control', 'no-store');
      res.end(data);
    });
  });
  const sockets = new Set();
  server.on('connection', (s) => { sockets.add(s); s.on('close', () => sockets.delete(s)); });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      const origin = `http://127.0.0.1:${port}`;
      resolve({
        port, origin, root,
        url: (file = '') => `${origin}/${String(file).replace(/^\//, '')}`,
        close: () => new Promise((r) => { for (const s of sockets) s.destroy(); server.close(() => r()); }),
      });
    });
  });
}

module.exports = { startStatic, WEB_ROOT };
