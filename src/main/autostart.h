#pragma once
// Start at login on freedesktop desktops: the XDG autostart entry
// ~/.config/autostart/<identifier>.desktop. "On" means the file exists and
// neither Hidden=true nor X-GNOME-Autostart-enabled=false is set in it.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace pellor {

bool autostart_entry_is_on(std::string_view desktop_file_text);
std::string autostart_entry_text(std::string_view product_name, const std::filesystem::path& executable);

// Reads the entry at `file`: false when it is missing, an error when it
// exists but cannot be read.
Result<bool> read_autostart(const std::filesystem::path& file);
Status write_autostart(const std::filesystem::path& file, std::string_view product_name,
                       const std::filesystem::path& executable);
Status remove_autostart(const std::filesystem::path& file);

}  // namespace pellor
