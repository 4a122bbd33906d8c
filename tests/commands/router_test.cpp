// The router's frame: names, the callers' labels, and the order of checks.
#include <gtest/gtest.h>

#include "commands/router.hpp"
#include "support/test_core.hpp"

using nlohmann::json;
using velmora::testing::TestCore;

// Turning the names into a set and getting 45 again shows that none repeats. The length bounds are
// checked name by name.
TEST(Router, KnowsExactlyTheFortyFiveNames) {
  const auto& names = velmora::commands::op_names();
  EXPECT_EQ(names.size(), 45u);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 45u);
  for (const auto& name : names) {
    EXPECT_GE(name.size(), 4u);
    EXPECT_LE(name.size(), 17u);
    EXPECT_NE(name.size(), 10u);
    EXPECT_NE(name.size(), 16u);
  }
}

TEST(Router, NamesMatchByteForByte) {
  TestCore core;
  // Case changes, surrounding spaces, a prefix, an extension, an underscore spelling and
  // "dispatch" all miss, so lookup is an exact byte comparison.
  for (const char* name : {"List", "list ", " list", "", "lis", "listx", "LIST", "compose_next", "dispatch"}) {
    EXPECT_EQ(core.error("panel", name), "Unbekannte Aktion.") << "'" << name << "'";
  }
}

TEST(Router, ArgsThatAreNoObjectMeanEveryArgumentMissing) {
  TestCore core;
  // Null, arrays, a number and a string as args all act like an empty object.
  for (json args : {json(nullptr), json::array(), json::array({1, 2}), json(5), json("id")}) {
    // `list` needs no argument, so it still answers with an empty board.
    auto board = core.ok("panel", "list", args);
    EXPECT_EQ(board["rows"], json::array()) << args;
    // The other ops fail on their first required argument instead of on the args' type.
    EXPECT_EQ(core.error("panel", "note", args), "Notiz fehlt.") << args;
    EXPECT_EQ(core.error("panel", "undo", args), "Text fehlt.") << args;
    // Only the compose caller gets past the label check of compose-next, so it is used here to
    // reach the generation check.
    EXPECT_EQ(core.error("compose", "compose-next", args), "Fenstergeneration fehlt.") << args;
  }
}

// The label checks come before any argument is read, and before the lower
// layers are asked.
struct CallerCase {
  // The label of the calling window, as passed to the router.
  const char* caller;
  const char* op;
  const char* args;
  // The exact failure text the router must answer with.
  const char* expected;
};

class CallerChecks : public ::testing::TestWithParam<CallerCase> {};

TEST_P(CallerChecks, AnswerWithTheirSentence) {
  const auto& c = GetParam();
  TestCore core;
  // The args are parsed from text so that each row can show wrong types and out-of-range numbers
  // literally.
  EXPECT_EQ(core.error(c.caller, c.op, json::parse(c.args)), c.expected);
}

// Each pair of rows with the same op shows a refused caller beside an accepted one that then fails
// on its arguments. For `change`, a reader is refused only after id and kind are present. A
// compose generation of 3 is refused as already closed, while 0 goes on to the Edit reader, and a
// reader's save does not look at the generation. Ids given as a float, as 2^63 or as a string all
// count as missing. Integers outside the 32-bit signed range are reported as too large or too
// small. Preview opacities 29 and 101 are refused.
INSTANTIATE_TEST_SUITE_P(
    Table, CallerChecks,
    ::testing::Values(
        CallerCase{"reader-1", "voice", R"({"action":"start"})", "Das Diktat gehört in eine neue Notiz."},
        CallerCase{"panel", "voice", "{}", "Das Diktat gehört in eine neue Notiz."},
        CallerCase{"compose", "voice", "{}", "Text fehlt."},
        CallerCase{"reader-1", "voice-drafts", "{}", "Kein Eingabefenster."},
        CallerCase{"compose", "voice-drafts", "{}", "Text fehlt."},
        CallerCase{"panel", "compose-next", R"({"generation":-1})", "Kein Eingabefenster."},
        CallerCase{"compose", "compose-next", R"({"generation":-1})", "Fenstergeneration fehlt."},
        CallerCase{"compose", "compose-next", R"({"generation":"0"})", "Fenstergeneration fehlt."},
        CallerCase{"settings", "website", "{}", "Unbekannte Aktion."},
        CallerCase{"panel", "website", "{}", "Unbekannte Aktion."},
        CallerCase{"reader-1", "preview-card", "{}", "Keine Pinwand."},
        CallerCase{"panel", "preview-card", "{}", "Vorschaunummer fehlt."},
        CallerCase{"panel", "preview-card", R"({"sequence":-1})", "Vorschaunummer fehlt."},
        CallerCase{"menu", "panel-hover-point", "{}", "Keine Pinwand."},
        CallerCase{"settings", "follow", R"({"kind":"note"})", "Fenster geschlossen."},
        CallerCase{"panel", "park-window", "{}", "Kein Menü."},
        CallerCase{"panel", "remove-window", "{}", "Kein Menü."},
        CallerCase{"menu", "reset", "{}", "Menü geschlossen."},
        CallerCase{"reader-1", "change", R"({"id":1,"kind":"archive","generation":0})", "Kein Eingabefenster."},
        CallerCase{"reader-1", "change", R"({"kind":"archive","generation":0})", "Notiz fehlt."},
        CallerCase{"reader-1", "change", R"({"id":1,"generation":0})", "Text fehlt."},
        CallerCase{"compose", "change", R"({"id":1,"kind":"archive","generation":3})", "Der Entwurf wurde bereits geschlossen."},
        CallerCase{"compose", "save", R"({"generation":3})", "Der Entwurf wurde bereits geschlossen."},
        CallerCase{"compose", "save", R"({"generation":0})", "missing field `revision`"},
        CallerCase{"reader-1", "save", R"({"generation":3})", "missing field `revision`"},
        CallerCase{"panel", "note-foreground", R"({"value":1})", "Ungültige Einstellung."},
        CallerCase{"compose", "note-foreground", R"({"value":true})", "Fenstergeneration fehlt."},
        CallerCase{"compose", "compose-present", R"({"kind":"compose"})", "Fenstergeneration fehlt."},
        CallerCase{"reader-1", "compose-dismiss", "{}", "Fenstergeneration fehlt."},
        CallerCase{"reader-1", "height", R"({"height":"300"})", "Höhe fehlt."},
        CallerCase{"reader-1", "height", R"({"height":3000000000})", "number too large to fit in target type"},
        CallerCase{"reader-1", "height", R"({"height":-3000000000})", "number too small to fit in target type"},
        CallerCase{"reader-1", "geometry", R"({"restore":3000000000})", "number too large to fit in target type"},
        CallerCase{"reader-1", "notice", "{}", "Text fehlt."},
        CallerCase{"panel", "note", R"({"id":5.0})", "Notiz fehlt."},
        CallerCase{"panel", "note", R"({"id":9223372036854775808})", "Notiz fehlt."},
        CallerCase{"panel", "note", R"({"id":"5"})", "Notiz fehlt."},
        CallerCase{"panel", "share", R"({"id":77})", "Query returned no rows"},
        CallerCase{"panel", "setting", R"({"value":1})", "Text fehlt."},
        CallerCase{"panel", "setting", R"({"key":"language","value":3})", "Text fehlt."},
        CallerCase{"panel", "setting", R"({"key":"language","value":"FR"})", "Ungültige Einstellung."},
        CallerCase{"panel", "setting", R"({"key":"opacity","value":"50"})", "Wert fehlt."},
        CallerCase{"panel", "setting", R"({"key":"opacity","value":2147483648})", "number too large to fit in target type"},
        CallerCase{"panel", "setting", R"({"key":"opacity","value":-2147483649})", "number too small to fit in target type"},
        CallerCase{"panel", "preview-opacity", "{}", "Wert fehlt."},
        CallerCase{"panel", "preview-opacity", R"({"value":29})", "Ungültige Transparenz."},
        CallerCase{"panel", "preview-opacity", R"({"value":101})", "Ungültige Transparenz."},
        CallerCase{"panel", "opacity", R"({"value":50})", "Notiz fehlt."},
        CallerCase{"panel", "opacity", R"({"id":1,"value":3000000000})", "number too large to fit in target type"},
        CallerCase{"panel", "opacity", R"({"id":1,"value":20,"preview":true})", "Ungültige Transparenz."},
        CallerCase{"panel", "undo", R"({"token":1})", "Text fehlt."},
        CallerCase{"panel", "unstage", "{}", "Text fehlt."},
        CallerCase{"panel", "deletion-final", R"({"id":true})", "Notiz fehlt."},
        CallerCase{"panel", "menu-note", "{}", "Notiz fehlt."},
        CallerCase{"panel", "saved-height", "{}", "Notiz fehlt."}),
    [](const ::testing::TestParamInfo<CallerCase>& info) { return std::to_string(info.index); });
