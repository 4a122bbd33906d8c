#pragma once
// The JSON form of the records that cross to the pages: serialisers of the
// store's records (replies are nlohmann::json, whose objects come out in byte
// order), the record-order forms that events carry, and the reader of the
// argument record `Edit`.
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/store.hpp"

namespace velmora::commands {

// --- field writers, shared by the serialisers (Json: json or ordered_json)
template <class Json>
void write_i64_field(Json& out, const char* key, std::optional<int64_t> value) {
  out[key] = value ? Json(*value) : Json(nullptr);
}
template <class Json>
void write_string_field(Json& out, const char* key, const std::optional<std::string>& value) {
  out[key] = value ? Json(*value) : Json(nullptr);
}
template <class Json>
void write_opacity_field(Json& out, std::optional<uint8_t> opacity) {
  out["opacity"] = opacity ? Json(static_cast<int>(*opacity)) : Json(nullptr);
}
// Left out when there is none.
template <class Json>
void write_restore_height_field(Json& out, std::optional<int32_t> restore_height) {
  if (restore_height) out["restore_height"] = *restore_height;
}
template <class Json>
void write_at_field(Json& out, const std::optional<std::array<int32_t, 2>>& at) {
  out["at"] = at ? Json::array({(*at)[0], (*at)[1]}) : Json(nullptr);
}
// A number that is not finite becomes null in its place.
template <class Json>
void write_anchor_field(Json& out, const std::optional<std::array<double, 4>>& anchor) {
  if (!anchor) {
    out["anchor"] = nullptr;
    return;
  }
  Json a = Json::array();
  for (double d : *anchor) a.push_back(std::isfinite(d) ? Json(d) : Json(nullptr));
  out["anchor"] = std::move(a);
}
template <class Json>
void write_images_field(Json& out, const std::vector<store::Attachment>& images) {
  Json list = Json::array();
  for (const auto& a : images) {
    Json item = Json::object();
    item["id"] = a.id;
    item["width"] = a.width;
    item["height"] = a.height;
    list.push_back(std::move(item));
  }
  out["images"] = std::move(list);
}

// --- serialisers of the replies
nlohmann::json serialize_note(const store::Note& note);
nlohmann::json serialize_menu_note(const store::NoteMenuInfo& info);
// Written as text: a page of rows is the largest reply.
void serialize_note_rows(std::string& out, const std::vector<store::NoteListItem>& rows);
nlohmann::json serialize_counts(const std::array<int64_t, 2>& counts);
nlohmann::json serialize_settings(const store::Settings& settings);
nlohmann::json serialize_hover_point(const std::optional<std::pair<double, double>>& point);
nlohmann::json serialize_cursor(int32_t x, int32_t y);
// The `BoardReply` as a value (keys in byte order): counts, hasMore,
// revision, rows.
nlohmann::json board_value(const store::NotePage& page, uint64_t revision);
// The same as JSON text, written directly; byte for byte what dumping
// board_value gives: counts, hasMore, the revision read before
// the query, rows (keys in byte order, as every reply).
std::string serialize_board(const store::NotePage& page, uint64_t revision);

// `Settings` in its field order, for "settings-changed".
nlohmann::ordered_json settings_in_order(const store::Settings& settings);
// The language code of a stored value; any other value is "system".
const char* language_name(int32_t language);

// --- the argument record of "save"
// The type name the reader's messages use for the record as a whole.
const char* expecting_edit();
// Reads an `Edit` from the arguments; throws util::Failure with a message that
// names the key or the expected type.
store::Edit deserialize_edit(const nlohmann::json& args);

// A copy of a loaded note that another thread may own.
store::Note clone_share_note(const store::Note& note);

}  // namespace velmora::commands
