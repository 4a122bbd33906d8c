/*
 * Checks how a View is read from JSON text or values, both as an object with named fields and as a
 * positional array, and which inputs are refused with which exact message. Fields left out take
 * defaults, integer fields are range-checked, and wrong types, duplicate keys or wrong tuple
 * lengths fail as util::Failure. It also checks that view_to_json and view_event_payload both
 * write text that reads back to an equal View, and that non-finite anchor numbers are written as
 * null.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "desktop/desktop.hpp"
#include "support/failure_text.hpp"
#include "util/failure.hpp"

using namespace velmora::desktop;
using nlohmann::json;

// Only kind, id, mode, anchor and requested_at are given, so every other field must come out at
// its default: false, empty, unset, null payload or generation 0.
TEST(View, MenuObjectReadsWithDefaults) {
  View v = deserialize_view(
      json::parse(R"({"kind":"menu","id":7,"mode":"share","anchor":[10,20,42,52],"requested_at":1700000000000})"));
  EXPECT_EQ(v.kind, "menu");
  EXPECT_EQ(v.id, 7);
  EXPECT_EQ(v.mode, "share");
  EXPECT_FALSE(v.pinned);
  EXPECT_FALSE(v.always_on_top);
  EXPECT_EQ(v.owner, "");
  EXPECT_FALSE(v.image);
  EXPECT_FALSE(v.at);
  EXPECT_EQ(v.anchor, (std::array<double, 4>{10, 20, 42, 52}));
  EXPECT_TRUE(v.payload.is_null());
  EXPECT_EQ(v.requested_at, 1700000000000);
  EXPECT_EQ(v.popup_generation, 0u);
}

// One accepted input with the kind and id it must read to; an empty kind means the input gave
// none.
struct ReadCase {
  const char* text;
  const char* kind;
  std::optional<int64_t> id;
};

// A null id reads as no id, a missing kind as empty, a two-element array fills kind and id by
// position, an unknown key such as hoverSequence is ignored, and the smallest int64 still fits.
TEST(View, AcceptedShapes) {
  const ReadCase cases[] = {
      {R"({"kind":"note","id":null})", "note", std::nullopt},
      {R"({"id":5})", "", 5},
      {R"(["note",5])", "note", 5},
      {R"({"kind":"compose","hoverSequence":3})", "compose", std::nullopt},
      {R"({"kind":"note","id":-9223372036854775808})", "note", std::numeric_limits<int64_t>::min()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    View v = deserialize_view_text(c.text);
    EXPECT_EQ(v.kind, c.kind);
    EXPECT_EQ(v.id, c.id);
  }
  // A note view with no id counts as a free note view.
  EXPECT_TRUE(is_free_note_view(deserialize_view_text(R"({"kind":"note","id":null})")));
}

// Each refused input with its exact message: nulls where a value is required, integers out of
// range or given as fractions, a repeated key, a 13-element array where View takes 12, tuples of
// the wrong length, and non-objects.
TEST(View, RefusedShapes) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"pinned":null})", "invalid type: null, expected a boolean"},
      {R"({"popup_generation":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"popup_generation":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"popup_generation":null})", "invalid type: null, expected u64"},
      {R"({"kind":"note","kind":"menu"})", "duplicate field `kind`"},
      {R"(["a",null,false,false,"","",null,null,null,null,null,0,1])",
       "invalid length 13, expected struct View with 12 elements"},
      {R"({"id":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"id":5.5})", "invalid type: floating point `5.5`, expected i64"},
      {R"({"at":[1.5,2]})", "invalid type: floating point `1.5`, expected i32"},
      {R"({"at":[1]})", "invalid length 1, expected a tuple of size 2"},
      {R"({"at":[2147483648,0]})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"anchor":[1,2,3]})", "invalid length 3, expected a tuple of size 4"},
      {R"({"kind":null})", "invalid type: null, expected a string"},
      {R"("note")", "invalid type: string \"note\", expected struct View"},
      {R"(7)", "invalid type: integer `7`, expected struct View"},
  };
  for (auto [text, message] : cases) {
    EXPECT_EQ(velmora::testing::failure_of([&] { deserialize_view_text(text); }), message) << text;
  }
}

TEST(View, ErrorTexts) {
  // Answers the failure's text, or an empty string when the text reads without failing.
  auto message = [](const char* text) {
    try {
      deserialize_view_text(text);
    } catch (const velmora::util::Failure& f) {
      return std::string(f.what());
    }
    return std::string();
  };
  EXPECT_EQ(message(R"({"kind":"a","kind":"b"})"), "duplicate field `kind`");
  EXPECT_EQ(message("3"), "invalid type: integer `3`, expected struct View");
  // A number too large for a double is the parser's out-of-range error, not an escape.
  EXPECT_NE(message(R"({"kind":"note","requested_at":170e356})").find("number overflow"), std::string::npos);
  // A positional array longer than the struct is refused by its length.
  EXPECT_NE(message(R"([1,2,3,4,5,6,7,8,9,10,11,12,13])").find("invalid length 13"), std::string::npos);
}

// Sets every field away from its default so that a lost or misread field shows up as inequality
// after either round trip.
TEST(View, BothWritersRoundTrip) {
  View v = new_view("menu");
  v.id = 42;
  v.pinned = true;
  v.owner = "reader-3";
  v.mode = "options";
  v.image = "a-b";
  v.at = std::array<int32_t, 2>{-5, 7};
  v.anchor = std::array<double, 4>{1.5, 2, 3, 4};
  v.payload = json{{"message", "x"}, {"undo", nullptr}};
  v.requested_at = 12;
  v.popup_generation = 3;
  EXPECT_EQ(deserialize_view(view_to_json(v)), v);
  auto [name, text] = view_event_payload("context", v);
  EXPECT_EQ(name, "context");
  EXPECT_EQ(deserialize_view_text(text), v);
  // Declaration order in the event, sorted keys in the value.
  EXPECT_EQ(text.rfind(R"({"kind":"menu","id":42,"pinned":true,"always_on_top":false,"owner":"reader-3")", 0), 0u);
  EXPECT_EQ(view_to_json(v).dump().rfind(R"({"always_on_top":false,"anchor":)", 0), 0u);
  // An absent view is written as JSON null.
  EXPECT_TRUE(view_to_json(std::nullopt).is_null());
}

// NaN and infinity cannot be JSON numbers, so the event text holds null in their places, and
// reading that text back then fails because an anchor entry must be a number.
TEST(View, NonFiniteAnchorIsWrittenAsNull) {
  View v = new_view("menu");
  v.anchor = std::array<double, 4>{std::nan(""), 1, INFINITY, 2};
  auto [name, text] = view_event_payload("context", v);
  EXPECT_NE(text.find(R"("anchor":[null,1.0,null,2.0])"), std::string::npos);
  EXPECT_EQ(velmora::testing::failure_of([&] { deserialize_view_text(text); }), "invalid type: null, expected f64");
  // A view left at its default generation writes it as "0".
  EXPECT_EQ(write_popup_generation_text(v), "0");
}
