#pragma once
// The one door from the pages to the native side: the table of commands.
#include <functional>
#include <string>
#include <string_view>

#include "core/app_handle.h"

namespace pellor {

struct CommandCall {
  std::string name;
  std::string args_json;  // the argument object exactly as the page sent it
};

// Exactly one of the two is called, once; for the asynchronous commands
// from a worker thread (the shell hands the answer back to its main loop).
struct CommandReply {
  std::function<void(std::string json)> resolve;
  std::function<void(std::string text)> reject;
};

// Handles one call from the pages. Answers false, without touching the
// reply, when the name is not one of the commands.
bool invoke_handler(AppHandle& app, const CommandCall& call, CommandReply reply);

// The shell's answer to a name that is not a command.
std::string command_not_found_text(std::string_view name);

}  // namespace pellor
