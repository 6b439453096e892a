/*
 * The stand-alone page that makes one wholesale document for a customer
 * (an invoice, or a proforma): the customer picker, free-text lines, the
 * live preview with its checklist, and the save. The two pages differ only
 * in their date (due, or valid until), how a customer's terms move it, and
 * what is made. Publishes `PellorWholesaleForm`.
 *
 *   PellorWholesaleForm.mount({
 *     name: 'invoice',                         // for logs and the add-customer page's return
 *     title: 'Create invoice',
 *     date: { input, preview, check, field, days },   // its field ids, the body's key, the default in days
 *     chosen: function (customer, date) {},    // a customer picked: may date.set(ymd) from date.from
 *     dateMoved: function (customer, date) {}, // the document's own date changed
 *     create: function (body) { return promise },
 *     done: function (record, customer) { return address },
 *     failText: 'Could not create this invoice',
 *   })
 */
(function () {
  'use strict';

  function mount(kind) {
    // ======================================================================
    // State
    // ======================================================================
    var WS = window.PellorWholesale;
    var esc = Pellor.escapeHtml;
    var $ = function (id) { return document.getElementById(id); };
    var TOAST_DELAY_MS = 300;
    var D = kind.date;

    var today = WS.wsToday();
    var customers = [];
    var chosen = null;
    var lines = [];
    var lineSeq = 0;
    var saving = false;

    Pellor.requireAuth();
    PellorChrome.mount({ title: kind.title, nav: 'wholesale', page: 'wholesale.html', back: { href: 'wholesale.html', label: 'Wholesale' } });
    var showToast = window.showToast = PellorChrome.makeToast({ ms: 2800 });
    Pellor.requirePermission('financial_management').catch(function (e) { console.warn(kind.name + ': access', e); });
    var dateOf = function () { return $('dateInput').value || today; };
    var setDate = function (v) { $(D.input).value = v; };

    function newLine() { return { key: ++lineSeq, name: '', qty: 1, price: '' }; }
    function validLines() {
      return lines.map(function (l) { return { name: l.name.trim(), qty: Number(l.qty), price: Number(l.price) }; }).filter(WS.wsValidLine);
    }
    function rowTotal(l) { return (Number(l.qty) || 0) * (Number(l.price) || 0); }

    // ======================================================================
    // Loading
    // ======================================================================
    async function start() {
      $('dateInput').value = today;
      setDate(WS.wsAddDays(today, D.days));
      lines = [newLine()];
      renderLines();
      render();
      var q = new URLSearchParams(location.search);
      var toast = q.get('toast');
      if (toast) setTimeout(function () { showToast(toast); }, TOAST_DELAY_MS);
      try {
        customers = await WS.wsFetchCustomers();
      } catch (err) {
        console.warn(kind.name + ': customers', err);
        showToast('Could not load customers');
      }
      // A list opened before the customers came is drawn again with them:
      // else it offers only a new customer, as if theirs did not exist.
      if (!$('custResults').hidden) renderResults();
      var want = q.get('customer');
      var found = want ? customers.filter(function (c) { return String(c.id) === want; })[0] : null;
      if (found) choose(found);
    }

    // ======================================================================
    // Rendering
    // ======================================================================
    function renderResults() {
      var t = $('custInput').value.trim().toLowerCase();
      var list = customers.filter(function (c) {
        return c.status === 'active' && (!t || [c.name, c.location, c.contact].some(function (f) { return String(f || '').toLowerCase().indexOf(t) >= 0; }));
      });
      $('custResults').innerHTML = list.map(function (c) {
        return '<button type="button" class="ws-result" data-id="' + esc(c.id) + '"><span class="ws-avatar ws-avatar-sm" style="background:' +
          esc(WS.wsColorFor(c.id)) + '">' + esc(WS.wsInitials(c.name)) + '</span><div><div class="ws-strong">' + esc(c.name) + '</div><div class="ws-sub">' +
          esc(c.location + ' \u00b7 Net ' + (c.terms === null || c.terms === undefined ? '\u2014' : c.terms)) + '</div></div></button>';
      }).join('') + '<button type="button" class="ws-result wn-add" data-add="1"><i class="ph ph-user-plus"></i>Add a new wholesale customer</button>';
      $('custResults').hidden = false;
    }

    function renderLines() {
      $('lines').innerHTML = lines.map(function (l) {
        return '<div class="wn-line" data-key="' + l.key + '">' +
          '<input type="text" class="ws-input" data-f="name" placeholder="Item name" maxlength="300" value="' + esc(l.name) + '">' +
          '<input type="number" class="ws-input" data-f="qty" min="1" step="1" value="' + esc(l.qty) + '" aria-label="Quantity">' +
          '<input type="number" class="ws-input" data-f="price" min="0" step="any" value="' + esc(l.price) + '" aria-label="Unit price">' +
          '<span class="wn-total">' + esc(WS.wsTzs(rowTotal(l))) + '</span>' +
          '<button type="button" class="ws-x" data-act="remove" aria-label="Remove line"><i class="ph ph-x"></i></button></div>';
      }).join('');
    }

    function render() {
      var valid = validLines();
      var due = $(D.input).value;
      $('grandTotal').textContent = WS.wsTzs(lines.reduce(function (s, l) { return s + rowTotal(l); }, 0));
      $('pvCustomer').textContent = chosen ? chosen.name : '\u2014';
      $(D.preview).textContent = due ? WS.wsFmtDate(due) : '\u2014';
      $('pvLines').innerHTML = valid.map(function (l) {
        return '<div class="ws-preview-row"><div><div class="ws-strong">' + esc(l.name) + '</div><div class="ws-sub">Qty ' + esc(l.qty) + '</div></div><span>' +
          esc(WS.wsTzs(l.qty * l.price)) + '</span></div>';
      }).join('');
      $('pvTotal').textContent = WS.wsTzs(WS.wsGross(valid));
      $('chkCustomer').classList.toggle('done', !!chosen);
      $('chkLine').classList.toggle('done', valid.length > 0);
      $(D.check).classList.toggle('done', !!due);
    }

    function choose(c) {
      chosen = c;
      $('custInput').value = c.name;
      $('custResults').hidden = true;
      $('custError').hidden = true;
      kind.chosen(c, { value: $(D.input).value, set: setDate, from: dateOf() });
      render();
    }

    // ======================================================================
    // Submit
    // ======================================================================
    async function submit() {
      if (saving) return;
      if (!chosen) {
        $('custError').hidden = false;
        showToast('Select a customer first');
        return;
      }
      var valid = validLines();
      if (!valid.length) { showToast('Add at least one valid line item'); return; }
      var body = { customer_id: chosen.id };
      body[D.field] = $(D.input).value || WS.wsAddDays(today, D.days);
      body.items = valid.map(function (l) { return { medicine_name: l.name, quantity: l.qty, unit_price: l.price }; });
      saving = true;
      Pellor.setButtonLoading($('submitBtn'), true, 'Saving\u2026');
      try {
        location.href = kind.done(await kind.create(body), chosen);
      } catch (err) {
        showToast((err && err.message) || kind.failText);
      } finally {
        saving = false;
        Pellor.setButtonLoading($('submitBtn'), false);
      }
    }

    // ======================================================================
    // Handlers
    // ======================================================================
    $('custInput').addEventListener('focus', renderResults);
    $('custInput').addEventListener('input', function () {
      if (chosen && $('custInput').value !== chosen.name) { chosen = null; render(); }
      renderResults();
    });
    document.addEventListener('click', function (ev) { if (!$('custPicker').contains(ev.target)) $('custResults').hidden = true; });
    $('custResults').addEventListener('click', function (ev) {
      var b = ev.target.closest('.ws-result');
      if (!b) return;
      if (b.getAttribute('data-add')) { location.href = 'wholesale-customer-new.html?return=' + kind.name; return; }
      var c = customers.filter(function (x) { return String(x.id) === b.getAttribute('data-id'); })[0];
      if (c) choose(c);
    });
    $('dateInput').addEventListener('change', function () {
      if (chosen) kind.dateMoved(chosen, { value: $(D.input).value, set: setDate, from: dateOf() });
      render();
    });
    $(D.input).addEventListener('change', render);
    $('addLine').addEventListener('click', function () { lines.push(newLine()); renderLines(); render(); });
    $('lines').addEventListener('input', function (ev) {
      var f = ev.target.getAttribute('data-f');
      var row = ev.target.closest('.wn-line');
      var l = row && lines.filter(function (x) { return x.key === Number(row.getAttribute('data-key')); })[0];
      if (!f || !l) return;
      l[f] = ev.target.value;
      row.querySelector('.wn-total').textContent = WS.wsTzs(rowTotal(l));
      render();
    });
    $('lines').addEventListener('click', function (ev) {
      var b = ev.target.closest('[data-act="remove"]');
      if (!b) return;
      var key = Number(b.closest('.wn-line').getAttribute('data-key'));
      lines = lines.filter(function (l) { return l.key !== key; });
      renderLines();
      render();
    });
    $('submitBtn').addEventListener('click', submit);

    start();
  }

  window.PellorWholesaleForm = { mount: mount };
})();
