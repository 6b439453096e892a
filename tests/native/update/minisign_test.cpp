/*
 * Checks verify_signature and parse_public_key_setting against keys and signatures made by the
 * minisign tool itself. The Signed fixture makes two key pairs and a program file in a folder of
 * its own; the tests sign that file, then change the data, the signature text or the key and
 * expect a refusal. with_line and line_of work on single lines of the signature text, so one part
 * can be altered while the others stay as the tool wrote them.
 */
#include "update/minisign.h"

#include <gtest/gtest.h>

#include "build_settings.h"
#include "release_rig.h"

namespace pellor::update {
namespace {

using namespace pellor::testing;

// Line `n` (0-based) of a signature file's text, replaced.
std::string with_line(const std::string& sig, int n, const std::string& line) {
  std::vector<std::string> lines;
  std::istringstream in(sig);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // at() throws when the text has no line n, so a case cannot pass with its signature left
  // unedited.
  lines.at(n) = line;
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

std::string line_of(const std::string& sig, int n) {
  std::istringstream in(sig);
  std::string l;
  for (int i = 0; i <= n; ++i) std::getline(in, l);
  return l;
}

struct Signed {
  // Declared first because the keys and the file below are created inside it.
  TempDir dir;
  SigningKey key = SigningKey::make(dir.path(), "release");
  SigningKey other = SigningKey::make(dir.path(), "other");
  fs::path file = dir.path() / "pellor-pro";
  // The literal is split because a hex escape takes every hex digit that follows: "\x7fE" would
  // read the E as part of the number. The explicit 17 counts the 0x7f byte and the 16 characters
  // after it.
  std::string content = std::string(
                            "\x7f"
                            "ELF new program\n",
                            17) +
                        std::string(3000, 'x');
  PublicKey pk;

  Signed() {
    write_text(file, content);
    auto parsed = parse_public_key_setting(key.setting());
    EXPECT_TRUE(parsed.ok()) << parsed.error();
    // ASSERT macros cannot be used in a constructor, so a failed parse is reported above and pk is
    // left at its default here.
    if (parsed) pk = *parsed;
  }
};

TEST(VerifySignature, both_minisign_algorithms_verify_as_file_text_or_base64) {
  Signed s;
  const std::string prehashed = s.key.sign(s.file);
  const std::string legacy = s.key.sign(s.file, /*legacy=*/true);
  ASSERT_TRUE(unbase64(line_of(prehashed, 1)).starts_with("ED"));
  ASSERT_TRUE(unbase64(line_of(legacy, 1)).starts_with("Ed"));
  for (const std::string& sig : {prehashed, legacy, base64(prehashed), base64(legacy)}) {
    auto r = verify_signature(bytes_of(s.content), sig, s.pk);
    ASSERT_TRUE(r.ok()) << r.error();
    // On success the result is the trusted comment without its prefix, the text that
    // SigningKey::sign passes with -t.
    EXPECT_EQ(*r, "pellor test release");
  }
}

TEST(VerifySignature, tampering_or_a_foreign_key_is_refused) {
  Signed s;
  const std::string prehashed = s.key.sign(s.file);
  const std::string legacy = s.key.sign(s.file, true);
  const std::string foreign = s.other.sign(s.file);

  std::string flipped = s.content;
  // Turns one 'x' into 'y' and keeps the length, so only a check over the content can notice.
  flipped[1000] ^= 0x01;
  std::string shorter = s.content.substr(0, s.content.size() - 1);

  // The foreign signature under our key id: the id alone must not pass it.
  std::string foreign_raw = unbase64(line_of(foreign, 1));
  std::string ours_raw = unbase64(line_of(prehashed, 1));
  // The decoded line holds 2 bytes of algorithm name, 8 bytes of key id, then the signature, so
  // this swaps bytes 2 to 9 and leaves the signature alone.
  foreign_raw.replace(2, 8, ours_raw.substr(2, 8));
  const std::string forged_id = with_line(foreign, 1, base64(foreign_raw));

  // Another algorithm name over the same signature bytes.
  std::string relabelled_raw = ours_raw;
  // "ED" becomes "Ed", which claims a signature over the file itself instead of over its hash.
  relabelled_raw[1] = 'd';
  const std::string relabelled = with_line(prehashed, 1, base64(relabelled_raw));

  struct Case {
    const char* what;
    std::string data, sig;
  };
  const Case cases[] = {
      {"one byte flipped (prehashed)", flipped, prehashed},
      {"one byte flipped (legacy)", flipped, legacy},
      {"last byte cut off", shorter, prehashed},
      {"signed by another key", s.content, foreign},
      {"another key's signature with our key id", s.content, forged_id},
      {"algorithm name changed", s.content, relabelled},
      {"trusted comment changed", s.content, with_line(prehashed, 2, "trusted comment: pellor test release 2")},
      {"global signature missing", s.content, with_line(prehashed, 3, "")},
      {"not a signature", s.content, "hello"},
      {"empty", s.content, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(verify_signature(bytes_of(c.data), c.sig, s.pk).ok());
  }
}

TEST(PublicKeySetting, the_project_key_parses_and_malformed_settings_are_refused) {
  std::string project = PELLOR_UPDATER_PUBKEY;
  EXPECT_EQ(project.size(), 152u);
  EXPECT_TRUE(parse_public_key_setting(project).ok());

  TempDir dir;
  SigningKey k = SigningKey::make(dir.path(), "k");
  const std::string file = read_text(k.pub);
  const std::string key_line = line_of(file, 1);
  // The setting has to be base64 of the whole two-line key file. Refused here are the bare file,
  // its key line alone, that line encoded without the comment line, a comment with no key, and a
  // key of 41 bytes (2 + 39) where 2 of name, 8 of id and 32 of key make 42.
  for (const std::string& bad : {std::string(""), file, key_line, base64(key_line), base64("untrusted comment: x\n"),
                                 base64(with_line(file, 1, base64("Ed" + std::string(39, 'k'))))}) {
    EXPECT_FALSE(parse_public_key_setting(bad).ok()) << bad;
  }
}

}  // namespace
}  // namespace pellor::update
