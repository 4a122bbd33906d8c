/*
 * Reads values out of a page's JSON arguments with explicit type and range checks, and readies and
 * parses the page's JSON text. repair_page_json runs on the raw text first: it counts nesting and
 * patches lone surrogate escapes. parse_marking_duplicates then parses the text and records
 * repeated keys under kDuplicateMark, which repeated_field later reads for a record's own fields.
 * The dump overloads write compact text and replace invalid UTF-8 instead of throwing.
 */
#include "util/json_args.hpp"

#include <limits>
#include <set>
#include <vector>

#include "util/failure.hpp"

namespace velmora::util::json_args {

namespace {
// No JSON text can produce this key: the parser refuses invalid UTF-8.
const std::string kDuplicateMark = "\xff" "duplicate";
}  // namespace

const nlohmann::json* find(const nlohmann::json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

std::optional<int64_t> as_i64(const nlohmann::json* value) {
  if (value == nullptr) return std::nullopt;
  // Non-negative literals arrive unsigned, so 9223372036854775808 is refused here instead of
  // wrapping to a negative value; floats fail both tests.
  if (value->is_number_unsigned()) {
    auto v = value->get<uint64_t>();
    if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(v);
  }
  if (value->is_number_integer()) return value->get<int64_t>();
  return std::nullopt;
}

std::optional<uint64_t> as_u64(const nlohmann::json* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<uint64_t>();
  // Negative integers such as -1 give none instead of wrapping to 18446744073709551615.
  if (value->is_number_integer()) {
    auto v = value->get<int64_t>();
    if (v >= 0) return static_cast<uint64_t>(v);
  }
  return std::nullopt;
}

std::optional<std::string> as_text(const nlohmann::json* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

bool as_flag(const nlohmann::json* value) { return value != nullptr && value->is_boolean() && value->get<bool>(); }

int32_t narrow_i32(int64_t value) {
  if (value > std::numeric_limits<int32_t>::max()) throw Failure("number too large to fit in target type");
  if (value < std::numeric_limits<int32_t>::min()) throw Failure("number too small to fit in target type");
  return static_cast<int32_t>(value);
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of a "\uXXXX" escape starting at `at`, or -1.
int32_t escaped_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  int32_t unit = 0;
  for (std::size_t k = at + 2; k < at + 6; ++k) {
    const int digit = hex_value(text[k]);
    if (digit < 0) return -1;
    unit = unit * 16 + digit;
  }
  return unit;
}

bool is_high_surrogate(int32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(int32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

void repair_page_json(std::string& text, int max_depth) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string) {
      if (c == '"') {
        in_string = true;
      } else if (c == '[' || c == '{') {
        // Only brackets outside strings count, and the top value's own bracket is level 1, so with
        // 128 the 129th open level fails. Closing brackets are not checked; the parser judges the
        // balance.
        if (++depth > max_depth) throw Failure("recursion limit exceeded");
      } else if (c == ']' || c == '}') {
        --depth;
      }
      continue;
    }
    if (c == '"') {
      in_string = false;
      continue;
    }
    if (c != '\\') continue;
    const int32_t unit = escaped_unit(text, i);
    if (unit < 0) {
      // Skipping the escaped character keeps "\"" from ending the string and keeps "\\" from
      // starting another escape.
      ++i;  // a one-letter escape, or one the parser refuses
    } else if (is_high_surrogate(unit) && is_low_surrogate(escaped_unit(text, i + 6))) {
      // A valid pair spans twelve characters; with the loop's increment, i lands just past the
      // second escape.
      i += 11;
    } else {
      if (is_high_surrogate(unit) || is_low_surrogate(unit)) text.replace(i + 2, 4, "fffd");
      i += 5;
    }
  }
}

nlohmann::json parse_marking_duplicates(std::string_view text, int depth) {
  using Event = nlohmann::json::parse_event_t;
  struct Open {
    std::set<std::string> keys;
    std::vector<std::string> repeated;
  };
  std::vector<Open> open;
  auto callback = [&](int at, Event event, nlohmann::json& parsed) {
    switch (event) {
      case Event::object_start:
        open.emplace_back();
        break;
      case Event::key:
        if (!open.empty()) {
          auto& top = open.back();
          const auto& key = parsed.get_ref<const std::string&>();
          if (!top.keys.insert(key).second) top.repeated.push_back(key);
        }
        break;
      case Event::object_end:
        if (!open.empty()) {
          // Only objects at the requested depth are marked. A key named three times appears twice
          // in the list.
          if (at == depth && !open.back().repeated.empty()) parsed[kDuplicateMark] = std::move(open.back().repeated);
          open.pop_back();
        }
        break;
      default:
        break;
    }
    // Returning true keeps every value, so the parsed object holds each repeated key's last value.
    return true;
  };
  return nlohmann::json::parse(text.begin(), text.end(), callback);
}

std::optional<std::string> repeated_field(const nlohmann::json& object, std::span<const std::string_view> fields) {
  const auto* mark = find(object, kDuplicateMark);
  if (mark == nullptr || !mark->is_array()) return std::nullopt;
  // The mark is walked in repeat order, so the answer is the earliest repeated key that is also in
  // `fields`, not the first entry of `fields`.
  for (const auto& key : *mark) {
    const auto& name = key.get_ref<const std::string&>();
    for (std::string_view field : fields) {
      if (name == field) return name;
    }
  }
  return std::nullopt;
}

std::string dump(const nlohmann::json& value) {
  // Indent -1 writes compact text, and false leaves non-ASCII characters unescaped.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string dump(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace velmora::util::json_args
