#pragma once
// The one time text of the local store: "2024-03-01T09:05:07Z", UTC, fixed
// width, so comparing two of them as text orders them in time.
#include <cstdint>
#include <string>

namespace pellor::db {

std::string utc_timestamp(std::uint64_t unix_seconds);
// The system clock in whole seconds since 1970; 0 for a clock before 1970.
std::uint64_t now_seconds();
// The system clock in whole seconds; a clock before 1970 reads as 1970.
std::string now_timestamp();
// Whole seconds since 1970 as decimal text (the LAN queue's updated_at).
std::string unix_seconds_text();

}  // namespace pellor::db
