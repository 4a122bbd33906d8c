#pragma once
// The two web commands: `dispatch` (an op name and its JSON arguments) and
// `stage_image` (the raw bytes of one image). Each call runs as one job on the
// blocking pool and is answered exactly once through its reply.
#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

#include "main/app.hpp"
#include "shell/shell.hpp"

namespace velmora::commands {

// The largest image `stage_image` takes: 48 MiB.
inline constexpr std::size_t max_image_bytes = 50'331'648;

// Runs on the pool: reads the request text (`read_dispatch_request`), then
// `run_dispatch_task`; the reply gets the result as JSON text, or the
// failure's text. Nothing of the request is read on the calling thread.
void dispatch(main::App& app, std::string label, std::string request_text, shell::Reply reply);

// A `dispatch` request: an object with a string `op` and any `args`.
struct DispatchRequest {
  std::string op;
  nlohmann::json args;
};
// The shell's argument check of the request text ("invalid args for command
// `dispatch`: ..."); over-deep text is refused before it is parsed, and the
// args object keeps a mark of the keys given twice, for the records' readers.
DispatchRequest read_dispatch_request(std::string text);

// Refuses a non-binary body ("Bilddaten fehlen.") and one over the limit
// ("Das Bild ist zu gross."), then runs `run_stage_image_task` on the pool.
void stage_image(main::App& app, bool binary, std::string body, shell::Reply reply);

// The router's answer as the JSON text the reply carries.
std::string run_dispatch_task(main::App& app, const std::string& label, const std::string& op,
                              const nlohmann::json& args);

// The staged image's record: id, width, height in this order.
nlohmann::ordered_json run_stage_image_task(main::App& app, std::string bytes);

// The text a call is rejected with when its job ended abnormally.
std::string abnormal_end_text(const std::exception_ptr& error);

}  // namespace velmora::commands
