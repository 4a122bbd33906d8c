#include "main/window_events.hpp"

#include "desktop/desktop.hpp"
#include "util/pool.hpp"

namespace velmora::main {

void on_window_event(App& app, const std::string& label, shell::WindowEvent event) {
  switch (event) {
    case shell::WindowEvent::close_requested:
      try {
        app.shell->emit(label, "close-editor", "null");
      } catch (...) {
        // A page that cannot be told keeps its window.
      }
      return;
    case shell::WindowEvent::page_gone:
      if (app.desk == nullptr) return;
      app.pool->spawn([&app, label] {
        try {
          desktop::window_process_gone(app, label);
        } catch (...) {
          // The window manager reports its own failures.
        }
      });
      return;
  }
}

}  // namespace velmora::main
