'use strict';
// What the prescription pages' tests share: a small set of request lines
// (three customers, a name that is markup, two lines with no customer, one
// approved paper on file), times counted from this machine's midnight, and
// the steps of opening the pages.
const fs = require('node:fs');
const { DEMO_FIXTURE } = require('../remote/server');
const { toast } = require('./pos-page');

const HOSTILE = '<img src=x onerror="window.__pwned=1">';
const PID = 'ph-uhuru';
const MIN = 60000;

function pad(n) { return String(n).padStart(2, '0'); }
function ymd(d) { return d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate()); }

function rxFixture() {
  const base = JSON.parse(fs.readFileSync(DEMO_FIXTURE, 'utf8'));
  const now = Date.now();
  const midnight = new Date(now);
  midnight.setHours(0, 0, 0, 0);
  const at = (ms) => new Date(ms).toISOString();
  const firstOfMonth = ymd(new Date(midnight.getFullYear(), midnight.getMonth(), 1));
  const halima = { customer_id: 'pc-halima', customer_name: 'Halima Nyerere', customer_phone: '0712 345 678' };
  const joseph = { customer_id: 'pc-joseph', customer_name: 'Joseph Mwakyusa', customer_phone: '0754000111' };
  const line = (id, extra) => ({ id, pharmacy_id: PID, status: 'pending', requested_quantity: 2, ...extra });
  base.rx_requests = [
    line('rxl-1-amox', { ...halima, submission_id: 'sub-h', medicine_id: 'med-amoxil', requested_quantity: 21, images: ['http://127.0.0.1:9/a.png', 'http://127.0.0.1:9/b.png'], created_at: at(now - 30 * MIN) }),
    line('rxl-2-flag', { ...halima, submission_id: 'sub-h', medicine_name: 'Flagyl 400mg', requested_quantity: 14, created_at: at(now - 31 * MIN) }),
    line('rxl-3-vent', { ...joseph, submission_id: 'sub-j1', medicine_id: 'med-ventolin', medicine_name: 'Ventolin', created_at: at(now - 2 * 86400000),
      status: 'approved', approved_quantity: 1, reviewed_at: at(Math.max(midnight.getTime() + 1000, now - MIN)), reviewed_by_name: 'Neema Joseph Kileo', prescription_id: 'rxp-1' }),
    line('rxl-4-vent', { ...joseph, submission_id: 'sub-j2', medicine_id: 'med-ventolin', medicine_name: 'Ventolin', requested_quantity: 1, image_url: 'http://127.0.0.1:9/c.png', created_at: at(now - 3 * 3600000) }),
    line('rxl-5-host', { customer_id: 'pc-hostile', customer_name: HOSTILE, customer_phone: null, medicine_name: HOSTILE, created_at: at(now - 4 * 86400000),
      status: 'rejected', rejection_reason: HOSTILE, reviewed_at: at(midnight.getTime()), reviewed_by_name: 'Amina Mushi' }),
    line('rxl-6-walk', { customer_name: 'Old Walkin', medicine_id: 'med-missing', created_at: at(now - 5 * 86400000) }),
    line('rxl-7-walk', { customer_name: 'Newer Walkin', medicine_name: 'Cetirizine', created_at: at(now - 86400000), status: 'rejected', reviewed_at: at(now - 86400000 + MIN) }),
    line('rxl-8-amox', { ...joseph, submission_id: 'sub-j3', medicine_id: 'med-amoxil', created_at: at(now - 3 * 86400000), status: 'approved',
      approved_quantity: 10, reviewed_at: at(midnight.getTime() - 1000) }),
  ];
  base.prescriptions = [{ id: 'rxp-1', pharmacy_id: PID, patient_name: 'Joseph Mwakyusa', doctor_name: 'Dr. Rehema Temba', clinic_name: 'Aga Khan Hospital',
    issue_date: firstOfMonth, expiration_date: ymd(new Date(midnight.getFullYear(), midnight.getMonth() + 1, 1)),
    lines: [{ medicine_id: 'med-ventolin', medicine_name: 'Ventolin', quantity_prescribed: 2, quantity_dispensed: 1, dosage_note: '2 puffs when needed' }] }];
  return base;
}

// clock: the page's timers run on a fake clock (flowing until the test pauses it).
async function openRx(rig, { path = 'prescription-review.html', user = 'u-pharmacist-1', viewport, shell = false, clock = false } = {}) {
  const { context, page } = await rig.open({ viewport, shell, signedIn: { user, pharmacyId: PID } });
  await page.emulateMedia({ reducedMotion: 'reduce' });
  if (clock) await page.clock.install();
  await page.goto(rig.url(path));
  await page.evaluate(() => window.__rxReviewReady || window.__rxDetailReady);
  return { context, page };
}

// The detail page goes back to the review page a moment after a decision: its
// next load of that page waits until the test lets it, so what the detail page
// showed is read before it can be left. Answers the release.
async function holdReviewPage(page) {
  let release;
  const gate = new Promise((resolve) => { release = resolve; });
  await page.route(/\/prescription-review\.html(\?|$)/, async (route) => { await gate; await route.fallback(); });
  return release;
}

// Picks a day of the month the calendar shows, from the date button that opens it.
async function pickDay(page, button, day) {
  await page.click(button);
  await page.click(`.pk-cal .pk-cal-day[data-date="${day}"]`);
}

module.exports = { rxFixture, openRx, holdReviewPage, pickDay, toast, ymd, HOSTILE, PID };
