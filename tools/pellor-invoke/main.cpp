// pellor-invoke: runs commands through the program's real command bridge
// against a data folder, from a shell.
//
//   pellor-invoke --data-dir DIR NAME ['ARGS_JSON']
//       one command; its JSON answer on standard output (exit 0), or its
//       error text on standard error (exit 1)
//   pellor-invoke --data-dir DIR
//       one command per line of standard input, "NAME ARGS_JSON" (ARGS_JSON
//       may be left out); one line per command on standard output, "ok JSON"
//       or "err TEXT" (a line break inside TEXT written as \n), each after the
//       command's answer, asynchronous ones included. A LAN host started on
//       one line keeps running for the lines that follow.
//
// DIR is the application-data folder itself (where pellor.sqlite lives); it
// is created and the database prepared as at the program's start.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <string>

#include "config/app_context.h"
#include "core/app_handle.h"
#include "db/database.h"
#include "main/command_table.h"
#include "tool_platform.h"

namespace {

using pellor::CommandCall;
using pellor::CommandReply;

struct Answer {
  bool ok = false;
  std::string text;  // JSON when ok, the error text otherwise
};

// Runs one call and waits for its one answer, from whichever thread.
Answer run(pellor::AppHandle& app, CommandCall call) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto answered = std::make_shared<std::once_flag>();
  auto settle = [promise, answered](Answer a) { std::call_once(*answered, [&] { promise->set_value(std::move(a)); }); };
  auto result = promise->get_future();
  CommandReply reply{[settle](std::string json) {
                       settle({true, std::move(json)});
                     },
                     [settle](std::string text) {
                       settle({false, std::move(text)});
                     }};
  if (!pellor::invoke_handler(app, call, reply)) return {false, pellor::command_not_found_text(call.name)};
  return result.get();
}

std::string one_line(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

int usage() {
  std::fprintf(stderr,
               "usage: pellor-invoke --data-dir DIR NAME ['ARGS_JSON']\n"
               "       pellor-invoke --data-dir DIR < lines of \"NAME ARGS_JSON\"\n");
  return 2;
}

// Leaves without running static destructors: a LAN host or a discovery
// still running on its own threads must not hold the process open.
[[noreturn]] void leave(int code) {
  std::cout.flush();
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace

int main(int argc, char** argv) {
  std::string data_dir;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--data-dir" && i + 1 < argc)
      data_dir = argv[++i];
    else if (a.starts_with("--data-dir="))
      data_dir = a.substr(11);
    else if (a == "-h" || a == "--help")
      return usage();
    else
      rest.push_back(std::move(a));
  }
  if (data_dir.empty() || rest.size() > 2) return usage();

  auto platform = pellor::tools::make_tool_platform(data_dir);
  auto context = pellor::build_app_context(pellor::built_in_config(), pellor::embedded_assets());
  if (!context) {
    std::fprintf(stderr, "could not build the application context: %s\n", context.error().c_str());
    return 2;
  }
  pellor::TaskRuntime tasks;
  pellor::AppHandle app{*platform, *context, tasks};
  if (auto s = pellor::db::init_db(app); !s)
    std::fprintf(stderr, "Local database init failed (offline cache will be unavailable): %s\n", s.error().c_str());
  else if (*s)
    std::fprintf(stderr, "%s\n", (*s)->c_str());

  if (!rest.empty()) {
    Answer a = run(app, CommandCall{rest[0], rest.size() > 1 ? rest[1] : "{}"});
    if (a.ok) {
      std::cout << a.text << '\n';
      leave(0);
    }
    std::cerr << a.text << '\n';
    leave(1);
  }

  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos) continue;  // a blank line is no command
    auto end = line.find_first_of(" \t", start);
    std::string name = line.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string args = "{}";
    if (end != std::string::npos) {
      auto a = line.find_first_not_of(" \t", end);
      if (a != std::string::npos) args = line.substr(a);
    }
    Answer ans = run(app, CommandCall{std::move(name), std::move(args)});
    std::cout << (ans.ok ? "ok " : "err ") << (ans.ok ? ans.text : one_line(ans.text)) << std::endl;
  }
  leave(0);
}
