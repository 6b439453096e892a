/*
 * What the stock pages agree on about one medicine of the inventory
 * summary: which pack sets its counter price, what a base unit sells for,
 * how many days are left to a date, and its stock status. Publishes
 * `PellorStock`.
 *
 *   PellorStock.retailPackageOf(packages)    the pack whose price is the counter price (or null)
 *   PellorStock.wholesalePriceOf(packages)   the wholesale price shown for the medicine (or null)
 *   PellorStock.daysUntil('2026-03-05')      whole days from now to that local midnight; Infinity when none
 *   PellorStock.given/num/text/listOf(v)     a value present; a number or 0; a text or ''; the objects of a list or []
 *   PellorStock.dayOf('2026-03-05')          the Date a text stands for: a bare date at local midnight, a time as itself (or null)
 *   PellorStock.computeStatus(row)           {key, label} of a row {qty, minThreshold, expiry}
 *   PellorStock.summaryRow(entry)            one row of the page lists, built from a summary entry
 *   PellorStock.imageOf(medicine)            the address of its primary photo, else its first (or null)
 *   PellorStock.categoryLabel('vitamins_supplements') -> 'Vitamins Supplements'
 *   PellorStock.choicesOf(list)              taxonomy entries as [{value, label}], whether sent as texts or pairs
 *   PellorStock.perUnitHint(3500, 10)        '= TZS 350 per unit' under a pack price ('' for a pack of one or no price)
 *   PellorStock.readNumber(' 2.5 ') -> 2.5, readWhole('+50') -> 50, readText('  ') -> null   form fields read (empty: null)
 */
(function () {
  'use strict';

  var EXPIRY_WARNING_DAYS = 90;
  var DAY_MS = 86400000;
  var STATUS = {
    out: { key: 'out', label: 'Out of Stock' },
    low: { key: 'low', label: 'Low Stock' },
    expiring: { key: 'expiring', label: 'Expiring Soon' },
    ok: { key: 'ok', label: 'In Stock' },
  };

  function given(v) { return v !== null && v !== undefined && v !== ''; }
  function num(v) { var n = Number(v); return given(v) && isFinite(n) ? n : 0; }
  function text(v) { return given(v) ? String(v) : ''; }
  function listOf(v) { return Array.isArray(v) ? v.filter(function (x) { return x && typeof x === 'object'; }) : []; }
  function hasRetailPrice(p) { return given(p.retail_price) && isFinite(Number(p.retail_price)); }
  function hasWholesalePrice(p) { return given(p.wholesale_price) && num(p.wholesale_price) !== 0; }

  function retailPackageOf(packages) {
    var list = listOf(packages);
    return list.filter(function (p) { return p.available_retail && hasRetailPrice(p); })[0] ||
      list.filter(hasRetailPrice)[0] || list[0] || null;
  }

  function wholesalePriceOf(packages) {
    var list = listOf(packages);
    var pack = list.filter(function (p) { return p.available_wholesale && hasWholesalePrice(p); })[0] ||
      list.filter(hasWholesalePrice)[0];
    return pack ? Number(pack.wholesale_price) : null;
  }

  // A pack of nothing would divide by zero: an unknown size counts as one unit.
  function packSizeOf(pack) {
    var n = pack ? num(pack.pack_size) : 0;
    return n > 0 ? n : 1;
  }

  function localMidnight(date) {
    var m = /^(\d{4})-(\d{2})-(\d{2})/.exec(text(date));
    if (!m) return null;
    var d = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
    return isNaN(d.getTime()) ? null : d;
  }

  // A bare date read as UTC would show the day before west of Greenwich.
  function dayOf(value) {
    if (value instanceof Date) return isNaN(value.getTime()) ? null : value;
    var s = text(value).trim();
    if (/^\d{4}-\d{2}-\d{2}$/.test(s)) return localMidnight(s);
    if (!s) return null;
    var d = new Date(s);
    return isNaN(d.getTime()) ? null : d;
  }

  function daysUntil(date, now) {
    var d = localMidnight(date);
    if (!d) return Infinity;
    var from = now === undefined ? Date.now() : (now instanceof Date ? now.getTime() : Number(now));
    return Math.floor((d.getTime() - from) / DAY_MS);
  }

  function isExpiring(date, now) { return daysUntil(date, now) <= EXPIRY_WARNING_DAYS; }

  function computeStatus(row, now) {
    var qty = num(row && row.qty);
    if (qty <= 0) return STATUS.out;
    if (qty <= num(row.minThreshold)) return STATUS.low;
    if (isExpiring(row.expiry, now)) return STATUS.expiring;
    return STATUS.ok;
  }

  function categoryLabel(key) {
    return text(key).replace(/_/g, ' ').split(' ').filter(Boolean).map(function (w) {
      return w.charAt(0).toUpperCase() + w.slice(1);
    }).join(' ');
  }

  function perUnitHint(packPrice, units) {
    var n = num(units);
    var price = num(packPrice);
    if (!(n > 1) || !(price > 0)) return '';
    return '= ' + window.Pellor.fmtMoney(price / n) + ' per unit';
  }

  function readNumber(v) {
    var s = v === null || v === undefined ? '' : String(v).trim();
    if (s === '') return null;
    var n = Number(s);
    return isFinite(n) ? n : null;
  }
  function readWhole(v) {
    var n = readNumber(v);
    return n === null ? null : Math.trunc(n);
  }
  function readText(v) {
    var s = v === null || v === undefined ? '' : String(v).trim();
    return s === '' ? null : s;
  }

  // The taxonomy's lists come as plain texts or as {value, label} pairs.
  function choicesOf(list) {
    return (Array.isArray(list) ? list : []).map(function (c) {
      if (c && typeof c === 'object') {
        var v = given(c.value) ? String(c.value) : text(c.label);
        return { value: v, label: given(c.label) ? String(c.label) : v };
      }
      return given(c) ? { value: String(c), label: String(c) } : null;
    }).filter(function (c) { return c && c.value !== ''; });
  }

  function imageOf(med) {
    var images = listOf(med && med.images);
    var main = images.filter(function (i) { return i.is_primary; })[0] || images[0];
    return main && given(main.image_url) ? String(main.image_url) : null;
  }

  function summaryRow(entry) {
    var e = entry && typeof entry === 'object' ? entry : {};
    var med = e.medicine && typeof e.medicine === 'object' ? e.medicine : {};
    var packages = listOf(e.packages);
    var retail = retailPackageOf(packages);
    var price = retail ? (hasRetailPrice(retail) ? Number(retail.retail_price) : null) : 0;
    var brand = text(med.brand_name);
    return {
      id: e.medicine_id !== undefined ? e.medicine_id : med.id,
      name: text(med.generic_name),
      brand: brand,
      subtitle: [brand, text(med.strength)].filter(Boolean).join(' \u00b7 '),
      category: categoryLabel(med.category),
      subcategoryText: text(med.subcategory),
      dosageForm: text(med.dosage_form),
      packNames: packages.map(function (p) { return [text(p.pack_name), text(p.online_pack_name)].filter(Boolean).join(' '); })
        .filter(Boolean).join(' '),
      image: imageOf(med),
      qty: num(e.total_quantity),
      batches: num(e.batch_count),
      expiry: given(e.earliest_expiry_date) ? String(e.earliest_expiry_date).slice(0, 10) : null,
      price: price,
      // Stock is counted in base units, so its value is at the price of one unit.
      unitPrice: price === null ? 0 : price / packSizeOf(retail),
      wholesalePrice: wholesalePriceOf(packages),
      isTmdaVerified: !!med.is_tmda_verified,
      isControlled: !!med.is_controlled,
      minThreshold: num(e.min_threshold),
      medicine: med,
      packages: packages,
    };
  }

  window.PellorStock = {
    EXPIRY_WARNING_DAYS: EXPIRY_WARNING_DAYS,
    STATUS: STATUS,
    retailPackageOf: retailPackageOf,
    wholesalePriceOf: wholesalePriceOf,
    packSizeOf: packSizeOf,
    daysUntil: daysUntil,
    dayOf: dayOf,
    given: given,
    num: num,
    text: text,
    listOf: listOf,
    isExpiring: isExpiring,
    computeStatus: computeStatus,
    categoryLabel: categoryLabel,
    choicesOf: choicesOf,
    perUnitHint: perUnitHint,
    readNumber: readNumber,
    readWhole: readWhole,
    readText: readText,
    summaryRow: summaryRow,
    imageOf: imageOf,
  };
})();
