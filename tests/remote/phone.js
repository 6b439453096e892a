'use strict';
// Phone numbers are compared by their national form: "+255 700 000 001" is "0700000001".
function normalPhone(p) {
  let d = String(p || '').replace(/\D/g, '');
  if (d.startsWith('255')) d = '0' + d.slice(3);
  return d;
}
module.exports = { normalPhone };
