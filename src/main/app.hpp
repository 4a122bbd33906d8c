#pragma once
// The application handle: what every op, window job and main-thread callback
// reaches the program's parts through. Built once at start; the parts are
// owned elsewhere (the program's start, or a test's fixture).
#include <atomic>
#include <filesystem>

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

struct App {
  shell::Shell* shell = nullptr;
  util::BlockingPool* pool = nullptr;
  store::Store* store = nullptr;      // registered by the set-up step
  desktop::Desk* desk = nullptr;      // built empty with the shell
  voice::Voice* voice = nullptr;      // registered by the set-up step
  commands::Facilities* facilities = nullptr;  // none: the ops' defaults
  export_::Platform* sharing = nullptr;        // clipboard, dialogs, openers; none: unavailable
  // Set once the set-up step has stored the handle; windows are refused before.
  std::atomic<bool> ready{false};
};

}  // namespace velmora::main
