// Fuzzes the Pharmacy Server with the bytes of one request, as a peer on the
// network would send them, through the same connection handling and routes
// the host runs, over a database that starts each run with a few rows.
// Beyond not crashing or leaking, it checks that every request whose head
// arrived is answered with a status line and a JSON body, and that the
// in-place body reader agrees with the JSON reader on what is JSON and on
// the compact text it gives back.
#include <sys/socket.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lan/http_service.h"
#include "lan/json_scan.h"
#include "lan/json_text.h"
#include "lan/lan_db.h"
#include "lan/query.h"
#include "lan/request_head.h"
#include "lan/routes.h"

using namespace pellor::lan;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// One in-memory database for the whole run, kept alive by this connection;
// each request opens its own, as the host does with its file.
const LanHostConfig& config() {
  static const LanHostConfig c = [] {
    LanHostConfig k;
    k.db_path = "file:pellor-lan-fuzz?mode=memory&cache=shared";
    k.key = "40719288";
    k.name = "Front desk";
    k.pharmacy_id = "ph-1";
    return k;
  }();
  return c;
}

pellor::db::Connection& keeper() {
  static pellor::db::Connection conn = [] {
    auto c = lan_db_open(config().db_path);
    check(c.ok() && run_lan_schema(*c).ok());
    return std::move(*c);
  }();
  return conn;
}

HttpService& service() {
  static HttpService s(config().key, [](std::string method, std::string target, RequestBody body) {
    const auto t = split_target(target);
    return std::optional<LanReply>(lan_route(config(), method, t.path, t.query, std::move(body)));
  });
  return s;
}

void reset_rows() {
  check(keeper()
            .exec("DELETE FROM lan_queue; DELETE FROM api_cache; DELETE FROM image_cache;"
                  "INSERT INTO lan_queue (idem, origin, rec_json, status, updated_at) "
                  "VALUES ('w-1', 'pc-1', '{\"a\":1}', 'pending', '1');"
                  "INSERT INTO api_cache VALUES ('shared|/medicines?q=a b', '[1]', '2024-01-01T00:00:00Z');"
                  "INSERT INTO image_cache VALUES ('https://img/a.png', 'data:,', 't');")
            .ok());
}

std::string read_all(int fd) {
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

bool has_header(std::string_view head, std::string_view line) { return head.find(line) != std::string_view::npos; }

// Whether the library takes the request for a HEAD, whose answer has no
// body: its first piece names the method even when the rest of a line
// ended by "\r\n" does not parse.
bool library_sees_head(std::string_view request) {
  const auto nl = request.find('\n');
  if (nl == std::string_view::npos || nl == 0 || request[nl - 1] != '\r') return false;
  std::string_view line = request.substr(0, nl - 1);
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  std::string_view first = line.substr(0, line.find(' '));
  while (!first.empty() && (first.front() == ' ' || first.front() == '\t')) first.remove_prefix(1);
  while (!first.empty() && (first.back() == ' ' || first.back() == '\t')) first.remove_suffix(1);
  return first == "HEAD";
}

// The answer that follows any interim 100: a status line, the JSON type,
// and a body that is JSON unless the method leaves it out or it is encoded.
void check_answer(std::string_view answer, bool head_method) {
  constexpr std::string_view interim = "HTTP/1.1 100 Continue\r\n\r\n";
  if (answer.starts_with(interim)) answer.remove_prefix(interim.size());
  check(answer.starts_with("HTTP/1.1 "));
  const auto end = answer.find("\r\n\r\n");
  check(end != std::string_view::npos);
  const std::string_view head = answer.substr(0, end + 2);
  const std::string_view body = answer.substr(end + 4);
  check(has_header(head, "\r\nContent-Type: application/json\r\n"));
  if (head_method || has_header(head, "\r\nContent-Encoding: ")) return;
  check(!body.empty());
  check(parse_json(body).has_value());
}

// The in-place reader against the tree reader, over the same text.
void check_json_agreement(std::string_view text) {
  const auto tree = parse_json(text);
  check(scan_json(text, {}).has_value() == tree.has_value());
  if (!tree) return;
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (blank(text.front())) text.remove_prefix(1);
  while (blank(text.back())) text.remove_suffix(1);
  check(compact_json(text) == write_json(*tree));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view request(reinterpret_cast<const char*>(data), size);
  reset_rows();

  int ends[2];
  check(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0);
  Socket peer(ends[0]);
  // Inputs are capped well below the socket's buffer: all of it is sent
  // before the host reads, then the peer is done sending.
  check(::send(peer.fd(), request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(size));
  ::shutdown(peer.fd(), SHUT_WR);
  service().serve(Socket(ends[1]));
  const std::string answer = read_all(peer.fd());

  const auto head = head_length(request);
  if (head && *head <= kMaxHeadBytes)
    check_answer(answer, library_sees_head(request));
  else
    check(answer.empty());  // no head, no request: closed unanswered

  check_json_agreement(head ? request.substr(*head) : request);
  return 0;
}
