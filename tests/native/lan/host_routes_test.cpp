// The Pharmacy Server's HTTP routes, over real HTTP on loopback, against a
// real database file.
#include <gtest/gtest.h>

#include <filesystem>

#include "lan/routes.h"
#include "lan_support.h"

namespace pellor::lan::testing {
namespace {

// Sends requests to a running host and compares its answers as text, which makes status, key order
// and spacing part of each check. Tests that need exact headers or a body that never arrives write
// the request by hand and send it with raw_http; the others use the host's client call, where a
// refusal reads as "404:{...}". Rows that the routes would not write themselves are put in, and
// stored values read back, by SQL beside the server. Each header passed to get_request must end in
// its own line break, since only the closing blank line is added here.
std::string get_request(const std::string& path, const std::string& headers) {
  return "GET " + path + " HTTP/1.1\r\nHost: x\r\n" + headers + "\r\n";
}

TEST(LanHost, PingAnswersItsFourKeysInAscendingOrderAsCompactJson) {
  TestHost host("Counter \"2\"", "ph-9");
  auto res = raw_http(host.config.port, get_request("/lan/ping", std::string("X-Lan-Key: ") + kKey + "\r\n"));
  EXPECT_EQ(status_line(res), "HTTP/1.1 200 OK");
  EXPECT_NE(res.find("Content-Type: application/json\r\n"), std::string::npos) << res;
  // The name holds quotes, so this also shows that they are escaped in the reply.
  EXPECT_EQ(body_of(res), R"({"app":"pellor-pro","name":"Counter \"2\"","ok":true,"pharmacy_id":"ph-9"})");
}

// Both spellings count as the same header and the first one decides, so a right key in second
// place is still refused. The longer and the shortened value catch a comparison that stops at the
// end of the shorter string.
TEST(LanHost, PairingKeyIsJudgedByTheFirstHeaderNameIgnoringCaseValueByteForByte) {
  TestHost host;
  const std::string k = kKey;
  struct Case {
    const char* what;
    std::string headers;
    bool authorised;
  } cases[] = {
      {"exact header", "X-Lan-Key: " + k + "\r\n", true},
      {"lower-case name", "x-lan-key: " + k + "\r\n", true},
      {"upper-case name", "X-LAN-KEY: " + k + "\r\n", true},
      {"missing", "", false},
      {"empty value", "X-Lan-Key: \r\n", false},
      {"one digit off", "X-Lan-Key: 40719289\r\n", false},
      {"longer value", "X-Lan-Key: " + k + "0\r\n", false},
      {"prefix of the key", "X-Lan-Key: 4071928\r\n", false},
      {"right key first, wrong second", "X-Lan-Key: " + k + "\r\nx-lan-key: nope\r\n", true},
      {"wrong key first, right second", "x-lan-key: nope\r\nX-Lan-Key: " + k + "\r\n", false},
  };
  for (const auto& c : cases) {
    auto res = raw_http(host.config.port, get_request("/lan/ping", c.headers));
    if (c.authorised) {
      EXPECT_EQ(status_line(res), "HTTP/1.1 200 OK") << c.what;
    } else {
      EXPECT_EQ(status_line(res), "HTTP/1.1 401 Unauthorized") << c.what;
      // A missing key and a wrong one get the same body, so the reply does not tell which it was.
      EXPECT_EQ(body_of(res), R"({"error":"wrong or missing pairing key"})") << c.what;
    }
  }
}

TEST(LanHost, KeyValueDifferingOnlyInCaseIsRefused) {
  TestHost host("h", "p");
  stop_host();
  // Only a key with letters can show whether case matters in the value, so the host is started
  // again with one. The two requests below differ in nothing but case.
  host.config.key = "AbCdEf12";
  ASSERT_TRUE(start_host(host.config).ok());
  ASSERT_TRUE(wait_listening(host.config.port));
  EXPECT_EQ(status_line(raw_http(host.config.port, get_request("/lan/ping", "X-Lan-Key: abcdef12\r\n"))),
            "HTTP/1.1 401 Unauthorized");
  EXPECT_EQ(status_line(raw_http(host.config.port, get_request("/lan/ping", "X-Lan-Key: AbCdEf12\r\n"))),
            "HTTP/1.1 200 OK");
}

TEST(LanHost, RefusedRequestIsAnsweredWithoutItsBodyAndWithoutTheDatabase) {
  TestHost host;
  // Put a folder where the database file was: any request that opened the
  // database would now fail with 500.
  std::filesystem::remove(host.config.db_path);
  std::filesystem::create_directory(host.config.db_path);

  // Twice the cap, so a host that looked at the size before the key would not answer 401 here.
  const std::string huge = std::to_string(kMaxBodyBytes * 2);
  for (const char* expect : {"", "Expect: 100-continue\r\n"}) {
    // The announced body is never sent: the 401 can only come, before the
    // service's own 5 s read time-out, when the host does not wait for it.
    auto res = raw_http(host.config.port,
                        "POST /lan/queue HTTP/1.1\r\nHost: x\r\nX-Lan-Key: wrong\r\nContent-Type: application/json\r\n"
                        "Content-Length: " +
                            huge + "\r\n" + expect + "\r\n",
                        4500ms);
    // With the Expect header, an interim "100 Continue" would invite the client to send a body
    // that is going to be refused.
    EXPECT_EQ(res.find("100 Continue"), std::string::npos) << res;
    EXPECT_EQ(status_line(res), "HTTP/1.1 401 Unauthorized") << expect;
    EXPECT_EQ(body_of(res), R"({"error":"wrong or missing pairing key"})");
  }

  // The counter-check: with the right key even a ping reaches the database and fails on the
  // folder. Without this, the 401s above would not prove that the database was left alone.
  auto authorised = host.call("GET", "/lan/ping");
  ASSERT_FALSE(authorised.ok());
  // rfind from position 0 tests only the start of the text, leaving the database's own wording of
  // the cause open.
  EXPECT_EQ(authorised.error().rfind("500:{\"error\":", 0), 0u) << authorised.error();
}

TEST(LanHost, OversizedBodyWithAWrongKeyIsRefusedBeforeItIsSent) {
  TestHost host;
  std::string body = R"({"idem":"big","rec":")" + std::string(kMaxBodyBytes + 1024, 'a') + "\"}";
  // The client announces 100-continue for a body this large and is told
  // no before it sends any of it.
  auto r = host.call("POST", "/lan/queue", body, "wrong-key");
  // The error is the host's own 401 and body, not a broken connection from an upload cut short.
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), R"(401:{"error":"wrong or missing pairing key"})");
}

// Sent over a plain socket: a 64 MiB request on a loaded machine under the
// sanitizers can outlast the client call's own 20 s bound.
std::string post_queue_raw(const TestHost& host, const std::string& body) {
  auto res = raw_http(host.config.port,
                      "POST /lan/queue HTTP/1.1\r\nHost: x\r\nX-Lan-Key: " + std::string(kKey) +
                          "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                          "\r\n\r\n" + body,
                      90s);
  // Gives the status line and the body in one string, such as `HTTP/1.1 200 OK
  // {"duplicate":false,"seq":1}`, so one comparison covers both.
  return status_line(res) + " " + body_of(res);
}

TEST(LanHost, BodyOverTheCapIsCutAtSixtyFourMebibytesAndReadsAsInvalidJson) {
  TestHost host;
  // Valid JSON as sent; only blanks are left once it is cut at the cap.
  const std::string body = std::string(kMaxBodyBytes, ' ') + R"({"idem":"big","rec":1})";
  EXPECT_EQ(post_queue_raw(host, body), R"(HTTP/1.1 400 Bad Request {"error":"invalid json"})");
  // The refused body must not leave a row behind.
  EXPECT_EQ(host.sql_text("SELECT COUNT(*) FROM lan_queue"), "0");
}

TEST(LanHost, BodyEndingJustInsideTheCapIsTaken) {
  TestHost host;
  const std::string record = R"({"idem":"big","rec":1})";
  // The record has 22 bytes, so 67,108,842 blanks go in front and the body is exactly 67,108,864
  // bytes long. A cut one byte too early would lose the closing brace and turn this into a 400.
  const std::string body = std::string(kMaxBodyBytes - record.size(), ' ') + record;
  EXPECT_EQ(post_queue_raw(host, body), R"(HTTP/1.1 200 OK {"duplicate":false,"seq":1})");
}

TEST(LanHost, QueueInsertIsOncePerIdemAndNeverChangesTheExistingRow) {
  TestHost host;
  EXPECT_EQ(host.answer("POST", "/lan/queue", R"({"idem":"w-1","rec":{"b":1,"a":[2]},"origin":"pc-1a"})"),
            R"({"duplicate":false,"seq":1})");
  // A marker that shows any later write to the row: if the repeated insert below refreshed the
  // time, the 7 would be gone.
  host.sql("UPDATE lan_queue SET updated_at = '7'");
  // A null rec is accepted, unlike an absent one. This row also moves the newest seq on to 2, so
  // the duplicate below must look up its own seq, 1, and not report the last one.
  EXPECT_EQ(host.answer("POST", "/lan/queue", R"({"idem":"w-2","rec":null})"), R"({"duplicate":false,"seq":2})");
  EXPECT_EQ(
      host.answer("POST", "/lan/queue", R"({"idem":"w-1","rec":{"other":true},"origin":"pc-2b","status":"synced"})"),
      R"({"duplicate":true,"seq":1})");
  // The record is stored with its keys sorted, "a" before "b" though sent the other way round.
  // Status and origin stay those of the first insert, although the repeat sent others.
  EXPECT_EQ(host.sql_text("SELECT rec_json || '|' || status || '|' || origin || '|' || updated_at FROM lan_queue "
                          "WHERE idem = 'w-1'"),
            R"({"a":[2],"b":1}|pending|pc-1a|7)");
  EXPECT_EQ(host.sql_text("SELECT COUNT(*) FROM lan_queue"), "2");
}

// The checks run in the order JSON, idem, then rec or status: "[]" lacks both idem and rec and is
// told about idem. Text that is not valid UTF-8 and arrays nested 200 deep count as invalid JSON.
// An empty idem is refused by the insert, while mark takes it as a name that matches no row and
// answers 0 updated.
TEST(LanHost, QueueWritesRefuseMissingOrMistypedMembersFirstCheckWinning) {
  TestHost host;
  struct Case {
    const char* path;
    std::string body;
    std::string answer;
  } cases[] = {
      {"/lan/queue", "not json", R"(400:{"error":"invalid json"})"},
      {"/lan/queue", "", R"(400:{"error":"invalid json"})"},
      {"/lan/queue", "{\"idem\":\"x\",\"rec\":\"\xff\"}", R"(400:{"error":"invalid json"})"},
      {"/lan/queue", std::string(200, '[') + std::string(200, ']'), R"(400:{"error":"invalid json"})"},
      {"/lan/queue", "[]", R"(400:{"error":"idem required"})"},
      {"/lan/queue", R"({"rec":1})", R"(400:{"error":"idem required"})"},
      {"/lan/queue", R"({"idem":"","rec":1})", R"(400:{"error":"idem required"})"},
      {"/lan/queue", R"({"idem":7,"rec":1})", R"(400:{"error":"idem required"})"},
      {"/lan/queue", R"({"idem":"a"})", R"(400:{"error":"rec required"})"},
      {"/lan/queue/mark", "{", R"(400:{"error":"invalid json"})"},
      {"/lan/queue/mark", R"({"status":"synced"})", R"(400:{"error":"idem required"})"},
      {"/lan/queue/mark", R"({"idem":null,"status":"synced"})", R"(400:{"error":"idem required"})"},
      {"/lan/queue/mark", R"({"idem":"a"})", R"(400:{"error":"status required"})"},
      {"/lan/queue/mark", R"({"idem":"a","status":3})", R"(400:{"error":"status required"})"},
      {"/lan/queue/mark", R"({"idem":"","status":"synced"})", R"({"updated":0})"},
      {"/lan/queue/mark", R"({"idem":"nobody","status":"synced"})", R"({"updated":0})"},
  };
  for (const auto& c : cases) EXPECT_EQ(host.answer("POST", c.path, c.body), c.answer) << c.path << " " << c.body;
  // Neither the refused inserts nor marking an unknown idem creates a row.
  EXPECT_EQ(host.sql_text("SELECT COUNT(*) FROM lan_queue"), "0");
}

TEST(LanHost, QueueListingIsSortedEntriesWithDefaultsAndFilters) {
  TestHost host;
  // No status, then one of another JSON type: both stored as pending.
  ASSERT_TRUE(host.call("POST", "/lan/queue", R"({"idem":"a","rec":{"z":{"y":1,"x":2},"m":null},"origin":5})"));
  ASSERT_TRUE(host.call("POST", "/lan/queue", R"({"idem":"b","rec":[1],"status":{"s":1},"origin":"pc-1"})"));
  ASSERT_TRUE(host.call("POST", "/lan/queue", R"({"idem":"c","rec":"r","status":"imported"})"));
  // Mark replaces the status given at the insert and sets the error, both of which show in entry c
  // below.
  EXPECT_EQ(host.answer("POST", "/lan/queue/mark", R"({"idem":"c","status":"failed","error":"refused"})"),
            R"({"updated":1})");
  // Written past the route, which would refuse such text. The row is still listed, with rec as
  // null, and its status comes from the column's default.
  host.sql("INSERT INTO lan_queue (idem, rec_json, updated_at) VALUES ('d', 'not json {', '1')");

  const std::string a =
      R"({"error":null,"idem":"a","origin":null,"rec":{"m":null,"z":{"x":2,"y":1}},"seq":1,"status":"pending"})";
  const std::string b = R"({"error":null,"idem":"b","origin":"pc-1","rec":[1],"seq":2,"status":"pending"})";
  const std::string c = R"({"error":"refused","idem":"c","origin":null,"rec":"r","seq":3,"status":"failed"})";
  const std::string d = R"({"error":null,"idem":"d","origin":null,"rec":null,"seq":4,"status":"pending"})";
  // `after` is exclusive: 2 leaves seq 3 and 4. A value that is no whole number, has a leading
  // blank or is too large for 64 bits is ignored, so the full list comes back; a plus sign is
  // allowed but must be sent as %2B, since a bare one decodes to a blank. An empty status is not
  // ignored: it filters for rows whose status is empty, and there are none.
  struct Case {
    const char* query;
    std::string answer;
  } cases[] = {
      {"", "[" + a + "," + b + "," + c + "," + d + "]"},
      {"?after=abc", "[" + a + "," + b + "," + c + "," + d + "]"},
      {"?after=%201", "[" + a + "," + b + "," + c + "," + d + "]"},
      {"?after=2", "[" + c + "," + d + "]"},
      {"?after=%2B2", "[" + c + "," + d + "]"},
      {"?after=-5&status=failed", "[" + c + "]"},
      {"?status=pending&after=1", "[" + b + "," + d + "]"},
      {"?status=", "[]"},
      {"?status", "[]"},
      {"?after=99999999999999999999", "[" + a + "," + b + "," + c + "," + d + "]"},
      {"?after=4", "[]"},
  };
  for (const auto& q : cases) EXPECT_EQ(host.answer("GET", std::string("/lan/queue") + q.query), q.answer) << q.query;
}

TEST(LanHost, QueueListingLeavesOutRowsItCannotRead) {
  TestHost host;
  ASSERT_TRUE(host.call("POST", "/lan/queue", R"({"idem":"good","rec":1})"));
  // X'41' and X'01' are blobs, which SQLite keeps as blobs even in a text column. Unlike text that
  // is not JSON, which is listed as null, a value of the wrong storage type drops its whole row,
  // and the other rows are still answered.
  host.sql(
      "INSERT INTO lan_queue (idem, rec_json, status, updated_at) VALUES ('bad', 'x', X'41', '1');"
      "INSERT INTO lan_queue (idem, rec_json, updated_at) VALUES ('blob', X'01', '1');");
  EXPECT_EQ(host.answer("GET", "/lan/queue"),
            R"([{"error":null,"idem":"good","origin":null,"rec":1,"seq":1,"status":"pending"}])");
}

TEST(LanHost, CacheRoutesAnswerStoredCopiesWithDecodedQueryValues) {
  TestHost host;
  // Two rows share the prefix asked for below, and the later cached_at wins. The orders row is
  // newer but outside the prefix, and the upper-case row is the newest of all, so a prefix match
  // that ignored case would answer "upper".
  host.sql(R"(INSERT INTO api_cache VALUES ('shared|/medicines?page=1', 'old', '2024-01-01T00:00:00Z');
              INSERT INTO api_cache VALUES ('shared|/medicines?page=2', 'new', '2024-03-01T00:00:00Z');
              INSERT INTO api_cache VALUES ('shared|/orders', 'orders', '2025-01-01T00:00:00Z');
              INSERT INTO api_cache VALUES ('SHARED|/medicines', 'upper', '2026-01-01T00:00:00Z');
              INSERT INTO api_cache VALUES ('a%4', 'one hex digit', 't1');
              INSERT INTO api_cache VALUES ('b%zz c', 'not hex', 't2');
              INSERT INTO api_cache VALUES ('x&y=é', 'decoded', 't3');
              INSERT INTO image_cache VALUES ('https://img/a.png', 'data:image/png;base64,AAA', 't4');)");
  // Broken escapes stay as they are: "a%4" is looked up unchanged, and "b%zz+c" becomes "b%zz c".
  // The query is split before it is decoded, so %26 gives an ampersand inside the value. Of two
  // `key` members the first counts, and the name must match in case, so `Key` is the same as no
  // key.
  struct Case {
    std::string path;
    std::string answer;
  } cases[] = {
      {"/lan/cache-like?prefix=shared%7C%2Fmedicines", R"({"body":"new","cached_at":"2024-03-01T00:00:00Z"})"},
      {"/lan/cache-like?prefix=shared|/nothing", R"(404:{"error":"not cached"})"},
      {"/lan/cache-like", R"(400:{"error":"prefix required"})"},
      {"/lan/cache?key=shared|/orders", R"({"body":"orders","cached_at":"2025-01-01T00:00:00Z"})"},
      {"/lan/cache?key=a%4", R"({"body":"one hex digit","cached_at":"t1"})"},
      {"/lan/cache?key=b%zz+c", R"({"body":"not hex","cached_at":"t2"})"},
      {"/lan/cache?key=x%26y%3D%C3%A9", R"({"body":"decoded","cached_at":"t3"})"},
      {"/lan/cache?other=1&key=shared%7C%2Forders&key=x", R"({"body":"orders","cached_at":"2025-01-01T00:00:00Z"})"},
      {"/lan/cache?key=shared|/ORDERS", R"(404:{"error":"not cached"})"},
      {"/lan/cache?Key=shared|/orders", R"(400:{"error":"key required"})"},
      {"/lan/cache", R"(400:{"error":"key required"})"},
      {"/lan/image?url=https%3A%2F%2Fimg%2Fa.png", R"({"data_url":"data:image/png;base64,AAA"})"},
      {"/lan/image?url=https://img/b.png", R"(404:{"error":"not cached"})"},
      {"/lan/image?", R"(400:{"error":"url required"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(host.answer("GET", c.path), c.answer) << c.path;
}

TEST(LanHost, AnythingElseIsAnUnknownRoute) {
  TestHost host;
  const std::string unknown = R"(404:{"error":"unknown route"})";
  // The path is compared as sent: a trailing slash, other case or an escaped letter (%70 for p)
  // finds no route.
  EXPECT_EQ(host.answer("GET", "/lan/ping/"), unknown);
  EXPECT_EQ(host.answer("GET", "/LAN/PING"), unknown);
  EXPECT_EQ(host.answer("GET", "/lan/%70ing"), unknown);
  EXPECT_EQ(host.answer("POST", "/lan/ping", "{}"), unknown);
  EXPECT_EQ(host.answer("GET", "/lan/queue/mark"), unknown);
  // A known path with the wrong method gets the same 404, not a 405.
  EXPECT_EQ(host.answer("PUT", "/lan/queue", R"({"idem":"a","rec":1})"), unknown);
  EXPECT_EQ(host.answer("DELETE", "/lan/queue"), unknown);
  // The query is split off before the route is chosen, so an unused one does no harm. Seq 1 also
  // shows that the PUT above stored nothing.
  EXPECT_EQ(host.answer("POST", "/lan/queue?x=1", R"({"idem":"q","rec":1})"), R"({"duplicate":false,"seq":1})");
}

TEST(LanRoute, DatabaseThatCannotBeOpenedAnswers500WithTheCause) {
  pellor::testing::TempDir dir;
  LanHostConfig config;
  config.db_path = dir.path() / "missing-folder" / "pellor.sqlite";
  // Called without a server, because start_host itself fails on such a path. SQLite creates a
  // missing file but not a missing folder, and the failure reaches even a ping, which needs no
  // table for its answer.
  auto reply = lan_route(config, "GET", "/lan/ping", "", RequestBody{});
  EXPECT_EQ(reply.status, 500);
  EXPECT_EQ(reply.body, R"({"error":"unable to open database file"})");
}

}  // namespace
}  // namespace pellor::lan::testing
