/*
 * Drives the pos inventory commands against a SQLite file and checks which batch is answered for
 * each medicine, how saves replace a pharmacy's rows, and how sales lower quantities. Most tests
 * fill pos_inventory_cache through save, call one command, then read the result back through list
 * or with direct SQL that goes around the commands. Rows belong to a pharmacy and are keyed by
 * pharmacy and inventory id together, so several tests put the same batch id under p1 and p2 to
 * show that one never touches the other. The failure tests compare exact error texts and then
 * check that the earlier rows are still there.
 */
#include <algorithm>
#include <cstdio>
#include <random>

#include "commands/store_pos.h"
#include "store_fixture.h"

namespace pellor::store_tests {
namespace {

using namespace pellor::commands;

class PosTest : public StoreTest {
 protected:
  // ASSERT_TRUE here returns from this helper only, so after a failed save the test records the
  // failure and still runs on.
  void save(const std::string& pharmacy, const std::vector<PosInventoryItem>& items) {
    auto s = save_pos_inventory(app.handle, pharmacy, items);
    ASSERT_TRUE(s.ok()) << s.error();
  }
  // A failed list is recorded and then answered as an empty vector, so callers must assert the
  // size before they index into it.
  std::vector<PosInventoryItem> list(const std::string& pharmacy) {
    auto r = list_pos_inventory(app.handle, pharmacy);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? *r : std::vector<PosInventoryItem>{};
  }
  std::vector<std::string> search_brands(const std::string& pharmacy, const std::string& query) {
    auto r = search_pos_inventory(app.handle, pharmacy, query);
    EXPECT_TRUE(r.ok()) << r.error();
    std::vector<std::string> brands;
    if (r.ok())
      for (const auto& i : *r) brands.push_back(i.brand_name);
    return brands;
  }
  // Reads the stored row past the commands, so it sees the raw quantity even of a batch that list
  // would not choose. The ids are pasted into the SQL and must contain no quotes, and the row must
  // exist, because count fails on an empty result.
  std::int64_t quantity_of(const std::string& pharmacy, const std::string& inventory_id) {
    return count("SELECT quantity FROM pos_inventory_cache WHERE pharmacy_id = '" + pharmacy +
                 "' AND inventory_id = '" + inventory_id + "'");
  }
};

TEST_F(PosTest, list_answers_per_medicine_the_batch_to_sell_first) {
  // For m1, b-out has the earliest date but loses because its quantity is 0. Of the batches with
  // stock, dated ones come before the undated one and 2026-06-30 before 2027-01-01, which leaves
  // b-dated.
  save("p1", {
                 batch("b-out", "m1", "Paracetamol", 0, "2025-01-01"),
                 batch("b-undated", "m1", "Paracetamol", 5),
                 batch("b-dated", "m1", "Paracetamol", 3, "2026-06-30"),
                 batch("b-later", "m1", "Paracetamol", 9, "2027-01-01"),
                 // Only out of stock: still listed, with its earliest-dated batch.
                 batch("a-neg", "m2", "Amoxil", -2),
                 batch("a-late", "m2", "Amoxil", 0, "2025-06-01"),
                 batch("a-early", "m2", "Amoxil", 0, "2025-01-01"),
             });
  auto items = list("p1");
  ASSERT_EQ(items.size(), 2u);
  // Amoxil sorts before Paracetamol, so the medicine without stock is answered first: stock
  // decides the batch within a medicine, not the order of medicines.
  EXPECT_EQ(items[0].inventory_id, "a-early");
  EXPECT_EQ(items[0].quantity, 0);
  EXPECT_EQ(items[1].inventory_id, "b-dated");
  EXPECT_EQ(items[1].quantity, 3);  // the chosen batch's, not the medicine's total
}

TEST_F(PosTest, list_orders_by_brand_in_binary_order_and_stops_at_1000) {
  std::vector<PosInventoryItem> items;
  char name[16];
  for (int i = 0; i < 1200; ++i) {
    // Zero padding makes text order equal number order; without it Med10 would sort before Med2
    // and the bounds checked below would be wrong.
    std::snprintf(name, sizeof name, "Med%04d", i);
    items.push_back(batch(std::string("b") + name, std::string("m") + name, name, 1));
  }
  items.push_back(batch("b-lower", "m-lower", "aspirin", 1));  // lower case sorts after every "Med"
  // Shuffling keeps the test from passing just because rows come back in insertion order, and the
  // fixed seed repeats the same shuffle on each run.
  std::shuffle(items.begin(), items.end(), std::mt19937(7));
  save("p1", items);

  auto got = list("p1");
  // 1201 medicines go in and the first 1000 come out, Med0000 to Med0999. An order that ignored
  // case would put aspirin first and end at Med0998.
  ASSERT_EQ(got.size(), 1000u);
  EXPECT_EQ(got.front().brand_name, "Med0000");
  EXPECT_EQ(got.back().brand_name, "Med0999");
  EXPECT_TRUE(
      std::is_sorted(got.begin(), got.end(), [](const auto& a, const auto& b) { return a.brand_name < b.brand_name; }));
}

TEST_F(PosTest, search_matches_brand_or_generic_name_with_the_query_as_plain_text) {
  save("p1", {
                 batch("1", "m1", "Paracetamol", 4, std::nullopt, "acetaminophen"),
                 batch("2", "m2", "Brufen", 4, std::nullopt, "Ibuprofen"),
                 batch("3", "m3", "Tab para 500", 4),
                 batch("4", "m4", "Amoxil", 4),
                 batch("5", "m5", "50% Dextrose", 4),
             });
  // This brand also contains "para", so it would turn up in the p1 answers if the search forgot
  // the pharmacy.
  save("p2", {batch("9", "m9", "Paracetamol Other", 4)});
  struct Case {
    std::string query;
    std::vector<std::string> brands;
  } cases[] = {
      {"pa%r_a", {"Paracetamol", "Tab para 500"}},  // searched as %para%
      {"PARA", {"Paracetamol", "Tab para 500"}},
      {" para ", {"Tab para 500"}},  // blanks stay in the pattern
      {"ibuprofen", {"Brufen"}},
      {"acetamin", {"Paracetamol"}},
      {"0%", {"50% Dextrose", "Tab para 500"}},  // "%" removed, so "0" anywhere
      {"x' OR '1'='1", {}},
      {"'; DROP TABLE pos_inventory_cache; --", {}},
  };
  // Comparing whole vectors also checks the order, so the expected brands above must be listed in
  // brand order.
  for (const auto& c : cases) EXPECT_EQ(search_brands("p1", c.query), c.brands) << c.query;
  // Five rows of p1 and one of p2: the queries holding quotes and SQL were matched as text and
  // changed nothing.
  EXPECT_EQ(count("SELECT COUNT(*) FROM pos_inventory_cache"), 6);
}

TEST_F(PosTest, search_for_only_wildcards_or_nothing_lists_every_medicine_up_to_50) {
  std::vector<PosInventoryItem> items;
  for (int i = 0; i < 60; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "Drug%02d", i);
    items.push_back(batch(name, name, name, 1));
  }
  save("p1", items);
  for (const std::string q : {"%", "_", "", "%_%__"}) {
    // Sixty medicines match and the answer is cut after brand order is applied, giving Drug00 to
    // Drug49.
    auto brands = search_brands("p1", q);
    ASSERT_EQ(brands.size(), 50u) << "query '" << q << "'";
    EXPECT_EQ(brands.front(), "Drug00");
    EXPECT_EQ(brands.back(), "Drug49");
  }
  // The wildcards % and _ are dropped first and the rest is wrapped in %. When nothing remains the
  // pattern is %%, which matches any text, so the empty query needs no case of its own.
  EXPECT_EQ(search_pattern("pa%r_a"), "%para%");
  EXPECT_EQ(search_pattern("%_"), "%%");
}

// The list and the search read each medicine's batches off the sell-first
// index in rank order: a plan that sorts them again, or goes back to the
// table for a column, means the statement and the index have drifted apart.
TEST_F(PosTest, list_and_search_rank_batches_off_the_sell_first_index_alone) {
  // Both forms of the statement are checked, because adding a filter on further columns could make
  // SQLite choose a different plan.
  for (const std::string& filter : {std::string(), std::string(" AND (brand_name LIKE ?2 OR generic_name LIKE ?2)")}) {
    auto c = connection();
    auto st = c.prepare("EXPLAIN QUERY PLAN " + pos_query_sql(filter, "50"));
    ASSERT_TRUE(st.ok()) << st.error();
    // Column 3 of an EXPLAIN QUERY PLAN row holds the readable description of the step. The
    // statement itself is not run, so its parameters can stay unbound.
    std::string plan;
    while (*st->step()) plan += st->text(3) + "\n";
    EXPECT_NE(plan.find("USING COVERING INDEX idx_pos_inventory_sell_first"), std::string::npos) << plan;
    // SQLite reports this step when rows arrive sorted by the leading terms only and the remaining
    // ones need a temporary sort.
    EXPECT_EQ(plan.find("RIGHT PART OF ORDER BY"), std::string::npos) << plan;
  }
}

TEST_F(PosTest, save_replaces_only_that_pharmacys_mirror) {
  save("p1", {batch("a", "m1", "A", 1), batch("b", "m2", "B", 1)});
  save("p2", {batch("a", "m1", "A", 7)});
  save("p1", {batch("c", "m3", "C", 2)});
  auto p1 = list("p1");
  ASSERT_EQ(p1.size(), 1u);
  EXPECT_EQ(p1[0].inventory_id, "c");
  // Batch a was dropped from p1 by the third save, while the row with the same id under p2 keeps
  // its 7.
  EXPECT_EQ(quantity_of("p2", "a"), 7);

  // An empty list is a valid save that clears the pharmacy's rows, not a call without effect.
  auto empty = save_pos_inventory(app.handle, "p1", {});
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_TRUE(list("p1").empty());
  EXPECT_EQ(list("p2").size(), 1u);
}

TEST_F(PosTest, save_with_a_repeated_batch_fails_and_keeps_the_previous_mirror) {
  save("p1", {batch("old1", "m1", "Old", 3), batch("old2", "m2", "Older", 4)});
  // The two n1 entries name different medicines, yet they collide because the medicine is not part
  // of the key. The repeat comes last, after two good rows, so finding old1 and old2 afterwards
  // shows that the whole replacement was undone.
  auto s = save_pos_inventory(app.handle, "p1",
                              {batch("n1", "m1", "New", 1), batch("n2", "m2", "New2", 1), batch("n1", "m3", "X", 1)});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "UNIQUE constraint failed: pos_inventory_cache.pharmacy_id, pos_inventory_cache.inventory_id");
  auto items = list("p1");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].inventory_id, "old1");
  EXPECT_EQ(items[1].inventory_id, "old2");
  // The connection was given up with its transaction rolled back: the file is writable again.
  save("p1", {batch("n1", "m1", "New", 1)});
}

TEST_F(PosTest, upsert_leaves_one_row_exactly_as_last_given) {
  auto first = batch("local-1", "m1", "Panadol", 10, "2026-01-01", "paracetamol");
  first.strength = "500mg";
  first.price_retail = 1500;
  ASSERT_TRUE(upsert_local_pos_batch(app.handle, "p1", first).ok());
  auto second = batch("local-1", "m1", "Panadol Extra", 4);  // nulls replace the old texts too
  second.price_retail = 1499.5;
  ASSERT_TRUE(upsert_local_pos_batch(app.handle, "p1", second).ok());

  auto items = list("p1");
  ASSERT_EQ(items.size(), 1u);
  // Whole-item equality also covers strength, expiry date and generic name, which the second batch
  // leaves null. The price 1499.5 is exact in binary, so comparing it with == is sound.
  EXPECT_EQ(items[0], second);
}

TEST_F(PosTest, a_sale_takes_quantities_off_without_going_below_zero) {
  save("p1", {batch("b1", "m1", "A", 5), batch("b2", "m2", "B", 10), batch("b3", "m3", "C", 2)});
  save("p2", {batch("b1", "m1", "A", 5)});
  auto s =
      apply_local_sale_to_pos_inventory(app.handle, "p1", {{"b1", 7}, {"b2", 3}, {"b2", 4}, {"b3", 0}, {"unknown", 1}});
  ASSERT_TRUE(s.ok()) << s.error();
  // 5 - 7 would be -2 and is held at 0.
  EXPECT_EQ(quantity_of("p1", "b1"), 0);
  EXPECT_EQ(quantity_of("p1", "b2"), 3);  // both lines taken off
  EXPECT_EQ(quantity_of("p1", "b3"), 2);
  EXPECT_EQ(quantity_of("p2", "b1"), 5);
  // Three rows of p1 and one of p2: the line for the unknown batch was skipped without an error
  // and without making a row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM pos_inventory_cache"), 4);

  ASSERT_TRUE(apply_local_sale_to_pos_inventory(app.handle, "p1", {}).ok());
}

TEST_F(PosTest, a_line_that_would_add_stock_refuses_the_whole_sale_and_no_quantity_breaks_the_mirror) {
  save("p1", {batch("b1", "m1", "A", 5), batch("b2", "m2", "B", -4)});
  auto s = apply_local_sale_to_pos_inventory(app.handle, "p1", {{"b1", 2}, {"b2", -3}});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "sale line 2 for inventory_id b2 has a negative quantity (-3)");
  EXPECT_EQ(quantity_of("p1", "b1"), 5);  // the first line was not taken off either

  // The most negative line would have overflowed upwards into a real number.
  EXPECT_FALSE(apply_local_sale_to_pos_inventory(app.handle, "p1", {{"b1", INT64_MIN}}).ok());
  // The largest one, taken off a negative quantity, overflows downwards and
  // lands on 0 like any other oversold batch.
  ASSERT_TRUE(apply_local_sale_to_pos_inventory(app.handle, "p1", {{"b1", INT64_MAX}, {"b2", INT64_MAX}}).ok());
  // SQLite turns an integer result that overflows into a real. For b2, -4 minus INT64_MAX is three
  // below the smallest 64-bit integer, so the stored type is checked as well as the value.
  EXPECT_EQ(count("SELECT COUNT(*) FROM pos_inventory_cache WHERE typeof(quantity) <> 'integer'"), 0);
  auto items = list("p1");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].quantity, 0);
  EXPECT_EQ(items[1].quantity, 0);
}

TEST_F(PosTest, a_failed_sale_leaves_every_quantity_as_it_was) {
  save("p1", {batch("b1", "m1", "A", 5), batch("b2", "m2", "B", 5)});
  // A trigger stands in for any engine failure on the second line.
  exec(
      "CREATE TRIGGER refuse AFTER UPDATE ON pos_inventory_cache WHEN NEW.inventory_id = 'b2' "
      "BEGIN SELECT RAISE(ABORT, 'refused by test'); END;");
  // b1 has already been lowered to 3 when b2 is refused. RAISE(ABORT) undoes only the statement
  // that failed, so reading 5 back for b1 shows that the command rolled back its transaction.
  auto s = apply_local_sale_to_pos_inventory(app.handle, "p1", {{"b1", 2}, {"b2", 2}});
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "refused by test");
  EXPECT_EQ(quantity_of("p1", "b1"), 5);
  EXPECT_EQ(quantity_of("p1", "b2"), 5);
}

TEST_F(PosTest, rows_are_read_by_their_stored_types) {
  // The insert names no columns, so its values must follow the table's column order and count.
  exec("INSERT INTO pos_inventory_cache VALUES ('p1','b1','m1','A',NULL,NULL,NULL,3,NULL,1500,'2024-01-01T00:00:00Z')");
  auto items = list("p1");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].price_retail, 1500.0);  // an integer price reads as a real

  exec(
      "INSERT INTO pos_inventory_cache VALUES ('p1','b2','m2','B',NULL,NULL,NULL,'lots',NULL,NULL,"
      "'2024-01-01T00:00:00Z')");
  auto bad = list_pos_inventory(app.handle, "p1");
  ASSERT_FALSE(bad.ok());
  // The index counts the columns of the query from zero, inventory_id being 0 and quantity 6. One
  // unreadable row fails the whole list instead of being skipped or read as 0.
  EXPECT_EQ(bad.error(), "Invalid column type Text at index: 6, name: quantity");
}

}  // namespace
}  // namespace pellor::store_tests
