#pragma once
// Global shortcuts on X11: a key grab on the root window in every lock-key
// variant (Caps Lock, Num Lock); a grab another client holds counts as taken.
#include <functional>
#include <optional>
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

  // Called by the root-window filter. A shortcut acts once per press of its
  // key: the presses of a held key's auto-repeat are ignored.
  void pressed(unsigned keycode, unsigned state, unsigned long time);
  void released(unsigned keycode, unsigned long time);

 private:
  struct Grab {
    unsigned keycode = 0;
    unsigned modifiers = 0;
    std::function<void()> on_press;
  };
  std::vector<Grab> grabs_;
  bool filtering_ = false;
  std::optional<unsigned> held_;                           // a shortcut's key, down
  std::optional<std::pair<unsigned, unsigned long>> released_;  // its last release: key, time

};

}  // namespace velmora::shell::gtk
