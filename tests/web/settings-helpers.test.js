'use strict';
// The settings page's arithmetic (js/settings-helpers.js) in a Node vm:
// opening hours read and written, the save bar's count, the visitor figures.
process.env.TZ = 'Africa/Dar_es_Salaam';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const window = {};
vm.runInContext(fs.readFileSync(path.resolve(__dirname, '../../PELLOR_PRO/js/settings-helpers.js'), 'utf8'),
  vm.createContext({ window }), { filename: 'settings-helpers.js' });
const S = window.PellorSettings;
const plain = (v) => JSON.parse(JSON.stringify(v));

test('stored hours are read as 24-hour times, a following AM or PM honoured', () => {
  const cases = [
    ['8:00 - 22:00', '08:00', '22:00'],
    ['08:30-17:45', '08:30', '17:45'],
    ['9:00 AM - 1:00 PM', '09:00', '13:00'],
    ['12:00 AM - 12:00 PM', '00:00', '12:00'],
    ['12:30 pm - 11:15 p.m.', '12:30', '23:15'],
    ['7:00am-9:00pm', '07:00', '21:00'],
    ['8:00', '08:00', ''],
    ['- 17:00', '', '17:00'],
    ['', '', ''],
    ['closed', '', ''],
    ['25:00 - 8:75', '', ''],
    ['13:00 PM - 0:00 AM', '', ''],
    ['opens 8:00 until 20:00', '08:00', ''],
    [null, '', ''],
  ];
  for (const [stored, from, to] of cases) assert.deepEqual(plain(S.splitHours(stored)), { from, to }, String(stored));
});

test('the week Monday first: a missing day open with no times; what is saved for open, closed and half-set days', () => {
  const rows = S.hoursRows([
    { day: 'saturday', hours: '9:00 AM - 1:00 PM', is_closed: false },
    { day: 'Sunday', hours: '', is_closed: true },
    { day: 'Monday', hours: '8:00 - 20:00', is_closed: false },
  ]);
  assert.deepEqual(rows.map((r) => r.day), S.DAYS);
  assert.deepEqual(plain(rows[0]), { day: 'Monday', from: '08:00', to: '20:00', open: true, present: true });
  assert.deepEqual(plain(rows[1]), { day: 'Tuesday', from: '', to: '', open: true, present: false });
  assert.deepEqual(plain(rows[5]), { day: 'Saturday', from: '09:00', to: '13:00', open: true, present: true });
  assert.equal(S.openDays(rows.map((r) => ({ day: r.day, hours: '', is_closed: !r.open })).slice(0, 3)), 3);
  rows[1].from = '10:00';
  assert.deepEqual(plain(S.hoursPayload(rows)), [
    { day: 'Monday', hours: '08:00 - 20:00', is_closed: false },
    { day: 'Tuesday', hours: '', is_closed: false },
    { day: 'Wednesday', hours: '', is_closed: false },
    { day: 'Thursday', hours: '', is_closed: false },
    { day: 'Friday', hours: '', is_closed: false },
    { day: 'Saturday', hours: '09:00 - 13:00', is_closed: false },
    { day: 'Sunday', hours: '', is_closed: true },
  ]);
  assert.equal(S.openDays([{ day: 'Monday', is_closed: false }, { day: 'Sunday', is_closed: true }]), 1);
  assert.equal(S.hoursText('08:00', '17:00', false), '');
});

test('changed fields: trimmed values against the record, A4 for no paper size; the body sends null for an emptied field', () => {
  const record = { name: 'Uhuru', city: 'Dar', email: null, document_paper_size: null };
  const values = (over) => Object.assign(Object.fromEntries(S.PROFILE_KEYS.map((k) => [k, S.recordValue(record, k)])), over);
  const cases = [
    [{}, []],
    [{ name: '  Uhuru ' }, []],
    [{ document_paper_size: 'A4' }, []],
    [{ document_paper_size: 'A5' }, ['document_paper_size']],
    [{ name: 'Uhuru Plus', email: 'a@b.c', city: '' }, ['name', 'email', 'city']],
  ];
  for (const [over, keys] of cases) assert.deepEqual(plain(S.changedKeys(record, values(over))).sort(), keys.sort(), JSON.stringify(over));
  assert.equal(S.unsavedLabel(1), '1 unsaved change');
  assert.equal(S.unsavedLabel(3), '3 unsaved changes');
  const body = S.profileBody(values({ city: '   ', name: ' Uhuru ' }));
  assert.equal(Object.keys(body).length, 10);
  assert.deepEqual([body.name, body.city, body.email, body.document_paper_size], ['Uhuru', null, null, 'A4']);
});

test('visitor figures: trend halves, busiest weekday, average, peak and the empty window', () => {
  const pts = (list, start = '2026-03-02') => list.map((visits, i) => {
    const d = new Date(start + 'T12:00:00');
    d.setDate(d.getDate() + i);
    return { bucket: d.toISOString().slice(0, 10), visits };
  });
  const trends = [
    [[10, 10, 15, 15], { pct: 50, up: true }],
    [[10, 5, 5], { pct: 0, up: true }], // the first half is the floor of half the count
    [[20, 20, 5, 5], { pct: -75, up: false }],
    [[0, 0, 4, 6], null],
    [[7], null],
    [[], null],
  ];
  for (const [list, want] of trends) assert.deepEqual(plain(S.trend(pts(list))), want, JSON.stringify(list));
  // 2026-03-02 is a Monday.
  assert.equal(S.busiestDay(pts([1, 9, 1, 1, 1, 1, 1, 1, 1])), 'Tue');
  assert.equal(S.busiestDay(pts([5, 0, 0, 0, 0, 0, 5])), 'Sun', 'a tie goes to the first of Sun..Sat');
  assert.equal(S.busiestDay(pts([0, 0])), 'Sun');
  const f = S.visitorFigures(pts([3, 0, 8, 1]));
  assert.deepEqual([f.total, f.average, f.peak, f.empty], [12, '3.0', 8, false]);
  assert.equal(S.visitorFigures(pts([0, 0])).empty, true);
  assert.equal(S.visitorFigures([]).empty, true);
});

test('custom range: days asked for from its first day, the points kept inside it, the chart drawn in 520 x 120', () => {
  const now = new Date('2026-03-10T15:00:00+03:00');
  assert.equal(S.customDays('2026-03-10', now), 2);
  assert.equal(S.customDays('2026-03-01', now), 11);
  assert.equal(S.customDays('2024-01-01', now), 366);
  assert.equal(S.customDays('2026-03-11', now), 1);
  const points = [{ bucket: '2026-03-04', visits: 1 }, { bucket: '2026-03-05', visits: 2 }, { bucket: '2026-03-06', visits: 3 }];
  assert.deepEqual(plain(S.inRange(points, '2026-03-05', '2026-03-05')), [points[1]], 'a one-day range keeps exactly that day');
  assert.deepEqual(plain(S.inRange(points, '2026-03-04', '2026-03-05')).length, 2);
  const chart = S.chartPoints([{ bucket: 'a', visits: 0 }, { bucket: 'b', visits: 4 }, { bucket: 'c', visits: 2 }]);
  assert.deepEqual(chart.map((p) => [p.x, p.y]), [[10, 108], [260, 12], [510, 60]]);
  assert.deepEqual(S.chartPoints([{ bucket: 'a', visits: 0 }]).map((p) => [p.x, p.y]), [[10, 108]]);
});
