'use strict';
// Pictures the double serves for its demo rows (GET /media/demo/<name>):
// medicine packs, people and pharmacy logos as SVG, and the two pictures a
// customer uploads with an order (a payment screenshot, a prescription) as
// PNG, so that saving one gives a real image file; a payment proof may also
// be a one-page PDF (proof-<seed>.pdf). Made on first ask and kept; the same
// name always gives the same file.
const zlib = require('node:zlib');

const PALETTE = ['#1f4842', '#1d5fd6', '#c88a2c', '#8b5cf6', '#1f9254', '#f73540', '#0e7490', '#b45309'];

function hash(text) {
  let h = 2166136261;
  for (const ch of String(text)) h = Math.imul(h ^ ch.codePointAt(0), 16777619) >>> 0;
  return h;
}

function xml(text) {
  return String(text).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' }[c]));
}

function initialsOf(label) {
  const words = String(label).replace(/[-_]+/g, ' ').trim().split(/\s+/).filter(Boolean);
  if (!words.length) return '?';
  const first = words[0][0] || '';
  const last = words.length > 1 ? words[words.length - 1][0] : '';
  return (first + last).toUpperCase();
}

// A medicine pack: a coloured box with a capsule on it.
function packSvg(seed) {
  const c = PALETTE[hash(seed) % PALETTE.length];
  return `<svg xmlns="http://www.w3.org/2000/svg" width="160" height="160" viewBox="0 0 160 160">
<rect width="160" height="160" fill="#f5f7f6"/>
<rect x="28" y="34" width="104" height="92" rx="10" fill="${c}"/>
<rect x="28" y="34" width="104" height="22" rx="10" fill="#ffffff" opacity=".25"/>
<g transform="rotate(-30 80 88)"><rect x="50" y="76" width="60" height="24" rx="12" fill="#ffffff"/>
<rect x="80" y="76" width="30" height="24" rx="12" fill="#bcf49d"/><rect x="80" y="76" width="12" height="24" fill="#bcf49d"/></g>
</svg>`;
}

// A person or a pharmacy: initials on a coloured disc, or a cross on a square.
function avatarSvg(label) {
  const c = PALETTE[hash(label) % PALETTE.length];
  return `<svg xmlns="http://www.w3.org/2000/svg" width="120" height="120" viewBox="0 0 120 120">
<circle cx="60" cy="60" r="60" fill="${c}"/>
<text x="60" y="74" text-anchor="middle" font-family="DejaVu Sans, Arial, sans-serif" font-size="42" font-weight="700" fill="#ffffff">${xml(initialsOf(label))}</text>
</svg>`;
}

function logoSvg(label) {
  const c = PALETTE[hash(label) % PALETTE.length];
  return `<svg xmlns="http://www.w3.org/2000/svg" width="120" height="120" viewBox="0 0 120 120">
<rect width="120" height="120" rx="26" fill="${c}"/>
<rect x="50" y="24" width="20" height="72" rx="4" fill="#ffffff"/><rect x="24" y="50" width="72" height="20" rx="4" fill="#ffffff"/>
</svg>`;
}

// ---- PNG: a tiny RGB canvas of filled rectangles -------------------------------

const CRC_TABLE = (() => {
  const t = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  return t;
})();

function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
}

function canvas(w, h, bg) {
  const px = Buffer.alloc(w * h * 3);
  const rgb = (hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
  function rect(x, y, rw, rh, hex) {
    const [r, g, b] = rgb(hex);
    for (let yy = Math.max(0, y); yy < Math.min(h, y + rh); yy++) {
      for (let xx = Math.max(0, x); xx < Math.min(w, x + rw); xx++) {
        const i = (yy * w + xx) * 3;
        px[i] = r; px[i + 1] = g; px[i + 2] = b;
      }
    }
  }
  rect(0, 0, w, h, bg);
  function png() {
    const raw = Buffer.alloc((w * 3 + 1) * h);
    for (let y = 0; y < h; y++) px.copy(raw, y * (w * 3 + 1) + 1, y * w * 3, (y + 1) * w * 3);
    const head = Buffer.alloc(13);
    head.writeUInt32BE(w, 0);
    head.writeUInt32BE(h, 4);
    head[8] = 8; head[9] = 2; // 8-bit RGB
    return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
      chunk('IHDR', head), chunk('IDAT', zlib.deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
  }
  return { rect, png };
}

// A mobile-money confirmation as a phone shows it: a header and message bubbles.
function proofPng(seed) {
  const h = hash(seed);
  const c = canvas(360, 640, '#eef1f0');
  c.rect(0, 0, 360, 64, '#1f9254');
  c.rect(20, 22, 150, 18, '#ffffff');
  for (let i = 0; i < 3; i++) {
    const top = 100 + i * 150;
    c.rect(20, top, 290, 120, '#ffffff');
    for (let l = 0; l < 4; l++) c.rect(36, top + 18 + l * 24, 150 + ((h >>> (l + i)) % 100), 10, l === 1 ? '#1f4842' : '#9aa3a0');
  }
  return c.png();
}

// A prescription sheet: letterhead band, lines of writing, a stamp.
function rxPng(seed) {
  const h = hash(seed);
  const c = canvas(480, 640, '#ffffff');
  c.rect(0, 0, 480, 90, '#1d5fd6');
  c.rect(30, 30, 200, 22, '#ffffff');
  for (let l = 0; l < 12; l++) c.rect(40, 130 + l * 34, 200 + ((h >>> l) % 180), 8, '#3a4750');
  c.rect(320, 540, 120, 60, '#f73540');
  c.rect(330, 550, 100, 40, '#ffffff');
  return c.png();
}

// A pharmacy's photo: a shop front or its shelves, in the pharmacy's colours.
function shopSvg(seed) {
  const h = hash(seed);
  const c = PALETTE[h % PALETTE.length];
  const boxes = [];
  for (let row = 0; row < 3; row++) {
    for (let i = 0; i < 9; i++) {
      const w = 34 + ((h >>> (i + row)) % 18);
      boxes.push(`<rect x="${40 + i * 62}" y="${92 + row * 74 - (w - 34)}" width="${w}" height="${30 + (w - 34)}" rx="4" fill="${PALETTE[(h + i * 3 + row) % PALETTE.length]}" opacity=".85"/>`);
    }
  }
  return `<svg xmlns="http://www.w3.org/2000/svg" width="640" height="360" viewBox="0 0 640 360">
<rect width="640" height="360" fill="#f3f1ea"/><rect width="640" height="56" fill="${c}"/>
<rect x="284" y="12" width="32" height="32" rx="6" fill="#ffffff"/><rect x="296" y="16" width="8" height="24" fill="${c}"/><rect x="288" y="24" width="24" height="8" fill="${c}"/>
${[122, 196, 270].map((y) => `<rect x="24" y="${y}" width="592" height="8" fill="#c9bfa8"/>`).join('')}
${boxes.join('\n')}
<rect y="300" width="640" height="60" fill="#e4dfd2"/>
</svg>`;
}

// A one-page PDF, enough for a viewer to show.
function demoPdf(title) {
  const stream = 'BT /F1 18 Tf 60 760 Td (' + title.replace(/[()\\]/g, '') + ') Tj ET';
  const objs = ['<< /Type /Catalog /Pages 2 0 R >>', '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>',
    '<< /Length ' + stream.length + ' >>\nstream\n' + stream + '\nendstream', '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>'];
  let out = '%PDF-1.4\n';
  const at = [];
  objs.forEach((o, i) => { at.push(out.length); out += (i + 1) + ' 0 obj\n' + o + '\nendobj\n'; });
  const xref = out.length;
  out += 'xref\n0 ' + (objs.length + 1) + '\n0000000000 65535 f \n' + at.map((n) => String(n).padStart(10, '0') + ' 00000 n \n').join('');
  out += 'trailer\n<< /Size ' + (objs.length + 1) + ' /Root 1 0 R >>\nstartxref\n' + xref + '\n%%EOF\n';
  return Buffer.from(out, 'latin1');
}

const cache = new Map();

// Answers {type, body} for a demo picture name, or null for an unknown one.
function demoPicture(name) {
  if (cache.has(name)) return cache.get(name);
  const m = /^(pack|person|logo|shop|proof|rx)-([a-z0-9-]+)\.(svg|png|pdf)$/.exec(String(name));
  let out = null;
  if (m) {
    const [, kind, seed, ext] = m;
    const svg = { pack: packSvg, person: avatarSvg, logo: logoSvg, shop: shopSvg }[kind];
    if (svg && ext === 'svg') out = { type: 'image/svg+xml', body: Buffer.from(svg(seed)) };
    if (kind === 'proof' && ext === 'png') out = { type: 'image/png', body: proofPng(seed) };
    if (kind === 'proof' && ext === 'pdf') out = { type: 'application/pdf', body: demoPdf('Payment confirmation ' + seed) };
    if (kind === 'rx' && ext === 'png') out = { type: 'image/png', body: rxPng(seed) };
  }
  cache.set(name, out);
  return out;
}

module.exports = { demoPicture, demoPdf };
