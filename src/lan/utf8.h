#pragma once
// Bytes from the network and from the database file are not promised to be
// UTF-8; these decide how such bytes become text.
#include <string>
#include <string_view>

namespace pellor::lan {

bool is_valid_utf8(std::string_view bytes);
// Each ill-formed sequence (its longest valid-looking start, at least one
// byte) becomes U+FFFD; well-formed text comes back unchanged.
std::string utf8_lossy(std::string_view bytes);

}  // namespace pellor::lan
