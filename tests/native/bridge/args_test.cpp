// Argument decoding by key and type, in the command's order, from the JSON
// text exactly as the page sent it.
#include "commands/args.h"

#include <gtest/gtest.h>

namespace pellor::commands {
namespace {

// One decoding and its outcome. `specs` points at one of the tables below, which have static
// storage, so the copies GoogleTest makes stay valid. `args` is a std::string because some texts
// are put together at run time.
struct Case {
  const char* command;
  const std::vector<ArgSpec>* specs;
  std::string args;
  const char* error;  // null: decodes
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.command << " " << c.args; }

// The position in a table is the index used to read the decoded value, and it ranks the refusals:
// here `saleId` is index 2 and is judged before `payloadJson`.
const std::vector<ArgSpec> kReceipt = {{"id", ArgType::Text},
                                       {"pharmacyId", ArgType::Text},
                                       {"saleId", ArgType::OptionalText},
                                       {"payloadJson", ArgType::Text}};
const std::vector<ArgSpec> kList = {{"pharmacyId", ArgType::Text}, {"limit", ArgType::Int64}};
const std::vector<ArgSpec> kHost = {
    {"port", ArgType::UInt16}, {"key", ArgType::Text}, {"name", ArgType::Text}, {"pharmacyId", ArgType::Text}};
const std::vector<ArgSpec> kPhoto = {{"userId", ArgType::Text}, {"bytes", ArgType::Bytes}};
const std::vector<ArgSpec> kSave = {{"pharmacyId", ArgType::Text}, {"items", ArgType::PosItems}};
const std::vector<ArgSpec> kSale = {{"pharmacyId", ArgType::Text}, {"items", ArgType::PosSaleLines}};
const std::vector<ArgSpec> kUpsert = {{"pharmacyId", ArgType::Text}, {"item", ArgType::PosItem}};
const std::vector<ArgSpec> kNone = {};
const std::vector<ArgSpec> kPrune = {{"days", ArgType::Int64}};

// An inventory item with just its four required fields, to be spliced into larger texts. The other
// five may be left out of an object.
const char* const kItem = R"({"inventory_id":"b1","medicine_id":"m1","brand_name":"X","quantity":3})";

// Builds arrays nested n deep: deep(3) is "[[[]]]".
std::string deep(int n) { return std::string(n, '[') + std::string(n, ']'); }

// The fixture holds no state. The plain tests further down use the same suite name without a
// clash, because the parameterised ones run under a prefix, such as Texts/DecodeArgs.
class DecodeArgs : public ::testing::TestWithParam<Case> {};

TEST_P(DecodeArgs, refuses_at_the_first_bad_argument_with_its_text) {
  const Case& c = GetParam();
  auto r = decode_args(c.command, *c.specs, c.args);
  // The whole text is compared, so a change of wording in the decoder shows up here. The assertion
  // ends the case before error() is read from a successful result.
  if (c.error) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
  } else {
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  }
}

// An optional text may be absent or null, but a value of another type is still refused, and null
// is no substitute for a required text. `payloadJson` must be a string that holds JSON, not the
// object itself. In the case where `saleId` is [] and `payloadJson` is missing, `saleId` is named
// because it comes earlier in the table.
INSTANTIATE_TEST_SUITE_P(
    Texts, DecodeArgs,
    ::testing::Values(
        Case{"save_receipt", &kReceipt, R"({"id":"r1","pharmacyId":"p","payloadJson":"{}"})", nullptr},
        Case{"save_receipt", &kReceipt, R"({"id":"r1","pharmacyId":"p","saleId":null,"payloadJson":"{}"})", nullptr},
        Case{"save_receipt", &kReceipt, R"({"id":"r1","pharmacyId":"p","saleId":5,"payloadJson":"{}"})",
             "invalid args `saleId` for command `save_receipt`: invalid type: integer `5`, expected a string"},
        Case{"save_receipt", &kReceipt, R"({"id":null,"pharmacyId":"p","payloadJson":"{}"})",
             "invalid args `id` for command `save_receipt`: invalid type: null, expected a string"},
        Case{"save_receipt", &kReceipt, R"({"id":true,"pharmacyId":"p","payloadJson":"{}"})",
             "invalid args `id` for command `save_receipt`: invalid type: boolean `true`, expected a string"},
        Case{"save_receipt", &kReceipt, R"({"id":["r1"],"pharmacyId":"p","payloadJson":"{}"})",
             "invalid args `id` for command `save_receipt`: invalid type: sequence, expected a string"},
        Case{"save_receipt", &kReceipt, R"({"id":"r1","pharmacyId":"p","payloadJson":{"a":1}})",
             "invalid args `payloadJson` for command `save_receipt`: invalid type: map, expected a string"},
        Case{"save_receipt", &kReceipt, R"({"id":"r1","pharmacyId":"p","saleId":[]})",
             "invalid args `saleId` for command `save_receipt`: invalid type: sequence, expected a string"},
        // snake_case keys are other keys: the camelCase one is missing
        Case{"save_receipt", &kReceipt, R"({"id":"r1","pharmacy_id":"p","payloadJson":"{}"})",
             "invalid args `pharmacyId` for command `save_receipt`: command save_receipt missing required key "
             "pharmacyId"},
        Case{"save_receipt", &kReceipt, R"({"id":"r1","PharmacyId":"p","payloadJson":"{}"})",
             "invalid args `pharmacyId` for command `save_receipt`: command save_receipt missing required key "
             "pharmacyId"}));

// Both ends of the i64 range decode, and one past the upper end is an invalid value. The spelling
// decides the kind: 100.0 and 1e3 are whole in value but count as floating point, and the message
// shows the second as `1000.0`. The port cases do the same at the edges of u16, where 0 and 65535
// decode, while 70000 and -1 are out of range.
INSTANTIATE_TEST_SUITE_P(
    Integers, DecodeArgs,
    ::testing::Values(
        Case{"list_receipts", &kList, R"({"pharmacyId":"p","limit":100})", nullptr},
        Case{"list_receipts", &kList, R"({"pharmacyId":"p","limit":-5})", nullptr},
        Case{"list_receipts", &kList, R"({"pharmacyId":"p","limit":-9223372036854775808})", nullptr},
        Case{"list_receipts", &kList, R"({"pharmacyId":"p","limit":9223372036854775807})", nullptr},
        Case{"list_receipts", &kList, R"({"pharmacyId":"p","limit":2.5})",
             "invalid args `limit` for command `list_receipts`: invalid type: floating point `2.5`, expected i64"},
        Case{"list_receipts", &kList, R"({"pharmacyId":"p","limit":100.0})",
             "invalid args `limit` for command `list_receipts`: invalid type: floating point `100.0`, expected i64"},
        Case{"cache_prune", &kPrune, R"({"days":5.0})",
             "invalid args `days` for command `cache_prune`: invalid type: floating point `5.0`, expected i64"},
        Case{"list_receipts", &kList, R"({"pharmacyId":"p","limit":1e3})",
             "invalid args `limit` for command `list_receipts`: invalid type: floating point `1000.0`, expected i64"},
        Case{"list_receipts", &kList, R"({"pharmacyId":"p","limit":9223372036854775808})",
             "invalid args `limit` for command `list_receipts`: invalid value: integer `9223372036854775808`, "
             "expected i64"},
        Case{"list_receipts", &kList, R"({"pharmacyId":"p","limit":"100"})",
             "invalid args `limit` for command `list_receipts`: invalid type: string \"100\", expected i64"},
        Case{"list_receipts", &kList, R"({"pharmacyId":"p","limit":null})",
             "invalid args `limit` for command `list_receipts`: invalid type: null, expected i64"},
        Case{"lan_host_start", &kHost, R"({"port":8765,"key":"k","name":"n","pharmacyId":"p"})", nullptr},
        Case{"lan_host_start", &kHost, R"({"port":0,"key":"k","name":"n","pharmacyId":"p"})", nullptr},
        Case{"lan_host_start", &kHost, R"({"port":65535,"key":"k","name":"n","pharmacyId":"p"})", nullptr},
        Case{"lan_host_start", &kHost, R"({"port":70000,"key":"k","name":"n","pharmacyId":"p"})",
             "invalid args `port` for command `lan_host_start`: invalid value: integer `70000`, expected u16"},
        Case{"lan_host_start", &kHost, R"({"port":-1,"key":"k","name":"n","pharmacyId":"p"})",
             "invalid args `port` for command `lan_host_start`: invalid value: integer `-1`, expected u16"},
        Case{"lan_host_start", &kHost, R"({"port":8765.5,"key":"k","name":"n","pharmacyId":"p"})",
             "invalid args `port` for command `lan_host_start`: invalid type: floating point `8765.5`, expected "
             "u16"}));

// Two levels can fail, and the expected type tells them apart: "a sequence" when the value is no
// array, "u8" when an element is wrong. For [1,-1] the 1 passes and -1 is named, without its
// index. An empty array decodes, while a string or an object with numeric keys is not taken as
// bytes.
INSTANTIATE_TEST_SUITE_P(
    Bytes, DecodeArgs,
    ::testing::Values(
        Case{"save_profile_photo", &kPhoto, R"({"userId":"u","bytes":[255,0,12]})", nullptr},
        Case{"save_profile_photo", &kPhoto, R"({"userId":"u","bytes":[]})", nullptr},
        Case{"save_profile_photo", &kPhoto, R"({"userId":"u","bytes":[256]})",
             "invalid args `bytes` for command `save_profile_photo`: invalid value: integer `256`, expected u8"},
        Case{"save_profile_photo", &kPhoto, R"({"userId":"u","bytes":[1,-1]})",
             "invalid args `bytes` for command `save_profile_photo`: invalid value: integer `-1`, expected u8"},
        Case{"save_profile_photo", &kPhoto, R"({"userId":"u","bytes":[1.5]})",
             "invalid args `bytes` for command `save_profile_photo`: invalid type: floating point `1.5`, expected "
             "u8"},
        Case{"save_profile_photo", &kPhoto, R"({"userId":"u","bytes":[[1]]})",
             "invalid args `bytes` for command `save_profile_photo`: invalid type: sequence, expected u8"},
        Case{"save_profile_photo", &kPhoto, R"({"userId":"u","bytes":"AAEC"})",
             "invalid args `bytes` for command `save_profile_photo`: invalid type: string \"AAEC\", expected a "
             "sequence"},
        Case{"save_profile_photo", &kPhoto, R"({"userId":"u","bytes":{"0":1}})",
             "invalid args `bytes` for command `save_profile_photo`: invalid type: map, expected a sequence"}));

// A record may be an object or an array in field order, so ["b2",1] is a sale line with
// inventory_id "b2" and quantity 1. An empty list of items decodes, but [] given for the single
// item is a record with no elements and fails on its length. In the case with three items, the
// second lacks `medicine_id` and the third has a numeric id; reading stops at the second.
INSTANTIATE_TEST_SUITE_P(
    Records, DecodeArgs,
    ::testing::Values(
        Case{"save_pos_inventory", &kSave, R"({"pharmacyId":"p","items":[]})", nullptr},
        Case{"apply_local_sale_to_pos_inventory", &kSale, R"({"pharmacyId":"p","items":[]})", nullptr},
        Case{"apply_local_sale_to_pos_inventory", &kSale,
             R"({"pharmacyId":"p","items":[{"inventory_id":"b1","quantity":2},["b2",1]]})", nullptr},
        Case{"save_pos_inventory", &kSave, std::string(R"({"pharmacyId":"p","items":[)") + kItem + "," + kItem + "]}",
             nullptr},
        // the first failing element's text, with no index
        Case{"save_pos_inventory", &kSave,
             std::string(R"({"pharmacyId":"p","items":[)") + kItem +
                 R"(,{"inventory_id":"b2","brand_name":"Y","quantity":1},{"inventory_id":5}]})",
             "invalid args `items` for command `save_pos_inventory`: missing field `medicine_id`"},
        Case{"save_pos_inventory", &kSave, R"({"pharmacyId":"p","items":[null]})",
             "invalid args `items` for command `save_pos_inventory`: invalid type: null, expected struct "
             "PosInventoryItem"},
        Case{"save_pos_inventory", &kSave, std::string(R"({"pharmacyId":"p","items":)") + kItem + "}",
             "invalid args `items` for command `save_pos_inventory`: invalid type: map, expected a sequence"},
        Case{"apply_local_sale_to_pos_inventory", &kSale, R"({"pharmacyId":"p","items":[{"quantity":2}]})",
             "invalid args `items` for command `apply_local_sale_to_pos_inventory`: missing field `inventory_id`"},
        Case{"apply_local_sale_to_pos_inventory", &kSale, R"({"pharmacyId":"p","items":["b1"]})",
             "invalid args `items` for command `apply_local_sale_to_pos_inventory`: invalid type: string \"b1\", "
             "expected struct PosSaleLine"},
        Case{"upsert_local_pos_batch", &kUpsert, std::string(R"({"pharmacyId":"p","item":)") + kItem + "}", nullptr},
        Case{"upsert_local_pos_batch", &kUpsert, R"({"pharmacyId":"p","item":[]})",
             "invalid args `item` for command `upsert_local_pos_batch`: invalid length 0, expected struct "
             "PosInventoryItem with 9 elements"},
        Case{"upsert_local_pos_batch", &kUpsert, R"({"pharmacyId":"p"})",
             "invalid args `item` for command `upsert_local_pos_batch`: command upsert_local_pos_batch missing "
             "required key item"}));

// With {"limit":2.5,"pharmacyId":7} both values are bad and `limit` comes first in the text, yet
// `pharmacyId` is named because kList puts it first. The deep case hides 5000 nested arrays under
// a key that no argument uses, and the decoding must still succeed. For a command without
// arguments, even "not json" is accepted.
INSTANTIATE_TEST_SUITE_P(
    Order, DecodeArgs,
    ::testing::Values(
        // the table's order decides which argument is named, not the text's
        Case{"list_receipts", &kList, R"({"limit":2.5})",
             "invalid args `pharmacyId` for command `list_receipts`: command list_receipts missing required key "
             "pharmacyId"},
        Case{"list_receipts", &kList, R"({"limit":2.5,"pharmacyId":7})",
             "invalid args `pharmacyId` for command `list_receipts`: invalid type: integer `7`, expected a string"},
        // extra keys are never looked at, however they are built
        Case{"list_receipts", &kList,
             R"({"x":{"pharmacyId":1,"limit":"no"},"pharmacyId":"p","y":[1,{"a":[]}],"limit":1,"z":null})", nullptr},
        Case{"list_receipts", &kList, R"({"junk":)" + deep(5000) + R"(,"pharmacyId":"p","limit":1})", nullptr},
        // the arguments are one object; anything else has none of the keys
        Case{"list_receipts", &kList, R"(["p",1])",
             "invalid args `pharmacyId` for command `list_receipts`: command list_receipts missing required key "
             "pharmacyId"},
        Case{"list_receipts", &kList, "null",
             "invalid args `pharmacyId` for command `list_receipts`: command list_receipts missing required key "
             "pharmacyId"},
        // commands without arguments read nothing
        Case{"cache_clear", &kNone, "", nullptr}, Case{"cache_clear", &kNone, "{}", nullptr},
        Case{"lan_discover", &kNone, "not json", nullptr}));

TEST(DecodeArgs, values_come_out_by_position_in_the_table_order) {
  // The text gives the keys in the reverse of the table's order, so reading by position fails if
  // values are stored as they arrive.
  auto r = decode_args("save_receipt", kReceipt,
                       R"({"payloadJson":"{\"a\":\"é\\n\"}","saleId":"s","pharmacyId":"p","id":"r"})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->text(0), "r");
  EXPECT_EQ(r->text(1), "p");
  EXPECT_EQ(r->optional_text(2), "s");
  // One level of escaping is gone. The `\\n` in the page's text is now a backslash and an n, two
  // characters, left for whoever parses the payload as JSON; the é comes through unchanged.
  EXPECT_EQ(r->text(3), "{\"a\":\"é\\n\"}");

  // An empty string still counts as given, so the required `payloadJson` is satisfied, while the
  // missing `saleId` reads as no value instead of an empty text.
  auto absent = decode_args("save_receipt", kReceipt, R"({"id":"r","pharmacyId":"p","payloadJson":""})");
  ASSERT_TRUE(absent.ok());
  EXPECT_EQ(absent->optional_text(2), std::nullopt);

  auto ints = decode_args("lan_host_start", kHost, R"({"port":8765,"key":"k","name":"n","pharmacyId":"p"})");
  ASSERT_TRUE(ints.ok());
  EXPECT_EQ(ints->uint16(0), 8765);

  auto bytes = decode_args("save_profile_photo", kPhoto, R"({"userId":"u","bytes":[255,0,12]})");
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(bytes->bytes(1), (std::vector<std::uint8_t>{255, 0, 12}));

  auto neg = decode_args("list_receipts", kList, R"({"pharmacyId":"p","limit":-9223372036854775808})");
  ASSERT_TRUE(neg.ok());
  // The lowest value has a magnitude one above INT64_MAX, so a reader that built the positive
  // number first and then negated it would overflow.
  EXPECT_EQ(neg->int64(1), INT64_MIN);
}

TEST(DecodeArgs, a_key_given_twice_takes_its_last_value_as_the_page_reader_does) {
  // The first `pharmacyId` has the wrong type, but a later one replaces it. The earlier value must
  // not be judged, or this text would be refused.
  auto r = decode_args("list_receipts", kList, R"({"pharmacyId":5,"limit":1,"pharmacyId":"p"})");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->text(0), "p");
  // The reverse case: a good `limit` followed by a bad one is refused, so the decoder cannot
  // settle for the first value that reads.
  auto bad = decode_args("list_receipts", kList, R"({"pharmacyId":"p","limit":1,"limit":1.5})");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(),
            "invalid args `limit` for command `list_receipts`: invalid type: floating point `1.5`, expected i64");
}

// A fault in the text's structure belongs to no single argument, so the first key in the table is
// named, even where its own value reads well, as in the text with the trailing comma.
TEST(DecodeArgs, text_broken_between_values_is_refused_naming_the_first_key_in_plain_text) {
  // In turn: an object that never closes, a trailing comma, text after the object, a bare key with
  // a broken UTF-8 sequence (0x28 cannot follow 0xC3), a missing comma, and a key that is half a
  // surrogate pair.
  for (std::string bad :
       {std::string("{"), std::string(R"({"pharmacyId":"p",})"), std::string("{\"pharmacyId\":\"p\"} trailing"),
        std::string("{\xc3\x28:1}"), std::string(R"({"limit":1 "pharmacyId":"p"})"), std::string(R"({"\ud800":1})")}) {
    auto r = decode_args("list_receipts", kList, bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_TRUE(r.error().starts_with("invalid args `pharmacyId` for command `list_receipts`: ")) << r.error();
    // The loop variable is unsigned so that bytes from 0x80 up compare as large. As signed chars
    // they would be negative and pass.
    for (unsigned char ch : r.error()) EXPECT_LT(ch, 0x80) << r.error();  // no raw input bytes echoed
  }
}

// Here the structure is intact and one value is at fault, so the refusal names the member that
// holds it. A fault deep inside a value is charged to the outermost key: 1e400 in a sale line's
// quantity is reported under `items`.
TEST(DecodeArgs, a_value_that_cannot_be_read_is_refused_naming_its_own_key) {
  // Hides the outer Case inside this test. It holds a key instead of a full message, because just
  // the start of the refusal is compared.
  struct Case {
    const std::vector<ArgSpec>* specs;
    std::string args;
    const char* key;
  } cases[] = {
      {&kList, R"({"pharmacyId":"p","limit":1e400})", "limit"},
      {&kList, R"({"limit":-1e400,"pharmacyId":"p"})", "limit"},
      {&kList, R"({"pharmacyId":"\ud800","limit":1})", "pharmacyId"},
      {&kList, R"({"limit":1,"pharmacyId":"a\udc00b"})", "pharmacyId"},
      {&kList, "{\"pharmacyId\":\"\xff\",\"limit\":1}", "pharmacyId"},
      // A member no argument names still holds the fault.
      {&kList, R"({"pharmacyId":"p","note":{"x":[1e999]},"limit":1})", "note"},
      {&kSale, R"({"pharmacyId":"p","items":[{"inventory_id":"b1","quantity":1e400}]})", "items"},
  };
  // The values are a number beyond the range of a double, such as 1e400, lone surrogates in either
  // half, and the byte 0xFF, which UTF-8 never uses. The `note` case limits the rule that extra
  // keys are ignored: that holds while their values can be read.
  for (const auto& c : cases) {
    // The specs are passed in directly, so the command name need not be a real one; it shows up in
    // the refusal's text.
    auto r = decode_args("cmd", *c.specs, c.args);
    ASSERT_FALSE(r.ok()) << c.args;
    EXPECT_TRUE(r.error().starts_with("invalid args `" + std::string(c.key) + "` for command `cmd`: ")) << r.error();
    for (unsigned char ch : r.error()) EXPECT_LT(ch, 0x80) << r.error();
  }
}

TEST(DecodeArgs, a_string_found_is_described_with_its_escapes) {
  auto r = decode_args("list_receipts", kList, R"({"pharmacyId":"p","limit":"a\"b\\c\nd\u0001"})");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "invalid args `limit` for command `list_receipts`: invalid type: string \"a\\\"b\\\\c\\nd\\u{1}\", "
            "expected i64");
}

}  // namespace
}  // namespace pellor::commands
