#include "db/database.h"

#include <system_error>
#include <variant>

#include "db/timestamp.h"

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
-- Each medicine's batches in the sell-first order the counter's list and
-- search rank them by, with every column they read: the engine walks it
-- once instead of sorting every medicine's batches on each keystroke.
CREATE INDEX IF NOT EXISTS idx_pos_inventory_sell_first ON pos_inventory_cache (
  pharmacy_id, medicine_id, quantity > 0 DESC, expiry_date IS NULL, expiry_date,
  brand_name, generic_name, strength, dosage_form, quantity, price_retail, inventory_id, cached_at
);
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

namespace {

// What the engine says of a file that is no database, or a damaged one.
bool reports_damage(const Connection& conn) {
  const int code = sqlite3_errcode(conn.handle()) & 0xff;
  return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
}

struct Damaged {
  std::string cause;
};

// The migration and the schema batch; Damaged when the engine cannot read
// the file as a database at all.
std::variant<Status, Damaged> migrate(Connection& conn) {
  bool has_batch_layout = false;
  if (auto probe =
          conn.prepare("SELECT COUNT(*) FROM pragma_table_info('pos_inventory_cache') WHERE name = 'inventory_id'")) {
    auto row = probe->step();
    if (!row && reports_damage(conn)) return Damaged{row.error()};
    has_batch_layout = row.ok() && *row && probe->int64(0) > 0;
  } else if (reports_damage(conn)) {
    return Damaged{probe.error()};
  }
  if (!has_batch_layout) {
    // The earlier per-medicine layout cannot serve an offline sale; the pages
    // rebuild the mirror on their next refresh.
    if (auto s = conn.exec("DROP TABLE IF EXISTS pos_inventory_cache;"); !s) {
      if (reports_damage(conn)) return Damaged{s.error()};
      return error("could not migrate pos_inventory_cache: " + s.error());
    }
  }
  if (auto s = conn.exec(kSchemaBatch); !s) {
    if (reports_damage(conn)) return Damaged{s.error()};
    return error("could not initialize local database: " + s.error());
  }
  return ok_status();
}

// Renames the damaged file (and any journal beside it, which must not be
// played into the new file) to a name with the date and time; answers the
// new name.
Result<std::filesystem::path> move_aside(const std::filesystem::path& file) {
  std::string stamp = now_timestamp();
  for (char& c : stamp)
    if (c == ':') c = '-';
  std::error_code ec;
  std::filesystem::path kept = file.string() + ".damaged-" + stamp;
  for (int n = 2; std::filesystem::exists(kept, ec); ++n)
    kept = file.string() + ".damaged-" + stamp + "-" + std::to_string(n);
  std::filesystem::rename(file, kept, ec);
  if (ec) return error(ec.message());
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    const std::filesystem::path side = file.string() + suffix;
    if (!std::filesystem::exists(side, ec)) continue;
    std::filesystem::rename(side, kept.string() + suffix, ec);
    if (ec) return error(ec.message());
  }
  return kept;
}

}  // namespace

Result<std::optional<std::string>> init_db(const AppHandle& app) {
  auto path = db_path(app);
  if (!path) return std::move(path).take_error();
  std::optional<std::string> notice;
  for (;;) {
    auto conn = open_db_at(*path);
    if (!conn) return std::move(conn).take_error();
    auto outcome = migrate(*conn);
    if (auto* s = std::get_if<Status>(&outcome)) {
      if (!*s) return std::move(*s).take_error();
      return notice;
    }
    const std::string cause = std::get<Damaged>(outcome).cause;
    // A fresh file that reads as damaged too is no case for moving aside.
    if (notice) return error("could not initialize local database: " + cause);
    *conn = Connection();
    auto kept = move_aside(*path);
    if (!kept) return error("could not move the damaged local database aside: " + kept.error());
    // What the file held comes back from the service, as on a new computer.
    notice = "Local database was damaged (" + cause + "); kept it as " + kept->string() + " and started a new one";
  }
}

}  // namespace pellor::db
