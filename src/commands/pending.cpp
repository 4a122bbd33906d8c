#include "commands/pending.hpp"

#include "util/failure.hpp"

namespace velmora::commands {

void voice_request(main::App&, const std::string&) { throw util::Failure("Diktat ist nicht verfügbar."); }

nlohmann::json share_note(main::App&, const std::string&, const store::Note&, const std::string&) {
  throw util::Failure("Diese Funktion ist nicht verfügbar.");
}

}  // namespace velmora::commands

#include "desktop/desk.hpp"
#include "shell/shell.hpp"

namespace velmora::commands::wm {

namespace {
[[noreturn]] void unavailable() { throw util::Failure("Fenstersystem noch nicht bereit."); }
}  // namespace

uint64_t compose_generation(main::App& app) {
  return app.desk->compose.with([](desktop::ComposeQueue& q) { return q.generation; });
}

void notify_notes_changed(main::App& app) {
  uint64_t revision = app.desk->notes_revision.fetch_add(1) + 1;
  bool panel_open = app.desk->open.with([](std::set<std::string>& open) { return open.count("panel") > 0; });
  if (!panel_open) return;
  try {
    app.shell->emit("panel", "notes-changed", std::to_string(revision));
  } catch (const util::Failure&) {
  }
}

std::optional<int64_t> pinned_compose_note(main::App& app) {
  auto it = app.desk->views.with([](std::map<std::string, desktop::View>& views) -> std::optional<desktop::View> {
    auto found = views.find("compose");
    if (found == views.end()) return std::nullopt;
    return found->second;
  });
  if (it && it->pinned) return it->id;
  return std::nullopt;
}

std::optional<int64_t> active_note(main::App& app) {
  return app.desk->active.with([](std::optional<desktop::ActiveNote>& a) -> std::optional<int64_t> {
    if (!a) return std::nullopt;
    return a->id;
  });
}

void bind_compose_note(main::App& app, uint64_t generation, int64_t id) {
  auto compose = app.desk->compose.lock();
  if (compose->generation != generation) return;
  app.desk->views.with([&](std::map<std::string, desktop::View>& views) {
    auto found = views.find("compose");
    if (found != views.end()) found->second.id = id;
  });
}

std::optional<desktop::View> compose_next(main::App& app, const std::string&, uint64_t generation) {
  auto compose = app.desk->compose.lock();
  if (compose->generation != generation || app.desk->quitting.load() || compose->requests.empty()) return std::nullopt;
  desktop::View next = std::move(compose->requests.front());
  compose->requests.pop_front();
  return next;
}

void open_view(main::App&, desktop::View, bool, bool, uint64_t) { unavailable(); }
void open_from_page(main::App&, const std::string&, desktop::View, std::optional<uint64_t>) { unavailable(); }
void follow_view(main::App&, const std::string&, desktop::View) { unavailable(); }
void park_window(main::App&, const std::string&) { unavailable(); }
void park_owner_window(main::App&, const std::string&, std::optional<uint64_t>) { unavailable(); }
void remove_owner_window(main::App&, const std::string&, std::optional<uint64_t>) { unavailable(); }
bool close_window(main::App&, const std::string&, bool, std::optional<uint64_t>, std::optional<int64_t>) { unavailable(); }
void window_ready(main::App&, const std::string&, std::optional<int64_t>) { unavailable(); }
void set_panel_visible(main::App&, bool) { unavailable(); }
void set_panel_pin(main::App&, bool) { unavailable(); }
void preview_card(main::App&, std::optional<int64_t>, uint64_t) { unavailable(); }
void reset_layout(main::App&, std::string_view) { unavailable(); }
void set_window_height(main::App&, std::string_view, int32_t, std::optional<int32_t>) { unavailable(); }
void save_layout(main::App&, std::string_view, std::optional<int32_t>) { unavailable(); }
void relayout_displays(main::App&) { unavailable(); }
void apply_ui_scale(main::App&, int32_t) { unavailable(); }
void show_toast(main::App&, const std::string&, std::optional<std::string>) { unavailable(); }
void present_compose(main::App&, const std::string&, uint64_t, const desktop::View&) { unavailable(); }
bool dismiss_compose(main::App&, const std::string&, uint64_t) { unavailable(); }
void set_compose_pinned(main::App&, bool) { unavailable(); }
void set_note_foreground(main::App&, std::optional<int64_t>, std::optional<uint64_t>, bool) { unavailable(); }
void shutdown(main::App&) { unavailable(); }

}  // namespace velmora::commands::wm
