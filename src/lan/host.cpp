#include "lan/host.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

#include "lan/connection_gate.h"
#include "lan/connection_workers.h"
#include "lan/discovery.h"
#include "lan/lan_db.h"
#include "lan/listener.h"
#include "lan/query.h"
#include "lan/socket.h"

namespace pellor::lan {
namespace {

using namespace std::chrono_literals;

// Any routable address serves: connecting a UDP socket sends nothing, it
// only makes the system pick the outbound interface.
constexpr const char* kOutboundProbeAddress = "8.8.8.8";
constexpr std::uint16_t kOutboundProbePort = 80;

constexpr auto kFlagPoll = 400ms;
constexpr auto kStopWait = 600ms;
// How much longer a stop waits for threads that a busy machine runs late;
// past it the stop answers all the same, and a start on the port says it is taken.
constexpr auto kPortsLetGoBound = 5000ms;

// The threads that hold the host's ports (the accepting one and the
// discovery responder) count themselves out once their socket is closed:
// the pages start the server again on the same port at every page load, so
// a stop must not answer while the ports are still held.
class PortHolders {
 public:
  explicit PortHolders(int count) : left_(count) {}
  void let_go() {
    {
      std::lock_guard lock(mu_);
      --left_;
    }
    cv_.notify_all();
  }
  void wait_all(std::chrono::milliseconds bound) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, bound, [this] { return left_ <= 0; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int left_;
};

// Complete requests handed from the connection threads to the one thread
// that routes them, in the order they arrived.
class RequestQueue {
 public:
  // Blocks the calling connection thread until its request is routed;
  // nothing when the host stopped before routing it.
  std::optional<LanReply> submit(std::string method, std::string target, RequestBody body) {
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
    LanReply reply;
    // Whatever a route throws (memory running out) answers that request
    // alone; this thread goes on routing the others.
    try {
      reply = lan_route(config, job->method, target.path, target.query, std::move(job->body));
    } catch (const std::exception& e) {
      reply = error_reply(500, e.what());
    }
    job->reply.set_value(std::move(reply));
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

  void listener_ended() {
    {
      std::lock_guard lock(mu_);
      listener_ended_ = true;
    }
    cv_.notify_all();
  }

  // Releases every waiting connection; later requests are not routed either.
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
    std::string method, target;
    RequestBody body;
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
  std::shared_ptr<PortHolders> port_holders;
};

std::mutex slot_mutex;
std::optional<RunningHost> running_host;

// The HTTP thread: routes complete requests one at a time until the flag is
// set or the accepting thread has ended.
void route_requests(LanHostConfig config, StopFlag stop_flag, std::shared_ptr<RequestQueue> queue) {
  while (!stop_flag->load(std::memory_order_relaxed)) {
    if (queue->route_next(config, kFlagPoll) == RequestQueue::Wake::ListenerEnded) break;
  }
  queue->close();
}

// Running out of descriptors or memory passes; the host must not end
// because a crowd of connections came at once.
bool passing_accept_error(int err) {
  return err == EINTR || err == EAGAIN || err == ECONNABORTED || err == EPROTO || err == EMFILE || err == ENFILE ||
         err == ENOBUFS || err == ENOMEM || err == EPERM;
}

// Takes each connection the gate admits and serves it on a thread of its
// own; a slow or idle peer so holds nobody's answer but its own.
void accept_connections(Socket listener, StopFlag stop_flag, std::shared_ptr<HttpService> service,
                        std::shared_ptr<RequestQueue> queue) {
  ConnectionGate gate(kMaxConnectionsPerPeer, kMaxConnections);
  auto workers = std::make_shared<ConnectionWorkers>();
  while (!stop_flag->load(std::memory_order_relaxed)) {
    pollfd p{listener.fd(), POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(kFlagPoll.count())) <= 0) continue;
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    Socket connection(::accept4(listener.fd(), reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC));
    if (!connection.valid()) {
      const int err = errno;
      if (!passing_accept_error(err)) break;
      if (err == EMFILE || err == ENFILE || err == ENOBUFS || err == ENOMEM) std::this_thread::sleep_for(10ms);
      continue;
    }
    auto pass = gate.admit(peer.sin_addr.s_addr);
    if (!pass) continue;  // refused: closed at once
    // Without a thread to be had, the connection closes with its pass.
    auto held = std::make_shared<std::pair<ConnectionGate::Pass, Socket>>(std::move(*pass), std::move(connection));
    workers->run([service, held] { service->serve(std::move(held->second)); });
  }
  workers->stop();
  queue->listener_ended();
}

}  // namespace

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
  // old threads have let go of their ports. They see the flag within their
  // poll, so the fixed wait normally covers it; threads run late wait longer.
  std::this_thread::sleep_for(kStopWait);
  host->port_holders->wait_all(kPortsLetGoBound);
}

Status start_host(const LanHostConfig& requested) {
  stop_host();
  // Every request must carry the key; with none, nobody could be let in.
  if (requested.key.empty()) return error("the Pharmacy Server needs a pairing key to start");
  {
    auto conn = lan_db_open(requested.db_path);
    if (!conn) return std::move(conn).take_error();
    if (auto s = run_lan_schema(*conn); !s) return s;
  }
  auto flag = std::make_shared<std::atomic<bool>>(false);
  auto listener = listen_tcp(requested.port);
  if (!listener) return std::move(listener).take_error();
  LanHostConfig config = requested;
  config.port = listener->port;

  auto requests = std::make_shared<RequestQueue>();
  auto service =
      std::make_shared<HttpService>(config.key, [requests](std::string method, std::string target, RequestBody body) {
        return requests->submit(std::move(method), std::move(target), std::move(body));
      });
  auto holders = std::make_shared<PortHolders>(2);
  try {
    std::thread(route_requests, config, flag, requests).detach();
    // Each call returns only once its socket is closed.
    std::thread([socket = std::move(listener->socket), flag, service, requests, holders]() mutable {
      accept_connections(std::move(socket), flag, service, requests);
      holders->let_go();
    }).detach();
    std::thread([config, flag, holders] {
      discovery_responder(config, flag);
      holders->let_go();
    }).detach();
  } catch (const std::system_error& e) {
    flag->store(true, std::memory_order_relaxed);
    requests->wake_for_stop();
    return error(std::string("could not start the Pharmacy Server: ") + e.what());
  }
  std::lock_guard lock(slot_mutex);
  running_host = RunningHost{flag, config.port, requests, holders};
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
