/*
 * Performs one blocking GET through libcurl and returns the status and body, or an error.
 * https_get turns away a wrong scheme or a spent deadline before it creates a handle, then lends
 * both callbacks a Transfer that lives on its own stack. While curl_easy_perform runs, append_body
 * collects the body within the size limit and check_cancelled lets the caller stop the transfer.
 */
#include "update/https.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <mutex>

namespace pellor::update {
namespace {

void init_curl() {
  // Global setup has to come before the first handle, and call_once makes threads that arrive
  // together wait for it.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  std::vector<std::uint8_t>* body;
  std::size_t max_bytes;
  const std::function<bool()>* cancelled;
  bool too_large = false;
};

std::size_t append_body(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  // The body never exceeds max_bytes, so the subtraction cannot wrap, whereas adding the sizes
  // could. With a limit of 100 and 90 bytes stored, a chunk of 10 fits and one of 11 ends the
  // transfer.
  if (size * n > t->max_bytes - t->body->size()) {
    t->too_large = true;
    return 0;  // ends the transfer
  }
  t->body->insert(t->body->end(), data, data + size * n);
  return size * n;
}

int check_cancelled(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* t = static_cast<Transfer*>(user);
  // An empty function means the transfer cannot be cancelled; a nonzero answer makes curl abort.
  return *t->cancelled && (*t->cancelled)() ? 1 : 0;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

bool is_https_url(const std::string& url) {
  constexpr std::string_view scheme = "https://";
  if (url.size() <= scheme.size()) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
  return true;
}

Result<HttpsResponse> https_get(const std::string& url, const std::string& accept, const HttpsOptions& options,
                                const HttpsLimits& limits) {
  if (!is_https_url(url)) return error("refusing a non-https address: " + url);
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(limits.deadline - std::chrono::steady_clock::now());
  // The cast to milliseconds truncates, so 0.4 ms left counts as none. A zero must not reach
  // CURLOPT_TIMEOUT_MS below, where it would mean no time limit.
  if (left.count() <= 0) return error("no time is left for " + url);
  init_curl();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return error("could not start an HTTP transfer");

  // curl does not copy this list, so it has to outlive the transfer.
  std::unique_ptr<curl_slist, SlistDeleter> headers(curl_slist_append(nullptr, ("Accept: " + accept).c_str()));
  HttpsResponse response;
  char err[CURL_ERROR_SIZE] = {0};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  // Redirects have their own protocol list; this one keeps a redirect from leaving https.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  if (!options.user_agent.empty()) curl_easy_setopt(c, CURLOPT_USERAGENT, options.user_agent.c_str());
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connect_timeout.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_timeout.count()));
  // Worker threads have no signal handlers of curl's to run.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  Transfer transfer{&response.body, limits.max_bytes, &options.cancelled};
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &append_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  // Stops early when the server announces too long a body; append_body catches one whose length
  // was not announced.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
  // Progress calls are off by default, and without this line check_cancelled would never run.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &check_cancelled);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, err);

  CURLcode rc = curl_easy_perform(c);
  // Tested before rc, because a stop by append_body reaches us as a plain write error.
  if (transfer.too_large || rc == CURLE_FILESIZE_EXCEEDED)
    return error(url + " answers more than " + std::to_string(limits.max_bytes) + " bytes");
  if (rc != CURLE_OK) return error(std::string(*err ? err : curl_easy_strerror(rc)));
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

}  // namespace pellor::update
