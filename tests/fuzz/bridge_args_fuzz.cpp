// Fuzzes the argument decoder over (command name, argument text): the input
// is the name, a newline, then the text. Beyond not crashing or leaking, it
// checks that a refusal is framed and plain UTF-8, and that every batch that
// was read writes back to the same batch.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/args.h"

using namespace pellor::commands;

namespace {

using T = ArgType;

const std::vector<std::pair<std::string_view, std::vector<ArgSpec>>>& table() {
  static const std::vector<std::pair<std::string_view, std::vector<ArgSpec>>> t = {
      {"cache_put", {{"key", T::Text}, {"body", T::Text}}},
      {"cache_prune", {{"days", T::Int64}}},
      {"cache_clear", {}},
      {"auth_save",
       {{"identifier", T::Text},
        {"salt", T::Text},
        {"hash", T::Text},
        {"iterations", T::Int64},
        {"authJson", T::Text}}},
      {"save_pos_inventory", {{"pharmacyId", T::Text}, {"items", T::PosItems}}},
      {"upsert_local_pos_batch", {{"pharmacyId", T::Text}, {"item", T::PosItem}}},
      {"apply_local_sale_to_pos_inventory", {{"pharmacyId", T::Text}, {"items", T::PosSaleLines}}},
      {"save_receipt",
       {{"id", T::Text}, {"pharmacyId", T::Text}, {"saleId", T::OptionalText}, {"payloadJson", T::Text}}},
      {"list_receipts", {{"pharmacyId", T::Text}, {"limit", T::Int64}}},
      {"save_dashboard_snapshot",
       {{"pharmacyId", T::Text},
        {"kpisJson", T::OptionalText},
        {"topProductsJson", T::OptionalText},
        {"ordersByStatusJson", T::OptionalText},
        {"satisfactionJson", T::OptionalText}}},
      {"save_profile_photo", {{"userId", T::Text}, {"bytes", T::Bytes}}},
      {"lan_host_start", {{"port", T::UInt16}, {"key", T::Text}, {"name", T::Text}, {"pharmacyId", T::Text}}},
      {"lan_call",
       {{"base", T::Text}, {"key", T::Text}, {"method", T::Text}, {"path", T::Text}, {"body", T::OptionalText}}},
  };
  return t;
}

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += n;
  }
  return true;
}

void check(bool ok) {
  if (!ok) std::abort();
}

void round_trip(const PosInventoryItem& item) {
  auto back = deserialize_pos_inventory_item_json(serialize_pos_inventory_item(item).dump());
  check(back.ok() && *back == item);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto nl = in.find('\n');
  std::string_view name = nl == std::string_view::npos ? std::string_view() : in.substr(0, nl);
  std::string_view text = nl == std::string_view::npos ? in : in.substr(nl + 1);

  const auto& t = table();
  // An unknown name still picks some command's arguments, so every input
  // exercises the decoder.
  const auto& picked = t[std::hash<std::string_view>{}(name) % t.size()];
  std::string_view command = picked.first;
  const std::vector<ArgSpec>* specs = &picked.second;
  for (const auto& [n, s] : t)
    if (n == name) command = n, specs = &s;
  auto args = decode_args(command, *specs, text);
  if (!args.ok()) {
    check(args.error().starts_with("invalid args `"));
    check(valid_utf8(args.error()));
  } else {
    check(args->size() == specs->size());
    for (std::size_t i = 0; i < specs->size(); ++i) {
      if ((*specs)[i].type == T::PosItem) round_trip(args->item(i));
      if ((*specs)[i].type == T::PosItems)
        for (const auto& item : args->items(i)) round_trip(item);
    }
  }

  // The records on their own, over the same text.
  auto item = deserialize_pos_inventory_item_json(text);
  if (item.ok())
    round_trip(*item);
  else
    check(valid_utf8(item.error()));
  auto line = deserialize_pos_sale_line_json(text);
  if (!line.ok()) check(valid_utf8(line.error()));
  return 0;
}
