#include <gtest/gtest.h>

#include "desktop/desktop.hpp"
#include "main/window_events.hpp"
#include "support/test_core.hpp"

namespace velmora::main {
namespace {

TEST(WindowEvents, CloseRequestAsksThePageWithNull) {
  testing::TestCore core;
  core.shell.set_window_event_handler(
      [&](const std::string& label, shell::WindowEvent e) { on_window_event(core.app, label, e); });
  ASSERT_TRUE(core.shell.window_event("reader-2", shell::WindowEvent::close_requested));
  auto events = core.shell.events_to("reader-2");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "close-editor");
  EXPECT_EQ(events[0].json, "null");
}

TEST(WindowEvents, PageGoneOfAWindowWithoutViewChangesNothing) {
  testing::TestCore core;
  core.shell.set_window_event_handler(
      [&](const std::string& label, shell::WindowEvent e) { on_window_event(core.app, label, e); });
  ASSERT_TRUE(core.shell.window_event("panel", shell::WindowEvent::page_gone));
  core.pool.wait_idle();
  EXPECT_TRUE(core.shell.events().empty());
}

// The web process ended: the page loads again. Its loads given up: the window goes.
TEST(WindowEvents, PageGoneLoadsAgainAndPageGivenUpCloses) {
  testing::TestCore core;
  core.shell.set_window_event_handler(
      [&](const std::string& label, shell::WindowEvent e) { on_window_event(core.app, label, e); });
  core.give_window("settings", desktop::new_view("settings"), true);
  ASSERT_TRUE(core.shell.window_event("settings", shell::WindowEvent::page_gone));
  core.pool.wait_idle();
  ASSERT_TRUE(core.shell.window("settings"));
  EXPECT_EQ(core.shell.window("settings")->reloads, 1);
  ASSERT_TRUE(core.shell.window_event("settings", shell::WindowEvent::page_given_up));
  core.pool.wait_idle();
  EXPECT_FALSE(core.shell.window("settings"));
  EXPECT_FALSE(desktop::view_of(core.app, "settings"));
}

}  // namespace
}  // namespace velmora::main
