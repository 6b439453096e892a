// The 23 store commands as the bridge sees them: each decoded argument list
// handed to its typed body, each answer written as JSON with record keys in
// their declared order.
#include "commands/command.h"
#include "commands/store_cache.h"
#include "commands/store_pos.h"
#include "commands/store_receipts.h"

namespace pellor::commands {
namespace {

using T = ArgType;

// Keeps the key in the answer with null when the text is absent, so the pages see the same set of
// keys for every record.
Json optional_json(const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); }

Json to_json(const CachedBody& c) {
  Json j = Json::object();
  j["body"] = c.body;
  j["cached_at"] = c.cached_at;
  return j;
}

Json to_json(const OfflineAuth& a) {
  Json j = Json::object();
  j["salt"] = a.salt;
  j["hash"] = a.hash;
  j["iterations"] = a.iterations;
  j["auth_json"] = a.auth_json;
  return j;
}

// Only sale_id can be null here; payload_json is passed on as a string and is not parsed into the
// answer.
Json to_json(const StoredReceipt& r) {
  Json j = Json::object();
  j["id"] = r.id;
  j["pharmacy_id"] = r.pharmacy_id;
  j["sale_id"] = optional_json(r.sale_id);
  j["payload_json"] = r.payload_json;
  j["created_at"] = r.created_at;
  return j;
}

// Each of the four sections can be null on its own, and a present one is handed over as the stored
// string, not as nested JSON.
Json to_json(const DashboardSnapshot& d) {
  Json j = Json::object();
  j["kpis_json"] = optional_json(d.kpis_json);
  j["top_products_json"] = optional_json(d.top_products_json);
  j["orders_by_status_json"] = optional_json(d.orders_by_status_json);
  j["satisfaction_json"] = optional_json(d.satisfaction_json);
  j["cached_at"] = d.cached_at;
  return j;
}

// Gives inventory items the same overload name as the other records, so the vector and answer
// templates below can write them without a special case.
Json to_json(const PosInventoryItem& item) { return serialize_pos_inventory_item(item); }
Json to_json(const std::string& s) { return Json(s); }
// A const char* would choose this overload over the std::string one, because pointer to bool is a
// built-in conversion. Text must therefore arrive as std::string.
Json to_json(bool b) { return Json(b); }

// An overload for a new element type has to be declared above this template: argument-dependent
// lookup does not find later functions in the unnamed namespace.
template <typename V>
Json to_json(const std::vector<V>& values) {
  // Created as an array so that an empty list is written as [] and not as null.
  Json j = Json::array();
  for (const auto& v : values) j.push_back(to_json(v));
  return j;
}

// The three shapes of a body's answer: nothing (null), a lookup (null when
// no row), a value.
CommandResult answer(Status s) {
  if (!s) return std::move(s).take_error();
  return Json(nullptr);
}

// A Result holding an optional fits this template and the next one; this one is more specialised,
// so overload resolution picks it. Without it the optional itself would be passed to to_json.
template <typename V>
CommandResult answer(Result<std::optional<V>> r) {
  if (!r) return std::move(r).take_error();
  // The first dereference reaches the optional, the second the value inside it.
  return *r ? to_json(**r) : Json(nullptr);
}

// Takes plain values such as bool and also lists, for which to_json resolves to the vector
// template.
template <typename V>
CommandResult answer(Result<V> r) {
  if (!r) return std::move(r).take_error();
  return to_json(*r);
}

}  // namespace

// The numbers in the bodies are positions in the argument list beside them, and the accessor must
// fit the type declared there. Moving or inserting an argument therefore means renumbering its
// body. The camelCase names in the lists are the keys looked up in the caller's arguments.
std::vector<Command> store_commands() {
  std::vector<Command> c;
  auto add = [&](std::string_view name, std::vector<ArgSpec> args, SyncBody body) {
    // The last member, the body that answers through a Completion, stays empty: all these commands
    // return their result directly.
    c.push_back(Command{name, std::move(args), std::move(body), {}});
  };

  add("cache_put", {{"key", T::Text}, {"body", T::Text}},
      [](const AppHandle& app, const Args& a) { return answer(cache_put(app, a.text(0), a.text(1))); });
  add("cache_get", {{"key", T::Text}},
      [](const AppHandle& app, const Args& a) { return answer(cache_get(app, a.text(0))); });
  add("cache_get_like", {{"prefix", T::Text}},
      [](const AppHandle& app, const Args& a) { return answer(cache_get_like(app, a.text(0))); });
  add("cache_last_synced", {{"prefix", T::Text}},
      [](const AppHandle& app, const Args& a) { return answer(cache_last_synced(app, a.text(0))); });
  // Negative days are accepted here and treated as 0 by prune_cutoff_seconds.
  add("cache_prune", {{"days", T::Int64}},
      [](const AppHandle& app, const Args& a) { return answer(cache_prune(app, a.int64(0))); });
  add("cache_clear", {}, [](const AppHandle& app, const Args&) { return answer(cache_clear(app)); });
  add("image_put", {{"url", T::Text}, {"dataUrl", T::Text}},
      [](const AppHandle& app, const Args& a) { return answer(image_put(app, a.text(0), a.text(1))); });
  add("image_get", {{"url", T::Text}},
      [](const AppHandle& app, const Args& a) { return answer(image_get(app, a.text(0))); });
  // Answers true or false; a missing image is false here, while image_get answers null for it.
  add("image_has", {{"url", T::Text}},
      [](const AppHandle& app, const Args& a) { return answer(image_has(app, a.text(0))); });
  // iterations sits between text arguments, so index 3 is read with int64 and authJson follows at
  // 4.
  add("auth_save",
      {{"identifier", T::Text}, {"salt", T::Text}, {"hash", T::Text}, {"iterations", T::Int64}, {"authJson", T::Text}},
      [](const AppHandle& app, const Args& a) {
        return answer(auth_save(app, a.text(0), a.text(1), a.text(2), a.int64(3), a.text(4)));
      });
  add("auth_get", {{"identifier", T::Text}},
      [](const AppHandle& app, const Args& a) { return answer(auth_get(app, a.text(0))); });

  // The list replaces everything held for the pharmacy, so an empty list empties its mirror.
  add("save_pos_inventory", {{"pharmacyId", T::Text}, {"items", T::PosItems}},
      [](const AppHandle& app, const Args& a) { return answer(save_pos_inventory(app, a.text(0), a.items(1))); });
  add("list_pos_inventory", {{"pharmacyId", T::Text}},
      [](const AppHandle& app, const Args& a) { return answer(list_pos_inventory(app, a.text(0))); });
  add("search_pos_inventory", {{"pharmacyId", T::Text}, {"query", T::Text}},
      [](const AppHandle& app, const Args& a) { return answer(search_pos_inventory(app, a.text(0), a.text(1))); });
  // Touches a single batch and leaves the pharmacy's other batches as they are.
  add("upsert_local_pos_batch", {{"pharmacyId", T::Text}, {"item", T::PosItem}},
      [](const AppHandle& app, const Args& a) { return answer(upsert_local_pos_batch(app, a.text(0), a.item(1))); });
  // A negative line quantity is refused by the body, and answer passes that error on as the
  // command's failure.
  add("apply_local_sale_to_pos_inventory", {{"pharmacyId", T::Text}, {"items", T::PosSaleLines}},
      [](const AppHandle& app, const Args& a) {
        return answer(apply_local_sale_to_pos_inventory(app, a.text(0), a.sale_lines(1)));
      });

  // saleId is the only argument here that may be absent. payloadJson stays at index 3 either way,
  // since positions come from the declared list.
  add("save_receipt", {{"id", T::Text}, {"pharmacyId", T::Text}, {"saleId", T::OptionalText}, {"payloadJson", T::Text}},
      [](const AppHandle& app, const Args& a) {
        return answer(save_receipt(app, a.text(0), a.text(1), a.optional_text(2), a.text(3)));
      });
  add("get_receipt", {{"id", T::Text}},
      [](const AppHandle& app, const Args& a) { return answer(get_receipt(app, a.text(0))); });
  add("list_receipts", {{"pharmacyId", T::Text}, {"limit", T::Int64}},
      [](const AppHandle& app, const Args& a) { return answer(list_receipts(app, a.text(0), a.int64(1))); });
  // The indexes 1 to 4 keep the order of the four optional sections; all share one type, so a swap
  // would compile and store them under the wrong names.
  add("save_dashboard_snapshot",
      {{"pharmacyId", T::Text},
       {"kpisJson", T::OptionalText},
       {"topProductsJson", T::OptionalText},
       {"ordersByStatusJson", T::OptionalText},
       {"satisfactionJson", T::OptionalText}},
      [](const AppHandle& app, const Args& a) {
        return answer(save_dashboard_snapshot(app, a.text(0), a.optional_text(1), a.optional_text(2),
                                              a.optional_text(3), a.optional_text(4)));
      });
  add("get_dashboard_snapshot", {{"pharmacyId", T::Text}},
      [](const AppHandle& app, const Args& a) { return answer(get_dashboard_snapshot(app, a.text(0))); });
  // The photo arrives as raw bytes and is read with bytes, not as text.
  add("save_profile_photo", {{"userId", T::Text}, {"bytes", T::Bytes}},
      [](const AppHandle& app, const Args& a) { return answer(save_profile_photo(app, a.text(0), a.bytes(1))); });
  add("get_profile_photo", {{"userId", T::Text}},
      [](const AppHandle& app, const Args& a) { return answer(get_profile_photo(app, a.text(0))); });
  return c;
}

}  // namespace pellor::commands
