'use strict';
// The maker's public site.
var SITE = 'https://pellor.app';
try { localStorage.setItem('pellor_seen_welcome', '1'); } catch (e) { /* storage off: shown again next time */ }
document.getElementById('wlFeatures').href = SITE + '/features';
document.getElementById('wlPharmacies').href = SITE + '/pharmacies';
document.getElementById('wlWholesale').href = SITE + '/wholesale';
// A query (such as next=…) travels on with both ways in.
var q = location.search || '';
document.getElementById('wlStart').href = 'login.html' + q;
document.getElementById('wlDashboard').href = 'index.html' + q;
