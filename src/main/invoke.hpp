#pragma once
// The shell's invoke handler: recognises the program's two commands by their
// exact names and starts them; any other name is left to the shell.
#include "main/app.hpp"
#include "shell/shell.hpp"

namespace velmora::main {

// Returns false for a command it does not know. Never waits for the command.
bool handle_invoke(App& app, shell::Invocation call, shell::Reply reply);

}  // namespace velmora::main
