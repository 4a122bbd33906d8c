#pragma once
// The tray icon in the notification area and its menu, as the core sees it.
// Two implementations: shell/gtk (a StatusNotifierItem with an exported menu,
// or an XEmbed tray icon) and shell/fake.
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace velmora::shell {

// One menu entry; an empty id is a separator.
struct TrayMenuItem {
  std::string id;
  std::string text;
};

enum class TrayButton { left, middle, right };
enum class TrayAction { down, up, double_click, enter, move, leave };

struct TrayIconEvent {
  TrayAction action = TrayAction::up;
  TrayButton button = TrayButton::left;
  bool operator==(const TrayIconEvent&) const = default;
};

struct TraySpec {
  std::string id;
  std::string tooltip;
  std::span<const unsigned char> png;  // the icon image
  std::vector<TrayMenuItem> menu;
  // Both called on the main thread. The menu opens on a right click only.
  std::function<void(const std::string& item_id)> on_menu;
  std::function<void(TrayIconEvent)> on_icon;
};

class Tray {
 public:
  virtual ~Tray() = default;
  // Main thread, once. Throws util::Failure when the icon cannot be built
  // (also when its image does not decode). A desktop without a tray shows
  // nothing, which is no failure.
  virtual void build(TraySpec spec) = 0;
  // Any thread; waits for the main thread. Throws util::Failure.
  virtual void set_text(const std::string& item_id, const std::string& text) = 0;
};

}  // namespace velmora::shell
