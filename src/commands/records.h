#pragma once
// The two records that commands take from the pages: how they are read from
// a command's JSON arguments (with every refusal text) and how a batch is
// written back into answers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace pellor::commands {

// One sellable batch as mirrored for the point of sale.
struct PosInventoryItem {
  std::string inventory_id;
  std::string medicine_id;
  std::string brand_name;
  std::optional<std::string> generic_name;
  std::optional<std::string> strength;
  std::optional<std::string> dosage_form;
  std::int64_t quantity = 0;
  std::optional<std::string> expiry_date;
  std::optional<double> price_retail;

  bool operator==(const PosInventoryItem&) const = default;
};

// One line of a sale.
struct PosSaleLine {
  std::string inventory_id;
  std::int64_t quantity = 0;

  bool operator==(const PosSaleLine&) const = default;
};

// The field number (in declared order) of a member key; nullopt means the
// member is ignored. Keys match exactly, case-sensitively.
std::optional<int> match_pos_inventory_item_field(std::string_view key);
std::optional<int> match_pos_sale_line_field(std::string_view key);

// "struct PosInventoryItem" and "struct PosSaleLine", as the texts name them.
std::string_view expecting_pos_inventory_item();
std::string_view expecting_pos_sale_line();

// Reading from the JSON text itself: a member given twice is seen only here,
// since a document tree has already kept one of the two.
Result<PosInventoryItem> deserialize_pos_inventory_item_json(std::string_view json_text);
Result<PosSaleLine> deserialize_pos_sale_line_json(std::string_view json_text);
// Reading from a document value; the error is the refusal text.
Result<PosInventoryItem> deserialize_pos_inventory_item(const nlohmann::ordered_json& value);
Result<PosInventoryItem> deserialize_pos_inventory_item(const nlohmann::json& value);
Result<PosSaleLine> deserialize_pos_sale_line(const nlohmann::ordered_json& value);
Result<PosSaleLine> deserialize_pos_sale_line(const nlohmann::json& value);

// The argument `key` (upsert_local_pos_batch's "item") of a command's
// argument text; the error is the whole "invalid args" rejection.
Result<PosInventoryItem> decode_pos_inventory_item_arg(std::string_view command, std::string_view key,
                                                       std::string_view args_json);

// The nine keys in field order; a null text is written as null and
// price_retail in its shortest round-trip form.
nlohmann::ordered_json serialize_pos_inventory_item(const PosInventoryItem& item);
// The shortest decimal that reads back to the same number (1500 as 1500.0);
// null when absent or not finite.
nlohmann::ordered_json serialize_price_retail(std::optional<double> price);

}  // namespace pellor::commands
