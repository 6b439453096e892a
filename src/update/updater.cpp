/*
 * Carries one update attempt through its stages, from manifest lookup and download to signature
 * check and install. Creation validates the addresses and the key and starts a deadline that both
 * network stages share. The update found by the lookup supplies the download address and the
 * signature to check against. Installing takes neither a signature nor an update, so the caller
 * must first have the same package bytes verified.
 */
#include "update/updater.h"

#include "update/install.h"

namespace pellor::update {

Result<Updater> Updater::make(UpdaterOptions options) {
  if (options.endpoints.empty()) return error("no release manifest address is configured");
  for (const auto& e : options.endpoints)
    if (!is_https_url(e)) return error("the release manifest address must be https: " + e);
  auto key = parse_public_key_setting(options.pubkey);
  if (!key) return std::move(key).take_error();
  return Updater(std::move(options), *key);
}

Result<std::optional<Update>> Updater::check() const {
  std::string last_error = "no release manifest address answered";
  // A failed request or a status outside 200 to 299 moves on to the next address, and the last
  // such error is reported if none is left. The first 2xx answer is final, even when its manifest
  // does not parse or offers nothing newer.
  for (const auto& endpoint : options_.endpoints) {
    auto got = https_get(endpoint, "application/json", options_.https, {options_.manifest_max_bytes, deadline_});
    if (!got) {
      last_error = got.error();
      continue;
    }
    if (got->status < 200 || got->status > 299) {
      last_error = "release manifest request failed with status: " + std::to_string(got->status);
      continue;
    }
    auto manifest = parse_manifest(std::string_view(reinterpret_cast<const char*>(got->body.data()), got->body.size()));
    if (!manifest) return std::move(manifest).take_error();
    // An equal or lower version is no update, so a downgrade is not offered. This comes before the
    // platform lookup, so a missing platform entry is an error just when the version is newer.
    if (compare_semver(manifest->version, options_.current_version) <= 0) return std::optional<Update>{};
    auto entry = manifest->platforms.find(kPlatformName);
    if (entry == manifest->platforms.end())
      return error("the release manifest has no entry for " + std::string(kPlatformName));
    if (!is_https_url(entry->second.url)) return error("the package address must be https: " + entry->second.url);
    return std::optional<Update>{Update{manifest->version_text, entry->second.url, entry->second.signature}};
  }
  return error(last_error);
}

Result<std::vector<std::uint8_t>> Updater::download(const Update& update) const {
  auto got = https_get(update.url, "application/octet-stream", options_.https, {options_.package_max_bytes, deadline_});
  if (!got) return std::move(got).take_error();
  if (got->status < 200 || got->status > 299)
    return error("Download request failed with status: " + std::to_string(got->status));
  return std::move(got->body);
}

// The trusted comment that verification answers is dropped here; success means that both
// signatures held.
Status Updater::verify(std::span<const std::uint8_t> package, const Update& update) const {
  auto checked = verify_signature(package, update.signature, key_);
  if (!checked) return std::move(checked).take_error();
  return ok_status();
}

Status Updater::install(std::span<const std::uint8_t> package, const std::filesystem::path& executable) const {
  return install_program(executable, package);
}

}  // namespace pellor::update
