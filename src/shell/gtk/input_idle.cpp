#include "shell/gtk/input_idle.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

#include <atomic>
#include <chrono>

#include "shell/gtk/display_loss.hpp"

namespace velmora::shell::gtk {

namespace {
std::atomic<bool> threads_allowed{false};
}  // namespace

void InputIdle::allow_threads() {
  if (XInitThreads() != 0) threads_allowed = true;
}

InputIdle::~InputIdle() {
  if (display_) XCloseDisplay(display_);
}

std::optional<uint32_t> InputIdle::tick() {
  // Its connection would find the loss too and stop this thread for good,
  // and with it a call of a page the program waits for before it ends.
  if (DisplayLoss::happened()) return std::nullopt;
  std::lock_guard lock(mutex_);
  if (!display_ && !tried_ && threads_allowed) {
    tried_ = true;
    display_ = XOpenDisplay(nullptr);
    int event = 0, error = 0;
    if (display_ && !XScreenSaverQueryExtension(display_, &event, &error)) {
      XCloseDisplay(display_);
      display_ = nullptr;
    }
  }
  if (!display_) return std::nullopt;
  XScreenSaverInfo info{};
  if (!XScreenSaverQueryInfo(display_, DefaultRootWindow(display_), &info)) return std::nullopt;
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count();
  const auto t = uint32_t(uint64_t(now) - info.idle);
  // now − idle wanders by a millisecond between calls without any input.
  if (last_ && uint32_t(t - *last_ + 3) <= 6) return last_;
  last_ = t;
  return last_;
}

}  // namespace velmora::shell::gtk
