/*
 * The item search menu that a line row opens: the pharmacy's own stock
 * first ("In your inventory"), then what the shared catalogue adds
 * ("Pellor catalog — new to you"), asked 300 ms after the typing pauses.
 * One menu is open at a time. Publishes `PellorItemSearch`. Needs
 * js/api.js and js/debounced-search.js first.
 *
 *   PellorItemSearch.open(anchorEl, {
 *     items: [...],          // stock items: {medicineId, label, labelHtml, generic, strength, image, price, packName,
 *                            //   packSize, stock, company: {name, country} | null}
 *     onPick: function (item) {},   // item.inStock tells a stock item from a catalogue one
 *     width: 600, flipBelow: 440,   // menu width; open upward when less room than this below
 *     compact: false,               // rows without price, pack and stock
 *     receiving: false,             // rows for goods receiving: the strength tinted in the label, generic name
 *                                   //   and company under it, only the stock on the right
 *     emptyHtml: '',                // markup shown when nothing matches (default "No matching item")
 *   }) -> { close() }
 *   PellorItemSearch.close()
 */
(function () {
  'use strict';

  var CATALOGUE_LIMIT = 8;
  var FIRST_ROWS = 8;
  var EDGE = 12;
  var esc = function (v) { return window.Pellor.escapeHtml(v); };

  var CSS =
    '.pis-menu{position:fixed;z-index:1200;background:#fff;border:1px solid var(--border,#e2e6e5);border-radius:14px;' +
    'box-shadow:0 12px 32px rgba(16,40,36,.16);display:flex;flex-direction:column;max-height:420px;overflow:hidden;box-sizing:border-box}' +
    '.pis-head{padding:10px;border-bottom:1px solid var(--border,#e2e6e5);position:relative}' +
    '.pis-head i{position:absolute;left:22px;top:50%;transform:translateY(-50%);color:var(--text-light,#9aa09e)}' +
    '.pis-head input{width:100%;box-sizing:border-box;padding:9px 12px 9px 34px;border:1px solid var(--border,#e2e6e5);' +
    'border-radius:10px;font:inherit;font-size:13.5px;outline:none}' +
    '.pis-head input:focus{border-color:var(--tropical-forest,#1f4842)}' +
    '.pis-body{overflow-y:auto;padding:6px}' +
    '.pis-group{font-size:11px;font-weight:800;letter-spacing:.04em;text-transform:uppercase;color:var(--text-mid,#6b6f6e);padding:8px 8px 4px}' +
    '.pis-group span{font-weight:600;text-transform:none;letter-spacing:0;color:var(--text-light,#9aa09e)}' +
    '.pis-row{display:flex;gap:10px;align-items:center;width:100%;border:0;background:none;text-align:left;padding:8px;' +
    'border-radius:10px;cursor:pointer;font:inherit;color:var(--text-dark,#1a1a1a)}' +
    '.pis-row:hover,.pis-row:focus{background:var(--cumulus,#ecf4e9);outline:none}' +
    '.pis-thumb{flex:none;width:36px;height:36px;border-radius:9px;background:var(--cumulus,#ecf4e9);display:flex;' +
    'align-items:center;justify-content:center;color:var(--tropical-forest,#1f4842);overflow:hidden;font-size:18px}' +
    '.pis-thumb img{width:100%;height:100%;object-fit:cover}' +
    '.pis-main{flex:1;min-width:0}' +
    '.pis-label{font-size:13.5px;font-weight:700;white-space:nowrap;overflow:hidden;text-overflow:ellipsis}' +
    '.pis-meta{font-size:12px;color:var(--text-mid,#6b6f6e);white-space:nowrap;overflow:hidden;text-overflow:ellipsis}' +
    '.pis-side{flex:none;text-align:right;font-size:12px;color:var(--text-mid,#6b6f6e)}' +
    '.pis-price{font-size:13px;font-weight:800;color:var(--text-dark,#1a1a1a)}' +
    '.pis-out{color:var(--ruby,#f73540)}' +
    '.pis-label .med-strength{color:var(--tropical-forest,#1f4842);background:var(--cumulus,#ecf4e9);border-radius:6px;padding:0 5px}' +
    '.pis-empty a{font-weight:700;margin-left:4px}' +
    '.pis-empty{padding:22px 12px;text-align:center;color:var(--text-mid,#6b6f6e);font-size:13px}';

  function addStyle() {
    if (document.getElementById('pisStyle')) return;
    var st = document.createElement('style');
    st.id = 'pisStyle';
    st.textContent = CSS;
    (document.head || document.documentElement).appendChild(st);
  }

  function isBlank(v) { return v === null || v === undefined || v === ''; }

  function companyText(c) {
    if (!c || isBlank(c.name)) return '';
    return c.name + (isBlank(c.country) ? '' : ', ' + c.country);
  }

  function fromCatalogue(m) {
    var images = Array.isArray(m.images) ? m.images : [];
    var img = images.filter(function (i) { return i && i.is_primary; })[0] || images[0] || null;
    var company = m.company && typeof m.company === 'object' ? m.company : (isBlank(m.company) ? null : { name: String(m.company) });
    return {
      medicineId: m.id,
      label: window.Pellor.medicineLabel(m),
      labelHtml: window.Pellor.medicineLabelHtml(m),
      generic: isBlank(m.generic_name) ? '' : String(m.generic_name),
      strength: isBlank(m.strength) ? '' : String(m.strength),
      image: img && !isBlank(img.image_url) ? img.image_url : null,
      price: null,
      company: company ? { name: isBlank(company.name) ? '' : String(company.name), country: isBlank(company.country) ? '' : String(company.country) } : null,
      inStock: false,
    };
  }

  var current = null;

  function close() {
    if (current) current.close();
  }

  function open(anchor, options) {
    close();
    addStyle();
    var o = options || {};
    var stock = (Array.isArray(o.items) ? o.items : []).map(function (i) { var c = Object.assign({}, i); c.inStock = true; return c; });
    var width = o.width || 600;
    var flipBelow = o.flipBelow || 440;
    var compact = !!o.compact;
    var receiving = !!o.receiving;
    var catalogue = [];
    var pending = false;
    var term = '';

    var menu = document.createElement('div');
    menu.className = 'pis-menu';
    menu.setAttribute('role', 'dialog');
    menu.innerHTML = '<div class="pis-head"><i class="ph ph-magnifying-glass" aria-hidden="true"></i>' +
      '<input type="text" placeholder="Search medicine name or brand\u2026" autocomplete="off"></div><div class="pis-body"></div>';
    var input = menu.querySelector('input');
    var body = menu.querySelector('.pis-body');
    var shown = [];

    var stocked = {};
    stock.forEach(function (i) { if (!isBlank(i.medicineId)) stocked[String(i.medicineId)] = true; });

    var search = window.PellorDebouncedSearch.create({
      delay: 300,
      run: function (t) { return window.Pellor.get('/medicines', { q: t, limit: CATALOGUE_LIMIT }); },
      onResult: function (ans) {
        pending = false;
        catalogue = (Array.isArray(ans) ? ans : []).filter(function (m) { return m && !stocked[String(m.id)]; }).map(fromCatalogue);
        render();
      },
      onError: function (err) {
        console.warn('item search: catalogue', err);
        pending = false;
        catalogue = [];
        render();
      },
    });

    function stockText(item) { return item.stock > 0 ? window.Pellor.fmtNumber(item.stock) + ' in stock' : 'Out of stock'; }
    function rowHtml(item, i) {
      var thumb = item.image ? '<img alt="" src="' + esc(item.image) + '">' : '<i class="ph ph-pill" aria-hidden="true"></i>';
      if (receiving) return receivingRowHtml(item, i, thumb);
      var meta = [item.strength, [item.generic, companyText(item.company)].filter(Boolean).join(' \u2014 ')].filter(Boolean).join(' \u00b7 ');
      var side = '';
      if (item.inStock && !compact) {
        var pack = isBlank(item.packName) ? '' : item.packName + (item.packSize > 1 ? ' (' + item.packSize + ')' : '');
        side = '<div class="pis-side">' + (item.price === null || item.price === undefined ? '' : '<div class="pis-price">' + esc(window.Pellor.fmtMoney(item.price)) + '</div>') +
          (pack ? '<div>' + esc(pack) + '</div>' : '') + '<div class="' + (item.stock > 0 ? '' : 'pis-out') + '">' + esc(stockText(item)) + '</div></div>';
      }
      return '<button type="button" class="pis-row" data-i="' + i + '"><span class="pis-thumb">' + thumb + '</span>' +
        '<span class="pis-main"><div class="pis-label">' + esc(item.label) + '</div><div class="pis-meta">' + esc(meta) + '</div></span>' + side + '</button>';
    }
    function receivingRowHtml(item, i, thumb) {
      var meta = [item.generic, companyText(item.company)].filter(Boolean).join(' \u00b7 ');
      var side = item.inStock ? '<div class="pis-side"><div class="' + (item.stock > 0 ? '' : 'pis-out') + '">' + esc(stockText(item)) + '</div></div>' : '';
      return '<button type="button" class="pis-row" data-i="' + i + '"><span class="pis-thumb">' + thumb + '</span>' +
        '<span class="pis-main"><div class="pis-label">' + (item.labelHtml || esc(item.label)) + '</div><div class="pis-meta">' + esc(meta) + '</div></span>' +
        side + '</button>';
    }

    // The stock rows on the screen: kept as they are while only the
    // catalogue's part changes, since its answer often comes while a finger
    // is on one of them, and a row drawn again under it loses that tap.
    var drawnStock = null;
    function render() {
      var t = term.trim().toLowerCase();
      var mine = t ? stock.filter(function (i) { return String(i.label || '').toLowerCase().indexOf(t) >= 0; }) : stock.slice(0, FIRST_ROWS);
      var extra = t ? catalogue : [];
      shown = mine.concat(extra);
      if (!shown.length) {
        drawnStock = null;
        body.innerHTML = '<div class="pis-empty">' + (t && pending ? 'Searching\u2026' : (o.emptyHtml || 'No matching item')) + '</div>';
        return;
      }
      var stockHtml = mine.length ? '<div class="pis-group">In your inventory</div>' + mine.map(function (i, k) { return rowHtml(i, k); }).join('') : '';
      var extraHtml = extra.length ? '<div class="pis-group">Pellor catalog <span>\u2014 new to you</span></div>' +
        extra.map(function (i, k) { return rowHtml(i, mine.length + k); }).join('') : '';
      if (stockHtml && stockHtml === drawnStock) {
        while (body.children.length > mine.length + 1) body.removeChild(body.lastElementChild);
        body.insertAdjacentHTML('beforeend', extraHtml);
      } else {
        body.innerHTML = stockHtml + extraHtml;
      }
      drawnStock = stockHtml;
      Array.prototype.forEach.call(body.querySelectorAll('.pis-thumb img:not([data-pis-wired])'), function (img) {
        img.setAttribute('data-pis-wired', '');
        img.addEventListener('error', function () { img.parentNode.innerHTML = '<i class="ph ph-pill" aria-hidden="true"></i>'; });
      });
    }

    function place() {
      var r = anchor.getBoundingClientRect();
      var w = Math.min(width, window.innerWidth - 2 * EDGE);
      menu.style.width = w + 'px';
      var left = Math.max(EDGE, Math.min(r.left, window.innerWidth - w - EDGE));
      menu.style.left = left + 'px';
      var below = window.innerHeight - r.bottom;
      var above = r.top;
      var h = menu.offsetHeight;
      if (below < flipBelow && above > below) {
        menu.style.top = Math.max(EDGE, r.top - 6 - h) + 'px';
      } else {
        menu.style.top = Math.min(r.bottom + 6, Math.max(EDGE, window.innerHeight - h - EDGE)) + 'px';
      }
    }

    input.addEventListener('input', function () {
      term = input.value;
      var t = term.trim();
      catalogue = [];
      if (!t) { search.cancel(); pending = false; render(); return; }
      pending = true;
      render();
      search.input(t);
    });
    body.addEventListener('click', function (ev) {
      var row = ev.target.closest('.pis-row');
      if (!row) return;
      var item = shown[Number(row.getAttribute('data-i'))];
      api.close();
      if (item && typeof o.onPick === 'function') o.onPick(item);
    });
    function onDoc(ev) { if (!menu.contains(ev.target) && !anchor.contains(ev.target)) api.close(); }
    function onKey(ev) { if (ev.key === 'Escape') api.close(); }

    render();
    document.body.appendChild(menu);
    place();
    input.focus();
    document.addEventListener('click', onDoc, true);
    document.addEventListener('keydown', onKey, true);

    var api = {
      el: menu,
      close: function () {
        search.cancel();
        if (menu.parentNode) menu.parentNode.removeChild(menu);
        document.removeEventListener('click', onDoc, true);
        document.removeEventListener('keydown', onKey, true);
        if (current === api) current = null;
      },
    };
    current = api;
    return api;
  }

  window.PellorItemSearch = { open: open, close: close };
})();
