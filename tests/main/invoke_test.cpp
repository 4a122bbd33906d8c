#include <gtest/gtest.h>

#include "main/invoke.hpp"
#include "support/test_core.hpp"

namespace velmora::main {
namespace {

struct InvokeTest : ::testing::Test {
  testing::TestCore core;
  shell::fake::FakeShell& shell = core.shell;
  InvokeTest() {
    shell.set_invoke_handler([this](shell::Invocation call, shell::Reply reply) {
      return handle_invoke(core.app, std::move(call), std::move(reply));
    });
  }
};

TEST_F(InvokeTest, OnlyTheTwoExactNamesAreHandled) {
  for (const char* name : {"Dispatch", "DISPATCH", "dispatch ", "Stage_image", "stage-image", "stage_imagex", "", "x"})
    EXPECT_FALSE(shell.call("panel", name, R"({"op":"x","args":{}})").handled) << name;
  EXPECT_TRUE(shell.call("panel", "dispatch", R"({"op":"x","args":{}})").handled);
  EXPECT_TRUE(shell.call("panel", "stage_image", "", true).handled);
}

TEST_F(InvokeTest, MalformedDispatchRequestsAreRefusedBeforeAnyOp) {
  struct Case {
    const char* body;
    const char* text;
  };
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
  auto raw = shell.call("panel", "dispatch", R"({"op":"x","args":{}})", true);
  EXPECT_FALSE(raw.ok);
}

// A page's text nested 100,000 levels deep once ended the program on a
// worker's stack while the value was copied and written; it is refused before
// any op sees it. The request's own object counts as the first level.
TEST_F(InvokeTest, OverDeepArgumentsAreRefusedAtTheBoundary) {
  auto open_with_payload = [&](const std::string& payload) {
    return shell.call("panel", "dispatch", R"({"op":"open","args":{"kind":"settings","payload":)" + payload + "}}");
  };
  auto arrays = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  auto objects = [](std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += R"({"a":)";
    return text + "1" + std::string(depth, '}');
  };
  const std::string refused = "invalid args for command `dispatch`: recursion limit exceeded";
  for (const std::string& payload : {arrays(100000), objects(100000), arrays(127), objects(127)}) {
    auto result = open_with_payload(payload);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text, refused) << payload.size();
  }
  // Brackets inside strings are text, not nesting.
  EXPECT_TRUE(open_with_payload(R"({"t":")" + std::string(1000, '[') + R"(\"["})").ok);
  auto deepest = open_with_payload(objects(126));
  EXPECT_TRUE(deepest.ok) << deepest.text;
  auto context = shell.call("settings", "dispatch", R"({"op":"context","args":{}})");
  ASSERT_TRUE(context.ok) << context.text;
  EXPECT_EQ(nlohmann::json::parse(context.text)["view"]["payload"], nlohmann::json::parse(objects(126)));
}

TEST_F(InvokeTest, UnknownOpIsAnsweredByTheRouter) {
  for (const char* args : {"{}", "null", "[]", "3"}) {
    auto result = shell.call("reader-2", "dispatch", std::string(R"({"op":"no-such-op","args":)") + args + "}");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.text, "Unbekannte Aktion.") << args;
  }
}

TEST_F(InvokeTest, KeysGivenTwiceInTheArgumentsAreRefusedByTheReaders) {
  struct Case {
    const char* label;
    const char* body;
    const char* text;
  };
  const Case cases[] = {
      {"compose", R"({"op":"save","args":{"title":"a","title":"b","body":"","draft":true,"source":"typed","revision":0}})",
       "duplicate field `title`"},
      {"panel", R"({"op":"open","args":{"kind":"settings","kind":"about"}})", "duplicate field `kind`"},
  };
  for (const auto& c : cases) {
    auto result = shell.call(c.label, "dispatch", c.body);
    EXPECT_FALSE(result.ok) << c.body;
    EXPECT_EQ(result.text, c.text) << c.body;
  }
}

}  // namespace
}  // namespace velmora::main
