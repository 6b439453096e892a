#pragma once
// The request target of the host's routes: path, query and its parameters.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pellor::lan {

struct Target {
  std::string path;
  std::string query;  // empty when the target has no "?"
};
// Splits at the first "?".
Target split_target(std::string_view target);

// The first "name=value" piece of the query whose name is `name` exactly,
// its value percent-decoded ("+" is a blank, a "%" not followed by two hex
// digits stays) and read as UTF-8 with replacement characters. A piece with
// no "=" has the empty value. Absent: no piece has that name.
std::optional<std::string> query_param(std::string_view query, std::string_view name);

// A signed 64-bit decimal: an optional sign and digits, nothing else.
std::optional<std::int64_t> parse_int64(std::string_view text);

}  // namespace pellor::lan
