#include "commands/records.h"

#include <cmath>

namespace pellor::commands {

nlohmann::ordered_json serialize_pos_inventory_item(const PosInventoryItem& item) {
  auto opt = [](const std::optional<std::string>& s) { return s ? nlohmann::ordered_json(*s) : nullptr; };
  nlohmann::ordered_json j;
  j["inventory_id"] = item.inventory_id;
  j["medicine_id"] = item.medicine_id;
  j["brand_name"] = item.brand_name;
  j["generic_name"] = opt(item.generic_name);
  j["strength"] = opt(item.strength);
  j["dosage_form"] = opt(item.dosage_form);
  j["quantity"] = item.quantity;
  j["expiry_date"] = opt(item.expiry_date);
  j["price_retail"] = item.price_retail && std::isfinite(*item.price_retail) ? nlohmann::ordered_json(*item.price_retail)
                                                                              : nullptr;
  return j;
}

}  // namespace pellor::commands
