/*
 * Runs the commands for the response cache, the image cache and the saved offline sign-in against
 * a real SQLite store. Rows are written either through the commands or by plain SQL, which lets a
 * test choose time stamps and malformed values that the commands would not write themselves.
 * Results are read back through the commands, or by SQL where the number of rows matters. Time
 * stamps are fixed-width UTC text, so comparing them as text also orders them by time.
 */
#include <climits>

#include "commands/store_cache.h"
#include "db/timestamp.h"
#include "store_fixture.h"

namespace pellor::store_tests {
namespace {

using namespace pellor::commands;

class CacheTest : public StoreTest {
 protected:
  // Writes a row with a chosen time, which cache_put and image_put do not let the caller give. The
  // values are pasted into the SQL unescaped, so a key must not contain a single quote.
  void put_row(const std::string& table, const std::string& key, const std::string& at) {
    if (table == "api_cache")
      exec("INSERT INTO api_cache VALUES ('" + key + "', 'body of " + key + "', '" + at + "')");
    else
      exec("INSERT INTO image_cache VALUES ('" + key + "', 'data:" + key + "', '" + at + "')");
  }
};

TEST_F(CacheTest, get_answers_null_for_a_key_never_stored_and_the_latest_put_otherwise) {
  auto none = cache_get(app.handle, "u1|/customers");
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_FALSE(none->has_value());

  ASSERT_TRUE(cache_put(app.handle, "u1|/customers", "[1]").ok());
  // Moves the first put far into the past. Two puts within one second could carry the same stamp,
  // and a second put that left the old stamp in place would then go unnoticed.
  exec("UPDATE api_cache SET cached_at = '2020-01-01T00:00:00Z'");
  const std::string before = db::now_timestamp();
  ASSERT_TRUE(cache_put(app.handle, "u1|/customers", "[1,2]").ok());

  auto got = cache_get(app.handle, "u1|/customers");
  ASSERT_TRUE(got.ok() && got->has_value());
  EXPECT_EQ((*got)->body, "[1,2]");
  EXPECT_GE((*got)->cached_at, before);
  // The form 2020-01-01T00:00:00Z has 20 characters: whole seconds, no fraction and Z for UTC.
  EXPECT_EQ((*got)->cached_at.size(), 20u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM api_cache"), 1);
  // Keys match exactly, case included.
  EXPECT_FALSE(cache_get(app.handle, "U1|/customers")->has_value());
}

TEST_F(CacheTest, get_like_answers_the_newest_key_with_the_literal_prefix) {
  // The dates make a wrong match visible. The archive row is newer than both order pages, so it
  // wins as soon as the prefix lacks its "?", and the U1 row is newer still, so it would win for
  // u1 prefixes if case were ignored.
  put_row("api_cache", "u1|/pharmacies/p1/orders?page=1", "2024-01-01T00:00:00Z");
  put_row("api_cache", "u1|/pharmacies/p1/orders?page=2", "2024-02-01T00:00:00Z");
  put_row("api_cache", "u1|/pharmacies/p1/orders-archive?page=1", "2025-01-01T00:00:00Z");
  put_row("api_cache", "U1|/pharmacies/p1/orders?page=3", "2025-06-01T00:00:00Z");

  // No body means that no key matches. The empty prefix matches each key and so gives the newest
  // row; the last prefix is longer than the stored key it resembles and finds nothing.
  struct Case {
    std::string prefix;
    std::optional<std::string> body;
  } cases[] = {
      {"u1|/pharmacies/p1/orders?", "body of u1|/pharmacies/p1/orders?page=2"},
      {"u1|/pharmacies/p1/orders", "body of u1|/pharmacies/p1/orders-archive?page=1"},
      {"u1|%", std::nullopt},  // "%" and "_" only match themselves here
      {"_1|", std::nullopt},
      {"", "body of U1|/pharmacies/p1/orders?page=3"},
      {"u1|/pharmacies/p1/orders?page=1&x", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = cache_get_like(app.handle, c.prefix);
    ASSERT_TRUE(got.ok()) << got.error();
    if (!c.body) {
      EXPECT_FALSE(got->has_value()) << c.prefix;
    } else {
      ASSERT_TRUE(got->has_value()) << c.prefix;
      EXPECT_EQ((*got)->body, *c.body) << c.prefix;
    }
  }
}

TEST_F(CacheTest, last_synced_drops_wildcards_from_the_prefix_and_matches_with_like) {
  put_row("api_cache", "ab|/customers", "2024-03-01T00:00:00Z");
  put_row("api_cache", "AB|/suppliers", "2024-05-01T00:00:00Z");
  // Newer than the ab| and AB| rows, so it would be the answer for "a_b|" if the underscore were
  // kept in the pattern.
  put_row("api_cache", "a_b|/orders", "2025-01-01T00:00:00Z");
  put_row("api_cache", "xab|/orders", "2026-01-01T00:00:00Z");

  // Here LIKE ignores the case of ASCII letters, unlike the lookups above. A lone "%" is dropped
  // to an empty prefix, which matches each row and gives the newest time.
  struct Case {
    std::string prefix;
    std::optional<std::string> at;
  } cases[] = {
      {"a_b|", "2024-05-01T00:00:00Z"},  // ab| and AB|, never a_b|
      {"ab|/cust", "2024-03-01T00:00:00Z"},
      {"%ab|", "2024-05-01T00:00:00Z"},  // no leading wildcard: xab| is not matched
      {"zz|", std::nullopt},
      {"%", "2026-01-01T00:00:00Z"},
  };
  for (const auto& c : cases) {
    auto got = cache_last_synced(app.handle, c.prefix);
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(*got, c.at) << c.prefix;
  }
}

// The cutoff is now less 86,400 seconds a day, held at 0 where that would go below it. For 14 days
// that is 1,760,000,000 - 1,209,600 = 1,758,790,400, while 36,500 days are 3,153,600,000 seconds,
// more than now, and give 0. The unsigned subtraction must not be made before that check, or it
// would wrap round to a huge cutoff.
TEST(CachePruneCutoff, days_below_one_cut_at_now_and_long_spans_stop_at_1970) {
  const std::uint64_t now = 1'760'000'000;  // 2025-10-09
  struct Case {
    std::int64_t days;
    std::uint64_t now, cutoff;
  } cases[] = {
      {0, now, now},
      {-5, now, now},
      {INT64_MIN, now, now},
      {1, now, now - 86'400},
      {14, now, now - 14 * 86'400},
      {36'500, now, 0},
      {INT64_MAX, now, 0},  // d x 86,400 does not fit in 64 bits
      {1, 86'399, 0},
      {1, 86'400, 0},
      {1, 86'401, 1},
      {3, 0, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(prune_cutoff_seconds(c.days, c.now), c.cutoff) << "days " << c.days << " now " << c.now;
}

TEST_F(CacheTest, prune_deletes_rows_of_both_caches_stored_before_the_cutoff) {
  // Prune reads the clock again later on. The rows lie a full day either side of the 14-day
  // cutoff, so the seconds between the two readings cannot change the result.
  const std::uint64_t now = db::now_seconds();
  const std::string old_1970 = "1970-01-01T00:00:00Z", days_ago_15 = db::utc_timestamp(now - 15 * 86'400),
                    days_ago_13 = db::utc_timestamp(now - 13 * 86'400), future = "9999-12-31T23:59:59Z";
  // Zero and negative days cut at the present, so only the future row stays. With 36,500 days the
  // cutoff is 1970-01-01T00:00:00Z, and the row with exactly that time is kept because only rows
  // strictly before the cutoff go.
  struct Case {
    std::int64_t days;
    std::vector<std::string> kept;
  } cases[] = {
      {0, {future}},
      {-5, {future}},
      {14, {days_ago_13, future}},
      {36'500, {old_1970, days_ago_15, days_ago_13, future}},
  };
  for (const auto& c : cases) {
    exec("DELETE FROM api_cache; DELETE FROM image_cache;");
    for (const auto* table : {"api_cache", "image_cache"})
      for (const auto& at : {old_1970, days_ago_15, days_ago_13, future}) put_row(table, "k" + at, at);

    ASSERT_TRUE(cache_prune(app.handle, c.days).ok()) << c.days;
    for (const auto* table : {"api_cache", "image_cache"}) {
      auto conn = connection();
      // Declared after the connection, so the statement is destroyed before the connection it
      // belongs to.
      auto st = conn.prepare(std::string("SELECT cached_at FROM ") + table + " ORDER BY cached_at");
      std::vector<std::string> kept;
      while (*st->step()) kept.push_back(st->text(0));
      EXPECT_EQ(kept, c.kept) << table << " days " << c.days;
    }
  }
}

TEST_F(CacheTest, clear_empties_both_caches_and_keeps_every_other_table) {
  ASSERT_TRUE(cache_put(app.handle, "k", "b").ok());
  ASSERT_TRUE(image_put(app.handle, "https://x/logo.png", "data:image/png;base64,AA==").ok());
  // This row and the three below give each table that must survive exactly one row, so a count of
  // 1 afterwards shows that it was left alone.
  ASSERT_TRUE(auth_save(app.handle, "a@b", "s", "h", 150000, "{}").ok());
  exec(
      "INSERT INTO receipts VALUES ('r1','p1',NULL,'{}','2024-01-01T00:00:00Z');"
      "INSERT INTO pos_inventory_cache (pharmacy_id, inventory_id, medicine_id, brand_name, cached_at) "
      "VALUES ('p1','b1','m1','X','2024-01-01T00:00:00Z');"
      "INSERT INTO dashboard_snapshot (pharmacy_id, cached_at) VALUES ('p1','2024-01-01T00:00:00Z');");

  ASSERT_TRUE(cache_clear(app.handle).ok());
  EXPECT_EQ(count("SELECT COUNT(*) FROM api_cache"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM image_cache"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM offline_auth"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM receipts"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM pos_inventory_cache"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM dashboard_snapshot"), 1);
}

TEST_F(CacheTest, images_are_stored_by_url_and_answered_unchanged) {
  const std::string url = "https://cdn.example/p/1.png?v=2";
  // An unknown image is an ordinary answer, false here and an empty value below, and not an error.
  EXPECT_FALSE(*image_has(app.handle, url));
  EXPECT_FALSE(image_get(app.handle, url)->has_value());

  ASSERT_TRUE(image_put(app.handle, url, "data:image/png;base64,AAAA").ok());
  ASSERT_TRUE(image_put(app.handle, url, "data:image/png;base64,BBBB").ok());
  EXPECT_TRUE(*image_has(app.handle, url));
  EXPECT_EQ(image_get(app.handle, url)->value(), "data:image/png;base64,BBBB");
  // Differs from the stored address only in the case of its ending, so it must count as another
  // image.
  EXPECT_FALSE(*image_has(app.handle, "https://cdn.example/p/1.PNG?v=2"));
}

TEST_F(CacheTest, offline_auth_is_replaced_whole_by_each_save) {
  EXPECT_FALSE(auth_get(app.handle, "a@b.tz")->has_value());
  ASSERT_TRUE(auth_save(app.handle, "a@b.tz", "00ff", "aa11", 150000, R"({"token":"t1"})").ok());
  ASSERT_TRUE(auth_save(app.handle, "a@b.tz", "11ee", "bb22", 160000, R"({"token":"t2"})").ok());
  auto got = auth_get(app.handle, "a@b.tz");
  ASSERT_TRUE(got.ok() && got->has_value());
  // Each field comes from the second save, and the count below shows that the first row was
  // replaced and not kept beside it.
  EXPECT_EQ(**got, (OfflineAuth{"11ee", "bb22", 160000, R"({"token":"t2"})"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM offline_auth"), 1);
}

TEST_F(CacheTest, a_stored_value_of_the_wrong_type_fails_the_lookup) {
  // SQLite stores a text that is no number, or a blob, in such columns as it is, so these inserts
  // succeed and the wrong type only shows when the row is read. The index in the messages counts
  // the columns of the query from 0.
  exec(
      "INSERT INTO offline_auth VALUES ('a@b', 's', 'h', 'many', '{}', '2024-01-01T00:00:00Z');"
      "INSERT INTO api_cache VALUES ('k', x'00ff', '2024-01-01T00:00:00Z');");
  auto auth = auth_get(app.handle, "a@b");
  ASSERT_FALSE(auth.ok());
  EXPECT_EQ(auth.error(), "Invalid column type Text at index: 2, name: iterations");
  auto body = cache_get(app.handle, "k");
  ASSERT_FALSE(body.ok());
  EXPECT_EQ(body.error(), "Invalid column type Blob at index: 0, name: body");

  // Text that is not UTF-8 could not be written into the JSON answer.
  exec("INSERT INTO image_cache VALUES ('u', CAST(x'ff61' AS TEXT), '2024-01-01T00:00:00Z')");
  // The byte ff never occurs in UTF-8, and the cast changes only the type of the value, so the
  // text check passes and the encoding check has to catch it.
  auto image = image_get(app.handle, "u");
  ASSERT_FALSE(image.ok());
  EXPECT_EQ(image.error(), "Conversion error from type Text at index: 0, name: data_url, invalid utf-8 sequence");
}

TEST_F(CacheTest, a_missing_table_answers_the_engines_text_alone) {
  exec("DROP TABLE api_cache");
  auto got = cache_get(app.handle, "k");
  ASSERT_FALSE(got.ok());
  // Compared whole, so any words put before the engine's message on its way up would fail here.
  EXPECT_EQ(got.error(), "no such table: api_cache");
}

}  // namespace
}  // namespace pellor::store_tests
