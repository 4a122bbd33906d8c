#pragma once
// The real shell: GTK 3 windows, each holding one WebKitGTK web view that
// shows the page scheme's "/index.html". Pages reach the core through a
// per-window script message handler (JSON commands) and the command-channel
// scheme (raw request bodies); the calling window is always the web view's own.
//
// Build and configure on the main thread after gtk_init, then run().
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "main/context.hpp"
#include "shell/gtk/main_calls.hpp"
#include "shell/gtk/page_load_watch.hpp"
#include "shell/gtk/shortcuts.hpp"
#include "shell/shell.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitSettings WebKitSettings;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace velmora::shell::gtk {

class GtkPlatform;
class InputIdle;

struct GtkShellOptions {
  GtkShellOptions(std::filesystem::path webview = {}, const main::AppContext* app_context = nullptr,
                  std::size_t max_body = 64u << 20, std::function<void(const std::string&)> tracing = nullptr)
      : webview_dir(std::move(webview)), context(app_context), max_body_bytes(max_body), trace(std::move(tracing)) {}
  std::filesystem::path webview_dir;  // the web views' data and caches
  const main::AppContext* context = nullptr;
  // The most of a request body read from the command channel; a longer body
  // is cut to this length (the command refuses it by its size).
  std::size_t max_body_bytes = 64u << 20;
  // Test builds: one line per page load and per command answer.
  std::function<void(const std::string&)> trace;
  // When a page that does not load is loaded again, and how often.
  PageLoadWatch::Bounds page_load_bounds;
  // Test builds make page loads go wrong; the program leaves these empty.
  // A load of a window's page (`attempt` counts the loads begun before) for
  // which the first answers true is never started, as if it were lost; a
  // page-scheme request of a window for which the second answers a text
  // fails with that text.
  std::function<bool(const std::string& label, int attempt)> lose_load;
  std::function<std::optional<std::string>(const std::string& label, std::string_view path)> fail_page_request;
  // Test builds stall the main thread here, as a busy machine can: called
  // once a drag of a window by its page took the pointer, before the button
  // is looked at.
  std::function<void()> after_drag_grab;
};

class GtkShell : public Shell {
 public:
  explicit GtkShell(GtkShellOptions options);
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  // Runs the GTK main loop until quit(); returns the exit code.
  int run();
  // Any thread, once the connection to the display is lost, on every thread
  // that finds it (never to return to GTK): nothing is queued on the main
  // thread from now, and the threads waiting for it are released (invoke
  // fails with "main thread gone") rather than wait for ever.
  void display_gone();
  // Any thread: the waits for the main thread, released once the display is gone.
  const MainCalls& main_calls() const { return main_calls_; }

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
  std::optional<uint32_t> last_input_tick() override;
  Platform* platform() override;

  // One window and its web view; lives on the main thread.
  struct Window {
    GtkShell* shell = nullptr;
    std::string label;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    std::optional<Size> min_size;
    std::optional<Size> max_size;
    // The window manager forgets these when a window is hidden; showing
    // it again puts them back.
    bool keep_above = false;
    bool keep_below = false;
  };

  // Main thread only: the window whose web view this is, if any.
  Window* window_of(WebKitWebView* view);
  // Main thread only: the GTK window and the web view of a label; none without one.
  GtkWidget* toplevel(std::string_view label);
  WebKitWebView* web_view(std::string_view label);
  // Main thread only: hands a page's command to the core or to the granted
  // shell commands; `reply` answers it exactly once, from any thread.
  void handle_command(Window& window, std::string command, bool binary, std::string body, Reply reply);
  void trace(const std::string& line) const;
  // Main thread: the page's load reached a step, or failed with this text
  // (cancelled: it gave way to the next load).
  void page_step(Window& w, PageLoadWatch::Step step);
  void page_failed(Window& w, const std::string& why, bool cancelled);
  // Main thread: the web process showing the window's page ended.
  void page_gone(Window& w);
  // Main thread: hands a window event to the program's handler, if any.
  void window_event(const std::string& label, WindowEvent event);
  const GtkShellOptions& options() const { return options_; }
  const SchemeHandler* scheme(const std::string& name) const;  // main thread
  // The user style sheet every page gets (text_faces.hpp); may be empty.
  const std::string& page_style() const { return page_style_; }

 private:
  template <typename Work>
  auto on_main(Work work) -> decltype(work());
  Window& win(std::string_view label);  // main thread; throws for an unknown label
  void apply_geometry_hints(Window& w);
  void answer_shell_command(Window& window, const std::string& command, const std::string& body, Reply reply);
  void send_event(Window& w, std::string_view name, const std::string& json);
  void load_page(const std::string& label, int attempt);
  void arm_page_load_timer();
  static int on_page_load_due(void* data);

  GtkShellOptions options_;
  std::thread::id main_id_;
  WebKitWebContext* web_context_ = nullptr;
  WebKitSettings* settings_ = nullptr;
  std::string page_style_;
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows_;  // main thread
  PageLoadWatch page_loads_;      // main thread
  unsigned page_load_timer_ = 0;  // main thread: at the watch's next deadline
  mutable std::mutex mutex_;  // guards the three below
  std::vector<std::string> order_;
  InvokeHandler invoke_handler_;
  bool stopped_ = false;  // the event loop has ended, or the display is gone
  std::map<std::string, SchemeHandler> schemes_;  // main thread
  WindowEventHandler window_event_handler_;       // main thread
  GlobalShortcuts shortcuts_;  // main thread
  int exit_code_ = 0;
  std::unique_ptr<GtkPlatform> platform_;  // main thread
  std::unique_ptr<InputIdle> input_idle_;
  MainCalls main_calls_;
};

}  // namespace velmora::shell::gtk
