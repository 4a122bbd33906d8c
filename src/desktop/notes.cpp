// The active note, the notes revision, toasts and parking.
#include "desktop/internal.hpp"
#include "util/failure.hpp"

namespace velmora::desktop {

using detail::desk;

void notify_notes_changed(main::App& app) {
  Desk& d = desk(app);
  // fetch_add returns the old value, so the event carries the new revision; from 4 the panel
  // receives 5.
  uint64_t revision = d.notes_revision.fetch_add(1) + 1;
  // The event is sent only while the panel is in the open set, and a send failure is dropped.
  if (detail::in_set(d.open, "panel")) detail::emit_quiet(app, "panel", "notes-changed", std::to_string(revision));
}

std::optional<int64_t> active_note(main::App& app) {
  auto a = desk(app).active.lock();
  // An empty slot yields nullopt, which emit_active_note sends as the JSON literal null.
  return *a ? std::optional<int64_t>((*a)->id) : std::nullopt;
}

void emit_active_note(main::App& app) {
  if (!detail::in_set(desk(app).open, "panel")) return;
  auto a = active_note(app);
  detail::emit_quiet(app, "panel", "active-note", a ? std::to_string(*a) : "null");
}

void clear_active_note(main::App& app, std::optional<int64_t> id) {
  {
    auto a = desk(app).active.lock();
    // Clears only when the active note matches the given id; a missing id or a different active
    // note leaves the slot as it is and emits nothing.
    if (!*a || !id || (*a)->id != *id) return;
    a->reset();
  }
  emit_active_note(app);
}

void show_toast(main::App& app, const std::string& message, std::optional<std::string> undo) {
  View v = new_view("toast");
  // Keys in ascending order, as every generic payload.
  v.payload = nlohmann::json{{"message", message},
                             {"stamp", now_ms(app)},
                             {"undo", undo ? nlohmann::json(*undo) : nlohmann::json(nullptr)}};
  try {
    open_view(app, std::move(v), true, false, 0);
  } catch (...) {
  }
}

void toast_error_task(main::App& app, const std::string& message) {
  main::App* a = &app;
  // The toast opens from the pool through a captured pointer, so app must outlive the job.
  detail::spawn(app, [a, message] { show_toast(*a, message, std::nullopt); });
}

void park_window(main::App& app, const std::string& caller) {
  auto v = view_of(app, caller);
  if (!v || v->kind != "note" || !v->id || v->always_on_top)
    throw util::Failure("Das Fenster kann nicht auf dem Desktop abgelegt werden.");
  if (!hooks(app).park(caller)) throw util::Failure("Das Fenster konnte nicht abgelegt werden.");
  {
    auto h = desk(app).hover.lock();
    // A parked note also stops being the panel's pick.
    if (h->panel_pick == v->id) h->panel_pick.reset();
  }
  clear_active_note(app, v->id);
}

}  // namespace velmora::desktop
