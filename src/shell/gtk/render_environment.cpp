#include "shell/gtk/render_environment.hpp"

#include <gio/gio.h>

#include <vector>

namespace velmora::shell::gtk {

namespace {

constexpr const char* cpu_painting = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

std::vector<const char*>& set_here() {
  static std::vector<const char*> names;
  return names;
}

}  // namespace

bool has_gpu() {
  GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
  if (!dir) return false;
  bool found = false;
  while (const char* name = g_dir_read_name(dir))
    if (g_str_has_prefix(name, "renderD")) found = true;
  g_dir_close(dir);
  return found;
}

void prepare_render_environment() {
  if (has_gpu() || g_getenv(cpu_painting)) return;
  g_setenv(cpu_painting, "1", TRUE);
  set_here().push_back(cpu_painting);
}

void restore_render_environment(GAppLaunchContext* context) {
  for (const char* name : set_here()) g_app_launch_context_unsetenv(context, name);
}

}  // namespace velmora::shell::gtk
