'use strict';
// Documents and receipts as they come off the printer: each is printed in
// headless Chromium to a PDF through the renderers' own print path, turned
// into PNG by pdftoppm and compared with the reference images beside the
// fixtures. Set UPDATE_DOC_FIXTURES=1 to rewrite the reference images.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const { PNG } = require('pngjs');
const { launchBrowser } = require('./support/browser');
const { startStatic } = require('./support/static-server');

const FIXTURES = path.join(__dirname, 'fixtures', 'documents');
const UPDATE = process.env.UPDATE_DOC_FIXTURES === '1';
const fixture = (name) => JSON.parse(fs.readFileSync(path.join(FIXTURES, name), 'utf8'));

// A page of this application that prints: its own content next to both renderers.
const TEST_PAGE = `<!doctype html><html><head><meta charset="utf-8">
<link rel="stylesheet" href="/css/pellor-doc.css"><link rel="stylesheet" href="/css/pellor-receipt.css">
<script src="/js/api.js"></script><script src="/js/print-root.js"></script><script src="/js/pellor-doc.js"></script><script src="/js/pellor-receipt.js"></script></head>
<body><main id="page-content"><h1>Stock report</h1><p>The page's own content stays on screen.</p></main></body></html>`;

let site;
let browser;
let shared;
let tmp;

before(async () => {
  tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'pellor-docs-'));
  [site, browser] = await Promise.all([startStatic(), launchBrowser()]);
  const context = await browser.newContext({ locale: 'en-US', serviceWorkers: 'block', viewport: { width: 1200, height: 900 } });
  shared = await context.newPage();
  shared.warnings = [];
  shared.on('console', (msg) => { if (msg.type() === 'warning') shared.warnings.push(msg.text()); });
  await shared.route(site.url('print-test.html'),
    (route) => route.fulfill({ contentType: 'text/html; charset=utf-8', body: TEST_PAGE }));
});

after(async () => {
  if (browser) await browser.close();
  if (site) await site.close();
  if (tmp) fs.rmSync(tmp, { recursive: true, force: true });
});

// Every test starts on a freshly loaded page: no letterhead, no print root.
async function openPage() {
  const page = shared;
  await page.goto(site.url('print-test.html'));
  page.warnings.length = 0;
  // The print dialog is the webview's; here it only records that it was asked for.
  await page.evaluate(() => {
    window.__printCalls = 0;
    window.print = () => { window.__printCalls += 1; };
  });
  return page;
}

// Runs one renderer's print up to its call of the print dialog.
async function startPrint(page, call, arg) {
  const before = await page.evaluate(() => window.__printCalls);
  await page.evaluate(call, arg);
  await page.waitForFunction((n) => window.__printCalls > n, before);
  await page.evaluate(() => document.fonts.ready);
}

// Then prints the page as the dialog would (print media, the page's @page
// rule); like a real dialog, this fires the page's after-print event.
async function printToPdf(page, call, arg, file, inspect) {
  await startPrint(page, call, arg);
  const seen = inspect ? await inspect(page) : undefined;
  const pdf = path.join(tmp, file);
  await page.pdf({ path: pdf, preferCSSPageSize: true, printBackground: false });
  return inspect ? { pdf, seen } : pdf;
}

function pdfInfo(pdf) {
  const out = execFileSync('pdfinfo', [pdf], { encoding: 'utf8' });
  const pages = Number(/Pages:\s+(\d+)/.exec(out)[1]);
  const [, w, h] = /Page size:\s+([\d.]+) x ([\d.]+) pts/.exec(out);
  const mm = (pt) => Math.round(Number(pt) / 72 * 25.4 * 10) / 10;
  return { pages, widthMm: mm(w), heightMm: mm(h) };
}

// Paper sizes come out of the PDF in points; a tenth of a millimetre is rounding.
function assertSheet(info, { pages, widthMm, heightMm }) {
  if (pages !== undefined) assert.equal(info.pages, pages, 'sheets');
  assert.ok(Math.abs(info.widthMm - widthMm) <= 0.5, `sheet ${info.widthMm} mm wide, ${widthMm} mm expected`);
  if (heightMm !== undefined) {
    assert.ok(Math.abs(info.heightMm - heightMm) <= 0.5, `sheet ${info.heightMm} mm tall, ${heightMm} mm expected`);
  }
}

function pdfText(pdf, pageNo) {
  return execFileSync('pdftotext', ['-layout', '-f', String(pageNo), '-l', String(pageNo), pdf, '-'], { encoding: 'utf8' });
}

function pdfToPngs(pdf, dpi) {
  const prefix = pdf.replace(/\.pdf$/, '');
  execFileSync('pdftoppm', ['-r', String(dpi), '-png', pdf, prefix]);
  const dir = path.dirname(prefix);
  const base = path.basename(prefix);
  return fs.readdirSync(dir)
    .filter((f) => f.startsWith(base + '-') && f.endsWith('.png'))
    .sort()
    .map((f) => path.join(dir, f));
}

const readPng = (file) => PNG.sync.read(fs.readFileSync(file));

// Share of pixels whose colour differs noticeably: font hinting and
// anti-aliasing move edges by a shade, a changed layout moves whole areas.
function differingShare(a, b) {
  let differing = 0;
  for (let i = 0; i < a.data.length; i += 4) {
    if (Math.abs(a.data[i] - b.data[i]) > 48 || Math.abs(a.data[i + 1] - b.data[i + 1]) > 48 ||
        Math.abs(a.data[i + 2] - b.data[i + 2]) > 48) differing += 1;
  }
  return differing / (a.width * a.height);
}

function compareWithReference(actualFile, referenceName) {
  const reference = path.join(FIXTURES, referenceName);
  if (UPDATE || !fs.existsSync(reference)) {
    if (!UPDATE) assert.fail(`no reference image ${referenceName}; run with UPDATE_DOC_FIXTURES=1 (rendered: ${actualFile})`);
    fs.copyFileSync(actualFile, reference);
    return;
  }
  const a = readPng(actualFile);
  const b = readPng(reference);
  const kept = path.join(os.tmpdir(), `pellor-docs-actual-${referenceName}`);
  if (a.width !== b.width || a.height !== b.height) {
    fs.copyFileSync(actualFile, kept);
    assert.fail(`${referenceName}: ${a.width}x${a.height} rendered, ${b.width}x${b.height} expected (rendered copy: ${kept})`);
  }
  const share = differingShare(a, b);
  if (share > 0.005) {
    fs.copyFileSync(actualFile, kept);
    assert.fail(`${referenceName}: ${(share * 100).toFixed(2)} % of the pixels differ (rendered copy: ${kept})`);
  }
}

function pixel(png, x, y) {
  const i = (png.width * y + x) * 4;
  return [png.data[i], png.data[i + 1], png.data[i + 2]];
}

const MINT = [0xbc, 0xf4, 0x9d];
const near = (rgb, want) => rgb.every((c, i) => Math.abs(c - want[i]) <= 8);

test('an A4 goods received note prints on one A4 sheet as the reference image', async () => {
  const page = await openPage();
  const pdf = await printToPdf(page, (doc) => window.PellorDoc.print(doc), fixture('grn-a4.json'), 'grn-a4.pdf');
  assertSheet(pdfInfo(pdf), { pages: 1, widthMm: 210, heightMm: 297 });
  const pngs = pdfToPngs(pdf, 72);
  compareWithReference(pngs[0], 'grn-a4.png');
});

test('an A5 letterhead prints its invoice on A5 as the reference image', async () => {
  const page = await openPage();
  await page.evaluate(() => window.PellorDoc.configure({ name: 'Afya Bora Pharmacy', paperSize: 'A5' }));
  const pdf = await printToPdf(page, (doc) => window.PellorDoc.print(doc), fixture('invoice-a5.json'), 'invoice-a5.pdf');
  assertSheet(pdfInfo(pdf), { pages: 1, widthMm: 148, heightMm: 210 });
  compareWithReference(pdfToPngs(pdf, 96)[0], 'invoice-a5.png');
});

test('a point-of-sale receipt prints on one 80 mm sheet as the reference image', async () => {
  const page = await openPage();
  const pdf = await printToPdf(page, (r) => window.PellorReceipt.print(r), fixture('receipt-80mm.json'), 'receipt.pdf');
  assertSheet(pdfInfo(pdf), { pages: 1, widthMm: 80 });
  compareWithReference(pdfToPngs(pdf, 150)[0], 'receipt-80mm.png');
});

const pageText = (pdf) => execFileSync('pdftotext', ['-layout', pdf, '-'], { encoding: 'utf8' });
const printState = (page) => page.evaluate(() => ({
  roots: document.querySelectorAll('.doc-print-root').length,
  rules: [...document.querySelectorAll('style')].map((s) => s.textContent).filter((t) => t.includes('@page')),
}));

test('the page prints as itself until a document prints, and is restored 100 ms after printing', async () => {
  const page = await openPage();
  const plain = path.join(tmp, 'plain.pdf');
  await page.pdf({ path: plain });
  assert.match(pageText(plain), /The page's own content stays on screen\./, 'a plain print keeps the page');

  const { pdf, seen } = await printToPdf(page, (doc) => window.PellorDoc.print(doc), { title: 'Stock take', rows: [] },
    'only-doc.pdf', (p) => p.evaluate(() => {
      // On screen the print root waits out of sight, parked by the style sheet.
      const root = document.querySelector('.doc-print-root');
      return [root.getAttribute('style'), Math.round(root.getBoundingClientRect().left)];
    }));
  assert.deepEqual(seen, [null, -10000]);
  const printed = pageText(pdf);
  assert.match(printed, /STOCK TAKE/);
  assert.ok(!printed.includes("The page's own content"), 'the rest of the page is hidden in print');

  await page.waitForFunction(() => !document.querySelector('.doc-print-root, style.doc-print-page-rule'));
  const again = path.join(tmp, 'plain-again.pdf');
  await page.pdf({ path: again });
  assert.match(pageText(again), /The page's own content stays on screen\./, 'the page prints as itself again');
});

test('after printing, the root and its page rule stay 100 ms and then go', async () => {
  const page = await openPage();
  await startPrint(page, (doc) => window.PellorDoc.print(doc), { title: 'Transfer note' });
  const timeline = await page.evaluate(async () => {
    const count = () => document.querySelectorAll('.doc-print-root, style.doc-print-page-rule').length;
    const before = count();
    window.dispatchEvent(new Event('afterprint'));
    const right = count();
    await new Promise((r) => setTimeout(r, 150));
    const later = count();
    window.dispatchEvent(new Event('afterprint')); // the listener went with the first event
    return { before, right, later };
  });
  assert.deepEqual(timeline, { before: 2, right: 2, later: 0 });
});

test('a document of several sheets prints every row, the corner mark on each sheet and the footer on the last', async () => {
  const page = await openPage();
  const rows = Array.from({ length: 90 }, (_, i) => ({
    item: { text: `Item ${String(i + 1).padStart(3, '0')}`, sub: 'Tablet' },
    qty: i + 1,
    value: `TZS ${(125000 + i * 1000).toLocaleString('en-US')}`,
  }));
  const doc = {
    title: 'Inventory report',
    pharmacy: { name: 'Afya Bora Pharmacy' },
    columns: [{ key: 'item', label: 'Item', primary: true }, { key: 'qty', label: 'Qty', num: true },
      { key: 'value', label: 'Stock value', num: true }],
    rows,
    grandTotal: ['Total', 'TZS 15,255,000'],
  };
  const pdf = await printToPdf(page, (d) => window.PellorDoc.print(d), doc, 'long.pdf');
  const info = pdfInfo(pdf);
  assertSheet(info, { widthMm: 210, heightMm: 297 });
  assert.ok(info.pages >= 3, `${info.pages} sheets`);

  const all = pageText(pdf);
  for (let i = 1; i <= 90; i++) assert.ok(all.includes(`Item ${String(i).padStart(3, '0')}`), `row ${i} printed`);
  const pngs = pdfToPngs(pdf, 72);
  assert.equal(pngs.length, info.pages);
  for (let p = 1; p <= info.pages; p++) {
    const sheet = pdfText(pdf, p);
    assert.equal(sheet.includes('Generated with Pellor PRO'), p === info.pages, `footer on sheet ${p}`);
    assert.equal(sheet.includes('INVENTORY REPORT'), p === 1, `masthead on sheet ${p}`);
    // 12 x 10 mm mark at the top left of the area inside the 22 mm top margin
    const png = readPng(pngs[p - 1]);
    const mm = (v) => Math.round(v / 25.4 * 72);
    assert.ok(near(pixel(png, mm(6), mm(27)), MINT), `corner mark on sheet ${p}`);
    assert.ok(!near(pixel(png, mm(14), mm(27)), MINT), `corner mark no wider than 12 mm on sheet ${p}`);
  }
});

test('numeric cells hold their widest figure without wrapping or overflowing', async () => {
  const page = await openPage();
  const result = await page.evaluate(() => {
    const doc = {
      columns: [{ key: 'item', label: 'Item', primary: true }, { key: 'qty', label: 'Qty', num: true },
        { key: 'price', label: 'Unit price', num: true }, { key: 'total', label: 'Line total', num: true }],
      rows: [
        { item: 'Coartem 20/120', qty: 3, price: 'TZS 9,800', total: 'TZS 29,400' },
        { item: 'Insulin pens', qty: 120, price: 'TZS 48,500', total: { text: 'TZS 5,820,000', sub: 'x2' } },
        { item: 'Nitrile gloves', qty: 10, price: 'TZS 118,000', total: 'TZS 1,180,000' },
      ],
    };
    document.body.insertAdjacentHTML('beforeend', window.PellorDoc.html(doc));
    const cells = [...document.querySelectorAll('.pdoc-td.pdoc-num, .pdoc-th.pdoc-num')];
    const widths = [...document.querySelectorAll('.pdoc-thead > div')].map((c) => parseFloat(c.style.width));
    return {
      overflowing: cells.filter((c) => c.scrollWidth > c.clientWidth).map((c) => c.textContent),
      wrapped: cells.filter((c) => {
        const range = document.createRange();
        range.selectNodeContents(c.firstChild);
        return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size !== 1;
      }).map((c) => c.textContent),
      widths,
    };
  });
  assert.deepEqual(result.overflowing, []);
  assert.deepEqual(result.wrapped, []);
  const [item, qty, price, total] = result.widths;
  assert.ok(qty >= 9 && qty < 10.5, `quantity column ${qty} %`);
  assert.ok(price > qty && total > price && total <= 30, `money columns ${price} %, ${total} %`);
  assert.ok(Math.abs(item + qty + price + total - 100) < 0.01);
});

test('an A5 document on screen is the A4 layout scaled to 148 x 209.3 mm', async () => {
  const page = await openPage();
  assert.deepEqual(await page.evaluate(() => [Object.keys(window.PellorDoc), Object.keys(window.PellorReceipt)]),
    [['configure', 'letterheadOf', 'loadLetterhead', 'html', 'print'], ['configure', 'html', 'print', 'savePdf', 'share']],
    'the document renderer publishes its three members and the letterhead read, the receipt renderer also its PDF download and share');
  const size = await page.evaluate(() => {
    document.body.insertAdjacentHTML('beforeend', window.PellorDoc.html({ title: 'Invoice', paperSize: 'A5' }) +
      window.PellorDoc.html({ title: 'Invoice' }));
    const mm = (px) => Math.round(px * 25.4 / 96 * 10) / 10;
    return [...document.querySelectorAll('.pdoc')].map((d) => {
      const r = d.getBoundingClientRect();
      return [mm(r.width), mm(r.height)];
    });
  });
  assert.deepEqual(size, [[148, 209.3], [210, 297]]);
});

test('an A5 letterhead prints on A5 and a later A4 document of the same page on A4', async () => {
  const page = await openPage();
  await page.evaluate(() => window.PellorDoc.configure({ name: 'Afya Bora', paperSize: 'A5' }));
  const first = await printToPdf(page, (d) => window.PellorDoc.print(d), { title: 'Transfer note' }, 'seq-a5.pdf', printState);
  assertSheet(pdfInfo(first.pdf), { pages: 1, widthMm: 148, heightMm: 210 });
  assert.deepEqual(first.seen, { roots: 1, rules: ['@page { size: A5 portrait; margin: 4mm 0 8.5mm; }'] });

  const second = await printToPdf(page, (d) => window.PellorDoc.print(d), { title: 'Credit statement', paperSize: 'A4' },
    'seq-a4.pdf', printState);
  assertSheet(pdfInfo(second.pdf), { pages: 1, widthMm: 210, heightMm: 297 });
  assert.deepEqual(second.seen, { roots: 1, rules: ['@page { size: A4 portrait; margin: 22mm 0 12mm; }'] });
  assert.match(pageText(second.pdf), /CREDIT STATEMENT/);
});

test('a second print before the first dialog closed replaces the earlier root and rule', async () => {
  const page = await openPage();
  await startPrint(page, (d) => window.PellorDoc.print(d), { title: 'First', paperSize: 'A5' });
  const { pdf, seen } = await printToPdf(page, (r) => window.PellorReceipt.print(r), fixture('receipt-80mm.json'),
    'replaced.pdf', printState);
  assert.equal(seen.roots, 1);
  assert.equal(seen.rules.length, 1);
  assert.match(seen.rules[0], /^@page \{ size: 80mm \d+mm; margin: 4mm; \}$/);
  assert.ok(!pageText(pdf).includes('FIRST'));
});

test('a receipt printed after an A4 document prints on one 80 mm sheet as tall as the receipt plus 10 mm', async () => {
  const page = await openPage();
  await printToPdf(page, (d) => window.PellorDoc.print(d), { title: 'Expense report' }, 'before-receipt.pdf');
  const receipt = { ...fixture('receipt-80mm.json'), items: Array.from({ length: 30 }, (_, i) => ({ name: `Line ${i + 1}`, qty: 1, unitPrice: 100 })) };
  const { pdf, seen } = await printToPdf(page, (r) => window.PellorReceipt.print(r), receipt, 'after-doc.pdf',
    async (p) => ({
      state: await printState(p),
      size: await p.evaluate(() => {
        const r = document.querySelector('.doc-print-root .rcpt').getBoundingClientRect();
        return { widthMm: Math.round(r.width * 25.4 / 96 * 10) / 10, heightMm: r.height * 25.4 / 96 };
      }),
    }));
  assert.equal(seen.size.widthMm, 72, 'measured at the width it prints at');
  const h = Math.ceil(seen.size.heightMm) + 10;
  assert.ok(h > 200, `a long receipt: ${h} mm`);
  assert.deepEqual(seen.state, { roots: 1, rules: [`@page { size: 80mm ${h}mm; margin: 4mm; }`] });
  assertSheet(pdfInfo(pdf), { pages: 1, widthMm: 80, heightMm: h });
  const printed = pageText(pdf);
  assert.ok(!printed.includes('EXPENSE REPORT'));
  assert.match(printed, /Line 1\b[\s\S]*Line 30\b[\s\S]*Powered by Pellor PRO/);
});

test('a receipt without a payment method is refused with a console warning and nothing else', async () => {
  const page = await openPage();
  await startPrint(page, (d) => window.PellorDoc.print(d), { title: 'Kept' });
  const before = await printState(page);
  for (const receipt of [null, { ...fixture('receipt-80mm.json'), method: '' }, { total: 100 }]) {
    await page.evaluate((r) => window.PellorReceipt.print(r === null ? undefined : r), receipt);
  }
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  assert.deepEqual(page.warnings, Array(3).fill('PellorReceipt.print: refusing to print without a payment method'));
  assert.equal(await page.evaluate(() => window.__printCalls), 1);
  assert.deepEqual(await printState(page), before, 'the earlier print is left as it was');
  assert.equal(before.roots, 1);
});
