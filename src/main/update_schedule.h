#pragma once
// The background self-update: one attempt at start, then one every six hours.
#include "core/app_handle.h"

namespace pellor {

// One silent attempt: check, download, verify, install, then notify, wait
// 3 s and restart. Any failure ends it with nothing shown.
void run_update_task(AppHandle app);
// For the program's life: sleep six hours, then spawn another attempt
// without waiting for it. Returns only when the task runtime shuts down.
void update_check_loop(AppHandle app);

}  // namespace pellor
