#pragma once
// Pure rules of the native layer: where the grip and the loading and hint
// windows go, how the grip is drawn, how a dragged window snaps, which
// active window counts as full screen, how the panel slides.
#include <cstdint>
#include <optional>
#include <vector>

#include "shell/platform.hpp"

namespace velmora::native {

// --- dragging: clamp into the work area, then snap to edges closer than 8 DIP
shell::Point clamp_to_work_area(const shell::WorkArea& work, int32_t x, int32_t y, int32_t w, int32_t h);
shell::Point snap_move(const shell::WorkArea& work, shell::Rect proposal);

// --- full screen: the active window covers `bounds` (its monitor) as a
// full-screen application of another program does.
bool is_fullscreen(const shell::ActiveWindow& active, const shell::WorkArea& bounds);

// --- the grip at the right edge of the primary work area
// `panel_right`: the right edge of the shown panel, if any.
shell::Rect grip_rect(const shell::WorkArea& work, std::optional<int32_t> panel_right);
// The grip's pixels (premultiplied 0xAARRGGBB, rows top first) for a
// width × height grip; empty outside 1..160 × 1..1500. `alpha` is the
// overall factor (idle opacity × panel fade), `sweep` the hint sweep's
// progress (0 to 1) while one runs.
std::vector<uint32_t> draw_grip(int32_t width, int32_t height, double alpha, std::optional<double> sweep);
// The grip's 8-bit fade while a panel is shown, from the slide's progress.
int grip_fade(double progress);
inline constexpr double kSweepSeconds = 1.3;

// --- the panel slide
inline constexpr double kSlideSeconds = 0.24;
int32_t slide_offset(double progress, int32_t width);
double slide_progress(double start_progress, bool opening, double elapsed_seconds);

// --- the loading and hint windows
shell::Rect loading_rect(const shell::WorkArea& work, double scale);
shell::Rect hint_rect(shell::Rect grip, double scale);
shell::Region loading_shape(shell::Rect at, double scale);
shell::Region hint_shape(shell::Rect at, double scale);
// The hint's opacity t seconds after it was shown (faded in and out when animated).
double hint_opacity(double t, bool animate);

}  // namespace velmora::native
