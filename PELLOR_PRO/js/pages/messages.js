(function () {
  'use strict';

  // ======================================================================
  // State
  // ======================================================================
  var CATEGORY_LABELS = { prescription_help: 'Prescription help' };
  var WIDE = 820;

  var pharmacyId = null;
  var threads = [];
  var tickets = [];
  var disputes = [];
  var mode = 'chat';
  var chatTerm = '';
  var ticketTerm = '';
  var currentThread = null; // thread id
  var currentTicket = null;
  var currentIssue = null;
  var socket = null;
  var threadSeq = 0;
  var ticketSeq = 0;
  var drawnTicket = null;     // the ticket whose conversation the view holds
  var sending = false;

  var I = window.PellorInbox;
  var esc = Pellor.escapeHtml;
  var $ = function (id) { return document.getElementById(id); };

  Pellor.requireAuth();
  PellorChrome.mount({ title: 'Messages', back: { href: 'index.html', label: 'Dashboard' } });
  var showToast = window.showToast = PellorChrome.makeToast({ ms: 2600 });

  function listOf(v) {
    var rows = Array.isArray(v) ? v : (v && Array.isArray(v.items) ? v.items : []);
    return rows.filter(function (x) { return x && typeof x === 'object'; });
  }
  function same(a, b) { return a !== undefined && a !== null && String(a) === String(b); }
  function threadById(id) { return threads.filter(function (t) { return same(t.id, id); })[0] || null; }
  function ticketById(id) { return tickets.filter(function (t) { return same(t.id, id); })[0] || null; }
  function disputeById(id) { return disputes.filter(function (d) { return same(d.id, id); })[0] || null; }
  function num(v) { var n = Number(v); return isFinite(n) && n > 0 ? n : 0; }
  function token() { try { return window.localStorage.getItem('pellor_access_token'); } catch (e) { return null; } }
  function plainAddress() { try { window.history.replaceState(null, '', 'messages.html'); } catch (e) { /* stays */ } }
  function avatar(id, inner, small) {
    return '<span class="mg-avatar' + (small ? ' small' : '') + '" style="background:' + I.avatarColour(id) + '">' + inner + '</span>';
  }
  function nameOf(t) { return t && t.customer_name ? String(t.customer_name) : 'Pellor customer'; }

  // ======================================================================
  // Loading
  // ======================================================================
  async function start() {
    try {
      pharmacyId = await Pellor.ensurePharmacyId();
      var q = { pharmacy_id: pharmacyId };
      var pid = encodeURIComponent(pharmacyId);
      var r = await Promise.all([
        Pellor.get('/chat/threads', q).then(listOf, function (e) { console.warn('messages: threads', e); return []; }),
        Pellor.get('/support/tickets/mine', q).then(listOf, function () { return []; }),
        Pellor.get('/pharmacies/' + pid + '/disputes').then(listOf, function () { return []; }),
      ]);
      threads = r[0];
      tickets = r[1];
      disputes = r[2];
      drawChatList();
      drawTicketList();
      drawTicketView();
      drawIssueList();
      drawIssueView();
      drawBadges();
      // A thread opened now lowers the sidebar badge: let it be painted first.
      await Promise.race([Pellor.messagesBadgeReady(), new Promise(function (r) { setTimeout(r, 4000); })]);
      var params = new URLSearchParams(window.location.search);
      var wanted = params.get('open');
      if (wanted && threadById(wanted)) {
        plainAddress();
        openThread(wanted);
      } else if (params.get('new') === '1') {
        showToast('This contact isn\'t a registered Pellor customer yet, so there\'s no chat thread for them.');
        plainAddress();
      } else if (threads.length && window.innerWidth > WIDE) {
        openThread(threads[0].id);
      }
    } catch (e) {
      console.warn('messages: start', e);
      showToast('Could not load conversations', true);
      drawChatList();
      drawTicketList();
      drawIssueList();
    }
    window.__messagesReady = true;
  }

  // ======================================================================
  // Modes and badges
  // ======================================================================
  function setMode(m) {
    mode = m;
    Array.prototype.forEach.call($('modeTabs').querySelectorAll('button'), function (b) {
      var on = b.getAttribute('data-mode') === m;
      b.classList.toggle('on', on);
      b.setAttribute('aria-selected', on ? 'true' : 'false');
    });
    $('chatMode').hidden = m !== 'chat';
    $('ticketsMode').hidden = m !== 'tickets';
    $('issuesMode').hidden = m !== 'issues';
  }

  function drawBadges() {
    I.paintBadge($('badgeChat'), threads.reduce(function (s, t) { return s + num(t.unread_count); }, 0));
    I.paintBadge($('badgeTickets'), tickets.filter(function (t) { return t.status !== 'resolved'; }).length);
    I.paintBadge($('badgeIssues'), disputes.filter(function (d) { return Pellor.isNewDispute(d); }).length);
  }

  // ======================================================================
  // Chat list and thread
  // ======================================================================
  function lastAt(t) { var d = new Date(t.last_message_at || 0).getTime(); return isNaN(d) ? 0 : d; }

  function drawChatList() {
    var term = chatTerm.trim().toLowerCase();
    var shown = threads.filter(function (t) {
      if (!term) return true;
      return String(t.customer_name || '').toLowerCase().indexOf(term) >= 0 || String(t.last_message_text || '').toLowerCase().indexOf(term) >= 0;
    }).sort(function (a, b) { return lastAt(b) - lastAt(a); });
    if (!shown.length) {
      $('chatList').innerHTML = '<div class="mg-empty">' + (term ? 'No conversations match your search' : 'No customer conversations yet') + '</div>';
      return;
    }
    $('chatList').innerHTML = shown.map(function (t) {
      var unread = num(t.unread_count);
      return '<button type="button" class="mg-item' + (unread ? ' unread' : '') + (same(t.id, currentThread) ? ' current' : '') +
        '" data-thread="' + esc(t.id) + '">' + avatar(t.id, esc(I.initials(nameOf(t)))) +
        '<span class="mg-item-text"><span class="mg-item-top"><span class="mg-item-name">' + esc(nameOf(t)) + '</span>' +
        '<span class="mg-item-time">' + esc(I.timeOf(t.last_message_at)) + '</span></span>' +
        '<span class="mg-item-prev"><span>' + esc(t.last_message_text || 'No messages yet') + '</span>' +
        (unread ? '<b class="mg-unread">' + esc(I.countText(unread)) + '</b>' : '') + '</span></span></button>';
    }).join('');
  }

  function drawThreadHead(t) {
    $('threadHead').hidden = false;
    var av = $('threadAvatar');
    av.style.background = I.avatarColour(t.id);
    av.textContent = I.initials(nameOf(t));
    $('threadName').textContent = nameOf(t);
    $('threadPhone').textContent = t.customer_phone ? String(t.customer_phone) : 'Pellor customer';
    var phone = t.customer_phone ? String(t.customer_phone) : '';
    var first = nameOf(t).trim().split(/\s+/)[0] || '';
    $('contactPanel').innerHTML = '<section><h4>Contact</h4><p>' + (phone ? esc(phone) : '—') + '</p></section>' +
      (phone ? '<section><h4>Quick actions</h4><a class="mg-call" href="tel:' + esc(phone.replace(/[^\d+]/g, '')) + '">' +
        '<i class="ph ph-phone"></i>Call ' + esc(first) + '</a></section>' : '');
  }

  function attachmentHtml(m) {
    if (!m.attachment_url && !m.attachment_type) return '';
    var url = I.safeUrl(m.attachment_url);
    var name = m.attachment_name ? String(m.attachment_name) : (m.attachment_type === 'image' ? 'Photo' : 'Document');
    if (m.attachment_type === 'image' && url) {
      return '<button type="button" class="mg-pic" data-img="' + esc(url) + '"><img src="' + esc(url) + '" alt="' + esc(m.attachment_name || 'Photo') + '"></button>';
    }
    if (url) return '<a class="mg-doc" href="' + esc(url) + '" target="_blank" rel="noopener noreferrer"><i class="ph ph-file-text"></i>' + esc(name) + '</a>';
    return '<span class="mg-doc plain"><i class="ph ph-file-text"></i>' + esc(name) + '</span>';
  }

  function messageHtml(m, t) {
    var mine = m.sender === 'pharmacy';
    return '<div class="mg-msg' + (mine ? ' mine' : '') + '">' +
      (mine ? '' : avatar(t.id, esc(I.initials(nameOf(t))), true)) +
      '<div class="mg-bubble">' + attachmentHtml(m) + (m.text ? '<span class="mg-text">' + esc(m.text) + '</span>' : '') +
      '<span class="mg-msg-time">' + esc(I.timeOf(m.created_at)) + '</span></div></div>';
  }

  // Day dividers fall between messages of different days.
  function messagesHtml(list, t) {
    var lastDay = null;
    return list.map(function (m) {
      var key = I.dayKey(m.created_at);
      var divider = key !== lastDay ? '<div class="mg-day">' + esc(I.dayLabel(m.created_at)) + '</div>' : '';
      lastDay = key;
      return divider + messageHtml(m, t);
    }).join('');
  }

  var shownMessages = [];
  function drawMessages() {
    var t = threadById(currentThread);
    var body = $('threadBody');
    if (!t) return;
    body.innerHTML = shownMessages.length ? messagesHtml(shownMessages, t) : '<div class="mg-placeholder">No messages yet — say hello!</div>';
    body.scrollTop = body.scrollHeight;
    // Pictures arrive after the scroll; keep the end in view as they do.
    Array.prototype.forEach.call(body.querySelectorAll('img'), function (img) {
      img.addEventListener('load', function () { body.scrollTop = body.scrollHeight; }, { once: true });
    });
  }
  function appendMessage(m) {
    shownMessages.push(m);
    drawMessages();
  }

  async function openThread(id) {
    var t = threadById(id);
    if (!t) return;
    currentThread = t.id;
    var seq = ++threadSeq;
    shownMessages = [];
    drawChatList();
    drawThreadHead(t);
    $('chatMode').classList.add('showing');
    $('threadBody').innerHTML = '<div class="mg-placeholder">Loading…</div>';
    closeSocket();
    openSocket(t.id);

    var unread = num(t.unread_count);
    if (unread) {
      t.unread_count = 0;
      drawChatList();
      drawBadges();
      Pellor.decrementMessagesBadge(unread);
      Pellor.post('/chat/threads/' + encodeURIComponent(t.id) + '/read', {}).then(function () {
        Pellor.mountMessagesBadge();
      }, function (e) { console.warn('messages: mark read', e); });
    }

    try {
      var list = listOf(await Pellor.get('/chat/threads/' + encodeURIComponent(t.id) + '/messages', { limit: 200 }));
      if (seq !== threadSeq) return;
      shownMessages = list.concat(shownMessages);
      drawMessages();
    } catch (e) {
      if (seq !== threadSeq) return;
      console.warn('messages: thread', e);
      $('threadBody').innerHTML = '<div class="mg-placeholder">Could not load messages</div>';
    }
  }

  // ======================================================================
  // The live socket: one for the thread on screen
  // ======================================================================
  function closeSocket() {
    if (!socket) return;
    var s = socket;
    socket = null;
    try { s.close(); } catch (e) { /* already gone */ }
  }

  function openSocket(threadId) {
    var url = I.chatSocketUrl(Pellor.API_BASE, threadId, token());
    if (!url || typeof window.WebSocket !== 'function') return;
    var s;
    try { s = new window.WebSocket(url); } catch (e) { console.warn('messages: socket', e); return; }
    socket = s;
    s.addEventListener('message', function (ev) {
      if (socket !== s) return;
      onFrame(ev.data, threadId);
    });
    // A lost or refused socket leaves the page on its requests alone.
    s.addEventListener('error', function () { /* no reconnect */ });
  }

  function onFrame(data, socketThread) {
    var m;
    try { m = JSON.parse(String(data)); } catch (e) { console.warn('messages: frame', e); return; }
    if (!m || typeof m !== 'object') { console.warn('messages: frame', data); return; }
    // This side's own messages are drawn from the send's answer.
    if (m.sender === 'pharmacy') return;
    var id = m.thread_id !== undefined && m.thread_id !== null ? m.thread_id : socketThread;
    var t = threadById(id);
    if (!t) return;
    if (same(t.id, currentThread)) {
      appendMessage(m);
    } else {
      t.unread_count = num(t.unread_count) + 1;
    }
    t.last_message_text = m.text ? m.text : '📎 Attachment';
    if (m.created_at) t.last_message_at = m.created_at;
    drawChatList();
    drawBadges();
  }

  // ======================================================================
  // Sending and attaching
  // ======================================================================
  function fitCompose() {
    var f = $('composeText');
    f.style.height = 'auto';
    f.style.height = Math.min(f.scrollHeight, 110) + 'px';
  }

  async function sendMessage() {
    var field = $('composeText');
    var text = field.value.trim();
    var t = threadById(currentThread);
    if (!text || !t || sending) return;
    sending = true;
    field.value = '';
    fitCompose();
    try {
      var m = await Pellor.post('/chat/threads/' + encodeURIComponent(t.id) + '/messages', { text: text });
      m = m && typeof m === 'object' ? m : { sender: 'pharmacy', text: text, created_at: new Date().toISOString() };
      if (same(t.id, currentThread)) appendMessage(m);
      t.last_message_text = m.text || text;
      t.last_message_at = m.created_at || new Date().toISOString();
      drawChatList();
    } catch (e) {
      showToast((e && e.message) || 'Could not send message', true);
      // What was typed comes back, unless something new was typed meanwhile.
      if (field.value === '') { field.value = text; fitCompose(); }
    } finally {
      sending = false;
    }
  }

  async function sendAttachment(file) {
    var t = threadById(currentThread);
    if (!t || !file) return;
    var form = new FormData();
    form.append('attachment_type', /^image\//.test(file.type || '') ? 'image' : 'document');
    form.append('file', file);
    showToast('Uploading attachment…');
    try {
      var m = await Pellor.postForm('/chat/threads/' + encodeURIComponent(t.id) + '/messages/attachment', form);
      if (!m || typeof m !== 'object') m = {};
      if (same(t.id, currentThread)) appendMessage(m);
      t.last_message_text = m.attachment_type === 'image' ? '📷 Photo' : '📄 Document';
      t.last_message_at = m.created_at || new Date().toISOString();
      drawChatList();
    } catch (e) {
      showToast((e && e.message) || 'Could not upload attachment', true);
    }
  }

  // ======================================================================
  // Support tickets
  // ======================================================================
  function categoryLabel(c) { return CATEGORY_LABELS[c] || 'General'; }
  function ticketPill(status) {
    var s = String(status || 'open');
    return '<span class="mg-pill ' + esc(s) + '">' + esc(s.replace(/_/g, ' ')) + '</span>';
  }
  function lastBody(t) {
    var ms = Array.isArray(t.messages) ? t.messages : [];
    var last = ms[ms.length - 1];
    return last && last.body ? String(last.body) : categoryLabel(t.category);
  }

  function drawTicketList() {
    var term = ticketTerm.trim().toLowerCase();
    var shown = tickets.filter(function (t) { return !term || String(t.subject || '').toLowerCase().indexOf(term) >= 0; });
    if (!shown.length) {
      $('ticketList').innerHTML = '<div class="mg-empty">' + (tickets.length ? 'No tickets match your search'
        : 'No support tickets yet — create one if you need help from Pellor') + '</div>';
      return;
    }
    $('ticketList').innerHTML = shown.map(function (t) {
      return '<button type="button" class="mg-item' + (same(t.id, currentTicket) ? ' current' : '') + '" data-ticket="' + esc(t.id) + '">' +
        avatar(t.id, '<i class="ph ph-lifebuoy"></i>') +
        '<span class="mg-item-text"><span class="mg-item-top"><span class="mg-item-name">' + esc(t.subject || '') + '</span>' +
        '<span class="mg-item-time">' + esc(I.timeOf(t.created_at)) + '</span></span>' +
        '<span class="mg-item-prev"><span>' + esc(lastBody(t)) + '</span>' + ticketPill(t.status) + '</span></span></button>';
    }).join('');
  }

  function ticketMessageHtml(m) {
    var mine = m.sender_type === 'pharmacy';
    var url = I.safeUrl(m.attachment_url);
    var pic = url ? '<button type="button" class="mg-pic" data-img="' + esc(url) + '"><img src="' + esc(url) + '" alt="Attachment"></button>' : '';
    return '<div class="mg-msg' + (mine ? ' mine' : '') + '">' +
      (mine ? '' : avatar('pellor-support', '<i class="ph ph-headset"></i>', true)) +
      '<div class="mg-bubble">' + pic + (m.body ? '<span class="mg-text">' + esc(m.body) + '</span>' : '') +
      '<span class="mg-msg-time">' + esc(I.timeOf(m.created_at)) + '</span></div></div>';
  }

  // The reply being typed into the ticket on screen: a redraw of the same ticket (its
  // fresh copy arriving just after it opened, say) must not take it from under the user.
  function typedReply(t) {
    var f = $('ticketReply');
    if (!f || !same(drawnTicket, t.id)) return null;
    return { text: f.value, focused: document.activeElement === f, start: f.selectionStart, end: f.selectionEnd };
  }
  function keepReply(kept) {
    var f = $('ticketReply');
    if (!kept || !f) return;
    f.value = kept.text;
    if (kept.focused) {
      f.focus();
      try { f.setSelectionRange(kept.start, kept.end); } catch (e) { /* the caret stays at the end */ }
    }
  }

  function drawTicketView() {
    var view = $('ticketView');
    var t = ticketById(currentTicket);
    if (!t) {
      drawnTicket = null;
      view.innerHTML = '<div class="mg-placeholder"><i class="ph ph-lifebuoy"></i>Select a ticket to view the conversation with Pellor support</div>';
      return;
    }
    var kept = typedReply(t);
    var ms = Array.isArray(t.messages) ? t.messages.filter(function (m) { return m && typeof m === 'object'; }) : [];
    var lastDay = null;
    var body = ms.map(function (m) {
      var key = I.dayKey(m.created_at);
      var divider = key !== lastDay ? '<div class="mg-day">' + esc(I.dayLabel(m.created_at)) + '</div>' : '';
      lastDay = key;
      return divider + ticketMessageHtml(m);
    }).join('');
    view.innerHTML = '<div class="mg-detail-head"><button type="button" class="mg-icon-btn mg-back" data-back aria-label="Back to tickets">' +
      '<i class="ph ph-arrow-left"></i></button><div><h3>' + esc(t.subject || '') + '</h3><p>' + esc(categoryLabel(t.category)) +
      ' · opened ' + esc(I.dayLabel(t.created_at)) + '</p></div>' + ticketPill(t.status) + '</div>' +
      '<div class="mg-msgs" id="ticketMsgs">' + body + '</div>' +
      (t.status === 'resolved' ? '' : '<div class="mg-compose"><div class="mg-write">' +
        '<textarea id="ticketReply" rows="1" placeholder="Reply to Pellor support..." aria-label="Reply"></textarea>' +
        '<button type="button" class="mg-send" id="ticketSend" aria-label="Send reply"><i class="ph ph-paper-plane-right"></i></button></div></div>');
    drawnTicket = t.id;
    keepReply(kept);
    var b = $('ticketMsgs');
    b.scrollTop = b.scrollHeight;
  }

  function replaceTicket(fresh) {
    if (!fresh || typeof fresh !== 'object') return;
    var at = -1;
    tickets.forEach(function (t, i) { if (same(t.id, fresh.id)) at = i; });
    if (at >= 0) tickets[at] = fresh; else tickets.unshift(fresh);
  }

  async function openTicket(id) {
    currentTicket = id;
    var seq = ++ticketSeq;
    $('ticketsMode').classList.add('showing');
    drawTicketList();
    drawTicketView();
    try {
      var fresh = await Pellor.get('/support/tickets/' + encodeURIComponent(id));
      if (seq !== ticketSeq) return;
      replaceTicket(fresh);
      drawTicketList();
      drawTicketView();
      drawBadges();
    } catch (e) {
      console.warn('messages: ticket', e); // the listed copy stays on screen
    }
  }

  async function createTicket() {
    var subject = $('ticketSubject').value.trim();
    var body = $('ticketBody').value.trim();
    if (!subject || !body) { showToast('Add a subject and a description', true); return; }
    var btn = $('ticketCreate');
    btn.disabled = true;
    btn.textContent = 'Creating…';
    try {
      var t = await Pellor.post('/pharmacies/' + encodeURIComponent(pharmacyId) + '/support/tickets',
        { category: $('ticketCategory').value, subject: subject, body: body });
      if (!t || typeof t !== 'object') throw new Error('no ticket');
      tickets = [t].concat(tickets.filter(function (x) { return !same(x.id, t.id); }));
      $('ticketForm').hidden = true;
      $('ticketForm').reset();
      drawBadges();
      openTicket(t.id);
      showToast('Support ticket created');
    } catch (e) {
      showToast('Could not create this ticket', true);
    } finally {
      btn.disabled = false;
      btn.textContent = 'Create ticket';
    }
  }

  async function sendReply() {
    var field = $('ticketReply');
    var t = ticketById(currentTicket);
    if (!field || !t) return;
    var text = field.value.trim();
    if (!text) return;
    var btn = $('ticketSend');
    if (btn) btn.disabled = true;
    try {
      var fresh = await Pellor.post('/support/tickets/' + encodeURIComponent(t.id) + '/messages', { body: text });
      // Sent: the field empties, unless something new was typed meanwhile.
      var now = $('ticketReply');
      if (now && same(drawnTicket, t.id) && now.value.trim() === text) now.value = '';
      replaceTicket(fresh && typeof fresh === 'object' ? fresh : t);
      drawBadges();
      openTicket(t.id);
    } catch (e) {
      showToast('Could not send this reply', true);
      if (btn) btn.disabled = false;
    }
  }

  // ======================================================================
  // Reported issues
  // ======================================================================
  function capital(s) { s = String(s || ''); return s.charAt(0).toUpperCase() + s.slice(1); }
  function issueTitle(d) { return d.category === 'order' ? 'Order issue' : 'Pharmacy report'; }
  function issuePill(d) {
    var s = String(d.status || 'open');
    return '<span class="mg-pill ' + esc(s) + '">' + esc(capital(s)) + '</span>';
  }

  function drawIssueList() {
    if (!disputes.length) {
      $('issueList').innerHTML = '<div class="mg-empty">No issues have been reported for your pharmacy</div>';
      return;
    }
    $('issueList').innerHTML = disputes.map(function (d) {
      var colour = d.status === 'open' ? '#f73540' : '#1f9254';
      return '<button type="button" class="mg-item' + (same(d.id, currentIssue) ? ' current' : '') + (Pellor.isNewDispute(d) ? ' unread' : '') +
        '" data-issue="' + esc(d.id) + '"><span class="mg-avatar" style="background:' + colour + '"><i class="ph ph-warning"></i></span>' +
        '<span class="mg-item-text"><span class="mg-item-top"><span class="mg-item-name">' + esc(issueTitle(d)) + '</span>' +
        '<span class="mg-item-time">' + esc(I.dayLabel(d.created_at)) + '</span></span>' +
        '<span class="mg-item-prev"><span>' + esc(d.reason || '') + '</span>' +
        (Pellor.isNewDispute(d) ? '<i class="mg-new-dot" aria-label="New"></i>' : '') + issuePill(d) + '</span></span></button>';
    }).join('');
  }

  function drawIssueView() {
    var view = $('issueView');
    var d = disputeById(currentIssue);
    if (!d) {
      view.innerHTML = '<div class="mg-placeholder"><i class="ph ph-shield-warning"></i>Select a reported issue to see its details and resolution</div>';
      return;
    }
    view.innerHTML = '<div class="mg-detail-head"><button type="button" class="mg-icon-btn mg-back" data-back aria-label="Back to reported issues">' +
      '<i class="ph ph-arrow-left"></i></button><div><h3>' + esc(issueTitle(d)) + '</h3><p>Reported ' + esc(I.dayLabel(d.created_at)) +
      ' by ' + esc(d.raised_by_name || 'a customer') + '</p></div>' + issuePill(d) + '</div>' +
      '<div class="mg-issue-body"><section><h4>Reason given</h4><p>' + esc(d.reason || '') + '</p></section>' +
      (d.resolution_notes ? '<section><h4>Pellor\'s resolution</h4><p>' + esc(d.resolution_notes) + '</p></section>'
        : '<section><h4>Status</h4><p>Still under review by Pellor — you\'ll see the resolution here once it\'s closed.</p></section>') + '</div>';
  }

  function openIssue(id) {
    var d = disputeById(id);
    if (!d) return;
    currentIssue = d.id;
    if (Pellor.isNewDispute(d)) {
      Pellor.markDisputeSeen(d);
      Pellor.decrementMessagesBadge(1);
    }
    $('issuesMode').classList.add('showing');
    drawIssueList();
    drawIssueView();
    drawBadges();
  }

  // ======================================================================
  // Image viewer
  // ======================================================================
  function openViewer(url) {
    var v = $('imageViewer');
    $('viewerImg').src = url;
    v.classList.remove('big');
    v.hidden = false;
  }
  function closeViewer() {
    $('imageViewer').hidden = true;
    $('viewerImg').removeAttribute('src');
  }

  // ======================================================================
  // Handlers
  // ======================================================================
  $('modeTabs').addEventListener('click', function (ev) {
    var b = ev.target.closest('button[data-mode]');
    if (b) setMode(b.getAttribute('data-mode'));
  });
  $('chatSearch').addEventListener('input', function () { chatTerm = this.value; drawChatList(); });
  $('ticketSearch').addEventListener('input', function () { ticketTerm = this.value; drawTicketList(); });
  $('chatList').addEventListener('click', function (ev) {
    var b = ev.target.closest('[data-thread]');
    if (b) openThread(b.getAttribute('data-thread'));
  });
  $('ticketList').addEventListener('click', function (ev) {
    var b = ev.target.closest('[data-ticket]');
    if (b) openTicket(b.getAttribute('data-ticket'));
  });
  $('issueList').addEventListener('click', function (ev) {
    var b = ev.target.closest('[data-issue]');
    if (b) openIssue(b.getAttribute('data-issue'));
  });
  $('threadBack').addEventListener('click', function () { $('chatMode').classList.remove('showing'); });
  ['ticketsMode', 'issuesMode'].forEach(function (id) {
    $(id).addEventListener('click', function (ev) { if (ev.target.closest('[data-back]')) $(id).classList.remove('showing'); });
  });
  $('contactToggle').addEventListener('click', function () { $('chatMode').classList.toggle('contact-open'); });

  $('composeText').addEventListener('input', fitCompose);
  $('composeText').addEventListener('keydown', function (ev) {
    if (ev.key === 'Enter' && !ev.shiftKey && !ev.isComposing) { ev.preventDefault(); sendMessage(); }
  });
  $('sendBtn').addEventListener('click', sendMessage);
  $('attachBtn').addEventListener('click', function () {
    if (!threadById(currentThread)) { showToast('Select a conversation first', true); return; }
    $('attachInput').click();
  });
  $('attachInput').addEventListener('change', function () {
    var file = this.files && this.files[0];
    this.value = '';
    if (file) sendAttachment(file);
  });
  document.addEventListener('click', function (ev) {
    var pic = ev.target.closest('.mg-pic[data-img]');
    if (pic) openViewer(pic.getAttribute('data-img'));
  });

  $('newTicketBtn').addEventListener('click', function () { $('ticketForm').hidden = !$('ticketForm').hidden; });
  $('ticketCancel').addEventListener('click', function () { $('ticketForm').hidden = true; $('ticketForm').reset(); });
  $('ticketForm').addEventListener('submit', function (ev) { ev.preventDefault(); createTicket(); });
  $('ticketView').addEventListener('click', function (ev) { if (ev.target.closest('#ticketSend')) sendReply(); });
  $('ticketView').addEventListener('keydown', function (ev) {
    if (ev.target.id === 'ticketReply' && ev.key === 'Enter' && !ev.shiftKey && !ev.isComposing) { ev.preventDefault(); sendReply(); }
  });

  $('viewerImg').addEventListener('click', function () { $('imageViewer').classList.toggle('big'); });
  $('viewerClose').addEventListener('click', closeViewer);
  $('imageViewer').addEventListener('click', function (ev) { if (ev.target === this) closeViewer(); });
  document.addEventListener('keydown', function (ev) { if (ev.key === 'Escape' && !$('imageViewer').hidden) closeViewer(); });

  window.addEventListener('pagehide', closeSocket);

  start();
})();
