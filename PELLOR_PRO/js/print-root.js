'use strict';
// The print root both paper renderers share, so one print runs at a time,
// whichever renderer started it: the markup to print sits in a root next to
// the page's own content (the renderers' style sheets show only the root in
// print), with a style element holding the page rule of this print alone.
// Both go 100 ms after the print dialog closes.
(function () {
  var CLEANUP_DELAY_MS = 100;

  function removeEarlierPrint() {
    var old = document.querySelectorAll('.doc-print-root, style.doc-print-page-rule');
    for (var i = 0; i < old.length; i++) old[i].parentNode.removeChild(old[i]);
  }

  // Answers the root and the page-rule element; a renderer that knows its
  // page size only after layout writes the rule into it later.
  function open(markup, pageRule) {
    removeEarlierPrint();
    var style = document.createElement('style');
    style.className = 'doc-print-page-rule';
    style.textContent = pageRule || '';
    document.head.appendChild(style);
    var root = document.createElement('div');
    root.className = 'doc-print-root';
    root.innerHTML = markup;
    document.body.appendChild(root);
    function afterPrint() {
      window.removeEventListener('afterprint', afterPrint);
      setTimeout(function () {
        if (root.parentNode) root.parentNode.removeChild(root);
        if (style.parentNode) style.parentNode.removeChild(style);
      }, CLEANUP_DELAY_MS);
    }
    window.addEventListener('afterprint', afterPrint);
    return { root: root, pageRule: style };
  }

  window.PellorPrintRoot = { open: open };
})();
