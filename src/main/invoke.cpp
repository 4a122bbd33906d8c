#include "main/invoke.hpp"

#include "commands/web_commands.hpp"
#include "desktop/desktop.hpp"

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

shell::InvokeHandler watch_page_calls(App& app, shell::InvokeHandler handler) {
  return [&app, handler = std::move(handler)](shell::Invocation call, shell::Reply reply) {
    std::string label = call.label;
    desktop::page_call_began(app, label);
    auto answered = [&app, label, reply = std::move(reply)](bool ok, std::string text) {
      desktop::page_call_ended(app, label);
      reply(ok, std::move(text));
    };
    if (handler(std::move(call), std::move(answered))) return true;
    // Not ours: the shell answers it with its own reply.
    desktop::page_call_ended(app, label);
    return false;
  };
}

}  // namespace velmora::main
