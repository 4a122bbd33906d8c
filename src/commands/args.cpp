/*
 * Reads op arguments from JSON through util::json_args: find looks up the key, and an as_* reader
 * converts the value. Required readers turn an absent result into util::Failure with a fixed
 * German sentence. Optional readers pass the result on, and the label-gated ones read their key
 * for one caller only.
 */
#include "commands/args.hpp"

#include "util/failure.hpp"
#include "util/json_args.hpp"

namespace velmora::commands {

namespace ja = util::json_args;

// Defined here rather than in the header, so only the int64_t and uint64_t instantiations below
// link.
template <class T>
T require_number(std::optional<T> reading, const char* sentence) {
  if (!reading) throw util::Failure(sentence);
  return *reading;
}
template int64_t require_number(std::optional<int64_t>, const char*);
template uint64_t require_number(std::optional<uint64_t>, const char*);

int64_t arg_note_id(const nlohmann::json& args) {
  return require_number(ja::as_i64(ja::find(args, "id")), "Notiz fehlt.");
}

uint64_t arg_generation(const nlohmann::json& args) {
  return require_number(ja::as_u64(ja::find(args, "generation")), "Fenstergeneration fehlt.");
}

// A missing key, or a value as_text rejects, fails with the same sentence whatever the key.
std::string arg_text(const nlohmann::json& args, std::string_view key) {
  auto text = ja::as_text(ja::find(args, key));
  if (!text) throw util::Failure("Text fehlt.");
  return std::move(*text);
}

// Only a JSON true or false passes; 1, "true" or a missing key fail.
bool require_bool(const nlohmann::json& args, std::string_view key) {
  const auto* value = ja::find(args, key);
  if (value == nullptr || !value->is_boolean()) throw util::Failure("Ungültige Einstellung.");
  return value->get<bool>();
}

int32_t require_small(const nlohmann::json& args, std::string_view key, const char* sentence) {
  return ja::narrow_i32(require_number(ja::as_i64(ja::find(args, key)), sentence));
}

// The index is the returned code, so reordering the list changes every stored language. Matching
// is exact, so "DE" fails.
int32_t parse_language(std::string_view text) {
  static constexpr std::string_view codes[] = {"system", "en", "de", "fr", "it"};
  for (int32_t i = 0; i < 5; ++i) {
    if (text == codes[i]) return i;
  }
  throw util::Failure("Ungültige Einstellung.");
}

bool opt_flag(const nlohmann::json& args, std::string_view key) { return ja::as_flag(ja::find(args, key)); }

std::optional<uint64_t> opt_count(const nlohmann::json& args, std::string_view key) {
  return ja::as_u64(ja::find(args, key));
}

std::optional<int64_t> opt_i64(const nlohmann::json& args, std::string_view key) {
  return ja::as_i64(ja::find(args, key));
}

std::optional<std::string> opt_text(const nlohmann::json& args, std::string_view key) {
  return ja::as_text(ja::find(args, key));
}

// A missing or non-integer value gives nothing, but an integer outside 32 bits still fails in
// narrow_i32.
std::optional<int32_t> opt_small(const nlohmann::json& args, std::string_view key) {
  auto value = ja::as_i64(ja::find(args, key));
  if (!value) return std::nullopt;
  return ja::narrow_i32(*value);
}

// Only a "compose" caller reads generation; any other label gets nothing even when the key is
// present.
std::optional<uint64_t> arg_compose_generation(std::string_view label, const nlohmann::json& args) {
  if (label != "compose") return std::nullopt;
  return opt_count(args, "generation");
}

std::optional<uint64_t> arg_hover_sequence(std::string_view label, const nlohmann::json& args) {
  if (label != "panel") return std::nullopt;
  return opt_count(args, "hoverSequence");
}

}  // namespace velmora::commands
