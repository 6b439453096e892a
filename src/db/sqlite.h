#pragma once
// A thin RAII layer over the SQLite C interface. Errors come back as the
// engine's own message text.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace pellor::db {

class Statement;

// The small file beside a database that says the engine called it damaged
// during a run, so that the next start sets it aside. It lives outside the
// database because writing into a damaged file can spread the damage, and
// because it needs none of the file's locks.
std::filesystem::path damage_mark_for(const std::filesystem::path& db_file);

// Every connection's corrupt-database answer marks its file (and says so on
// standard error once per run), except while one of these lives on the
// thread: its owner is reading a file it already knows may be damaged.
class DamageHandledHere {
 public:
  DamageHandledHere();
  ~DamageHandledHere();
  DamageHandledHere(const DamageHandledHere&) = delete;
  DamageHandledHere& operator=(const DamageHandledHere&) = delete;
};

class Connection {
 public:
  Connection() = default;
  explicit Connection(sqlite3* handle) : db_(handle) {}
  Connection(Connection&& o) noexcept : db_(o.db_) { o.db_ = nullptr; }
  Connection& operator=(Connection&& o) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  sqlite3* handle() const { return db_; }
  std::string last_error() const { return db_ ? sqlite3_errmsg(db_) : "no connection"; }

  // Runs a batch of statements with no parameters.
  Status exec(std::string_view sql);
  Result<Statement> prepare(std::string_view sql);

 private:
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  Statement(sqlite3* db, sqlite3_stmt* st) : db_(db), st_(st) {}
  Statement(Statement&& o) noexcept : db_(o.db_), st_(o.st_) { o.st_ = nullptr; }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(st_); }

  // Parameters are numbered from 1, as ?1, ?2 in the SQL.
  Status bind(int index, std::string_view text);
  Status bind(int index, std::int64_t value);
  Status bind(int index, double value);
  Status bind_null(int index);
  Status bind(int index, const std::optional<std::string>& text);
  Status bind(int index, const std::optional<double>& value);
  // Without a copy: `text` must stay as it is until the statement has run.
  Status bind_static(int index, std::string_view text);

  // true: a row is ready; false: done.
  Result<bool> step();
  // Runs a statement that answers no rows.
  Status run();
  Status reset();
  sqlite3_stmt* raw() const { return st_; }

  bool is_null(int col) const { return sqlite3_column_type(st_, col) == SQLITE_NULL; }
  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
  int column_type(int col) const { return sqlite3_column_type(st_, col); }
  std::string column_name(int col) const {
    const char* n = sqlite3_column_name(st_, col);
    return n ? n : "";
  }
  std::string text(int col) const;
  std::optional<std::string> optional_text(int col) const;
  std::int64_t int64(int col) const { return sqlite3_column_int64(st_, col); }
  double real(int col) const { return sqlite3_column_double(st_, col); }
  std::optional<double> optional_real(int col) const;

 private:
  Status check(int rc);
  sqlite3* db_;
  sqlite3_stmt* st_;
};

// A deferred transaction that rolls back unless committed.
class Transaction {
 public:
  explicit Transaction(Connection& c) : c_(c) {}
  ~Transaction();
  Status begin();
  Status commit();

 private:
  Connection& c_;
  bool open_ = false;
};

}  // namespace pellor::db
