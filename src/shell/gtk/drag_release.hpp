#pragma once
// The page's side of a window drag. The press on a page that starts a move
// or resize never reaches the page as a release: our own pointer grab or the
// window manager's takes it. WebKit then takes the button as still held: it
// reads the page's next press as a second button (no pointerdown, so no drag
// starts) and the moves after it as a held drag that selects text. This
// hands the web view the release once the button is up. Main thread.
typedef struct _GtkWidget GtkWidget;

namespace velmora::shell::gtk {

struct DragRelease {
  GtkWidget* view = nullptr;
  bool due = false;  // the view owes the page a release
  unsigned poll = 0;  // watches the button while the window manager drags
  bool up_once = false;  // the last look found the button up
  unsigned long handlers[2] = {};
};

// A drag of the window began with the button down: the view owes a release.
// `watch_button`: nothing tells us when the drag ends (the window manager
// holds the pointer), so the button is watched until it is up.
void expect_release(DragRelease& r, GtkWidget* view, bool watch_button);
// The drag ended with the button up: the view gets its release now.
void hand_release(DragRelease& r);
// The view is going away.
void forget_release(DragRelease& r);
// Whether the first pointer button is down now.
bool first_button_down();

}  // namespace velmora::shell::gtk
