// The loading window and the one-time hint on a manual clock.
#include "native/fixture.hpp"

namespace velmora::native::testing {
namespace {

class SplashTest : public NativeTest {
 protected:
  // Set-up's order: the loading phase, the grip and watcher, the start message.
  void begin(bool autostart, bool hint_due, std::vector<int64_t> pinned = {}) {
    on_main([&] {
      layer->start_loading(autostart);
      layer->create_grip();
      layer->watch_foreground();
    });
    native::send_loading_start(app, "en", pinned, hint_due);
    settle();
  }
  void ready(const char* kind, std::optional<int64_t> id = std::nullopt) { layer->report_window_ready(kind, id); }
  bool grip_shown() { return platform.surface("velmora.edge")->shown; }
};

TEST_F(SplashTest, TheLoadingWindowFillsAsTheWindowsReportAndThenTheGripAppears) {
  begin(false, false);
  auto first = platform.splash();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->mode, shell::SplashFrame::Mode::loading);
  EXPECT_EQ(first->at, (shell::Rect{818, 438, 284, 164}));  // centred in the work area
  EXPECT_TRUE(first->visible);
  EXPECT_FALSE(grip_shown());
  EXPECT_TRUE(layer->loading_active());
  advance(500);
  EXPECT_EQ(platform.splash()->text, "Loading your notes…");  // the start message's language
  EXPECT_NEAR(platform.splash()->progress, 1.0 / 3, 0.01);
  ready("panel");
  ready("note", 9);  // not waited for
  advance(500);
  EXPECT_NEAR(platform.splash()->progress, 2.0 / 3, 0.01);
  EXPECT_FALSE(grip_shown());
  ready("compose");
  advance(50);
  EXPECT_FALSE(platform.splash());
  EXPECT_FALSE(layer->loading_active());
  EXPECT_TRUE(grip_shown());
  EXPECT_EQ(platform.pending_timers(), 1u);  // only the grip's sweep
}

TEST_F(SplashTest, TwentySecondsWithoutProgressEndTheLoadingPhase) {
  begin(false, false, {4});
  ready("panel");
  advance(19000);
  EXPECT_TRUE(layer->loading_active());
  advance(1100);
  EXPECT_FALSE(layer->loading_active());
  EXPECT_TRUE(grip_shown());
}

TEST_F(SplashTest, AnAutostartShowsNoWindowKeepsTheGripHiddenAndSkipsTheHint) {
  begin(true, true);
  advance(100);
  EXPECT_FALSE(grip_shown());
  ready("panel");
  ready("compose");
  advance(100);
  EXPECT_TRUE(grip_shown());
  advance(8000);
  EXPECT_TRUE(platform.splash_history().empty());
}

TEST_F(SplashTest, TheHintShowsBesideTheGripFadesAndGoesAfterSixSeconds) {
  begin(false, true);
  ready("panel");
  ready("compose");
  advance(100);
  auto hint = platform.splash();
  ASSERT_TRUE(hint);
  EXPECT_EQ(hint->mode, shell::SplashFrame::Mode::hint);
  EXPECT_EQ(hint->text, "Open your notes here");
  EXPECT_EQ(hint->at, (shell::Rect{1908 - 264 - 4, 94 + (113 - 54) / 2, 264, 54}));
  EXPECT_LT(hint->opacity, 1.0);
  advance(1000);
  EXPECT_DOUBLE_EQ(platform.splash()->opacity, 1.0);
  advance(5000);
  EXPECT_FALSE(platform.splash());
  EXPECT_FALSE(layer->hint_showing());
  EXPECT_EQ(platform.pending_timers(), 1u);
}

TEST_F(SplashTest, OpeningThePanelBeforeTheHintShowsCancelsItForGood) {
  begin(false, true);
  layer->dismiss_grip_hint();  // the tray or the shortcut opened a window
  ready("panel");
  ready("compose");
  advance(9000);
  for (const auto& f : platform.splash_history()) EXPECT_NE(f.mode, shell::SplashFrame::Mode::hint);
}

TEST_F(SplashTest, ThePointerOnTheGripHidesAShowingHint) {
  begin(false, true);
  ready("panel");
  ready("compose");
  advance(500);
  ASSERT_TRUE(platform.splash());
  point_at_grip();
  platform.pointer("velmora.edge", PointerEvent::enter);
  settle();
  EXPECT_FALSE(platform.splash());
}

TEST_F(SplashTest, AFullScreenApplicationHidesTheLoadingWindowAndSuppressesTheHint) {
  begin(false, true);
  platform.activate(foreign_window(5, {0, 0, 1920, 1080}, false));
  advance(100);
  ASSERT_TRUE(platform.splash());
  EXPECT_FALSE(platform.splash()->visible);
  ready("panel");
  ready("compose");
  advance(3000);
  for (const auto& f : platform.splash_history()) EXPECT_NE(f.mode, shell::SplashFrame::Mode::hint);
  EXPECT_FALSE(grip_shown());
}

}  // namespace
}  // namespace velmora::native::testing
