/*
 * The record-payment and return dialogs that the wholesale hub and the
 * customer profile share. Each dialog writes its own markup into the page
 * the first time it opens, changes the page's in-memory records it was
 * handed (an invoice's paid and status, a customer's outstanding) and calls
 * the page back to redraw. Publishes `PellorWholesaleDialogs`. Needs
 * js/api.js, js/page-chrome.js and js/wholesale-data.js first.
 *
 * Payment options: customer, invoice (optional), invoices (the page's
 * adapted invoices), customers (for the customer choice; the profile passes
 * none and gets a dialog for its one customer), full (the hub's dialog:
 * note, account entry and credit hint), busyText, toast, onRecorded.
 * Return options: invoice, customer, busyText, toast, onRecorded (awaited
 * before the toast, so the page can reload first). Also the pages' row menu:
 * openMenu(button, [{label, run, danger, disabled}]) and closeMenu().
 */
(function () {
  'use strict';

  var WS = window.PellorWholesale;
  var esc = window.Pellor.escapeHtml;
  var ACCOUNT = '__account__';

  function el(id) { return document.getElementById(id); }
  function num(v) { var n = Number(v); return isFinite(n) ? n : 0; }
  function isQueued(ans) { return !!(ans && (ans._pending || ans._optimistic)); }
  function failText(err, fallback) { return (err && err.message) || fallback; }

  function mount(id, html) {
    var wrap = el(id);
    if (wrap) return wrap;
    wrap = document.createElement('div');
    wrap.className = 'ws-dialog-wrap';
    wrap.id = id;
    wrap.hidden = true;
    wrap.innerHTML = html;
    document.body.appendChild(wrap);
    wrap.addEventListener('click', function (ev) {
      if (ev.target === wrap || ev.target.closest('[data-dlg-close]')) wrap.hidden = true;
    });
    return wrap;
  }

  // ======================================================================
  // Record payment
  // ======================================================================
  var pay = null;

  function paymentMarkup() {
    return '<div class="ws-dialog" role="dialog" aria-labelledby="wdPayTitle">' +
      '<div class="ws-dialog-head"><div><h2 id="wdPayTitle">Record payment</h2><div class="ws-sub" id="wdPaySub"></div></div>' +
      '<button type="button" class="ws-x" data-dlg-close aria-label="Close"><i class="ph ph-x"></i></button></div>' +
      '<div class="ws-grid2">' +
      '<label class="ws-field ws-field-wide" id="wdPayCustWrap">Customer<select id="wdPayCustomer"></select></label>' +
      '<label class="ws-field ws-field-wide">Invoice<select id="wdPayInvoice"></select></label>' +
      '<label class="ws-field">Amount (TZS)<input type="number" id="wdPayAmount" min="0" step="any"></label>' +
      '<label class="ws-field">Date<button type="button" id="wdPayDate"></button></label>' +
      '<label class="ws-field ws-field-wide">Payment method<select id="wdPayMethod"></select></label>' +
      '<div class="ws-field-wide wd-hint" id="wdPayHint" hidden></div>' +
      '<label class="ws-field ws-field-wide" id="wdPayNoteWrap">Note (optional)<textarea id="wdPayNote" maxlength="500" ' +
      'placeholder="Reference number, or any detail worth keeping with this payment"></textarea></label>' +
      '</div>' +
      '<div class="ws-dialog-actions"><button type="button" class="ws-btn" data-dlg-close>Cancel</button>' +
      '<button type="button" class="ws-btn ws-btn-primary" id="wdPaySubmit">Record payment</button></div></div>';
  }

  function setupPayment() {
    if (pay) return;
    mount('wdPayDialog', paymentMarkup());
    pay = { date: PellorChrome.datePicker(el('wdPayDate'), { value: WS.wsToday() }) };
    el('wdPayCustomer').addEventListener('change', function () {
      pay.customer = pay.byId[el('wdPayCustomer').value] || pay.customer;
      pay.invoice = null;
      fillInvoices();
    });
    el('wdPayInvoice').addEventListener('change', function () { fillMethods(); fillAmount(); paintHint(); });
    el('wdPayMethod').addEventListener('change', paintHint);
    el('wdPaySubmit').addEventListener('click', submitPayment);
    PellorChrome.customSelect(el('wdPayCustomer'));
    PellorChrome.customSelect(el('wdPayInvoice'));
    PellorChrome.customSelect(el('wdPayMethod'));
  }

  function openInvoicesOf(c) {
    return pay.o.invoices.filter(function (i) {
      return String(i.customerId) === String(c.id) && i.status !== 'cancelled' && WS.wsBalance(i) > 0;
    });
  }
  function option(value, label) { return '<option value="' + esc(value) + '">' + esc(label) + '</option>'; }

  function fillInvoices() {
    var c = pay.customer;
    var list = c ? openInvoicesOf(c) : [];
    var html = list.map(function (i) { return option(i.id, i.displayId + ' \u2014 Balance TZS ' + WS.wsFmt(WS.wsBalance(i))); }).join('');
    var account = pay.o.full && c && c.outstanding > 0;
    if (account) html += option(ACCOUNT, 'Account balance \u2014 TZS ' + WS.wsFmt(c.outstanding) + ' (not tied to one invoice)');
    if (!list.length && !account) html = option('', 'No outstanding invoices');
    el('wdPayInvoice').innerHTML = html;
    var want = pay.invoice && list.indexOf(pay.invoice) >= 0 ? String(pay.invoice.id) : list.length ? String(list[0].id) : account ? ACCOUNT : '';
    el('wdPayInvoice').value = want;
    fillMethods();
    fillAmount();
    paintHint();
  }

  // Credit moves a debt onto the customer's account, so the account itself is never paid by it.
  function fillMethods() {
    var onAccount = el('wdPayInvoice').value === ACCOUNT;
    var had = el('wdPayMethod').value;
    el('wdPayMethod').innerHTML = WS.WS_PAY_METHODS.filter(function (m) { return !(onAccount && m.value === 'credit'); })
      .map(function (m) { return option(m.value, m.label); }).join('');
    el('wdPayMethod').value = had && el('wdPayMethod').querySelector('option[value="' + had.replace(/"/g, '') + '"]') ? had : WS.WS_PAY_METHODS[0].value;
  }

  function chosenInvoice() {
    var v = el('wdPayInvoice').value;
    if (!v || v === ACCOUNT) return null;
    return pay.o.invoices.filter(function (i) { return String(i.id) === v; })[0] || null;
  }

  function fillAmount() {
    var v = el('wdPayInvoice').value;
    var inv = chosenInvoice();
    el('wdPayAmount').value = v === ACCOUNT ? String(WS.wsCents(pay.customer.outstanding)) : inv ? String(WS.wsBalance(inv)) : '';
  }

  // Advice only: the service decides whether the account can carry the debt.
  function creditHint(c) {
    if (!c) return null;
    var owes = 'TZS ' + WS.wsFmt(c.outstanding);
    var limit = 'TZS ' + WS.wsFmt(c.creditLimit);
    if (c.status === 'inactive') return { warn: true, text: c.name + '\'s credit account is suspended.' };
    if (!(c.creditLimit > 0)) {
      return { warn: true, text: c.name + ' has no credit account. Set a credit limit for them first, or record this payment by a real payment method.' };
    }
    if (c.outstanding > c.creditLimit) {
      return { warn: true, text: c.name + ' already owes ' + owes + ', over their ' + limit + ' limit. Take a real payment against the overage first.' };
    }
    return { warn: false, text: c.name + ' owes ' + owes + ' of a ' + limit + ' limit -- within range to extend credit.' };
  }
  function paintHint() {
    var box = el('wdPayHint');
    var h = pay.o.full && el('wdPayMethod').value === 'credit' ? creditHint(pay.customer) : null;
    box.hidden = !h;
    if (!h) return;
    box.className = 'ws-field-wide wd-hint ' + (h.warn ? 'wd-hint-warn' : 'wd-hint-ok');
    box.textContent = h.text;
  }

  function openPayment(o) {
    setupPayment();
    pay.o = o;
    pay.customer = o.customer;
    pay.invoice = o.invoice || null;
    var full = !!o.full;
    el('wdPayCustWrap').hidden = !full;
    el('wdPayNoteWrap').hidden = !full;
    el('wdPaySub').textContent = full ? 'Apply a payment against an outstanding invoice' : 'Apply a payment for ' + (o.customer ? o.customer.name : '');
    pay.byId = {};
    if (full) {
      var list = (o.customers || []).filter(function (c) { return c.status === 'active'; });
      // A customer opened from its own row stays choosable while inactive, so its invoices can still be paid.
      if (o.customer && list.indexOf(o.customer) < 0) list.unshift(o.customer);
      list.forEach(function (c) { pay.byId[String(c.id)] = c; });
      el('wdPayCustomer').innerHTML = list.map(function (c) { return option(c.id, c.name + ' \u2014 ' + c.location); }).join('');
      el('wdPayCustomer').value = o.customer ? String(o.customer.id) : '';
      if (!o.customer && list.length) pay.customer = list[0];
    }
    el('wdPayNote').value = '';
    el('wdPayMethod').innerHTML = '';
    pay.date.set(WS.wsToday());
    fillInvoices();
    el('wdPayDialog').hidden = false;
  }

  async function submitPayment() {
    var o = pay.o;
    var c = pay.customer;
    var choice = el('wdPayInvoice').value;
    var toast = o.toast;
    if (!choice) { toast('Select an invoice to apply this payment to'); return; }
    var amount = Number(el('wdPayAmount').value);
    if (el('wdPayAmount').value.trim() === '' || !(amount > 0)) { toast('Enter a valid payment amount'); return; }
    var method = el('wdPayMethod').value;
    var note = el('wdPayNote').value.trim();
    var account = choice === ACCOUNT;
    var inv = account ? null : chosenInvoice();
    if (account) {
      amount = WS.wsPaymentAmount(amount, c.outstanding);
      if (amount === null) { toast('Amount exceeds current balance of TZS ' + WS.wsFmt(c.outstanding)); return; }
    } else if (inv) {
      amount = WS.wsPaymentAmount(amount, WS.wsBalance(inv));
      if (amount === null) { toast('Amount exceeds outstanding balance of TZS ' + WS.wsFmt(WS.wsBalance(inv))); return; }
    }
    var btn = el('wdPaySubmit');
    Pellor.setButtonLoading(btn, true, o.busyText || 'Recording\u2026');
    try {
      var ans;
      if (account) {
        ans = await WS.wsRecordAccountPayment(c.id, { amount: amount, method: method, notes: note || null, auto_allocate: true });
      } else {
        ans = await WS.wsRecordPayment(inv.id, o.full ? { amount: amount, method: method, notes: note || null } : { amount: amount, method: method });
        inv.paid = num(inv.paid) + amount;
        inv.status = WS.wsBalance(inv) <= 0 ? 'paid' : 'partial';
        inv.payments.push(Object.assign({ amount: amount, method: method, paid_at: new Date().toISOString() }, ans || {}));
      }
      if (method !== 'credit' && c) c.outstanding = Math.max(0, WS.wsCents(num(c.outstanding) - amount));
      var a = ans || {};
      var row = {
        id: a.id, customerId: c ? c.id : null, invoiceId: inv ? inv.id : null, invoiceDisplayId: inv ? inv.displayId : null,
        date: a.paid_at || new Date().toISOString(), method: a.method || method, amount: a.amount === undefined ? amount : num(a.amount),
        recordedBy: a.received_by,
      };
      el('wdPayDialog').hidden = true;
      o.onRecorded({ account: account, invoice: inv, customer: c, row: row });
      var money = 'Payment of TZS ' + WS.wsFmt(amount);
      if (isQueued(ans)) toast(money + ' saved offline \u2014 will sync automatically once you\'re back online.');
      else if (account) toast(money + ' recorded against ' + (c && c.name ? c.name : 'this customer') + '\'s account balance');
      else toast(money + ' recorded against ' + inv.displayId);
    } catch (err) {
      toast(failText(err, 'Could not record this payment'));
    } finally {
      Pellor.setButtonLoading(btn, false);
    }
  }

  // ======================================================================
  // Return items
  // ======================================================================
  var ret = null;

  function returnMarkup() {
    return '<div class="ws-dialog" role="dialog" aria-labelledby="wdRetTitle">' +
      '<div class="ws-dialog-head"><div><h2 id="wdRetTitle">Return items</h2><div class="ws-sub" id="wdRetSub"></div></div>' +
      '<button type="button" class="ws-x" data-dlg-close aria-label="Close"><i class="ph ph-x"></i></button></div>' +
      '<div id="wdRetLines"></div>' +
      '<div class="ws-grid2" style="margin-top:12px">' +
      '<label class="ws-field ws-field-wide">Reason tag<select id="wdRetTag"></select></label>' +
      '<label class="ws-field ws-field-wide">Details<textarea id="wdRetReason" maxlength="1000" placeholder="What happened, in a sentence or two"></textarea></label>' +
      '</div>' +
      '<div class="ws-dialog-actions"><button type="button" class="ws-btn" data-dlg-close>Cancel</button>' +
      '<button type="button" class="ws-btn ws-btn-primary" id="wdRetSubmit">Record return</button></div></div>';
  }

  function setupReturn() {
    if (ret) return;
    mount('wdRetDialog', returnMarkup());
    ret = {};
    el('wdRetTag').innerHTML = WS.WS_RETURN_TAGS.map(function (t) { return option(t.value, t.label); }).join('');
    PellorChrome.customSelect(el('wdRetTag'), { greyEmpty: true });
    el('wdRetSubmit').addEventListener('click', submitReturn);
  }

  function openReturn(o) {
    setupReturn();
    ret.o = o;
    var inv = o.invoice;
    el('wdRetSub').textContent = [inv.displayId, o.customer ? o.customer.name : null].filter(Boolean).join(' \u00b7 ');
    ret.lines = inv.items.map(function (l) { return { line: l, remaining: num(l.qty) - num(l.quantityReturned) }; })
      .filter(function (r) { return r.remaining > 0; });
    var box = el('wdRetLines');
    if (!ret.lines.length) {
      box.innerHTML = '<div class="ws-empty">Every item on this invoice has already been fully returned.</div>';
    } else {
      box.innerHTML = '<table class="ws-table"><thead><tr><th>Item</th><th>Qty</th><th>Batch no.</th><th>Expiry</th></tr></thead><tbody>' +
        ret.lines.map(function (r, i) {
          return '<tr data-i="' + i + '"><td><div class="ws-strong">' + esc(r.line.name) + '</div><div class="ws-sub">' +
            esc(r.remaining + ' of ' + r.line.qty + ' returnable') + '</div></td>' +
            '<td><input type="number" class="ws-input wd-ret-qty" min="0" max="' + esc(r.remaining) + '" step="1" value="0" aria-label="Quantity to return"></td>' +
            '<td><input type="text" class="ws-input wd-ret-batch" maxlength="80" aria-label="Batch number"></td>' +
            '<td><button type="button" class="wd-ret-exp"></button></td></tr>';
        }).join('') + '</tbody></table>';
      Array.prototype.forEach.call(box.querySelectorAll('tr[data-i]'), function (tr) {
        var r = ret.lines[Number(tr.getAttribute('data-i'))];
        r.expiry = PellorChrome.datePicker(tr.querySelector('.wd-ret-exp'), { value: '', jump: true });
      });
    }
    el('wdRetTag').value = '';
    el('wdRetReason').value = '';
    el('wdRetDialog').hidden = false;
  }

  function returnRefusal(r, q) {
    if (q > r.remaining) return 'Only ' + r.remaining + ' of ' + r.line.name + ' can still be returned';
    if (!(q >= 0) || Math.floor(q) !== q) return 'Enter a whole number from 0 to ' + r.remaining + ' for ' + r.line.name;
    return null;
  }

  async function submitReturn() {
    var o = ret.o;
    var toast = o.toast;
    var items = [];
    var refusal = null;
    // The field's bounds are only a hint to the browser: a typed 15 of 10 would
    // still be sent, and credit the customer for goods never supplied.
    Array.prototype.forEach.call(el('wdRetLines').querySelectorAll('tr[data-i]'), function (tr) {
      var r = ret.lines[Number(tr.getAttribute('data-i'))];
      var q = Number(tr.querySelector('.wd-ret-qty').value);
      if (!refusal) refusal = returnRefusal(r, q);
      if (!(q > 0)) return;
      var batch = tr.querySelector('.wd-ret-batch').value.trim();
      items.push({ invoice_item_id: r.line.id, quantity: q, batch_number: batch || null, expiry_date: r.expiry.get() || null });
    });
    if (refusal) { toast(refusal); return; }
    if (!items.length) { toast('Enter a quantity to return on at least one line'); return; }
    var reason = el('wdRetReason').value.trim();
    if (reason.length < 3) { toast('Add a short reason for this return'); return; }
    var btn = el('wdRetSubmit');
    Pellor.setButtonLoading(btn, true, o.busyText || 'Recording\u2026');
    try {
      await WS.wsRecordReturn(o.invoice, { reason: reason, reason_tag: el('wdRetTag').value || null, items: items });
      el('wdRetDialog').hidden = true;
      Pellor.setButtonLoading(btn, false);
      await o.onRecorded();
      toast('Return recorded against ' + o.invoice.displayId);
    } catch (err) {
      toast(failText(err, 'Could not record this return'));
    } finally {
      Pellor.setButtonLoading(btn, false);
    }
  }

  // Returns are possible once the invoice's stock has left, never on a voided one.
  function canReturn(inv) { return !!(inv && inv.stockReleased && inv.status !== 'cancelled'); }

  // ---- the row menu ---------------------------------------------------------
  // One open at a time, under its button (above it when there is no room
  // below), closed by a click anywhere else.
  var menuEl = null;
  function closeMenu() { if (menuEl) { menuEl.remove(); menuEl = null; } }
  function openMenu(button, items) {
    closeMenu();
    menuEl = document.createElement('div');
    menuEl.className = 'ws-menu';
    menuEl.setAttribute('role', 'menu');
    items.forEach(function (it) {
      var b = document.createElement('button');
      b.type = 'button';
      b.setAttribute('role', 'menuitem');
      b.textContent = it.label;
      if (it.danger) b.className = 'ws-danger';
      b.disabled = !!it.disabled;
      b.addEventListener('click', function (ev) {
        ev.stopPropagation();
        if (b.disabled) return;
        closeMenu();
        it.run();
      });
      menuEl.appendChild(b);
    });
    document.body.appendChild(menuEl);
    var r = button.getBoundingClientRect();
    var w = menuEl.offsetWidth;
    var h = menuEl.offsetHeight;
    menuEl.style.left = Math.max(8, Math.min(r.right - w, window.innerWidth - w - 8)) + 'px';
    var below = window.innerHeight - r.bottom;
    var top = below < h + 12 && r.top > below ? r.top - h - 4 : r.bottom + 4;
    menuEl.style.top = Math.max(8, Math.min(top, window.innerHeight - h - 8)) + 'px';
  }
  document.addEventListener('click', function (ev) { if (menuEl && !menuEl.contains(ev.target)) closeMenu(); });

  window.PellorWholesaleDialogs = { openPayment: openPayment, openReturn: openReturn, canReturn: canReturn, creditHint: creditHint,
    openMenu: openMenu, closeMenu: closeMenu };
})();
