#pragma once
// The request line and headers of one request, read by the host itself
// before the HTTP library parses them. The library refuses outright what the
// host must still answer (a method it does not know, a second "?" in the
// target), percent-decodes header values and serves byte ranges; the head
// it is given is rewritten so that none of this happens, and the request as
// sent is kept beside it.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pellor::lan {

// A head that has not ended by this size is refused.
inline constexpr std::size_t kMaxHeadBytes = 64 * 1024;

// The length of the head at the start of `bytes`, through its blank line,
// or nothing while that line has not arrived. Lines end at "\n" and the
// blank line is "\r\n", as the library reads them.
std::optional<std::size_t> head_length(std::string_view bytes);

struct RequestHead {
  std::string method;                  // as sent, a standard name or not
  std::string target;                  // as sent
  std::optional<std::string> lan_key;  // the first X-Lan-Key header's value as sent
  std::string library_head;            // what the library is given to parse
};

// `head` is a whole head as head_length measured it. A request line the
// library could not parse in any case is passed on unchanged, for the
// library to refuse in its own way.
RequestHead read_request_head(std::string_view head);

}  // namespace pellor::lan
