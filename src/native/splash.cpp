// The loading window while the first windows load, then once per
// installation the hint beside the grip. GTK lives on the main thread, so
// the loading phase is a main-thread timer that drains the ready reports
// other threads queue, rather than a thread of its own.
#include <cstdlib>

#include "desktop/desktop.hpp"
#include "language/language.hpp"
#include "native/geometry.hpp"
#include "native/layer.hpp"
#include "store/store.hpp"
#include "util/pool.hpp"

namespace velmora::native {

namespace {
constexpr int kLoadingStepMs = 24;
constexpr int64_t kHintGiveUpUs = 8'000'000;
constexpr int64_t kHintShowUs = 6'000'000;
constexpr const char* kLoadingText = "Notizen werden geladen …";
constexpr const char* kHintText = "Hier öffnest du deine Notizen";
}  // namespace

void NativeLayer::next_splash_step(int ms, void (NativeLayer::*step)()) {
  std::weak_ptr<int> life = life_;
  splash_timer_ = platform_.start_timer(ms, [this, life, step] {
    if (!life.lock()) return;
    splash_timer_ = 0;
    (this->*step)();
  });
}

void NativeLayer::start_loading(bool autostart) {
  if (phase_ != SplashPhase::idle) return;
  autostart_ = autostart;
  language_ = environment_language([](const char* name) -> const char* { return std::getenv(name); });
  loading_active_.store(true);
  loading_.emplace(platform_.now_us());
  phase_ = SplashPhase::loading;
  if (!autostart) {
    try {
      shell::WorkArea work = app_.shell->work_area(app_.shell->primary_monitor());
      shell::SplashFrame f;
      f.mode = shell::SplashFrame::Mode::loading;
      f.scale = work.scale;
      f.at = loading_rect(work, work.scale);
      f.shape = loading_shape(f.at, work.scale);
      f.wordmark = "velmora";
      f.text = std::string(language::translate(language_, kLoadingText));
      f.progress = loading_->shown();
      f.visible = !fullscreen_on_primary_.load();
      splash_frame_ = f;
      platform_.show_splash(splash_frame_);
    } catch (...) {
      splash_frame_.reset();
    }
  }
  next_splash_step(kLoadingStepMs, &NativeLayer::splash_tick);
}

void NativeLayer::send_loading_start(LoadingStart start) {
  std::lock_guard lock(reports_mutex_);
  pending_start_ = std::move(start);
}

void NativeLayer::report_window_ready(std::string_view kind, std::optional<int64_t> id) {
  if (!loading_active_.load()) return;
  auto key = window_key(kind, id);
  if (!key) return;
  std::lock_guard lock(reports_mutex_);
  reports_.push_back(*key);
}

bool NativeLayer::loading_active() { return loading_active_.load(); }

void NativeLayer::splash_tick() {
  const int64_t now = platform_.now_us();
  std::optional<LoadingStart> start;
  std::deque<WindowKey> reports;
  {
    std::lock_guard lock(reports_mutex_);
    start.swap(pending_start_);
    reports.swap(reports_);
  }
  if (start) {
    start_ = start;
    language_ = start->locale;
    loading_->start(start->expected, now);
  }
  for (const auto& key : reports) loading_->report(key, now);
  if (splash_frame_) {
    shell::SplashFrame f = *splash_frame_;
    // The settings' language arrives after the window was first drawn.
    if (start) f.text = std::string(language::translate(language_, kLoadingText));
    f.visible = !fullscreen_on_primary_.load();
    if (loading_->animate()) f.progress = loading_->shown();
    if (!(f == *splash_frame_)) {
      splash_frame_ = f;
      platform_.show_splash(splash_frame_);
    }
  }
  if (loading_->finished(now)) {
    end_loading();
    return;
  }
  next_splash_step(kLoadingStepMs, &NativeLayer::splash_tick);
}

void NativeLayer::end_loading() {
  splash_frame_.reset();
  platform_.show_splash(std::nullopt);
  loading_active_.store(false);
  phase_ = SplashPhase::done;
  if (!start_) {
    show_edge(true);
    return;
  }
  post_main([this] { desktop::present_restored_windows(app_); });
  if (!start_->hint_due) return;
  if (autostart_ || hint_dismissed_.load() || fullscreen_on_primary_.load()) {
    if (hint_dismissed_.load()) mark_hint_seen();
    return;
  }
  phase_ = SplashPhase::hint;
  hint_showing_.store(true);
  hint_animate_ = platform_.animations_enabled();
  hint_start_us_ = platform_.now_us();
  hint_shown_us_.reset();
  hint_tick();
}

void NativeLayer::hint_tick() {
  if (phase_ != SplashPhase::hint) return;
  if (splash_timer_) platform_.stop_timer(splash_timer_);
  splash_timer_ = 0;
  const int64_t now = platform_.now_us();
  if ((hint_shown_us_ && now - *hint_shown_us_ >= kHintShowUs) || (!hint_shown_us_ && now - hint_start_us_ >= kHintGiveUpUs) ||
      fullscreen_on_primary_.load() || hint_dismissed_.load()) {
    end_hint();
    return;
  }
  if (grip_shown()) {
    if (!hint_shown_us_) hint_shown_us_ = now;
    const double t = double(now - *hint_shown_us_) / 1e6;
    shell::SplashFrame f;
    try {
      shell::WorkArea work = app_.shell->work_area(app_.shell->primary_monitor());
      f.mode = shell::SplashFrame::Mode::hint;
      f.scale = work.scale;
      f.at = hint_rect(platform_.surface_rect(grip_), work.scale);
      f.shape = hint_shape(f.at, work.scale);
      f.wordmark = "velmora";
      f.text = std::string(language::translate(language_, kHintText));
      f.opacity = hint_opacity(t, hint_animate_);
      f.visible = true;
    } catch (...) {
      end_hint();
      return;
    }
    const bool first = !splash_frame_;
    if (!splash_frame_ || !(f == *splash_frame_)) {
      splash_frame_ = f;
      platform_.show_splash(splash_frame_);
    }
    if (first) mark_hint_seen();
  }
  const int ms = splash_frame_ && splash_frame_->opacity >= 1.0 ? 60 : 16;
  next_splash_step(ms, &NativeLayer::hint_tick);
}

void NativeLayer::end_hint() {
  if (splash_timer_) platform_.stop_timer(splash_timer_);
  splash_timer_ = 0;
  splash_frame_.reset();
  platform_.show_splash(std::nullopt);
  hint_showing_.store(false);
  phase_ = SplashPhase::done;
}

void NativeLayer::dismiss_grip_hint() {
  if (hint_dismissed_.exchange(true) || !hint_showing_.load()) return;
  post_main([this] { hint_tick(); });
}

void NativeLayer::mark_hint_seen() {
  main::App* app = &app_;
  if (!app->store || !app->pool) return;
  app->pool->spawn([app] {
    try {
      store::mark_grip_hint_seen(*app->store);
    } catch (...) {
    }
  });
}

}  // namespace velmora::native
