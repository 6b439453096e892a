#pragma once
// The two records that commands take from the pages.
#include <cstdint>
#include <optional>
#include <string>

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

// The nine keys in field order; a null text is written as null and
// price_retail in its shortest round-trip form.
nlohmann::ordered_json serialize_pos_inventory_item(const PosInventoryItem& item);

}  // namespace pellor::commands
