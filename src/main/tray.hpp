#pragma once
// The tray icon's menu and its handlers, and the relabelling of the menu
// when the interface language changes.
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "main/app.hpp"
#include "shell/tray.hpp"

namespace velmora::main {

// The three text items of the tray menu, in the order settings, about, quit.
struct TrayLabels {
  shell::Tray* tray = nullptr;
  std::array<std::string, 3> items{"settings", "about", "quit"};
};

// The menu with its texts translated into `locale`.
std::vector<shell::TrayMenuItem> tray_menu(std::string_view locale);
// The compiled-in 16 x 16 icon.
std::span<const unsigned char> tray_icon_png();

// Main thread. "quit" quits; "about" and "settings" open that window.
void on_tray_menu_event(App& app, const std::string& id);
// Main thread. The left button's release shows or hides the panel.
void on_tray_icon_event(App& app, shell::TrayIconEvent event);
// Sets the three texts in `code`; the first failure ends it and is thrown.
void relabel_tray(TrayLabels& labels, std::string_view code);

}  // namespace velmora::main
