/*
 * The settings page's arithmetic, kept apart from its markup so it can be
 * checked on its own: opening hours read from and written to the stored
 * text, the profile form's changed fields, and the visitor figures.
 * Publishes `PellorSettings`.
 */
(function () {
  'use strict';

  var DAYS = ['Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday', 'Sunday'];
  var WEEKDAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];

  // The profile form's fields and the record key each one edits.
  var PROFILE_KEYS = ['name', 'contact_number', 'whatsapp_number', 'email', 'website', 'address', 'city', 'region',
    'description', 'document_paper_size'];

  function two(n) { return (n < 10 ? '0' : '') + n; }
  function text(v) { return v === undefined || v === null ? '' : String(v); }

  // One side of a stored "from - to" as a 24-hour time, or '' when it holds
  // none. A following AM or PM counts: a day kept as "9:00 AM - 1:00 PM"
  // must not come back as 09:00 to 01:00 and be saved that way.
  function toTime24(part) {
    var m = /(\d{1,2}):(\d{2})(?!\d)\s*([AaPp]\.?[Mm]\.?)?/.exec(text(part));
    if (!m) return '';
    var h = Number(m[1]);
    var min = Number(m[2]);
    if (min > 59) return '';
    if (m[3]) {
      if (h < 1 || h > 12) return '';
      var pm = /^[Pp]/.test(m[3]);
      h = (h % 12) + (pm ? 12 : 0);
    } else if (h > 23) return '';
    return two(h) + ':' + two(min);
  }

  function splitHours(stored) {
    var parts = text(stored).split('-');
    return { from: toTime24(parts[0]), to: parts.length > 1 ? toTime24(parts[1]) : '' };
  }

  function hoursText(from, to, open) {
    return open && from && to ? from + ' - ' + to : '';
  }

  // The seven rows the hours editor shows, Monday first, from the stored
  // list; a day the record lacks shows as open with no times.
  function hoursRows(stored) {
    var list = Array.isArray(stored) ? stored : [];
    return DAYS.map(function (day) {
      var hit = null;
      list.forEach(function (d) { if (!hit && d && text(d.day).toLowerCase() === day.toLowerCase()) hit = d; });
      var t = splitHours(hit ? hit.hours : '');
      return { day: day, from: t.from, to: t.to, open: !(hit && hit.is_closed === true), present: !!hit };
    });
  }

  function hoursPayload(rows) {
    return rows.map(function (r) { return { day: r.day, hours: hoursText(r.from, r.to, r.open), is_closed: !r.open }; });
  }

  function openDays(stored) {
    return hoursRows(stored).filter(function (r) { return r.present && r.open; }).length;
  }

  // The value of a profile key as the form shows it.
  function recordValue(record, key) {
    var v = record ? record[key] : undefined;
    if (key === 'document_paper_size') return v === 'A5' ? 'A5' : 'A4';
    return text(v);
  }

  function changedKeys(record, values) {
    return PROFILE_KEYS.filter(function (k) {
      return text(values[k]).trim() !== recordValue(record, k).trim();
    });
  }

  function unsavedLabel(count) {
    return count === 1 ? '1 unsaved change' : count + ' unsaved changes';
  }

  function profileBody(values) {
    var out = {};
    PROFILE_KEYS.forEach(function (k) {
      var v = text(values[k]).trim();
      out[k] = v === '' ? null : v;
    });
    return out;
  }

  // ---- visitors ---------------------------------------------------------------

  function visitsOf(p) {
    var n = Number(p && p.visits);
    return isFinite(n) ? n : 0;
  }

  function sum(points) {
    return points.reduce(function (s, p) { return s + visitsOf(p); }, 0);
  }

  // The second half of the window against the first, in whole percent, or
  // null when the first half had no visits to compare with.
  function trend(points) {
    var half = Math.floor(points.length / 2);
    var first = sum(points.slice(0, half));
    if (!(first > 0)) return null;
    var pct = Math.round(((sum(points.slice(half)) - first) / first) * 100);
    return { pct: pct, up: pct >= 0 };
  }

  function weekdayOf(bucket) {
    var m = /^(\d{4})-(\d{2})-(\d{2})/.exec(text(bucket));
    return m ? new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])).getDay() : -1;
  }

  // The weekday with the most visits over the window; the first of Sun..Sat on a tie.
  function busiestDay(points) {
    var totals = [0, 0, 0, 0, 0, 0, 0];
    points.forEach(function (p) {
      var d = weekdayOf(p && p.bucket);
      if (d >= 0) totals[d] += visitsOf(p);
    });
    var best = 0;
    for (var i = 1; i < 7; i++) if (totals[i] > totals[best]) best = i;
    return WEEKDAYS[best];
  }

  function visitorFigures(points) {
    var list = Array.isArray(points) ? points : [];
    var total = sum(list);
    var peak = list.reduce(function (m, p) { return Math.max(m, visitsOf(p)); }, 0);
    return {
      total: total,
      average: list.length ? (total / list.length).toFixed(1) : '0.0',
      peak: peak,
      busiest: busiestDay(list),
      trend: trend(list),
      empty: !list.length || total === 0,
    };
  }

  function parseDay(s) {
    var m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text(s));
    return m ? new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])) : null;
  }

  // How many days to ask for so that a custom range starting on `from` is
  // covered up to now: from its first day, rounded up, plus one, 1..366.
  function customDays(from, now) {
    var start = parseDay(from);
    if (!start) return 1;
    var days = Math.ceil(((now || new Date()).getTime() - start.getTime()) / 86400000) + 1;
    return Math.max(1, Math.min(366, days));
  }

  function inRange(points, from, to) {
    return (Array.isArray(points) ? points : []).filter(function (p) {
      var b = text(p && p.bucket).slice(0, 10);
      return b >= from && b <= to;
    });
  }

  // Where each point lies in the 520 x 120 drawing.
  function chartPoints(points) {
    var list = Array.isArray(points) ? points : [];
    var max = Math.max(1, list.reduce(function (m, p) { return Math.max(m, visitsOf(p)); }, 0));
    var step = list.length > 1 ? 500 / (list.length - 1) : 0;
    return list.map(function (p, i) {
      return { x: 10 + i * step, y: 12 + (1 - visitsOf(p) / max) * 96, visits: visitsOf(p), bucket: text(p && p.bucket) };
    });
  }

  window.PellorSettings = {
    DAYS: DAYS,
    PROFILE_KEYS: PROFILE_KEYS,
    toTime24: toTime24,
    splitHours: splitHours,
    hoursText: hoursText,
    hoursRows: hoursRows,
    hoursPayload: hoursPayload,
    openDays: openDays,
    recordValue: recordValue,
    changedKeys: changedKeys,
    unsavedLabel: unsavedLabel,
    profileBody: profileBody,
    trend: trend,
    busiestDay: busiestDay,
    visitorFigures: visitorFigures,
    customDays: customDays,
    inRange: inRange,
    chartPoints: chartPoints,
  };
})();
