/*
 * Starts the app's background work and builds its tray icon, then handles tray and window events.
 * Closing the main window hides it while the process runs on; the tray brings it back through
 * show_main_window, and its quit entry ends the process.
 */
#include "main/app_setup.h"

#include "db/database.h"
#include "main/update_schedule.h"

namespace pellor {

void keep_autostart_on(Platform& platform) {
  // A state that cannot be read is treated like "off", so enabling is tried then too.
  auto on = platform.autostart_enabled();
  if (!on || !*on) platform.enable_autostart().ok();  // a failure is ignored
}

Status setup_app(App& app) {
  // A failed database init is only reported and setup goes on, whereas a tray error further down
  // is returned to the caller. A successful init may also carry a message to print.
  if (auto s = db::init_db(app.handle); !s)
    app.err << "Local database init failed (offline cache will be unavailable): " << s.error() << '\n';
  else if (*s)
    app.err << **s << '\n';

  // The update loop captures its own copy of the handle, so it does not depend on this local.
  AppHandle handle = app.handle;
  spawn_update_task(handle, updater_options(handle.context));
  app.handle.tasks.spawn_dedicated([handle] { update_check_loop(handle); });

  keep_autostart_on(app.handle.platform);

  const std::string product = app.handle.context.package.product_name;
  TraySpec tray;
  tray.menu.push_back({"show", "Show " + product, true, ""});
  if (auto s = app.shell.validate_menu_item(tray.menu.back()); !s) return s;
  tray.menu.push_back({"quit", "Quit " + product, true, ""});
  if (auto s = app.shell.validate_menu_item(tray.menu.back()); !s) return s;
  tray.icon = &app.handle.context.default_window_icon;
  tray.tooltip = product;
  // Both callbacks hold a reference to app, which must therefore outlive the tray.
  tray.on_menu = [&app](const TrayMenuEvent& e) { on_tray_menu_event(app, e); };
  tray.on_icon = [&app](const TrayIconEvent& e) { on_tray_icon_event(app, e); };
  return app.shell.build_tray(std::move(tray));
}

void show_main_window(App& app) {
  if (!app.shell.has_window(kMainWindow)) return;
  app.shell.show_window(kMainWindow).ok();
  app.shell.focus_window(kMainWindow).ok();
}

void on_tray_menu_event(App& app, const TrayMenuEvent& event) {
  if (event.id == "show")
    show_main_window(app);
  else if (event.id == "quit")
    app.handle.platform.exit(0);
}

void on_tray_icon_event(App& app, const TrayIconEvent& event) {
  if (event.kind == TrayEventKind::Click && event.button == MouseButton::Left && event.state == ButtonState::Up)
    show_main_window(app);
}

void hide_on_close(App& app, const WindowEvent& event) {
  if (event.kind != WindowEventKind::CloseRequested) return;
  app.shell.hide_window(kMainWindow).ok();
  // Without this flag the close would go ahead and leave no window for the tray to show; the
  // pointer may be null.
  if (event.cancel_close) *event.cancel_close = true;
}

}  // namespace pellor
