// Two processes with data folders of their own: one hosts, the other calls
// it with lan_call, over loopback and the host's real database file, which
// the store commands write too.
#include <sys/wait.h>
#include <unistd.h>

#include <future>

#include <gtest/gtest.h>

#include "commands/command.h"
#include "config/app_context.h"
#include "lan/json_text.h"
#include "lan_support.h"
#include "support/fakes.h"

namespace pellor::lan::testing {
namespace {

// What a running program would hand its command bodies, over `data_dir`.
struct Program {
  explicit Program(std::filesystem::path data_dir) : platform(std::move(data_dir)) {}
  pellor::testing::FakePlatform platform;
  AppContext context = pellor::testing::test_context();
  TaskRuntime tasks;
  AppHandle handle{platform, context, tasks};

  commands::CommandResult run(std::string_view name, std::vector<commands::ArgValue> args) {
    for (auto list : {commands::store_commands(), commands::lan_commands()})
      for (auto& c : list) {
        if (c.name != name) continue;
        if (c.sync) return c.sync(handle, commands::Args(std::move(args)));
        std::promise<commands::CommandResult> answer;
        auto got = answer.get_future();
        c.async(handle, commands::Args(std::move(args)),
                [&answer](commands::CommandResult r) { answer.set_value(std::move(r)); });
        return got.get();
      }
    return error("no command " + std::string(name));
  }
};

// The hosting process: starts the host, stores a copy through the store
// commands, reports ready and serves until its parent closes the pipe.
[[noreturn]] void host_process(const std::filesystem::path& data_dir, std::uint16_t port, int ready_fd,
                               int hold_fd) {
  int code = 0;
  {
    Program host(data_dir);
    auto started = host.run("lan_host_start", {port, std::string(kKey), std::string("Dispensary"),
                                               std::string("ph-42")});
    auto put = host.run("cache_put", {std::string("shared|/medicines?q=amox"), std::string(R"([{"id":"m1"}])")});
    auto img = host.run("image_put", {std::string("https://cdn/x.png"), std::string("data:image/png;base64,AA==")});
    const char ok = started.ok() && put.ok() && img.ok() && wait_listening(port) ? 'y' : 'n';
    if (::write(ready_fd, &ok, 1) != 1) code = 3;
    char c;
    while (::read(hold_fd, &c, 1) > 0) {
    }
    if (!host.run("lan_host_stop", {}).ok()) code = 4;
  }
  ::_exit(code);
}

TEST(LanTwoProcesses, ClientProcessUsesTheHostProcessQueueAndCache) {
  pellor::testing::TempDir root;
  const auto host_dir = root.path() / "host-data", client_dir = root.path() / "client-data";
  const std::uint16_t port = free_tcp_port();
  int ready[2], hold[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(hold), 0);
  // Forked before this process starts any thread of its own.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(ready[0]);
    ::close(hold[1]);
    host_process(host_dir, port, ready[1], hold[0]);
  }
  ::close(ready[1]);
  ::close(hold[0]);
  char ok = 0;
  ASSERT_EQ(::read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');

  {
    Program client(client_dir);
    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
    auto call = [&](const std::string& method, const std::string& path, std::optional<std::string> body = {}) {
      auto r = client.run("lan_call", {base, std::string(kKey), method, path,
                                       body ? commands::ArgValue(*body) : commands::ArgValue(std::monostate{})});
      return r ? r->get<std::string>() : r.error();
    };

    EXPECT_EQ(call("GET", "/lan/ping"), R"({"app":"pellor-pro","name":"Dispensary","ok":true,"pharmacy_id":"ph-42"})");
    EXPECT_EQ(call("GET", "/lan/cache?key=shared%7C%2Fmedicines%3Fq%3Damox").rfind(R"({"body":"[{\"id\":\"m1\"}]",)", 0),
              0u);
    EXPECT_EQ(call("GET", "/lan/image?url=https%3A%2F%2Fcdn%2Fx.png"), R"({"data_url":"data:image/png;base64,AA=="})");

    // A copy the store commands write while the host runs, from a third
    // process's connection to the host's file, is served at once.
    {
      Program writer(host_dir);
      ASSERT_TRUE(writer.run("cache_put", {std::string("shared|/medicines?q=ibu"), std::string("[2]")}).ok());
    }
    EXPECT_EQ(call("GET", "/lan/cache-like?prefix=shared%7C%2Fmedicines%3Fq%3Dibu").rfind(R"({"body":"[2]",)", 0), 0u);

    EXPECT_EQ(call("POST", "/lan/queue", R"({"idem":"sale-1","rec":{"path":"/sales"},"origin":"pc-0a1b"})"),
              R"({"duplicate":false,"seq":1})");
    EXPECT_EQ(call("POST", "/lan/queue", R"({"idem":"sale-1","rec":{"path":"/sales"},"origin":"pc-0a1b"})"),
              R"({"duplicate":true,"seq":1})");
    EXPECT_EQ(call("POST", "/lan/queue/mark", R"({"idem":"sale-1","status":"imported","error":null})"),
              R"({"updated":1})");
    EXPECT_EQ(call("GET", "/lan/queue?status=imported"),
              R"([{"error":null,"idem":"sale-1","origin":"pc-0a1b","rec":{"path":"/sales"},"seq":1,"status":"imported"}])");
  }

  ::close(hold[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  // The write lives in the host's file, and only there.
  auto host_db = lan_db_open(host_dir / "pellor.sqlite");
  ASSERT_TRUE(host_db.ok());
  auto row = host_db->prepare("SELECT origin || ' ' || status FROM lan_queue WHERE idem = 'sale-1'");
  ASSERT_TRUE(row.ok());
  ASSERT_TRUE(row->step().value());
  EXPECT_EQ(row->text(0), "pc-0a1b imported");
  EXPECT_FALSE(std::filesystem::exists(client_dir / "pellor.sqlite"));
}

}  // namespace
}  // namespace pellor::lan::testing
