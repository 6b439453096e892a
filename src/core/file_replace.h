#pragma once
// Putting a file's new content in place whole or not at all: written to a
// new file beside it, flushed to disk, then renamed over it. The rename is
// the only step that touches the old file, so a write that fails (a full
// disk, a folder that cannot be written) or is cut short leaves the old
// content whole and no partial file behind.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <span>

#include "core/result.h"

namespace pellor {

// The error is the operating system's text alone.
Status replace_file(const std::filesystem::path& target, std::span<const std::uint8_t> bytes, mode_t mode);

}  // namespace pellor
