'use strict';
Pellor.requireAuth();
var frame = PellorChrome.mount({ title: 'Settings' });
var showToast = window.showToast = PellorChrome.makeToast({ ms: 2800, errorForm: true });
