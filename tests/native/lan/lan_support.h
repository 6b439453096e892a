#pragma once
// A real host on loopback for the LAN tests: ports picked free at run time,
// a database file of its own, and raw sockets for what a client library
// would hide (header case, duplicate headers, unsent bodies).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "lan/client.h"
#include "lan/host.h"
#include "lan/lan_db.h"
#include "lan/socket.h"
#include "support/temp_dir.h"

namespace pellor::lan::testing {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline std::uint16_t free_port(int type) {
  Socket s(::socket(AF_INET, type, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  ::bind(s.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s.fd(), reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}
inline std::uint16_t free_tcp_port() { return free_port(SOCK_STREAM); }
inline std::uint16_t free_udp_port() { return free_port(SOCK_DGRAM); }

inline sockaddr_in loopback(std::uint16_t port, const char* ip = "127.0.0.1") {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  ::inet_pton(AF_INET, ip, &a.sin_addr);
  return a;
}

inline Socket connect_tcp(std::uint16_t port) {
  Socket s(::socket(AF_INET, SOCK_STREAM, 0));
  auto a = loopback(port);
  if (::connect(s.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) s.reset();
  return s;
}

// A connection that comes from `source` (any 127.x.y.z is this computer):
// how the tests stand in for other desktops on the network.
inline Socket connect_from(const char* source, std::uint16_t port) {
  Socket s(::socket(AF_INET, SOCK_STREAM, 0));
  auto from = loopback(0, source);
  auto to = loopback(port);
  if (::bind(s.fd(), reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      ::connect(s.fd(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
    s.reset();
  return s;
}

inline bool send_text(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

inline bool accepts(std::uint16_t port) { return connect_tcp(port).valid(); }

// A stopped host lets go of its port within its 400 ms poll; a busy machine
// may take longer to run the thread that does it.
inline bool wait_closed(std::uint16_t port, std::chrono::milliseconds limit = 3000ms) {
  const auto until = Clock::now() + limit;
  while (Clock::now() < until) {
    if (!accepts(port)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return !accepts(port);
}

// Waits until the HTTP thread listens (it binds shortly after the start).
inline bool wait_listening(std::uint16_t port, std::chrono::milliseconds limit = 5000ms) {
  const auto until = Clock::now() + limit;
  while (Clock::now() < until) {
    if (accepts(port)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Reads until the peer closes or `limit` passes.
inline std::string read_all(int fd, std::chrono::milliseconds limit) {
  std::string out;
  const auto until = Clock::now() + limit;
  char buf[65536];
  while (Clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (::poll(&p, 1, static_cast<int>(left > 0 ? left : 0)) <= 0) break;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

// Sends `request` as it stands and answers everything the host sent back.
inline std::string raw_http(std::uint16_t port, const std::string& request, std::chrono::milliseconds limit = 5000ms,
                            const char* source = "127.0.0.1") {
  Socket s = connect_from(source, port);
  if (!s.valid()) return "<no connection>";
  send_text(s.fd(), request);
  return read_all(s.fd(), limit);
}

inline std::string body_of(const std::string& response) {
  auto at = response.find("\r\n\r\n");
  return at == std::string::npos ? std::string() : response.substr(at + 4);
}
inline std::string status_line(const std::string& response) { return response.substr(0, response.find("\r\n")); }

inline const char* kKey = "40719288";

// A folder on a memory file system when there is one: for tests whose many
// commits would otherwise measure the disk's flushes rather than the host.
class MemoryDir {
 public:
  MemoryDir() {
    const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string tmpl = std::string(base) + "/pellor-lan-XXXXXX";
    char* made = ::mkdtemp(tmpl.data());
    path_ = made ? made : tmpl;
  }
  ~MemoryDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A running host over its own database file; stopped at the end.
class TestHost {
 public:
  explicit TestHost(std::string name = "Front desk", std::string pharmacy = "ph-1",
                    std::optional<std::filesystem::path> db_folder = std::nullopt) {
    config.db_path = db_folder.value_or(dir.path()) / "pellor.sqlite";
    config.key = kKey;
    config.name = std::move(name);
    config.pharmacy_id = std::move(pharmacy);
    config.port = free_tcp_port();
    config.discovery_port = free_udp_port();
    auto s = start_host(config);
    EXPECT_TRUE(s.ok()) << (s.ok() ? "" : s.error());
    EXPECT_TRUE(wait_listening(config.port));
  }
  ~TestHost() { stop_host(); }

  std::string base() const { return "http://127.0.0.1:" + std::to_string(config.port); }
  Result<std::string> call(const std::string& method, const std::string& path,
                           const std::optional<std::string>& body = std::nullopt, const std::string& key = kKey) const {
    return lan_http_call(base(), key, method, path, body);
  }
  // Text of a call, or its error text.
  std::string answer(const std::string& method, const std::string& path,
                     const std::optional<std::string>& body = std::nullopt) const {
    auto r = call(method, path, body);
    return r ? *r : r.error();
  }
  void sql(const std::string& batch) const {
    auto c = lan_db_open(config.db_path);
    ASSERT_TRUE(c.ok());
    auto s = c->exec(batch);
    ASSERT_TRUE(s.ok()) << s.error();
  }
  std::string sql_text(const std::string& query) const {
    auto c = lan_db_open(config.db_path);
    auto st = c->prepare(query);
    if (!st) return "<" + st.error() + ">";
    auto row = st->step();
    if (!row || !*row) return "<no row>";
    return st->is_null(0) ? "<null>" : st->text(0);
  }

  pellor::testing::TempDir dir;
  LanHostConfig config;
};

}  // namespace pellor::lan::testing
