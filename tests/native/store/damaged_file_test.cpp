// A store file damaged inside its pages, as a failing disk or a power cut
// during a copy leaves it: found at start or by a command during a run, kept
// aside whole, and replaced by a new file that every command can use.
#include <fstream>
#include <iterator>
#include <set>

#include "lan/lan_db.h"
#include "store_fixture.h"

namespace pellor::store_tests {
namespace {

using namespace pellor::commands;

std::string file_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

std::set<std::string> files_in(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

class DamagedStore : public StoreTest {
 protected:
  std::filesystem::path file() { return data_dir() / "pellor.sqlite"; }

  // A read cache of a few hundred pages after the small tables, so that the
  // middle of the file is the inside of api_cache's b-tree.
  void fill_read_cache() {
    std::string sql = "BEGIN;";
    for (int i = 0; i < 600; ++i)
      sql += "INSERT INTO api_cache VALUES ('k" + std::to_string(i) + "', '" + std::string(1000, 'b') +
             "', '2024-03-01T09:05:07Z');";
    exec(sql + "COMMIT;");
  }

  // Garbage from a page boundary in the middle, 64 KiB unless told; the
  // header page and the schema are untouched.
  void damage_the_middle(std::size_t length = 64 * 1024) {
    std::string bytes = file_bytes(file());
    const std::size_t at = bytes.size() / 2 / 4096 * 4096;
    ASSERT_GE(at, 4096u * 8);
    ASSERT_LE(at + length, bytes.size());
    for (std::size_t i = 0; i < length; ++i) bytes[at + i] = static_cast<char>((i * 7919) % 251);
    write_bytes(file(), bytes);
  }

  std::string kept_file_name() {
    std::set<std::string> names = files_in(data_dir());
    EXPECT_EQ(names.size(), 2u);
    names.erase("pellor.sqlite");
    return names.empty() ? "" : *names.begin();
  }

  Result<Json> run(std::string_view name, std::vector<ArgValue> args) {
    return store_command(name).sync(app.handle, Args(std::move(args)));
  }
};

TEST_F(DamagedStore, found_at_start_is_kept_aside_whole_and_the_new_file_keeps_what_nothing_refills) {
  for (const char* id : {"r1", "r2", "r3"})
    ASSERT_TRUE(run("save_receipt", {std::string(id), std::string("p1"), std::monostate{}, std::string("{\"t\":1}")}));
  ASSERT_TRUE(run("auth_save", {std::string("a@b"), std::string("s1"), std::string("h1"), std::int64_t{150000},
                                std::string("{}")}));
  exec(lan::kLanSchemaBatch);
  exec(
      "INSERT INTO lan_queue (seq, idem, origin, rec_json, status, updated_at) VALUES "
      "(7, 'i7', 'pc2', '{\"sale\":1}', 'pending', '1709283907'), (12, 'i12', NULL, '{}', 'failed', '1709283907');");
  const std::string receipt = run("get_receipt", {std::string("r2")})->dump();
  fill_read_cache();
  damage_the_middle();
  const std::string damaged = file_bytes(file());

  auto notice = db::init_db(app.handle);
  ASSERT_TRUE(notice.ok()) << notice.error();
  ASSERT_TRUE(notice->has_value());
  const std::string kept = kept_file_name();
  EXPECT_TRUE(kept.starts_with("pellor.sqlite.damaged-")) << kept;
  EXPECT_EQ(file_bytes(data_dir() / kept), damaged);
  EXPECT_EQ((*notice)->find('\n'), std::string::npos) << **notice;
  EXPECT_TRUE((*notice)->starts_with("Local database was damaged (quick check: ")) << **notice;
  EXPECT_TRUE((*notice)->ends_with("); kept it as " + (data_dir() / kept).string() +
                                   " and started a new one; copied from it: receipts 3, offline_auth 1, lan_queue 2"))
      << **notice;

  // The rows that come from nowhere else are back as they were, the queue
  // under its own numbers, which the other computers read after.
  EXPECT_EQ(run("get_receipt", {std::string("r2")})->dump(), receipt);
  EXPECT_EQ(run("list_receipts", {std::string("p1"), std::int64_t{-1}})->size(), 3u);
  EXPECT_EQ(run("auth_get", {std::string("a@b")})->dump(),
            R"({"salt":"s1","hash":"h1","iterations":150000,"auth_json":"{}"})");
  EXPECT_EQ(text_of("SELECT group_concat(seq || ':' || idem || ':' || status, ' ') FROM lan_queue"),
            "7:i7:pending 12:i12:failed");
  EXPECT_EQ(count("SELECT COUNT(*) FROM api_cache"), 0);

  for (const auto& c : store_commands()) {
    auto r = c.sync(app.handle, Args(placeholder_args(c)));
    EXPECT_TRUE(r.ok()) << c.name << ": " << r.error();
  }
  EXPECT_EQ(text_of("PRAGMA integrity_check"), "ok");
  auto again = db::init_db(app.handle);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_FALSE(again->has_value());
  EXPECT_EQ(file_bytes(data_dir() / kept), damaged);
}

TEST_F(DamagedStore, receipts_past_a_damaged_page_of_their_own_are_still_copied_through_their_indexes) {
  std::string sql = "BEGIN;";
  for (int i = 0; i < 300; ++i)
    sql += "INSERT INTO receipts VALUES ('r" + std::to_string(i) + "', 'p1', NULL, '" + std::string(1000, 'j') +
           "', '2024-03-01T09:05:07Z');";
  exec(sql + "COMMIT;");
  damage_the_middle(4096);

  auto notice = db::init_db(app.handle);
  ASSERT_TRUE(notice.ok()) << notice.error();
  ASSERT_TRUE(notice->has_value());
  const auto at = (*notice)->find("; copied from it: receipts ");
  ASSERT_NE(at, std::string::npos) << **notice;
  // One page holds a few of them; every other row is reached.
  const int copied = std::stoi((*notice)->substr(at + 27));
  EXPECT_GE(copied, 295) << **notice;
  EXPECT_EQ(count("SELECT COUNT(*) FROM receipts"), copied);
  EXPECT_TRUE(run("get_receipt", {std::string("r299")})->is_object());
  EXPECT_EQ(text_of("PRAGMA integrity_check"), "ok");
}

TEST_F(DamagedStore, a_corrupt_answer_during_a_run_marks_the_file_and_the_next_start_sets_it_aside) {
  fill_read_cache();
  const std::string sound = file_bytes(file());
  damage_the_middle();

  ::testing::internal::CaptureStderr();
  auto like = run("cache_get_like", {std::string("k")});
  auto synced = run("cache_last_synced", {std::string("k")});
  const std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(like.ok());
  EXPECT_EQ(like.error(), "database disk image is malformed");
  ASSERT_FALSE(synced.ok());
  EXPECT_EQ(synced.error(), "database disk image is malformed");
  EXPECT_EQ(said,
            "Local database is damaged (database disk image is malformed); it will be kept aside and a new one made "
            "at the next start\n");
  EXPECT_TRUE(std::filesystem::exists(data_dir() / "pellor.sqlite.corrupt"));

  // Even a file whose quick check passes is set aside once a run marked it.
  write_bytes(file(), sound);
  auto notice = db::init_db(app.handle);
  ASSERT_TRUE(notice.ok()) << notice.error();
  ASSERT_TRUE(notice->has_value());
  EXPECT_TRUE(
      (*notice)->starts_with("Local database was damaged (found during an earlier run: database disk image is malformed)"))
      << **notice;
  const std::string kept = kept_file_name();
  EXPECT_TRUE(kept.starts_with("pellor.sqlite.damaged-")) << kept;
  EXPECT_EQ(file_bytes(data_dir() / kept), sound);
  EXPECT_TRUE(run("cache_put", {std::string("k"), std::string("b")}).ok());
  EXPECT_EQ(run("cache_get_like", {std::string("k")})->dump(), run("cache_get", {std::string("k")})->dump());
}

}  // namespace
}  // namespace pellor::store_tests
