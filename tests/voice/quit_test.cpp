// A quit while compose's dictation is transcribed: compose waits for the
// words without a call of its page, and the quit waits with it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "desktop/desktop.hpp"
#include "main/invoke.hpp"
#include "rig.hpp"
#include "shell/fake/fake_platform.hpp"
#include "util/pool.hpp"

namespace velmora::voice {
namespace {

using fakes::Rig;
using nlohmann::json;

constexpr int64_t kBound = 10000;  // how long a told editor may stay silent

class QuitWhileTranscribing : public ::testing::Test {
 protected:
  QuitWhileTranscribing() {
    rig.app.pool = &pool;
    rig.app.desk = &desk;
    rig.app.ready = true;
    rig.shell.set_invoke_handler(main::watch_page_calls(rig.app, [this](shell::Invocation call, shell::Reply reply) {
      return main::handle_invoke(rig.app, std::move(call), std::move(reply));
    }));
    rig.put_model(rig.http->body);
    rig.run();
    // Compose is shown and its page is up.
    shell::WindowSpec spec;
    spec.label = "compose";
    rig.shell.create_window(spec);
    desk.views.with([](auto& views) { views["compose"] = desktop::new_view("compose"); });
    desk.open.with([](auto& open) { open.insert("compose"); });
    desktop::window_ready(rig.app, "compose", std::nullopt);
  }
  ~QuitWhileTranscribing() override {
    rig.engine->in_transcription.open();  // a failed test leaves no worker held
    settle();                             // jobs of the timers end while the desktop is there
  }

  void settle() {
    for (int i = 0; i < 3; ++i) {
      pool.wait_idle();
      rig.shell.drain();
    }
  }
  void wait_ms(int64_t ms) {
    platform.advance(ms);
    settle();
  }
  // An op called by compose's page, as its dispatch command; its reply.
  json page(const std::string& op, const json& args) {
    auto result = rig.shell.call("compose", "dispatch", json{{"op", op}, {"args", args}}.dump());
    EXPECT_TRUE(result.ok) << op << ": " << result.text;
    return result.ok ? json::parse(result.text) : json();
  }

  // Dictation under way, then the quit: compose stops it and waits for its
  // words, while the engine is held inside the transcription for two bounds.
  void quit_while_transcribing() {
    page("voice", {{"action", "start"}});
    ASSERT_TRUE(rig.await("recording"));
    rig.speak(8'000);
    rig.engine->in_transcription.arm();
    desktop::shutdown(rig.app);
    ASSERT_EQ(rig.shell.events_to("compose").back().name, "shutdown");
    page("voice", {{"action", "stop"}});
    ASSERT_TRUE(rig.engine->in_transcription.wait_held());
    for (int i = 0; i < 3; ++i) {
      wait_ms(kBound);
      ASSERT_TRUE(rig.shell.has_window("compose")) << "taken as gone after " << i + 1 << " bounds";
    }
    EXPECT_FALSE(rig.shell.quit_code());
    rig.engine->in_transcription.open();
    ASSERT_TRUE(rig.await("done 100 'Hallo Welt'"));
    ASSERT_TRUE(fakes::eventually([&] { return !rig.app.voice->working(); }));
  }

  Rig rig;
  util::BlockingPool pool;
  desktop::Desk desk;
  shell::fake::FakePlatform platform{rig.shell};
};

TEST_F(QuitWhileTranscribing, ComposeSavesItsWordsAndTheProgramEnds) {
  quit_while_transcribing();
  auto saved = page("save", {{"title", ""}, {"body", "Hallo Welt"}, {"draft", true}, {"source", "voice"},
                             {"images", json::array()}, {"revision", 0}, {"generation", 0}});
  EXPECT_FALSE(rig.shell.quit_code());
  page("compose-dismiss", {{"generation", 0}});
  EXPECT_EQ(rig.shell.quit_code(), 0);
  EXPECT_EQ(store::load_note(*rig.store, saved["id"].get<int64_t>()).body, "Hallo Welt");
}

// Once the words are sent, the bound runs again: a page that stays silent
// after them is taken as gone, a bound later at the earliest.
TEST_F(QuitWhileTranscribing, ASilentComposeIsTakenAsGoneOnceTheWordsAreSent) {
  quit_while_transcribing();
  wait_ms(kBound);
  EXPECT_TRUE(rig.shell.has_window("compose"));
  ::testing::internal::CaptureStderr();
  wait_ms(kBound);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "velmora: the page of window compose did not answer the quit for 10 s; it is taken as gone\n");
  EXPECT_FALSE(rig.shell.has_window("compose"));
  EXPECT_EQ(rig.shell.quit_code(), 0);
}

}  // namespace
}  // namespace velmora::voice
