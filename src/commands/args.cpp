#include "commands/args.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <utility>

namespace pellor::commands {
namespace {

using nlohmann::json;
using string_t = json::string_t;

// One scalar parse event, as the reader saw it.
struct Scalar {
  enum Kind { Null, Bool, Int, UInt, Float, String } kind;
  bool b = false;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double d = 0;
  string_t* s = nullptr;
};

std::string format_float(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  return json(d).dump();  // shortest form that reads back, "5.0" for 5
}

// How a value found is named in an "invalid type" text.
std::string describe(const Scalar& v) {
  switch (v.kind) {
    case Scalar::Null:
      return "null";
    case Scalar::Bool:
      return v.b ? "boolean `true`" : "boolean `false`";
    case Scalar::Int:
      return "integer `" + std::to_string(v.i) + "`";
    case Scalar::UInt:
      return "integer `" + std::to_string(v.u) + "`";
    case Scalar::Float:
      return "floating point `" + format_float(v.d) + "`";
    case Scalar::String: {
      std::string out = "string \"";
      for (unsigned char c : *v.s) {
        switch (c) {
          case '"':
            out += "\\\"";
            break;
          case '\\':
            out += "\\\\";
            break;
          case '\n':
            out += "\\n";
            break;
          case '\r':
            out += "\\r";
            break;
          case '\t':
            out += "\\t";
            break;
          default:
            if (c < 0x20) {
              char buf[12];
              std::snprintf(buf, sizeof buf, "\\u{%x}", c);
              out += buf;
            } else {
              out += static_cast<char>(c);
            }
        }
      }
      return out + "\"";
    }
  }
  return "value";
}

std::string invalid_type(const std::string& found, std::string_view expected) {
  return "invalid type: " + found + ", expected " + std::string(expected);
}
std::string invalid_type(const Scalar& v, std::string_view expected) { return invalid_type(describe(v), expected); }

// The readers of one scalar; each answers false with `err` set.
bool read_text(Scalar& v, std::string& out, std::string& err) {
  if (v.kind != Scalar::String) {
    err = invalid_type(v, "a string");
    return false;
  }
  out = std::move(*v.s);
  return true;
}

bool read_optional_text(Scalar& v, std::optional<std::string>& out, std::string& err) {
  if (v.kind == Scalar::Null) {
    out.reset();
    return true;
  }
  std::string s;
  if (!read_text(v, s, err)) return false;
  out = std::move(s);
  return true;
}

// An integer within [lo, hi]; `what` names the type in the texts.
template <typename T>
bool read_integer(const Scalar& v, T& out, std::string& err, std::string_view what) {
  constexpr auto lo = std::numeric_limits<T>::min();
  constexpr auto hi = std::numeric_limits<T>::max();
  if (v.kind == Scalar::Int) {
    if (std::cmp_less(v.i, lo) || std::cmp_greater(v.i, hi)) {
      err = "invalid value: " + describe(v) + ", expected " + std::string(what);
      return false;
    }
    out = static_cast<T>(v.i);
    return true;
  }
  if (v.kind == Scalar::UInt) {
    if (std::cmp_greater(v.u, hi)) {
      err = "invalid value: " + describe(v) + ", expected " + std::string(what);
      return false;
    }
    out = static_cast<T>(v.u);
    return true;
  }
  err = invalid_type(v, what);
  return false;
}

bool read_number_or_null(const Scalar& v, std::optional<double>& out, std::string& err) {
  switch (v.kind) {
    case Scalar::Null:
      out.reset();
      return true;
    case Scalar::Int:
      out = static_cast<double>(v.i);
      return true;
    case Scalar::UInt:
      out = static_cast<double>(v.u);
      return true;
    case Scalar::Float:
      out = v.d;
      return true;
    default:
      err = invalid_type(v, "f64");
      return false;
  }
}

const char* kItemFields[] = {"inventory_id", "medicine_id", "brand_name",  "generic_name", "strength",
                             "dosage_form",  "quantity",    "expiry_date", "price_retail"};
const char* kLineFields[] = {"inventory_id", "quantity"};
constexpr int kItemFieldCount = 9;
constexpr int kLineFieldCount = 2;

// Reads field `f` of a PosInventoryItem from a scalar.
bool read_item_field(PosInventoryItem& it, int f, Scalar& v, std::string& err) {
  switch (f) {
    case 0:
      return read_text(v, it.inventory_id, err);
    case 1:
      return read_text(v, it.medicine_id, err);
    case 2:
      return read_text(v, it.brand_name, err);
    case 3:
      return read_optional_text(v, it.generic_name, err);
    case 4:
      return read_optional_text(v, it.strength, err);
    case 5:
      return read_optional_text(v, it.dosage_form, err);
    case 6:
      return read_integer(v, it.quantity, err, "i64");
    case 7:
      return read_optional_text(v, it.expiry_date, err);
    case 8:
      return read_number_or_null(v, it.price_retail, err);
  }
  return false;
}

bool read_line_field(PosSaleLine& line, int f, Scalar& v, std::string& err) {
  if (f == 0) return read_text(v, line.inventory_id, err);
  return read_integer(v, line.quantity, err, "i64");
}

// What a field wants, for the text when a container stands in its place.
std::string_view item_field_expects(int f) {
  switch (f) {
    case 6:
      return "i64";
    case 8:
      return "f64";
    default:
      return "a string";
  }
}
std::string_view line_field_expects(int f) { return f == 0 ? "a string" : "i64"; }

// Decodes one JSON value of an ArgType from the parse events that make it
// up. Events arrive one at a time; each answers true once the value is
// complete, after which value() or error() holds the outcome. A failure is
// final: the rest of the value's events are only counted off.
class ValueReader {
 public:
  // `one_line`: a single PosSaleLine, kept as the one element of the array.
  void begin(ArgType type, bool one_line = false) {
    type_ = type;
    one_line_ = one_line && type == ArgType::PosSaleLines;
    open_ = 0;
    failed_ = false;
    skipping_ = false;
    error_.clear();
    rec_ = Rec::None;
    switch (type) {
      case ArgType::Text:
        value_.emplace<std::string>();
        break;
      case ArgType::OptionalText:
        value_.emplace<std::monostate>();
        break;
      case ArgType::Int64:
        value_.emplace<std::int64_t>();
        break;
      case ArgType::UInt16:
        value_.emplace<std::uint16_t>();
        break;
      case ArgType::Bytes:
        value_.emplace<std::vector<std::uint8_t>>();
        break;
      case ArgType::PosItem:
        value_.emplace<PosInventoryItem>();
        break;
      case ArgType::PosItems:
        value_.emplace<std::vector<PosInventoryItem>>();
        break;
      case ArgType::PosSaleLines:
        value_.emplace<std::vector<PosSaleLine>>();
        break;
    }
  }

  bool failed() const { return failed_; }
  std::string& error() { return error_; }
  ArgValue& value() { return value_; }

  bool scalar(Scalar v) {
    if (failed_) return open_ == 0;
    if (skipping_) {
      if (open_ == skip_base_) skipping_ = false;
      return false;
    }
    if (open_ == 0) return top_scalar(v);
    if (rec_ != Rec::None && open_ == rec_level_) return record_scalar(v);
    // Only a byte array or a record array has elements at level 1.
    if (type_ == ArgType::Bytes) {
      std::uint8_t b = 0;
      if (!read_integer(v, b, error_, "u8")) return fail();
      std::get<std::vector<std::uint8_t>>(value_).push_back(b);
      return false;
    }
    // A scalar element of a record array.
    error_ = invalid_type(v, expecting());
    return fail();
  }

  bool start(bool object) {
    ++open_;
    if (failed_) return false;
    if (skipping_) return false;
    if (open_ == 1) {
      switch (type_) {
        case ArgType::Bytes:
          if (object) return fail_with(invalid_type("map", "a sequence"));
          return false;
        case ArgType::PosItems:
        case ArgType::PosSaleLines:
          if (one_line_) {
            begin_record(object, 1);
            return false;
          }
          if (object) return fail_with(invalid_type("map", "a sequence"));
          return false;
        case ArgType::PosItem:
          begin_record(object, 1);
          return false;
        default: {
          static constexpr std::string_view wanted[] = {"a string", "a string", "i64", "u16"};
          return fail_with(invalid_type(object ? "map" : "sequence", wanted[static_cast<int>(type_)]));
        }
      }
    }
    if (rec_ == Rec::None) {
      // An element of a byte array or a record array.
      if (type_ == ArgType::Bytes) return fail_with(invalid_type(object ? "map" : "sequence", "u8"));
      begin_record(object, 2);
      return false;
    }
    // A container where a record field's value goes.
    if (rec_seq_ && index_ >= field_count()) {
      ++index_;  // one more element than fields: counted, not read
      skip_from(open_ - 1);
      return false;
    }
    int f = rec_seq_ ? index_ : field_;
    return fail_with(invalid_type(object ? "map" : "sequence", field_expects(f)));
  }

  bool end() {
    --open_;
    if (failed_) return open_ == 0;
    if (skipping_) {
      if (open_ == skip_base_) skipping_ = false;
      return false;
    }
    if (rec_ != Rec::None && open_ == rec_level_ - 1) {
      if (!finish_record()) return fail();
      rec_ = Rec::None;
    }
    return open_ == 0;
  }

  bool key(string_t& k) {
    if (failed_ || skipping_ || rec_ == Rec::None || open_ != rec_level_) return false;
    int f = rec_ == Rec::Item ? match_item(k) : match_line(k);
    if (f < 0) {
      skip_from(open_);
      return false;
    }
    if (seen_ & (1u << f)) {
      error_ = "duplicate field `" + std::string(field_name(f)) + "`";
      return fail();
    }
    seen_ |= 1u << f;
    field_ = f;
    return false;
  }

 private:
  enum class Rec { None, Item, Line };

  bool fail() {
    failed_ = true;
    return open_ == 0;
  }
  bool fail_with(std::string text) {
    error_ = std::move(text);
    return fail();
  }

  void skip_from(int base) {
    skipping_ = true;
    skip_base_ = base;
  }

  bool top_scalar(Scalar& v) {
    switch (type_) {
      case ArgType::Text:
        if (!read_text(v, std::get<std::string>(value_), error_)) return fail();
        return true;
      case ArgType::OptionalText: {
        std::optional<std::string> s;
        if (!read_optional_text(v, s, error_)) return fail();
        if (s) value_ = std::move(*s);
        return true;
      }
      case ArgType::Int64:
        if (!read_integer(v, std::get<std::int64_t>(value_), error_, "i64")) return fail();
        return true;
      case ArgType::UInt16:
        if (!read_integer(v, std::get<std::uint16_t>(value_), error_, "u16")) return fail();
        return true;
      case ArgType::PosSaleLines:
        if (one_line_) return fail_with(invalid_type(v, "struct PosSaleLine"));
        return fail_with(invalid_type(v, "a sequence"));
      case ArgType::Bytes:
      case ArgType::PosItems:
        return fail_with(invalid_type(v, "a sequence"));
      case ArgType::PosItem:
        return fail_with(invalid_type(v, "struct PosInventoryItem"));
    }
    return fail();
  }

  std::string_view expecting() const {
    return type_ == ArgType::PosSaleLines ? "struct PosSaleLine" : "struct PosInventoryItem";
  }
  int field_count() const { return rec_ == Rec::Item ? kItemFieldCount : kLineFieldCount; }
  const char* field_name(int f) const { return rec_ == Rec::Item ? kItemFields[f] : kLineFields[f]; }
  std::string_view field_expects(int f) const {
    return rec_ == Rec::Item ? item_field_expects(f) : line_field_expects(f);
  }

  static int match_item(const string_t& k) {
    auto m = match_pos_inventory_item_field(k);
    return m ? *m : -1;
  }
  static int match_line(const string_t& k) {
    auto m = match_pos_sale_line_field(k);
    return m ? *m : -1;
  }

  void begin_record(bool object, int level) {
    rec_level_ = level;
    rec_seq_ = !object;
    seen_ = 0;
    index_ = 0;
    field_ = -1;
    bool line = type_ == ArgType::PosSaleLines;
    rec_ = line ? Rec::Line : Rec::Item;
    if (type_ == ArgType::PosItems) {
      auto& v = std::get<std::vector<PosInventoryItem>>(value_);
      v.emplace_back();
      item_ = &v.back();
    } else if (type_ == ArgType::PosSaleLines) {
      auto& v = std::get<std::vector<PosSaleLine>>(value_);
      v.emplace_back();
      line_ = &v.back();
    } else {
      item_ = &std::get<PosInventoryItem>(value_);
    }
  }

  bool record_scalar(Scalar& v) {
    int f;
    if (rec_seq_) {
      if (index_ >= field_count()) {
        ++index_;
        return false;
      }
      f = index_++;
    } else {
      f = field_;
      field_ = -1;
    }
    bool ok = rec_ == Rec::Item ? read_item_field(*item_, f, v, error_) : read_line_field(*line_, f, v, error_);
    if (!ok) return fail();
    return false;
  }

  // At the record's closing event: the length and missing-field checks.
  bool finish_record() {
    int n = field_count();
    if (rec_seq_) {
      if (index_ < n) {
        error_ = "invalid length " + std::to_string(index_) + ", expected " + std::string(expecting()) + " with " +
                 std::to_string(n) + " elements";
        return false;
      }
      if (index_ > n) {
        error_ = "invalid length " + std::to_string(index_) + ", expected fewer elements in array";
        return false;
      }
      return true;
    }
    static constexpr int item_required[] = {0, 1, 2, 6};
    static constexpr int line_required[] = {0, 1};
    auto check = [&](auto& required) {
      for (int f : required)
        if (!(seen_ & (1u << f))) {
          error_ = "missing field `" + std::string(field_name(f)) + "`";
          return false;
        }
      return true;
    };
    return rec_ == Rec::Item ? check(item_required) : check(line_required);
  }

  ArgType type_ = ArgType::Text;
  bool one_line_ = false;
  ArgValue value_;
  std::string error_;
  int open_ = 0;  // containers opened inside this value and not yet closed
  bool failed_ = false;
  bool skipping_ = false;  // inside an ignored member or a surplus element
  int skip_base_ = 0;      // the level that the skipped value started at
  // The record being read, when one is.
  Rec rec_ = Rec::None;
  int rec_level_ = 0;  // the container level of its members
  bool rec_seq_ = false;
  unsigned seen_ = 0;
  int index_ = 0;   // array form: elements read (surplus ones counted too)
  int field_ = -1;  // object form: the field whose value comes next
  PosInventoryItem* item_ = nullptr;
  PosSaleLine* line_ = nullptr;
};

// The parse error's own text without the library's code prefix and without
// its echo of the bytes read, which need not be valid UTF-8.
std::string parse_error_text(const nlohmann::detail::exception& ex) {
  std::string_view w = ex.what();
  if (auto p = w.find("] "); p != std::string_view::npos) w.remove_prefix(p + 2);
  if (auto p = w.find("; last read"); p != std::string_view::npos) w = w.substr(0, p);
  return std::string(w);
}

// Parse events for reading a single value (records, tests, fuzzing).
class SingleValueSax {
 public:
  explicit SingleValueSax(ValueReader& r) : r_(r) {}
  bool null() { return feed({Scalar::Null}); }
  bool boolean(bool b) { return feed({Scalar::Bool, b}); }
  bool number_integer(std::int64_t i) { return feed({Scalar::Int, false, i}); }
  bool number_unsigned(std::uint64_t u) { return feed({Scalar::UInt, false, 0, u}); }
  bool number_float(double d, const string_t&) { return feed({Scalar::Float, false, 0, 0, d}); }
  bool string(string_t& s) { return feed({Scalar::String, false, 0, 0, 0, &s}); }
  bool binary(json::binary_t&) { return true; }
  bool start_object(std::size_t) { return r_.start(true), true; }
  bool key(string_t& k) { return r_.key(k), true; }
  bool end_object() { return r_.end(), true; }
  bool start_array(std::size_t) { return r_.start(false), true; }
  bool end_array() { return r_.end(), true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    parse_error_ = parse_error_text(ex);
    return false;
  }
  std::string parse_error_;

 private:
  bool feed(Scalar v) { return r_.scalar(v), true; }
  ValueReader& r_;
};

// Parse events of a whole argument object: each member named by a declared argument is
// handed to a ValueReader, every other member is counted off unread.
class ArgsSax {
 public:
  struct Slot {
    enum State { Absent, Value, Error } state = Absent;
    ArgValue value;
    std::string error;
  };

  explicit ArgsSax(const std::vector<ArgSpec>& specs) : slots_(specs.size()), specs_(specs) {}

  bool null() { return feed({Scalar::Null}); }
  bool boolean(bool b) { return feed({Scalar::Bool, b}); }
  bool number_integer(std::int64_t i) { return feed({Scalar::Int, false, i}); }
  bool number_unsigned(std::uint64_t u) { return feed({Scalar::UInt, false, 0, u}); }
  bool number_float(double d, const string_t&) { return feed({Scalar::Float, false, 0, 0, d}); }
  bool string(string_t& s) { return feed({Scalar::String, false, 0, 0, 0, &s}); }
  bool binary(json::binary_t&) { return true; }

  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& k) {
    if (active_ >= 0) return r_.key(k), true;
    if (skip_ > 0 || depth_ != 1) return true;
    member_ = k;
    for (std::size_t i = 0; i < specs_.size(); ++i)
      if (specs_[i].key == k) {
        active_ = static_cast<int>(i);
        r_.begin(specs_[i].type);
        return true;
      }
    skip_next_ = true;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    parse_error_ = parse_error_text(ex);
    return false;
  }

  std::vector<Slot> slots_;
  std::string parse_error_;
  // The key of the member whose value was being read when the text stopped
  // reading as JSON; none between members or outside the object.
  const std::optional<std::string>& member_in_progress() const { return member_; }

 private:
  bool feed(Scalar v) {
    if (active_ >= 0) {
      if (r_.scalar(v)) settle();
    } else {
      skip_next_ = false;  // an ignored member's scalar, or a root that is no object
      if (skip_ == 0) member_.reset();
    }
    return true;
  }

  bool open(bool object) {
    if (active_ >= 0) {
      if (r_.start(object)) settle();
      return true;
    }
    if (skip_ > 0 || skip_next_ || depth_ != 0 || !object) {
      skip_next_ = false;
      ++skip_;
      return true;
    }
    depth_ = 1;
    return true;
  }

  bool close() {
    if (active_ >= 0) {
      if (r_.end()) settle();
      return true;
    }
    if (skip_ > 0) {
      if (--skip_ == 0) member_.reset();
      return true;
    }
    depth_ = 0;
    return true;
  }

  // The member's value is complete; a later member of the same key wins,
  // as it does for the page's own JSON reader.
  void settle() {
    auto& slot = slots_[static_cast<std::size_t>(active_)];
    if (r_.failed()) {
      slot.state = Slot::Error;
      slot.error = std::move(r_.error());
    } else {
      slot.state = Slot::Value;
      slot.value = std::move(r_.value());
    }
    active_ = -1;
    member_.reset();
  }

  const std::vector<ArgSpec>& specs_;
  ValueReader r_;
  int active_ = -1;  // the declared argument whose value is being read
  int depth_ = 0;    // 1 inside the argument object
  int skip_ = 0;     // containers open inside an ignored value
  bool skip_next_ = false;
  std::optional<std::string> member_;
};

}  // namespace

std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view cause) {
  std::string out = "invalid args `";
  out.append(key).append("` for command `").append(command).append("`: ").append(cause);
  return out;
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  std::string out = "command ";
  out.append(command).append(" missing required key ").append(key);
  return out;
}

Result<Args> decode_args(std::string_view command, const std::vector<ArgSpec>& specs, std::string_view args_json) {
  if (specs.empty()) return Args{};
  ArgsSax sax(specs);
  if (!json::sax_parse(args_json.begin(), args_json.end(), &sax)) {
    std::string cause = sax.parse_error_.empty() ? "the arguments are not JSON" : sax.parse_error_;
    // A value that cannot be read (a number out of range, a lone surrogate)
    // is its key's fault; a text broken between members, the first key's.
    const auto& at = sax.member_in_progress();
    return error(invalid_args_text(command, at ? std::string_view(*at) : specs.front().key, cause));
  }
  std::vector<ArgValue> values;
  values.reserve(specs.size());
  for (std::size_t i = 0; i < specs.size(); ++i) {
    auto& slot = sax.slots_[i];
    switch (slot.state) {
      case ArgsSax::Slot::Absent:
        if (specs[i].type != ArgType::OptionalText)
          return error(invalid_args_text(command, specs[i].key, missing_key_text(command, specs[i].key)));
        values.emplace_back(std::monostate{});
        break;
      case ArgsSax::Slot::Error:
        return error(invalid_args_text(command, specs[i].key, slot.error));
      case ArgsSax::Slot::Value:
        values.push_back(std::move(slot.value));
        break;
    }
  }
  return Args(std::move(values));
}

namespace {
Result<ArgValue> decode_one(ArgType type, bool one_line, std::string_view json_text) {
  ValueReader r;
  r.begin(type, one_line);
  SingleValueSax sax(r);
  if (!json::sax_parse(json_text.begin(), json_text.end(), &sax))
    return error(sax.parse_error_.empty() ? "not JSON" : sax.parse_error_);
  if (r.failed()) return error(std::move(r.error()));
  return std::move(r.value());
}
}  // namespace

Result<ArgValue> decode_value(ArgType type, std::string_view json_text) { return decode_one(type, false, json_text); }

Result<PosSaleLine> decode_sale_line(std::string_view json_text) {
  auto v = decode_one(ArgType::PosSaleLines, true, json_text);
  if (!v) return std::move(v).take_error();
  return std::move(std::get<std::vector<PosSaleLine>>(*v).front());
}

}  // namespace pellor::commands
