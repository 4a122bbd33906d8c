// A command's failure that no page will hear of is written to the error
// stream, as a save that failed must never be lost without a word; but not a
// call refused once the display is gone: the loss has said so in its line.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <string>

#include "shell/fake/fake_shell.hpp"
#include "shell/gtk/main_calls.hpp"
#include "shell/gtk/page_channel.hpp"
#include "support/failure_text.hpp"

namespace velmora::shell::gtk {
namespace {

using velmora::testing::failure_of;

// A shell whose main thread takes nothing more.
class Stopped : public fake::FakeShell {
 public:
  bool post(std::function<void()>) override { return false; }
};

// What the error stream gets for a failed call of a note window's page.
std::string told(const MainCalls& calls, const std::string& failure) {
  Stopped shell;
  ::testing::internal::CaptureStderr();
  post_reply(shell, calls, "reader-0", "dispatch", false, failure, [] {});
  return ::testing::internal::GetCapturedStderr();
}

TEST(PageReply, AFailureNoPageHearsOfIsToldUnlessTheDisplayLossToldIt) {
  // The loop ended (the program on its way out): a call is refused.
  MainCalls ended;
  const std::string refused_at_end = failure_of([&] { ended.run([](std::function<void()>) { return false; }, [] {}); });
  // The display is gone: a call waiting for the main thread is let go.
  MainCalls lost;
  std::promise<void> queued;
  std::function<void()> never_run;
  auto waiting = std::async(std::launch::async, [&] {
    return failure_of([&] {
      lost.run(
          [&](std::function<void()> closure) {
            never_run = std::move(closure);
            queued.set_value();
            return true;
          },
          [] {});
    });
  });
  queued.get_future().wait();
  lost.release(false);
  const std::string refused_for_loss = waiting.get();

  struct Case {
    const char* what;
    const MainCalls& calls;
    std::string failure;
    bool told;
  };
  const Case cases[] = {
      {"refused once the loop ended", ended, refused_at_end, true},
      {"refused for the loss of the display", lost, refused_for_loss, false},
      {"failed on its own after the loss", lost, "Die Notiz wurde nicht gefunden.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_FALSE(c.failure.empty());
    EXPECT_EQ(told(c.calls, c.failure),
              c.told ? "velmora: dispatch of window reader-0 failed with no page to tell: " + c.failure + "\n" : "");
  }
}

}  // namespace
}  // namespace velmora::shell::gtk
