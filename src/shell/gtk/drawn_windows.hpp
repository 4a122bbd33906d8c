#pragma once
// Windows we draw ourselves, not web views: the grip (pixels the native
// layer computes) and the loading and hint windows (drawn here with cairo
// and Pango from a SplashFrame). Override-redirect, never focused, kept
// above other windows. Main thread.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/platform.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _GdkWindow GdkWindow;

namespace velmora::shell::gtk {

class DrawnWindows {
 public:
  DrawnWindows() = default;
  ~DrawnWindows();
  DrawnWindows(const DrawnWindows&) = delete;
  DrawnWindows& operator=(const DrawnWindows&) = delete;

  SurfaceId create_surface(const std::string& wm_class, std::function<void(PointerEvent)> on_pointer);
  void paint_surface(SurfaceId surface, Rect at, const std::vector<uint32_t>& pixels);
  void show_surface(SurfaceId surface, bool shown);
  bool surface_shown(SurfaceId surface);
  Rect surface_rect(SurfaceId surface);
  SurfaceId surface_of(GdkWindow* window);
  void show_splash(const std::optional<SplashFrame>& frame);
  // Translucency came or went: the grip reshapes itself.
  void composited_changed();

  struct Surface {
    GtkWidget* window = nullptr;
    Rect at;
    std::vector<uint32_t> pixels;
    std::function<void(PointerEvent)> on_pointer;
    // Crossing events are unreliable while the window moves under the
    // pointer: they only prompt a look at where the pointer is, and a
    // short poll notices the pointer leaving.
    bool inside = false;
    unsigned poll = 0;
  };
  struct Splash {
    GtkWidget* window = nullptr;
    SplashFrame frame;
  };

 private:
  void reshape(Surface& s);
  std::map<SurfaceId, std::unique_ptr<Surface>> surfaces_;
  SurfaceId next_ = 1;
  std::unique_ptr<Splash> splash_;
};

}  // namespace velmora::shell::gtk
