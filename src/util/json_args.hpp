#pragma once
// Reading values out of JSON arguments that a page sent: lookups that treat a
// non-object as an object without keys, integer readings with explicit range
// checks (nlohmann keeps non-negative literals unsigned and wraps on get<>),
// the two range texts of a 32-bit narrowing, duplicate-key marks, and
// serialising that never throws on invalid UTF-8.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velmora::util::json_args {

// The value under `key` when `args` is an object holding it; null otherwise.
const nlohmann::json* find(const nlohmann::json& args, std::string_view key);

// A JSON integer that fits a signed 64-bit integer (floats never count).
std::optional<int64_t> as_i64(const nlohmann::json* value);
// A non-negative JSON integer (unsigned 64-bit).
std::optional<uint64_t> as_u64(const nlohmann::json* value);
// A JSON string.
std::optional<std::string> as_text(const nlohmann::json* value);
// True only for the JSON value true.
bool as_flag(const nlohmann::json* value);

// Narrows to 32 bits or fails with "number too large to fit in target type" /
// "number too small to fit in target type".
int32_t narrow_i32(int64_t value);

// The deepest nesting of arrays and objects a page's JSON text may have
// (the request's own object counts). Copying and writing JSON values
// recurse, so deeper text would end a thread on its stack.
inline constexpr int kMaxDepth = 128;
// Readies a page's JSON text for the parser, in place. Fails with "recursion
// limit exceeded" when arrays and objects nest deeper than `max_depth`.
// Turns every escaped lone surrogate ("\ud800" without its pair) into
// "\ufffd", as the page's own UTF-8 conversion does with unescaped ones, so
// that text a user typed is never refused for it. Only counts and repairs
// escapes; the parser judges the rest.
void repair_page_json(std::string& text, int max_depth = kMaxDepth);

// Parses JSON text. Every object at nesting depth `depth` (0 = the top value)
// that named a key more than once gets a mark listing those keys in the order
// they were repeated; the parsed value itself keeps the last of each, as
// nlohmann does. Throws nlohmann::json::parse_error on malformed text.
nlohmann::json parse_marking_duplicates(std::string_view text, int depth);
// The first key of `fields` that `object` named more than once, per its mark:
// a record's reader refuses only its own fields given twice.
std::optional<std::string> repeated_field(const nlohmann::json& object, std::span<const std::string_view> fields);

// JSON text of a value; invalid UTF-8 becomes U+FFFD instead of throwing.
std::string dump(const nlohmann::json& value);
std::string dump(const nlohmann::ordered_json& value);

}  // namespace velmora::util::json_args
