#pragma once
// The shell's "send to the main thread and wait": the threads waiting for a
// closure they queued there, and their release once the main thread will
// never run it (the display is gone: it stopped for good). Needs no display.
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>

namespace velmora::shell::gtk {

class MainCalls {
 public:
  // Queues a closure on the main thread; false when it cannot be queued.
  using Post = std::function<bool(std::function<void()>)>;

  // Any thread but the main one: queues `task` with `post` and waits until
  // the main thread has run it, passing its failure on. Throws "main thread
  // gone" when it cannot be queued, or once released.
  void run(const Post& post, const std::function<void()>& task);

  // Any thread: the main thread runs nothing more. Every wait for a closure
  // it has not begun ends now with "main thread gone", and the closure will
  // not run; later calls of run() fail at once. Called on the main thread,
  // which stopped for good inside the closure it was running, if any, the
  // wait for that one ends too.
  void release(bool on_main_thread);

  // Any thread: whether `failure` is run()'s refusal and release() has come:
  // whoever released the waits says why the main thread runs nothing more,
  // once, and a call refused for it needs no word of its own.
  bool refused_since_release(std::string_view failure) const;

 private:
  struct Call;
  mutable std::mutex mutex_;
  std::set<std::shared_ptr<Call>> waiting_;
  bool released_ = false;
};

}  // namespace velmora::shell::gtk
