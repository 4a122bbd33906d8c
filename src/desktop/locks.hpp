#pragma once
// Ranked mutexes and the lock-order check. Every lock of the window manager
// has a rank: the setting lock, the sweep lock, then the present lock, then
// the part mutexes.
// A part mutex is held for one lookup or update; two are held together only
// as compose -> views and hover -> open labels. lock() and try_lock() are
// checked alike. Violations are counted and reported to a handler (tests fail
// on them) or, with none installed, logged to the standard error stream with
// the locks they concern; the program goes on.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace velmora::desktop {

enum class Rank : int {
  setting = 0,
  sweep = 1,
  present = 2,
  compose = 10,
  hover = 11,
  scale = 12,
  views = 13,
  open = 14,
  suspended = 15,
  appeared = 16,
  active = 17,
  page_calls = 18,
  page_ends = 19,
};

const char* rank_name(Rank rank);

class RankedMutex {
 public:
  explicit RankedMutex(Rank rank) : rank_(rank) {}
  void lock();
  void unlock();
  bool try_lock();
  Rank rank() const { return rank_; }

 private:
  std::mutex mutex_;
  Rank rank_;
};

// Owns a value behind a ranked mutex. Critical sections do not throw (they
// copy, insert or erase), so a part is never left half-changed.
template <class T>
class Guarded {
 public:
  class Locked {
   public:
    Locked(RankedMutex& m, T& v) : lock_(m), value_(&v) {}
    T* operator->() { return value_; }
    T& operator*() { return *value_; }
    std::unique_lock<RankedMutex>& guard() { return lock_; }

   private:
    std::unique_lock<RankedMutex> lock_;
    T* value_;
  };

  explicit Guarded(Rank rank, T value = T{}) : mutex_(rank), value_(std::move(value)) {}
  Locked lock() { return Locked(mutex_, value_); }
  template <class F>
  auto with(F&& f) {
    Locked l = lock();
    return f(*l);
  }
  T copy() {
    Locked l = lock();
    return *l;
  }

 private:
  RankedMutex mutex_;
  T value_;
};

namespace lock_check {
// Installs the handler called on a violation (nullptr: log to stderr).
void set_handler(std::function<void(const std::string&)> handler);
uint64_t violations();
std::string last_violation();
void report(const std::string& text);
// Part mutexes this thread holds now.
int held_part_mutexes();
bool holds(Rank rank);
// Called where the window manager leaves for the shell, the store, a hook or
// a wait: no part mutex may be held there.
void outside_call(const char* what);
}  // namespace lock_check

}  // namespace velmora::desktop
