// The panel slide: 0.24 s of cubic ease-out that shifts the panel's content
// in from the right edge (the window itself stays), turnable at any moment,
// ticked by the panel's frame clock. The frame clock already runs at the
// display's rate where the compositor reports it (60 Hz otherwise), and a
// content offset shows only at the next frame it draws: no timer of our own
// at the monitor's refresh rate would move the panel more often.
#include "desktop/desk.hpp"
#include "desktop/desktop.hpp"
#include "native/geometry.hpp"
#include "native/layer.hpp"

namespace velmora::native {

bool NativeLayer::start_slide(bool opening) {
  if (!platform_.animations_enabled()) return false;
  int32_t width = 0;
  try {
    width = app_.shell->size("panel").w;
  } catch (...) {
    return false;
  }
  if (width <= 0) return false;
  const uint64_t generation = ++slide_generation_;
  const double p0 = opening ? 0.0 : 1.0;
  const int32_t offset = slide_offset(p0, width);
  last_offset_ = offset;
  progress_ = p0;
  if (opening) glass_.set_slide_offset("panel", offset);
  if (slide_frames_) platform_.remove_frame_callback(slide_frames_);
  slide_ = Slide{platform_.now_us(), p0, opening, width, generation};
  std::weak_ptr<int> life = life_;
  slide_frames_ = platform_.add_frame_callback("panel", [this, life, generation](int64_t frame_us) {
    if (!life.lock()) return false;
    const bool more = slide_tick(generation, frame_us);
    if (!more && slide_generation_ == generation) slide_frames_ = 0;
    return more;
  });
  return true;
}

bool NativeLayer::retarget_slide(bool opening) {
  if (!slide_) return false;
  if (slide_->opening == opening) return true;
  slide_->start_us = platform_.now_us();
  slide_->start_progress = progress_;
  slide_->opening = opening;
  return true;
}

void NativeLayer::stop_slide() {
  const bool had = slide_.has_value();
  slide_.reset();
  if (slide_frames_) platform_.remove_frame_callback(slide_frames_);
  slide_frames_ = 0;
  progress_ = 1;
  if (had) glass_.set_slide_offset("panel", 0);
}

bool NativeLayer::slide_tick(uint64_t generation, int64_t frame_us) {
  if (!slide_ || slide_->generation != generation) return false;
  if (!visible("panel") || fullscreen_on_primary_.load()) {
    stop_slide();
    return false;
  }
  if (!app_.ready.load()) return false;
  Slide& s = *slide_;
  if (!s.opening && close_reason_ != 2 && (app_.desk->panel_pin.load() || over_grip_or_panel())) {
    retarget_slide(true);
    return true;
  }
  const double elapsed = std::max<int64_t>(frame_us - s.start_us, 0) / 1e6;
  const double p = native::slide_progress(s.start_progress, s.opening, elapsed);
  const int32_t offset = slide_offset(p, s.width);
  if (offset != last_offset_) {
    last_offset_ = offset;
    glass_.set_slide_offset("panel", offset);
  }
  progress_ = p;
  if (grip_fade_now() != last_fade_) redraw_grip();
  if (s.opening && p >= 1) {
    const bool turned = s.start_progress > 0;
    slide_.reset();
    if (turned) arm_panel_hover_check();
    desktop::ensure_spare_reader(app_);
    return false;
  }
  if (!s.opening && p <= 0) {
    if (close_reason_ != 0 || desktop::panel_may_close(app_)) {
      desktop::hide_panel_now(app_);  // its follow-up ends the slide
      return false;
    }
    retarget_slide(true);
  }
  return true;
}

}  // namespace velmora::native
