/* Offline rules of the desktop program: which writes may wait in the offline
 * queue although the page did not mark them, what the page gets back at
 * once, how the writes still waiting are laid over what the pages read, and
 * a few answers computed from the mirror for reads never saved with their
 * exact query. In a browser the global is an inert stub. */
(function () {
  'use strict';

  var isDesktop = !!(window.__PELLOR_SHELL__ && typeof window.__PELLOR_SHELL__.invoke === 'function');

  if (!isDesktop) {
    window.PellorDesktopSync = {
      isDesktop: false,
      queueRule: function () { return null; },
      fileRule: function () { return null; },
      applyPending: function (path, data) { return Promise.resolve(data); },
      cacheFallback: function () { return Promise.resolve(undefined); },
    };
    return;
  }

  var ID_LIKE = /^([0-9a-fA-F-]{8,}|local-[0-9a-zA-Z-]+)$/;
  var NEVER = /\/(chat|notifications?|rx-requests?|prescriptions?|support|auth|messages?)(\/|$)|^\/(auth|chat|notifications)/;
  var P = '^/pharmacies/[^/]+';
  // An answer to a customer's complaint is meant for now, never replayed later.
  var NEVER_QUEUED = new RegExp(P + '/wholesale/complaints/[^/]+/respond$');
  var QUEUE_RULES = [
    [P + '/inventory(/|$)', 'inventory', 'Inventory change'],
    [P + '/medicines/[^/]+/(packages|nickname)', 'inventory', 'Pricing / packs'],
    [P + '/packages/', 'inventory', 'Pricing / packs'],
    ['^/medicines/[^/]+/fields', 'inventory', 'Item details'],
    [P + '/grn(-drafts)?(/|$)', 'grn', 'Goods received'],
    [P + '/stocktake(/|$)', 'stocktake', 'Stock take'],
    [P + '/pos/(sales|customers)$', 'pos', 'Sale'],
    [P + '/transfer(/|$)', 'transfer', 'Transfer'],
    ['^/transfer/', 'transfer', 'Transfer'],
    [P + '/staff(/|$)', 'staff', 'Staff'],
    [P + '/(working-hours|online-status|services|payment-channels|delivery-zones)(/|$)', 'settings', 'Settings'],
    [P + '$', 'settings', 'Pharmacy profile'],
    [P + '/(suppliers|expenses|customers|catalogue-copy)(/|$)', 'records', 'Records'],
    [P + '/wholesale/', 'wholesale', 'Wholesale'],
    [P + '/catalogue-copies(/|$)', 'records', 'Catalogue copy'],
    ['^/medicines/[^/]+/images/[^/]+$', 'inventory', 'Medicine photo'],
    [P + '/gallery/[^/]+$', 'settings', 'Gallery photo'],
    [P + '/supplier-complaints$', 'records', 'Supplier complaint'],
    [P + '/deal-room/apply$', 'records', 'Deal room application'],
    [P + '/reports/cash-reports$', 'records', 'Cash report'],
    [P + '/medicine-requests(/|$)', 'inventory', 'New item request'],
    [P + '/orders(/|$)', 'orders', 'Order'],
  ].map(function (r) { return { re: new RegExp(r[0]), entityKind: r[1], describe: r[2] }; });
  var FILE_RULES = [
    [P + '/(photos|gallery|document-logo)', 'settings', 'Pharmacy photo'],
    ['^/medicines/[^/]+/images', 'inventory', 'Medicine photo'],
  ].map(function (r) { return { re: new RegExp(r[0]), entityKind: r[1], describe: r[2] }; });
  var ACTION_ENDING = /\/(verify|post|check|send|accept|complete|cancel|return|resend|apply|submit|adjust-stock|approve|reject|payment|suspend|notes|convert|returns)$/;
  var TRANSFER_STATUS = { send: 'sent', resend: 'sent', accept: 'accepted', complete: 'completed', cancel: 'cancelled', return: 'returned' };

  // ---- small helpers ------------------------------------------------------

  function bare(path) {
    return String(path === undefined || path === null ? '' : path).split('?')[0];
  }

  function isObj(v) {
    return !!v && typeof v === 'object' && !Array.isArray(v);
  }

  function num(v) {
    if (v === null || v === undefined || v === '' || typeof v === 'boolean') return 0;
    var n = Number(v);
    return isFinite(n) ? n : 0;
  }

  function sameId(a, b) {
    return a !== undefined && a !== null && b !== undefined && b !== null && String(a) === String(b);
  }

  function assign(target) {
    for (var i = 1; i < arguments.length; i++) {
      var src = arguments[i];
      if (isObj(src)) Object.keys(src).forEach(function (k) { target[k] = src[k]; });
    }
    return target;
  }

  function mark(o) {
    o._pending_sync = true;
    return o;
  }

  function uuid() {
    var c = window.crypto;
    if (c && typeof c.randomUUID === 'function') return c.randomUUID();
    return 'x' + Date.now() + Math.random().toString(16).slice(2);
  }

  function medicineIdOf(row) {
    if (!row) return undefined;
    if (row.medicine_id !== undefined && row.medicine_id !== null) return row.medicine_id;
    return row.medicine && row.medicine.id !== undefined ? row.medicine.id : undefined;
  }

  function findById(list, id) {
    if (!Array.isArray(list)) return null;
    for (var i = 0; i < list.length; i++) if (list[i] && sameId(list[i].id, id)) return list[i];
    return null;
  }

  function batchNo(v) {
    return v === undefined || v === null || v === '' ? null : String(v);
  }

  function lan() {
    return window.PellorLan || null;
  }

  function isLanClient() {
    var l = lan();
    try { return !!(l && typeof l.isClient === 'function' && l.isClient()); } catch (e) { return false; }
  }

  function db() {
    return window.PellorDesktopDB || null;
  }

  // The mirrored copy of one read, parsed; on a LAN client the Pharmacy
  // Server's copy stands in when this computer has none.
  function readCopy(path) {
    var D = db();
    if (!D || typeof D.cacheGet !== 'function') return Promise.resolve(null);
    return Promise.resolve(D.cacheGet(D.cacheKeyFor(path))).catch(function () { return null; }).then(function (hit) {
      if (hit || !isLanClient() || typeof lan().cacheGet !== 'function') return hit;
      return Promise.resolve(lan().cacheGet(path)).catch(function () { return null; });
    }).then(function (hit) {
      if (!hit || typeof hit.body !== 'string') return null;
      try { return JSON.parse(hit.body); } catch (e) { return null; }
    });
  }

  // ---- queue rules --------------------------------------------------------

  function queueRule(method, path, body, isForm) {
    var m = String(method || 'GET').toUpperCase();
    if (isForm || m === 'GET') return null;
    var p = bare(path);
    if (NEVER.test(p) || NEVER_QUEUED.test(p)) return null;
    var rule = null;
    for (var i = 0; i < QUEUE_RULES.length; i++) {
      if (QUEUE_RULES[i].re.test(p)) { rule = QUEUE_RULES[i]; break; }
    }
    if (!rule) return null;
    var create = m === 'POST' && !ACTION_ENDING.test(p);
    return {
      entityKind: rule.entityKind,
      describe: rule.describe,
      optimistic: function () {
        var answer = create ? { id: 'local-' + uuid(), created_at: new Date().toISOString() } : { ok: true };
        assign(answer, body);
        answer._optimistic = true;
        return answer;
      },
    };
  }

  function fileRule(path) {
    var p = bare(path);
    for (var i = 0; i < FILE_RULES.length; i++) {
      if (FILE_RULES[i].re.test(p)) return { entityKind: FILE_RULES[i].entityKind, describe: FILE_RULES[i].describe };
    }
    return null;
  }

  // ---- overlay ------------------------------------------------------------

  function pendingWrites() {
    var l = lan();
    if (l && typeof l.allPending === 'function') return Promise.resolve(l.allPending());
    return Promise.resolve(window.PellorQueue.list({ allUsers: true })).then(function (all) {
      return (Array.isArray(all) ? all : []).filter(function (r) { return r && r.status === 'pending'; });
    });
  }

  function makeContext(writes) {
    var ctx = { stock: {}, grns: {}, counts: {}, writes: writes };
    writes.forEach(function (w) {
      var rp = bare(w.path);
      var method = String(w.method || '').toUpperCase();
      if (method === 'POST' && /\/grn$/.test(rp) && isObj(w.optimisticResponse) && w.optimisticResponse.id !== undefined) {
        ctx.grns[String(w.optimisticResponse.id)] = w.optimisticResponse;
      }
      var st = /\/stocktake\/([^/]+)\/submit$/.exec(rp);
      if (method === 'POST' && st && isObj(w.body) && Array.isArray(w.body.counts)) {
        var counts = ctx.counts[st[1]] || (ctx.counts[st[1]] = {});
        w.body.counts.forEach(function (c) {
          if (c && c.item_id !== undefined && c.item_id !== null) counts[String(c.item_id)] = c.counted_qty;
        });
      }
    });
    // The mirrored stock of a pharmacy, read once per overlay and only when a rule asks.
    ctx.stockOf = function (pid) {
      if (!ctx.stock[pid]) {
        var base = '/pharmacies/' + pid;
        ctx.stock[pid] = Promise.all([readCopy(base + '/inventory'), readCopy(base + '/inventory/summary')]).then(function (r) {
          return { inv: Array.isArray(r[0]) ? r[0] : [], sum: Array.isArray(r[1]) ? r[1] : [] };
        });
      }
      return ctx.stock[pid];
    };
    return ctx;
  }

  function medicineIn(stock, mid) {
    if (mid === undefined || mid === null) return null;
    for (var i = 0; i < stock.sum.length; i++) {
      var e = stock.sum[i];
      if (e && sameId(medicineIdOf(e), mid) && e.medicine) return e.medicine;
    }
    for (var j = 0; j < stock.inv.length; j++) {
      var b = stock.inv[j];
      if (b && sameId(medicineIdOf(b), mid) && b.medicine) return b.medicine;
    }
    return null;
  }

  function addToTotal(summary, mid, delta) {
    if (!Array.isArray(summary) || mid === undefined || mid === null) return;
    summary.forEach(function (e) {
      if (e && sameId(medicineIdOf(e), mid)) {
        e.total_quantity = Math.max(0, num(e.total_quantity) + delta);
        mark(e);
      }
    });
  }

  function prepend(list, row) {
    list.unshift(mark(row));
  }

  // Each rule: [write test, apply(write, parts, read path, data, ctx)].
  var RULES = [
    // 1. Stock adjustment of one batch.
    [/^\/pharmacies\/([^/]+)\/inventory\/([^/]+)\/adjust-stock$/, null, function (w, m, gp, data, ctx) {
      var pid = m[1], batch = m[2], base = '/pharmacies/' + pid;
      var delta = num(w.body.delta);
      if (gp === base + '/inventory' && Array.isArray(data)) {
        data.forEach(function (b) {
          if (b && sameId(b.id, batch)) { b.quantity = Math.max(0, num(b.quantity) + delta); mark(b); }
        });
      } else if (gp === base + '/inventory/summary' && Array.isArray(data)) {
        return ctx.stockOf(pid).then(function (stock) {
          addToTotal(data, medicineIdOf(findById(stock.inv, batch)), delta);
        });
      }
    }],
    // 2. A new batch.
    [/^\/pharmacies\/([^/]+)\/inventory$/, 'POST', function (w, m, gp, data, ctx) {
      var pid = m[1], base = '/pharmacies/' + pid;
      if (gp === base + '/inventory' && Array.isArray(data)) {
        if (w.opt.id !== undefined && findById(data, w.opt.id)) return;
        return ctx.stockOf(pid).then(function (stock) {
          var row = assign({ pharmacy_id: pid, buying_price: 0, is_active: true, is_visible_online: true,
            date_added: w.createdAt, updated_at: w.createdAt }, w.body, w.opt);
          var med = medicineIn(stock, w.body.medicine_id);
          if (med) row.medicine = med;
          prepend(data, row);
        });
      }
      if (gp === base + '/inventory/summary' && Array.isArray(data)) addToTotal(data, w.body.medicine_id, num(w.body.quantity));
    }],
    // 3. A goods received note verified or posted.
    [/^\/pharmacies\/([^/]+)\/grn\/([^/]+)\/(verify|post)$/, null, function (w, m, gp, data, ctx) {
      var pid = m[1], gid = m[2], base = '/pharmacies/' + pid;
      var status = m[3] === 'verify' ? 'verified' : 'posted';
      if (gp === base + '/grn' && Array.isArray(data)) {
        data.forEach(function (g) { if (g && sameId(g.id, gid)) { g.status = status; mark(g); } });
        return;
      }
      if (gp === base + '/grn/' + gid && isObj(data)) { data.status = status; mark(data); return; }
      if (m[3] !== 'verify') return;
      var isInv = gp === base + '/inventory', isSum = gp === base + '/inventory/summary';
      if (!(isInv || isSum) || !Array.isArray(data)) return;
      return Promise.all([readCopy(base + '/grn'), readCopy(base + '/grn/' + gid), ctx.stockOf(pid)]).then(function (r) {
        var fromList = findById(r[0], gid);
        var note = [fromList, isObj(r[1]) ? r[1] : null, ctx.grns[gid]].filter(function (n) {
          return n && Array.isArray(n.items);
        })[0];
        if (!note) return;
        var stock = r[2];
        note.items.forEach(function (item) {
          if (!item) return;
          var q = num(item.quantity_received);
          if (isSum) { addToTotal(data, item.medicine_id, q); return; }
          var batch = null;
          data.forEach(function (b) {
            if (!batch && b && sameId(medicineIdOf(b), item.medicine_id) && batchNo(b.batch_number) === batchNo(item.batch_number)) batch = b;
          });
          if (batch) { batch.quantity = num(batch.quantity) + q; mark(batch); return; }
          var row = {
            // A line still waiting keeps its own placeholder, the id the counter already sells it under.
            id: /^local-/.test(String(item.id)) ? String(item.id) : 'local-' + (item.id !== undefined && item.id !== null && item.id !== '' ? item.id : uuid()),
            pharmacy_id: pid,
            medicine_id: item.medicine_id,
            buying_price: item.unit_cost === undefined ? null : item.unit_cost,
            quantity: q,
            min_threshold: 10,
            batch_number: item.batch_number === undefined ? null : item.batch_number,
            expiry_date: item.expiry_date === undefined ? null : item.expiry_date,
            storage_location: item.storage_location || 'In-store',
            is_active: true,
            is_visible_online: true,
            date_added: w.createdAt,
            updated_at: w.createdAt,
          };
          var med = medicineIn(stock, item.medicine_id);
          if (med) row.medicine = med;
          prepend(data, row);
        });
      });
    }],
    // 4. Stock take counts submitted, or the sheet applied to stock: on the
    // sheet alone and on its copy in the list (whose figures count its lines).
    [/^\/pharmacies\/([^/]+)\/stocktake\/([^/]+)\/(submit|apply)$/, null, function (w, m, gp, data, ctx) {
      var pid = m[1], sid = m[2], base = '/pharmacies/' + pid;
      var sheets = [];
      if (gp === base + '/stocktake/' + sid && isObj(data)) sheets.push(data);
      else if (gp === base + '/stocktake' && Array.isArray(data)) sheets = data.filter(function (s) { return s && sameId(s.id, sid); });
      if (m[3] === 'submit') {
        var given = {};
        (Array.isArray(w.body.counts) ? w.body.counts : []).forEach(function (c) {
          if (c && c.item_id !== undefined && c.item_id !== null) given[String(c.item_id)] = c.counted_qty;
        });
        sheets.forEach(function (sheet) {
          if (!Array.isArray(sheet.items)) return;
          sheet.items.forEach(function (it) {
            if (!it || !Object.prototype.hasOwnProperty.call(given, String(it.id))) return;
            it.counted_qty = given[String(it.id)];
            it.is_counted = true;
            it.variance = num(it.counted_qty) - num(it.system_qty);
          });
          mark(sheet);
        });
        return;
      }
      if (sheets.length) {
        sheets.forEach(function (sheet) {
          sheet.status = 'completed';
          if (!sheet.completed_at) sheet.completed_at = w.createdAt;
          mark(sheet);
        });
        return;
      }
      var isInv = gp === base + '/inventory', isSum = gp === base + '/inventory/summary';
      if (!(isInv || isSum) || !Array.isArray(data)) return;
      return Promise.all([readCopy(base + '/stocktake/' + sid), ctx.stockOf(pid)]).then(function (r) {
        var sheet = r[0], stock = r[1];
        var offline = ctx.counts[sid] || {};
        (isObj(sheet) && Array.isArray(sheet.items) ? sheet.items : []).forEach(function (it) {
          if (!it) return;
          var count;
          if (Object.prototype.hasOwnProperty.call(offline, String(it.id))) count = offline[String(it.id)];
          else if (it.is_counted && it.counted_qty !== undefined && it.counted_qty !== null) count = it.counted_qty;
          else return;
          var batch = findById(stock.inv, it.inventory_id);
          if (!batch) return;
          count = num(count);
          if (isSum) { addToTotal(data, medicineIdOf(batch), count - num(batch.quantity)); return; }
          data.forEach(function (b) { if (b && sameId(b.id, it.inventory_id)) { b.quantity = count; mark(b); } });
        });
      });
    }],
    // 5. A sale.
    [/^\/pharmacies\/([^/]+)\/pos\/sales$/, 'POST', function (w, m, gp, data, ctx) {
      var pid = m[1], base = '/pharmacies/' + pid;
      var lines = Array.isArray(w.body.items) ? w.body.items.filter(Boolean) : [];
      if (gp === base + '/inventory' && Array.isArray(data)) {
        lines.forEach(function (l) {
          data.forEach(function (b) {
            if (b && sameId(b.id, l.inventory_id)) { b.quantity = Math.max(0, num(b.quantity) - num(l.quantity)); mark(b); }
          });
        });
      } else if (gp === base + '/inventory/summary' && Array.isArray(data)) {
        return ctx.stockOf(pid).then(function (stock) {
          lines.forEach(function (l) { addToTotal(data, medicineIdOf(findById(stock.inv, l.inventory_id)), -num(l.quantity)); });
        });
      } else if (gp === base + '/pos/sales' && Array.isArray(data)) {
        if (w.opt.id === undefined || findById(data, w.opt.id)) return;
        prepend(data, assign({ created_at: w.createdAt, sold_at: w.createdAt, status: 'completed' }, w.body, w.opt));
      }
    }],
    // 6. A new transfer: the sender's, so on the outgoing list alone when the list is read by direction.
    [/^\/pharmacies\/([^/]+)\/transfer\/(direct|invoice)$/, null, function (w, m, gp, data, ctx) {
      if (gp !== '/pharmacies/' + m[1] + '/transfer' || !Array.isArray(data)) return;
      if (given(ctx.query.direction) && ctx.query.direction !== 'outgoing') return;
      if (w.opt.id !== undefined && findById(data, w.opt.id)) return;
      var row = assign({ status: 'draft', created_at: w.createdAt, sender_pharmacy_id: m[1], method: m[2] }, w.body, w.opt);
      return withTransferLines(row, m[1], ctx).then(function () { prepend(data, row); });
    }],
    // 7. A transfer moved on.
    [/^\/transfer\/([^/]+)\/(send|resend|accept|complete|cancel|return)$/, null, function (w, m, gp, data) {
      var status = TRANSFER_STATUS[m[2]];
      if (/^\/pharmacies\/[^/]+\/transfer$/.test(gp) && Array.isArray(data)) {
        data.forEach(function (t) { if (t && sameId(t.id, m[1])) { t.status = status; mark(t); } });
      } else if (gp === '/transfer/' + m[1] && isObj(data)) {
        data.status = status;
        mark(data);
      }
    }],
    // 8. The pharmacy's own profile.
    [/^\/pharmacies\/([^/]+)$/, 'PATCH|PUT', function (w, m, gp, data) {
      if (gp === '/pharmacies/' + m[1] && isObj(data)) {
        mark(assign(data, w.body));
      } else if (gp === '/pharmacies/mine' && Array.isArray(data)) {
        data.forEach(function (ph) { if (ph && sameId(ph.id, m[1])) mark(assign(ph, w.body)); });
      }
    }],
    // 9. A wholesale invoice voided: it must not come back as open.
    [/^\/pharmacies\/([^/]+)\/wholesale\/invoices\/([^/]+)\/cancel$/, 'POST', function (w, m, gp, data) {
      if (gp !== '/pharmacies/' + m[1] + '/wholesale/invoices' || !Array.isArray(data)) return;
      data.forEach(function (inv) { if (inv && sameId(inv.id, m[2])) { inv.status = 'cancelled'; mark(inv); } });
    }],
    // 10. A wholesale customer suspended or reinstated (the flag travels in the query).
    [/^\/pharmacies\/([^/]+)\/wholesale\/customers\/([^/]+)\/suspend$/, 'POST', function (w, m, gp, data) {
      var flag = /(?:^|&)suspended=([^&]*)/.exec(w.query);
      if (!flag || (flag[1] !== 'true' && flag[1] !== 'false')) return;
      var on = flag[1] === 'true';
      var base = '/pharmacies/' + m[1] + '/wholesale/customers';
      if (gp === base && Array.isArray(data)) {
        data.forEach(function (c) { if (c && sameId(c.id, m[2])) { c.is_suspended = on; mark(c); } });
      } else if (gp === base + '/' + m[2] && isObj(data)) {
        data.is_suspended = on;
        mark(data);
      }
    }],
    // 11. A pack's prices or sizes changed: the medicine's packs and the summary row's packs.
    [/^\/pharmacies\/([^/]+)\/packages\/([^/]+)$/, 'PATCH|PUT', function (w, m, gp, data) {
      var base = '/pharmacies/' + m[1];
      var packLists = [];
      if (/^\/pharmacies\/[^/]+\/medicines\/[^/]+\/packages$/.test(gp) && gp.indexOf(base + '/') === 0 && Array.isArray(data)) packLists.push(data);
      else if (gp === base + '/inventory/summary' && Array.isArray(data)) {
        data.forEach(function (e) { if (e && Array.isArray(e.packages)) packLists.push(e.packages); });
      }
      packLists.forEach(function (list) {
        var pack = findById(list, m[2]);
        if (pack) mark(assign(pack, w.body));
      });
    }],
    // 12. A new pack of a medicine, after its other packs.
    [/^\/pharmacies\/([^/]+)\/medicines\/([^/]+)\/packages$/, 'POST', function (w, m, gp, data) {
      var base = '/pharmacies/' + m[1];
      var row = function () { return mark(assign({ is_active: true }, w.body, w.opt)); };
      if (gp === base + '/medicines/' + m[2] + '/packages' && Array.isArray(data)) {
        if (w.opt.id === undefined || !findById(data, w.opt.id)) data.push(row());
      } else if (gp === base + '/inventory/summary' && Array.isArray(data)) {
        data.forEach(function (e) {
          if (!e || !sameId(medicineIdOf(e), m[2])) return;
          if (!Array.isArray(e.packages)) e.packages = [];
          if (w.opt.id === undefined || !findById(e.packages, w.opt.id)) e.packages.push(row());
        });
      }
    }],
    // 13. A member's grants and blocks: what the member holds, as saved.
    [/^\/pharmacies\/([^/]+)\/staff\/([^/]+)\/permissions$/, 'PATCH|PUT', function (w, m, gp, data) {
      if (gp !== '/pharmacies/' + m[1] + '/staff/' + m[2] + '/permissions' || !isObj(data) || !isObj(w.body.overrides)) return;
      var held = Array.isArray(data.effective) ? data.effective.slice() : [];
      Object.keys(w.body.overrides).forEach(function (key) {
        var at = held.indexOf(key);
        if (w.body.overrides[key] === true && at < 0) held.push(key);
        else if (w.body.overrides[key] === false && at >= 0) held.splice(at, 1);
      });
      data.effective = held;
      mark(data);
    }],
  ];

  // The settings page's writes that change the pharmacy record through a
  // path of their own, so a reload offline shows what still waits.
  function onPharmacy(pidOf, change) {
    return function (w, m, gp, data) {
      var pid = pidOf(m);
      if (gp === '/pharmacies/' + pid && isObj(data)) mark(change(data, w, m) || data);
    };
  }
  RULES.push(
    // 13. Online or hidden.
    [/^\/pharmacies\/([^/]+)\/online-status$/, 'PATCH', onPharmacy(function (m) { return m[1]; }, function (ph, w) {
      if (typeof w.body.is_online === 'boolean') ph.is_online = w.body.is_online;
    })],
    // 14. The week's opening hours.
    [/^\/pharmacies\/([^/]+)\/working-hours$/, 'PATCH', onPharmacy(function (m) { return m[1]; }, function (ph, w) {
      if (Array.isArray(w.body.days)) ph.working_hours = w.body.days;
    })],
    // 15. The services offered, keeping the labels the record already had.
    [/^\/pharmacies\/([^/]+)\/services$/, 'PUT', onPharmacy(function (m) { return m[1]; }, function (ph, w) {
      if (!Array.isArray(w.body.service_ids)) return;
      var had = Array.isArray(ph.services) ? ph.services : [];
      ph.services = w.body.service_ids.map(function (id) { return assign({}, findById(had, id), { id: id }); });
    })],
    // 16. One payment channel, found by its code.
    [/^\/pharmacies\/([^/]+)\/payment-channels$/, 'PUT', function (w, m, gp, data) {
      if (gp !== '/pharmacies/' + m[1] + '/payment-channels' || !Array.isArray(data) || !w.body.channel) return;
      var hit = null;
      data.forEach(function (c) { if (!hit && c && c.channel === w.body.channel) hit = c; });
      if (hit) mark(assign(hit, w.body)); else data.push(mark(assign({}, w.body)));
    }],
    // 17. A gallery photo taken down.
    [/^\/pharmacies\/([^/]+)\/gallery\/([^/]+)$/, 'DELETE', onPharmacy(function (m) { return m[1]; }, function (ph, w, m) {
      if (!Array.isArray(ph.gallery_images)) return;
      ph.gallery_images = ph.gallery_images.filter(function (g) { return !(g && sameId(g.id, m[2])); });
    })],
    // 18. A draft transfer edited: on the pharmacy's lists (both directions) and on the transfer read alone.
    [/^\/transfer\/([^/]+)$/, 'PATCH|PUT', function (w, m, gp, data, ctx) {
      var lists = /^\/pharmacies\/([^/]+)\/transfer$/.exec(gp);
      var rows = [];
      if (lists && Array.isArray(data)) rows = data.filter(function (t) { return t && sameId(t.id, m[1]); });
      else if (gp === '/transfer/' + m[1] && isObj(data)) rows = [data];
      if (!rows.length) return;
      var change = assign({}, w.body, w.opt);
      delete change.id;
      delete change._optimistic;
      var pid = lists ? lists[1] : rows[0].sender_pharmacy_id;
      return withTransferLines(change, pid, ctx, rows[0].items).then(function () {
        rows.forEach(function (t) { mark(assign(t, change)); });
      });
    }],
    // 19. A transfer deleted: gone from the pharmacy's lists.
    [/^\/transfer\/([^/]+)$/, 'DELETE', function (w, m, gp, data) {
      if (!/^\/pharmacies\/[^/]+\/transfer$/.test(gp) || !Array.isArray(data)) return;
      for (var i = data.length - 1; i >= 0; i--) if (data[i] && sameId(data[i].id, m[1])) data.splice(i, 1);
    }]
  );

  // The pharmacy's notification feed: a read mark still waiting shows its
  // notification read, a waiting mark-all every one of them (the bell reads
  // the same feed).
  function readNotifications(all) {
    return function (w, m, gp, data) {
      if (gp !== '/notifications/pharmacy/' + m[1] || !Array.isArray(data)) return;
      data.forEach(function (n) {
        if (n && (all || sameId(n.id, m[2]))) { n.is_read = true; mark(n); }
      });
    };
  }
  RULES.push(
    // 20. One notification read.
    [/^\/notifications\/pharmacy\/([^/]+)\/([^/]+)\/read$/, 'PATCH', readNotifications(false)],
    // 21. Every notification read.
    [/^\/notifications\/pharmacy\/([^/]+)\/mark-all-read$/, 'POST', readNotifications(true)]
  );

  // The full name the service gives a transfer line: brand and strength, then the generic name and the form.
  function medicineLabel(m) {
    var t = function (v) { return v === undefined || v === null ? '' : String(v); };
    var head = [t(m.brand_name), t(m.strength)].filter(Boolean).join(' ');
    var tail = [t(m.generic_name), t(m.dosage_form)].filter(Boolean).join(' \u00b7 ');
    return tail ? (head ? head + ' \u2014 ' + tail : tail) : head;
  }

  // A queued transfer's body names its lines by batch and quantity only: the
  // rest of each line comes from the line it replaces, else the mirrored batch.
  function withTransferLines(row, pid, ctx, before) {
    if (!Array.isArray(row.items)) return Promise.resolve(row);
    return ctx.stockOf(pid).then(function (stock) {
      row.items = row.items.map(function (item) {
        if (!isObj(item) || given(item.medicine_name)) return item;
        var had = null;
        (Array.isArray(before) ? before : []).forEach(function (l) { if (!had && l && sameId(l.inventory_id, item.inventory_id)) had = l; });
        if (had) return assign({}, had, item);
        var b = findById(stock.inv, item.inventory_id);
        if (!b) return item;
        var med = isObj(b.medicine) ? b.medicine : medicineIn(stock, medicineIdOf(b));
        return assign({
          medicine_id: medicineIdOf(b), medicine_name: med ? medicineLabel(med) : null, batch_number: batchNo(b.batch_number),
          expiry_date: b.expiry_date === undefined ? null : b.expiry_date, unit_cost: b.buying_price === undefined ? null : b.buying_price,
        }, item);
      });
      return row;
    });
  }

  // Payments waiting to reach the service. A settlement on credit moves the
  // debt onto the customer's running balance, so it leaves the outstanding
  // where it was; money received lowers it, never below 0.
  function moveOutstanding(data, gp, base, cid, delta) {
    if (cid === undefined || cid === null) return;
    var drop = function (c) { c.outstanding = Math.max(0, num(c.outstanding) + delta); mark(c); };
    if (gp === base + '/customers' && Array.isArray(data)) {
      data.forEach(function (c) { if (c && sameId(c.id, cid)) drop(c); });
    } else if (gp === base + '/customers/' + cid && isObj(data)) {
      drop(data);
    }
  }

  // The invoice a payment names: the mirrored list, else an invoice itself still waiting.
  function invoiceFor(ctx, base, id) {
    var waiting = null;
    (ctx.writes || []).forEach(function (w) {
      if (!waiting && String(w.method || '').toUpperCase() === 'POST' && bare(w.path) === base + '/invoices'
        && isObj(w.optimisticResponse) && sameId(w.optimisticResponse.id, id)) waiting = w.optimisticResponse;
    });
    if (waiting) return Promise.resolve(waiting);
    return readCopy(base + '/invoices').then(function (list) { return findById(list, id); });
  }

  RULES.push(
    // 22. A payment against one invoice: what it paid, its status by the balance left, the row itself.
    [/^\/pharmacies\/([^/]+)\/wholesale\/invoices\/([^/]+)\/payment$/, 'POST', function (w, m, gp, data, ctx) {
      var base = '/pharmacies/' + m[1] + '/wholesale', id = m[2];
      var amount = num(w.body.amount);
      if (gp === base + '/invoices' && Array.isArray(data)) {
        data.forEach(function (inv) {
          if (!inv || !sameId(inv.id, id)) return;
          inv.amount_paid = num(inv.amount_paid) + amount;
          if (inv.status !== 'cancelled') inv.status = num(inv.amount) - inv.amount_paid <= 0 ? 'paid' : 'partial';
          if (!Array.isArray(inv.payments)) inv.payments = [];
          if (w.opt.id === undefined || !findById(inv.payments, w.opt.id)) {
            inv.payments.push(mark(assign({ paid_at: w.createdAt, received_by: null }, w.body, w.opt)));
          }
          mark(inv);
        });
        return;
      }
      if (w.body.method === 'credit' || gp.indexOf(base + '/customers') !== 0) return;
      return invoiceFor(ctx, base, id).then(function (inv) {
        if (inv) moveOutstanding(data, gp, base, inv.customer_id, -amount);
      });
    }],
    // 23. A payment against a customer's account as a whole.
    [/^\/pharmacies\/([^/]+)\/wholesale\/customers\/([^/]+)\/payments$/, 'POST', function (w, m, gp, data) {
      if (w.body.method === 'credit') return;
      moveOutstanding(data, gp, '/pharmacies/' + m[1] + '/wholesale', m[2], -num(w.body.amount));
    }],
    // 24. A proforma converted: it names its invoice, the invoice is listed unpaid, the customer owes its amount.
    [/^\/pharmacies\/([^/]+)\/wholesale\/proforma\/([^/]+)\/convert$/, 'POST', function (w, m, gp, data, ctx) {
      var base = '/pharmacies/' + m[1] + '/wholesale', id = m[2];
      if (gp === base + '/proforma' && Array.isArray(data)) {
        data.forEach(function (pf) {
          if (!pf || !sameId(pf.id, id)) return;
          pf.status = 'converted';
          if (w.opt.id !== undefined) pf.converted_to_invoice_id = w.opt.id;
          mark(pf);
        });
        return;
      }
      var isInv = gp === base + '/invoices' && Array.isArray(data);
      if (!isInv && gp.indexOf(base + '/customers') !== 0) return;
      return proformaFor(ctx, base, id).then(function (pf) {
        if (!pf) return;
        var items = (Array.isArray(pf.items) ? pf.items : []).filter(Boolean);
        var amount = items.reduce(function (sum, l) { return sum + num(l.quantity) * num(l.unit_price); }, 0);
        if (!isInv) {
          moveOutstanding(data, gp, base, pf.customer_id, amount);
          return;
        }
        if (w.opt.id === undefined || findById(data, w.opt.id)) return;
        prepend(data, {
          id: w.opt.id, invoice_number: null, customer_id: pf.customer_id, issued_at: w.createdAt, due_at: null,
          items: items.map(function (l) {
            return { id: 'local-' + uuid(), medicine_name: l.medicine_name, medicine_id: l.medicine_id === undefined ? null : l.medicine_id,
              quantity: l.quantity, unit_price: l.unit_price, discount_percent: null, quantity_returned: 0 };
          }),
          amount: amount, amount_paid: 0, status: 'unpaid', payments: [], returns: [], stock_released_at: null, from_proforma_id: id,
        });
      });
    }]
  );

  // The refund a return earns on an invoice: the returned quantities at the lines' prices, less the invoice's discount.
  function refundOf(inv, body) {
    var off = num(inv.discount_percent);
    return (Array.isArray(body.items) ? body.items : []).reduce(function (sum, it) {
      var line = it ? findById(inv.items, it.invoice_item_id) : null;
      return line ? sum + num(it.quantity) * num(line.unit_price) * (1 - off / 100) : sum;
    }, 0);
  }
  RULES.push(
    // 25. Goods sent back: the lines' returned quantities, the return listed, the customer credited.
    [/^\/pharmacies\/([^/]+)\/wholesale\/invoices\/([^/]+)\/returns$/, 'POST', function (w, m, gp, data, ctx) {
      var base = '/pharmacies/' + m[1] + '/wholesale', id = m[2];
      var items = Array.isArray(w.body.items) ? w.body.items.filter(Boolean) : [];
      if (gp === base + '/invoices' && Array.isArray(data)) {
        data.forEach(function (inv) {
          if (!inv || !sameId(inv.id, id) || !Array.isArray(inv.items)) return;
          var refund = refundOf(inv, w.body);
          items.forEach(function (it) {
            var line = findById(inv.items, it.invoice_item_id);
            if (line) line.quantity_returned = num(line.quantity_returned) + num(it.quantity);
          });
          if (!Array.isArray(inv.returns)) inv.returns = [];
          inv.returns.push(mark({ created_at: w.createdAt, reason_tag: w.body.reason_tag === undefined ? null : w.body.reason_tag,
            reason: w.body.reason, refund_amount: refund, items: items }));
          mark(inv);
        });
        return;
      }
      if (gp.indexOf(base + '/customers') !== 0) return;
      return invoiceFor(ctx, base, id).then(function (inv) {
        if (inv && Array.isArray(inv.items)) moveOutstanding(data, gp, base, inv.customer_id, -refundOf(inv, w.body));
      });
    }]
  );

  // The proforma a conversion names: the mirrored list, else a proforma itself still waiting.
  function proformaFor(ctx, base, id) {
    var waiting = null;
    (ctx.writes || []).forEach(function (w) {
      if (!waiting && String(w.method || '').toUpperCase() === 'POST' && bare(w.path) === base + '/proforma'
        && isObj(w.optimisticResponse) && sameId(w.optimisticResponse.id, id)) waiting = assign({}, w.body, w.optimisticResponse);
    });
    if (waiting) return Promise.resolve(waiting);
    return readCopy(base + '/proforma').then(function (list) { return findById(list, id); });
  }

  RULES.push(
    // 26. A note on a wholesale customer: first in the customer's own record, as the service lists the newest first.
    [/^\/pharmacies\/([^/]+)\/wholesale\/customers\/([^/]+)\/notes$/, 'POST', function (w, m, gp, data) {
      if (gp !== '/pharmacies/' + m[1] + '/wholesale/customers/' + m[2] || !isObj(data)) return;
      if (!Array.isArray(data.notes)) data.notes = [];
      if (w.opt.id !== undefined && findById(data.notes, w.opt.id)) return;
      data.notes.unshift(mark(assign({ created_at: w.createdAt, added_by_name: null }, w.body, w.opt)));
    }]
  );

  function applyGeneric(w, rp, gp, data) {
    var segs = rp.split('/');
    var last = segs[segs.length - 1];
    var collection = segs.slice(0, -1).join('/');
    if (w.method === 'POST') {
      if (rp !== gp || !Array.isArray(data)) return;
      if (w.opt.id === undefined || findById(data, w.opt.id)) return;
      var row = { created_at: w.createdAt };
      if (/\/grn$/.test(rp)) row.status = 'pending';
      prepend(data, assign(row, w.body, w.opt));
    } else if ((w.method === 'PATCH' || w.method === 'PUT') && ID_LIKE.test(last)) {
      if (gp === collection && Array.isArray(data)) {
        data.forEach(function (r) { if (r && sameId(r.id, last)) mark(assign(r, w.body)); });
      } else if (gp === rp && isObj(data)) {
        mark(assign(data, w.body));
      }
    } else if (w.method === 'DELETE' && ID_LIKE.test(last)) {
      if (gp === collection && Array.isArray(data)) {
        for (var i = data.length - 1; i >= 0; i--) if (data[i] && sameId(data[i].id, last)) data.splice(i, 1);
      }
    }
  }

  function applyOne(write, gp, data, ctx) {
    var w = {
      method: String(write.method || '').toUpperCase(),
      body: isObj(write.body) ? write.body : {},
      opt: isObj(write.optimisticResponse) ? write.optimisticResponse : {},
      createdAt: write.createdAt,
      query: String(write.path === undefined || write.path === null ? '' : write.path).split('?')[1] || '',
    };
    var rp = bare(write.path);
    for (var i = 0; i < RULES.length; i++) {
      var m = RULES[i][0].exec(rp);
      if (!m) continue;
      if (RULES[i][1] && RULES[i][1].split('|').indexOf(w.method) < 0) continue;
      return RULES[i][2](w, m, gp, data, ctx);
    }
    return applyGeneric(w, rp, gp, data);
  }

  // A Deal Room application still waiting shows as under review over
  // whatever the copy holds (null included: there was none before it).
  var DEAL_STATUS = /^\/pharmacies\/([^/]+)\/deal-room\/status$/;
  function pendingApplication(path, d) {
    var m = DEAL_STATUS.exec(bare(path));
    return pendingWrites().then(function (writes) {
      var apply = (Array.isArray(writes) ? writes : []).filter(function (w) {
        return w && String(w.method || '').toUpperCase() === 'POST' && bare(w.path) === '/pharmacies/' + m[1] + '/deal-room/apply';
      }).pop();
      if (!apply) return d;
      return mark(assign({}, isObj(d) ? d : {}, isObj(apply.body) ? apply.body : {}, { status: 'pending', created_at: apply.createdAt }));
    }, function () { return d; });
  }

  // The query of a read, given apart or still on its path.
  function readQuery(path, query) {
    var out = {};
    var text = String(path === undefined || path === null ? '' : path).split('?')[1] || '';
    text.split('&').forEach(function (pair) {
      if (!pair) return;
      var at = pair.indexOf('=');
      var k = at < 0 ? pair : pair.slice(0, at);
      try { out[decodeURIComponent(k)] = at < 0 ? '' : decodeURIComponent(pair.slice(at + 1)); } catch (e) { /* not a pair */ }
    });
    if (isObj(query)) Object.keys(query).forEach(function (k) { if (query[k] !== undefined && query[k] !== null) out[k] = String(query[k]); });
    return out;
  }

  function applyPending(path, data, query) {
    if (window.PellorQueue && DEAL_STATUS.test(bare(path))) return pendingApplication(path, data);
    var D = db();
    var start = D && typeof D.applyPending === 'function'
      ? Promise.resolve(D.applyPending(path, data)).catch(function () { return data; })
      : Promise.resolve(data);
    return start.then(function (d) {
      if (!d || typeof d !== 'object' || !window.PellorQueue) return d;
      return pendingWrites().then(function (writes) {
        writes = (Array.isArray(writes) ? writes : []).filter(function (w) { return w && w.entityKind !== 'order'; });
        if (!writes.length) return d;
        var ctx = makeContext(writes);
        ctx.query = readQuery(path, query);
        var gp = bare(path);
        return writes.reduce(function (chain, w) {
          return chain.then(function () {
            return Promise.resolve().then(function () { return applyOne(w, gp, d, ctx); }).catch(function (e) {
              try { console.warn('overlay skipped:', e); } catch (x) { /* no console */ }
            });
          });
        }, Promise.resolve()).then(function () { return d; });
      }, function () { return d; });
    });
  }

  // ---- local answers ------------------------------------------------------

  function two(n) {
    return (n < 10 ? '0' : '') + n;
  }

  // The calendar day a sale belongs to, on this computer's clock: a sale at
  // 22:30 UTC in Dar es Salaam was made the next morning.
  function localDay(value) {
    if (value === undefined || value === null || value === '') return '';
    var s = String(value);
    if (!/T|\s\d/.test(s)) return s.slice(0, 10);
    var d = new Date(s);
    if (isNaN(d.getTime())) return s.slice(0, 10);
    return d.getFullYear() + '-' + two(d.getMonth() + 1) + '-' + two(d.getDate());
  }

  function last9(v) {
    return String(v === undefined || v === null ? '' : v).replace(/\D/g, '').slice(-9);
  }

  function given(v) {
    return v !== undefined && v !== null && v !== '';
  }

  function cacheFallback(path, query) {
    var p = bare(path);
    var q = isObj(query) ? query : {};
    var m;
    if ((m = /^\/pharmacies\/([^/]+)\/pos\/sales$/.exec(p)) && (given(q.date_from) || given(q.date_to))) {
      return readCopy(p).then(function (sales) {
        if (!Array.isArray(sales)) return undefined;
        var from = given(q.date_from) ? String(q.date_from).slice(0, 10) : null;
        var to = given(q.date_to) ? String(q.date_to).slice(0, 10) : null;
        return sales.filter(function (s) {
          var day = localDay(s && (s.sold_at || s.created_at));
          return (from === null || day >= from) && (to === null || day <= to);
        });
      });
    }
    // One medicine's batches, from the mirrored list of all of them, with what still waits laid over.
    if ((m = /^\/pharmacies\/[^/]+\/inventory$/.exec(p)) && given(q.medicine_id)) {
      return readCopy(p).then(function (all) {
        if (!Array.isArray(all)) return undefined;
        return applyPending(p, all).then(function (rows) {
          return rows.filter(function (b) { return b && sameId(medicineIdOf(b), q.medicine_id); });
        });
      });
    }
    // A filtered list of expenses, from the mirrored list of all of them with what still waits laid over:
    // the saved copy of another filter would show the wrong costs.
    if (/^\/pharmacies\/[^/]+\/expenses$/.test(p) && (given(q.date_from) || given(q.date_to) || given(q.category))) {
      return readCopy(p).then(function (all) {
        if (!Array.isArray(all)) return undefined;
        return applyPending(p, all).then(function (rows) {
          var from = given(q.date_from) ? String(q.date_from).slice(0, 10) : null;
          var to = given(q.date_to) ? String(q.date_to).slice(0, 10) : null;
          return rows.filter(function (e) {
            var day = e && given(e.expense_date) ? String(e.expense_date).slice(0, 10) : '';
            return (!given(q.category) || (e && e.category === q.category)) && (from === null || day >= from) && (to === null || day <= to);
          });
        });
      });
    }
    if (p === '/medicines' && given(q.q)) {
      var pid = null;
      try { pid = window.localStorage.getItem('pellor_pharmacy_id'); } catch (e) { pid = null; }
      var needle = String(q.q).toLowerCase();
      var limit = Number(q.limit) > 0 ? Number(q.limit) : 20;
      return readCopy('/pharmacies/' + pid + '/inventory/summary').then(function (sum) {
        var out = [];
        (Array.isArray(sum) ? sum : []).forEach(function (e) {
          var med = e && e.medicine;
          if (!med || out.length >= limit) return;
          var hit = [med.brand_name, med.generic_name, med.strength].some(function (f) {
            return given(f) && String(f).toLowerCase().indexOf(needle) >= 0;
          });
          if (hit) out.push(med.id === undefined && e.medicine_id !== undefined ? assign({ id: e.medicine_id }, med) : med);
        });
        return out;
      });
    }
    if ((m = /^\/pharmacies\/([^/]+)\/(pos\/customers|wholesale\/customers\/lookup)$/.exec(p)) && given(q.phone)) {
      var want = last9(q.phone);
      return readCopy('/pharmacies/' + m[1] + '/wholesale/customers').then(function (list) {
        if (!want || !Array.isArray(list)) return null;
        for (var i = 0; i < list.length; i++) {
          if (list[i] && last9(list[i].phone) === want) return list[i];
        }
        return null;
      });
    }
    return Promise.resolve(undefined);
  }

  window.PellorDesktopSync = {
    isDesktop: true,
    queueRule: queueRule,
    fileRule: fileRule,
    applyPending: applyPending,
    cacheFallback: cacheFallback,
  };
})();
