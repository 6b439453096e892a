// The program's entry: builds the configuration on its own thread, then the
// shell, and runs the window event loop for the rest of the program's life.
#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "config/app_context.h"
#include "main/app_setup.h"
#include "main/context_thread.h"
#include "main/gtk_shell.h"
#include "main/platform.h"
#include "main/update_schedule.h"

#ifndef PELLOR_ALLOW_AUTOMATION
#define PELLOR_ALLOW_AUTOMATION 0
#endif

namespace pellor {
namespace {

// The configuration is built on a thread with an 8 MiB stack; the main
// thread waits for it.
AppContext build_context_or_exit() {
  BuiltInConfig config = built_in_config();
#ifdef PELLOR_DEV_API_BASE
  // The development build talks to the local remote-service double; its
  // tests may move the double to a port of their own. The shipped program
  // reads no environment variable.
  config.api_base = PELLOR_DEV_API_BASE;
  if (const char* base = std::getenv("PELLOR_DEV_API_BASE"); base && *base) config.api_base = base;
  // Nor does it ask the production release host for updates: only a test
  // that serves its own signed release over loopback TLS turns them on.
  config.updater_endpoints.clear();
  if (const char* url = std::getenv("PELLOR_DEV_UPDATER_ENDPOINT"); url && *url) config.updater_endpoints = {url};
  if (const char* key = std::getenv("PELLOR_DEV_UPDATER_PUBKEY"); key && *key) config.updater_pubkey = key;
  if (const char* ca = std::getenv("PELLOR_DEV_UPDATER_CA"); ca && *ca) trust_update_ca_file(ca);
#endif
  auto context = build_context_on_thread(std::move(config), embedded_assets(), std::cerr);
  if (!context) std::exit(101);
  return std::move(*context);
}

GtkShellOptions shell_options() {
  GtkShellOptions options;
  options.allow_automation = PELLOR_ALLOW_AUTOMATION != 0;
#ifdef PELLOR_DEV_API_BASE
  // The test rigs keep the pages off every host outside this machine: all
  // other requests go to a proxy of theirs that refuses them.
  if (const char* proxy = std::getenv("PELLOR_DEV_PROXY"); proxy && *proxy) {
    options.proxy = proxy;
    const char* bypass = std::getenv("PELLOR_DEV_PROXY_BYPASS");
    std::string list = bypass ? bypass : "";
    for (std::size_t at = 0; at <= list.size();) {
      std::size_t end = list.find(',', at);
      if (end == std::string::npos) end = list.size();
      if (end > at) options.proxy_bypass.push_back(list.substr(at, end - at));
      at = end + 1;
    }
  }
#endif
  return options;
}

int run_app() {
  AppContext context = build_context_or_exit();

  if (!gtk_init_check(nullptr, nullptr)) {
    std::cerr << "error while running " << context.package.product_name << ": cannot open the display" << std::endl;
    return 101;
  }

  auto platform = make_linux_platform({context.package.identifier, context.package.product_name},
                                      [](int code) { exit_main_loop(code); });
  TaskRuntime tasks;
  auto shell = make_gtk_shell(context, shell_options());
  App app{AppHandle{*platform, context, tasks}, *shell, std::cerr};

  int code = run_gtk_main_loop(*shell, app, [&app] { return setup_app(app); });
  // Background tasks may be mid-sleep in the six-hour loop; do not join them.
  std::cout.flush();
  std::cerr.flush();
  std::_Exit(code);
}

}  // namespace
}  // namespace pellor

int main() { return pellor::run_app(); }
