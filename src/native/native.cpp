#include "native/native.hpp"

#include "desktop/desk.hpp"
#include "native/layer.hpp"
#include "shell/platform.hpp"

namespace velmora::native {

void install(main::App& app) {
  shell::Platform* platform = app.shell ? app.shell->platform() : nullptr;
  if (!platform || !app.desk || layer(app)) return;
  app.desk->hooks = std::make_unique<NativeLayer>(app, *platform);
}

NativeLayer* layer(main::App& app) {
  return app.desk ? dynamic_cast<NativeLayer*>(app.desk->hooks.get()) : nullptr;
}

void start_loading(main::App& app, bool autostart) {
  if (auto* l = layer(app)) l->start_loading(autostart);
}

void create_grip(main::App& app) {
  if (auto* l = layer(app)) {
    l->create_grip();
    l->watch_foreground();
  }
}

void send_loading_start(main::App& app, const std::string& locale, const std::vector<int64_t>& pinned_ids,
                        bool hint_due) {
  if (auto* l = layer(app)) l->send_loading_start(LoadingStart{locale, expected_windows(pinned_ids), hint_due});
}

void set_idle_opacity(main::App& app, int32_t percent) {
  if (auto* l = layer(app)) l->set_idle_opacity(percent);
}

std::optional<std::pair<double, double>> cursor_in_window(main::App& app, const std::string& label) {
  if (auto* l = layer(app)) return l->cursor_in_window(label);
  return std::nullopt;
}

}  // namespace velmora::native
