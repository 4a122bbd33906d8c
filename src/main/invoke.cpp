#include "main/invoke.hpp"

#include <nlohmann/json.hpp>

#include "commands/web_commands.hpp"
#include "util/failure.hpp"
#include "util/json_args.hpp"

namespace velmora::main {

namespace {

// The shell's argument check of a `dispatch` request: an object with a
// string `op` and any `args`.
void start_dispatch(App& app, shell::Invocation call, shell::Reply reply) {
  const std::string prefix = "invalid args for command `dispatch`: ";
  if (call.binary) return reply(false, prefix + "expected a JSON object");
  // The args object keeps a mark of a key given twice, which the readers of
  // "save" and of a View refuse.
  nlohmann::json request;
  try {
    util::json_args::check_depth(call.body);
    request = util::json_args::parse_marking_duplicates(call.body, 1);
  } catch (const util::Failure& failure) {
    return reply(false, prefix + failure.what());
  } catch (const nlohmann::json::exception&) {
    return reply(false, prefix + "expected a JSON object");
  }
  if (!request.is_object()) return reply(false, prefix + "expected a JSON object");
  auto op = request.find("op");
  if (op == request.end()) return reply(false, prefix + "missing required key `op`");
  if (!op->is_string()) return reply(false, prefix + "`op` must be a string");
  auto args = request.find("args");
  if (args == request.end()) return reply(false, prefix + "missing required key `args`");
  commands::dispatch(app, std::move(call.label), op->get<std::string>(), std::move(*args), std::move(reply));
}

}  // namespace

bool handle_invoke(App& app, shell::Invocation call, shell::Reply reply) {
  if (call.command == "stage_image") {
    commands::stage_image(app, call.binary, std::move(call.body), std::move(reply));
    return true;
  }
  if (call.command == "dispatch") {
    start_dispatch(app, std::move(call), std::move(reply));
    return true;
  }
  return false;
}

}  // namespace velmora::main
