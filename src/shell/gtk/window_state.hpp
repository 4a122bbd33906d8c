#pragma once
// What the desktop code keeps for each web-view window. Main thread.
#include <optional>
#include <string>

#include "shell/gtk/platform.hpp"

typedef struct _GtkWidget GtkWidget;

namespace velmora::shell::gtk {

struct GtkPlatform::WindowState {
  GtkPlatform* platform = nullptr;
  GtkShell::Window* record = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  GtkWidget* holder = nullptr;  // shifts the web view by `offset`
  GtkWidget* view = nullptr;
  int32_t offset = 0;  // physical px
  // The geometry at the last configure, and what the program asked for:
  // a change the program did not ask for is the user's move or resize.
  std::optional<Rect> last;    // none until the first configure after a map
  std::optional<Rect> placed;  // where it was last seen, also while hidden
  std::optional<Point> pending_position;  // asked for while hidden
  std::optional<Point> requested_position;
  std::optional<Size> requested_size;
  unsigned settle = 0;  // ends a user's move or resize once it is quiet
  // A drag of the window by its page.
  bool dragging = false;
  Point drag_pointer;
  Point drag_origin;
};

}  // namespace velmora::shell::gtk
