#pragma once
// Global shortcuts on X11: a key grab on the root window in every lock-key
// variant (Caps Lock, Num Lock); a grab another client holds counts as taken.
#include <functional>
#include <string>
#include <vector>

namespace velmora::shell::gtk {

class GlobalShortcuts {
 public:
  GlobalShortcuts();
  ~GlobalShortcuts();
  GlobalShortcuts(const GlobalShortcuts&) = delete;
  GlobalShortcuts& operator=(const GlobalShortcuts&) = delete;

  // Main thread. Throws util::Failure when the accelerator is invalid or taken.
  void add(const std::string& accelerator, std::function<void()> on_press);
  void clear();

  // Called by the root-window filter for a key press.
  void pressed(unsigned keycode, unsigned state);

 private:
  struct Grab {
    unsigned keycode = 0;
    unsigned modifiers = 0;
    std::function<void()> on_press;
  };
  std::vector<Grab> grabs_;
  bool filtering_ = false;
};

}  // namespace velmora::shell::gtk
