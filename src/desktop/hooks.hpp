#pragma once
// The window manager's calls into the native layer: layers and private
// window messages, foreground and pointer, full-screen state, panel and web
// view tasks, the grip, the loading window, glass and dictation, and timers.
// The default does the simple thing through the shell (or nothing); the
// native layer and tests replace it.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/shell.hpp"

namespace velmora::main {
struct App;
}

namespace velmora::desktop {

class Hooks {
 public:
  explicit Hooks(main::App& app) : app_(app) {}
  virtual ~Hooks() = default;

  // glass, queued on the main thread
  virtual void queue_apply_glass(std::string_view label, std::string_view kind, double scale);
  virtual void queue_rescale(std::string_view label, double scale);

  // layers and private window messages
  virtual void set_layer(std::string_view label, bool on_top);
  virtual bool hover_raise(std::string_view label, bool on_top);  // false: not showable
  virtual void end_hover_raise(std::string_view label);
  virtual void restore_layer(std::string_view label, bool on_top);  // layer, then show without activation
  virtual void activate_desktop_band(std::string_view label);
  virtual bool park(std::string_view label);  // false: refused
  virtual void show_no_activate(std::string_view label);
  virtual void hide_window(std::string_view label);

  // foreground, pointer, input
  virtual bool is_foreground(std::string_view label);
  virtual void remember_foreign_foreground();
  virtual void pass_foreground(std::string_view from, std::string_view to);
  virtual std::optional<std::string> window_under_cursor();  // our label, if any
  virtual bool cursor_over_grip_or_panel();
  virtual bool cursor_over_panel();  // the panel, the grip or a popup of the panel
  virtual std::optional<uint32_t> last_input_tick();

  // monitors and full screen
  virtual shell::MonitorId fullscreen_monitor();
  virtual bool fullscreen_on_primary();
  virtual bool window_on_monitor(std::string_view label, shell::MonitorId monitor);

  // panel and web view tasks, grip, loading window, dictation
  virtual void queue_webview_activity(std::string_view label, bool suspend);
  virtual void queue_show_panel();
  virtual void request_panel_close(int reason);  // 0 grip, 1 foreground, 2 explicit
  virtual void queue_panel_hidden();
  virtual void set_panel_window(bool shown);
  virtual void update_edge_visibility(bool wanted);
  virtual void grip_arm_timer(int timer, int ms);
  virtual void grip_recheck_hover();
  virtual void dismiss_grip_hint();
  virtual bool loading_active();
  virtual void report_window_ready(std::string_view kind, std::optional<int64_t> id);
  virtual void voice_cancel();
  // The dictation worker transcribes compose's words, and has not yet run
  // past the bound a transcription may take.
  virtual bool dictation_transcribing_within_hold();

  // Runs `job` once on the main thread after `ms`, by the desktop's timers;
  // never on a shell without a desktop (Shell::platform()).
  virtual void run_after(int ms, std::function<void()> job);

 protected:
  main::App& app_;
};

}  // namespace velmora::desktop
