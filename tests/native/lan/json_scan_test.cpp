// The in-place body reader, held to the tree reader it stands in for: the
// same texts are JSON, the same compact text comes back, the same members
// are found.
#include "lan/json_scan.h"

#include <gtest/gtest.h>

#include "lan/json_text.h"

namespace pellor::lan {
namespace {

// Both readers take each text, and compact_json must print byte for byte what write_json prints
// from the tree. That covers blanks, repeated names, escapes and the form of numbers.
TEST(LanJsonScan, AcceptsWhatTheTreeReaderAcceptsAndPrintsItAlike) {
  // The last text nests 128 deep, the most that is taken; the next test refuses 129. A number too
  // small for a double, 1e-400, is accepted, while 1e400 there is not.
  const std::string texts[] = {
      R"( {"b" : [1, 2.50, "\u00e9\/"], "a":{"y":1,"x":-0}, "b":true} )",
      R"({"\u0062":1,"a":2,"b":3})",
      R"(["\ud83d\ude00", "tab\there", "\u0001\u001f\u007f", "q\"\\"])",
      R"([-0.0, 1e2, 1E+2, 0.1e1, 1e-400, 18446744073709551615, 18446744073709551616, -9223372036854775809])",
      R"([12345678901234567890123, 1.7976931348623157e308])",
      "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"",
      "null",
      "true",
      "false",
      "0",
      "-1",
      "\"\"",
      "[]",
      "{}",
      "[[],{}]",
      R"({"":1," ":2,"A":3,"a":4,"é":5})",
      std::string(128, '[') + std::string(128, ']'),
  };
  for (const auto& t : texts) {
    auto tree = parse_json(t);
    ASSERT_TRUE(tree.has_value()) << t;
    ASSERT_TRUE(scan_json(t, {}).has_value()) << t;
    // compact_json gets the value without its outer blanks. The first text loses one space at each
    // end; no text here is all blanks, so both searches find a character.
    std::string_view v = t;
    v.remove_prefix(v.find_first_not_of(" \t\r\n"));
    v.remove_suffix(v.size() - v.find_last_not_of(" \t\r\n") - 1);
    EXPECT_EQ(compact_json(v), write_json(*tree)) << t;
  }
}

TEST(LanJsonScan, RefusesWhatTheTreeReaderRefuses) {
  // The two texts with a NUL give their length (16 and 4), since a string built from the bare
  // literal would end at the NUL and be valid JSON.
  const std::string texts[] = {
      "",
      " ",
      "{",
      "[1,]",
      "{\"a\":1,}",
      "{'a':1}",
      "[01]",
      "[-]",
      "[1.]",
      "[.5]",
      "[+1]",
      "[1e]",
      "[1e400]",
      "[-1e400]",
      "[" + std::string(400, '9') + "]",
      "[\"\\ud800\"]",
      "[\"\\udc00\"]",
      "[\"\\ud800\\u0041\"]",
      "[\"\\x\"]",
      "[\"\\u12\"]",
      "[\"a\nb\"]",
      "[\"\xff\"]",
      "[\"\xed\xa0\x80\"]",
      "[nul]",
      "[True]",
      "1 2",
      std::string("{\"a\":1}\0trailing", 16),
      std::string("[1]\0", 4),
      std::string(129, '[') + std::string(129, ']'),
      "{\"a\" 1}",
      "[1 2]",
  };
  for (const auto& t : texts) {
    EXPECT_FALSE(parse_json(t).has_value()) << t;
    // Asking for "a" shows that a member already found does not excuse a later fault, as in
    // {"a":1,}.
    EXPECT_FALSE(scan_json(t, {"a"}).has_value()) << t;
  }
}

TEST(LanJsonScan, FindsTheLastOfEachNamedMemberOfTheTopObjectOnly) {
  auto m = scan_json(R"({"idem":"x","rec":{"idem":"inner"},"\u0069dem":"y","status":7})",
                     {"idem", "rec", "origin", "status"});
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ((*m)[0], std::optional<std::string_view>(R"("y")"));
  EXPECT_EQ((*m)[1], std::optional<std::string_view>(R"({"idem":"inner"})"));
  EXPECT_EQ((*m)[2], std::nullopt);
  EXPECT_EQ((*m)[3], std::optional<std::string_view>("7"));
  EXPECT_EQ(json_text_value(R"("a\"\u00e9\ud83d\ude00")"), "a\"\xc3\xa9\xf0\x9f\x98\x80");
  EXPECT_EQ(json_text_value("7"), std::nullopt);

  // An array is valid JSON, so the scan succeeds, but it has no members of its own and the slot
  // stays empty.
  auto not_object = scan_json(R"([{"idem":"x"}])", {"idem"});
  ASSERT_TRUE(not_object.has_value());
  EXPECT_EQ((*not_object)[0], std::nullopt);
}

}  // namespace
}  // namespace pellor::lan
