// Two copies of pellor-invoke, each over a data folder of its own: one hosts
// and keeps taking store commands, the other calls it with lan_call. The
// host's routes serve, across processes, the database file that the store
// commands write.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "lan/json_text.h"
#include "lan_support.h"

// POSIX leaves this declaration to the program. It is passed to posix_spawn so that the child gets
// this process's environment.
extern char** environ;

namespace pellor::lan::testing {
namespace {

// One running pellor-invoke in its line mode: a command line in, an
// "ok JSON" or "err TEXT" line out.
class Invoke {
 public:
  // Every pipe end is close-on-exec; the copies that dup2 makes on descriptors 0 and 1 are not, so
  // the child keeps just those. Without the flag, the second copy would inherit the write end of
  // the first one's input, and closing it here would no longer give the first an end of input. If
  // a pipe fails, pid_ stays -1 and started() is false.
  explicit Invoke(const std::filesystem::path& data_dir) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::string tool = PELLOR_BINARY_DIR "/pellor-invoke";
    const std::string dir = data_dir.string();
    // posix_spawn wants non-const pointers but does not change the strings. Both strings are
    // locals that outlive the call.
    char* argv[] = {const_cast<char*>(tool.c_str()), const_cast<char*>("--data-dir"), const_cast<char*>(dir.c_str()),
                    nullptr};
    // A failure is returned as an error number and leaves pid_ unspecified, so it is set back to
    // -1.
    if (::posix_spawn(&pid_, tool.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // The child's ends are closed on this side by now, so a read from from_ sees end of file once
    // the child is gone.
    to_ = in[1];
    from_ = out[0];
  }
  // Ends the input first, which lets the child finish by itself, then waits up to 5 s before
  // killing it. The test on pid_ matters: kill with -1 would signal every process this user may
  // signal.
  ~Invoke() {
    close_input();
    if (pid_ > 0) {
      const auto until = Clock::now() + 5s;
      int status = 0;
      // Zero means still running. The child's pid (now reaped) or -1 for an error ends the loop.
      while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (Clock::now() > until) {
          ::kill(pid_, SIGKILL);
          ::waitpid(pid_, &status, 0);
          break;
        }
        std::this_thread::sleep_for(10ms);
      }
    }
    // Closed after the child has ended, so a last line it writes does not meet a broken pipe.
    if (from_ >= 0) ::close(from_);
  }
  bool started() const { return pid_ > 0; }

  // The answer line of one command, without its "ok "/"err " kept apart.
  std::string run(const std::string& name, const SortedJson& args) {
    // The newline ends the command; write_json puts none inside, since line breaks in strings are
    // escaped.
    const std::string line = name + " " + write_json(args) + "\n";
    if (::write(to_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "<write failed>";
    std::string answer;
    const auto until = Clock::now() + 60s;
    char c;
    // The 60 s are for the whole line; the 100 ms polls only make sure the deadline is looked at
    // while the child is silent.
    while (Clock::now() < until) {
      pollfd p{from_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      // One byte at a time, so nothing past the newline is taken from the next answer.
      if (::read(from_, &c, 1) != 1) return answer + "<closed>";
      if (c == '\n') return answer;
      answer += c;
    }
    return answer + "<timed out>";
  }
  // May be called again: the test calls it, then the destructor does, and the -1 keeps a reused
  // descriptor from being closed.
  void close_input() {
    if (to_ >= 0) ::close(to_);
    to_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
};

// An "ok" answer of lan_call is the host's body as a JSON string.
std::string call_text(const std::string& line) {
  // An "err" line is returned whole, so callers can still check for "err unreachable:".
  if (line.rfind("ok ", 0) != 0) return line;
  auto v = parse_json(line.substr(3));
  return v && v->is_string() ? v->get<std::string>() : line;
}

TEST(LanTwoProcesses, ClientCopyUsesTheHostCopysQueueAndTheCacheItsStoreCommandsWrite) {
  // Declared before both copies, so the folders are removed only after their processes have ended.
  pellor::testing::TempDir root;
  const auto host_dir = root.path() / "host-data", client_dir = root.path() / "client-data";
  const std::uint16_t port = free_tcp_port();

  Invoke host(host_dir);
  ASSERT_TRUE(host.started());
  const std::string started =
      host.run("lan_host_start", {{"port", port}, {"key", kKey}, {"name", "Dispensary"}, {"pharmacyId", "ph-42"}});
  // rfind from position 0 asks whether the line starts with this text; the address after it
  // depends on the machine.
  ASSERT_EQ(started.rfind(R"(ok {"running":true,"port":)" + std::to_string(port) + R"(,"address":)", 0), 0u) << started;
  EXPECT_EQ(host.run("cache_put", {{"key", "shared|/medicines?q=amox"}, {"body", R"([{"id":"m1"}])"}}), "ok null");
  EXPECT_EQ(host.run("image_put", {{"url", "https://cdn/x.png"}, {"dataUrl", "data:image/png;base64,AA=="}}),
            "ok null");
  // The start may be answered before the HTTP thread has bound its port.
  ASSERT_TRUE(wait_listening(port));

  Invoke client(client_dir);
  ASSERT_TRUE(client.started());
  // Ends in a slash while each path begins with one, so the calls also cover how lan_call joins
  // the two.
  const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
  auto call = [&](const std::string& method, const std::string& path, const SortedJson& body = nullptr) {
    return call_text(
        client.run("lan_call", {{"base", base}, {"key", kKey}, {"method", method}, {"path", path}, {"body", body}}));
  };

  EXPECT_EQ(call("GET", "/lan/ping"), R"({"app":"pellor-pro","name":"Dispensary","ok":true,"pharmacy_id":"ph-42"})");
  // The key decodes to shared|/medicines?q=amox, as stored above. Only the start is compared,
  // because the time of caching follows.
  EXPECT_EQ(call("GET", "/lan/cache?key=shared%7C%2Fmedicines%3Fq%3Damox").rfind(R"({"body":"[{\"id\":\"m1\"}]",)", 0),
            0u);
  EXPECT_EQ(call("GET", "/lan/image?url=https%3A%2F%2Fcdn%2Fx.png"), R"({"data_url":"data:image/png;base64,AA=="})");

  // A copy the host's store commands write while it serves is answered at once.
  EXPECT_EQ(host.run("cache_put", {{"key", "shared|/medicines?q=ibu"}, {"body", "[2]"}}), "ok null");
  EXPECT_EQ(call("GET", "/lan/cache-like?prefix=shared%7C%2Fmedicines%3Fq%3Dibu").rfind(R"({"body":"[2]",)", 0), 0u);

  const std::string write = R"({"idem":"sale-1","origin":"pc-0a1b","rec":{"path":"/sales"}})";
  // The same write sent twice keeps seq 1 and is only flagged as a duplicate the second time.
  EXPECT_EQ(call("POST", "/lan/queue", write), R"({"duplicate":false,"seq":1})");
  EXPECT_EQ(call("POST", "/lan/queue", write), R"({"duplicate":true,"seq":1})");
  EXPECT_EQ(call("POST", "/lan/queue/mark", R"({"idem":"sale-1","status":"imported"})"), R"({"updated":1})");
  EXPECT_EQ(
      call("GET", "/lan/queue?status=imported"),
      R"([{"error":null,"idem":"sale-1","origin":"pc-0a1b","rec":{"path":"/sales"},"seq":1,"status":"imported"}])");
  // Goes around the call helper, which always sends the right key.
  EXPECT_EQ(client.run("lan_call", {{"base", base}, {"key", "wrong"}, {"method", "GET"}, {"path", "/lan/ping"}}),
            R"(err 401:{"error":"wrong or missing pairing key"})");

  EXPECT_EQ(host.run("lan_host_stop", SortedJson::object()), "ok null");
  EXPECT_EQ(host.run("lan_host_status", SortedJson::object()).rfind(R"(ok {"running":false,"port":0,)", 0), 0u);
  EXPECT_EQ(call("GET", "/lan/ping").rfind("err unreachable:", 0), 0u);
  host.close_input();
  client.close_input();

  // The write lives in the host's file; the client's folder has no queue.
  auto host_db = lan_db_open(host_dir / "pellor.sqlite");
  ASSERT_TRUE(host_db.ok());
  auto row = host_db->prepare("SELECT origin || ' ' || status FROM lan_queue WHERE idem = 'sale-1'");
  ASSERT_TRUE(row.ok());
  ASSERT_TRUE(row->step().value());
  EXPECT_EQ(row->text(0), "pc-0a1b imported");
  auto client_db = lan_db_open(client_dir / "pellor.sqlite");
  ASSERT_TRUE(client_db.ok());
  // Asks sqlite_master because preparing a query on lan_queue itself would fail where the table
  // does not exist.
  auto tables = client_db->prepare("SELECT COUNT(*) FROM sqlite_master WHERE name = 'lan_queue'");
  ASSERT_TRUE(tables.ok() && tables->step().value());
  EXPECT_EQ(tables->int64(0), 0);
}

}  // namespace
}  // namespace pellor::lan::testing
