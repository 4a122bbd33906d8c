#include <gtest/gtest.h>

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

}  // namespace
}  // namespace velmora::main
