#pragma once
// One connection to the Pharmacy Server, from its first byte to its close:
// the head read within a bounded time, the pairing key judged from the
// headers alone, a JSON body read into one buffer, the route's answer
// written back. The HTTP library parses the request and writes the answer;
// the host reads the head itself first (see request_head.h).
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "lan/request_body.h"
#include "lan/routes.h"
#include "lan/socket.h"

namespace pellor::lan {

inline constexpr std::size_t kMaxBodyBytes = 64u << 20;
// From connecting to the end of its headers, in all: a peer that sends its
// head a byte at a time does not hold its place for longer.
inline constexpr std::chrono::milliseconds kHeadDeadline{5000};

// Routes one authorised request; nothing when the host stopped first.
using Router = std::function<std::optional<LanReply>(std::string method, std::string target, RequestBody body)>;

class HttpService {
 public:
  HttpService(std::string key, Router router);
  ~HttpService();
  HttpService(const HttpService&) = delete;
  HttpService& operator=(const HttpService&) = delete;

  // Answers the one request of `connection`, then closes it. Connections
  // are served side by side, each on its own thread.
  void serve(Socket connection);

 private:
  struct Library;
  std::unique_ptr<Library> library_;
};

}  // namespace pellor::lan
