#pragma once
// The set-up step: brings the long-lived parts into being once, on the main
// thread, after the shell and the empty Desk exist and before the event loop
// handles anything: the native layer with its loading window, the notes
// store, the stored application handle, the grip and the foreground watcher,
// the interface scale, and the start-up task that registers the compose shortcut
// and opens the panel, compose and pinned note windows through the window
// manager. A failing step throws util::Failure with its message; the program
// then does not start.
#include <filesystem>
#include <cstdint>
#include <memory>
#include <vector>

#include "main/app.hpp"
#include "store/store.hpp"

namespace velmora::main {

// Opens the store in `data_dir` and registers it in `app`; the caller keeps
// the returned store alive as long as `app`. Does not wait for the start-up
// task it queues on `app.pool`. `autostart`: the program was started with
// "--autostart" (no loading or hint window).
std::unique_ptr<store::Store> setup(App& app, const std::filesystem::path& data_dir, bool autostart = false);

// The start-up task on the blocking pool (the set-up step's last step).
void spawn_startup_task(App& app, std::vector<int64_t> pinned_ids);

}  // namespace velmora::main
