// Requests per second of the Pharmacy Server through the client call, beside
// a bare HTTP handler answering the same sizes (the transport floor), and the
// per-request database work on its own; and the memory one body at the 64 MiB
// cap takes, from the process's own peak resident size. Figures only;
// nothing passes or fails.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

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
    // mkdtemp writes the chosen name over the X's in this buffer, so afterwards the string itself
    // holds the folder's path.
    std::string tmpl = base + "/pellor-lan-bench-XXXXXX";
    path = ::mkdtemp(tmpl.data()) ? tmpl : base;
  }
  ~Folder() {
    // With an error_code a failed removal is reported there and not thrown out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path path;
};

// The port in the zeroed address is 0, which asks the kernel to pick one; getsockname then reads
// back the choice, and ntohs turns it into host byte order.
std::uint16_t free_port() {
  Socket s(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  ::bind(s.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s.fd(), reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

// Polls until the host answers. An error that does not begin with "unreachable:" also counts as
// up, since something replied. After 300 tries, 10 ms apart, it returns all the same, and the
// calls that follow then show up as failed in the figures.
void wait_up(const std::string& base) {
  for (int i = 0; i < 300; ++i) {
    auto r = lan_http_call(base, kKey, "GET", "/lan/ping", {});
    if (r || r.error().rfind("unreachable:", 0) != 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Runs `one(i)` kRequests times and prints the rate and the mean time.
void measure(const char* what, const std::function<bool(int)>& one) {
  // Failed calls stay in the rate and the mean, so the count is printed beside them to show when a
  // figure cannot be relied on.
  int failed = 0;
  const auto start = Clock::now();
  for (int i = 0; i < kRequests; ++i)
    if (!one(i)) ++failed;
  // The calls run one after another, so the rate and the mean are two views of one total: 0.5 s
  // for 2,000 calls prints 4000 /s and 0.250 ms each.
  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("  %-58s %8.0f /s  %7.3f ms each%s\n", what, kRequests / secs, secs * 1000 / kRequests,
              failed ? (" (" + std::to_string(failed) + " failed)").c_str() : "");
}

// Just the idem changes with i, so the requests of one run carry different keys while their size
// stays nearly the same.
std::string queue_body(int i) {
  return R"({"idem":"bench-)" + std::to_string(i) +
         R"(","origin":"pc-1a2b3c4d","rec":{"body":{"items":[{"inventory_id":"inv-1","quantity":2}],"total":4200},"method":"POST","path":"/pos/sales"}})";
}

// Measures the host over HTTP on a new database under folder_base, then stops it and times the
// database steps alone on the same file. The last cache body read goes out through cached_answer,
// so that transport_floor can serve the same bytes; if the host does not start, it is left as it
// was.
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
    // This block creates no table itself, so it runs after wait_up. The row's key is the decoded
    // form of the one the GET below asks for: %7C is |, %2F is /, %3F is ? and %3D is =.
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
  // From here the host no longer takes part; the folder and its database remain until this
  // function returns, so the direct measurements can still open the file.
  stop_host();

  // The database work each request does, without HTTP.
  measure("  open + schema batch + close alone", [&](int) {
    // The connection goes out of scope when the lambda returns, so closing it falls inside the
    // timed call.
    auto c = lan_db_open(config.db_path);
    return c && run_lan_schema(*c);
  });
  measure("  open + schema + one insert + close alone", [&](int i) {
    // Repeats the open and schema steps of the measurement above, so the difference between the
    // two figures is the cost of the insert and its commit.
    auto c = lan_db_open(config.db_path);
    if (!c || !run_lan_schema(*c)) return false;
    auto st = c->prepare(
        "INSERT OR IGNORE INTO lan_queue (idem, origin, rec_json, status, updated_at) VALUES (?1, 'pc', ?2, 'pending', "
        "'1')");
    // The "direct-" prefix keeps these keys apart from the "bench-" ones sent over HTTP. With OR
    // IGNORE, a clash on a unique key would write nothing and still count as a success.
    return st && st->bind(1, std::string_view("direct-" + std::to_string(i))) &&
           st->bind(2, std::string_view(queue_body(i))) && st->run();
  });
}

// The process's resident size and its peak, in bytes (/proc/self/status).
std::size_t status_kib(const char* field) {
  // Each turn reads a line's first word and skips the rest, so the field must be passed with its
  // colon, as in "VmRSS:". A field that is not found gives 0.
  std::ifstream in("/proc/self/status");
  std::string name;
  std::size_t kib = 0;
  while (in >> name) {
    if (name == field) {
      in >> kib;
      // The kernel gives these sizes in units of 1024 bytes, hence the factor.
      return kib * 1024;
    }
    in.ignore(1 << 20, '\n');
  }
  return 0;
}
// Starts a new peak from the size now.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Sends one POST /lan/queue of `size` bytes, made piece by piece so the
// sender holds no copy; answers the status line.
std::string post_streamed(std::uint16_t port, std::size_t size, const std::string& idem, bool lines) {
  Socket s(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return "no connection";
  // send may take just part of the data, so the loop drops what went out and goes on. MSG_NOSIGNAL
  // turns a connection closed by the host into an error return; without it SIGPIPE would end the
  // whole benchmark.
  auto send_all = [&](std::string_view d) {
    while (!d.empty()) {
      ssize_t n = ::send(s.fd(), d.data(), d.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      d.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  };
  // A photo-sized text, or a sale of many lines with keys in the page's order.
  const std::string open =
      R"({"idem":")" + idem + R"(","origin":"pc-1a2b3c4d","rec":{"method":"POST","body":)" + (lines ? "[" : "\"");
  const std::string close = std::string(lines ? "]" : "\"") + R"(,"path":"/pos/sales"}})";
  // The trailing comma lets copies be joined as they are, which is why the array must end with a
  // different, comma-free line.
  const std::string line = R"({"quantity":2,"inventory_id":"inv-0000001","price":1500},)";
  std::string head = "POST /lan/queue HTTP/1.1\r\nX-Lan-Key: " + kKey + "\r\nContent-Type: application/json\r\n" +
                     "Content-Length: " + std::to_string(size) + "\r\n\r\n";
  if (!send_all(head) || !send_all(open)) return "send failed";
  // Content-Length promises exactly size bytes, so the middle part gets what the opening and
  // closing leave. The subtraction is unsigned: size must be larger than both together, and in
  // line mode must also leave room for one closing line.
  std::size_t left = size - open.size() - close.size();
  const std::string last_open = R"({"quantity":2,"inventory_id":"inv-)";
  std::string piece;
  while (left > 0) {
    piece.clear();
    if (lines) {
      // Whole lines while they fit, then one last line padded to the size.
      while (piece.size() < (1u << 20) && left - piece.size() >= line.size() + last_open.size() + 2) piece += line;
      // A whole line is 57 bytes and the last one at least 36, so lines are added while 93 or more
      // remain, which leaves at least 36 for the last. With 100 left, one line leaves 43, and the
      // last line gets 43 - 34 - 2 = 7 zeros to fill it exactly.
      if (left - piece.size() < line.size() + last_open.size() + 2)
        piece += last_open + std::string(left - piece.size() - last_open.size() - 2, '0') + "\"}";
    } else {
      // Pieces of at most 1 MiB keep the sender's own memory small, which matters because sender
      // and host share the process being measured.
      piece.assign(std::min<std::size_t>(left, 1 << 20), 'A');
    }
    if (!send_all(piece)) return "send failed";
    left -= piece.size();
  }
  if (!send_all(close)) return "send failed";
  std::string got;
  char buf[4096];
  // Reads until the host closes the connection or an error occurs; the answer's own length is not
  // looked at.
  for (ssize_t n; (n = ::recv(s.fd(), buf, sizeof buf, 0)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  return got.substr(0, got.find("\r\n")) + " " + got.substr(got.find("\r\n\r\n") + 4);
}

// Host and senders run in this one process, so the peak covers both. The senders add little, as
// each holds about one piece at a time.
void body_memory_figures(const std::string& folder_base) {
  Folder folder(folder_base);
  LanHostConfig config;
  config.db_path = folder.path / "pellor.sqlite";
  config.key = kKey;
  config.name = "Bench";
  config.pharmacy_id = "ph-1";
  // Port 0 leaves the choice of number open, so the one in use is read from host_status once the
  // host has started.
  config.port = 0;
  config.discovery_port = free_port();
  if (auto s = start_host(config); !s) {
    std::printf("  host did not start: %s\n", s.error().c_str());
    return;
  }
  const std::uint16_t port = host_status().port;
  constexpr std::size_t kBody = kMaxBodyBytes;
  const double mib = 1024.0 * 1024.0;
  std::printf("peak resident memory above the idle host while 64 MiB bodies are read, parsed and stored\n");
  int n = 0;
  auto figure = [&](const char* what, int senders, bool lines) {
    // The peak must be reset before each figure, or a larger earlier one would be reported again.
    // The idle size is read next, before a sender starts.
    reset_peak();
    const std::size_t before = status_kib("VmRSS:");
    std::vector<std::thread> threads;
    std::vector<std::string> answers(static_cast<std::size_t>(senders));
    // The id is taken in this thread as each sender is made, so n needs no lock and no two bodies
    // share an idem, even across figures.
    for (int i = 0; i < senders; ++i)
      threads.emplace_back([&, i, id = n++] {
        // Each thread writes its own slot of a vector sized beforehand, and the slots are read
        // after the joins, so no lock is needed.
        answers[static_cast<std::size_t>(i)] = post_streamed(port, kBody, "mem-" + std::to_string(id), lines);
      });
    for (auto& t : threads) t.join();
    const double peak = static_cast<double>(status_kib("VmHWM:") - before);
    // The ratio is against all bodies together: a 160 MiB peak for one 64 MiB body prints 2.50,
    // and eight such bodies count as 512 MiB. Just the first sender's answer is shown.
    std::printf("  %-44s %8.0f MiB  %5.2f x the bodies  (%s)\n", what, peak / mib, peak / (kBody * senders),
                answers[0].c_str());
  };
  figure("one body: a 64 MiB text", 1, false);
  figure("one body: a sale of ~1.1 million lines", 1, true);
  figure("eight bodies at once: 64 MiB texts", 8, false);
  stop_host();
}

// Does the same client calls against handlers that do no work, so what the host adds is the
// difference from these figures. The handlers hold references to queued and cached_answer, which
// is sound because the server thread is joined before this function returns.
void transport_floor(const std::string& cached_answer) {
  httplib::Server server;
  const std::string queued = R"({"duplicate":false,"seq":1234})";
  // One request per connection, so that connection set-up is paid on each call, as in the host's
  // figures.
  server.set_keep_alive_max_count(1);
  server.Post("/lan/queue",
              [&](const httplib::Request&, httplib::Response& res) { res.set_content(queued, "application/json"); });
  server.Get("/lan/cache", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(cached_answer, "application/json");
  });
  // Binding comes before the thread starts, so the port is known when the address is built.
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread t([&] { server.listen_after_bind(); });
  const std::string base = "http://127.0.0.1:" + std::to_string(port);
  std::printf("bare cpp-httplib handler, same sizes, same client (transport floor)\n");
  measure("POST /lan/queue",
          [&](int i) { return lan_http_call(base, kKey, "POST", "/lan/queue", queue_body(i)).ok(); });
  // The key does not matter here, since the handler answers every key with the same body.
  measure("GET /lan/cache", [&](int) { return lan_http_call(base, kKey, "GET", "/lan/cache?key=x", {}).ok(); });
  // stop makes listen_after_bind return; without it the join would wait for ever.
  server.stop();
  t.join();
}

}  // namespace

int main() {
  // First, while the process is small: its peak says what the bodies took.
  body_memory_figures(std::filesystem::is_directory("/dev/shm") ? "/dev/shm"
                                                                : std::filesystem::temp_directory_path().string());
  std::printf("%d sequential requests each, one connection per call, loopback\n", kRequests);
  // Filled by the host runs and then served by transport_floor, so the floor must come last.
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
