// A quit during compose's dictation: while its words are transcribed,
// compose waits for them without a call of its page, and the quit waits with
// it, up to the dictation's bound; a model download is cancelled at once.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <vector>

#include "desktop/desktop.hpp"
#include "https_server.hpp"
#include "main/invoke.hpp"
#include "rig.hpp"
#include "shell/fake/fake_platform.hpp"
#include "util/pool.hpp"

namespace velmora::voice {
namespace {

using fakes::Rig;
using nlohmann::json;

constexpr int64_t kBound = 10000;  // how long a told editor may stay silent

class QuitDuringDictation : public ::testing::Test {
 protected:
  QuitDuringDictation() {
    rig.app.pool = &pool;
    rig.app.desk = &desk;
    rig.app.ready = true;
    rig.shell.set_invoke_handler(main::watch_page_calls(rig.app, [this](shell::Invocation call, shell::Reply reply) {
      return main::handle_invoke(rig.app, std::move(call), std::move(reply));
    }));
  }
  // The worker runs; compose is shown and its page is up.
  void open_compose() {
    rig.run();
    shell::WindowSpec spec;
    spec.label = "compose";
    rig.shell.create_window(spec);
    desk.views.with([](auto& views) { views["compose"] = desktop::new_view("compose"); });
    desk.open.with([](auto& open) { open.insert("compose"); });
    desktop::window_ready(rig.app, "compose", std::nullopt);
  }
  ~QuitDuringDictation() override {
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

  // Compose's save of what it holds, as a draft; the note's id.
  int64_t save(const std::string& body) {
    auto saved = page("save", {{"title", ""}, {"body", body}, {"draft", true}, {"source", "voice"},
                               {"images", json::array()}, {"revision", 0}, {"generation", 0}});
    return saved.is_object() ? saved["id"].get<int64_t>() : 0;
  }

  Rig rig;
  util::BlockingPool pool;
  desktop::Desk desk;
  shell::fake::FakePlatform platform{rig.shell};
};

class QuitWhileTranscribing : public QuitDuringDictation {
 protected:
  explicit QuitWhileTranscribing(std::chrono::milliseconds hold = kTranscriptionHold) {
    rig.platform.transcription_hold = hold;
    rig.put_model(rig.http->body);
    open_compose();
  }

  // Dictation under way, then the quit: compose stops it and waits for its
  // words, while the engine is held inside the transcription.
  void stop_into_a_held_transcription() {
    page("voice", {{"action", "start"}});
    ASSERT_TRUE(rig.await("recording"));
    rig.speak(8'000);
    rig.engine->in_transcription.arm();
    desktop::shutdown(rig.app);
    // The level still goes to compose while it records.
    auto told = rig.shell.events_to("compose");
    std::erase_if(told, [](const auto& e) { return e.name == "voice-wave"; });
    ASSERT_EQ(told.back().name, "shutdown");
    page("voice", {{"action", "stop"}});
    ASSERT_TRUE(rig.engine->in_transcription.wait_held());
  }

  // The transcription is held for three bounds, then sends its words.
  void quit_while_transcribing() {
    stop_into_a_held_transcription();
    for (int i = 0; i < 3; ++i) {
      wait_ms(kBound);
      ASSERT_TRUE(rig.shell.has_window("compose")) << "taken as gone after " << i + 1 << " bounds";
    }
    EXPECT_FALSE(rig.shell.quit_code());
    rig.engine->in_transcription.open();
    ASSERT_TRUE(rig.await("done 100 'Hallo Welt'"));
    ASSERT_TRUE(fakes::eventually([&] { return !rig.app.voice->transcribing_within_hold(); }));
  }
};

TEST_F(QuitWhileTranscribing, ComposeSavesItsWordsAndTheProgramEnds) {
  quit_while_transcribing();
  const int64_t id = save("Hallo Welt");
  EXPECT_FALSE(rig.shell.quit_code());
  page("compose-dismiss", {{"generation", 0}});
  EXPECT_EQ(rig.shell.quit_code(), 0);
  EXPECT_EQ(store::load_note(*rig.store, id).body, "Hallo Welt");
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

// A transcription that runs past its bound (a hung engine) holds the quit no
// longer: compose, silent since its stop, is taken as gone and the program ends.
class QuitWhileATranscriptionHangs : public QuitWhileTranscribing {
 protected:
  QuitWhileATranscriptionHangs() : QuitWhileTranscribing(std::chrono::milliseconds(200)) {}
};

TEST_F(QuitWhileATranscriptionHangs, TheQuitGoesOnPastTheBound) {
  stop_into_a_held_transcription();
  ASSERT_TRUE(fakes::eventually([&] { return !rig.app.voice->transcribing_within_hold(); }))  // held past its bound
      << "the transcription still holds the quit";
  wait_ms(kBound);  // the stop was a call
  EXPECT_TRUE(rig.shell.has_window("compose"));
  ::testing::internal::CaptureStderr();
  wait_ms(kBound);
  ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(rig.shell.has_window("compose"));
  EXPECT_EQ(rig.shell.quit_code(), 0);
}

// The first model download gets no byte from its server when the quit comes:
// compose cancels the dictation, the download ends at once, and compose saves
// what it holds; the program ends within two bounds.
class QuitWhileTheModelIsFetched : public QuitDuringDictation {
 protected:
  QuitWhileTheModelIsFetched() {
    server.route("/model", testing::HttpsServer::silence());
    rig.platform.http = curl_http_client({server.certificate()});
    rig.platform.model.url = server.url("/model");
    open_compose();
  }
  testing::TempDir tls;
  testing::HttpsServer server{tls.path()};
};

TEST_F(QuitWhileTheModelIsFetched, ComposeCancelsTheDownloadSavesAndTheProgramEnds) {
  page("voice", {{"action", "start"}});
  ASSERT_TRUE(fakes::eventually([&] { return server.requests("/model") == 1; }));
  desktop::shutdown(rig.app);
  ASSERT_EQ(rig.shell.events_to("compose").back().name, "shutdown");
  page("voice", {{"action", "cancel"}});
  wait_ms(kBound);
  ASSERT_TRUE(rig.shell.has_window("compose"));
  // Compose saves once its dictation reports the cancel.
  ASSERT_TRUE(rig.await("idle")) << "the download still holds the worker";
  EXPECT_EQ(rig.events(), (std::vector<std::string>{"loading 0", "idle 0"}));
  EXPECT_FALSE(rig.temp_files_left());
  const int64_t id = save("Einkauf");
  page("compose-dismiss", {{"generation", 0}});
  EXPECT_EQ(rig.shell.quit_code(), 0);
  EXPECT_EQ(store::load_note(*rig.store, id).body, "Einkauf");
}

}  // namespace
}  // namespace velmora::voice
