#pragma once
// What the ops need from the program beyond the shell, the store and the
// window manager: the autostart entry, the tray texts, the URL opener,
// printing a page, the grip window's idle opacity and pointer check, the
// pointer over a window, the data-folder override, and running a job later.
// The program installs its own (App::facilities); tests install fakes. The
// default asks the environment where it can and otherwise fails plainly.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "main/app.hpp"

namespace velmora::commands {

class Facilities {
 public:
  virtual ~Facilities() = default;

  // VELMORA_DATA_DIR is set: autostart is not touched.
  virtual bool data_dir_overridden();
  // The shell's autostart facility; failures carry its message.
  virtual void enable_autostart();
  virtual void disable_autostart();
  // The tray menu's texts in the language `locale`.
  virtual void relabel_tray(const std::string& locale);
  virtual void open_url(const std::string& url);
  // Prints the web view of the window `label`.
  virtual void print_window(const std::string& label);
  // Stores the idle opacity the grip draws itself with and asks it to redraw.
  virtual void set_grip_idle_opacity(int32_t opacity);
  // The pointer over the window `label` as fractions of its client area.
  virtual std::optional<std::pair<double, double>> cursor_in_window(const std::string& label);
  // Runs `job` once after `delay`, not waited for.
  virtual void run_later(main::App& app, std::chrono::milliseconds delay, std::function<void()> job);
};

// The program's facilities, or the default.
Facilities& facilities(main::App& app);

}  // namespace velmora::commands
