/*
 * Parses the flat catalogue format (one JSON object whose members are all plain strings) by hand
 * and serves translations from it. load_catalogues parses the three compiled texts once into a
 * function-local static and aborts the program if any of them is malformed. translate then picks
 * one map by language code and looks up the German text. Every key and value is a view into the
 * compiled text, so the maps hold no copies.
 */
#include <cstdio>
#include <cstdlib>

#include "language/catalogue_texts.hpp"
#include "language/language.hpp"

namespace velmora::language {

namespace {

// Reads one `"…"` at `pos`; strings hold no escapes and no control characters.
std::optional<std::string_view> read_string(std::string_view text, size_t& pos) {
  if (pos >= text.size() || text[pos] != '"') return std::nullopt;
  size_t end = pos + 1;
  while (end < text.size() && text[end] != '"') {
    auto c = static_cast<unsigned char>(text[end]);
    // A backslash or control character rejects the string, so escapes are never half-parsed.
    if (c == '\\' || c < 0x20) return std::nullopt;
    ++end;
  }
  if (end >= text.size()) return std::nullopt;
  auto s = text.substr(pos + 1, end - pos - 1);
  // pos moves past the closing quote only on success, and on failure it is left where it was.
  pos = end + 1;
  return s;
}

void skip_space(std::string_view text, size_t& pos) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\n' || text[pos] == '\r' || text[pos] == '\t')) ++pos;
}

[[noreturn]] void fatal() {
  std::fputs("valid language catalogue\n", stderr);
  std::abort();
}

}  // namespace

std::optional<Map> parse_catalogue(std::string_view text) {
  Map map;
  size_t pos = 0;
  skip_space(text, pos);
  if (pos >= text.size() || text[pos] != '{') return std::nullopt;
  ++pos;
  skip_space(text, pos);
  bool first = true;
  while (pos < text.size() && text[pos] != '}') {
    // A comma is required between members. After a comma the loop expects a key, so a trailing
    // comma before "}" fails in read_string.
    if (!first) {
      if (text[pos] != ',') return std::nullopt;
      ++pos;
      skip_space(text, pos);
    }
    first = false;
    auto key = read_string(text, pos);
    if (!key) return std::nullopt;
    skip_space(text, pos);
    if (pos >= text.size() || text[pos] != ':') return std::nullopt;
    ++pos;
    skip_space(text, pos);
    auto value = read_string(text, pos);
    if (!value) return std::nullopt;
    // A duplicate key makes the whole catalogue invalid.
    if (!map.entries.emplace(*key, *value).second) return std::nullopt;
    map.keys.push_back(*key);
    skip_space(text, pos);
  }
  // Running out of text before "}" means the object is unclosed.
  if (pos >= text.size()) return std::nullopt;
  ++pos;
  skip_space(text, pos);
  // Anything but whitespace after the closing brace rejects the text.
  if (pos != text.size()) return std::nullopt;
  return map;
}

const Catalogue& load_catalogues() {
  // The language guarantees that a function-local static is initialised once even with concurrent
  // callers.
  static const Catalogue catalogue = [] {
    auto en = parse_catalogue(catalogue_en);
    if (!en) fatal();
    auto fr = parse_catalogue(catalogue_fr);
    if (!fr) fatal();
    auto it = parse_catalogue(catalogue_it);
    if (!it) fatal();
    return Catalogue{std::move(*en), std::move(*fr), std::move(*it)};
  }();
  return catalogue;
}

std::string_view translate(std::string_view code, std::string_view text) {
  // German returns before the catalogues are loaded, so it never parses them.
  if (code == "de") return text;
  const auto& catalogue = load_catalogues();
  // Any code other than "fr" or "it" uses English.
  const Map& map = code == "fr" ? catalogue.fr : code == "it" ? catalogue.it : catalogue.en;
  auto found = map.entries.find(text);
  // A text that is not a key comes back unchanged.
  return found == map.entries.end() ? text : found->second;
}

}  // namespace velmora::language
