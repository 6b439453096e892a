(function () {
  'use strict';

  var WS = window.PellorWholesale;

  // The customer's payment terms set the due date from the invoice's date.
  function byTerms(c, date) {
    if (c.terms !== null && c.terms !== undefined && c.terms !== '') date.set(WS.wsAddDays(date.from, Number(c.terms)));
  }

  PellorWholesaleForm.mount({
    name: 'invoice',
    title: 'Create invoice',
    date: { input: 'dueInput', preview: 'pvDue', check: 'chkDue', field: 'due_at', days: 30 },
    chosen: byTerms,
    dateMoved: byTerms,
    create: WS.wsCreateInvoice,
    done: function (inv, c) {
      var text = inv._pending ? 'Invoice for ' + c.name + ' saved offline \u2014 will get its invoice number and sync automatically once you\'re back online.'
        : inv.displayId + ' created for ' + c.name;
      return 'wholesale.html?view=invoices&toast=' + encodeURIComponent(text);
    },
    failText: 'Could not create this invoice',
  });
})();
