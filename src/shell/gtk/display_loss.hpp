#pragma once
// The loss of the connection to the display (its X server ended, as at the
// end of a session). Xlib then calls one handler for the whole process, on
// the thread that found the loss (any thread with an X connection, maybe
// several, maybe again from within it), and ends the process once it
// returns; GDK's own ends it at once, losing the saves still being written.
//
// While a DisplayLoss lives, the first thread to find the loss says so on
// the error stream, tells the shell (display_gone) and starts `write_out` on
// a thread of its own; the process ends with status 1, as GDK ends it, once
// that returns. Every thread that finds the loss, then or later, stops there
// for good: none goes back to Xlib, GTK or the main loop.
#include <functional>

namespace velmora::shell::gtk {

class GtkShell;

class DisplayLoss {
 public:
  // Main thread, once the display is open (gtk_init sets GDK's handler, which
  // this one replaces). `write_out` must not wait for the main thread.
  DisplayLoss(GtkShell& shell, std::function<void()> write_out);
  // Waits for a `write_out` under way (the process ends with it). A loss
  // found later ends the process at once: there is nothing left to write.
  ~DisplayLoss();
  DisplayLoss(const DisplayLoss&) = delete;
  DisplayLoss& operator=(const DisplayLoss&) = delete;

  // Any thread: the loss has been found; X calls would only find it again.
  static bool happened();
};

}  // namespace velmora::shell::gtk
