/*
 * Wraps SQLite connections, statements and transactions so that engine failures come back as error
 * text. Failures in exec, prepare, step and check also pass through note_damage, which leaves a
 * mark beside a corrupt file for init_db to find at a later start. While a DamageHandledHere
 * object lives, its thread leaves no marks. Messages are read from the connection, so they must be
 * fetched before another call on it replaces them.
 */
#include "db/sqlite.h"

#include <atomic>
#include <climits>
#include <fstream>
#include <iostream>
#include <system_error>

namespace pellor::db {

std::filesystem::path damage_mark_for(const std::filesystem::path& db_file) { return db_file.string() + ".corrupt"; }

namespace {

// A depth rather than a flag, so nested guards keep marking off until the outermost ends; other
// threads still mark.
thread_local int t_damage_handled = 0;
std::atomic<bool> g_unmarked_told{false};

// Called on every failed engine call: a corrupt or no-database answer leaves
// the mark beside the file; the command still answers the engine's text.
void note_damage(sqlite3* db, int rc) {
  // The low byte of an extended code is its primary code: SQLITE_CORRUPT_INDEX is 779, and 779 &
  // 0xff gives 11, SQLITE_CORRUPT.
  const int primary = rc & 0xff;
  if (primary != SQLITE_CORRUPT && primary != SQLITE_NOTADB) return;
  if (t_damage_handled > 0 || db == nullptr) return;
  // Run no statement on db in here: callers read sqlite3_errmsg after this returns and would get
  // the wrong text.
  const char* name = sqlite3_db_filename(db, "main");
  if (name == nullptr || *name == '\0') return;  // a memory or temporary database
  const std::string cause = sqlite3_errmsg(db);
  const std::filesystem::path mark = damage_mark_for(name);
  std::error_code ec;
  if (std::filesystem::exists(mark, ec)) return;  // told when the mark was made
  {
    std::ofstream out(mark, std::ios::binary | std::ios::trunc);
    out << cause << '\n';
  }
  // A folder that takes no mark still hears of it, once per run.
  if (!std::filesystem::exists(mark, ec) && g_unmarked_told.exchange(true)) return;
  std::cerr << "Local database is damaged (" << cause << "); it will be kept aside and a new one made at the next start"
            << std::endl;
}

}  // namespace

DamageHandledHere::DamageHandledHere() { ++t_damage_handled; }
DamageHandledHere::~DamageHandledHere() { --t_damage_handled; }

Connection& Connection::operator=(Connection&& o) noexcept {
  if (this != &o) {
    // Closing a null handle does nothing, so a moved-from connection may be assigned to or
    // destroyed. init_db relies on this assignment to release the file before renaming it.
    sqlite3_close_v2(db_);
    db_ = o.db_;
    o.db_ = nullptr;
  }
  return *this;
}

Connection::~Connection() { sqlite3_close_v2(db_); }

Status Connection::exec(std::string_view sql) {
  // sqlite3_exec needs a terminating NUL, which a string_view does not promise.
  std::string text(sql);
  char* msg = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &msg);
  if (rc != SQLITE_OK) {
    note_damage(db_, rc);
    // Copied before msg is freed; msg can be null when the engine could not allocate it.
    std::string e = msg ? msg : sqlite3_errmsg(db_);
    sqlite3_free(msg);
    return error(e);
  }
  return ok_status();
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* st = nullptr;
  if (sql.size() > INT_MAX) return error("statement too long");
  // Compiles only the first statement in sql; the null last argument drops the position of
  // whatever follows.
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &st, nullptr);
  if (rc != SQLITE_OK) {
    note_damage(db_, rc);
    sqlite3_finalize(st);
    return error(sqlite3_errmsg(db_));
  }
  return Statement(db_, st);
}

Status Statement::check(int rc) {
  if (rc == SQLITE_OK) return ok_status();
  note_damage(db_, rc);
  return error(sqlite3_errmsg(db_));
}

// SQLITE_TRANSIENT makes the engine copy the text, so the caller's buffer may go at once.
Status Statement::bind(int index, std::string_view text) {
  return check(sqlite3_bind_text64(st_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}
// Nothing is copied: the text must stay alive and unchanged until the parameter is bound again or
// cleared, or the statement is finalized.
Status Statement::bind_static(int index, std::string_view text) {
  return check(sqlite3_bind_text64(st_, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8));
}
Status Statement::bind(int index, std::int64_t value) { return check(sqlite3_bind_int64(st_, index, value)); }
Status Statement::bind(int index, double value) { return check(sqlite3_bind_double(st_, index, value)); }
Status Statement::bind_null(int index) { return check(sqlite3_bind_null(st_, index)); }
Status Statement::bind(int index, const std::optional<std::string>& text) {
  return text ? bind(index, std::string_view(*text)) : bind_null(index);
}
Status Statement::bind(int index, const std::optional<double>& value) {
  return value ? bind(index, *value) : bind_null(index);
}

// True means a row is ready, false that the statement is done. Testing the Result alone tells only
// that no error occurred.
Result<bool> Statement::step() {
  int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  note_damage(db_, rc);
  return error(sqlite3_errmsg(db_));
}

// Discards any rows, so a statement that returns some still runs to its end.
Status Statement::run() {
  for (;;) {
    auto r = step();
    if (!r) return std::move(r).take_error();
    if (!*r) return ok_status();
  }
}

Status Statement::reset() {
  // sqlite3_reset keeps bindings, so without this a parameter left unbound would reuse the
  // previous run's value instead of NULL.
  sqlite3_clear_bindings(st_);
  return check(sqlite3_reset(st_));
}

std::string Statement::text(int col) const {
  // Fetch the text before its length: the call may convert the value to UTF-8, and the byte count
  // must describe the converted form. NULL gives an empty string; optional_text tells the two
  // apart.
  const unsigned char* p = sqlite3_column_text(st_, col);
  int n = sqlite3_column_bytes(st_, col);
  return p ? std::string(reinterpret_cast<const char*>(p), n) : std::string();
}

std::optional<std::string> Statement::optional_text(int col) const {
  if (is_null(col)) return std::nullopt;
  return text(col);
}

std::optional<double> Statement::optional_real(int col) const {
  if (is_null(col)) return std::nullopt;
  return real(col);
}

// Rolls back unless commit succeeded. A destructor cannot report a failure, so the status is
// dropped.
Transaction::~Transaction() {
  if (open_) c_.exec("ROLLBACK").ok();
}

Status Transaction::begin() {
  // DEFERRED takes no lock yet, so a busy database shows up at a later statement, not here.
  auto s = c_.exec("BEGIN DEFERRED");
  open_ = s.ok();
  return s;
}

Status Transaction::commit() {
  auto s = c_.exec("COMMIT");
  // A failed commit leaves open_ set, so the caller may retry or let the destructor roll back.
  if (s.ok()) open_ = false;
  return s;
}

}  // namespace pellor::db
