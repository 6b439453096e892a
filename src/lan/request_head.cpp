#include "lan/request_head.h"

#include <array>
#include <vector>

namespace pellor::lan {
namespace {

bool space_or_tab(char c) { return c == ' ' || c == '\t'; }

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The pieces of a request line as the library splits it: at every blank,
// each piece trimmed of blanks and tabs, empty pieces dropped.
std::vector<std::string_view> line_pieces(std::string_view line) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= line.size(); ++i) {
    if (i < line.size() && line[i] != ' ') continue;
    std::string_view piece = line.substr(start, i - start);
    while (!piece.empty() && space_or_tab(piece.front())) piece.remove_prefix(1);
    while (!piece.empty() && space_or_tab(piece.back())) piece.remove_suffix(1);
    if (!piece.empty()) pieces.push_back(piece);
    start = i + 1;
  }
  return pieces;
}

bool library_knows(std::string_view method) {
  static constexpr std::array<std::string_view, 10> known = {"GET",     "HEAD",    "POST",  "PUT",   "DELETE",
                                                             "CONNECT", "OPTIONS", "TRACE", "PATCH", "PRI"};
  for (auto m : known)
    if (m == method) return true;
  return false;
}

// Every "?" after the first stands encoded, so the library sees one query;
// the host reads the target as it was sent, not this one.
std::string with_one_question_mark(std::string_view target) {
  std::string out;
  bool seen = false;
  for (char c : target) {
    if (c == '?' && seen) {
      out += "%3F";
      continue;
    }
    seen = seen || c == '?';
    out += c;
  }
  return out;
}

}  // namespace

std::optional<std::size_t> head_length(std::string_view bytes) {
  // Every line ends at a "\n", so the blank line "\r\n" follows one.
  const auto blank = bytes.find("\n\r\n");
  if (blank == std::string_view::npos) return std::nullopt;
  return blank + 3;
}

RequestHead read_request_head(std::string_view head) {
  RequestHead out;
  const auto line_end = head.find('\n') + 1;
  const std::string_view line = head.substr(0, line_end);
  std::string_view rest = head.substr(line_end);

  // A line the library parses: three pieces, ended by "\r\n".
  std::string request_line(line);
  if (line.size() >= 2 && line.ends_with("\r\n")) {
    const auto pieces = line_pieces(line.substr(0, line.size() - 2));
    if (pieces.size() == 3) {
      out.method = pieces[0];
      out.target = pieces[1];
      // Any method the library knows serves here: the host's handlers see
      // the method as it was sent.
      const std::string_view method = library_knows(pieces[0]) ? pieces[0] : std::string_view("GET");
      request_line =
          std::string(method) + " " + with_one_question_mark(pieces[1]) + " " + std::string(pieces[2]) + "\r\n";
    }
  }
  out.library_head = std::move(request_line);

  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view header_line = rest.substr(0, end == std::string_view::npos ? rest.size() : end + 1);
    rest.remove_prefix(header_line.size());
    bool keep = true;
    if (header_line.ends_with("\r\n")) {
      std::string_view content = header_line.substr(0, header_line.size() - 2);
      while (!content.empty() && space_or_tab(content.back())) content.remove_suffix(1);
      if (const auto colon = content.find(':'); colon != std::string_view::npos) {
        const std::string_view name = content.substr(0, colon);
        std::string_view value = content.substr(colon + 1);
        while (!value.empty() && space_or_tab(value.front())) value.remove_prefix(1);
        if (same_name(name, "X-Lan-Key") && !out.lan_key) out.lan_key = std::string(value);
        // The host answers whole JSON texts; a range of one is no answer.
        if (same_name(name, "Range")) keep = false;
      }
    }
    if (keep) out.library_head += header_line;
  }
  return out;
}

}  // namespace pellor::lan
