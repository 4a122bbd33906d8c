#include "main/invoke.hpp"

#include "commands/web_commands.hpp"

namespace velmora::main {

// Only hands the call over: reading the request and the op itself run on
// the blocking pool, so the main thread never parses a page's text.
bool handle_invoke(App& app, shell::Invocation call, shell::Reply reply) {
  if (call.command == "stage_image") {
    commands::stage_image(app, call.binary, std::move(call.body), std::move(reply));
    return true;
  }
  if (call.command == "dispatch") {
    if (call.binary) {
      reply(false, "invalid args for command `dispatch`: expected a JSON object");
    } else {
      commands::dispatch(app, std::move(call.label), std::move(call.body), std::move(reply));
    }
    return true;
  }
  return false;
}

}  // namespace velmora::main
