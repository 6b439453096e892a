'use strict';
// The prescription pages' shared rules (js/rx-requests.js over js/api.js in a
// Node vm): how a batch and a folder take their status from their lines,
// which batch is urgent, which photos a line has, and the medicine names
// looked up once per medicine.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');
const { loadApi } = require('./support/load-api');

const JS = path.resolve(__dirname, '../../PELLOR_PRO/js');
const asked = [];
const env = loadApi({
  storage: { pellor_access_token: 't' },
  fetch: async (url) => {
    asked.push(url);
    if (url.endsWith('/medicines/m-ok')) return new Response(JSON.stringify({ brand_name: null, generic_name: 'Amoxicillin' }), { status: 200, headers: { 'Content-Type': 'application/json' } });
    return new Response(JSON.stringify({ detail: 'Medicine not found' }), { status: 404, headers: { 'Content-Type': 'application/json' } });
  },
});
vm.runInContext(fs.readFileSync(path.join(JS, 'rx-requests.js'), 'utf8'), env.window, { filename: 'rx-requests.js' });
const R = env.window.PellorRx;

const l = (id, status, extra) => ({ id, status, created_at: '2026-12-16T08:00:00Z', ...extra });

test('a batch or a folder is pending while any line is, rejected only when every line is, else approved', () => {
  const cases = [
    [['pending', 'rejected'], 'pending', 'one pending and one rejected line'],
    [['approved', 'rejected'], 'approved', 'the pending line approved'],
    [['rejected', 'rejected'], 'rejected'],
    [['approved'], 'approved'],
    [['pending', 'approved'], 'pending'],
  ];
  for (const [statuses, want, why] of cases) {
    const lines = statuses.map((s, i) => l('x' + i, s, { submission_id: 's', customer_id: 'c' }));
    assert.equal(R.batchesOf(lines)[0].status, want, why || statuses.join('+'));
    assert.equal(R.foldersOf(lines)[0].status, want, 'the folder as its batch: ' + (why || statuses.join('+')));
  }
});

test('lines group into batches by submission (a line without one alone) and into folders by customer, the newest line naming the folder', () => {
  const lines = R.newestFirst([
    l('a', 'pending', { submission_id: 's1', customer_id: 'c1', customer_name: 'Halima', created_at: '2026-12-16T09:00:00Z' }),
    l('b', 'rejected', { submission_id: 's1', customer_id: 'c1', customer_name: 'Halima', created_at: '2026-12-16T09:00:01Z' }),
    l('c', 'approved', { customer_id: 'c1', customer_name: 'Halima N.', created_at: '2026-12-16T10:00:00Z' }),
    l('d', 'pending', { customer_name: 'Old', created_at: '2026-12-10T10:00:00Z' }),
    l('e', 'approved', { customer_id: '', customer_name: 'Newer', created_at: '2026-12-12T10:00:00Z' }),
    l('f', 'approved', { created_at: '2026-12-11T10:00:00Z' }),
  ]);
  const folders = R.foldersOf(lines);
  assert.deepEqual(JSON.parse(JSON.stringify(folders.map((f) => [f.id, f.name, f.status, f.pending, f.batches.map((b) => b.key)]))), [
    ['c1', 'Halima N.', 'pending', 1, ['single:c', 'sub:s1']],
    ['unknown', 'Newer', 'pending', 1, ['single:e', 'single:f', 'single:d']],
  ]);
  assert.equal(R.foldersOf([l('z', 'pending', {})])[0].name, 'Customer', 'no name at all');
});

test('"Urgent": a pending batch with a pending line under 2 hours old, measured to the millisecond', () => {
  const now = Date.parse('2026-12-16T12:00:00Z');
  const ago = (ms) => new Date(now - ms).toISOString();
  const H = 3600000;
  const cases = [
    [[['pending', H + 59 * 60000]], true, '1 h 59 min'],
    [[['pending', 2 * H - 1]], true, 'a millisecond short of 2 h'],
    [[['pending', 2 * H]], false, 'exactly 2 h'],
    [[['pending', 3 * H], ['rejected', 60000]], false, 'only a decided line is new'],
    [[['approved', 60000]], false, 'a batch that is not pending'],
  ];
  for (const [papers, want, why] of cases) {
    const b = R.batchesOf(papers.map(([status, age], i) => l('u' + i, status, { submission_id: 's', created_at: ago(age) })))[0];
    assert.equal(R.isUrgent(b, now), want, why);
  }
});

test('photos: the images list when it has any, else the single older address, else none', () => {
  const cases = [
    [{ images: ['a', 'b'], image_url: 'c' }, ['a', 'b']],
    [{ images: [], image_url: 'c' }, ['c']],
    [{ images: [null, ''], image_url: 'c' }, ['c']],
    [{}, []],
  ];
  for (const [line, want] of cases) assert.deepEqual([...R.photosOf(line)], want);
});

test('medicine names: the line\u2019s own, else looked up once per medicine (brand, generic, "Medicine"); a failed lookup says "Medicine"', async () => {
  const lines = [{ medicine_name: 'Own', medicine_id: 'm-ok' }, { medicine_id: 'm-ok' }, { medicine_id: 'm-ok' }, { medicine_id: 'm-gone' }, {}];
  await R.resolveNames(lines);
  await R.resolveNames([{ medicine_id: 'm-ok' }]);
  assert.deepEqual(lines.map(R.medicineName), ['Own', 'Amoxicillin', 'Amoxicillin', 'Medicine', 'Medicine']);
  assert.deepEqual(asked.map((u) => u.replace(/^.*\/api\/v1/, '')), ['/medicines/m-ok', '/medicines/m-gone']);
});
