/*
 * Converts store records into the JSON replies and events the ops send, and parses a page's note
 * edit back into a store::Edit. Most replies are nlohmann::json trees, whose objects dump their
 * keys in sorted order. The board reply also has a hand-written text form whose keys are written
 * in that same alphabetical order. Settings come in a sorted and an insertion-ordered variant
 * built from one template. Parsing checks shape, duplicates, types and required fields in a fixed
 * order, and throws util::Failure naming the field.
 */
#include "commands/records.hpp"

#include "util/failure.hpp"
#include "util/json_args.hpp"
#include "util/json_text.hpp"

namespace velmora::commands {

using nlohmann::json;
namespace ja = util::json_args;

json serialize_note(const store::Note& note) {
  json out = json::object();
  out["id"] = note.id;
  out["title"] = note.title;
  out["body"] = note.body;
  out["source"] = note.source;
  out["created_at"] = note.created_at;
  out["updated_at"] = note.updated_at;
  out["archived"] = note.archived;
  out["draft"] = note.draft;
  out["pinned"] = note.pinned;
  out["always_on_top"] = note.always_on_top;
  write_restore_height_field(out, note.restore_height);
  write_opacity_field(out, note.opacity);
  out["revision"] = note.revision;
  write_images_field(out, note.images);
  return out;
}

json serialize_menu_note(const store::NoteMenuInfo& info) {
  json out = json::object();
  out["id"] = info.id;
  out["draft"] = info.draft;
  out["archived"] = info.archived;
  out["always_on_top"] = info.always_on_top;
  write_opacity_field(out, info.opacity);
  out["has_text"] = info.has_text;
  out["has_images"] = info.has_images;
  return out;
}

// Appends the rows straight into out as a JSON array, with each row's fields in alphabetical
// order; an empty list gives [].
void serialize_note_rows(std::string& out, const std::vector<store::NoteListItem>& rows) {
  out += '[';
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i];
    if (i > 0) out += ',';
    util::json_text::ObjectWriter row(out);
    row.field("body", r.body);
    row.field("count", r.count);
    row.field("draft", r.draft);
    row.field("id", r.id);
    row.field("image_title_at", r.image_title_at);
    row.field("pinned", r.pinned);
    row.field("thumb", r.thumb);
    row.field("title", r.title);
    row.field("updated_at", r.updated_at);
    row.field("voice", r.voice);
    row.close();
  }
  out += ']';
}

// The two counts are kept in the store's order as a two-element array.
json serialize_counts(const std::array<int64_t, 2>& counts) { return json::array({counts[0], counts[1]}); }

// Codes 1 to 4 map to language codes; 0, negative numbers and anything above 4 give "system".
const char* language_name(int32_t language) {
  switch (language) {
    case 1: return "en";
    case 2: return "de";
    case 3: return "fr";
    case 4: return "it";
    default: return "system";
  }
}

namespace {
// One builder serves both json and ordered_json, so the sorted and insertion-ordered settings
// always carry the same six fields.
template <class Json>
Json settings_fields(const store::Settings& s) {
  Json out = Json::object();
  out["language"] = language_name(s.language);
  out["locale"] = s.locale;
  out["autostart"] = s.autostart;
  out["scale"] = s.scale;
  out["opacity"] = s.opacity;
  out["panel_opacity"] = s.panel_opacity;
  return out;
}
}  // namespace

json serialize_settings(const store::Settings& settings) { return settings_fields<json>(settings); }
// ordered_json keeps insertion order: language, locale, autostart, scale, opacity, panel_opacity.
nlohmann::ordered_json settings_in_order(const store::Settings& settings) {
  return settings_fields<nlohmann::ordered_json>(settings);
}

// No point gives null, and each non-finite fraction becomes null on its own: (0.5, NaN) gives
// [0.5,null].
json serialize_hover_point(const std::optional<std::pair<double, double>>& point) {
  if (!point) return nullptr;
  auto fraction = [](double d) { return std::isfinite(d) ? json(d) : json(nullptr); };
  return json::array({fraction(point->first), fraction(point->second)});
}

json serialize_cursor(int32_t x, int32_t y) { return json::array({x, y}); }

// The tree form of the board; the text form from serialize_board carries the same four keys.
json board_value(const store::NotePage& page, uint64_t revision) {
  json rows = json::array();
  for (const auto& r : page.rows) {
    json row = json::object();
    row["id"] = r.id;
    row["title"] = r.title;
    write_i64_field(row, "image_title_at", r.image_title_at);
    row["body"] = r.body;
    row["updated_at"] = r.updated_at;
    row["draft"] = r.draft;
    row["pinned"] = r.pinned;
    row["voice"] = r.voice;
    write_string_field(row, "thumb", r.thumb);
    row["count"] = r.count;
    rows.push_back(std::move(row));
  }
  json out = json::object();
  out["rows"] = std::move(rows);
  out["counts"] = serialize_counts(page.counts);
  out["revision"] = revision;
  out["hasMore"] = page.has_more;
  return out;
}

std::string serialize_board(const store::NotePage& page, uint64_t revision) {
  namespace jt = util::json_text;
  std::string out;
  // An initial capacity estimate only: 10 rows reserve 256 + 3200 = 3456 bytes, and the string
  // grows further if needed.
  out.reserve(256 + page.rows.size() * 320);
  jt::ObjectWriter board(out);
  // The counts are written by hand as [a,b] under the key "counts".
  auto& counts = board.key("counts");
  counts += '[';
  jt::append_int(counts, page.counts[0]);
  counts += ',';
  jt::append_int(counts, page.counts[1]);
  counts += ']';
  board.field("hasMore", page.has_more);
  board.field("revision", revision);
  serialize_note_rows(board.key("rows"), page.rows);
  board.close();
  return out;
}

// ---------------------------------------------------------------- Edit

const char* expecting_edit() { return "struct Edit"; }

namespace {

// Describes a value's type for error messages; for example, the integer 5 gives "integer `5`".
// Objects and any other type fall to "map".
std::string kind_of(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case json::value_t::string: return "string " + ja::dump(v);
    case json::value_t::array: return "sequence";
    default: return "map";
  }
}

// Never returns; the message names the found type, the expected one and the field.
[[noreturn]] void invalid_type(const char* key, const json& v, const char* expected) {
  throw util::Failure("invalid type: " + kind_of(v) + ", expected " + expected + " for field `" + key + "`");
}

}  // namespace

store::Edit deserialize_edit(const json& args) {
  // A non-object fails before any field is looked at: an array gives "invalid type: sequence,
  // expected struct Edit".
  if (!args.is_object()) throw util::Failure("invalid type: " + kind_of(args) + ", expected " + expecting_edit());
  static constexpr std::string_view kFields[] = {"id",     "title",    "body",
                                                 "draft",  "source",   "images",
                                                 "revision", "initial_always_on_top"};
  // A repeated listed key fails before any type check.
  if (auto dup = ja::repeated_field(args, kFields)) throw util::Failure("duplicate field `" + *dup + "`");

  store::Edit edit;
  // Type errors in field order, then the first missing field in the order
  // revision, title, body, source, draft, images.
  if (const auto* v = ja::find(args, "id"); v && !v->is_null()) {
    auto id = ja::as_i64(v);
    if (!id) invalid_type("id", *v, "i64");
    edit.id = id;
  }
  // Returns whether the key is present; a present non-string value throws at once.
  auto text = [&](const char* key, std::string& into) {
    const auto* v = ja::find(args, key);
    if (!v) return false;
    if (!v->is_string()) invalid_type(key, *v, "a string");
    into = v->get<std::string>();
    return true;
  };
  bool has_title = text("title", edit.title);
  bool has_body = text("body", edit.body);
  bool has_draft = false;
  if (const auto* v = ja::find(args, "draft")) {
    if (!v->is_boolean()) invalid_type("draft", *v, "a boolean");
    edit.draft = v->get<bool>();
    has_draft = true;
  }
  bool has_source = text("source", edit.source);
  bool has_images = false;
  if (const auto* v = ja::find(args, "images")) {
    if (!v->is_array()) invalid_type("images", *v, "a sequence");
    // Each image must be a string, and a bad one is reported under the field "images".
    for (const auto& item : *v) {
      if (!item.is_string()) invalid_type("images", item, "a string");
      edit.images.push_back(item.get<std::string>());
    }
    has_images = true;
  }
  bool has_revision = false;
  if (const auto* v = ja::find(args, "revision")) {
    auto revision = ja::as_i64(v);
    if (!revision) invalid_type("revision", *v, "i64");
    edit.revision = *revision;
    has_revision = true;
  }
  // The only optional field apart from id; it is not in the required list below.
  if (const auto* v = ja::find(args, "initial_always_on_top")) {
    if (!v->is_boolean()) invalid_type("initial_always_on_top", *v, "a boolean");
    edit.initial_always_on_top = v->get<bool>();
  }
  // Type errors are raised while the fields are read, so {"title":5} reports title's type; only
  // afterwards does the first missing field fail, so {} reports revision.
  const std::pair<bool, const char*> required[] = {{has_revision, "revision"}, {has_title, "title"},
                                                   {has_body, "body"},         {has_source, "source"},
                                                   {has_draft, "draft"},       {has_images, "images"}};
  for (auto [present, key] : required) {
    if (!present) throw util::Failure(std::string("missing field `") + key + "`");
  }
  return edit;
}

store::Note clone_share_note(const store::Note& note) { return note; }

}  // namespace velmora::commands
