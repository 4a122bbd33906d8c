#pragma once
// What the ops need from the desktop, served by the real shell: the autostart
// entry, the tray texts, the URL opener, printing a window's page, the grip's
// idle opacity and the pointer over a window.
#include "commands/facilities.hpp"
#include "main/app.hpp"
#include "main/autostart.hpp"

namespace velmora::shell::gtk {

class GtkShell;

class GtkFacilities : public commands::Facilities {
 public:
  GtkFacilities(main::App& app, GtkShell& shell, main::AutostartFacility& autostart)
      : app_(app), shell_(shell), autostart_(autostart) {}

  void enable_autostart() override;
  void disable_autostart() override;
  void relabel_tray(const std::string& locale) override;
  void open_url(const std::string& url) override;
  void print_window(const std::string& label) override;
  void set_grip_idle_opacity(int32_t opacity) override;
  std::optional<std::pair<double, double>> cursor_in_window(const std::string& label) override;

 private:
  main::App& app_;
  GtkShell& shell_;
  main::AutostartFacility& autostart_;
};

}  // namespace velmora::shell::gtk
