(function () {
  'use strict';

  // The map library (leaflet 1.9.4, copied from its npm package into
  // vendor/), checked against its digests and added only when a page first
  // draws a map. Its tiles come from the tile server: pages work without
  // them (no network) and keep the rest.
  var LEAFLET = {
    script: 'vendor/leaflet/leaflet.js',
    scriptIntegrity: 'sha256-20nQCchB9co0qIjJZRGuk2/Z9VM+kNiyxNV1lvTlZBo=',
    style: 'vendor/leaflet/leaflet.css',
    styleIntegrity: 'sha256-p4NxAoJBhIIN+hmNHrzRCf9tD/miZyoHS5obTRR9BMY=',
  };
  var TILES = 'https://{s}.tile.openstreetmap.org/{z}/{x}/{y}.png';
  var ATTRIBUTION = '&copy; OpenStreetMap contributors';

  var loading = null;

  function ready() { return window.L && typeof window.L.map === 'function' ? window.L : null; }

  // Adds the library once; answers its global or fails.
  function load() {
    if (ready()) return Promise.resolve(ready());
    if (loading) return loading;
    loading = new Promise(function (resolve, reject) {
      var css = document.createElement('link');
      css.rel = 'stylesheet';
      css.href = LEAFLET.style;
      css.integrity = LEAFLET.styleIntegrity;
      css.crossOrigin = 'anonymous';
      document.head.appendChild(css);
      var js = document.createElement('script');
      js.src = LEAFLET.script;
      js.integrity = LEAFLET.scriptIntegrity;
      js.crossOrigin = 'anonymous';
      js.async = true;
      js.addEventListener('load', function () {
        if (ready()) resolve(ready()); else reject(new Error('no map library'));
      });
      js.addEventListener('error', function () { reject(new Error('no map library')); });
      document.head.appendChild(js);
    });
    // A later draw may try again (the connection may be back).
    loading.catch(function () { loading = null; });
    return loading;
  }

  function tiles(L) { return L.tileLayer(TILES, { maxZoom: 19, attribution: ATTRIBUTION }); }

  window.PellorMap = { load: load, tiles: tiles, LEAFLET: LEAFLET };
})();
