/*
 * Keeps the tray as last built in an optional spec under one mutex: build stores it, set_text
 * relabels an item in place, and the accessors return empty values until the first build. Failures
 * armed by fail_build and fail_set_text fire once, on the next matching call. choose and icon hand
 * the spec's callbacks to the shell's invoke.
 */
#include "shell/fake/fake_tray.hpp"

#include "util/failure.hpp"

namespace velmora::shell::fake {

void FakeTray::build(TraySpec spec) {
  std::lock_guard lock(mutex_);
  // std::exchange clears the armed failure before throwing, so only the next build fails and the
  // previous spec stays.
  if (build_failure_) throw util::Failure(*std::exchange(build_failure_, std::nullopt));
  spec_ = std::move(spec);
}

void FakeTray::set_text(const std::string& item_id, const std::string& text) {
  std::lock_guard lock(mutex_);
  // An armed failure fires before the tray or the item is checked, and is erased first so that one
  // arming fails one call.
  if (auto f = text_failures_.find(item_id); f != text_failures_.end()) {
    std::string failure = f->second;
    text_failures_.erase(f);
    throw util::Failure(failure);
  }
  if (!spec_) throw util::Failure("no tray");
  // Only the first item with a matching id is relabelled.
  for (auto& item : spec_->menu) {
    if (item.id != item_id) continue;
    item.text = text;
    return;
  }
  throw util::Failure("tray item `" + item_id + "` not found");
}

bool FakeTray::built() const {
  std::lock_guard lock(mutex_);
  return spec_.has_value();
}

std::string FakeTray::id() const {
  std::lock_guard lock(mutex_);
  return spec_ ? spec_->id : "";
}

std::string FakeTray::tooltip() const {
  std::lock_guard lock(mutex_);
  return spec_ ? spec_->tooltip : "";
}

std::vector<TrayMenuItem> FakeTray::menu() const {
  std::lock_guard lock(mutex_);
  return spec_ ? spec_->menu : std::vector<TrayMenuItem>{};
}

void FakeTray::fail_build(std::string text) {
  std::lock_guard lock(mutex_);
  build_failure_ = std::move(text);
}

void FakeTray::fail_set_text(std::string item_id, std::string text) {
  std::lock_guard lock(mutex_);
  text_failures_[std::move(item_id)] = std::move(text);
}

bool FakeTray::choose(const std::string& item_id) {
  std::function<void(const std::string&)> handler;
  {
    std::lock_guard lock(mutex_);
    if (!spec_) return false;
    // The callback is copied out so the tray's mutex is not held while it runs; a handler calling
    // back into the tray would otherwise block on it.
    handler = spec_->on_menu;
  }
  shell_.invoke([&] { handler(item_id); });
  return true;
}

bool FakeTray::icon(TrayIconEvent event) {
  std::function<void(TrayIconEvent)> handler;
  {
    std::lock_guard lock(mutex_);
    if (!spec_) return false;
    handler = spec_->on_icon;
  }
  shell_.invoke([&] { handler(event); });
  return true;
}

}  // namespace velmora::shell::fake
