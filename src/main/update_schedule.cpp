#include "main/update_schedule.h"

#include <chrono>

namespace pellor {

void run_update_task(AppHandle) {}

void update_check_loop(AppHandle app) {
  while (app.tasks.sleep_for(std::chrono::seconds(21600))) app.tasks.spawn([app] { run_update_task(app); });
}

}  // namespace pellor
