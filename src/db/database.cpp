#include "db/database.h"

#include <fstream>
#include <set>
#include <system_error>
#include <variant>
#include <vector>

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

// The whole file's b-trees, free list and record formats, without reading
// every index against its table (which would cost several times as much on a
// full store). Only reads.
constexpr const char* kStartCheck = "PRAGMA quick_check";

// A damaged file the check finds; nothing when it answers "ok", or when it
// cannot run for another reason (a lock held elsewhere), which the migration
// then meets and reports as before.
std::optional<Damaged> check_file(Connection& conn) {
  auto st = conn.prepare(kStartCheck);
  if (!st) {
    if (reports_damage(conn)) return Damaged{st.error()};
    return std::nullopt;
  }
  auto row = st->step();
  if (!row) {
    if (reports_damage(conn)) return Damaged{row.error()};
    return std::nullopt;
  }
  if (!*row) return std::nullopt;
  std::string finding = st->text(0);
  if (finding == "ok") return std::nullopt;
  // One line for standard error: the first finding, without the engine's
  // heading of which attached database it is about.
  if (finding.starts_with("*** in database main ***")) finding.erase(0, 24);
  for (char& c : finding)
    if (c == '\n' || c == '\r') c = ' ';
  while (!finding.empty() && finding.front() == ' ') finding.erase(0, 1);
  return Damaged{"quick check: " + finding};
}

// What a run wrote into the mark beside the file, if there is a mark.
std::optional<std::string> read_damage_mark(const std::filesystem::path& file) {
  const auto mark = damage_mark_for(file);
  std::error_code ec;
  if (!std::filesystem::exists(mark, ec)) return std::nullopt;
  std::ifstream in(mark, std::ios::binary);
  std::string line;
  std::getline(in, line);
  if (line.empty()) line = "marked damaged";
  return line;
}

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

// What nothing refills from the service: the receipts printed on this
// computer, the offline sign-in records, and the Pharmacy Server's queue of
// writes from the other computers that are not yet sent.
constexpr const char* kTablesToCopy[] = {"receipts", "offline_auth", "lan_queue"};

std::string sql_name(std::string_view name) {
  std::string q = "\"";
  for (char c : name) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

// Every rowid that some path into the table still reaches: its own b-tree
// read in order up to the first damaged page, and each of its indexes, which
// lie on other pages and so can name rows beyond that page.
std::set<std::int64_t> reachable_rows(Connection& kept, const std::string& table) {
  std::vector<std::string> paths = {"NOT INDEXED"};
  if (auto st = kept.prepare("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = ?1")) {
    if (st->bind(1, std::string_view(table)))
      while (auto row = st->step()) {
        if (!*row) break;
        paths.push_back("INDEXED BY " + sql_name(st->text(0)));
      }
  }
  std::set<std::int64_t> rows;
  for (const auto& path : paths) {
    auto st = kept.prepare("SELECT rowid FROM " + sql_name(table) + " " + path);
    if (!st) continue;
    for (;;) {
      auto row = st->step();
      if (!row || !*row) break;
      rows.insert(st->int64(0));
    }
  }
  return rows;
}

// Copies the table's readable rows one by one from the kept file into the
// new one; answers how many were copied. A row that cannot be read, or that
// the new file's constraints refuse, is left behind in the kept file.
std::int64_t copy_table(Connection& kept, Connection& fresh, const std::string& table) {
  if (auto exists = fresh.prepare("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?1");
      exists && exists->bind(1, std::string_view(table))) {
    auto row = exists->step();
    if (!row) return 0;
    if (!*row) {
      // A table the schema batch does not make (the Pharmacy Server's queue)
      // is made as the kept file had it, so that its rows keep their numbers.
      auto def = kept.prepare("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?1");
      if (!def || !def->bind(1, std::string_view(table))) return 0;
      auto found = def->step();
      if (!found || !*found || def->is_null(0)) return 0;
      if (!fresh.exec(def->text(0))) return 0;
    }
  }
  const std::set<std::int64_t> rowids = reachable_rows(kept, table);
  if (rowids.empty()) return 0;
  auto read = kept.prepare("SELECT * FROM " + sql_name(table) + " NOT INDEXED WHERE rowid = ?1");
  if (!read) return 0;
  const int columns = sqlite3_column_count(read->raw());
  std::string names, slots;
  for (int c = 0; c < columns; ++c) {
    names += (c ? ", " : "") + sql_name(read->column_name(c));
    slots += (c ? ", ?" : "?") + std::to_string(c + 1);
  }
  auto write = fresh.prepare("INSERT OR IGNORE INTO " + sql_name(table) + " (" + names + ") VALUES (" + slots + ")");
  if (!write) return 0;
  std::int64_t copied = 0;
  for (std::int64_t rowid : rowids) {
    // A reset answers the previous row's failure again; it resets all the same.
    (void)read->reset();
    if (!read->bind(1, rowid)) continue;
    auto row = read->step();
    if (!row || !*row) continue;
    (void)write->reset();
    bool bound = true;
    for (int c = 0; c < columns && bound; ++c)
      bound = sqlite3_bind_value(write->raw(), c + 1, sqlite3_column_value(read->raw(), c)) == SQLITE_OK;
    if (!bound || !write->run()) continue;
    copied += sqlite3_changes(fresh.handle());
  }
  return copied;
}

// The rows of kTablesToCopy that can still be read, copied into the fresh
// file in one transaction; answers "table count" for each table with rows.
std::string copy_what_nothing_refills(const std::filesystem::path& kept_file, Connection& fresh) {
  sqlite3* handle = nullptr;
  // Read-only, so the kept file stays byte for byte as it was found.
  const int rc = sqlite3_open_v2(kept_file.string().c_str(), &handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  Connection kept(handle);
  if (rc != SQLITE_OK) return "";
  sqlite3_extended_result_codes(handle, 1);
  Transaction tx(fresh);
  if (!tx.begin()) return "";
  std::string copied;
  for (const char* table : kTablesToCopy) {
    const std::int64_t n = copy_table(kept, fresh, table);
    if (n > 0) copied += (copied.empty() ? "" : ", ") + std::string(table) + " " + std::to_string(n);
  }
  if (!tx.commit()) return "";
  return copied;
}

}  // namespace

Result<std::optional<std::string>> init_db(const AppHandle& app) {
  auto path = db_path(app);
  if (!path) return std::move(path).take_error();
  // This start finds and handles damage itself; its reads do not mark.
  DamageHandledHere handled;
  std::error_code ec;
  const auto mark = damage_mark_for(*path);
  if (!std::filesystem::exists(*path, ec)) std::filesystem::remove(mark, ec);
  std::optional<std::string> notice;
  std::optional<std::filesystem::path> kept;
  for (;;) {
    auto conn = open_db_at(*path);
    if (!conn) return std::move(conn).take_error();
    std::optional<Damaged> damaged;
    if (!kept) {
      if (auto marked = read_damage_mark(*path)) damaged = Damaged{"found during an earlier run: " + *marked};
    }
    if (!damaged) damaged = check_file(*conn);
    if (!damaged) {
      auto outcome = migrate(*conn);
      if (auto* s = std::get_if<Status>(&outcome)) {
        if (!*s) return std::move(*s).take_error();
        if (!kept) return notice;
        const std::string copied = copy_what_nothing_refills(*kept, *conn);
        if (!copied.empty()) *notice += "; copied from it: " + copied;
        return notice;
      }
      damaged = std::get<Damaged>(outcome);
    }
    // A fresh file that reads as damaged too is no case for moving aside.
    if (kept) return error("could not initialize local database: " + damaged->cause);
    *conn = Connection();
    auto moved = move_aside(*path);
    if (!moved) return error("could not move the damaged local database aside: " + moved.error());
    kept = *moved;
    std::filesystem::remove(mark, ec);
    // What the file held comes back from the service, as on a new computer,
    // but for the rows copied out of it once the new file is made.
    notice = "Local database was damaged (" + damaged->cause + "); kept it as " + kept->string() +
             " and started a new one";
  }
}

}  // namespace pellor::db
