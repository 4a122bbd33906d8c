#include "main/setup.hpp"

#include "desktop/desktop.hpp"
#include "main/start.hpp"
#include "native/native.hpp"
#include "util/pool.hpp"

namespace velmora::main {

namespace {

void build_tray(App& app, const SetupInput& input, const std::string& locale, Registered& out) {
  if (!input.tray) return;
  shell::TraySpec spec;
  spec.id = "velmora";
  spec.tooltip = "velmora";
  spec.png = tray_icon_png();
  spec.menu = tray_menu(locale);
  out.tray_labels = std::make_unique<TrayLabels>();
  out.tray_labels->tray = input.tray;
  app.tray_labels = out.tray_labels.get();
  App* a = &app;
  spec.on_menu = [a](const std::string& id) { on_tray_menu_event(*a, id); };
  spec.on_icon = [a](shell::TrayIconEvent event) { on_tray_icon_event(*a, event); };
  input.tray->build(std::move(spec));
}

void start_autostart(App& app, const SetupInput& input, bool setting_on) {
  if (input.data_dir_overridden || !setting_on || !input.autostart_entry || !input.autostart) return;
  auto toast = ensure_autostart(*input.autostart_entry, *input.autostart, input.program, input.same_path);
  // The toast's window is made on the pool: the main thread must not wait here.
  if (toast) desktop::toast_error_task(app, *toast);
}

void run_steps(App& app, const SetupInput& input, Registered& out) {
  native::install(app);
  native::start_loading(app, has_autostart_flag(input.args));

  out.store = store::open_at(input.data_dir, input.store_options);
  // Start-up reads, each under the store's lock of its own.
  const store::Settings settings = store::load_settings(*out.store);
  std::vector<int64_t> pinned = store::pinned_note_ids(*out.store);
  const bool hint_due = store::grip_hint_due(*out.store);
  app.store = out.store.get();

  // Dictation: the worker waits on its channel; `Voice` is registered.
  out.dictation = std::make_unique<voice::Dictation>(app, input.data_dir, voice::system_platform());

  // From here on windows may be created.
  app.ready = true;
  native::create_grip(app);
  native::send_loading_start(app, settings.locale, pinned, hint_due);
  native::set_idle_opacity(app, settings.opacity);
  desktop::apply_ui_scale(app, settings.scale);
  build_tray(app, input, settings.locale, out);
  start_autostart(app, input, settings.autostart);
  spawn_startup_task(app, std::move(pinned));
}

}  // namespace

Registered setup(App& app, const SetupInput& input) {
  Registered out;
  try {
    run_steps(app, input, out);
  } catch (...) {
    // Nothing stays registered that is about to go.
    app.ready = false;
    app.store = nullptr;
    app.tray_labels = nullptr;
    throw;
  }
  return out;
}

void spawn_startup_task(App& app, std::vector<int64_t> pinned_ids) {
  App* a = &app;
  app.pool->spawn([a, pinned_ids = std::move(pinned_ids)] { desktop::startup_restore_task(*a, pinned_ids); });
}

}  // namespace velmora::main
