// The program: builds the context and the shell, opens the panel window on
// the data folder and runs the event loop.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "commands/web_commands.hpp"
#include "desktop/desk.hpp"
#include "main/app.hpp"
#include "main/context.hpp"
#include "main/invoke.hpp"
#include "main/window_events.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "store/store.hpp"
#include "util/failure.hpp"
#include "util/pool.hpp"

namespace {

namespace vm = velmora::main;
namespace fs = std::filesystem;

std::function<void(const std::string&)> test_trace() {
#ifdef VELMORA_TEST_HOOKS
  if (std::getenv("VELMORA_TEST_TRACE"))
    return [](const std::string& line) { std::cerr << "velmora-trace: " << line << std::endl; };
#endif
  return nullptr;
}

int run(int argc, char** argv) {
  // The program places its own windows, which Wayland does not allow.
  setenv("GDK_BACKEND", "x11", 1);
  const fs::path data = velmora::store::data_dir_from_env([](const char* name) { return std::getenv(name); });
  if (!gtk_init_check(&argc, &argv)) throw velmora::util::Failure("keine Anzeige verfügbar");

  static const vm::AppContext context = vm::generate_context(vm::embedded_assets());
  velmora::shell::gtk::GtkShell shell({data / "webview", &context, velmora::commands::max_image_bytes + 1, test_trace()});
  velmora::desktop::Desk desk;
  std::unique_ptr<velmora::store::Store> store = velmora::store::open_at(data);
  velmora::util::BlockingPool pool;  // ends before what its jobs use
  vm::App app;
  app.shell = &shell;
  app.pool = &pool;
  app.store = store.get();
  app.desk = &desk;

  shell.register_scheme(std::string(vm::page_scheme),
                        [](std::string_view path) { return vm::serve_asset(context, path); });
  shell.register_scheme(std::string(vm::image_scheme), [&store](std::string_view path) {
    return velmora::store::image_response(*store, path);
  });
  shell.set_invoke_handler([&app](velmora::shell::Invocation call, velmora::shell::Reply reply) {
    return vm::handle_invoke(app, std::move(call), std::move(reply));
  });

  shell.set_window_event_handler([&app](const std::string& label, velmora::shell::WindowEvent event) {
    vm::on_window_event(app, label, event);
  });

  auto work = shell.work_area(shell.primary_monitor());
  velmora::shell::Size size{static_cast<int32_t>(std::lround(360 * work.scale)),
                            static_cast<int32_t>(std::lround(640 * work.scale))};
  velmora::shell::WindowSpec panel;
  panel.label = "panel";
  panel.size = size;
  panel.position = {work.x + work.width - size.w - 24, work.y + 24};
  panel.resizable = true;
  shell.create_window(panel);
  shell.show("panel", true);
  app.ready = true;
  return shell.run();
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velmora konnte nicht starten: %s\n", e.what());
    return 1;
  }
}
