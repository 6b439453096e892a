#pragma once
// Reading a JSON request body where it lies, without building a tree: the
// check that it is JSON as parse_json reads it, the members a route needs,
// and the compact text with sorted keys that write_json gives a value. A
// body near the 64 MiB cap is so held once, not again as a tree and again
// as its printed text.
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellor::lan {

// One entry per wanted name: the raw text of that member's value, or nothing.
using JsonMembers = std::vector<std::optional<std::string_view>>;

// Nothing when parse_json would refuse `text`. Otherwise, in the order of
// `names`, the raw text of each member of the top-level object (the last
// one when a name is given twice, as a tree keeps it); every entry is
// nothing when the value is no object.
std::optional<JsonMembers> scan_json(std::string_view text, std::initializer_list<std::string_view> names);

// The two below take a value as scan_json answered it (checked JSON, no
// blanks around it; texts up to 4 GiB).
// A JSON string's text, decoded; nothing for a value of another kind.
std::optional<std::string> json_text_value(std::string_view value);
// What write_json(*parse_json(value)) answers: compact, object keys in
// ascending byte order, a repeated key holding its last value.
std::string compact_json(std::string_view value);

}  // namespace pellor::lan
