#pragma once
// The platform as the developer tool sees it: the data folder named on its
// command line, and nothing of the desktop (no autostart entry is touched,
// no notification is shown).
#include <filesystem>
#include <memory>

#include "main/platform.h"

namespace pellor::tools {

std::unique_ptr<Platform> make_tool_platform(std::filesystem::path data_dir);

}  // namespace pellor::tools
