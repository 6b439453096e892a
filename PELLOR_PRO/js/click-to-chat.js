'use strict';
// The messenger's click-to-chat link: a chat opened in a new window with a
// text already typed, addressed to a number when one is known. Publishes
// `PellorClickToChat`.
(function () {
  // The app's setting, read when a link is made (the request wrapper may load
  // after this script); the same address where it is not loaded.
  function chatBase() {
    var P = typeof window !== 'undefined' && window.Pellor;
    return (P && P.CHAT_BASE) || 'https://wa.me/';
  }

  // A Tanzanian mobile number in international form without the plus, or ''
  // when the digits are no mobile number.
  function normalise(phone) {
    var d = String(phone === null || phone === undefined ? '' : phone).replace(/\D/g, '');
    if (d.length === 12 && d.indexOf('255') === 0) d = d.slice(3);
    else if (d.length === 10 && d.charAt(0) === '0') d = d.slice(1);
    else if (d.length !== 9) return '';
    return /^[67]/.test(d) ? '255' + d : '';
  }

  function url(text, phone) {
    return chatBase() + normalise(phone) + '?text=' + encodeURIComponent(String(text === null || text === undefined ? '' : text));
  }

  function open(text, phone) {
    window.open(url(text, phone), '_blank', 'noopener');
  }

  var PellorClickToChat = { url: url, open: open, normalise: normalise };
  if (typeof window !== 'undefined') window.PellorClickToChat = PellorClickToChat;
  if (typeof module !== 'undefined' && module.exports) module.exports = PellorClickToChat;
})();
