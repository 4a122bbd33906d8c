#include "shell/gtk/drag_release.hpp"

#include <gtk/gtk.h>

namespace velmora::shell::gtk {

namespace {

// How often the button is looked at while the window manager drags.
constexpr unsigned kPollMs = 30;

GdkDevice* pointer() { return gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())); }

void stop_poll(DragRelease& r) {
  if (r.poll) g_source_remove(r.poll);
  r.poll = 0;
}

// A press before the release was handed over: the page gets the release first,
// so that it takes this press as a press of its own.
gboolean on_press(GtkWidget*, GdkEventButton*, gpointer data) {
  hand_release(*static_cast<DragRelease*>(data));
  return FALSE;
}

// The view saw the release itself (the button came up before anyone grabbed it).
gboolean on_release(GtkWidget*, GdkEventButton*, gpointer data) {
  auto* r = static_cast<DragRelease*>(data);
  r->due = false;
  stop_poll(*r);
  return FALSE;
}

}  // namespace

void expect_release(DragRelease& r, GtkWidget* view, bool watch_button) {
  if (r.view != view) {
    forget_release(r);
    r.view = view;
    // Ahead of the view's own handlers, which stop the signals.
    r.handlers[0] = g_signal_connect(view, "button-press-event", G_CALLBACK(on_press), &r);
    r.handlers[1] = g_signal_connect(view, "button-release-event", G_CALLBACK(on_release), &r);
  }
  r.due = true;
  stop_poll(r);
  if (!watch_button) return;
  r.up_once = false;
  r.poll = g_timeout_add(
      kPollMs,
      [](gpointer data) -> gboolean {
        auto* r = static_cast<DragRelease*>(data);
        // Up at two looks in a row: a release still queued for the view comes in between.
        const bool held = first_button_down();
        if (held || !r->up_once) {
          r->up_once = !held;
          return G_SOURCE_CONTINUE;
        }
        r->poll = 0;
        hand_release(*r);
        return G_SOURCE_REMOVE;
      },
      &r);
}

void hand_release(DragRelease& r) {
  stop_poll(r);
  if (!r.due || !r.view) return;
  r.due = false;
  GdkWindow* target = gtk_widget_get_window(r.view);
  if (!target) return;
  GdkDevice* device = pointer();
  double x = 0, y = 0;
  gdk_window_get_device_position_double(target, device, &x, &y, nullptr);
  double root_x = 0, root_y = 0;
  gdk_device_get_position_double(device, nullptr, &root_x, &root_y);
  GdkEvent* e = gdk_event_new(GDK_BUTTON_RELEASE);
  e->button.window = GDK_WINDOW(g_object_ref(target));
  e->button.send_event = TRUE;
  e->button.time = gtk_get_current_event_time();
  e->button.x = x;
  e->button.y = y;
  e->button.x_root = root_x;
  e->button.y_root = root_y;
  e->button.state = GDK_BUTTON1_MASK;
  e->button.button = 1;
  gdk_event_set_device(e, device);
  gdk_event_set_source_device(e, device);
  gtk_widget_event(r.view, e);
  gdk_event_free(e);
}

bool first_button_down() {
  GdkModifierType mask{};
  gdk_device_get_state(pointer(), gdk_get_default_root_window(), nullptr, &mask);
  return mask & GDK_BUTTON1_MASK;
}

void forget_release(DragRelease& r) {
  stop_poll(r);
  if (r.view)
    for (unsigned long& h : r.handlers)
      if (h) g_signal_handler_disconnect(r.view, h);
  r = DragRelease{};
}

}  // namespace velmora::shell::gtk
