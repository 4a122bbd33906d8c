#pragma once
// The program's answer to window events the shell reports: a close request
// goes to the page as "close-editor" (the page closes its window itself); a
// window whose page's process ended is handed to the window manager.
#include <string>

#include "main/app.hpp"
#include "shell/shell.hpp"

namespace velmora::main {

// Main thread; never waits for the pool.
void on_window_event(App& app, const std::string& label, shell::WindowEvent event);

}  // namespace velmora::main
