'use strict';
// The Norvash hub and the price comparison in a browser against the double's
// demo marketplace: figures, tabs and search, the panels, accepting a quote
// only on confirmation and paying for it, declining, the proof viewer, and
// the comparison grid with its proposal.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { startRig } = require('./support/rig');
const { norvashFixture, market, openPage, writes, toast, until } = require('./norvash-page');

const HOSTILE = '<img src=x onerror="window.__pwned=1">';

let rig;
before(async () => { rig = await startRig({ fixture: norvashFixture() }); });
after(() => rig.close());

// A fresh demo marketplace, with handles on its records.
function seed(mutate) {
  rig.remote.reset();
  const n = market(rig);
  const quote = (seller, status, extra = {}) => n.quotes.find((q) => q.recipient_pharmacy_id === seller && q.status === status
    && Object.entries(extra).every(([k, v]) => q[k] === v));
  const h = {
    n,
    open: quote('ph-msasani', 'sent'),
    openMwanza: quote('ph-mwanza', 'sent'),
    paid: quote('ph-mwanza', 'accepted'),
    pending: quote('ph-msasani', 'accepted'),
    expired: quote('ph-dodoma', 'sent'),
    declined: quote('ph-msasani', 'declined'),
    compared: n.requests.find((r) => r.sender_pharmacy_id === 'ph-uhuru' && r.recipient_ids.length === 3),
  };
  if (mutate) mutate(h, rig.remote.state);
  return h;
}
const hub = (opts) => openPage(rig, 'norvash.html', opts);
const rowIds = (page) => page.$$eval('#nhBody tr.nv-row', (rows) => rows.map((r) => r.getAttribute('data-id')));
const cells = (page, id) => page.$$eval(`#nhBody tr[data-id="${id}"] td`, (tds) => tds.map((td) => td.textContent));
const accepts = (q) => writes(rig, 'POST', `/norvash/quotes/${q.id}/accept`);
const payments = () => writes(rig, 'POST', /^\/wholesale-market\/orders\/[^/]+\/submit-payment$/);
async function tab(page, name) { await page.click(`#nhTabs [data-tab="${name}"]`); }
async function choiceStep(page) { await page.waitForSelector('#acceptBody .nh-choice[data-act="pickup"]'); }

test('figures, counters and tabs; actions by status; search over items; every outside name shown as text', async () => {
  const h = seed((h, st) => {
    st.pharmacies.find((p) => p.id === 'ph-mwanza').name = HOSTILE;
    for (const row of st.norvash_inbox) if (row.sender && row.sender.name === 'Mwanza MedSupply') row.sender.name = HOSTILE;
    // One sent request nobody has quoted yet.
    const r = h.n.requests.find((x) => x.items[0].medicine_name === 'Flagyl');
    for (const row of st.norvash_inbox) if (row.request_id === r.id) row.status = 'pending';
    h.unquoted = r;
  });
  const { page, context } = await hub();
  const figs = await page.$$eval('.nh-fig', (els) => els.map((e) => [...e.children].map((c) => c.textContent)));
  assert.deepEqual(figs, [['Requests sent', '5', '2 awaiting reply'], ['Quotes received', '6', '2 open to accept'],
    ['Acceptance rate', '67%', '2 of 3 decided'], ['Avg. response time', '13.3h', 'request sent \u2192 quote received']]);
  assert.deepEqual(await page.$$eval('#nhTabs em', (els) => els.map((e) => e.textContent)), ['2', '5', '2']);
  const badge = await page.waitForSelector('.pk-nav-link[href="norvash.html"] .pelk-nav-badge');
  assert.equal(await badge.textContent(), '2', 'the sidebar badge counts as the Received tab does');

  // Received: the sender's name from the service is text, not markup.
  const received = await page.$$eval('#nhBody tr.nv-row', (rows) => rows.map((r) => r.cells[0].textContent));
  assert.ok(received.includes(HOSTILE), 'the hostile name is shown literally');
  assert.equal(await page.$$eval('#nhBody tr.nv-row', (rows) => rows.length), 3);

  await tab(page, 'sent');
  const compared = await cells(page, h.compared.id);
  assert.deepEqual(compared.slice(1, 4), ['3 items', '2/3 quoted', 'open']);
  assert.match(compared[0], /^REQ-[0-9A-F-]{8}$/);
  assert.deepEqual(await page.$$eval(`#nhBody tr[data-id="${h.compared.id}"] [data-act]`, (a) => a.map((x) => x.textContent)), ['Reorder', 'Compare']);
  assert.deepEqual(await page.$$eval(`#nhBody tr[data-id="${h.unquoted.id}"] [data-act]`, (a) => a.map((x) => x.textContent)), ['Reorder'],
    'no quoted recipient, no Compare');
  await page.click(`#nhBody tr[data-id="${h.compared.id}"] td:nth-child(2)`);
  await page.waitForSelector('#requestPanel.open');
  assert.equal(await page.textContent('#requestBody h3'), 'Items requested (3)');
  const sentTo = await page.$$eval('#requestBody .nv-list-row', (rows) => rows.slice(3).map((r) => r.textContent));
  assert.ok(sentTo.some((t) => t.includes(HOSTILE) && t.includes('Nyamagana, Mwanza') && t.endsWith('quoted')), sentTo.join(' | '));
  await page.keyboard.press('Escape');

  await tab(page, 'quotes');
  const act = async (q) => page.$$eval(`#nhBody tr[data-id="${q.id}"] [data-act]`, (a) => a.map((x) => x.textContent));
  const status = async (q) => (await cells(page, q.id))[2];
  assert.deepEqual([await status(h.open), await act(h.open)], ['sent', ['Accept']]);
  assert.deepEqual([await status(h.expired), await act(h.expired)], ['expired', []]);
  assert.deepEqual([await status(h.pending), await act(h.pending)], ['payment pending', ['Finish payment']], 'payment pending, whatever its expiry');
  assert.deepEqual([await status(h.declined), await act(h.declined)], ['declined', []]);

  // The search is a plain text test over the items, field names included; a tab change clears it.
  const cases = [['coartem', [h.paid.id]], ['medicine', await rowIds(page)], ['nothing-like-this', []]];
  for (const [term, want] of cases) {
    await page.fill('#searchInput', term);
    assert.deepEqual((await rowIds(page)).sort(), want.slice().sort(), term);
  }
  assert.equal(await page.textContent('#nhBody .nv-empty'), 'No quotes received yet');
  await tab(page, 'sent');
  assert.equal(await page.inputValue('#searchInput'), '');

  // The quote panel: lines, the sum without the unpriced line, the seller as text.
  await tab(page, 'quotes');
  await page.click(`#nhBody tr[data-id="${h.openMwanza.id}"] td:nth-child(2)`);
  await page.waitForSelector('#quotePanel.open');
  const lines = await page.$$eval('#quoteBody tbody tr', (rows) => rows.map((r) => [...r.cells].map((c) => c.textContent)));
  assert.deepEqual(lines.map((l) => [l[0], l[2], l[5]]), [['Amoxil', 'Pack of 100', 'TZS 400,000'], ['Panadolout of stock', '\u2014', '\u2014'],
    ['Augmentin', 'Pack of 14', 'TZS 10,500']]);
  assert.equal(await page.textContent('#quoteSum'), 'TZS 410,500');
  assert.match(await page.textContent('#quoteBody'), /Sent by.*Nyamagana, Mwanza/);
  assert.ok((await page.textContent('#quoteBody')).includes(HOSTILE));
  assert.deepEqual(await page.$$eval('#quoteFoot button', (b) => b.map((x) => x.textContent)), ['Decline quote', 'Accept quote']);
  await page.keyboard.press('Escape');

  // One calendar day for every tab: the quote's sent_at there, the request's created_at on Received.
  const today = await page.evaluate(() => { const d = new Date(); return d.getFullYear() + '-' + String(d.getMonth() + 1).padStart(2, '0') + '-' + String(d.getDate()).padStart(2, '0'); });
  for (const q of h.n.quotes) q.sent_at = q === h.expired ? today + 'T12:00:00.000Z' : '2020-01-01T12:00:00.000Z';
  await page.reload();
  await page.waitForFunction(() => window.__norvashReady === true);
  assert.equal(await page.textContent('#dateBtn'), 'Filter by date');
  await tab(page, 'quotes');
  await page.click('#dateBtn');
  await page.click(`.pk-cal-day[data-date="${today}"]`);
  assert.deepEqual(await rowIds(page), [h.expired.id]);
  assert.equal(await page.textContent('#dateBtn'), today);
  await tab(page, 'received');
  const todays = rig.remote.state.norvash_inbox.filter((r) => r.pharmacy_id === 'ph-uhuru' && r.request.created_at.slice(0, 10) === today).map((r) => r.request.id);
  assert.deepEqual((await rowIds(page)).sort(), todays.sort(), 'the date stays over a change of tab');
  await page.click('#dateClear');
  assert.equal(await page.$$eval('#nhBody tr.nv-row', (r) => r.length), 3);
  assert.equal(await page.textContent('#dateBtn'), 'Filter by date');
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.deepEqual(rig.pageErrors(page), []);
  await context.close();
});

test('accepting: nothing is sent until confirmed, one accept with its key, credit only when eligible, Pickup\'s form', async () => {
  const h = seed();
  const { page, context } = await hub();
  await tab(page, 'quotes');
  await page.click(`#nhBody tr[data-id="${h.open.id}"] [data-act="accept"]`);
  await page.waitForSelector('#acceptDlg.open .nh-confirm');
  const confirm = await page.$$eval('.nh-confirm dd', (d) => d.map((x) => x.textContent));
  assert.deepEqual(confirm, ['QUO-' + h.open.id.slice(0, 8).toUpperCase(), 'Msasani Wholesale Chemists', 'TZS 1,111,200']);
  assert.equal(accepts(h.open).length, 0, 'opening the dialog sends nothing');
  await page.click('#acceptBody [data-act="cancel"]');
  assert.equal(await page.$('#acceptDlg.open'), null);
  assert.equal(accepts(h.open).length, 0);
  assert.equal(h.open.status, 'sent', 'cancelling leaves the quote untouched');

  await page.click(`#nhBody tr[data-id="${h.open.id}"] [data-act="accept"]`);
  await page.click('#acceptBody [data-act="confirm"]');
  await choiceStep(page);
  assert.equal(accepts(h.open).length, 1);
  assert.equal(accepts(h.open)[0].headers['idempotency-key'], 'norvash-accept-' + h.open.id);
  assert.deepEqual(accepts(h.open)[0].body, { payment_method: 'cash_pay', delivery_type: 'pickup' });
  assert.equal(await page.textContent('#acceptSub'), 'Choose how you\'re receiving this order');
  assert.deepEqual(await page.$$eval('#acceptBody .nh-choice b', (b) => b.map((x) => x.textContent)),
    ['Pickup \u2014 Cash Pay', 'Delivery \u2014 Direct Pay', 'Pay with Credit'], 'this seller gives Uhuru credit');
  assert.deepEqual(await page.$$eval('#acceptBody .nh-choice img', (i) => i.map((x) => x.getAttribute('src'))),
    ['images/pick-up.png', 'images/fast-delivery.png', 'images/credit-card.png']);
  await page.click('#acceptBody [data-act="pickup"]');
  assert.equal(await toast(page, 'Order sent to the pharmacy'), 'Order sent to the pharmacy');
  assert.equal(payments().length, 1);
  assert.deepEqual(payments()[0].body, { fields: { payment_method: 'cash_pay', delivery_type: 'pickup' }, files: {} });
  assert.match(payments()[0].headers['content-type'], /^multipart\/form-data/);
  await page.waitForFunction((id) => !document.querySelector(`#nhBody tr[data-id="${id}"] [data-act]`), h.open.id);
  assert.deepEqual((await cells(page, h.open.id))[2], 'accepted');

  // Another seller: no credit; closing at the choice leaves it payment pending with "Finish payment".
  await page.click(`#nhBody tr[data-id="${h.openMwanza.id}"] [data-act="accept"]`);
  await page.click('#acceptBody [data-act="confirm"]');
  await choiceStep(page);
  assert.equal(await page.$('#acceptBody [data-act="credit"]'), null, 'no credit where the order is not eligible');
  await page.click('#acceptClose');
  await page.waitForSelector(`#nhBody tr[data-id="${h.openMwanza.id}"] [data-act="finish"]`);
  assert.equal((await cells(page, h.openMwanza.id))[2], 'payment pending');

  // "Finish payment" goes straight on, under the same key.
  await page.click(`#nhBody tr[data-id="${h.openMwanza.id}"] [data-act="finish"]`);
  await choiceStep(page);
  assert.deepEqual(accepts(h.openMwanza).map((r) => r.headers['idempotency-key']), ['norvash-accept-' + h.openMwanza.id, 'norvash-accept-' + h.openMwanza.id]);
  assert.equal(h.n.orders.filter((o) => o.quote_id === h.openMwanza.id).length, 1, 'one order for the quote');

  // Delivery: the seller's channels, then Other with its two refusals.
  await page.click('#acceptBody [data-act="delivery"]');
  await page.waitForSelector('#acceptBody [data-act="other"]');
  assert.deepEqual(await page.$$eval('#acceptBody .nh-choice b', (b) => b.map((x) => x.textContent)), ['M-Pesa', 'Other']);
  assert.equal(await page.textContent('#acceptBody [data-channel="0"] small'), '600700 \u00b7 Mwanza MedSupply Ltd');
  await page.click('#acceptBody [data-act="other"]');
  await page.click('#acceptBody [data-act="send"]');
  assert.equal(await toast(page, 'Tell them how you paid'), 'Tell them how you paid');
  await page.fill('#payMethod', '  Bank transfer ');
  await page.click('#acceptBody [data-act="send"]');
  assert.equal(await toast(page, 'Add a reference and/or attach proof'), 'Add a reference and/or attach proof');
  assert.equal(payments().length, 1, 'nothing sent on a refusal');

  // Back to the channel: its details, a refusal without proof, then a file.
  await page.click('#acceptBody [data-act="back"]');
  await page.click('#acceptBody [data-channel="0"]');
  await page.waitForSelector('#acceptBody .nh-detail');
  assert.deepEqual(await page.$$eval('#acceptBody .nh-detail p', (p) => p.map((x) => x.textContent)), ['Lipa Namba: 600700', 'Account name: Mwanza MedSupply Ltd']);
  assert.equal(await page.$$eval('#acceptBody .nh-steps li', (li) => li.length), 4);
  assert.equal(await page.getAttribute('#payRef', 'placeholder'), 'Paste the M-Pesa confirmation SMS');
  await page.click('#acceptBody [data-act="send"]');
  assert.equal(await toast(page, 'Add a reference message and/or a screenshot as proof'), 'Add a reference message and/or a screenshot as proof');
  await page.fill('#payPhone', ' 0754 999 000 ');
  await page.setInputFiles('#payFile', { name: 'mpesa.png', mimeType: 'image/png', buffer: Buffer.from([137, 80, 78, 71]) });
  assert.equal(await page.textContent('#payFileBtn span'), 'mpesa.png');
  await page.click('#acceptBody [data-act="send"]');
  await toast(page, 'Order sent to the pharmacy');
  const sent = payments()[1].body;
  assert.deepEqual(sent.fields, { payment_method: 'mobile_money', delivery_type: 'delivery', channel: 'mpesa', payer_phone: '0754 999 000' });
  assert.deepEqual([sent.files.file.filename, sent.files.file.size], ['mpesa.png', 4]);
  await context.close();
});

test('Other sends the method and the reference together; an address naming a quote stops at the confirmation', async () => {
  const h = seed();
  const first = await hub({ ready: null });
  await first.page.goto(rig.url('norvash.html?acceptQuote=' + h.open.id));
  await first.page.waitForSelector('#acceptDlg.open .nh-confirm');
  assert.equal(accepts(h.open).length, 0, 'the address alone accepts nothing');
  await first.page.click('#acceptBody [data-act="confirm"]');
  await choiceStep(first.page);
  await first.page.click('#acceptBody [data-act="delivery"]');
  await first.page.click('#acceptBody [data-act="other"]');
  await first.page.fill('#payMethod', 'Bank transfer');
  await first.page.fill('#payRef', 'SLIP-1\n ');
  await first.page.click('#acceptBody [data-act="send"]');
  await toast(first.page, 'Order sent to the pharmacy');
  assert.deepEqual(payments()[0].body.fields, { payment_method: 'mobile_money', delivery_type: 'delivery', channel: 'other',
    reference_note: 'Bank transfer \u2014 SLIP-1' });

  await first.page.goto(rig.url('norvash.html?acceptQuote=not-a-quote'));
  await first.page.waitForFunction(() => window.__norvashReady === true);
  assert.equal(await first.page.$('#acceptDlg.open'), null, 'a quote not in the list opens nothing');
  await first.context.close();
});

test('declining: Cancel declines nothing, OK with no text declines with an empty reason', async () => {
  const h = seed();
  const { page, context } = await hub();
  await tab(page, 'quotes');
  await page.click(`#nhBody tr[data-id="${h.open.id}"] td:nth-child(2)`);
  await page.waitForSelector('#quotePanel.open');
  const answers = [null, ''];
  page.on('dialog', (d) => { assert.equal(d.message(), 'Reason for declining (optional):'); const a = answers.shift(); if (a === null) d.dismiss(); else d.accept(a); });
  await page.click('#quoteFoot [data-act="decline"]');
  await page.waitForFunction(() => document.querySelector('#quoteFoot [data-act="decline"]').textContent === 'Decline quote');
  assert.equal(writes(rig, 'POST', `/norvash/quotes/${h.open.id}/decline`).length, 0);
  await page.click('#quoteFoot [data-act="decline"]');
  assert.equal(await toast(page, 'Quote declined'), 'Quote declined');
  assert.deepEqual(writes(rig, 'POST', `/norvash/quotes/${h.open.id}/decline`).map((r) => r.body), [{ reason: '' }]);
  assert.equal(await page.$('#quotePanel.open'), null);
  await page.waitForFunction((id) => document.querySelector(`#nhBody tr[data-id="${id}"] td:nth-child(3)`).textContent === 'declined', h.open.id);
  await context.close();
});

test('the payment card and its proof: a picture, a document fetched into a frame that runs nothing, and no other kind of address', async () => {
  const h = seed();
  const order = h.n.orders.find((o) => o.id === h.paid.order_id);
  const { page, context } = await hub();
  await tab(page, 'quotes');
  const openPaid = async () => {
    await page.click(`#nhBody tr[data-id="${h.paid.id}"] td:nth-child(2)`);
    await page.waitForSelector('#payDetails dl');
  };
  await openPaid();
  const card = await page.$$eval('#payDetails dt', (d) => d.map((x) => x.textContent));
  assert.deepEqual(card, ['Method', 'Channel', 'Paid from', 'Reference', 'Attachment', 'Done by', 'Date & time']);
  assert.deepEqual(await page.$$eval('#payDetails dd', (d) => d.slice(0, 3).map((x) => x.textContent)), ['Direct Pay', 'M-Pesa', '0754 000 111']);
  assert.equal(await page.textContent('#quoteFoot'), '', 'an accepted quote offers no action');
  await page.click('#payDetails [data-act="proof"]');
  await page.waitForSelector('#proofDlg.open img');
  assert.match(await page.getAttribute('#proofBody img', 'src'), /proof-norvash\.png$/);
  assert.match(await page.textContent('#proofBody .nh-proof-ref pre'), /^QK71HF2 Confirmed\.\nTZS 285,000/);
  await page.click('#proofClose');

  // A document: fetched, with the sign-in only from the service's own origin, shown from a
  // local copy, the copy released on close; one that cannot be fetched says so.
  const doc = (await page.evaluate(() => Pellor.API_BASE)) + '/media/demo/proof-norvash.pdf';
  const missing = rig.remote.base + '/media/demo/receipt.pdf';
  assert.notEqual(new URL(missing).origin, new URL(doc).origin);
  const local = (u) => page.evaluate((x) => fetch(x).then((r) => r.blob()).then((b) => b.slice(0, 5).text().then((t) => [b.type, t]), () => 'released'), u);
  for (const [url, kind] of [[doc, 'frame'], [missing, 'failed'], ['javascript:window.__pwned=1', 'none']]) {
    order.payments[0].proof_image_url = url;
    await page.keyboard.press('Escape');
    await openPaid();
    await page.click('#payDetails [data-act="proof"]');
    await page.waitForSelector('#proofDlg.open');
    if (kind === 'none') {
      assert.equal(await page.$('#proofBody iframe, #proofBody img, #proofBody a'), null);
    } else {
      assert.deepEqual([await page.getAttribute('#proofBody a', 'href'), await page.getAttribute('#proofBody a', 'target'), await page.getAttribute('#proofBody a', 'rel')],
        [url, '_blank', 'noopener noreferrer']);
      assert.equal(await page.textContent('#proofBody a'), 'Open in new tab');
      assert.match(await page.textContent('#proofBody .nh-proof-ref pre'), /^QK71HF2 Confirmed\./);
    }
    if (kind === 'frame') {
      await page.waitForSelector('#proofBody iframe[src^="blob:"]');
      const framed = await page.$eval('#proofBody iframe', (f) => [f.getAttribute('sandbox'), f.src]);
      assert.equal(framed[0], 'allow-scripts allow-same-origin', 'the webview\'s PDF viewer may run, nothing may leave the frame');
      assert.deepEqual(await local(framed[1]), ['application/pdf', '%PDF-']);
      const asked = rig.remote.requestsTo('GET', '/media/demo/proof-norvash.pdf');
      assert.equal(asked.length, 1);
      assert.match(asked[0].headers.authorization, /^Bearer ./, 'the service\'s own file is fetched with the sign-in');
      await page.click('#proofClose');
      assert.equal(await local(framed[1]), 'released');
      continue;
    }
    if (kind === 'failed') {
      await page.waitForFunction(() => !document.querySelector('#proofBody iframe'));
      assert.equal(await page.textContent('#proofBody p.nv-muted'), 'This attachment cannot be shown here.');
      const asked = rig.remote.requestsTo('GET', '/media/demo/receipt.pdf');
      assert.deepEqual(asked.map((r) => r.headers.authorization), [undefined], 'another origin never gets the sign-in');
    }
    await page.click('#proofClose');
  }
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  await context.close();
});

test('the comparison: pharmacies across, ranked colours, the sum scale and the proposal handed to the hub', async () => {
  const h = seed((h, st) => { st.pharmacies.find((p) => p.id === 'ph-mwanza').name = 'Mwanza ' + HOSTILE; });
  const { page, context } = await openPage(rig, 'norvash-compare.html?request=' + h.compared.id);
  assert.equal(await page.textContent('#ncSubtitle'), 'REQ-' + h.compared.id.slice(0, 8).toUpperCase() + ' \u00b7 3 item(s) requested');
  assert.deepEqual(await page.$$eval('.nc-grid thead th', (th) => th.map((x) => x.textContent)), ['Item', 'Msasani Wholesale Chemists', 'Mwanza ' + HOSTILE]);
  const grid = await page.$$eval('.nc-grid tbody tr', (rows) => rows.map((r) => [...r.cells].map((c) => [c.textContent, c.style.background])));
  assert.deepEqual(grid.map((r) => r.map((c) => c[0])), [['Amoxilx10', 'TZS 42,000', 'TZS 40,000'], ['Panadolx20', 'TZS 36,000', '\u2014'],
    ['Augmentinx5', 'TZS 1,800', 'TZS 2,100']]);
  assert.deepEqual(grid.map((r) => [r[1][1], r[2][1]]), [['rgb(247, 170, 170)', 'rgb(188, 244, 157)'], ['rgb(188, 244, 157)', ''],
    ['rgb(188, 244, 157)', 'rgb(247, 170, 170)']]);
  const sums = await page.$$eval('.nc-grid tfoot td', (td) => td.map((x) => [x.textContent, x.style.background, x.style.color]));
  assert.deepEqual(sums, [['Sum total', '', ''], ['TZS 1,147,200', 'rgb(214, 214, 214)', 'rgb(26, 26, 26)'], ['TZS 410,500', 'rgb(26, 26, 26)', 'rgb(255, 255, 255)']]);
  assert.equal(await page.textContent('.nc-proposal small'), 'Cheapest overall \u2014 quoted every item');
  assert.equal(await page.textContent('.nc-proposal b'), 'Msasani Wholesale Chemists');
  assert.equal(await page.textContent('.nc-proposal span'), 'TZS 1,147,200 total');
  const head = await page.$('.nc-grid thead');
  const pinned = await head.evaluate((el) => getComputedStyle(el.querySelector('th')).position);
  assert.equal(pinned, 'sticky');
  await page.click('#acceptProposal');
  await page.waitForSelector('#acceptDlg.open .nh-confirm');
  assert.equal(new URL(page.url()).searchParams.get('acceptQuote'), h.open.id);
  assert.equal(accepts(h.open).length, 0);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);

  await page.goto(rig.url('norvash-compare.html'));
  assert.equal(await toast(page, 'No request specified'), 'No request specified');
  rig.remote.fail('GET /pharmacies/ph-uhuru/norvash/requests/' + h.compared.id + '/compare', 404, 'Request not found');
  await page.goto(rig.url('norvash-compare.html?request=' + h.compared.id));
  await page.waitForSelector('.nc-error');
  assert.equal(await page.textContent('.nc-error'), 'Request not found');
  rig.remote.unfail();
  await until(() => true);
  await context.close();
});

test('the comparison: offers out of stock, not registered or expired read \u2014 whatever their price, and a pharmacy with only such offers has no total', async () => {
  const h = seed((h) => {
    const mwanza = h.n.quotes.find((q) => q.request_id === h.compared.id && q.recipient_pharmacy_id === 'ph-mwanza');
    mwanza.items.find((i) => i.medicine_name === 'Amoxil').match_status = 'not_registered';
    Object.assign(mwanza.items.find((i) => i.medicine_name === 'Panadol'), { unit_price: 30000, pack_size: 100 });
    // The cheapest seller of all, whose quote ran out yesterday.
    h.n.quotes.push({ ...h.open, id: 'q-dodoma-late', recipient_pharmacy_id: 'ph-dodoma', valid_until: '2020-01-01',
      items: h.open.items.map((i) => ({ ...i, unit_price: 100 })) });
  });
  const { page, context } = await openPage(rig, 'norvash-compare.html?request=' + h.compared.id);
  assert.deepEqual(await page.$$eval('.nc-grid thead th', (th) => th.map((x) => x.textContent)),
    ['Item', 'Dodoma Pharma Depot', 'Msasani Wholesale Chemists', 'Mwanza MedSupply']);
  const grid = await page.$$eval('.nc-grid tbody tr', (rows) => rows.map((r) => [...r.cells].map((c) => c.textContent + (c.style.background ? ' on ' + c.style.background : ''))));
  const green = ' on rgb(188, 244, 157)';
  assert.deepEqual(grid, [
    ['Amoxilx10', '\u2014', 'TZS 42,000' + green, '\u2014'],
    ['Panadolx20', '\u2014', 'TZS 36,000' + green, '\u2014'],
    ['Augmentinx5', '\u2014', 'TZS 1,800' + green, 'TZS 2,100 on rgb(247, 170, 170)'],
  ]);
  assert.deepEqual(await page.$$eval('.nc-grid tfoot td', (td) => td.map((x) => x.textContent)), ['Sum total', '\u2014', 'TZS 1,147,200', 'TZS 10,500']);
  assert.equal(await page.textContent('.nc-proposal b'), 'Msasani Wholesale Chemists');
  await context.close();
});

test('a member holding inventory_edit alone sees the Norvash link and meets the no-access card on each marketplace page', async () => {
  seed();
  const { page, context } = await openPage(rig, 'norvash.html', { user: 'u-pharmacist-1', ready: null });
  for (const file of ['norvash.html', 'norvash-compare.html?request=x', 'norvash-new.html', 'norvash-quote.html?request=x']) {
    await page.goto(rig.url(file));
    await page.waitForSelector('.pelk-noaccess-card');
    assert.equal(await page.isVisible('.pk-nav-link[href="norvash.html"]'), true, file);
  }
  await context.close();
});
