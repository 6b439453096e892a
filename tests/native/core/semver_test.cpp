/*
 * Checks version parsing and ordering by the Semantic Versioning rules. Text goes through
 * parse_semver, and two parsed versions through compare_semver, which answers -1, 0 or 1.
 */
#include "core/semver.h"

#include <gtest/gtest.h>

namespace pellor {
namespace {

// Text that does not parse is recorded as a failure and gives 0, so an empty result is not
// dereferenced.
int cmp(const char* a, const char* b) {
  auto x = parse_semver(a), y = parse_semver(b);
  EXPECT_TRUE(x.ok() && y.ok()) << a << " / " << b;
  return x.ok() && y.ok() ? compare_semver(*x, *y) : 0;
}

TEST(SemVer, versions_order_numerically_and_a_pre_release_before_its_release) {
  // Each entry sorts strictly before the next.
  const char* ascending[] = {
      "0.9.99",     "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11",
      "1.0.0-rc.1", "1.0.0",       "1.0.9",         "1.0.10",           "1.0.11",     "1.0.12-beta",  "1.0.12",
      "1.1.0",      "2.0.0",       "10.0.0",
  };
  const std::size_t n = std::size(ascending);
  // All 17 by 17 pairs are compared, both ways round and each with itself. "beta.2" before
  // "beta.11" shows that numeric parts compare as numbers.
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < n; ++j) {
      int want = i < j ? -1 : (i > j ? 1 : 0);
      EXPECT_EQ(cmp(ascending[i], ascending[j]), want) << ascending[i] << " vs " << ascending[j];
    }
}

TEST(SemVer, build_metadata_does_not_count) {
  EXPECT_EQ(cmp("1.0.11+build.5", "1.0.11"), 0);
  EXPECT_EQ(cmp("1.0.12-beta+exp.sha.5114f85", "1.0.12-beta"), 0);
}

TEST(SemVer, parses_the_parts) {
  auto v = parse_semver("1.20.300-rc.1+linux");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(v->major, 1u);
  EXPECT_EQ(v->minor, 20u);
  EXPECT_EQ(v->patch, 300u);
  // Identifiers stay text, even "1", and the build part is not among them.
  EXPECT_EQ(v->pre, (std::vector<std::string>{"rc", "1"}));
}

TEST(SemVer, garbage_is_refused) {
  // The last entry starts with 2 to the power 64, one more than 64 bits hold.
  for (const char* bad :
       {"",           "garbage",     "1",      "1.0",        "1.0.0.0", "v1.0.0", " 1.0.0",
        "1.0.0 ",     "1.0.x",       "01.0.0", "1.00.0",     "1.0.-1",  "1.0.0-", "1.0.0-01",
        "1.0.0-a..b", "1.0.0-be_ta", "1.0.0+", "1.0.0+a..b", "1..0",    "-1.0.0", "18446744073709551616.0.0"}) {
    EXPECT_FALSE(parse_semver(bad).ok()) << '"' << bad << '"';
  }
}

}  // namespace
}  // namespace pellor
