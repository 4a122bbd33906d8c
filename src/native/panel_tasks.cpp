// Showing the panel with its slide, closing it with a reason (0 the pointer
// left, 1 another program came forward, 2 asked to hide), the follow-up
// after it was hidden, and web views at rest. Main thread.
#include "desktop/desk.hpp"
#include "desktop/desktop.hpp"
#include "native/layer.hpp"

#include <utility>

namespace velmora::native {

void NativeLayer::show_panel_on_main() {
  if (fullscreen_on_primary_.load() || !app_.desk->open.copy().count("panel")) return;
  close_reason_ = 0;
  if (!app_.shell->has_window("panel")) return;
  const bool from_grip = std::exchange(opened_from_grip_, false);
  if (visible("panel")) {
    arm_panel_hover_check();
    if (!from_grip) take_keyboard("panel");
    if (!retarget_slide(true)) desktop::ensure_spare_reader(app_);
    return;
  }
  stop_slide();
  pointer_came_ = from_grip;
  platform_.set_webview_visible("panel", true);
  const bool started = start_slide(true);
  show_no_activate("panel");
  // Asked for by the tray or a second start, the panel is to be used from
  // the keyboard; hovering the grip only glances at it.
  if (!from_grip) take_keyboard("panel");
  const bool was = panel_shown_.exchange(true);
  if (!was) panel_window_changed();
  show_edge(true);
  arm_panel_hover_check();
  if (!started) desktop::ensure_spare_reader(app_);
}

void NativeLayer::take_keyboard(const std::string& label) {
  try {
    app_.shell->focus(label);
  } catch (...) {
  }
}

void NativeLayer::close_panel_on_main(int reason) {
  if (reason == 0) {
    if (!desktop::panel_may_close(app_)) return;
    if (slide_ && !slide_->opening) return;
  }
  close_reason_ = reason;
  if (retarget_slide(false)) return;
  if (visible("panel") && start_slide(false)) return;
  desktop::hide_panel_now(app_);
}

void NativeLayer::after_panel_hidden_on_main() {
  const bool running = slide_.has_value();
  const bool opening = running && slide_->opening;
  stop_slide();
  if (!visible("panel")) return;
  if (running && !opening && (close_reason_ != 0 || desktop::panel_may_close(app_))) {
    desktop::hide_panel_now(app_);
    return;
  }
  redraw_grip();
  post_main([this] { arm_panel_hover_check(); });
  desktop::ensure_spare_reader(app_);
}

// WebKitGTK has no per-view suspension or memory target: a resting view is
// hidden, which stops its drawing and throttles its timers. The compose view
// never rests; the pooled readers rest with their hidden window.
void NativeLayer::apply_webview_activity(const std::string& label, bool suspend) {
  if (!app_.shell->has_window(label)) return;
  if (label == "compose") {
    platform_.set_webview_visible(label, true);
    return;
  }
  if (label.rfind("reader-", 0) == 0) return;
  platform_.set_webview_visible(label, !suspend);
}

}  // namespace velmora::native
