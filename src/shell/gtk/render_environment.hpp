#pragma once
// Where the machine has no GPU, WebKit draws in software whatever we do. GDK
// and WebKit's UI process would still start Mesa's software GL just to probe
// it; its LLVM alone costs tens of MB in each process that loads it.
typedef struct _GAppLaunchContext GAppLaunchContext;

namespace velmora::shell::gtk {

// A DRM render node exists.
bool has_gpu();

// Call before gtk_init: without a GPU, tells GDK and WebKit to leave GL
// alone. Variables the user set keep their values.
void prepare_render_environment();

// Programs we start get the environment as it was before.
void restore_render_environment(GAppLaunchContext* context);

}  // namespace velmora::shell::gtk
