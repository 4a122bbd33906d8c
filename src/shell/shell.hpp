#pragma once
// The platform layer as the core sees it: windows addressed by label, the two
// page commands, events to a label or to every window, custom URI schemes, the
// main thread, monitors, foreground and pointer, shortcuts.
//
// Two implementations: shell/gtk (GTK 3, WebKitGTK 4.1, X11) and shell/fake
// (in memory, for tests). Every method may be called from any thread unless
// its comment says otherwise; the real shell hops to the main thread itself.
// Failures are thrown as util::Failure carrying the shell's own text.
#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/failure.hpp"

namespace velmora::shell {

class Platform;

struct Point {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  int32_t w = 0;
  int32_t h = 0;
  bool operator==(const Size&) const = default;
};

// A monitor's work area in physical pixels, with its DPI scale (max(dpi,96)/96).
struct WorkArea {
  double scale = 1.0;
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 1;
  int32_t height = 1;
  bool operator==(const WorkArea&) const = default;
};

using MonitorId = uint64_t;  // 0 = none

// What a window is built with; everything else is fixed: the page
// "index.html" from the page scheme, title "velmora", no decorations, no
// taskbar entry, transparent, hidden and unfocused at creation.
struct WindowSpec {
  std::string label;
  Point position;  // physical px
  Size size;       // physical px
  bool resizable = false;
  bool always_on_top = false;
  std::optional<Size> min_size;     // physical px
  std::optional<std::string> owner; // label of the owning window
};

// One answer of a custom URI scheme.
struct SchemeResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
};
using SchemeHandler = std::function<SchemeResponse(std::string_view path)>;

// A call of a page command. The label is the window the call came from, as
// the shell knows it natively; it is never read from the message.
struct Invocation {
  std::string label;
  std::string command;
  bool binary = false;  // true: body holds raw bytes; false: body holds JSON text
  std::string body;
};

// Answers a call exactly once, from any thread: ok with JSON text, or an error text.
using Reply = std::function<void(bool ok, std::string text)>;
// Returns false when the command is not handled (the shell then rejects it).
using InvokeHandler = std::function<bool(Invocation, Reply)>;

// What happens to a window outside the program's control. The shell refuses
// every close request itself and only reports it.
enum class WindowEvent {
  close_requested,  // the window manager's close button or key
  page_gone,        // the web process showing the window's page has ended
  page_given_up,    // the window's page did not load: its loads were given up
};
// Called on the main thread.
using WindowEventHandler = std::function<void(const std::string& label, WindowEvent event)>;

class Shell {
 public:
  virtual ~Shell() = default;

  // --- threads and the event loop
  virtual bool is_main_thread() const = 0;
  // Queues a closure on the main thread; false when it cannot be queued.
  virtual bool post(std::function<void()> task) = 0;
  // Runs a closure on the main thread and waits; inline when called there.
  // The default posts the closure and waits for it, passing its failure on.
  virtual void invoke(std::function<void()> task);
  // Leaves the event loop; the program exits with the code once it has
  // finished the work it took on. A request after the loop has ended changes
  // nothing: the program is on its way out already.
  virtual void quit(int code) = 0;

  // --- set-up (main thread, before the loop runs)
  virtual void set_invoke_handler(InvokeHandler handler) = 0;
  virtual void register_scheme(const std::string& scheme, SchemeHandler handler) = 0;
  virtual void set_window_event_handler(WindowEventHandler handler) { (void)handler; }

  // --- windows by label
  virtual void create_window(const WindowSpec& spec) = 0;
  virtual void destroy_window(std::string_view label) = 0;  // no close request is sent
  virtual bool has_window(std::string_view label) const = 0;
  // Loads the page of a window whose page is gone again; a missing label is no error.
  virtual void reload_page(std::string_view label) = 0;
  virtual std::vector<std::string> labels() const = 0;      // in creation order
  virtual Point position(std::string_view label) = 0;
  virtual Size size(std::string_view label) = 0;
  virtual double scale_factor(std::string_view label) = 0;
  virtual void set_position(std::string_view label, Point p) = 0;
  virtual void set_size(std::string_view label, Size s) = 0;
  virtual void set_min_size(std::string_view label, std::optional<Size> s) = 0;
  virtual void set_max_size(std::string_view label, std::optional<Size> s) = 0;
  virtual void set_zoom(std::string_view label, double zoom) = 0;
  virtual bool is_visible(std::string_view label) = 0;
  virtual void show(std::string_view label, bool activate) = 0;
  virtual void hide(std::string_view label) = 0;
  virtual void focus(std::string_view label) = 0;
  virtual void set_owner(std::string_view label, std::optional<std::string> owner) = 0;
  virtual void set_keep_above(std::string_view label, bool above) = 0;
  virtual void set_keep_below(std::string_view label, bool below) = 0;

  // --- events: JSON text as the payload; a missing label is no error
  virtual void emit(std::string_view label, std::string_view name, const std::string& json) = 0;
  virtual void emit_all(std::string_view name, const std::string& json) = 0;

  // --- monitors, foreground, pointer
  virtual MonitorId primary_monitor() = 0;
  virtual MonitorId monitor_at(Point p) = 0;  // nearest monitor
  virtual WorkArea work_area(MonitorId monitor) = 0;
  virtual std::optional<std::string> foreground_label() = 0;  // our window in front, if any
  virtual Point cursor() = 0;

  // --- monitors and input, for placing windows and stepping aside for
  // full-screen applications. Defaults keep a shell without them working.
  // The whole monitor in physical pixels (the work area lies inside it).
  virtual WorkArea monitor_bounds(MonitorId monitor) { return work_area(monitor); }
  // The monitor another program's full-screen window covers; 0 = none.
  virtual MonitorId fullscreen_monitor() { return 0; }
  // A counter of user input that changes with every key or pointer input.
  virtual std::optional<uint32_t> last_input_tick() { return std::nullopt; }

  // --- global shortcuts ("<Ctrl><Alt>n" style accelerators)
  virtual void register_shortcut(const std::string& accelerator, std::function<void()> on_press) = 0;
  virtual void unregister_shortcuts() = 0;

  // --- the desktop the native layer needs (platform.hpp); none by default
  virtual Platform* platform() { return nullptr; }
};

inline void Shell::invoke(std::function<void()> task) {
  if (is_main_thread()) {
    task();
    return;
  }
  std::promise<void> done;
  auto future = done.get_future();
  bool queued = post([&] {
    try {
      task();
      done.set_value();
    } catch (...) {
      done.set_exception(std::current_exception());
    }
  });
  if (!queued) throw util::Failure("main thread gone");
  future.get();
}

}  // namespace velmora::shell
