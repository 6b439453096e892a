// Starting, replacing and stopping the one host of the process, and the
// three host commands as the bridge runs them.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>

#include <filesystem>
#include <set>

#include "commands/command.h"
#include "lan/discovery.h"
#include "lan_support.h"
#include "support/fakes.h"

namespace pellor::lan::testing {
namespace {

std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

bool wait_threads(std::size_t expected, std::chrono::milliseconds limit) {
  const auto until = Clock::now() + limit;
  while (Clock::now() < until) {
    if (thread_count() == expected) return true;
    std::this_thread::sleep_for(20ms);
  }
  return thread_count() == expected;
}

bool can_bind(std::uint16_t port, int type) {
  Socket s(::socket(AF_INET, type, 0));
  int yes = 1;
  if (type == SOCK_STREAM) ::setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(port);
  return ::bind(s.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

TEST(LanHostLifecycle, SecondStartStopsTheFirstAndItsThreadsThenServesAgain) {
  const std::size_t before = thread_count();
  TestHost host;
  const std::uint16_t first_port = host.config.port;
  ASSERT_EQ(host.answer("POST", "/lan/queue", R"({"idem":"kept","rec":1})"), R"({"duplicate":false,"seq":1})");

  // Same settings, same port: the old host must let go of it first.
  auto started = Clock::now();
  ASSERT_TRUE(start_host(host.config).ok());
  EXPECT_GE(Clock::now() - started, 600ms);
  ASSERT_TRUE(wait_listening(first_port));
  EXPECT_EQ(host.answer("POST", "/lan/queue", R"({"idem":"kept","rec":2})"), R"({"duplicate":true,"seq":1})");

  // A new port: the old one is closed, the new one serves.
  LanHostConfig moved = host.config;
  moved.port = free_tcp_port();
  started = Clock::now();
  ASSERT_TRUE(start_host(moved).ok());
  EXPECT_GE(Clock::now() - started, 600ms);
  ASSERT_TRUE(wait_listening(moved.port));
  EXPECT_TRUE(wait_closed(first_port));
  EXPECT_EQ(host_status().port, moved.port);
  EXPECT_TRUE(lan_http_call("http://127.0.0.1:" + std::to_string(moved.port), kKey, "GET", "/lan/ping", {}).ok());

  started = Clock::now();
  stop_host();
  EXPECT_GE(Clock::now() - started, 600ms);
  EXPECT_FALSE(host_status().running);
  EXPECT_TRUE(can_bind(moved.port, SOCK_STREAM));
  EXPECT_TRUE(can_bind(moved.discovery_port, SOCK_DGRAM));
  EXPECT_TRUE(wait_threads(before, 2000ms)) << thread_count() << " threads, " << before << " before";

  // Stopping a stopped host answers at once.
  started = Clock::now();
  stop_host();
  EXPECT_LT(Clock::now() - started, 300ms);
}

std::set<pid_t> thread_ids() {
  std::set<pid_t> ids;
  for (auto& e : std::filesystem::directory_iterator("/proc/self/task")) ids.insert(std::stoi(e.path().filename()));
  return ids;
}

// The host pages start the server again at every page load, on the same
// port: a stop that answers while the old threads still hold the ports
// makes that start fail, and the new host's responder go deaf. Here the
// host's threads run only when a core is idle, and every core stays busy
// for a while after the stop begins: they are run late, as on a busy machine.
TEST(LanHostLifecycle, AStopAnswersOnlyOnceBothPortsAreFreeEvenWhenItsThreadsAreRunLate) {
  TestHost host;
  for (int round = 0; round < 3; ++round) {
    const auto before = thread_ids();
    auto s = start_host(host.config);
    ASSERT_TRUE(s.ok()) << "round " << round << ": " << s.error();
    sched_param idle{};
    for (pid_t tid : thread_ids())
      if (!before.count(tid)) ::sched_setscheduler(tid, SCHED_IDLE, &idle);
    std::vector<std::jthread> hogs;
    const auto busy_until = Clock::now() + 1500ms;
    for (unsigned i = 0; i < 2 * std::max(1u, std::thread::hardware_concurrency()); ++i)
      hogs.emplace_back([busy_until] {
        while (Clock::now() < busy_until) {
        }
      });
    stop_host();
    EXPECT_TRUE(can_bind(host.config.port, SOCK_STREAM)) << "round " << round;
    EXPECT_TRUE(can_bind(host.config.discovery_port, SOCK_DGRAM)) << "round " << round;
  }
}

TEST(LanHostLifecycle, PortHeldByAnotherSocketFailsTheStartAndLeavesNoHost) {
  TestHost host;
  ASSERT_TRUE(host_status().running);

  Socket holder(::socket(AF_INET, SOCK_STREAM, 0));
  auto addr = loopback(0);
  ASSERT_EQ(::bind(holder.fd(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(holder.fd(), 4), 0);
  socklen_t len = sizeof addr;
  ::getsockname(holder.fd(), reinterpret_cast<sockaddr*>(&addr), &len);
  const std::uint16_t taken = ntohs(addr.sin_port);

  LanHostConfig busy = host.config;
  busy.port = taken;
  auto s = start_host(busy);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "port " + std::to_string(taken) + " is not available: Address already in use");
  auto status = host_status();
  EXPECT_FALSE(status.running);
  EXPECT_EQ(status.port, 0);
  EXPECT_TRUE(wait_closed(host.config.port));  // the earlier host was stopped first
}

TEST(LanHostLifecycle, AStartedHostIsListeningWhenTheStartAnswers) {
  TestHost host;
  for (int round = 0; round < 5; ++round) {
    ASSERT_TRUE(start_host(host.config).ok());
    // No wait for the threads: the port was bound before the start answered.
    auto ping = host.call("GET", "/lan/ping");
    EXPECT_TRUE(ping.ok()) << "round " << round << ": " << ping.error();
  }
}

TEST(LanHostLifecycle, AnEmptyKeyStartsNothingAndPortZeroIsReportedAsTheOneListening) {
  TestHost host;
  LanHostConfig keyless = host.config;
  keyless.key.clear();
  auto refused = start_host(keyless);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "the Pharmacy Server needs a pairing key to start");
  EXPECT_FALSE(host_status().running);
  EXPECT_TRUE(wait_closed(host.config.port));  // the earlier host was stopped, as by any start

  LanHostConfig any_port = host.config;
  any_port.port = 0;
  ASSERT_TRUE(start_host(any_port).ok());
  const auto status = host_status();
  EXPECT_TRUE(status.running);
  ASSERT_NE(status.port, 0);
  auto ping = lan_http_call("http://127.0.0.1:" + std::to_string(status.port), kKey, "GET", "/lan/ping", {});
  EXPECT_TRUE(ping.ok()) << ping.error();
  // Discovery hands other desktops the same port (once its responder is up).
  std::vector<LanPeer> peers;
  for (int tries = 0; tries < 5 && peers.empty(); ++tries)
    peers = discover_peers(host.config.discovery_port, 1000ms, "127.0.0.1");
  ASSERT_EQ(peers.size(), 1u);
  EXPECT_EQ(peers[0].port, status.port);
}

TEST(LanHostLifecycle, DatabaseThatCannotBeOpenedFailsTheStartWithTheCauseAlone) {
  pellor::testing::TempDir dir;
  LanHostConfig config;
  config.db_path = dir.path() / "no-such-folder" / "pellor.sqlite";
  config.key = kKey;
  config.port = free_tcp_port();
  auto s = start_host(config);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "unable to open database file");
  EXPECT_FALSE(host_status().running);
}

TEST(LanHostLifecycle, StatusHasNoAddressOnAComputerWithoutNetwork) {
  // A child in a network namespace of its own has only a loopback that is down.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::unshare(CLONE_NEWNET) != 0) ::_exit(2);
    ::_exit(local_ip().has_value() ? 1 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no permission to make a network namespace";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// The three host commands as the bridge calls them.
class LanHostCommands : public ::testing::Test {
 protected:
  const commands::Command& command(std::string_view name) {
    for (auto& c : list)
      if (c.name == name) return c;
    throw std::runtime_error("no command " + std::string(name));
  }
  commands::CommandResult run(std::string_view name, std::vector<commands::ArgValue> args = {}) {
    return command(name).sync(app.handle, commands::Args(std::move(args)));
  }
  ~LanHostCommands() override { stop_host(); }

  pellor::testing::TestApp app;
  std::vector<commands::Command> list = commands::lan_commands();
};

TEST_F(LanHostCommands, ArgumentsAreDeclaredInTheTableOrder) {
  using T = commands::ArgType;
  auto keys = [&](std::string_view name) {
    std::vector<std::pair<std::string, T>> out;
    for (auto& a : command(name).args) out.emplace_back(std::string(a.key), a.type);
    return out;
  };
  using V = std::vector<std::pair<std::string, T>>;
  EXPECT_EQ(keys("lan_host_start"),
            (V{{"port", T::UInt16}, {"key", T::Text}, {"name", T::Text}, {"pharmacyId", T::Text}}));
  EXPECT_EQ(
      keys("lan_call"),
      (V{{"base", T::Text}, {"key", T::Text}, {"method", T::Text}, {"path", T::Text}, {"body", T::OptionalText}}));
  for (auto name : {"lan_host_stop", "lan_host_status", "lan_discover"}) EXPECT_TRUE(keys(name).empty()) << name;
  for (auto name : {"lan_host_start", "lan_host_stop", "lan_host_status"}) EXPECT_TRUE(command(name).sync) << name;
  for (auto name : {"lan_discover", "lan_call"}) EXPECT_TRUE(command(name).async) << name;
}

TEST_F(LanHostCommands, StartAnswersTheStatusAndServesTheAppDatabase) {
  const std::uint16_t port = free_tcp_port();
  auto started = run("lan_host_start", {port, std::string(kKey), std::string("Till 1"), std::string("ph-7")});
  ASSERT_TRUE(started.ok()) << started.error();
  auto address = host_status().address;
  commands::Json expected = commands::Json::object();
  expected["running"] = true;
  expected["port"] = port;
  expected["address"] = address ? commands::Json(*address) : commands::Json(nullptr);
  EXPECT_EQ(started->dump(), expected.dump());

  ASSERT_TRUE(wait_listening(port));
  auto ping = lan_http_call("http://127.0.0.1:" + std::to_string(port), kKey, "GET", "/lan/ping", {});
  EXPECT_EQ(ping ? *ping : ping.error(), R"({"app":"pellor-pro","name":"Till 1","ok":true,"pharmacy_id":"ph-7"})");
  EXPECT_TRUE(std::filesystem::exists(app.dir.path() / "data" / "pellor.sqlite"));

  auto stopped = run("lan_host_stop");
  ASSERT_TRUE(stopped.ok());
  EXPECT_TRUE(stopped->is_null());
  auto status = run("lan_host_status");
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(status->dump().rfind(R"({"running":false,"port":0,"address":)", 0), 0u) << status->dump();
}

TEST_F(LanHostCommands, StartWithoutADataFolderAnswersThePathError) {
  app.platform.data_dir_error = "no home";
  auto r = run("lan_host_start", {free_tcp_port(), std::string(kKey), std::string("n"), std::string("p")});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "could not resolve app data dir: no home");
  EXPECT_FALSE(host_status().running);
}

}  // namespace
}  // namespace pellor::lan::testing
