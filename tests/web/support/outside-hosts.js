'use strict';
/*
 * Keeping tests off every host outside this machine.
 *   const { onThisMachine, ownAddresses, startRefusingProxy, optionalOutside } = require('./outside-hosts');
 *   onThisMachine('http://127.0.0.1:8003/x')   // true: loopback, or one of this machine's own addresses
 *   onThisMachine('https://www.gstatic.com/')  // false
 *   const proxy = await startRefusingProxy();  // { url, take(), close() }: a proxy on loopback that
 *                                              // refuses whatever it is handed; take() answers the
 *                                              // addresses asked for so far and empties the list
 */
const http = require('node:http');
const os = require('node:os');

function ownAddresses() {
  const out = new Set(['localhost', '127.0.0.1', '::1']);
  for (const list of Object.values(os.networkInterfaces())) {
    for (const a of list || []) out.add(a.address);
  }
  return [...out];
}

const OWN = new Set(ownAddresses());

function onThisMachine(url) {
  let host;
  try { host = new URL(url).hostname; } catch { return false; }
  host = host.replace(/^\[|\]$/g, '').toLowerCase();
  return OWN.has(host) || /^127\./.test(host) || host.endsWith('.localhost');
}

function startRefusingProxy() {
  const asked = [];
  const server = http.createServer((req, res) => {
    asked.push(req.url);
    res.writeHead(502, { Connection: 'close' });
    res.end();
  });
  server.on('connect', (req, socket) => {
    asked.push('https://' + req.url + '/');
    socket.destroy();
  });
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => resolve({
      url: `http://127.0.0.1:${server.address().port}`,
      take: () => asked.splice(0, asked.length),
      close: () => new Promise((r) => { server.closeAllConnections(); server.close(() => r()); }),
    }));
  });
}

// The map's tiles: a page that draws its map asks the tile server for them
// and draws the map without them when they are refused. Refused like every
// other outside address, but not counted against the page.
// Through the desktop's proxy a secure request shows only its host.
const OPTIONAL = [/^https:\/\/[abc]\.tile\.openstreetmap\.org(:443)?\//];
function optionalOutside(url) { return OPTIONAL.some((rx) => rx.test(url)); }

module.exports = { onThisMachine, ownAddresses, startRefusingProxy, optionalOutside };
