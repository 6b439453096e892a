#pragma once
// The read cache (api_cache), the image cache (image_cache) and the offline
// sign-in record (offline_auth). Keys and stored texts are opaque here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_handle.h"
#include "core/result.h"

namespace pellor::commands {

struct CachedBody {
  std::string body;
  std::string cached_at;
  bool operator==(const CachedBody&) const = default;
};

// The identifier and saved_at of the row are never part of it.
struct OfflineAuth {
  std::string salt;
  std::string hash;
  std::int64_t iterations = 0;
  std::string auth_json;
  bool operator==(const OfflineAuth&) const = default;
};

Status cache_put(const AppHandle& app, std::string_view key, std::string_view body);
Result<std::optional<CachedBody>> cache_get(const AppHandle& app, std::string_view key);
// The newest row whose key begins with prefix, compared literally.
Result<std::optional<CachedBody>> cache_get_like(const AppHandle& app, std::string_view prefix);
Result<std::optional<std::string>> cache_last_synced(const AppHandle& app, std::string_view prefix);
Status cache_prune(const AppHandle& app, std::int64_t days);
Status cache_clear(const AppHandle& app);

Status image_put(const AppHandle& app, std::string_view url, std::string_view data_url);
Result<std::optional<std::string>> image_get(const AppHandle& app, std::string_view url);
Result<bool> image_has(const AppHandle& app, std::string_view url);

Status auth_save(const AppHandle& app, std::string_view identifier, std::string_view salt, std::string_view hash,
                 std::int64_t iterations, std::string_view auth_json);
Result<std::optional<OfflineAuth>> auth_get(const AppHandle& app, std::string_view identifier);

// The LIKE pattern of cache_last_synced: prefix without "%" and "_", then "%".
std::string last_synced_pattern(std::string_view prefix);
// Seconds since 1970 before which cache_prune deletes, for a clock at now.
std::uint64_t prune_cutoff_seconds(std::int64_t days, std::uint64_t now);

}  // namespace pellor::commands
