#include "shell/gtk/units.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

namespace velmora::shell::gtk::units {

namespace {

int32_t floor_div(int32_t v, int k) { return int32_t(std::floor(double(v) / k)); }

}  // namespace

// GDK on X11 has one scale for the whole display; its root window carries it.
int gdk_scale() { return std::max(1, gdk_window_get_scale_factor(gdk_get_default_root_window())); }

Point pointer() {
  GdkDevice* device = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
  double x = 0, y = 0;
  gdk_device_get_position_double(device, nullptr, &x, &y);
  const int k = gdk_scale();
  return Point{int32_t(std::floor(x * k)), int32_t(std::floor(y * k))};
}

Point to_gdk(Point p) {
  const int k = gdk_scale();
  return Point{floor_div(p.x, k), floor_div(p.y, k)};
}

}  // namespace velmora::shell::gtk::units
