#!/usr/bin/env node
'use strict';
/*
 * The script policy of every page, written once, here.
 *
 * Every page of PELLOR_PRO/ carries it as a <meta http-equiv="Content-Security-
 * Policy"> right after its <meta charset>, so only our own script files run:
 * text that slips past escaping (an <img onerror>, a <script> from the
 * service) stays inert next to the native bridge. A new page keeps its markup
 * and styles in <page>.html with no inline <script> block and no on...=
 * attribute, its behaviour in js/pages/<page>.js; then
 *     node tools/page-policy.js                  writes the policy into every page
 *     node --test tests/web/page-policy.test.js  fails on a page that lacks it,
 *         holds another text, an inline script or handler, or an outside
 *         script that is not pinned, integrity-checked and allowed below.
 * A page that loads a pinned, integrity-checked script from a content network
 * (only for what works online anyway, like the map library) names that origin
 * in PAGE_SCRIPT_ORIGINS below, and nowhere else; a shared script that does so
 * names it in SHARED_SCRIPT_ORIGINS, which every page loading it then gets.
 * Fonts, styles and tools a page needs to draw come from vendor/ instead.
 *
 * Left open on purpose: connect-src (the API base is a build setting and a
 * Pharmacy Server answers at any address of the shop's network), img-src
 * (pictures come from the service's hosts and as data: and blob: URLs) and
 * style-src (the pages and the shared scripts set styles inline).
 */
const fs = require('node:fs');
const path = require('node:path');

const WEB_ROOT = path.resolve(__dirname, '../PELLOR_PRO');

// Where a shared script loads more script from, by the script's path.
const SHARED_SCRIPT_ORIGINS = {
  'js/api.js': ['https://www.gstatic.com'], // the push SDK
  'js/map-loader.js': ['https://unpkg.com'], // the map library, added once a map is drawn
};

// One page's own content-network script origins, by the page's file name.
const PAGE_SCRIPT_ORIGINS = {
};

const META = /<meta http-equiv="Content-Security-Policy" content="[^"]*">/;
const CHARSET = /<meta charset="[^"]*">/i;
const SCRIPT_SRC = /<script\b[^>]*\bsrc="([^"]+)"/g;

// Pages are the .html files of the web folder; vendor/ holds none of ours.
function pageFiles(root = WEB_ROOT) {
  const out = [];
  (function walk(dir) {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, e.name);
      if (e.isDirectory()) {
        if (!e.name.startsWith('.') && path.relative(root, full) !== 'vendor') walk(full);
      } else if (e.name.endsWith('.html')) {
        out.push(path.relative(root, full).split(path.sep).join('/'));
      }
    }
  })(root);
  return out.sort();
}

function scriptSources(html) {
  return [...html.matchAll(SCRIPT_SRC)].map((m) => m[1]);
}

// The content-network origins a page may load script from.
function scriptOriginsFor(page, html) {
  const origins = new Set(PAGE_SCRIPT_ORIGINS[page] || []);
  for (const src of scriptSources(html)) {
    for (const o of SHARED_SCRIPT_ORIGINS[src] || []) origins.add(o);
  }
  return [...origins].sort();
}

function policyFor(page, html) {
  return [
    ["script-src 'self'", ...scriptOriginsFor(page, html)].join(' '),
    "object-src 'none'",
    "base-uri 'self'",
  ].join('; ');
}

function metaFor(page, html) {
  return `<meta http-equiv="Content-Security-Policy" content="${policyFor(page, html)}">`;
}

// The page with its policy written in (the same text when it is current).
function withPolicy(page, html) {
  const meta = metaFor(page, html);
  if (META.test(html)) return html.replace(META, meta);
  const charset = CHARSET.exec(html);
  if (!charset) throw new Error(`${page}: no <meta charset> to put the policy after`);
  const at = charset.index + charset[0].length;
  return html.slice(0, at) + '\n' + meta + html.slice(at);
}

function writeAll(root = WEB_ROOT) {
  const changed = [];
  for (const page of pageFiles(root)) {
    const file = path.join(root, page);
    const html = fs.readFileSync(file, 'utf8');
    const next = withPolicy(page, html);
    if (next !== html) {
      fs.writeFileSync(file, next);
      changed.push(page);
    }
  }
  return changed;
}

if (require.main === module) {
  try {
    const changed = writeAll();
    console.log(changed.length ? `policy written into ${changed.join(', ')}` : 'every page carries the current policy');
  } catch (e) {
    console.error(e.message);
    process.exit(1);
  }
}

module.exports = { WEB_ROOT, SHARED_SCRIPT_ORIGINS, PAGE_SCRIPT_ORIGINS, pageFiles, scriptOriginsFor, policyFor, metaFor, withPolicy };
