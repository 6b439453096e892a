// The program's entry: builds the configuration on its own thread, then the
// shell, and runs the window event loop for the rest of the program's life.
#include <gtk/gtk.h>
#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>

#include "config/app_context.h"
#include "main/app_setup.h"
#include "main/gtk_shell.h"
#include "main/platform.h"

#ifndef PELLOR_ALLOW_AUTOMATION
#define PELLOR_ALLOW_AUTOMATION 0
#endif

namespace pellor {
namespace {

struct ContextJob {
  BuiltInConfig config;
  AssetTable assets;
  std::optional<Result<AppContext>> result;
};

void* context_thread(void* p) {
  auto* job = static_cast<ContextJob*>(p);
  job->result.emplace(context_thread_body(job->config, job->assets));
  return nullptr;
}

// The configuration is built on a thread with an 8 MiB stack; the main
// thread waits for it.
AppContext build_context_or_exit() {
  ContextJob job{built_in_config(), embedded_assets(), std::nullopt};
#ifdef PELLOR_DEV_API_BASE
  // The development build talks to the local remote-service double; its
  // tests may move the double to a port of their own. The shipped program
  // reads no environment variable.
  job.config.api_base = PELLOR_DEV_API_BASE;
  if (const char* base = std::getenv("PELLOR_DEV_API_BASE"); base && *base) job.config.api_base = base;
#endif
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u * 1024u * 1024u);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, &context_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    std::cerr << "unable to create thread with 8MiB stack: " << std::strerror(rc) << std::endl;
    std::exit(101);
  }
  pthread_join(thread, nullptr);
  if (!job.result || !job.result->ok()) {
    std::cerr << "failed to create the application context: "
              << (job.result ? job.result->error() : std::string("the thread ended without a result")) << std::endl;
    std::exit(101);
  }
  return std::move(*job.result).value();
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
  auto shell = make_gtk_shell(context, GtkShellOptions{PELLOR_ALLOW_AUTOMATION != 0});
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
