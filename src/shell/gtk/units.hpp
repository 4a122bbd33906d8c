#pragma once
// GDK counts in units of its window scale (GDK_SCALE=2 on a 200 % desktop);
// the program, its rectangles and the X server count physical pixels. Points
// cross between the two here. Main thread only.
#include "shell/shell.hpp"

namespace velmora::shell::gtk::units {

// The display's window scale, at least 1.
int gdk_scale();
// Where the pointer is, in physical pixels.
Point pointer();
// A physical point in GDK units, for GDK calls that take a point.
Point to_gdk(Point physical);

}  // namespace velmora::shell::gtk::units
