#include "db/database.h"

#include <system_error>

namespace pellor::db {

const char* const kSchemaBatch = R"SQL(
CREATE TABLE IF NOT EXISTS dashboard_snapshot (
  pharmacy_id TEXT PRIMARY KEY,
  kpis_json TEXT,
  top_products_json TEXT,
  orders_by_status_json TEXT,
  satisfaction_json TEXT,
  cached_at TEXT NOT NULL
);
-- One row per sellable batch, not per medicine: an offline sale must be
-- completed against a real inventory_id, chosen first-expiry-first-out.
CREATE TABLE IF NOT EXISTS pos_inventory_cache (
  pharmacy_id TEXT NOT NULL,
  inventory_id TEXT NOT NULL,
  medicine_id TEXT NOT NULL,
  brand_name TEXT NOT NULL,
  generic_name TEXT,
  strength TEXT,
  dosage_form TEXT,
  quantity INTEGER NOT NULL DEFAULT 0,
  expiry_date TEXT,
  price_retail REAL,
  cached_at TEXT NOT NULL,
  PRIMARY KEY (pharmacy_id, inventory_id)
);
CREATE INDEX IF NOT EXISTS idx_pos_inventory_medicine ON pos_inventory_cache (pharmacy_id, medicine_id);
CREATE TABLE IF NOT EXISTS profile_photo (
  user_id TEXT PRIMARY KEY,
  local_path TEXT NOT NULL,
  cached_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS receipts (
  id TEXT PRIMARY KEY,
  pharmacy_id TEXT NOT NULL,
  sale_id TEXT,
  payload_json TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS api_cache (
  cache_key TEXT PRIMARY KEY,
  body TEXT NOT NULL,
  cached_at TEXT NOT NULL
);
-- A salted PBKDF2 hash of the password, never the password itself.
CREATE TABLE IF NOT EXISTS offline_auth (
  identifier TEXT PRIMARY KEY,
  salt TEXT NOT NULL,
  hash TEXT NOT NULL,
  iterations INTEGER NOT NULL,
  auth_json TEXT NOT NULL,
  saved_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS image_cache (
  url TEXT PRIMARY KEY,
  data_url TEXT NOT NULL,
  cached_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_receipts_pharmacy_created ON receipts (pharmacy_id, created_at DESC);
)SQL";

Result<std::filesystem::path> app_data_dir(const AppHandle& app) {
  auto dir = app.platform.app_data_dir();
  if (!dir) return error("could not resolve app data dir: " + dir.error());
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  if (ec) return error("could not create app data dir: " + ec.message());
  return *dir;
}

Result<std::filesystem::path> db_path(const AppHandle& app) {
  auto dir = app_data_dir(app);
  if (!dir) return dir;
  return *dir / "pellor.sqlite";
}

Result<Connection> open_db_at(const std::filesystem::path& file) {
  const std::string name = file.string();
  if (name.find('\0') != std::string::npos) return error("could not open local database: path contains NUL");
  sqlite3* handle = nullptr;
  int rc = sqlite3_open_v2(name.c_str(), &handle,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  Connection conn(handle);
  if (rc != SQLITE_OK) {
    std::string cause = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
    return error("could not open local database: " + cause);
  }
  sqlite3_extended_result_codes(handle, 1);
  sqlite3_busy_timeout(handle, 5000);
  return conn;
}

Result<Connection> open_db(const AppHandle& app) {
  auto path = db_path(app);
  if (!path) return std::move(path).take_error();
  return open_db_at(*path);
}

Status init_db(const AppHandle& app) {
  auto conn = open_db(app);
  if (!conn) return std::move(conn).take_error();

  bool has_batch_layout = false;
  if (auto probe =
          conn->prepare("SELECT COUNT(*) FROM pragma_table_info('pos_inventory_cache') WHERE name = 'inventory_id'")) {
    auto row = probe->step();
    has_batch_layout = row.ok() && *row && probe->int64(0) > 0;
  }
  if (!has_batch_layout) {
    // The earlier per-medicine layout cannot serve an offline sale; the pages
    // rebuild the mirror on their next refresh.
    if (auto s = conn->exec("DROP TABLE IF EXISTS pos_inventory_cache;"); !s)
      return error("could not migrate pos_inventory_cache: " + s.error());
  }
  if (auto s = conn->exec(kSchemaBatch); !s) return error("could not initialize local database: " + s.error());
  return ok_status();
}

}  // namespace pellor::db
