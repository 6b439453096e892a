'use strict';
// Test-only endpoints for the offline queues: a record created with lines
// (the service gives the ids), steps that name the record and one of its
// lines (a check, a change), and a photo upload onto the record. Unknown ids answer 404, so a
// placeholder that reached the service unreplaced is plain to see.
module.exports = function probeQueue(api) {
  function notes(ctx) {
    if (!ctx.state.probeNotes) ctx.state.probeNotes = [];
    return ctx.state.probeNotes;
  }
  function findNote(ctx) {
    const note = notes(ctx).find((n) => n.id === ctx.params.nid);
    if (!note) throw api.fail(404, 'Note not found');
    return note;
  }

  api.post('/_probe/notes', (ctx) => {
    const b = ctx.body && typeof ctx.body === 'object' ? ctx.body : {};
    const all = notes(ctx);
    const n = all.length + 1;
    const lines = Array.isArray(b.lines) ? b.lines : [];
    const note = {
      id: `N-${n}`,
      title: String(b.title || ''),
      author: ctx.actorId,
      items: lines.map((name, i) => ({ id: `N-${n}-L${i + 1}`, name: String(name), checked: false })),
      photos: [],
    };
    all.push(note);
    return note;
  });

  api.post('/_probe/notes/:nid/lines/:lid/check', (ctx) => {
    const note = findNote(ctx);
    const line = note.items.find((l) => l.id === ctx.params.lid);
    if (!line) throw api.fail(404, 'Line not found');
    line.checked = true;
    line.checkedWith = ctx.body === undefined ? null : ctx.body;
    return { ok: true, note: note.id, line: line.id };
  });

  // A change to one line: answers 404 for an id the service never gave.
  api.patch('/_probe/notes/:nid/lines/:lid', (ctx) => {
    const note = findNote(ctx);
    const line = note.items.find((l) => l.id === ctx.params.lid);
    if (!line) throw api.fail(404, 'Line not found');
    line.changes = (line.changes || 0) + 1;
    Object.assign(line, ctx.body && typeof ctx.body === 'object' ? ctx.body : {});
    return { ok: true, note: note.id, line: line.id };
  });

  api.post('/_probe/notes/:nid/photo', (ctx) => {
    const note = findNote(ctx);
    const form = ctx.body && typeof ctx.body === 'object' ? ctx.body : {};
    const files = form.files || {};
    const [field] = Object.keys(files);
    if (!field) throw api.fail(422, 'No file');
    note.photos.push({ field, file: files[field], fields: form.fields || {}, query: ctx.query });
    return { image_url: `https://img.example/${note.id}/${note.photos.length}.jpg` };
  });
};
