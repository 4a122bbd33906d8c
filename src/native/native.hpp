#pragma once
// velmora::native: the window manager's native layer on a real desktop:
// glass, note layers, the grip at the screen edge, foreground and full-screen
// watching, the loading and hint windows, the panel tasks and slide.
//
// The set-up step calls these in this order, on the main thread. Each does
// nothing when the shell offers no desktop (Shell::platform() is none); the
// window manager then keeps its plain hooks.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "main/app.hpp"

namespace velmora::native {

class NativeLayer;

// Makes the native layer the window manager's hooks. Before any window.
void install(main::App& app);
// The installed native layer, or none.
NativeLayer* layer(main::App& app);

// The loading phase starts: the loading window shows (not for a start with
// "--autostart") and the grip stays hidden until it ends.
void start_loading(main::App& app, bool autostart);
// The grip window at the right screen edge and the foreground watcher.
// Fails with "Griff konnte nicht erstellt werden.".
void create_grip(main::App& app);
// What the loading window waits for: the panel, compose and each pinned
// note; whether the one-time grip hint is still due. `locale` is the
// settings' two-letter language.
void send_loading_start(main::App& app, const std::string& locale, const std::vector<int64_t>& pinned_ids,
                        bool hint_due);
// The grip's idle opacity in percent (30 to 100); it redraws. Any thread.
void set_idle_opacity(main::App& app, int32_t percent);
// The pointer over the window `label` as fractions of its size, for op
// "panel-hover-point"; none while it is elsewhere. Any thread.
std::optional<std::pair<double, double>> cursor_in_window(main::App& app, const std::string& label);

}  // namespace velmora::native
