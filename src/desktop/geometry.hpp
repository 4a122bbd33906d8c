#pragma once
// Window geometry: default sizes per kind, positions, saved placements.
#include <cstdint>
#include <optional>
#include <string_view>

#include "desktop/records.hpp"
#include "desktop/view.hpp"
#include "shell/shell.hpp"

namespace velmora::main {
struct App;
}

namespace velmora::desktop {

// A window's target on one monitor, physical pixels.
struct WindowGeometry {
  shell::WorkArea work;
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const WindowGeometry&) const = default;
};

// Half away from zero, then saturated to i32 (NaN gives 0).
int32_t round_i32(double v);
// Toward zero, then saturated to i32 (NaN gives 0).
int32_t trunc_i32(double v);

WindowGeometry window_geometry(main::App& app, const View& view, const std::optional<Geometry>& saved);
std::optional<Geometry> saved_geometry(main::App& app, const View& view);
void apply_geometry(main::App& app, std::string_view label, const View& view, const std::optional<Geometry>& saved);
void apply_saved_geometry(main::App& app, std::string_view label, const View& view);
void place_window(main::App& app, std::string_view label, const View& view, bool force);
void save_layout(main::App& app, std::string_view label, std::optional<int32_t> restore_height);
void reset_layout(main::App& app, std::string_view label);
void set_window_height(main::App& app, std::string_view label, int32_t height, std::optional<int32_t> restore_height);
void apply_ui_scale(main::App& app, int32_t percent);
void relayout_displays(main::App& app);

}  // namespace velmora::desktop
