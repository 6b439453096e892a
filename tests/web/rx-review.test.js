'use strict';
// The prescription review and detail pages in a browser against the
// remote-service double: figures, folders and search; rejecting; approving
// in turns against the paper on file; the detail page's decisions and its
// message to the review page; the customer's thread; the support ticket.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');
const { pauseClock } = require('./support/clock');
const { rxFixture, openRx, holdReviewPage, pickDay, toast, ymd, HOSTILE, PID } = require('./rx-page');

let rig;
before(async () => { rig = await startRig({ fixture: rxFixture() }); });
after(() => rig.close());

const figures = (page) => page.evaluate(() => ['figPending', 'figApproved', 'figRejected', 'figTotal'].map((id) => document.getElementById(id).textContent));
const folders = (page) => page.$$eval('#rxGrid .rx-folder', (els) => els.map((e) => [e.querySelector('.rx-folder-name').textContent, e.querySelector('.rx-folder-sub').textContent]));
const batches = (page) => page.$$eval('#rxGrid .rx-batch', (els) => els.map((e) => [...e.querySelectorAll('.rx-pill')].map((p) => p.textContent).join(' ') + ' | ' + e.querySelector('.rx-batch-med').textContent));
// A page of an earlier test renewing its session after a reset writes nothing of the page's.
const writes = () => rig.remote.requests.filter((r) => r.method === 'POST' && r.path !== '/auth/refresh');
const openBatch = async (page, folder, med) => {
  await page.click(`.rx-folder[data-folder="${folder}"]`);
  await page.locator('#rxGrid .rx-batch', { hasText: med }).first().click();
  await page.waitForSelector('#bookWrap.open');
};

test('figures from local midnight, folders pending first then by name, search and tabs, the customer\u2019s batches; every text escaped', async () => {
  rig.remote.reset();
  const { page, context } = await openRx(rig);
  assert.deepEqual(await figures(page), ['4', '1', '1', '8'], 'a decision a second before midnight is not today\u2019s; one at midnight is');
  assert.deepEqual(await folders(page), [
    ['Halima Nyerere', '1 prescription \u00b7 2 pending'], ['Joseph Mwakyusa', '3 prescriptions \u00b7 1 pending'],
    ['Newer Walkin', '2 prescriptions \u00b7 1 pending'], [HOSTILE, '1 prescription']]);
  assert.equal(await page.textContent('#viewCount'), '4 customers');
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.equal(rig.remote.requestsTo('GET', '/medicines/med-amoxil').length, 1, 'one lookup for the two lines of that medicine');

  await page.fill('#rxSearch', '  joSEPH ');
  assert.deepEqual((await folders(page)).map((f) => f[0]), ['Joseph Mwakyusa']);
  assert.equal(await page.textContent('#viewCount'), '1 customer');
  await page.fill('#rxSearch', 'nobody');
  assert.equal(await page.textContent('#rxGrid'), 'No prescriptions match this view.');
  await page.fill('#rxSearch', '');
  await page.click('#statusTabs [data-tab="rejected"]');
  assert.deepEqual((await folders(page)).map((f) => f[0]), [HOSTILE]);

  // Opening a folder resets the tab; the customer's batches newest first, searched by medicine.
  await page.click('#statusTabs [data-tab="all"]');
  await page.click('.rx-folder[data-folder="pc-joseph"]');
  assert.equal(await page.textContent('#viewTitle'), 'Joseph Mwakyusa');
  assert.deepEqual(await batches(page), ['Pending | Ventolin', 'Approved | Ventolin', 'Approved | Amoxil']);
  assert.equal(await page.textContent('#viewCount'), '3 shown');
  await page.fill('#rxSearch', 'amox');
  assert.deepEqual(await batches(page), ['Approved | Amoxil']);
  await page.fill('#rxSearch', '');
  await page.click('#statusTabs [data-tab="approved"]');
  assert.equal(await page.textContent('#viewCount'), '2 shown');
  await page.click('#backToFolders');
  assert.equal(await page.textContent('#viewTitle'), 'Customers');
  assert.equal(await page.locator('#statusTabs .on').textContent(), 'Approved', 'going back keeps the tab');

  // The Halima batch is new and has two photos; its book lists both lines.
  await page.click('#statusTabs [data-tab="all"]');
  await page.click('.rx-folder[data-folder="pc-halima"]');
  assert.deepEqual(await batches(page), ['Pending Urgent 2 photos | 2 medicines']);
  await page.click('#rxGrid .rx-batch');
  assert.equal(await page.textContent('#bookCrumb'), 'Prescription Review \u203a 2 medicines');
  assert.deepEqual(await page.$$eval('#bookLeft .rx-line b', (b) => b.map((x) => x.textContent)), ['Amoxil', 'Flagyl 400mg']);
  assert.equal(await page.getAttribute('#bookLeft a[href^="tel:"]', 'href'), 'tel:0712345678');
  assert.match(await page.textContent('#bookRight'), /^ReviewSelect Approve or Reject on a medicine/);
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('#bookWrap.open').count(), 0);

  // The rejected batch of the hostile name shows its reason as text.
  await page.click('#backToFolders');
  await openBatch(page, 'pc-hostile', 'img');
  assert.equal(await page.locator('#bookRight .rx-card p').first().textContent(), HOSTILE);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(rig.pageErrors(page), []);
  await context.close();
});

test('reject needs a reason; a quick reason fills it; the line is rejected and the book stays on the batch', async () => {
  rig.remote.reset();
  const { page, context } = await openRx(rig);
  await openBatch(page, 'pc-halima', '2 medicines');
  await page.click('#bookLeft [data-act="reject"][data-line="rxl-2-flag"]');
  await page.click('#rejectSend');
  assert.equal(await toast(page, 'Please give a reason for rejection.'), 'Please give a reason for rejection.');
  assert.equal(writes().length, 0);
  await page.click('#bookRight [data-reason="Prescription appears expired"]');
  assert.equal(await page.inputValue('#rejectReason'), 'Prescription appears expired');
  await page.fill('#rejectReason', '  Prescription appears expired  ');
  await page.click('#rejectSend');
  assert.equal(await toast(page, 'Prescription rejected and customer notified.'), 'Prescription rejected and customer notified.');
  assert.deepEqual(writes().map((r) => [r.path, r.body]), [['/rx-requests/rxl-2-flag/review', { approved: false, rejection_reason: 'Prescription appears expired' }]]);
  await page.waitForSelector('#bookLeft .rx-mark.rejected');
  assert.match(await page.textContent('#bookRight'), /Flagyl 400mg — RejectedPrescription appears expiredRejected by Neema Joseph Kileo · Just now1 medicine still pending/);
  assert.equal(await page.textContent('#figRejected'), '2');
  await context.close();
});

test('approve: refusals in the page and from the service, approval in turns, the matched paper shown before the toast', async () => {
  rig.remote.reset();
  // The matched paper's banner stands a while before the toast: on a clock of the test's own.
  const { page, context } = await openRx(rig, { clock: true });
  const today = new Date();
  const first = ymd(new Date(today.getFullYear(), today.getMonth(), 1));
  const later = ymd(new Date(today.getFullYear(), today.getMonth(), 20));
  const early = ymd(new Date(today.getFullYear(), today.getMonth(), 10));

  await openBatch(page, 'pc-halima', '2 medicines');
  await page.click('#bookLeft [data-act="approve"]');
  await page.fill('#apPatient', 'Halima Nyerere');
  await page.fill('#apDoctor', 'Dr. Komba');
  await page.fill('#apClinic', 'Mwananyamala');
  // The expiration calendar refuses days before the issue date; a later issue date clears the expiration.
  await pickDay(page, '#apExpiry', early);
  await pickDay(page, '#apIssue', later);
  assert.equal(await page.textContent('#apExpiry'), 'Select date');
  await page.click('#apExpiry');
  assert.equal(await page.locator(`.pk-cal-day[data-date="${early}"]`).isDisabled(), true);
  assert.equal(await page.locator(`.pk-cal-day[data-date="${later}"]`).isDisabled(), false);
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('.pk-cal').count(), 0, 'Escape closes the calendar first');
  assert.equal(await page.locator('#bookWrap.open').count(), 1);
  await pickDay(page, '#apIssue', first);
  await pickDay(page, '#apExpiry', later);

  for (const box of await page.$$('#approveForm [data-f="use"]')) await box.uncheck();
  await page.click('#approveSend');
  assert.equal(await toast(page, 'Please fill in every required field for at least one checked medicine.'), 'Please fill in every required field for at least one checked medicine.');
  // The paper covers the first medicine only: checked alone, dispensing more than prescribed is refused here.
  await page.check('#approveForm [data-offer="rxl-1-amox"] [data-f="use"]');
  await page.fill('#approveForm [data-offer="rxl-1-amox"] [data-f="dispense"]', '30');
  await page.click('#approveSend');
  assert.equal(await page.textContent('#approveError'), 'Dispense quantity can\'t exceed the prescribed quantity.');
  assert.equal(writes().length, 0);
  await page.fill('#approveForm [data-offer="rxl-1-amox"] [data-f="dispense"]', '21');
  await page.fill('#approveForm [data-offer="rxl-1-amox"] [data-f="dosage"]', ' 1 capsule three times daily ');
  await page.click('#approveSend');
  assert.equal(await toast(page, 'Prescription approved and dispensed.'), 'Prescription approved and dispensed.');
  assert.deepEqual(writes()[0].body, { patient_name: 'Halima Nyerere', doctor_name: 'Dr. Komba', clinic_name: 'Mwananyamala', issue_date: first, expiration_date: later,
    lines: [{ request_id: 'rxl-1-amox', quantity_prescribed: 21, dispense_quantity: 21, dosage_note: '1 capsule three times daily' }], other_medicine_lines: [] });
  // The second paper: the book offers "Add Prescription" for the line still pending. The
  // book is drawn again once the list is read back after the toast; until then it offers "Approve".
  await page.waitForSelector('#bookLeft [data-act="approve"]:text-is("Add Prescription")');
  assert.equal(await page.textContent('#bookLeft [data-act="approve"]'), 'Add Prescription');
  assert.match(await page.textContent('#bookRight'), /Approved prescriptionPatientHalima NyerereDoctorDr\. Komba.*Amoxil — 21 of 21 dispensed \(1 capsule three times daily\) Locked.*1 medicine still pending/);
  await page.keyboard.press('Escape');

  // Joseph's new Ventolin request against the paper on file: more than it still allows is the service's refusal, verbatim.
  await page.click('#backToFolders');
  await openBatch(page, 'pc-joseph', 'Ventolin');
  await page.click('#bookLeft [data-act="approve"]');
  await page.fill('#apPatient', 'joseph mwakyusa');
  await page.fill('#apDoctor', 'Dr. Rehema Temba');
  await page.fill('#apClinic', 'Aga Khan Hospital');
  await pickDay(page, '#apIssue', first);
  await pickDay(page, '#apExpiry', later);
  await page.fill('#approveForm [data-f="prescribed"]', '2');
  await page.fill('#approveForm [data-f="dispense"]', '2');
  await page.click('#approveSend');
  await page.waitForSelector('#approveError:not([hidden])');
  assert.equal(await page.textContent('#approveError'), 'This prescription is already on file: 1 of 2 Ventolin dispensed, only 1 left');
  assert.equal(await page.inputValue('#apDoctor'), 'Dr. Rehema Temba', 'the form stays filled');
  await page.fill('#approveForm [data-f="dispense"]', '1');
  await page.waitForFunction(() => !document.querySelector('#toast.show'));
  await pauseClock(page);
  await page.click('#approveSend');
  await page.waitForSelector('#approveMatch:not([hidden])');
  assert.equal(await page.textContent('#approveMatch'), 'Matches an existing prescription on file. Dispensed so far \u2014 Ventolin: 2 of 2');
  assert.equal(await page.locator('#toast.show').count(), 0, 'the banner first, the toast after it');
  await page.clock.runFor(2800);
  assert.equal(await toast(page, 'Prescription approved and dispensed.'), 'Prescription approved and dispensed.');
  assert.equal(rig.remote.state.rx_requests.find((r) => r.id === 'rxl-4-vent').status, 'approved');
  await page.waitForFunction(() => !document.querySelector('#bookLeft [data-act="approve"]'));
  assert.deepEqual(rig.pageErrors(page), []);
  await context.close();
});

test('the customer\u2019s thread from the book\u2019s Message button; the support ticket with its fallbacks', async () => {
  rig.remote.reset();
  const { page, context } = await openRx(rig);
  await openBatch(page, 'pc-joseph', 'Ventolin');
  await page.click('#supportBtn');
  assert.equal(await page.inputValue('#supportSubject'), 'Help reading a prescription \u2014 Ventolin');
  await page.fill('#supportSubject', ' ');
  await page.click('#supportSend');
  assert.equal(await toast(page, 'Please add a subject.'), 'Please add a subject.');
  await page.fill('#supportSubject', 'Cannot read the dose');
  await page.click('#supportSend');
  assert.equal(await toast(page, 'Sent to Pellor Support \u2014 we\'ll reply shortly.'), 'Sent to Pellor Support \u2014 we\'ll reply shortly.');
  assert.deepEqual(rig.remote.requestsTo('POST', `/pharmacies/${PID}/support/tickets`).map((r) => r.body), [{ category: 'prescription_help', subject: 'Cannot read the dose',
    body: 'I\'m having trouble reading this prescription \u2014 can you take a look?', rx_request_id: 'rxl-4-vent' }]);
  assert.equal(await page.locator('#supportDialog.open').count(), 0);

  rig.remote.fail(`/pharmacies/${PID}/chat/threads/with-customer/pc-joseph`, 409, 'This customer has blocked messages');
  await page.click('#bookLeft [data-act="message"]');
  assert.equal(await toast(page, 'This customer has blocked messages'), 'This customer has blocked messages');
  rig.remote.unfail();
  // The messages page drops ?open= from its address once it has opened the thread: keep what it arrived with.
  let arrived = null;
  await Promise.all([page.waitForURL((u) => (/messages\.html\?open=thr-/.test(String(u)) ? (arrived = new URL(String(u))) : false)),
    page.click('#bookLeft [data-act="message"]')]);
  assert.equal(arrived.searchParams.get('open'), rig.remote.state.chat_threads.find((t) => t.customer_id === 'pc-joseph').id);
  await context.close();
});

test('detail page: no id, not found, a load failure; approving hands its message to the review page', async () => {
  rig.remote.reset();
  const cases = [
    ['prescription-detail.html', 'Prescription', 'No prescription id given.'],
    ['prescription-detail.html?id=nope', 'Not found', 'This prescription request could not be found.'],
  ];
  const { page, context } = await openRx(rig, { path: cases[0][0] });
  for (const [p, title, sub] of cases) {
    await page.goto(rig.url(p));
    await page.evaluate(() => window.__rxDetailReady);
    assert.deepEqual([await page.textContent('#rdTitle'), await page.textContent('#rdSub')], [title, sub], p);
  }
  rig.remote.fail(`/pharmacies/${PID}/rx-requests`, 500, 'boom');
  await page.goto(rig.url('prescription-detail.html?id=rxl-4-vent'));
  await page.evaluate(() => window.__rxDetailReady);
  assert.equal(await page.textContent('#rdSub'), 'Could not load this prescription. Please refresh.');
  rig.remote.unfail();

  await page.goto(rig.url('prescription-detail.html?id=rxl-5-host'));
  await page.evaluate(() => window.__rxDetailReady);
  assert.equal(await page.textContent('#rdDecision p'), 'Rejected by Amina Mushi: ' + HOSTILE);
  assert.equal(await page.locator('#rdMessage').count(), 1);
  await page.goto(rig.url('prescription-detail.html?id=rxl-6-walk'));
  await page.evaluate(() => window.__rxDetailReady);
  assert.equal(await page.locator('#rdMessage').count(), 0, 'no Message without a customer');
  assert.equal(await page.textContent('#rdItem b'), 'Medicine', 'a failed lookup');

  await page.goto(rig.url('prescription-detail.html?id=rxl-4-vent'));
  await page.evaluate(() => window.__rxDetailReady);
  assert.deepEqual([await page.textContent('#rdTitle'), await page.textContent('#rdSub'), await page.textContent('#rdStatus')], ['RX-RXL-4-VE', 'Submitted by Joseph Mwakyusa', 'Pending']);
  await page.click('#rdApprove');
  assert.equal(await page.inputValue('#apPatient'), 'Joseph Mwakyusa');
  await page.click('#apSend');
  assert.equal(await toast(page, 'Please fill in all prescription details'), 'Please fill in all prescription details');
  await page.fill('#apDoctor', 'Dr. Rehema Temba');
  await page.fill('#apClinic', 'Aga Khan Hospital');
  await page.fill('#apIssue', rig.remote.state.prescriptions[0].issue_date);
  await page.fill('#apExpiry', rig.remote.state.prescriptions[0].expiration_date);
  await page.fill('#apMeds [data-first] [data-f="now"]', '2');
  await page.click('#apSend');
  assert.equal(await toast(page, 'Quantity to dispense now cannot exceed quantity prescribed'), 'Quantity to dispense now cannot exceed quantity prescribed');
  await page.fill('#apMeds [data-first] [data-f="now"]', '1');
  await page.click('#apAddMed');
  await page.fill('#apMeds .rd-med:not([data-first]) [data-f="name"]', 'Prednisolone');
  await page.fill('#apMeds .rd-med:not([data-first]) [data-f="rx"]', '10');
  const back = await holdReviewPage(page);
  await page.click('#apSend');
  assert.equal(await toast(page, 'Prescription approved and medicine dispensed'), 'Prescription approved and medicine dispensed');
  const sent = rig.remote.requestsTo('POST', '/rx-requests/rxl-4-vent/review')[0].body;
  assert.deepEqual(sent.other_medicine_lines, [{ medicine_name: 'Prednisolone', quantity_prescribed: 10, dosage_note: null }]);
  assert.match(await page.textContent('#rdDecision p'), /^Approved by Neema Joseph Kileo on [A-Z][a-z]{2} \d+, \d{4}\. 1 unit dispensed at TZS [\d,]+ each\.$/);
  back();
  await page.waitForURL(/prescription-review\.html$/);
  assert.equal(await toast(page, 'RX-RXL-4-VE approved \u2014 matched an existing prescription on file'), 'RX-RXL-4-VE approved \u2014 matched an existing prescription on file');
  assert.equal(await page.evaluate(() => sessionStorage.getItem('pellor_rx_flash')), null, 'shown once');
  await context.close();
});

test('detail page: reject with a listed or typed reason; Message opens the customer\u2019s thread', async () => {
  rig.remote.reset();
  const { page, context } = await openRx(rig, { path: 'prescription-detail.html?id=rxl-1-amox' });
  await page.click('#rdReject');
  await page.click('#rjSend');
  assert.equal(await toast(page, 'Choose a reason for rejection'), 'Choose a reason for rejection');
  await page.locator('#rjReasons label', { hasText: 'Other' }).click();
  await page.click('#rjSend');
  assert.equal(await toast(page, 'Please describe the reason'), 'Please describe the reason');
  await page.fill('#rjOther', 'Wrong patient name');
  const back = await holdReviewPage(page);
  await page.click('#rjSend');
  assert.equal(await toast(page, 'Prescription rejected'), 'Prescription rejected');
  assert.deepEqual(rig.remote.requestsTo('POST', '/rx-requests/rxl-1-amox/review')[0].body, { approved: false, rejection_reason: 'Wrong patient name' });
  assert.equal(await page.evaluate(() => sessionStorage.getItem('pellor_rx_flash')), 'RX-RXL-1-AM rejected \u2014 Wrong patient name');
  back();
  await page.waitForURL(/prescription-review\.html$/);

  await page.goto(rig.url('prescription-detail.html?id=rxl-2-flag'));
  await page.evaluate(() => window.__rxDetailReady);
  await Promise.all([page.waitForURL(/messages\.html\?open=thr-/), page.click('#rdMessage')]);
  assert.equal(rig.remote.requestsTo('POST', `/pharmacies/${PID}/chat/threads/with-customer/pc-halima`).length, 1);
  await context.close();
});
