#include "lan/json_text.h"

namespace pellor::lan {
namespace {

bool nests_too_deep(std::string_view text) {
  int depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

}  // namespace

std::string write_json(const SortedJson& value) {
  return value.dump(-1, ' ', false, SortedJson::error_handler_t::replace);
}

std::optional<SortedJson> parse_json(std::string_view text) {
  // Blanks around the value are skipped here, far faster than the parser
  // does it, which matters for a body padded out to the cap.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  const char* begin = text.data();
  const char* end = begin + text.size();
  while (begin != end && blank(*begin)) ++begin;
  while (end != begin && blank(end[-1])) --end;
  if (begin == end) return std::nullopt;
  text = std::string_view(begin, static_cast<std::size_t>(end - begin));
  // The reader takes a NUL byte for the end of its input and would accept
  // whatever follows one; JSON has no raw NUL anywhere.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  if (nests_too_deep(text)) return std::nullopt;
  SortedJson v = SortedJson::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

}  // namespace pellor::lan
