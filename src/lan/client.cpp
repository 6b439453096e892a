#include "lan/client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "lan/utf8.h"

namespace pellor::lan {
namespace {

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// The answer as it arrives, up to the host's own body cap: a device that
// answers and then streams without end fills no more than that.
struct Answer {
  std::string body;
  bool too_large = false;
};

std::size_t append_body(char* data, std::size_t size, std::size_t n, void* out) {
  auto* answer = static_cast<Answer*>(out);
  if (size * n > kMaxAnswerBytes - answer->body.size()) {
    answer->too_large = true;
    return 0;  // ends the transfer
  }
  answer->body.append(data, size * n);
  return size * n;
}

// A method is one HTTP token; anything else would rewrite the request line.
bool is_method_token(const std::string& m) {
  if (m.empty()) return false;
  for (unsigned char c : m) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// A header value may not hold line breaks or other control bytes, which
// would let the key smuggle further headers into the request.
bool is_header_value(const std::string& v) {
  for (unsigned char c : v)
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  return true;
}

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

Result<std::string> lan_http_call(const std::string& base, const std::string& key, const std::string& method,
                                  const std::string& path, const std::optional<std::string>& body) {
  if (!is_method_token(method)) return error("unreachable:invalid HTTP method");
  if (!is_header_value(key)) return error("unreachable:invalid header value");

  std::string url = base;
  while (!url.empty() && url.back() == '/') url.pop_back();
  url += path;

  init_curl_once();
  std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl) return error("unreachable:could not create an HTTP client");
  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const std::string& h : {"X-Lan-Key: " + key, std::string("Content-Type: application/json")}) {
    curl_slist* grown = curl_slist_append(headers.get(), h.c_str());
    if (!grown) return error("unreachable:out of memory");
    headers.release();
    headers.reset(grown);
  }

  Answer answer;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // A host is only ever a plain address on the local network.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, kRequestTimeoutMs);
  curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
  // An announced length past the cap is refused before any of it is read.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxAnswerBytes));
  if (method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (body) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->data());
  }
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());

  const CURLcode rc = curl_easy_perform(c);
  if (answer.too_large || rc == CURLE_FILESIZE_EXCEEDED)
    return error("unreachable:the answer is larger than " + std::to_string(kMaxAnswerBytes >> 20) + " MiB");
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  const std::string& response = answer.body;
  // An interim 100 Continue is no answer yet.
  if (status < 200) return error(std::string("unreachable:") + curl_easy_strerror(rc));
  if (status >= 400) return error(std::to_string(status) + ":" + (rc == CURLE_OK ? utf8_lossy(response) : ""));
  if (rc != CURLE_OK) return error(curl_easy_strerror(rc));
  return utf8_lossy(response);
}

}  // namespace pellor::lan
