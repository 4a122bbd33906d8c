// Quitting: every editor saves and closes itself; the last one ends the program.
#include "desktop/internal.hpp"

namespace velmora::desktop {

using detail::desk;

namespace {

std::vector<std::string> editors(main::App& app) {
  Desk& d = desk(app);
  const bool compose_open = detail::in_set(d.open, "compose");
  std::vector<std::string> out;
  auto views = d.views.lock();
  for (const auto& [label, v] : *views)
    if ((v.kind == "note" && v.id) || (v.kind == "compose" && compose_open)) out.push_back(label);
  return out;
}

void exit_program(main::App& app) {
  lock_check::outside_call("quit");
  app.shell->quit(0);
}

}  // namespace

void shutdown(main::App& app) {
  if (desk(app).quitting.exchange(true)) return;
  auto labels = editors(app);
  if (labels.empty()) {
    exit_program(app);
    return;
  }
  for (const auto& label : labels) detail::emit_quiet(app, label, "shutdown", "null");
}

void exit_when_editors_closed(main::App& app) {
  Desk& d = desk(app);
  if (!d.quitting.load() || detail::in_set(d.open, "compose")) return;
  {
    auto views = d.views.lock();
    for (const auto& [label, v] : *views)
      if (v.kind == "note" && v.id) return;
  }
  exit_program(app);
}

void cancel_quit(main::App& app) { desk(app).quitting.store(false); }

void window_process_gone(main::App& app, const std::string& label) {
  auto v = view_of(app, label);
  if (!v || !((v->kind == "note" && v->id) || v->kind == "compose")) return;
  close_window_by_label(app, label, true);
  exit_when_editors_closed(app);
}

}  // namespace velmora::desktop
