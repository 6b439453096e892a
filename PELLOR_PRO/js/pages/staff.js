(function () {
  'use strict';

  // ======================================================================
  // State
  // ======================================================================
  var TABS = ['all', 'active', 'invited', 'suspended', 'declined'];
  var ACTIVITY_ICONS = { pos_sale: 'shopping-cart', rx_review: 'prescription', payment_review: 'credit-card' };
  var OUTCOMES = { accepted: 'Accepted', declined: 'Declined' };

  var pharmacyId = null;
  var roster = [];
  var tab = 'all';
  var roleWanted = '';
  var term = '';
  var catalogFlight = null;
  var panel = null; // { id, seq, effective, role, on }
  var panelSeq = 0;
  var invite = { account: null, role: null, results: [] };
  var menu = null;

  var S = window.PellorStaff;
  var esc = Pellor.escapeHtml;
  var $ = function (id) { return document.getElementById(id); };

  Pellor.requireAuth();
  Pellor.requireOwner().catch(function (e) { console.warn('staff: access', e); });
  PellorChrome.mount({ title: 'Staff' });
  var showToast = window.showToast = PellorChrome.makeToast({ ms: 2800, errorForm: true });

  function staffPath(rest) { return '/pharmacies/' + encodeURIComponent(pharmacyId) + '/staff' + (rest || ''); }
  function memberPath(id, rest) { return staffPath('/' + encodeURIComponent(id) + (rest || '')); }
  function listOf(v) { return Array.isArray(v) ? v.filter(function (x) { return x && typeof x === 'object'; }) : []; }
  function findMember(id) { return roster.filter(function (r) { return String(r.id) === String(id); })[0] || null; }
  function num(v) { var n = Number(v); return isFinite(n) ? n : 0; }
  function people(n) { return n + (n === 1 ? ' person' : ' people'); }

  // ======================================================================
  // Loading
  // ======================================================================
  async function loadRoster() {
    try {
      pharmacyId = await Pellor.ensurePharmacyId();
      roster = listOf(await Pellor.get(staffPath()));
      renderAll();
      return true;
    } catch (e) {
      console.warn('staff: roster', e);
      $('staffBody').innerHTML = '<tr><td colspan="6" class="st-message error">Could not load staff. Please refresh.</td></tr>';
      $('shownCount').textContent = '';
      return false;
    }
  }

  // The catalog is read once and kept for the page's life; a failed read is tried again next time.
  function catalog() {
    if (!catalogFlight) {
      catalogFlight = Pellor.get(staffPath('/permission-catalog')).then(listOf);
      catalogFlight.catch(function () { catalogFlight = null; });
    }
    return catalogFlight;
  }

  // ======================================================================
  // Rendering: figures, filters, table
  // ======================================================================
  function renderAll() {
    renderFigures();
    renderRoleFilter();
    renderTable();
  }

  function countOf(status) { return roster.filter(function (r) { return S.statusOf(r) === status; }).length; }

  function renderFigures() {
    $('figTotal').textContent = String(roster.length);
    $('figActive').textContent = String(countOf('active'));
    $('figSuspended').textContent = String(countOf('suspended'));
    $('figPending').textContent = String(countOf('invited'));
  }

  function renderRoleFilter() {
    var select = $('roleFilter');
    var html = '<option value="">All roles</option>' + S.ROLES.map(function (role) {
      var n = roster.filter(function (r) { return r.role === role.key; }).length;
      return '<option value="' + role.key + '"' + (role.key === roleWanted ? ' selected' : '') + '>' + role.label + ' · ' + people(n) + '</option>';
    }).join('');
    if (select.innerHTML !== html) select.innerHTML = html;
    select.value = roleWanted;
  }

  function matches(r) {
    if (tab !== 'all' && S.statusOf(r) !== tab) return false;
    if (roleWanted && r.role !== roleWanted) return false;
    if (!term) return true;
    var lower = term.toLowerCase();
    return S.nameOf(r).toLowerCase().indexOf(lower) >= 0 || S.roleOf(r.role).label.toLowerCase().indexOf(lower) >= 0 ||
      S.phoneOf(r).indexOf(term) >= 0;
  }

  function rowHtml(r) {
    var id = esc(r.id);
    var phone = S.phoneOf(r);
    return '<tr class="st-row" data-id="' + id + '">' +
      '<td><div class="st-emp">' + S.memberAvatarHtml(r, 38, true) + '<div><b>' + esc(S.nameOf(r)) + '</b><span>' + (phone ? esc(phone) : '—') + '</span></div></div></td>' +
      '<td>' + S.roleBadgeHtml(r.role) + '</td>' +
      '<td>' + S.statusPillHtml(r) + '</td>' +
      '<td class="st-when">' + esc(Pellor.fmtDate(r.joined_at)) + '</td>' +
      '<td class="st-when">' + esc(r.last_login ? Pellor.timeAgo(r.last_login) : 'Never') + '</td>' +
      '<td><div class="st-acts"><button type="button" class="sf-btn" data-act="details">See Details</button>' +
      '<button type="button" class="st-kebab" data-act="menu" aria-label="More actions" aria-haspopup="menu"><i class="ph ph-dots-three-vertical"></i></button></div></td></tr>';
  }

  function renderTable() {
    var shown = roster.filter(matches);
    $('shownCount').textContent = shown.length ? '(' + shown.length + ')' : '';
    $('staffBody').innerHTML = shown.length ? shown.map(rowHtml).join('')
      : '<tr><td colspan="6" class="st-message">No staff match this view. Try a different filter or search term.</td></tr>';
  }

  // ======================================================================
  // Rendering: the member panel
  // ======================================================================
  function openPanel(el) {
    closeMenu();
    ['memberPanel', 'historyPanel'].forEach(function (p) { if ($(p) !== el) $(p).classList.remove('open'); });
    el.classList.add('open');
    $('panelBackdrop').classList.add('open');
  }
  function closePanels() {
    $('memberPanel').classList.remove('open');
    $('historyPanel').classList.remove('open');
    $('panelBackdrop').classList.remove('open');
    panel = null;
    panelSeq++;
  }

  // focus: the section to show first (sales, activity, permissions or actions).
  async function openMember(id, focus) {
    var member = findMember(id);
    if (!member) return;
    var seq = ++panelSeq;
    panel = { id: member.id, effective: [], role: member.role, on: {} };
    $('memberName').textContent = S.nameOf(member);
    $('memberBody').innerHTML = '<p class="sf-muted">Loading…</p>';
    openPanel($('memberPanel'));
    var answers;
    try {
      answers = await Promise.all([Pellor.get(memberPath(member.id)), catalog(), Pellor.get(memberPath(member.id, '/permissions'))]);
    } catch (e) {
      if (seq !== panelSeq) return;
      $('memberBody').innerHTML = '<p class="sf-error">' + esc('Could not load this profile: ' + ((e && e.message) || 'unknown error')) + '</p>';
      return;
    }
    if (seq !== panelSeq) return;
    member = findMember(id) || member;
    var detail = answers[0] && typeof answers[0] === 'object' ? answers[0] : {};
    var perms = answers[2] && typeof answers[2] === 'object' ? answers[2] : {};
    panel.effective = Array.isArray(perms.effective) ? perms.effective.map(String) : [];
    panel.catalog = answers[1];
    renderMember(Object.assign({}, detail, member), detail);
    if (focus) focusSection(focus);
  }

  function focusSection(name) {
    var section = $('memberBody').querySelector('[data-section="' + name + '"]');
    if (!section) return;
    if (name === 'activity') toggleActivity(true);
    section.scrollIntoView({ block: 'start' });
  }

  function profileHtml(m) {
    var suspended = S.statusOf(m) === 'suspended';
    var phone = S.phoneOf(m);
    return '<section class="sf-card st-profile" data-section="profile">' + S.memberAvatarHtml(m, 64, true) +
      '<div class="st-profile-main"><h2>' + esc(S.nameOf(m)) + S.statusPillHtml(m) + '</h2>' +
      '<div class="st-profile-line">' + S.roleBadgeHtml(m.role) + (phone ? '<span>' + esc(phone) + '</span>' : '') + '</div>' +
      '<div class="st-profile-line">Employee ID <b>' + esc(S.employeeId(m.id)) + '</b></div>' +
      '<div class="st-profile-line">' + esc((m.last_login ? 'Last seen ' + Pellor.timeAgo(m.last_login) : 'Never signed in') +
        ' · Joined ' + Pellor.fmtDate(m.joined_at)) + '</div>' +
      (suspended ? '' : '<div class="st-profile-acts"><button type="button" class="sf-btn" data-act="edit-info"><i class="ph ph-pencil-simple"></i>Edit Information</button></div>') +
      '</div>' +
      (suspended ? '<div class="sf-strip"><i class="ph ph-prohibit"></i>This account is suspended and cannot sign in.</div>' : '') +
      '</section>';
  }

  function dayStart(date) {
    var m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(date || ''));
    var d = m ? new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])) : new Date(date);
    return d.getTime();
  }

  function salesHtml(points) {
    var midnight = new Date();
    midnight.setHours(0, 0, 0, 0);
    var today = 0;
    var count = 0;
    points.forEach(function (p) {
      if (dayStart(p.date) >= midnight.getTime()) today += num(p.total);
      count += num(p.count);
    });
    var chart = S.salesChart(points);
    return '<section class="sf-card" data-section="sales"><h3>Sales Overview</h3><div class="st-sales"><div>' +
      (chart ? chart.svg + '<div class="sf-chart-legend"><span>' + esc(Pellor.fmtMoney(chart.low)) + '</span><span>' + esc(Pellor.fmtMoney(chart.high)) + '</span></div>'
        : '<p class="sf-muted">Not enough recent sales yet to chart a trend.</p>') +
      '</div><div class="sf-facts"><div class="sf-fact"><small>POS Sales Today</small><b>' + esc(Pellor.fmtMoney(today)) + '</b></div>' +
      '<div class="sf-fact"><small>Transactions (30d)</small><b>' + esc(String(count)) + '</b></div></div></div></section>';
  }

  function activityHtml(entries) {
    var list = entries.length ? '<ul class="sf-lines" id="activityList" hidden>' + entries.map(function (a) {
      var type = ACTIVITY_ICONS[a.type] ? a.type : 'other';
      return '<li><span class="sf-line-icon ' + type + '"><i class="ph ph-' + (ACTIVITY_ICONS[a.type] || 'pulse') + '"></i></span>' +
        '<span class="sf-line-text">' + esc(a.message) + '</span><span class="sf-line-when">' + esc(Pellor.timeAgo(a.created_at)) + '</span></li>';
    }).join('') + '</ul>' : '<p class="sf-muted" id="activityList" hidden>No activity recorded yet for this staff member.</p>';
    return '<section class="sf-card" data-section="activity"><button type="button" class="st-fold" data-act="activity" aria-expanded="false">' +
      '<span>Activity Log (' + entries.length + ')</span><i class="ph ph-caret-down"></i></button>' + list + '</section>';
  }

  function permissionsHtml(m) {
    var entries = listOf(panel.catalog);
    return '<section class="sf-card" data-section="permissions"><h3>Roles &amp; Permissions</h3>' +
      '<div id="panelRoles">' + S.roleCardsHtml(m.role) + '</div>' +
      '<p class="st-note">The role sets this member’s default access. Each capability below can also be granted or blocked for them alone; ' +
      'the Pellor service enforces the result wherever they sign in.</p>' +
      '<div class="sf-perms">' + entries.map(function (c) {
        var key = String(c.key);
        var on = panel.effective.indexOf(key) >= 0;
        panel.on[key] = on;
        return '<label class="sf-perm"><span class="sf-perm-text"><b>' + esc(c.label) + '</b><span>' + esc(c.description) + '</span></span>' +
          '<span class="sf-switch"><input type="checkbox" data-key="' + esc(key) + '"' + (on ? ' checked' : '') + ' aria-label="' + esc(c.label) + '"><span></span></span></label>';
      }).join('') + '</div>' +
      '<div class="st-save"><button type="button" class="pk-btn" id="saveAccess">Save changes</button></div></section>';
  }

  function actionsHtml(m) {
    var suspended = S.statusOf(m) === 'suspended';
    return '<section class="sf-card" data-section="actions"><h3>Account Actions</h3><div class="st-action">' +
      (suspended
        ? '<p>Restore their access immediately</p><button type="button" class="sf-btn" data-act="access"><i class="ph ph-arrow-counter-clockwise"></i>Reactivate account</button>'
        : '<p>Blocks sign-in at the point of sale and on every device of the platform. Past sales and activity stay on record.</p>' +
          '<button type="button" class="sf-btn danger" data-act="access"><i class="ph ph-prohibit"></i>Suspend account</button>') +
      '</div><p class="st-note">There is no owner-triggered password reset: the member uses “Forgot password” on the sign-in screen. ' +
      'Staff accounts can only be suspended, never removed, so past sales and activity stay attributable.</p></section>';
  }

  function renderMember(m, detail) {
    $('memberName').textContent = S.nameOf(m);
    var points = listOf(detail.sales_by_day).slice().sort(function (a, b) { return String(a.date).localeCompare(String(b.date)); });
    $('memberBody').innerHTML = profileHtml(m) + salesHtml(points) + activityHtml(listOf(detail.recent_activity)) + permissionsHtml(m) + actionsHtml(m);
    S.wireRoleCards($('panelRoles'), function (key) { if (panel) panel.role = key; });
  }

  function toggleActivity(open) {
    var btn = $('memberBody').querySelector('[data-act="activity"]');
    var list = $('activityList');
    if (!btn || !list) return;
    var show = open === undefined ? list.hidden : open;
    list.hidden = !show;
    btn.setAttribute('aria-expanded', String(show));
  }

  // ======================================================================
  // Rendering: invitation history
  // ======================================================================
  function historyHtml() {
    if (!roster.length) return '<p class="sf-muted">No invitations sent yet.</p>';
    var rows = roster.slice().sort(function (a, b) { return String(b.joined_at || '').localeCompare(String(a.joined_at || '')); });
    return '<ul class="st-hist">' + rows.map(function (r) {
      var outcome = OUTCOMES[r.status] || 'Pending';
      var tone = r.status === 'accepted' ? 'active' : r.status === 'declined' ? 'declined' : 'invited';
      var s = S.STATUSES[tone];
      var phone = S.phoneOf(r);
      var line = (r.invited_by_name ? 'Invited by ' + r.invited_by_name + ' · ' : '') + 'Sent ' + Pellor.fmtDate(r.joined_at) +
        (r.responded_at ? ' · ' + outcome + ' ' + Pellor.fmtDate(r.responded_at) : '');
      return '<li data-id="' + esc(r.id) + '">' + S.memberAvatarHtml(r, 38, false) + '<div class="st-hist-main"><b>' + esc(S.nameOf(r)) + '</b>' +
        '<span class="sf-pill" style="color:' + s.colour + ';background:' + s.background + '">' + outcome + '</span>' +
        '<div>' + esc('Invited as ' + S.roleOf(r.role).label + (phone ? ' · ' + phone : '')) + '</div><div>' + esc(line) + '</div></div>' +
        (r.status === 'declined' ? '<button type="button" class="sf-btn danger" data-act="remove"><i class="ph ph-trash"></i>Remove from history</button>' : '') +
        '</li>';
    }).join('') + '</ul>';
  }
  function renderHistory() { $('historyBody').innerHTML = historyHtml(); }

  // ======================================================================
  // Rendering: the invite dialog
  // ======================================================================
  function accountHtml(a, i) {
    var taken = a.already_staff === true;
    return '<button type="button" class="st-acct" data-index="' + i + '"' + (taken ? ' disabled' : '') + '>' +
      S.avatarHtml(a.name, null, { size: 34, photo: a.profile_image_url }) +
      '<span class="st-acct-text"><b>' + esc(a.name || '—') + '</b><span>' + esc(a.phone || '') + '</span></span>' +
      (taken ? '<span class="st-tag">Already on your team</span>' : '') + '</button>';
  }

  function renderResults(list) {
    invite.results = list;
    var box = $('inviteResults');
    box.hidden = false;
    box.innerHTML = list.length ? list.map(accountHtml).join('') : '<div class="st-none">No Pellor account matches that number</div>';
  }

  function renderInvite() {
    var a = invite.account;
    $('inviteFind').hidden = !!a;
    $('inviteChosen').hidden = !a;
    if (a) {
      $('inviteChosen').innerHTML = '<span class="st-label">Inviting</span><div class="st-acct st-chosen">' +
        S.avatarHtml(a.name, invite.role, { size: 34, photo: a.profile_image_url }) +
        '<span class="st-acct-text"><b>' + esc(a.name || '—') + '</b><span>' + esc(a.phone || '') + '</span></span>' +
        '<button type="button" class="sf-x" data-act="clear" aria-label="Choose someone else"><i class="ph ph-x"></i></button></div>';
    }
    var btn = $('inviteSend');
    if (btn.getAttribute('data-pelk-loading') === '1') return;
    btn.disabled = !a || !invite.role;
    btn.textContent = !a ? 'Select someone to invite first' : !invite.role ? 'Choose a role' : 'Send invite';
    var preview = $('invitePreview');
    preview.hidden = !(a && invite.role);
    if (a && invite.role) {
      preview.textContent = (a.name || a.phone) + ' will be invited as ' + S.roleOf(invite.role).label +
        '. They get an in-app notification and a text message, and must accept before they can sign in as staff.';
    }
  }

  // ======================================================================
  // Handlers: table, filters, menu
  // ======================================================================
  $('statusTabs').addEventListener('click', function (ev) {
    var b = ev.target.closest('button[data-tab]');
    if (!b) return;
    tab = TABS.indexOf(b.getAttribute('data-tab')) >= 0 ? b.getAttribute('data-tab') : 'all';
    Array.prototype.forEach.call($('statusTabs').querySelectorAll('button'), function (x) {
      x.classList.toggle('on', x === b);
      x.setAttribute('aria-selected', String(x === b));
    });
    renderTable();
  });
  PellorChrome.customSelect($('roleFilter'), { minWidth: 220 });
  $('roleFilter').addEventListener('change', function () { roleWanted = $('roleFilter').value; renderTable(); });
  $('staffSearch').addEventListener('input', function () { term = $('staffSearch').value.trim(); renderTable(); });

  $('staffBody').addEventListener('click', function (ev) {
    var row = ev.target.closest('tr.st-row');
    if (!row) return;
    var id = row.getAttribute('data-id');
    var act = ev.target.closest('[data-act]');
    if (act && act.getAttribute('data-act') === 'menu') { ev.stopPropagation(); openMenu(act, id); return; }
    openMember(id);
  });

  function closeMenu() {
    if (!menu) return;
    menu.remove();
    menu = null;
  }
  function openMenu(anchor, id) {
    var was = menu && menu.getAttribute('data-id') === id;
    closeMenu();
    if (was) return;
    var m = findMember(id);
    if (!m) return;
    var suspended = S.statusOf(m) === 'suspended';
    menu = document.createElement('div');
    menu.className = 'st-menu';
    menu.setAttribute('role', 'menu');
    menu.setAttribute('data-id', id);
    menu.innerHTML = '<button type="button" role="menuitem" data-act="details"><i class="ph ph-identification-card"></i>See details</button>' +
      '<button type="button" role="menuitem" data-act="role"><i class="ph ph-user-gear"></i>Change role</button>' +
      (suspended ? '<button type="button" role="menuitem" data-act="access"><i class="ph ph-arrow-counter-clockwise"></i>Reactivate account</button>'
        : '<button type="button" role="menuitem" class="danger" data-act="access"><i class="ph ph-prohibit"></i>Suspend account</button>');
    document.body.appendChild(menu);
    var r = anchor.getBoundingClientRect();
    var top = r.bottom + 4;
    if (top + menu.offsetHeight > window.innerHeight - 8) top = Math.max(8, r.top - 4 - menu.offsetHeight);
    menu.style.top = top + 'px';
    menu.style.left = Math.max(8, Math.min(r.right - menu.offsetWidth, window.innerWidth - menu.offsetWidth - 8)) + 'px';
    menu.addEventListener('click', function (ev) {
      var b = ev.target.closest('[data-act]');
      if (!b) return;
      var act = b.getAttribute('data-act');
      closeMenu();
      if (act === 'details') openMember(id);
      else if (act === 'role') openMember(id, 'permissions');
      else if (act === 'access') askAccess(findMember(id));
    });
  }
  document.addEventListener('click', function (ev) { if (menu && !menu.contains(ev.target)) closeMenu(); });
  window.addEventListener('resize', closeMenu);
  window.addEventListener('scroll', closeMenu, true);

  // ======================================================================
  // Handlers: suspend and reactivate
  // ======================================================================
  function askAccess(m) {
    if (!m) return;
    S.openAccessDialog(m, {
      pharmacyId: pharmacyId,
      toast: showToast,
      onDone: function (changed) {
        renderAll();
        if (panel && String(panel.id) === String(changed.id) && $('memberPanel').classList.contains('open')) openMember(changed.id);
      },
    });
  }

  // ======================================================================
  // Handlers: the member panel
  // ======================================================================
  $('memberBody').addEventListener('click', function (ev) {
    var b = ev.target.closest('[data-act]');
    if (!b || !panel) return;
    var act = b.getAttribute('data-act');
    if (act === 'activity') toggleActivity();
    else if (act === 'edit-info') showToast('Only role is editable from here today — name and phone belong to their own Pellor account');
    else if (act === 'access') askAccess(findMember(panel.id));
  });
  $('memberBody').addEventListener('change', function (ev) {
    var input = ev.target.closest('input[data-key]');
    if (input && panel) panel.on[input.getAttribute('data-key')] = input.checked;
  });
  $('memberBody').addEventListener('click', function (ev) {
    if (ev.target.closest('#saveAccess')) saveAccess();
  });

  async function saveAccess() {
    var st = panel;
    var member = st && findMember(st.id);
    if (!member) return;
    var btn = $('saveAccess');
    Pellor.setButtonLoading(btn, true, 'Saving…');
    try {
      if (st.role && st.role !== member.role) {
        var role = st.role;
        var answer = await Pellor.patch(memberPath(member.id), { role: role }, {
          queueableOffline: true, entityKind: 'staff', describe: 'Staff role changed',
          optimisticResponse: { id: member.id, role: role, _optimistic: true },
        });
        Object.assign(member, answer && typeof answer === 'object' ? answer : { role: role });
        renderRoleFilter();
        renderTable();
      }
      var overrides = S.overridesOf(st.catalog, st.effective, st.on);
      if (Object.keys(overrides).length) {
        await Pellor.patch(memberPath(member.id, '/permissions'), { overrides: overrides }, {
          queueableOffline: true, entityKind: 'staff_permissions', describe: 'Staff permissions updated',
          optimisticResponse: { id: member.id, overrides: overrides, _optimistic: true },
        });
      }
      showToast('Access settings saved');
      if (panel === st) openMember(member.id, 'permissions');
    } catch (e) {
      showToast((e && e.message) || 'Could not save changes', true);
    } finally {
      Pellor.setButtonLoading(btn, false);
    }
  }

  // ======================================================================
  // Handlers: invitation history
  // ======================================================================
  $('historyBtn').addEventListener('click', function () {
    renderHistory();
    openPanel($('historyPanel'));
  });
  $('historyBody').addEventListener('click', function (ev) {
    var b = ev.target.closest('[data-act="remove"]');
    if (!b) return;
    var m = findMember(b.closest('li').getAttribute('data-id'));
    if (m) removeDeclined(m, b);
  });

  async function removeDeclined(m, btn) {
    var name = S.nameOf(m);
    if (!window.confirm('Remove ' + name + '\'s declined invitation from the history? This cannot be undone.')) return;
    Pellor.setButtonLoading(btn, true, 'Removing…');
    try {
      await Pellor.delete(memberPath(m.id));
      roster = roster.filter(function (r) { return r !== m; });
      renderAll();
      renderHistory();
      showToast(name + '\'s declined invitation was removed');
    } catch (e) {
      Pellor.setButtonLoading(btn, false);
      showToast((e && e.message) || 'Could not remove this invitation', true);
    }
  }

  // ======================================================================
  // Handlers: export
  // ======================================================================
  $('exportBtn').addEventListener('click', function () {
    PellorCsv.download('pellor-staff.csv', S.exportText(roster));
  });

  // ======================================================================
  // Handlers: invite
  // ======================================================================
  var search = PellorDebouncedSearch.create({
    delay: 300,
    run: function (q) { return Pellor.get(staffPath('/search'), { q: q, limit: 8 }); },
    onResult: function (answer) { renderResults(listOf(answer)); },
    onError: function (e) { console.warn('staff: account search', e); renderResults([]); },
  });

  function openInvite() {
    closeMenu();
    invite = { account: null, role: null, results: [] };
    search.cancel();
    $('inviteSearch').value = '';
    $('inviteResults').hidden = true;
    $('inviteResults').innerHTML = '';
    $('inviteRoles').innerHTML = S.roleCardsHtml(null);
    renderInvite();
    $('inviteDialog').classList.add('open');
    $('inviteSearch').focus();
  }
  function closeInvite() {
    search.cancel();
    $('inviteDialog').classList.remove('open');
  }

  $('inviteBtn').addEventListener('click', openInvite);
  S.wireRoleCards($('inviteRoles'), function (key) { invite.role = key; renderInvite(); });
  $('inviteSearch').addEventListener('input', function () {
    var q = $('inviteSearch').value.trim();
    if (q.length < 2) {
      search.cancel();
      $('inviteResults').hidden = true;
      return;
    }
    search.input(q);
  });
  $('inviteResults').addEventListener('click', function (ev) {
    var b = ev.target.closest('.st-acct');
    if (!b || b.disabled) return;
    var a = invite.results[Number(b.getAttribute('data-index'))];
    if (!a || a.already_staff === true) return;
    invite.account = a;
    renderInvite();
  });
  $('inviteChosen').addEventListener('click', function (ev) {
    if (!ev.target.closest('[data-act="clear"]')) return;
    invite.account = null;
    renderInvite();
    $('inviteSearch').focus();
  });
  $('inviteDialog').addEventListener('click', function (ev) {
    if (ev.target === $('inviteDialog') || ev.target.closest('[data-close]')) closeInvite();
  });
  $('inviteForm').addEventListener('submit', function (ev) {
    ev.preventDefault();
    sendInvite();
  });

  async function sendInvite() {
    var a = invite.account;
    var role = invite.role;
    if (!a || !role) return;
    var btn = $('inviteSend');
    Pellor.setButtonLoading(btn, true, 'Sending invite…');
    try {
      await Pellor.post(staffPath(), { phone: a.phone, role: role }, {
        queueableOffline: true, entityKind: 'staff', describe: 'Staff invited · ' + a.phone,
        optimisticResponse: { id: 'local-staff-' + Date.now(), phone: a.phone, role: role, is_active: false, status: 'invited', _optimistic: true },
      });
      closeInvite();
      showToast('Invite sent to ' + (a.name || a.phone));
      loadRoster();
    } catch (e) {
      showToast((e && e.message) || 'Could not send this invite', true);
    } finally {
      Pellor.setButtonLoading(btn, false);
      renderInvite();
    }
  }

  // ======================================================================
  // Handlers: closing
  // ======================================================================
  $('panelBackdrop').addEventListener('click', closePanels);
  ['memberPanel', 'historyPanel'].forEach(function (p) {
    $(p).addEventListener('click', function (ev) { if (ev.target.closest('.sf-panel-head [data-close]')) closePanels(); });
  });
  document.addEventListener('keydown', function (ev) {
    if (ev.key !== 'Escape') return;
    closeMenu();
    if ($('inviteDialog').classList.contains('open')) { closeInvite(); return; }
    closePanels();
  });

  // ======================================================================
  // Start
  // ======================================================================
  window.__staffReady = loadRoster().then(function (ok) {
    var q = new URLSearchParams(location.search);
    var open = q.get('open');
    if (ok && open && findMember(open)) return openMember(open, q.get('tab') || null);
    return undefined;
  });
})();
