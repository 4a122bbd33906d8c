#pragma once
// The moment of the user's last input, from the screen saver extension, as
// a millisecond tick that stays the same while no input happens. It has a
// display connection of its own, so any thread may ask, even one that holds
// a lock the main thread waits for.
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

  std::optional<uint32_t> tick();

 private:
  std::mutex mutex_;
  Display* display_ = nullptr;
  bool tried_ = false;
  std::optional<uint32_t> last_;
};

}  // namespace velmora::shell::gtk
