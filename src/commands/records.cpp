/*
 * Turns JSON into inventory and sale-line records and writes inventory records back as JSON. Every
 * reading route ends in the decoders of commands/args.h: a document value is first dumped to text,
 * then takes the same path as raw text, so both give the same refusals. Writing goes the other
 * way, field by field into an ordered object.
 */
#include "commands/records.h"

#include <cmath>

#include "commands/args.h"

namespace pellor::commands {

// The loop bound 9 is the length of names, so the two change together. "quantity" gives 6, while
// "Quantity" gives nullopt.
std::optional<int> match_pos_inventory_item_field(std::string_view key) {
  static constexpr std::string_view names[] = {"inventory_id", "medicine_id", "brand_name",  "generic_name", "strength",
                                               "dosage_form",  "quantity",    "expiry_date", "price_retail"};
  for (int i = 0; i < 9; ++i)
    if (names[i] == key) return i;
  return std::nullopt;
}

std::optional<int> match_pos_sale_line_field(std::string_view key) {
  if (key == "inventory_id") return 0;
  if (key == "quantity") return 1;
  return std::nullopt;
}

std::string_view expecting_pos_inventory_item() { return "struct PosInventoryItem"; }
std::string_view expecting_pos_sale_line() { return "struct PosSaleLine"; }

Result<PosInventoryItem> deserialize_pos_inventory_item_json(std::string_view json_text) {
  auto v = decode_value(ArgType::PosItem, json_text);
  if (!v) return std::move(v).take_error();
  // std::get throws if the variant holds another type, so this relies on ArgType::PosItem decoding
  // to a PosInventoryItem.
  return std::get<PosInventoryItem>(std::move(*v));
}

Result<PosSaleLine> deserialize_pos_sale_line_json(std::string_view json_text) { return decode_sale_line(json_text); }

namespace {
template <typename J>
std::string text_of(const J& value) {
  // Writes compact text. With the replace handler, invalid UTF-8 becomes the replacement
  // character; the default handler would throw here.
  return value.dump(-1, ' ', false, J::error_handler_t::replace);
}
}  // namespace

Result<PosInventoryItem> deserialize_pos_inventory_item(const nlohmann::ordered_json& value) {
  return deserialize_pos_inventory_item_json(text_of(value));
}
Result<PosInventoryItem> deserialize_pos_inventory_item(const nlohmann::json& value) {
  return deserialize_pos_inventory_item_json(text_of(value));
}
Result<PosSaleLine> deserialize_pos_sale_line(const nlohmann::ordered_json& value) {
  return deserialize_pos_sale_line_json(text_of(value));
}
Result<PosSaleLine> deserialize_pos_sale_line(const nlohmann::json& value) {
  return deserialize_pos_sale_line_json(text_of(value));
}

Result<PosInventoryItem> decode_pos_inventory_item_arg(std::string_view command, std::string_view key,
                                                       std::string_view args_json) {
  // The list holds a single spec, which is why the item is read at index 0 below.
  auto args = decode_args(command, {ArgSpec{key, ArgType::PosItem}}, args_json);
  if (!args) return std::move(args).take_error();
  return args->item(0);
}

nlohmann::ordered_json serialize_price_retail(std::optional<double> price) {
  // JSON has no form for NaN or infinity, so those are treated like a missing price.
  if (!price || !std::isfinite(*price)) return nullptr;
  return nlohmann::ordered_json(*price);
}

nlohmann::ordered_json serialize_pos_inventory_item(const PosInventoryItem& item) {
  auto opt = [](const std::optional<std::string>& s) { return s ? nlohmann::ordered_json(*s) : nullptr; };
  // ordered_json keeps insertion order, so the order of the assignments below is the order of the
  // keys in the answer.
  nlohmann::ordered_json j;
  j["inventory_id"] = item.inventory_id;
  j["medicine_id"] = item.medicine_id;
  j["brand_name"] = item.brand_name;
  j["generic_name"] = opt(item.generic_name);
  j["strength"] = opt(item.strength);
  j["dosage_form"] = opt(item.dosage_form);
  j["quantity"] = item.quantity;
  j["expiry_date"] = opt(item.expiry_date);
  j["price_retail"] = serialize_price_retail(item.price_retail);
  return j;
}

}  // namespace pellor::commands
