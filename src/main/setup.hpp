#pragma once
// The set-up step: brings the long-lived parts into being once, on the main
// thread, after the shell and the empty Desk exist and before the event loop
// handles anything, in this order: the loading thread, the notes store and
// its start-up reads, the dictation worker, the stored application handle, the grip and its
// watchers, the loading thread's start message, the grip's idle opacity, the
// interface scale, the tray, the autostart entry, and the start-up task that
// opens the first windows. A failing step throws util::Failure with its
// message; the program then does not start.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "main/app.hpp"
#include "main/autostart.hpp"
#include "main/migration.hpp"
#include "main/tray.hpp"
#include "shell/tray.hpp"
#include "store/store.hpp"
#include "voice/voice.hpp"

namespace velmora::main {

struct SetupInput {
  std::filesystem::path data_dir;
  std::vector<std::string> args;     // the process's arguments, the program path first
  bool data_dir_overridden = false;  // VELMORA_DATA_DIR is set: autostart is left alone
  shell::Tray* tray = nullptr;       // none: no tray icon
  AutostartEntry* autostart_entry = nullptr;  // none (or no facility): autostart is left alone
  AutostartFacility* autostart = nullptr;
  std::optional<std::filesystem::path> program;  // the running program's file
  SamePath same_path = [](const auto& a, const auto& b) { return main::same_path(a, b); };
  store::Options store_options;
};

// What the set-up step registered in the application handle; the caller
// keeps it alive as long as the handle.
struct Registered {
  std::unique_ptr<store::Store> store;
  std::unique_ptr<voice::Dictation> dictation;  // ends before the store it reads
  std::unique_ptr<TrayLabels> tray_labels;
};

// Does not wait for the start-up task it queues on `app.pool`.
Registered setup(App& app, const SetupInput& input);

// The start-up task on the blocking pool (the set-up step's last step).
void spawn_startup_task(App& app, std::vector<int64_t> pinned_ids);

}  // namespace velmora::main
