#include "main/setup.hpp"

#include "desktop/desktop.hpp"
#include "native/native.hpp"
#include "util/pool.hpp"

namespace velmora::main {

std::unique_ptr<store::Store> setup(App& app, const std::filesystem::path& data_dir, bool autostart) {
  native::install(app);
  native::start_loading(app, autostart);
  std::unique_ptr<store::Store> store = store::open_at(data_dir);
  // Start-up reads, each under the store's lock of its own.
  const store::Settings settings = store::load_settings(*store);
  std::vector<int64_t> pinned = store::pinned_note_ids(*store);
  const bool hint_due = store::grip_hint_due(*store);
  app.store = store.get();
  // From here on windows may be created.
  app.ready = true;
  native::create_grip(app);
  native::send_loading_start(app, settings.locale, pinned, hint_due);
  native::set_idle_opacity(app, settings.opacity);
  desktop::apply_ui_scale(app, settings.scale);
  spawn_startup_task(app, std::move(pinned));
  return store;
}

void spawn_startup_task(App& app, std::vector<int64_t> pinned_ids) {
  App* a = &app;
  app.pool->spawn([a, pinned_ids = std::move(pinned_ids)] { desktop::startup_restore_task(*a, pinned_ids); });
}

}  // namespace velmora::main
