'use strict';
// ---- settings: the maker's site, support address and legal line ----
var SITE = 'https://pellor.app';
var SUPPORT_MAIL = 'support@pellor.app';
var LEGAL = '\u00a9 Pellor Technologies. All rights reserved.';

// ---- routing at load ----
var seen = null;
try { seen = localStorage.getItem('pellor_seen_welcome'); } catch (e) { seen = '1'; }
if (!seen) location.replace('welcome.html' + (location.search || ''));
else if (Pellor.isLoggedIn()) location.replace('index.html');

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
    location.href = safeNext() || 'index.html';
  } catch (e) {
    showError((e && e.message) || 'Could not sign in. Please try again.');
  } finally {
    setLoading(false);
  }
});
