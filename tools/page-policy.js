#!/usr/bin/env node
'use strict';
/*
 * The content policy of every page, written once, here.
 *
 * Every page of PELLOR_PRO/ carries it as a <meta http-equiv="Content-Security-
 * Policy"> right after its <meta charset>, so only our own script files run
 * and only our own documents sit in a frame: text that slips past escaping (an
 * <img onerror>, a <script> from the service, an <iframe> of another site)
 * stays inert next to the native bridge. A new page keeps its markup and styles
 * in <page>.html with no inline <script> block and no on...= attribute, its
 * behaviour in js/pages/<page>.js; then
 *     node tools/page-policy.js                  writes the policy into every page
 *     node --test tests/web/page-policy.test.js  fails on a page that lacks it,
 *         holds another text, an inline script or handler, or a script from
 *         another origin.
 * Scripts, fonts and style sheets a page needs come from vendor/ (copied from
 * npm packages by tools/copy-vendor.sh); no page names another script origin.
 * No page frames another site: a file from elsewhere is fetched and shown
 * from a blob: copy in a sandboxed frame, so every page holds the same text.
 *
 * Left open on purpose: connect-src (the API base is a build setting and a
 * Pharmacy Server answers at any address of the shop's network), img-src
 * (pictures come from the service's hosts and the map's tile server, and as
 * data: and blob: URLs) and inline styles (the pages and the shared scripts
 * set styles inline).
 */
const fs = require('node:fs');
const path = require('node:path');

const WEB_ROOT = path.resolve(__dirname, '../PELLOR_PRO');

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

// One text for every page.
function policyFor() {
  return [
    "default-src 'self'",
    "script-src 'self'",
    "style-src 'self' 'unsafe-inline'",
    "img-src 'self' * data: blob:",
    "connect-src 'self' * data: blob:",
    "frame-src 'self' blob:",
    "child-src 'self' blob:",
    "object-src 'none'",
    "base-uri 'self'",
    "form-action 'self'",
  ].join('; ');
}

function metaFor() {
  return `<meta http-equiv="Content-Security-Policy" content="${policyFor()}">`;
}

// The page with its policy written in (the same text when it is current).
function withPolicy(page, html) {
  const meta = metaFor();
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

module.exports = { WEB_ROOT, pageFiles, scriptSources, policyFor, metaFor, withPolicy };
