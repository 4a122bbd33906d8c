/*
 * Builds the tray menu from three source texts passed through the translator, sends menu and icon
 * events on to windows or shutdown, and relabels the items later. The order of kTexts matches
 * TrayLabels::items, so index i names the same entry in both.
 */
#include "main/tray.hpp"

#include "desktop/desktop.hpp"
#include "language/language.hpp"
#include "main/handlers.hpp"

namespace velmora::main {

namespace {
constexpr std::array<std::string_view, 3> kTexts{"Einstellungen", "Über velmora", "Beenden"};
}  // namespace

std::vector<shell::TrayMenuItem> tray_menu(std::string_view locale) {
  auto text = [&](std::size_t i) { return std::string(language::translate(locale, kTexts[i])); };
  // The entry with an empty id and empty text is the separator. The other ids are the ones
  // on_tray_menu_event checks.
  return {{"settings", text(0)}, {"about", text(1)}, {"", ""}, {"quit", text(2)}};
}

void on_tray_menu_event(App& app, const std::string& id) {
  if (id == "quit") desktop::shutdown(app);
  else if (id == "about" || id == "settings") open_window(app, id);
}

void on_tray_icon_event(App& app, shell::TrayIconEvent event) {
  // Only the left button's release acts. Presses and other buttons are ignored.
  if (event != shell::TrayIconEvent{shell::TrayAction::up, shell::TrayButton::left}) return;
  bool shown = false;
  try {
    shown = app.shell->has_window("panel") && app.shell->is_visible("panel");
  } catch (...) {
    // A panel that cannot be asked counts as hidden.
  }
  desktop::set_panel_visible(app, !shown);
}

void relabel_tray(TrayLabels& labels, std::string_view code) {
  for (std::size_t i = 0; i < labels.items.size(); ++i)
    labels.tray->set_text(labels.items[i], std::string(language::translate(code, kTexts[i])));
}

}  // namespace velmora::main
