#pragma once
// The moment of the user's last input, from the screen saver extension, as
// a millisecond tick that stays the same while no input happens. It has a
// display connection of its own, so any thread may ask, even one that holds
// a lock the main thread waits for. Other threads use Xlib only if the
// process called allow_threads() before its first X connection.
#include <cstdint>
#include <mutex>
#include <optional>

typedef struct _XDisplay Display;

namespace velmora::shell::gtk {

class InputIdle {
 public:
  InputIdle() = default;
  ~InputIdle();
  InputIdle(const InputIdle&) = delete;
  InputIdle& operator=(const InputIdle&) = delete;

  // The first call of the process, before GTK or anything else opens an X
  // connection: Xlib's shared state (its error handlers, the connection
  // list) is safe from several threads only when XInitThreads comes first.
  static void allow_threads();

  // None when the extension is missing, allow_threads() did not succeed or
  // the display is gone.
  std::optional<uint32_t> tick();

 private:
  std::mutex mutex_;
  Display* display_ = nullptr;
  bool tried_ = false;
  std::optional<uint32_t> last_;
};

}  // namespace velmora::shell::gtk
