#include "main/handlers.hpp"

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

}  // namespace velmora::main
