/*
 * The wholesale data layer, shared by the wholesale hub, its stand-alone
 * pages, the customer profile and the credit page: the record mapping, the
 * REST calls with their offline options, the derived figures (balances,
 * display status, merges, discounts) and the printed-document models.
 * Publishes `PellorWholesale`. Needs js/api.js first.
 *
 * Dates: "today" and a row's day are calendar days of this computer's
 * clock, so an invoice due yesterday turns overdue at local midnight, not
 * at midnight UTC.
 *
 * Options (PellorWholesale.configure): storedLineNames — lines keep the
 * name as stored and no medicine id (the profile shows what was billed).
 */
(function () {
  'use strict';

  var P = window.Pellor;
  var DAY_MS = 86400000;

  var WS_CUSTOMER_TYPES = [
    { value: 'pharmacy', label: 'Pharmacy' }, { value: 'clinic', label: 'Clinic' },
    { value: 'hospital', label: 'Hospital' }, { value: 'dispensary', label: 'Dispensary' },
    { value: 'distributor', label: 'Distributor' }, { value: 'retail', label: 'Retail' },
  ];
  var WS_PALETTE = ['#1f4842', '#2a5a52', '#8b5cf6', '#1d5fd6', '#c88a2c', '#1f9254', '#f73540', '#0f766e'];
  var WS_PAY_CHANNEL_LABELS = { mpesa: 'M-Pesa', tigopesa: 'Tigo Pesa', airtelmoney: 'Airtel Money', halopesa: 'Halo Pesa' };
  var WS_INVOICE_STATUS = {
    unpaid: { label: 'Unpaid', tone: 'blue' }, partial: { label: 'Partial', tone: 'amber' },
    paid: { label: 'Paid', tone: 'green' }, overdue: { label: 'Overdue', tone: 'red' },
    cancelled: { label: 'Cancelled', tone: 'mid' },
  };
  var WS_CUSTOMER_STATUS = { active: { label: 'Active', tone: 'green' }, inactive: { label: 'Inactive', tone: 'mid' } };
  var WS_STAMPS = {
    paid: ['Paid', false], cancelled: ['Cancelled', false], overdue: ['Overdue', false],
    partial: ['Part paid', true], unpaid: ['Unpaid', true],
  };

  // Payment methods: the value sent, its label and its dot on the payments tables.
  var WS_PAY_METHODS = [
    { value: 'Bank Transfer', label: 'Bank Transfer', color: '#1d5fd6' },
    { value: 'Cash', label: 'Cash', color: '#1f9254' },
    { value: 'Mobile Money (M-Pesa)', label: 'Mobile Money (M-Pesa)', color: '#c88a2c' },
    { value: 'Mobile Money (Tigo Pesa)', label: 'Mobile Money (Tigo Pesa)', color: '#8b5cf6' },
    { value: 'Mobile Money (Airtel Money)', label: 'Mobile Money (Airtel Money)', color: '#f73540' },
    { value: 'Cheque', label: 'Cheque', color: '#6b6f6e' },
    { value: 'credit', label: 'Credit (bill to account)', color: '#6b6f6e' },
  ];
  var WS_RETURN_TAGS = [
    { value: '', label: 'Select a reason tag (optional)' }, { value: 'wrong_medicine', label: 'Wrong medicine' },
    { value: 'wrong_quantity', label: 'Wrong quantity' }, { value: 'wrong_strength', label: 'Wrong strength' },
    { value: 'missing_batch', label: 'Missing batch' }, { value: 'near_expiry', label: 'Near expiry' },
    { value: 'damaged', label: 'Damaged' }, { value: 'incorrect_pricing', label: 'Incorrect pricing' },
  ];
  // Proforma statuses: label, pill tone, and what the hub lets the user do.
  var WS_PROFORMA_STATUS = {
    draft: { label: 'Draft', tone: 'mid' }, sent: { label: 'Sent', tone: 'blue' }, accepted: { label: 'Accepted', tone: 'green' },
    expired: { label: 'Expired', tone: 'red' }, converted: { label: 'Converted', tone: 'violet' }, rejected: { label: 'Rejected', tone: 'red' },
  };
  function wsMethodColor(method) {
    for (var i = 0; i < WS_PAY_METHODS.length; i++) if (WS_PAY_METHODS[i].value === method) return WS_PAY_METHODS[i].color;
    return '#6b6f6e';
  }

  var options = { storedLineNames: false };
  function configure(o) { if (o && typeof o === 'object') Object.keys(o).forEach(function (k) { options[k] = o[k]; }); }

  // ---- small helpers ------------------------------------------------------
  function isBlank(v) { return v === null || v === undefined || v === ''; }
  function num(v) {
    if (isBlank(v) || typeof v === 'boolean') return 0;
    var n = Number(v);
    return isFinite(n) ? n : 0;
  }
  function numOrNull(v) {
    if (isBlank(v) || typeof v === 'boolean') return null;
    var n = Number(v);
    return isFinite(n) ? n : null;
  }
  function list(v) { return Array.isArray(v) ? v : []; }
  function text(v) { return isBlank(v) ? '' : String(v); }
  function pad(n) { return (n < 10 ? '0' : '') + n; }
  function assign(target) {
    for (var i = 1; i < arguments.length; i++) {
      var src = arguments[i];
      if (src && typeof src === 'object') Object.keys(src).forEach(function (k) { target[k] = src[k]; });
    }
    return target;
  }
  function uuid() {
    var c = window.crypto;
    if (c && typeof c.randomUUID === 'function') return c.randomUUID();
    return String(Date.now());
  }
  function lineUuid() {
    var c = window.crypto;
    if (c && typeof c.randomUUID === 'function') return c.randomUUID();
    return String(Date.now()) + String(Math.random()).slice(1);
  }

  // ---- calendar days ------------------------------------------------------
  function ymd(d) { return d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate()); }
  function parseDay(s) {
    var m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(String(s || ''));
    if (!m) return null;
    var d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
    return isNaN(d.getTime()) ? null : d;
  }
  // The calendar day a row's date falls on here: a date-only text stands as
  // it is; a timestamp is read on this computer's clock.
  function wsDay(value) {
    if (isBlank(value)) return '';
    var s = String(value);
    if (/^\d{4}-\d{2}-\d{2}$/.test(s)) return s;
    var d = new Date(s);
    if (isNaN(d.getTime())) return s.slice(0, 10);
    return ymd(d);
  }
  var todayText = null;
  function wsToday() {
    if (todayText === null) todayText = ymd(new Date());
    return todayText;
  }
  function wsDayDiff(from, to) {
    var a = parseDay(wsDay(from));
    var b = parseDay(wsDay(to));
    if (!a || !b) return 0;
    return Math.round((b.getTime() - a.getTime()) / DAY_MS);
  }
  function wsAddDays(date, days) {
    var d = parseDay(wsDay(date)) || parseDay(wsToday());
    return ymd(new Date(d.getFullYear(), d.getMonth(), d.getDate() + Math.round(num(days))));
  }

  // ---- formatting ---------------------------------------------------------
  // Grouped in thousands everywhere: the desktop's webview may run in a
  // locale that groups nothing, so the grouping is fixed rather than left to it.
  function wsFmt(v) {
    var n = Math.round(num(v));
    if (n === 0) n = 0;
    return P.fmtNumber(n);
  }
  function wsTzs(v) { return 'TZS ' + wsFmt(v); }
  function wsFmtPct(v) { return (Math.round(num(v) * 10) / 10).toFixed(1).replace(/\.0$/, ''); }
  function toDate(v) {
    if (isBlank(v)) return null;
    var s = String(v);
    var d = /^\d{4}-\d{2}-\d{2}$/.test(s) ? parseDay(s) : new Date(s);
    return d && !isNaN(d.getTime()) ? d : null;
  }
  function wsFmtDate(v) {
    var d = toDate(v);
    if (!d) return '\u2014';
    return d.toLocaleDateString('en-GB', { day: '2-digit', month: 'short', year: 'numeric' });
  }
  function wsShortDay(v) {
    var d = toDate(v);
    if (!d) return '\u2014';
    return d.toLocaleDateString('en-GB', { day: 'numeric', month: 'short' });
  }
  // Dates on paper: day, short month and year; an unreadable date prints as it came.
  function wsDocDate(v) {
    if (isBlank(v)) return '\u2014';
    var d = toDate(v);
    if (!d) return String(v);
    return P.fmtDay(d);
  }
  function wsInitials(name) {
    var words = text(name).trim().split(/\s+/).filter(Boolean).slice(0, 2);
    return words.map(function (w) { return Array.from(w)[0] || ''; }).join('').toUpperCase();
  }
  function wsColorFor(id) {
    var s = text(id);
    var h = 0;
    for (var i = 0; i < s.length; i++) h = (s.charCodeAt(i) + Math.imul(31, h)) | 0;
    return WS_PALETTE[Math.abs(h) % WS_PALETTE.length];
  }
  function wsTypeLabel(type) {
    if (isBlank(type)) return 'Not specified';
    for (var i = 0; i < WS_CUSTOMER_TYPES.length; i++) if (WS_CUSTOMER_TYPES[i].value === type) return WS_CUSTOMER_TYPES[i].label;
    return String(type);
  }

  // ---- records --------------------------------------------------------------
  function wsAdaptCustomer(c) {
    c = c || {};
    return {
      id: c.id,
      name: c.name,
      contact: isBlank(c.contact_name) ? 'Not specified' : c.contact_name,
      phone: isBlank(c.phone) ? '\u2014' : c.phone,
      email: isBlank(c.email) ? '\u2014' : c.email,
      location: isBlank(c.address) ? 'Not specified' : c.address,
      type: wsTypeLabel(c.customer_type),
      typeRaw: c.customer_type,
      photo: isBlank(c.buyer_pharmacy_image_url) ? null : c.buyer_pharmacy_image_url,
      terms: c.credit_period_days,
      creditLimit: num(c.credit_limit),
      outstanding: num(c.outstanding),
      since: c.created_at,
      status: c.is_suspended === true ? 'inactive' : 'active',
    };
  }

  function wsItemDisplayName(line) {
    line = line || {};
    var name = text(line.medicine_name !== undefined && line.medicine_name !== null ? line.medicine_name : line.name);
    var strength = text(line.strength).trim();
    if (strength && name.toLowerCase().indexOf(strength.toLowerCase()) < 0) name = name + ' ' + strength;
    return name;
  }
  function wsBrandOnly(name) {
    var s = text(name);
    var at = s.indexOf('\u2014');
    return at < 0 ? s.trim() : s.slice(0, at).trim();
  }
  function wsGenericAndForm(name) {
    var s = text(name);
    var at = s.indexOf('\u2014');
    return at < 0 ? '' : s.slice(at + 1).trim();
  }

  function wsAdaptItems(items) {
    return list(items).filter(Boolean).map(function (it) {
      var line = {
        id: it.id,
        name: options.storedLineNames ? text(it.medicine_name) : wsItemDisplayName(it),
        qty: num(it.quantity),
        price: num(it.unit_price),
        discountPercent: numOrNull(it.discount_percent),
        quantityReturned: num(it.quantity_returned),
      };
      if (!options.storedLineNames) line.medicineId = isBlank(it.medicine_id) ? null : it.medicine_id;
      return line;
    });
  }

  function wsAdaptInvoice(inv) {
    inv = inv || {};
    return {
      id: inv.id,
      displayId: isBlank(inv.invoice_number) ? 'Pending sync' : String(inv.invoice_number),
      customerId: inv.customer_id,
      date: inv.issued_at,
      dueDate: inv.due_at,
      items: wsAdaptItems(inv.items),
      amount: num(inv.amount),
      paid: num(inv.amount_paid),
      status: inv.status,
      payments: list(inv.payments),
      returns: list(inv.returns),
      stockReleased: !isBlank(inv.stock_released_at),
      _pending: inv._pending === true,
    };
  }

  function wsAdaptProforma(pf) {
    pf = pf || {};
    var items = wsAdaptItems(pf.items);
    return {
      id: pf.id,
      displayId: isBlank(pf.proforma_number) ? 'Pending sync' : String(pf.proforma_number),
      customerId: pf.customer_id,
      date: pf.created_at,
      validUntil: pf.valid_until,
      items: items,
      amount: items.reduce(function (s, l) { return s + l.qty * l.price; }, 0),
      status: isBlank(pf.converted_to_invoice_id) ? pf.status : 'converted',
      convertedInvoiceId: isBlank(pf.converted_to_invoice_id) ? null : pf.converted_to_invoice_id,
    };
  }

  function wsFlattenPayments(invoices) {
    var rows = [];
    list(invoices).forEach(function (inv) {
      list(inv && inv.payments).forEach(function (p) {
        if (!p) return;
        rows.push({
          id: p.id, customerId: inv.customerId, invoiceId: inv.id, invoiceDisplayId: inv.displayId,
          date: p.paid_at, method: p.method, amount: num(p.amount), recordedBy: p.received_by,
        });
      });
    });
    return rows;
  }

  // ---- derived values ---------------------------------------------------------
  // Owed money is kept to the cent: a percentage discount leaves fractions of
  // a shilling that whole-shilling figures hide, and sums of such amounts
  // drift by far less than a cent.
  function wsCents(v) { return Math.round(num(v) * 100) / 100; }
  function wsBalance(inv) { return wsCents(num(inv && inv.amount) - num(inv && inv.paid)); }
  // The amount a payment dialog sends for what was typed against what is owed,
  // or null when it is more than is owed. The dialogs show what is owed in
  // whole shillings, so that figure pays in full even where it rounds up; and
  // a payment that would leave less than a shilling pays the whole, since no
  // one can pay that remainder and the invoice would never settle.
  function wsPaymentAmount(typed, owed) {
    var due = wsCents(owed);
    var amount = wsCents(typed);
    if (amount > Math.max(due, Math.round(due))) return null;
    return due - amount < 1 ? due : amount;
  }
  function wsDisplayStatus(inv, today) {
    var s = inv && inv.status;
    if (s === 'paid' || s === 'cancelled') return s;
    if (inv && !isBlank(inv.dueDate) && wsDayDiff(inv.dueDate, today || wsToday()) >= 1) return 'overdue';
    return s;
  }
  function wsIsOpen(inv, today) {
    var s = wsDisplayStatus(inv, today);
    return s !== 'paid' && s !== 'cancelled';
  }
  function wsCustomerSpent(customerId, invoices) {
    return list(invoices).reduce(function (s, i) { return String(i.customerId) === String(customerId) ? s + num(i.paid) : s; }, 0);
  }
  function wsCustomerOrders(customerId, invoices) {
    return list(invoices).filter(function (i) { return String(i.customerId) === String(customerId); }).length;
  }

  // A day range [from, to] of calendar days, both inclusive; null ends are open.
  function wsInRange(date, range) {
    if (!range) return true;
    var d = wsDay(date);
    if (!d) return false;
    return (!range.from || d >= range.from) && (!range.to || d <= range.to);
  }

  // A line counts once its name is set and both quantity and price are above 0.
  function wsValidLine(l) {
    return !!l && text(l.name).trim() !== '' && num(l.qty) > 0 && num(l.price) > 0;
  }
  function wsMergeLines(lines) {
    var out = [];
    var byKey = {};
    list(lines).forEach(function (l) {
      if (!l) return;
      var key = (isBlank(l.medicineId) ? text(l.name) : String(l.medicineId)).toLowerCase() + '|' + num(l.price);
      if (byKey[key]) { byKey[key].qty += num(l.qty); return; }
      var copy = assign({}, l);
      copy.qty = num(l.qty);
      byKey[key] = copy;
      out.push(copy);
    });
    return out;
  }
  function wsGross(lines) { return list(lines).reduce(function (s, l) { return s + num(l.qty) * num(l.price); }, 0); }
  // The percentage that reaches the service: a shilling amount is turned
  // into a share of the gross each time it is read.
  function wsEffectiveDiscount(value, mode, gross) {
    var v = numOrNull(value);
    if (v === null || !(v > 0)) return null;
    if (mode === 'tzs') {
      var g = num(gross);
      if (!(g > 0)) return null;
      return Math.min(v / g * 100, 100);
    }
    return Math.min(v, 100);
  }

  // ---- return badge, stamps ------------------------------------------------------
  function wsReturnBadge(inv) {
    var items = list(inv && inv.items);
    if (!items.length || !items.some(function (l) { return num(l.quantityReturned) > 0; })) return null;
    return items.every(function (l) { return num(l.quantityReturned) >= num(l.qty); }) ? 'Returned' : 'Partially returned';
  }
  function wsStamp(status) {
    var s = WS_STAMPS[status];
    return s ? { text: s[0], muted: s[1] } : null;
  }

  // ---- REST calls ---------------------------------------------------------------
  var pidFlight = null;
  function wsPharmacyId() {
    if (!pidFlight) pidFlight = P.ensurePharmacyId().catch(function (e) { pidFlight = null; throw e; });
    return pidFlight;
  }
  function path(pid, rest) { return '/pharmacies/' + encodeURIComponent(pid) + '/wholesale' + rest; }
  function seg(id) { return encodeURIComponent(String(id)); }

  async function wsFetchCustomers() {
    var pid = await wsPharmacyId();
    return list(await P.get(path(pid, '/customers'))).map(wsAdaptCustomer);
  }
  async function wsFetchInvoices() {
    var pid = await wsPharmacyId();
    return list(await P.get(path(pid, '/invoices'))).map(wsAdaptInvoice);
  }
  async function wsFetchProformas() {
    var pid = await wsPharmacyId();
    return list(await P.get(path(pid, '/proforma'))).map(wsAdaptProforma);
  }
  async function wsGetCustomerDetail(id) {
    var pid = await wsPharmacyId();
    return P.get(path(pid, '/customers/' + seg(id)));
  }
  // The records as the service keeps them, for a page that maps them its own way.
  async function wsFetchCustomersRaw() {
    var pid = await wsPharmacyId();
    return list(await P.get(path(pid, '/customers'))).filter(Boolean);
  }
  // A customer's credit ledger, oldest entry first, as the service keeps it.
  async function wsFetchLedger(id) {
    var pid = await wsPharmacyId();
    return list(await P.get(path(pid, '/customers/' + seg(id) + '/ledger'))).filter(Boolean);
  }

  // The raw record as the service (or the queue) answered; the add-customer
  // panel hands it on unadapted.
  async function wsCreateCustomerRaw(payload) {
    var pid = await wsPharmacyId();
    var body = payload || {};
    return P.post(path(pid, '/customers'), body, {
      queueableOffline: true, entityKind: 'wholesale_customer',
      describe: 'Wholesale customer \u00b7 ' + text(body.name),
      optimisticResponse: function () {
        return assign({ id: 'local-whc-' + Date.now(), outstanding: 0, is_suspended: false, _optimistic: true }, body);
      },
    });
  }
  async function wsCreateCustomer(payload) { return wsAdaptCustomer(await wsCreateCustomerRaw(payload)); }
  // opts.describe: the queue's line for it, when the page words it its own way.
  async function wsUpdateCustomerRaw(id, payload, opts) {
    var pid = await wsPharmacyId();
    var body = payload || {};
    return P.patch(path(pid, '/customers/' + seg(id)), body, {
      queueableOffline: true, entityKind: 'wholesale_customer', describe: (opts && opts.describe) || 'Wholesale customer updated',
      optimisticResponse: function () { return assign({ id: id, _optimistic: true }, body); },
    });
  }
  async function wsUpdateCustomer(id, payload, opts) { return wsAdaptCustomer(await wsUpdateCustomerRaw(id, payload, opts)); }
  // Answers the raw record too: a queued answer carries only what was sent.
  async function wsSuspendCustomer(id, suspended) {
    var pid = await wsPharmacyId();
    var on = !!suspended;
    return P.request(path(pid, '/customers/' + seg(id) + '/suspend'), {
      method: 'POST', body: {}, query: { suspended: on ? 'true' : 'false' },
      queueableOffline: true, entityKind: 'wholesale_customer',
      describe: on ? 'Customer suspended' : 'Customer un-suspended',
      optimisticResponse: function () { return { id: id, is_suspended: on, _optimistic: true }; },
    });
  }
  async function wsAddCustomerNote(id, body) {
    var pid = await wsPharmacyId();
    return P.post(path(pid, '/customers/' + seg(id) + '/notes'), { body: body }, {
      queueableOffline: true, entityKind: 'wholesale_customer_note', describe: 'Customer note',
      optimisticResponse: function () { return { id: 'local-whcnote-' + Date.now(), body: body, _optimistic: true }; },
    });
  }
  // opts.queueable: queue it offline (the credit page's panel); the hub sends it live only.
  async function wsRecordOpeningBalance(customerId, payload, opts) {
    var pid = await wsPharmacyId();
    var o = opts || {};
    var req = { method: 'POST', body: payload || {} };
    if (o.queueable) {
      req.queueableOffline = true;
      req.entityKind = 'wholesale_customer_opening_balance';
      req.describe = 'Opening balance';
    }
    return P.request(path(pid, '/customers/' + seg(customerId) + '/opening-balance'), req);
  }

  // What the service would answer for an invoice, built while offline.
  function offlineInvoice(body) {
    var items = list(body.items).filter(Boolean);
    var gross = items.reduce(function (s, l) { return s + num(l.quantity) * num(l.unit_price); }, 0);
    var dp = numOrNull(body.discount_percent);
    var discount = dp === null ? 0 : gross * dp / 100;
    return {
      id: 'local-' + uuid(),
      invoice_number: null,
      customer_id: body.customer_id,
      issued_at: new Date().toISOString(),
      due_at: isBlank(body.due_at) ? null : body.due_at,
      items: items.map(function (l) {
        return {
          id: 'local-' + lineUuid(), medicine_name: l.medicine_name, quantity: l.quantity, unit_price: l.unit_price,
          discount_percent: isBlank(l.discount_percent) ? null : l.discount_percent, quantity_returned: 0,
          medicine_id: isBlank(l.medicine_id) ? null : l.medicine_id,
        };
      }),
      amount: gross - discount,
      amount_paid: 0,
      status: 'unpaid',
      payments: [],
      returns: [],
      stock_released_at: null,
      _pending: true,
    };
  }
  async function wsCreateInvoice(payload) {
    var pid = await wsPharmacyId();
    var body = payload || {};
    var n = list(body.items).length;
    var inv = await P.post(path(pid, '/invoices'), body, {
      queueableOffline: true, entityKind: 'wholesale_invoice',
      describe: 'Wholesale invoice for ' + n + ' item(s)',
      optimisticResponse: function () { return offlineInvoice(body); },
    });
    return wsAdaptInvoice(inv);
  }
  async function wsCancelInvoice(inv) {
    var pid = await wsPharmacyId();
    return P.post(path(pid, '/invoices/' + seg(inv.id) + '/cancel'), {}, {
      queueableOffline: true, entityKind: 'wholesale_invoice', describe: 'Invoice ' + text(inv.displayId) + ' voided',
      optimisticResponse: function () { return { id: inv.id, status: 'cancelled', _optimistic: true }; },
    });
  }
  async function wsRecordPayment(invoiceId, payload, opts) {
    var pid = await wsPharmacyId();
    var body = payload || {};
    return P.post(path(pid, '/invoices/' + seg(invoiceId) + '/payment'), body, {
      queueableOffline: true, entityKind: 'wholesale_payment', describe: (opts && opts.describe) || 'Payment of ' + wsFmt(body.amount),
      optimisticResponse: function () {
        return { id: 'local-' + uuid(), amount: body.amount, method: body.method, reference: isBlank(body.reference) ? null : body.reference,
          notes: isBlank(body.notes) ? null : body.notes, received_by: null, paid_at: new Date().toISOString(), _pending: true };
      },
    });
  }
  async function wsRecordAccountPayment(customerId, payload, opts) {
    var pid = await wsPharmacyId();
    var body = payload || {};
    return P.post(path(pid, '/customers/' + seg(customerId) + '/payments'), body, {
      queueableOffline: true, entityKind: 'wholesale_account_payment', describe: (opts && opts.describe) || 'Account payment of ' + wsFmt(body.amount),
      optimisticResponse: function () {
        return { id: 'local-' + uuid(), customer_id: customerId, amount: body.amount, unallocated_amount: 0, method: body.method,
          reference: isBlank(body.reference) ? null : body.reference, notes: isBlank(body.notes) ? null : body.notes,
          received_by: null, reversed_at: null, paid_at: new Date().toISOString(), _pending: true };
      },
    });
  }
  async function wsCreateProforma(payload) {
    var pid = await wsPharmacyId();
    var body = payload || {};
    var pf = await P.post(path(pid, '/proforma'), body, {
      queueableOffline: true, entityKind: 'wholesale_proforma',
      describe: 'Proforma \u00b7 ' + list(body.items).length + ' item(s)',
      optimisticResponse: function () { return assign({ id: 'local-whpf-' + Date.now(), status: 'draft', _optimistic: true }, body); },
    });
    return wsAdaptProforma(pf);
  }
  async function wsConvertProforma(id) {
    var pid = await wsPharmacyId();
    var inv = await P.post(path(pid, '/proforma/' + seg(id) + '/convert'), {}, {
      queueableOffline: true, entityKind: 'wholesale_proforma', describe: 'Proforma converted to invoice',
      optimisticResponse: function () {
        return { id: 'local-whinv-' + Date.now(), status: 'unpaid', from_proforma_id: id, _optimistic: true };
      },
    });
    return wsAdaptInvoice(inv);
  }
  async function wsDeleteProforma(id) {
    var pid = await wsPharmacyId();
    return P.delete(path(pid, '/proforma/' + seg(id)));
  }
  // Not marked queueable: in the desktop the offline rules may still hold it.
  async function wsUpdateProforma(id, body) {
    var pid = await wsPharmacyId();
    return wsAdaptProforma(await P.patch(path(pid, '/proforma/' + seg(id)), body || {}));
  }
  async function wsRecordReturn(inv, body) {
    var pid = await wsPharmacyId();
    return P.post(path(pid, '/invoices/' + seg(inv.id) + '/returns'), body || {}, {
      queueableOffline: true, entityKind: 'wholesale_invoice', describe: 'Return against ' + text(inv.displayId),
      optimisticResponse: function () { return { id: inv.id, _optimistic: true }; },
    });
  }
  async function wsFetchStoreInsights(customerId) {
    var pid = await wsPharmacyId();
    return P.get(path(pid, '/customers/' + seg(customerId) + '/store-insights'));
  }
  async function wsFetchComplaints(customerId) {
    var pid = await wsPharmacyId();
    return list(await P.get(path(pid, '/customers/' + seg(customerId) + '/complaints')));
  }
  async function wsRespondComplaint(complaintId, response) {
    var pid = await wsPharmacyId();
    return P.post(path(pid, '/complaints/' + seg(complaintId) + '/respond'), { seller_response: response });
  }

  // ---- invoice drafts ------------------------------------------------------------------
  async function wsFetchDrafts() {
    var pid = await wsPharmacyId();
    try {
      return list(await P.get(path(pid, '/invoice-drafts'))).filter(function (d) { return d && d.draft_type === 'invoice'; });
    } catch (e) {
      console.warn('wholesale: drafts', e);
      return [];
    }
  }
  async function wsCreateDraft(body) {
    var pid = await wsPharmacyId();
    return P.post(path(pid, '/invoice-drafts'), body, {
      queueableOffline: true, entityKind: 'wholesale_invoice_draft', describe: 'Invoice draft saved',
      optimisticResponse: function () { return assign({ id: 'local-whdraft-' + Date.now(), _optimistic: true }, body); },
    });
  }
  async function wsUpdateDraft(id, body) {
    var pid = await wsPharmacyId();
    return P.patch(path(pid, '/invoice-drafts/' + seg(id)), body, {
      queueableOffline: true, entityKind: 'wholesale_invoice_draft', describe: 'Invoice draft saved',
      optimisticResponse: function () { return assign({ id: id, _optimistic: true }, body); },
    });
  }
  async function wsDeleteDraft(id) {
    var pid = await wsPharmacyId();
    return P.delete(path(pid, '/invoice-drafts/' + seg(id)), {
      queueableOffline: true, entityKind: 'wholesale_invoice_draft', describe: 'Invoice draft discarded',
      optimisticResponse: function () { return { id: id, _deleted: true, _optimistic: true }; },
    });
  }

  // ---- stock items and the document pharmacy block ----------------------------------------
  function wholesalePack(packages) {
    var ps = list(packages).filter(Boolean);
    var priced = function (k) { return !isBlank(k.wholesale_price); };
    return ps.filter(function (k) { return k.available_wholesale && priced(k); })[0] || ps.filter(priced)[0] || null;
  }
  function wsStockItems(summary) {
    return list(summary).filter(function (e) { return e && e.medicine; }).map(function (e) {
      var m = e.medicine;
      var images = list(m.images);
      var img = images.filter(function (i) { return i && i.is_primary; })[0] || images[0] || null;
      var pack = wholesalePack(e.packages);
      var company = m.company && typeof m.company === 'object' ? m.company : null;
      return {
        medicineId: isBlank(e.medicine_id) ? m.id : e.medicine_id,
        label: P.medicineLabel(m),
        generic: text(m.generic_name),
        image: img && !isBlank(img.image_url) ? img.image_url : null,
        price: pack ? num(pack.wholesale_price) : null,
        packName: pack ? text(pack.pack_name) : '',
        packSize: pack ? num(pack.pack_size) : 0,
        strength: text(m.strength),
        stock: num(e.total_quantity),
        company: company ? { name: text(company.name), country: text(company.country) } : null,
        inStock: true,
      };
    });
  }
  async function wsFetchStockItems() {
    var pid = await wsPharmacyId();
    try {
      return wsStockItems(await P.get('/pharmacies/' + encodeURIComponent(pid) + '/inventory/summary'));
    } catch (e) {
      console.warn('wholesale: stock items', e);
      return [];
    }
  }

  function wsDocPharmacy(pharmacies, pid, channels) {
    var all = list(pharmacies);
    var p = all.filter(function (x) { return x && String(x.id) === String(pid); })[0] || all[0] || {};
    var methods = list(channels).filter(function (c) {
      return c && c.is_enabled !== false && !isBlank(c.paybill_number);
    }).map(function (c) {
      var label = WS_PAY_CHANNEL_LABELS[c.channel] || text(c.channel);
      return { label: label, value: 'Paybill ' + c.paybill_number + (isBlank(c.account_name) ? '' : ' \u2014 ' + c.account_name) };
    });
    return {
      name: p.name,
      address: [p.address, p.city, p.region].filter(function (x) { return !isBlank(x) && String(x).trim() !== ''; }).join(', '),
      phone: p.contact_number,
      email: p.email,
      logo_url: p.document_logo_url,
      paperSize: isBlank(p.document_paper_size) ? 'A4' : p.document_paper_size,
      paymentMethods: methods,
    };
  }
  async function wsFetchDocPharmacy() {
    var pid = await wsPharmacyId();
    var got = await Promise.all([
      P.get('/pharmacies/mine').catch(function () { return []; }),
      P.get('/pharmacies/' + encodeURIComponent(pid) + '/payment-channels', { enabled_only: true }).catch(function () { return []; }),
    ]);
    return wsDocPharmacy(got[0], pid, got[1]);
  }

  // ---- printed invoice and receipt ------------------------------------------------------------
  function dash(v) { return isBlank(v) ? '\u2014' : String(v); }
  function wsInvoiceDocument(inv, customer, pharmacy, today) {
    var ph = pharmacy || {};
    var status = wsDisplayStatus(inv, today);
    var stamp = wsStamp(status);
    var c = customer || null;
    var realText = function (v) { return isBlank(v) || v === 'Not specified' || v === '\u2014' ? '\u2014' : String(v); };
    var terms = c && !isBlank(c.terms) ? 'Net ' + c.terms + ' days' : 'as agreed';
    return {
      pharmacy: ph,
      title: 'Invoice',
      subtitle: 'Wholesale invoice',
      stamp: stamp ? stamp.text : null,
      stampMuted: stamp ? stamp.muted : false,
      reference: [['Invoice No.', inv.displayId], ['Issued', wsDocDate(inv.date)], ['Payment due', wsDocDate(inv.dueDate)]],
      from: { label: 'From', rows: [['Pharmacy', isBlank(ph.name) ? 'Pellor pharmacy' : ph.name], ['Address', dash(ph.address)],
        ['Phone', dash(ph.phone)], ['Email', dash(ph.email)]] },
      to: { label: 'Bill to', rows: c ? [['Name', dash(c.name)], ['Contact', realText(c.contact)], ['Phone', realText(c.phone)],
        ['Address', realText(c.location)]] : [['Customer', '\u2014']] },
      columns: [{ key: 'desc', label: 'Description', primary: true }, { key: 'qty', label: 'Qty', num: true },
        { key: 'price', label: 'Unit price', num: true }, { key: 'total', label: 'Total', num: true }],
      rows: list(inv.items).map(function (l) {
        var generic = P.genericOnly(l.name);
        return { desc: { text: P.brandOnly(l.name), sub: generic || null }, qty: String(l.qty), price: wsTzs(l.price), total: wsTzs(l.qty * l.price) };
      }),
      notes: { label: 'Payment', lines: ['Please quote invoice number ' + inv.displayId + ' with your payment.', 'Payment terms: ' + terms + '.'] },
      paymentMethods: list(ph.paymentMethods),
      totalsLabel: 'Amount due',
      totals: [['Subtotal', wsTzs(inv.amount)], ['Paid to date', wsTzs(inv.paid)]],
      grandTotal: ['Balance due', wsTzs(wsBalance(inv))],
      thanks: 'Thank you for your business',
      terms: 'Goods remain the property of the seller until paid for in full. Queries on this invoice must be raised within 7 days of the issue date.',
      signature: { name: ph.name, role: 'Authorised signature' },
    };
  }

  function wsProformaStamp(status) {
    if (status === 'converted') return { text: 'Converted', muted: true };
    if (status === 'cancelled' || status === 'rejected') return { text: 'Cancelled', muted: false };
    if (status === 'expired') return { text: 'Expired', muted: false };
    return { text: 'Proforma', muted: true };
  }
  // The printed proforma: the invoice's layout, worded as a quotation.
  function wsProformaDocument(pf, customer, pharmacy, today) {
    var ph = pharmacy || {};
    var doc = wsInvoiceDocument({ displayId: pf.displayId, date: pf.date, dueDate: pf.validUntil, items: pf.items, amount: pf.amount, paid: 0,
      status: 'unpaid' }, customer, ph, today);
    var stamp = wsProformaStamp(pf.status);
    var until = wsDocDate(pf.validUntil);
    doc.title = 'Proforma';
    doc.subtitle = 'Proforma invoice \u2014 not a demand for payment';
    doc.stamp = stamp.text;
    doc.stampMuted = stamp.muted;
    doc.reference = [['Proforma No.', pf.displayId], ['Issued', wsDocDate(pf.date)], ['Valid until', until]];
    doc.from = { label: 'From', rows: doc.from.rows.slice(0, 3) };
    doc.to = { label: 'Prepared for', rows: doc.to.rows };
    doc.notes = { label: 'About this proforma', lines: ['This is a quotation, not a tax invoice, and no payment is due against it.',
      'Prices hold until ' + until + ' and are subject to stock availability.'] };
    doc.totalsLabel = 'Quotation';
    doc.totals = [['Line items', String(list(pf.items).length)]];
    doc.grandTotal = ['Total quoted', wsTzs(pf.amount)];
    doc.thanks = 'We look forward to supplying you';
    doc.terms = 'This proforma is an offer to supply at the prices shown and becomes a payable invoice only once converted and issued as one.';
    doc.signature = { name: ph.name, role: 'Prepared by' };
    return doc;
  }

  function wsReceiptPayload(inv, customer, pharmacy) {
    var pays = list(inv.payments).filter(Boolean);
    var last = pays.length ? pays[pays.length - 1] : null;
    var method = last ? (isBlank(last.method) ? 'Recorded payment' : String(last.method)) : 'Settled in full';
    var when = last && !isBlank(last.paid_at) ? last.paid_at : inv.date;
    var items = list(inv.items).map(function (l) {
      return { name: wsBrandOnly(l.name), qty: l.qty, unitPrice: l.price, total: l.qty * l.price };
    });
    var gross = items.reduce(function (s, i) { return s + i.total; }, 0);
    return {
      headline: 'Payment received',
      description: 'Thank you. This receipt confirms the invoice below has been paid in full.',
      reference: inv.displayId,
      date: wsDocDate(when),
      customer: customer && !isBlank(customer.name) ? customer.name : 'Customer',
      items: items,
      subtotal: gross,
      discount: Math.max(0, gross - num(inv.amount)),
      total: num(inv.amount),
      method: method,
      paidAmount: num(inv.paid) > 0 ? num(inv.paid) : num(inv.amount),
      pharmacy: pharmacy || null,
      plainPaidBand: true,
    };
  }

  window.PellorWholesale = {
    WS_CUSTOMER_TYPES: WS_CUSTOMER_TYPES,
    WS_PALETTE: WS_PALETTE,
    WS_PAY_CHANNEL_LABELS: WS_PAY_CHANNEL_LABELS,
    WS_INVOICE_STATUS: WS_INVOICE_STATUS,
    WS_CUSTOMER_STATUS: WS_CUSTOMER_STATUS,
    WS_PAY_METHODS: WS_PAY_METHODS,
    WS_RETURN_TAGS: WS_RETURN_TAGS,
    WS_PROFORMA_STATUS: WS_PROFORMA_STATUS,
    wsMethodColor: wsMethodColor,
    wsUpdateProforma: wsUpdateProforma,
    wsRecordReturn: wsRecordReturn,
    wsFetchStoreInsights: wsFetchStoreInsights,
    wsFetchComplaints: wsFetchComplaints,
    wsRespondComplaint: wsRespondComplaint,
    wsProformaStamp: wsProformaStamp,
    wsProformaDocument: wsProformaDocument,
    configure: configure,
    wsPharmacyId: wsPharmacyId,
    wsAdaptCustomer: wsAdaptCustomer,
    wsAdaptItems: wsAdaptItems,
    wsItemDisplayName: wsItemDisplayName,
    wsBrandOnly: wsBrandOnly,
    wsGenericAndForm: wsGenericAndForm,
    wsAdaptInvoice: wsAdaptInvoice,
    wsAdaptProforma: wsAdaptProforma,
    wsFlattenPayments: wsFlattenPayments,
    wsToday: wsToday,
    wsDay: wsDay,
    wsDayDiff: wsDayDiff,
    wsAddDays: wsAddDays,
    wsInRange: wsInRange,
    wsCents: wsCents,
    wsBalance: wsBalance,
    wsPaymentAmount: wsPaymentAmount,
    wsDisplayStatus: wsDisplayStatus,
    wsIsOpen: wsIsOpen,
    wsCustomerSpent: wsCustomerSpent,
    wsCustomerOrders: wsCustomerOrders,
    wsValidLine: wsValidLine,
    wsMergeLines: wsMergeLines,
    wsGross: wsGross,
    wsEffectiveDiscount: wsEffectiveDiscount,
    wsReturnBadge: wsReturnBadge,
    wsStamp: wsStamp,
    wsFmt: wsFmt,
    wsTzs: wsTzs,
    wsFmtPct: wsFmtPct,
    wsFmtDate: wsFmtDate,
    wsShortDay: wsShortDay,
    wsDocDate: wsDocDate,
    wsInitials: wsInitials,
    wsColorFor: wsColorFor,
    wsTypeLabel: wsTypeLabel,
    wsFetchCustomers: wsFetchCustomers,
    wsFetchInvoices: wsFetchInvoices,
    wsFetchProformas: wsFetchProformas,
    wsGetCustomerDetail: wsGetCustomerDetail,
    wsFetchCustomersRaw: wsFetchCustomersRaw,
    wsFetchLedger: wsFetchLedger,
    wsUpdateCustomerRaw: wsUpdateCustomerRaw,
    wsCreateCustomer: wsCreateCustomer,
    wsCreateCustomerRaw: wsCreateCustomerRaw,
    wsUpdateCustomer: wsUpdateCustomer,
    wsSuspendCustomer: wsSuspendCustomer,
    wsAddCustomerNote: wsAddCustomerNote,
    wsRecordOpeningBalance: wsRecordOpeningBalance,
    wsCreateInvoice: wsCreateInvoice,
    wsCancelInvoice: wsCancelInvoice,
    wsRecordPayment: wsRecordPayment,
    wsRecordAccountPayment: wsRecordAccountPayment,
    wsCreateProforma: wsCreateProforma,
    wsConvertProforma: wsConvertProforma,
    wsDeleteProforma: wsDeleteProforma,
    wsFetchDrafts: wsFetchDrafts,
    wsCreateDraft: wsCreateDraft,
    wsUpdateDraft: wsUpdateDraft,
    wsDeleteDraft: wsDeleteDraft,
    wsStockItems: wsStockItems,
    wsFetchStockItems: wsFetchStockItems,
    wsDocPharmacy: wsDocPharmacy,
    wsFetchDocPharmacy: wsFetchDocPharmacy,
    wsInvoiceDocument: wsInvoiceDocument,
    wsReceiptPayload: wsReceiptPayload,
  };
})();
