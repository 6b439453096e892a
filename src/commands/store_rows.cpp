/*
 * Reads SQLite columns into Results, checking the storage class before fetching the value, because
 * SQLite would otherwise convert it silently. Text is also checked as UTF-8, and a refusal names
 * the column's index and name. One sequence decoder serves both the strict check, which refuses
 * bad bytes, and the lossy copy, which replaces them.
 */
#include "commands/store_rows.h"

namespace pellor::commands::store {
namespace {

const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "Integer";
    case SQLITE_FLOAT:
      return "Real";
    case SQLITE_TEXT:
      return "Text";
    case SQLITE_BLOB:
      return "Blob";
    default:
      return "Null";
  }
}

// For example, "Invalid column type Null at index: 1, name: pharmacy_id".
Error invalid_type(const db::Statement& st, int col) {
  return error(std::string("Invalid column type ") + type_name(st.column_type(col)) +
               " at index: " + std::to_string(col) + ", name: " + st.column_name(col));
}

// Length of the valid UTF-8 sequence starting at s[i], or 0 when it is not one.
std::size_t utf8_sequence(const std::string& s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  if (c < 0x80) return 1;
  std::size_t len;
  // Bounds for the second byte only. The narrower ones after E0 and F0 refuse overlong forms, and
  // the one after F4 stops at U+10FFFF; C0, C1 and F5 upward start no sequence.
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF)
    len = 2;
  else if (c == 0xE0)
    len = 3, lo = 0xA0;
  else if (c >= 0xE1 && c <= 0xEC)
    len = 3;
  else if (c == 0xED)
    len = 3, hi = 0x9F;  // no surrogates
  else if (c >= 0xEE && c <= 0xEF)
    len = 3;
  else if (c == 0xF0)
    len = 4, lo = 0x90;
  else if (c >= 0xF1 && c <= 0xF3)
    len = 4;
  else if (c == 0xF4)
    len = 4, hi = 0x8F;
  else
    return 0;
  // A sequence cut off by the end of the string is invalid; testing this first keeps the reads
  // below within it.
  if (i + len > s.size()) return 0;
  if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < len; ++k)
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  return len;
}

bool valid_utf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = utf8_sequence(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace

Result<std::string> column_text(const db::Statement& st, int col) {
  // Null is refused here too; a column that may be null needs column_optional_text.
  if (st.column_type(col) != SQLITE_TEXT) return invalid_type(st, col);
  std::string s = st.text(col);
  // The answer becomes a JSON string, which must be valid UTF-8.
  if (!valid_utf8(s))
    return error("Conversion error from type Text at index: " + std::to_string(col) + ", name: " + st.column_name(col) +
                 ", invalid utf-8 sequence");
  return s;
}

Result<std::optional<std::string>> column_optional_text(const db::Statement& st, int col) {
  // Only null becomes none: empty text stays "", and a number still fails.
  if (st.is_null(col)) return std::optional<std::string>();
  auto s = column_text(st, col);
  if (!s) return std::move(s).take_error();
  return std::optional<std::string>(std::move(*s));
}

Result<std::int64_t> column_int64(const db::Statement& st, int col) {
  if (st.column_type(col) != SQLITE_INTEGER) return invalid_type(st, col);
  return st.int64(col);
}

Result<std::optional<double>> column_optional_real(const db::Statement& st, int col) {
  int type = st.column_type(col);
  if (type == SQLITE_NULL) return std::optional<double>();
  // SQLite may hold a whole number such as 5 as an integer, so both numeric classes are accepted.
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) return invalid_type(st, col);
  return std::optional<double>(st.real(col));
}

std::string lossy_utf8(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t n = utf8_sequence(bytes, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      // Moves on by a single byte, so a valid character after a broken one survives: E2 82 41
      // gives two replacement characters and then "A".
      ++i;
    } else {
      out.append(bytes, i, n);
      i += n;
    }
  }
  return out;
}

}  // namespace pellor::commands::store
