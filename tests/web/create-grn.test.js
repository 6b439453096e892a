'use strict';
// The goods received form in a browser against the remote-service double:
// the submit's checks and its chain of requests, a submit stopped half-way
// and sent again, drafts on this device and on the service, the calculator
// and the printed counter copy.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startRig, DEV_ORIGIN } = require('./support/rig');
const { openCreate, choose, fillLine, toast, toastAfter, until, holdLeave } = require('./grn-page');
const { WAIT_BOUND_MS } = require('./support/waits');

const HOSTILE = '<img src=x onerror="window.__pwned=1">';
const DRAFT_KEY = 'pellor_grn_draft_v1_ph-uhuru';

let rig;
before(async () => { rig = await startRig(); });
after(() => rig.close());

const P = '/pharmacies/ph-uhuru';
const writes = () => rig.remote.requests.filter((r) => r.method !== 'GET' && r.path.startsWith(P + '/grn'))
  .map((r) => r.method + ' ' + r.path.slice(P.length).replace(/grn-[0-9a-f-]{36}/, 'G').replace(/gi-[0-9a-f-]{36}/, 'I'));
const notesMade = () => rig.remote.state.grn ? rig.remote.state.grn.notes.filter((n) => !n.id.startsWith('grn-demo')) : [];
const localDraft = (page) => page.evaluate((k) => JSON.parse(localStorage.getItem(k)), DRAFT_KEY);

const submitAndToast = (page) => toastAfter(page, () => page.click('#submitBtn'));
// A sent form goes on to the stock list 2.2 s after its toast. Held, the form stays as the
// send left it for the reads after the toast; released, the page goes on as it would.
const holdForm = (context) => holdLeave(context, /\/inventory\.html(\?|#|$)/);

test('the submit checks in their order, the line-number rule, then a full submit in request order', async () => {
  rig.remote.reset();
  const { page, context } = await openCreate(rig);
  const leave = await holdForm(context);
  await page.evaluate(() => { window.__scrolled = []; Element.prototype.scrollIntoView = function () { window.__scrolled.push(this.className); }; });
  // The red mark lasts 2.4 s: noted as it is made, not looked for after the toast is read.
  await page.evaluate(() => {
    window.__flagged = [];
    new MutationObserver((records) => records.forEach((r) => {
      if (r.target.classList.contains('grn-flag') && !/(^|\s)grn-flag(\s|$)/.test(r.oldValue || '')) {
        window.__flagged.push([...document.querySelectorAll('#lineBody tr.grn-line')].indexOf(r.target));
      }
    })).observe(document.getElementById('lineBody'), { subtree: true, attributes: true, attributeFilter: ['class'], attributeOldValue: true });
  });
  assert.equal(await page.textContent('#grnBadge'), 'New GRN');
  const d = new Date();
  const today = `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
  assert.equal(await page.inputValue('#receivedDate'), today, 'today on this computer\'s calendar');
  assert.equal(await page.inputValue('#receivedBy'), 'Amina Mushi');

  const steps = [
    [null, 'Choose the supplier this delivery came from'],
    [() => choose(page, '#supplier', 'Medisel'), 'Enter the supplier invoice / delivery note number'],
    [() => page.fill('#invoiceRef', 'INV-7'), 'Add at least one item with quantity received and unit cost'],
    [() => page.evaluate(() => { document.getElementById('receivedDate').value = ''; }), 'Please set the date received'],
  ];
  for (const [step, want] of steps) {
    if (step) await step();
    assert.equal(await submitAndToast(page), want);
  }
  await page.evaluate((t) => { document.getElementById('receivedDate').value = t; }, today);
  // An item with no cost is left out without a word.
  await fillLine(page, 2, { term: 'panadol', received: 10 });
  assert.equal(await submitAndToast(page), 'Add at least one item with quantity received and unit cost');
  await fillLine(page, 2, { cost: 35 });
  await page.click('#addLineBtn');
  await fillLine(page, 3, { term: 'ventolin', received: 4, cost: 4000, price: 6500 });
  // Line 1 is blank and still counts: the unpriced line is the second.
  assert.equal(await submitAndToast(page), 'Set a retail selling price on line 2 \u2014 open Pricing. Received stock with no price cannot be sold');
  assert.equal(await page.isVisible('#lineBody tr.grn-pricing-row >> nth=1'), true, 'its pricing opened');
  assert.equal((await page.evaluate(() => window.__scrolled)).length, 1, 'scrolled to');
  assert.deepEqual(await page.evaluate(() => window.__flagged), [1], 'marked in red');
  await fillLine(page, 2, { price: 4500 });
  await page.fill('#notes', HOSTILE);
  assert.deepEqual(await page.$$eval('#totLines, #totQty, #totValue', (els) => els.map((e) => e.textContent)), ['3', '14', 'TZS 16,350']);

  await page.waitForFunction((k) => localStorage.getItem(k), DRAFT_KEY);
  // Each picked item's batch number is asked for on its own; the submit sends what the fields hold by then.
  await page.waitForFunction(() => [...document.querySelectorAll('#lineBody tr.grn-line [data-f="batch"]')].slice(1).every((f) => f.value !== ''));
  assert.equal(await submitAndToast(page), 'GRN-00018 submitted \u2014 2 item(s) added to inventory');
  assert.equal(await page.textContent('#grnBadge'), 'GRN-00018');
  assert.deepEqual(writes().filter((w) => !w.includes('grn-drafts')),
    ['POST /grn', 'PATCH /grn/G/items/I/check', 'PATCH /grn/G/items/I/check', 'POST /grn/G/verify', 'POST /grn/G/post']);
  const create = rig.remote.requestsTo('POST', P + '/grn')[0];
  assert.ok(create.headers['idempotency-key'], 'the create carries its key');
  assert.deepEqual(create.body.items.map((i) => [i.medicine_id, i.quantity_received, i.unit_cost, i.retail_price, i.pack_size, i.storage_location,
    i.wholesale_price, i.batch_number]), [['med-panadol', 10, 35, 4500, 1, 'In-store', null, 'B003'], ['med-ventolin', 4, 4000, 6500, 1, 'In-store', null, 'B002']]);
  assert.equal(create.body.invoice_number, 'INV-7');
  const [note] = notesMade();
  assert.equal(note.status, 'posted');
  assert.equal(await page.evaluate((k) => localStorage.getItem(k), DRAFT_KEY), null, 'the local draft is gone');
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  leave();
  await page.waitForURL(/inventory\.html$/);
  // The service draft is deleted without waiting for it: the delete may still be on its way.
  await until(() => rig.remote.state.grn.drafts.filter((x) => x.pharmacy_id === 'ph-uhuru' && x.id !== 'gd-demo-1').length === 0);
  await context.close();
});

test('a submit stopped at a check keeps the form; sent again after a reload it makes no second GRN and goes on', async () => {
  rig.remote.reset();
  const { page, context } = await openCreate(rig, { user: 'u-pharmacist-1' });
  await holdForm(context);
  await choose(page, '#supplier', 'Pharmaken');
  await page.fill('#invoiceRef', 'DN-1');
  await fillLine(page, 1, { term: 'zinkid', received: 50, cost: 40, price: 1000 });
  rig.remote.fail('PATCH ' + P + '/grn/*', 500, 'Line store unavailable');
  assert.equal(await submitAndToast(page), 'Line store unavailable');
  assert.equal(await page.isEnabled('#submitBtn'), true);
  assert.equal(await page.isEnabled('#saveDraftBtn'), true);
  const kept = await localDraft(page);
  assert.equal(kept.invoiceRef, 'DN-1', 'the form stays on this device');
  const key = rig.remote.requestsTo('POST', P + '/grn')[0].headers['idempotency-key'];
  assert.equal(kept.idempotencyKey, key);

  rig.remote.unfail();
  await page.reload();
  await page.evaluate(() => window.__createGrnReady);
  assert.match(await page.textContent('#restoreBanner'), /^Restored your unsaved GRN from moments ago — nothing was lost\./);
  // A pharmacist may not post: the note rests verified and the submit still succeeds.
  assert.match(await submitAndToast(page), /^GRN-\d+ submitted — 1 item\(s\) added to inventory$/);
  // The note the service holds for this delivery is continued, never made again.
  assert.deepEqual(rig.remote.requestsTo('POST', P + '/grn').map((r) => r.headers['idempotency-key']), [key]);
  const made = notesMade();
  assert.equal(made.length, 1, 'one GRN at the double');
  assert.equal(made[0].status, 'verified');
  assert.equal(await page.evaluate((k) => localStorage.getItem(k), DRAFT_KEY), null);
  await context.close();
});

// A batch number no seeded stock uses, so the batch the verify makes holds exactly what the note received.
const batchQty = (batch) => (rig.remote.state.pos.batches.filter((b) => b.batch_number === batch)[0] || {}).quantity;
const NUMBERED = /^GRN-\d+$/;

// The first submit stops at a refused check; the receiver corrects the form and submits again.
async function stopAtCheck(page, fill) {
  await choose(page, '#supplier', 'Medisel');
  await page.fill('#invoiceRef', 'INV-45');
  await fill();
  rig.remote.fail('PATCH ' + P + '/grn/*', 500, 'Line store unavailable');
  assert.equal(await submitAndToast(page), 'Line store unavailable');
  rig.remote.unfail();
  const [note] = notesMade();
  assert.match(note.grn_number, NUMBERED);
  assert.equal(await page.textContent('#grnBadge'), note.grn_number + ' \u00b7 not finished', 'the badge names the unfinished note');
  assert.equal(await page.textContent('#noteBanner'), note.grn_number + ' is not finished yet \u2014 Submit continues it with the lines below.');
  return note;
}

const corrections = [
  { name: 'a recount of 8 as 7',
    fill: (page) => fillLine(page, 1, { term: 'panadol', received: 8, cost: 30, price: 4500, batch: 'RC-1' }),
    correct: (page) => fillLine(page, 1, { received: 7 }),
    want: [['med-panadol', 7, 'RC-1']], lines: 1 },
  { name: 'a line added and one taken away',
    fill: async (page) => {
      await fillLine(page, 1, { term: 'panadol', received: 8, cost: 30, price: 4500, batch: 'RA-1' });
      await fillLine(page, 2, { term: 'ventolin', received: 4, cost: 4000, price: 6500, batch: 'RA-2' });
    },
    correct: async (page) => {
      await page.locator('#lineBody tr.grn-line').first().locator('[data-act="remove"]').click();
      await page.click('#addLineBtn');
      await fillLine(page, 2, { term: 'zinkid', received: 50, cost: 40, price: 1000, batch: 'RA-3' });
    },
    want: [['med-ventolin', 4, 'RA-2'], ['med-zinc', 50, 'RA-3']], lines: 2 },
];
for (const c of corrections) {
  test(`a form corrected after a refused check continues its note: ${c.name}`, async () => {
    rig.remote.reset();
    const { page, context } = await openCreate(rig);
    await holdForm(context);
    const first = await stopAtCheck(page, () => c.fill(page));
    await c.correct(page);
    // Without the service the note cannot be continued: nothing is left to the queue to replay the first delivery.
    await rig.remote.down();
    assert.equal(await submitAndToast(page), 'Could not reach the server. Please try again.');
    assert.equal(await page.evaluate(() => PellorQueue.pendingCount()), 0);
    await rig.remote.up();
    assert.equal(await submitAndToast(page), `${first.grn_number} submitted \u2014 ${c.lines} item(s) added to inventory`);
    const made = notesMade();
    assert.equal(made.length, 1, 'one note for the delivery');
    assert.equal(made[0].status, 'posted');
    assert.deepEqual(made[0].items.map((i) => [i.medicine_id, i.quantity_received, i.batch_number]).sort(), c.want.slice().sort());
    assert.ok(made[0].items.every((i) => i.is_checked));
    for (const [, qty, batch] of c.want) assert.equal(batchQty(batch), qty, 'stock raised by what the form says for ' + batch);
    for (const batch of ['RA-1']) assert.equal(batchQty(batch), undefined, 'a line taken away brings no stock');
    assert.equal(await page.textContent('#grnBadge'), first.grn_number);
    assert.deepEqual(rig.pageErrors(page), []);
    await context.close();
  });
}

test('a half-way note finished in Receiving history is not restored; one the service will not change is offered a fresh note', async () => {
  rig.remote.reset();
  const { page, context } = await openCreate(rig);
  await holdForm(context);
  const note = await stopAtCheck(page, () => fillLine(page, 1, { term: 'panadol', received: 8, cost: 30, price: 4500, batch: 'RF-1' }));

  // Finished elsewhere while this page is open: Submit says so and offers a fresh note.
  note.items.forEach((i) => { i.is_checked = true; });
  note.status = 'verified';
  await fillLine(page, 1, { received: 7 });
  assert.equal(await submitAndToast(page), `${note.grn_number} is already verified \u2014 it was finished in Receiving history`);
  assert.equal(await page.textContent('#noteBanner span'),
    `${note.grn_number} is already verified \u2014 it was finished in Receiving history. Start a fresh note to record this delivery as a GRN of its own.`);
  assert.equal(rig.remote.requestsTo('POST', `${P}/grn/${note.id}/verify`).length, 0, 'nothing of it is checked or verified again');

  // Reopened, the saved form is not brought back: the page starts fresh and says which note was finished.
  await page.reload();
  await page.evaluate(() => window.__createGrnReady);
  assert.equal(await page.isHidden('#restoreBanner'), true);
  assert.equal(await page.textContent('#noteBanner'), `${note.grn_number} was already finished in Receiving history \u2014 this form starts a fresh note.`);
  assert.equal(await page.inputValue('#invoiceRef'), '');
  assert.equal(await page.textContent('#grnBadge'), 'New GRN');
  assert.equal(await page.evaluate((k) => localStorage.getItem(k), DRAFT_KEY), null);
  await page.waitForFunction(() => document.getElementById('draftsCount').textContent === ' (1)');

  // The same form, its note changed elsewhere the same way but taken up again here: "Start a fresh note" makes a note of its own.
  await choose(page, '#supplier', 'Medisel');
  await page.fill('#invoiceRef', 'INV-46');
  await fillLine(page, 1, { term: 'panadol', received: 5, cost: 30, price: 4500, batch: 'RF-2' });
  rig.remote.fail('PATCH ' + P + '/grn/*', 500, 'Line store unavailable');
  assert.equal(await submitAndToast(page), 'Line store unavailable');
  rig.remote.unfail();
  const second = notesMade().find((n) => n.invoice_number === 'INV-46');
  // A service that will not change a received quantity: the page says so, and a fresh note takes the recount.
  rig.remote.fail(`PATCH ${P}/grn/${second.id}/*`, 422, 'Quantities cannot change after receiving.');
  await fillLine(page, 1, { received: 4 });
  assert.equal(await submitAndToast(page), `${second.grn_number} cannot take these changes: Quantities cannot change after receiving`);
  rig.remote.unfail();
  assert.equal(await page.textContent('#noteBanner span'), `${second.grn_number} cannot take these changes: Quantities cannot change after receiving. ` +
    'Start a fresh note to record this delivery as a GRN of its own.');
  assert.equal(second.items[0].quantity_received, 5, 'the note stays as it was');
  await page.click('#freshNoteBtn');
  assert.equal(await page.textContent('#grnBadge'), 'New GRN');
  assert.match(await submitAndToast(page), /^GRN-\d+ submitted — 1 item\(s\) added to inventory$/);
  const both = notesMade().filter((n) => n.invoice_number === 'INV-46');
  assert.equal(both.length, 2, 'a note of its own');
  assert.deepEqual(both.map((n) => [n.id === second.id, n.status, n.items[0].quantity_received]).sort(),
    [[false, 'posted', 4], [true, 'pending', 5]], 'the refused note left for Receiving history');
  assert.equal(batchQty('RF-2'), 4, 'the fresh note brought the recount in');
  assert.deepEqual(rig.pageErrors(page), []);
  await context.close();
});

test('a create whose answer is lost while the service stays up: its checks, verify and post wait in the queue and go in behind it', async () => {
  rig.remote.reset();
  const { page, context } = await openCreate(rig);
  // The queue is drained from this form: it must not go on to the stock list meanwhile.
  await holdForm(context);
  await choose(page, '#supplier', 'Medisel');
  await page.fill('#invoiceRef', 'INV-LOST');
  await fillLine(page, 1, { term: 'panadol', received: 6, cost: 30, price: 4500, batch: 'RL-1' });
  // Applied at the service, its answer cut; the queue's re-send is held until the page has finished.
  let creates = 0;
  let release;
  const gate = new Promise((r) => { release = r; });
  await context.route(`${DEV_ORIGIN}/api/v1${P}/grn`, async (route) => {
    if (route.request().method() !== 'POST') return route.fallback();
    if (++creates > 1) { await gate; return route.fallback(); }
    const url = route.request().url();
    await route.fetch({ url: rig.remote.origin + url.slice(DEV_ORIGIN.length) });
    return route.abort('connectionreset');
  });
  assert.equal(await submitAndToast(page), 'GRN saved offline \u2014 1 item(s) will be added to inventory once it syncs');
  assert.equal(rig.remote.requests.filter((r) => r.path.includes('local-')).length, 0, 'no step went out with a placeholder');
  release();
  const drained = () => page.evaluate(async () => { await PellorQueue.flush(); return (await PellorQueue.pendingCount()) === 0; });
  for (const end = Date.now() + WAIT_BOUND_MS; !(await drained());) assert.ok(Date.now() < end, 'the queue drains');
  const made = notesMade();
  assert.equal(made.length, 1);
  assert.equal(made[0].status, 'posted');
  assert.ok(made[0].items.every((i) => i.is_checked));
  assert.equal(batchQty('RL-1'), 6);
  assert.equal(rig.remote.requests.filter((r) => r.path.includes('local-')).length, 0);
  await context.close();
});

test('drafts: the empty-form rules, autosave to both places, restore, resume and discard', async () => {
  rig.remote.reset();
  const { page, context } = await openCreate(rig);
  const draftsAtService = () => rig.remote.state.grn.drafts.filter((x) => x.id !== 'gd-demo-1');
  const draftsCount = (n) => page.waitForFunction((t) => document.getElementById('draftsCount').textContent === t, n);
  await page.click('#saveDraftBtn');
  assert.equal(await toast(page), 'Nothing to save yet');
  // Only the date changed: still empty.
  await page.evaluate(() => { const d = document.getElementById('receivedDate'); d.value = '2026-01-02'; d.dispatchEvent(new Event('input', { bubbles: true })); });
  assert.equal(await toastAfter(page, () => page.click('#saveDraftBtn')), 'Nothing to save yet');
  // The count is asked for after the form is ready, not before.
  await draftsCount(' (1)');

  await page.fill('#invoiceRef', HOSTILE);
  await draftsCount(' (2)');
  assert.equal(draftsAtService().length, 1);
  const saved = await localDraft(page);
  assert.equal(saved.serverId, draftsAtService()[0].id, 'the service id kept with the local copy');
  await page.fill('#invoiceRef', 'INV-2');
  // Under load the 700 ms autosave may start first; "Save as draft" while it runs only saves here. Let this
  // change's autosave reach the service and end (the badge's count is asked for as it does) before asking
  // for the immediate save.
  const autosaved = () => {
    const reqs = rig.remote.requests;
    const put = reqs.findLastIndex((r) => r.method === 'PUT' && r.path.startsWith(P + '/grn-drafts/') && r.body && r.body.payload
      && r.body.payload.invoiceRef === 'INV-2');
    return put >= 0 && reqs.findLastIndex((r) => r.method === 'GET' && r.path === P + '/grn-drafts') > put;
  };
  await until(autosaved);
  assert.equal(await toastAfter(page, () => page.click('#saveDraftBtn')), 'Draft saved \u2014 find it anytime under "Saved drafts"');
  assert.equal(draftsAtService()[0].payload.invoiceRef, 'INV-2');
  assert.equal(rig.remote.requestsTo('POST', P + '/grn-drafts').length, 1, 'later saves replace it');

  // Emptying the form deletes the service draft.
  await page.fill('#invoiceRef', '');
  await draftsCount(' (1)');
  assert.equal(draftsAtService().length, 0);
  assert.equal(await page.evaluate((k) => localStorage.getItem(k), DRAFT_KEY), null);

  // Resume the other device's draft: blank fields keep what the form holds; a restored batch stays.
  await page.fill('#invoiceRef', 'KEEP-ME');
  await page.click('#draftsBtn');
  await page.waitForSelector('#draftsBody [data-resume]');
  assert.deepEqual(await page.$$eval('#draftsBody .cg-draft-text', (els) => els.map((e) => e.querySelector('b').textContent)).then((t) => t.length >= 1), true);
  rig.remote.state.grn.drafts.find((x) => x.id === 'gd-demo-1').payload.invoiceRef = '';
  assert.equal(await toastAfter(page, () => page.locator('#draftsBody .cg-draft', { hasText: 'Pharmaken' }).locator('[data-resume]').click()),
    'Draft resumed');
  assert.equal(await page.inputValue('#invoiceRef'), 'KEEP-ME');
  assert.equal(await page.locator('#supplier + .pk-select-btn').textContent(), 'Pharmaken');
  assert.equal(await page.inputValue('#lineBody tr.grn-line [data-f="batch"]'), 'B002');
  assert.equal(await page.textContent('#totValue'), 'TZS 3,600');
  assert.equal((await localDraft(page)).serverId, 'gd-demo-1');

  // Restore after a reload, then "Discard & start fresh".
  await page.reload();
  await page.evaluate(() => window.__createGrnReady);
  assert.equal(await page.inputValue('#invoiceRef'), 'KEEP-ME');
  // The discard loads the page anew: wait for the new page, not the one already loaded.
  const reloaded = page.waitForEvent('load');
  await page.click('#discardDraftBtn');
  await reloaded;
  await page.evaluate(() => window.__createGrnReady);
  assert.equal(await page.isHidden('#restoreBanner'), true);
  assert.equal(await page.inputValue('#invoiceRef'), '');
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(rig.pageErrors(page), []);
  await context.close();
});

test('a restored line without a batch asks for the next one; the drafts panel escapes and discards', async () => {
  rig.remote.reset();
  const line = { medicineId: 'med-brufen', inventoryId: 'inv-brufen-1', itemLabel: 'Brufen 400 mg \u2014 Ibuprofen \u00b7 tablet', strength: '400 mg',
    existing: true, image: null, batch: '', ordered: '', received: '3', cost: '10', expiry: '', pricing: { sellingPrice: '99' } };
  const { context, page } = await rig.open({ signedIn: { user: 'u-owner-1', pharmacyId: 'ph-uhuru' },
    storage: { [DRAFT_KEY]: JSON.stringify({ v: 1, savedAt: Date.now() - 5 * 60000, supplier: '', invoiceRef: '', receivedDate: '', receivedBy: '',
      notes: 'x', lines: [line] }) } });
  rig.remote.state.grn = undefined;
  await page.goto(rig.url('create-grn.html'));
  await page.evaluate(() => window.__createGrnReady);
  assert.match(await page.textContent('#restoreBanner'), /from 5 minutes ago/);
  await page.waitForFunction(() => document.querySelector('#lineBody [data-f="batch"]').value !== '');
  assert.match(await page.inputValue('#lineBody [data-f="batch"]'), /^B\d{3}$/);
  assert.equal(await page.locator('#lineBody .grn-pricing-btn').first().evaluate((b) => b.classList.contains('set')), true, 'the set dot');

  // The service's drafts exist once the page has asked for their count, after it is ready.
  await page.waitForFunction(() => document.getElementById('draftsCount').textContent === ' (1)');
  rig.remote.state.grn.drafts[0].payload.supplierLabel = HOSTILE;
  await page.click('#draftsBtn');
  const row = page.locator('#draftsBody .cg-draft').first();
  assert.match(await row.locator('b').textContent(), /^<img src=x/);
  assert.match(await row.locator('span').textContent(), /^1 line · saved /);
  await row.locator('[data-discard]').click();
  // Until the discard is answered the list still shows that one row: wait for it to go.
  await page.waitForFunction(() => {
    const rows = [...document.querySelectorAll('#draftsBody .cg-draft')];
    return !rows.some((r) => r.querySelector('b').textContent.startsWith('<img src=x'))
      && (/No saved drafts yet/.test(document.getElementById('draftsBody').textContent) || rows.length === 1);
  });
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  await context.close();
});

test('the calculator: precedence, percent, a trailing operator and division by zero; the print of a short line', async () => {
  rig.remote.reset();
  const { page, context } = await openCreate(rig);
  const cases = [
    ['2500\u00d720%', 500], ['2+3\u00d7', 5], ['2+3\u00d74', 14], ['10\u221212\u00f74', 7], ['5\u00f70', null], ['\u00d75', null],
    ['1\u00f73', 0.33], ['50%', 0.5], ['7', 7],
  ];
  assert.deepEqual(await page.evaluate((c) => c.map(([e]) => PellorCalculator.evaluate(e)), cases), cases.map((c) => c[1]));
  await page.click('.pcalc-btn');
  for (const k of ['5', '\u00f7', '0', '=']) await page.click(`.pcalc-keys [data-key="${k}"]`);
  assert.equal(await toast(page), 'That calculation has no result');
  assert.equal(await page.textContent('.pcalc-screen'), '0');
  for (const k of ['2', '5', '0', '0', '\u00d7', '2', '0', '%', '=']) await page.click(`.pcalc-keys [data-key="${k}"]`);
  assert.equal(await page.textContent('.pcalc-screen'), '500');
  assert.equal(await page.inputValue('#invoiceRef'), '', 'it never writes into the form');

  await page.evaluate(() => { window.__printed = []; PellorDoc.print = (m) => window.__printed.push(m); });
  await choose(page, '#supplier', 'Medisel');
  await fillLine(page, 1, { term: 'panadol', ordered: 10, received: 8, cost: 30, batch: 'B9' });
  await page.click('#printBtn');
  const doc = (await page.evaluate(() => window.__printed))[0];
  assert.equal(doc.stamp, 'Draft');
  assert.deepEqual(doc.reference[0], ['GRN No.', 'New GRN']);
  assert.deepEqual(doc.to.rows[0], ['Name', 'Medisel Ltd']);
  assert.deepEqual(doc.rows[0], { item: { text: 'Panadol 500 mg', sub: 'Paracetamol' }, batch: 'B9', expiry: '\u2014', ordered: '10',
    received: { text: '8 (short)', flag: true }, cost: 'TZS 30', subtotal: 'TZS 240' });
  assert.deepEqual(doc.rows[1].item, { text: '\u2014', sub: '' }, 'a blank line prints too');
  assert.deepEqual(doc.totals, [['Line items', '2'], ['Total quantity', '8']]);
  await context.close();
});
