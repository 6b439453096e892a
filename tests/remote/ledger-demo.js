'use strict';
// What the demo's sales and orders carry for the transactions ledger beyond
// the dashboard's and the orders page's figures: how each counter sale was
// paid (cash with the change given, mobile money, retail or wholesale
// credit), its customer, invoice number, line prices and cost; the time and
// mobile-money channel of each order payment and the orders' costs; and a
// few orders that mirror a counter sale into a registered customer's
// history. No date, total, status or customer of the dashboard changes; a
// generator of its own keeps the other sequences untouched.

function rng(seed) {
  let s = seed >>> 0;
  return () => { s = (s * 1664525 + 1013904223) >>> 0; return s / 4294967296; };
}

const NAMES = ['Halima Mushi', 'Juma Nyerere', 'Neema Kileo', 'Baraka Mrisho', 'Rehema Massawe', 'Said Temba', 'Upendo Swai'];
const CHANNELS = ['mpesa', 'mpesa', 'tigopesa', 'airtelmoney', 'halopesa'];
const MIN = 60000;

function decorateLedgerDemo(d) {
  const r = rng(20261217);
  const iso = (t) => new Date(t).toISOString();
  const sales = d.sales.slice().sort((a, b) => String(a.sold_at).localeCompare(String(b.sold_at)));
  sales.forEach((s, i) => {
    const x = r();
    s.payment_method = x < 0.76 ? 'cash' : x < 0.9 ? 'mobile_money' : x < 0.96 ? 'retail_credit' : 'wholesale_credit';
    s.invoice_number = 'POS-D' + String(i + 1).padStart(4, '0');
    if (r() < 0.4) {
      s.customer_name = NAMES[Math.floor(r() * NAMES.length)];
      s.customer_phone = '07' + String(10000000 + Math.floor(r() * 89999999));
    } else {
      s.customer_name = null;
    }
    (s.items || []).forEach((l) => { l.unit_price = l.quantity ? l.total / l.quantity : l.total; l.discount_percent = 0; });
    s.subtotal = s.total;
    s.discount_amount = 0;
    if (s.payment_method === 'cash') {
      const received = Math.ceil(s.total / 5000) * 5000 + (r() < 0.3 ? 5000 : 0);
      s.cash_received = received;
      s.change_given = received - s.total;
    } else {
      s.cash_received = null;
      s.change_given = null;
    }
    s.cost = r() < 0.85 ? Math.round(s.total * (0.55 + r() * 0.15)) : null;
  });
  for (const o of d.orders) {
    const pays = Array.isArray(o.payments) ? o.payments : [];
    const created = new Date(o.created_at).getTime();
    pays.forEach((p, k) => {
      if (!p.submitted_at) p.submitted_at = iso(created + (k + 1) * (5 + Math.floor(r() * 50)) * MIN);
      if (!p.channel && o.payment_method === 'mobile_money') p.channel = CHANNELS[Math.floor(r() * CHANNELS.length)];
    });
    if (o.confirmed_at === undefined && o.status !== 'cancelled') o.confirmed_at = iso(created + 20 * MIN);
    if (o.cost === undefined) o.cost = r() < 0.7 ? Math.round(Number(o.total) * (0.58 + r() * 0.12)) : null;
  }
  // Three registered customers' copies of counter sales: the ledger lists the sale, not the copy.
  const named = sales.filter((s) => s.customer_name).slice(-3);
  const plain = d.orders.filter((o) => o.status === 'delivered' && !o.pos_sale_id).slice(0, named.length);
  plain.forEach((o, i) => { o.pos_sale_id = named[i].id; });
  return d;
}

module.exports = { decorateLedgerDemo };
