#pragma once
// velmora::glass: the look of every web-view window: no frame, off the
// taskbar, see-through where the page is (with a compositing manager), and
// rounded corners whose radius follows the window's size, its monitor's DPI
// and the interface scale. Popup windows (menu, preview) are marked here.
//
// Glass lives on the main thread: every method of Glass must be called there.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "shell/platform.hpp"

namespace velmora::glass {

// Corner radius in physical px of a window of `kind` with the given client
// size, DPI factor (max(dpi,96)/96) and interface scale.
float corner_radius(std::string_view kind, int32_t width, int32_t height, double dpi_factor, double scale);

// The rounded rectangle (0,0)-(width,height) with corners of `radius`,
// shifted right by `x_offset` and then cut to the window, as row spans.
// With a backdrop visual the region is 2 px tighter than the visual.
// `square_bottom` keeps the lower corners whole, where a resizable window's
// page has its resize corners.
shell::Region rounded_region(int32_t width, int32_t height, float radius, bool has_visual, int32_t x_offset,
                             bool square_bottom = false);

// The same shape for an ellipse size `e` (both axes) over (x0,0)-(x1,h).
shell::Region round_rect_spans(int32_t x0, int32_t x1, int32_t height, int32_t e, bool square_bottom = false);

// Whether windows of `kind` are resized from their page's lower corners.
bool resized_from_corners(std::string_view kind);

// One window's glass state.
struct GlassWindow {
  std::string kind;
  double scale = 1.0;
  int32_t width = 0;
  int32_t height = 0;
  float radius = 0;
};

class Glass {
 public:
  Glass(shell::Shell& shell, shell::Platform& platform) : shell_(shell), platform_(platform) {}

  // Once a window exists: popup mark, then the record and its corners.
  // Menu and toast draw their own surface and get no record.
  void apply(const std::string& label, std::string_view kind, double scale);
  // Recomputes the corners when the size, the DPI or the scale changed.
  void update_corners(const std::string& label);
  void rescale(const std::string& label, double scale);
  // Moves the panel's content and its visible region right by x px.
  void set_slide_offset(const std::string& label, int32_t x);
  void forget(const std::string& label);

  bool is_popup(const std::string& label) const { return popups_.count(label) > 0; }
  std::optional<GlassWindow> record(const std::string& label) const;

 private:
  shell::Shell& shell_;
  shell::Platform& platform_;
  std::map<std::string, GlassWindow> records_;
  std::set<std::string> popups_;
};

}  // namespace velmora::glass
