'use strict';
// The pages' content policy: every page under PELLOR_PRO/ carries the one
// written by tools/page-policy.js and nothing that policy refuses; in
// Chromium each page's own scripts run under it while markup slipped past
// escaping does not, the push SDK comes from the program's own files, and no
// script or frame of another origin gets in.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { startRig } = require('./support/rig');
const { PAGES, insertHostileText, loadCheckedScripts, insertFrame } = require('./support/page-probes');
const policy = require('../../tools/page-policy');
const demo = require('../remote/fixtures/demo.json');

const HOSTILE_NAME = '<img src="hostile-logo.png" onerror="window.__hostileRan = true">';
const fixture = JSON.parse(JSON.stringify(demo));
fixture.pharmacies.find((p) => p.id === 'ph-uhuru').name = HOSTILE_NAME;

let rig;
let parser;
before(async () => {
  rig = await startRig({ fixture });
  ({ page: parser } = await rig.open());
});
after(() => rig && rig.close());

// What in a page's markup the policy check refuses, read with the browser's own parser.
async function faultsOf(file, html) {
  const found = await parser.evaluate((text) => {
    const doc = new DOMParser().parseFromString(text, 'text/html');
    const all = [...doc.querySelectorAll('*')];
    const firstLoad = doc.querySelector('script, link, style');
    const attrs = (test) => all.flatMap((el) => [...el.attributes].filter(test).map((a) => el.localName + ' ' + a.name));
    return {
      policies: [...doc.querySelectorAll('meta')]
        .filter((m) => (m.getAttribute('http-equiv') || '').toLowerCase() === 'content-security-policy')
        .map((m) => ({
          content: m.getAttribute('content'),
          first: m.parentNode === doc.head && (!firstLoad || !!(m.compareDocumentPosition(firstLoad) & Node.DOCUMENT_POSITION_FOLLOWING)),
        })),
      inline: [...doc.scripts].filter((s) => !s.hasAttribute('src') || s.textContent.trim()).map((s) => s.outerHTML.slice(0, 60)),
      handlers: attrs((a) => /^on/i.test(a.name)),
      codeUrls: attrs((a) => ['href', 'src', 'action', 'formaction'].includes(a.name) && /^\s*javascript:/i.test(a.value)),
      sources: [...doc.scripts].filter((s) => s.hasAttribute('src'))
        .map((s) => ({ src: s.getAttribute('src'), integrity: s.getAttribute('integrity'), crossorigin: s.getAttribute('crossorigin') })),
    };
  }, html);
  const faults = [];
  if (found.policies.length !== 1) faults.push(`${found.policies.length} script policies`);
  else if (found.policies[0].content !== policy.policyFor(file)) faults.push('a policy other than tools/page-policy.js writes');
  else if (!found.policies[0].first) faults.push('the policy comes after what it governs');
  for (const s of found.inline) faults.push('inline script ' + s);
  for (const h of found.handlers) faults.push('handler attribute ' + h);
  for (const u of found.codeUrls) faults.push('javascript: address in ' + u);
  const self = 'http://page.invalid';
  for (const s of found.sources) {
    const url = new URL(s.src, `${self}/${file}`);
    if (url.origin !== self) faults.push(`script ${s.src} from another origin`);
  }
  return faults;
}

// A policy's directives by name.
const directives = (text) => Object.fromEntries(text.split(';').map((d) => d.trim().split(/\s+/)).map(([name, ...v]) => [name, v]));

test('every page carries the written policy and no inline script, handler or script of another origin', async () => {
  const pages = policy.pageFiles();
  assert.ok(pages.length >= 5, pages.join(' '));
  for (const file of pages) {
    const html = fs.readFileSync(path.join(policy.WEB_ROOT, file), 'utf8');
    assert.deepEqual(await faultsOf(file, html), [], file);
    const d = directives(policy.policyFor(file));
    // Script from our own files alone: no content network, nothing inline, no strings run as code.
    assert.deepEqual(d['script-src'], ["'self'"], file);
    assert.deepEqual(d['default-src'], ["'self'"], file);
    assert.deepEqual([d['object-src'], d['base-uri'], d['form-action'], d['child-src']], [["'none'"], ["'self'"], ["'self'"], ["'self'", 'blob:']], file);
    // No page frames another site, the payment proof viewer's included.
    assert.deepEqual(d['frame-src'], ["'self'", 'blob:'], file);
  }
});

test('the policy check refuses each fault a page could bring', async () => {
  const head = (extra) => `<!doctype html><html><head><meta charset="utf-8">${extra}<title>t</title>`;
  const good = head('') + '<script src="js/pages/t.js"></script></head><body><p>ok</p></body></html>';
  const written = policy.withPolicy('t.html', good);
  assert.deepEqual(await faultsOf('t.html', written), []);
  assert.equal(policy.withPolicy('t.html', written), written, 'writing again changes nothing');
  const cases = [
    [good, '0 script policies'],
    [written.replace("base-uri 'self'", "base-uri 'self'; script-src 'unsafe-inline'"), 'a policy other than tools/page-policy.js writes'],
    [head('<link rel="stylesheet" href="a.css">' + policy.metaFor('t.html', good)) + good.slice(head('').length),
      'the policy comes after what it governs'],
    [written.replace('<p>ok</p>', '<script>alert(1)</script>'), 'inline script <script>alert(1)</script>'],
    [written.replace('<p>ok</p>', '<button onclick="go()">Go</button>'), 'handler attribute button onclick'],
    [written.replace('<p>ok</p>', '<svg><a href="javascript:go()">x</a></svg>'), 'javascript: address in a href'],
    [written.replace('</head>', '<script src="https://cdn.example/lib@1.2.3/lib.js"></script></head>'),
      'script https://cdn.example/lib@1.2.3/lib.js from another origin'],
    [written.replace('</head>', '<script src="https://www.gstatic.com/firebasejs/10.14.1/firebase-app-compat.js" integrity="sha384-x" crossorigin="anonymous"></script></head>'),
      'script https://www.gstatic.com/firebasejs/10.14.1/firebase-app-compat.js from another origin'],
    [written.replace("frame-src 'self' blob:", "frame-src 'self' blob: https:"), 'a policy other than tools/page-policy.js writes'],
  ];
  for (const [html, fault] of cases) {
    const faults = await faultsOf('t.html', html);
    assert.ok(faults.includes(fault), `${fault}: ${faults.join('; ')}`);
  }
});

// Opens a built page the way a user reaches it, with every refusal of the
// policy recorded from the document's start.
async function openPage({ file, signedIn, ready }) {
  const opened = await rig.open(signedIn ? { signedIn: 'u-owner-1' } : { storage: { pellor_seen_welcome: '1' } });
  await opened.context.addInitScript(() => {
    window.__refusedAtLoad = [];
    document.addEventListener('securitypolicyviolation', (e) => window.__refusedAtLoad.push(e.violatedDirective + ' ' + e.blockedURI));
  });
  await opened.page.goto(rig.url(file));
  await opened.page.waitForFunction(ready).catch((e) => {
    throw new Error(`${file} never got ready: ${e.message}`);
  });
  return opened;
}

test('each page\u2019s own scripts run under its policy, markup slipped past escaping does not, the push SDK loads from the program\u2019s files and nothing of another origin does', async () => {
  // The same insertion on a page without a policy runs all three: the check has teeth.
  const bare = await rig.open();
  await bare.page.goto(rig.url('__rig_blank__'));
  assert.deepEqual(await bare.page.evaluate(insertHostileText), { ran: ['fragment script', 'img onerror', 'script text'], refused: [] });
  // And a frame of another origin loads there.
  const outsideFrame = rig.remote.base + '/no-such-page';
  assert.deepEqual(await bare.page.evaluate(insertFrame, outsideFrame), { refused: [], loaded: true });
  await bare.context.close();
  const first = await openPage(PAGES.find((x) => x.file === 'login.html'));
  const sdk = await first.page.evaluate(() => window.Pellor.PUSH_SDK);
  await first.context.close();
  assert.deepEqual(sdk.map((s) => s.src), ['vendor/firebase/firebase-app-compat.js', 'vendor/firebase/firebase-messaging-compat.js']);
  // The same files where the content network serves them.
  const fromNetwork = sdk.map((s) => ({ src: 'https://www.gstatic.com/firebasejs/10.14.1/' + path.basename(s.src), integrity: s.integrity }));

  for (const p of PAGES) {
    const { context, page } = await openPage(p);
    assert.deepEqual(await page.evaluate(() => window.__refusedAtLoad), [], p.file);
    // The push SDK as js/api.js loads it passes its checks; from the content network it is refused before it is asked for.
    // (one after the other, as js/api.js adds them: the messaging part needs the app part)
    const own = [];
    for (const script of sdk) own.push(...await page.evaluate(loadCheckedScripts, [script]));
    assert.deepEqual(own, [['loaded'], ['loaded']], p.file);
    assert.deepEqual(await page.evaluate(loadCheckedScripts, fromNetwork), [['script-src-elem'], ['script-src-elem']], p.file);
    assert.deepEqual(await page.evaluate(insertFrame, outsideFrame), { refused: ['frame-src'], loaded: false }, p.file);
    assert.deepEqual(rig.takeOutsideRequests(), [], p.file + ': nothing outside is asked for');
    assert.equal(await page.evaluate(p.ready), true, p.file + ' still works');
    assert.deepEqual(await page.evaluate(insertHostileText),
      { ran: [], refused: ['script-src-attr', 'script-src-elem', 'script-src-elem'] }, p.file);
    assert.deepEqual(rig.pageErrors(page), [], p.file);
    await context.close();
  }
});

test('a pharmacy name from the service that reaches the frame unescaped stays inert', async () => {
  const { context, page } = await rig.open({ signedIn: 'u-owner-1' });
  // The slip itself: the frame's escaping turned off before any page script uses it.
  await context.addInitScript(() => {
    Object.defineProperty(window, 'Pellor', {
      configurable: true,
      set(v) {
        v.escapeHtml = (s) => (s === null || s === undefined ? '' : String(s));
        Object.defineProperty(window, 'Pellor', { value: v, writable: true, configurable: true });
      },
    });
    window.__refused = [];
    document.addEventListener('securitypolicyviolation', (e) => window.__refused.push(e.violatedDirective));
    // The slipped markup may stand for a moment only, until the frame draws the button again.
    window.__slipped = false;
    document.addEventListener('DOMContentLoaded', () => {
      new MutationObserver(() => {
        if (document.querySelector('.pk-ph-btn .pk-ph-name img[onerror]')) window.__slipped = true;
      }).observe(document.body, { subtree: true, childList: true });
    });
  });
  await page.goto(rig.url('index.html'));
  await page.waitForFunction(() => window.__refused.includes('script-src-attr') || window.__hostileRan);
  assert.equal(await page.evaluate(() => window.__slipped), true, 'the name reached the frame unescaped');
  assert.equal(await page.evaluate(() => window.__hostileRan), undefined);
  await context.close();
});
