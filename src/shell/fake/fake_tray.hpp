#pragma once
// An in-memory tray for tests: it keeps the menu as built and relabelled,
// fails where told, and delivers clicks on the shell's main thread.
#include <map>
#include <mutex>
#include <optional>

#include "shell/shell.hpp"
#include "shell/tray.hpp"

namespace velmora::shell::fake {

class FakeTray : public Tray {
 public:
  explicit FakeTray(Shell& shell) : shell_(shell) {}

  void build(TraySpec spec) override;
  void set_text(const std::string& item_id, const std::string& text) override;

  // --- test controls
  bool built() const;
  std::string id() const;
  std::string tooltip() const;
  std::vector<TrayMenuItem> menu() const;
  // The next build, or set_text of this item, throws this text.
  void fail_build(std::string text);
  void fail_set_text(std::string item_id, std::string text);
  // A menu item chosen, an icon event, on the main thread; false before build.
  bool choose(const std::string& item_id);
  bool icon(TrayIconEvent event);

 private:
  Shell& shell_;
  mutable std::mutex mutex_;
  std::optional<TraySpec> spec_;
  std::optional<std::string> build_failure_;
  std::map<std::string, std::string> text_failures_;
};

}  // namespace velmora::shell::fake
