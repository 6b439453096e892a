// The Pharmacy Server against peers that do not play by the rules: heads
// sent a byte at a time, connections opened by the dozen and left idle,
// methods and targets the HTTP library would refuse, header tricks. Other
// desktops are stood in for by other loopback addresses (127.0.0.x).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "lan/connection_gate.h"
#include "lan_support.h"

namespace pellor::lan::testing {
namespace {

std::string ping_request(const std::string& key_header = std::string("X-Lan-Key: ") + kKey + "\r\n") {
  return "GET /lan/ping HTTP/1.1\r\nHost: x\r\n" + key_header + "\r\n";
}

// True when the host closed the connection without sending anything.
bool closed_unanswered(int fd, std::chrono::milliseconds limit) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
  char c;
  const ssize_t n = ::recv(fd, &c, 1, 0);
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

// True while the host holds the connection: nothing sent, not closed.
bool still_held(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) == 0;
}

TEST(LanHostPeers, HeadsSentAByteAtATimeDelayNoOtherDesktopAndAreCutOffInTime) {
  TestHost host;
  const std::uint16_t port = host.config.port;
  const std::string head = ping_request();
  // More than the HTTP library's own pool of eight threads, from three peers.
  const char* peers[] = {"127.0.0.3", "127.0.0.4", "127.0.0.5"};
  std::vector<Socket> slow;
  for (int i = 0; i < 12; ++i) {
    slow.push_back(connect_from(peers[i % 3], port));
    ASSERT_TRUE(slow.back().valid());
  }
  std::atomic<bool> done{false};
  // One byte every 250 ms: the whole head would take 15 s.
  std::thread trickle([&] {
    for (std::size_t at = 0; at < head.size() && !done; ++at) {
      for (auto& s : slow) ::send(s.fd(), &head[at], 1, MSG_NOSIGNAL);
      for (int i = 0; i < 25 && !done; ++i) std::this_thread::sleep_for(10ms);
    }
  });

  auto res = raw_http(port, head, 5000ms, "127.0.0.2");
  EXPECT_EQ(status_line(res), "HTTP/1.1 200 OK") << res;
  // Answered while every slow peer still held its connection.
  for (auto& s : slow) EXPECT_TRUE(still_held(s.fd()));

  // Each is closed by the head deadline, unanswered, though it kept sending.
  for (auto& s : slow) EXPECT_TRUE(closed_unanswered(s.fd(), kHeadDeadline + 10s));
  done = true;
  trickle.join();
}

TEST(LanHostPeers, ConnectionsPastThePeerAndTheHostLimitsAreRefusedAndTheirPlacesComeBack) {
  TestHost host;
  const std::uint16_t port = host.config.port;
  std::vector<Socket> mine;
  for (std::size_t i = 0; i < kMaxConnectionsPerPeer; ++i) mine.push_back(connect_from("127.0.0.3", port));
  Socket one_too_many = connect_from("127.0.0.3", port);
  EXPECT_TRUE(closed_unanswered(one_too_many.fd(), kHeadDeadline));
  for (auto& s : mine) EXPECT_TRUE(still_held(s.fd())) << "refused by the deadline, not by the limit";

  // Filled to the limit in all by other peers, each within its share.
  std::vector<Socket> others;
  for (std::size_t i = mine.size(); i < kMaxConnections; ++i) {
    const std::string source = "127.0.1." + std::to_string(1 + i / kMaxConnectionsPerPeer);
    others.push_back(connect_from(source.c_str(), port));
  }
  Socket over = connect_from("127.0.0.9", port);
  EXPECT_TRUE(closed_unanswered(over.fd(), kHeadDeadline));
  for (auto& s : mine) EXPECT_TRUE(still_held(s.fd()));
  for (auto& s : others) EXPECT_TRUE(still_held(s.fd()));

  // Places are given back as connections end.
  others.clear();
  std::string status;
  for (auto until = Clock::now() + 10s; Clock::now() < until && status != "HTTP/1.1 200 OK";)
    status = status_line(raw_http(port, ping_request(), 5000ms, "127.0.0.2"));
  EXPECT_EQ(status, "HTTP/1.1 200 OK");
}

TEST(LanHostPeers, AMethodNobodyServesIsRefusedWithoutTheKeyAndAnUnknownRouteWithIt) {
  TestHost host;
  const std::string key = std::string("X-Lan-Key: ") + kKey + "\r\n";
  for (const char* method : {"PROPFIND", "get", "BREW", "M-SEARCH", "PUT"}) {
    const std::string line = std::string(method) + " /lan/ping HTTP/1.1\r\nHost: x\r\n";
    auto refused = raw_http(host.config.port, line + "\r\n");
    EXPECT_EQ(status_line(refused), "HTTP/1.1 401 Unauthorized") << method;
    EXPECT_EQ(body_of(refused), R"({"error":"wrong or missing pairing key"})") << method;
    auto unknown = raw_http(host.config.port, line + key + "\r\n");
    EXPECT_EQ(status_line(unknown), "HTTP/1.1 404 Not Found") << method;
    EXPECT_EQ(body_of(unknown), R"({"error":"unknown route"})") << method;
  }
}

TEST(LanHostPeers, TheKeyIsJudgedAsSentAndAByteRangeCutsNoAnswer) {
  TestHost host;
  struct Case {
    const char* what;
    std::string headers;
    const char* status;
  } cases[] = {
      // The HTTP library would decode these to the key itself.
      {"percent-encoded key", "X-Lan-Key: %34%30%37%31%39%32%38%38\r\n", "HTTP/1.1 401 Unauthorized"},
      {"empty first header", std::string("X-Lan-Key:\r\nX-Lan-Key: ") + kKey + "\r\n", "HTTP/1.1 401 Unauthorized"},
      {"blanks around the value", std::string("X-Lan-Key: \t") + kKey + " \r\n", "HTTP/1.1 200 OK"},
      {"a range asked for", std::string("X-Lan-Key: ") + kKey + "\r\nRange: bytes=0-3\r\n", "HTTP/1.1 200 OK"},
  };
  for (const auto& c : cases) {
    auto res = raw_http(host.config.port, ping_request(c.headers));
    EXPECT_EQ(status_line(res), c.status) << c.what;
    if (std::string_view(c.status).ends_with("200 OK")) {
      EXPECT_EQ(body_of(res), R"({"app":"pellor-pro","name":"Front desk","ok":true,"pharmacy_id":"ph-1"})") << c.what;
    }
  }
}

TEST(LanHostPeers, AQueryHoldingAQuestionMarkIsReadFromTheFirstOne) {
  TestHost host;
  host.sql(R"(INSERT INTO api_cache VALUES ('shared|/medicines?q=a b', 'found', '2024-01-01T00:00:00Z');)");
  const std::string found = R"({"body":"found","cached_at":"2024-01-01T00:00:00Z"})";
  EXPECT_EQ(host.answer("GET", "/lan/cache-like?prefix=shared%7C/medicines?q=a+b"), found);
  EXPECT_EQ(host.answer("GET", "/lan/cache?key=shared|/medicines?q=a+b&page=2"), found);
  EXPECT_EQ(host.answer("GET", "/lan/cache?key=shared|/medicines%3Fq=a+b"), found);
  // The path ends at the first "?", whatever follows.
  EXPECT_EQ(host.answer("GET", "/lan/ping??x?"),
            R"({"app":"pellor-pro","name":"Front desk","ok":true,"pharmacy_id":"ph-1"})");
}

TEST(LanHostPeers, RequestsTheHttpLibraryRefusesAreAnsweredWithAJsonError) {
  TestHost host;
  const std::string key = std::string("X-Lan-Key: ") + kKey + "\r\n";
  struct Case {
    const char* what;
    std::string request;
    const char* status;
    const char* body;
  } cases[] = {
      {"unknown version", "GET /lan/ping HTTP/2.0\r\n" + key + "\r\n", "HTTP/1.1 400 Bad Request",
       R"({"error":"bad request"})"},
      {"no target", "GET HTTP/1.1\r\n" + key + "\r\n", "HTTP/1.1 400 Bad Request", R"({"error":"bad request"})"},
      {"target too long", "GET /lan/ping?" + std::string(9000, 'a') + " HTTP/1.1\r\n" + key + "\r\n",
       "HTTP/1.1 414 URI Too Long", R"({"error":"request target too long"})"},
      {"header line too long", "GET /lan/ping HTTP/1.1\r\nX-Pad: " + std::string(9000, 'a') + "\r\n" + key + "\r\n",
       "HTTP/1.1 400 Bad Request", R"({"error":"bad request"})"},
      {"head too large", "GET /lan/ping HTTP/1.1\r\n" + key + std::string(70000, 'a') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large", R"({"error":"request header fields too large"})"},
  };
  for (const auto& c : cases) {
    auto res = raw_http(host.config.port, c.request);
    EXPECT_EQ(status_line(res), c.status) << c.what;
    EXPECT_NE(res.find("Content-Type: application/json\r\n"), std::string::npos) << c.what;
    EXPECT_EQ(body_of(res), c.body) << c.what;
  }
}

}  // namespace
}  // namespace pellor::lan::testing
