#pragma once
// The release manifest: the offered version, optional notes and date, and
// one download per platform.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/semver.h"

namespace pellor::update {

// The name this build looks for under "platforms".
inline constexpr std::string_view kPlatformName = "linux-x86_64";

struct PlatformRelease {
  std::string url;
  std::string signature;  // minisign signature text (or its base64)
};

struct Manifest {
  std::string version_text;
  SemVer version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::map<std::string, PlatformRelease, std::less<>> platforms;
};

Result<Manifest> parse_manifest(std::string_view json_text);

}  // namespace pellor::update
