/*
 * Turns minisign key and signature text into raw bytes and checks them with libsodium. A key from
 * the build setting is unwrapped from base64 and then read as an ordinary key file, giving an id
 * and an Ed25519 key. Verification splits the signature into four lines, decodes the two base64
 * ones and compares key ids before checking a signature. The trusted comment is answered after two
 * signatures hold: one over the data or its hash, and one that ties the comment to the first. Bad
 * input comes back as an error, while a failed libsodium start ends the process.
 */
#include "update/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace pellor::update {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr std::size_t kSigSize = crypto_sign_BYTES;  // 64

// sodium_init answers 1 when the library was already set up, so just a negative result counts as
// failure. The once flag lets several threads arrive here together.
void init_sodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) std::abort();  // no usable random source: nothing can be checked
  });
}

Result<std::vector<std::uint8_t>> from_base64(std::string_view text) {
  init_sodium();
  // Four characters carry three bytes, and the extra 3 leaves room for a short last group: a
  // 56-character key line gets 56 / 4 * 3 + 3 = 45 bytes for its 42.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t len = 0;
  const char* end = nullptr;
  // No characters are ignored, so a space or line break stops the decoding. Because `end` is
  // passed, libsodium reports where it stopped instead of failing on leftovers, and the comparison
  // with the text's end is what refuses them.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return error("not valid base64");
  out.resize(len);
  return out;
}

// Splits into lines, dropping a trailing "\r" from each and a final empty line.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into the caller's buffer, which must outlive them. Empty lines in the middle
  // are kept, so the exact line counts the callers demand also refuse stray blank lines.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

bool looks_like_minisign_text(std::string_view text) { return text.starts_with(kUntrusted); }

}  // namespace

Result<PublicKey> parse_public_key_file(std::string_view file_text) {
  auto lines = lines_of(file_text);
  if (lines.size() != 2 || !lines[0].starts_with(kUntrusted)) return error("not a minisign public key");
  auto raw = from_base64(lines[1]);
  // Two algorithm bytes, eight of key id and 32 of key, 42 in all. This exact size keeps the fixed
  // offsets below in range.
  if (!raw || raw->size() != 2 + 8 + 32) return error("not a minisign public key");
  const auto& b = *raw;
  if (b[0] != 'E' || b[1] != 'd') return error("unsupported public key algorithm");
  PublicKey key;
  std::copy(b.begin() + 2, b.begin() + 10, key.key_id.begin());
  std::copy(b.begin() + 10, b.end(), key.key.begin());
  return key;
}

Result<PublicKey> parse_public_key_setting(std::string_view setting) {
  auto text = from_base64(setting);
  if (!text) return error("the updater's public key is not base64");
  return parse_public_key_file(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
}

Result<std::string> verify_signature(std::span<const std::uint8_t> data, std::string_view signature,
                                     const PublicKey& key) {
  init_sodium();
  // Declared outside the block because `signature`, and later the line views and the comment, may
  // point into it.
  std::string decoded;
  if (!looks_like_minisign_text(signature)) {
    auto raw = from_base64(signature);
    if (!raw) return error("the signature is neither minisign text nor base64 of it");
    decoded.assign(raw->begin(), raw->end());
    signature = decoded;
  }
  auto lines = lines_of(signature);
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return error("malformed signature");

  auto sig = from_base64(lines[1]);
  if (!sig || sig->size() != 2 + 8 + kSigSize) return error("malformed signature");
  auto global = from_base64(lines[3]);
  if (!global || global->size() != kSigSize) return error("malformed signature");

  const std::uint8_t* alg = sig->data();
  const std::uint8_t* key_id = sig->data() + 2;
  const std::uint8_t* file_sig = sig->data() + 10;
  // The id is covered by neither signature. It gives a clearer error for a wrong key, and the
  // proof comes from the checks below.
  if (!std::equal(key_id, key_id + 8, key.key_id.begin())) return error("signed by another key");

  if (alg[0] == 'E' && alg[1] == 'd') {
    if (crypto_sign_verify_detached(file_sig, data.data(), data.size(), key.key.data()) != 0)
      return error("signature does not match");
  } else if (alg[0] == 'E' && alg[1] == 'D') {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
    if (crypto_sign_verify_detached(file_sig, hash.data(), hash.size(), key.key.data()) != 0)
      return error("signature does not match");
  } else {
    return error("unsupported signature algorithm");
  }

  // The trusted comment is only worth its name once its own signature holds.
  std::string_view comment = lines[2].substr(kTrusted.size());
  // The second signature covers the 64 raw signature bytes followed by the comment without its
  // prefix or line ending. The algorithm bytes and key id are left out, and adding them would make
  // good signatures fail.
  std::vector<std::uint8_t> bound(file_sig, file_sig + kSigSize);
  bound.insert(bound.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(global->data(), bound.data(), bound.size(), key.key.data()) != 0)
    return error("trusted comment signature does not match");
  return std::string(comment);
}

}  // namespace pellor::update
