// Reading the request target: query parameters, their decoding, the
// integer of "after", and text from bytes that may not be UTF-8.
#include "lan/query.h"

#include <gtest/gtest.h>

#include "lan/utf8.h"

namespace pellor::lan {
namespace {

// The name is matched as sent, so "k%65y" is not "key"; only the value is decoded. A bare "key"
// gives an empty string, not nullopt. Decoding is a single pass: "%2B" stays a plus, and in "%%41"
// the first percent is kept because no two hex digits follow it, giving "%A".
TEST(LanQuery, ParameterIsTheFirstPieceNamedExactlyWithItsValueDecoded) {
  struct Case {
    const char* query;
    const char* name;
    std::optional<std::string> value;
  } cases[] = {
      {"", "key", std::nullopt},
      {"key", "key", ""},
      {"key=", "key", ""},
      {"key=a=b", "key", "a=b"},
      {"a=1&key=2&key=3", "key", "2"},
      {"Key=1", "key", std::nullopt},
      {"k%65y=1", "key", std::nullopt},
      {"&&key=x&", "key", "x"},
      {"key=a+b%20c", "key", "a b c"},
      {"key=shared%7C%2Fmedicines", "key", "shared|/medicines"},
      {"key=%7c%2f", "key", "|/"},
      {"key=50%", "key", "50%"},
      {"key=a%4", "key", "a%4"},
      {"key=%zz%4g", "key", "%zz%4g"},
      {"key=%%41", "key", "%A"},
      {"key=%2B", "key", "+"},
      {"key=%C3%A9", "key", "\xC3\xA9"},
      {"key=%FFok", "key", "\xEF\xBF\xBDok"},
      {"key=%C3", "key", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(query_param(c.query, c.name), c.value) << c.query;
}

// Later question marks belong to the query. With none at all, the whole target is the path and the
// query is empty.
TEST(LanQuery, TargetSplitsAtTheFirstQuestionMark) {
  auto t = split_target("/lan/cache?key=a?b");
  EXPECT_EQ(t.path, "/lan/cache");
  EXPECT_EQ(t.query, "key=a?b");
  t = split_target("/lan/ping");
  EXPECT_EQ(t.path, "/lan/ping");
  EXPECT_EQ(t.query, "");
}

// The whole text must be used up, so blanks, "1.0" and "1e3" give nullopt. One step past either
// limit is refused, not wrapped or clamped, and leading zeros do not mean octal.
TEST(LanQuery, IntegerIsASignAndDigitsWithinSixtyFourBits) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> value;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"+42", 42},
      {"-42", -42},
      {"007", 7},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"abc", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_int64(c.text), c.value) << c.text;
}

// A sequence cut off after a good start is replaced as one: E2 82 before "b" gives one mark. ED A0
// 80 gives three, because A0 may not follow ED and each byte then stands alone. The "b" is a
// separate literal because \x82b would be read as one hex escape.
TEST(LanUtf8, EachIllFormedSequenceBecomesOneReplacementCharacter) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string bytes, text;
  } cases[] = {
      {"plain ascii", "plain ascii"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"a\xE2\x82"
       "b",
       "a" + r + "b"},              // a cut-off three-byte sequence
      {"\xF0\x9F\x98", r},          // cut off at the end
      {"\xED\xA0\x80", r + r + r},  // a surrogate is no character
      {"\xC0\xAF", r + r},          // an overlong form
      {"\xF5\x80", r + r},          // beyond U+10FFFF
      {"\x80\x80", r + r},          // lone continuation bytes
      {std::string(20, 'x') + "\xFF", std::string(20, 'x') + r},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.bytes), c.text);
    // Replacement changes every ill-formed text here, so bytes that come back unchanged are
    // exactly the valid ones.
    EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.text);
  }
}

}  // namespace
}  // namespace pellor::lan
