(function () {
  'use strict';

  var WS = window.PellorWholesale;
  var VALID_DAYS = 14;

  PellorWholesaleForm.mount({
    name: 'proforma',
    title: 'New proforma invoice',
    date: { input: 'validInput', preview: 'pvValid', check: 'chkValid', field: 'valid_until', days: VALID_DAYS },
    // A quote follows no payment terms: only an empty validity date is filled in.
    chosen: function (c, date) { if (!date.value) date.set(WS.wsAddDays(date.from, VALID_DAYS)); },
    dateMoved: function () {},
    create: WS.wsCreateProforma,
    done: function (pf, c) {
      return 'wholesale.html?view=proforma&toast=' + encodeURIComponent(pf.displayId + ' saved as a draft for ' + c.name);
    },
    failText: 'Could not save this proforma',
  });
})();
