/*
 * Turns seconds since 1970 into fixed-layout UTC text by plain calendar arithmetic, and reads the
 * system clock for the callers that want the current time.
 */
#include "db/timestamp.h"

#include <chrono>
#include <cstdio>

namespace pellor::db {

static bool is_leap(std::uint64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

std::string utc_timestamp(std::uint64_t s) {
  std::uint64_t secs_of_day = s % 86400;
  std::uint64_t hours = secs_of_day / 3600, minutes = (secs_of_day % 3600) / 60, seconds = secs_of_day % 60;
  std::uint64_t days = s / 86400;

  std::uint64_t year = 1970;
  // Peels off whole years; what stays in days is the zero-based day within year.
  while (days >= (is_leap(year) ? 366u : 365u)) {
    days -= is_leap(year) ? 366 : 365;
    ++year;
  }
  const unsigned lengths[12] = {31, is_leap(year) ? 29u : 28u, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // For 951782400, 11016 days less the 10957 before 2000 leave 59; January takes 31, and 28 is
  // below February's 29, giving 2000-02-29.
  unsigned month = 0;
  while (month < 11 && days >= lengths[month]) days -= lengths[month++];

  char buf[64];
  std::snprintf(buf, sizeof buf, "%04llu-%02u-%02lluT%02llu:%02llu:%02lluZ", static_cast<unsigned long long>(year),
                month + 1, static_cast<unsigned long long>(days + 1), static_cast<unsigned long long>(hours),
                static_cast<unsigned long long>(minutes), static_cast<unsigned long long>(seconds));
  return buf;
}

std::uint64_t now_seconds() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto s = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A negative count cast to unsigned would become an enormous time.
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

std::string now_timestamp() { return utc_timestamp(now_seconds()); }
std::string unix_seconds_text() { return std::to_string(now_seconds()); }

}  // namespace pellor::db
