'use strict';
// What the Tovaline tests share: opening the point of sale and unlocking the
// demo patient's record the way a pharmacist does (the code read from the
// double, as the patient would read it from the SMS).
const PID = 'ph-uhuru';
const PATIENT = 'p-halima';
const PHONE = '0712345678';

// clock: the page's timers run on a fake clock (flowing until the test pauses it).
async function openPos(rig, { shell = false, viewport, clock = false } = {}) {
  const { context, page } = await rig.open({ shell, viewport, signedIn: { user: 'u-pharmacist-1', pharmacyId: PID } });
  await page.emulateMedia({ reducedMotion: 'reduce' });
  if (clock) await page.clock.install();
  await page.goto(rig.url('pos.html'));
  await page.waitForSelector('#tovalineBtn');
  return { context, page };
}

async function toCodeStep(rig, page, phone = PHONE) {
  await page.click('#tovalineBtn');
  await page.fill('#tovPhone', phone);
  await page.click('#tovLookupBtn');
  await page.click('[data-reason="follow_up"]');
  await page.click('#tovSendBtn');
  await page.waitForSelector('#tovDigits');
}

const codeOf = (rig) => rig.remote.state.tovaline.codes[PATIENT].code;

async function typeCode(page, code) {
  await page.click('.tov-digit[data-i="0"]');
  await page.keyboard.type(code);
}

async function unlock(rig, page) {
  await toCodeStep(rig, page);
  await typeCode(page, codeOf(rig));
  await page.click('#tovUnlock');
  await page.waitForSelector('#tovRecord.open .tov-visit.done');
  return rig.remote.state.tovaline.grants[rig.remote.state.tovaline.grants.length - 1];
}

module.exports = { openPos, toCodeStep, typeCode, unlock, codeOf, PID, PATIENT, PHONE };
