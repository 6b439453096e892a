'use strict';
// The real program signs in against the remote-service double on loopback,
// through its own pellor:// pages, and lands on the start page.
const test = require('node:test');
const assert = require('node:assert/strict');
const { By } = require('selenium-webdriver');
const { startDesktop, waitFor } = require('./support/rig');
const { startRemote } = require('../remote/server');

test('a new desktop is led through welcome and sign-in to the start page, against the double on loopback', async (t) => {
  const remote = await startRemote({ port: 0 });
  t.after(() => remote.close());
  const desktop = await startDesktop({ env: { PELLOR_DEV_API_BASE: remote.base } });
  t.after(() => desktop.stop());
  const { driver } = desktop;
  const where = () => driver.executeScript('return location.pathname + location.search');

  // index.html finds no sign-in and sends the new device through the welcome page.
  await waitFor(async () => (await where()) === '/welcome.html?next=index.html', { what: 'the welcome page' });
  assert.equal(await driver.executeScript('return location.protocol'), 'pellor:');
  await driver.findElement(By.id('wlStart')).click();
  await waitFor(async () => (await where()) === '/login.html?next=index.html', { what: 'the sign-in page' });
  assert.equal(await driver.executeScript('return Pellor.API_BASE'), remote.base);

  await driver.findElement(By.id('siPhone')).sendKeys('0700000001');
  await driver.findElement(By.id('siPassword')).sendKeys('pellor-demo');
  await driver.findElement(By.id('siSubmit')).click();
  await waitFor(async () => (await where()) === '/index.html', { what: 'the start page after sign-in' });
  const pharmacy = () => driver.executeScript("var n = document.querySelector('.pk-ph-btn .pk-ph-name'); return n && n.textContent");
  await waitFor(async () => (await pharmacy()) === 'Uhuru Pharmacy', { what: 'the pharmacy switcher' });
  assert.deepEqual(await driver.executeScript("return [document.querySelector('.pk-title').textContent, document.getElementById('pkAvatar').textContent]"),
    ['Dashboard', 'AM']);

  const login = remote.requestsTo('POST', '/auth/login');
  assert.equal(login.length, 1);
  assert.equal(login[0].headers.origin, 'pellor://localhost');
  await waitFor(() => remote.requestsTo('GET', '/pharmacies/ph-uhuru/me').length >= 1, { what: 'the membership loaded for the navigation' });
});
