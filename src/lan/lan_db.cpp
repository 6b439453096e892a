/*
 * Opens SQLite connections and, as a separate step, creates the queue and cache tables. A caller
 * runs the schema on a new connection before its first query; IF NOT EXISTS lets the batch run
 * each time without touching stored rows.
 */
#include "lan/lan_db.h"

namespace pellor::lan {

// UNIQUE on idem is what lets an insert detect a repeat, and AUTOINCREMENT never reuses a seq, so
// a reader's last seen number stays valid.
const char* const kLanSchemaBatch = R"SQL(
CREATE TABLE IF NOT EXISTS lan_queue (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  idem TEXT NOT NULL UNIQUE,
  origin TEXT,
  rec_json TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'pending',
  error TEXT,
  updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS api_cache (
  cache_key TEXT PRIMARY KEY,
  body TEXT NOT NULL,
  cached_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS image_cache (
  url TEXT PRIMARY KEY,
  data_url TEXT NOT NULL,
  cached_at TEXT NOT NULL
);
)SQL";

Result<db::Connection> lan_db_open(const std::filesystem::path& file) {
  const std::string name = file.string();
  // c_str() would end at the NUL and open a different, shorter path.
  if (name.find('\0') != std::string::npos) return error("path contains NUL");
  sqlite3* handle = nullptr;
  const int rc =
      sqlite3_open_v2(name.c_str(), &handle,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  // SQLite can hand back a handle even when the open fails, so conn takes it before rc is checked
  // and both paths release it; the handle is null when SQLite could not allocate it.
  db::Connection conn(handle);
  if (rc != SQLITE_OK) return error(handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc));
  sqlite3_extended_result_codes(handle, 1);
  sqlite3_busy_timeout(handle, 5000);
  return conn;
}

Status run_lan_schema(db::Connection& conn) { return conn.exec(kLanSchemaBatch); }

}  // namespace pellor::lan
