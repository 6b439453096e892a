#pragma once
// How a command is declared: its name, its arguments (key and type, in the
// order they are decoded) and its body. Each subsystem lists its own
// commands; the bridge's table is their union (src/main/command_table.cpp).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/records.h"
#include "core/app_handle.h"
#include "core/result.h"

namespace pellor {
struct CommandCall;
struct CommandReply;
}  // namespace pellor

namespace pellor::commands {

using Json = nlohmann::ordered_json;  // answers keep their record keys in declared order

enum class ArgType { Text, OptionalText, Int64, UInt16, Bytes, PosItem, PosItems, PosSaleLines };

struct ArgSpec {
  std::string_view key;  // camelCase, as the pages send it
  ArgType type;
};

// One decoded argument; std::monostate is an optional text that was absent or null.
using ArgValue = std::variant<std::monostate, std::string, std::int64_t, std::uint16_t, std::vector<std::uint8_t>,
                              PosInventoryItem, std::vector<PosInventoryItem>, std::vector<PosSaleLine>>;

// The decoded arguments, by position in the command's ArgSpec list.
class Args {
 public:
  Args() = default;
  explicit Args(std::vector<ArgValue> values) : v_(std::move(values)) {}

  const std::string& text(std::size_t i) const { return std::get<std::string>(v_.at(i)); }
  std::optional<std::string> optional_text(std::size_t i) const {
    if (auto* s = std::get_if<std::string>(&v_.at(i))) return *s;
    return std::nullopt;
  }
  std::int64_t int64(std::size_t i) const { return std::get<std::int64_t>(v_.at(i)); }
  std::uint16_t uint16(std::size_t i) const { return std::get<std::uint16_t>(v_.at(i)); }
  const std::vector<std::uint8_t>& bytes(std::size_t i) const { return std::get<std::vector<std::uint8_t>>(v_.at(i)); }
  const PosInventoryItem& item(std::size_t i) const { return std::get<PosInventoryItem>(v_.at(i)); }
  const std::vector<PosInventoryItem>& items(std::size_t i) const {
    return std::get<std::vector<PosInventoryItem>>(v_.at(i));
  }
  const std::vector<PosSaleLine>& sale_lines(std::size_t i) const {
    return std::get<std::vector<PosSaleLine>>(v_.at(i));
  }
  std::size_t size() const { return v_.size(); }

 private:
  std::vector<ArgValue> v_;
};

// A body answers its JSON value (null for none) or its CommandError text.
using CommandResult = Result<Json>;
using Completion = std::function<void(CommandResult)>;
// Runs to its end on the calling (main) thread.
using SyncBody = std::function<CommandResult(const AppHandle&, const Args&)>;
// Called on a task-runtime thread (never the main thread); hands blocking
// network work to `tasks.spawn_blocking` and calls `done` once, from any thread.
using AsyncBody = std::function<void(const AppHandle&, Args, Completion done)>;

struct Command {
  std::string_view name;
  std::vector<ArgSpec> args;
  SyncBody sync = {};  // exactly one of sync and async is set
  AsyncBody async = {};
};

// The store commands whose bodies exist (src/commands/store_*.cpp).
std::vector<Command> store_commands();
// The LAN commands whose bodies exist (src/commands/lan_commands.cpp).
std::vector<Command> lan_commands();

// The bridge's table (src/main/command_table.cpp): the entry of an exact,
// case-sensitive name, or null; and every name it holds, in no set order.
const Command* find_command(std::string_view name);
std::vector<std::string_view> command_names();
// One call of a matched command: decode, run, answer (what invoke_handler
// does once the name is found).
void run_command(const Command& command, AppHandle& app, const CommandCall& call, CommandReply reply);

}  // namespace pellor::commands
