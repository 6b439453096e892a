#include "commands/command.h"

namespace pellor::commands {

std::vector<Command> store_commands() { return {}; }

}  // namespace pellor::commands
