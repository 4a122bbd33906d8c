#pragma once
// A blocking worker pool. Jobs may block (database, files, waits for the main
// thread), so the pool starts a new thread whenever every thread is busy, up to
// a high bound, and lets idle threads end after a while.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace velmora::util {

class BlockingPool {
 public:
  explicit BlockingPool(std::size_t max_threads = 128,
                        std::chrono::milliseconds idle_timeout = std::chrono::seconds(10));
  ~BlockingPool();  // runs the queued jobs to the end, then joins
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Queues a job. A job must not let an exception escape; one that does is
  // swallowed so that the pool survives.
  void spawn(std::function<void()> job);

  // Waits until no job is queued or running (for tests and shutdown).
  void wait_idle();

  std::size_t thread_count() const;

 private:
  // Shared with the worker threads, so that a thread finishing its last
  // unlock never touches a destroyed pool.
  struct State {
    std::mutex mutex;
    std::condition_variable work_cv;
    std::condition_variable idle_cv;
    std::deque<std::function<void()>> queue;
    std::size_t threads = 0;
    std::size_t idle = 0;
    std::size_t running = 0;
    bool stopping = false;
    std::size_t max_threads = 1;
    std::chrono::milliseconds idle_timeout{};
  };
  static void worker(std::shared_ptr<State> state);

  std::shared_ptr<State> state_;
};

}  // namespace velmora::util
