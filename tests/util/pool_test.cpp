/*
 * Checks three behaviours of BlockingPool: jobs that wait on each other, a job that throws, and
 * idle threads after a short idle time passed as the second constructor argument. Each test calls
 * wait_idle before checking, so every spawned job has finished by then.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "util/pool.hpp"

using velmora::util::BlockingPool;

// Jobs that block until all of them run must not deadlock: the pool grows.
TEST(BlockingPool, GrowsWhenEveryThreadIsBlocked) {
  BlockingPool pool(64);
  constexpr int kJobs = 40;
  std::mutex m;
  std::condition_variable cv;
  int arrived = 0;
  for (int i = 0; i < kJobs; ++i) {
    pool.spawn([&] {
      std::unique_lock lock(m);
      ++arrived;
      cv.notify_all();
      // Each job keeps its thread until all 40 have arrived, so a pool that kept fewer than 40
      // threads busy at once would hang here.
      cv.wait(lock, [&] { return arrived == kJobs; });
    });
  }
  pool.wait_idle();
  EXPECT_EQ(arrived, kJobs);
}

TEST(BlockingPool, SurvivesAThrowingJob) {
  BlockingPool pool(4);
  std::atomic<int> ran{0};
  pool.spawn([] { throw 1; });
  pool.spawn([&] { ++ran; });
  pool.wait_idle();
  EXPECT_EQ(ran.load(), 1);
}

TEST(BlockingPool, IdleThreadsEnd) {
  BlockingPool pool(8, std::chrono::milliseconds(20));
  pool.spawn([] {});
  pool.wait_idle();
  // Polls at most 200 times 5 ms, about one second, for the 20 ms idle threads to end instead of
  // sleeping for a fixed time.
  for (int i = 0; i < 200 && pool.thread_count() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(pool.thread_count(), 0u);
}
