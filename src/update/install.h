#pragma once
// Puts a new program file in place of the running one.
#include <cstdint>
#include <filesystem>
#include <span>

#include "core/result.h"

namespace pellor::update {

// Writes `program` to a new file in the executable's own folder, flushes it
// to disk, makes it executable and renames it over `executable`. The rename
// is the only step that touches the old file, so an install that fails or
// is cut short leaves the old program whole.
Status install_program(const std::filesystem::path& executable, std::span<const std::uint8_t> program);

}  // namespace pellor::update
