// The compose window's requests, generations, pin, layer and shortcut.
#include "desktop/internal.hpp"
#include "util/failure.hpp"

namespace velmora::desktop {

using detail::desk;

// The shell's accelerator form of "Ctrl+Alt+N" and "Ctrl+Alt+Shift+N".
const char* const kComposeShortcut = "<Ctrl><Alt>n";
// The second combination, registered only when the first one cannot be.
const char* const kComposeShortcutFallback = "<Ctrl><Alt><Shift>n";

namespace {

std::optional<int64_t> pinned_note(const std::optional<View>& v) {
  // Returns an id only for a view that exists, is pinned and has an id. Comparing two results
  // shows whether the pinned notes changed.
  return v && v->pinned && v->id ? v->id : std::nullopt;
}

void require_compose(const std::string& caller) {
  if (caller != "compose") throw util::Failure("Kein Eingabefenster.");
}

}  // namespace

// The generation rises by one with each dismissal. A call carrying any other value is treated as
// stale.
uint64_t compose_generation(main::App& app) { return desk(app).compose.lock()->generation; }

std::optional<View> compose_next(main::App& app, const std::string& caller, uint64_t generation) {
  require_compose(caller);
  Desk& d = desk(app);
  auto q = d.compose.lock();
  // Hands out queued requests one per call, oldest first. It returns none for a stale generation,
  // while quitting, or when the queue is empty.
  if (generation != q->generation || d.quitting.load() || q->requests.empty()) return std::nullopt;
  View v = std::move(q->requests.front());
  q->requests.pop_front();
  return v;
}

void present_compose(main::App& app, const std::string& caller, uint64_t generation, const View& request) {
  require_compose(caller);
  Desk& d = desk(app);
  {
    auto q = d.compose.lock();
    // Presents only after the queue is drained. The page fetches every pending request through
    // compose_next and presents the last one it got.
    if (generation != q->generation || !q->requests.empty() || d.quitting.load()) return;
  }
  View v = new_view("compose");
  v.owner = request.owner;
  v.at = request.at;
  v.id = request.id;
  v.pinned = request.pinned;
  // For a saved note, the store's flag overrides the request's.
  v.always_on_top = request.id ? records(app).note_flags(*request.id).always_on_top : request.always_on_top;
  auto previous = view_of(app, "compose");
  const bool presented = detail::in_set(d.open, "compose") && previous && previous->id == v.id;
  detail::store_view(app, "compose", v);
  if (pinned_note(previous) != pinned_note(v)) notify_notes_changed(app);
  // When compose is already open on the same note and the request gives no position, the window
  // keeps its place. Example: reopening note 7 while compose shows 7 without at skips
  // place_window.
  if (!(presented && !request.at)) place_window(app, "compose", v, true);
  detail::insert_into(d.open, "compose");
  present_window(app, "compose", v);
  if (request.pinned) hooks(app).report_window_ready("note", request.id);
}

bool dismiss_compose(main::App& app, const std::string& caller, uint64_t generation) {
  require_compose(caller);
  Desk& d = desk(app);
  {
    auto q = d.compose.lock();
    if (generation != q->generation) return false;
    // The generation is raised before the hide, so requests that still carry the old value are
    // stale at once.
    q->generation = generation + 1;
  }
  try {
    lock_check::outside_call("hide");
    app.shell->hide("compose");
  } catch (...) {
    // Give the page its generation back, unless another dismissal moved on.
    auto q = d.compose.lock();
    // Rolled back only if the value is still generation + 1, so a later dismissal's increment is
    // not undone.
    if (q->generation == generation + 1) q->generation = generation;
    throw;
  }
  detail::erase_from(d.open, "compose");
  std::optional<View> previous;
  {
    auto views = d.views.lock();
    auto it = views->find("compose");
    if (it != views->end()) previous = it->second;
    (*views)["compose"] = new_view("compose");
  }
  if (pinned_note(previous)) notify_notes_changed(app);
  hooks(app).set_layer("compose", false);
  hooks(app).voice_cancel();
  // Tells the page the new generation, which its later calls must carry.
  detail::emit(app, "compose", "compose-reset", std::to_string(generation + 1));
  exit_when_editors_closed(app);
  return true;
}

void bind_compose_note(main::App& app, uint64_t generation, int64_t id) {
  Desk& d = desk(app);
  // Locks compose, then views. The note is bound only while the generation is current, so a save
  // that finishes after a dismissal leaves the fresh view alone.
  auto q = d.compose.lock();
  auto views = d.views.lock();
  if (generation != q->generation) return;
  auto it = views->find("compose");
  if (it != views->end()) it->second.id = id;
}

void set_compose_pinned(main::App& app, bool value) {
  {
    auto views = desk(app).views.lock();
    auto it = views->find("compose");
    if (it != views->end()) it->second.pinned = value;
  }
  notify_notes_changed(app);
}

std::optional<int64_t> pinned_compose_note(main::App& app) { return pinned_note(view_of(app, "compose")); }

// Walks the views in label order, starting after after. With a note, it matches compose and note
// windows showing that note; without one, it matches only an unsaved compose window. Example:
// compose and reader-1 both on note 3 yield "compose", then "reader-1", then none.
std::optional<std::string> next_window_of_note(const std::map<std::string, View>& views, std::optional<int64_t> note,
                                               const std::optional<std::string>& after) {
  auto it = after ? views.upper_bound(*after) : views.begin();
  for (; it != views.end(); ++it) {
    const View& v = it->second;
    if (note ? ((v.kind == "compose" || v.kind == "note") && v.id == note) : (it->first == "compose" && !v.id))
      return it->first;
  }
  return std::nullopt;
}

void set_note_foreground(main::App& app, std::optional<int64_t> id, std::optional<uint64_t> generation, bool value) {
  Desk& d = desk(app);
  auto present = detail::take_present(app);
  std::optional<int64_t> target;
  // With a generation, the target is the given id or the compose window's own note. For an unsaved
  // draft the target is none: the store write is skipped, but the compose window still changes
  // layer.
  if (generation) {
    auto compose = view_of(app, "compose");
    if (!compose) throw util::Failure("Kein Eingabefenster.");
    if (*generation != compose_generation(app)) throw util::Failure("Der Entwurf wurde bereits geschlossen.");
    if (id && id != compose->id) throw util::Failure("Der Entwurf wurde bereits geschlossen.");
    target = id ? id : compose->id;
  } else {
    if (!id) throw util::Failure("Notiz fehlt.");
    target = id;
  }
  if (target) {
    lock_check::outside_call("store");
    records(app).set_foreground_note(*target, value);
  }
  std::vector<std::string> labels;
  {
    // Flags are set and labels collected under the views lock. The shell calls and events run
    // after it is released.
    auto views = d.views.lock();
    for (auto label = next_window_of_note(*views, target, std::nullopt); label;
         label = next_window_of_note(*views, target, label)) {
      (*views)[*label].always_on_top = value;
      labels.push_back(*label);
    }
  }
  for (const auto& label : labels) {
    if (!app.shell->has_window(label)) continue;
    hooks(app).set_layer(label, value);
    detail::emit_quiet(app, label, "note-foreground", value ? "true" : "false");
  }
  // Bringing a note forward removes it from the panel's pick and clears it as the active note.
  if (value && target) {
    {
      auto h = d.hover.lock();
      if (h->panel_pick == target) h->panel_pick.reset();
    }
    clear_active_note(app, target);
  }
}

void register_compose_shortcut(main::App& app) {
  // Nothing is registered while fullscreen_monitor returns nonzero.
  if (hooks(app).fullscreen_monitor() != 0) return;
  main::App* a = &app;
  // Holds a raw App pointer, so the App must outlive the registration. A set on_global_shortcut
  // takes precedence over opening compose.
  auto on_press = [a] {
    if (a->on_global_shortcut) a->on_global_shortcut();
    else open_view_task(*a, "compose");
  };
  // Our own earlier grab (left by a sweep that ended early) is no sign that
  // another program holds the keys: release it first.
  try {
    app.shell->unregister_shortcuts();
  } catch (...) {
  }
  try {
    app.shell->register_shortcut(kComposeShortcut, on_press);
    return;
  } catch (...) {
  }
  bool fallback = false;
  try {
    app.shell->register_shortcut(kComposeShortcutFallback, on_press);
    fallback = true;
  } catch (...) {
  }
  // exchange makes the toast appear at most once per Desk. It is reached only when the first
  // combination failed.
  if (desk(app).shortcut_notice.exchange(true)) return;
  show_toast(app,
             fallback ? "Strg + Alt + N ist belegt. Strg + Alt + Umschalt + N öffnet eine Notiz."
                      : "Die Tastenkürzel sind belegt. Öffne die Sidebar über das Symbol im Infobereich.",
             std::nullopt);
}

}  // namespace velmora::desktop
