#include "commands/command.h"

namespace pellor::commands {

std::vector<Command> lan_commands() { return {}; }

}  // namespace pellor::commands
