/*
 * What the two staff pages share: the roles and their colours, a member's
 * derived status, avatars, the role cards, which permission switches differ
 * from what the member held when the form opened, the roster as a
 * spreadsheet, the sales line, and the suspend / reactivate dialog. Needs
 * js/api.js and js/csv.js first and css/staff.css. Publishes `PellorStaff`.
 *
 *   PellorStaff.statusOf(record)                  -> 'active' | 'invited' | 'suspended' | 'declined'
 *   PellorStaff.overridesOf(catalog, effective, on) -> { key: true | false } for each switch moved
 *   PellorStaff.exportText(records)               -> the CSV text of every record
 *   PellorStaff.salesChart(points)                -> { svg, low, high } or null below two points
 *   PellorStaff.openAccessDialog(member, { pharmacyId, toast, onDone(member) })
 */
(function () {
  'use strict';

  var ROLES = [
    { key: 'owner', label: 'Owner', description: 'Full oversight of sales, stock, staff and reports', colour: '#1f4842', background: '#dfeae7', icon: 'shield' },
    { key: 'pharmacist', label: 'Pharmacist', description: 'Dispenses medicine and manages prescriptions', colour: '#8b5cf6', background: '#f1ecfd', icon: 'plus-circle' },
    { key: 'cashier', label: 'Cashier', description: 'Handles the till and customer checkouts', colour: '#1d5fd6', background: '#e8f0ff', icon: 'money' },
    { key: 'technician', label: 'Technician', description: 'Prepares stock, batches and dispenses alongside pharmacists', colour: '#c88a2c', background: '#fbf1e0', icon: 'wrench' },
    { key: 'delivery_rider', label: 'Delivery Rider', description: 'Delivers orders to customers and branches', colour: '#0891b2', background: '#e3f6f9', icon: 'van' },
    { key: 'operator', label: 'Operator', description: 'Runs warehouse, packing and inventory operations', colour: '#e0457b', background: '#fce8f0', icon: 'gear' },
  ];

  var STATUSES = {
    active: { label: 'Active', colour: '#1f9254', background: 'var(--green-bg)' },
    invited: { label: 'Invited', colour: '#1d5fd6', background: '#e8f0ff' },
    suspended: { label: 'Suspended', colour: '#f73540', background: 'var(--red-bg)' },
    declined: { label: 'Declined', colour: '#9a9c9b', background: '#f0f1f1' },
  };

  var esc = function (v) { return window.Pellor.escapeHtml(v); };
  function text(v) { return v === null || v === undefined ? '' : String(v); }

  function roleOf(key) {
    for (var i = 0; i < ROLES.length; i++) if (ROLES[i].key === key) return ROLES[i];
    var raw = text(key);
    return { key: raw, label: raw || '—', description: '', colour: '#6b6f6e', background: '#f0f1f4', icon: 'user' };
  }

  // A queued invitation answers with status "invited" before the service
  // has a record; it is the same waiting invitation as "pending".
  function statusOf(r) {
    var s = r ? r.status : null;
    if (s === 'pending' || s === 'invited') return 'invited';
    if (s === 'declined') return 'declined';
    if (r && r.is_active === false) return 'suspended';
    return 'active';
  }
  function statusInfo(r) { return STATUSES[statusOf(r)]; }

  // A queued invitation knows only the phone it was sent to.
  function nameOf(r) { return text(r && (r.user_name || r.user_phone || r.phone)) || '—'; }
  function phoneOf(r) { return text(r && (r.user_phone || r.phone)); }
  function employeeId(id) { return 'STF-' + text(id).slice(0, 8).toUpperCase(); }

  function initials(name) {
    var words = text(name).trim().split(/\s+/).filter(Boolean).slice(0, 2);
    var s = words.map(function (w) { return Array.from(w)[0]; }).join('').toUpperCase();
    return s || '?';
  }

  // The role colour with 30 taken off each of red, green and blue.
  function darker(hex) {
    var m = /^#([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(hex);
    if (!m) return hex;
    return '#' + m.slice(1).map(function (h) {
      var v = Math.max(0, parseInt(h, 16) - 30);
      return (v < 16 ? '0' : '') + v.toString(16);
    }).join('');
  }

  // opts: size (px), photo (url), dot (a status key: the status dot at the corner).
  function avatarHtml(name, roleKey, opts) {
    var o = opts || {};
    var role = roleOf(roleKey);
    var ini = initials(name);
    var size = o.size || 40;
    var inner = o.photo ? '<img src="' + esc(o.photo) + '" alt="">' : esc(ini);
    return '<span class="sf-av" style="width:' + size + 'px;height:' + size + 'px;font-size:' + Math.round(size * 0.36) + 'px;' +
      'background:linear-gradient(135deg,' + role.colour + ',' + darker(role.colour) + ')" data-initials="' + esc(ini) + '">' + inner +
      (o.dot ? '<i class="sf-dot" style="background:' + STATUSES[o.dot].colour + '"></i>' : '') + '</span>';
  }
  function memberAvatarHtml(r, size, withDot) {
    return avatarHtml(nameOf(r), r && r.role, { size: size, photo: r && r.user_profile_image_url, dot: withDot ? statusOf(r) : null });
  }

  // A photo that fails to load gives way to the initials.
  document.addEventListener('error', function (ev) {
    var img = ev.target;
    if (!img || img.tagName !== 'IMG' || !img.parentNode || !img.parentNode.classList || !img.parentNode.classList.contains('sf-av')) return;
    var box = img.parentNode;
    img.remove();
    box.insertBefore(document.createTextNode(box.getAttribute('data-initials') || '?'), box.firstChild);
  }, true);

  function statusPillHtml(r) {
    var s = statusInfo(r);
    return '<span class="sf-pill" style="color:' + s.colour + ';background:' + s.background + '">' + s.label + '</span>';
  }
  function roleBadgeHtml(key) {
    var role = roleOf(key);
    return '<span class="sf-pill" style="color:' + role.colour + ';background:' + role.background + '">' +
      '<i class="ph ph-' + role.icon + '" aria-hidden="true"></i>' + esc(role.label) + '</span>';
  }

  // The six cards, `selected` (a role key, or nothing) marked; readOnly draws them without choosing.
  function roleCardsHtml(selected, readOnly) {
    return '<div class="sf-roles" role="radiogroup" aria-label="Role">' + ROLES.map(function (r) {
      var on = r.key === selected;
      return '<button type="button" class="sf-role' + (on ? ' on' : '') + '" role="radio" aria-checked="' + on + '" data-role="' + r.key + '"' +
        (readOnly ? ' disabled' : '') + ' style="--role:' + r.colour + ';--role-bg:' + r.background + '">' +
        '<span class="sf-role-icon"><i class="ph ph-' + r.icon + '" aria-hidden="true"></i></span>' +
        '<span class="sf-role-text"><b>' + r.label + '</b><span>' + r.description + '</span></span>' +
        '<i class="ph ph-check-circle sf-role-check" aria-hidden="true"></i></button>';
    }).join('') + '</div>';
  }
  // Clicks on a group of cards choose one; answers the chosen key through onPick.
  function wireRoleCards(root, onPick) {
    root.addEventListener('click', function (ev) {
      var card = ev.target.closest('.sf-role');
      if (!card || card.disabled || !root.contains(card)) return;
      Array.prototype.forEach.call(root.querySelectorAll('.sf-role'), function (c) {
        var on = c === card;
        c.classList.toggle('on', on);
        c.setAttribute('aria-checked', String(on));
      });
      onPick(card.getAttribute('data-role'));
    });
  }

  // The switches whose state differs from the effective list the member had
  // when the form opened, each mapped to its new state: a switch left alone
  // sends nothing, so a grant or block already in place stays.
  function overridesOf(catalog, effectiveAtOpen, on) {
    var held = Array.isArray(effectiveAtOpen) ? effectiveAtOpen.map(String) : [];
    var out = {};
    (Array.isArray(catalog) ? catalog : []).forEach(function (entry) {
      var key = entry && entry.key !== undefined && entry.key !== null ? String(entry.key) : '';
      if (!key || !on || !Object.prototype.hasOwnProperty.call(on, key)) return;
      var now = on[key] === true;
      if (now !== (held.indexOf(key) >= 0)) out[key] = now;
    });
    return out;
  }

  function exportText(records) {
    var rows = (Array.isArray(records) ? records : []).map(function (r) {
      return [text(r.user_name), roleOf(r.role).label, phoneOf(r), statusInfo(r).label, window.Pellor.fmtDate(r.joined_at)];
    });
    return 'Name,Role,Phone,Status,Joined' + (rows.length ? '\n' + window.PellorCsv.text(rows) : '');
  }

  function numberOf(v) { var n = Number(v); return isFinite(n) ? n : 0; }

  // An area line on a 500 x 90 canvas, margin 6, the last point marked.
  var CHART_W = 500;
  var CHART_H = 90;
  var CHART_M = 6;
  function salesChart(points) {
    var totals = (Array.isArray(points) ? points : []).map(function (p) { return numberOf(p && p.total); });
    if (totals.length < 2) return null;
    var low = Math.min(0, Math.min.apply(null, totals));
    var high = Math.max.apply(null, totals);
    var range = high - low || 1;
    var step = (CHART_W - 2 * CHART_M) / (totals.length - 1);
    var xy = totals.map(function (v, i) {
      return [(CHART_M + i * step).toFixed(1), (CHART_H - CHART_M - (v - low) / range * (CHART_H - 2 * CHART_M)).toFixed(1)];
    });
    var line = xy.map(function (p, i) { return (i ? 'L' : 'M') + p[0] + ' ' + p[1]; }).join(' ');
    var base = (CHART_H - CHART_M).toFixed(1);
    var area = line + ' L' + xy[xy.length - 1][0] + ' ' + base + ' L' + xy[0][0] + ' ' + base + ' Z';
    var last = xy[xy.length - 1];
    var svg = '<svg class="sf-chart" viewBox="0 0 ' + CHART_W + ' ' + CHART_H + '" preserveAspectRatio="none" role="img" aria-label="Sales by day">' +
      '<path class="sf-chart-area" d="' + area + '"/><path class="sf-chart-line" d="' + line + '"/>' +
      '<circle class="sf-chart-last" cx="' + last[0] + '" cy="' + last[1] + '" r="3.5"/></svg>';
    return { svg: svg, low: low, high: high };
  }

  // ---- suspend / reactivate --------------------------------------------------
  var dialog = null;
  var dialogState = null;

  function closeDialog() {
    if (!dialog) return;
    dialog.classList.remove('open');
    dialogState = null;
  }
  function isDialogOpen() { return !!(dialog && dialog.classList.contains('open')); }

  function buildDialog() {
    dialog = document.createElement('div');
    dialog.className = 'sf-dlg';
    dialog.id = 'sfAccessDialog';
    dialog.setAttribute('role', 'alertdialog');
    dialog.setAttribute('aria-modal', 'true');
    dialog.setAttribute('aria-labelledby', 'sfAccessTitle');
    dialog.innerHTML = '<div class="sf-dlg-card">' +
      '<div class="sf-dlg-head"><div><h3 id="sfAccessTitle"></h3><p class="sf-dlg-sub" id="sfAccessSub"></p></div>' +
      '<button type="button" class="sf-x" data-close aria-label="Close"><i class="ph ph-x"></i></button></div>' +
      '<p class="sf-dlg-text" id="sfAccessText"></p>' +
      '<div class="sf-dlg-foot"><button type="button" class="sf-btn" data-close>Cancel</button>' +
      '<button type="button" class="pk-btn" id="sfAccessConfirm"></button></div></div>';
    document.body.appendChild(dialog);
    dialog.addEventListener('click', function (ev) {
      if (ev.target === dialog || ev.target.closest('[data-close]')) closeDialog();
    });
    dialog.querySelector('#sfAccessConfirm').addEventListener('click', confirmAccess);
  }

  // opts: pharmacyId, toast(message, isError), onDone(member) after a change.
  function openAccessDialog(member, opts) {
    if (!dialog) buildDialog();
    var suspended = statusOf(member) === 'suspended';
    dialogState = { member: member, opts: opts || {}, activate: suspended };
    dialog.querySelector('#sfAccessTitle').textContent = suspended ? 'Reactivate staff member' : 'Suspend staff member';
    dialog.querySelector('#sfAccessSub').textContent = nameOf(member) + ' · ' + roleOf(member.role).label;
    dialog.querySelector('#sfAccessText').textContent = suspended
      ? 'Their access is restored at once: they can sign in again at the point of sale and on every device of the platform.'
      : 'They are blocked at once from signing in at the point of sale or on any device of the platform. You can reverse this from their profile at any time.';
    var btn = dialog.querySelector('#sfAccessConfirm');
    btn.textContent = suspended ? 'Reactivate account' : 'Suspend account';
    btn.classList.toggle('pk-btn-danger', !suspended);
    dialog.classList.add('open');
    btn.focus();
  }

  async function confirmAccess() {
    var st = dialogState;
    if (!st) return;
    var btn = dialog.querySelector('#sfAccessConfirm');
    var m = st.member;
    var toast = typeof st.opts.toast === 'function' ? st.opts.toast : function () {};
    var active = st.activate;
    window.Pellor.setButtonLoading(btn, true, active ? 'Reactivating…' : 'Suspending…');
    try {
      var path = '/pharmacies/' + encodeURIComponent(st.opts.pharmacyId) + '/staff/' + encodeURIComponent(m.id);
      var answer = await window.Pellor.patch(path, { is_active: active }, {
        queueableOffline: true, entityKind: 'staff', describe: active ? 'Staff reactivated' : 'Staff suspended',
        optimisticResponse: { id: m.id, is_active: active, _optimistic: true },
      });
      Object.assign(m, answer && typeof answer === 'object' ? answer : { is_active: active });
      toast(nameOf(m) + (active ? ' has been reactivated' : ' has been suspended'));
      closeDialog();
      if (typeof st.opts.onDone === 'function') st.opts.onDone(m);
    } catch (e) {
      toast((e && e.message) || 'Could not update this staff member', true);
    } finally {
      window.Pellor.setButtonLoading(btn, false);
    }
  }

  // Escape closes this dialog before anything the page has open under it.
  document.addEventListener('keydown', function (ev) {
    if (ev.key !== 'Escape' || !isDialogOpen()) return;
    ev.stopPropagation();
    closeDialog();
  }, true);

  window.PellorStaff = {
    ROLES: ROLES,
    STATUSES: STATUSES,
    roleOf: roleOf,
    statusOf: statusOf,
    statusInfo: statusInfo,
    nameOf: nameOf,
    phoneOf: phoneOf,
    employeeId: employeeId,
    initials: initials,
    avatarHtml: avatarHtml,
    memberAvatarHtml: memberAvatarHtml,
    statusPillHtml: statusPillHtml,
    roleBadgeHtml: roleBadgeHtml,
    roleCardsHtml: roleCardsHtml,
    wireRoleCards: wireRoleCards,
    overridesOf: overridesOf,
    exportText: exportText,
    salesChart: salesChart,
    openAccessDialog: openAccessDialog,
    closeAccessDialog: closeDialog,
    isAccessDialogOpen: isDialogOpen,
  };
})();
