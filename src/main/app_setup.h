#pragma once
// Start-up's set-up step and the tray and window handlers, written against
// the Shell and Platform interfaces so they run without a display.
#include <ostream>

#include "core/app_handle.h"
#include "main/shell.h"

namespace pellor {

struct App {
  AppHandle handle;
  Shell& shell;
  std::ostream& err;  // standard error in the program
};

inline constexpr const char* kMainWindow = "main";

// Opens and migrates the database (a failure is printed, not fatal), starts
// the update task and loop, keeps start-at-login on and builds the tray.
// Only the tray steps can fail it.
Status setup_app(App& app);

void on_tray_menu_event(App& app, const TrayMenuEvent& event);
void on_tray_icon_event(App& app, const TrayIconEvent& event);
void hide_on_close(App& app, const WindowEvent& event);

// Find the window "main"; show it, then focus it; failures ignored.
void show_main_window(App& app);
// Turns start-at-login on when it reads off or cannot be read.
void keep_autostart_on(Platform& platform);

}  // namespace pellor
