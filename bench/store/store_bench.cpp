// Store commands against the same SQL run straight on the engine in one
// process (the floor). Figures only: medians of several runs, in ms.
//
// Two floors are printed for the per-call commands: the statements on one
// connection kept open, and the same with an open and close around every
// call, which is what a command does by design (no connection is shared).
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "commands/store_cache.h"
#include "commands/store_pos.h"
#include "db/database.h"
#include "db/timestamp.h"
#include "support/fakes.h"

namespace {

using namespace pellor;
using namespace pellor::commands;

constexpr int kRuns = 7;

// Sorts the samples and takes the middle one, so a stray slow run does not count. The run count
// must be at least 1 and is best odd.
double median_ms(const std::function<void()>& run, int runs = kRuns) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    run();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

// Ratios are command over floor, so 3 ms against 2 ms prints 1.50x. The default of -1 stands for
// no second floor, and the last two columns are then left out.
void row(const char* what, double command, double floor, double floor_open = -1) {
  std::printf("%-46s %10.3f %10.3f %6.2fx", what, command, floor, command / floor);
  if (floor_open >= 0) std::printf(" %12.3f %6.2fx", floor_open, command / floor_open);
  std::printf("\n");
}

void die(const std::string& what) {
  std::fprintf(stderr, "bench_store: %s\n", what.c_str());
  std::exit(1);
}

template <typename R>
void check(const R& r, const char* what) {
  if (!r.ok()) die(std::string(what) + ": " + r.error());
}

// The engine without any of our layers.
struct Raw {
  sqlite3* db = nullptr;
  explicit Raw(const std::string& path) {
    // NOMUTEX leaves out SQLite's lock on the connection, so a Raw must not be used by two threads
    // at once.
    if (sqlite3_open_v2(path.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
      die("open");
    sqlite3_extended_result_codes(db, 1);
    // The commands open their own connections to the same file while a Raw is open, so a lock is
    // waited for, up to 5 seconds, before it becomes an error.
    sqlite3_busy_timeout(db, 5000);
  }
  ~Raw() { sqlite3_close_v2(db); }
  void exec(const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db));
  }
  // The caller owns the statement and must finalize it.
  sqlite3_stmt* prepare(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db));
    return st;
  }
};

void bind_text(sqlite3_stmt* st, int i, const std::string& s) {
  // SQLITE_TRANSIENT makes SQLite copy the text at once, so callers may pass temporaries such as a
  // key built in the call.
  sqlite3_bind_text(st, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}
// An absent value is bound as NULL explicitly. Resetting a statement keeps its old bindings, so
// skipping the bind would carry over the previous row's value.
void bind_opt(sqlite3_stmt* st, int i, const std::optional<std::string>& s) {
  s ? bind_text(st, i, *s) : (void)sqlite3_bind_null(st, i);
}

// Rows depend on i alone, so every run stores the same data. With 5,000 batches of 5,000 medicines
// each medicine has one batch; with 20,000 it has four: 12, 5012, 10012 and 15012.
std::vector<PosInventoryItem> make_batches(int batches, int medicines) {
  std::vector<PosInventoryItem> items;
  char brand[32], generic[32], expiry[16];
  for (int i = 0; i < batches; ++i) {
    int m = i % medicines;
    std::snprintf(brand, sizeof brand, "Brand %05d", m);
    std::snprintf(generic, sizeof generic, "generic-%05d", m);
    // i = 17 gives 2027-06-01: year 26 + 17 % 4 = 27 and month 1 + 17 % 12 = 6.
    std::snprintf(expiry, sizeof expiry, "20%02d-%02d-01", 26 + i % 4, 1 + i % 12);
    PosInventoryItem it;
    it.inventory_id = "inv-" + std::to_string(i);
    it.medicine_id = "med-" + std::to_string(m);
    it.brand_name = brand;
    it.generic_name = std::string(generic);
    it.strength = "500mg";
    it.dosage_form = "tablet";
    // Every seventh batch has no stock; the others hold 10 to 59.
    it.quantity = i % 7 == 0 ? 0 : 10 + i % 50;
    if (i % 5 != 0) it.expiry_date = std::string(expiry);
    it.price_retail = 1500.0 + i % 300;
    items.push_back(std::move(it));
  }
  return items;
}

// The numbered parameters follow the column list, and raw_save binds them by these numbers, so a
// change in the order must be made in both.
constexpr const char* kInsert =
    "INSERT INTO pos_inventory_cache (pharmacy_id, inventory_id, medicine_id, brand_name, generic_name, strength, "
    "dosage_form, quantity, expiry_date, price_retail, cached_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
    "?11)";

// Replaces all of p1's rows in one transaction: the delete and the inserts become visible
// together, and the disk is waited on for one commit instead of one per row.
void raw_save(Raw& raw, const std::vector<PosInventoryItem>& items) {
  raw.exec("BEGIN DEFERRED");
  sqlite3_stmt* del = raw.prepare("DELETE FROM pos_inventory_cache WHERE pharmacy_id = ?1");
  sqlite3_bind_text(del, 1, "p1", -1, SQLITE_STATIC);
  sqlite3_step(del);
  sqlite3_finalize(del);
  // Taken once, so all rows of one save carry the same time.
  const std::string now = db::now_timestamp();
  sqlite3_stmt* ins = raw.prepare(kInsert);
  for (const auto& it : items) {
    // A statement that has been stepped must be reset before it can be bound again. On the first
    // turn the reset does nothing.
    sqlite3_reset(ins);
    sqlite3_bind_text(ins, 1, "p1", -1, SQLITE_STATIC);
    bind_text(ins, 2, it.inventory_id);
    bind_text(ins, 3, it.medicine_id);
    bind_text(ins, 4, it.brand_name);
    bind_opt(ins, 5, it.generic_name);
    bind_opt(ins, 6, it.strength);
    bind_opt(ins, 7, it.dosage_form);
    sqlite3_bind_int64(ins, 8, it.quantity);
    bind_opt(ins, 9, it.expiry_date);
    it.price_retail ? (void)sqlite3_bind_double(ins, 10, *it.price_retail) : (void)sqlite3_bind_null(ins, 10);
    bind_text(ins, 11, now);
    if (sqlite3_step(ins) != SQLITE_DONE) die(sqlite3_errmsg(raw.db));
  }
  sqlite3_finalize(ins);
  raw.exec("COMMIT");
}

// Volatile, so the store to it cannot be dropped and the column reads that feed it stay in use.
volatile std::size_t g_sink;

// Reads every column of every row, as the command does.
void raw_query(Raw& raw, const std::string& sql, const std::string* pattern) {
  sqlite3_stmt* st = raw.prepare(sql);
  sqlite3_bind_text(st, 1, "p1", -1, SQLITE_STATIC);
  // A null pattern means that the SQL has no ?2, as in the list query; an empty search still
  // passes a pattern.
  if (pattern) bind_text(st, 2, *pattern);
  std::size_t bytes = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    // Nine columns, one for each field of an item; a change to the selected columns must be
    // followed here.
    for (int c = 0; c < 9; ++c) {
      switch (sqlite3_column_type(st, c)) {
        case SQLITE_TEXT:
          // Adding the first byte makes the text itself be read and not just its length. For an
          // empty text that byte is the terminating zero.
          bytes += sqlite3_column_text(st, c)[0] + static_cast<std::size_t>(sqlite3_column_bytes(st, c));
          break;
        case SQLITE_INTEGER:
          bytes += static_cast<std::size_t>(sqlite3_column_int64(st, c));
          break;
        case SQLITE_FLOAT:
          bytes += static_cast<std::size_t>(sqlite3_column_double(st, c));
          break;
        default:
          break;
      }
    }
  }
  sqlite3_finalize(st);
  g_sink = bytes;
}

// Start-up on a busy pharmacy's store: the check at start against the rest
// of init_db on a sound file, and the narrower checks for comparison.
void startup_check() {
  // Uses a store of its own, so the rows left by the other measurements do not change its size.
  testing::TestApp app;
  check(db::init_db(app.handle), "init_db");
  const std::string path = db::db_path(app.handle).value().string();
  check(save_pos_inventory(app.handle, "p1", make_batches(20000, 5000)), "save_pos_inventory");
  {
    Raw raw(path);
    // Rows of one statement: key n and the same value in every row.
    auto fill = [&](const char* sql, int rows, const std::string& prefix, const std::string& value) {
      sqlite3_stmt* st = raw.prepare(sql);
      for (int i = 0; i < rows; ++i) {
        sqlite3_reset(st);
        bind_text(st, 1, prefix + std::to_string(i));
        bind_text(st, 2, value);
        if (sqlite3_step(st) != SQLITE_DONE) die(sqlite3_errmsg(raw.db));
      }
      sqlite3_finalize(st);
    };
    // One transaction around all 12,500 rows; without it each insert would be its own commit.
    raw.exec("BEGIN");
    fill("INSERT INTO api_cache VALUES (?1, ?2, '2026-12-01T09:00:00Z')", 2000, "u1|/pharmacies/p1/customers?page=",
         std::string(20000, 'b'));
    fill("INSERT INTO image_cache VALUES (?1, ?2, '2026-12-01T09:00:00Z')", 500, "https://cdn.example/products/",
         "data:image/jpeg;base64," + std::string(40000, 'A'));
    // ?1 appears twice, so the same "sale-" key goes into two columns of the receipt.
    fill("INSERT INTO receipts VALUES (?1, 'p1', ?1, ?2, '2026-12-01T09:00:00Z')", 10000, "sale-",
         std::string(1000, 'r'));
    raw.exec("COMMIT");
  }
  // The filled texts alone come to about 70 MB: 2,000 x 20 KB, 500 x 40 KB and 10,000 x 1 KB. The
  // batches and their indexes come on top.
  std::printf("\nstart-up on a busy store: 20,000 batches, 2,000 answers of 20 KB, 500 images of 40 KB, "
              "10,000 receipts of 1 KB; %.1f MB; median of %d runs, ms (file in the page cache)\n",
              static_cast<double>(std::filesystem::file_size(path)) / 1e6, kRuns);
  auto pragma_ms = [&](const char* sql) {
    return median_ms([&] {
      Raw fresh(path);
      sqlite3_stmt* st = fresh.prepare(sql);
      if (sqlite3_step(st) != SQLITE_ROW || std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) != "ok")
        die(std::string(sql) + " did not answer ok");
      sqlite3_finalize(st);
    });
  };
  // The answer holds a value when the store was set aside. That ends the program, because the
  // figure is meant for a sound file.
  std::printf("%-46s %10.3f\n", "init_db (open, check, probe, schema batch)", median_ms([&] {
                auto r = db::init_db(app.handle);
                check(r, "init_db");
                if (r->has_value()) die("init_db set the store aside");
              }));
  std::printf("%-46s %10.3f\n", "PRAGMA quick_check (whole file, at start)", pragma_ms("PRAGMA quick_check"));
  std::printf("%-46s %10.3f\n", "PRAGMA quick_check(sqlite_schema)", pragma_ms("PRAGMA quick_check(sqlite_schema)"));
  // Unlike quick_check, integrity_check also compares index contents with their tables, which
  // makes it the upper end of this comparison.
  std::printf("%-46s %10.3f\n", "PRAGMA integrity_check (whole file)", pragma_ms("PRAGMA integrity_check"));
}

}  // namespace

int main() {
  testing::TestApp app;
  check(db::init_db(app.handle), "init_db");
  const std::string path = db::db_path(app.handle).value().string();
  std::printf("database file: %s\nmedian of %d runs, milliseconds\n\n", path.c_str(), kRuns);
  std::printf("%-46s %10s %10s %7s %12s %7s\n", "", "command", "floor", "ratio", "floor+open", "ratio");

  {
    const auto items = make_batches(5000, 5000);
    // Stays open through the whole block and serves the first floor; the second floor opens a new
    // connection inside each timed run.
    Raw raw(path);
    // The first run finds no rows to delete, while the later ones and both floors replace a full
    // set. The median keeps that cheaper first run out of the figure.
    double cmd = median_ms([&] { check(save_pos_inventory(app.handle, "p1", items), "save_pos_inventory"); });
    double floor = median_ms([&] { raw_save(raw, items); });
    double floor_open = median_ms([&] {
      Raw fresh(path);
      raw_save(fresh, items);
    });
    row("save_pos_inventory, 5,000 batches", cmd, floor, floor_open);
  }

  {
    const auto items = make_batches(20000, 5000);
    // Replaces the 5,000 batches of the block above, so the queries below run on 20,000.
    check(save_pos_inventory(app.handle, "p1", items), "save_pos_inventory");
    Raw raw(path);
    // The limits must agree with the commands', or the floors would read a different number of
    // rows; list_once checks the 1,000.
    const std::string list_sql = pos_query_sql("", "1000");
    const std::string search_sql = pos_query_sql(" AND (brand_name LIKE ?2 OR generic_name LIKE ?2)", "50");
    constexpr int kQueryRuns = 21;
    auto list_once = [&] {
      auto r = list_pos_inventory(app.handle, "p1");
      check(r, "list_pos_inventory");
      if (r->size() != 1000) die("list answered " + std::to_string(r->size()));
    };
    double cmd = median_ms(list_once, kQueryRuns);
    double floor = median_ms([&] { raw_query(raw, list_sql, nullptr); }, kQueryRuns);
    double floor_open = median_ms(
        [&] {
          Raw fresh(path);
          raw_query(fresh, list_sql, nullptr);
        },
        kQueryRuns);
    row("list_pos_inventory, 20,000 batches / 5,000 med", cmd, floor, floor_open);

    for (const std::string query : {"brand 012", "", "no such medicine"}) {
      // Made once, outside the timing, so the floors measure the engine's work and not the making
      // of the pattern.
      const std::string pattern = search_pattern(query);
      double c = median_ms([&] { check(search_pos_inventory(app.handle, "p1", query), "search"); }, kQueryRuns);
      double f = median_ms([&] { raw_query(raw, search_sql, &pattern); }, kQueryRuns);
      double fo = median_ms(
          [&] {
            Raw fresh(path);
            raw_query(fresh, search_sql, &pattern);
          },
          kQueryRuns);
      std::string what = "search_pos_inventory \"" + query + "\"";
      row(what.c_str(), c, f, fo);
    }
  }

  {
    constexpr int kKeys = 1000;
    std::vector<std::string> keys;
    // The same keys serve the puts and the gets, so the put measurements must run first: a missing
    // key ends the program.
    for (int i = 0; i < kKeys; ++i) keys.push_back("u1|/pharmacies/p1/customers?page=" + std::to_string(i));
    const std::string body(2000, 'b');
    // Every put is its own commit, so each run waits on the disk a thousand times.
    constexpr int kCacheRuns = 3;
    Raw raw(path);
    // The command's first run inserts the keys; its later runs and both floors find them there and
    // update. With three runs, the command's median is thus still one among mostly updates.
    const char* put_sql =
        "INSERT INTO api_cache (cache_key, body, cached_at) VALUES (?1, ?2, ?3)\n"
        "ON CONFLICT(cache_key) DO UPDATE SET body = excluded.body, cached_at = excluded.cached_at";
    const char* get_sql = "SELECT body, cached_at FROM api_cache WHERE cache_key = ?1";
    // Prepares and finalizes on each call instead of keeping one statement, so the floor stands
    // for a single separate call. With no BEGIN around it, each put commits on its own.
    auto raw_put = [&](Raw& r, const std::string& key) {
      sqlite3_stmt* st = r.prepare(put_sql);
      bind_text(st, 1, key);
      bind_text(st, 2, body);
      bind_text(st, 3, db::now_timestamp());
      if (sqlite3_step(st) != SQLITE_DONE) die(sqlite3_errmsg(r.db));
      sqlite3_finalize(st);
    };
    auto raw_get = [&](Raw& r, const std::string& key) {
      sqlite3_stmt* st = r.prepare(get_sql);
      bind_text(st, 1, key);
      if (sqlite3_step(st) != SQLITE_ROW) die("missing key");
      sqlite3_finalize(st);
    };
    // The figure covers all 1,000 keys, so 250 ms printed means 0.25 ms a call.
    double put = median_ms(
        [&] {
          for (const auto& k : keys) check(cache_put(app.handle, k, body), "cache_put");
        },
        kCacheRuns);
    double put_floor = median_ms(
        [&] {
          for (const auto& k : keys) raw_put(raw, k);
        },
        kCacheRuns);
    double put_floor_open = median_ms(
        [&] {
          for (const auto& k : keys) {
            // Declared inside the loop, so each key pays for one open and one close.
            Raw fresh(path);
            raw_put(fresh, k);
          }
        },
        kCacheRuns);
    row("cache_put, 1,000 keys (one commit each)", put, put_floor, put_floor_open);

    double get = median_ms(
        [&] {
          for (const auto& k : keys) {
            auto r = cache_get(app.handle, k);
            check(r, "cache_get");
            // A key that is not found is a successful answer without a value, so check alone would
            // not notice it.
            if (!r->has_value()) die("missing key");
          }
        },
        kCacheRuns);
    double get_floor = median_ms(
        [&] {
          for (const auto& k : keys) raw_get(raw, k);
        },
        kCacheRuns);
    double get_floor_open = median_ms(
        [&] {
          for (const auto& k : keys) {
            Raw fresh(path);
            raw_get(fresh, k);
          }
        },
        kCacheRuns);
    row("cache_get, 1,000 keys", get, get_floor, get_floor_open);
  }
  startup_check();
  return 0;
}
