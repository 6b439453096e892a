'use strict';
// The supplier pages in a browser against the remote-service double: cards,
// figures and the detail; adding a supplier through the directory; editing
// one's own and a platform supplier; the Deal Room's states and application;
// the wholesale sellers and the complaints filed against them.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');
const { directoryFixture, directory, openPage, toast, HOSTILE, PID } = require('./customers-page');

let rig;
before(async () => { rig = await startRig({ fixture: directoryFixture() }); });
after(() => rig.close());

const S = `/pharmacies/${PID}/suppliers`;
const cards = (page) => page.$$eval('#supplierGrid .su-card', (c) => c.map((x) => x.querySelector('.su-card-head b').textContent.trim()));
const posts = (p) => rig.remote.requestsTo('POST', p).map((r) => r.body);

async function pickAdd(page, { name, phone = '0713 000 111', pick = false }) {
  await page.click('#addBtn');
  await page.fill('#addName', name);
  if (pick) {
    await page.waitForSelector('#addResults:not([hidden]) button');
    await page.click('#addResults button');
    assert.equal(await page.textContent('#addHint'), 'Existing Pellor supplier selected — just add your own contact details below.');
  }
  await page.fill('#addPhone', phone);
  await page.click('#addSave');
}

test('cards, figures, the invoices view and the detail; ?open= opens a listed supplier and leaves the address', async () => {
  rig.remote.reset();
  directory(rig);
  const own = rig.remote.state.pos.suppliers.find((s) => s.id === '5e1d0c3a-7b2d-4c11-9a01-3f6d0c1ae002');
  own.name = HOSTILE;
  const { page, context } = await openPage(rig, 'suppliers.html?open=5e1d0c3a-7b2d-4c11-9a01-3f6d0c1ae001');
  await page.waitForFunction(() => document.getElementById('detailDialog').classList.contains('open'));
  assert.equal(new URL(page.url()).pathname + new URL(page.url()).search, '/suppliers.html');
  assert.match(await page.textContent('#detailCard .dr-dlg-sub'), /^Nyerere Road, Dar es Salaam · Supplier since \d{2} [A-Z][a-z]{2} \d{4} · Preferred$/);
  assert.deepEqual(await page.$$eval('#detailCard .su-strip b', (b) => b.map((x) => x.textContent)), ['2', 'TZS 101,900', 'Active', 'Yes']);
  // The messages page tidies its address once it has read it: keep what it arrived with.
  let arrived = null;
  await Promise.all([page.waitForURL((u) => (/messages\.html\?new=1/.test(String(u)) ? (arrived = new URL(String(u))) : false)),
    page.click('#detailMessage')]);
  const q = arrived.searchParams;
  assert.deepEqual(Object.fromEntries(q), { new: '1', type: 'supplier', refId: '5e1d0c3a-7b2d-4c11-9a01-3f6d0c1ae001', name: 'Peter Lyimo', business: 'Medisel Ltd',
    phone: '0222 861 400', email: 'orders@medisel.example', location: 'Nyerere Road, Dar es Salaam' });
  await page.goto(rig.url('suppliers.html'));
  await page.evaluate(() => window.__suppliersReady);

  assert.deepEqual(await cards(page), ['Medisel Ltd', HOSTILE, 'Old Town Wholesalers']);
  const figs = await page.evaluate(() => ['figTotal', 'figActive', 'figPreferred', 'figReceived', 'figInvoices', 'figDeal', 'figDealSub']
    .map((id) => document.getElementById(id).textContent));
  assert.deepEqual(figs, ['3', '2 active', '1', 'TZS 163,900', '3 GRN invoices', 'Unlocked', '14 suppliers available']);
  await page.fill('#topSearch', 'INDUSTRIAL');
  assert.deepEqual(await cards(page), [HOSTILE]);
  await page.fill('#topSearch', 'nothing like it');
  assert.equal(await page.textContent('#supplierGrid'), 'No suppliers match your search');
  await page.click('#viewPills [data-view="invoices"]');
  assert.equal(await page.inputValue('#topSearch'), '', 'a view change clears the search');
  assert.equal(await page.isVisible('#addBtn'), false);
  // Newest received first; a note whose supplier is not listed is left out.
  const invoices = await page.$$eval('#invoiceBody tr', (r) => r.map((x) => [x.cells[0].textContent, x.cells[4].textContent]));
  assert.deepEqual(invoices, [['INV-88213', 'Pending verification'], ['DN-4471', 'Verified'], ['INV-88107', 'Posted to inventory']]);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  await context.close();
});

test('adding a supplier: a typed name equal to an entry but for case reuses it, a new one makes both, a pick posts only the supplier', async () => {
  rig.remote.reset();
  const d = directory(rig);
  const { page, context } = await openPage(rig, 'suppliers.html');

  await pickAdd(page, { name: 'Zenufa', phone: '' });
  assert.equal(await toast(page, 'Please enter at least a business name and phone number'), 'Please enter at least a business name and phone number');
  assert.equal(posts(S).length, 0);

  await page.fill('#addName', 'zenufa laboratories');
  await page.fill('#addPhone', '0713 000 111');
  await page.fill('#addAddress', '   ');
  await page.click('#addSave');
  assert.equal(await toast(page, 'Zenufa Laboratories added to your suppliers'), 'Zenufa Laboratories added to your suppliers');
  assert.equal(posts('/supplier-directory').length, 0, 'the entry was reused');
  const zenufa = d.entries.find((e) => e.name === 'Zenufa Laboratories');
  assert.deepEqual(posts(S), [{ directory_id: zenufa.id, contact_name: null, phone: '0713 000 111', email: null, address: null,
    category: 'Manufacturer', is_preferred: false }]);
  assert.equal((await cards(page)).pop(), 'Zenufa Laboratories', 'the new supplier goes last');

  await pickAdd(page, { name: 'Bahari Medics Ltd' });
  assert.equal(await toast(page, 'Bahari Medics Ltd created and added to your suppliers'), 'Bahari Medics Ltd created and added to your suppliers');
  assert.deepEqual(posts('/supplier-directory'), [{ name: 'Bahari Medics Ltd' }]);

  await pickAdd(page, { name: 'Mans', pick: true });
  assert.equal(await toast(page, 'Mansoor Daya Chemicals added to your suppliers'), 'Mansoor Daya Chemicals added to your suppliers');
  assert.equal(posts('/supplier-directory').length, 1);
  assert.equal(posts(S).length, 3);
  assert.equal(await page.textContent('#figTotal'), '6');

  // No match says what will happen.
  await page.click('#addBtn');
  await page.fill('#addName', 'Qwxyz');
  await page.waitForSelector('#addHint:not([hidden])');
  assert.equal(await page.textContent('#addHint'), 'No existing Pellor supplier matches "Qwxyz" — you\'ll create a new one.');
  await context.close();
});

test('editing: a platform supplier sends contact, phone and email only; one\'s own sends all six; an empty phone is refused', async () => {
  rig.remote.reset();
  directory(rig);
  const { page, context } = await openPage(rig, 'suppliers.html');
  const edit = async (name) => {
    await page.locator('#supplierGrid .su-card', { hasText: name }).click();
    await page.click('#detailEdit');
    await page.waitForSelector('#editDialog.open');
  };
  await edit('Medisel Ltd');
  assert.equal(await page.textContent('#editSub'), 'Update your contact details for this supplier');
  assert.equal(await page.isVisible('#editAddress'), false);
  await page.fill('#editPhone', ' ');
  await page.click('#editSave');
  assert.equal(await toast(page, 'Please enter a phone number'), 'Please enter a phone number');
  await page.fill('#editPhone', '0222 000 999');
  await page.fill('#editEmail', '');
  await page.click('#editSave');
  assert.equal(await toast(page, 'Supplier updated'), 'Supplier updated');
  assert.deepEqual(rig.remote.requestsTo('PATCH', S + '/5e1d0c3a-7b2d-4c11-9a01-3f6d0c1ae001').map((r) => r.body),
    [{ contact_name: 'Peter Lyimo', phone: '0222 000 999', email: null }]);
  assert.match(await page.textContent('#detailCard .dr-lines'), /Phone0222 000 999Email—AddressNyerere Road/);
  await page.click('#detailCard [data-close]');

  await edit('Pharmaken');
  assert.equal(await page.textContent('#editSub'), 'Update how this supplier appears in your list');
  await page.selectOption('#editCategory', 'Distributor');
  await page.check('#editPreferred');
  await page.click('#editSave');
  // The first edit's toast may still show: wait for the write itself.
  await page.waitForFunction(() => !document.getElementById('editDialog').classList.contains('open'));
  assert.deepEqual(rig.remote.requestsTo('PATCH', S + '/5e1d0c3a-7b2d-4c11-9a01-3f6d0c1ae002').map((r) => r.body), [{ contact_name: 'Asha Komba', phone: '0713 220 330',
    email: null, category: 'Distributor', address: 'Mikocheni Light Industrial Area', is_preferred: true }]);
  assert.equal(await page.textContent('#figPreferred'), '2');
  await context.close();
});

test('the Deal Room: locked with no or a rejected application, apply (licence required) to pending; the preview marked as a sample', async () => {
  rig.remote.reset();
  const d = directory(rig);
  d.dealRoom.forEach((a) => { a.status = 'rejected'; });
  const { page, context } = await openPage(rig, 'suppliers.html');
  await page.click('#viewPills [data-view="deal"]');
  assert.equal(await page.textContent('#figDeal'), 'Locked');
  assert.equal(await page.isVisible('#dealLock'), true);
  await page.click('#applyBtn');
  await page.click('#applySave');
  assert.equal(await toast(page, 'Enter your pharmacy license number to continue'), 'Enter your pharmacy license number to continue');
  await page.fill('#applyLicense', 'PC-2020-7');
  await page.fill('#applyYears', '4.7');
  await page.fill('#applyVolume', '2,500,000');
  await page.click('#applySave');
  assert.equal(await toast(page, 'Application submitted — we\'ll notify you once approved'), 'Application submitted — we\'ll notify you once approved');
  assert.deepEqual(posts(`/pharmacies/${PID}/deal-room/apply`), [{ license_number: 'PC-2020-7', tin_number: null, years_operating: 4, avg_monthly_volume: 2500000 }]);
  assert.equal(await page.textContent('#dealView h2'), 'Your application is under review');
  assert.equal(await page.textContent('#figDealSub'), 'Awaiting approval');

  await page.click('#demoApprove');
  assert.equal(await page.textContent('.su-preview'), 'Sample suppliers — preview');
  assert.equal(await page.locator('#dealGrid .su-deal-card').count(), 14);
  await page.click('#dealPills [data-filter="Importer"]');
  await page.fill('#dealSearch', 'vaccines');
  assert.equal(await page.textContent('#dealGrid'), 'No suppliers match your filters');
  await page.click('#dealPills [data-filter="all"]');
  assert.equal(await page.locator('#dealGrid .su-deal-card').count(), 1);
  await page.reload();
  await page.evaluate(() => window.__suppliersReady);
  assert.equal(await page.textContent('#figDeal'), 'Pending review', 'the demo switch changed this view only');
  await context.close();
});

test('my suppliers: sellers and complaints; a complaint refused empty, then filed and listed first as open', async () => {
  rig.remote.reset();
  directory(rig).sellers.push({ id: 'x', for_pharmacy_id: PID, pharmacy_id: 'ph-hostile', name: HOSTILE, image_url: null });
  const { page, context } = await openPage(rig, 'my-suppliers.html');
  assert.deepEqual(await page.$$eval('#sellerList .ms-seller b', (b) => b.map((x) => x.textContent)), ['Kariakoo Chemists', 'Lake Zone Distributors', HOSTILE]);
  assert.deepEqual(await page.$$eval('#complaintList .dr-pill', (p) => p.map((x) => x.textContent)), ['Open', 'Resolved']);
  assert.match(await page.textContent('#complaintList'), /Their response:Sorry — our van broke down/);

  await page.locator('#sellerList .ms-seller', { hasText: 'Lake Zone' }).locator('button').click();
  assert.equal(await page.textContent('#complaintSub'), 'Against Lake Zone Distributors');
  assert.equal(await page.inputValue('#complaintCategory'), 'Late delivery');
  await page.click('#complaintSend');
  assert.equal(await toast(page, 'Describe what happened first'), 'Describe what happened first');
  await page.selectOption('#complaintCategory', 'Pricing dispute');
  await page.fill('#complaintMessage', 'Invoice price was 10% above the quote.');
  await page.click('#complaintSend');
  assert.equal(await toast(page, 'Complaint filed'), 'Complaint filed');
  assert.deepEqual(posts(`/pharmacies/${PID}/supplier-complaints`), [{ seller_pharmacy_id: 'ph-lakezone', category: 'Pricing dispute',
    message: 'Invoice price was 10% above the quote.' }]);
  assert.match(await page.textContent('#complaintList .ms-complaint'), /^Pricing dispute against Lake Zone DistributorsOpen/);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);

  rig.remote.fail(`GET /pharmacies/${PID}/my-suppliers`, 500, 'Broken');
  await page.reload();
  assert.equal(await toast(page, 'Could not load your suppliers'), 'Could not load your suppliers');
  rig.remote.unfail();
  await context.close();
});
