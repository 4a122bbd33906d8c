/*
 * Turns a window's kind, client size, DPI and interface scale into a rounded shape made of row
 * rectangles and hands it to the platform. Glass keeps one record per window label, holding the
 * kind, the scale and the last size and radius applied. apply creates a record, and update_corners
 * reads the live size and DPI and pushes a new shape only when something changed. rescale and
 * set_slide_offset reuse that record, and forget drops both the record and the popup mark.
 */
#include "glass/glass.hpp"

#include <algorithm>
#include <cmath>

#include "desktop/geometry.hpp"

namespace velmora::glass {

float corner_radius(std::string_view kind, int32_t width, int32_t height, double dpi_factor, double scale) {
  // For example, a note window 200 physical px tall at a = 2 is 100 logical px, which is under
  // 150, so the base is 14 and the radius is 28, capped at half the shorter side.
  const double a = dpi_factor * scale;
  double base = 22;
  if (kind == "preview") base = 18;
  else if (kind == "note" && desktop::round_i32(height / a) < 150) base = 14;
  return float(std::min(a * base, 0.5 * std::min(width, height)));
}

bool resized_from_corners(std::string_view kind) { return kind == "note" || kind == "compose"; }

shell::Region round_rect_spans(int32_t x0, int32_t x1, int32_t height, int32_t e, bool square_bottom) {
  shell::Region out;
  if (x1 <= x0 || height <= 0) return out;
  // The radius is clamped to half the span's width and half its height, so opposite corners never
  // overlap.
  const double r = std::clamp(e / 2.0, 0.0, std::min((x1 - x0) / 2.0, height / 2.0));
  for (int32_t y = 0; y < height; ++y) {
    // Each row is sampled at its centre. For example, with r = 10, row 0 has c = 0.5 and dy = 9.5,
    // and sqrt(100 - 90.25) ≈ 3.12, so the inset is round(6.88) = 7.
    const double c = y + 0.5;
    double dy = 0;
    if (c < r) dy = r - c;
    else if (c > height - r && !square_bottom) dy = c - (height - r);
    const int32_t inset = dy > 0 ? desktop::round_i32(r - std::sqrt(std::max(0.0, r * r - dy * dy))) : 0;
    const int32_t left = x0 + inset;
    const int32_t right = x1 - inset;
    // A row that the insets close completely contributes no span.
    if (right <= left) continue;
    // Consecutive rows with the same left edge and width merge into one rectangle by growing its
    // height.
    if (!out.empty() && out.back().x == left && out.back().w == right - left && out.back().y + out.back().h == y) {
      out.back().h += 1;
    } else {
      out.push_back(shell::Rect{left, y, right - left, 1});
    }
  }
  return out;
}

shell::Region rounded_region(int32_t width, int32_t height, float radius, bool has_visual, int32_t x_offset,
                             bool square_bottom) {
  // With a backdrop visual the radius shrinks by 2, but never below 1.
  const double r = has_visual ? std::max(double(radius) - 2, 1.0) : double(radius);
  const int32_t e = desktop::round_i32(2 * r);
  // The right edge is computed in 64 bits and clamped, so a large width plus offset cannot
  // overflow int32.
  shell::Region spans = round_rect_spans(x_offset, int32_t(std::min<int64_t>(int64_t(width) + x_offset, INT32_MAX)),
                                         height, e, square_bottom);
  // Without a rightward shift nothing can pass the right edge, so the spans are used as they are.
  if (x_offset <= 0) return spans;
  shell::Region cut;
  for (auto s : spans) {
    // Spans are cut at the window's width, and a span lying wholly past it is dropped.
    int32_t right = std::min(s.x + s.w, width);
    if (right <= s.x) continue;
    s.w = right - s.x;
    cut.push_back(s);
  }
  return cut;
}

void Glass::apply(const std::string& label, std::string_view kind, double scale) {
  // Labels the shell does not know are ignored, so no record is made for them.
  if (!shell_.has_window(label)) return;
  if (kind == "menu" || kind == "preview") popups_.insert(label);
  // The popup mark is set before this return, so menus are marked as popups but get no record.
  if (kind == "menu" || kind == "toast") return;
  records_[label] = GlassWindow{std::string(kind), scale, 0, 0, 0};
  update_corners(label);
}

void Glass::update_corners(const std::string& label) {
  auto it = records_.find(label);
  if (it == records_.end()) return;
  shell::Size size;
  double dpi = 1.0;
  // If the shell query fails, the record keeps its old size and radius and no shape is sent.
  try {
    size = shell_.size(label);
    dpi = std::max(shell_.scale_factor(label), 1.0);
  } catch (...) {
    return;
  }
  if (size.w < 1 || size.h < 1) return;
  GlassWindow& g = it->second;
  const float radius = corner_radius(g.kind, size.w, size.h, dpi, g.scale);
  // width and height are stored only here, so an unchanged size and radius send no new shape.
  if (size.w == g.width && size.h == g.height && radius == g.radius) return;
  g.width = size.w;
  g.height = size.h;
  g.radius = radius;
  platform_.set_shape(label, rounded_region(g.width, g.height, g.radius, false, 0, resized_from_corners(g.kind)));
}

void Glass::rescale(const std::string& label, double scale) {
  auto it = records_.find(label);
  // Without a record the scale is dropped, and update_corners returns at once.
  if (it != records_.end()) it->second.scale = scale;
  update_corners(label);
}

void Glass::set_slide_offset(const std::string& label, int32_t x) {
  // The content offset is applied even to a window with no record.
  platform_.set_content_offset(label, x);
  auto it = records_.find(label);
  if (it == records_.end()) return;
  const GlassWindow& g = it->second;
  // The stored size and radius are used without a new query, so the shape matches the last
  // update_corners call.
  platform_.set_shape(label, rounded_region(g.width, g.height, g.radius, false, x, resized_from_corners(g.kind)));
}

void Glass::forget(const std::string& label) {
  records_.erase(label);
  popups_.erase(label);
}

std::optional<GlassWindow> Glass::record(const std::string& label) const {
  auto it = records_.find(label);
  if (it == records_.end()) return std::nullopt;
  return it->second;
}

}  // namespace velmora::glass
