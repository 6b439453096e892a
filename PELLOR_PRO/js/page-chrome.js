/*
 * The frame of every signed-in page, written once: sidebar (groups, fold
 * control, ≤1024 px drawer, pharmacy switcher), top bar with the avatar
 * menu, and the small widgets pages carry (toast, custom select, month
 * calendar). Publishes `PellorChrome`. Needs js/api.js first and
 * css/pellor-frame.css, css/pellor-icons.css, vendor/phosphor/phosphor.css.
 *
 * A page:
 *   <body>
 *     <main class="pk-content" id="pkContent"> …the page's own content… </main>
 *     <script src="js/api.js"></script>
 *     <script src="js/page-chrome.js"></script>
 *     <script>
 *       Pellor.requireAuth();
 *       var frame = PellorChrome.mount({ title: 'Inventory' });   // options below
 *       var showToast = window.showToast = PellorChrome.makeToast({ ms: 3200, errorForm: true });
 *     </script>
 *
 * mount(options) wraps #pkContent in the frame and answers
 *   { app, sidebar, topbar, actions, widgets, content }  (actions: the page's icon buttons; widgets: where the
 *   app-wide widgets go; both sit left of the avatar).
 *   options: title (text), page (the file to highlight; default the current file), back ({href, label}),
 *   nav: 'standard' (default) | 'dashboard' (Stock and Rx Review before Finance) |
 *        'wholesale' (adds My Suppliers to Business) | 'flat' (the older flat list) | 'flat-market' (flat, with Norvash),
 *   foldable (default true).
 * makeToast({ ms = 3000, errorForm = false }) -> showToast(message, isError)
 * customSelect(selectEl, { filter, minWidth, flipBelow, greyEmpty, emptyText }) -> { refresh(), open(), close() }
 *   (the native select stays the source of truth)
 * openCalendar(anchorEl, { value: 'YYYY-MM-DD', weekStart: 0 | 1, onPick(value), jump, min: 'YYYY-MM-DD', actions, … }) -> { el, close() }
 *   actions: true adds "Today" and "Clear" under the days (onPick(today) and onPick(''))
 * closeCalendar()   closes the open calendar, if any
 * datePicker(buttonEl, { value, weekStart, jump, placeholder, format(value), onChange(value) }) -> { get(), set(value) }
 * fmtDateButton('2026-03-05') -> 'MAR-05-26' ('SELECT DATE' when empty)
 * openRangeCalendar(anchorEl, { from, to, onApply(from, to), onClear() }) -> { close() }   (two months side by side)
 *   more options: weekStart 0 | 1, max 'YYYY-MM-DD' (later days disabled), allowSingle (Apply takes a start
 *   alone as a one-day range; with nothing picked it calls onEmpty() and stays open, and Clear only empties the choice)
 * rangeLabel('2026-03-05', '2026-03-09') -> '5 Mar – 9 Mar'
 */
(function () {
  'use strict';

  var FOLD_KEY = 'pellor_sidebar_collapsed';
  var esc = function (v) { return window.Pellor.escapeHtml(v); };

  function lsGet(k) { try { return window.localStorage.getItem(k); } catch (e) { return null; } }
  function lsSet(k, v) { try { window.localStorage.setItem(k, v); } catch (e) { /* storage off */ } }

  function currentFile() { return (location.pathname || '').split('/').pop() || 'index.html'; }

  // ---- navigation -----------------------------------------------------------
  function link(label, href, icon) { return { label: label, href: href, icon: icon }; }
  var L = {
    dashboard: { label: 'Dashboard', href: 'index.html', picon: 'dashboard' },
    rx: { label: 'Rx Review', href: 'prescription-review.html', picon: 'rx-review' },
    messages: { label: 'Messages', href: 'messages.html', picon: 'messages' },
    notifications: { label: 'Notifications', href: 'notifications.html', picon: 'notification' },
    settings: { label: 'Settings', href: 'settings.html', picon: 'setting' },
  };
  function business(extra) {
    var items = [link('Orders', 'orders-full.html', 'receipt'), link('Wholesale', 'wholesale.html', 'storefront'),
      link('Customers', 'customers.html', 'users'), link('Norvash', 'norvash.html', 'handshake')];
    if (extra) items.push(link('My Suppliers', 'my-suppliers.html', 'address-book'));
    return { group: 'Business', picon: 'business', items: items };
  }
  var FINANCE = { group: 'Finance', picon: 'finance', items: [link('Transactions', 'transactions.html', 'arrows-left-right'),
    link('Credit', 'credit.html', 'credit-card'), link('Expenses', 'expenses.html', 'money')] };
  var STOCK = { group: 'Stock', picon: 'stock', items: [link('Inventory', 'inventory.html', 'package'),
    link('GRN', 'grn-history.html', 'truck'), link('Transfer', 'transfer.html', 'arrows-clockwise'),
    link('Stock take', 'stocktake.html', 'clipboard-text')] };
  var MANAGEMENT = { group: 'Management', picon: 'management', items: [link('Staff', 'staff.html', 'user-gear'),
    link('Suppliers', 'suppliers.html', 'factory'), link('Analytics', 'analytics.html', 'chart-line-up')] };

  function navFor(kind) {
    if (kind === 'dashboard') return [L.dashboard, business(false), STOCK, L.rx, FINANCE, MANAGEMENT, L.messages, L.notifications, L.settings];
    if (kind === 'wholesale') return [L.dashboard, business(true), FINANCE, STOCK, L.rx, MANAGEMENT, L.messages, L.notifications, L.settings];
    if (kind === 'flat' || kind === 'flat-market') {
      var flat = [L.dashboard, { label: 'Orders', href: 'orders-full.html', ph: 'receipt' },
        { label: 'Transactions', href: 'transactions.html', ph: 'arrows-left-right' }, STOCK,
        { label: 'Suppliers', href: 'suppliers.html', ph: 'factory' }, { label: 'Wholesale', href: 'wholesale.html', ph: 'storefront' }];
      if (kind === 'flat-market') flat.push({ label: 'Norvash', href: 'norvash.html', ph: 'handshake' });
      return flat.concat([{ label: 'Credit', href: 'credit.html', ph: 'credit-card' }, { label: 'Staff', href: 'staff.html', ph: 'user-gear' },
        { label: 'Analytics', href: 'analytics.html', ph: 'chart-line-up' }, L.messages, L.settings]);
    }
    return [L.dashboard, business(false), FINANCE, STOCK, L.rx, MANAGEMENT, L.messages, L.notifications, L.settings];
  }

  function iconHtml(e) {
    if (e.picon) return '<span class="picon picon-' + e.picon + '" aria-hidden="true"></span>';
    return '<i class="ph ph-' + e.ph + '" aria-hidden="true" style="font-size:20px"></i>';
  }

  function navHtml(entries, active) {
    return entries.map(function (e) {
      if (e.group) {
        var has = e.items.some(function (i) { return i.href === active; });
        return '<li class="nav-group' + (has ? ' open has-active' : '') + '">' +
          '<button type="button" class="pk-group-head" aria-expanded="' + has + '">' + iconHtml(e) +
          '<span class="pk-label">' + e.group + '</span><i class="ph ph-caret-down pk-chev" aria-hidden="true"></i></button>' +
          '<ul class="pk-sub">' + e.items.map(function (i) {
            return '<li><a class="pk-nav-link' + (i.href === active ? ' active' : '') + '" href="' + i.href + '" title="' + i.label + '">' +
              '<i class="ph ph-' + i.icon + '" aria-hidden="true"></i><span class="pk-label">' + i.label + '</span></a></li>';
          }).join('') + '</ul></li>';
      }
      return '<li><a class="pk-nav-link' + (e.href === active ? ' active' : '') + '" href="' + e.href + '" title="' + e.label + '">' +
        iconHtml(e) + '<span class="pk-label">' + e.label + '</span></a></li>';
    }).join('');
  }

  // ---- closing on outside clicks -------------------------------------------------
  var outside = [];
  document.addEventListener('click', function (ev) {
    outside.slice().forEach(function (o) { if (!o.el.contains(ev.target)) o.close(); });
  }, true);
  function onOutside(el, close) { var o = { el: el, close: close }; outside.push(o); return function () { outside.splice(outside.indexOf(o), 1); }; }

  // ---- mount --------------------------------------------------------------------
  function mount(options) {
    var o = options || {};
    var active = o.page || currentFile();
    var content = document.getElementById('pkContent') || document.querySelector('main');
    var app = document.createElement('div');
    app.className = 'pk-app';
    app.id = 'pkApp';
    var foldable = o.foldable !== false;
    if (foldable && lsGet(FOLD_KEY) === '1') app.classList.add('pk-folded');

    var sidebar = document.createElement('aside');
    sidebar.className = 'pk-sidebar';
    sidebar.id = 'pkSidebar';
    sidebar.innerHTML =
      '<div class="pk-side-head"><a class="pk-logo" href="index.html" title="Pellor PRO">' +
      '<img src="images/pellor.svg" alt="Pellor PRO"><span class="pk-logo-word">Pellor<b>PRO</b></span></a>' +
      '<button type="button" class="pk-drawer-close" aria-label="Close menu"><i class="ph ph-x"></i></button></div>' +
      (foldable ? '<button type="button" class="pk-fold" id="pkFold"><i class="ph ph-caret-left" aria-hidden="true"></i></button>' : '') +
      '<nav class="pk-nav" aria-label="Main"><ul>' + navHtml(navFor(o.nav), active) + '</ul></nav>' +
      '<div class="pk-pharmacy" id="pkPharmacy"><button type="button" class="pk-ph-btn" aria-haspopup="listbox">' +
      '<span class="pk-ph-logo"><i class="ph ph-storefront" aria-hidden="true"></i></span><span class="pk-ph-text">' +
      '<span class="pk-ph-name">Loading\u2026</span><span class="pk-ph-sub">Pharmacy</span></span></button></div>';

    var backdrop = document.createElement('div');
    backdrop.className = 'pk-backdrop';

    var main = document.createElement('div');
    main.className = 'pk-main';
    var topbar = document.createElement('header');
    topbar.className = 'pk-topbar';
    topbar.id = 'pkTopbar';
    topbar.innerHTML =
      '<button type="button" class="pk-menu-btn" id="pkMenuBtn" aria-label="Open menu"><i class="ph ph-list"></i></button>' +
      (o.back ? '<a class="pk-back" href="' + esc(o.back.href) + '" title="' + esc(o.back.label || 'Back') + '"><i class="ph ph-arrow-left"></i></a>' : '') +
      '<h1 class="pk-title"></h1>' +
      '<div class="pk-top-right"><div class="pk-top-actions" id="pkTopActions"></div><div class="pk-top-widgets" id="pkTopWidgets"></div>' +
      '<div class="pk-account"><button type="button" class="pk-avatar" id="pkAvatar" aria-haspopup="dialog" aria-label="Account"></button></div></div>';
    topbar.querySelector('.pk-title').textContent = o.title || document.title || '';

    if (content && content.parentNode) content.parentNode.insertBefore(app, content);
    else document.body.appendChild(app);
    app.appendChild(sidebar);
    app.appendChild(backdrop);
    app.appendChild(main);
    main.appendChild(topbar);
    if (content) main.appendChild(content);

    wireSidebar(app, sidebar, backdrop, topbar, foldable);
    renderAvatar(topbar.querySelector('.pk-account'));
    loadPharmacies(sidebar.querySelector('#pkPharmacy'));
    // The navigation may be filtered by permission as soon as it exists.
    if (window.Pellor.getMembership()) window.Pellor.filterNav(sidebar);

    return {
      app: app, sidebar: sidebar, topbar: topbar, content: content,
      actions: topbar.querySelector('#pkTopActions'), widgets: topbar.querySelector('#pkTopWidgets'),
    };
  }

  function wireSidebar(app, sidebar, backdrop, topbar, foldable) {
    sidebar.addEventListener('click', function (ev) {
      var head = ev.target.closest('.pk-group-head');
      if (head && sidebar.contains(head)) {
        var g = head.parentNode;
        g.classList.toggle('open');
        head.setAttribute('aria-expanded', String(g.classList.contains('open')));
        return;
      }
      if (ev.target.closest('.pk-nav-link') || ev.target.closest('.pk-drawer-close')) closeDrawer();
    });

    var fold = sidebar.querySelector('#pkFold');
    function foldTitle() {
      if (fold) fold.title = app.classList.contains('pk-folded') ? 'Expand sidebar' : 'Collapse sidebar';
      if (fold) fold.setAttribute('aria-label', fold.title);
    }
    if (fold) {
      foldTitle();
      fold.addEventListener('click', function () {
        app.classList.toggle('pk-folded');
        lsSet(FOLD_KEY, app.classList.contains('pk-folded') ? '1' : '0');
        foldTitle();
      });
    }

    function openDrawer() {
      app.classList.add('pk-drawer-open');
      document.documentElement.classList.add('pk-scroll-lock');
    }
    function closeDrawer() {
      app.classList.remove('pk-drawer-open');
      document.documentElement.classList.remove('pk-scroll-lock');
    }
    topbar.querySelector('#pkMenuBtn').addEventListener('click', openDrawer);
    backdrop.addEventListener('click', closeDrawer);
    document.addEventListener('keydown', function (ev) {
      if (ev.key === 'Escape' && app.classList.contains('pk-drawer-open')) closeDrawer();
    });
    window.addEventListener('resize', function () { if (window.innerWidth > 1024) closeDrawer(); });
  }

  // ---- avatar and sign-out ----------------------------------------------------------
  function renderAvatar(box) {
    var btn = box.querySelector('.pk-avatar');
    var user = window.Pellor.getUser() || {};
    var ini = window.Pellor.initials(user.full_name);
    btn.textContent = ini;
    if (user.profile_photo_url) {
      var img = document.createElement('img');
      img.alt = '';
      img.addEventListener('error', function () { btn.textContent = ini; });
      img.src = String(user.profile_photo_url);
      btn.textContent = '';
      btn.appendChild(img);
    }
    var pop = null;
    var unbind = null;
    function close() {
      if (pop) { pop.remove(); pop = null; }
      if (unbind) { unbind(); unbind = null; }
    }
    btn.addEventListener('click', function () {
      if (pop) { close(); return; }
      pop = document.createElement('div');
      pop.className = 'pk-popover';
      pop.id = 'pkAccountPopover';
      pop.setAttribute('role', 'dialog');
      pop.innerHTML = '<div class="pk-pop-icon"><i class="ph ph-sign-out" aria-hidden="true"></i></div>' +
        '<p>Sign out of Pellor Admin?</p>' +
        (user.full_name ? '<div class="pk-pop-who">' + esc(user.full_name) + '</div>' : '') +
        '<button type="button" class="pk-btn pk-btn-danger pk-btn-block" id="pkSignOut">Sign out</button>';
      box.appendChild(pop);
      pop.querySelector('#pkSignOut').addEventListener('click', function () { window.Pellor.logout(); });
      unbind = onOutside(box, close);
    });
  }

  // ---- pharmacy switcher ----------------------------------------------------------------
  function phLogoHtml(p) {
    if (p.profile_image_url) return '<img src="' + esc(p.profile_image_url) + '" alt="">';
    return esc(window.Pellor.initials(p.name));
  }
  function phSub(p) {
    var s = [p.city, p.region].filter(function (x) { return x != null && String(x).trim() !== ''; }).join(', ');
    return s || 'Pharmacy';
  }
  function fallbackLogos(root) {
    Array.prototype.forEach.call(root.querySelectorAll('.pk-ph-logo img'), function (img) {
      img.addEventListener('error', function () {
        var box = img.parentNode;
        if (box) box.textContent = box.getAttribute('data-initials') || '';
      });
    });
  }

  async function loadPharmacies(box) {
    var btn = box.querySelector('.pk-ph-btn');
    var list;
    var currentId;
    try {
      list = await window.Pellor.get('/pharmacies/mine');
      currentId = await window.Pellor.ensurePharmacyId();
      if (!Array.isArray(list)) list = [];
    } catch (e) {
      box.querySelector('.pk-ph-name').textContent = 'Pharmacy';
      box.querySelector('.pk-ph-sub').textContent = '';
      return;
    }
    var current = list.find(function (p) { return String(p.id) === String(currentId); }) || list[0];
    if (!current) {
      box.querySelector('.pk-ph-name').textContent = 'Pharmacy';
      box.querySelector('.pk-ph-sub').textContent = '';
      return;
    }
    var multi = list.length > 1;
    btn.innerHTML = '<span class="pk-ph-logo" data-initials="' + esc(window.Pellor.initials(current.name)) + '">' + phLogoHtml(current) + '</span>' +
      '<span class="pk-ph-text"><span class="pk-ph-name">' + esc(current.name) + '</span>' +
      '<span class="pk-ph-sub">' + esc(phSub(current)) + '</span></span>' +
      (multi ? '<i class="ph ph-caret-up-down pk-ph-chev" aria-hidden="true"></i>' : '');
    btn.title = String(current.name || '');
    fallbackLogos(btn);
    if (!multi) return;
    box.classList.add('multi');

    var panel = null;
    var unbind = null;
    function close() {
      if (panel) { panel.remove(); panel = null; }
      if (unbind) { unbind(); unbind = null; }
    }
    btn.addEventListener('click', function () {
      if (panel) { close(); return; }
      panel = document.createElement('div');
      panel.className = 'pk-ph-list';
      panel.setAttribute('role', 'listbox');
      panel.innerHTML = list.map(function (p, i) {
        var cur = p === current;
        return '<button type="button" class="pk-ph-item' + (cur ? ' current' : '') + '" role="option" aria-selected="' + cur + '" data-index="' + i + '">' +
          '<span class="pk-ph-logo" data-initials="' + esc(window.Pellor.initials(p.name)) + '">' + phLogoHtml(p) + '</span>' +
          '<span class="pk-ph-text"><span class="pk-ph-name">' + esc(p.name) + '</span><span class="pk-ph-sub">' + esc(phSub(p)) + '</span></span>' +
          (cur ? '<i class="ph ph-check pk-ph-check" aria-hidden="true"></i>' : '') + '</button>';
      }).join('');
      fallbackLogos(panel);
      panel.addEventListener('click', function (ev) {
        var item = ev.target.closest('.pk-ph-item');
        if (!item) return;
        var chosen = list[Number(item.getAttribute('data-index'))];
        if (!chosen || chosen === current) { close(); return; }
        window.Pellor.setPharmacyId(chosen.id);
        location.reload();
      });
      box.appendChild(panel);
      unbind = onOutside(box, close);
    });
  }

  // ---- toast -----------------------------------------------------------------------
  function makeToast(options) {
    var o = options || {};
    var ms = o.ms || 3000;
    var timer = null;
    return function showToast(message, isError) {
      var el = document.getElementById('toast');
      if (!el) {
        el = document.createElement('div');
        el.id = 'toast';
        document.body.appendChild(el);
      }
      el.className = 'pk-toast';
      el.setAttribute('role', 'status');
      el.innerHTML = '';
      if (o.errorForm) {
        var icon = document.createElement('i');
        icon.className = 'ph ' + (isError ? 'ph-warning-circle' : 'ph-check-circle');
        icon.setAttribute('aria-hidden', 'true');
        el.appendChild(icon);
        if (isError) el.classList.add('error');
      }
      var span = document.createElement('span');
      span.textContent = message == null ? '' : String(message);
      el.appendChild(span);
      void el.offsetHeight; // restart the fade when a message replaces another
      el.classList.add('show');
      clearTimeout(timer);
      timer = setTimeout(function () { el.classList.remove('show'); }, ms);
    };
  }

  // ---- custom select ----------------------------------------------------------------------
  // A filter box is worth its room only on a long list.
  var SELECT_SEARCH_THRESHOLD = 8;
  var openSelect = null;

  // options: filter (true: always; 'auto': more than 8 choices), minWidth (px), flipBelow (open upwards
  // when fewer px than this remain below and more room is above), greyEmpty (the empty choice's label greyed),
  // emptyText (shown instead of the list while it holds nothing but its clearing row).
  function customSelect(select, options) {
    if (select.__pkSelect) return select.__pkSelect;
    var o = options || {};
    var btn = document.createElement('button');
    btn.type = 'button';
    btn.className = 'pk-select-btn';
    btn.innerHTML = '<span class="pk-select-text"></span><i class="ph ph-caret-down" aria-hidden="true"></i>';
    select.classList.add('pk-select-native');
    select.parentNode.insertBefore(btn, select.nextSibling);
    var panel = null;

    function refresh() {
      var opt = select.options[select.selectedIndex];
      btn.querySelector('.pk-select-text').textContent = opt ? opt.text : '';
      btn.classList.toggle('pk-select-empty', !!o.greyEmpty && (!opt || opt.value === ''));
      btn.disabled = !!select.disabled;
    }
    function close() {
      if (!panel) return;
      panel.remove();
      panel = null;
      if (openSelect === api) openSelect = null;
      document.removeEventListener('click', onDocClick, true);
      document.removeEventListener('keydown', onKey, true);
    }
    function onDocClick(ev) { if (panel && !panel.contains(ev.target) && !btn.contains(ev.target)) close(); }
    function onKey(ev) { if (ev.key === 'Escape') close(); }
    function place() {
      var r = btn.getBoundingClientRect();
      var w = Math.max(r.width, o.minWidth || 0);
      var vw = window.innerWidth;
      panel.style.width = w + 'px';
      panel.style.left = Math.max(12, Math.min(r.left, vw - 12 - w)) + 'px';
      var h = panel.offsetHeight;
      var below = window.innerHeight - r.bottom - 5;
      var up = o.flipBelow ? (below < o.flipBelow && r.top > below) : (below - h < 10 && r.top - 5 >= h);
      if (up) panel.style.top = Math.max(4, r.top - 5 - h) + 'px';
      else panel.style.top = (r.bottom + 5) + 'px';
    }
    function choose(i) {
      select.selectedIndex = i;
      select.dispatchEvent(new Event('change', { bubbles: true }));
      refresh();
      close();
    }
    function choices(term) {
      var all = Array.prototype.map.call(select.options, function (opt, i) { return { label: opt.text, value: opt.value, index: i }; });
      if (!term || !term.trim()) return all;
      return window.Pellor.rankMatches(all.filter(function (c) { return c.value !== ''; }), term);
    }
    function paintList(list, term) {
      list.innerHTML = '';
      var shown = choices(term);
      if (!shown.length) {
        var none = document.createElement('div');
        none.className = 'pk-select-none';
        none.textContent = 'No match for \u201c' + term.trim() + '\u201d';
        list.appendChild(none);
      }
      shown.forEach(function (c) {
        var opt = select.options[c.index];
        var cur = c.index === select.selectedIndex;
        var b = document.createElement('button');
        b.type = 'button';
        b.className = 'pk-select-opt' + (cur ? ' selected' : '');
        b.disabled = opt.disabled;
        b.setAttribute('data-index', String(c.index));
        var t = document.createElement('span');
        t.textContent = opt.text;
        b.appendChild(t);
        if (cur) {
          var ck = document.createElement('i');
          ck.className = 'ph ph-check';
          b.appendChild(ck);
        }
        b.addEventListener('click', function () { choose(c.index); });
        list.appendChild(b);
      });
      return shown;
    }
    function wantsFilter() {
      if (o.filter === true) return true;
      if (o.filter !== 'auto') return false;
      var real = Array.prototype.filter.call(select.options, function (opt) { return opt.value !== ''; }).length;
      return real > SELECT_SEARCH_THRESHOLD;
    }
    function open() {
      if (openSelect && openSelect !== api) openSelect.close();
      panel = document.createElement('div');
      panel.className = 'pk-select-panel';
      panel.setAttribute('role', 'listbox');
      var list = panel;
      var input = null;
      if (wantsFilter()) {
        panel.classList.add('pk-select-filtered');
        input = document.createElement('input');
        input.type = 'text';
        input.className = 'pk-select-filter';
        input.placeholder = 'Type to filter\u2026';
        input.setAttribute('autocomplete', 'off');
        panel.appendChild(input);
        list = document.createElement('div');
        list.className = 'pk-select-list';
        panel.appendChild(list);
      }
      var onlyClearing = !Array.prototype.some.call(select.options, function (opt) { return opt.value !== ''; });
      var shown = [];
      if (o.emptyText && onlyClearing) {
        var empty = document.createElement('div');
        empty.className = 'pk-select-none';
        empty.textContent = o.emptyText;
        list.appendChild(empty);
      } else shown = paintList(list, '');
      if (input) {
        // Only the list is redrawn, so the field keeps its text and caret.
        input.addEventListener('input', function () { shown = paintList(list, input.value); });
        input.addEventListener('keydown', function (ev) {
          if (ev.key !== 'Enter') return;
          ev.preventDefault();
          var first = shown.filter(function (c) { return !select.options[c.index].disabled; })[0];
          if (first) choose(first.index);
        });
      }
      document.body.appendChild(panel);
      place();
      openSelect = api;
      document.addEventListener('click', onDocClick, true);
      document.addEventListener('keydown', onKey, true);
      if (input) input.focus();
    }
    btn.addEventListener('click', function () { if (panel) close(); else open(); });
    select.addEventListener('change', refresh);
    if (typeof MutationObserver !== 'undefined') {
      new MutationObserver(refresh).observe(select, { childList: true, subtree: true, attributes: true, characterData: true });
    }
    var api = { refresh: refresh, open: open, close: close, button: btn };
    select.__pkSelect = api;
    refresh();
    return api;
  }

  // ---- calendar --------------------------------------------------------------------------------
  // One date picker for every page. A month of days by default; with `jump`
  // its label climbs to the twelve months and then to a page of twelve years,
  // for dates far from today (expiry dates, report ranges).
  var MONTHS = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September', 'October', 'November', 'December'];
  var DOW = ['Su', 'Mo', 'Tu', 'We', 'Th', 'Fr', 'Sa'];
  var DOW_INITIAL = ['S', 'M', 'T', 'W', 'T', 'F', 'S'];
  function pad(n) { return (n < 10 ? '0' : '') + n; }
  function ymd(d) { return d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate()); }
  function parseYmd(s) {
    var m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(s || ''));
    if (!m) return null;
    var d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
    return isNaN(d.getTime()) ? null : d;
  }
  function fmtDateButton(value) {
    var d = parseYmd(value);
    if (!d) return 'SELECT DATE';
    return MONTHS[d.getMonth()].slice(0, 3).toUpperCase() + '-' + pad(d.getDate()) + '-' + pad(d.getFullYear() % 100);
  }
  var STEP_LABELS = { days: ['Previous month', 'Next month'], months: ['Previous year', 'Next year'], years: ['Previous years', 'Next years'] };

  var openCal = null;
  // options: value 'YYYY-MM-DD', weekStart 0 | 1, onPick(value), jump (month and year views),
  //   levels 'cycle' (the years label leads back to the days; default) | 'stop' (it stays on the years),
  //   title (a caption above), weekdays 'short' (Su Mo…) | 'initial' (S M…), rows 6 (always six weeks),
  //   id, className, parent (default body), place(el, anchor) (default: under the anchor, `edge` px inside the window),
  //   onClose() (however it closes), actions (a foot with "Today" and "Clear"; Clear picks '').
  function openCalendar(anchor, options) {
    var o = options || {};
    if (openCal) openCal.close();
    var weekStart = o.weekStart === 1 ? 1 : 0;
    var names = o.weekdays === 'initial' ? DOW_INITIAL : DOW;
    var selected = parseYmd(o.value);
    // min: no day before it can be picked, and with nothing chosen the calendar starts at its month.
    var minDay = parseYmd(o.min) ? o.min : '';
    var base = selected || parseYmd(minDay) || new Date();
    var state = { view: 'days', y: base.getFullYear(), m: base.getMonth() };
    var el = document.createElement('div');
    el.className = 'pk-cal' + (o.jump ? ' pk-cal-jump' : '') + (o.className ? ' ' + o.className : '');
    if (o.id) el.id = o.id;
    el.setAttribute('role', 'dialog');

    function daysGrid() {
      var first = new Date(state.y, state.m, 1);
      var lead = (first.getDay() - weekStart + 7) % 7;
      var days = new Date(state.y, state.m + 1, 0).getDate();
      var cells = o.rows === 6 ? 42 : Math.ceil((lead + days) / 7) * 7;
      var today = ymd(new Date());
      var sel = selected ? ymd(selected) : '';
      var html = '<div class="pk-cal-grid">';
      for (var i = 0; i < 7; i++) html += '<div class="pk-cal-dow">' + names[(i + weekStart) % 7] + '</div>';
      for (var c = 0; c < cells; c++) {
        var d = new Date(state.y, state.m, 1 - lead + c);
        var key = ymd(d);
        var other = d.getMonth() !== state.m;
        html += '<button type="button" class="pk-cal-day' + (other ? ' other' : '') + (key === today ? ' today' : '') +
          (key === sel && !other ? ' selected' : '') + '"' + (other || (minDay && key < minDay) ? ' disabled' : '') + ' data-date="' + key + '">' + d.getDate() + '</button>';
      }
      return html + '</div>';
    }
    function monthsGrid() {
      return '<div class="pk-cal-grid pk-cal-wide">' + MONTHS.map(function (n, i) {
        return '<button type="button" class="pk-cal-month' + (i === state.m ? ' current' : '') + '" data-month="' + i + '">' + n.slice(0, 3) + '</button>';
      }).join('') + '</div>';
    }
    function yearsStart() { return Math.floor(state.y / 12) * 12; }
    function yearsGrid() {
      var start = yearsStart();
      var html = '<div class="pk-cal-grid pk-cal-wide">';
      for (var k = 0; k < 12; k++) {
        var y = start + k;
        html += '<button type="button" class="pk-cal-year' + (y === state.y ? ' current' : '') + '" data-year="' + y + '">' + y + '</button>';
      }
      return html + '</div>';
    }
    function render() {
      var title;
      var grid;
      if (state.view === 'months') { title = String(state.y); grid = monthsGrid(); }
      else if (state.view === 'years') { title = yearsStart() + ' \u2013 ' + (yearsStart() + 11); grid = yearsGrid(); }
      else { title = MONTHS[state.m] + ' ' + state.y; grid = daysGrid(); }
      var steps = STEP_LABELS[state.view];
      el.innerHTML = (o.title ? '<div class="pk-cal-caption">' + esc(o.title) + '</div>' : '') +
        '<div class="pk-cal-head"><button type="button" class="pk-cal-nav" data-step="-1" aria-label="' + steps[0] + '"><i class="ph ph-caret-left"></i></button>' +
        (o.jump ? '<button type="button" class="pk-cal-title">' + title + '</button>' : '<div class="pk-cal-title">' + title + '</div>') +
        '<button type="button" class="pk-cal-nav" data-step="1" aria-label="' + steps[1] + '"><i class="ph ph-caret-right"></i></button></div>' + grid +
        (o.actions ? '<div class="pk-cal-foot"><button type="button" class="pk-cal-today">Today</button>' +
          '<button type="button" class="pk-cal-clear">Clear</button></div>' : '');
    }
    function step(n) {
      if (state.view === 'days') {
        var x = new Date(state.y, state.m + n, 1);
        state.y = x.getFullYear();
        state.m = x.getMonth();
      } else if (state.view === 'months') state.y += n;
      else state.y += 12 * n;
    }
    el.addEventListener('click', function (ev) {
      // The click is the calendar's own: a page closing its popovers on
      // outside clicks must not take a redrawn (detached) target for one.
      ev.stopPropagation();
      var t = ev.target.closest('button');
      if (!t || t.disabled) return;
      if (t.classList.contains('pk-cal-nav')) step(Number(t.getAttribute('data-step')));
      else if (t.classList.contains('pk-cal-title')) {
        state.view = state.view === 'days' ? 'months' : state.view === 'months' ? 'years' : (o.levels === 'stop' ? 'years' : 'days');
      } else if (t.classList.contains('pk-cal-month')) { state.m = Number(t.getAttribute('data-month')); state.view = 'days'; }
      else if (t.classList.contains('pk-cal-year')) { state.y = Number(t.getAttribute('data-year')); state.view = 'months'; }
      else if (t.classList.contains('pk-cal-day') || t.classList.contains('pk-cal-today') || t.classList.contains('pk-cal-clear')) {
        var v = t.classList.contains('pk-cal-today') ? ymd(new Date()) : t.classList.contains('pk-cal-clear') ? '' : t.getAttribute('data-date');
        api.close();
        if (typeof o.onPick === 'function') o.onPick(v);
        return;
      } else return;
      render();
    });
    render();
    (o.parent || document.body).appendChild(el);
    if (typeof o.place === 'function') o.place(el, anchor);
    else {
      var edge = o.edge === undefined ? 8 : o.edge;
      var r = anchor.getBoundingClientRect();
      var top = r.bottom + 6;
      if (top + el.offsetHeight > window.innerHeight - 8 && r.top - 6 - el.offsetHeight > 8) top = r.top - 6 - el.offsetHeight;
      el.style.top = top + 'px';
      el.style.left = Math.max(edge, Math.min(r.left, window.innerWidth - el.offsetWidth - edge)) + 'px';
    }
    function onDoc(ev) { if (!el.contains(ev.target) && !anchor.contains(ev.target)) api.close(); }
    document.addEventListener('click', onDoc, true);
    var api = {
      el: el,
      close: function () {
        if (!el.parentNode) return;
        el.remove();
        document.removeEventListener('click', onDoc, true);
        if (openCal === api) openCal = null;
        if (typeof o.onClose === 'function') o.onClose();
      },
    };
    openCal = api;
    return api;
  }

  function closeCalendar() { if (openCal) openCal.close(); }

  // options: value, weekStart, jump, placeholder (shown while empty; default 'SELECT DATE'),
  //   format(value) (the button's text for a date; default fmtDateButton), onChange(value); the rest as openCalendar.
  function datePicker(button, options) {
    var o = options || {};
    var value = o.value || '';
    function paint() {
      button.classList.add('pk-date-btn');
      button.innerHTML = '<span class="picon picon-calendar" aria-hidden="true"></span><span></span>';
      var empty = !parseYmd(value);
      button.classList.toggle('pk-date-empty', empty);
      button.lastChild.textContent = empty && o.placeholder ? o.placeholder : (o.format && !empty ? o.format(value) : fmtDateButton(value));
    }
    button.addEventListener('click', function () {
      if (openCal && openCal.anchor === button) { openCal.close(); return; }
      var c = openCalendar(button, Object.assign({}, o, {
        value: value,
        onPick: function (v) { value = v; paint(); if (typeof o.onChange === 'function') o.onChange(v); },
      }));
      c.anchor = button;
    });
    paint();
    return { get: function () { return value; }, set: function (v) { value = v || ''; paint(); } };
  }

  // ---- two-month range calendar ------------------------------------------------------------------
  // Two months side by side like the pages of a book: the first click picks
  // the start, the second the end (a click before the start swaps them);
  // "Apply" hands over both, "Clear" hands over nothing.
  var SHORT_MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
  function shortDay(s) { var d = parseYmd(s); return d ? d.getDate() + ' ' + SHORT_MONTHS[d.getMonth()] : ''; }
  function rangeLabel(from, to) { return shortDay(from) + ' \u2013 ' + shortDay(to); }

  var openRange = null;
  function openRangeCalendar(anchor, options) {
    var o = options || {};
    if (openRange) openRange.close();
    var from = parseYmd(o.from) ? o.from : '';
    var to = parseYmd(o.to) ? o.to : '';
    var start = parseYmd(from) || new Date();
    var view = new Date(start.getFullYear(), start.getMonth() - (parseYmd(from) ? 0 : 1), 1);
    var el = document.createElement('div');
    el.className = 'pk-cal pk-range';
    el.setAttribute('role', 'dialog');

    var weekStart = o.weekStart === 1 ? 1 : 0;
    var max = parseYmd(o.max) ? o.max : '';
    function month(y, m, side) {
      var lead = (new Date(y, m, 1).getDay() - weekStart + 7) % 7;
      var days = new Date(y, m + 1, 0).getDate();
      var cells = Math.ceil((lead + days) / 7) * 7;
      var today = ymd(new Date());
      var html = '<div class="pk-range-month"><div class="pk-cal-head">' +
        (side === 0 ? '<button type="button" class="pk-cal-nav" data-step="-1" aria-label="Previous month"><i class="ph ph-caret-left"></i></button>' : '<span></span>') +
        '<div class="pk-cal-title">' + MONTHS[m] + ' ' + y + '</div>' +
        (side === 1 ? '<button type="button" class="pk-cal-nav" data-step="1" aria-label="Next month"><i class="ph ph-caret-right"></i></button>' : '<span></span>') +
        '</div><div class="pk-cal-grid">';
      for (var i = 0; i < 7; i++) html += '<div class="pk-cal-dow">' + DOW[(i + weekStart) % 7] + '</div>';
      for (var c = 0; c < cells; c++) {
        var d = new Date(y, m, 1 - lead + c);
        var key = ymd(d);
        var other = d.getMonth() !== m;
        if (other) { html += '<span class="pk-cal-day other"></span>'; continue; }
        var cls = 'pk-cal-day' + (key === today ? ' today' : '') + (key === from || key === to ? ' selected' : '') +
          (from && to && key > from && key < to ? ' in-range' : '');
        html += '<button type="button" class="' + cls + '" data-date="' + key + '"' + (max && key > max ? ' disabled' : '') + '>' + d.getDate() + '</button>';
      }
      return html + '</div></div>';
    }
    function render() {
      var y = view.getFullYear();
      var m = view.getMonth();
      var hint = from && to ? rangeLabel(from, to) : from ? 'Pick an end date' : 'Pick a start date';
      el.innerHTML = '<div class="pk-range-pages">' + month(y, m, 0) + month(new Date(y, m + 1, 1).getFullYear(), (m + 1) % 12, 1) + '</div>' +
        '<div class="pk-range-foot"><span class="pk-range-hint">' + esc(hint) + '</span>' +
        '<button type="button" class="pk-range-clear">Clear</button>' +
        '<button type="button" class="pk-btn pk-range-apply"' + (from && to || o.allowSingle ? '' : ' disabled') + '>Apply</button></div>';
    }
    el.addEventListener('click', function (ev) {
      var nav = ev.target.closest('.pk-cal-nav');
      if (nav) { view = new Date(view.getFullYear(), view.getMonth() + Number(nav.getAttribute('data-step')), 1); render(); return; }
      var day = ev.target.closest('button.pk-cal-day');
      if (day && !day.disabled) {
        var v = day.getAttribute('data-date');
        if (!from || to) { from = v; to = ''; } else if (v < from) { to = from; from = v; } else { to = v; }
        render();
        return;
      }
      if (ev.target.closest('.pk-range-clear')) {
        if (o.allowSingle) { from = ''; to = ''; render(); return; }
        api.close();
        if (typeof o.onClear === 'function') o.onClear();
        return;
      }
      if (ev.target.closest('.pk-range-apply') && o.allowSingle && !from) {
        if (typeof o.onEmpty === 'function') o.onEmpty();
        return;
      }
      if (ev.target.closest('.pk-range-apply') && from && (to || o.allowSingle)) {
        api.close();
        if (typeof o.onApply === 'function') o.onApply(from, to || from);
      }
    });
    render();
    document.body.appendChild(el);
    var r = anchor.getBoundingClientRect();
    var top = r.bottom + 6;
    if (top + el.offsetHeight > window.innerHeight - 8 && r.top - 6 - el.offsetHeight > 8) top = r.top - 6 - el.offsetHeight;
    el.style.top = top + 'px';
    el.style.left = Math.max(8, Math.min(r.right - el.offsetWidth, window.innerWidth - el.offsetWidth - 8)) + 'px';
    function onDoc(ev) { if (!el.contains(ev.target) && !anchor.contains(ev.target)) api.close(); }
    document.addEventListener('click', onDoc, true);
    var api = {
      el: el,
      close: function () {
        el.remove();
        document.removeEventListener('click', onDoc, true);
        if (openRange === api) openRange = null;
      },
    };
    openRange = api;
    return api;
  }

  window.PellorChrome = {
    mount: mount,
    makeToast: makeToast,
    customSelect: customSelect,
    openCalendar: openCalendar,
    closeCalendar: closeCalendar,
    datePicker: datePicker,
    openRangeCalendar: openRangeCalendar,
    rangeLabel: rangeLabel,
    fmtDateButton: fmtDateButton,
    navFor: navFor,
  };
})();
