/*
 * Turns one request into SQLite statements and a status with JSON text. lan_route opens a
 * connection, ensures the tables and picks a handler by exact method and path; the handler binds
 * the request's values as parameters and builds its reply from the result. Unusable input gives
 * 400, a missing cache row or unknown route 404, and a failed open, schema or main statement 500.
 * Nothing is kept in memory between calls, so the database file is the only state requests share.
 */
#include "lan/routes.h"

#include "db/timestamp.h"
#include "lan/json_scan.h"
#include "lan/json_text.h"
#include "lan/lan_db.h"
#include "lan/query.h"
#include "lan/utf8.h"

namespace pellor::lan {
namespace {

LanReply ok_reply(const SortedJson& value) { return {200, write_json(value)}; }

// Reads columns by position: a query used with this must select body first and cached_at second.
SortedJson cached_body(const db::Statement& st) { return SortedJson{{"body", st.text(0)}, {"cached_at", st.text(1)}}; }

// A member's text when it is a JSON string, else nothing.
std::optional<std::string> text_value(const std::optional<std::string_view>& member) {
  return member ? json_text_value(*member) : std::nullopt;
}

// The type is asked before the text is read, because SQLite may convert a value when it is fetched
// as text and its reported type is then undefined.
bool readable_text(const db::Statement& st, int col) {
  return st.column_type(col) == SQLITE_TEXT && is_valid_utf8(st.text(col));
}
bool readable_optional_text(const db::Statement& st, int col) {
  return st.column_type(col) == SQLITE_NULL || readable_text(st, col);
}

LanReply list_queue(db::Connection& conn, std::string_view query) {
  const auto after_text = query_param(query, "after");
  // A missing or unreadable number counts as 0 and lists from the start. "after=+5" is such a
  // case: the "+" decodes to a blank, which parse_int64 refuses.
  const std::int64_t after = after_text ? parse_int64(*after_text).value_or(0) : 0;
  const auto status = query_param(query, "status");

  // With ?2 NULL the status test passes for every row. Ascending seq lets a caller go on from the
  // last seq it received. The limit counts rows before the check below drops some, so a reply
  // shorter than 5000 does not prove the queue is exhausted.
  auto st = conn.prepare(
      "SELECT seq, idem, origin, status, error, rec_json FROM lan_queue WHERE seq > ?1\n"
      "       AND (?2 IS NULL OR status = ?2) ORDER BY seq ASC LIMIT 5000");
  if (!st) return error_reply(500, st.error());
  if (auto s = st->bind(1, after); !s) return error_reply(500, s.error());
  if (auto s = st->bind(2, status); !s) return error_reply(500, s.error());

  SortedJson rows = SortedJson::array();
  for (;;) {
    auto more = st->step();
    if (!more) return error_reply(500, more.error());
    if (!*more) break;
    // A row some other writer stored with the wrong kinds of values is left
    // out rather than failing the whole listing.
    if (st->column_type(0) != SQLITE_INTEGER || !readable_text(*st, 1) || !readable_optional_text(*st, 2) ||
        !readable_text(*st, 3) || !readable_optional_text(*st, 4) || !readable_text(*st, 5))
      continue;
    // A record that does not parse, or nests too deep, is listed with a null rec, so its idem, seq
    // and status still reach the caller.
    auto rec = parse_json(st->text(5));
    auto origin = st->optional_text(2);
    auto err = st->optional_text(4);
    rows.push_back(SortedJson{{"error", err ? SortedJson(*err) : SortedJson(nullptr)},
                              {"idem", st->text(1)},
                              {"origin", origin ? SortedJson(*origin) : SortedJson(nullptr)},
                              {"rec", rec ? std::move(*rec) : SortedJson(nullptr)},
                              {"seq", st->int64(0)},
                              {"status", st->text(3)}});
  }
  return ok_reply(rows);
}

// Queues a record once per idem. A repeat leaves the stored row as it is, even when its rec or
// status differs, and is answered with 200, duplicate true and the first row's seq, so a sender
// can retry after a lost reply.
LanReply enqueue(db::Connection& conn, RequestBody body) {
  // Read in place: a body near the cap is not held a second time as a tree.
  const auto members = scan_json(body.view(), {"idem", "rec", "origin", "status"});
  if (!members) return error_reply(400, "invalid json");
  const auto& m = *members;
  const auto idem = text_value(m[0]);
  if (!idem || idem->empty()) return error_reply(400, "idem required");
  if (!m[1]) return error_reply(400, "rec required");
  const auto origin = text_value(m[2]);
  const auto status = text_value(m[3]).value_or("pending");
  // The members are views into the body, so whatever is needed from them must be in strings of its
  // own before the clear below; m must not be read after it. rec_json is also declared ahead of
  // the statement it is bound to, and so outlives it.
  const std::string rec_json = compact_json(*m[1]);
  body.clear();  // from here the record's text is the one copy kept

  auto ins = conn.prepare(
      "INSERT OR IGNORE INTO lan_queue (idem, origin, rec_json, status, updated_at) VALUES (?1, ?2, ?3, ?4, ?5)");
  if (!ins) return error_reply(500, ins.error());
  // All five binds run before the first result is looked at. The timestamp string is gone before
  // run(), so bind has to keep its own copy of it.
  for (auto s : {ins->bind(1, std::string_view(*idem)), ins->bind(2, origin), ins->bind_static(3, rec_json),
                 ins->bind(4, std::string_view(status)), ins->bind(5, std::string_view(db::unix_seconds_text()))})
    if (!s) return error_reply(500, s.error());
  if (auto s = ins->run(); !s) return error_reply(500, s.error());
  // An ignored insert changes no row. The count belongs to the connection's latest completed
  // change, so it is read before anything else is written.
  const bool duplicate = sqlite3_changes(conn.handle()) == 0;

  // The insert has already taken effect, so a failure in this lookup is not reported as an error;
  // the reply then carries seq 0.
  std::int64_t seq = 0;
  if (auto sel = conn.prepare("SELECT seq FROM lan_queue WHERE idem = ?1");
      sel && sel->bind(1, std::string_view(*idem))) {
    if (auto row = sel->step(); row && *row) seq = sel->int64(0);
  }
  return ok_reply(SortedJson{{"duplicate", duplicate}, {"seq", seq}});
}

// Sets status and error together: without a text "error" in the body, the row's earlier error is
// not kept. An idem that matches no row is no failure; the reply is 200 with updated 0.
LanReply mark(db::Connection& conn, const RequestBody& body) {
  const auto members = scan_json(body.view(), {"idem", "status", "error"});
  if (!members) return error_reply(400, "invalid json");
  const auto& m = *members;
  const auto idem = text_value(m[0]);
  if (!idem) return error_reply(400, "idem required");
  const auto status = text_value(m[1]);
  if (!status) return error_reply(400, "status required");
  const auto err = text_value(m[2]);

  auto up = conn.prepare("UPDATE lan_queue SET status = ?2, error = ?3, updated_at = ?4 WHERE idem = ?1");
  if (!up) return error_reply(500, up.error());
  for (auto s : {up->bind(1, std::string_view(*idem)), up->bind(2, std::string_view(*status)), up->bind(3, err),
                 up->bind(4, std::string_view(db::unix_seconds_text()))})
    if (!s) return error_reply(500, s.error());
  if (auto s = up->run(); !s) return error_reply(500, s.error());
  return ok_reply(SortedJson{{"updated", sqlite3_changes(conn.handle())}});
}

// One-row lookups: the row's answer, 404 "not cached" without one.
template <typename Answer>
LanReply lookup(db::Connection& conn, const char* sql, const std::string& param, Answer answer) {
  auto st = conn.prepare(sql);
  if (!st) return error_reply(500, st.error());
  if (auto s = st->bind(1, std::string_view(param)); !s) return error_reply(500, s.error());
  auto row = st->step();
  if (!row) return error_reply(500, row.error());
  if (!*row) return error_reply(404, "not cached");
  // The row is only readable while the statement stands on it, so answer must copy what it needs
  // into the JSON value.
  return ok_reply(answer(*st));
}

}  // namespace

LanReply error_reply(int status, std::string_view text) {
  return {status, write_json(SortedJson{{"error", std::string(text)}})};
}

// The database is opened before the route is chosen, so even a ping or an unknown path gets 500
// when the file cannot be opened. A known path with the wrong method falls through to 404.
LanReply lan_route(const LanHostConfig& config, std::string_view method, std::string_view path, std::string_view query,
                   RequestBody body) {
  auto conn = lan_db_open(config.db_path);
  if (!conn) return error_reply(500, conn.error());
  if (auto s = run_lan_schema(*conn); !s) return error_reply(500, s.error());

  if (method == "GET") {
    if (path == "/lan/ping")
      return ok_reply(
          SortedJson{{"app", "pellor-pro"}, {"name", config.name}, {"ok", true}, {"pharmacy_id", config.pharmacy_id}});
    if (path == "/lan/queue") return list_queue(*conn, query);
    if (path == "/lan/cache") {
      auto key = query_param(query, "key");
      if (!key) return error_reply(400, "key required");
      return lookup(*conn, "SELECT body, cached_at FROM api_cache WHERE cache_key = ?1", *key, cached_body);
    }
    if (path == "/lan/cache-like") {
      auto prefix = query_param(query, "prefix");
      if (!prefix) return error_reply(400, "prefix required");
      // Comparing with substr rather than LIKE keeps "%" and "_" in the prefix literal and the
      // match case-sensitive. An empty prefix matches every key and yields the newest entry.
      return lookup(*conn,
                    "SELECT body, cached_at FROM api_cache WHERE substr(cache_key, 1, length(?1)) = ?1\n"
                    "       ORDER BY cached_at DESC LIMIT 1",
                    *prefix, cached_body);
    }
    if (path == "/lan/image") {
      auto url = query_param(query, "url");
      if (!url) return error_reply(400, "url required");
      return lookup(*conn, "SELECT data_url FROM image_cache WHERE url = ?1", *url, [](const db::Statement& st) {
        return SortedJson{{"data_url", st.text(0)}};
      });
    }
  } else if (method == "POST") {
    // Only the insert takes the body over, so that it can free it early; mark just reads it.
    if (path == "/lan/queue") return enqueue(*conn, std::move(body));
    if (path == "/lan/queue/mark") return mark(*conn, body);
  }
  return error_reply(404, "unknown route");
}

}  // namespace pellor::lan
