#pragma once
// The autostart entry as a desktop entry in the user's autostart folder
// ($XDG_CONFIG_HOME/autostart, else ~/.config/autostart): "<name>.desktop"
// whose Exec starts the program with the start arguments. Enabled while the
// file holds a command and the desktop is not told to skip it.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "main/autostart.hpp"

namespace velmora::shell::gtk {

class XdgAutostart : public main::AutostartFacility, public main::AutostartEntry {
 public:
  // `folder` empty: the user's autostart folder.
  XdgAutostart(std::string name, std::vector<std::string> args, std::optional<std::filesystem::path> program,
               std::filesystem::path folder = {});

  std::filesystem::path file() const;

  // AutostartFacility
  bool is_enabled() override;
  void enable() override;
  void disable() override;
  // AutostartEntry: the Exec command
  std::optional<std::string> read() override;
  bool write(const std::string& command) override;

 private:
  std::string name_;
  std::vector<std::string> args_;
  std::optional<std::filesystem::path> program_;
  std::filesystem::path folder_;
};

}  // namespace velmora::shell::gtk
