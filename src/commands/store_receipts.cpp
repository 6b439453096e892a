/*
 * Keeps receipts, one row of dashboard figures per pharmacy, and the path of each user's profile
 * photo in the local database, with the photo's bytes in a file. Each command opens its own
 * connection, prepares one statement, binds and runs it, and returns the first error it meets, so
 * no state passes between calls except through the disk. A missing row is a success holding
 * nothing, which callers can tell from a failure. The saves are upserts keyed by id, pharmacy or
 * user. A photo's file is written before its row, and reading goes from the row to the file to
 * base64.
 */
#include "commands/store_receipts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "commands/store_rows.h"
#include "core/file_replace.h"
#include "db/database.h"
#include "db/timestamp.h"

namespace pellor::commands {
namespace {

using store::column_optional_text;
using store::column_text;

constexpr const char* kGetReceipt =
    "SELECT id, pharmacy_id, sale_id, payload_json, created_at FROM receipts WHERE id = ?1";
// The conflict branch writes sale_id even when the new one is null: saving "S1" and then none
// leaves none, unlike the snapshot, where none keeps the stored figure.
constexpr const char* kSaveReceipt =
    "INSERT INTO receipts (id, pharmacy_id, sale_id, payload_json, created_at) VALUES (?1, ?2, ?3, ?4, ?5)\n"
    "ON CONFLICT(id) DO UPDATE SET sale_id = excluded.sale_id, payload_json = excluded.payload_json";
// Since created_at stays that of the first save, saving a receipt again does not move it up the
// list.
constexpr const char* kListReceipts =
    "SELECT id, pharmacy_id, sale_id, payload_json, created_at FROM receipts\n"
    "WHERE pharmacy_id = ?1 ORDER BY created_at DESC LIMIT ?2";
// get_dashboard_snapshot reads these columns by position, so their order must match its figures
// array, with cached_at last.
constexpr const char* kGetSnapshot =
    "SELECT kpis_json, top_products_json, orders_by_status_json, satisfaction_json, cached_at\n"
    "FROM dashboard_snapshot WHERE pharmacy_id = ?1";
// The dashboard saves one figure at a time: a figure not carried keeps its stored text.
constexpr const char* kSaveSnapshot =
    "INSERT INTO dashboard_snapshot (pharmacy_id, kpis_json, top_products_json, orders_by_status_json, "
    "satisfaction_json, cached_at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)\n"
    "ON CONFLICT(pharmacy_id) DO UPDATE SET\n"
    "  kpis_json = COALESCE(excluded.kpis_json, kpis_json),\n"
    "  top_products_json = COALESCE(excluded.top_products_json, top_products_json),\n"
    "  orders_by_status_json = COALESCE(excluded.orders_by_status_json, orders_by_status_json),\n"
    "  satisfaction_json = COALESCE(excluded.satisfaction_json, satisfaction_json),\n"
    "  cached_at = excluded.cached_at";
constexpr const char* kGetPhoto = "SELECT local_path FROM profile_photo WHERE user_id = ?1";
constexpr const char* kSavePhoto =
    "INSERT INTO profile_photo (user_id, local_path, cached_at) VALUES (?1, ?2, ?3)\n"
    "ON CONFLICT(user_id) DO UPDATE SET local_path = excluded.local_path, cached_at = excluded.cached_at";

// Expects a statement standing on a row of kGetReceipt or kListReceipts; both select the same five
// columns in this order, and a change to one needs the same change in the other and here. A null
// is accepted for sale_id alone; in another column it fails the read.
Result<StoredReceipt> read_receipt(const db::Statement& st) {
  auto id = column_text(st, 0);
  if (!id) return std::move(id).take_error();
  auto pharmacy = column_text(st, 1);
  if (!pharmacy) return std::move(pharmacy).take_error();
  auto sale = column_optional_text(st, 2);
  if (!sale) return std::move(sale).take_error();
  auto payload = column_text(st, 3);
  if (!payload) return std::move(payload).take_error();
  auto created = column_text(st, 4);
  if (!created) return std::move(created).take_error();
  return StoredReceipt{std::move(*id), std::move(*pharmacy), std::move(*sale), std::move(*payload),
                       std::move(*created)};
}

// Closes a file when the command returns, whichever way.
class FileHandle {
 public:
  // Takes over the descriptor, including the -1 of a failed open, which the destructor then leaves
  // alone.
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same number twice, and by the second time that number may belong to
  // another open file.
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The photo's bytes, when the path names a regular file of at most the cap;
// anything else there (a folder, a pipe, a device, a file grown huge) is no
// photo. A pipe is opened without waiting for a writer.
std::optional<std::vector<std::uint8_t>> read_photo_file(const std::string& path) {
  // O_CLOEXEC keeps the descriptor out of programs started meanwhile, and O_NOCTTY keeps a
  // terminal at this path from becoming the controlling one.
  FileHandle in(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (in.get() < 0) return std::nullopt;
  struct stat st {};
  // The open descriptor is examined, not the path again, so the file checked is the very one read
  // below even if the path is replaced in between.
  if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // The cap is inclusive: 33,554,432 bytes still pass and one more does not.
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > kMaxPhotoBytes) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(in.get(), buf, sizeof buf);
    // A signal can interrupt a read before it delivers anything; that is no failure, so the read
    // is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    // End of file. An empty file therefore gives an empty vector, not nullopt, and
    // get_profile_photo answers "" for it, not none.
    if (n == 0) return bytes;
    // Tested before the insert, so the vector stays within the cap even if the file has grown
    // since fstat.
    if (bytes.size() + static_cast<std::size_t>(n) > kMaxPhotoBytes) return std::nullopt;  // grew while read
    bytes.insert(bytes.end(), buf, buf + n);
  }
}

}  // namespace

Status save_receipt(const AppHandle& app, std::string_view id, std::string_view pharmacy_id,
                    const std::optional<std::string>& sale_id, std::string_view payload_json) {
  auto conn = db::open_db(app);
  if (!conn) return std::move(conn).take_error();
  const std::string now = db::now_timestamp();
  auto st = conn->prepare(kSaveReceipt);
  if (!st) return std::move(st).take_error();
  // The braces run all five binds, left to right, before the loop looks at the first result; the
  // earliest failure is the one returned. The same pattern serves the other saves. The timestamp
  // is declared before the statement, so it outlives it.
  for (auto s : {st->bind(1, id), st->bind(2, pharmacy_id), st->bind(3, sale_id), st->bind(4, payload_json),
                 st->bind(5, std::string_view(now))})
    if (!s) return s;
  return st->run();
}

Result<std::optional<StoredReceipt>> get_receipt(const AppHandle& app, std::string_view id) {
  auto conn = db::open_db(app);
  if (!conn) return std::move(conn).take_error();
  auto st = conn->prepare(kGetReceipt);
  if (!st) return std::move(st).take_error();
  if (auto s = st->bind(1, id); !s) return std::move(s).take_error();
  auto row = st->step();
  if (!row) return std::move(row).take_error();
  // step() gave false: no receipt has this id, which is an answer and not an error.
  if (!*row) return std::optional<StoredReceipt>();
  auto receipt = read_receipt(*st);
  if (!receipt) return std::move(receipt).take_error();
  return std::optional<StoredReceipt>(std::move(*receipt));
}

Result<std::vector<StoredReceipt>> list_receipts(const AppHandle& app, std::string_view pharmacy_id,
                                                 std::int64_t limit) {
  auto conn = db::open_db(app);
  if (!conn) return std::move(conn).take_error();
  auto st = conn->prepare(kListReceipts);
  if (!st) return std::move(st).take_error();
  if (auto s = st->bind(1, pharmacy_id); !s) return std::move(s).take_error();
  if (auto s = st->bind(2, limit); !s) return std::move(s).take_error();
  // One unreadable row fails the whole list; rows already collected are dropped, so a caller does
  // not get a partial list. A pharmacy without receipts gives an empty vector.
  std::vector<StoredReceipt> receipts;
  for (;;) {
    auto row = st->step();
    if (!row) return std::move(row).take_error();
    if (!*row) break;
    auto receipt = read_receipt(*st);
    if (!receipt) return std::move(receipt).take_error();
    receipts.push_back(std::move(*receipt));
  }
  return receipts;
}

Status save_dashboard_snapshot(const AppHandle& app, std::string_view pharmacy_id,
                               const std::optional<std::string>& kpis_json,
                               const std::optional<std::string>& top_products_json,
                               const std::optional<std::string>& orders_by_status_json,
                               const std::optional<std::string>& satisfaction_json) {
  auto conn = db::open_db(app);
  if (!conn) return std::move(conn).take_error();
  const std::string now = db::now_timestamp();
  auto st = conn->prepare(kSaveSnapshot);
  if (!st) return std::move(st).take_error();
  // An empty optional is what lets COALESCE keep the stored text: with kpis "A" stored, a save
  // carrying only top products "B" leaves "A" and "B". So passing none cannot clear a figure.
  // cached_at moves on each save, even one that carries no figure.
  for (auto s :
       {st->bind(1, pharmacy_id), st->bind(2, kpis_json), st->bind(3, top_products_json),
        st->bind(4, orders_by_status_json), st->bind(5, satisfaction_json), st->bind(6, std::string_view(now))})
    if (!s) return s;
  return st->run();
}

Result<std::optional<DashboardSnapshot>> get_dashboard_snapshot(const AppHandle& app, std::string_view pharmacy_id) {
  auto conn = db::open_db(app);
  if (!conn) return std::move(conn).take_error();
  auto st = conn->prepare(kGetSnapshot);
  if (!st) return std::move(st).take_error();
  if (auto s = st->bind(1, pharmacy_id); !s) return std::move(s).take_error();
  auto row = st->step();
  if (!row) return std::move(row).take_error();
  if (!*row) return std::optional<DashboardSnapshot>();
  DashboardSnapshot snap;
  // Entry n receives column n of kGetSnapshot; a new figure has to be added to both, and the loop
  // bound and the index of cached_at raised with them. A figure that was not saved yet comes back
  // as none.
  std::optional<std::string>* figures[] = {&snap.kpis_json, &snap.top_products_json, &snap.orders_by_status_json,
                                           &snap.satisfaction_json};
  for (int col = 0; col < 4; ++col) {
    auto v = column_optional_text(*st, col);
    if (!v) return std::move(v).take_error();
    *figures[col] = std::move(*v);
  }
  auto at = column_text(*st, 4);
  if (!at) return std::move(at).take_error();
  snap.cached_at = std::move(*at);
  return std::optional<DashboardSnapshot>(std::move(snap));
}

bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    // Where char is signed, bytes from 0x80 up would be negative and fail the test below; as
    // unsigned they pass, so names with non-ASCII letters are accepted.
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20) return false;  // control characters, NUL included
    switch (c) {
      case '/':
      case '\\':
      case ':':
      case '<':
      case '>':
      case '"':
      case '|':
      case '?':
      case '*':
        return false;
      default:
        break;
    }
  }
  return true;
}

Status save_profile_photo(const AppHandle& app, std::string_view user_id, std::span<const std::uint8_t> bytes) {
  // The user id becomes a file name: anything that could leave the photo
  // folder (or is no valid name at all) is refused before the disk is touched.
  if (!is_plain_file_name(user_id)) return error("invalid user id for profile photo: not a plain file name");

  // One file per user, named after the id: "u42" is kept in profile_photos/u42.bin, so a later
  // photo lands on the same path.
  auto dir = app.platform.app_data_dir();
  if (!dir) return std::move(dir).take_error();
  const std::filesystem::path folder = *dir / "profile_photos";
  std::error_code ec;
  // A folder that already exists is no error here; ec is set when it can't be made.
  std::filesystem::create_directories(folder, ec);
  if (ec) return error(ec.message());

  // The new photo replaces the old whole or not at all: a save that fails
  // leaves the previous photo as it was.
  const std::filesystem::path file = folder / (std::string(user_id) + ".bin");
  // The file comes before the row, so this call doesn't record a path until the photo is in place.
  // Mode 0600 lets only the owner read and write it.
  if (auto s = replace_file(file, bytes, 0600); !s) return s;

  auto conn = db::open_db(app);
  if (!conn) return std::move(conn).take_error();
  const std::string now = db::now_timestamp();
  // column_text refuses text that is not valid UTF-8, so the path is made valid before it is
  // stored, or its row could not be read back.
  const std::string path_text = store::lossy_utf8(file.string());
  auto st = conn->prepare(kSavePhoto);
  if (!st) return std::move(st).take_error();
  for (auto s : {st->bind(1, user_id), st->bind(2, std::string_view(path_text)), st->bind(3, std::string_view(now))})
    if (!s) return s;
  return st->run();
}

Result<std::optional<std::string>> get_profile_photo(const AppHandle& app, std::string_view user_id) {
  std::string path;
  {
    // The block ends the statement and then the connection before the photo is read, so the
    // database isn't held open during a file read of up to the cap.
    auto conn = db::open_db(app);
    if (!conn) return std::move(conn).take_error();
    auto st = conn->prepare(kGetPhoto);
    if (!st) return std::move(st).take_error();
    if (auto s = st->bind(1, user_id); !s) return std::move(s).take_error();
    auto row = st->step();
    if (!row) return std::move(row).take_error();
    if (!*row) return std::optional<std::string>();
    auto p = column_text(*st, 0);
    if (!p) return std::move(p).take_error();
    path = std::move(*p);
  }
  // A photo file that is gone or unreadable is simply no photo.
  auto bytes = read_photo_file(path);
  if (!bytes) return std::optional<std::string>();
  return std::optional<std::string>(base64_encode(*bytes));
}

// Packs three bytes into 24 bits and emits them as four 6-bit indexes, highest first. "Man" is
// 0x4D616E, giving 19, 22, 5, 46, or "TWFu".
std::string base64_encode(std::span<const std::uint8_t> bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to whole groups, padding included: 4 bytes give (4 + 2) / 3 * 4 = 8 characters, and
  // none give 0.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One or two bytes are left; the absent ones count as zero bits and "=" fills the group to four.
  // "Ma" becomes "TWE=" and "M" becomes "TQ==".
  if (std::size_t rest = bytes.size() - i) {
    std::uint32_t v = bytes[i] << 16;
    if (rest == 2) v |= bytes[i + 1] << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace pellor::commands
