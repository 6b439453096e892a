#include "main/command_table.h"

#include <atomic>
#include <exception>
#include <memory>
#include <unordered_map>

#include "commands/args.h"
#include "commands/command.h"

namespace pellor {
namespace {

using commands::Command;
using commands::CommandResult;

// The table: every command whose body exists, by its exact name.
const std::unordered_map<std::string_view, Command>& table() {
  static const auto* t = [] {
    auto* m = new std::unordered_map<std::string_view, Command>();
    for (auto list : {commands::store_commands(), commands::lan_commands()})
      for (auto& c : list) m->emplace(c.name, std::move(c));
    return m;
  }();
  return *t;
}

// Answers the page; dumping never throws, whatever bytes a body's texts hold.
void answer(const CommandReply& reply, CommandResult result) {
  if (result.ok())
    reply.resolve(result->dump(-1, ' ', false, commands::Json::error_handler_t::replace));
  else
    reply.reject(std::move(result).take_error().text);
}

// The shell settles each page promise exactly once (it holds the page's
// reply until then); a second answer, from a body that calls `done` twice
// or throws after answering, is dropped.
CommandReply answer_once(CommandReply reply) {
  auto answered = std::make_shared<std::atomic<bool>>(false);
  auto target = std::make_shared<CommandReply>(std::move(reply));
  return CommandReply{[answered, target](std::string json) {
                        if (!answered->exchange(true)) target->resolve(std::move(json));
                      },
                      [answered, target](std::string text) {
                        if (!answered->exchange(true)) target->reject(std::move(text));
                      }};
}

// Nothing a body throws may unwind into the shell.
template <typename F>
void guarded(const CommandReply& reply, F&& run) {
  try {
    run();
  } catch (const std::exception& e) {
    reply.reject(e.what());
  } catch (...) {
    reply.reject("command failed");
  }
}

}  // namespace

namespace commands {

const Command* find_command(std::string_view name) {
  auto& t = table();
  auto it = t.find(name);
  return it == t.end() ? nullptr : &it->second;
}

std::vector<std::string_view> command_names() {
  std::vector<std::string_view> out;
  for (auto& [name, c] : table()) out.push_back(name);
  return out;
}

}  // namespace commands

void commands::run_command(const Command& cmd, AppHandle& app, const CommandCall& call, CommandReply page_reply) {
  CommandReply reply = answer_once(std::move(page_reply));
  auto args = commands::decode_args(cmd.name, cmd.args, call.args_json);
  if (!args) {
    reply.reject(std::move(args).take_error().text);
    return;
  }
  if (cmd.sync) {
    guarded(reply, [&] { answer(reply, cmd.sync(app, *args)); });
    return;
  }
  // The asynchronous body runs on the task runtime and answers once, from
  // whichever thread finishes its work.
  auto shared = std::make_shared<CommandReply>(std::move(reply));
  app.tasks.spawn([&app, body = cmd.async, shared, a = std::move(*args)]() mutable {
    guarded(*shared, [&] { body(app, std::move(a), [shared](CommandResult r) { answer(*shared, std::move(r)); }); });
  });
}

bool invoke_handler(AppHandle& app, const CommandCall& call, CommandReply reply) {
  const Command* cmd = commands::find_command(call.name);
  if (!cmd) return false;
  commands::run_command(*cmd, app, call, std::move(reply));
  return true;
}

std::string command_not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

}  // namespace pellor
