// The grip: a thin tab at the right edge of the primary work area. Hovering
// or clicking it opens the panel; it watches the pointer so that the panel
// closes again once the pointer has left both, and it owns the idle hint
// sweep, the spare reader's timers and the display-change debounce.
//
// Timers: 1 hint sweep (2 s after showing, then every 9 s), 2 sweep frame,
// 4 the pointer left (400 ms), 5 keep a spare reader, 6 rest the spare
// reader, 7 "display-change" (100 ms after the last change), 8 hover-raise
// poll, 9 open by hovering (45 ms).
#include "commands/events.hpp"
#include "desktop/desktop.hpp"
#include "native/geometry.hpp"
#include "native/layer.hpp"
#include "util/failure.hpp"

namespace velmora::native {

void NativeLayer::create_grip() {
  if (grip_) return;
  grip_ = platform_.create_surface("velmora.edge", [this](shell::PointerEvent e) { on_grip_pointer(e); });
  if (!grip_) throw util::Failure("Griff konnte nicht erstellt werden.");
  place_edge_window();
  show_edge(true);
}

void NativeLayer::arm(int id, int ms) {
  kill(id);
  std::weak_ptr<int> life = life_;
  timers_[id] = platform_.start_timer(ms, [this, life, id] {
    if (!life.lock()) return;
    timers_.erase(id);
    on_timer(id);
  });
}

void NativeLayer::kill(int id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  platform_.stop_timer(it->second);
  timers_.erase(it);
}

bool NativeLayer::grip_shown() { return grip_ && platform_.surface_shown(grip_); }

std::optional<double> NativeLayer::sweep_elapsed() {
  if (!sweep_start_us_) return std::nullopt;
  return double(platform_.now_us() - *sweep_start_us_) / 1e6 / kSweepSeconds;
}

void NativeLayer::place_edge_window() {
  if (!grip_) return;
  std::optional<int32_t> panel_right;
  try {
    shell::WorkArea work = app_.shell->work_area(app_.shell->primary_monitor());
    if (panel_shown_.load() && app_.shell->has_window("panel")) {
      shell::Point p = app_.shell->position("panel");
      shell::Size s = app_.shell->size("panel");
      panel_right = int32_t(std::min<int64_t>(int64_t(p.x) + s.w, INT32_MAX));
    }
    draw_grip_at(grip_rect(work, panel_right));
  } catch (...) {
  }
}

// The grip fades out while the panel slides in. Without a compositing
// manager alpha is lost and the shell cuts the grip to its visible bar, so
// it does not fade: a faded grip would lose its shape and the pointer.
int NativeLayer::grip_fade_now() {
  return panel_shown_.load() && platform_.composited() ? grip_fade(progress_) : 255;
}

void NativeLayer::draw_grip_at(shell::Rect at) {
  last_fade_ = grip_fade_now();
  const double g = idle_opacity_.load() / 100.0 * last_fade_ / 255.0;
  auto pixels = draw_grip(at.w, at.h, g, sweep_elapsed());
  if (!pixels.empty()) platform_.paint_surface(grip_, at, pixels);
}

void NativeLayer::redraw_grip() {
  if (grip_) draw_grip_at(platform_.surface_rect(grip_));
}

void NativeLayer::show_edge(bool wanted) {
  if (!grip_) return;
  const bool shown = grip_shown();
  if (wanted && !fullscreen_on_primary_.load()) {
    const bool should = !loading_active_.load();
    if (should == shown) return;
    platform_.show_surface(grip_, should);
    on_grip_shown(should);
  } else if (shown) {
    platform_.show_surface(grip_, false);
    on_grip_shown(false);
  }
}

void NativeLayer::on_grip_shown(bool shown) {
  for (int id : {9, 1, 2, 4}) kill(id);
  grip_hovered_ = false;
  if (!shown) set_hover_raised(std::nullopt);
  else if (!panel_shown_.load() && platform_.animations_enabled()) arm(1, 2000);
}

void NativeLayer::on_grip_pointer(shell::PointerEvent event) {
  switch (event) {
    case shell::PointerEvent::enter:
      if (grip_hovered_ || !over_grip_or_panel()) return;
      grip_hovered_ = true;
      dismiss_grip_hint();
      arm_panel_hover_check();
      if (!panel_shown_.load()) arm(9, 45);
      return;
    case shell::PointerEvent::leave:
      kill(9);
      grip_hovered_ = false;
      pointer_came_ = true;
      arm_panel_hover_check();
      return;
    case shell::PointerEvent::release:
      open_panel_from_grip();
      return;
    case shell::PointerEvent::press:
      return;
  }
}

void NativeLayer::open_panel_from_grip() {
  if (fullscreen_on_primary_.load() || panel_shown_.load() || !grip_shown() || !app_.ready.load()) return;
  opened_from_grip_ = true;
  desktop::set_panel_visible(app_, true);
}

void NativeLayer::on_display_change(shell::DisplayChange change) {
  if (!grip_) return;
  place_edge_window();
  kill(1);
  kill(2);
  if (!panel_shown_.load() && platform_.animations_enabled() && grip_shown()) arm(1, 9000);
  if (change == shell::DisplayChange::monitors || change == shell::DisplayChange::work_area ||
      change == shell::DisplayChange::resolution)
    arm(7, 100);
  if (change == shell::DisplayChange::resolution || change == shell::DisplayChange::monitors) {
    for (const auto& label : app_.shell->labels()) glass_.update_corners(label);
  }
}

void NativeLayer::on_timer(int id) {
  const bool ready = app_.ready.load();
  switch (id) {
    case 1:
      if (panel_shown_.load() || !platform_.animations_enabled() || !grip_shown()) return;
      arm(1, 9000);
      sweep_start_us_ = platform_.now_us();
      arm(2, 16);
      return;
    case 2:
      if (auto t = sweep_elapsed(); t && *t < 1) {
        redraw_grip();
        arm(2, 16);
      } else {
        sweep_start_us_.reset();
        redraw_grip();
      }
      return;
    case 4:
      refresh_hover_raise();
      if (!ready) return;
      if (!over_panel() && !over_grip_or_panel()) desktop::close_hover_preview(app_);
      desktop::request_panel_close_from_grip(app_);
      return;
    case 5:
      if (!ready || fullscreen_on_primary_.load()) return;
      if (!slide_) desktop::ensure_spare_reader(app_);
      else arm(5, 120);
      return;
    case 6:
      if (ready) desktop::suspend_spare_reader(app_);
      return;
    case 7:
      commands::ignore_failure([&] { commands::emit_to_panel(app_, "display-change"); });
      return;
    case 8:
      if (panel_shown_.load()) return;
      refresh_hover_raise();
      if (hover_raised_) arm(8, 100);
      return;
    case 9:
      if (grip_hovered_ && over_grip_or_panel()) open_panel_from_grip();
      return;
    default:
      return;
  }
}

// The panel was recorded as shown, or no longer.
void NativeLayer::panel_window_changed() {
  for (int id : {1, 2, 4}) kill(id);
  if (panel_shown_.load()) {
    place_edge_window();
    refresh_hover_raise();
    kill(8);
    return;
  }
  sweep_start_us_.reset();
  place_edge_window();
  refresh_hover_raise();
  arm(8, 100);
  if (grip_shown() && platform_.animations_enabled()) arm(1, 9000);
}

void NativeLayer::arm_panel_hover_check() {
  kill(4);
  if (!panel_shown_.load() || fullscreen_on_primary_.load()) return;
  const bool over_rect = over_grip_or_panel();
  const bool over = over_panel();
  if (over_rect || over) pointer_came_ = true;
  if (close_reason_ != 2 && (over_rect || over)) retarget_slide(true);
  if (over) {
    if (app_.ready.load()) desktop::ensure_spare_reader_for_panel(app_);
    return;
  }
  if (over_rect) {
    if (hover_raised_) arm(4, 400);
    return;
  }
  if (close_reason_ == 0 && slide_ && !slide_->opening && !desktop::panel_may_close(app_)) retarget_slide(true);
  if (pointer_came_) arm(4, 400);
}

}  // namespace velmora::native
