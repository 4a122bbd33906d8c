/*
 * Works out where each window goes, in physical pixels, and applies it through the shell. Each
 * kind has a logical default size, which is multiplied by the monitor scale times the interface
 * scale. The work area near the window's point, its saved spot or the primary monitor bounds the
 * result. Saved placements from the store, a one-time `at` point and menu anchors override the
 * default spot. The result is then clamped into the work area. save_layout goes the other way: it
 * divides the window's size back to logical units and stores it per note id or per kind.
 */
#include "desktop/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "desktop/internal.hpp"
#include "util/failure.hpp"

namespace velmora::desktop {
namespace {

using shell::Point;
using shell::Size;
using shell::WorkArea;

// NaN gives 0, and values beyond the i32 range stick to its ends before the truncating cast. For
// example, 3e9 becomes 2147483647.
int32_t saturate(double v) {
  if (std::isnan(v)) return 0;
  if (v <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (v >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return int32_t(v);
}

int32_t sat64(int64_t v) {
  return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Width and height are forced to at least 1, and a zero, negative or NaN scale to 1.0. Later
// clamps and divisions then stay defined on a broken monitor report.
WorkArea usable(WorkArea w) {
  w.width = std::max(w.width, 1);
  w.height = std::max(w.height, 1);
  if (!(w.scale > 0)) w.scale = 1.0;
  return w;
}

WorkArea work_near(main::App& app, Point p) { return usable(app.shell->work_area(app.shell->monitor_at(p))); }

WorkArea work_primary(main::App& app) { return usable(app.shell->work_area(app.shell->primary_monitor())); }

// Logical default size of a kind.
std::pair<double, double> default_size(const View& v, const WorkArea& work, double h) {
  const std::string& k = v.kind;
  // The panel's height is 85% of the work area, divided by h here so that multiplying by h later
  // gives back physical pixels. For example, a height of 1000 with h 1.25 gives 680 logical, which
  // becomes 850 px.
  if (k == "panel") return {300, 0.85 * work.height / h};
  if (k == "compose") return {380, 264};
  if (k == "note") return v.pinned ? std::pair{320.0, 235.0} : std::pair{400.0, 265.0};
  if (k == "menu") {
    if (v.mode == "share") return {290, 394};
    if (v.owner == "panel") return {268, 261};
    return {264, 341};
  }
  if (k == "preview") return v.mode == "qr" ? std::pair{318.0, 342.0} : std::pair{620.0, 460.0};
  if (k == "settings") return {448, 600};
  if (k == "about") return {440, 350};
  if (k == "toast") return {350, 55};
  // An unknown kind throws, with the text the page shows.
  throw util::Failure("Unbekanntes Fenster.");
}

// True only for a menu or preview whose owner window still exists.
bool owner_window(main::App& app, const View& v) {
  return (v.kind == "menu" || v.kind == "preview") && !v.owner.empty() && app.shell->has_window(v.owner);
}

// Counts under the views lock, which is released when the function returns.
size_t pinned_notes(main::App& app) {
  auto views = detail::desk(app).views.lock();
  return size_t(std::count_if(views->begin(), views->end(),
                              [](const auto& e) { return e.second.kind == "note" && e.second.pinned; }));
}

// A note without an id has nothing saved, so it is left out.
bool has_saved_kind(const View& v) {
  return (v.kind == "note" && v.id) || v.kind == "compose" || v.kind == "settings" || v.kind == "about";
}

// The minimum sizes are 300×220 logical for compose and 220×40 for a note. Each is capped at the
// work area so the minimum never exceeds the monitor.
void set_size_limits(main::App& app, std::string_view label, const View& v, const WorkArea& work, double h) {
  if (v.kind == "compose")
    app.shell->set_min_size(label, Size{std::min(trunc_i32(300 * h), work.width), std::min(trunc_i32(220 * h), work.height)});
  else if (v.kind == "note")
    app.shell->set_min_size(label, Size{std::min(trunc_i32(220 * h), work.width), std::min(trunc_i32(40 * h), work.height)});
}

}  // namespace

int32_t round_i32(double v) { return saturate(std::round(v)); }
int32_t trunc_i32(double v) { return saturate(std::trunc(v)); }

WindowGeometry window_geometry(main::App& app, const View& v, const std::optional<Geometry>& saved) {
  lock_check::outside_call("window_geometry");
  WorkArea work;
  // The work area is chosen in order from the `at` point, then the saved position, then the
  // primary monitor. For menus and previews, the owner's monitor then wins if its position can be
  // read.
  if (v.at) work = work_near(app, Point{(*v.at)[0], (*v.at)[1]});
  else if (saved) work = work_near(app, Point{saved->x, saved->y});
  else work = work_primary(app);
  if (owner_window(app, v)) {
    try {
      work = work_near(app, app.shell->position(v.owner));
    } catch (...) {
    }
  }
  const double ui = ui_scale(app);
  // Logical to physical factor. For example, a scale of 1.5 with interface scale 1.0 makes compose
  // 380×264 into 570×396.
  const double h = work.scale * ui;
  auto [lw, lh] = default_size(v, work, h);
  int32_t width = std::min(round_i32(lw * h), work.width);
  int32_t height = std::min(round_i32(lh * h), work.height);
  // The default is centred. 64-bit arithmetic keeps large offsets from overflowing.
  int64_t x = int64_t(work.x) + (int64_t(work.width) - width) / 2;
  int64_t y = int64_t(work.y) + (int64_t(work.height) - height) / 2;

  if (v.kind == "compose" || v.kind == "note") {
    // Notes and compose sit 330 logical px left of the right edge and 14% down. For example, work
    // x 0, width 1920, window 400 wide and h 1 give x = 1190.
    x = int64_t(work.x) + work.width - width - round_i32(330 * h);
    y = int64_t(work.y) + trunc_i32(0.14 * work.height);
    if (v.pinned) {
      // Pinned ones cascade 26 logical px down and left per pinned note already in views, wrapping
      // after 8. With 9 pinned, the offset is 26.
      int64_t offset = int64_t(round_i32(26 * h)) * int64_t(pinned_notes(app) % 8);
      y += offset;
      x -= offset;
    }
    // A saved placement replaces position and size. A size below 220×40 logical (capped by the
    // work area) is raised to it, then both are capped at the work area.
    if (saved) {
      x = saved->x;
      y = saved->y;
      width = round_i32(saved->w * h);
      if (width < std::min(round_i32(220 * h), work.width)) width = round_i32(220 * h);
      height = round_i32(saved->h * h);
      if (height < std::min(round_i32(40 * h), work.height)) height = round_i32(40 * h);
      width = std::min(width, work.width);
      height = std::min(height, work.height);
    }
    // A one-time `at` point beats the saved position but keeps the saved size.
    if (v.at) {
      x = (*v.at)[0];
      y = (*v.at)[1];
    }
  } else if (v.kind == "settings" || v.kind == "about") {
    if (saved) {
      x = saved->x;
      y = saved->y;
    }
  } else if (v.kind == "panel") {
    x = int64_t(work.x) + work.width - width - round_i32(10 * h);
    y = int64_t(work.y) + trunc_i32(0.04 * work.height);
  } else if (v.kind == "toast") {
    y = int64_t(work.y) + work.height - height - round_i32(30 * h);
  } else if (v.kind == "menu" && v.anchor && owner_window(app, v)) {
    Point o = app.shell->position(v.owner);
    double q = ui * app.shell->scale_factor(v.owner);
    const auto& a = *v.anchor;  // left, top, right, bottom in the owner's CSS px
    x = int64_t(o.x) + trunc_i32(a[2] * q) - width;
    if (x < work.x) x = int64_t(o.x) + trunc_i32(a[0] * q);
    y = int64_t(o.y) + trunc_i32(a[3] * q) + round_i32(6 * h);
    if (y + height > int64_t(work.y) + work.height) y = int64_t(o.y) + trunc_i32(a[1] * q) - round_i32(6 * h) - height;
  }
  // The final clamp keeps the window inside the work area. The max with 0 keeps the range valid.
  x = std::clamp<int64_t>(x, work.x, int64_t(work.x) + std::max<int64_t>(0, int64_t(work.width) - width));
  y = std::clamp<int64_t>(y, work.y, int64_t(work.y) + std::max<int64_t>(0, int64_t(work.height) - height));
  return WindowGeometry{work, sat64(x), sat64(y), width, height};
}

// Notes and compose with an id use their per-id placement. Compose without an id, settings and
// about use the per-kind layout. Everything else has nothing saved.
std::optional<Geometry> saved_geometry(main::App& app, const View& v) {
  lock_check::outside_call("store");
  if ((v.kind == "note" || v.kind == "compose") && v.id) return records(app).load_placement(*v.id);
  if (v.kind == "compose" || v.kind == "settings" || v.kind == "about") return records(app).load_window_layout(v.kind);
  return std::nullopt;
}

void apply_geometry(main::App& app, std::string_view label, const View& v, const std::optional<Geometry>& saved) {
  WindowGeometry g = window_geometry(app, v, saved);
  // Nothing is touched when the window already sits at the target.
  if (app.shell->position(label) == Point{g.x, g.y} && app.shell->size(label) == Size{g.width, g.height}) return;
  if (v.kind == "panel") hooks(app).queue_panel_hidden();
  // The minimum is cleared before moving and resizing so that old limits cannot block the new
  // size. The kind's limits are set again at the end.
  app.shell->set_min_size(label, std::nullopt);
  app.shell->set_max_size(label, Size{g.work.width, g.work.height});
  app.shell->set_position(label, Point{g.x, g.y});
  app.shell->set_size(label, Size{g.width, g.height});
  set_size_limits(app, label, v, g.work, g.work.scale * ui_scale(app));
}

void apply_saved_geometry(main::App& app, std::string_view label, const View& v) {
  apply_geometry(app, label, v, saved_geometry(app, v));
}

void place_window(main::App& app, std::string_view label, const View& v, bool force) {
  auto saved = saved_geometry(app, v);
  // Without a saved placement, a force or an `at` point, the window keeps its current geometry.
  if (!saved && !force && !v.at) return;
  apply_geometry(app, label, v, saved);
  // Saving right away stores the `at` point and clears it from the view. The saved restore height
  // is passed on so a collapsed note keeps it.
  if (v.at) save_layout(app, label, saved ? std::optional<int32_t>(saved->restore_h) : std::nullopt);
}

void save_layout(main::App& app, std::string_view label, std::optional<int32_t> restore_height) {
  auto v = view_of(app, label);
  if (!v || !has_saved_kind(*v)) return;
  Point p = app.shell->position(label);
  Size s = app.shell->size(label);
  // Physical size is divided by the window's scale factor times the interface scale. For example,
  // 600 px at factor 1.5 is stored as 400.
  double f = app.shell->scale_factor(label) * ui_scale(app);
  Geometry g;
  g.x = p.x;
  g.y = p.y;
  g.w = round_i32(s.w / f);
  g.h = round_i32(s.h / f);
  // A height above 48 is its own restore height. Otherwise the given restore height is used, then
  // the stored one, then 265. Heights below 49 count as collapsed.
  if (g.h > 48) {
    g.restore_h = g.h;
  } else if (restore_height) {
    g.restore_h = *restore_height;
  } else {
    auto saved = saved_geometry(app, *v);
    g.restore_h = saved ? saved->restore_h : 265;
  }
  g.collapsed = g.h < 49;
  if (v->id) records(app).save_placement(*v->id, g);
  else records(app).save_window_layout(v->kind, g);
  WorkArea work = work_near(app, p);
  app.shell->set_max_size(label, Size{work.width, work.height});
  // `at` is cleared under the views lock, so later placement uses the stored spot instead of the
  // one-time point.
  auto views = detail::desk(app).views.lock();
  auto it = views->find(std::string(label));
  if (it != views->end()) it->second.at.reset();
}

// Applies the defaults, ignoring `at` and the saved spot, and then forgets what the store holds. A
// note without an id has nothing stored and is left alone.
void reset_layout(main::App& app, std::string_view label) {
  auto v = view_of(app, label);
  if (!v || (v->kind == "note" && !v->id)) return;
  View fresh = *v;
  fresh.at.reset();
  apply_geometry(app, label, fresh, std::nullopt);
  lock_check::outside_call("store");
  if ((v->kind == "note" || v->kind == "compose") && v->id) records(app).forget_placement(*v->id);
  else records(app).forget_window_layout(v->kind);
}

void set_window_height(main::App& app, std::string_view label, int32_t a, std::optional<int32_t> restore_height) {
  // `a` is a logical height in 40..10000.
  if (a < 40 || a > 10000) throw util::Failure("Ungültige Höhe.");
  auto v = view_of(app, label);
  if (v && v->kind == "note" && v->id) {
    if (auto saved = saved_geometry(app, *v)) {
      Geometry g = *saved;
      // For a note with a saved placement, expanding restores the old restore height (at least 62)
      // if it was collapsed, or else takes `a`. Collapsing keeps the previous height as the
      // restore height unless it was already collapsed. For example, h 200 collapsing to 40 gives
      // restore 200; expanding to 100 then gives 200.
      if (a > 48) {
        g.h = g.restore_h = saved->collapsed ? std::max(saved->restore_h, 62) : a;
      } else {
        g.h = a;
        if (!saved->collapsed) g.restore_h = saved->h;
      }
      g.collapsed = a < 49;
      apply_geometry(app, label, *v, g);
      records(app).save_placement(*v->id, g);
      return;
    }
  }
  // Any other window keeps its width and gets the new height in physical px. It is saved only when
  // a restore height is given.
  Size s = app.shell->size(label);
  double f = app.shell->scale_factor(label) * ui_scale(app);
  app.shell->set_size(label, Size{s.w, round_i32(f * a)});
  if (restore_height) save_layout(app, label, restore_height);
}

void apply_ui_scale(main::App& app, int32_t percent) {
  // A percent of 0 means 100%. `d` is read before the new scale is stored; with nothing stored,
  // ui_scale gives 1.0.
  const double c = percent == 0 ? 1.0 : percent / 100.0;
  const double d = ui_scale(app);
  detail::desk(app).scale.with([&](double& s) { s = c; });
  auto views = detail::desk(app).views.copy();
  for (const auto& [label, v] : views) {
    if (!app.shell->has_window(label)) continue;
    hooks(app).queue_rescale(label, c);
    app.shell->set_zoom(label, c);
    if (v.kind != "note" && v.kind != "compose") {
      apply_saved_geometry(app, label, v);
      continue;
    }
    if (auto saved = saved_geometry(app, v)) {
      apply_geometry(app, label, v, saved);
      continue;
    }
    // Without a saved placement, the current size is scaled by c/d. For example, 400 px going from
    // 1.0 to 1.25 becomes 500, capped at the work area, and the position is clamped back inside.
    Size s = app.shell->size(label);
    Point p = app.shell->position(label);
    WorkArea work = work_near(app, p);
    set_size_limits(app, label, v, work, work.scale * c);
    Size n{std::min(round_i32(s.w * c / d), work.width), std::min(round_i32(s.h * c / d), work.height)};
    app.shell->set_size(label, n);
    int64_t x = std::clamp<int64_t>(p.x, work.x, int64_t(work.x) + std::max<int64_t>(0, int64_t(work.width) - n.w));
    int64_t y = std::clamp<int64_t>(p.y, work.y, int64_t(work.y) + std::max<int64_t>(0, int64_t(work.height) - n.h));
    app.shell->set_position(label, Point{sat64(x), sat64(y)});
  }
}

void relayout_displays(main::App& app) {
  {
    // Under the present lock, the panel is re-placed, as are open windows of saved kinds that have
    // no pending `at` point.
    auto present = detail::take_present(app);
    auto views = detail::desk(app).views.copy();
    auto open = detail::desk(app).open.copy();
    for (const auto& [label, v] : views) {
      if (!app.shell->has_window(label)) continue;
      bool saved_kind = (v.kind == "note" && v.id) || v.kind == "compose" || v.kind == "settings" || v.kind == "about";
      if (v.kind == "panel" || (saved_kind && !v.at && open.count(label))) apply_saved_geometry(app, label, v);
    }
  }
  // After monitors change, a full-screen application may now cover other windows, so a sweep runs
  // again.
  shell::MonitorId m = hooks(app).fullscreen_monitor();
  if (m != 0) spawn_fullscreen_sweep(app, m);
}

}  // namespace velmora::desktop
