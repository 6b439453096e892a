#pragma once
// The self-update facility: check the release manifest, download the
// package, verify its minisign signature, install it.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/semver.h"
#include "update/https.h"
#include "update/manifest.h"
#include "update/minisign.h"

namespace pellor::update {

struct UpdaterOptions {
  std::vector<std::string> endpoints;  // release manifest addresses, tried in order
  std::string pubkey;                  // base64 of a minisign public-key file
  SemVer current_version;
  HttpsOptions https;
  // One attempt reads nothing without bound and ends by its time limit,
  // however slowly or endlessly a server sends.
  std::size_t manifest_max_bytes = 1u << 20;
  std::size_t package_max_bytes = 256u << 20;  // the program is a few tens of MiB
  std::chrono::seconds attempt_limit{30 * 60};
};

// What an attempt carries from the check to the install.
struct Update {
  std::string version;  // the offered version text, as the manifest wrote it
  std::string url;
  std::string signature;
};

class Updater {
 public:
  // Refuses options that could never verify or could leave TLS: a key that
  // does not parse, an address that is not https. The attempt's time limit
  // runs from here.
  static Result<Updater> make(UpdaterOptions options);

  // The update on offer for this platform, or nothing when the manifest
  // offers no newer version.
  Result<std::optional<Update>> check() const;
  // The package's bytes; a failure status is an error.
  Result<std::vector<std::uint8_t>> download(const Update& update) const;
  Status verify(std::span<const std::uint8_t> package, const Update& update) const;
  Status install(std::span<const std::uint8_t> package, const std::filesystem::path& executable) const;

 private:
  Updater(UpdaterOptions options, PublicKey key)
      : options_(std::move(options)), key_(key), deadline_(std::chrono::steady_clock::now() + options_.attempt_limit) {}
  UpdaterOptions options_;
  PublicKey key_;
  std::chrono::steady_clock::time_point deadline_;
};

}  // namespace pellor::update
