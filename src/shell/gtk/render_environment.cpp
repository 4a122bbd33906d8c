#include "shell/gtk/render_environment.hpp"

#include <gio/gio.h>

#include <array>
#include <vector>

namespace velmora::shell::gtk {

namespace {

struct Setting {
  const char* name;
  const char* value;
};

// GDK would open GLX on the display; WebKit would set up EGL in the UI process
// to hand frames over as DMA-BUFs and to look up the render node it passes to
// the web process. The web process gets no node (/dev/null names no device).
constexpr std::array<Setting, 3> settings = {{
    {"GDK_GL", "disable"},
    {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
    {"WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null"},
}};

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
  if (has_gpu()) return;
  for (const Setting& s : settings) {
    if (g_getenv(s.name)) continue;
    g_setenv(s.name, s.value, TRUE);
    set_here().push_back(s.name);
  }
}

void restore_render_environment(GAppLaunchContext* context) {
  for (const char* name : set_here()) g_app_launch_context_unsetenv(context, name);
}

}  // namespace velmora::shell::gtk
