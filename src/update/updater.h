#pragma once
// The self-update facility: check the release manifest, download the
// package, verify its minisign signature, install it.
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
  // does not parse, an address that is not https.
  static Result<Updater> make(UpdaterOptions options);

  // The update on offer for this platform, or nothing when the manifest
  // offers no newer version.
  Result<std::optional<Update>> check() const;
  // The package's bytes; a failure status is an error.
  Result<std::vector<std::uint8_t>> download(const Update& update) const;
  Status verify(std::span<const std::uint8_t> package, const Update& update) const;
  Status install(std::span<const std::uint8_t> package, const std::filesystem::path& executable) const;

 private:
  Updater(UpdaterOptions options, PublicKey key) : options_(std::move(options)), key_(key) {}
  UpdaterOptions options_;
  PublicKey key_;
};

}  // namespace pellor::update
