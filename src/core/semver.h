#pragma once
// Semantic versions (major.minor.patch[-pre][+build]).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace pellor {

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // dot-separated pre-release identifiers
};

Result<SemVer> parse_semver(std::string_view text);
// Negative, zero or positive; build metadata is ignored and a pre-release
// sorts before its release, as semantic versioning defines.
int compare_semver(const SemVer& a, const SemVer& b);

}  // namespace pellor
