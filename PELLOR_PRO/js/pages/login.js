'use strict';
// ---- settings: the maker's site, support address and legal line ----
var SITE = 'https://pellor.app';
var SUPPORT_MAIL = 'support@pellor.app';
var LEGAL = '\u00a9 Pellor Technologies. All rights reserved.';
// How long the line about another user's waiting work stays in view before
// the page moves on.
var HELD_NOTE_MS = 2500;
var HELD_NOTE = 'Changes made here by another user are waiting; they are sent when that user, or the pharmacy owner, signs in here.';

// ---- routing at load ----
var seen = null;
try { seen = localStorage.getItem('pellor_seen_welcome'); } catch (e) { seen = '1'; }
// A page being left is not drawn: styling it (its icon font above all)
// would only hold up the next one.
function leaveFor(page) {
  document.documentElement.style.display = 'none';
  location.replace(page);
}
if (!seen) leaveFor('welcome.html' + (location.search || ''));
else if (Pellor.isLoggedIn()) leaveFor('index.html');

document.getElementById('siContact').href = 'mailto:' + SUPPORT_MAIL;
document.getElementById('siLegal').textContent = LEGAL;
document.getElementById('siPrivacy').href = SITE + '/privacy';
document.getElementById('siTerms').href = SITE + '/terms';

// Only a page of this application is followed: a plain file name of the
// web folder, optionally with its own query. Full addresses, script
// addresses and paths are not.
function safeNext() {
  var next = new URLSearchParams(location.search).get('next');
  if (!next) return null;
  return /^[A-Za-z0-9_-][A-Za-z0-9._-]*\.html(\?[^#]*)?$/.test(next) ? next : null;
}

// ---- handlers ----
var form = document.getElementById('siForm');
var phoneEl = document.getElementById('siPhone');
var passEl = document.getElementById('siPassword');
var eye = document.getElementById('siEye');
var submit = document.getElementById('siSubmit');
var errBox = document.getElementById('siError');

function showError(text) {
  document.getElementById('siErrorText').textContent = text;
  errBox.classList.add('show');
}
function clearError() {
  document.getElementById('siErrorText').textContent = '';
  errBox.classList.remove('show');
}
// Unsent work of other users on this computer, in both queues.
function othersWaiting() {
  var counts = [window.PellorQueue, window.PellorFileQueue].map(function (q) {
    if (!q || typeof q.othersCount !== 'function') return 0;
    return Promise.resolve().then(function () { return q.othersCount(); }).catch(function () { return 0; });
  });
  return Promise.all(counts).then(function (n) { return n.reduce(function (a, b) { return a + (Number(b) || 0); }, 0); });
}
function showHeld() {
  document.getElementById('siHeldText').textContent = HELD_NOTE;
  document.getElementById('siHeld').classList.add('show');
}

function setLoading(on) {
  submit.disabled = on;
  if (on) submit.innerHTML = '<i class="ph ph-spinner" aria-hidden="true"></i><span>Signing in\u2026</span>';
  else submit.textContent = 'Continue';
}

eye.addEventListener('click', function () {
  var show = passEl.type === 'password';
  passEl.type = show ? 'text' : 'password';
  var label = show ? 'Hide password' : 'Show password';
  eye.setAttribute('aria-label', label);
  eye.title = label;
  eye.querySelector('i').className = 'ph ' + (show ? 'ph-eye-slash' : 'ph-eye');
});

form.addEventListener('submit', async function (ev) {
  ev.preventDefault();
  clearError();
  var phone = phoneEl.value.trim();
  var password = passEl.value;
  if (!phone || !password) { showError('Enter your phone number and password.'); return; }
  setLoading(true);
  try {
    await Pellor.login(phone, password);
    if (await othersWaiting()) {
      showHeld();
      await new Promise(function (r) { setTimeout(r, HELD_NOTE_MS); });
    }
    location.href = safeNext() || 'index.html';
  } catch (e) {
    showError((e && e.message) || 'Could not sign in. Please try again.');
  } finally {
    setLoading(false);
  }
});
