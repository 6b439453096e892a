#pragma once
// The one way the pages reach a Pharmacy Server: a blocking HTTP request
// with the pairing key, answering the host's body text.
#include <cstddef>
#include <optional>
#include <string>

#include "core/result.h"

namespace pellor::lan {

inline constexpr long kConnectTimeoutMs = 2500;
inline constexpr long kRequestTimeoutMs = 20000;
// No answer is read past the host's own body cap.
inline constexpr std::size_t kMaxAnswerBytes = 64u << 20;

// A fresh connection per call. Errors: "STATUS:BODY" for an answer of 400 or
// more, "unreachable:CAUSE" when no answer came or it ran past
// kMaxAnswerBytes, or the read error alone when the body broke off after the
// status line.
Result<std::string> lan_http_call(const std::string& base, const std::string& key, const std::string& method,
                                  const std::string& path, const std::optional<std::string>& body);

}  // namespace pellor::lan
