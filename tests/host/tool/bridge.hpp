#pragma once
// The browser bridge of the test host: serves the built front end (the
// program's own asset table and policy) on a loopback port together with the
// real core, so that a real browser can run the same pages as the program.
//
//   GET  /<any>                    the asset table, as the page scheme serves it
//   GET  /__image/<name>           the image scheme
//   POST /__ipc/<command>?label=L  a page command from window L (JSON body, or raw bytes)
//   WS   /__events?label=L         the events sent to L (and to every window)
//   POST /__test/call              {"as", "op", "args"}: an op from any window (seeding, reading back)
//   POST /__test/emit              {"to", "name", "payload"}: a native event ("*" = every window)
//   GET  /__test/windows           the fake shell's windows
//   POST /__test/clock             {"advance": ms}: moves the core's clock (it follows real time)
//   POST /__test/voice             a dictation script: op "voice" from compose is answered by
//                                  it ({"replies": {action: null | failure text},
//                                  "events": {action: [{"name", "payload", "after" ms}]}});
//                                  null hands op "voice" back to the core
//   GET  /__test/voice             {"actions": [...]}: the actions the script answered
//   POST /__test/sharing           {"save_path": path | null}: the save dialog's answer
//   GET  /__test/recorded          {"facilities": [...], "sharing": [...]}: what the ops asked
#include <cstdint>
#include <filesystem>
#include <optional>

namespace velmora::testing {

// Serves until the process is ended; prints "listening <url>" once ready.
int run_bridge(std::optional<std::filesystem::path> data_dir, uint16_t port);

}  // namespace velmora::testing
