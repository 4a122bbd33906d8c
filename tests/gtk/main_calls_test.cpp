// "Send to the main thread and wait" once the main thread stops for good (the
// display gone): a waiting thread is released rather than wait for ever, and
// a closure it no longer waits for never runs; one the main thread is still
// running is waited for unless the main thread itself stopped inside it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "shell/gtk/main_calls.hpp"
#include "support/failure_text.hpp"
#include "util/failure.hpp"

namespace velmora::shell::gtk {
namespace {

using velmora::testing::failure_of;

// A main thread that runs queued closures one by one while it is let go on.
class MainThread {
 public:
  MainThread() : thread_([this] { loop(); }) {}
  ~MainThread() {
    {
      std::lock_guard lock(mutex_);
      ending_ = true;
      running_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  MainCalls::Post post() {
    return [this](std::function<void()> closure) {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(closure));
      changed_.notify_all();
      return true;
    };
  }
  // Whether it takes up the queue (it starts held).
  void let_run() {
    std::lock_guard lock(mutex_);
    running_ = true;
    changed_.notify_all();
  }
  // Waits until it has taken up every closure queued.
  void drain() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queue_.empty() && !busy_; });
  }
  std::thread::id id() const { return thread_.get_id(); }

 private:
  void loop() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return ending_ || (running_ && !queue_.empty()); });
      if (queue_.empty()) return;
      auto closure = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
      lock.unlock();
      closure();
      lock.lock();
      busy_ = false;
      changed_.notify_all();
    }
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> queue_;
  bool running_ = false;
  bool busy_ = false;
  bool ending_ = false;
  std::thread thread_;
};

// A latch one thread opens and others wait for.
struct Gate {
  std::promise<void> opened;
  std::shared_future<void> open = opened.get_future().share();
};

TEST(MainCalls, AClosureRunsOnTheMainThreadWithItsOutcome) {
  MainCalls calls;
  MainThread main;
  main.let_run();
  std::thread::id ran_on;
  calls.run(main.post(), [&] { ran_on = std::this_thread::get_id(); });
  EXPECT_EQ(ran_on, main.id());
  EXPECT_EQ(failure_of([&] { calls.run(main.post(), [] { throw util::Failure("refused"); }); }), "refused");
  EXPECT_EQ(failure_of([&] { calls.run([](std::function<void()>) { return false; }, [] {}); }), "main thread gone");
}

TEST(MainCalls, AWaitForAClosureNotBegunIsReleasedAndTheClosureNeverRuns) {
  MainCalls calls;
  MainThread main;  // held: it takes up nothing yet
  bool ran = false;
  const std::function<void()> task = [&] { ran = true; };
  auto waiting = std::async(std::launch::async, [&] { return failure_of([&] { calls.run(main.post(), task); }); });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  calls.release(false);
  EXPECT_EQ(waiting.get(), "main thread gone");
  main.let_run();  // had it not stopped after all, the closure is left alone
  main.drain();
  EXPECT_FALSE(ran);
  EXPECT_EQ(failure_of([&] { calls.run(main.post(), task); }), "main thread gone");
}

TEST(MainCalls, AClosureTheMainThreadRunsIsWaitedForUnlessItStoppedInsideIt) {
  struct Case {
    const char* what;
    bool on_main_thread;  // release() called by the main thread, inside the closure
    bool released;
  };
  const Case cases[] = {
      {"released from another thread: the main thread may still finish it", false, false},
      {"released by the main thread, which stopped inside it", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MainCalls calls;
    MainThread main;
    main.let_run();
    Gate inside, finish;
    const std::function<void()> task = [&] {
      if (c.on_main_thread) calls.release(true);
      inside.opened.set_value();
      finish.open.wait();
    };
    auto waiting = std::async(std::launch::async, [&] { return failure_of([&] { calls.run(main.post(), task); }); });
    inside.open.wait();
    if (!c.on_main_thread) calls.release(false);
    const auto patience = c.released ? std::chrono::milliseconds(5000) : std::chrono::milliseconds(200);
    const bool released = waiting.wait_for(patience) == std::future_status::ready;
    EXPECT_EQ(released, c.released);
    finish.opened.set_value();
    EXPECT_EQ(waiting.get(), c.released ? "main thread gone" : "");
    main.drain();
  }
}

}  // namespace
}  // namespace velmora::shell::gtk
