(function () {
  'use strict';

  // ======================================================================
  // State
  // ======================================================================
  var STAGGER_MS = 32;
  var STAGGER_MAX_MS = 520;
  var REFRESH_HOLD_MS = 820;

  var pharmacyId = null;
  var feed = [];
  var tab = 'all';
  var label = ''; // '' = every type
  var loading = null;
  var marking = false;

  var I = window.PellorInbox;
  var esc = Pellor.escapeHtml;
  var $ = function (id) { return document.getElementById(id); };

  Pellor.requireAuth();
  PellorChrome.mount({ title: 'Notifications', back: { href: 'index.html', label: 'Dashboard' } });
  var showToast = window.showToast = PellorChrome.makeToast({ ms: 2800, errorForm: true });

  function kindOf(n) { return Pellor.notificationKind(n && n.type); }
  function unreadOf(list) { return list.filter(function (n) { return n.is_read === false; }); }
  function base() { return '/notifications/pharmacy/' + encodeURIComponent(pharmacyId); }
  function at(n) { var t = new Date(n.created_at).getTime(); return isNaN(t) ? 0 : t; }

  // ======================================================================
  // Loading
  // ======================================================================
  function load() {
    if (loading) return loading;
    loading = (async function () {
      try {
        pharmacyId = await Pellor.ensurePharmacyId();
        var rows = await Pellor.get(base());
        feed = (Array.isArray(rows) ? rows : []).filter(function (n) { return n && typeof n === 'object'; });
      } catch (e) {
        feed = [];
        showToast((e && e.message) || 'Could not load notifications', true);
      }
      renderAll();
    })().finally(function () { loading = null; window.__notificationsReady = true; });
    return loading;
  }

  // ======================================================================
  // Rendering
  // ======================================================================
  function renderAll() {
    renderFigures();
    renderToolbar();
    renderFeed();
  }

  // Labels present, most frequent first; equal counts in the order they first appear.
  function labelCounts() {
    var order = [];
    var counts = {};
    feed.forEach(function (n) {
      var l = kindOf(n).label;
      if (!(l in counts)) { counts[l] = 0; order.push(l); }
      counts[l]++;
    });
    return order.map(function (l, i) { return { label: l, count: counts[l], first: i }; })
      .sort(function (a, b) { return b.count - a.count || a.first - b.first; });
  }

  function renderFigures() {
    var now = new Date();
    var midnight = new Date(now.getFullYear(), now.getMonth(), now.getDate()).getTime();
    var weekStart = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 6).getTime();
    var unread = unreadOf(feed).length;
    $('figUnread').textContent = String(unread);
    $('chipUnread').hidden = !(unread > 0);
    $('figToday').textContent = String(feed.filter(function (n) { return at(n) >= midnight; }).length);
    $('figWeek').textContent = String(feed.filter(function (n) { return at(n) >= weekStart; }).length);
    $('figAll').textContent = String(feed.length);
    var kinds = labelCounts().length;
    $('chipKinds').hidden = kinds === 0;
    $('chipKinds').textContent = kinds + (kinds === 1 ? ' category' : ' categories');
  }

  function renderToolbar() {
    var unread = unreadOf(feed).length;
    I.paintBadge($('unreadCount'), unread);
    if (!marking) $('markAllBtn').disabled = unread === 0;
    if (label && !labelCounts().some(function (c) { return c.label === label; })) label = '';
    $('typeLabel').textContent = label || 'All types';
  }

  function shownRows() {
    return feed.filter(function (n) {
      if (tab === 'unread' && n.is_read !== false) return false;
      return !label || kindOf(n).label === label;
    }).sort(function (a, b) { return at(b) - at(a); });
  }

  function rowHtml(n, i) {
    var kind = kindOf(n);
    var delay = Math.min(i * STAGGER_MS, STAGGER_MAX_MS);
    var unread = n.is_read === false;
    return '<button type="button" class="nf-row' + (unread ? ' unread' : '') + '" data-id="' + esc(n.id) + '" style="animation-delay:' + delay + 'ms">' +
      '<span class="nf-icon ' + esc(kind.cls) + '"><i class="ph ' + esc(kind.icon) + '" aria-hidden="true"></i></span>' +
      '<span class="nf-text"><span class="nf-title">' + esc(n.title || 'Notification') +
      (unread ? '<i class="nf-dot" aria-label="Unread"></i>' : '') + '</span>' +
      (n.body ? '<span class="nf-body">' + esc(n.body) + '</span>' : '') +
      '<span class="nf-meta"><span class="nf-label">' + esc(kind.label) + '</span><span>' + esc(Pellor.timeAgo(n.created_at)) +
      ' · ' + esc(Pellor.fmtDateTime(n.created_at)) + '</span></span></span></button>';
  }

  function renderFeed() {
    var rows = shownRows();
    $('shownCount').textContent = rows.length ? '(' + rows.length + ')' : '';
    if (!rows.length) {
      $('feed').innerHTML = tab === 'unread'
        ? '<div class="nf-empty"><i class="ph ph-checks"></i><h3>You are all caught up</h3><p>Every notification has been read. New ones will appear here the moment they arrive.</p></div>'
        : '<div class="nf-empty"><i class="ph ph-bell-simple"></i><h3>Nothing here yet</h3><p>Orders, payments, stock alerts and prescription reviews will show up here as they happen.</p></div>';
      return;
    }
    var groups = [];
    rows.forEach(function (n) {
      var key = I.dayKey(n.created_at);
      var g = groups[groups.length - 1];
      if (!g || g.key !== key) { g = { key: key, label: I.feedDayLabel(n.created_at), rows: [] }; groups.push(g); }
      g.rows.push(n);
    });
    var i = 0;
    $('feed').innerHTML = groups.map(function (g) {
      return '<div class="nf-group"><div class="nf-day">' + esc(g.label) + ' <span>' + g.rows.length + '</span></div>' +
        g.rows.map(function (n) { return rowHtml(n, i++); }).join('') + '</div>';
    }).join('');
  }

  function renderMenu() {
    var items = [{ label: '', text: 'All types', count: feed.length }].concat(labelCounts().map(function (c) {
      return { label: c.label, text: c.label, count: c.count };
    }));
    $('typeMenu').innerHTML = items.map(function (c) {
      return '<button type="button" role="option" data-label="' + esc(c.label) + '" class="' + (c.label === label ? 'on' : '') + '">' +
        esc(c.text) + '<span>' + c.count + '</span></button>';
    }).join('');
  }

  // ======================================================================
  // Read marks
  // ======================================================================
  function markRead(n) {
    return Pellor.patch(base() + '/' + encodeURIComponent(String(n.id)) + '/read', {}, {
      queueableOffline: true, entityKind: 'notification_read', describe: 'Notification read',
      optimisticResponse: function () { return { id: n.id, is_read: true, _optimistic: true }; },
    });
  }

  async function openRow(id) {
    var n = feed.filter(function (x) { return String(x.id) === String(id); })[0];
    if (!n) return;
    if (n.is_read === false) {
      n.is_read = true;
      renderAll();
      try {
        await markRead(n);
      } catch (e) {
        n.is_read = false;
        renderAll();
        showToast('Could not mark as read', true);
        return;
      }
    }
    var target = Pellor.notificationTarget(n);
    if (target) window.location.href = target;
  }

  async function markAll() {
    var unread = unreadOf(feed);
    if (!unread.length || marking) return;
    marking = true;
    unread.forEach(function (n) { n.is_read = true; });
    var btn = $('markAllBtn');
    btn.disabled = true;
    btn.querySelector('span').textContent = 'Marking…';
    renderAll();
    try {
      await Pellor.post(base() + '/mark-all-read', {}, {
        queueableOffline: true, entityKind: 'notification_read', describe: 'All notifications read',
        optimisticResponse: function () { return { _optimistic: true }; },
      });
      showToast(unread.length + ' notification' + (unread.length === 1 ? '' : 's') + ' marked as read');
    } catch (e) {
      showToast('Could not mark all as read', true);
      marking = false;
      btn.querySelector('span').textContent = 'Mark all read';
      await load();
    }
    marking = false;
    btn.querySelector('span').textContent = 'Mark all read';
    renderToolbar();
  }

  // ======================================================================
  // Handlers
  // ======================================================================
  $('readTabs').addEventListener('click', function (ev) {
    var b = ev.target.closest('button[data-tab]');
    if (!b) return;
    tab = b.getAttribute('data-tab');
    Array.prototype.forEach.call(this.querySelectorAll('button'), function (x) {
      var on = x === b;
      x.classList.toggle('on', on);
      x.setAttribute('aria-selected', on ? 'true' : 'false');
    });
    renderFeed();
  });
  $('typeBtn').addEventListener('click', function () {
    var menu = $('typeMenu');
    if (menu.hidden) renderMenu();
    menu.hidden = !menu.hidden;
  });
  $('typeMenu').addEventListener('click', function (ev) {
    var b = ev.target.closest('button[data-label]');
    if (!b) return;
    label = b.getAttribute('data-label');
    this.hidden = true;
    renderToolbar();
    renderFeed();
  });
  document.addEventListener('click', function (ev) {
    if (!ev.target.closest('.nf-type')) $('typeMenu').hidden = true;
  });
  document.addEventListener('keydown', function (ev) { if (ev.key === 'Escape') $('typeMenu').hidden = true; });
  $('feed').addEventListener('click', function (ev) {
    var row = ev.target.closest('.nf-row[data-id]');
    if (row) openRow(row.getAttribute('data-id'));
  });
  $('markAllBtn').addEventListener('click', markAll);
  $('refreshBtn').addEventListener('click', function () {
    var btn = this;
    btn.disabled = true;
    btn.classList.remove('turning');
    void btn.offsetWidth; // the turn starts again on every click
    btn.classList.add('turning');
    load().then(function () {
      setTimeout(function () { btn.disabled = false; btn.classList.remove('turning'); }, REFRESH_HOLD_MS);
    });
  });

  load();
})();
