/*
 * These tests check the two web entry points, stage_image and dispatch, through their reply
 * callbacks. Each reply records whether the command succeeded, its text, and the thread that
 * answered. A future makes the test wait for that answer. Checks on the image body answer at once
 * on the calling thread. The image import, and every part of dispatch including its request
 * parsing, answer from the pool instead. Dispatch replies carry either the op's JSON text or its
 * failure sentence.
 */
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "commands/web_commands.hpp"
#include "support/test_core.hpp"
#include "support/tiny_png.hpp"

namespace velmora::commands {
namespace {

struct Answer {
  bool ok = false;
  std::string text;
  // Compared with the test's own thread id, to tell an immediate answer from one sent by the pool.
  std::thread::id thread;
};

struct WebCommandsTest : ::testing::Test {
  testing::TestCore core;
  // The reference is bound after `core` is built, because `core` is declared first.
  main::App& app = core.app;

  // Starts a command with a reply that records the answer and the thread it came from.
  std::future<Answer> start(const std::function<void(shell::Reply)>& command) {
    // The reply lambda holds the promise through a shared_ptr captured by value. This keeps the
    // promise alive even if the reply runs after `start` has returned.
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    command([promise](bool ok, std::string text) { promise->set_value({ok, std::move(text), std::this_thread::get_id()}); });
    return future;
  }
  Answer stage(bool binary, std::string body) {
    // The by-reference capture is fine because `get()` blocks until the reply has run.
    return start([&](shell::Reply reply) { stage_image(app, binary, std::move(body), std::move(reply)); }).get();
  }
};

TEST_F(WebCommandsTest, StageImageChecksTheBodyBeforeTheImport) {
  struct Case {
    const char* what;
    bool binary;
    std::size_t size;
    const char* text;  // nullptr: reaches the import, whatever it answers
  };
  // A JSON body is refused whether it is empty or a numeric array. The size limit is inclusive, so
  // exactly max_image_bytes and an empty binary body both get through to the import.
  const Case cases[] = {
      {"JSON body", false, 0, "Bilddaten fehlen."},
      {"JSON array of numbers", false, 7, "Bilddaten fehlen."},
      {"one byte over the limit", true, max_image_bytes + 1, "Das Bild ist zu gross."},
      {"exactly the limit", true, max_image_bytes, nullptr},
      {"empty binary body", true, 0, nullptr},
  };
  for (const auto& c : cases) {
    // Binary cases send size NUL bytes, and JSON cases send the first size characters of
    // "[1,2,3]".
    Answer answer = stage(c.binary, c.binary ? std::string(c.size, '\0') : std::string("[1,2,3]").substr(0, c.size));
    // Every case is expected to fail, including those that reach the import.
    EXPECT_FALSE(answer.ok) << c.what;
    if (c.text) {
      EXPECT_EQ(answer.text, c.text) << c.what;
    } else {
      // For bodies that passed the checks, any non-empty failure is accepted as long as it is not
      // one of the two pre-import sentences.
      EXPECT_NE(answer.text, "Das Bild ist zu gross.") << c.what;
      EXPECT_NE(answer.text, "Bilddaten fehlen.") << c.what;
      EXPECT_FALSE(answer.text.empty()) << c.what;
    }
  }
}

TEST_F(WebCommandsTest, RefusalsBeforeTheImportAnswerAtOnceAndTheImportRunsOnThePool) {
  Answer refused = stage(true, std::string(max_image_bytes + 1, 'x'));
  EXPECT_EQ(refused.thread, std::this_thread::get_id());
  Answer imported = stage(true, "x");
  // A one-byte body passes the checks, so its answer comes from a pool thread.
  EXPECT_NE(imported.thread, std::this_thread::get_id());
}

// The calling (main) thread only hands the text over: even the shell's
// argument check of the request runs on the pool.
TEST_F(WebCommandsTest, DispatchReadsAndRunsTheRequestOnThePool) {
  // Null args still reach the op lookup. A non-string op and text that is not JSON are reported as
  // invalid args for `dispatch` itself.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"op":"no-such-op","args":{}})", "Unbekannte Aktion."},
      {R"({"op":"no-such-op","args":null})", "Unbekannte Aktion."},
      {R"({"op":7,"args":{}})", "invalid args for command `dispatch`: `op` must be a string"},
      {"not json", "invalid args for command `dispatch`: expected a JSON object"},
  };
  for (auto [request, text] : cases) {
    Answer answer = start([&](shell::Reply r) { dispatch(app, "reader-1", request, std::move(r)); }).get();
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, text);
    // Even parse failures must be answered off the calling thread.
    EXPECT_NE(answer.thread, std::this_thread::get_id()) << request;
  }
}

TEST_F(WebCommandsTest, DispatchAnswersWithTheOpsJsonTextOrItsSentence) {
  struct Case {
    const char* op;
    nlohmann::json args;
    bool ok;
    const char* text;  // the failure; nullptr: any JSON object
  };
  // `settings` succeeds with null or array args, since args that are not an object mean every
  // argument is missing. `note` fails with its missing-id sentence.
  const Case cases[] = {
      {"settings", nlohmann::json::object(), true, nullptr},
      {"settings", nullptr, true, nullptr},
      {"settings", nlohmann::json::array(), true, nullptr},
      {"note", nullptr, false, "Notiz fehlt."},
      {"note", nlohmann::json::array({1}), false, "Notiz fehlt."},
  };
  for (const auto& c : cases) {
    // The request is built as text because dispatch takes the unparsed request.
    const std::string request = nlohmann::json{{"op", c.op}, {"args", c.args}}.dump();
    auto answer = start([&](shell::Reply r) { dispatch(app, "panel", request, std::move(r)); }).get();
    EXPECT_EQ(answer.ok, c.ok) << c.op << " " << c.args << ": " << answer.text;
    if (c.text) {
      EXPECT_EQ(answer.text, c.text);
    }
    if (c.ok) {
      EXPECT_TRUE(nlohmann::json::parse(answer.text).is_object()) << answer.text;
    }
  }
}

TEST_F(WebCommandsTest, StagedImageAnswersItsRecordInFieldOrder) {
  Answer answer = stage(true, testing::tiny_png());  // 2 x 1
  ASSERT_TRUE(answer.ok) << answer.text;
  // ordered_json keeps the key order of the text, so the record's field order can be checked.
  auto record = nlohmann::ordered_json::parse(answer.text);
  std::vector<std::string> keys;
  for (auto& [key, value] : record.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "width", "height"}));
  EXPECT_EQ(record["width"], 2);
  EXPECT_EQ(record["height"], 1);
}

TEST_F(WebCommandsTest, AbnormalEndIsDescribed) {
  EXPECT_EQ(abnormal_end_text(std::make_exception_ptr(std::runtime_error("boom"))), "Interner Fehler: boom");
  // A std::exception's message is appended to the sentence. Anything else thrown gets the bare
  // sentence.
  EXPECT_EQ(abnormal_end_text(std::make_exception_ptr(42)), "Interner Fehler.");
}

}  // namespace
}  // namespace velmora::commands
