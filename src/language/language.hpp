#pragma once
// Translation of the German texts the program shows: German texts are the keys
// of three catalogues (English, French, Italian), the same files the front
// end imports.
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmora::language {

// One catalogue: German text -> translation, both pointing into the compiled
// catalogue text; `keys` keeps the file's order.
struct Map {
  std::unordered_map<std::string_view, std::string_view> entries;
  std::vector<std::string_view> keys;
};

struct Catalogue {
  Map en;
  Map fr;
  Map it;
};

// Parses the three catalogues once per process (thread-safe); a catalogue that
// does not parse ends the program with "valid language catalogue".
const Catalogue& load_catalogues();

// Parses one catalogue text: an object of string members, one per line, no
// escape sequences. Nothing when the text is not of that form.
std::optional<Map> parse_catalogue(std::string_view text);

// The text in the language `code`: "de" gives the text itself, "fr" and "it"
// their catalogue, every other code English. A text that is no key comes back
// unchanged. The result points into the catalogue or into `text`.
std::string_view translate(std::string_view code, std::string_view text);

}  // namespace velmora::language
