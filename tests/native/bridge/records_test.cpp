// The two records: reading both forms with every refusal text, and writing
// a batch back.
#include "commands/records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace pellor::commands {
namespace {

// Feeds JSON to the readers of PosInventoryItem and PosSaleLine and compares either the record or
// the exact refusal text, then checks the exact text written for items. Item reading is driven by
// ItemCase rows run through the single parameterised test ReadItem, grouped by JSON shape:
// objects, arrays and everything else. minimal() is the shared baseline, with the four required
// fields set and the five optional ones empty, and with() derives variants from it.
PosInventoryItem minimal() { return PosInventoryItem{"b1", "m1", "X", {}, {}, {}, 3, {}, {}}; }

// A row with item set expects success and ignores error. A row without it must set error, because
// the test compares that pointer as a C string and null would be undefined behaviour.
struct ItemCase {
  const char* what;
  std::string text;
  std::optional<PosInventoryItem> item;  // set: reads as this
  const char* error = nullptr;
};
// GoogleTest finds this by argument-dependent lookup and prints the row's label for a parameter
// instead of its raw bytes.
void PrintTo(const ItemCase& c, std::ostream* os) { *os << c.what; }

class ReadItem : public ::testing::TestWithParam<ItemCase> {};

TEST_P(ReadItem, reads_or_refuses_with_the_record_text) {
  const auto& c = GetParam();
  auto r = deserialize_pos_inventory_item_json(c.text);
  if (c.item) {
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, *c.item);
  } else {
    // Stops the test here if the read succeeded, so error() is not asked of a result that holds a
    // record.
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
  }
}

// Takes any callable that edits an item. Each call starts from a fresh minimal(), so one row's
// change cannot leak into another.
PosInventoryItem with(auto change) {
  auto it = minimal();
  change(it);
  return it;
}

// Members are handled in document order, and the first problem ends the read. A repeated name is
// refused before its value is looked at, so {"quantity":3,"quantity":"x"} reports the duplicate,
// not the type. Missing fields are looked for after the last member, in field order: with
// inventory_id and brand_name given, both medicine_id and quantity are absent, and medicine_id is
// named. Skipped members are skipped whole, so a "quantity" nested inside one does not count.
// 9223372036854775808 is one above the 64-bit maximum, hence "invalid value" and not "invalid
// type".
INSTANTIATE_TEST_SUITE_P(
    Objects, ReadItem,
    ::testing::Values(
        ItemCase{"required fields only", R"({"inventory_id":"b1","medicine_id":"m1","brand_name":"X","quantity":3})",
                 minimal()},
        ItemCase{"extra members of any shape are skipped",
                 R"({"batch_no":"L7","inventory_id":"b1","x":{"quantity":"no","y":[1,[2]]},"medicine_id":"m1",)"
                 R"("brand_name":"X","quantity":3,"z":[{"brand_name":1}]})",
                 minimal()},
        ItemCase{
            "every field, in another order",
            R"({"price_retail":1499.5,"expiry_date":"2027-01-31","quantity":-4,"dosage_form":"tablet",)"
            R"("strength":"500mg","generic_name":"Paracetamol","brand_name":"X","medicine_id":"m1","inventory_id":"b1"})",
            PosInventoryItem{"b1", "m1", "X", "Paracetamol", "500mg", "tablet", -4, "2027-01-31", 1499.5}},
        ItemCase{"nulls in optional fields",
                 R"({"inventory_id":"b1","medicine_id":"m1","brand_name":"X","generic_name":null,"strength":null,)"
                 R"("dosage_form":null,"quantity":3,"expiry_date":null,"price_retail":null})",
                 minimal()},
        ItemCase{"an integer price",
                 R"({"inventory_id":"b1","medicine_id":"m1","brand_name":"X","quantity":3,"price_retail":1500})",
                 with([](auto& i) { i.price_retail = 1500.0; })},
        ItemCase{"keys match case-sensitively",
                 R"({"Inventory_id":"b1","medicine_id":"m1","brand_name":"X","quantity":3})", std::nullopt,
                 "missing field `inventory_id`"},
        ItemCase{"a field given twice, same value",
                 R"({"inventory_id":"b1","medicine_id":"m1","brand_name":"X","brand_name":"X","quantity":3})",
                 std::nullopt, "duplicate field `brand_name`"},
        ItemCase{
            "an optional field given twice",
            R"({"inventory_id":"b1","medicine_id":"m1","brand_name":"X","quantity":3,"strength":null,"strength":null})",
            std::nullopt, "duplicate field `strength`"},
        ItemCase{"the first missing required field is named", R"({"inventory_id":"b1","brand_name":"X"})", std::nullopt,
                 "missing field `medicine_id`"},
        ItemCase{"a missing quantity", R"({"inventory_id":"b1","medicine_id":"m1","brand_name":"X"})", std::nullopt,
                 "missing field `quantity`"},
        ItemCase{"fractional quantity", R"({"inventory_id":"b1","medicine_id":"m1","brand_name":"X","quantity":2.5})",
                 std::nullopt, "invalid type: floating point `2.5`, expected i64"},
        ItemCase{"quantity above the range",
                 R"({"inventory_id":"b1","medicine_id":"m1","brand_name":"X","quantity":9223372036854775808})",
                 std::nullopt, "invalid value: integer `9223372036854775808`, expected i64"},
        ItemCase{"price as text",
                 R"({"inventory_id":"b1","medicine_id":"m1","brand_name":"X","quantity":3,"price_retail":"1500"})",
                 std::nullopt, "invalid type: string \"1500\", expected f64"},
        ItemCase{"null brand name", R"({"inventory_id":"b1","medicine_id":"m1","brand_name":null,"quantity":3})",
                 std::nullopt, "invalid type: null, expected a string"},
        ItemCase{"a map for a text", R"({"inventory_id":{"id":"b1"},"medicine_id":"m1","brand_name":"X","quantity":3})",
                 std::nullopt, "invalid type: map, expected a string"},
        ItemCase{"a sequence for the quantity",
                 R"({"inventory_id":"b1","medicine_id":"m1","brand_name":"X","quantity":[3]})", std::nullopt,
                 "invalid type: sequence, expected i64"},
        ItemCase{"the first bad member stops reading", R"({"quantity":"3","brand_name":"X","brand_name":"X"})",
                 std::nullopt, "invalid type: string \"3\", expected i64"},
        ItemCase{"a duplicate before a bad value", R"({"quantity":3,"quantity":"x"})", std::nullopt,
                 "duplicate field `quantity`"}));

// Elements are matched to fields by position, so an optional field is written as null and cannot
// be dropped: eight elements are refused even though the ninth would be the optional price.
// Elements are checked as they are read, so ["b1","m1",null] fails on the null brand name before
// its short length is noticed. Surplus elements are counted to the end, which is why the message
// says 11 and not 10. Position 6 is the quantity, which refuses null in this form too.
INSTANTIATE_TEST_SUITE_P(
    Arrays, ReadItem,
    ::testing::Values(ItemCase{"nine elements", R"(["b1","m1","X",null,null,null,3,null,1500])",
                               with([](auto& i) { i.price_retail = 1500.0; })},
                      ItemCase{"eight elements", R"(["b1","m1","X",null,null,null,3,null])", std::nullopt,
                               "invalid length 8, expected struct PosInventoryItem with 9 elements"},
                      ItemCase{"empty", "[]", std::nullopt,
                               "invalid length 0, expected struct PosInventoryItem with 9 elements"},
                      ItemCase{"eleven elements", R"(["b1","m1","X",null,null,null,3,null,1500,"extra",[1]])",
                               std::nullopt, "invalid length 11, expected fewer elements in array"},
                      ItemCase{"a bad element before the length is known", R"(["b1","m1",null])", std::nullopt,
                               "invalid type: null, expected a string"},
                      ItemCase{"no absent in this form", R"(["b1","m1","X",null,null,null,null,null,null])",
                               std::nullopt, "invalid type: null, expected i64"}));

// These values are neither an object nor an array, so no field is ever reached and the message
// names the whole record as what was expected. The offending value is quoted in the message,
// except for null, which has no value to show.
INSTANTIATE_TEST_SUITE_P(
    Others, ReadItem,
    ::testing::Values(
        ItemCase{"null", "null", std::nullopt, "invalid type: null, expected struct PosInventoryItem"},
        ItemCase{"a number", "5", std::nullopt, "invalid type: integer `5`, expected struct PosInventoryItem"},
        ItemCase{"a float", "-0.5", std::nullopt,
                 "invalid type: floating point `-0.5`, expected struct PosInventoryItem"},
        ItemCase{"a text", R"("b1")", std::nullopt, "invalid type: string \"b1\", expected struct PosInventoryItem"},
        ItemCase{"a boolean", "false", std::nullopt,
                 "invalid type: boolean `false`, expected struct PosInventoryItem"}));

// The sale line follows the same rules as the item with just two fields, both required. The row
// with 2.0 shows that a whole-numbered float is still not an integer, and that the message keeps
// its ".0".
TEST(ReadSaleLine, both_forms_and_their_refusals) {
  struct C {
    const char* text;
    // Set when the text should read as this line; otherwise error holds the expected refusal.
    std::optional<PosSaleLine> line;
    const char* error;
  };
  for (const C& c : std::vector<C>{
           {R"({"inventory_id":"b1","quantity":2})", PosSaleLine{"b1", 2}, nullptr},
           {R"({"quantity":-1,"note":"x","inventory_id":"b1"})", PosSaleLine{"b1", -1}, nullptr},
           {R"(["b1",2])", PosSaleLine{"b1", 2}, nullptr},
           {R"({"quantity":2})", std::nullopt, "missing field `inventory_id`"},
           {R"({"inventory_id":"b1"})", std::nullopt, "missing field `quantity`"},
           {R"({"inventory_id":"b1","inventory_id":"b1","quantity":2})", std::nullopt,
            "duplicate field `inventory_id`"},
           {R"(["b1"])", std::nullopt, "invalid length 1, expected struct PosSaleLine with 2 elements"},
           {R"(["b1",2,3])", std::nullopt, "invalid length 3, expected fewer elements in array"},
           {R"({"inventory_id":"b1","quantity":2.0})", std::nullopt,
            "invalid type: floating point `2.0`, expected i64"},
           {"7", std::nullopt, "invalid type: integer `7`, expected struct PosSaleLine"},
       }) {
    // One loop runs every row, so each check prints the row's text to show which one failed.
    auto r = deserialize_pos_sale_line_json(c.text);
    if (c.line) {
      ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
      EXPECT_EQ(*r, *c.line) << c.text;
    } else {
      ASSERT_FALSE(r.ok()) << c.text;
      EXPECT_EQ(r.error(), c.error) << c.text;
    }
  }
}

TEST(ReadRecords, from_a_document_value_as_from_text) {
  // nlohmann::json keeps members sorted by name while ordered_json, used below, keeps them as
  // written. The reader accepts both document types, and the record does not depend on member
  // order.
  auto j = nlohmann::json::parse(R"({"inventory_id":"b1","medicine_id":"m1","brand_name":"X","quantity":3,"extra":1})");
  auto r = deserialize_pos_inventory_item(j);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, minimal());
  auto bad = deserialize_pos_sale_line(nlohmann::ordered_json::parse(R"({"quantity":2})"));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "missing field `inventory_id`");
}

TEST(ReadRecords, field_matchers_and_names) {
  // The number is the field's position in the record, the same as its index in the array form:
  // quantity is element 6 of an item but element 1 of a sale line. A name that belongs to the
  // other record or uses another spelling gives no index.
  EXPECT_EQ(match_pos_inventory_item_field("inventory_id"), 0);
  EXPECT_EQ(match_pos_inventory_item_field("quantity"), 6);
  EXPECT_EQ(match_pos_inventory_item_field("price_retail"), 8);
  EXPECT_EQ(match_pos_inventory_item_field("priceRetail"), std::nullopt);
  EXPECT_EQ(match_pos_sale_line_field("quantity"), 1);
  EXPECT_EQ(match_pos_sale_line_field("brand_name"), std::nullopt);
  // This is the phrase that ends the "expected ..." refusals above; the length messages add "with
  // 9 elements" or "with 2 elements" to it.
  EXPECT_EQ(expecting_pos_inventory_item(), "struct PosInventoryItem");
  EXPECT_EQ(expecting_pos_sale_line(), "struct PosSaleLine");
}

TEST(ReadRecords, the_item_argument_is_framed_as_an_invalid_argument) {
  // Picks the one named member out of the whole argument object and ignores its neighbours, here
  // pharmacyId. The item may come in array form here as well.
  auto ok = decode_pos_inventory_item_arg("upsert_local_pos_batch", "item",
                                          R"({"pharmacyId":"p","item":["b1","m1","X",null,null,null,3,null,null]})");
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(*ok, minimal());
  // The reader's own text follows a prefix naming the argument and the command. The absent
  // pharmacyId goes unmentioned, because this call looks at nothing but "item".
  auto bad = decode_pos_inventory_item_arg("upsert_local_pos_batch", "item", R"({"item":{"inventory_id":"b1"}})");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "invalid args `item` for command `upsert_local_pos_batch`: missing field `medicine_id`");
}

TEST(WriteItem, all_nine_keys_in_field_order_with_nulls_kept) {
  // Reading treats an absent optional field and a null one alike, but writing always puts the key
  // in. Comparing the whole text pins the key order along with the values.
  EXPECT_EQ(serialize_pos_inventory_item(minimal()).dump(),
            R"({"inventory_id":"b1","medicine_id":"m1","brand_name":"X","generic_name":null,"strength":null,)"
            R"("dosage_form":null,"quantity":3,"expiry_date":null,"price_retail":null})");
  // The values are given by position, so reordering the struct's members would change what this
  // line builds.
  PosInventoryItem full{"b1", "m1", "X", "G", "5mg", "syrup", -4, "2027-01-31", 1499.5};
  EXPECT_EQ(serialize_pos_inventory_item(full).dump(),
            R"({"inventory_id":"b1","medicine_id":"m1","brand_name":"X","generic_name":"G","strength":"5mg",)"
            R"("dosage_form":"syrup","quantity":-4,"expiry_date":"2027-01-31","price_retail":1499.5})");
}

TEST(WriteItem, price_in_its_shortest_round_trip_form) {
  struct C {
    std::optional<double> price;
    const char* written;
  };
  // A whole price keeps its ".0", so it stays a float when read by type. The sum 0.1 + 0.2 is not
  // the double nearest to 0.3, and fewer digits would read back as a different number. JSON has no
  // form for NaN or infinity, so they are written as null, just like a missing price.
  for (const C& c : std::vector<C>{{1500.0, "1500.0"},
                                   {1499.5, "1499.5"},
                                   {0.1, "0.1"},
                                   {0.1 + 0.2, "0.30000000000000004"},
                                   {-0.0, "-0.0"},
                                   {1e21, "1e+21"},
                                   {std::nullopt, "null"},
                                   {std::numeric_limits<double>::quiet_NaN(), "null"},
                                   {std::numeric_limits<double>::infinity(), "null"}}) {
    std::string w = serialize_price_retail(c.price).dump();
    EXPECT_EQ(w, c.written);
    // Rows written as "null" are left out because std::stod would throw on that text. Negative
    // zero compares equal to zero here, so its sign is checked by the text comparison alone.
    if (c.price && std::isfinite(*c.price)) {
      EXPECT_EQ(std::stod(w), *c.price) << w;
    }
  }
}

TEST(WriteItem, a_written_item_reads_back_the_same) {
  // Each value strains one part of the round trip: a quote that must be escaped, letters outside
  // ASCII, an empty optional between filled ones, the lowest 64-bit integer and a fractional
  // price.
  PosInventoryItem full{"b\"1", "m1", "Ünïcode", std::nullopt, "5mg", "syrup", INT64_MIN, "2027-01-31", 1234.5678};
  auto back = deserialize_pos_inventory_item_json(serialize_pos_inventory_item(full).dump());
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, full);
}

}  // namespace
}  // namespace pellor::commands
