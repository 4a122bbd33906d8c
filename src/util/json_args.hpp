#pragma once
// Reading values out of JSON arguments that a page sent: lookups that treat a
// non-object as an object without keys, integer readings with explicit range
// checks (nlohmann keeps non-negative literals unsigned and wraps on get<>),
// the two range texts of a 32-bit narrowing, duplicate-key marks, and
// serialising that never throws on invalid UTF-8.
#include <cstdint>
#include <optional>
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
// Fails with "recursion limit exceeded" when arrays and objects in the text
// nest deeper than `max_depth`. Only counts; the parser judges the rest.
void check_depth(std::string_view text, int max_depth = kMaxDepth);

// Parses JSON text. Every object at nesting depth `depth` (0 = the top value)
// that named a key twice gets a mark naming the first such key; the parsed
// value itself keeps the last duplicate, as nlohmann does. Throws
// nlohmann::json::parse_error on malformed text.
nlohmann::json parse_marking_duplicates(std::string_view text, int depth);
// The first key named twice in `object` per its mark, if any.
std::optional<std::string> duplicate_key(const nlohmann::json& object);

// JSON text of a value; invalid UTF-8 becomes U+FFFD instead of throwing.
std::string dump(const nlohmann::json& value);
std::string dump(const nlohmann::ordered_json& value);

}  // namespace velmora::util::json_args
