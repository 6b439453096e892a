/*
 * The small counter calculator of the receiving pages: a round button at the
 * bottom right opens a key pad. It never writes into a form. Sums are worked
 * out by a fixed grammar rather than a general expression evaluator, so no
 * typed text is ever run: numbers, the four operators (× and ÷ before + and
 * −) and a postfix % that divides the number before it by 100. Publishes
 * `PellorCalculator`.
 *
 *   PellorCalculator.evaluate('2500×20%')  -> 500     (null when there is no result)
 *   PellorCalculator.mount({ raised: false, onNoResult() {} }) -> { open(), close(), el }
 *     raised: the button sits higher (above a page's bottom action bar)
 */
(function () {
  'use strict';

  var OPS = { '+': 1, '\u2212': 1, '\u00d7': 2, '\u00f7': 2 };
  var KEYS = ['C', '\u232b', '%', '\u00f7', '7', '8', '9', '\u00d7', '4', '5', '6', '\u2212', '1', '2', '3', '+', '0', '.', '='];
  var HINT = 'Tip: case price \u00f7 units per case = unit cost. 20% means 0.2, so 2500\u00d720% = 500.';

  // Runs of digits and points are numbers, % scales the number just before
  // it, the four operators stand alone; anything else is dropped.
  function tokens(expr) {
    var out = [];
    var s = String(expr == null ? '' : expr);
    for (var i = 0; i < s.length;) {
      var ch = s.charAt(i);
      if (/[0-9.]/.test(ch)) {
        var j = i;
        while (j < s.length && /[0-9.]/.test(s.charAt(j))) j++;
        out.push(parseFloat(s.slice(i, j)));
        i = j;
        continue;
      }
      if (ch === '%') {
        if (out.length && typeof out[out.length - 1] === 'number') out[out.length - 1] = out[out.length - 1] / 100;
      } else if (OPS[ch]) out.push(ch);
      i++;
    }
    return out;
  }

  // One pass folds the operators of one rank from left to right and stops at
  // an operator with no number after it (a trailing operator is ignored).
  function fold(list, rank) {
    var out = [list[0]];
    for (var i = 1; i < list.length; i += 2) {
      var op = list[i];
      var b = list[i + 1];
      if (!OPS[op] || typeof b !== 'number') break;
      if (OPS[op] !== rank) { out.push(op, b); continue; }
      var a = out.pop();
      if (op === '\u00f7' && b === 0) return null;
      out.push(op === '\u00d7' ? a * b : op === '\u00f7' ? a / b : op === '+' ? a + b : a - b);
    }
    return out;
  }

  function evaluate(expr) {
    var list = tokens(expr);
    if (!list.length || typeof list[0] !== 'number') return null;
    var products = fold(list, 2);
    if (!products) return null;
    var sums = fold(products, 1);
    if (!sums) return null;
    var r = sums[0];
    return typeof r === 'number' && isFinite(r) ? Math.round(r * 100) / 100 : null;
  }

  // A negative result keeps the pad's own minus sign.
  function show(n) { return n < 0 ? '\u2212' + String(-n) : String(n); }

  var CSS =
    '.pcalc-btn{position:fixed;right:24px;bottom:24px;z-index:2200;width:52px;height:52px;border-radius:50%;border:0;cursor:pointer;' +
    'background:var(--tropical-forest,#1f4842);color:#fff;font-size:24px;box-shadow:0 10px 26px rgba(16,40,36,.28);display:flex;' +
    'align-items:center;justify-content:center}' +
    '.pcalc-btn.raised{bottom:96px}' +
    '.pcalc-pad{position:fixed;right:24px;bottom:88px;z-index:2201;width:272px;background:#fff;border:1px solid var(--border,#e6e6e6);' +
    'border-radius:18px;box-shadow:0 18px 44px rgba(16,40,36,.22);padding:14px;box-sizing:border-box;display:none}' +
    '.pcalc-pad.raised{bottom:160px}' +
    '.pcalc-pad.open{display:block}' +
    '.pcalc-screen{background:var(--cumulus,#ecf4e9);border-radius:12px;padding:12px 14px;text-align:right;font-size:24px;font-weight:700;' +
    'min-height:56px;overflow-wrap:anywhere;font-variant-numeric:tabular-nums;color:var(--text-dark,#1a1a1a);box-sizing:border-box}' +
    '.pcalc-keys{display:grid;grid-template-columns:repeat(4,1fr);gap:8px;margin-top:12px}' +
    '.pcalc-keys button{height:44px;border-radius:12px;border:1px solid var(--border,#e6e6e6);background:#fff;cursor:pointer;font-size:17px;font-weight:700}' +
    '.pcalc-keys button:hover{background:var(--cumulus,#ecf4e9)}' +
    '.pcalc-keys .op{color:var(--tropical-forest,#1f4842);background:#f6faf4}' +
    '.pcalc-keys .eq{grid-column:span 2;background:var(--tropical-forest,#1f4842);color:#fff;border-color:transparent}' +
    '.pcalc-hint{margin:12px 0 0;font-size:11.5px;line-height:1.45;color:var(--text-mid,#6b6f6e)}';

  function addStyle() {
    if (document.getElementById('pcalcStyle')) return;
    var st = document.createElement('style');
    st.id = 'pcalcStyle';
    st.textContent = CSS;
    (document.head || document.documentElement).appendChild(st);
  }

  function mount(options) {
    var o = options || {};
    addStyle();
    var expr = '';
    var btn = document.createElement('button');
    btn.type = 'button';
    btn.className = 'pcalc-btn' + (o.raised ? ' raised' : '');
    btn.title = 'Calculator';
    btn.setAttribute('aria-label', 'Calculator');
    btn.innerHTML = '<i class="ph ph-calculator" aria-hidden="true"></i>';
    var pad = document.createElement('div');
    pad.className = 'pcalc-pad' + (o.raised ? ' raised' : '');
    pad.setAttribute('role', 'dialog');
    pad.setAttribute('aria-label', 'Calculator');
    pad.innerHTML = '<div class="pcalc-screen" aria-live="polite"></div><div class="pcalc-keys">' + KEYS.map(function (k) {
      var cls = k === '=' ? 'eq' : (OPS[k] || k === '%' || k === 'C' || k === '\u232b') ? 'op' : '';
      var label = k === '\u232b' ? ' aria-label="Backspace"' : '';
      return '<button type="button" class="' + cls + '" data-key="' + k + '"' + label + '>' + k + '</button>';
    }).join('') + '</div><p class="pcalc-hint"></p>';
    pad.querySelector('.pcalc-hint').textContent = HINT;
    var screen = pad.querySelector('.pcalc-screen');
    function paint() { screen.textContent = expr === '' ? '0' : expr; }

    function press(k) {
      if (k === 'C') expr = '';
      else if (k === '\u232b') expr = expr.slice(0, -1);
      else if (k === '=') {
        if (expr === '') return;
        var r = evaluate(expr);
        if (r === null) {
          expr = '';
          if (typeof o.onNoResult === 'function') o.onNoResult();
        } else expr = show(r);
      } else expr += k;
      paint();
    }
    pad.addEventListener('click', function (ev) {
      var key = ev.target.closest('button[data-key]');
      if (key) press(key.getAttribute('data-key'));
    });
    var api = {
      el: pad,
      button: btn,
      open: function () { pad.classList.add('open'); },
      close: function () { pad.classList.remove('open'); },
    };
    btn.addEventListener('click', function () { if (pad.classList.contains('open')) api.close(); else api.open(); });
    document.addEventListener('click', function (ev) {
      if (pad.classList.contains('open') && !pad.contains(ev.target) && !btn.contains(ev.target)) api.close();
    }, true);
    paint();
    document.body.appendChild(btn);
    document.body.appendChild(pad);
    return api;
  }

  window.PellorCalculator = { evaluate: evaluate, mount: mount, HINT: HINT };
})();
