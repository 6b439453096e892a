#pragma once
// Receipts printed on this computer, the last dashboard figures of each
// pharmacy, and each user's profile photo (a file plus its row).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.h"
#include "core/result.h"

namespace pellor::commands {

struct StoredReceipt {
  std::string id;
  std::string pharmacy_id;
  std::optional<std::string> sale_id;  // none while the sale is still queued
  std::string payload_json;
  std::string created_at;  // of the first save
  bool operator==(const StoredReceipt&) const = default;
};

struct DashboardSnapshot {
  std::optional<std::string> kpis_json;
  std::optional<std::string> top_products_json;
  std::optional<std::string> orders_by_status_json;
  std::optional<std::string> satisfaction_json;
  std::string cached_at;  // of the last save
  bool operator==(const DashboardSnapshot&) const = default;
};

// A second save under one id replaces sale_id and payload_json only.
Status save_receipt(const AppHandle& app, std::string_view id, std::string_view pharmacy_id,
                    const std::optional<std::string>& sale_id, std::string_view payload_json);
Result<std::optional<StoredReceipt>> get_receipt(const AppHandle& app, std::string_view id);
// Newest first; a negative limit means all of them.
Result<std::vector<StoredReceipt>> list_receipts(const AppHandle& app, std::string_view pharmacy_id,
                                                 std::int64_t limit);

// A figure given as none keeps the stored one.
Status save_dashboard_snapshot(const AppHandle& app, std::string_view pharmacy_id,
                               const std::optional<std::string>& kpis_json,
                               const std::optional<std::string>& top_products_json,
                               const std::optional<std::string>& orders_by_status_json,
                               const std::optional<std::string>& satisfaction_json);
Result<std::optional<DashboardSnapshot>> get_dashboard_snapshot(const AppHandle& app, std::string_view pharmacy_id);

// A photo file larger than this is no photo (a profile picture is a few
// hundred KiB; the file's path comes from the database, which any copy of
// the program may have written).
inline constexpr std::uint64_t kMaxPhotoBytes = 32u << 20;

// Refuses a user id that is not a plain file name before anything is
// written; the new file replaces the old whole or not at all.
Status save_profile_photo(const AppHandle& app, std::string_view user_id, std::span<const std::uint8_t> bytes);
// The photo as standard base64; none when there is no row, or the path is
// not a regular file of at most kMaxPhotoBytes that can be read.
Result<std::optional<std::string>> get_profile_photo(const AppHandle& app, std::string_view user_id);

// Not empty, not "." or "..", and free of path separators, ":" and the
// other characters Windows forbids in file names.
bool is_plain_file_name(std::string_view name);
std::string base64_encode(std::span<const std::uint8_t> bytes);

}  // namespace pellor::commands
