/*
 * A search that waits for the typing to pause and draws only the answer to
 * the latest question: every request carries a number, and an answer whose
 * number is no longer the newest is dropped, so a slow early answer never
 * replaces what a later keystroke asked for. Publishes
 * `PellorDebouncedSearch`.
 *
 *   var s = PellorDebouncedSearch.create({
 *     delay: 300,                        // ms after the last input (0: ask at once)
 *     run: function (text) { return promise },
 *     onResult: function (answer, text) {},
 *     onError: function (err, text) {},  // optional; failures are otherwise only logged
 *   });
 *   s.input(text)   // schedule a request for text (replaces any scheduled one)
 *   s.now(text)     // ask at once
 *   s.cancel()      // drop what is scheduled and every answer still on its way
 */
(function () {
  'use strict';

  function create(options) {
    var o = options || {};
    var delay = typeof o.delay === 'number' && o.delay >= 0 ? o.delay : 300;
    var seq = 0;
    var timer = null;

    function ask(text) {
      var mine = ++seq;
      var answer;
      try { answer = Promise.resolve(o.run(text)); } catch (e) { answer = Promise.reject(e); }
      return answer.then(function (value) {
        if (mine !== seq) return;
        if (typeof o.onResult === 'function') o.onResult(value, text);
      }, function (err) {
        if (mine !== seq) return;
        if (typeof o.onError === 'function') o.onError(err, text);
        else console.warn('search failed:', err);
      });
    }

    function cancel() {
      clearTimeout(timer);
      timer = null;
      seq++;
    }

    function input(text) {
      cancel();
      if (delay === 0) return ask(text);
      timer = setTimeout(function () { timer = null; ask(text); }, delay);
      return undefined;
    }

    return { input: input, now: function (text) { cancel(); return ask(text); }, cancel: cancel };
  }

  window.PellorDebouncedSearch = { create: create };
})();
