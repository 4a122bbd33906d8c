#pragma once
// The application handle: what every op, window job and main-thread callback
// reaches the program's parts through. Built once at start; the parts are
// owned elsewhere (the program's start, or a test's fixture).
#include <atomic>
#include <filesystem>
#include <functional>

namespace velmora::shell {
class Shell;
}
namespace velmora::util {
class BlockingPool;
}
namespace velmora::store {
class Store;
}
namespace velmora::desktop {
class Desk;
}
namespace velmora::voice {
class Voice;
}
namespace velmora::commands {
class Facilities;
}
namespace velmora::export_ {
class Platform;
}

namespace velmora::main {

struct TrayLabels;

struct App {
  shell::Shell* shell = nullptr;
  util::BlockingPool* pool = nullptr;
  store::Store* store = nullptr;      // registered by the set-up step
  desktop::Desk* desk = nullptr;      // built empty with the shell
  voice::Voice* voice = nullptr;      // registered by the set-up step
  commands::Facilities* facilities = nullptr;  // none: the ops' defaults
  export_::Platform* sharing = nullptr;        // clipboard, dialogs, openers; none: unavailable
  TrayLabels* tray_labels = nullptr;  // registered by the set-up step
  // The global-shortcut facility's handler, given when the shell is built;
  // the window manager registers the keys at run time. None: open compose.
  std::function<void()> on_global_shortcut;
  // Set once the set-up step has stored the handle; windows are refused before.
  std::atomic<bool> ready{false};
};

}  // namespace velmora::main
