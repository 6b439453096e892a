/*
 * Takes a request target apart in stages: split_target cuts off the query, query_param finds one
 * piece in it and decodes the value, and parse_int64 reads such a text as a number. Decoding comes
 * last, so an encoded "&" or "=" inside a value cannot split it.
 */
#include "lan/query.h"

#include <limits>

#include "lan/utf8.h"

namespace pellor::lan {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string decode_value(std::string_view v) {
  std::string bytes;
  bytes.reserve(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    const char c = v[i];
    if (c == '+') {
      bytes.push_back(' ');
    } else if (c == '%' && i + 2 < v.size() && hex_value(v[i + 1]) >= 0 && hex_value(v[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(hex_value(v[i + 1]) * 16 + hex_value(v[i + 2])));
      i += 2;
    } else {
      bytes.push_back(c);
    }
  }
  // Checked only once all escapes are bytes, since one character may span several: "%C3%A9" is a
  // single "é".
  return utf8_lossy(bytes);
}

}  // namespace

Target split_target(std::string_view target) {
  const auto q = target.find('?');
  if (q == std::string_view::npos) return {std::string(target), {}};
  return {std::string(target.substr(0, q)), std::string(target.substr(q + 1))};
}

// Names are compared as sent, without decoding. In "a=1&b=x=y" the value of b is "x=y", as only
// the first "=" of a piece separates.
std::optional<std::string> query_param(std::string_view query, std::string_view name) {
  std::size_t start = 0;
  for (;;) {
    const auto end = query.find('&', start);
    const auto piece = query.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    const auto eq = piece.find('=');
    const auto piece_name = piece.substr(0, eq);
    if (piece_name == name)
      return decode_value(eq == std::string_view::npos ? std::string_view{} : piece.substr(eq + 1));
    if (end == std::string_view::npos) return std::nullopt;
    start = end + 1;
  }
}

std::optional<std::int64_t> parse_int64(std::string_view s) {
  bool negative = false;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i == s.size()) return std::nullopt;
  // Accumulate toward the negative side, which holds the larger magnitude.
  std::int64_t value = 0;
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    const int d = s[i] - '0';
    // Tests before multiplying, as signed overflow is undefined. Division rounds toward zero,
    // giving the exact bound: at -922337203685477580 a final 8 reaches the minimum and passes,
    // while a 9 makes the bound -922337203685477579 and is refused.
    if (value < (min + d) / 10) return std::nullopt;
    value = value * 10 - d;
  }
  if (!negative) {
    // The minimum has no positive counterpart, so 9223372036854775808 is refused without a minus
    // sign.
    if (value == min) return std::nullopt;
    value = -value;
  }
  return value;
}

}  // namespace pellor::lan
