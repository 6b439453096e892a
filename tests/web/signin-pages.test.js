'use strict';
// The sign-in path of a new device, the welcome page and the sign-in page, in Chromium against the double.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');

let rig;
before(async () => { rig = await startRig(); });
after(() => rig && rig.close());

const pathOf = (page) => { const u = new URL(page.url()); return u.pathname + u.search; };

async function signIn(page, phone = '0700000001', password = 'pellor-demo') {
  await page.fill('#siPhone', phone);
  await page.fill('#siPassword', password);
  await page.click('#siSubmit');
}

test('a new device goes index -> login -> welcome -> login -> index', async () => {
  const { context, page } = await rig.open();
  const seen = [];
  page.on('framenavigated', (f) => { if (f === page.mainFrame()) seen.push(pathOf(page)); });
  await page.goto(rig.url('index.html'));
  await page.waitForURL(/welcome\.html/);
  assert.deepEqual(seen.slice(0, 3), ['/index.html', '/login.html?next=index.html', '/welcome.html?next=index.html']);
  assert.equal(await page.title(), 'Pellor — Pharmacy Operations, Built Right');
  assert.equal(await page.evaluate(() => localStorage.getItem('pellor_seen_welcome')), '1');
  assert.equal(await page.getAttribute('#wlStart', 'href'), 'login.html?next=index.html');
  assert.equal(await page.getAttribute('#wlDashboard', 'href'), 'index.html?next=index.html');

  await page.click('#wlStart');
  await page.waitForURL(/login\.html\?next=index\.html$/);
  assert.equal(await page.title(), 'Sign in — Pellor Pro');
  await signIn(page);
  await page.waitForURL(/\/index\.html$/);
  await page.waitForSelector('.pk-sidebar');
  assert.equal(await page.textContent('.pk-title'), 'Dashboard');
  await context.close();
});

test('next is followed only when it names a page of this application', async () => {
  const cases = [
    ['staff.html?tab=roles', '/staff.html?tab=roles'],
    ['https://elsewhere.example/', '/index.html'],
    ['//elsewhere.example/x.html', '/index.html'],
    ['javascript:alert(1)', '/index.html'],
    ['../outside.html', '/index.html'],
  ];
  const { context, page } = await rig.open({ storage: { pellor_seen_welcome: '1' } });
  for (const [next, want] of cases) {
    await page.goto(rig.url('login.html?next=' + encodeURIComponent(next)));
    await signIn(page);
    await page.waitForURL((u) => !u.pathname.endsWith('/login.html'));
    assert.equal(pathOf(page), want, next);
    // The dashboard is still reading; signed out mid-read it would move to the sign-in page on its own.
    await page.waitForLoadState('networkidle');
    await page.evaluate(() => { for (const k of ['pellor_access_token', 'pellor_refresh_token', 'pellor_user']) localStorage.removeItem(k); });
  }
  await context.close();
});

test('sign-in errors: empty fields, a refusal, an unreachable service; the button leaves its loading state', async () => {
  const { context, page } = await rig.open({ storage: { pellor_seen_welcome: '1' } });
  await page.goto(rig.url('login.html'));
  const error = () => page.textContent('#siErrorText');

  await page.fill('#siPhone', '   ');
  await page.fill('#siPassword', 'x');
  await page.click('#siSubmit');
  assert.equal(await error(), 'Enter your phone number and password.');

  await signIn(page, '0700000001', 'wrong');
  // The submit empties the last error at once, and the refusal comes later:
  // wait for the answer's own text, shown as the button leaves its loading state.
  await page.waitForFunction(() => {
    const text = document.getElementById('siErrorText').textContent;
    return !document.getElementById('siSubmit').disabled && text !== '' && text !== 'Enter your phone number and password.';
  });
  assert.equal(await error(), 'Incorrect phone number or password');
  assert.equal(await page.textContent('#siSubmit'), 'Continue');
  assert.equal(await page.isDisabled('#siSubmit'), false);

  rig.remote.fail('POST /auth/login', 401, '');
  await signIn(page, '0700000001', 'wrong');
  await page.waitForFunction(() => document.getElementById('siErrorText').textContent === 'Invalid phone number or password.');
  rig.remote.unfail();

  rig.remote.hang('POST /auth/login');
  await signIn(page);
  await page.waitForFunction(() => document.getElementById('siSubmit').textContent === 'Signing in\u2026');
  assert.equal(await page.isDisabled('#siSubmit'), true);
  await rig.remote.down(); // the hanging sign-in now gets no answer at all
  await page.waitForFunction(() => document.getElementById('siErrorText').textContent === 'Could not reach the server. Please try again.');
  assert.equal(await page.textContent('#siSubmit'), 'Continue');
  await rig.remote.up();
  rig.remote.unhang();
  await context.close();
});

test('the eye button shows and hides the password', async () => {
  const { context, page } = await rig.open({ storage: { pellor_seen_welcome: '1' } });
  await page.goto(rig.url('login.html'));
  assert.equal(await page.getAttribute('#siPassword', 'type'), 'password');
  await page.click('#siEye');
  assert.equal(await page.getAttribute('#siPassword', 'type'), 'text');
  assert.equal(await page.getAttribute('#siEye', 'aria-label'), 'Hide password');
  await page.click('#siEye');
  assert.equal(await page.getAttribute('#siEye', 'aria-label'), 'Show password');
  await context.close();
});

test('a signed-in device opening the sign-in page goes to the dashboard', async () => {
  const { context, page } = await rig.open({ signedIn: 'u-owner-1' });
  await page.goto(rig.url('login.html?next=staff.html'));
  await page.waitForURL(/\/index\.html$/);
  await context.close();
});
