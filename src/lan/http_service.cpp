#include "lan/http_service.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

#include "lan/auth.h"
#include "lan/query.h"
#include "lan/request_head.h"
#include "lan/utf8.h"

namespace pellor::lan {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Once the head is in, each wait for the peer is bounded on its own, as the
// library bounds its own reads and writes.
constexpr auto kIoTimeout = 5000ms;

bool wait_for(int fd, short events, std::chrono::milliseconds timeout) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int r = ::poll(&p, 1, static_cast<int>(timeout.count()));
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    if (!wait_for(fd, POLLOUT, kIoTimeout)) return false;
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Ends the sending side, then reads briefly whatever the peer still sends
// (a body nobody read, the rest of a head too large), so that closing does
// not reset the connection before the peer has read its answer.
void close_after_answer(int fd) {
  ::shutdown(fd, SHUT_WR);
  const auto until = Clock::now() + 1000ms;
  std::size_t drained = 0;
  char buf[16 * 1024];
  while (drained < (1u << 20)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
    if (left <= 0ms || !wait_for(fd, POLLIN, left)) return;
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return;
    drained += static_cast<std::size_t>(n);
  }
}

// The connection as the library reads and writes it: the head as rewritten
// for it (and any body bytes that came with the head) first, then the
// socket.
class ConnectionStream : public httplib::Stream {
 public:
  ConnectionStream(int fd, std::string prefix) : fd_(fd), prefix_(std::move(prefix)) {}

  bool is_readable() const override { return at_ < prefix_.size() || wait_for(fd_, POLLIN, kIoTimeout); }
  bool is_writable() const override { return wait_for(fd_, POLLOUT, kIoTimeout); }

  ssize_t read(char* ptr, size_t size) override {
    if (at_ < prefix_.size()) {
      const std::size_t n = std::min(size, prefix_.size() - at_);
      std::memcpy(ptr, prefix_.data() + at_, n);
      at_ += n;
      return static_cast<ssize_t>(n);
    }
    for (;;) {
      if (!wait_for(fd_, POLLIN, kIoTimeout)) return -1;
      const ssize_t n = ::recv(fd_, ptr, size, MSG_DONTWAIT);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      return n;
    }
  }

  ssize_t write(const char* ptr, size_t size) override {
    for (;;) {
      if (!wait_for(fd_, POLLOUT, kIoTimeout)) return -1;
      const ssize_t n = ::send(fd_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      return n;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address(::getpeername, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address(::getsockname, ip, port); }
  socket_t socket() const override { return fd_; }

 private:
  template <typename Query>
  void address(Query query, std::string& ip, int& port) const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    char text[INET_ADDRSTRLEN] = {};
    if (query(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0 &&
        ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text)) {
      ip = text;
      port = ntohs(a.sin_port);
    }
  }

  int fd_;
  std::string prefix_;
  std::size_t at_ = 0;
};

// The texts of the refusals the library (or the head reader) makes itself,
// in the form of the host's own.
std::string_view refusal_text(int status) {
  switch (status) {
    case 400:
      return "bad request";
    case 413:
      return "payload too large";
    case 414:
      return "request target too long";
    case 431:
      return "request header fields too large";
    case 500:
      return "internal server error";
    default:
      return "request refused";
  }
}

void write_reply(httplib::Response& res, LanReply reply) {
  res.status = reply.status;
  res.body = std::move(reply.body);
  auto old = res.headers.equal_range("Content-Type");
  res.headers.erase(old.first, old.second);
  res.set_header("Content-Type", "application/json");
}

void write_routed(httplib::Response& res, std::optional<LanReply> reply) {
  write_reply(res, reply ? std::move(*reply) : error_reply(503, "host stopped"));
}

std::optional<std::string_view> first_key_header(const httplib::Request& req) {
  // The head reader left exactly the first X-Lan-Key header, as it was sent.
  auto it = req.headers.find("X-Lan-Key");
  if (it == req.headers.end()) return std::nullopt;
  return std::string_view(it->second);
}

bool reads_json_body(const httplib::Request& req) {
  if (req.method != "POST") return false;
  const auto path = split_target(req.target).path;
  if (path != "/lan/queue" && path != "/lan/queue/mark") return false;
  return req.has_header("Content-Length") || req.has_header("Transfer-Encoding");
}

}  // namespace

// The library's request processing, reached once per connection.
struct HttpService::Library : httplib::Server {
  using httplib::Server::process_request;
};

HttpService::HttpService(std::string key, Router router) : library_(std::make_unique<Library>()) {
  httplib::Server& server = *library_;
  const LanReply refused = error_reply(401, "wrong or missing pairing key");

  // The key is judged from the headers alone: a refused request never has
  // its body read, nor an interim 100 sent for it, nor the database opened.
  server.set_expect_100_continue_handler([key, refused, router](const httplib::Request& req, httplib::Response& res) {
    if (!is_authorised(first_key_header(req), key)) {
      write_reply(res, refused);
      return 401;
    }
    if (reads_json_body(req)) return 100;
    // Answered before the sender is invited to send a body no route reads.
    write_routed(res, router(req.method, req.target, RequestBody{}));
    return res.status;
  });
  server.set_pre_routing_handler([key, refused, router](const httplib::Request& req, httplib::Response& res) {
    if (!is_authorised(first_key_header(req), key)) {
      write_reply(res, refused);
      return httplib::Server::HandlerResponse::Handled;
    }
    if (reads_json_body(req)) return httplib::Server::HandlerResponse::Unhandled;
    // No route but the two JSON ones looks at a body, so none is read here.
    write_routed(res, router(req.method, req.target, RequestBody{}));
    return httplib::Server::HandlerResponse::Handled;
  });

  auto with_body = [router](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    RequestBody body;
    // Past the cap the bytes are drained unkept, so the sender still gets
    // its answer; a failed read leaves the route what arrived.
    reader([&body](const char* data, std::size_t n) { return body.append(data, n, kMaxBodyBytes); });
    if (!is_valid_utf8(body.view())) body.clear();
    write_routed(res, router(req.method, req.target, std::move(body)));
  };
  server.Post("/lan/queue", with_body);
  server.Post("/lan/queue/mark", with_body);

  server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    write_reply(res, error_reply(res.status, refusal_text(res.status)));
    return httplib::Server::HandlerResponse::Handled;
  }));
  server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    write_reply(res, error_reply(500, refusal_text(500)));
  });
}

HttpService::~HttpService() = default;

void HttpService::serve(Socket connection) {
  const int fd = connection.fd();
  const auto deadline = Clock::now() + kHeadDeadline;
  std::string bytes;
  std::size_t head_size = 0;
  char buf[16 * 1024];
  for (;;) {
    if (auto n = head_length(bytes); n && *n <= kMaxHeadBytes) {
      head_size = *n;
      break;
    }
    if (bytes.size() >= kMaxHeadBytes) {
      const LanReply r = error_reply(431, refusal_text(431));
      if (send_all(fd,
                   "HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\n"
                   "Content-Type: application/json\r\nContent-Length: " +
                       std::to_string(r.body.size()) + "\r\n\r\n" + r.body))
        close_after_answer(fd);
      return;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left <= 0ms || !wait_for(fd, POLLIN, left)) return;  // too slow: closed unanswered
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return;
    bytes.append(buf, static_cast<std::size_t>(n));
  }

  RequestHead head = read_request_head(std::string_view(bytes).substr(0, head_size));
  std::string prefix = std::move(head.library_head);
  prefix.append(bytes, head_size);  // body bytes that came with the head
  bytes.clear();
  bytes.shrink_to_fit();
  ConnectionStream stream(fd, std::move(prefix));
  bool closed = false;
  library_->process_request(stream, /*close_connection=*/true, closed, [&head](httplib::Request& req) {
    req.method = head.method;
    req.target = head.target;
    auto keys = req.headers.equal_range("X-Lan-Key");
    req.headers.erase(keys.first, keys.second);
    if (head.lan_key) req.headers.emplace("X-Lan-Key", *head.lan_key);
  });
  close_after_answer(fd);
}

}  // namespace pellor::lan
