/*
 * Checks how receipts, dashboard snapshots and profile photos are stored and read back, and what
 * is left after a failure. Receipts and snapshots live wholly in SQLite, so those tests save, set
 * timestamps back with direct SQL and read again. A photo lives in two places, a file in the
 * profile_photos folder and a row in profile_photo. The file is written before the row and read
 * back as base64, and the photo tests break one side at a time to see what the other does. Several
 * need Linux calls for pipes, mounts and file size limits.
 */
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <system_error>

#include "commands/store_receipts.h"
#include "db/timestamp.h"
#include "store_fixture.h"

namespace pellor::store_tests {
namespace {

using namespace pellor::commands;
namespace fs = std::filesystem;

using ReceiptsTest = StoreTest;

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

TEST_F(ReceiptsTest, a_second_save_sets_the_sale_and_payload_and_keeps_its_place) {
  ASSERT_TRUE(save_receipt(app.handle, "local-1", "p1", std::nullopt, R"({"total":100})").ok());
  // Both saves can fall within the same second, so the time is moved to a known past value.
  // Otherwise a second save that reset created_at could go unnoticed.
  exec("UPDATE receipts SET created_at = '2024-01-01T00:00:00Z'");
  ASSERT_TRUE(save_receipt(app.handle, "local-1", "p2", "sale-9", R"({"total":120})").ok());

  auto got = get_receipt(app.handle, "local-1");
  ASSERT_TRUE(got.ok() && got->has_value()) << got.error();
  // The second save passed p2, but the row keeps p1 and its created_at; only the sale id and
  // payload were taken over.
  EXPECT_EQ(**got, (StoredReceipt{"local-1", "p1", "sale-9", R"({"total":120})", "2024-01-01T00:00:00Z"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM receipts"), 1);
  // An unknown id is a success without a value, not an error.
  EXPECT_FALSE(get_receipt(app.handle, "nope")->has_value());
}

TEST_F(ReceiptsTest, list_answers_newest_first_cut_at_the_limit) {
  // One transaction around all the inserts spares a commit for each row.
  std::string sql = "BEGIN;";
  for (int i = 0; i < 150; ++i)
    sql += "INSERT INTO receipts VALUES ('r" + std::to_string(i) + "','p1',NULL,'{}','" +
           db::utc_timestamp(1'700'000'000 + i) + "');";
  // This row is newer than all of p1's, so it would lead the list if the pharmacy were not
  // filtered.
  sql += "INSERT INTO receipts VALUES ('other','p2',NULL,'{}','9999-01-01T00:00:00Z');COMMIT;";
  exec(sql);

  struct Case {
    std::int64_t limit;
    std::size_t size;
  } cases[] = {{100, 100}, {-1, 150}, {0, 0}, {1000, 150}, {INT64_MIN, 150}};
  for (const auto& c : cases) {
    auto got = list_receipts(app.handle, "p1", c.limit);
    ASSERT_TRUE(got.ok()) << got.error();
    ASSERT_EQ(got->size(), c.size) << "limit " << c.limit;
    if (c.size) {
      EXPECT_EQ(got->front().id, "r149");
      // Row times rise by a second with the number, so r149 is newest. A limit of 100 ends at r50,
      // and 150 rows end at r0.
      EXPECT_EQ(got->back().id, "r" + std::to_string(150 - c.size));
    }
  }
}

TEST_F(ReceiptsTest, each_snapshot_save_keeps_the_figures_it_does_not_carry) {
  EXPECT_FALSE(get_dashboard_snapshot(app.handle, "p1")->has_value());

  ASSERT_TRUE(
      save_dashboard_snapshot(app.handle, "p1", R"({"sales":5})", std::nullopt, std::nullopt, std::nullopt).ok());
  auto first = get_dashboard_snapshot(app.handle, "p1");
  ASSERT_TRUE(first.ok() && first->has_value());
  // The expected cached_at is copied from the answer because the save stamps it from the clock.
  EXPECT_EQ(**first,
            (DashboardSnapshot{R"({"sales":5})", std::nullopt, std::nullopt, std::nullopt, (*first)->cached_at}));

  // Set back so that the new stamp from the later saves shows even when they run within the same
  // second.
  exec("UPDATE dashboard_snapshot SET cached_at = '2024-01-01T00:00:00Z'");
  ASSERT_TRUE(save_dashboard_snapshot(app.handle, "p1", std::nullopt, "[1,2]", std::nullopt, std::nullopt).ok());
  // A null argument means "leave the stored figure", so the three saves add up to one row holding
  // all four figures.
  ASSERT_TRUE(save_dashboard_snapshot(app.handle, "p1", std::nullopt, std::nullopt, "{}", "4.5").ok());
  auto third = get_dashboard_snapshot(app.handle, "p1");
  ASSERT_TRUE(third.ok() && third->has_value());
  EXPECT_EQ((*third)->kpis_json, R"({"sales":5})");
  EXPECT_EQ((*third)->top_products_json, "[1,2]");
  EXPECT_EQ((*third)->orders_by_status_json, "{}");
  EXPECT_EQ((*third)->satisfaction_json, "4.5");
  EXPECT_NE((*third)->cached_at, "2024-01-01T00:00:00Z");
  EXPECT_FALSE(get_dashboard_snapshot(app.handle, "p2")->has_value());
}

TEST(Base64, encodes_with_the_standard_alphabet_and_padding) {
  struct Case {
    std::vector<std::uint8_t> in;
    std::string out;
  } cases[] = {
      {{}, ""},
      {bytes_of("f"), "Zg=="},
      {bytes_of("fo"), "Zm8="},
      {bytes_of("foo"), "Zm9v"},
      {bytes_of("foobar"), "Zm9vYmFy"},
      {{255, 0, 12}, "/wAM"},
      {{0xfb, 0xff}, "+/8="},
  };
  // The last two cases reach the + and / characters. The bytes 255, 0, 12 split into the six-bit
  // values 63, 48, 0, 12, which are written as /wAM.
  for (const auto& c : cases) EXPECT_EQ(base64_encode(c.in), c.out);
}

class PhotoTest : public StoreTest {
 protected:
  // Spells out where a user's photo is expected on disk. The tests remove or replace that file
  // behind the command's back, so this must match the path the save uses.
  fs::path photo_file(const std::string& user) { return data_dir() / "profile_photos" / (user + ".bin"); }
};

TEST_F(PhotoTest, a_saved_photo_is_answered_as_base64_of_its_file) {
  EXPECT_FALSE(get_profile_photo(app.handle, "u1")->has_value());

  const std::vector<std::uint8_t> big(1000, 0x41);
  ASSERT_TRUE(save_profile_photo(app.handle, "u1", big).ok());
  const std::vector<std::uint8_t> one{0x7f};
  ASSERT_TRUE(save_profile_photo(app.handle, "u1", one).ok());  // the file is replaced, not overwritten in place

  // A size of 1 after a 1000-byte photo shows that no tail of the older, longer one remains.
  EXPECT_EQ(fs::file_size(photo_file("u1")), 1u);
  auto got = get_profile_photo(app.handle, "u1");
  ASSERT_TRUE(got.ok() && got->has_value()) << got.error();
  EXPECT_EQ(**got, "fw==");
  EXPECT_EQ(count("SELECT COUNT(*) FROM profile_photo"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM profile_photo WHERE local_path = '" + photo_file("u1").string() + "'"), 1);

  ASSERT_TRUE(save_profile_photo(app.handle, "empty", {}).ok());
  // A photo of no bytes is a value, the empty string, and so differs from the null of a user
  // without a photo.
  EXPECT_EQ(get_profile_photo(app.handle, "empty")->value(), "");
}

TEST_F(PhotoTest, a_photo_file_that_is_gone_answers_null) {
  ASSERT_TRUE(save_profile_photo(app.handle, "u1", bytes_of("png")).ok());
  fs::remove(photo_file("u1"));
  auto got = get_profile_photo(app.handle, "u1");
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_FALSE(got->has_value());

  fs::create_directories(photo_file("u1"));  // something unreadable in its place
  got = get_profile_photo(app.handle, "u1");
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_FALSE(got->has_value());
  // Reading never removes the row, even when its file is missing or unreadable.
  EXPECT_EQ(count("SELECT COUNT(*) FROM profile_photo"), 1);
}

TEST_F(PhotoTest, only_a_regular_file_within_the_cap_is_read_as_a_photo) {
  ASSERT_TRUE(save_profile_photo(app.handle, "u1", bytes_of("png")).ok());
  const fs::path file = photo_file("u1");
  // The ASSERT inside leaves only the lambda, so later cases still run, and the label tells which
  // one failed.
  auto answers_null = [&](const char* what) {
    auto got = get_profile_photo(app.handle, "u1");
    ASSERT_TRUE(got.ok()) << what << ": " << got.error();
    EXPECT_FALSE(got->has_value()) << what;
  };
  fs::remove(file);
  // Opening a pipe for reading normally waits for a writer, so a read without the regular-file
  // check would hang here instead of failing.
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  answers_null("a pipe nobody writes to");  // and no wait for a writer
  fs::remove(file);
  // /dev/zero never reaches its end, so the file type must be checked on the link's target before
  // reading.
  fs::create_symlink("/dev/zero", file);
  answers_null("a device without end");
  fs::remove(file);
  { std::ofstream(file) << "x"; }
  // Growing the file by resizing leaves a hole, so the test writes almost no data to disk.
  fs::resize_file(file, kMaxPhotoBytes + 1);
  answers_null("a file past the cap");
  fs::resize_file(file, kMaxPhotoBytes);
  auto at_cap = get_profile_photo(app.handle, "u1");
  ASSERT_TRUE(at_cap.ok() && at_cap->has_value());
  // Base64 writes 4 characters for each started group of 3 bytes, and adding 2 before dividing
  // rounds up: 4 bytes give 6 / 3 * 4 = 8. The cap itself is still accepted.
  EXPECT_EQ((*at_cap)->size(), (kMaxPhotoBytes + 2) / 3 * 4);
}

// A photo folder on a file system that fills up: a small memory file system
// mounted in a mount namespace of this test's own (gone with its process)
// when the system allows that, else a limit on the size of files written.
class FullDisk {
 public:
  explicit FullDisk(const fs::path& folder) : folder_(folder) {
    // The folder must exist first, since a file system can only be mounted on an existing one.
    fs::create_directories(folder);
    // The order matters: the process gets its own mount namespace, then its mounts are made
    // private so that nothing spreads back to the system, and only then is the 64 KiB tmpfs
    // mounted. If any step is refused, the size limit below takes over.
    mounted_ = ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") == 0;
    if (mounted_) return;
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit small = saved_;
    // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the soft
    // one again without privileges.
    small.rlim_cur = 64 * 1024;
    limited_ = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of ending the process
  }
  ~FullDisk() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);  // so the test's folder can be removed
    if (limited_) ::setrlimit(RLIMIT_FSIZE, &saved_);
  }
  // What a write past the room answers.
  std::string failure() const {
    // The two ways of running out of room give different system errors, so the expected text
    // depends on which one is in force.
    return limited_ ? std::make_error_code(std::errc::file_too_large).message()
                    : std::make_error_code(std::errc::no_space_on_device).message();
  }

 private:
  fs::path folder_;
  bool mounted_ = false;
  rlimit saved_{};
  bool limited_ = false;
};

TEST_F(PhotoTest, a_save_that_fails_on_a_full_disk_leaves_the_previous_photo_whole) {
  const fs::path folder = data_dir() / "profile_photos";
  // Must be built before the first save, because mounting over the folder would hide files already
  // in it.
  FullDisk disk(folder);
  // 8 KiB fits within the 64 KiB of room and 200 KiB does not, so the first save succeeds and the
  // second fails partway.
  const std::vector<std::uint8_t> old(8 * 1024, 0x41), larger(200 * 1024, 0x42);
  ASSERT_TRUE(save_profile_photo(app.handle, "u1", old).ok());
  auto s = save_profile_photo(app.handle, "u1", larger);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), disk.failure());

  auto got = get_profile_photo(app.handle, "u1");
  ASSERT_TRUE(got.ok() && got->has_value()) << got.error();
  EXPECT_EQ(**got, base64_encode(old));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(folder)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"u1.bin"}) << "no partial file stays behind";
}

TEST_F(PhotoTest, a_user_id_that_is_not_a_plain_file_name_is_refused_with_nothing_written) {
  // The id becomes a file name, so separators, drive colons, characters that Windows forbids and
  // control characters are all refused. The length 4 keeps the zero byte, where a plain literal
  // would end at "n".
  const std::string ids[] = {"",     ".",   "..",  "a/b", "a\\b", "c:",  "../evil", "..\\evil",
                             "/abs", "x<y", "x>y", "q?",  "s*",   "p|q", "d\"q",    std::string("n\0ul", 4),
                             "tab\t"};
  for (const auto& id : ids) {
    auto s = save_profile_photo(app.handle, id, bytes_of("x"));
    EXPECT_FALSE(s.ok()) << "'" << id << "'";
  }
  // Not even the folder was made, so the id is checked before the file system is touched.
  EXPECT_FALSE(fs::exists(data_dir() / "profile_photos"));
  EXPECT_FALSE(fs::exists(data_dir() / "evil.bin"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM profile_photo"), 0);

  // Only the exact names . and .. are special, so ..x passes, as do inner dots and blanks. The
  // last id is UTF-8 above 0x7f, whose bytes are negative where char is signed and must not be
  // taken for control characters.
  for (const std::string id : {"user-42", "a.b", "..x", "Zuhura Mwinyi", "\xc3\xbc"}) {
    EXPECT_TRUE(is_plain_file_name(id)) << id;
    ASSERT_TRUE(save_profile_photo(app.handle, id, bytes_of("x")).ok()) << id;
    EXPECT_TRUE(fs::exists(photo_file(id))) << id;
  }
}

TEST_F(PhotoTest, a_failed_row_write_leaves_the_new_file_in_place) {
  exec("DROP TABLE profile_photo");
  auto s = save_profile_photo(app.handle, "u1", bytes_of("new"));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "no such table: profile_photo");
  // The three bytes of "new" are on disk although the row failed: the file is written first and is
  // not taken back.
  EXPECT_EQ(fs::file_size(photo_file("u1")), 3u);
}

TEST_F(PhotoTest, file_system_failures_answer_the_systems_text_alone) {
  fs::create_directories(data_dir());
  std::ofstream(data_dir() / "profile_photos") << "a file where the folder goes";
  auto s = save_profile_photo(app.handle, "u1", bytes_of("x"));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), std::make_error_code(std::errc::not_a_directory).message());

  fs::remove(data_dir() / "profile_photos");
  fs::create_directories(photo_file("u1"));  // a folder where the file goes
  s = save_profile_photo(app.handle, "u1", bytes_of("x"));
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), std::make_error_code(std::errc::is_a_directory).message());
  // Both saves failed at the file, before a row was written.
  EXPECT_EQ(count("SELECT COUNT(*) FROM profile_photo"), 0);
}

}  // namespace
}  // namespace pellor::store_tests
