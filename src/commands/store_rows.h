#pragma once
// Strict column readers for the store commands: a value of the wrong
// storage class fails the command instead of turning silently into "" or 0.
#include <cstdint>
#include <optional>
#include <string>

#include "core/result.h"
#include "db/sqlite.h"

namespace pellor::commands::store {

Result<std::string> column_text(const db::Statement& st, int col);
Result<std::optional<std::string>> column_optional_text(const db::Statement& st, int col);
Result<std::int64_t> column_int64(const db::Statement& st, int col);
// A real, an integer (read as a real) or null.
Result<std::optional<double>> column_optional_real(const db::Statement& st, int col);

// Valid UTF-8 kept as is; every invalid sequence becomes U+FFFD.
std::string lossy_utf8(const std::string& bytes);

}  // namespace pellor::commands::store
