/*
 * Installs one process-wide Xlib I/O error handler whose state lives in namespace globals: the
 * shell to tell, a flag set by the first finder, and the write-out work. The destructor clears
 * both, taking the same mutex the writer keeps until _exit.
 */
#include "shell/gtk/display_loss.hpp"

#include <X11/Xlib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "shell/gtk/gtk_shell.hpp"

namespace velmora::shell::gtk {

namespace {

std::atomic<bool> lost{false};
std::atomic<GtkShell*> watched_shell{nullptr};
// Held by the thread writing out until the process ends, so that the owner
// cannot go while its work runs.
std::mutex write_out_mutex;
std::function<void()> write_out_work;  // guarded by write_out_mutex

[[noreturn]] void write_out_and_end() {
  // _exit skips static destructors and atexit handlers; an exception from the work is swallowed so
  // the process still ends with status 1.
  std::lock_guard lock(write_out_mutex);
  if (write_out_work) try {
      write_out_work();
    } catch (...) {
    }
  _exit(1);
}

int on_io_error(Display* display) {
  // Every thread that finds the loss tells the shell, not only the first.
  if (GtkShell* shell = watched_shell.load()) shell->display_gone();
  // exchange lets only the first finder print the line and start the writer.
  if (!lost.exchange(true)) {
    const char* name = display ? DisplayString(display) : nullptr;
    const std::string line = std::string("velmora: lost the connection to the display ") + (name ? name : "") +
                             "; ending once the saves received are written\n";
    std::fputs(line.c_str(), stderr);
    try {
      std::thread(write_out_and_end).detach();
    } catch (const std::system_error&) {
      // If no thread can be started, the work runs here and this thread ends the process.
      write_out_and_end();
    }
  }
  // Never returning keeps Xlib from ending the process before the writer finishes.
  for (;;) ::pause();
}

}  // namespace

DisplayLoss::DisplayLoss(GtkShell& shell, std::function<void()> write_out) {
  {
    std::lock_guard lock(write_out_mutex);
    write_out_work = std::move(write_out);
  }
  watched_shell = &shell;
  XSetIOErrorHandler(on_io_error);
}

DisplayLoss::~DisplayLoss() {
  // Cleared before the work, so a loss found during teardown no longer reaches the shell.
  watched_shell = nullptr;
  std::lock_guard lock(write_out_mutex);
  write_out_work = nullptr;
}

bool DisplayLoss::happened() { return lost.load(); }

}  // namespace velmora::shell::gtk
