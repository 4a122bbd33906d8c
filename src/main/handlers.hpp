#pragma once
// The program's answers to the native ways in besides the tray: a second
// start, the global shortcut, the system's request to end; and opening a
// window for them.
#include <string>
#include <string_view>

#include "main/app.hpp"

namespace velmora::main {

// Dismisses the grip hint, then opens the window on the blocking pool; does not wait.
void open_window(App& app, const std::string& label);
// Main thread. A second start of the program shows the panel; while the
// program quits it does nothing and answers false (the start waits for the end).
bool on_second_instance(App& app);
// Main thread. A press opens compose, unless a full-screen application is in front.
void on_global_shortcut(App& app, bool pressed);
// Main thread. A request to end from the system (the signal's name) quits as
// the tray's "quit" does: every editor saves and closes first. One during the
// quit changes nothing; one after a quit an editor cancelled quits again.
void on_end_signal(App& app, std::string_view signal);

}  // namespace velmora::main
