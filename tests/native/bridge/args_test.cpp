#include "commands/args.h"

#include <gtest/gtest.h>

namespace pellor::commands {
namespace {

struct Case {
  const char* name;
  std::vector<ArgSpec> specs;
  const char* args;
  const char* error;  // null: decodes
};

class DecodeArgs : public ::testing::TestWithParam<Case> {};

TEST_P(DecodeArgs, refuses_at_the_first_bad_argument_with_its_text) {
  const Case& c = GetParam();
  auto r = decode_args(c.name, c.specs, c.args);
  if (c.error) {
    ASSERT_FALSE(r.ok()) << c.args;
    EXPECT_EQ(r.error(), c.error);
  } else {
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
  }
}

const std::vector<ArgSpec> kReceipt = {{"id", ArgType::Text},
                                       {"pharmacyId", ArgType::Text},
                                       {"saleId", ArgType::OptionalText},
                                       {"payloadJson", ArgType::Text}};
const std::vector<ArgSpec> kList = {{"pharmacyId", ArgType::Text}, {"limit", ArgType::Int64}};
const std::vector<ArgSpec> kHost = {{"port", ArgType::UInt16},
                                    {"key", ArgType::Text},
                                    {"name", ArgType::Text},
                                    {"pharmacyId", ArgType::Text}};
const std::vector<ArgSpec> kPhoto = {{"userId", ArgType::Text}, {"bytes", ArgType::Bytes}};

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeArgs,
    ::testing::Values(
        Case{"save_receipt", kReceipt, R"({"id":"r1","pharmacyId":"p","payloadJson":"{}"})", nullptr},
        Case{"save_receipt", kReceipt, R"({"id":"r1","pharmacyId":"p","saleId":null,"payloadJson":"{}"})", nullptr},
        Case{"save_receipt", kReceipt, R"({"id":"r1","pharmacyId":"p","saleId":5,"payloadJson":"{}"})",
             "invalid args `saleId` for command `save_receipt`: invalid type: integer `5`, expected a string"},
        Case{"list_receipts", kList, R"({"pharmacyId":"p","limit":100})", nullptr},
        Case{"list_receipts", kList, R"({"pharmacyId":"p","limit":2.5})",
             "invalid args `limit` for command `list_receipts`: invalid type: floating point `2.5`, expected i64"},
        Case{"list_receipts", kList, R"({"pharmacyId":"p","limit":100.0})",
             "invalid args `limit` for command `list_receipts`: invalid type: floating point `100.0`, expected i64"},
        Case{"lan_host_start", kHost, R"({"port":8765,"key":"k","name":"n","pharmacyId":"p"})", nullptr},
        Case{"lan_host_start", kHost, R"({"port":70000,"key":"k","name":"n","pharmacyId":"p"})",
             "invalid args `port` for command `lan_host_start`: invalid value: integer `70000`, expected u16"},
        Case{"save_profile_photo", kPhoto, R"({"userId":"u","bytes":[255,0,12]})", nullptr},
        Case{"save_profile_photo", kPhoto, R"({"userId":"u","bytes":[256]})",
             "invalid args `bytes` for command `save_profile_photo`: invalid value: integer `256`, expected u8"},
        Case{"list_receipts", kList, R"({"pharmacy_id":"p","limit":1})",
             "invalid args `pharmacyId` for command `list_receipts`: command list_receipts missing required key "
             "pharmacyId"}));

}  // namespace
}  // namespace pellor::commands
