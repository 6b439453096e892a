#pragma once
// What command bodies and background tasks may reach of the running program.
#include "core/task_runtime.h"
#include "main/platform.h"

namespace pellor {

struct AppContext;

struct AppHandle {
  Platform& platform;
  const AppContext& context;
  TaskRuntime& tasks;
};

}  // namespace pellor
