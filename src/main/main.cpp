// The program: the install migration, the context, one running copy per
// data folder, the shell with its facilities, the set-up step, then the
// event loop.
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
#include <thread>

#include "commands/web_commands.hpp"
#include "desktop/desk.hpp"
#include "desktop/desktop.hpp"
#include "main/app.hpp"
#include "main/context.hpp"
#include "main/handlers.hpp"
#include "main/install_system.hpp"
#include "main/invoke.hpp"
#include "main/migration.hpp"
#include "main/setup.hpp"
#include "main/start.hpp"
#include "main/window_events.hpp"
#include "shell/gtk/autostart.hpp"
#include "shell/gtk/display_loss.hpp"
#include "shell/gtk/end_signals.hpp"
#include "shell/gtk/facilities.hpp"
#include "shell/gtk/gtk_shell.hpp"
#include "shell/gtk/input_idle.hpp"
#include "shell/gtk/render_environment.hpp"
#include "shell/gtk/retry_dialog.hpp"
#include "shell/gtk/sharing.hpp"
#include "shell/gtk/single_instance.hpp"
#include "shell/gtk/test_control.hpp"
#include "shell/gtk/user_time.hpp"
#include "shell/gtk/tray.hpp"
#include "store/store.hpp"
#include "util/failure.hpp"
#include "util/pool.hpp"

namespace {

namespace vm = velmora::main;
namespace gtk = velmora::shell::gtk;
namespace fs = std::filesystem;

const std::vector<std::string> kAutostartArgs{"--autostart"};

std::function<void(const std::string&)> test_trace() {
#ifdef VELMORA_TEST_HOOKS
  if (std::getenv("VELMORA_TEST_TRACE"))
    return [](const std::string& line) {
      // One write a line: the web processes write to the same stream and
      // would otherwise land inside a line.
      const std::string text = "velmora-trace: " + line + "\n";
      std::fflush(stderr);
      [[maybe_unused]] auto written = ::write(STDERR_FILENO, text.data(), text.size());
    };
#endif
  return nullptr;
}

// Desktop tests lose a page's first load or fail its first loads ("<label>:<count>"),
// and shorten the wait for it.
void test_page_loads([[maybe_unused]] gtk::GtkShellOptions& options) {
#ifdef VELMORA_TEST_HOOKS
  if (const char* lost = std::getenv("VELMORA_TEST_LOSE_FIRST_LOAD"))
    options.lose_load = [label = std::string(lost)](const std::string& window, int attempt) {
      return attempt == 0 && window == label;
    };
  if (const char* failing = std::getenv("VELMORA_TEST_FAIL_FIRST_LOADS")) {
    const std::string_view text = failing;
    const auto colon = text.rfind(':');
    options.fail_page_request = [label = std::string(text.substr(0, colon)),
                                 left = colon == text.npos ? 1 : std::atoi(failing + colon + 1)](
                                    const std::string& window, std::string_view path) mutable -> std::optional<std::string> {
      if (left <= 0 || window != label || path != "/index.html") return std::nullopt;
      --left;
      return "refused for the test";
    };
  }
  if (const char* ms = std::getenv("VELMORA_TEST_PAGE_LOAD_BOUND_MS"))
    options.page_load_bounds.no_progress = std::chrono::milliseconds(std::atoi(ms));
#endif
}

// Desktop tests hold the main thread once a window drag took the pointer,
// while a file exists, writing "held" into it meanwhile: a release then comes
// while the drag holds the pointer and before it looks at the button.
void stall_drags([[maybe_unused]] gtk::GtkShellOptions& options) {
#ifdef VELMORA_TEST_HOOKS
  if (const char* gate = std::getenv("VELMORA_TEST_STALL_DRAGS"))
    options.after_drag_grab = [gate = fs::path(gate)] {
      if (!fs::exists(gate)) return;
      std::ofstream(gate) << "held\n";
      for (int i = 0; i < 500 && fs::exists(gate); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
#endif
}

// Desktop tests hold every "save" while a file exists, to see what happens
// meanwhile in the order they choose.
velmora::shell::InvokeHandler hold_saves([[maybe_unused]] vm::App& app, velmora::shell::InvokeHandler handler) {
#ifdef VELMORA_TEST_HOOKS
  if (const char* gate = std::getenv("VELMORA_TEST_HOLD_SAVES"))
    return [&app, handler, gate = fs::path(gate)](velmora::shell::Invocation call, velmora::shell::Reply reply) {
      bool save = false;
      if (call.command == "dispatch" && !call.binary) try {
          save = velmora::commands::read_dispatch_request(call.body).op == "save";
        } catch (const std::exception&) {
        }
      if (!save) return handler(std::move(call), std::move(reply));
      app.pool->spawn([handler, gate, call = std::move(call), reply = std::move(reply)]() mutable {
        for (int i = 0; i < 600 && fs::exists(gate); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        handler(std::move(call), std::move(reply));
      });
      return true;
    };
#endif
  return handler;
}

// Desktop tests have a request to end come from a pool thread once the loop
// has ended, while the exit path waits for the pool's work, as from a page
// taken as gone at the moment the last editor closed.
void ask_to_end_again([[maybe_unused]] vm::App& app) {
#ifdef VELMORA_TEST_HOOKS
  if (!std::getenv("VELMORA_TEST_QUIT_AGAIN")) return;
  app.pool->spawn([&app, trace = test_trace()] {
    velmora::desktop::exit_when_editors_closed(app);
    if (trace) trace("asked to end again after the loop");
  });
#endif
}

// Desktop tests keep the process a moment in an exit handler, past the end of
// `run` and of the program's static objects: a request to end that comes in
// its last moments surely comes then.
void linger_at_exit() {
#ifdef VELMORA_TEST_HOOKS
  if (const char* ms = std::getenv("VELMORA_TEST_LINGER_AT_EXIT_MS")) {
    static const auto linger = std::chrono::milliseconds(std::atoi(ms));
    std::atexit([] { std::this_thread::sleep_for(linger); });
  }
#endif
}

// The display is gone, the main loop stopped for good: the calls of pages
// under way (the saves received among them) end before the process does, as
// long as they make headway.
void write_out_page_calls(vm::App& app) {
  for (const auto& label : velmora::desktop::wait_for_page_calls(app, velmora::desktop::quit_answer_bound)) {
    const std::string line = "velmora: a call of window " + label + " was not answered; ending without it\n";
    std::fputs(line.c_str(), stderr);
  }
}

void start_test_hooks([[maybe_unused]] gtk::GtkShell& shell) {
#ifdef VELMORA_TEST_HOOKS
  if (const char* fifo = std::getenv("VELMORA_TEST_CONTROL")) gtk::start_test_control(shell, fifo);
#endif
}

// An older per-user installation moves out of the way, unless a data folder
// of its own is chosen or the user is an administrator.
void migrate(const std::vector<std::string>& args, bool data_dir_set) {
  if (data_dir_set || ::geteuid() == 0) return;
  gtk::XdgAutostart entry("velmora", kAutostartArgs, vm::running_program_path());
  vm::NoInstallRecords records;
  vm::PosixInstallSystem system(gtk::ask_retry);
  vm::migrate_install(records, system, entry, vm::is_migrate_only(args));
}

int run(int argc, char** argv) {
  // Before anything opens an X connection (the migration's dialog, GTK):
  // the input idle time is read from pool threads.
  gtk::InputIdle::allow_threads();
  // The program places its own windows, which Wayland does not allow.
  setenv("GDK_BACKEND", "x11", 1);
  gtk::prepare_render_environment();
  // From here to the very end, past the wait for the saves under way, a
  // request to end from the system no longer ends the process at once; the
  // loop takes it up as a quit. One that comes before this start holds the
  // single instance (while it waits for a quitting copy) ends the start,
  // which has taken nothing on; one that comes later but before the set-up
  // step is done is taken up once it is.
  gtk::EndSignals end_signals;
  const std::vector<std::string> args(argv, argv + argc);
  const char* data_dir_env = std::getenv("VELMORA_DATA_DIR");
  migrate(args, data_dir_env != nullptr);
  if (vm::is_migrate_only(args)) return 0;

  static std::optional<vm::AppContext> context;
  try {
    context = vm::run_context_thread(vm::embedded_assets());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::optional<std::string> profile;
  if (data_dir_env) profile = vm::resolved_data_folder(data_dir_env);
  context->identifier = vm::application_identifier(context->identifier, profile);
  const fs::path data = velmora::store::data_dir_from_env([](const char* name) { return std::getenv(name); });

  // The shell, in its order: single instance, global shortcut, autostart,
  // clipboard, save dialog, opener, Desk, image scheme, commands, set-up,
  // window events.
  // Before anything opens or cleans up the data folder: a copy may run on it
  // under another name.
  auto instance = gtk::SingleInstance::claim(context->identifier, data, gtk::SingleInstance::kWaitBound,
                                             [&end_signals] { return end_signals.requested(); });
  if (!instance) return 0;  // the running copy shows its panel, or the system asked this start to end
  if (!gtk_init_check(&argc, &argv)) throw velmora::util::Failure("keine Anzeige verfügbar");
  gtk::GtkShellOptions options(data / "webview", &*context, velmora::commands::max_image_bytes + 1, test_trace());
  test_page_loads(options);
  stall_drags(options);
  gtk::GtkShell shell(std::move(options));
  // Its native layer uses the shell until it goes.
  velmora::desktop::Desk desk;
  const auto program = vm::running_program_path();
  gtk::XdgAutostart autostart("velmora", kAutostartArgs, program);
  gtk::GtkTray tray(shell);
  vm::App app;
  // Up to the exit path's wait for the pool: a lost display (GDK would end
  // the process at once) ends it only once the saves received are written.
  gtk::DisplayLoss display_loss(shell, [&app] { write_out_page_calls(app); });
  gtk::GtkFacilities facilities(app, shell, autostart);
  vm::Registered registered;
  // Ends before what its jobs use, and only once every job has run: a save
  // the program received is written before it ends.
  velmora::util::BlockingPool pool;
  // Ends before the pool, releasing a job that still waits for a dialog.
  gtk::GtkSharing sharing(
      shell, [&shell](std::string_view label) { return shell.toplevel(label); },
      [&app](const std::string& message) { velmora::desktop::toast_error_task(app, message); });
  app.shell = &shell;
  app.pool = &pool;
  app.facilities = &facilities;
  app.sharing = &sharing;

  // The instance, and with it the lock, goes last: a start during the quit
  // waits until everything here has ended.
  instance->listen([&app, trace = test_trace()] {
    gtk::user_time::acted(0);
    const bool shown = vm::on_second_instance(app);
    if (!shown && trace) trace("a second start waits for the quit");
    return shown;
  });
  app.on_global_shortcut = [&app] { vm::on_global_shortcut(app, true); };
  app.desk = &desk;
  shell.register_scheme(std::string(vm::page_scheme), [](std::string_view path) { return vm::serve_asset(*context, path); });
  // Pages load only once the loop runs, after the set-up step registered the store.
  shell.register_scheme(std::string(vm::image_scheme), [&app](std::string_view path) {
    return velmora::store::image_response(*app.store, path);
  });
  // A page's call counts as its answer to a quit as it arrives, before a test holds it.
  shell.set_invoke_handler(
      vm::watch_page_calls(app, hold_saves(app, [&app](velmora::shell::Invocation call, velmora::shell::Reply reply) {
                             return vm::handle_invoke(app, std::move(call), std::move(reply));
                           })));
  shell.set_window_event_handler([&app](const std::string& label, velmora::shell::WindowEvent event) {
    vm::on_window_event(app, label, event);
  });
  start_test_hooks(shell);

  vm::SetupInput input;
  input.data_dir = data;
  input.args = args;
  input.data_dir_overridden = data_dir_env != nullptr;
  input.tray = &tray;
  input.autostart_entry = &autostart;
  input.autostart = &autostart;
  input.program = program;
  try {
    registered = vm::setup(app, input);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Failed to setup app: %s\n", e.what());
    return 1;
  }
#ifdef VELMORA_TEST_HOOKS
  // Desktop tests look at the sidebar without a tray or grip to open it.
  if (std::getenv("VELMORA_TEST_SHOW_PANEL")) velmora::desktop::set_panel_visible(app, true);
#endif
  end_signals.listen([&app](std::string_view signal) { vm::on_end_signal(app, signal); });
  const int code = shell.run();
  // The program is on its way out: what it took on still finishes.
  end_signals.listen(nullptr);
  ask_to_end_again(app);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  linger_at_exit();
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "velmora konnte nicht starten: %s\n", e.what());
    return 1;
  }
}
