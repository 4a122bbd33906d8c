/*
 * Reads and writes View records as JSON. Parsing takes either an object keyed by the names in
 * kFields or an array in the same order. Both routes go through read_field, which picks the reader
 * by field index, and every failure throws util::Failure naming the JSON type met and the type
 * expected. Writing fills the fields through write_fields: with nlohmann::json for view_to_json
 * and with ordered_json for event payloads, so the payload keeps declaration order.
 */
#include "desktop/view.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include "util/failure.hpp"
#include "util/json_args.hpp"

namespace velmora::desktop {
namespace {

using nlohmann::json;

// The order here must match the case indices in read_field and the array form. kFieldCount must
// equal the count of names.
constexpr std::string_view kFields[] = {"kind",  "id", "pinned", "always_on_top", "owner",        "mode",
                                        "image", "at", "anchor", "payload",       "requested_at", "popup_generation"};
constexpr std::size_t kFieldCount = 12;

[[noreturn]] void fail(const std::string& text) { throw util::Failure(text); }

// Gives the type text used in error messages. Example: 5 gives "integer `5`", and "a" gives the
// string with its quotes.
std::string describe(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::string: return "string " + v.dump();
    case json::value_t::number_integer: return "integer `" + v.dump() + "`";
    case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

[[noreturn]] void wrong_type(const json& v, const char* expected) {
  fail("invalid type: " + describe(v) + ", expected " + expected);
}
[[noreturn]] void wrong_value(const json& v, const char* expected) {
  fail("invalid value: " + describe(v) + ", expected " + expected);
}

std::string read_string(const json& v) {
  if (!v.is_string()) wrong_type(v, "a string");
  return v.get<std::string>();
}

bool read_bool(const json& v) {
  if (!v.is_boolean()) wrong_type(v, "a boolean");
  return v.get<bool>();
}

// An integer in [lo, hi]; fractions and other types fail.
int64_t read_int(const json& v, int64_t lo, int64_t hi, const char* expected) {
  // Non-negative integers parsed from text arrive as unsigned and are checked against hi only.
  // Example: 2^63 for i64 fails as an invalid value.
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    if (u > uint64_t(hi)) wrong_value(v, expected);
    return int64_t(u);
  }
  // Fractions fail as a wrong type. Example: 1.5 gives "invalid type: floating point `1.5`,
  // expected i64".
  if (!v.is_number_integer()) wrong_type(v, expected);
  int64_t i = v.get<int64_t>();
  if (i < lo || i > hi) wrong_value(v, expected);
  return i;
}

std::optional<int64_t> read_opt_i64(const json& v) {
  if (v.is_null()) return std::nullopt;
  return read_int(v, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), "i64");
}

uint64_t read_u64(const json& v) {
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  // A negative integer is a wrong value, not a wrong type. Example: -1 gives "invalid value:
  // integer `-1`, expected u64".
  if (v.is_number_integer()) wrong_value(v, "u64");  // negative
  wrong_type(v, "u64");
}

std::optional<std::array<int32_t, 2>> read_at(const json& v) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_array()) wrong_type(v, "a tuple of size 2");
  // Example: [1,2,3] gives "invalid length 3, expected a tuple of size 2".
  if (v.size() != 2) fail("invalid length " + std::to_string(v.size()) + ", expected a tuple of size 2");
  std::array<int32_t, 2> out{};
  for (std::size_t i = 0; i < 2; ++i)
    out[i] = int32_t(read_int(v[i], std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), "i32"));
  return out;
}

std::optional<std::array<double, 4>> read_anchor(const json& v) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_array()) wrong_type(v, "a tuple of size 4");
  if (v.size() != 4) fail("invalid length " + std::to_string(v.size()) + ", expected a tuple of size 4");
  std::array<double, 4> out{};
  for (std::size_t i = 0; i < 4; ++i) {
    // Any number type is accepted; integers widen to double.
    if (!v[i].is_number()) wrong_type(v[i], "f64");
    out[i] = v[i].get<double>();
  }
  return out;
}

// Null clears id, image, at, anchor and requested_at. The string and boolean fields refuse null,
// and payload takes any value as it is.
void read_field(View& view, std::size_t index, const json& v) {
  switch (index) {
    case 0: view.kind = read_string(v); break;
    case 1: view.id = read_opt_i64(v); break;
    case 2: view.pinned = read_bool(v); break;
    case 3: view.always_on_top = read_bool(v); break;
    case 4: view.owner = read_string(v); break;
    case 5: view.mode = read_string(v); break;
    case 6:
      if (v.is_null()) view.image.reset();
      else view.image = read_string(v);
      break;
    case 7: view.at = read_at(v); break;
    case 8: view.anchor = read_anchor(v); break;
    case 9: view.payload = v; break;
    case 10: view.requested_at = read_opt_i64(v); break;
    case 11: view.popup_generation = read_u64(v); break;
  }
}

template <class Json>
void write_fields(Json& out, const View& view) {
  out["kind"] = view.kind;
  // Empty optionals are written as null.
  out["id"] = view.id ? Json(*view.id) : Json(nullptr);
  out["pinned"] = view.pinned;
  out["always_on_top"] = view.always_on_top;
  out["owner"] = view.owner;
  out["mode"] = view.mode;
  out["image"] = view.image ? Json(*view.image) : Json(nullptr);
  out["at"] = view.at ? Json::array({(*view.at)[0], (*view.at)[1]}) : Json(nullptr);
  if (view.anchor) {
    Json a = Json::array();
    // JSON has no NaN or infinity, so such an anchor component is written as null.
    for (double d : *view.anchor) a.push_back(std::isfinite(d) ? Json(d) : Json(nullptr));
    out["anchor"] = a;
  } else {
    out["anchor"] = nullptr;
  }
  write_payload_field(out, view);
  out["requested_at"] = view.requested_at ? Json(*view.requested_at) : Json(nullptr);
  write_popup_generation_field(out, view);
}

}  // namespace

View new_view(std::string_view kind) {
  View v;
  v.kind = std::string(kind);
  return v;
}

View clone_view(const View& view) { return view; }

View deserialize_view(const json& value) {
  View view;
  if (value.is_object()) {
    // The name of a field given twice comes back from the duplicate marks and is put into the
    // error.
    if (auto dup = util::json_args::repeated_field(value, kFields)) fail("duplicate field `" + *dup + "`");
    // Missing fields keep their View defaults, and keys not in kFields are never looked at.
    for (std::size_t i = 0; i < kFieldCount; ++i) {
      auto it = value.find(kFields[i]);
      if (it != value.end()) read_field(view, i, *it);
    }
    return view;
  }
  if (value.is_array()) {
    // Shorter arrays leave the trailing fields at their defaults. Example: ["note", 5] gives kind
    // note and id 5.
    if (value.size() > kFieldCount)
      fail("invalid length " + std::to_string(value.size()) + ", expected struct View with 12 elements");
    for (std::size_t i = 0; i < value.size(); ++i) read_field(view, i, value[i]);
    return view;
  }
  // Any other value fails. Example: a string gives "invalid type: string …, expected struct View".
  wrong_type(value, "struct View");
}

View deserialize_view_text(std::string_view text) {
  json value;
  try {
    value = util::json_args::parse_marking_duplicates(text, 0);
  } catch (const json::exception& e) {  // a number out of range is no parse_error
    fail(e.what());
  }
  return deserialize_view(value);
}

json view_to_json(const std::optional<View>& view) {
  // No view is written as JSON null.
  if (!view) return nullptr;
  json out = json::object();
  write_fields(out, *view);
  return out;
}

std::pair<std::string, std::string> view_event_payload(std::string_view event, const View& view) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  write_fields(out, view);
  return {std::string(event), util::json_args::dump(out)};
}

// The decimal text of the generation; show_window sends it with "close-editor".
std::string write_popup_generation_text(const View& view) { return std::to_string(view.popup_generation); }

}  // namespace velmora::desktop
