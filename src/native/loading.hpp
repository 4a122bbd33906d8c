#pragma once
// The loading phase as plain state: which windows the loading window waits
// for, the progress it shows, and when the phase is over.
#include <compare>
#include <functional>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::native {

// A window the loading window waits for: 0 the panel, 1 compose, 2 a note
// window with its note id (the id counts only for kind 2).
struct WindowKey {
  int kind = 0;
  int64_t id = 0;
  auto operator<=>(const WindowKey&) const = default;
};

// The key of a ready report; none for kinds that are not waited for.
std::optional<WindowKey> window_key(std::string_view kind, std::optional<int64_t> id);
// The panel, compose and each pinned note.
std::set<WindowKey> expected_windows(const std::vector<int64_t>& pinned_ids);

class LoadingProgress {
 public:
  static constexpr double kFirst = 0.04;
  static constexpr double kStep = 0.35;
  static constexpr double kEpsilon = 0.002;
  static constexpr int64_t kPatienceUs = 20'000'000;

  explicit LoadingProgress(int64_t now_us) : last_progress_(now_us) {}

  // The start message: the windows to wait for (a later one replaces it).
  void start(std::set<WindowKey> expected, int64_t now_us);
  // A window reported ready; others than the expected ones change nothing.
  void report(WindowKey key, int64_t now_us);
  // Moves the shown progress toward the target; true when it moved.
  bool animate();
  // All expected windows reported after the start, or 20 s passed without progress.
  bool finished(int64_t now_us) const;

  bool started() const { return started_; }
  double target() const { return target_; }
  double shown() const { return shown_; }

 private:
  std::set<WindowKey> expected_;
  bool started_ = false;
  size_t remaining_ = 0;
  size_t total_ = 1;
  double target_ = kFirst;
  double shown_ = kFirst;
  int64_t last_progress_;
};

// The two-letter language of the environment (LC_ALL, LC_MESSAGES, LANG):
// "de", "fr", "it", else "en".
std::string environment_language(const std::function<const char*(const char*)>& getenv);

}  // namespace velmora::native
