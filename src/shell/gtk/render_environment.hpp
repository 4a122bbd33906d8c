#pragma once
// Where the machine has no GPU, WebKit would paint its pages with Skia on
// Mesa's software GL: slower than Skia's own CPU painting, and its GL caches
// and painting contexts cost the web process about half of its memory (our
// pages: 300 MB against 155 MB). WebKit keeps compositing either way, which
// transparent windows need to be drawn right. WEBKIT_SKIA_ENABLE_CPU_RENDERING=0
// in the environment asks for GL painting again.
typedef struct _GAppLaunchContext GAppLaunchContext;

namespace velmora::shell::gtk {

// A DRM render node exists.
bool has_gpu();

// Call before the first web view (and before other threads start): without a
// GPU, tells WebKit's web process to paint on the CPU. Variables the user set
// keep their values.
void prepare_render_environment();

// Programs we start get the environment as it was before.
void restore_render_environment(GAppLaunchContext* context);

}  // namespace velmora::shell::gtk
