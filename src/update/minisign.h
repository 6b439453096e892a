#pragma once
// minisign signatures checked with libsodium: Ed25519 over the file ("Ed")
// or over its BLAKE2b-512 hash ("ED"), plus the global signature that
// binds the trusted comment to the file signature.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace pellor::update {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// A key as the build setting holds it: the base64 text of a whole minisign
// public-key file (its untrusted-comment line and its key line).
Result<PublicKey> parse_public_key_setting(std::string_view setting);
// The text of a minisign public-key file itself.
Result<PublicKey> parse_public_key_file(std::string_view file_text);

// Checks `data` against a minisign signature file's text, or that text in
// base64 (the form release manifests carry). Answers the trusted comment.
Result<std::string> verify_signature(std::span<const std::uint8_t> data, std::string_view signature,
                                     const PublicKey& key);

}  // namespace pellor::update
