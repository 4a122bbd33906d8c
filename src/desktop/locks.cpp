/*
 * Checks lock order per thread. Each RankedMutex pushes its rank onto a thread-local list while it
 * is held, and lock or try_lock compares the new rank with every rank already held before waiting.
 * Setting, sweep and present must be taken in ascending order and before any part mutex. Part
 * mutexes nest only as compose then views, or hover then open. A violation is counted and passed
 * to the handler or to stderr, and the lock is taken anyway.
 */
#include "desktop/locks.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

namespace velmora::desktop {
namespace {

// Ranks this thread holds, in acquisition order, one entry per held mutex.
thread_local std::vector<Rank> held;

std::mutex handler_mutex;
std::function<void(const std::string&)> handler;
std::string last;
std::atomic<uint64_t> count{0};

bool is_part(Rank r) { return int(r) >= int(Rank::compose); }

bool nesting_allowed(Rank outer, Rank inner) {
  return (outer == Rank::compose && inner == Rank::views) || (outer == Rank::hover && inner == Rank::open);
}

// Stops at the first violation, so one acquisition gives at most one report. Example: holding
// views (13) and taking present (2) fails the third test, because views is a part mutex.
void check_acquire(Rank r) {
  for (Rank h : held) {
    if (h == r) {
      lock_check::report(std::string("lock ") + rank_name(r) + " taken twice on one thread");
      return;
    }
    if (is_part(r) && is_part(h) && !nesting_allowed(h, r)) {
      lock_check::report(std::string("part mutex ") + rank_name(r) + " taken while holding " + rank_name(h));
      return;
    }
    // A non-part lock fails under any part mutex or under a higher non-part rank; an equal rank
    // was already caught by the first test.
    if (!is_part(r) && (is_part(h) || int(h) > int(r))) {
      lock_check::report(std::string("lock ") + rank_name(r) + " taken while holding " + rank_name(h));
      return;
    }
  }
}

}  // namespace

const char* rank_name(Rank rank) {
  switch (rank) {
    case Rank::setting: return "setting";
    case Rank::sweep: return "sweep";
    case Rank::present: return "present";
    case Rank::compose: return "compose";
    case Rank::hover: return "hover";
    case Rank::scale: return "scale";
    case Rank::views: return "views";
    case Rank::open: return "open";
    case Rank::suspended: return "suspended";
    case Rank::appeared: return "appeared";
    case Rank::active: return "active";
    case Rank::page_calls: return "page calls";
    case Rank::page_ends: return "page ends";
  }
  return "?";
}

void RankedMutex::lock() {
  check_acquire(rank_);
  mutex_.lock();
  held.push_back(rank_);
}

bool RankedMutex::try_lock() {
  // Checked like lock(): an order that only works because the try succeeds
  // is still the wrong order.
  check_acquire(rank_);
  if (!mutex_.try_lock()) return false;
  held.push_back(rank_);
  return true;
}

void RankedMutex::unlock() {
  // Removes the most recent entry of this rank, searching from the back, so unlocking out of order
  // still leaves the other entries in place.
  auto it = std::find(held.rbegin(), held.rend(), rank_);
  if (it != held.rend()) held.erase(std::next(it).base());
  mutex_.unlock();
}

namespace lock_check {

void set_handler(std::function<void(const std::string&)> h) {
  std::lock_guard lock(handler_mutex);
  handler = std::move(h);
}

uint64_t violations() { return count.load(); }

std::string last_violation() {
  std::lock_guard lock(handler_mutex);
  return last;
}

void report(const std::string& text) {
  count.fetch_add(1);
  // The handler is copied under handler_mutex and called after that mutex is released, so the
  // handler itself may call set_handler or last_violation without deadlock.
  std::function<void(const std::string&)> h;
  {
    std::lock_guard lock(handler_mutex);
    last = text;
    h = handler;
  }
  if (h) {
    h(text);
  } else {
    // The program installs no handler: the violation goes to the log, naming the locks.
    std::fprintf(stderr, "velmora: lock order: %s\n", text.c_str());
  }
}

int held_part_mutexes() {
  return int(std::count_if(held.begin(), held.end(), [](Rank r) { return is_part(r); }));
}

bool holds(Rank rank) { return std::find(held.begin(), held.end(), rank) != held.end(); }

void outside_call(const char* what) {
  for (Rank h : held)
    if (is_part(h)) {
      report(std::string(what) + " called while holding part mutex " + rank_name(h));
      return;
    }
}

}  // namespace lock_check
}  // namespace velmora::desktop
