// The native layer's wiring: its handlers on the platform, and how the
// hooks reach the main thread.
#include "native/layer.hpp"

#include "desktop/desktop.hpp"
#include "main/app.hpp"

namespace velmora::native {

NativeLayer::NativeLayer(main::App& app, shell::Platform& platform)
    : Hooks(app), platform_(platform), glass_(*app.shell, platform) {
  platform_.set_window_handler(
      [this](const std::string& label, shell::WindowChange change) { on_window_change(label, change); });
  platform_.set_display_handler([this](shell::DisplayChange change) { on_display_change(change); });
  platform_.set_move_filter([this](const std::string& label, shell::Rect p) { return filter_move(label, p); });
}

NativeLayer::~NativeLayer() {
  platform_.set_window_handler(nullptr);
  platform_.set_display_handler(nullptr);
  platform_.set_move_filter(nullptr);
  platform_.set_active_window_handler(nullptr);
  for (auto& [id, timer] : timers_) platform_.stop_timer(timer);
  if (splash_timer_) platform_.stop_timer(splash_timer_);
  if (slide_frames_) platform_.remove_frame_callback(slide_frames_);
}

void NativeLayer::post_main(std::function<void()> task) {
  std::weak_ptr<int> life = life_;
  app_.shell->post([life, task = std::move(task)] {
    if (life.lock()) task();
  });
}

template <class F>
auto NativeLayer::send(F&& f) -> decltype(f()) {
  using R = decltype(f());
  if constexpr (std::is_void_v<R>) {
    try {
      app_.shell->invoke(std::forward<F>(f));
    } catch (...) {
    }
  } else {
    R result{};
    try {
      app_.shell->invoke([&] { result = f(); });
    } catch (...) {
    }
    return result;
  }
}

// --- glass

void NativeLayer::queue_apply_glass(std::string_view label, std::string_view kind, double scale) {
  post_main([this, label = std::string(label), kind = std::string(kind), scale] { glass_.apply(label, kind, scale); });
}

void NativeLayer::queue_rescale(std::string_view label, double scale) {
  post_main([this, label = std::string(label), scale] { glass_.rescale(label, scale); });
}

// --- layers: private messages to the window, run on the main thread

void NativeLayer::set_layer(std::string_view label, bool on_top) {
  send([&] { set_layer_now(std::string(label), on_top); });
}

bool NativeLayer::hover_raise(std::string_view label, bool on_top) {
  if (!app_.shell->has_window(label)) return false;
  bool shown = false;
  try {
    shown = app_.shell->is_visible(label);
  } catch (...) {
  }
  if (!shown) show_no_activate(label);
  return send([&] { return hover_raise_now(std::string(label), on_top); });
}

void NativeLayer::end_hover_raise(std::string_view label) {
  send([&] { end_hover_raise_now(std::string(label)); });
}

void NativeLayer::restore_layer(std::string_view label, bool on_top) {
  set_layer(label, on_top);
  show_no_activate(label);
  if (!on_top) send([&] { move_to_desktop_layer(std::string(label)); });
}

void NativeLayer::activate_desktop_band(std::string_view label) {
  send([&] {
    std::string l(label);
    if (layer_of(l) == 1 && visible(l)) platform_.raise(l);
    active_desktop_ = l;
  });
}

bool NativeLayer::park(std::string_view label) {
  return send([&] { return park_now(std::string(label)); });
}

void NativeLayer::show_no_activate(std::string_view label) {
  try {
    app_.shell->show(label, false);
  } catch (...) {
  }
}

void NativeLayer::hide_window(std::string_view label) {
  try {
    app_.shell->hide(label);
  } catch (...) {
  }
  if (label == "panel") queue_panel_hidden();
}

// --- foreground and pointer

bool NativeLayer::is_foreground(std::string_view label) {
  return send([&] { return is_foreground_root(std::string(label)); });
}

void NativeLayer::remember_foreign_foreground() {
  send([&] { remember_foreign(platform_.active_window()); });
}

void NativeLayer::pass_foreground(std::string_view from, std::string_view to) {
  send([&] {
    std::string f(from), t(to);
    if (!is_foreground_root(f) || !visible(t)) return;
    try {
      app_.shell->focus(t);
    } catch (...) {
    }
  });
}

std::optional<std::string> NativeLayer::window_under_cursor() {
  return send([&] { return root_owner(label_under_cursor()); });
}

bool NativeLayer::cursor_over_grip_or_panel() {
  return send([&] { return over_grip_or_panel(); });
}

bool NativeLayer::cursor_over_panel() {
  return send([&] { return over_panel(); });
}

shell::MonitorId NativeLayer::fullscreen_monitor() { return fullscreen_monitor_.load(); }
bool NativeLayer::fullscreen_on_primary() { return fullscreen_on_primary_.load(); }

std::optional<std::pair<double, double>> NativeLayer::cursor_in_window(const std::string& label) {
  return send([&]() -> std::optional<std::pair<double, double>> {
    if (fullscreen_on_primary_.load() || !visible(label) || label_under_cursor() != label) return std::nullopt;
    shell::Point c = app_.shell->cursor();
    shell::Point p = app_.shell->position(label);
    shell::Size s = app_.shell->size(label);
    if (s.w <= 0 || s.h <= 0 || !shell::Rect{p.x, p.y, s.w, s.h}.contains(c)) return std::nullopt;
    return std::pair{double(c.x - p.x) / s.w, double(c.y - p.y) / s.h};
  });
}

// --- panel, web views, grip

void NativeLayer::queue_webview_activity(std::string_view label, bool suspend) {
  post_main([this, label = std::string(label), suspend] { apply_webview_activity(label, suspend); });
}

void NativeLayer::queue_show_panel() {
  post_main([this] { show_panel_on_main(); });
}

void NativeLayer::request_panel_close(int reason) {
  post_main([this, reason] { close_panel_on_main(reason); });
}

void NativeLayer::queue_panel_hidden() {
  post_main([this] { after_panel_hidden_on_main(); });
}

void NativeLayer::set_panel_window(bool shown) {
  const bool was = panel_shown_.exchange(shown);
  send([&] {
    if (was != shown) panel_window_changed();
    show_edge(true);
  });
}

void NativeLayer::update_edge_visibility(bool wanted) {
  send([&] { show_edge(wanted); });
}

void NativeLayer::grip_arm_timer(int timer, int ms) {
  if (timer != 5 && timer != 6) return;
  post_main([this, timer, ms] { arm(timer, ms); });
}

void NativeLayer::grip_recheck_hover() {
  post_main([this] { arm_panel_hover_check(); });
}

void NativeLayer::set_idle_opacity(int32_t percent) {
  idle_opacity_.store(percent);
  post_main([this] { redraw_grip(); });
}

int NativeLayer::layer_of(const std::string& label) const {
  auto it = layers_.find(label);
  return it == layers_.end() ? 0 : it->second;
}

}  // namespace velmora::native
