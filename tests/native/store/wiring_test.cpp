// The store commands as the bridge dispatches them: registered names and
// argument lists, and answers written as JSON in declared key order.
#include <fstream>

#include "store_fixture.h"

namespace pellor::store_tests {
namespace {

using namespace pellor::commands;
using T = ArgType;

// Runs a command through its sync entry and gives back its JSON. A failure is recorded and
// answered as the string "failed", so a comparison with null or with a record fails as well
// instead of passing by accident.
Json call(const AppHandle& app, std::string_view name, std::vector<ArgValue> args) {
  auto r = store_command(name).sync(app, Args(std::move(args)));
  EXPECT_TRUE(r.ok()) << name << ": " << r.error();
  return r.ok() ? *r : Json("failed");
}

TEST(StoreCommands, are_registered_with_the_keys_and_types_the_pages_send) {
  const std::vector<std::pair<std::string_view, std::vector<ArgSpec>>> want = {
      {"cache_put", {{"key", T::Text}, {"body", T::Text}}},
      {"cache_get", {{"key", T::Text}}},
      {"cache_get_like", {{"prefix", T::Text}}},
      {"cache_last_synced", {{"prefix", T::Text}}},
      {"cache_prune", {{"days", T::Int64}}},
      {"cache_clear", {}},
      {"image_put", {{"url", T::Text}, {"dataUrl", T::Text}}},
      {"image_get", {{"url", T::Text}}},
      {"image_has", {{"url", T::Text}}},
      {"auth_save",
       {{"identifier", T::Text},
        {"salt", T::Text},
        {"hash", T::Text},
        {"iterations", T::Int64},
        {"authJson", T::Text}}},
      {"auth_get", {{"identifier", T::Text}}},
      {"save_pos_inventory", {{"pharmacyId", T::Text}, {"items", T::PosItems}}},
      {"list_pos_inventory", {{"pharmacyId", T::Text}}},
      {"search_pos_inventory", {{"pharmacyId", T::Text}, {"query", T::Text}}},
      {"upsert_local_pos_batch", {{"pharmacyId", T::Text}, {"item", T::PosItem}}},
      {"apply_local_sale_to_pos_inventory", {{"pharmacyId", T::Text}, {"items", T::PosSaleLines}}},
      {"save_receipt",
       {{"id", T::Text}, {"pharmacyId", T::Text}, {"saleId", T::OptionalText}, {"payloadJson", T::Text}}},
      {"get_receipt", {{"id", T::Text}}},
      {"list_receipts", {{"pharmacyId", T::Text}, {"limit", T::Int64}}},
      {"save_dashboard_snapshot",
       {{"pharmacyId", T::Text},
        {"kpisJson", T::OptionalText},
        {"topProductsJson", T::OptionalText},
        {"ordersByStatusJson", T::OptionalText},
        {"satisfactionJson", T::OptionalText}}},
      {"get_dashboard_snapshot", {{"pharmacyId", T::Text}}},
      {"save_profile_photo", {{"userId", T::Text}, {"bytes", T::Bytes}}},
      {"get_profile_photo", {{"userId", T::Text}}},
  };
  const auto got = store_commands();
  // The comparison goes by position, so a new command must be added to the table above at the
  // place where it is registered. The sizes are asserted first because the loops index both lists.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].name, want[i].first);
    ASSERT_EQ(got[i].args.size(), want[i].second.size()) << want[i].first;
    for (std::size_t k = 0; k < want[i].second.size(); ++k) {
      // Keys are compared exactly, case included: the arguments use dataUrl and pharmacyId, while
      // the records answered further down use names such as pharmacy_id.
      EXPECT_EQ(got[i].args[k].key, want[i].second[k].key) << want[i].first;
      EXPECT_EQ(got[i].args[k].type, want[i].second[k].type) << want[i].first << " " << want[i].second[k].key;
    }
    // Each command must have a sync entry and no async one, which lets the other tests here call
    // sync without checking it.
    EXPECT_TRUE(got[i].sync) << want[i].first;
    EXPECT_FALSE(got[i].async) << want[i].first;
  }
}

using WiringTest = StoreTest;

TEST_F(WiringTest, lookups_answer_null_and_records_keep_their_declared_key_order) {
  const auto& a = app.handle;
  // Only the first entry spells out std::pair. The element type is deduced from it, and the braced
  // entries after it are converted to that type.
  for (auto [name, arg] : {std::pair{"cache_get", "k"},
                           {"cache_get_like", "k"},
                           {"cache_last_synced", "k"},
                           {"image_get", "u"},
                           {"auth_get", "i"},
                           {"get_receipt", "r"},
                           {"get_dashboard_snapshot", "p"},
                           {"get_profile_photo", "u"}})
    EXPECT_EQ(call(a, name, {std::string(arg)}), Json(nullptr)) << name;
  // A yes or no question answers false for an unknown url, where the lookups above answer null.
  EXPECT_EQ(call(a, "image_has", {std::string("u")}), Json(false));

  EXPECT_EQ(call(a, "auth_save",
                 {std::string("a@b"), std::string("s1"), std::string("h1"), std::int64_t{150000}, std::string("{}")}),
            Json(nullptr));
  // Comparing the dumped text checks the order of the keys and the form of each value, not just
  // the contents.
  EXPECT_EQ(call(a, "auth_get", {std::string("a@b")}).dump(),
            R"({"salt":"s1","hash":"h1","iterations":150000,"auth_json":"{}"})");

  // The rows are inserted directly so that their timestamps are fixed and can be part of the
  // expected text. As no columns are named, the values must follow the order of each table.
  exec(
      "INSERT INTO api_cache VALUES ('k', '[1]', '2024-03-01T09:05:07Z');"
      "INSERT INTO receipts VALUES ('r1','p1',NULL,'{\"t\":1}','2024-03-01T09:05:07Z');"
      "INSERT INTO dashboard_snapshot VALUES ('p1','{}',NULL,NULL,'3','2024-03-01T09:05:07Z');");
  EXPECT_EQ(call(a, "cache_get", {std::string("k")}).dump(), R"({"body":"[1]","cached_at":"2024-03-01T09:05:07Z"})");
  EXPECT_EQ(call(a, "cache_last_synced", {std::string("k")}), Json("2024-03-01T09:05:07Z"));
  // A missing sale id is written as null and its key is kept. The payload stays a string with its
  // quotes escaped; it is not parsed into the answer.
  EXPECT_EQ(
      call(a, "get_receipt", {std::string("r1")}).dump(),
      R"({"id":"r1","pharmacy_id":"p1","sale_id":null,"payload_json":"{\"t\":1}","created_at":"2024-03-01T09:05:07Z"})");
  EXPECT_EQ(call(a, "list_receipts", {std::string("p1"), std::int64_t{100}}).size(), 1u);
  // The figures are passed on as stored text, so the satisfaction value is the string "3" and not
  // a number.
  EXPECT_EQ(
      call(a, "get_dashboard_snapshot", {std::string("p1")}).dump(),
      R"({"kpis_json":"{}","top_products_json":null,"orders_by_status_json":null,"satisfaction_json":"3","cached_at":"2024-03-01T09:05:07Z"})");
}

TEST_F(WiringTest, the_batch_mirror_round_trips_through_the_commands) {
  const auto& a = app.handle;
  auto item = batch("b1", "m1", "X", 3);
  item.price_retail = 1500;
  EXPECT_EQ(call(a, "save_pos_inventory", {std::string("p1"), std::vector<PosInventoryItem>{item}}), Json(nullptr));
  // The batch goes from 3 to 2, and the line for a batch that is not in the mirror is skipped
  // without failing the sale.
  EXPECT_EQ(call(a, "apply_local_sale_to_pos_inventory",
                 {std::string("p1"), std::vector<PosSaleLine>{{"b1", 1}, {"missing", 1}}}),
            Json(nullptr));
  // The price was set from the integer 1500 but is a real in the record, so it is written as
  // 1500.0. The quantity stays an integer.
  const std::string want =
      R"([{"inventory_id":"b1","medicine_id":"m1","brand_name":"X","generic_name":null,"strength":null,)"
      R"("dosage_form":null,"quantity":2,"expiry_date":null,"price_retail":1500.0}])";
  EXPECT_EQ(call(a, "list_pos_inventory", {std::string("p1")}).dump(), want);
  // A lower-case x finds the brand X, because matching ignores case for ASCII letters.
  EXPECT_EQ(call(a, "search_pos_inventory", {std::string("p1"), std::string("x")}).dump(), want);
  // A search without a match answers an empty array, not null.
  EXPECT_EQ(call(a, "search_pos_inventory", {std::string("p1"), std::string("y")}), Json::array());

  item.quantity = 9;
  EXPECT_EQ(call(a, "upsert_local_pos_batch", {std::string("p1"), item}), Json(nullptr));
  // The upsert sets the quantity to the 9 it was given; it does not add to the 2 left by the sale.
  EXPECT_EQ(call(a, "list_pos_inventory", {std::string("p1")})[0]["quantity"], 9);
}

TEST_F(WiringTest, optional_texts_absent_bind_null) {
  const auto& a = app.handle;
  // monostate stands for an optional argument that was not given, and it must arrive in the table
  // as null rather than as an empty text.
  EXPECT_EQ(call(a, "save_receipt", {std::string("r1"), std::string("p1"), std::monostate{}, std::string("{}")}),
            Json(nullptr));
  EXPECT_EQ(call(a, "get_receipt", {std::string("r1")})["sale_id"], Json(nullptr));
  EXPECT_EQ(call(a, "save_dashboard_snapshot",
                 {std::string("p1"), std::string("{}"), std::monostate{}, std::monostate{}, std::monostate{}}),
            Json(nullptr));
  // On the first save of a snapshot there is no earlier figure to keep, so an absent text reads
  // back as null.
  EXPECT_EQ(call(a, "get_dashboard_snapshot", {std::string("p1")})["top_products_json"], Json(nullptr));
  // The photo goes in as raw bytes and comes out as base64 text, so the two commands do not use
  // the same form.
  EXPECT_EQ(call(a, "save_profile_photo", {std::string("u1"), std::vector<std::uint8_t>{255, 0, 12}}), Json(nullptr));
  EXPECT_EQ(call(a, "get_profile_photo", {std::string("u1")}), Json("/wAM"));
  // These commands have nothing to report, so success is a plain null.
  EXPECT_EQ(call(a, "cache_put", {std::string("k"), std::string("b")}), Json(nullptr));
  EXPECT_EQ(call(a, "image_put", {std::string("u"), std::string("data:,")}), Json(nullptr));
  EXPECT_EQ(call(a, "cache_prune", {std::int64_t{14}}), Json(nullptr));
  EXPECT_EQ(call(a, "cache_clear", {}), Json(nullptr));
}

// Uses bare TestApp objects rather than the fixture, whose setup asserts that the database can be
// created. Each half gets its own app, so the two ways of failing cannot mix.
TEST(StoreCommandsWithoutDataFolder, fail_with_the_fixed_prefix_and_the_photo_save_with_the_cause_alone) {
  {
    testing::TestApp app;
    app.platform.data_dir_error = "no home folder";
    // Going through the full registration list means that a command added later is held to the
    // same error texts without a change here.
    for (const auto& c : store_commands()) {
      // The arguments have the declared types, so each command gets as far as needing the data
      // folder and fails for that reason alone.
      auto r = c.sync(app.handle, Args(placeholder_args(c)));
      ASSERT_FALSE(r.ok()) << c.name;
      // The photo save reports the cause without the prefix, while the other commands put the
      // fixed text in front of it.
      EXPECT_EQ(r.error(),
                c.name == "save_profile_photo" ? "no home folder" : "could not resolve app data dir: no home folder")
          << c.name;
    }
  }
  {
    testing::TestApp app;
    // A regular file in the folder's place lets the path resolve but makes creating the folder
    // fail, which reaches the second error text.
    std::ofstream(app.dir.path() / "data") << "a file where the data folder goes";
    const std::string cause = std::make_error_code(std::errc::not_a_directory).message();
    for (const auto& c : store_commands()) {
      auto r = c.sync(app.handle, Args(placeholder_args(c)));
      ASSERT_FALSE(r.ok()) << c.name;
      // For the photo save only the lack of the prefix is checked here; its exact text is left
      // open.
      if (c.name == "save_profile_photo")
        EXPECT_FALSE(r.error().starts_with("could not")) << r.error();
      else
        EXPECT_EQ(r.error(), "could not create app data dir: " + cause) << c.name;
    }
  }
}

// The fixture is avoided on purpose, since its setup would create the tables.
TEST(StoreCommandsOnAFileWithoutSchema, answer_the_engines_no_such_table_text) {
  testing::TestApp app;  // init_db never ran
  auto r = store_command("list_pos_inventory").sync(app.handle, Args({std::string("p1")}));
  ASSERT_FALSE(r.ok());
  // The failure names the table and not the file: listing opens the database without creating the
  // schema, so init_db has to run before the commands.
  EXPECT_EQ(r.error(), "no such table: pos_inventory_cache");
}

}  // namespace
}  // namespace pellor::store_tests
