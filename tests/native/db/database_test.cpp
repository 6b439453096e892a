/*
 * Runs the start-up and opening of the local SQLite store against real files. Each TestApp has a
 * data folder of its own; init_db brings pellor.sqlite there to the current schema, and open_db
 * gives connections for planting rows and reading results. init_db answers an error, or success
 * with an optional notice that is filled when a damaged file was put aside. Where a test prepares
 * a file by hand, an inner block ends that connection before init_db runs again.
 */
#include "db/database.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include "support/fakes.h"

namespace pellor::db {
namespace {

using pellor::testing::TestApp;

std::set<std::string> schema_objects(Connection& c) {
  std::set<std::string> names;
  // The filter leaves out the objects SQLite makes for itself, such as the automatic index behind
  // a text primary key. The type prefix keeps tables and indexes apart in one set.
  auto st = c.prepare("SELECT type || ':' || name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%'");
  while (*st->step()) names.insert(st->text(0));
  return names;
}

// Reads the first column of the first row, so the query must yield one; COUNT(*) gives a row even
// for an empty table.
std::int64_t count(Connection& c, const std::string& sql) {
  auto st = c.prepare(sql);
  EXPECT_TRUE(*st->step());
  return st->int64(0);
}

TEST(InitDb, creates_every_table_and_index_on_a_new_file) {
  TestApp app;
  ASSERT_TRUE(init_db(app.handle).ok());
  EXPECT_TRUE(std::filesystem::exists(app.platform.app_data_dir().value() / "pellor.sqlite"));
  auto c = open_db(app.handle);
  ASSERT_TRUE(c.ok());
  std::set<std::string> want = {
      "table:dashboard_snapshot", "table:pos_inventory_cache", "index:idx_pos_inventory_medicine",
      "index:idx_pos_inventory_sell_first", "table:profile_photo",      "table:receipts",            "table:api_cache",
      "table:offline_auth",       "table:image_cache",         "index:idx_receipts_pharmacy_created"};
  // Equality works both ways: a missing object fails, and so does an extra one.
  EXPECT_EQ(schema_objects(*c), want);
}

TEST(InitDb, running_twice_keeps_every_row) {
  TestApp app;
  ASSERT_TRUE(init_db(app.handle).ok());
  {
    auto c = open_db(app.handle);
    ASSERT_TRUE(c->exec("INSERT INTO api_cache VALUES ('k','b','2024-01-01T00:00:00Z');"
                        "INSERT INTO pos_inventory_cache (pharmacy_id, inventory_id, medicine_id, brand_name, "
                        "cached_at) VALUES ('p','i','m','X','2024-01-01T00:00:00Z');")
                    .ok());
  }
  ASSERT_TRUE(init_db(app.handle).ok());
  auto c = open_db(app.handle);
  EXPECT_EQ(count(*c, "SELECT COUNT(*) FROM api_cache"), 1);
  EXPECT_EQ(count(*c, "SELECT COUNT(*) FROM pos_inventory_cache"), 1);
}

TEST(InitDb, drops_a_batch_mirror_of_the_earlier_layout_and_keeps_other_tables) {
  TestApp app;
  {
    auto dir = app_data_dir(app.handle);
    ASSERT_TRUE(dir.ok());
    auto c = open_db(app.handle);
    // This mirror has no inventory_id column, which marks the earlier layout. The receipts row is
    // planted beside it to show that only the mirror is given up.
    ASSERT_TRUE(c->exec("CREATE TABLE pos_inventory_cache (pharmacy_id TEXT, medicine_id TEXT, quantity INTEGER);"
                        "INSERT INTO pos_inventory_cache VALUES ('p','m',3);"
                        "CREATE TABLE receipts (id TEXT PRIMARY KEY, pharmacy_id TEXT NOT NULL, sale_id TEXT, "
                        "payload_json TEXT NOT NULL, created_at TEXT NOT NULL);"
                        "INSERT INTO receipts VALUES ('r1','p',NULL,'{}','2024-01-01T00:00:00Z');")
                    .ok());
  }
  ASSERT_TRUE(init_db(app.handle).ok());
  auto c = open_db(app.handle);
  // No rows together with the new column means that the table was dropped and created afresh, not
  // altered in place.
  EXPECT_EQ(count(*c, "SELECT COUNT(*) FROM pos_inventory_cache"), 0);
  EXPECT_EQ(count(*c, "SELECT COUNT(*) FROM pragma_table_info('pos_inventory_cache') WHERE name='inventory_id'"), 1);
  EXPECT_EQ(count(*c, "SELECT COUNT(*) FROM receipts"), 1);
}

TEST(InitDb, a_file_from_before_the_sell_first_index_gains_it_and_keeps_its_mirror) {
  TestApp app;
  ASSERT_TRUE(init_db(app.handle).ok());
  {
    auto c = open_db(app.handle);
    // Dropping the index imitates the older file. The table itself already has the current
    // columns, so its row has to survive the next start.
    ASSERT_TRUE(c->exec("DROP INDEX idx_pos_inventory_sell_first;"
                        "INSERT INTO pos_inventory_cache (pharmacy_id, inventory_id, medicine_id, brand_name, "
                        "cached_at) VALUES ('p','i','m','X','2024-01-01T00:00:00Z');")
                    .ok());
  }
  ASSERT_TRUE(init_db(app.handle).ok());
  auto c = open_db(app.handle);
  EXPECT_EQ(count(*c, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_pos_inventory_sell_first'"), 1);
  EXPECT_EQ(count(*c, "SELECT COUNT(*) FROM pos_inventory_cache"), 1);
}

// The files in the data folder, by name.
std::set<std::string> files_in(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// Five hundred answers of 1,000 bytes (some 130 pages), and what else is given.
void fill_read_cache(TestApp& app, const std::string& more = "") {
  auto conn = open_db(app.handle);
  // One transaction spares a separate commit for each of the 500 inserts. The text in more runs
  // inside it, so it must end with a semicolon before COMMIT is appended.
  std::string sql = "BEGIN;";
  for (int i = 0; i < 500; ++i)
    sql += "INSERT INTO api_cache VALUES ('k" + std::to_string(i) + "', '" + std::string(1000, 'b') + "', 't');";
  ASSERT_TRUE(conn->exec(sql + more + "COMMIT;").ok());
}

TEST(InitDb, a_file_that_is_no_database_or_a_corrupt_one_is_kept_aside_and_a_new_one_made) {
  // The cause is the engine's own wording, which the notice repeats in brackets.
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> damage;
    const char* cause;
  } cases[] = {
      {"filled with garbage",
       [](const std::filesystem::path& file) {
         std::ofstream out(file, std::ios::binary | std::ios::trunc);
         // The pattern is the same on every run and starts with a zero byte, so the file cannot
         // open with SQLite's header text.
         for (int i = 0; i < 64 * 1024; ++i) out.put(static_cast<char>((i * 7919) % 251));
       },
       "file is not a database"},
      {"cut to half its length",
       [](const std::filesystem::path& file) {
         // The header survives and still gives the full number of pages, but half of them are
         // gone. The file is therefore recognised as a database and then found corrupt.
         std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
       },
       "database disk image is malformed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh folder for each case keeps the count of two files below exact.
    TestApp app;
    ASSERT_TRUE(init_db(app.handle).ok());
    const auto dir = app.platform.app_data_dir().value();
    const auto file = dir / "pellor.sqlite";
    fill_read_cache(app);
    c.damage(file);
    // Measured after the damage and before the restart, so the kept file can be shown to be the
    // damaged one at its full length.
    const auto damaged_size = std::filesystem::file_size(file);

    auto notice = init_db(app.handle);
    ASSERT_TRUE(notice.ok()) << notice.error();
    // Three outcomes are told apart: an error, success with nothing to say, and success with a
    // notice. Only the last fits here.
    ASSERT_TRUE(notice->has_value());
    // Kept beside the new file, under the time it was found.
    std::set<std::string> names = files_in(dir);
    // The new file and the kept one, with no journal or other leftover. Once the known name is
    // erased, the set holds just the kept file.
    ASSERT_EQ(names.size(), 2u);
    names.erase("pellor.sqlite");
    const std::string kept = *names.begin();
    EXPECT_TRUE(kept.starts_with("pellor.sqlite.damaged-")) << kept;
    // The time differs from run to run, so only the length is compared with a sample. The stamp
    // has dashes where a time usually has colons.
    EXPECT_EQ(kept.size(), std::string("pellor.sqlite.damaged-2024-03-01T09-05-07Z").size()) << kept;
    EXPECT_EQ(std::filesystem::file_size(dir / kept), damaged_size);
    // The first star opens the result, the second the optional notice inside it.
    EXPECT_EQ(**notice, "Local database was damaged (" + std::string(c.cause) + "); kept it as " +
                            (dir / kept).string() + " and started a new one");

    // The new file is a whole, empty store; a second start finds nothing to mend.
    auto conn = open_db(app.handle);
    EXPECT_EQ(schema_objects(*conn).size(), 10u);
    EXPECT_EQ(count(*conn, "SELECT COUNT(*) FROM api_cache"), 0);
    auto again = init_db(app.handle);
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(again->has_value());
  }
}

TEST(InitDb, a_sound_file_is_only_read_at_start) {
  TestApp app;
  ASSERT_TRUE(init_db(app.handle).ok());
  const auto dir = app.platform.app_data_dir().value();
  const auto file = dir / "pellor.sqlite";
  // The file holds rows in two tables, so an unneeded rebuild or rewrite would have something to
  // change.
  fill_read_cache(app, "INSERT INTO receipts VALUES ('r1','p',NULL,'{}','2024-01-01T00:00:00Z');");
  auto bytes = [&] {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  const std::string before = bytes();
  // The time catches a write that puts back identical bytes, which comparing the contents would
  // miss.
  const auto written = std::filesystem::last_write_time(file);
  const auto names = files_in(dir);

  auto notice = init_db(app.handle);
  ASSERT_TRUE(notice.ok()) << notice.error();
  EXPECT_FALSE(notice->has_value());
  EXPECT_EQ(bytes(), before);
  EXPECT_EQ(std::filesystem::last_write_time(file), written);
  // No journal or set-aside copy may be left behind either.
  EXPECT_EQ(files_in(dir), names);
}

TEST(OpenDb, failures_carry_their_fixed_prefixes) {
  {
    TestApp app;
    // The fake platform now fails to name a folder, and its text must follow the fixed prefix
    // unchanged.
    app.platform.data_dir_error = "no home";
    auto s = init_db(app.handle);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), "could not resolve app data dir: no home");
  }
  {
    TestApp app;
    // A plain file where the folder should be: it cannot be created.
    std::filesystem::path blocker = app.dir.path() / "data";
    { std::ofstream(blocker) << "x"; }
    auto c = open_db(app.handle);
    ASSERT_FALSE(c.ok());
    EXPECT_TRUE(c.error().starts_with("could not create app data dir: ")) << c.error();
  }
  {
    TestApp app;
    // This call makes the data folder, which create_directory on the next line needs as its
    // parent.
    ASSERT_TRUE(app_data_dir(app.handle).ok());
    std::filesystem::create_directory(app.dir.path() / "data" / "pellor.sqlite");  // a folder, not a file
    auto s = init_db(app.handle);
    ASSERT_FALSE(s.ok());
    EXPECT_TRUE(s.error().starts_with("could not open local database: ")) << s.error();
  }
}

TEST(OpenDb, a_held_write_lock_fails_after_the_busy_timeout_with_the_engine_text) {
  TestApp app;
  ASSERT_TRUE(init_db(app.handle).ok());
  auto holder = open_db(app.handle);
  // BEGIN IMMEDIATE takes the write lock at once. The transaction is never committed, so the lock
  // is held for as long as the second connection tries.
  ASSERT_TRUE(holder->exec("BEGIN IMMEDIATE; INSERT INTO api_cache VALUES ('a','b','c');").ok());
  auto other = open_db(app.handle);
  auto t0 = std::chrono::steady_clock::now();
  auto s = other->exec("INSERT INTO api_cache VALUES ('x','y','z')");
  auto waited = std::chrono::steady_clock::now() - t0;
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "database is locked");
  // The second writer must have waited about five seconds for the lock; failing at once would also
  // give the text above, but not this wait.
  EXPECT_GE(waited, std::chrono::milliseconds(4900));
}

}  // namespace
}  // namespace pellor::db
