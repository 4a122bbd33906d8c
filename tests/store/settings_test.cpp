/*
 * Tests how settings, window geometry text, window layouts and note placements are read and
 * written through the StoreTest fixture. The expectations show the field order of Settings:
 * language, locale, autostart, scale, opacity, panel opacity. Rows reach the settings table either
 * through set_setting, which refuses values out of range, or through raw SQL from the fixture. The
 * raw rows check how load_settings reads values it could never have written. Geometry text is
 * checked for its exact output and for the message of each way parsing can refuse.
 */
#include <gtest/gtest.h>

#include <functional>

#include "fixture.hpp"

namespace velmora::store {
namespace {

using testing::StoreTest;
using testing::failure_of;

// With language 0 the locale follows the system string, case-insensitively by its leading language
// code: "fr-CA" gives "fr" and "DE" gives "de", while unsupported codes, "C" and the empty string
// fall back to "en".
TEST_F(StoreTest, FreshSettingsWithTheSystemLanguage) {
  struct Case {
    std::string system, locale;
  };
  for (const Case& c : {Case{"de_CH.UTF-8", "de"}, Case{"fr-CA", "fr"}, Case{"it_IT", "it"}, Case{"ja_JP.UTF-8", "en"},
                        Case{"C", "en"}, Case{"", "en"}, Case{"DE", "de"}}) {
    language = c.system;
    // Defaults are language 0, autostart on, scale 0, opacity 50 and panel opacity 100.
    EXPECT_EQ(load_settings(*store), (Settings{0, c.locale, true, 0, 50, 100})) << c.system;
  }
}

TEST_F(StoreTest, StoredSettings) {
  set_setting(*store, "opacity", 70);
  set_setting(*store, "scale", 125);
  set_setting(*store, "autostart", 0);
  // Index 4 reads as "it" and 1 as "en"; the panel opacity follows the stored opacity.
  set_setting(*store, "language", 4);
  EXPECT_EQ(load_settings(*store), (Settings{4, "it", false, 125, 70, 70}));
  set_setting(*store, "language", 1);
  EXPECT_EQ(load_settings(*store).locale, "en");
  // An index out of range, written past set_setting, reads as 0, so the locale comes from the
  // system again.
  exec("UPDATE settings SET value=9 WHERE key='language'");
  language = "fr_FR";
  EXPECT_EQ(load_settings(*store).language, 0);
  EXPECT_EQ(load_settings(*store).locale, "fr");
}

TEST_F(StoreTest, RefusedSettingsWriteNothing) {
  set_setting(*store, "scale", 110);
  set_setting(*store, "opacity", 30);
  set_setting(*store, "opacity", 100);
  struct Case {
    std::string key;
    int32_t value;
  };
  // These are values just past the accepted bounds shown above (scale 110, opacity 30 and 100),
  // unknown keys, and grip_hint_seen, which set_setting refuses.
  for (const Case& c : {Case{"scale", 95}, Case{"opacity", 29}, Case{"opacity", 101}, Case{"language", 5},
                        Case{"language", -1}, Case{"autostart", 2}, Case{"grip_hint_seen", 1}, Case{"theme", 1}}) {
    EXPECT_EQ(failure_of([&] { set_setting(*store, c.key, c.value); }), "Ungültige Einstellung.") << c.key;
  }
  EXPECT_EQ(load_settings(*store), (Settings{0, "de", true, 110, 100, 100}));
  // The row exists and still holds 0 after the refused write of 1.
  EXPECT_EQ(query_int("SELECT value FROM settings WHERE key='grip_hint_seen'"), 0);
}

TEST_F(StoreTest, StoredValuesSettingCouldNotWriteReadAsAbsent) {
  // Written by other means: a hand-edited or damaged database.
  struct Case {
    std::string key, stored;  // the value as SQL
    std::function<int64_t(const Settings&)> field;
    int64_t read;
  };
  auto scale = [](const Settings& s) { return s.scale; };
  auto opacity = [](const Settings& s) { return s.opacity; };
  auto panel = [](const Settings& s) { return s.panel_opacity; };
  auto language = [](const Settings& s) { return s.language; };
  auto autostart = [](const Settings& s) { return s.autostart ? 1 : 0; };
  // A refused value reads as the default: scale 0, opacity 50, panel opacity 100, language 0.
  // Autostart reads as on for 2 and 0.5. Values that would only land in range after being cut to
  // 32 bits still read as absent.
  const Case cases[] = {
      {"scale", "125", scale, 125},
      {"scale", "'150'", scale, 150},  // the column's affinity makes it a number
      {"scale", "1", scale, 0},
      {"scale", "-90", scale, 0},
      {"scale", "2147483647", scale, 0},
      {"scale", "99999999999", scale, 0},
      {"scale", "4294967396", scale, 0},  // 100 once cut to 32 bits
      {"scale", "1e300", scale, 0},
      {"scale", "125.5", scale, 0},
      {"scale", "'125 Prozent'", scale, 0},
      {"scale", "x'7d'", scale, 0},
      {"opacity", "30", opacity, 30},
      {"opacity", "100", panel, 100},
      {"opacity", "0", opacity, 50},
      {"opacity", "0", panel, 100},
      {"opacity", "-5", opacity, 50},
      {"opacity", "1000", panel, 100},
      {"opacity", "4294967366", opacity, 50},  // 70 once cut to 32 bits
      {"opacity", "1e300", opacity, 50},
      {"language", "3", language, 3},
      {"language", "-1", language, 0},
      {"language", "4294967298", language, 0},  // 2 once cut to 32 bits
      {"autostart", "0", autostart, 0},
      {"autostart", "2", autostart, 1},
      {"autostart", "0.5", autostart, 1},
  };
  for (const auto& c : cases) {
    exec("DELETE FROM settings WHERE key IN ('scale','opacity','language','autostart')");
    // c.stored is pasted in as SQL, so quoted text, blobs and reals reach the column as such.
    exec("INSERT INTO settings VALUES('" + c.key + "'," + c.stored + ")");
    // quote() keeps the stored type in the text, so the second comparison also catches a rewrite
    // that changes only the type.
    const std::string row = query_text("SELECT quote(value) FROM settings WHERE key='" + c.key + "'");
    EXPECT_EQ(c.field(load_settings(*store)), c.read) << c.key << " " << c.stored;
    EXPECT_EQ(query_text("SELECT quote(value) FROM settings WHERE key='" + c.key + "'"), row) << "row changed";
  }
}

// The output keeps field order and has no spaces, and the int32 extremes survive a round trip.
TEST(GeometryText, WritesCompactJsonInFieldOrder) {
  EXPECT_EQ(geometry_to_json(Geometry{-10, 20, 300, 400, 380, true}),
            R"({"x":-10,"y":20,"w":300,"h":400,"restore_h":380,"collapsed":true})");
  const Geometry g{-2147483647 - 1, 2147483647, 1, 2, 3, false};
  EXPECT_EQ(geometry_from_json(geometry_to_json(g)), g);
}

TEST(GeometryText, Reading) {
  const Geometry g{1, 2, 3, 4, 5, true};
  struct Case {
    std::string text;
    std::string message;  // "" : reads as g
  };
  // Reading accepts any key order, ignores unknown keys even when repeated, and takes a
  // six-element array in field order. A missing or repeated known key, a value outside i32, a
  // non-integer, a non-boolean collapsed, or a wrong top-level type each fail with exactly the
  // message given.
  const Case cases[] = {
      {R"({"collapsed":true,"restore_h":5,"h":4,"w":3,"y":2,"x":1})", ""},
      {R"({"x":1,"y":2,"w":3,"h":4,"restore_h":5,"collapsed":true,"extra":[1,{}]})", ""},
      {R"({"x":1,"y":2,"w":3,"h":4,"restore_h":5,"collapsed":true,"extra":1,"extra":2})", ""},
      {R"([1,2,3,4,5,true])", ""},
      {R"({"x":1,"y":2,"w":3,"h":4,"collapsed":true})", "missing field `restore_h`"},
      {R"({"x":1,"x":1,"y":2,"w":3,"h":4,"restore_h":5,"collapsed":true})", "duplicate field `x`"},
      // Every repeat counts, not only the first key repeated.
      {R"({"z":1,"z":2,"x":1,"x":99,"y":2,"w":3,"h":4,"restore_h":5,"collapsed":true})", "duplicate field `x`"},
      {R"({"x":1,"y":2,"w":3,"h":4,"restore_h":5,"collapsed":true,"collapsed":true})", "duplicate field `collapsed`"},
      {R"({"x":2147483648,"y":2,"w":3,"h":4,"restore_h":5,"collapsed":true})",
       "invalid value: integer `2147483648`, expected i32"},
      {R"({"x":-2147483649,"y":2,"w":3,"h":4,"restore_h":5,"collapsed":true})",
       "invalid value: integer `-2147483649`, expected i32"},
      {R"({"x":1.5,"y":2,"w":3,"h":4,"restore_h":5,"collapsed":true})",
       "invalid type: floating point `1.5`, expected i32"},
      {R"({"x":1,"y":2,"w":3,"h":4,"restore_h":5,"collapsed":1})", "invalid type: integer `1`, expected a boolean"},
      {R"([1,2,3,4,5])", "invalid length 5, expected struct Geometry with 6 elements"},
      {R"("text")", "invalid type: string \"text\", expected struct Geometry"},
      {R"(null)", "invalid type: null, expected struct Geometry"},
  };
  for (const auto& c : cases) {
    if (c.message.empty()) {
      EXPECT_EQ(geometry_from_json(c.text), g) << c.text;
    } else {
      EXPECT_EQ(failure_of([&] { geometry_from_json(c.text); }), c.message) << c.text;
    }
  }
  // Malformed text must fail with some message, whatever its wording.
  EXPECT_FALSE(failure_of([] { geometry_from_json("{"); }).empty());
}

// Layouts are kept per label as the same compact JSON text; an unknown or reset label loads as
// nullopt.
TEST_F(StoreTest, WindowLayouts) {
  const Geometry g{5, 6, 7, 8, 9, false};
  save_window_layout(*store, "settings", g);
  EXPECT_EQ(query_text("SELECT geometry FROM window_layouts WHERE label='settings'"),
            R"({"x":5,"y":6,"w":7,"h":8,"restore_h":9,"collapsed":false})");
  auto layout = [&](const char* label) {
    return with_lock(*store, [&](Connection& conn) { return load_window_layout(conn, label); });
  };
  EXPECT_EQ(layout("settings"), g);
  EXPECT_EQ(layout("about"), std::nullopt);
  reset_window_layout(*store, "settings");
  EXPECT_EQ(layout("settings"), std::nullopt);
  exec("INSERT INTO window_layouts VALUES('about','not json')");
  // A row that is not JSON makes loading throw the JSON library's parse error, and the store must
  // not be left poisoned by it.
  EXPECT_EQ(failure_of([&] { layout("about"); }).rfind("[json.exception.parse_error.101]", 0), 0u);
  EXPECT_FALSE(store->poisoned());
}

TEST_F(StoreTest, Placements) {
  const int64_t id = add_note("x");
  EXPECT_EQ(load_placement(*store, id), std::nullopt);
  // Hiding a note that has no placement stores nothing.
  hide_placement(*store, id);
  EXPECT_EQ(query_int("SELECT count(*) FROM hidden_placements"), 0);

  const Geometry g{100, -50, 320, 240, 200, true};
  save_placement(*store, id, g);
  EXPECT_EQ(load_placement(*store, id), g);
  hide_placement(*store, id);
  // Hiding twice keeps one row, and saving the placement again clears it.
  hide_placement(*store, id);
  EXPECT_EQ(query_int("SELECT count(*) FROM hidden_placements"), 1);
  save_placement(*store, id, g);
  EXPECT_EQ(query_int("SELECT count(*) FROM hidden_placements"), 0);
  // The saved restore height of 200 is also what load_note reports.
  EXPECT_EQ(load_note(*store, id).restore_height, 200);

  // Archived and deleted notes keep answering their placement.
  change_note(*store, id, "delete", clock);
  EXPECT_EQ(load_placement(*store, id), g);
  reset_placement(*store, id);
  EXPECT_EQ(load_placement(*store, id), std::nullopt);
  // After the reset, the single note's collapsed column reads 0, although the saved geometry had
  // collapsed set.
  EXPECT_EQ(query_int("SELECT collapsed FROM notes"), 0);
}

}  // namespace
}  // namespace velmora::store
