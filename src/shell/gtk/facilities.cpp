/*
 * Forwards the commands layer's desktop requests to the autostart facility, the app's tray labels,
 * opener and native layer, and the shell's printing. Only open_url adds handling of its own.
 */
#include "shell/gtk/facilities.hpp"

#include <iostream>

#include "desktop/desktop.hpp"
#include "export/export.hpp"
#include "main/tray.hpp"
#include "native/native.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/print.hpp"
#include "util/failure.hpp"

namespace velmora::shell::gtk {

void GtkFacilities::enable_autostart() { autostart_.enable(); }

void GtkFacilities::disable_autostart() { autostart_.disable(); }

void GtkFacilities::relabel_tray(const std::string& locale) {
  // Without tray labels there is nothing to relabel, and the call does nothing.
  if (app_.tray_labels) main::relabel_tray(*app_.tray_labels, locale);
}

void GtkFacilities::open_url(const std::string& url) {
  // Any failure, including a missing opener, is logged with the URL and the desktop's own message,
  // then rethrown as one fixed sentence, so the caller never sees the underlying reason.
  try {
    if (!app_.sharing) throw util::Failure("no opener");
    app_.sharing->open_url(url);
  } catch (const std::exception& e) {
    // The page shows the sentence; the desktop's reason goes to the log.
    std::cerr << "velmora: " << url << ": " << e.what() << std::endl;
    throw util::Failure("Der Link konnte nicht geöffnet werden.");
  }
}

void GtkFacilities::print_window(const std::string& label) { gtk::print_window(shell_, label); }

void GtkFacilities::set_grip_idle_opacity(int32_t opacity) { native::set_idle_opacity(app_, opacity); }

std::optional<std::pair<double, double>> GtkFacilities::cursor_in_window(const std::string& label) {
  return native::cursor_in_window(app_, label);
}

}  // namespace velmora::shell::gtk
