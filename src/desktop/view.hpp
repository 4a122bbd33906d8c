#pragma once
// The record that says what a window shows and how it was asked for.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace velmora::desktop {

struct View {
  std::string kind;
  std::optional<int64_t> id;
  bool pinned = false;
  bool always_on_top = false;
  std::string owner;
  std::string mode;
  std::optional<std::string> image;
  std::optional<std::array<int32_t, 2>> at;
  std::optional<std::array<double, 4>> anchor;
  nlohmann::json payload;  // null by default
  std::optional<int64_t> requested_at;
  uint64_t popup_generation = 0;

  bool operator==(const View&) const = default;
};

View new_view(std::string_view kind);
View clone_view(const View& view);

// Reads a View from a parsed value: an object by field name (unknown keys
// skipped, a field given twice refused when the value was parsed with
// util::json_args::parse_marking_duplicates, as a page's arguments are) or an
// array in declaration order (at most 12 elements). Throws util::Failure with
// the reader's message; there is no partial result.
View deserialize_view(const nlohmann::json& value);
// The same from JSON text.
View deserialize_view_text(std::string_view text);

// Object value; null for none. Keys come out sorted (nlohmann::json).
nlohmann::json view_to_json(const std::optional<View>& view);
// The event name and the payload text, fields in declaration order.
std::pair<std::string, std::string> view_event_payload(std::string_view event, const View& view);

// Writers of the two fields with rules of their own, shared by both writers.
template <class Json>
void write_payload_field(Json& out, const View& view) {
  out["payload"] = view.payload;
}
template <class Json>
void write_popup_generation_field(Json& out, const View& view) {
  out["popup_generation"] = view.popup_generation;
}
std::string write_popup_generation_text(const View& view);

}  // namespace velmora::desktop
