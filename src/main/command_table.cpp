#include "main/command_table.h"

namespace pellor {

bool invoke_handler(AppHandle&, const CommandCall&, CommandReply) { return false; }

std::string command_not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

}  // namespace pellor
