// Fuzzes the argument decoder over (command name, argument text): the input
// is the name, a newline, then the text. Beyond not crashing or leaking, it
// checks that a refusal is framed and plain UTF-8, and that every batch that
// was read writes back to the same batch.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/args.h"

using namespace pellor::commands;

namespace {

using T = ArgType;

// Built once and kept for the whole run, so the fuzz target can hold pointers and views into it.
// The order inside a row matters: it gives the index of a decoded value and decides which bad
// argument is reported first. Together the rows use every type that reference::arg handles.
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
    // The lead byte's high bits give the sequence length: 0xC3 >> 5 is 6, so two bytes. A stray
    // continuation byte such as 0x80 matches no case and gives 0, which is refused.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // Tested before the continuation bytes are read, so a sequence cut off at the end of the text
    // is never read past it.
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += n;
  }
  return true;
}

// Aborts instead of using assert, which a build with NDEBUG would remove; the fuzzer reports an
// abort as a crash.
void check(bool ok) {
  if (!ok) std::abort();
}

// Goes through the written text and back, so string escapes and number formatting are tested along
// with the field names.
void round_trip(const PosInventoryItem& item) {
  auto back = deserialize_pos_inventory_item_json(serialize_pos_inventory_item(item).dump());
  check(back.ok() && *back == item);
}

// A second reading of the records, written plainly over a document tree,
// to hold the streaming decoder to: same record or same refusal text.
namespace reference {

using J = nlohmann::ordered_json;

// Produces the wording for a value that was found, character for character as the decoder under
// test must give it, since the refusal texts are compared whole.
std::string describe(const J& v) {
  switch (v.type()) {
    case J::value_t::null:
      return "null";
    case J::value_t::boolean:
      return v.get<bool>() ? "boolean `true`" : "boolean `false`";
    case J::value_t::number_integer:
      return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case J::value_t::number_unsigned:
      return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case J::value_t::number_float:
      // Dumping the number again gives a normal form instead of the input's spelling: 1e3 becomes
      // `1000.0`, and 100.0 keeps its fraction.
      return "floating point `" + J(v.get<double>()).dump() + "`";
    case J::value_t::string: {
      std::string out = "string \"";
      // Unsigned, because a UTF-8 byte such as 0xC3 would be negative as a signed char, fall below
      // 0x20 and be escaped.
      for (unsigned char c : v.get_ref<const std::string&>()) {
        if (c == '"')
          out += "\\\"";
        else if (c == '\\')
          out += "\\\\";
        else if (c == '\n')
          out += "\\n";
        else if (c == '\r')
          out += "\\r";
        else if (c == '\t')
          out += "\\t";
        else if (c < 0x20) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else
          out += static_cast<char>(c);
      }
      return out + "\"";
    }
    case J::value_t::array:
      return "sequence";
    case J::value_t::object:
      return "map";
    default:
      return "?";
  }
}

// The wording for a value of the wrong kind. A whole number outside its range is called an
// "invalid value" instead, by the callers that check ranges.
std::string type_error(const J& v, std::string_view want) {
  return "invalid type: " + describe(v) + ", expected " + std::string(want);
}

// "" when the field reads; its refusal otherwise.
std::string field(const J& v, int kind) {  // 0 text, 1 text or null, 2 i64, 3 number or null
  switch (kind) {
    case 0:
      return v.is_string() ? "" : type_error(v, "a string");
    case 1:
      return v.is_string() || v.is_null() ? "" : type_error(v, "a string");
    case 2:
      // The tree stores a negative whole number as signed and other whole numbers as unsigned, and
      // is_number_integer is true for both. So -5 passes here, while 9223372036854775808 goes on
      // to the range test and is refused as an invalid value.
      if (v.is_number_integer() && !v.is_number_unsigned()) return "";
      if (v.is_number_unsigned())
        return v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)
                   ? ""
                   : "invalid value: " + describe(v) + ", expected i64";
      return type_error(v, "i64");
    default:
      return v.is_number() || v.is_null() ? "" : type_error(v, "f64");
  }
}

// Accepts a record as an object with named fields or as an array in field order. The order of
// these lists is therefore part of the rule: it matches array elements to fields and decides which
// missing field is named.
std::string record(const J& v, bool line) {
  static const std::vector<std::pair<std::string, int>> item = {
      {"inventory_id", 0}, {"medicine_id", 0}, {"brand_name", 0},  {"generic_name", 1}, {"strength", 1},
      {"dosage_form", 1},  {"quantity", 2},    {"expiry_date", 1}, {"price_retail", 3}};
  static const std::vector<std::pair<std::string, int>> sale = {{"inventory_id", 0}, {"quantity", 2}};
  const auto& fields = line ? sale : item;
  std::string name = line ? "struct PosSaleLine" : "struct PosInventoryItem";
  if (v.is_object()) {
    std::vector<bool> seen(fields.size());
    // The ordered tree keeps members as the text has them, so the first bad value in the text is
    // the one reported, and it wins over a missing field. Unknown keys are passed over.
    for (auto it = v.begin(); it != v.end(); ++it)
      for (std::size_t f = 0; f < fields.size(); ++f)
        if (fields[f].first == it.key()) {
          seen[f] = true;
          if (auto e = field(it.value(), fields[f].second); !e.empty()) return e;
        }
    // Kinds 1 and 3 accept null and may also be absent. The others are required, so a sale line of
    // {"quantity":2} gives "missing field `inventory_id`".
    for (std::size_t f = 0; f < fields.size(); ++f)
      if (!seen[f] && (fields[f].second == 0 || fields[f].second == 2))
        return "missing field `" + fields[f].first + "`";
    return "";
  }
  if (v.is_array()) {
    // Elements are judged before the length: [5] is refused for its integer, while [] is refused
    // for length 0. In this form the nullable fields must be present too.
    for (std::size_t f = 0; f < fields.size() && f < v.size(); ++f)
      if (auto e = field(v[f], fields[f].second); !e.empty()) return e;
    if (v.size() < fields.size())
      return "invalid length " + std::to_string(v.size()) + ", expected " + name + " with " +
             std::to_string(fields.size()) + " elements";
    if (v.size() > fields.size())
      return "invalid length " + std::to_string(v.size()) + ", expected fewer elements in array";
    return "";
  }
  return type_error(v, name);
}

// Stops at the first bad element and returns its text without an index. An empty sequence reads.
std::string records(const J& v, bool line) {
  if (!v.is_array()) return type_error(v, "a sequence");
  for (const auto& e : v)
    if (auto err = record(e, line); !err.empty()) return err;
  return "";
}

// The text as a tree, unless it is not JSON or some object repeats a key
// (a tree keeps only one of the two, so it cannot be the judge there).
std::optional<J> tree(std::string_view text) {
  // One list of keys for each open object, innermost last. This way {"a":{"a":1}} has no repeat,
  // while {"a":1,"a":2} does.
  std::vector<std::vector<std::string>> keys;
  bool repeated = false;
  J::parser_callback_t cb = [&](int, J::parse_event_t ev, J& parsed) {
    if (ev == J::parse_event_t::object_start) keys.emplace_back();
    if (ev == J::parse_event_t::object_end && !keys.empty()) keys.pop_back();
    if (ev == J::parse_event_t::key && !keys.empty()) {
      const auto& k = parsed.get_ref<const std::string&>();
      for (const auto& seen : keys.back()) repeated = repeated || seen == k;
      keys.back().push_back(k);
    }
    // Returning true keeps each value; the callback watches the parse and filters nothing out.
    return true;
  };
  // The last argument turns exceptions off, so text that is not JSON comes back as a discarded
  // value.
  J v = J::parse(text.begin(), text.end(), cb, false);
  if (v.is_discarded() || repeated) return std::nullopt;
  return v;
}

std::string unsigned_field(const J& v, std::uint64_t max, std::string_view name) {
  // The unsigned test must come first, because is_number_integer is also true for unsigned values:
  // in the other order a plain 5 would be refused. With a maximum of 65535, 70000 is an invalid
  // value and 8765.5 an invalid type.
  if (v.is_number_unsigned())
    return v.get<std::uint64_t>() <= max ? "" : "invalid value: " + describe(v) + ", expected " + std::string(name);
  // -0 reads as a signed integer zero, which is in range.
  if (v.is_number_integer())
    return v.get<std::int64_t>() == 0 ? "" : "invalid value: " + describe(v) + ", expected " + std::string(name);
  return type_error(v, name);
}

std::string arg(const J& v, ArgType t) {
  switch (t) {
    case ArgType::Text:
      return field(v, 0);
    case ArgType::OptionalText:
      return field(v, 1);
    case ArgType::Int64:
      return field(v, 2);
    case ArgType::UInt16:
      return unsigned_field(v, 65535, "u16");
    case ArgType::Bytes:
      if (!v.is_array()) return type_error(v, "a sequence");
      for (const auto& e : v)
        if (auto err = unsigned_field(e, 255, "u8"); !err.empty()) return err;
      return "";
    case ArgType::PosItem:
      return record(v, false);
    case ArgType::PosItems:
      return records(v, false);
    case ArgType::PosSaleLines:
      return records(v, true);
  }
  return "?";
}

// The whole rejection text, or "" when every argument reads.
std::string args(const J& doc, std::string_view command, const std::vector<ArgSpec>& specs) {
  // Follows the order of the specs, not of the text, so the first bad or missing argument in the
  // table is the one named.
  for (const auto& s : specs) {
    std::string key(s.key), frame = "invalid args `" + key + "` for command `" + std::string(command) + "`: ";
    // A document that is not an object is treated as having none of the keys. An absent optional
    // text is accepted here, and one given as null is accepted by the type check.
    if (!doc.is_object() || !doc.contains(key)) {
      if (s.type == ArgType::OptionalText) continue;
      return frame + "command " + std::string(command) + " missing required key " + key;
    }
    if (auto err = arg(doc[key], s.type); !err.empty()) return frame + err;
  }
  return "";
}

}  // namespace reference

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto nl = in.find('\n');
  // Input without a newline is taken as argument text alone, with an empty name.
  std::string_view name = nl == std::string_view::npos ? std::string_view() : in.substr(0, nl);
  std::string_view text = nl == std::string_view::npos ? in : in.substr(nl + 1);

  const auto& t = table();
  // An unknown name still picks some command's arguments, so every input
  // exercises the decoder.
  const auto& picked = t[std::hash<std::string_view>{}(name) % t.size()];
  std::string_view command = picked.first;
  const std::vector<ArgSpec>* specs = &picked.second;
  // An exact name replaces the hashed choice. Command and specs change together, because the
  // refusal text quotes the command that the specs belong to.
  for (const auto& [n, s] : t)
    if (n == name) command = n, specs = &s;
  auto args = decode_args(command, *specs, text);
  if (!args.ok()) {
    check(args.error().starts_with("invalid args `"));
    check(valid_utf8(args.error()));
  } else {
    // One value for each spec, so the same index addresses both in the loop below.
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
  // For a sale line the refusal text alone is checked at this point; its result is kept for the
  // comparison with the reference below.
  auto line = deserialize_pos_sale_line_json(text);
  if (!line.ok()) check(valid_utf8(line.error()));

  // Small texts only: the tree's key bookkeeping is quadratic.
  if (text.size() <= 2048) {
    // Text that is not JSON, or that repeats a key within an object, has no reference answer and
    // gets just the checks above.
    if (auto doc = reference::tree(text)) {
      // An empty `want` means that the text must read. Otherwise both the refusal and its full
      // wording must match.
      auto expect = [](const auto& got, const std::string& want) {
        check(got.ok() == want.empty());
        if (!got.ok()) check(got.error() == want);
      };
      expect(item, reference::record(*doc, false));
      expect(line, reference::record(*doc, true));
      expect(decode_value(T::PosItems, text), reference::records(*doc, false));
      expect(decode_value(T::PosSaleLines, text), reference::records(*doc, true));
      if (!specs->empty()) {
        auto want = reference::args(*doc, command, *specs);
        check(args.ok() == want.empty());
        if (!args.ok()) check(args.error() == want);
      }
    }
  }
  return 0;
}
