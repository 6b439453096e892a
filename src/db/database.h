#pragma once
// The local database file "pellor.sqlite" in the application-data folder:
// where it lives, how a connection is opened, and the start-up migration.
#include <filesystem>
#include <optional>
#include <string>

#include "core/app_handle.h"
#include "core/result.h"
#include "db/sqlite.h"

namespace pellor::db {

// The application-data folder, created with its parents.
Result<std::filesystem::path> app_data_dir(const AppHandle& app);
Result<std::filesystem::path> db_path(const AppHandle& app);
// A new connection: read-write, create, URI names, no per-connection mutex,
// extended result codes, 5 s busy time-out; nothing else set.
Result<Connection> open_db(const AppHandle& app);
Result<Connection> open_db_at(const std::filesystem::path& file);
// Opens the file, checks it, drops a pos_inventory_cache of the earlier
// layout, and creates whatever of the schema is missing. A file the engine
// reports as no database or a corrupt one, that its quick check finds
// damaged, or that a run marked damaged (damage_mark_for) is first moved
// aside (kept whole, its name stamped with the date and time) and a new one
// made, into which the rows that nothing refills are copied as far as they
// can be read; the answer is then the one line to print on standard error
// about it. A sound file is only read.
Result<std::optional<std::string>> init_db(const AppHandle& app);

extern const char* const kSchemaBatch;

}  // namespace pellor::db
