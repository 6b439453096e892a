#pragma once
// Builds the AppContext on a thread of its own with an 8 MiB stack and
// waits for it, as start-up requires.
#include <optional>
#include <ostream>

#include "config/app_context.h"

namespace pellor {

// Empty after a failure, which has been written to `err` as one line; the
// program then exits with code 101.
std::optional<AppContext> build_context_on_thread(BuiltInConfig config, AssetTable assets, std::ostream& err);

}  // namespace pellor
