// The system's requests to end the program reach it as calls on the main
// loop: one that comes before anyone listens is handed over when the program
// starts to listen, none is handed over once it stopped, they stay caught
// to the end of the process, and a signal the program was started with
// ignored stays ignored.
#include <gtest/gtest.h>

#include <glib-unix.h>
#include <glib.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "shell/gtk/end_signals.hpp"

namespace velmora::shell::gtk {
namespace {

const std::pair<int, std::string> kSignals[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};

// Runs the main loop until `done` or two seconds have passed.
template <typename Done>
void iterate_until(Done done) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!done() && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, FALSE);
}

// Raises the signal and runs the main loop until a watch of our own on it,
// added for this, has taken it up.
bool raise_and_see(int number) {
  bool seen = false;
  const guint witness = g_unix_signal_add(
      number,
      [](gpointer data) -> gboolean {
        *static_cast<bool*>(data) = true;
        return G_SOURCE_CONTINUE;
      },
      &seen);
  raise(number);
  iterate_until([&] { return seen; });
  g_source_remove(witness);
  return seen;
}

// Raises the signal and runs the main loop until the program's watch took it
// up too. GLib's thread for signals marks their watches one after another,
// so ours may run before the program's is marked; a signal raised after ours
// ran is marked only once that whole round is done, and when its own watch
// has run, the program's is pending or has run.
void deliver(int number) {
  ASSERT_TRUE(raise_and_see(number));
  ASSERT_TRUE(raise_and_see(SIGWINCH));
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

TEST(EndSignals, EachIsHandedToTheProgramWhileItListens) {
  for (const auto& [number, name] : kSignals) {
    SCOPED_TRACE(name);
    EndSignals signals;
    std::vector<std::string> got;
    auto record = [&got](std::string_view signal) { got.emplace_back(signal); };
    // Before the set-up step is done: taken up while no loop runs (a start
    // that waits), kept, and only once.
    EXPECT_FALSE(signals.requested());
    raise(number);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!signals.requested() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(signals.requested());
    deliver(number);
    EXPECT_TRUE(got.empty());
    signals.listen(record);
    EXPECT_EQ(got, std::vector<std::string>{name});
    deliver(number);
    EXPECT_EQ(got, (std::vector<std::string>{name, name}));
    // Past the loop: taken, and nothing done.
    signals.listen(nullptr);
    deliver(number);
    EXPECT_EQ(got.size(), 2u);
  }
}

TEST(EndSignals, OneStartedIgnoredStaysIgnored) {
  for (const auto& [number, name] : kSignals) {
    SCOPED_TRACE(name);
    // What was there before comes back after: GLib's own handler, once an
    // earlier case left a watch.
    struct sigaction ignore {}, before {};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(number, &ignore, &before), 0);
    {
      EndSignals signals;
      int got = 0;
      signals.listen([&got](std::string_view) { ++got; });
      struct sigaction now {};
      ASSERT_EQ(sigaction(number, nullptr, &now), 0);
      EXPECT_EQ(now.sa_handler, SIG_IGN);
      raise(number);
      for (int i = 0; i < 100; ++i) g_main_context_iteration(nullptr, FALSE);
      EXPECT_EQ(got, 0);
    }
    sigaction(number, &before, nullptr);
  }
}

// Past the object's end, to the very end of the process (its exit handlers
// too), the signals stay caught and do nothing: were they given back their
// default action, one that came in the last moments of a quit would end a
// program that has saved everything with the status of a failure.
TEST(EndSignals, TheyStayCaughtUntilTheProcessHasEnded) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        { EndSignals signals; }
        for (const auto& [number, name] : kSignals) raise(number);
        std::atexit([] {
          for (const auto& [number, name] : kSignals) raise(number);
        });
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace velmora::shell::gtk
