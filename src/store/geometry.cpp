// The stored text of a window Geometry: compact JSON in a fixed key order on
// writing; on reading any key order, unknown keys ignored, or an array of the
// six values. The reader's messages name the expected type "struct Geometry".
#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

#include "store/store.hpp"
#include "util/json_args.hpp"

namespace velmora::store {

namespace {

using nlohmann::json;

// The order here is the index order of `values` in `geometry_from_json` and `from_values`, and the
// same order `geometry_to_json` writes the keys in.
constexpr std::string_view kFields[] = {"x", "y", "w", "h", "restore_h", "collapsed"};

// Builds the found-type phrase of the error messages: a string is shown dumped with its quotes, as
// string "abc"; numbers and booleans are shown in backticks; arrays read "sequence" and objects
// "map".
std::string describe(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case json::value_t::string: return "string " + value.dump();
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

int32_t read_i32(const json& value) {
  if (value.is_number_unsigned()) {
    // Unsigned is tested first because `is_number_integer` is also true for unsigned values, and
    // reading one above the int64 range as `int64_t` would wrap; for example 3000000000 fails here
    // as out of range.
    if (value.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
      throw util::Failure("invalid value: integer `" + value.dump() + "`, expected i32");
    }
    return static_cast<int32_t>(value.get<uint64_t>());
  }
  if (value.is_number_integer()) {
    const int64_t v = value.get<int64_t>();
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
      throw util::Failure("invalid value: integer `" + value.dump() + "`, expected i32");
    }
    return static_cast<int32_t>(v);
  }
  // Floating point values land here even when whole: 1.0 gives "invalid type: floating point
  // `1.0`, expected i32".
  throw util::Failure("invalid type: " + describe(value) + ", expected i32");
}

bool read_bool(const json& value) {
  if (!value.is_boolean()) throw util::Failure("invalid type: " + describe(value) + ", expected a boolean");
  return value.get<bool>();
}

// All six pointers must be set; the fields are read in `kFields` order, so the first bad one
// decides the message.
Geometry from_values(const json* values[6]) {
  return Geometry{read_i32(*values[0]), read_i32(*values[1]), read_i32(*values[2]),
                  read_i32(*values[3]), read_i32(*values[4]), read_bool(*values[5])};
}

}  // namespace

std::string geometry_to_json(const Geometry& g) {
  return "{\"x\":" + std::to_string(g.x) + ",\"y\":" + std::to_string(g.y) + ",\"w\":" + std::to_string(g.w) +
         ",\"h\":" + std::to_string(g.h) + ",\"restore_h\":" + std::to_string(g.restore_h) +
         ",\"collapsed\":" + (g.collapsed ? "true" : "false") + "}";
}

Geometry geometry_from_json(std::string_view text) {
  json doc;
  try {
    // Parse errors of the JSON library come out as `util::Failure` carrying the library's own
    // message.
    doc = util::json_args::parse_marking_duplicates(text, 0);
  } catch (const json::exception& e) {
    throw util::Failure(e.what());
  }

  // Pointers into `doc`, which lives until `from_values` has read them.
  const json* values[6] = {};
  if (doc.is_object()) {
    // Only a repeat among the fields matters; unknown keys are ignored anyway.
    if (auto dup = util::json_args::repeated_field(doc, kFields)) throw util::Failure("duplicate field `" + *dup + "`");
    for (int i = 0; i < 6; ++i) {
      auto it = doc.find(kFields[i]);
      // Fields are checked in `kFields` order, so with several missing the message names the
      // earliest, e.g. `x` before `collapsed`.
      if (it == doc.end()) throw util::Failure("missing field `" + std::string(kFields[i]) + "`");
      values[i] = &*it;
    }
    return from_values(values);
  }
  if (doc.is_array()) {
    if (doc.size() != 6) {
      // For example a five-element array gives "invalid length 5, expected struct Geometry with 6
      // elements".
      throw util::Failure("invalid length " + std::to_string(doc.size()) + ", expected struct Geometry with 6 elements");
    }
    for (int i = 0; i < 6; ++i) values[i] = &doc[static_cast<std::size_t>(i)];
    return from_values(values);
  }
  // Any other top-level value fails here, e.g. `3` gives "invalid type: integer `3`, expected
  // struct Geometry".
  throw util::Failure("invalid type: " + describe(doc) + ", expected struct Geometry");
}

}  // namespace velmora::store
