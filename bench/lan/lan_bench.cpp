// Requests per second of the Pharmacy Server through the client call, beside
// a bare HTTP handler answering the same sizes (the transport floor), and the
// per-request database work on its own. Figures only; nothing passes or fails.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "lan/client.h"
#include "lan/host.h"
#include "lan/lan_db.h"
#include "lan/socket.h"

namespace {

using namespace pellor::lan;
using Clock = std::chrono::steady_clock;
constexpr int kRequests = 2000;
const std::string kKey = "40719288";

class Folder {
 public:
  explicit Folder(const std::string& base) {
    std::string tmpl = base + "/pellor-lan-bench-XXXXXX";
    path = ::mkdtemp(tmpl.data()) ? tmpl : base;
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path path;
};

std::uint16_t free_port() {
  Socket s(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  ::bind(s.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s.fd(), reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

void wait_up(const std::string& base) {
  for (int i = 0; i < 300; ++i) {
    auto r = lan_http_call(base, kKey, "GET", "/lan/ping", {});
    if (r || r.error().rfind("unreachable:", 0) != 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Runs `one(i)` kRequests times and prints the rate and the mean time.
void measure(const char* what, const std::function<bool(int)>& one) {
  int failed = 0;
  const auto start = Clock::now();
  for (int i = 0; i < kRequests; ++i)
    if (!one(i)) ++failed;
  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("  %-58s %8.0f /s  %7.3f ms each%s\n", what, kRequests / secs, secs * 1000 / kRequests,
              failed ? (" (" + std::to_string(failed) + " failed)").c_str() : "");
}

std::string queue_body(int i) {
  return R"({"idem":"bench-)" + std::to_string(i) +
         R"(","origin":"pc-1a2b3c4d","rec":{"body":{"items":[{"inventory_id":"inv-1","quantity":2}],"total":4200},"method":"POST","path":"/pos/sales"}})";
}

void host_figures(const char* label, const std::string& folder_base, std::string& cached_answer) {
  Folder folder(folder_base);
  LanHostConfig config;
  config.db_path = folder.path / "pellor.sqlite";
  config.key = kKey;
  config.name = "Bench";
  config.pharmacy_id = "ph-1";
  config.port = free_port();
  config.discovery_port = free_port();
  if (auto s = start_host(config); !s) {
    std::printf("  host did not start: %s\n", s.error().c_str());
    return;
  }
  const std::string base = "http://127.0.0.1:" + std::to_string(config.port);
  wait_up(base);
  {
    auto c = lan_db_open(config.db_path);
    auto st =
        c->prepare("INSERT OR REPLACE INTO api_cache VALUES ('shared|/medicines?page=1', ?1, '2024-01-01T00:00:00Z')");
    std::string body = "[";
    for (int i = 0; i < 20; ++i)
      body += std::string(i ? "," : "") + R"({"id":"med-)" + std::to_string(i) +
              R"(","brand_name":"Amoxil 500mg","quantity":120})";
    body += "]";
    (void)st->bind(1, std::string_view(body));
    (void)st->run();
  }
  std::printf("%s (%s)\n", label, folder.path.c_str());
  measure("POST /lan/queue through lan_http_call",
          [&](int i) { return lan_http_call(base, kKey, "POST", "/lan/queue", queue_body(i)).ok(); });
  measure("GET /lan/cache through lan_http_call", [&](int) {
    auto r = lan_http_call(base, kKey, "GET", "/lan/cache?key=shared%7C%2Fmedicines%3Fpage%3D1", {});
    if (r) cached_answer = *r;
    return r.ok();
  });
  stop_host();

  // The database work each request does, without HTTP.
  measure("  open + schema batch + close alone", [&](int) {
    auto c = lan_db_open(config.db_path);
    return c && run_lan_schema(*c);
  });
  measure("  open + schema + one insert + close alone", [&](int i) {
    auto c = lan_db_open(config.db_path);
    if (!c || !run_lan_schema(*c)) return false;
    auto st = c->prepare(
        "INSERT OR IGNORE INTO lan_queue (idem, origin, rec_json, status, updated_at) VALUES (?1, 'pc', ?2, 'pending', "
        "'1')");
    return st && st->bind(1, std::string_view("direct-" + std::to_string(i))) &&
           st->bind(2, std::string_view(queue_body(i))) && st->run();
  });
}

void transport_floor(const std::string& cached_answer) {
  httplib::Server server;
  const std::string queued = R"({"duplicate":false,"seq":1234})";
  server.set_keep_alive_max_count(1);
  server.Post("/lan/queue",
              [&](const httplib::Request&, httplib::Response& res) { res.set_content(queued, "application/json"); });
  server.Get("/lan/cache", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(cached_answer, "application/json");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread t([&] { server.listen_after_bind(); });
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  std::printf("bare cpp-httplib handler, same sizes, same client (transport floor)\n");
  measure("POST /lan/queue",
          [&](int i) { return lan_http_call(base, kKey, "POST", "/lan/queue", queue_body(i)).ok(); });
  measure("GET /lan/cache", [&](int) { return lan_http_call(base, kKey, "GET", "/lan/cache?key=x", {}).ok(); });
  server.stop();
  t.join();
}

}  // namespace

int main() {
  std::printf("%d sequential requests each, one connection per call, loopback\n", kRequests);
  std::string cached_answer;
  host_figures("host, database file on disk", std::filesystem::temp_directory_path().string(), cached_answer);
  if (std::filesystem::is_directory("/dev/shm"))
    host_figures("host, database file in memory (no flush cost)", "/dev/shm", cached_answer);
  transport_floor(cached_answer);
  std::printf(
      "the host answers one request at a time; each opens the file, runs the three CREATE TABLE IF NOT "
      "EXISTS statements and closes it again, and every queue insert is its own committed transaction\n");
  return 0;
}
