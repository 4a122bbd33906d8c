/*
 * Pure geometry and pixel work for the grip, loading and hint windows: placing rectangles in a
 * work area scaled by work.scale, snapping moves to edges, telling fullscreen windows apart,
 * drawing the grip's alpha mask and easing the slide and fade animations. Sums are widened to
 * int64_t before they are added, so large coordinates cannot overflow int32_t.
 */
#include "native/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "desktop/geometry.hpp"
#include "glass/glass.hpp"

namespace velmora::native {

using desktop::round_i32;
using desktop::trunc_i32;

shell::Point clamp_to_work_area(const shell::WorkArea& work, int32_t x, int32_t y, int32_t w, int32_t h) {
  // A window wider than the area is pinned at work.x by the max(..., 0). For example, with x 0,
  // width 1000 and w 300, a requested x of 900 becomes 700.
  int64_t cx = std::clamp<int64_t>(x, work.x, int64_t(work.x) + std::max<int64_t>(int64_t(work.width) - w, 0));
  int64_t cy = std::clamp<int64_t>(y, work.y, int64_t(work.y) + std::max<int64_t>(int64_t(work.height) - h, 0));
  return shell::Point{int32_t(cx), int32_t(cy)};
}

shell::Point snap_move(const shell::WorkArea& work, shell::Rect p) {
  shell::Point c = clamp_to_work_area(work, p.x, p.y, p.w, p.h);
  // The snap distance is 8 logical pixels, 12 at scale 1.5. The left and top edges are checked
  // before the right and bottom ones.
  const int64_t s = trunc_i32(8 * work.scale);
  int64_t x = c.x, y = c.y;
  const int64_t right = int64_t(work.x) + work.width, bottom = int64_t(work.y) + work.height;
  if (std::llabs(x - work.x) < s) x = work.x;
  else if (std::llabs(x + p.w - right) < s) x = right - p.w;
  if (std::llabs(y - work.y) < s) y = work.y;
  else if (std::llabs(y + p.h - bottom) < s) y = bottom - p.h;
  return shell::Point{int32_t(x), int32_t(y)};
}

namespace {
bool covers(const shell::Rect& r, const shell::WorkArea& m) {
  return r.x <= m.x && r.y <= m.y && int64_t(r.x) + r.w >= int64_t(m.x) + m.width &&
         int64_t(r.y) + r.h >= int64_t(m.y) + m.height;
}
}  // namespace

bool is_fullscreen(const shell::ActiveWindow& a, const shell::WorkArea& bounds) {
  // Id 0 and windows flagged own, label, desktop or dock never count as fullscreen.
  if (a.id == 0 || a.own || a.label || a.desktop || a.dock) return false;
  if (a.fullscreen) return true;
  // A covering frame counts unless the window is both maximized and framed. Unframed windows fall
  // back to their client rectangle.
  if (covers(a.frame, bounds) && !(a.maximized && a.framed)) return true;
  if (a.framed) return false;
  return covers(a.client, bounds);
}

shell::Rect grip_rect(const shell::WorkArea& work, std::optional<int32_t> panel_right) {
  const double s = work.scale;
  const int64_t right = int64_t(work.x) + work.width;
  int32_t width = round_i32(12 * s);
  // With a panel, the width is the gap from panel_right to the area's right edge, clamped to
  // 1..ceil(16*s). At scale 1, right 1920 and panel_right 1910 give 10.
  if (panel_right)
    width = int32_t(std::clamp<int64_t>(right - *panel_right, 1, int64_t(std::ceil(16 * s))));
  const int32_t height = round_i32(113 * s);
  const int32_t top = int32_t(work.y + int64_t(round_i32(0.09 * work.height)));
  return shell::Rect{int32_t(right - width), top, width, height};
}

std::vector<uint32_t> draw_grip(int32_t w, int32_t h, double g, std::optional<double> sweep) {
  // Sizes out of range give an empty vector. Each pixel repeats its alpha byte in all four bytes,
  // and the alpha is kept at 1 or more.
  if (w < 1 || w > 160 || h < 1 || h > 1500) return {};
  std::vector<uint32_t> px(size_t(w) * size_t(h), 0x01000000u);
  if (g == 0) return px;
  // s scales a design height of 113. r is the corner radius, n the half-length of the centre line
  // and c that line's column.
  const double s = h / 113.0;
  const int32_t r = round_i32(6 * s);
  const int32_t n = trunc_i32(11 * s);
  const int32_t c = round_i32(2 * s);
  // sweep 0..1 maps ys from -20 to 133, so the band of ±20 design units enters above the grip and
  // leaves below it.
  const double ys = sweep ? *sweep * 153 - 20 : 0;
  for (int32_t u = 0; u < h; ++u) {
    // Only the rightmost r columns are drawn; the others keep the base value.
    for (int32_t i = std::max(0, w - r); i < w; ++i) {
      const int64_t e = int64_t(i) - (int64_t(w) - r);
      const double dx = double(w) - i;
      const double dy = double(r) - std::min(u, h - 1 - u);
      double f;
      if (dy > 0 && dx * dx + dy * dy > (r + 0.5) * (r + 0.5)) {
        f = 1;
      } else {
        // The edge column and the top and bottom rows get 42. The inside fades from 33 down
        // towards 10 at the bottom, and pixels beyond the rounded corner get 1.
        f = (e == 0 || u == 0 || u == h - 1) ? 42 : 33 - 23.0 * u / h;
        if (e == c && std::abs(u - h / 2) <= n) f = 89;
        if (sweep) f += 140 * std::max(0.0, 1 - std::abs(u / s - ys) / 20);
      }
      const uint32_t a = uint32_t(std::clamp<int64_t>(round_i32(f * g), 1, 255));
      px[size_t(u) * size_t(w) + size_t(i)] = a * 0x01010101u;
    }
  }
  return px;
}

// 1 - 2p: full at 0, about half at 0.25, and 0 from 0.5 on.
int grip_fade(double progress) { return round_i32(255 * std::clamp(1 - progress * 0.24 / 0.12, 0.0, 1.0)); }

int32_t slide_offset(double p, int32_t width) {
  // Cubic ease-out: p 0.5 gives q³ = 0.125, an eighth of the width.
  const double q = 1 - p;
  return round_i32(q * q * q * width);
}

double slide_progress(double start, bool opening, double elapsed) {
  const double d = elapsed / kSlideSeconds;
  // start lets a reversed slide go on from its current progress.
  return std::clamp(opening ? start + d : start - d, 0.0, 1.0);
}

shell::Rect loading_rect(const shell::WorkArea& work, double s) {
  const int32_t w = round_i32(284 * s), h = round_i32(164 * s);
  return shell::Rect{int32_t(work.x + (int64_t(work.width) - w) / 2), int32_t(work.y + (int64_t(work.height) - h) / 2),
                     w, h};
}

shell::Rect hint_rect(shell::Rect grip, double s) {
  const int32_t w = round_i32(264 * s), h = round_i32(54 * s);
  // Placed left of the grip with a gap of 4*s and centred on the grip's height.
  return shell::Rect{int32_t(int64_t(grip.x) - w - round_i32(4 * s)), int32_t((2 * int64_t(grip.y) + grip.h - h) / 2), w,
                     h};
}

shell::Region loading_shape(shell::Rect at, double s) {
  return glass::round_rect_spans(0, at.w, at.h, round_i32(25 * s));
}

shell::Region hint_shape(shell::Rect at, double s) {
  // The body ends 10*s before the right edge, and the arrow fills the rest from b - 2, overlapping
  // the body by 2 pixels.
  const int32_t b = at.w - round_i32(10 * s);
  shell::Region out = glass::round_rect_spans(0, b, at.h, round_i32(25 * s));
  // The arrow: a triangle from the body's right edge to the tip at mid height.
  const double mid = at.h / 2.0, half = round_i32(9 * s);
  const double base = b - 2, tip = at.w;
  for (int32_t y = 0; y < at.h; ++y) {
    const double d = std::abs(y + 0.5 - mid);
    if (d >= half) continue;
    // A row's right end moves linearly from tip at mid height (d 0) to base at d = half.
    const int32_t right = round_i32(tip - (tip - base) * d / half);
    const int32_t left = int32_t(base);
    if (right > left) out.push_back(shell::Rect{left, y, right - left, 1});
  }
  return out;
}

double hint_opacity(double t, bool animate) {
  if (!animate) return 1.0;
  // Fades in over 0.18 s and out over the 0.22 s before t = 6, in steps of 1/255.
  return std::trunc(255 * std::clamp(std::min(t / 0.18, (6 - t) / 0.22), 0.0, 1.0)) / 255.0;
}

}  // namespace velmora::native
