/*
 * Gives the native layer's hooks a form built only from the shell. Layer changes run through shell
 * invoke and flip keep-below and keep-above. Shows, hides and focus changes swallow shell errors.
 * Hit tests compare the cursor with each visible window's rectangle. Panel and timer requests are
 * posted to the main thread, and the remaining hooks do nothing.
 */
#include "desktop/hooks.hpp"

#include "desktop/desktop.hpp"
#include "main/app.hpp"
#include "shell/platform.hpp"
#include "shell/shell.hpp"
#include "voice/voice.hpp"

namespace velmora::desktop {

namespace {
bool overlaps(shell::Point p, shell::Size s, const shell::WorkArea& m) {
  // 64-bit edges avoid overflow. The strict `<` means rectangles that only touch do not overlap.
  int64_t l = std::max<int64_t>(p.x, m.x), r = std::min<int64_t>(int64_t(p.x) + s.w, int64_t(m.x) + m.width);
  int64_t t = std::max<int64_t>(p.y, m.y), b = std::min<int64_t>(int64_t(p.y) + s.h, int64_t(m.y) + m.height);
  return l < r && t < b;
}
}  // namespace

void Hooks::queue_apply_glass(std::string_view, std::string_view, double) {}
void Hooks::queue_rescale(std::string_view, double) {}

void Hooks::set_layer(std::string_view label, bool on_top) {
  app_.shell->invoke([&] {
    if (!app_.shell->has_window(label)) return;
    // keep_below is cleared first, so a parked window can come back up. A window that is gone is
    // skipped.
    app_.shell->set_keep_below(label, false);
    app_.shell->set_keep_above(label, on_top);
  });
}

// Always reports success.
bool Hooks::hover_raise(std::string_view label, bool on_top) {
  set_layer(label, on_top);
  show_no_activate(label);
  return true;
}

void Hooks::end_hover_raise(std::string_view) {}

void Hooks::restore_layer(std::string_view label, bool on_top) {
  set_layer(label, on_top);
  show_no_activate(label);
}

void Hooks::activate_desktop_band(std::string_view) {}

bool Hooks::park(std::string_view label) {
  bool parked = false;
  // Returns whether the lambda found the window and moved it below the others.
  app_.shell->invoke([&] {
    if (!app_.shell->has_window(label)) return;
    app_.shell->set_keep_above(label, false);
    app_.shell->set_keep_below(label, true);
    parked = true;
  });
  return parked;
}

void Hooks::show_no_activate(std::string_view label) {
  try {
    app_.shell->show(label, false);
  } catch (...) {
  }
}

void Hooks::hide_window(std::string_view label) {
  try {
    app_.shell->hide(label);
  } catch (...) {
  }
}

bool Hooks::is_foreground(std::string_view label) { return app_.shell->foreground_label() == label; }

void Hooks::remember_foreign_foreground() {}

// Focus moves only when `from` holds the foreground.
void Hooks::pass_foreground(std::string_view from, std::string_view to) {
  if (!is_foreground(from)) return;
  try {
    app_.shell->focus(to);
  } catch (...) {
  }
}

std::optional<std::string> Hooks::window_under_cursor() {
  shell::Point c = app_.shell->cursor();
  std::optional<std::string> found;
  for (const auto& label : app_.shell->labels()) {
    try {
      if (!app_.shell->is_visible(label)) continue;
      shell::Point p = app_.shell->position(label);
      shell::Size s = app_.shell->size(label);
      // The rectangle is half-open, and windows whose queries throw are skipped.
      if (c.x >= p.x && c.y >= p.y && int64_t(c.x) < int64_t(p.x) + s.w && int64_t(c.y) < int64_t(p.y) + s.h)
        found = label;  // later windows lie above earlier ones
    } catch (...) {
    }
  }
  return found;
}

// There is no grip here, so only the panel counts.
bool Hooks::cursor_over_grip_or_panel() { return window_under_cursor() == std::optional<std::string>("panel"); }

bool Hooks::cursor_over_panel() {
  auto under = window_under_cursor();
  if (!under) return false;
  if (*under == "panel") return true;
  auto v = view_of(app_, *under);
  // A menu or preview owned by the panel also counts as the panel.
  return v && (v->kind == "menu" || v->kind == "preview") && v->owner == "panel";
}

std::optional<uint32_t> Hooks::last_input_tick() { return app_.shell->last_input_tick(); }

shell::MonitorId Hooks::fullscreen_monitor() { return app_.shell->fullscreen_monitor(); }

bool Hooks::fullscreen_on_primary() {
  shell::MonitorId m = fullscreen_monitor();
  return m != 0 && m == app_.shell->primary_monitor();
}

bool Hooks::window_on_monitor(std::string_view label, shell::MonitorId monitor) {
  // Monitor 0 means none, and a failed query counts as not on it.
  if (monitor == 0) return false;
  try {
    return overlaps(app_.shell->position(label), app_.shell->size(label), app_.shell->monitor_bounds(monitor));
  } catch (...) {
    return false;
  }
}

void Hooks::queue_webview_activity(std::string_view, bool) {}

void Hooks::queue_show_panel() {
  main::App* app = &app_;
  // Posted to the main thread. The panel is shown with activation, and errors are ignored.
  app_.shell->post([app] {
    try {
      app->shell->show("panel", true);
    } catch (...) {
    }
  });
}

void Hooks::request_panel_close(int reason) {
  main::App* app = &app_;
  app_.shell->post([app, reason] {
    // Reason 0 asks panel_may_close first. Any other reason hides the panel regardless.
    if (reason == 0 && !panel_may_close(*app)) return;
    hide_panel_now(*app);
  });
}

void Hooks::queue_panel_hidden() {}
void Hooks::set_panel_window(bool) {}
void Hooks::update_edge_visibility(bool) {}

void Hooks::grip_arm_timer(int timer, int) {
  // Without a grip the timers fire at once on the main thread.
  main::App* app = &app_;
  app_.shell->post([app, timer] {
    // Only timers 5 and 6 do anything; the others are dropped.
    if (timer == 5) ensure_spare_reader(*app);
    if (timer == 6) suspend_spare_reader(*app);
  });
}

void Hooks::grip_recheck_hover() {}
void Hooks::dismiss_grip_hint() {}
bool Hooks::loading_active() { return false; }
void Hooks::report_window_ready(std::string_view, std::optional<int64_t>) {}
void Hooks::voice_cancel() {
  // Without voice there is nothing to cancel.
  if (!app_.voice) return;
  try {
    app_.voice->request("cancel");
  } catch (const std::exception&) {
    // closing the window goes on without dictation
  }
}

// False when there is no voice component.
bool Hooks::dictation_transcribing_within_hold() { return app_.voice && app_.voice->transcribing_within_hold(); }

void Hooks::run_after(int ms, std::function<void()> job) {
  shell::Platform* platform = app_.shell->platform();
  // Without a platform the job is dropped. Otherwise the timer is started inside invoke with the
  // job moved in.
  if (!platform) return;
  try {
    app_.shell->invoke([&] { platform->start_timer(ms, std::move(job)); });
  } catch (const std::exception&) {
    // The event loop has ended: nothing runs later any more.
  }
}

}  // namespace velmora::desktop
