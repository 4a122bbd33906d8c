#pragma once
// The argument readers of the ops: every op reads its arguments with these and
// no others. Required readers throw util::Failure with their fixed sentence;
// optional ones give nothing (or the op's default) for a missing key or a
// value of another kind. `args` that is not an object has no keys.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace velmora::commands {

// --- required
int64_t arg_note_id(const nlohmann::json& args);                         // `id`, "Notiz fehlt."
uint64_t arg_generation(const nlohmann::json& args);                     // `generation`, "Fenstergeneration fehlt."
std::string arg_text(const nlohmann::json& args, std::string_view key);  // "Text fehlt."
bool require_bool(const nlohmann::json& args, std::string_view key);     // "Ungültige Einstellung."
// An integer reading, or the failure with the sentence the op names.
template <class T>
T require_number(std::optional<T> reading, const char* sentence);
// A JSON integer in the signed 64-bit range, narrowed to 32 bits: not an
// integer fails with `sentence`, outside 32 bits with the English range text.
int32_t require_small(const nlohmann::json& args, std::string_view key, const char* sentence);
// "system" 0, "en" 1, "de" 2, "fr" 3, "it" 4; else "Ungültige Einstellung.".
int32_t parse_language(std::string_view text);

// --- optional
bool opt_flag(const nlohmann::json& args, std::string_view key);
std::optional<uint64_t> opt_count(const nlohmann::json& args, std::string_view key);
std::optional<int64_t> opt_i64(const nlohmann::json& args, std::string_view key);
std::optional<std::string> opt_text(const nlohmann::json& args, std::string_view key);
// Absent unless an i64 integer; outside 32 bits fails with the range text.
std::optional<int32_t> opt_small(const nlohmann::json& args, std::string_view key);

// --- readers that depend on the caller's label: the key is not read at all
// for other callers.
std::optional<uint64_t> arg_compose_generation(std::string_view label, const nlohmann::json& args);
std::optional<uint64_t> arg_hover_sequence(std::string_view label, const nlohmann::json& args);

}  // namespace velmora::commands
