// The JSON form of the records: byte-exact key order where it is part of the
// behaviour, absent versus null, and the Edit reader's messages.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "commands/records.hpp"
#include "util/failure.hpp"
#include "util/json_args.hpp"

using nlohmann::json;
using namespace velmora;

namespace {
// Every byte-exact expectation goes through this one dump, so the replies are compared against a
// single formatting of the JSON library's values.
std::string text(const json& v) { return util::json_args::dump(v); }
}  // namespace

TEST(Records, SettingsAreSortedInRepliesAndInRecordOrderInEvents) {
  // Language value 3 is the one that `LanguageNames` maps to "fr", so `language` and `locale` both
  // come out as "fr" here.
  store::Settings s{3, "fr", true, 125, 60, 60};
  // The reply form has its keys sorted by byte.
  EXPECT_EQ(text(commands::serialize_settings(s)),
            R"({"autostart":true,"language":"fr","locale":"fr","opacity":60,"panel_opacity":60,"scale":125})");
  // The event form keeps the record's field order instead: language and locale first,
  // panel_opacity last.
  EXPECT_EQ(util::json_args::dump(commands::settings_in_order(s)),
            R"({"language":"fr","locale":"fr","autostart":true,"scale":125,"opacity":60,"panel_opacity":60})");
}

TEST(Records, LanguageNames) {
  // Only 1 to 4 name a language. 0 and the out-of-range values 5 and -1 all fall back to "system".
  const std::pair<int, const char*> cases[] = {{0, "system"}, {1, "en"}, {2, "de"}, {3, "fr"},
                                               {4, "it"},     {5, "system"}, {-1, "system"}};
  for (auto [value, name] : cases) EXPECT_STREQ(commands::language_name(value), name) << value;
}

TEST(Records, NoteKeysSortedRestoreHeightLeftOutOpacityNull) {
  store::Note note;
  note.id = 7;
  note.title = "T";
  note.body = "B";
  note.source = "typed";
  note.created_at = 1;
  note.updated_at = 2;
  note.revision = 3;
  // One image with width 10 and height 20, to show that its keys are also sorted in the output.
  note.images = {{"a", 10, 20}};
  // With restore_height and opacity unset, the first key is left out entirely, while opacity is
  // written as null. The flags that were not set come out false.
  EXPECT_EQ(text(commands::serialize_note(note)),
            R"({"always_on_top":false,"archived":false,"body":"B","created_at":1,"draft":false,"id":7,)"
            R"("images":[{"height":20,"id":"a","width":10}],"opacity":null,"pinned":false,"revision":3,)"
            R"("source":"typed","title":"T","updated_at":2})");
  // Once set, restore_height appears as a key and opacity changes from null to a number.
  note.restore_height = 240;
  note.opacity = 70;
  auto j = commands::serialize_note(note);
  EXPECT_EQ(j["restore_height"], 240);
  EXPECT_EQ(j["opacity"], 70);
}

TEST(Records, ListRowsAndMenuInfo) {
  store::NoteListItem row;
  row.id = 1;
  row.title = "x";
  std::string rows;
  // Rows are appended into a caller-owned string rather than returned as a value. An unset thumb
  // and image_title_at are written as null.
  commands::serialize_note_rows(rows, {row});
  EXPECT_EQ(rows,
            R"([{"body":"","count":0,"draft":false,"id":1,"image_title_at":null,"pinned":false,"thumb":null,)"
            R"("title":"x","updated_at":0,"voice":false}])");
  store::NoteMenuInfo info;
  info.id = 4;
  info.opacity = 30;
  // The menu record's opacity is written as a plain number here because it was given a value.
  EXPECT_EQ(text(commands::serialize_menu_note(info)),
            R"({"always_on_top":false,"archived":false,"draft":false,"has_images":false,"has_text":false,"id":4,)"
            R"("opacity":30})");
}

TEST(Records, BoardReplyKeysInByteOrder) {
  store::NotePage page;
  page.counts = {3, 1};
  page.has_more = true;
  // "hasMore" keeps its camel case and still sorts by byte between "counts" and "revision".
  // "revision" sorts before "rows".
  EXPECT_EQ(commands::serialize_board(page, 12), R"({"counts":[3,1],"hasMore":true,"revision":12,"rows":[]})");
}

// The board is written as text; it must read exactly as the JSON library
// would have written the same value.
TEST(Records, BoardTextIsWhatTheJsonLibraryWrites) {
  // The titles are awkward inputs: quotes, backslashes, control bytes, non-ASCII and incomplete
  // byte sequences, and an embedded NUL that survives only because of the explicit length 10.
  const std::string samples[] = {
      "", "plain", "Grüsse “quoted” …", "quote \" backslash \\ slash /", "tab\tnew\nline\r\x01\x1f\x7f",
      "\xff", "a\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xf0\x9f\x98\x80 emoji", "\xe2\x82",
      std::string("nul\0inside", 10)};
  store::NotePage page;
  page.counts = {1, 2};
  int64_t id = 1;
  for (const auto& s : samples) {
    store::NoteListItem row;
    row.id = id++;
    row.title = s;
    row.body = s + s;
    row.thumb = s;
    // A negative timestamp and a value of 1700000000000, beyond 32 bits, check that integers are
    // written the same way on both paths.
    row.image_title_at = -5;
    row.count = 3;
    row.updated_at = 1700000000000;
    page.rows.push_back(row);
  }
  // The revision is the largest uint64_t, so the unsigned maximum must also print identically.
  auto expected = commands::board_value(page, 18446744073709551615ull);
  // The value path must hold the title bytes unchanged before it can serve as the reference text.
  EXPECT_EQ(expected["rows"][2]["title"], samples[2]);
  // The hand-written board text has to equal the dump of the equivalent value for every sample,
  // including the doubled bodies.
  EXPECT_EQ(commands::serialize_board(page, 18446744073709551615ull), text(expected));
}

TEST(Records, NonFiniteNumbersBecomeNull) {
  double inf = std::numeric_limits<double>::infinity();
  // NaN becomes null inside the pair, and an absent point becomes a bare null.
  EXPECT_EQ(text(commands::serialize_hover_point(std::pair{0.5, std::nan("")})), "[0.5,null]");
  EXPECT_EQ(text(commands::serialize_hover_point(std::nullopt)), "null");
  json out = json::object();
  commands::write_anchor_field(out, std::array<double, 4>{1.0, inf, -inf, 2.5});
  // Both infinities become null, while finite doubles keep their ".0".
  EXPECT_EQ(text(out), R"({"anchor":[1.0,null,null,2.5]})");
  // Writing again replaces the existing "anchor" key, so an absent anchor leaves `{"anchor":null}`
  // instead of adding a second key.
  commands::write_anchor_field(out, std::nullopt);
  EXPECT_EQ(text(out), R"({"anchor":null})");
  // The cursor is written as plain integers, negative ones included.
  EXPECT_EQ(text(commands::serialize_cursor(-5, 7)), "[-5,7]");
}

namespace {
// Wraps the raw args text in a save request and reduces the result to one string: either a summary
// of the parsed Edit or the Failure message. That lets successes and refusals share one table.
std::string read_edit(const std::string& args_text) {
  try {
    // The args are spliced in as text, so duplicate keys and non-object values reach the reader
    // unchanged.
    auto request = util::json_args::parse_marking_duplicates(R"({"op":"save","args":)" + args_text + "}", 1);
    auto edit = commands::deserialize_edit(request["args"]);
    return "ok id=" + (edit.id ? std::to_string(*edit.id) : std::string("none")) +
           " top=" + (edit.initial_always_on_top ? "1" : "0") + " images=" + std::to_string(edit.images.size());
  } catch (const util::Failure& e) {
    return e.what();
  }
}
// Every required field with a minimal value. The substr calls below cut off the leading fields to
// build partial records.
const std::string kFull = R"("title":"t","body":"b","draft":false,"source":"typed","images":[],"revision":0)";
}  // namespace

TEST(Records, EditReader) {
  // Absent and null ids are equal, negative ids pass, and unknown keys are ignored. When several
  // fields are missing, revision is named before title, and title before body and source. A wrong
  // type is reported even when other fields are missing. Values that are not objects are named by
  // their JSON kind.
  const std::pair<std::string, std::string> cases[] = {
      {"{" + kFull + "}", "ok id=none top=0 images=0"},
      {R"({"id":null,)" + kFull + "}", "ok id=none top=0 images=0"},
      {R"({"id":-3,)" + kFull + "}", "ok id=-3 top=0 images=0"},
      {R"({"generation":4,"other":[1],)" + kFull + "}", "ok id=none top=0 images=0"},
      {R"({"initial_always_on_top":true,)" + kFull + "}", "ok id=none top=1 images=0"},
      {R"({"title":"t","body":"b","draft":false,"source":"typed","revision":0})", "missing field `images`"},
      {R"({"body":"b","draft":false,"source":"typed","images":[]})", "missing field `revision`"},
      {R"({"images":[],"revision":1})", "missing field `title`"},
      {R"({"title":"t","draft":false,"images":[],"revision":1})", "missing field `body`"},
      {R"({"title":"t","body":"b","draft":false,"images":[],"revision":1})", "missing field `source`"},
      {R"({"title":"t","body":"b","source":"typed","images":[],"revision":1})", "missing field `draft`"},
      {R"({"revision":2.0,"title":"t"})", "invalid type: floating point `2.0`, expected i64 for field `revision`"},
      {R"({"id":9223372036854775808,)" + kFull + "}",
       "invalid type: integer `9223372036854775808`, expected i64 for field `id`"},
      {R"({"draft":"true"})", "invalid type: string \"true\", expected a boolean for field `draft`"},
      {R"({"images":[1],)" + kFull.substr(kFull.find("\"revision\"")) + "}",
       "invalid type: integer `1`, expected a string for field `images`"},
      {R"({"initial_always_on_top":1,)" + kFull + "}",
       "invalid type: integer `1`, expected a boolean for field `initial_always_on_top`"},
      {R"({"title":"a","title":"b",)" + kFull.substr(kFull.find("\"body\"")) + "}", "duplicate field `title`"},
      {"[1,2]", "invalid type: sequence, expected struct Edit"},
      {"\"x\"", "invalid type: string \"x\", expected struct Edit"},
      {"null", "invalid type: null, expected struct Edit"},
  };
  // The args text is streamed on failure, so a broken row can be found without its index.
  for (const auto& [args, expected] : cases) EXPECT_EQ(read_edit(args), expected) << args;
}
