// Window creation and the pool of note windows ("readers").
#include <algorithm>

#include "desktop/internal.hpp"
#include "util/failure.hpp"

namespace velmora::desktop {

using detail::desk;

void create_window(main::App& app, const std::string& label, const View& view) {
  lock_check::outside_call("create_window");
  auto saved = saved_geometry(app, view);
  WindowGeometry g = window_geometry(app, view, saved);
  // Readiness is checked after the geometry is computed but before any shell call.
  if (!app.ready.load()) throw util::Failure("Fenstersystem noch nicht bereit.");
  const bool editor = view.kind == "compose" || view.kind == "note";
  const double ui = ui_scale(app);
  // h multiplies the work area's scale by the UI scale. Example: scale 1.5 and ui 1.0 give a
  // compose minimum width of 450, capped at g.width.
  const double h = g.work.scale * ui;
  shell::WindowSpec spec;
  spec.label = label;
  spec.position = shell::Point{g.x, g.y};
  spec.size = shell::Size{g.width, g.height};
  spec.resizable = editor;
  // Editors are resizable windows in the normal layer; every other kind is created always on top.
  spec.always_on_top = !editor;
  if (view.kind == "compose")
    spec.min_size = shell::Size{std::min(trunc_i32(300 * h), g.width), std::min(trunc_i32(220 * h), g.height)};
  else if (view.kind == "note")
    spec.min_size = shell::Size{std::min(trunc_i32(220 * h), g.width), std::min(trunc_i32(40 * h), g.height)};
  // A popup is owned by its window only while that window exists in the shell.
  if ((view.kind == "menu" || view.kind == "preview") && !view.owner.empty() && app.shell->has_window(view.owner))
    spec.owner = view.owner;
  app.shell->create_window(spec);
  try {
    hooks(app).queue_apply_glass(label, view.kind, ui);
    if (ui != 1.0) app.shell->set_zoom(label, ui);
    // When the shell did not take the requested position or size, the saved geometry is applied
    // again.
    if (app.shell->position(label) != spec.position || app.shell->size(label) != spec.size)
      apply_saved_geometry(app, label, view);
  } catch (...) {
    // A window that failed its first zoom or placement would stay hidden
    // without a View; remove it with the error.
    try {
      app.shell->destroy_window(label);
    } catch (...) {
    }
    throw;
  }
}

void create_window_task(main::App& app, const std::string& label, const View& view) {
  // Returns without creating anything when the view was removed before this task ran.
  if (!view_of(app, label)) return;
  try {
    create_window(app, label, view);
  } catch (const std::exception& e) {
    // On failure the view and its open mark are dropped, its active note is cleared, and the panel
    // receives the error text as a JSON string.
    std::optional<View> removed;
    {
      auto views = desk(app).views.lock();
      auto it = views->find(label);
      if (it != views->end()) {
        removed = it->second;
        views->erase(it);
      }
    }
    detail::erase_from(desk(app).open, label);
    if (removed && removed->id) clear_active_note(app, removed->id);
    detail::emit_quiet(app, "panel", "open-error", nlohmann::json(std::string(e.what())).dump());
    return;
  }
  // Closed while it was being created: nothing may keep the window.
  if (!view_of(app, label)) {
    try {
      app.shell->destroy_window(label);
    } catch (...) {
    }
  }
}

// Keeps a single idle reader. It returns when a free reader exists, or when an unpinned card-hover
// preview already shows the hovered card (or, with no hovered card tracked, shows no note).
void ensure_spare_reader(main::App& app) {
  Desk& d = desk(app);
  if (d.quitting.load()) return;
  std::optional<int64_t> hovered;
  bool tracked = false;
  {
    auto h = d.hover.lock();
    tracked = h->active && h->hovered_card.has_value();
    if (h->active) hovered = h->hovered_card;
  }
  std::string label;
  View fresh = new_view("note");
  {
    auto views = d.views.lock();
    for (const auto& [l, v] : *views) {
      if (is_free_note_view(v)) return;
      bool preview = v.kind == "note" && v.mode == "card-hover" && !v.pinned && !v.always_on_top;
      if (preview && (tracked ? v.id == hovered : !v.id)) return;
    }
    // The label and view are reserved under the same lock as the check, so concurrent calls cannot
    // both add a reader; fetch_add keeps the numbers unique.
    label = "reader-" + std::to_string(d.next_reader.fetch_add(1));
    (*views)[label] = fresh;
  }
  main::App* a = &app;
  // The window itself is built on a spawned task. create_window_task skips or destroys it if the
  // view is gone by then.
  detail::spawn(app, [a, label, fresh] { create_window_task(*a, label, fresh); });
}

void ensure_spare_reader_for_panel(main::App& app) {
  Desk& d = desk(app);
  if (hooks(app).fullscreen_on_primary() || !detail::in_set(d.open, "panel")) return;
  {
    auto h = d.hover.lock();
    if (h->active) return;
    // Starts a new hover session: the epoch rises and both the exclusions and the hovered card are
    // reset. An active session is left as it is.
    h->active = true;
    h->epoch += 1;
    h->excluded.clear();
    h->hovered_card.reset();
  }
  ensure_spare_reader(app);
}

void suspend_spare_reader(main::App& app) {
  // Does nothing while the panel is open. Otherwise a free reader's webview gets the activity
  // change, or a spare reader is created when none exists.
  if (detail::in_set(desk(app).open, "panel")) return;
  if (auto free = find_free_note_view(app)) {
    if (app.shell->has_window(free->first)) hooks(app).queue_webview_activity(free->first, true);
    return;
  }
  ensure_spare_reader(app);
}

}  // namespace velmora::desktop
