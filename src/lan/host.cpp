#include "lan/host.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

#include "lan/auth.h"
#include "lan/discovery.h"
#include "lan/lan_db.h"
#include "lan/query.h"
#include "lan/socket.h"
#include "lan/utf8.h"

namespace pellor::lan {
namespace {

using namespace std::chrono_literals;

// Any routable address serves: connecting a UDP socket sends nothing, it
// only makes the system pick the outbound interface.
constexpr const char* kOutboundProbeAddress = "8.8.8.8";
constexpr std::uint16_t kOutboundProbePort = 80;

constexpr auto kFlagPoll = 400ms;
constexpr auto kStopWait = 600ms;

std::string os_error_text(int err) { return std::system_category().message(err); }

// Binds and drops a listener, so a taken port is reported to the page before
// any thread starts.
Status probe_port(std::uint16_t port) {
  Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  int err = 0;
  if (!s.valid()) {
    err = errno;
  } else {
    int yes = 1;
    ::setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(port);
    if (::bind(s.fd(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(s.fd(), 128) != 0) err = errno;
  }
  if (err) return error("port " + std::to_string(port) + " is not available: " + os_error_text(err));
  return ok_status();
}

// Complete requests handed from the HTTP service's reader threads to the one
// thread that routes them, in the order they arrived.
class RequestQueue {
 public:
  // Blocks the calling reader thread until its request is routed; nothing
  // when the host stopped before routing it.
  std::optional<LanReply> submit(std::string method, std::string target, std::string body) {
    auto job = std::make_shared<Job>(Job{std::move(method), std::move(target), std::move(body), {}});
    auto answer = job->reply.get_future();
    {
      std::lock_guard lock(mu_);
      if (closed_) return std::nullopt;
      jobs_.push_back(job);
    }
    cv_.notify_one();
    return answer.get();
  }

  enum class Wake { Job, Idle, ListenerEnded };

  // Routes at most one request, waiting for it at most `wait`.
  Wake route_next(const LanHostConfig& config, std::chrono::milliseconds wait) {
    std::shared_ptr<Job> job;
    {
      std::unique_lock lock(mu_);
      cv_.wait_for(lock, wait, [this] { return !jobs_.empty() || listener_ended_ || stopping_; });
      if (jobs_.empty()) return listener_ended_ ? Wake::ListenerEnded : Wake::Idle;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    const auto target = split_target(job->target);
    job->reply.set_value(lan_route(config, job->method, target.path, target.query, job->body));
    return Wake::Job;
  }

  // The flag alone would be seen within the poll; this makes it at once.
  void wake_for_stop() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
  }

  bool has_listener_ended() {
    std::lock_guard lock(mu_);
    return listener_ended_;
  }

  void listener_ended() {
    {
      std::lock_guard lock(mu_);
      listener_ended_ = true;
    }
    cv_.notify_all();
  }

  // Releases every waiting reader; later requests are not routed either.
  void close() {
    std::deque<std::shared_ptr<Job>> left;
    {
      std::lock_guard lock(mu_);
      closed_ = true;
      left.swap(jobs_);
    }
    for (auto& job : left) job->reply.set_value(std::nullopt);
  }

 private:
  struct Job {
    std::string method, target, body;
    std::promise<std::optional<LanReply>> reply;
  };
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<Job>> jobs_;
  bool closed_ = false;
  bool listener_ended_ = false;
  bool stopping_ = false;
};

struct RunningHost {
  StopFlag stop_flag;
  std::uint16_t port = 0;
  std::shared_ptr<RequestQueue> requests;
};

std::mutex slot_mutex;
std::optional<RunningHost> running_host;

std::optional<std::string_view> first_key_header(const httplib::Request& req) {
  // Header names compare ignoring ASCII case, and equal names keep the order
  // they arrived in, so the range starts at the first X-Lan-Key sent.
  auto range = req.headers.equal_range("X-Lan-Key");
  if (range.first == range.second) return std::nullopt;
  return std::string_view(range.first->second);
}

void write_reply(httplib::Response& res, const LanReply& reply) {
  res.status = reply.status;
  res.set_content(reply.body, "application/json");
}

void write_routed(httplib::Response& res, const std::optional<LanReply>& reply) {
  write_reply(res, reply ? *reply : error_reply(503, "host stopped"));
}

bool reads_json_body(const httplib::Request& req) {
  if (req.method != "POST") return false;
  const auto path = split_target(req.target).path;
  if (path != "/lan/queue" && path != "/lan/queue/mark") return false;
  return req.has_header("Content-Length") || req.has_header("Transfer-Encoding");
}

void configure(httplib::Server& server, const std::string& key, const std::shared_ptr<RequestQueue>& queue) {
  const LanReply refused = error_reply(401, "wrong or missing pairing key");

  // Our own client opens a connection per call, so one request per
  // connection loses nothing and lets a stop finish without idle sockets.
  server.set_keep_alive_max_count(1);
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });

  // The key is judged from the headers alone: a refused request never has
  // its body read, nor an interim 100 sent for it, nor the database opened.
  server.set_expect_100_continue_handler([key, refused, queue](const httplib::Request& req, httplib::Response& res) {
    if (!is_authorised(first_key_header(req), key)) {
      write_reply(res, refused);
      return 401;
    }
    if (reads_json_body(req)) return 100;
    // Answered before the sender is invited to send a body no route reads.
    write_routed(res, queue->submit(req.method, req.target, {}));
    return res.status;
  });
  server.set_pre_routing_handler([key, refused, queue](const httplib::Request& req, httplib::Response& res) {
    if (!is_authorised(first_key_header(req), key)) {
      write_reply(res, refused);
      return httplib::Server::HandlerResponse::Handled;
    }
    if (reads_json_body(req)) return httplib::Server::HandlerResponse::Unhandled;
    // No route but the two JSON ones looks at a body, so none is read here.
    write_routed(res, queue->submit(req.method, req.target, {}));
    return httplib::Server::HandlerResponse::Handled;
  });

  auto with_body = [queue](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    std::string body;
    if (auto announced = req.get_header_value<std::uint64_t>("Content-Length"); announced > 0)
      body.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(announced, kMaxBodyBytes)));
    // Past the cap the bytes are drained unkept, so the sender still gets
    // its answer; a failed read leaves the route what arrived.
    reader([&body](const char* data, std::size_t n) {
      if (body.size() < kMaxBodyBytes) body.append(data, std::min(n, kMaxBodyBytes - body.size()));
      return true;
    });
    if (!is_valid_utf8(body)) body.clear();
    write_routed(res, queue->submit(req.method, req.target, std::move(body)));
  };
  server.Post("/lan/queue", with_body);
  server.Post("/lan/queue/mark", with_body);
}

void serve(LanHostConfig config, StopFlag stop_flag, std::shared_ptr<RequestQueue> queue) {
  auto server = std::make_shared<httplib::Server>();
  configure(*server, config.key, queue);
  if (!server->bind_to_port("0.0.0.0", config.port)) return;

  // The service's accept loop and reader threads live apart from this one;
  // they finish the connections in hand after the stop and then go.
  std::thread([server, queue] {
    server->listen_after_bind();
    queue->listener_ended();
  }).detach();

  while (!stop_flag->load(std::memory_order_relaxed)) {
    if (queue->route_next(config, kFlagPoll) == RequestQueue::Wake::ListenerEnded) break;
  }
  // A stop before the accept loop has begun would be lost and the port kept
  // for good; on a busy machine that thread may start late.
  while (!server->is_running() && !queue->has_listener_ended()) std::this_thread::sleep_for(1ms);
  server->stop();
  queue->close();
}

}  // namespace

void lan_serve(LanHostConfig config, StopFlag stop_flag) {
  serve(std::move(config), std::move(stop_flag), std::make_shared<RequestQueue>());
}

std::optional<std::string> local_ip() {
  Socket s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!s.valid()) return std::nullopt;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(s.fd(), reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) return std::nullopt;
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(kOutboundProbePort);
  if (::inet_pton(AF_INET, kOutboundProbeAddress, &remote.sin_addr) != 1) return std::nullopt;
  if (::connect(s.fd(), reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) return std::nullopt;
  sockaddr_in local{};
  socklen_t len = sizeof local;
  if (::getsockname(s.fd(), reinterpret_cast<sockaddr*>(&local), &len) != 0) return std::nullopt;
  char text[INET_ADDRSTRLEN] = {};
  if (!::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text)) return std::nullopt;
  return std::string(text);
}

void stop_host() {
  std::lock_guard lock(slot_mutex);
  auto host = std::exchange(running_host, std::nullopt);
  if (!host) return;
  host->stop_flag->store(true, std::memory_order_relaxed);
  host->requests->wake_for_stop();
  // Held under the lock on purpose: a start or status call waits until the
  // old threads have let go of their ports.
  std::this_thread::sleep_for(kStopWait);
}

Status start_host(const LanHostConfig& config) {
  stop_host();
  {
    auto conn = lan_db_open(config.db_path);
    if (!conn) return std::move(conn).take_error();
    if (auto s = run_lan_schema(*conn); !s) return s;
  }
  auto flag = std::make_shared<std::atomic<bool>>(false);
  if (auto s = probe_port(config.port); !s) return s;
  auto requests = std::make_shared<RequestQueue>();
  std::thread(serve, config, flag, requests).detach();
  std::thread(discovery_responder, config, flag).detach();
  std::lock_guard lock(slot_mutex);
  running_host = RunningHost{flag, config.port, requests};
  return ok_status();
}

LanHostStatus host_status() {
  std::lock_guard lock(slot_mutex);
  LanHostStatus status;
  if (running_host) {
    status.running = true;
    status.port = running_host->port;
  }
  status.address = local_ip();
  return status;
}

}  // namespace pellor::lan
