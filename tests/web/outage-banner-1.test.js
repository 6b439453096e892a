'use strict';
// The offline bar over share 1 of 3 of the framed pages (see outage-banner.js).
require('./outage-banner').bannerSuite(0, 3);
