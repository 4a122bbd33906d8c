/*
 * Accessors over the App's desk state. Each takes the Desk from the app and throws "Desk fehlt."
 * when there is none; view_of instead returns nothing. They read its locked fields or build the
 * hooks and records on first use, and they answer lookups of views by label or note id.
 */
#include <chrono>
#include <cmath>

#include "desktop/desktop.hpp"
#include "shell/shell.hpp"
#include "util/failure.hpp"

namespace velmora::desktop {

namespace {
Desk& desk_of(main::App& app) {
  if (!app.desk) throw util::Failure("Desk fehlt.");
  return *app.desk;
}
}  // namespace

double ui_scale(main::App& app) {
  double s = desk_of(app).scale.copy();
  // A scale that is zero, negative or NaN yields 1.0.
  return (s > 0.0) ? s : 1.0;  // NaN compares false too
}

std::unique_lock<RankedMutex> take_setting(main::App& app) {
  // Taking this lock on the main thread is only reported; the lock is still taken.
  if (app.shell && app.shell->is_main_thread()) lock_check::report("setting lock taken on the main thread");
  return std::unique_lock<RankedMutex>(desk_of(app).setting);
}

Hooks& hooks(main::App& app) {
  Desk& d = desk_of(app);
  // A function-local mutex makes concurrent first calls build a single Hooks; hooks and records
  // each have their own.
  static std::mutex install;
  std::lock_guard lock(install);
  if (!d.hooks) d.hooks = std::make_unique<Hooks>(app);
  return *d.hooks;
}

Records& records(main::App& app) {
  Desk& d = desk_of(app);
  static std::mutex install;
  std::lock_guard lock(install);
  if (!d.records) {
    // Without a store this throws and caches nothing, so a later call tries again.
    if (!app.store) throw util::Failure("Datenbank vorübergehend nicht verfügbar.");
    d.records = store_records(*app.store);
  }
  return *d.records;
}

int64_t now_ms(main::App& app) {
  Desk& d = desk_of(app);
  // A clock set on the desk replaces the system clock, giving callers a controlled time.
  if (d.clock) return d.clock();
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::optional<View> view_of(main::App& app, std::string_view label) {
  if (!app.desk) return std::nullopt;
  auto views = app.desk->views.lock();
  auto it = views->find(std::string(label));
  if (it == views->end()) return std::nullopt;
  // Returns a copy; the views lock is released on return.
  return it->second;
}

std::optional<std::string> note_window_label(main::App& app, int64_t id) {
  auto views = desk_of(app).views.lock();
  // The first match in the map's order wins.
  for (const auto& [label, v] : *views)
    if (v.kind == "note" && v.id == id) return label;
  return std::nullopt;
}

bool is_free_note_view(const View& view) { return view.kind == "note" && !view.id; }

bool has_free_note_view(main::App& app) { return find_free_note_view(app).has_value(); }

std::optional<std::pair<std::string, View>> find_free_note_view(main::App& app) {
  auto views = desk_of(app).views.lock();
  for (const auto& [label, v] : *views)
    if (is_free_note_view(v)) return std::make_pair(label, v);
  return std::nullopt;
}

bool note_has_no_window(main::App& app, std::optional<int64_t> id) {
  // False for an empty id; true only for an id that no note window shows.
  return id && !note_window_label(app, *id);
}

bool is_window_visible_opt(main::App& app, const std::optional<std::string>& label) {
  return label && app.shell->is_visible(*label);
}

std::optional<std::string> window_not_on_fullscreen_monitor(main::App& app, const std::optional<std::string>& label) {
  if (!label) return std::nullopt;
  Hooks& h = hooks(app);
  shell::MonitorId m = h.fullscreen_monitor();
  // The label comes back unless a fullscreen monitor exists and the window lies on it.
  if (m != 0 && h.window_on_monitor(*label, m)) return std::nullopt;
  return label;
}

}  // namespace velmora::desktop
