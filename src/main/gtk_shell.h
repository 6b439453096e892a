#pragma once
// The only code that touches GTK and WebKit: the window, the pellor://
// page scheme, the injected shell object and its invoke bridge, the tray.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "main/app_setup.h"
#include "main/shell.h"

namespace pellor {

struct GtkShellOptions {
  bool allow_automation = false;  // test builds: WebDriver may drive the window
  // Test builds: every request of the pages to a host not in proxy_bypass
  // goes to this proxy (the test rigs' refusing one); empty: none.
  std::string proxy;
  std::vector<std::string> proxy_bypass;  // host names, addresses, address/prefix ranges
};

class GtkShell;

// Creates the shell bound to the application (the window is created by start()).
std::unique_ptr<Shell> make_gtk_shell(AppContext& context, GtkShellOptions options);

// Creates the window "main" from the configuration, loads the start page,
// then calls `after_window` once on the main loop. Runs the GTK main loop
// until exit_main_loop() and answers its code.
int run_gtk_main_loop(Shell& shell, App& app, std::function<Status()> after_window);
void exit_main_loop(int code);

}  // namespace pellor
