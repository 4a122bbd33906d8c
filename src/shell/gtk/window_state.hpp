#pragma once
// What the desktop code keeps for each web-view window. Main thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/gtk/drag_release.hpp"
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
  // The geometry at the last configure: a change the program did not ask
  // for is someone else's move or resize.
  std::optional<Rect> last;  // none until the first configure after a map
  // The window manager has shown the window since it was last mapped (its
  // MapNotify came). Until then the X server tells where the window lay
  // before (where it was made, the first time), not where it goes.
  bool wm_shown = false;
  // Where the window goes when shown: what the program asked for, or where
  // the user left it. Never what the window manager reported on its own: its
  // reports while it maps or unmaps are frame-relative or transient.
  std::optional<Point> place;
  std::optional<Point> requested_position;
  std::optional<Size> requested_size;
  // What the program asked for before those, while the window manager has
  // not yet come to them: its late answers to earlier requests are no one
  // else's change either. The last few.
  std::vector<Point> earlier_positions;
  std::vector<Size> earlier_sizes;
  bool asked_again = false;  // a fixed size was asked for once more (keep_fixed_size)
  // When the window manager was last asked to move or resize the window on
  // the user's behalf (a press on a page's resize edge, or a header drag
  // whose pointer grab failed), or took the pointer from the window with a
  // button held or gave it back after such a move; cleared once the change
  // settled.
  int64_t wm_drag_us = 0;
  bool wm_holds = false;  // the window manager holds the pointer it took from the window
  bool wm_button = false;  // and took it with a button down
  bool keys_held = false;  // a grab holds the keyboard the window had
  bool users_move = false;  // the settling change is known to be the user's
  bool placing = false;  // shown, and the window manager may still be taking it on
  unsigned settle = 0;  // ends a user's move or resize once it is quiet
  // A drag of the window by its page: a move, or a resize from an edge.
  bool dragging = false;
  std::optional<GdkWindowEdge> drag_edge;  // none for a move
  Point drag_pointer;  // the press it goes from (root, physical px)
  Rect drag_origin;  // the window then (physical px)
  // The page's last press of the first button: where it went down and, once
  // it did, where it came up (root, physical px).
  struct Press {
    Point down;
    std::optional<Point> up;
  };
  std::optional<Press> press;
  // The release the page is owed after a drag or resize took its press.
  DragRelease release;
};

}  // namespace velmora::shell::gtk
