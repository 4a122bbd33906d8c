/*
 * Runs queued jobs on detached threads that share one State with the pool through a shared_ptr.
 * spawn queues a job and either wakes an idle worker or starts a thread, up to max_threads.
 * Workers take jobs under the mutex, run them unlocked, and end after idle_timeout without work or
 * once stopping is set with an empty queue. The destructor waits on idle_cv until no thread is
 * left.
 */
#include "util/pool.hpp"

#include <thread>

namespace velmora::util {

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds idle_timeout)
    : state_(std::make_shared<State>()) {
  state_->max_threads = max_threads < 1 ? 1 : max_threads;
  state_->idle_timeout = idle_timeout;
}

BlockingPool::~BlockingPool() {
  std::unique_lock lock(state_->mutex);
  state_->stopping = true;
  state_->work_cv.notify_all();
  state_->idle_cv.wait(lock, [&] { return state_->threads == 0; });
}

void BlockingPool::spawn(std::function<void()> job) {
  std::unique_lock lock(state_->mutex);
  state_->queue.push_back(std::move(job));
  // A waiting thread is woken only when there are at least as many idle threads as queued jobs;
  // with 2 idle and 3 queued, a new thread starts instead.
  if (state_->idle >= state_->queue.size()) {
    state_->work_cv.notify_one();
    return;
  }
  if (state_->threads < state_->max_threads) {
    ++state_->threads;
    std::thread(&BlockingPool::worker, state_).detach();
  }
}

void BlockingPool::worker(std::shared_ptr<State> s) {
  std::unique_lock lock(s->mutex);
  for (;;) {
    if (s->queue.empty()) {
      if (s->stopping) break;
      ++s->idle;
      bool woke = s->work_cv.wait_for(lock, s->idle_timeout, [&] { return !s->queue.empty() || s->stopping; });
      --s->idle;
      if (!woke) break;  // idle too long: this thread ends
      continue;
    }
    auto job = std::move(s->queue.front());
    s->queue.pop_front();
    ++s->running;
    lock.unlock();
    try {
      job();
    } catch (...) {
      // Jobs report their own failures; the pool only survives them.
    }
    // Destroys the job and what it captured before relocking, so those destructors run outside the
    // mutex.
    job = nullptr;
    lock.lock();
    --s->running;
    if (s->running == 0 && s->queue.empty()) s->idle_cv.notify_all();
  }
  --s->threads;
  s->idle_cv.notify_all();
}

void BlockingPool::wait_idle() {
  std::unique_lock lock(state_->mutex);
  state_->idle_cv.wait(lock, [&] { return state_->running == 0 && state_->queue.empty(); });
}

std::size_t BlockingPool::thread_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->threads;
}

}  // namespace velmora::util
