'use strict';
// Chat with the pharmacy's customers, support tickets and their replies, and
// the files sent in a chat. The lists themselves (chat_threads,
// support_tickets, disputes, notifications) are read by routes/widgets.js;
// this file adds a thread's messages (state.chat_messages, each tagged with
// its thread_id), sending and attaching (every stored message also goes out
// on the thread's chat sockets), the read mark, a ticket's detail, new
// tickets and replies. The control switch POST /__control/customer-message
// {thread_id, text, attachment_url?, attachment_name?} makes the customer write
// into a thread (with a document, when an address is given). The demo run
// (server.js --demo) and a fixture with `messages_demo: true` give Uhuru
// Pharmacy conversations with unread messages, tickets in every status,
// reported issues and a week of notifications; in the demo run a customer
// answers each message of the pharmacy a few seconds later.
const crypto = require('node:crypto');
const { myTickets } = require('./widgets');

const DEMO_RUN = !!(require.main && /server\.js$/.test(require.main.filename || '') && process.argv.includes('--demo'));
const DEMO_PHARMACY = 'ph-uhuru';
const MIN = 60000;
const HOUR = 60 * MIN;
const DAY = 24 * HOUR;
const REPLY_MS = 4000;
const REPLIES = ['Asante sana! I will pass by this evening.', 'Okay, thank you. Is it still in stock?',
  'Thanks — how much will that be?', 'Great, see you soon.'];

// The files sent in chats, by id; kept outside the state so the fixture stays JSON.
const FILES = new Map();

const iso = (t) => new Date(t).toISOString();
const uuid = () => crypto.randomUUID();

function list(state, key) {
  if (!Array.isArray(state[key])) state[key] = [];
  return state[key];
}

function storeMessage(remote, thread, fields) {
  const msg = { id: 'msg-' + uuid(), thread_id: thread.id, sender: 'customer', text: '', attachment_url: null,
    attachment_type: null, attachment_name: null, created_at: iso(Date.now()), ...fields };
  list(remote.state, 'chat_messages').push(msg);
  thread.last_message_text = msg.text || (msg.attachment_type === 'image' ? '📷 Photo' : msg.attachment_url ? '📄 Document' : '');
  thread.last_message_at = msg.created_at;
  if (msg.sender !== 'pharmacy') thread.unread_count = (Number(thread.unread_count) || 0) + 1;
  remote.pushChat(thread.id, msg);
  return msg;
}

function seedDemo(state) {
  const pid = DEMO_PHARMACY;
  const now = Date.now();
  const threads = list(state, 'chat_threads');
  const messages = list(state, 'chat_messages');
  if (!threads.some((t) => t.pharmacy_id === pid)) {
    const people = [
      ['th-demo-1', 'Grace Mwakyusa', '0754321987', 2, [
        ['customer', 'Habari! Do you have Amoxicillin 500mg capsules?', 3 * HOUR],
        ['pharmacy', 'Yes, we have them. A prescription is needed for antibiotics.', 3 * HOUR - 5 * MIN],
        ['customer', 'I have one from Muhimbili. Can I send a photo?', 40 * MIN],
        ['customer', 'Also, are you open on Sunday?', 12 * MIN]]],
      ['th-demo-2', 'Joseph Mrema', '0713555010', 1, [
        ['pharmacy', 'Your order is ready for pickup.', DAY + 2 * HOUR],
        ['customer', 'Thank you, I will come tomorrow morning.', DAY + HOUR]]],
      ['th-demo-3', 'Halima Said', '', 0, [
        ['customer', 'Is Panadol Extra available in packs of 24?', 3 * DAY],
        ['pharmacy', 'Yes — TZS 4,500 a pack.', 3 * DAY - 20 * MIN]]],
      ['th-demo-4', 'Peter Lyimo', '0688123456', 0, []],
    ];
    for (const [id, name, phone, unread, lines] of people) {
      const rows = lines.map(([sender, text, ago], i) => ({ id: id + '-m' + i, thread_id: id, sender, text, attachment_url: null,
        attachment_type: null, attachment_name: null, created_at: iso(now - ago) }));
      messages.push(...rows);
      const last = rows[rows.length - 1];
      threads.push({ id, pharmacy_id: pid, customer_name: name, customer_phone: phone || null,
        last_message_text: last ? last.text : null, last_message_at: last ? last.created_at : iso(now - 6 * DAY), unread_count: unread });
    }
  }
  const tickets = list(state, 'support_tickets');
  if (!tickets.some((t) => t.pharmacy_id === pid)) {
    const msg = (sender, body, ago) => ({ sender_type: sender, body, attachment_url: null, created_at: iso(now - ago) });
    tickets.push(
      { id: 'tk-demo-1', pharmacy_id: pid, subject: 'Receipt printer stops after every sale', category: 'general', status: 'open',
        created_at: iso(now - 2 * HOUR), messages: [msg('pharmacy', 'The 80 mm printer pauses after each receipt until we press feed.', 2 * HOUR)] },
      { id: 'tk-demo-2', pharmacy_id: pid, subject: 'Prescription photo unreadable for a patient', category: 'prescription_help', status: 'in_progress',
        created_at: iso(now - 2 * DAY), messages: [msg('pharmacy', 'A patient sent a blurred photo; can support ask for a new one?', 2 * DAY),
          msg('support', 'We have contacted the patient and asked for a clearer photo.', DAY)] },
      { id: 'tk-demo-3', pharmacy_id: pid, subject: 'Change the pharmacy phone number', category: 'general', status: 'resolved',
        created_at: iso(now - 9 * DAY), messages: [msg('pharmacy', 'Please change our number to 0754 000 111.', 9 * DAY),
          msg('support', 'Done — the new number shows on your profile.', 8 * DAY)] });
  }
  const disputes = list(state, 'disputes');
  if (!disputes.some((d) => d.pharmacy_id === pid)) {
    disputes.push(
      { id: 'dp-demo-1', pharmacy_id: pid, category: 'order', status: 'resolved', reason: 'The order arrived two hours late.',
        created_at: iso(now - 5 * DAY), raised_by_name: 'Joseph Mrema', resolved_at: iso(now - 3 * DAY),
        resolution_notes: 'The rider was delayed by rain; the customer accepted an apology and a free delivery next time.' },
      { id: 'dp-demo-2', pharmacy_id: pid, category: 'pharmacy', status: 'open', reason: 'Staff were rude at the counter.',
        created_at: iso(now - DAY), raised_by_name: null, resolved_at: null, resolution_notes: null },
      { id: 'dp-demo-3', pharmacy_id: pid, category: 'order', status: 'dismissed', reason: 'Wrong medicine delivered.',
        created_at: iso(now - 12 * DAY), raised_by_name: 'Halima Said', resolved_at: iso(now - 10 * DAY),
        resolution_notes: 'The order matched the prescription; the report was dismissed.' });
  }
  const notes = list(state, 'notifications');
  if (!notes.some((n) => n.pharmacy_id === pid)) {
    const rows = [
      ['new_order', 'New order received', 'Grace Mwakyusa ordered 3 items for delivery.', 20 * MIN, false, { order_id: 'ord-demo-1' }],
      ['payment_received', 'Payment received', 'TZS 18,500 by mobile money for an online order.', 2 * HOUR, false, {}],
      ['low_stock', 'Low stock', 'Amoxicillin 500mg is down to 8 capsules.', 5 * HOUR, false, {}],
      ['prescription_submitted', 'New prescription', 'A patient sent a prescription for review.', 26 * HOUR, false, {}],
      ['order_delivered', 'Order delivered', 'Joseph Mrema received his order.', 30 * HOUR, true, { order_id: 'ord-demo-2' }],
      ['medicine_request', 'New item requested', 'A customer asked for Ventolin inhalers.', 2 * DAY + HOUR, true, {}],
      ['review', 'New review', 'Halima Said rated you 5 stars.', 3 * DAY, true, {}],
      ['order_status', 'Order cancelled', 'An order was cancelled by the customer.', 4 * DAY, true, {}],
      ['inventory_expiry', 'Batches expiring', '3 batches expire within 30 days.', 5 * DAY, false, {}],
      ['system', 'Pellor Pro update', 'A new version of Pellor Pro is available.', 6 * DAY, true, {}],
    ];
    rows.forEach(([type, title, body, ago, read, payload], i) => notes.push({ id: 'nt-demo-' + (i + 1), pharmacy_id: pid, type, title, body,
      payload, is_read: read, created_at: iso(now - ago) }));
  }
}

module.exports = function messageRoutes(api) {
  function member(ctx, pid) {
    if (!pid || !ctx.membership(pid)) throw api.fail(403, 'You are not a member of this pharmacy');
    return pid;
  }
  function threadOf(ctx) {
    const t = list(ctx.state, 'chat_threads').find((x) => String(x.id) === ctx.params.tid);
    if (!t) throw api.fail(404, 'Thread not found');
    member(ctx, t.pharmacy_id);
    return t;
  }
  function ticketOf(ctx) {
    const t = list(ctx.state, 'support_tickets').find((x) => String(x.id) === ctx.params.tid);
    if (!t) throw api.fail(404, 'Ticket not found');
    member(ctx, t.pharmacy_id);
    if (!Array.isArray(t.messages)) t.messages = [];
    return t;
  }
  const text = (v) => (typeof v === 'string' ? v.trim() : '');

  api.seed((state) => { if (DEMO_RUN || state.messages_demo === true) seedDemo(state); });

  api.get('/chat/threads/:tid/messages', (ctx) => {
    const t = threadOf(ctx);
    const limit = Math.max(1, Number(ctx.query.limit) || 50);
    return list(ctx.state, 'chat_messages').filter((m) => m.thread_id === t.id)
      .sort((a, b) => String(a.created_at).localeCompare(String(b.created_at))).slice(-limit);
  });

  api.post('/chat/threads/:tid/messages', (ctx) => {
    const t = threadOf(ctx);
    const body = text(ctx.body && ctx.body.text);
    if (!body) throw api.fail(422, [{ loc: ['body', 'text'], msg: 'text is required', type: 'missing' }]);
    const msg = storeMessage(ctx.remote, t, { sender: 'pharmacy', text: body });
    if (DEMO_RUN) {
      const remote = ctx.remote;
      setTimeout(() => { storeMessage(remote, t, { text: REPLIES[Math.floor(Math.random() * REPLIES.length)] }); }, REPLY_MS);
    }
    return msg;
  });

  api.post('/chat/threads/:tid/messages/attachment', (ctx) => {
    const t = threadOf(ctx);
    const form = ctx.body && ctx.body.files ? ctx.body : { fields: {}, files: {} };
    const file = form.files.file;
    if (!file || !file.size) throw api.fail(422, [{ loc: ['body', 'file'], msg: 'file is required', type: 'missing' }]);
    const id = uuid();
    FILES.set(id, { type: file.type || 'application/octet-stream', data: file.data });
    const kind = form.fields.attachment_type === 'image' ? 'image' : 'document';
    return storeMessage(ctx.remote, t, { sender: 'pharmacy', attachment_type: kind, attachment_name: file.filename,
      attachment_url: `http://${ctx.headers.host}/api/v1/chat/files/${id}` });
  });

  // Files are fetched by <img> and links, which carry no bearer.
  api.get('/chat/files/:id', (ctx) => {
    const f = FILES.get(ctx.params.id);
    if (!f) throw api.fail(404, 'File not found');
    return api.reply(200, f.data, { 'Content-Type': f.type });
  }, { public: true });

  api.post('/chat/threads/:tid/read', (ctx) => {
    const t = threadOf(ctx);
    t.unread_count = 0;
    return undefined;
  });

  // `mine` is the list (routes/widgets.js), not a ticket id; this route is met first.
  api.get('/support/tickets/:tid', (ctx) => (ctx.params.tid === 'mine' ? myTickets(ctx) : ticketOf(ctx)));

  api.post('/pharmacies/:pid/support/tickets', (ctx) => {
    const pid = member(ctx, ctx.params.pid);
    const b = ctx.body && typeof ctx.body === 'object' ? ctx.body : {};
    const subject = text(b.subject);
    const first = text(b.body);
    if (!subject || !first) throw api.fail(422, [{ loc: ['body', 'subject'], msg: 'subject and body are required', type: 'missing' }]);
    if (subject.length > 255) throw api.fail(422, [{ loc: ['body', 'subject'], msg: 'subject is too long', type: 'too_long' }]);
    const now = iso(Date.now());
    const ticket = { id: 'tk-' + uuid(), pharmacy_id: pid, user_id: ctx.user.id, subject,
      category: b.category === 'prescription_help' ? 'prescription_help' : 'general', status: 'open', created_at: now,
      messages: [{ sender_type: 'pharmacy', body: first, attachment_url: null, created_at: now }] };
    list(ctx.state, 'support_tickets').unshift(ticket);
    return ticket;
  });

  api.post('/support/tickets/:tid/messages', (ctx) => {
    const t = ticketOf(ctx);
    const body = text(ctx.body && ctx.body.body);
    if (!body) throw api.fail(422, [{ loc: ['body', 'body'], msg: 'body is required', type: 'missing' }]);
    if (t.status === 'resolved') throw api.fail(409, 'This ticket is resolved');
    t.messages.push({ sender_type: 'pharmacy', body, attachment_url: null, created_at: iso(Date.now()) });
    return t;
  });

  api.control('customer-message', (remote, body) => {
    const t = list(remote.state, 'chat_threads').find((x) => String(x.id) === String(body.thread_id));
    if (!t) throw new Error('no such thread');
    const file = body.attachment_url ? { attachment_url: String(body.attachment_url), attachment_type: 'document', attachment_name: String(body.attachment_name || 'Document') } : {};
    storeMessage(remote, t, { text: String(body.text || ''), sender: body.sender || 'customer', ...file });
  });
};

module.exports.seedMessagesDemo = seedDemo;
