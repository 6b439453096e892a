/*
 * What the two prescription pages share about request lines: the medicine
 * name (looked up once per medicine per page life), the photos, the batches
 * a submission makes, the customer folders and the status that rolls up
 * from the lines. Publishes `PellorRx`; needs js/api.js first.
 */
(function () {
  'use strict';

  var URGENT_MS = 2 * 3600000;
  var names = {}; // medicine id -> Promise of the name

  function list(v) { return Array.isArray(v) ? v.filter(function (x) { return x && typeof x === 'object'; }) : []; }
  function time(iso) { var t = Date.parse(iso); return isNaN(t) ? 0 : t; }

  function medicineName(line) {
    if (line && line.medicine_name) return line.medicine_name;
    return (line && line._medicineName) || 'Medicine';
  }

  // Fills in the name of every line that lacks one, each distinct medicine asked for once.
  function resolveNames(lines) {
    return Promise.all(list(lines).map(function (l) {
      if (l.medicine_name || l.medicine_id == null || l.medicine_id === '') return null;
      var id = String(l.medicine_id);
      if (!names[id]) {
        names[id] = Pellor.get('/medicines/' + encodeURIComponent(id)).then(function (m) {
          return (m && (m.brand_name || m.generic_name)) || 'Medicine';
        }, function () { return 'Medicine'; });
      }
      return names[id].then(function (n) { l._medicineName = n; });
    }));
  }

  function photosOf(line) {
    if (!line) return [];
    var imgs = Array.isArray(line.images) ? line.images.filter(function (u) { return typeof u === 'string' && u; }) : [];
    if (imgs.length) return imgs;
    return line.image_url ? [line.image_url] : [];
  }

  function statusOf(lines) {
    if (lines.some(function (l) { return l.status === 'pending'; })) return 'pending';
    if (lines.length && lines.every(function (l) { return l.status === 'rejected'; })) return 'rejected';
    return 'approved';
  }

  function batchKey(line) { return line.submission_id ? 'sub:' + line.submission_id : 'single:' + line.id; }

  // Lines in the order given, grouped by submission; batches in the order first met.
  function batchesOf(lines) {
    var out = [];
    var byKey = {};
    list(lines).forEach(function (l) {
      var k = batchKey(l);
      if (!byKey[k]) { byKey[k] = { key: k, lines: [] }; out.push(byKey[k]); }
      byKey[k].lines.push(l);
    });
    out.forEach(function (b) {
      b.status = statusOf(b.lines);
      b.latest = Math.max.apply(null, b.lines.map(function (l) { return time(l.created_at); }));
    });
    return out;
  }

  function isUrgent(batch, now) {
    if (batch.status !== 'pending') return false;
    var at = now === undefined ? Date.now() : now;
    return batch.lines.some(function (l) { return l.status === 'pending' && at - time(l.created_at) < URGENT_MS; });
  }

  // Customer folders; lines without a customer gather under "unknown". The
  // name is that of the newest line, so lines are expected newest first.
  function foldersOf(lines) {
    var out = [];
    var byId = {};
    list(lines).forEach(function (l) {
      var id = l.customer_id == null || l.customer_id === '' ? 'unknown' : String(l.customer_id);
      if (!byId[id]) { byId[id] = { id: id, lines: [] }; out.push(byId[id]); }
      byId[id].lines.push(l);
    });
    out.forEach(function (f) {
      var newest = f.lines.slice().sort(function (a, b) { return time(b.created_at) - time(a.created_at); })[0];
      f.name = (newest && newest.customer_name) || 'Customer';
      f.status = statusOf(f.lines);
      f.pending = f.lines.filter(function (l) { return l.status === 'pending'; }).length;
      f.batches = batchesOf(f.lines);
    });
    return out;
  }

  function newestFirst(lines) {
    return list(lines).slice().sort(function (a, b) { return time(b.created_at) - time(a.created_at); });
  }

  function shortRef(id) { return 'RX-' + String(id == null ? '' : id).slice(0, 8).toUpperCase(); }

  window.PellorRx = {
    URGENT_MS: URGENT_MS,
    list: list,
    medicineName: medicineName,
    resolveNames: resolveNames,
    photosOf: photosOf,
    statusOf: statusOf,
    batchesOf: batchesOf,
    isUrgent: isUrgent,
    foldersOf: foldersOf,
    newestFirst: newestFirst,
    shortRef: shortRef,
  };
})();
