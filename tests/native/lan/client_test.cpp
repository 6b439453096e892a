// The client call against a real host and against bare servers on loopback
// that show exactly what was sent, or misbehave on purpose.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "commands/command.h"
#include "lan_support.h"
#include "support/fakes.h"

namespace pellor::lan::testing {
namespace {

// A listener on a free loopback port; `serve` handles each accepted socket.
class BareServer {
 public:
  // Port 0 lets the system choose a free port, which is read back after bind. With an empty serve
  // no thread starts, and connections stay in the queue unless the test accepts them itself.
  explicit BareServer(std::function<void(int)> serve, int backlog = 16) : serve_(std::move(serve)) {
    listen_ = Socket(::socket(AF_INET, SOCK_STREAM, 0));
    auto a = loopback(0);
    ::bind(listen_.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_.fd(), backlog);
    socklen_t len = sizeof a;
    ::getsockname(listen_.fd(), reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    if (serve_) thread_ = std::thread([this] { run(); });
  }
  ~BareServer() {
    // The order matters: the flag is set, then shutdown wakes the thread blocked in accept, and
    // only then is it joined. Without the wake-up the join could wait for ever. The handler must
    // return as well.
    done_ = true;
    ::shutdown(listen_.fd(), SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }
  std::uint16_t port = 0;
  int listen_fd() const { return listen_.fd(); }

 private:
  // Connections are served one after another on a single thread, so a handler that does not return
  // holds up the next caller.
  void run() {
    while (!done_) {
      Socket c(::accept(listen_.fd(), nullptr, nullptr));
      if (!c.valid()) return;
      serve_(c.fd());
    }
  }
  std::function<void(int)> serve_;
  Socket listen_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// Reads one request (head and a Content-Length body) and answers it back as
// the response body, so a test sees the bytes the client sent.
struct Echo {
  // Holds the latest request only and stays empty until one has been read in full.
  std::string seen;
  void operator()(int fd) {
    std::string req;
    char buf[4096];
    // TCP may deliver the head in pieces, so reading goes on until the blank line. The last piece
    // can already contain part of the body, which is why the body is counted from head_end and not
    // from zero.
    while (req.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      req.append(buf, static_cast<std::size_t>(n));
    }
    const auto head_end = req.find("\r\n\r\n") + 4;
    std::size_t length = 0;
    // The name must lie within the head, so the same words in a body are not taken for a header.
    // The 16 is the length of "Content-Length: "; stoul then stops at the line end. Without the
    // header the length stays 0.
    if (auto at = req.find("Content-Length: "); at != std::string::npos && at < head_end)
      length = std::stoul(req.substr(at + 16));
    while (req.size() < head_end + length) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      req.append(buf, static_cast<std::size_t>(n));
    }
    seen = req;
    // The length covers the whole request, as that is the answer's body. Closing afterwards frees
    // the single server thread for the next case.
    std::string res =
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(req.size()) + "\r\nConnection: close\r\n\r\n" + req;
    ::send(fd, res.data(), res.size(), MSG_NOSIGNAL);
  }
};

// Keeps the line end of the last header, so a search for a header between two line ends also finds
// the last one.
std::string header_block(const std::string& request) { return request.substr(0, request.find("\r\n\r\n") + 2); }

TEST(LanClient, SendsBothHeadersOnEveryRequestAndTheBodyOnlyWhenGiven) {
  // The server's std::function holds a copy of the lambda. Sharing the Echo by pointer lets both
  // sides use the same object.
  auto echo = std::make_shared<Echo>();
  BareServer server([echo](int fd) { (*echo)(fd); });
  struct Case {
    const char* method;
    // No body and an empty body are different: the first sends no Content-Length, the second sends
    // "Content-Length: 0".
    std::optional<std::string> body;
    bool has_length;
    std::string sent_body;
  } cases[] = {
      {"GET", std::nullopt, false, ""},       {"POST", std::nullopt, false, ""},
      {"POST", std::string(), true, ""},      {"POST", std::string(R"({"idem":"a"})"), true, R"({"idem":"a"})"},
      {"PATCH", std::string("x"), true, "x"},
  };
  for (const auto& c : cases) {
    // The base ends in two slashes, yet the request line checked below must have just the one that
    // begins the path.
    auto r = lan_http_call(server.base() + "//", "k-1", c.method, "/lan/queue?after=3", c.body);
    ASSERT_TRUE(r.ok()) << r.error();
    const std::string head = header_block(*r);
    const std::string what = std::string(c.method) + (c.body ? " with body" : " without body");
    EXPECT_EQ(head.rfind(std::string(c.method) + " /lan/queue?after=3 HTTP/1.1\r\n", 0), 0u) << what << head;
    EXPECT_NE(head.find("\r\nX-Lan-Key: k-1\r\n"), std::string::npos) << what;
    EXPECT_NE(head.find("\r\nContent-Type: application/json\r\n"), std::string::npos) << what;
    EXPECT_EQ(head.find("Content-Length: ") != std::string::npos, c.has_length) << what;
    if (c.has_length) {
      EXPECT_NE(head.find("Content-Length: " + std::to_string(c.sent_body.size())), std::string::npos) << what;
    }
    EXPECT_EQ(body_of(*r), c.sent_body) << what;
  }
}

TEST(LanClient, TrailingSlashesOfTheBaseAreAllRemoved) {
  TestHost host("T", "P");
  for (const std::string tail : {"", "/", "///"}) {
    // On failure the error text takes the place of the answer, so the comparison shows what went
    // wrong.
    auto r = lan_http_call(host.base() + tail, kKey, "GET", "/lan/ping", {});
    EXPECT_EQ(r ? *r : r.error(), R"({"app":"pellor-pro","name":"T","ok":true,"pharmacy_id":"P"})") << tail;
  }
}

TEST(LanClient, ErrorsTakeTheirThreeForms) {
  TestHost host;
  auto wrong_key = host.call("GET", "/lan/ping", std::nullopt, "00000000");
  ASSERT_FALSE(wrong_key.ok());
  // First form: the status, a colon and the host's body as it came.
  EXPECT_EQ(wrong_key.error(), R"(401:{"error":"wrong or missing pairing key"})");
  EXPECT_EQ(host.answer("GET", "/nowhere"), R"(404:{"error":"unknown route"})");

  // The status line and part of the body arrive, then the server goes.
  BareServer cut([](int fd) {
    // The request is read before answering, because closing a socket with unread input can reset
    // the connection and lose the answer.
    read_all(fd, 200ms);
    // Promises 100 bytes and sends 11. The failure is neither an unreachable host nor a status
    // answer, so both of those prefixes must be absent.
    std::string res = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"partial\":";
    ::send(fd, res.data(), res.size(), MSG_NOSIGNAL);
  });
  auto broken = lan_http_call(cut.base(), kKey, "GET", "/lan/ping", {});
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().find("unreachable:"), std::string::npos) << broken.error();
  EXPECT_EQ(broken.error().find("200:"), std::string::npos) << broken.error();
  EXPECT_FALSE(broken.error().empty());

  // A body that is not UTF-8 still reads as text.
  BareServer latin([](int fd) {
    read_all(fd, 200ms);
    // 0xE9 alone is not valid UTF-8. It comes back as the replacement character U+FFFD, the bytes
    // EF BF BD, and the quotes around it are kept.
    std::string res = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\n\"\xE9\"";
    ::send(fd, res.data(), res.size(), MSG_NOSIGNAL);
  });
  auto lossy = lan_http_call(latin.base(), kKey, "GET", "/", {});
  EXPECT_EQ(lossy ? *lossy : lossy.error(), "\"\xEF\xBF\xBD\"");
}

TEST(LanClient, AnAnswerPastTheHostsOwnCapEndsTheCallAsUnreachable) {
  // A device that answers and then streams without end, and one that
  // announces more than the cap.
  std::atomic<std::size_t> streamed{0};
  {
    BareServer endless([&](int fd) {
      read_all(fd, 200ms);
      if (!send_text(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n")) return;
      // Pieces of 1 MiB go out until a send fails, which happens once the client has hung up.
      const std::string chunk(1u << 20, ' ');
      while (send_text(fd, chunk)) streamed += chunk.size();
    });
    auto r = lan_http_call(endless.base(), kKey, "GET", "/lan/queue", {});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "unreachable:the answer is larger than 64 MiB");
  }
  // What the call took before it hung up, beyond the cap: what the
  // sockets' buffers held.
  EXPECT_LT(streamed.load(), kMaxAnswerBytes + (16u << 20));

  BareServer announced([](int fd) {
    read_all(fd, 200ms);
    // One byte over the limit is announced and a single byte is sent. The refusal therefore has to
    // come from the header, as the body never grows large.
    send_text(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kMaxAnswerBytes + 1) + "\r\n\r\n[");
  });
  auto r = lan_http_call(announced.base(), kKey, "GET", "/lan/queue", {});
  EXPECT_EQ(r ? *r : r.error(), "unreachable:the answer is larger than 64 MiB");
}

TEST(LanClient, OffHostIsUnreachableWithinTheConnectTimeOut) {
  // Refused at once: nothing listens.
  const auto port = free_tcp_port();
  auto refused = lan_http_call("http://127.0.0.1:" + std::to_string(port), kKey, "GET", "/lan/ping", {});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().rfind("unreachable:", 0), 0u) << refused.error();

  // Never answered: a listener whose accept queue is full drops new
  // connection attempts, as a switched-off computer would.
  BareServer full(nullptr, 0);
  std::vector<Socket> filling;
  for (int i = 0; i < 4; ++i) {
    // Non-blocking, because connect on a full queue would otherwise hold up the test itself. The
    // sockets are kept in filling so that they go on occupying the queue.
    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
    auto a = loopback(full.port);
    ::connect(s.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    filling.push_back(std::move(s));
  }
  // Gives the connection attempts time to settle in the queue before the measured call.
  std::this_thread::sleep_for(100ms);
  const auto started = Clock::now();
  auto silent = lan_http_call(full.base(), kKey, "GET", "/lan/ping", {});
  const auto took = Clock::now() - started;
  ASSERT_FALSE(silent.ok());
  EXPECT_EQ(silent.error().rfind("unreachable:", 0), 0u) << silent.error();
  // The lower bound shows that the call waited for its connect limit and was not refused at once;
  // the upper one shows that it did not wait for the longer answer limit.
  EXPECT_GE(took, 2400ms);
  EXPECT_LT(took, 5000ms);
}

TEST(LanClient, HostThatAcceptsAndNeverAnswersFailsAfterTwentySeconds) {
  // Without a handler there is no server thread, so the accepting is left to the thread below.
  BareServer mute(nullptr);
  std::atomic<bool> done{false};
  std::thread acceptor([&] {
    std::vector<Socket> held;
    while (!done) {
      // Polling in steps of 100 ms lets the thread notice done. Accepted sockets stay in held,
      // since closing one would end the client's wait early.
      pollfd p{mute.listen_fd(), POLLIN, 0};
      if (::poll(&p, 1, 100) > 0) held.emplace_back(::accept(mute.listen_fd(), nullptr, nullptr));
    }
  });
  const auto started = Clock::now();
  auto r = lan_http_call(mute.base(), kKey, "POST", "/lan/queue", std::string("{}"));
  const auto took = Clock::now() - started;
  // The thread is stopped and joined before the first ASSERT. A failed ASSERT returns from the
  // test, and destroying a thread that is still joinable ends the program.
  done = true;
  acceptor.join();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("unreachable:", 0), 0u) << r.error();
  EXPECT_GE(took, 19900ms);
  EXPECT_LT(took, 25000ms);
}

TEST(LanClient, InputThatWouldRewriteTheRequestIsRefusedBeforeSending) {
  auto echo = std::make_shared<Echo>();
  BareServer server([echo](int fd) { (*echo)(fd); });
  struct Case {
    std::string base, key, method, path;
  } cases[] = {
      {server.base(), "k\r\nX-Evil: 1", "GET", "/lan/ping"},          {server.base(), "k\n", "GET", "/lan/ping"},
      {server.base(), "k", "GET /x HTTP/1.1\r\n", "/lan/ping"},       {server.base(), "k", "", "/lan/ping"},
      {server.base(), "k", "GET", "/lan/ping HTTP/1.1\r\nX-Evil: 1"}, {"file:///etc", "k", "GET", "/hostname"},
  };
  for (const auto& c : cases) {
    auto r = lan_http_call(c.base, c.key, c.method, c.path, {});
    ASSERT_FALSE(r.ok()) << c.key << c.method << c.path;
    EXPECT_EQ(r.error().rfind("unreachable:", 0), 0u) << r.error();
  }
  // The server was reachable all along, so an empty record shows that each refusal came before a
  // request was sent.
  EXPECT_EQ(echo->seen, "");
}

// The two asynchronous commands, run as the bridge runs them.
class LanAsyncCommands : public ::testing::Test {
 protected:
  // Turns the asynchronous command into a plain call: the callback fulfils the promise and get()
  // blocks until it does, without a limit of its own. An unknown name comes back as an error
  // result.
  commands::CommandResult run(std::string_view name, std::vector<commands::ArgValue> args = {}) {
    for (auto& c : list)
      if (c.name == name) {
        std::promise<commands::CommandResult> answer;
        auto got = answer.get_future();
        c.async(app.handle, commands::Args(std::move(args)),
                [&answer](commands::CommandResult r) { answer.set_value(std::move(r)); });
        return got.get();
      }
    return error("no command");
  }
  pellor::testing::TestApp app;
  std::vector<commands::Command> list = commands::lan_commands();
};

TEST_F(LanAsyncCommands, CallAnswersTheHostTextOrItsErrorText) {
  TestHost host;
  // Arguments are given by position, in the order of the published table: base, key, method, path,
  // body.
  auto queued = run("lan_call", {host.base(), std::string(kKey), std::string("POST"), std::string("/lan/queue"),
                                 std::string(R"({"idem":"i","rec":{}})")});
  ASSERT_TRUE(queued.ok()) << queued.error();
  // The host's answer is passed on as one JSON string, not parsed into an object, hence the
  // escaped quotes in the dump.
  EXPECT_EQ(queued->dump(), R"("{\"duplicate\":false,\"seq\":1}")");

  // The monostate in the last place stands for the optional body left out.
  auto refused = run("lan_call",
                     {host.base(), std::string("bad"), std::string("GET"), std::string("/lan/ping"), std::monostate{}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), R"(401:{"error":"wrong or missing pairing key"})");
}

TEST_F(LanAsyncCommands, DiscoverAnswersAnArrayAfterTheProbeWait) {
  const auto started = Clock::now();
  auto peers = run("lan_discover");
  ASSERT_TRUE(peers.ok()) << peers.error();
  EXPECT_TRUE(peers->is_array());
  EXPECT_GE(Clock::now() - started, 1600ms);
  // How many hosts answer depends on the network, and an empty array passes. For those found, the
  // order of the keys is compared as well as their names.
  for (auto& p : *peers) {
    std::vector<std::string> keys;
    for (auto& [k, v] : p.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"host", "port", "name", "pharmacy_id"}));
  }
}

}  // namespace
}  // namespace pellor::lan::testing
