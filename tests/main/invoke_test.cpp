/*
 * Drives handle_invoke through a fake shell whose invoke handler passes each call on with the test
 * core's app, then checks the reply fields handled, ok and text. Which command names are routed at
 * all is tested first. Each later test goes through shell.call(label, "dispatch", body) and looks
 * at one check in turn: how the request is parsed, how deep it may nest, the router's answer to an
 * unknown op, repeated keys, and lone surrogates in saved text.
 */
#include <gtest/gtest.h>

#include "main/invoke.hpp"
#include "support/test_core.hpp"

namespace velmora::main {
namespace {

// Installs the handler in the constructor, so every shell.call made by a test reaches
// handle_invoke with this fixture's app. The lambda captures this, so the handler must not be
// called after the fixture is gone.
struct InvokeTest : ::testing::Test {
  testing::TestCore core;
  // A reference into core, which works only because core is declared first and so is built before
  // this member.
  shell::fake::FakeShell& shell = core.shell;
  InvokeTest() {
    shell.set_invoke_handler([this](shell::Invocation call, shell::Reply reply) {
      return handle_invoke(core.app, std::move(call), std::move(reply));
    });
  }
};

TEST_F(InvokeTest, OnlyTheTwoExactNamesAreHandled) {
  // Names are matched exactly. A change of case, a trailing space, a hyphen in place of the
  // underscore or an extra letter each leaves the call unhandled. The empty name is unhandled too.
  for (const char* name : {"Dispatch", "DISPATCH", "dispatch ", "Stage_image", "stage-image", "stage_imagex", "", "x"})
    EXPECT_FALSE(shell.call("panel", name, R"({"op":"x","args":{}})").handled) << name;
  // handled only says the name was routed. ok is not checked, so the unknown op "x" still counts
  // here.
  EXPECT_TRUE(shell.call("panel", "dispatch", R"({"op":"x","args":{}})").handled);
  EXPECT_TRUE(shell.call("panel", "stage_image", "", true).handled);
}

TEST_F(InvokeTest, MalformedDispatchRequestsAreRefusedBeforeAnyOp) {
  struct Case {
    const char* body;
    const char* text;
  };
  // Every refusal shares the fixed prefix checked below. A top-level array and text that is not
  // JSON both get "expected a JSON object", and a null op is treated like a number.
  const Case cases[] = {
      {R"({"args":{}})", "missing required key `op`"},
      {R"({"op":"x"})", "missing required key `args`"},
      {R"({"op":7,"args":{}})", "`op` must be a string"},
      {R"({"op":null,"args":{}})", "`op` must be a string"},
      {R"(["x",{}])", "expected a JSON object"},
      {R"(not json)", "expected a JSON object"},
  };
  for (const auto& c : cases) {
    auto result = shell.call("panel", "dispatch", c.body);
    EXPECT_TRUE(result.handled);
    EXPECT_FALSE(result.ok) << c.body;
    EXPECT_EQ(result.text, std::string("invalid args for command `dispatch`: ") + c.text) << c.body;
  }
  // The same well-formed body sent with the fourth argument set is not ok.
  auto raw = shell.call("panel", "dispatch", R"({"op":"x","args":{}})", true);
  EXPECT_FALSE(raw.ok);
}

// A page's text nested 100,000 levels deep once ended the program on a
// worker's stack while the value was copied and written; it is refused before
// any op sees it. The request's own object counts as the first level.
TEST_F(InvokeTest, OverDeepArgumentsAreRefusedAtTheBoundary) {
  // The payload sits under args, which sits inside the request object. So the request is level 1,
  // args is level 2 and the payload's outer bracket is level 3.
  auto open_with_payload = [&](const std::string& payload) {
    return shell.call("panel", "dispatch", R"({"op":"open","args":{"kind":"settings","payload":)" + payload + "}}");
  };
  // arrays(3) gives "[[[]]]"; objects(2) gives {"a":{"a":1}}. The scalar 1 adds no level.
  auto arrays = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  auto objects = [](std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += R"({"a":)";
    return text + "1" + std::string(depth, '}');
  };
  const std::string refused = "invalid args for command `dispatch`: recursion limit exceeded";
  // objects(127) puts its innermost object at level 2 + 127 = 129 and is refused. objects(126)
  // below reaches 128 and passes, so 128 levels are allowed. Arrays and objects count alike.
  for (const std::string& payload : {arrays(100000), objects(100000), arrays(127), objects(127)}) {
    auto result = open_with_payload(payload);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text, refused) << payload.size();
  }
  // Brackets inside strings are text, not nesting.
  EXPECT_TRUE(open_with_payload(R"({"t":")" + std::string(1000, '[') + R"(\"["})").ok);
  auto deepest = open_with_payload(objects(126));
  EXPECT_TRUE(deepest.ok) << deepest.text;
  // The deepest accepted payload is read back through the settings window's context op, which
  // shows it was stored intact.
  auto context = shell.call("settings", "dispatch", R"({"op":"context","args":{}})");
  ASSERT_TRUE(context.ok) << context.text;
  EXPECT_EQ(nlohmann::json::parse(context.text)["view"]["payload"], nlohmann::json::parse(objects(126)));
}

TEST_F(InvokeTest, UnknownOpIsAnsweredByTheRouter) {
  // Args of null, an array or a number still pass the boundary, and the router answers the unknown
  // op itself.
  for (const char* args : {"{}", "null", "[]", "3"}) {
    auto result = shell.call("reader-2", "dispatch", std::string(R"({"op":"no-such-op","args":)") + args + "}");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text, "Unbekannte Aktion.") << args;
  }
}

// A record's own field given twice is refused by its reader; any other
// repeated key is ignored like any unknown key (the last one counts).
TEST_F(InvokeTest, OnlyARecordsOwnFieldsGivenTwiceAreRefused) {
  // The remaining fields a compose save needs. Each case varies only the keys under test.
  const std::string edit = R"("body":"","draft":true,"source":"typed","images":[],"revision":0)";
  struct Case {
    const char* label;
    std::string body;
    const char* text;  // nullptr: the op succeeds
  };
  // Case two shows that an unknown key given twice is passed over, while the record's own field is
  // still refused. Case three shows that generation and note given twice are not treated as save
  // fields. Case six shows that duplicates inside the payload's value are not checked.
  const Case cases[] = {
      {"compose", R"({"op":"save","args":{"title":"a","title":"b",)" + edit + "}}", "duplicate field `title`"},
      {"compose", R"({"op":"save","args":{"x":1,"x":2,"initial_always_on_top":false,"initial_always_on_top":true,"title":"a",)" +
                      edit + "}}",
       "duplicate field `initial_always_on_top`"},
      {"compose", R"({"op":"save","args":{"generation":5,"generation":0,"note":1,"note":1,"title":"a",)" + edit + "}}",
       nullptr},
      {"panel", R"({"op":"open","args":{"kind":"settings","kind":"about"}})", "duplicate field `kind`"},
      {"panel", R"({"op":"open","args":{"hoverSequence":1,"hoverSequence":2,"kind":"settings","x":[],"x":{}}})", nullptr},
      {"panel", R"({"op":"open","args":{"kind":"settings","payload":{"a":1,"a":2}}})", nullptr},
  };
  for (const auto& c : cases) {
    auto result = shell.call(c.label, "dispatch", c.body);
    if (c.text) {
      EXPECT_FALSE(result.ok) << c.body;
      EXPECT_EQ(result.text, c.text) << c.body;
    } else {
      EXPECT_TRUE(result.ok) << c.body << ": " << result.text;
    }
  }
}

// JSON.stringify sends a lone surrogate a user typed as an escape; the note
// is saved with U+FFFD in its place instead of being refused.
TEST_F(InvokeTest, ALoneSurrogateInATitleIsSavedAsTheReplacementCharacter) {
  auto saved = shell.call("compose", "dispatch",
                          R"({"op":"save","args":{"title":"a\ud83db","body":"\udc00","draft":false,"source":"typed","images":[],"revision":0}})");
  ASSERT_TRUE(saved.ok) << saved.text;
  // The new note's id from the reply is used to load the note straight from the store, not through
  // invoke.
  auto id = nlohmann::json::parse(saved.text)["id"].get<int64_t>();
  auto note = store::load_note(core.store(), id);
  // EF BF BD is the UTF-8 form of U+FFFD, so each lone surrogate becomes one replacement
  // character.
  EXPECT_EQ(note.title, "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(note.body, "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace velmora::main
