#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "commands/web_commands.hpp"
#include "util/pool.hpp"

namespace velmora::commands {
namespace {

struct Answer {
  bool ok = false;
  std::string text;
  std::thread::id thread;
};

struct WebCommandsTest : ::testing::Test {
  util::BlockingPool pool;
  main::App app;
  WebCommandsTest() { app.pool = &pool; }

  // Starts a command with a reply that records the answer and the thread it came from.
  std::future<Answer> start(const std::function<void(shell::Reply)>& command) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    command([promise](bool ok, std::string text) { promise->set_value({ok, std::move(text), std::this_thread::get_id()}); });
    return future;
  }
  Answer stage(bool binary, std::string body) {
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
  const Case cases[] = {
      {"JSON body", false, 0, "Bilddaten fehlen."},
      {"JSON array of numbers", false, 7, "Bilddaten fehlen."},
      {"one byte over the limit", true, max_image_bytes + 1, "Das Bild ist zu gross."},
      {"exactly the limit", true, max_image_bytes, nullptr},
      {"empty binary body", true, 0, nullptr},
  };
  for (const auto& c : cases) {
    Answer answer = stage(c.binary, c.binary ? std::string(c.size, '\0') : std::string("[1,2,3]").substr(0, c.size));
    EXPECT_FALSE(answer.ok) << c.what;
    if (c.text) {
      EXPECT_EQ(answer.text, c.text) << c.what;
    } else {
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
  EXPECT_NE(imported.thread, std::this_thread::get_id());
}

TEST_F(WebCommandsTest, DispatchRunsOnThePoolAndAnswersWithTheRouterText) {
  auto a = start([&](shell::Reply r) { dispatch(app, "panel", "no-such-op", nlohmann::json::object(), std::move(r)); });
  auto b = start([&](shell::Reply r) { dispatch(app, "reader-1", "no-such-op", nullptr, std::move(r)); });
  for (auto* f : {&a, &b}) {
    Answer answer = f->get();
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.text, "Unbekannte Aktion.");
    EXPECT_NE(answer.thread, std::this_thread::get_id());
  }
}

TEST_F(WebCommandsTest, AbnormalEndIsDescribed) {
  EXPECT_EQ(abnormal_end_text(std::make_exception_ptr(std::runtime_error("boom"))), "Interner Fehler: boom");
  EXPECT_EQ(abnormal_end_text(std::make_exception_ptr(42)), "Interner Fehler.");
}

}  // namespace
}  // namespace velmora::commands
