// The `dispatch` command as pages send it, through the program's command
// handler, the pool and the router, from a small set of windows. An input is
// up to eight lines, each one call: a digit naming the calling window, then
// the request text (JSON.stringify never writes a raw line feed). Each input
// starts with an empty window manager on a fresh fake shell; the store lives
// on for the whole run.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "desktop/desk.hpp"
#include "main/invoke.hpp"
#include "shell/fake/fake_shell.hpp"
#include "store/store.hpp"
#include "support/temp_dir.hpp"
#include "support/test_core.hpp"
#include "util/pool.hpp"

using namespace velmora;

namespace {

constexpr std::string_view kLabels[] = {"panel",   "compose", "menu",     "preview", "toast",
                                        "settings", "about",   "reader-0", "note-1",  "reader-1"};

store::Store& the_store() {
  static testing::TempDir dir("velmora-fuzz");
  static std::unique_ptr<store::Store> store = store::open_at(dir.path());
  return *store;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  shell::fake::FakeShell shell;
  util::BlockingPool pool;
  desktop::Desk desk;
  testing::RecordingFacilities facilities;
  main::App app;
  app.shell = &shell;
  app.pool = &pool;
  app.store = &the_store();
  app.desk = &desk;
  app.facilities = &facilities;
  app.ready = true;
  shell.set_invoke_handler(
      [&](shell::Invocation call, shell::Reply reply) { return main::handle_invoke(app, std::move(call), std::move(reply)); });
  for (int calls = 0; calls < 8 && !input.empty(); ++calls) {
    const std::size_t end = std::min(input.find('\n'), input.size());
    std::string_view line = input.substr(0, end);
    input.remove_prefix(std::min(end + 1, input.size()));
    if (line.empty()) continue;
    const std::string label(kLabels[static_cast<unsigned char>(line[0]) % std::size(kLabels)]);
    shell.call(label, "dispatch", std::string(line.substr(1)));
  }
  pool.wait_idle();
  return 0;
}
