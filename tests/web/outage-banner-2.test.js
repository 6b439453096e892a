'use strict';
// The offline bar over share 2 of 3 of the framed pages (see outage-banner.js).
require('./outage-banner').bannerSuite(1, 3);
