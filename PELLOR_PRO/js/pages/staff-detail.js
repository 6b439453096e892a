(function () {
  'use strict';

  // ======================================================================
  // State
  // ======================================================================
  var TABS = [['overview', 'Overview'], ['sessions', 'Sign-in Activity'], ['activity', 'Activity Log'], ['permissions', 'Role & Permissions']];
  var ACTIVITY_MAX = 8;
  var MONTH_MS = 30 * 86400000;

  var query = new URLSearchParams(location.search);
  var staffId = query.get('id');
  var tab = TABS.some(function (t) { return t[0] === query.get('tab'); }) ? query.get('tab') : 'overview';
  var pharmacyId = null;
  var member = null;
  var sales = [];
  var catalog = [];
  var effective = [];
  var accessFailed = false;
  var chosenRole = null;

  var S = window.PellorStaff;
  var esc = Pellor.escapeHtml;
  var $ = function (id) { return document.getElementById(id); };

  Pellor.requireAuth();
  Pellor.requireOwner().catch(function (e) { console.warn('staff profile: access', e); });
  PellorChrome.mount({ title: 'Staff', page: 'staff.html', back: { href: 'staff.html', label: 'Staff' } });
  var showToast = window.showToast = PellorChrome.makeToast({ ms: 2600 });

  function staffPath(rest) { return '/pharmacies/' + encodeURIComponent(pharmacyId) + '/staff' + (rest || ''); }
  function memberPath(rest) { return staffPath('/' + encodeURIComponent(member.id) + (rest || '')); }
  function listOf(v) { return Array.isArray(v) ? v.filter(function (x) { return x && typeof x === 'object'; }) : []; }
  function num(v) { var n = Number(v); return isFinite(n) ? n : 0; }
  function timeOf(v) { var t = new Date(v).getTime(); return isNaN(t) ? 0 : t; }

  // ======================================================================
  // Loading
  // ======================================================================
  async function load() {
    if (!staffId) {
      $('detailSub').textContent = 'No staff id given.';
      $('detailRoot').innerHTML = '';
      return;
    }
    var roster;
    try {
      pharmacyId = await Pellor.ensurePharmacyId();
      roster = listOf(await Pellor.get(staffPath()));
    } catch (e) {
      console.warn('staff profile: roster', e);
      $('detailRoot').innerHTML = '<p class="sf-error">Could not load this staff member. Please refresh.</p>';
      return;
    }
    member = roster.filter(function (r) { return String(r.id) === String(staffId); })[0] || null;
    if (!member) {
      $('detailRoot').innerHTML = '<div class="sf-card sd-message"><h2>Not found</h2><p class="sf-muted">This staff member could not be found.</p></div>';
      return;
    }
    document.title = S.nameOf(member) + ' · Staff · ' + 'Pellor';
    chosenRole = member.role;
    try {
      sales = listOf(await Pellor.get('/pharmacies/' + encodeURIComponent(pharmacyId) + '/pos/sales'))
        .filter(function (s) { return member.user_id != null && String(s.cashier_id) === String(member.user_id); })
        .sort(function (a, b) { return timeOf(b.sold_at) - timeOf(a.sold_at); });
    } catch (e) {
      console.warn('staff profile: sales', e);
      sales = [];
    }
    await loadAccess();
    render();
  }

  async function loadAccess() {
    try {
      var answers = await Promise.all([Pellor.get(staffPath('/permission-catalog')), Pellor.get(memberPath('/permissions'))]);
      catalog = listOf(answers[0]);
      effective = answers[1] && Array.isArray(answers[1].effective) ? answers[1].effective.map(String) : [];
      accessFailed = false;
      return true;
    } catch (e) {
      console.warn('staff profile: access list', e);
      accessFailed = true;
      return false;
    }
  }

  // ======================================================================
  // Rendering
  // ======================================================================
  function headerHtml() {
    var m = member;
    var suspended = S.statusOf(m) === 'suspended';
    var phone = S.phoneOf(m);
    return '<section class="sf-card sd-head">' + S.memberAvatarHtml(m, 72, true) +
      '<div class="sd-head-main"><h2>' + esc(S.nameOf(m)) + S.roleBadgeHtml(m.role) + '</h2>' +
      '<div class="sd-line">' + esc((phone || '—') + ' · Employee ID ' + S.employeeId(m.id)) + '</div>' +
      '<div class="sd-line">' + S.statusPillHtml(m) + '<span>' + esc(m.last_login ? 'last seen ' + Pellor.timeAgo(m.last_login) : 'never signed in') + '</span></div></div>' +
      '<div class="sd-acts">' + (suspended
        ? '<button type="button" class="sf-btn" data-act="access"><i class="ph ph-arrow-counter-clockwise"></i>Reactivate account</button>'
        : '<button type="button" class="sf-btn danger" data-act="access"><i class="ph ph-prohibit"></i>Suspend account</button>') + '</div>' +
      (suspended ? '<div class="sf-strip"><i class="ph ph-prohibit"></i>This account is suspended and cannot sign in.</div>' : '') +
      '</section>';
  }

  function tabsHtml() {
    return '<div class="sd-tabs" role="tablist">' + TABS.map(function (t) {
      return '<button type="button" role="tab" data-tab="' + t[0] + '" aria-selected="' + (t[0] === tab) + '"' + (t[0] === tab ? ' class="on"' : '') + '>' + t[1] + '</button>';
    }).join('') + '</div>';
  }

  function overviewHtml() {
    var m = member;
    var midnight = new Date();
    midnight.setHours(0, 0, 0, 0);
    var now = Date.now();
    var today = sales.filter(function (s) { return timeOf(s.sold_at) >= midnight.getTime(); }).reduce(function (sum, s) { return sum + num(s.total); }, 0);
    var month = sales.filter(function (s) { var t = timeOf(s.sold_at); return t >= now - MONTH_MS && t <= now; }).length;
    var kv = [['Phone', S.phoneOf(m) || '—'], ['Joined', Pellor.fmtDate(m.joined_at)], ['Employee ID', S.employeeId(m.id)],
      ['Last sign-in', m.last_login ? Pellor.fmtDateTime(m.last_login) : 'Never'], ['Status', S.statusInfo(m).label], ['Role', S.roleOf(m.role).label]];
    return '<div class="sd-grid"><section class="sf-card"><h3>Profile</h3><dl class="sd-kv">' + kv.map(function (p) {
      return '<dt>' + p[0] + '</dt><dd>' + esc(p[1]) + '</dd>';
    }).join('') + '</dl></section><div class="sf-facts sd-kpis">' +
      '<div class="sf-fact"><small>POS Sales Today</small><b>' + esc(Pellor.fmtMoney(today)) + '</b></div>' +
      '<div class="sf-fact"><small>POS Transactions (30d)</small><b>' + month + '</b></div>' +
      '<div class="sf-fact"><small>Last Sign-in</small><b>' + esc(m.last_login ? Pellor.timeAgo(m.last_login) : 'Never') + '</b></div></div></div>';
  }

  function sessionsHtml() {
    return '<section class="sf-card"><h3>Sign-in Activity</h3>' + (member.last_login
      ? '<div class="sd-row"><span>Last sign-in</span><b>' + esc(Pellor.fmtDateTime(member.last_login)) + '</b></div>'
      : '<p class="sf-muted">No sign-in recorded yet.</p>') + '</section>';
  }

  function activityHtml() {
    var recent = sales.slice(0, ACTIVITY_MAX);
    return '<section class="sf-card"><h3>Activity Log</h3>' + (recent.length ? '<ul class="sf-lines">' + recent.map(function (s) {
      return '<li><span class="sf-line-icon pos_sale"><i class="ph ph-shopping-cart"></i></span><span class="sf-line-text">' +
        esc('Processed a POS sale of ' + Pellor.fmtMoney(s.total)) + '</span><span class="sf-line-when">' + esc(Pellor.timeAgo(s.sold_at)) + '</span></li>';
    }).join('') + '</ul>' : '<p class="sf-muted">No activity log endpoint exists yet for individual staff members — showing POS sales activity when available.</p>') +
      '</section>';
  }

  function permissionsHtml() {
    var list = accessFailed ? '<p class="sf-error">Could not load this person\'s access.</p>'
      : '<div class="sf-perms">' + catalog.map(function (c) {
        var on = effective.indexOf(String(c.key)) >= 0;
        return '<div class="sf-perm"><span class="sf-perm-text"><b>' + esc(c.label) + '</b><span>' + esc(c.description) + '</span></span>' +
          '<span class="sf-switch"><input type="checkbox" disabled' + (on ? ' checked' : '') + ' data-key="' + esc(c.key) + '" aria-label="' + esc(c.label) + '"><span></span></span></div>';
      }).join('') + '</div>';
    return '<section class="sf-card"><h3>Role &amp; Permissions</h3><div id="detailRoles">' + S.roleCardsHtml(chosenRole) + '</div>' +
      '<h3 class="sd-perm-head">Access</h3>' + list +
      '<div class="sd-save"><a class="sf-btn" id="editAccess" href="staff.html?open=' + encodeURIComponent(member.id) + '&amp;tab=permissions">Edit access<i class="ph ph-arrow-right"></i></a>' +
      '<button type="button" class="pk-btn" id="saveRole">Save role</button></div></section>';
  }

  var PANES = { overview: overviewHtml, sessions: sessionsHtml, activity: activityHtml, permissions: permissionsHtml };

  function render() {
    $('detailSub').textContent = 'Staff profile';
    $('detailRoot').innerHTML = headerHtml() + tabsHtml() + '<div id="detailPane">' + PANES[tab]() + '</div>';
    var roles = $('detailRoles');
    if (roles) S.wireRoleCards(roles, function (key) { chosenRole = key; });
  }

  // ======================================================================
  // Handlers
  // ======================================================================
  $('detailRoot').addEventListener('click', function (ev) {
    var t = ev.target.closest('[data-tab]');
    if (t) { tab = t.getAttribute('data-tab'); render(); return; }
    if (ev.target.closest('[data-act="access"]') && member) {
      S.openAccessDialog(member, { pharmacyId: pharmacyId, toast: showToast, onDone: render });
      return;
    }
    if (ev.target.closest('#saveRole')) saveRole(ev.target.closest('#saveRole'));
  });

  async function saveRole(btn) {
    var role = chosenRole;
    if (!role || role === member.role) { showToast('No role change to save'); return; }
    Pellor.setButtonLoading(btn, true, 'Saving…');
    try {
      var answer = await Pellor.patch(memberPath(), { role: role }, {
        queueableOffline: true, entityKind: 'staff', describe: 'Staff role changed',
        optimisticResponse: { id: member.id, role: role, _optimistic: true },
      });
      Object.assign(member, answer && typeof answer === 'object' ? answer : { role: role });
      var before = { catalog: catalog, effective: effective, failed: accessFailed };
      if (!(await loadAccess())) { catalog = before.catalog; effective = before.effective; accessFailed = before.failed; }
      chosenRole = member.role;
      render();
      showToast('Role updated');
    } catch (e) {
      Pellor.setButtonLoading(btn, false);
      showToast((e && e.message) || 'Could not update role');
    }
  }

  document.addEventListener('keydown', function (ev) {
    if (ev.key === 'Escape') S.closeAccessDialog();
  });

  window.__staffDetailReady = load();
})();
