#pragma once
// The time of the user's last action that calls one of our windows up from
// another program: the shortcut's key, a click on the tray icon, an item of
// the tray host's menu, a second start. A window manager with focus-stealing
// prevention (kwin, marco, xfwm4) gives the keyboard to a window only when
// its user time is later than that of the window the user works in; GDK
// knows only the events of our own windows, so such a window came up
// without the keyboard. Main thread only.
#include <cstdint>

typedef struct _GtkWidget GtkWidget;

namespace velmora::shell::gtk::user_time {

// The user acted at this X server time; 0 (an action that carries none, as a
// StatusNotifierItem's Activate or a second start) takes the server's time
// now: the user has just acted.
void acted(uint32_t time);
// The later of the last such action and GDK's own last user event.
uint32_t latest();
// Stamps a window that is to take the keyboard with latest(), as its
// _NET_WM_USER_TIME (realizing it first), and returns the time, for the
// activation request that follows.
uint32_t stamp(GtkWidget* window);

}  // namespace velmora::shell::gtk::user_time
