'use strict';
// The tray, as a user meets it: a tray host (trayer) on the virtual display,
// real pointer clicks on the icon and its menu.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawn, execFileSync } = require('node:child_process');
const path = require('node:path');
const { BUILD, makeHome, waitFor, windowIds, mapState, requestClose } = require('./support/rig');
const { WAIT_BOUND_MS } = require('../web/support/waits');

const xdo = (...args) => execFileSync('xdotool', args.map(String)).toString().trim();

function trayIconGeometry() {
  // The icon is a child window of trayer's panel, named after the program.
  const tree = execFileSync('xwininfo', ['-root', '-tree']).toString();
  const m = /"Pellor PRO": \("pellor-pro" "Pellor-pro"\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(\d+)\+(\d+)/
    .exec(tree.split('\n').filter((l) => /"Pellor PRO"/.test(l) && !/1440x900|\d{3,}x\d{3,}/.test(l)).join('\n'));
  if (!m) return null;
  const [w, h, x, y] = m.slice(1).map(Number);
  return { x: x + Math.floor(w / 2), y: y + Math.floor(h / 2), h };
}

// A menu of the program on the screen now, told by its type: each menu
// comes with a small input window of its own, shown a moment before the
// menu and gone with it, and a pointer resting on the icon brings up its
// tooltip; both are new windows on the screen too.
function shownMenuOf(known) {
  return execFileSync('xwininfo', ['-root', '-children']).toString().match(/0x[0-9a-f]+/g)
    .find((id) => !known.has(id) && mapState(id) === 'IsViewable' &&
      /_NET_WM_WINDOW_TYPE_POPUP_MENU/.test(execFileSync('xprop', ['-id', id, '_NET_WM_WINDOW_TYPE']).toString()));
}

function mainWindow() {
  return windowIds().find((id) => {
    const info = execFileSync('xwininfo', ['-id', id]).toString();
    return /Width: 1440/.test(info);
  });
}

test('tray: closing hides, a left click shows again, a right click opens the menu, Quit ends with 0', async (t) => {
  const home = makeHome('tray');
  const env = { ...process.env, XDG_DATA_HOME: home.dataHome, XDG_CONFIG_HOME: home.configHome,
    WEBKIT_DISABLE_COMPOSITING_MODE: '1' };
  const trayer = spawn('trayer', ['--edge', 'top', '--align', 'right', '--widthtype', 'pixel', '--width', '64',
    '--heighttype', 'pixel', '--height', '32'], { env, stdio: 'ignore' });
  t.after(() => trayer.kill());
  await new Promise((r) => setTimeout(r, 500));
  const app = spawn(path.join(BUILD, 'pellor-pro'), [], { env, stdio: 'ignore' });
  let exitCode = null;
  const exited = new Promise((r) => app.on('exit', (code) => { exitCode = code; r(); }));
  t.after(() => { if (exitCode === null) app.kill('SIGKILL'); });

  const icon = await waitFor(trayIconGeometry, { what: 'the tray icon' });
  const win = await waitFor(() => { const w = mainWindow(); return w && mapState(w) === 'IsViewable' && w; },
    { what: 'the main window' });

  requestClose(win);
  await waitFor(() => mapState(win) === 'IsUnMapped', { what: 'the window to hide' });
  assert.equal(exitCode, null, 'closing the window does not end the program');

  // Right click: the menu opens, the window stays hidden.
  const before = new Set(execFileSync('xwininfo', ['-root', '-children']).toString().match(/0x[0-9a-f]+/g));
  xdo('mousemove', icon.x, icon.y, 'click', 3);
  const menu = await waitFor(() => shownMenuOf(before), { what: 'the tray menu' });
  assert.equal(mapState(win), 'IsUnMapped');
  xdo('key', 'Escape');
  await waitFor(() => mapState(menu) !== 'IsViewable', { what: 'the menu to close' });

  // Left click: the window comes back.
  xdo('mousemove', icon.x, icon.y, 'click', 1);
  await waitFor(() => mapState(win) === 'IsViewable', { what: 'the window to show' });
  // The shell opens the menu on a left click too. It is closed before the
  // next step: an Escape sent before it showed left it open, and the right
  // click below then only dismissed it.
  const shownMenu = () => shownMenuOf(before);
  const leftMenu = await waitFor(shownMenu, { what: 'the menu of the left click' });
  xdo('key', 'Escape');
  await waitFor(() => mapState(leftMenu) !== 'IsViewable', { what: 'the menu of the left click to close' });

  // "Quit Pellor PRO" is the second of the two menu items.
  xdo('mousemove', icon.x, icon.y, 'click', 3);
  const menu2 = await waitFor(shownMenu, { what: 'the tray menu' });
  // A menu may be placed again just after it is shown (beside the icon, inside
  // the screen): its place is read once two looks a moment apart agree.
  const geometry = () => {
    const info = execFileSync('xwininfo', ['-id', menu2]).toString();
    return [/Absolute upper-left X:\s+(-?\d+)/, /Absolute upper-left Y:\s+(-?\d+)/, /Width:\s+(\d+)/, /Height:\s+(\d+)/]
      .map((rx) => Number(rx.exec(info)[1]));
  };
  let seen = geometry();
  const [mx, my, mw, mh] = await waitFor(async () => {
    await new Promise((r) => setTimeout(r, 100));
    const now = geometry();
    const same = now.every((v, i) => v === seen[i]);
    seen = now;
    return same && now;
  }, { what: 'the tray menu to keep its place' });
  xdo('mousemove', mx + Math.floor(mw / 2), my + Math.floor(mh * 3 / 4));
  await new Promise((r) => setTimeout(r, 200));
  xdo('click', 1);
  // The program ends as late as a busy machine lets it; one that never ends fails here at the bound.
  let bound;
  await Promise.race([exited, new Promise((r) => { bound = setTimeout(r, WAIT_BOUND_MS); })]);
  clearTimeout(bound);
  assert.equal(exitCode, 0);
});
