/*
 * Parses version text into a SemVer and orders two of them. parse_semver peels the text from the
 * right: build metadata at the first '+', then the pre-release at the first '-', then three
 * numbers. The build goes first because it may itself contain hyphens, as in "1.0.0+a-b".
 * compare_semver relies on the parser having refused numeric identifiers with leading zeros.
 */
#include "core/semver.h"

#include <charconv>

namespace pellor {

static bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// "0" passes but "01" does not. A value beyond 64 bits, such as 18446744073709551616, fails in
// from_chars.
static bool parse_number(std::string_view s, std::uint64_t& out) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

static bool identifier_ok(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
  return true;
}

Result<SemVer> parse_semver(std::string_view text) {
  auto bad = [&] { return error("invalid version: " + std::string(text)); };
  std::string_view rest = text;
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    std::string_view build = rest.substr(plus + 1);
    std::size_t start = 0;
    // The body runs at least once, so "1.0.0+" meets an empty identifier and is refused. Without a
    // further dot the count is oversized and substr clamps it to the end.
    do {
      auto dot = build.find('.', start);
      if (!identifier_ok(build.substr(start, dot - start))) return bad();
      start = dot == std::string_view::npos ? dot : dot + 1;
    } while (start != std::string_view::npos);
    rest = rest.substr(0, plus);
  }
  SemVer v;
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    std::string_view pre = rest.substr(dash + 1);
    std::size_t start = 0;
    do {
      auto dot = pre.find('.', start);
      std::string_view id = pre.substr(start, dot - start);
      if (!identifier_ok(id) || (all_digits(id) && id.size() > 1 && id[0] == '0')) return bad();
      v.pre.emplace_back(id);
      start = dot == std::string_view::npos ? dot : dot + 1;
    } while (start != std::string_view::npos);
    rest = rest.substr(0, dash);
  }
  std::uint64_t* parts[3] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto dot = rest.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return bad();
    if (!parse_number(rest.substr(0, dot), *parts[i])) return bad();
    rest = i < 2 ? rest.substr(dot + 1) : std::string_view{};
  }
  return v;
}

int compare_semver(const SemVer& a, const SemVer& b) {
  auto cmp = [](std::uint64_t x, std::uint64_t y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (int c = cmp(a.major, b.major)) return c;
  if (int c = cmp(a.minor, b.minor)) return c;
  if (int c = cmp(a.patch, b.patch)) return c;
  if (a.pre.empty() || b.pre.empty()) return a.pre.empty() ? (b.pre.empty() ? 0 : 1) : -1;
  for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
    const auto &x = a.pre[i], &y = b.pre[i];
    bool xn = all_digits(x), yn = all_digits(y);
    if (xn && yn) {
      // Without leading zeros the longer number is the larger, so "10" beats "9" with no
      // conversion that could overflow.
      if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
      if (int c = x.compare(y)) return c < 0 ? -1 : 1;
    } else if (xn != yn) {
      return xn ? -1 : 1;  // numeric identifiers sort before alphanumeric ones
    } else if (int c = x.compare(y)) {
      return c < 0 ? -1 : 1;
    }
  }
  // With all shared identifiers equal the longer list wins: "alpha" sorts before "alpha.1".
  return cmp(a.pre.size(), b.pre.size());
}

}  // namespace pellor
