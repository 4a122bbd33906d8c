#pragma once
// GTK draws a tooltip above every window, so one a page asks for would sit
// over a popup shown at the page's buttons (its options menu). A window that
// shows one of its popups therefore shows no tooltip until the popup is gone.
typedef struct _GtkWidget GtkWidget;

namespace velmora::shell::gtk {

// Main thread, once a web-view window is made: `window` is the toplevel
// (transient for its owner when it is a popup), `view` its web view.
void keep_tooltips_off_popups(GtkWidget* window, GtkWidget* view);

}  // namespace velmora::shell::gtk
