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
    case shell::WindowEvent::page_given_up:
      if (app.desk == nullptr) return;
      app.pool->spawn([&app, label, event] {
        try {
          if (event == shell::WindowEvent::page_gone) desktop::window_process_gone(app, label);
          else desktop::window_page_lost(app, label);
        } catch (...) {
          // The window manager reports its own failures.
        }
      });
      return;
  }
}

}  // namespace velmora::main
