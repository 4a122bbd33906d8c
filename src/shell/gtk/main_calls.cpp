#include "shell/gtk/main_calls.hpp"

#include <atomic>
#include <future>

#include "util/failure.hpp"

namespace velmora::shell::gtk {

namespace {
constexpr const char* kGone = "main thread gone";
}  // namespace

struct MainCalls::Call {
  enum State { queued, running, settled };
  // Who settles the promise: the main thread once it has run the closure,
  // or release() when the main thread will never run it or finish it.
  std::atomic<int> state{queued};
  std::promise<void> done;
};

void MainCalls::run(const Post& post, const std::function<void()>& task) {
  auto call = std::make_shared<Call>();
  auto future = call->done.get_future();
  {
    std::lock_guard lock(mutex_);
    if (released_) throw util::Failure(kGone);
    waiting_.insert(call);
  }
  struct Leave {
    MainCalls& self;
    const std::shared_ptr<Call>& call;
    ~Leave() {
      std::lock_guard lock(self.mutex_);
      self.waiting_.erase(call);
    }
  } leave{*this, call};
  // `task` lives on this thread's stack: a closure released before it began
  // must never touch it.
  const bool queued = post([call, &task] {
    int expected = Call::queued;
    if (!call->state.compare_exchange_strong(expected, Call::running)) return;
    std::exception_ptr failure;
    try {
      task();
    } catch (...) {
      failure = std::current_exception();
    }
    if (call->state.exchange(Call::settled) == Call::settled) return;
    if (failure) call->done.set_exception(failure);
    else call->done.set_value();
  });
  if (!queued) throw util::Failure(kGone);
  future.get();
}

void MainCalls::release(bool on_main_thread) {
  std::lock_guard lock(mutex_);
  released_ = true;
  for (const auto& call : waiting_) {
    int expected = Call::queued;
    if (!call->state.compare_exchange_strong(expected, Call::settled)) {
      // Begun: another thread cannot tell whether the main thread will finish it.
      if (!on_main_thread || call->state.exchange(Call::settled) == Call::settled) continue;
    }
    call->done.set_exception(std::make_exception_ptr(util::Failure(kGone)));
  }
}

bool MainCalls::refused_since_release(std::string_view failure) const {
  std::lock_guard lock(mutex_);
  return released_ && failure == kGone;
}

}  // namespace velmora::shell::gtk
