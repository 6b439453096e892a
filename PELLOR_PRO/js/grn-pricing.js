/*
 * The pricing panel of one received line, shared by the receiving form and
 * the receiving history: where the stock went, and the retail, online and
 * wholesale packs and prices the service sets up when the note is verified.
 * Every value is held as the text typed (pack types and the location as the
 * chosen value). Publishes `PellorGrnPricing`. Needs js/api.js,
 * js/page-chrome.js and js/stock-helpers.js first.
 *
 *   var panel = PellorGrnPricing.create({
 *     values: { location: 'In-store', packType: 'Strip', packSize: '10', ... },   // keys of PellorGrnPricing.FIELDS
 *     onlineHeading: 'Online (Halvo app) -- optional, defaults to Retail above',
 *     locationPlaceholder: null | 'Select',   // a first row that clears the location
 *     wsUnitsFallback: false,                 // the WS per-unit hint falls back to the retail units
 *     current: { packType, packSize, sellingPrice, discount, wsPackType, wsPackSize, wsSellingPrice, wsDiscount } | null,
 *     onPick: function (key, value) {},       // a choice made in one of the menus
 *   });
 *   panel.el            the panel's markup (the page places it)
 *   panel.values()      every key's text
 *   panel.set(values)   fills the keys given, then the hints
 *   panel.setCurrent(current)   the "Current:" hints (same keys as `current` above), or none
 *   panel.field(key)    the input or select of a key
 *   PellorGrnPricing.FIELDS   [{key, service, label, kind}] in panel order (service: the note's field name)
 *   PellorGrnPricing.LOCATION_OPTIONS   [{value, label}]
 *   PellorGrnPricing.units('10') -> 10   whole units per pack, null when blank or not above 0
 */
(function () {
  'use strict';

  var LOCATION_OPTIONS = [{ value: 'In-store', label: 'In-store (counter)' }, { value: 'Godown', label: 'Godown (bulk store)' }];
  var MENU = { minWidth: 200, filter: 'auto', greyEmpty: true };

  function field(key, service, label, kind, extra) {
    return Object.assign({ key: key, service: service, label: label, kind: kind }, extra || {});
  }
  var GROUPS = [
    { title: 'Storage', fields: [field('location', 'storage_location', 'Where did it go?', 'location')] },
    { title: 'Retail', fields: [
      field('packType', 'pack_name', 'Pack type', 'pack', { placeholder: 'Select' }),
      field('packSize', 'pack_size', 'Units per pack', 'units', { start: '1' }),
      field('sellingPrice', 'retail_price', 'Selling price / pack (TZS)', 'price', { hint: 'retail' }),
      field('discount', 'discount_percent', 'Discount (%)', 'percent'),
    ] },
    { title: 'online', fields: [
      field('onlinePackType', 'online_pack_name', 'Pack type', 'pack', { placeholder: 'Same as retail' }),
      field('onlinePackSize', 'online_pack_size', 'Units per pack', 'units'),
      field('onlineSellingPrice', 'online_price', 'Selling price / pack (TZS)', 'price', { hint: 'online' }),
      field('onlineMinQty', 'online_min_qty', 'Min order qty (packs)', 'count'),
      field('onlineDiscount', 'online_discount_percent', 'Discount (%)', 'percent'),
    ] },
    { title: 'Wholesale', fields: [
      field('wsPackType', 'ws_pack_name', 'WS pack type', 'pack', { placeholder: 'Select' }),
      field('wsPackSize', 'ws_pack_size', 'Units per pack', 'units', { start: '1' }),
      field('wsSellingPrice', 'wholesale_price', 'WS selling price / pack (TZS)', 'price', { hint: 'ws' }),
      field('wsDiscount', 'ws_discount_percent', 'WS discount (%)', 'percent'),
    ] },
  ];
  var FIELDS = [];
  GROUPS.forEach(function (g) { g.fields.forEach(function (f) { FIELDS.push(f); }); });
  // The eight fields that can show what the medicine's packs hold now.
  var CURRENT = { packType: 'text', packSize: 'text', sellingPrice: 'money', discount: 'percent',
    wsPackType: 'text', wsPackSize: 'text', wsSellingPrice: 'money', wsDiscount: 'percent' };

  var esc = function (v) { return window.Pellor.escapeHtml(v); };
  function text(v) { return v === null || v === undefined ? '' : String(v); }

  function units(v) {
    var n = Math.trunc(Number(text(v).trim()));
    return text(v).trim() !== '' && isFinite(n) && n > 0 ? n : null;
  }

  function optionsHtml(list, value) {
    var html = list.map(function (o) {
      return '<option value="' + esc(o.value) + '"' + (o.value === value ? ' selected' : '') + '>' + esc(o.label) + '</option>';
    }).join('');
    // A stored value outside the list is shown as it is.
    var known = list.some(function (o) { return o.value === value; });
    if (value !== '' && !known) html += '<option value="' + esc(value) + '" selected>' + esc(value) + '</option>';
    return html;
  }

  function choicesFor(f, o) {
    if (f.kind === 'location') {
      return (o.locationPlaceholder ? [{ value: '', label: o.locationPlaceholder }] : []).concat(LOCATION_OPTIONS);
    }
    return window.Pellor.packTypeOptions(f.placeholder);
  }

  function currentText(kind, v) {
    if (v === null || v === undefined || v === '') return '';
    if (kind === 'money') return 'Current: ' + window.Pellor.fmtMoney(v);
    if (kind === 'percent') return 'Current: ' + v + '%';
    return 'Current: ' + v;
  }

  var panels = 0;
  function fieldHtml(f, value, o, n) {
    var id = 'grnp' + n + '-' + f.key;
    var control;
    if (f.kind === 'location' || f.kind === 'pack') {
      control = '<select id="' + id + '" data-key="' + f.key + '">' + optionsHtml(choicesFor(f, o), value) + '</select>';
    } else {
      var step = f.kind === 'units' || f.kind === 'count' ? '1' : 'any';
      var max = f.kind === 'percent' ? ' max="100"' : '';
      control = '<input id="' + id + '" type="number" inputmode="decimal" min="0"' + max + ' step="' + step + '" data-key="' + f.key + '" value="' + esc(value) + '">';
    }
    return '<div class="stk-field grnp-field" data-field="' + f.key + '"><label for="' + id + '">' + esc(f.label) + '</label>' + control +
      (f.hint ? '<div class="stk-hint grnp-unit" data-hint="' + f.hint + '"></div>' : '') +
      (CURRENT[f.key] ? '<div class="stk-hint grnp-current" data-current="' + f.key + '" hidden></div>' : '') + '</div>';
  }

  function create(options) {
    var o = options || {};
    var start = {};
    FIELDS.forEach(function (f) {
      var given = o.values && o.values[f.key] !== undefined && o.values[f.key] !== null;
      start[f.key] = given ? text(o.values[f.key]) : (f.kind === 'location' && !o.locationPlaceholder ? LOCATION_OPTIONS[0].value : (f.start || ''));
    });
    var n = ++panels;
    var el = document.createElement('div');
    el.className = 'grnp';
    el.innerHTML = GROUPS.map(function (g) {
      var title = g.title === 'online' ? (o.onlineHeading || 'Online') : g.title;
      return '<div class="grnp-group"><div class="grnp-title">' + esc(title) + '</div><div class="grnp-fields">' +
        g.fields.map(function (f) { return fieldHtml(f, start[f.key], o, n); }).join('') + '</div></div>';
    }).join('');
    var controls = {};
    Array.prototype.forEach.call(el.querySelectorAll('[data-key]'), function (c) { controls[c.getAttribute('data-key')] = c; });
    var menus = {};
    Array.prototype.forEach.call(el.querySelectorAll('select[data-key]'), function (s) {
      menus[s.getAttribute('data-key')] = window.PellorChrome.customSelect(s, MENU);
    });

    function values() {
      var out = {};
      FIELDS.forEach(function (f) { out[f.key] = controls[f.key].value; });
      return out;
    }
    function hints() {
      var v = values();
      var retailUnits = units(v.packSize);
      var per = {
        retail: [v.sellingPrice, retailUnits || 1],
        online: [v.onlineSellingPrice, units(v.onlinePackSize) || retailUnits || 1],
        ws: [v.wsSellingPrice, units(v.wsPackSize) || (o.wsUnitsFallback ? retailUnits : null) || 1],
      };
      Array.prototype.forEach.call(el.querySelectorAll('[data-hint]'), function (h) {
        var p = per[h.getAttribute('data-hint')];
        h.textContent = window.PellorStock.perUnitHint(Number(text(p[0]).trim()) || 0, p[1]);
      });
    }
    function set(next) {
      FIELDS.forEach(function (f) {
        if (!next || next[f.key] === undefined || next[f.key] === null) return;
        var v = text(next[f.key]);
        var c = controls[f.key];
        if (c.tagName === 'SELECT') {
          c.innerHTML = optionsHtml(choicesFor(f, o), v);
          menus[f.key].refresh();
        } else c.value = v;
      });
      hints();
    }

    // What the medicine's packs hold now, as text beside the fields; never a value of them.
    function setCurrent(cur) {
      Array.prototype.forEach.call(el.querySelectorAll('[data-current]'), function (h) {
        var k = h.getAttribute('data-current');
        h.textContent = cur ? currentText(CURRENT[k], cur[k]) : '';
        h.hidden = !h.textContent;
      });
    }

    el.addEventListener('input', hints);
    el.addEventListener('change', function (ev) {
      var s = ev.target;
      if (!s || s.tagName !== 'SELECT' || !s.hasAttribute('data-key')) return;
      if (typeof o.onPick === 'function') o.onPick(s.getAttribute('data-key'), s.value);
    });
    hints();
    setCurrent(o.current);
    return { el: el, values: values, set: set, setCurrent: setCurrent, field: function (key) { return controls[key] || null; }, refreshHints: hints };
  }

  window.PellorGrnPricing = { create: create, FIELDS: FIELDS, LOCATION_OPTIONS: LOCATION_OPTIONS, units: units };
})();
