/*
 * Keeps API bodies, images and offline sign-in records in three SQLite tables. Each operation
 * opens its own connection, prepares a statement, binds its parameters and steps or runs it,
 * returning the first error it meets. Lookups separate failure from absence: an error is a failed
 * Result, while a missing row is a success holding an empty optional. Writes are upserts that also
 * refresh the row's time, and pruning later compares the cached_at times as text with a cutoff.
 */
#include "commands/store_cache.h"

#include "commands/store_rows.h"
#include "db/database.h"
#include "db/timestamp.h"

namespace pellor::commands {
namespace {

using store::column_int64;
using store::column_text;

constexpr const char* kCacheGet = "SELECT body, cached_at FROM api_cache WHERE cache_key = ?1";
// A second put for the same key overwrites the body and the time in place. The conflict clause
// needs a unique constraint on cache_key.
constexpr const char* kCachePut =
    "INSERT INTO api_cache (cache_key, body, cached_at) VALUES (?1, ?2, ?3)\n"
    "ON CONFLICT(cache_key) DO UPDATE SET body = excluded.body, cached_at = excluded.cached_at";
// Compares the leading characters with substr instead of LIKE, so "%" and "_" in the prefix are
// ordinary characters: "a_" finds "a_1" but not "ab1".
constexpr const char* kCacheGetLike =
    "SELECT body, cached_at FROM api_cache WHERE substr(cache_key, 1, length(?1)) = ?1\n"
    "ORDER BY cached_at DESC LIMIT 1";
// An aggregate without GROUP BY returns one row even when nothing matches; MAX is then NULL.
constexpr const char* kCacheLastSynced = "SELECT MAX(cached_at) FROM api_cache WHERE cache_key LIKE ?1";
// The comparison is strict, so a row stamped exactly at the cutoff stays. Since it compares text,
// stored times and the cutoff must share one format that sorts by time.
constexpr const char* kPruneApi = "DELETE FROM api_cache WHERE cached_at < ?1";
constexpr const char* kPruneImages = "DELETE FROM image_cache WHERE cached_at < ?1";
// Two statements in one string, which is why cache_clear uses exec and not prepare.
constexpr const char* kClear = "DELETE FROM api_cache; DELETE FROM image_cache;";
constexpr const char* kImageGet = "SELECT data_url FROM image_cache WHERE url = ?1";
constexpr const char* kImageHas = "SELECT COUNT(*) FROM image_cache WHERE url = ?1";
constexpr const char* kImagePut =
    "INSERT INTO image_cache (url, data_url, cached_at) VALUES (?1, ?2, ?3)\n"
    "ON CONFLICT(url) DO UPDATE SET data_url = excluded.data_url, cached_at = excluded.cached_at";
constexpr const char* kAuthGet = "SELECT salt, hash, iterations, auth_json FROM offline_auth WHERE identifier = ?1";
constexpr const char* kAuthSave =
    "INSERT INTO offline_auth (identifier, salt, hash, iterations, auth_json, saved_at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)\n"
    "ON CONFLICT(identifier) DO UPDATE SET salt = excluded.salt, hash = excluded.hash,\n"
    "iterations = excluded.iterations, auth_json = excluded.auth_json, saved_at = excluded.saved_at";

// Runs one statement with text parameters ?1..?n and no rows to read.
Status run_with_texts(const AppHandle& app, const char* sql, std::initializer_list<std::string_view> params) {
  auto conn = db::open_db(app);
  if (!conn) return std::move(conn).take_error();
  auto st = conn->prepare(sql);
  if (!st) return std::move(st).take_error();
  // SQLite numbers its parameters from 1.
  int i = 1;
  for (auto p : params)
    if (auto s = st->bind(i++, p); !s) return s;
  return st->run();
}

// The statement passed in must take one text parameter and select the body first and the time
// second, because the columns are read by position. Only the first row is read.
Result<std::optional<CachedBody>> one_cached_body(const AppHandle& app, const char* sql, std::string_view param) {
  auto conn = db::open_db(app);
  if (!conn) return std::move(conn).take_error();
  auto st = conn->prepare(sql);
  if (!st) return std::move(st).take_error();
  if (auto s = st->bind(1, param); !s) return std::move(s).take_error();
  auto row = st->step();
  if (!row) return std::move(row).take_error();
  // No row is not an error: the caller gets a success with an empty optional.
  if (!*row) return std::optional<CachedBody>();
  auto body = column_text(*st, 0);
  if (!body) return std::move(body).take_error();
  auto at = column_text(*st, 1);
  if (!at) return std::move(at).take_error();
  return std::optional<CachedBody>(CachedBody{std::move(*body), std::move(*at)});
}

}  // namespace

Status cache_put(const AppHandle& app, std::string_view key, std::string_view body) {
  // The temporary holding the time lives until the end of this full expression, so its view stays
  // valid throughout the call.
  return run_with_texts(app, kCachePut, {key, body, db::now_timestamp()});
}

Result<std::optional<CachedBody>> cache_get(const AppHandle& app, std::string_view key) {
  return one_cached_body(app, kCacheGet, key);
}

Result<std::optional<CachedBody>> cache_get_like(const AppHandle& app, std::string_view prefix) {
  return one_cached_body(app, kCacheGetLike, prefix);
}

// "a_b%c" becomes "abc%". A prefix that is empty or consists only of wildcards becomes "%", which
// matches every key.
std::string last_synced_pattern(std::string_view prefix) {
  std::string out;
  for (char c : prefix)
    if (c != '%') out += c;
  std::erase(out, '_');
  out += '%';
  return out;
}

Result<std::optional<std::string>> cache_last_synced(const AppHandle& app, std::string_view prefix) {
  auto conn = db::open_db(app);
  if (!conn) return std::move(conn).take_error();
  auto st = conn->prepare(kCacheLastSynced);
  if (!st) return std::move(st).take_error();
  if (auto s = st->bind(1, std::string_view(last_synced_pattern(prefix))); !s) return std::move(s).take_error();
  auto row = st->step();
  if (!row) return std::move(row).take_error();
  if (!*row) return std::optional<std::string>();
  // When no key matched, the row is there but its column is NULL, and that is what becomes the
  // empty optional.
  return store::column_optional_text(*st, 0);
}

// With days 7 and now 1,000,000 the cutoff is 1,000,000 - 604,800 = 395,200. Zero or negative days
// give now itself, so everything stamped earlier goes. With days 20 the limit is 1,000,000 /
// 86,400 = 11, so the result is 0 and the subtraction cannot wrap below zero.
std::uint64_t prune_cutoff_seconds(std::int64_t days, std::uint64_t now) {
  const std::uint64_t d = days < 1 ? 0 : static_cast<std::uint64_t>(days);
  // Compared by division: d * 86,400 itself overflows for a very large d.
  if (d > now / 86400) return 0;
  return now - d * 86400;
}

Status cache_prune(const AppHandle& app, std::int64_t days) {
  auto conn = db::open_db(app);
  if (!conn) return std::move(conn).take_error();
  // Computed once so that both tables are pruned against the same moment.
  const std::string cutoff = db::utc_timestamp(prune_cutoff_seconds(days, db::now_seconds()));
  // The tables are pruned one after the other without a shared transaction; a failure on
  // image_cache leaves the rows already deleted from api_cache deleted.
  for (const char* sql : {kPruneApi, kPruneImages}) {
    auto st = conn->prepare(sql);
    if (!st) return std::move(st).take_error();
    if (auto s = st->bind(1, std::string_view(cutoff)); !s) return s;
    if (auto s = st->run(); !s) return s;
  }
  return ok_status();
}

Status cache_clear(const AppHandle& app) {
  auto conn = db::open_db(app);
  if (!conn) return std::move(conn).take_error();
  return conn->exec(kClear);
}

Status image_put(const AppHandle& app, std::string_view url, std::string_view data_url) {
  return run_with_texts(app, kImagePut, {url, data_url, db::now_timestamp()});
}

Result<std::optional<std::string>> image_get(const AppHandle& app, std::string_view url) {
  auto conn = db::open_db(app);
  if (!conn) return std::move(conn).take_error();
  auto st = conn->prepare(kImageGet);
  if (!st) return std::move(st).take_error();
  if (auto s = st->bind(1, url); !s) return std::move(s).take_error();
  auto row = st->step();
  if (!row) return std::move(row).take_error();
  if (!*row) return std::optional<std::string>();
  auto data = column_text(*st, 0);
  if (!data) return std::move(data).take_error();
  return std::optional<std::string>(std::move(*data));
}

// Counts rows instead of selecting data_url, so the stored image text is not loaded just to learn
// whether it exists.
Result<bool> image_has(const AppHandle& app, std::string_view url) {
  auto conn = db::open_db(app);
  if (!conn) return std::move(conn).take_error();
  auto st = conn->prepare(kImageHas);
  if (!st) return std::move(st).take_error();
  if (auto s = st->bind(1, url); !s) return std::move(s).take_error();
  auto row = st->step();
  if (!row) return std::move(row).take_error();
  if (!*row) return false;
  auto n = column_int64(*st, 0);
  if (!n) return std::move(n).take_error();
  return *n > 0;
}

Status auth_save(const AppHandle& app, std::string_view identifier, std::string_view salt, std::string_view hash,
                 std::int64_t iterations, std::string_view auth_json) {
  auto conn = db::open_db(app);
  if (!conn) return std::move(conn).take_error();
  // Named so that the view bound as ?6 points at a string that lives until the statement has run.
  const std::string now = db::now_timestamp();
  auto st = conn->prepare(kAuthSave);
  if (!st) return std::move(st).take_error();
  // The whole list is built before the loop starts, so all six binds are attempted; the first
  // failure in parameter order is returned and the statement is not run.
  for (auto s : {st->bind(1, identifier), st->bind(2, salt), st->bind(3, hash), st->bind(4, iterations),
                 st->bind(5, auth_json), st->bind(6, std::string_view(now))})
    if (!s) return s;
  return st->run();
}

Result<std::optional<OfflineAuth>> auth_get(const AppHandle& app, std::string_view identifier) {
  auto conn = db::open_db(app);
  if (!conn) return std::move(conn).take_error();
  auto st = conn->prepare(kAuthGet);
  if (!st) return std::move(st).take_error();
  if (auto s = st->bind(1, identifier); !s) return std::move(s).take_error();
  auto row = st->step();
  if (!row) return std::move(row).take_error();
  if (!*row) return std::optional<OfflineAuth>();
  // The column numbers follow the SELECT list of kAuthGet: salt, hash, iterations, auth_json. Any
  // column that cannot be read fails the whole lookup, so no partly filled record is returned.
  auto salt = column_text(*st, 0);
  if (!salt) return std::move(salt).take_error();
  auto hash = column_text(*st, 1);
  if (!hash) return std::move(hash).take_error();
  auto iterations = column_int64(*st, 2);
  if (!iterations) return std::move(iterations).take_error();
  auto auth_json = column_text(*st, 3);
  if (!auth_json) return std::move(auth_json).take_error();
  return std::optional<OfflineAuth>(
      OfflineAuth{std::move(*salt), std::move(*hash), *iterations, std::move(*auth_json)});
}

}  // namespace pellor::commands
