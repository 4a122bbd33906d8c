#include "main/handlers.hpp"

#include <cstdio>

#include "desktop/desktop.hpp"

namespace velmora::main {

void open_window(App& app, const std::string& label) {
  desktop::hooks(app).dismiss_grip_hint();
  desktop::open_view_task(app, label);
}

bool on_second_instance(App& app) {
  if (app.desk->quitting.load()) return false;
  desktop::set_panel_visible(app, true);
  return true;
}

void on_global_shortcut(App& app, bool pressed) {
  if (!pressed || desktop::hooks(app).fullscreen_monitor() != 0) return;
  open_window(app, "compose");
}

void on_end_signal(App& app, std::string_view signal) {
  // Told on the error stream: a second Ctrl+C that does not end the program
  // at once says why.
  const bool quitting = app.desk->quitting.load();
  const std::string line =
      "velmora: " + std::string(signal) + (quitting ? " while quitting: the windows are still saving\n" : ": quitting\n");
  std::fputs(line.c_str(), stderr);
  desktop::shutdown(app);
}

}  // namespace velmora::main
