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
