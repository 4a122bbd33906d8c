// Stepping aside for full-screen applications.
#include "desktop/internal.hpp"

namespace velmora::desktop {

using detail::desk;

// Runs the sweep on a spawned task. Only a pointer to the app is captured, so the app must outlive
// the task.
void spawn_fullscreen_sweep(main::App& app, shell::MonitorId monitor) {
  main::App* a = &app;
  detail::spawn(app, [a, monitor] { fullscreen_sweep_task(*a, monitor); });
}

void fullscreen_sweep_task(main::App& app, shell::MonitorId monitor) {
  Desk& d = desk(app);
  Hooks& h = hooks(app);
  // The sweep lock lets one sweep run at a time. Each sweep rechecks the full-screen monitor and
  // leaves if it changed, so only the sweep for the current monitor acts.
  std::lock_guard sweep(d.sweep);
  if (h.fullscreen_monitor() != monitor) return;  // a newer sweep follows
  // Monitor 0 means no full-screen application: the compose shortcut comes back. Otherwise the
  // shortcuts are dropped, and a failure to drop them is ignored.
  if (monitor != 0) {
    try {
      app.shell->unregister_shortcuts();
    } catch (...) {
    }
  } else {
    register_compose_shortcut(app);
  }
  if (monitor != 0 && monitor == app.shell->primary_monitor()) h.update_edge_visibility(false);
  else h.set_panel_window(detail::in_set(d.open, "panel"));
  for (const auto& label : app.shell->labels()) {
    if (h.fullscreen_monitor() != monitor) break;
    const bool here = monitor != 0 && h.window_on_monitor(label, monitor);
    const bool visible = app.shell->is_visible(label);
    // A visible window on the full-screen monitor is hidden. A menu is closed with its popup
    // generation instead of being suspended. Any other window is recorded in `suspended` and told
    // so before it hides.
    if (here) {
      if (!visible) continue;
      auto menu = label == "menu" ? view_of(app, label) : std::nullopt;
      if (menu) {
        h.hide_window(label);
        detail::emit_quiet(app, label, "close-editor", write_popup_generation_text(*menu));
      } else {
        detail::insert_into(d.suspended, label);
        detail::emit_quiet(app, label, "suspended", "true");
        h.hide_window(label);
      }
      continue;
    }
    // Windows off that monitor are acted on only if this erase finds them suspended. They are
    // reshown only when hidden, still open and already appeared. Notes and compose get their layer
    // back, and the panel and the rest show without activation.
    if (!detail::erase_from(d.suspended, label)) continue;
    detail::emit_quiet(app, label, "suspended", "false");
    if (visible || !detail::in_set(d.open, label) || !detail::has_appeared(app, label)) continue;
    auto v = view_of(app, label);
    if (v && (v->kind == "note" || v->kind == "compose")) {
      h.restore_layer(label, v->always_on_top);
      emit_appeared(app, label, *v);
    } else if (label == "panel") {
      h.queue_webview_activity(label, false);
      h.show_no_activate(label);
    } else {
      h.show_no_activate(label);
    }
  }
}

}  // namespace velmora::desktop
