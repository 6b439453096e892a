#pragma once
// How the host reads and writes JSON: every object it writes is compact with
// its keys in ascending byte order (nlohmann::json keeps a sorted map), and
// what it reads is refused when nested deeper than a writer could print back.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace pellor::lan {

using SortedJson = nlohmann::json;

// Deeper input is refused as unparsable, so printing it back (a recursive
// walk) cannot exhaust the stack of the thread that serves requests.
inline constexpr int kMaxJsonDepth = 128;

// Compact text; a text value holding bytes that are not UTF-8 is written
// with replacement characters instead of failing.
std::string write_json(const SortedJson& value);
// One JSON value (blanks around it allowed), or nothing when the text does
// not parse, holds a NUL byte or nests deeper than kMaxJsonDepth.
std::optional<SortedJson> parse_json(std::string_view text);

}  // namespace pellor::lan
