// Settings, fixed window layouts and note placements.
#include <sqlite3.h>

#include <algorithm>
#include <cctype>

#include "store/sqlite.hpp"
#include "store/store.hpp"

namespace velmora::store {

namespace {

// The values set_setting accepts. Reading goes by the same rule: a value
// written by other means (a hand-edited or damaged database) reads as if the
// setting were absent, and the stored row is left as it is.
bool setting_allowed(std::string_view key, int64_t value) {
  // A scale must equal one of the listed values exactly. 0 is also the value load_settings falls
  // back to when no scale row is stored.
  if (key == "scale") {
    constexpr int32_t kScales[] = {0, 90, 100, 110, 125, 150};
    return std::find(std::begin(kScales), std::end(kScales), value) != std::end(kScales);
  }
  // The bounds are inclusive and match the CHECK on notes.opacity.
  if (key == "opacity") return value >= 30 && value <= 100;
  // The range 0 to 4 matches the indexes of kLocales in load_settings, where 0 means follow the
  // system locale.
  if (key == "language") return value >= 0 && value <= 4;
  if (key == "autostart") return value == 0 || value == 1;
  // Any other key is refused, grip_hint_seen included, so set_setting can never write it. Only
  // open and mark_grip_hint_seen touch that row.
  return false;
}

// Column `col` of the settings query when it holds an accepted value of `key`.
std::optional<int64_t> accepted(const Statement& stmt, int col, std::string_view key) {
  // The type test comes first, so a NULL from the query (no row stored) or a non-integer value
  // counts as absent rather than being converted by int64.
  if (stmt.type(col) != SQLITE_INTEGER || !setting_allowed(key, stmt.int64(col))) return std::nullopt;
  return stmt.int64(col);
}

}  // namespace

void set_setting(Store& store, std::string_view key, int32_t value) {
  // The value is checked before the lock is taken, so a refused value writes nothing. The key is
  // the primary key, so REPLACE keeps one row per key.
  if (!setting_allowed(key, value)) throw util::Failure("Ungültige Einstellung.");
  with_lock(store, [&](Connection& conn) {
    conn.prepare("INSERT OR REPLACE INTO settings VALUES(?,?)").bind(1, key).bind(2, value).run();
  });
}

std::string locale_code(std::string_view locale_name) {
  // The primary language is the first two letters ("de_CH.UTF-8", "fr-CA").
  std::string lang;
  // A name shorter than two letters gives a shorter prefix. For example, "" or "C" does not match
  // any of the listed languages and yields "en", and "FR_fr" yields "fr".
  for (char c : locale_name.substr(0, 2)) lang += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lang == "de" || lang == "fr" || lang == "it" ? lang : "en";
}

Settings load_settings(Store& store) {
  Settings s;
  std::optional<int64_t> autostart, scale, opacity, language;
  with_lock(store, [&](Connection& conn) {
    // An aggregate with no GROUP BY always returns exactly one row, even on an empty table, so
    // expect_row cannot fail for lack of rows. Each max(CASE ...) picks the single row of its key.
    // coalesce supplies the defaults for autostart, scale and language, while opacity stays NULL
    // so its absence can be told apart.
    auto stmt = conn.cached(
        "SELECT coalesce(max(CASE key WHEN 'autostart' THEN value END),1),\n"
        "                    coalesce(max(CASE key WHEN 'scale' THEN value END),0),\n"
        "                    max(CASE key WHEN 'opacity' THEN value END),\n"
        "                    coalesce(max(CASE key WHEN 'language' THEN value END),0) FROM settings");
    expect_row(stmt);
    autostart = accepted(stmt, 0, "autostart");
    scale = accepted(stmt, 1, "scale");
    opacity = accepted(stmt, 2, "opacity");
    language = accepted(stmt, 3, "language");
  });
  // The value_or defaults repeat the coalesce defaults, so a stored but refused value reads the
  // same as a missing one.
  s.autostart = autostart.value_or(1) != 0;
  s.scale = static_cast<int32_t>(scale.value_or(0));
  s.language = static_cast<int32_t>(language.value_or(0));
  static constexpr const char* kLocales[] = {"", "en", "de", "fr", "it"};
  // accepted has limited language to 0 through 4, so the table index stays in range. Only 0
  // consults the system locale.
  s.locale = s.language != 0 ? kLocales[s.language] : locale_code(store.system_language());
  // With no opacity stored, notes get 50 and the panel gets 100. A stored value applies to both.
  s.opacity = opacity ? static_cast<int32_t>(*opacity) : 50;
  s.panel_opacity = opacity ? static_cast<int32_t>(*opacity) : 100;
  return s;
}

// This only ever changes 0 to 1. If the row is missing or already 1, nothing is written.
void mark_grip_hint_seen(Store& store) {
  with_lock(store, [&](Connection& conn) {
    conn.prepare("UPDATE settings SET value=1 WHERE key='grip_hint_seen' AND value=0").run();
  });
}

// Takes no lock of its own. The caller must already hold the connection, for example inside
// with_lock. An unknown label gives nullopt.
std::optional<Geometry> load_window_layout(Connection& conn, std::string_view label) {
  auto stmt = conn.prepare("SELECT geometry FROM window_layouts WHERE label=?");
  stmt.bind(1, label);
  if (!stmt.step()) return std::nullopt;
  return geometry_from_json(stmt.text(0));
}

// Takes no lock. An id with no note updates zero rows without any error.
void write_placement(Connection& conn, int64_t id, const Geometry& g) {
  conn.prepare("UPDATE notes SET win_x=?,win_y=?,win_w=?,win_h=?,restore_h=?,collapsed=? WHERE id=?")
      .bind(1, g.x)
      .bind(2, g.y)
      .bind(3, g.w)
      .bind(4, g.h)
      .bind(5, g.restore_h)
      .bind(6, g.collapsed)
      .bind(7, id)
      .run();
}

// A NULL win_w is the unplaced state that reset_placement leaves, and for it this returns nullopt.
std::optional<Geometry> load_placement(Store& store, int64_t id) {
  return with_lock(store, [&](Connection& conn) -> std::optional<Geometry> {
    auto stmt = conn.cached(
        "SELECT win_x,win_y,win_w,win_h,restore_h,collapsed FROM notes WHERE id=? AND win_w IS NOT NULL");
    stmt.bind(1, id);
    if (!stmt.step()) return std::nullopt;
    auto i32 = [&](int col) { return static_cast<int32_t>(stmt.int64(col)); };
    return Geometry{i32(0), i32(1), i32(2), i32(3), i32(4), stmt.boolean(5)};
  });
}

// Writing the geometry and clearing the hidden mark commit together, so the two changes are
// applied as one.
void save_placement(Store& store, int64_t id, const Geometry& g) {
  with_lock(store, [&](Connection& conn) {
    Transaction tx(conn);
    write_placement(conn, id, g);
    conn.prepare("DELETE FROM hidden_placements WHERE note_id=?").bind(1, id).run();
    tx.commit();
  });
}

// Only a note that has a placement can be marked as hidden. INSERT OR IGNORE makes repeated calls
// harmless, and an unknown id inserts nothing.
void hide_placement(Store& store, int64_t id) {
  with_lock(store, [&](Connection& conn) {
    conn.prepare("INSERT OR IGNORE INTO hidden_placements(note_id) SELECT id FROM notes WHERE id=? AND win_w IS NOT NULL")
        .bind(1, id)
        .run();
  });
}

// The label is the primary key, so a second save replaces the first.
void save_window_layout(Store& store, std::string_view label, const Geometry& g) {
  with_lock(store, [&](Connection& conn) {
    conn.prepare("INSERT OR REPLACE INTO window_layouts VALUES(?,?)").bind(1, label).bind(2, geometry_to_json(g)).run();
  });
}

void reset_window_layout(Store& store, std::string_view label) {
  with_lock(store, [&](Connection& conn) {
    conn.prepare("DELETE FROM window_layouts WHERE label=?").bind(1, label).run();
  });
}

void reset_placement(Store& store, int64_t id) {
  with_lock(store, [&](Connection& conn) {
    conn.prepare("UPDATE notes SET win_x=NULL,win_y=NULL,win_w=NULL,win_h=NULL,restore_h=NULL,collapsed=0 WHERE id=?")
        .bind(1, id)
        .run();
  });
}

}  // namespace velmora::store
