// Presenting windows once their page is ready, and the start-up restore.
#include <chrono>

#include "desktop/internal.hpp"
#include "util/failure.hpp"

namespace velmora::desktop {

using detail::desk;

// Only note windows get their time stamped in d.appeared here. The "appeared" event goes out for
// every kind and carries the same millisecond value as text. This does not notify
// d.appeared_changed; record_appeared in window_ready does.
void emit_appeared(main::App& app, const std::string& label, const View& view) {
  int64_t now = now_ms(app);
  if (view.kind == "note") {
    auto a = desk(app).appeared.lock();
    (*a)[label] = now;
  }
  detail::emit_quiet(app, label, "appeared", std::to_string(now));
}

namespace {

// `may_take`: false keeps the window from taking the foreground, whatever its kind.
void show_window(main::App& app, const std::string& label, const View& v, bool may_take) {
  Desk& d = desk(app);
  Hooks& h = hooks(app);
  // A monitor id of 0 is taken as no fullscreen monitor, so covered is true only when one exists
  // and this window lies on it.
  shell::MonitorId fm = h.fullscreen_monitor();
  const bool covered = fm != 0 && h.window_on_monitor(label, fm);
  if (v.kind == "menu") {
    // A menu is not shown but told to close, with its popup_generation as text, when the panel
    // that owns it is not open or when a fullscreen window covers it.
    if ((v.owner == "panel" && !detail::in_set(d.open, "panel")) || covered) {
      detail::emit(app, "menu", "close-editor", write_popup_generation_text(v));
      return;
    }
  } else if (covered) {
    // Any other covered window is parked in d.suspended and not shown. Every window that gets past
    // these checks leaves that set on the next line.
    detail::insert_into(d.suspended, label);
    return;
  }
  detail::erase_from(d.suspended, label);
  // The panel goes only through set_panel_visible and emits no "appeared" here.
  if (v.kind == "panel") {
    set_panel_visible(app, true);
    return;
  }
  if (v.kind == "toast") {
    h.show_no_activate(label);
    emit_appeared(app, label, v);
    return;
  }
  // Menus and previews whose owner window exists are made owned by it and kept above it. A failure
  // here is swallowed so the window is still shown.
  if ((v.kind == "menu" || v.kind == "preview") && !v.owner.empty() && app.shell->has_window(v.owner)) {
    try {
      app.shell->set_owner(label, v.owner);
      app.shell->set_keep_above(label, true);
    } catch (...) {
    }
  }
  const bool editor = v.kind == "note" || v.kind == "compose";
  bool take = false;
  // Card-hover notes never take the foreground. They are raised only while their note is the
  // hovered card. Otherwise only pinned or always-on-top ones get their layer restored, and the
  // rest are left as they are; "appeared" is emitted in every case.
  if (v.kind == "note" && v.mode == "card-hover") {
    std::optional<int64_t> hovered = d.hover.lock()->hovered_card;
    if (hovered == v.id) h.hover_raise(label, v.always_on_top);
    else if (v.pinned || v.always_on_top) h.restore_layer(label, v.always_on_top);
    emit_appeared(app, label, v);
    return;
  }
  if (v.kind == "note") {
    if (v.pinned || v.always_on_top) {
      take = true;
    } else {
      // With an active note, only that note's window takes the foreground. With none, only a free
      // note (no id) does. Example: active 7, view id 7 takes; view id 9 does not; no active note
      // and no view id takes.
      auto active = active_note(app);
      take = active ? active == v.id : !v.id;
    }
  } else {
    take = true;  // compose, menu, preview, settings, about
  }
  // Restore mode and a false may_take override every choice above.
  if (v.mode == "restore" || !may_take) take = false;
  if (take) {
    if (editor) {
      // Editors remember the foreign foreground window before they take it. They also set their
      // layer, and unless always on top they activate the desktop band.
      h.remember_foreign_foreground();
      h.set_layer(label, v.always_on_top);
      if (!v.always_on_top) h.activate_desktop_band(label);
    }
    try {
      app.shell->show(label, true);
      app.shell->focus(label);
    } catch (...) {
    }
    // When the shown note really became foreground and is the active note, the active note's tick
    // is reset.
    if (v.kind == "note" && v.id && h.is_foreground(label)) {
      auto a = d.active.lock();
      if (*a && (*a)->id == *v.id) (*a)->tick.reset();
    }
  } else if (editor) {
    h.restore_layer(label, v.always_on_top);
  } else {
    h.show_no_activate(label);
  }
  emit_appeared(app, label, v);
}

}  // namespace

// Presents with may_take true; restore mode still keeps the foreground back inside show_window.
void present_window(main::App& app, const std::string& label, const View& v) { show_window(app, label, v, true); }

void window_ready(main::App& app, const std::string& caller, std::optional<int64_t> id) {
  Desk& d = desk(app);
  Hooks& h = hooks(app);
  std::unique_lock<RankedMutex> present;
  // The present lock is taken only when the page reports a note id or the label starts with
  // "reader-". It is held until the function returns.
  if (id || caller.rfind("reader-", 0) == 0) present = detail::take_present(app);
  auto v = view_of(app, caller);
  if (!v) return;
  // Stamps the caller in d.appeared and wakes anyone in wait_while_appeared.
  auto record_appeared = [&] {
    {
      auto a = d.appeared.lock();
      (*a)[caller] = now_ms(app);
    }
    d.appeared_changed.notify_all();
  };
  if (is_free_note_view(*v)) {
    // A free note reporting an id is ignored. Without one, it is stamped, and its webview activity
    // is queued only while the panel is not open.
    if (id) return;
    record_appeared();
    if (!detail::in_set(d.open, "panel")) h.queue_webview_activity(caller, true);
    return;
  }
  // A note whose ready carries no id, or another id than its view, is sent its context again and
  // is not shown.
  if (v->kind == "note" && (!id || v->id != id)) {
    // Like every send of "ready", a failed one is ignored.
    try {
      detail::emit_context(app, caller, *v);
    } catch (...) {
    }
    return;
  }
  record_appeared();
  const bool reloaded = detail::take_reloaded(app, caller);
  // While quitting, a ready note, or compose while it is open, is asked to save instead of being
  // shown. Other windows are left alone.
  if (d.quitting.load()) {
    if (v->kind == "note" || (caller == "compose" && detail::in_set(d.open, "compose")))
      detail::ask_to_save(app, caller);
    return;
  }
  if (caller == "compose") {
    h.queue_webview_activity(caller, true);
    h.report_window_ready("compose", std::nullopt);
    return;
  }
  if (v->mode == "card-hover") {
    // When the note is gone it is dropped from d.open and told to close with "removed". When it is
    // neither pinned nor on top, nor the hovered card while hover is active, it is only dropped
    // from d.open, so the branch below closes it with "selection".
    if (!id) throw util::Failure("Notiz fehlt.");
    if (!records(app).note_exists(*id)) {
      detail::erase_from(d.open, caller);
      detail::emit_quiet(app, caller, "close-editor", "\"removed\"");
      return;
    }
    auto hv = d.hover.lock();
    if (!(v->pinned || v->always_on_top || (hv->active && hv->hovered_card == id))) {
      auto open = d.open.lock();
      open->erase(caller);
    }
  }
  if (detail::in_set(d.open, caller)) {
    if (v->kind == "note") place_window(app, caller, *v, false);
    // A page loaded again after its web process ended, in a window still
    // shown: the window stays where it is, without taking the foreground.
    const bool may_take = !(reloaded && app.shell->is_visible(caller));
    // Restore-mode windows are held back while loading is active; present_restored_windows shows
    // them afterwards.
    if (!(v->mode == "restore" && h.loading_active())) show_window(app, caller, *v, may_take);
    if (v->kind == "note" && v->mode != "card-hover") h.grip_arm_timer(5, 120);
  } else if (v->kind == "note") {
    detail::emit_quiet(app, caller, "close-editor", "\"selection\"");
  } else if (caller == "panel") {
    h.queue_webview_activity(caller, true);
  }
  h.report_window_ready(v->kind, id);
}

void present_restored_windows(main::App& app) {
  Desk& d = desk(app);
  // Works on a copy, so the views lock is not held while windows are presented.
  auto views = d.views.copy();
  for (const auto& [label, v] : views) {
    if (v.mode != "restore") continue;
    if (!detail::has_appeared(app, label) || !detail::in_set(d.open, label)) continue;
    // Only windows that appeared, are still open, exist and are hidden are presented. A failure
    // skips that window and the loop goes on.
    if (!app.shell->has_window(label) || app.shell->is_visible(label)) continue;
    try {
      present_window(app, label, v);
    } catch (...) {
    }
  }
  hooks(app).update_edge_visibility(true);
  ensure_spare_reader(app);
}

// Opens the panel, then compose, then each pinned note in restore mode. A failed open still
// reports ready for its kind and id and shows the error as a toast, so the following windows are
// still tried.
void startup_restore_task(main::App& app, const std::vector<int64_t>& pinned_ids) {
  auto attempt = [&](const View& v) {
    try {
      open_view(app, v, v.kind == "note", false, 0);
    } catch (const std::exception& e) {
      hooks(app).report_window_ready(v.kind, v.id);
      show_toast(app, e.what(), std::nullopt);
    }
  };
  register_compose_shortcut(app);
  attempt(new_view("panel"));
  attempt(new_view("compose"));
  for (int64_t id : pinned_ids) {
    View v = new_view("note");
    v.id = id;
    v.pinned = true;
    v.mode = "restore";
    attempt(v);
  }
}

// Waits at most 24 ms for the label to leave d.appeared. It returns true when the label is still
// there at the timeout, and false once it is gone or was never there. Holding the present lock
// while calling this is reported.
bool wait_while_appeared(main::App& app, const std::string& label) {
  Desk& d = desk(app);
  if (lock_check::holds(Rank::present)) lock_check::report("waiting for a preview while holding the present lock");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(24);
  auto a = d.appeared.lock();
  while (a->count(label)) {
    if (d.appeared_changed.wait_until(a.guard(), deadline) == std::cv_status::timeout) return a->count(label) > 0;
  }
  return false;
}

}  // namespace velmora::desktop
