#pragma once
// An in-memory shell for tests: it records windows, events and calls, and runs
// posted closures on a real "main thread" of its own, so that code that waits
// for the main thread behaves as it does in the program.
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "shell/platform.hpp"
#include "shell/shell.hpp"

namespace velmora::shell::fake {

struct FakeWindow {
  WindowSpec spec;
  Point position;
  Size size;
  bool visible = false;
  bool keep_above = false;
  bool keep_below = false;
  double zoom = 1.0;
  std::optional<std::string> owner;
  std::optional<Size> min_size;
  std::optional<Size> max_size;
  int reloads = 0;  // times its page was loaded again
};

struct SentEvent {
  std::string label;  // "*" for every window
  std::string name;
  std::string json;
};

struct FakeMonitor {
  MonitorId id = 1;
  WorkArea bounds;  // whole monitor
  WorkArea work;    // work area
  bool primary = false;
};

class FakePlatform;

class FakeShell : public Shell {
 public:
  FakeShell();
  ~FakeShell() override;

  // --- Shell
  bool is_main_thread() const override;
  bool post(std::function<void()> task) override;
  void invoke(std::function<void()> task) override;
  void quit(int code) override;
  void set_invoke_handler(InvokeHandler handler) override;
  void register_scheme(const std::string& scheme, SchemeHandler handler) override;
  void set_window_event_handler(WindowEventHandler handler) override;
  void create_window(const WindowSpec& spec) override;
  void destroy_window(std::string_view label) override;
  bool has_window(std::string_view label) const override;
  void reload_page(std::string_view label) override;
  std::vector<std::string> labels() const override;
  Point position(std::string_view label) override;
  Size size(std::string_view label) override;
  double scale_factor(std::string_view label) override;
  void set_position(std::string_view label, Point p) override;
  void set_size(std::string_view label, Size s) override;
  void set_min_size(std::string_view label, std::optional<Size> s) override;
  void set_max_size(std::string_view label, std::optional<Size> s) override;
  void set_zoom(std::string_view label, double zoom) override;
  bool is_visible(std::string_view label) override;
  void show(std::string_view label, bool activate) override;
  void hide(std::string_view label) override;
  void focus(std::string_view label) override;
  void set_owner(std::string_view label, std::optional<std::string> owner) override;
  void set_keep_above(std::string_view label, bool above) override;
  void set_keep_below(std::string_view label, bool below) override;
  void emit(std::string_view label, std::string_view name, const std::string& json) override;
  void emit_all(std::string_view name, const std::string& json) override;
  MonitorId primary_monitor() override;
  MonitorId monitor_at(Point p) override;
  WorkArea work_area(MonitorId monitor) override;
  std::optional<std::string> foreground_label() override;
  Point cursor() override;
  void register_shortcut(const std::string& accelerator, std::function<void()> on_press) override;
  void unregister_shortcuts() override;
  WorkArea monitor_bounds(MonitorId monitor) override;
  MonitorId fullscreen_monitor() override;
  std::optional<uint32_t> last_input_tick() override;
  Platform* platform() override;

  // --- test controls
  // Calls a page command as the window `label` and waits for the reply.
  struct CallResult {
    bool handled = false;
    bool ok = false;
    std::string text;
  };
  CallResult call(const std::string& label, const std::string& command, std::string body, bool binary = false);
  // Reports a window event on the main thread, as the shell would; false without a handler.
  bool window_event(const std::string& label, WindowEvent event);
  // Answers a scheme request as the shell would.
  std::optional<SchemeResponse> request(const std::string& scheme, std::string_view path);

  std::vector<SentEvent> events() const;
  std::vector<SentEvent> events_to(std::string_view label) const;  // includes those sent to all
  // Called with every event after it is recorded, on the emitting thread.
  void set_event_observer(std::function<void(const SentEvent&)> observer);
  void clear_events();
  std::optional<FakeWindow> window(std::string_view label) const;
  std::optional<int> quit_code() const;

  void set_monitors(std::vector<FakeMonitor> monitors);
  void set_cursor(Point p);
  void set_foreground(std::optional<std::string> label);
  // The next create_window for this label (or "*" for any) throws this text.
  void fail_create(std::string label, std::string text);
  void taken_shortcut(std::string accelerator);  // registering it fails
  // Emitting the event `name` (to a label or to all) throws this text; an
  // empty text ends that.
  void fail_emit(std::string name, std::string text);
  bool press_shortcut(const std::string& accelerator);  // runs its handler on the main thread
  std::vector<std::string> shortcuts() const;

  // The next call of `op` ("hide", "destroy_window", "set_zoom", "position",
  // "size", "set_position", "emit", "show") for this label (or "*") throws this text.
  void fail_next(const std::string& op, const std::string& label, std::string text);
  // Called with the method's name at the start of every Shell call, on the
  // calling thread (tests check which locks are held there).
  void set_call_hook(std::function<void(const char*)> hook);
  // Called at the start of every create_window, outside the shell's lock
  // (tests hold a creation there).
  void set_create_gate(std::function<void(const WindowSpec&)> gate);
  std::size_t created() const;  // create_window calls so far
  void set_fullscreen_monitor(MonitorId monitor);
  void set_last_input_tick(std::optional<uint32_t> tick);
  // Registering an accelerator this shell already holds fails, as some
  // platforms do.
  void set_strict_shortcuts(bool strict);

  // Waits until the main-thread queue is empty.
  void drain();

  // The desktop the native layer sees (FakePlatform attaches itself).
  void attach_platform(FakePlatform* platform);

 private:
  void main_loop();
  FakeWindow& win(std::string_view label);
  const FakeMonitor& find_monitor(MonitorId monitor) const;  // caller holds mutex_
  void note_call(const char* op) const;
  void maybe_fail(const std::string& op, std::string_view label);

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  bool stop_ = false;
  bool busy_ = false;
  std::thread main_;
  std::thread::id main_id_;

  InvokeHandler invoke_handler_;
  WindowEventHandler window_event_handler_;
  std::map<std::string, SchemeHandler> schemes_;
  std::map<std::string, FakeWindow, std::less<>> windows_;
  std::vector<std::string> order_;
  std::vector<SentEvent> events_;
  std::function<void(const SentEvent&)> event_observer_;
  std::vector<FakeMonitor> monitors_;
  Point cursor_;
  std::optional<std::string> foreground_;
  std::map<std::string, std::string> create_failures_;
  std::set<std::string> taken_shortcuts_;
  std::map<std::string, std::string, std::less<>> emit_failures_;
  std::map<std::string, std::function<void()>> shortcuts_;
  std::optional<int> quit_code_;
  std::map<std::string, std::string> op_failures_;
  std::function<void(const char*)> call_hook_;
  std::function<void(const WindowSpec&)> create_gate_;
  std::size_t created_ = 0;
  MonitorId fullscreen_ = 0;
  std::optional<uint32_t> input_tick_;
  bool strict_shortcuts_ = false;
  FakePlatform* platform_ = nullptr;
  void tell_platform(std::string_view label, WindowChange change);
};

}  // namespace velmora::shell::fake
