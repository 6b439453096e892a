#pragma once
// The pairing-key check of every request to the host.
#include <optional>
#include <string_view>

namespace pellor::lan {

// Compares every byte whatever the first difference, so the time taken does
// not tell a guesser how much of the key was right.
bool same_key(std::string_view given, std::string_view expected);

// `first_header` is the value of the first X-Lan-Key header (names compared
// ignoring ASCII case), or nothing when there is none.
inline bool is_authorised(const std::optional<std::string_view>& first_header, std::string_view key) {
  return first_header && same_key(*first_header, key);
}

}  // namespace pellor::lan
