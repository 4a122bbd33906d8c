// The program: builds the context and the shell, runs the set-up step on the
// data folder and then the event loop.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string_view>

#include "commands/web_commands.hpp"
#include "desktop/desk.hpp"
#include "desktop/desktop.hpp"
#include "main/app.hpp"
#include "main/context.hpp"
#include "main/invoke.hpp"
#include "main/setup.hpp"
#include "main/window_events.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/sharing.hpp"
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
  std::unique_ptr<velmora::store::Store> store;  // registered by the set-up step
  velmora::util::BlockingPool pool;  // ends before what its jobs use
  // Ends before the pool, releasing a job that still waits for a dialog.
  velmora::shell::gtk::GtkSharing sharing(shell, [&shell](std::string_view label) { return shell.toplevel(label); });
  vm::App app;
  app.shell = &shell;
  app.pool = &pool;
  app.desk = &desk;
  app.sharing = &sharing;

  shell.register_scheme(std::string(vm::page_scheme),
                        [](std::string_view path) { return vm::serve_asset(context, path); });
  // Pages load only once the loop runs, after the set-up step registered the store.
  shell.register_scheme(std::string(vm::image_scheme), [&app](std::string_view path) {
    return velmora::store::image_response(*app.store, path);
  });
  shell.set_invoke_handler([&app](velmora::shell::Invocation call, velmora::shell::Reply reply) {
    return vm::handle_invoke(app, std::move(call), std::move(reply));
  });
  shell.set_window_event_handler([&app](const std::string& label, velmora::shell::WindowEvent event) {
    vm::on_window_event(app, label, event);
  });

  bool autostart = false;
  for (int i = 0; i < argc; ++i) autostart = autostart || std::string_view(argv[i]) == "--autostart";
  try {
    store = vm::setup(app, data, autostart);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Failed to setup app: %s\n", e.what());
    return 1;
  }
#ifdef VELMORA_TEST_HOOKS
  // Desktop tests look at the sidebar without a tray or grip to open it.
  if (std::getenv("VELMORA_TEST_SHOW_PANEL")) velmora::desktop::set_panel_visible(app, true);
#endif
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
