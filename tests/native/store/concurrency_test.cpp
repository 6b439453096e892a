// Two writers on one file, and a writer killed half-way: SQLite's own locks
// and journal are all that keep the mirror sound, so both are shown on a
// real file with a real second connection and a real killed process.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "commands/store_cache.h"
#include "commands/store_pos.h"
#include "store_fixture.h"

namespace pellor::store_tests {
namespace {

using namespace pellor::commands;
using Clock = std::chrono::steady_clock;

class ContentionTest : public StoreTest {
 protected:
  // A second writer (the other copy of the program, the LAN host) holding the write lock.
  db::Connection hold_write_lock() {
    auto other = connection();
    auto s = other.exec("BEGIN IMMEDIATE");
    EXPECT_TRUE(s.ok()) << s.error();
    return other;
  }
};

TEST_F(ContentionTest, a_refresh_against_a_held_write_lock_fails_busy_after_the_time_out) {
  ASSERT_TRUE(save_pos_inventory(app.handle, "p1", {batch("b1", "m1", "Kept", 3)}).ok());
  auto other = hold_write_lock();

  const auto start = Clock::now();
  auto s = save_pos_inventory(app.handle, "p1", {batch("b2", "m2", "New", 1)});
  const auto waited = Clock::now() - start;
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "database is locked");
  EXPECT_GE(waited, std::chrono::milliseconds(4900));
  EXPECT_LT(waited, std::chrono::seconds(60));

  ASSERT_TRUE(other.exec("ROLLBACK").ok());
  auto items = list_pos_inventory(app.handle, "p1");
  ASSERT_TRUE(items.ok()) << items.error();
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ((*items)[0].brand_name, "Kept");
  EXPECT_EQ(text_of("PRAGMA integrity_check"), "ok");
}

TEST_F(ContentionTest, a_refresh_whose_commit_waits_on_a_reader_fails_busy_and_rolls_back) {
  ASSERT_TRUE(save_pos_inventory(app.handle, "p1", {batch("b1", "m1", "Kept", 3)}).ok());
  // A reader in the middle of a read transaction: the refresh can write its
  // journal but cannot commit until the reader lets go.
  auto reader = connection();
  ASSERT_TRUE(reader.exec("BEGIN").ok());
  auto st = reader.prepare("SELECT brand_name FROM pos_inventory_cache");
  ASSERT_TRUE(st.ok() && *st->step());

  const auto start = Clock::now();
  auto s = save_pos_inventory(app.handle, "p1", {batch("b2", "m2", "New", 1)});
  const auto waited = Clock::now() - start;
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "database is locked");
  EXPECT_GE(waited, std::chrono::milliseconds(4900));
  EXPECT_LT(waited, std::chrono::seconds(60));

  EXPECT_EQ(st->text(0), "Kept");
  ASSERT_TRUE(st->reset().ok());
  ASSERT_TRUE(reader.exec("COMMIT").ok());
  auto items = list_pos_inventory(app.handle, "p1");
  ASSERT_TRUE(items.ok()) << items.error();
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ((*items)[0].brand_name, "Kept");
  ASSERT_TRUE(save_pos_inventory(app.handle, "p1", {batch("b2", "m2", "New", 1)}).ok());
}

TEST_F(ContentionTest, a_single_statement_write_against_a_held_write_lock_fails_busy_after_the_time_out) {
  auto other = hold_write_lock();
  const auto start = Clock::now();
  auto s = cache_put(app.handle, "k", "b");
  const auto waited = Clock::now() - start;
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "database is locked");
  EXPECT_GE(waited, std::chrono::milliseconds(4900));
  EXPECT_LT(waited, std::chrono::seconds(60));

  // Reads go on meanwhile: the lock held is only the write lock.
  auto got = cache_get(app.handle, "k");
  ASSERT_TRUE(got.ok()) << got.error();
  ASSERT_TRUE(other.exec("COMMIT").ok());
  ASSERT_TRUE(cache_put(app.handle, "k", "b").ok());
}

TEST_F(ContentionTest, a_refresh_killed_half_way_leaves_the_previous_mirror_on_the_next_open) {
  ASSERT_TRUE(save_pos_inventory(
                  app.handle, "p1",
                  {batch("old1", "m1", "Alpha", 3), batch("old2", "m2", "Beta", 4), batch("old3", "m3", "Gamma", 5)})
                  .ok());
  const auto db_file = data_dir() / "pellor.sqlite";
  const auto journal = data_dir() / "pellor.sqlite-journal";
  const auto size_before = std::filesystem::file_size(db_file);

  // Large enough that the engine spills pages into the database file itself
  // long before the commit.
  std::vector<PosInventoryItem> refresh;
  const std::string filler(300, 'x');
  for (int i = 0; i < 60'000; ++i)
    refresh.push_back(
        batch("n" + std::to_string(i), "m" + std::to_string(i), "New " + std::to_string(i), 1, std::nullopt, filler));

  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto s = save_pos_inventory(app.handle, "p1", refresh);
    ::_exit(s.ok() ? 0 : 1);
  }

  // Kill it once the transaction has written into the database file.
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  std::error_code ec;
  while (Clock::now() < deadline) {
    if (std::filesystem::exists(journal, ec) && std::filesystem::file_size(db_file, ec) > size_before) break;
    int status;
    if (::waitpid(child, &status, WNOHANG) == child) FAIL() << "the refresh ended before it could be killed";
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
  ASSERT_TRUE(std::filesystem::exists(journal)) << "no hot journal: the kill did not land mid-transaction";

  auto items = list_pos_inventory(app.handle, "p1");
  ASSERT_TRUE(items.ok()) << items.error();
  ASSERT_EQ(items->size(), 3u);
  EXPECT_EQ((*items)[0].inventory_id, "old1");
  EXPECT_EQ((*items)[2].inventory_id, "old3");
  EXPECT_EQ(count("SELECT COUNT(*) FROM pos_inventory_cache"), 3);
  EXPECT_EQ(text_of("PRAGMA integrity_check"), "ok");
}

}  // namespace
}  // namespace pellor::store_tests
