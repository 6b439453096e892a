'use strict';
// The 80 mm thermal-roll receipt printed when a payment is confirmed. A
// receipt records how money arrived, so one without a payment method is
// never printed.
(function () {
  var BAR_COUNT = 44;
  var PRINT_WIDTH = '72mm'; // the 80 mm roll less the 4 mm margins
  var PRINT_PADDING = '4mm';
  var FOOTER_TEXT = 'Powered by Pellor PRO';

  var defaultShop = null;

  function escapeHtml(value) {
    if (value === null || value === undefined) return '';
    return String(value)
      .replace(/&/g, '&amp;')
      .replace(/</g, '&lt;')
      .replace(/>/g, '&gt;')
      .replace(/"/g, '&quot;')
      .replace(/'/g, '&#39;');
  }

  function isBlank(v) {
    return v === null || v === undefined || v === '';
  }

  function amount(v) {
    if (isBlank(v)) return 0;
    var n = Number(v);
    return isFinite(n) ? n : 0;
  }

  // Grouped thousands and up to three decimals, through the pages' one
  // number writer (api.js loads before this script).
  function grouped(n) { return (typeof window !== 'undefined' ? window : globalThis).Pellor.fmtNumber(n, 3); }

  // "TZS " and the amount grouped; a missing amount is 0.
  function money(v) {
    return 'TZS ' + grouped(amount(v));
  }

  // Decorative bars, not a machine-readable code: the same reference
  // always gives the same bars. The generator step is done in 32-bit
  // integer arithmetic; a plain float product would lose the low bits
  // once the seed grows past 2^22.
  function barPattern(reference) {
    var text = isBlank(reference) ? '' : String(reference);
    var seed = 0;
    for (var i = 0; i < text.length; i++) seed += text.charCodeAt(i);
    var bars = [];
    for (var k = 0; k < BAR_COUNT; k++) {
      seed = (Math.imul(seed, 1103515245) + 12345) & 0x7fffffff;
      bars.push({ width: 1 + (seed % 3), faint: (seed >> 5) % 4 === 0 });
    }
    return bars;
  }

  function shopFor(receipt) {
    return (receipt && receipt.pharmacy) || defaultShop || null;
  }

  function row(label, value, cls) {
    return '<div class="rcpt-row' + (cls ? ' ' + cls : '') + '"><span>' + label + '</span><span class="rcpt-amt">' +
      value + '</span></div>';
  }

  function render(receipt) {
    var r = receipt && typeof receipt === 'object' ? receipt : {};
    var shop = shopFor(r);
    var shopName = shop && !isBlank(shop.name) ? String(shop.name) : '';
    var out = [];

    out.push('<div class="rcpt-shop">' + escapeHtml((shopName || 'Pellor Pharmacy').toUpperCase()) + '</div>');

    out.push('<div class="rcpt-greeting">' + escapeHtml(isBlank(r.customer) ? 'Customer' : r.customer) + ',</div>');
    out.push('<div class="rcpt-headline">' + escapeHtml(isBlank(r.headline) ? 'Payment received' : r.headline) + '</div>');
    out.push('<div class="rcpt-description">' + escapeHtml(isBlank(r.description)
      ? 'Thank you. This receipt confirms the payment below has been received in full.'
      : r.description) + '</div>');
    out.push('<div class="rcpt-rule"></div>');

    out.push('<div class="rcpt-caption">Reference</div>');
    out.push(row('No.', escapeHtml(isBlank(r.reference) ? '—' : r.reference), 'rcpt-ref'));

    var items = Array.isArray(r.items) ? r.items : [];
    if (items.length) {
      out.push('<div class="rcpt-items">' + items.map(function (it) {
        it = it || {};
        var qty = amount(it.qty);
        var total = isBlank(it.total) ? qty * amount(it.unitPrice) : amount(it.total);
        return '<div class="rcpt-item"><div class="rcpt-item-main"><div class="rcpt-item-name">' +
          escapeHtml(it.name) + '</div><div class="rcpt-item-qty">' + escapeHtml(grouped(qty)) + ' × ' +
          escapeHtml(money(it.unitPrice)) + '</div></div><div class="rcpt-amt">' + escapeHtml(money(total)) +
          '</div></div>';
      }).join('') + '</div>');
    }

    var box = [];
    box.push(row('Paid on', escapeHtml(isBlank(r.date) ? '—' : r.date), 'rcpt-paid-on'));
    box.push('<div class="rcpt-rule"></div>');
    box.push(row('Subtotal', escapeHtml(money(r.subtotal))));
    if (amount(r.discount) > 0) box.push(row('Discount', '- ' + escapeHtml(money(r.discount))));
    if (amount(r.deliveryFee) > 0) box.push(row('Delivery fee', escapeHtml(money(r.deliveryFee))));
    box.push(row('Total', escapeHtml(money(r.total)), 'rcpt-total'));
    var paid = isBlank(r.paidAmount) ? r.total : r.paidAmount;
    box.push('<div class="rcpt-paid' + (r.plainPaidBand ? ' rcpt-paid-plain' : '') + '"><span class="rcpt-paid-label">Paid by ' +
      escapeHtml(isBlank(r.method) ? 'unspecified' : r.method) + '</span><span class="rcpt-amt">' +
      escapeHtml(money(paid)) + '</span></div>');
    if (amount(r.changeGiven) > 0) box.push(row('Change given', escapeHtml(money(r.changeGiven)), 'rcpt-change'));
    out.push('<div class="rcpt-box">' + box.join('') + '</div>');

    var issued = '<div class="rcpt-issued"><div class="rcpt-issued-label">Issued by:</div><div class="rcpt-issued-name">' +
      escapeHtml(shopName || 'Pellor pharmacy') + '</div>';
    if (shop && !isBlank(shop.address)) issued += '<div class="rcpt-issued-address">' + escapeHtml(shop.address) + '</div>';
    out.push(issued + '</div>');

    out.push('<div class="rcpt-bars" aria-hidden="true">' + barPattern(r.reference).map(function (b) {
      return '<span class="rcpt-bar' + (b.faint ? ' rcpt-bar-faint' : '') + '" style="width:' + b.width + 'px"></span>';
    }).join('') + '</div>');

    out.push('<div class="rcpt-footer">' + escapeHtml(FOOTER_TEXT) + '</div>');

    return '<div class="rcpt-viewport"><div class="rcpt">' + out.join('') + '</div></div>';
  }

  function print(receipt) {
    if (!receipt || isBlank(receipt.method)) {
      console.warn('PellorReceipt.print: refusing to print without a payment method');
      return;
    }
    // The page rule waits for the receipt's printed height (js/print-root.js).
    var printing = window.PellorPrintRoot.open(render(receipt), '');
    requestAnimationFrame(function () {
      var el = printing.root.querySelector('.rcpt');
      el.style.width = PRINT_WIDTH;
      el.style.maxWidth = 'none';
      el.style.setProperty('--rcpt-pad', PRINT_PADDING);
      // Both page dimensions are given: a length cannot be mixed with auto.
      var h = Math.ceil(el.getBoundingClientRect().height * 25.4 / 96) + 10;
      printing.pageRule.textContent = '@page { size: 80mm ' + h + 'mm; margin: 4mm; }';
      requestAnimationFrame(function () {
        window.print();
      });
    });
  }

  // The receipt as it stands on screen, as a PDF page of exactly its size.
  // html2pdf.js is loaded by the page itself; without it this rejects.
  function savePdf(el, fileName) {
    if (typeof window.html2pdf !== 'function') return Promise.reject(new Error('the PDF library is not loaded'));
    var r = el.getBoundingClientRect();
    return Promise.resolve(window.html2pdf().set({
      margin: 0,
      filename: fileName,
      image: { type: 'jpeg', quality: 0.98 },
      html2canvas: { scale: 2, backgroundColor: '#ffffff', useCORS: true },
      jsPDF: { unit: 'px', format: [Math.ceil(r.width), Math.ceil(r.height)], orientation: 'portrait', hotfixes: ['px_scaling'] },
    }).from(el).save());
  }

  // The system share sheet when there is one (a cancelled share is no
  // failure); else the page's own way out, e.g. the messenger's chat link.
  function share(text, fallback) {
    if (typeof navigator !== 'undefined' && navigator.share) {
      return Promise.resolve(navigator.share({ title: 'Pellor Receipt', text: text })).catch(function () {});
    }
    if (typeof fallback === 'function') fallback(text);
    return Promise.resolve();
  }

  var PellorReceipt = {
    configure: function (shop) {
      defaultShop = shop || null;
    },
    html: function (receipt) {
      return render(receipt);
    },
    print: print,
    savePdf: savePdf,
    share: share,
  };

  if (typeof window !== 'undefined') window.PellorReceipt = PellorReceipt;
  if (typeof module === 'object' && module && module.exports) {
    module.exports = {
      PellorReceipt: PellorReceipt,
      barPattern: barPattern,
      money: money,
      render: render,
      escapeHtml: escapeHtml,
    };
  }
})();
