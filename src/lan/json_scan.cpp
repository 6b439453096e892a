/*
 * Checks a JSON text in one forward pass and hands out views into it, then decodes or reprints
 * single values from those views on request. Checker moves one cursor over the text and notes
 * where wanted members of the top-level object lie. CompactWriter and StringBytes later walk the
 * same bytes with almost no bounds checks, so they may only be given values that Checker has
 * accepted. StringBytes is shared by both sides: it matches keys during the check, and it orders
 * keys and re-escapes strings during printing. The views own nothing, so the text must outlive
 * them.
 */
#include "lan/json_scan.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <utility>

#include "lan/json_text.h"
#include "lan/utf8.h"

namespace pellor::lan {
namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hexadecimal digits at `at`, or -1.
int hex4(std::string_view s, std::size_t at) {
  // Too few characters left gives the same -1 as a bad digit, so callers need one test. "00e9"
  // gives 233.
  if (at + 4 > s.size()) return -1;
  int v = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const int d = hex_digit(s[at + k]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

bool is_high_surrogate(int cp) { return cp >= 0xD800 && cp <= 0xDBFF; }
// A failed hex4 gives -1, which lies outside this range, so testing for a low surrogate also
// refuses bad digits.
bool is_low_surrogate(int cp) { return cp >= 0xDC00 && cp <= 0xDFFF; }

// An integer token that a tree holds as a 64-bit integer; any other number
// it holds as a double.
bool is_integer_token(std::string_view token) { return token.find_first_of(".eE") == std::string_view::npos; }
// Tells whether an integer token stays exact. Up to 18 digits need no parsing, since
// 999999999999999999 is below 2^63. Longer ones are tried as signed when negative and as unsigned
// otherwise: 18446744073709551615 fits, 18446744073709551616 does not. The token must not be
// empty.
bool fits_64_bits(std::string_view token) {
  const bool negative = token.front() == '-';
  if (token.size() - negative <= 18) return true;
  const char* end = token.data() + token.size();
  if (negative) {
    std::int64_t v;
    auto r = std::from_chars(token.data(), end, v);
    return r.ec == std::errc() && r.ptr == end;
  }
  std::uint64_t v;
  auto r = std::from_chars(token.data(), end, v);
  return r.ec == std::errc() && r.ptr == end;
}

// Goes through the text once, checking it as the JSON reader would; the
// top-level object's members are noted on the way.
class Checker {
 public:
  explicit Checker(std::string_view text) : t_(text) {}

  // Only a top-level object receives the names, so a nested member with the same name is never
  // noted. Anything but blanks after the value fails the check, as does a text with no value at
  // all.
  bool document(std::initializer_list<std::string_view> names, JsonMembers& found) {
    skip_blanks();
    if (at_end()) return false;
    const bool ok = t_[i_] == '{' ? object(1, &names, &found) : value(0);
    if (!ok) return false;
    skip_blanks();
    return at_end();
  }

 private:
  bool at_end() const { return i_ >= t_.size(); }
  void skip_blanks() {
    while (!at_end() && blank(t_[i_])) ++i_;
  }
  bool take(char c) {
    if (at_end() || t_[i_] != c) return false;
    ++i_;
    return true;
  }

  // Expects the cursor on the value's first character and, on success, leaves it just past the
  // last one. `depth` is the number of objects and arrays already open around the value, which
  // bounds the recursion here and later in CompactWriter.
  bool value(int depth) {
    if (at_end()) return false;
    switch (t_[i_]) {
      case '{':
        return object(depth + 1, nullptr, nullptr);
      case '[':
        return array(depth + 1);
      case '"':
        return string();
      case 't':
        return word("true");
      case 'f':
        return word("false");
      case 'n':
        return word("null");
      default:
        return number();
    }
  }

  bool object(int depth, std::initializer_list<std::string_view>* names, JsonMembers* found) {
    if (depth > kMaxJsonDepth) return false;
    ++i_;
    skip_blanks();
    // An empty object is accepted only here. After a comma the loop insists on a key, so {"a":1,}
    // is refused.
    if (take('}')) return true;
    for (;;) {
      const std::size_t key_at = i_;
      if (at_end() || t_[i_] != '"' || !string()) return false;
      // The key keeps its quotes, because StringBytes strips them itself.
      const std::string_view key = t_.substr(key_at, i_ - key_at);
      skip_blanks();
      if (!take(':')) return false;
      skip_blanks();
      const std::size_t value_at = i_;
      if (!value(depth)) return false;
      if (names) {
        std::size_t k = 0;
        for (auto name : *names) {
          if (decodes_to(key, name)) (*found)[k] = t_.substr(value_at, i_ - value_at);
          ++k;
        }
      }
      skip_blanks();
      if (take('}')) return true;
      if (!take(',')) return false;
      skip_blanks();
    }
  }

  bool array(int depth) {
    if (depth > kMaxJsonDepth) return false;
    ++i_;
    skip_blanks();
    if (take(']')) return true;
    for (;;) {
      if (!value(depth)) return false;
      skip_blanks();
      if (take(']')) return true;
      if (!take(',')) return false;
      skip_blanks();
    }
  }

  bool string() {
    ++i_;
    while (!at_end()) {
      const char c = t_[i_];
      if (c == '"') {
        ++i_;
        return true;
      }
      // Without the cast, bytes from 0x80 up would be negative where char is signed and be refused
      // as control characters.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        ++i_;
        continue;
      }
      if (i_ + 1 >= t_.size()) return false;
      const char e = t_[i_ + 1];
      if (std::string_view("\"\\/bfnrt").find(e) != std::string_view::npos) {
        i_ += 2;
        continue;
      }
      if (e != 'u') return false;
      const int cp = hex4(t_, i_ + 2);
      // A low surrogate may only come as the second half of a pair, which the code below consumes
      // together with its high half.
      if (cp < 0 || is_low_surrogate(cp)) return false;
      i_ += 6;
      if (is_high_surrogate(cp)) {
        if (i_ + 1 >= t_.size() || t_[i_] != '\\' || t_[i_ + 1] != 'u') return false;
        const int low = hex4(t_, i_ + 2);
        if (!is_low_surrogate(low)) return false;
        i_ += 6;
      }
    }
    return false;
  }

  bool word(std::string_view w) {
    // substr shortens itself near the end of the text, so a cut-off "tru" compares unequal.
    // Letters after the word, as in "truex", are left for the caller, which finds no comma,
    // bracket or end there.
    if (t_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }

  bool digits() {
    const std::size_t from = i_;
    while (!at_end() && t_[i_] >= '0' && t_[i_] <= '9') ++i_;
    return i_ > from;
  }

  bool number() {
    const std::size_t from = i_;
    take('-');
    if (at_end()) return false;
    // A leading zero stands alone: in "01" the cursor stops before the 1, and the caller then
    // refuses it.
    if (t_[i_] == '0') {
      ++i_;
    } else if (t_[i_] >= '1' && t_[i_] <= '9') {
      digits();
    } else {
      return false;
    }
    if (take('.') && !digits()) return false;
    if (!at_end() && (t_[i_] == 'e' || t_[i_] == 'E')) {
      ++i_;
      if (!take('+')) take('-');
      if (!digits()) return false;
    }
    const std::string_view token = t_.substr(from, i_ - from);
    // Integers within 64 bits are accepted without calling the parser; fractions, exponents and
    // longer integers go on to it.
    if (is_integer_token(token) && fits_64_bits(token)) return true;
    // A double that overflows is refused by the reader; let it judge.
    return parse_json(token).has_value();
  }

  // Defined further down, since its body needs StringBytes.
  static bool decodes_to(std::string_view key_token, std::string_view name);

  std::string_view t_;
  std::size_t i_ = 0;
};

// The bytes a checked string token stands for, one at a time.
class StringBytes {
 public:
  // Takes a token with both quotes and drops them. Escapes are then read without bounds checks,
  // which holds only for a token Checker::string has passed.
  explicit StringBytes(std::string_view token) : s_(token.substr(1, token.size() - 2)) {}

  // The next byte, or -1 at the end.
  int next() {
    if (held_ < count_) return static_cast<unsigned char>(buf_[held_++]);
    if (i_ >= s_.size()) return -1;
    const char c = s_[i_];
    if (c != '\\') {
      ++i_;
      return static_cast<unsigned char>(c);
    }
    const char e = s_[i_ + 1];
    i_ += 2;
    switch (e) {
      case 'b':
        return '\b';
      case 'f':
        return '\f';
      case 'n':
        return '\n';
      case 'r':
        return '\r';
      case 't':
        return '\t';
      case 'u':
        break;
      default:
        // The quote, the backslash and the slash stand for themselves.
        return static_cast<unsigned char>(e);
    }
    std::uint32_t cp = static_cast<std::uint32_t>(hex4(s_, i_));
    i_ += 4;
    if (is_high_surrogate(static_cast<int>(cp))) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<std::uint32_t>(hex4(s_, i_ + 2)) - 0xDC00);
      i_ += 6;
    }
    encode(cp);
    return static_cast<unsigned char>(buf_[held_++]);
  }

 private:
  // Fills the buffer with the code point's UTF-8 form and rewinds it, so it may only run once the
  // earlier bytes are used up. 0xE9 becomes C3 A9.
  void encode(std::uint32_t cp) {
    held_ = 0;
    if (cp < 0x80) {
      buf_[0] = static_cast<char>(cp);
      count_ = 1;
    } else if (cp < 0x800) {
      buf_[0] = static_cast<char>(0xC0 | (cp >> 6));
      buf_[1] = static_cast<char>(0x80 | (cp & 0x3F));
      count_ = 2;
    } else if (cp < 0x10000) {
      buf_[0] = static_cast<char>(0xE0 | (cp >> 12));
      buf_[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      buf_[2] = static_cast<char>(0x80 | (cp & 0x3F));
      count_ = 3;
    } else {
      buf_[0] = static_cast<char>(0xF0 | (cp >> 18));
      buf_[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      buf_[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      buf_[3] = static_cast<char>(0x80 | (cp & 0x3F));
      count_ = 4;
    }
  }

  std::string_view s_;
  std::size_t i_ = 0;
  char buf_[4] = {};
  int held_ = 0, count_ = 0;
};

bool Checker::decodes_to(std::string_view key_token, std::string_view name) {
  StringBytes bytes(key_token);
  for (char c : name)
    if (bytes.next() != static_cast<unsigned char>(c)) return false;
  // The key must end here too, or the name "ab" would match the key "abc".
  return bytes.next() < 0;
}

// Byte order of the decoded texts, as a tree's sorted keys compare.
bool decoded_less(std::string_view a, std::string_view b) {
  StringBytes x(a), y(b);
  for (;;) {
    const int p = x.next(), q = y.next();
    // The end counts as -1, below every byte, so a key sorts before any longer key it begins: "a"
    // before "ab".
    if (p != q) return p < q;
    if (p < 0) return false;
  }
}

// Writes checked values compactly, in the form the JSON writer prints.
class CompactWriter {
 public:
  CompactWriter(std::string_view text, std::string& out) : t_(text), out_(out) {}

  // Writes the value that starts at `i`; answers where it ends.
  std::size_t value(std::size_t i) {
    // The first character alone decides the kind, with no error path, because the text has been
    // checked.
    switch (t_[i]) {
      case '{':
        return object(i);
      case '[':
        return array(i);
      case '"': {
        const std::size_t end = string_end(i);
        string(t_.substr(i, end - i));
        return end;
      }
      case 't':
      case 'n':
        out_.append(t_.substr(i, 4));
        return i + 4;
      case 'f':
        out_.append("false");
        return i + 5;
      default: {
        const std::size_t end = number_end(i);
        number(t_.substr(i, end - i));
        return end;
      }
    }
  }

 private:
  std::size_t skip_blanks(std::size_t i) const {
    while (i < t_.size() && blank(t_[i])) ++i;
    return i;
  }
  std::size_t string_end(std::size_t i) const {
    for (++i; t_[i] != '"'; ++i)
      if (t_[i] == '\\') ++i;
    return i + 1;
  }
  std::size_t number_end(std::size_t i) const {
    while (i < t_.size() && std::string_view("0123456789+-.eE").find(t_[i]) != std::string_view::npos) ++i;
    return i;
  }
  // Where the value at `i` ends, without writing it.
  std::size_t value_end(std::size_t i) const {
    switch (t_[i]) {
      case '"':
        return string_end(i);
      case 't':
      case 'n':
        return i + 4;
      case 'f':
        return i + 5;
      case '{':
      case '[': {
        // One counter serves both kinds of bracket, since checked text has them properly matched.
        int depth = 0;
        for (;; ++i) {
          const char c = t_[i];
          if (c == '"') {
            // Jumps to the closing quote, and the loop's own step then passes it; brackets inside
            // strings are thus not counted.
            i = string_end(i) - 1;
          } else if (c == '{' || c == '[') {
            ++depth;
          } else if ((c == '}' || c == ']') && --depth == 0) {
            return i + 1;
          }
        }
      }
      default:
        return number_end(i);
    }
  }

  // Works in three steps: index the members without writing, sort the index by decoded key, then
  // write in that order. `i` stays on the closing brace after the first step, so the ends that
  // value() returns while writing are not needed.
  std::size_t object(std::size_t i) {
    // Offsets, not views: a body of tiny members keeps this index small.
    struct Member {
      std::uint32_t key, value;
    };
    std::vector<Member> members;
    i = skip_blanks(i + 1);
    while (t_[i] != '}') {
      const std::size_t key = i;
      i = skip_blanks(string_end(i));
      i = skip_blanks(i + 1);  // the colon
      members.push_back({static_cast<std::uint32_t>(key), static_cast<std::uint32_t>(i)});
      i = skip_blanks(value_end(i));
      if (t_[i] == ',') i = skip_blanks(i + 1);
    }
    auto key_of = [this](const Member& m) { return t_.substr(m.key, string_end(m.key) - m.key); };
    // The sort has to be stable: equal keys must keep their order in the text for the last one to
    // win. {"b":1,"a":2,"b":3} comes out as {"a":2,"b":3}.
    std::stable_sort(members.begin(), members.end(),
                     [&](const Member& a, const Member& b) { return decoded_less(key_of(a), key_of(b)); });
    out_ += '{';
    bool first = true;
    for (std::size_t k = 0; k < members.size(); ++k) {
      // Of equal keys, now side by side in the order given, the last holds.
      if (k + 1 < members.size() && !decoded_less(key_of(members[k]), key_of(members[k + 1]))) continue;
      if (!first) out_ += ',';
      first = false;
      string(key_of(members[k]));
      out_ += ':';
      value(members[k].value);
    }
    out_ += '}';
    return i + 1;
  }

  std::size_t array(std::size_t i) {
    out_ += '[';
    i = skip_blanks(i + 1);
    bool first = true;
    while (t_[i] != ']') {
      if (!first) out_ += ',';
      first = false;
      // Elements keep their order, so each is written as it is met and its end found in the same
      // pass.
      i = skip_blanks(value(i));
      if (t_[i] == ',') i = skip_blanks(i + 1);
    }
    out_ += ']';
    return i + 1;
  }

  void string(std::string_view token) {
    // Without escapes the token is already in printed form: its bytes are
    // valid UTF-8 with no quote, backslash or control character.
    if (token.find('\\') == std::string_view::npos) {
      out_.append(token);
      return;
    }
    out_ += '"';
    StringBytes bytes(token);
    for (int b = bytes.next(); b >= 0; b = bytes.next()) {
      switch (b) {
        case '"':
          out_ += "\\\"";
          break;
        case '\\':
          out_ += "\\\\";
          break;
        case '\b':
          out_ += "\\b";
          break;
        case '\f':
          out_ += "\\f";
          break;
        case '\n':
          out_ += "\\n";
          break;
        case '\r':
          out_ += "\\r";
          break;
        case '\t':
          out_ += "\\t";
          break;
        default:
          if (b < 0x20) {
            static constexpr char kHex[] = "0123456789abcdef";
            out_ += "\\u00";
            out_ += kHex[b >> 4];
            out_ += kHex[b & 15];
          } else {
            out_ += static_cast<char>(b);
          }
      }
    }
    out_ += '"';
  }

  void number(std::string_view token) {
    if (is_integer_token(token) && fits_64_bits(token)) {
      // Read as an integer, -0 loses its sign; "-0.0" is no integer token and takes the path
      // below.
      out_.append(token == "-0" ? std::string_view("0") : token);
      return;
    }
    // The dereference relies on the check having parsed this same token successfully.
    out_ += write_json(*parse_json(token));
  }

  std::string_view t_;
  std::string& out_;
};

}  // namespace

std::optional<JsonMembers> scan_json(std::string_view text, std::initializer_list<std::string_view> names) {
  // Must come first: Checker lets bytes from 0x80 up through strings unexamined, and the writer
  // copies them as they are.
  if (!is_valid_utf8(text)) return std::nullopt;
  JsonMembers found(names.size());
  Checker checker(text);
  if (!checker.document(names, found)) return std::nullopt;
  return found;
}

std::optional<std::string> json_text_value(std::string_view value) {
  // The opening quote is proof enough of a string in a checked value. The result is a copy of its
  // own and may contain zero bytes.
  if (value.empty() || value.front() != '"') return std::nullopt;
  std::string out;
  StringBytes bytes(value);
  for (int b = bytes.next(); b >= 0; b = bytes.next()) out += static_cast<char>(b);
  return out;
}

std::string compact_json(std::string_view value) {
  std::string out;
  // The reserve is a starting size, not a limit; `out` grows if a number prints longer than it was
  // written.
  out.reserve(value.size());
  CompactWriter(value, out).value(0);
  return out;
}

}  // namespace pellor::lan
