#include "shell/gtk/user_time.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace velmora::shell::gtk::user_time {

namespace {

uint32_t last_action = 0;

// X server times wrap after 49 days; a later time is less than half the
// range ahead.
bool later(uint32_t a, uint32_t b) { return b == 0 || (a != 0 && static_cast<int32_t>(a - b) > 0); }

// A window of our own, never shown, through which the server tells its time.
uint32_t server_time() {
  static GdkWindow* clock = [] {
    GdkWindowAttr attr{};
    attr.window_type = GDK_WINDOW_TOPLEVEL;
    attr.wclass = GDK_INPUT_OUTPUT;
    attr.x = -100;
    attr.y = -100;
    attr.width = 1;
    attr.height = 1;
    attr.event_mask = GDK_PROPERTY_CHANGE_MASK;
    return gdk_window_new(nullptr, &attr, GDK_WA_X | GDK_WA_Y);
  }();
  return clock ? gdk_x11_get_server_time(clock) : 0;
}

}  // namespace

void acted(uint32_t time) {
  if (time == 0) time = server_time();
  if (later(time, last_action)) last_action = time;
}

uint32_t latest() {
  const uint32_t gdk = gdk_x11_display_get_user_time(gdk_display_get_default());
  return later(gdk, last_action) ? gdk : last_action;
}

uint32_t stamp(GtkWidget* window) {
  const uint32_t time = latest();
  if (time == 0) return 0;
  gtk_widget_realize(window);
  if (GdkWindow* gdk = gtk_widget_get_window(window)) gdk_x11_window_set_user_time(gdk, time);
  return time;
}

}  // namespace velmora::shell::gtk::user_time
