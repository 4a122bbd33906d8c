#include "native/loading.hpp"

#include <cmath>

namespace velmora::native {

std::optional<WindowKey> window_key(std::string_view kind, std::optional<int64_t> id) {
  if (kind == "panel") return WindowKey{0, 0};
  if (kind == "compose") return WindowKey{1, 0};
  if (kind == "note" && id) return WindowKey{2, *id};
  return std::nullopt;
}

std::set<WindowKey> expected_windows(const std::vector<int64_t>& pinned_ids) {
  std::set<WindowKey> out{WindowKey{0, 0}, WindowKey{1, 0}};
  for (int64_t id : pinned_ids) out.insert(WindowKey{2, id});
  return out;
}

void LoadingProgress::start(std::set<WindowKey> expected, int64_t now_us) {
  expected_ = std::move(expected);
  started_ = true;
  remaining_ = expected_.size();
  total_ = remaining_ + 1;
  target_ = 1.0 / double(total_);
  last_progress_ = now_us;
}

void LoadingProgress::report(WindowKey key, int64_t now_us) {
  if (!expected_.erase(key)) return;
  if (remaining_ > 0) --remaining_;
  target_ = 1.0 - double(remaining_) / double(total_);
  last_progress_ = now_us;
}

bool LoadingProgress::animate() {
  if (std::abs(target_ - shown_) <= kEpsilon) return false;
  shown_ += (target_ - shown_) * kStep;
  return true;
}

bool LoadingProgress::finished(int64_t now_us) const {
  return (started_ && remaining_ == 0) || now_us - last_progress_ > kPatienceUs;
}

std::string environment_language(const std::function<const char*(const char*)>& getenv) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = getenv(name);
    if (!value || !*value) continue;
    std::string_view v(value);
    if (v.starts_with("de")) return "de";
    if (v.starts_with("fr")) return "fr";
    if (v.starts_with("it")) return "it";
    return "en";
  }
  return "en";
}

}  // namespace velmora::native
