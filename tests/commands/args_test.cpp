// The argument readers against boundary inputs.
#include <gtest/gtest.h>

#include "commands/args.hpp"
#include "util/failure.hpp"
#include "util/json_args.hpp"

using nlohmann::json;
using namespace velmora;

namespace {

// Runs a reader and renders its outcome as text: the value, "absent", or
// "!" followed by the failure's text.
template <class F>
std::string outcome(F&& read) {
  // Only util::Failure is caught and rendered; any other exception escapes and fails the test.
  try {
    return read();
  } catch (const util::Failure& e) {
    return std::string("!") + e.what();
  }
}

// Renders an optional reader's result: the number as text, or "absent" for an empty optional.
template <class T>
std::string show(const std::optional<T>& v) {
  return v ? std::to_string(*v) : "absent";
}

// kMax is the largest int64_t; kOver is one past it and fits only an unsigned 64-bit integer,
// which is what separates the signed readers from the unsigned ones in the table below.
const char* kMax = "9223372036854775807";
const char* kOver = "9223372036854775808";
// The rendered failures of the readers that take a small integer when a valid integer lies outside
// their target type.
const char* kTooLarge = "!number too large to fit in target type";
const char* kTooSmall = "!number too small to fit in target type";

}  // namespace

// One row per argument value; every other column is the outcome one reader must render for that
// value, in the form `outcome` produces.
struct ReaderCase {
  const char* value;  // JSON text of the argument; "" = key absent
  const char* note_id;
  const char* generation;
  const char* text;
  const char* small;      // required small integer ("Wert fehlt.")
  const char* opt_small;  // optional small integer
  const char* count;
  const char* flag;
};

class Readers : public testing::TestWithParam<ReaderCase> {};

// The same value goes under "k" for the readers that take a key, and under "id" and "generation"
// for the two readers whose key is fixed.
TEST_P(Readers, EachReaderAgainstOneValue) {
  const auto& c = GetParam();
  json args = json::object();
  // An empty value text leaves the key out of the object, which is how the first row covers an
  // absent argument as opposed to an explicit null.
  if (*c.value) args["k"] = json::parse(c.value);
  json id_args = json::object();
  if (*c.value) id_args["id"] = json::parse(c.value);
  json gen_args = json::object();
  if (*c.value) gen_args["generation"] = json::parse(c.value);

  EXPECT_EQ(outcome([&] { return std::to_string(commands::arg_note_id(id_args)); }), c.note_id);
  EXPECT_EQ(outcome([&] { return std::to_string(commands::arg_generation(gen_args)); }), c.generation);
  EXPECT_EQ(outcome([&] { return commands::arg_text(args, "k"); }), c.text);
  EXPECT_EQ(outcome([&] { return std::to_string(commands::require_small(args, "k", "Wert fehlt.")); }), c.small);
  EXPECT_EQ(outcome([&] { return show(commands::opt_small(args, "k")); }), c.opt_small);
  EXPECT_EQ(outcome([&] { return show(commands::opt_count(args, "k")); }), c.count);
  // opt_flag never fails, so its result is compared directly rather than through `outcome`.
  EXPECT_EQ(commands::opt_flag(args, "k") ? "true" : "false", std::string(c.flag));
}

// Reading the rows: note ids take any int64_t, negatives included, and fail from kOver on;
// generations refuse negatives but take up to the unsigned 64-bit maximum; the small readers
// report a range failure beyond 32 bits; opt_count treats negatives as absent; only the JSON
// literal true sets the flag. Strings, fractions, 5.0, arrays and objects count as no number for
// every integer reader.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, Readers,
    testing::Values(
        ReaderCase{"", "!Notiz fehlt.", "!Fenstergeneration fehlt.", "!Text fehlt.", "!Wert fehlt.", "absent", "absent", "false"},
        ReaderCase{"null", "!Notiz fehlt.", "!Fenstergeneration fehlt.", "!Text fehlt.", "!Wert fehlt.", "absent", "absent", "false"},
        ReaderCase{"true", "!Notiz fehlt.", "!Fenstergeneration fehlt.", "!Text fehlt.", "!Wert fehlt.", "absent", "absent", "true"},
        ReaderCase{"false", "!Notiz fehlt.", "!Fenstergeneration fehlt.", "!Text fehlt.", "!Wert fehlt.", "absent", "absent", "false"},
        ReaderCase{"\"1\"", "!Notiz fehlt.", "!Fenstergeneration fehlt.", "1", "!Wert fehlt.", "absent", "absent", "false"},
        ReaderCase{"1.5", "!Notiz fehlt.", "!Fenstergeneration fehlt.", "!Text fehlt.", "!Wert fehlt.", "absent", "absent", "false"},
        ReaderCase{"5.0", "!Notiz fehlt.", "!Fenstergeneration fehlt.", "!Text fehlt.", "!Wert fehlt.", "absent", "absent", "false"},
        ReaderCase{"0", "0", "0", "!Text fehlt.", "0", "0", "0", "false"},
        ReaderCase{"-1", "-1", "!Fenstergeneration fehlt.", "!Text fehlt.", "-1", "-1", "absent", "false"},
        ReaderCase{"2147483647", "2147483647", "2147483647", "!Text fehlt.", "2147483647", "2147483647", "2147483647", "false"},
        ReaderCase{"2147483648", "2147483648", "2147483648", "!Text fehlt.", kTooLarge, kTooLarge, "2147483648", "false"},
        ReaderCase{"3000000000", "3000000000", "3000000000", "!Text fehlt.", kTooLarge, kTooLarge, "3000000000", "false"},
        ReaderCase{"-2147483648", "-2147483648", "!Fenstergeneration fehlt.", "!Text fehlt.", "-2147483648", "-2147483648", "absent", "false"},
        ReaderCase{"-2147483649", "-2147483649", "!Fenstergeneration fehlt.", "!Text fehlt.", kTooSmall, kTooSmall, "absent", "false"},
        ReaderCase{kMax, kMax, kMax, "!Text fehlt.", kTooLarge, kTooLarge, kMax, "false"},
        ReaderCase{kOver, "!Notiz fehlt.", kOver, "!Text fehlt.", "!Wert fehlt.", "absent", kOver, "false"},
        ReaderCase{"18446744073709551615", "!Notiz fehlt.", "18446744073709551615", "!Text fehlt.", "!Wert fehlt.", "absent",
                   "18446744073709551615", "false"},
        ReaderCase{"-9223372036854775808", "-9223372036854775808", "!Fenstergeneration fehlt.", "!Text fehlt.", kTooSmall, kTooSmall,
                   "absent", "false"},
        ReaderCase{"[1]", "!Notiz fehlt.", "!Fenstergeneration fehlt.", "!Text fehlt.", "!Wert fehlt.", "absent", "absent", "false"},
        ReaderCase{"{}", "!Notiz fehlt.", "!Fenstergeneration fehlt.", "!Text fehlt.", "!Wert fehlt.", "absent", "absent", "false"}),
    [](const testing::TestParamInfo<ReaderCase>& info) { return std::to_string(info.index); });

// Args that are not an object are read as if every key were missing, so each reader gives its
// "missing" result instead of failing in some other way.
TEST(Readers, ArgsThatAreNoObjectHaveNoKeys) {
  for (const char* text : {"null", "[]", "[1,2]", "5", "\"id\"", "true"}) {
    json args = json::parse(text);
    EXPECT_EQ(outcome([&] { return std::to_string(commands::arg_note_id(args)); }), "!Notiz fehlt.") << text;
    EXPECT_FALSE(commands::opt_count(args, "limit")) << text;
    EXPECT_FALSE(commands::opt_flag(args, "archived")) << text;
  }
}

// Only JSON booleans pass; a number, the string "true", null and a missing key all give the same
// failure.
TEST(Readers, RequireBoolAcceptsOnlyBooleans) {
  EXPECT_TRUE(commands::require_bool(json{{"value", true}}, "value"));
  EXPECT_FALSE(commands::require_bool(json{{"value", false}}, "value"));
  for (json v : {json(1), json("true"), json(nullptr)}) {
    EXPECT_EQ(outcome([&] { return std::to_string(commands::require_bool(json{{"value", v}}, "value")); }),
              "!Ungültige Einstellung.");
  }
  EXPECT_EQ(outcome([&] { return std::to_string(commands::require_bool(json::object(), "value")); }), "!Ungültige Einstellung.");
}

// Names must match exactly: a different case or a trailing space fails, as does the empty string.
// The number is the position in the list, with "system" at 0.
TEST(Readers, ParseLanguageIsExact) {
  const std::pair<const char*, const char*> cases[] = {
      {"system", "0"}, {"en", "1"}, {"de", "2"}, {"fr", "3"}, {"it", "4"},
      {"FR", "!Ungültige Einstellung."}, {"fr ", "!Ungültige Einstellung."}, {"", "!Ungültige Einstellung."},
  };
  for (auto [text, expected] : cases) {
    EXPECT_EQ(outcome([&] { return std::to_string(commands::parse_language(text)); }), expected) << text;
  }
}

// "generation" is read only for the label "compose" and "hoverSequence" only for "panel"; a
// negative generation reads as absent even from compose.
TEST(Readers, LabelDependentKeysAreReadOnlyForTheirLabel) {
  json args = {{"generation", 4}, {"hoverSequence", 9}};
  EXPECT_EQ(commands::arg_compose_generation("compose", args), 4u);
  EXPECT_FALSE(commands::arg_compose_generation("panel", args));
  EXPECT_FALSE(commands::arg_compose_generation("reader-1", args));
  EXPECT_EQ(commands::arg_hover_sequence("panel", args), 9u);
  EXPECT_FALSE(commands::arg_hover_sequence("settings", args));
  EXPECT_FALSE(commands::arg_compose_generation("compose", json{{"generation", -1}}));
}

// With depth 1 only the keys of "args" are checked: the last "title" wins, and repeated_field
// names "title" among the watched fields, while the repeated "y" inside payload and the unwatched
// repeated "x" do not count.
TEST(JsonArgs, RepeatedKeysAreMarkedAtTheGivenDepthOnly) {
  auto request = util::json_args::parse_marking_duplicates(
      R"({"op":"save","args":{"x":0,"x":1,"title":"a","title":"b","payload":{"y":1,"y":2}}})", 1);
  const auto& args = request["args"];
  EXPECT_EQ(args["title"], "b");
  constexpr std::string_view fields[] = {"body", "title", "y"};
  EXPECT_EQ(util::json_args::repeated_field(args, fields), "title");
  constexpr std::string_view others[] = {"body", "y"};
  EXPECT_FALSE(util::json_args::repeated_field(args, others));
  EXPECT_FALSE(util::json_args::repeated_field(args["payload"], fields));
  EXPECT_FALSE(util::json_args::repeated_field(request, fields));
  // Parsing with marking adds no visible key to an args object without repeats: its size stays 1.
  auto plain = util::json_args::parse_marking_duplicates(R"({"op":"x","args":{"title":1}})", 1);
  EXPECT_FALSE(util::json_args::repeated_field(plain["args"], fields));
  EXPECT_EQ(plain["args"].size(), 1u);
}

// Text a user typed may hold a lone surrogate, which JSON.stringify sends as
// an escape; it arrives as U+FFFD, as unescaped ones do. Pairs stay pairs.
TEST(JsonArgs, LoneSurrogateEscapesBecomeTheReplacementCharacter) {
  // Rows: a lone high surrogate, a lone low one between letters, a valid pair, a high one followed
  // by a full pair, an escaped backslash that is no escape at all, a lone one after another
  // escape, and a high one followed by a non-surrogate escape.
  const std::pair<std::string, std::string> cases[] = {
      {R"(["\ud800"])", "\xEF\xBF\xBD"},
      {R"(["a\udfffb"])", "a\xEF\xBF\xBD" "b"},
      {R"(["\ud83d\ude00"])", "\xF0\x9F\x98\x80"},
      {R"(["\ud83d\ud83d\ude00"])", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {R"(["\\ud800"])", "\\ud800"},
      {R"(["\u00e4\ud800x"])", "\xC3\xA4\xEF\xBF\xBDx"},
      {R"(["\uD800\u0041"])", "\xEF\xBF\xBD" "A"},
  };
  for (auto [text, expected] : cases) {
    std::string repaired = text;
    util::json_args::repair_page_json(repaired);
    EXPECT_EQ(json::parse(repaired)[0], expected) << text;
  }
  // A truncated escape is left as it is, not repaired.
  std::string broken = R"(["\ud8"])";
  util::json_args::repair_page_json(broken);
  EXPECT_EQ(broken, R"(["\ud8"])");
}

// dump replaces an invalid byte in a string rather than failing, as the stored-data test in the
// notes ops also relies on.
TEST(JsonArgs, DumpReplacesInvalidUtf8) {
  json value = {{"title", std::string("a\xff" "b")}};
  EXPECT_EQ(util::json_args::dump(value), "{\"title\":\"a\xEF\xBF\xBD" "b\"}");
}
