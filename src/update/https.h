#pragma once
// HTTPS GET on libcurl. Only https addresses are accepted, redirects too,
// and the peer's certificate is always verified.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/result.h"

namespace pellor::update {

struct HttpsOptions {
  std::string user_agent;
  // A PEM file of certificate authorities to trust in place of the system's;
  // empty means the system's store. Tests point it at their own CA.
  std::string ca_file;
  std::chrono::seconds connect_timeout{30};
  // A transfer slower than one byte a second for this long is abandoned.
  std::chrono::seconds stall_timeout{60};
  // Asked while a transfer runs; true ends it (the program is shutting down).
  std::function<bool()> cancelled;
};

// What one request may take, whatever the server sends.
struct HttpsLimits {
  std::size_t max_bytes;                           // a longer answer is an error
  std::chrono::steady_clock::time_point deadline;  // the whole transfer ends by then
};

struct HttpsResponse {
  long status = 0;
  std::vector<std::uint8_t> body;
};

bool is_https_url(const std::string& url);

// Transport failures, a body past the limit and the deadline are errors;
// any answered status is a response.
Result<HttpsResponse> https_get(const std::string& url, const std::string& accept, const HttpsOptions& options,
                                const HttpsLimits& limits);

}  // namespace pellor::update
