#pragma once
// The background self-update: one attempt at start, then one every six hours.
#include <string>

#include "core/app_handle.h"
#include "update/updater.h"

namespace pellor {

// One silent attempt: check, download, verify, install, then notify, wait
// 3 s and restart. Any failure ends it with nothing shown.
void run_update_task(AppHandle app);
// For the program's life: sleep six hours, then spawn another attempt
// without waiting for it. Returns only when the task runtime shuts down.
void update_check_loop(AppHandle app);
// Starts one attempt on a thread of its own (the runtime's dedicated
// threads), as the start-up and the loop do.
void spawn_update_task(AppHandle app, update::UpdaterOptions options);

// The facility's options from the built-in configuration.
update::UpdaterOptions updater_options(const AppContext& context);
// The attempt itself, with the options given.
void run_update_attempt(AppHandle app, const update::UpdaterOptions& options);

// The development build's tests serve releases over TLS with a CA of their
// own making; this makes later attempts trust it. The shipped program never
// calls it.
void trust_update_ca_file(std::string path);

}  // namespace pellor
