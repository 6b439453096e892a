/*
 * What the messages and notifications pages share: the avatar colour and
 * initials, the day and time labels, the counts badge text, the chat socket
 * address and the one address check every remote link goes through.
 * Publishes `PellorInbox`; needs js/api.js first.
 */
(function () {
  'use strict';

  var PALETTE = ['#1f4842', '#2a5a52', '#8b5cf6', '#1d5fd6', '#c88a2c', '#1f9254', '#f73540', '#0f766e'];
  var WEEKDAYS = ['Sunday', 'Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday'];

  // The same id always gets the same colour, on every computer.
  function avatarColour(id) {
    var s = String(id === undefined || id === null ? '' : id);
    var h = 0;
    for (var i = 0; i < s.length; i++) h = s.charCodeAt(i) + ((h << 5) - h);
    return PALETTE[Math.abs(h) % PALETTE.length];
  }

  function initials(name) {
    var words = String(name === undefined || name === null ? '' : name).trim().split(/\s+/).filter(Boolean);
    return words.slice(0, 2).map(function (w) { return Array.from(w)[0] || ''; }).join('').toUpperCase();
  }

  function toDate(v) {
    if (v === undefined || v === null || v === '') return null;
    var d = v instanceof Date ? v : new Date(v);
    return isNaN(d.getTime()) ? null : d;
  }
  function midnight(d) { var m = new Date(d.getTime()); m.setHours(0, 0, 0, 0); return m; }
  // Whole calendar days between two dates on this computer's clock.
  function daysBetween(a, b) { return Math.round((midnight(b).getTime() - midnight(a).getTime()) / 86400000); }

  function longDate(d) { return d.toLocaleDateString('en-GB', { day: '2-digit', month: 'short', year: 'numeric' }); }

  // "Today", "Yesterday", else "05 Mar 2026".
  function dayLabel(v, now) {
    var d = toDate(v);
    if (!d) return '';
    var ago = daysBetween(d, now ? toDate(now) : new Date());
    if (ago === 0) return 'Today';
    if (ago === 1) return 'Yesterday';
    return longDate(d);
  }

  // As dayLabel, with the weekday's name for the five days before yesterday.
  function feedDayLabel(v, now) {
    var d = toDate(v);
    if (!d) return '';
    var ago = daysBetween(d, now ? toDate(now) : new Date());
    if (ago === 0) return 'Today';
    if (ago === 1) return 'Yesterday';
    if (ago >= 2 && ago <= 6) return WEEKDAYS[d.getDay()];
    return longDate(d);
  }

  function timeOf(v) {
    var d = toDate(v);
    return d ? d.toLocaleTimeString('en-GB', { hour: '2-digit', minute: '2-digit' }) : '';
  }

  function dayKey(v) {
    var d = toDate(v);
    return d ? d.getFullYear() + '-' + (d.getMonth() + 1) + '-' + d.getDate() : '';
  }

  function countText(n) { return n > 99 ? '99+' : String(n); }

  function paintBadge(el, n) {
    if (!el) return;
    el.textContent = n > 0 ? countText(n) : '';
    el.hidden = !(n > 0);
  }

  // A remote address is used only when it is http(s); anything else is no address at all.
  function safeUrl(v) {
    var s = String(v === undefined || v === null ? '' : v).trim();
    if (!s) return '';
    try {
      var u = new URL(s, (window.location && window.location.href) || 'http://localhost/');
      return u.protocol === 'http:' || u.protocol === 'https:' ? u.href : '';
    } catch (e) { return ''; }
  }

  // The service's chat socket for one thread: the API base with its web scheme
  // turned into the matching socket scheme. No token, no socket.
  function chatSocketUrl(apiBase, threadId, token) {
    if (!token) return '';
    var base = String(apiBase || '').replace(/\/+$/, '');
    var ws = base.replace(/^https:/i, 'wss:').replace(/^http:/i, 'ws:');
    if (ws === base) return '';
    return ws + '/chat/ws?thread_id=' + encodeURIComponent(String(threadId)) + '&token=' + encodeURIComponent(String(token));
  }

  window.PellorInbox = {
    PALETTE: PALETTE,
    avatarColour: avatarColour,
    initials: initials,
    dayLabel: dayLabel,
    feedDayLabel: feedDayLabel,
    timeOf: timeOf,
    dayKey: dayKey,
    countText: countText,
    paintBadge: paintBadge,
    safeUrl: safeUrl,
    chatSocketUrl: chatSocketUrl,
  };
})();
