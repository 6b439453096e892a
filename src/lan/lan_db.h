#pragma once
// The host's own way into the local database file: a fresh connection per
// start and per request, and the three tables the host relies on.
#include <filesystem>

#include "core/result.h"
#include "db/sqlite.h"

namespace pellor::lan {

extern const char* const kLanSchemaBatch;

// Opened as the store opens it (read-write, created, URI names, no
// per-connection mutex, 5 s busy time-out); the error is the engine's cause
// alone, without the store's prefix.
Result<db::Connection> lan_db_open(const std::filesystem::path& file);
Status run_lan_schema(db::Connection& conn);

}  // namespace pellor::lan
