/*
 * Feeds JSON text to parse_manifest and checks what it keeps from a well-formed manifest and which
 * shapes it refuses.
 */
#include "update/manifest.h"

#include <gtest/gtest.h>

namespace pellor::update {
namespace {

TEST(Manifest, notes_and_date_are_optional_and_every_platform_is_kept) {
  auto m = parse_manifest(R"({"version":"1.0.12","platforms":{
      "linux-x86_64":{"url":"https://h/a","signature":"s1"},
      "windows-x86_64":{"url":"https://h/b","signature":"s2"}}})");
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(m->version_text, "1.0.12");
  EXPECT_FALSE(m->notes.has_value());
  EXPECT_FALSE(m->pub_date.has_value());
  ASSERT_EQ(m->platforms.size(), 2u);
  EXPECT_EQ(m->platforms.at("linux-x86_64").url, "https://h/a");
  EXPECT_EQ(m->platforms.at("linux-x86_64").signature, "s1");

  // An empty platforms object is accepted, and the pre-release part is split at its dots:
  // 2.0.0-rc.1 gives the identifiers "rc" and "1".
  auto full =
      parse_manifest(R"({"version":"2.0.0-rc.1","notes":"n","pub_date":"2026-12-01T10:00:00Z","platforms":{}})");
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(full->notes, "n");
  EXPECT_EQ(full->pub_date, "2026-12-01T10:00:00Z");
  EXPECT_EQ(full->version.pre, (std::vector<std::string>{"rc", "1"}));
}

TEST(Manifest, malformed_manifests_are_refused) {
  // After the first two, each text departs in one place from a shape accepted above, so a failure
  // points at one rule: a missing field, a number where a string belongs, a leading "v", an entry
  // without a signature, or text after the closing brace.
  const char* bad[] = {
      "",
      "[]",
      R"({"version":"1.0.12"})",
      R"({"version":1.0,"platforms":{}})",
      R"({"version":"v1.0.12","platforms":{}})",
      R"({"platforms":{}})",
      R"({"version":"1.0.12","platforms":[]})",
      R"({"version":"1.0.12","notes":7,"platforms":{}})",
      R"({"version":"1.0.12","platforms":{"linux-x86_64":{"url":"https://h/a"}}})",
      R"({"version":"1.0.12","platforms":{"linux-x86_64":{"url":5,"signature":"s"}}})",
      R"({"version":"1.0.12","platforms":{"linux-x86_64":"https://h/a"}})",
      R"({"version":"1.0.12","platforms":{}} trailing)",
  };
  for (const char* text : bad) EXPECT_FALSE(parse_manifest(text).ok()) << text;
}

}  // namespace
}  // namespace pellor::update
