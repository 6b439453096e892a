/*
 * Checks the conversion of Unix seconds to UTC text, from the epoch to the last second of year
 * 9999.
 */
#include "db/timestamp.h"

#include <gtest/gtest.h>

namespace pellor::db {

TEST(UtcTimestamp, civil_dates_from_unix_seconds) {
  struct Case {
    std::uint64_t seconds;
    const char* text;
  };
  const Case cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {86399, "1970-01-01T23:59:59Z"},
      {86400, "1970-01-02T00:00:00Z"},
      {951782400, "2000-02-29T00:00:00Z"},   // leap day of a year divisible by 400
      {4107542400, "2100-03-01T00:00:00Z"},  // 2100 is not a leap year
      {1709283907, "2024-03-01T09:05:07Z"},
      {253402300799, "9999-12-31T23:59:59Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(utc_timestamp(c.seconds), c.text) << c.seconds;
}

TEST(UtcTimestamp, now_is_twenty_characters_and_orders_as_text) {
  std::string a = now_timestamp();
  EXPECT_EQ(a.size(), 20u);
  // Fixed widths with the largest unit first make text order equal time order: second 59 ends in
  // "00:00:59Z", second 60 in "00:01:00Z", which sorts later.
  EXPECT_LT(utc_timestamp(1709283907), a);
  EXPECT_LT(utc_timestamp(59), utc_timestamp(60));
}

}  // namespace pellor::db
