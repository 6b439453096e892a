'use strict';
// A pharmacy's computers on one network, on the real program: the owner's
// computer runs the Pharmacy Server from the settings card, the others find
// it by discovery and connect; what each computer's processes and mirror
// hold, read from outside.
const fs = require('node:fs');
const { By } = require('selenium-webdriver');
const { waitFor, inPage, sql } = require('./rig');
const { PAGE, signIn: signInAt } = require('./counter');

const PID = 'ph-uhuru';

// Signs in on the settings page, the pharmacy chosen.
async function signIn(driver, phone) {
  await signInAt(driver, phone, 'settings.html');
  await driver.executeScript(`localStorage.setItem('pellor_pharmacy_id', '${PID}')`);
}

async function openSettings(driver) {
  await driver.get(PAGE + 'settings.html');
  await waitFor(async () => (await driver.findElements(By.css('#lanPanelMount [data-lan="body"]'))).length === 1,
    { what: 'the Offline teamwork card' });
}

const cardText = (driver) => driver.executeScript("return document.getElementById('lanPanelMount').textContent");
const cardBody = (driver) => driver.executeScript("return document.querySelector('[data-lan=\"body\"]').textContent");

// The program of one desktop with its web and network processes: they
// carry that desktop's data folder.
function processesOf(home) {
  const mark = `XDG_DATA_HOME=${home.dataHome}\0`;
  return fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d)).filter((d) => {
    try {
      if (fs.readFileSync(`/proc/${d}/comm`, 'latin1').trim() === 'WebKitWebDriver') return false;
      return (fs.readFileSync(`/proc/${d}/environ`, 'latin1') + '\0').includes(mark);
    } catch { return false; }
  }).map(Number);
}

// Resident memory of a desktop's processes together, in bytes.
function residentBytes(home) {
  return processesOf(home).reduce((sum, pid) => {
    try {
      const m = /VmRSS:\s+(\d+) kB/.exec(fs.readFileSync(`/proc/${pid}/status`, 'latin1'));
      return sum + (m ? Number(m[1]) * 1024 : 0);
    } catch { return sum; }
  }, 0);
}

// The counter's batch mirror of a desktop, by batch.
const mirror = (home) => Object.fromEntries(sql(home.dbFile, `SELECT inventory_id, quantity FROM pos_inventory_cache WHERE pharmacy_id = '${PID}'`)
  .map((r) => [r.inventory_id, r.quantity]));

// The host's shared queue, in its order.
const lanRows = (home) => sql(home.dbFile, 'SELECT seq, idem, origin, status, error FROM lan_queue ORDER BY seq');

// Starts the Pharmacy Server from the settings card under `name` on `port`;
// answers the pairing key. The host's rounds begin with the next page opened.
async function hostFromSettings(driver, { name, port }) {
  await openSettings(driver);
  for (const [field, value] of [['name', name], ['port', String(port)]]) {
    const el = await driver.findElement(By.css(`[data-lan-field="${field}"]`));
    await el.clear();
    await el.sendKeys(value);
  }
  await driver.findElement(By.css('[data-lan-act="start"]')).click();
  await waitFor(async () => /^Running/.test(await cardBody(driver)), { what: 'the host running' });
  const key = await driver.executeScript("return document.querySelector('[data-lan=\"key\"]').textContent");
  await openSettings(driver);
  return key;
}

// Finds the host by discovery on the settings card and connects with the
// key. Only one host per machine can answer discovery (UDP 8766): when
// another program's host holds it here, this one is reached on loopback.
// Answers how it was reached.
async function connectFromSettings(driver, { name, port, key }) {
  await openSettings(driver);
  let found = [];
  let mine = -1;
  // A search under load may miss the answer: the cashier searches again.
  for (let attempt = 0; attempt < 3 && mine < 0; attempt++) {
    // The card shows the search only once the click's own paint is done:
    // until it is painted again, the card still shows the last search's end.
    await driver.executeScript("document.querySelector('[data-lan=\"body\"]').__beforeSearch = true");
    await driver.findElement(By.css('[data-lan-act="find"]')).click();
    await waitFor(() => driver.executeScript(`var body = document.querySelector('[data-lan="body"]');
      return !!body && !body.__beforeSearch && !/Searching/.test(document.getElementById('lanPanelMount').textContent)`), { what: 'the search' });
    found = await driver.executeScript('return [...document.querySelectorAll(\'input[name="lanHost"]\')].map(i => i.parentNode.textContent.trim())');
    mine = found.findIndex((label) => label.startsWith(name + ' · ') && label.endsWith(':' + port));
    if (mine < 0 && found.length) break;
  }
  let how = 'discovery';
  if (mine >= 0) {
    await driver.findElement(By.css(`input[name="lanHost"][value="${mine}"]`)).click();
    await driver.findElement(By.css('[data-lan-field="key"]')).sendKeys(' ' + key + ' ');
    await driver.findElement(By.css('[data-lan-act="connect"]')).click();
  } else {
    how = 'loopback (discovery listed ' + JSON.stringify(found) + ')';
    const r = await inPage(driver, (a) => PellorLan.connect({ host: '127.0.0.1', port: a.port, name: a.name, pharmacy_id: a.pid }, ' ' + a.key + ' '),
      { port, name, key, pid: PID });
    if (!('ok' in r)) throw new Error('connect on loopback: ' + JSON.stringify(r));
    await openSettings(driver);
  }
  await waitFor(async () => /Connected/.test(await cardText(driver)), { what: 'the client connected' });
  return how;
}

module.exports = { PID, signIn, openSettings, cardText, cardBody, processesOf, residentBytes, mirror, lanRows, hostFromSettings, connectFromSettings };
