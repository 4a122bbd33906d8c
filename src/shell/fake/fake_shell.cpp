#include "shell/fake/fake_shell.hpp"

#include <algorithm>

#include "shell/fake/fake_platform.hpp"
#include "util/failure.hpp"

namespace velmora::shell::fake {

FakeShell::FakeShell() {
  FakeMonitor primary;
  primary.id = 1;
  primary.bounds = WorkArea{1.0, 0, 0, 1920, 1080};
  primary.work = WorkArea{1.0, 0, 0, 1920, 1040};
  primary.primary = true;
  monitors_.push_back(primary);
  main_ = std::thread([this] { main_loop(); });
  main_id_ = main_.get_id();
}

FakeShell::~FakeShell() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
  main_.join();
}

void FakeShell::main_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    cv_.wait(lock, [&] { return stop_ || !tasks_.empty(); });
    if (tasks_.empty() && stop_) return;
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    busy_ = true;
    lock.unlock();
    try {
      task();
    } catch (...) {
    }
    task = nullptr;
    lock.lock();
    busy_ = false;
    cv_.notify_all();
  }
}

bool FakeShell::is_main_thread() const { return std::this_thread::get_id() == main_id_; }

bool FakeShell::post(std::function<void()> task) {
  note_call("post");
  std::lock_guard lock(mutex_);
  if (stop_) return false;
  tasks_.push_back(std::move(task));
  cv_.notify_all();
  return true;
}

void FakeShell::invoke(std::function<void()> task) {
  note_call("invoke");
  Shell::invoke(std::move(task));
}

void FakeShell::drain() {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [&] { return tasks_.empty() && !busy_; });
}

void FakeShell::quit(int code) {
  note_call("quit");
  std::lock_guard lock(mutex_);
  quit_code_ = code;
}

std::optional<int> FakeShell::quit_code() const {
  std::lock_guard lock(mutex_);
  return quit_code_;
}

void FakeShell::set_invoke_handler(InvokeHandler handler) {
  std::lock_guard lock(mutex_);
  invoke_handler_ = std::move(handler);
}

void FakeShell::set_window_event_handler(WindowEventHandler handler) {
  std::lock_guard lock(mutex_);
  window_event_handler_ = std::move(handler);
}

bool FakeShell::window_event(const std::string& label, WindowEvent event) {
  WindowEventHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = window_event_handler_;
  }
  if (!handler) return false;
  invoke([&] { handler(label, event); });
  return true;
}

void FakeShell::register_scheme(const std::string& scheme, SchemeHandler handler) {
  std::lock_guard lock(mutex_);
  schemes_[scheme] = std::move(handler);
}

FakeShell::CallResult FakeShell::call(const std::string& label, const std::string& command, std::string body,
                                      bool binary) {
  InvokeHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = invoke_handler_;
  }
  auto reply = std::make_shared<std::promise<std::pair<bool, std::string>>>();
  auto future = reply->get_future();
  CallResult result;
  // Like the real shell, the handler is called on the main thread.
  invoke([&] {
    if (!handler) return;
    result.handled = handler(Invocation{label, command, binary, std::move(body)},
                             [reply](bool ok, std::string text) { reply->set_value({ok, std::move(text)}); });
  });
  if (!result.handled) {
    result.text = "unknown command " + command;
    return result;
  }
  auto [ok, text] = future.get();
  result.ok = ok;
  result.text = std::move(text);
  return result;
}

std::optional<SchemeResponse> FakeShell::request(const std::string& scheme, std::string_view path) {
  SchemeHandler handler;
  {
    std::lock_guard lock(mutex_);
    auto it = schemes_.find(scheme);
    if (it == schemes_.end()) return std::nullopt;
    handler = it->second;
  }
  return handler(path);
}

FakeWindow& FakeShell::win(std::string_view label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) throw util::Failure("window not found");
  return it->second;
}

void FakeShell::create_window(const WindowSpec& spec) {
  note_call("create_window");
  std::function<void(const WindowSpec&)> gate;
  {
    std::lock_guard lock(mutex_);
    gate = create_gate_;
    ++created_;
  }
  if (gate) gate(spec);
  std::lock_guard lock(mutex_);
  for (const auto& key : {spec.label, std::string("*")}) {
    auto it = create_failures_.find(key);
    if (it != create_failures_.end()) {
      std::string text = it->second;
      create_failures_.erase(it);
      throw util::Failure(text);
    }
  }
  if (windows_.count(spec.label)) throw util::Failure("a window with the label `" + spec.label + "` already exists");
  FakeWindow w;
  w.spec = spec;
  w.position = spec.position;
  w.size = spec.size;
  w.keep_above = spec.always_on_top;
  w.owner = spec.owner;
  w.min_size = spec.min_size;
  windows_.emplace(spec.label, std::move(w));
  order_.push_back(spec.label);
}

void FakeShell::destroy_window(std::string_view label) {
  note_call("destroy_window");
  maybe_fail("destroy_window", label);
  bool existed = false;
  bool shown = false;
  {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    existed = it != windows_.end();
    shown = existed && it->second.visible;
    if (existed) windows_.erase(it);
    order_.erase(std::remove(order_.begin(), order_.end(), label), order_.end());
    if (foreground_ == label) foreground_.reset();
  }
  if (shown) tell_platform(label, WindowChange::going);
  if (existed) tell_platform(label, WindowChange::destroyed);
}

bool FakeShell::has_window(std::string_view label) const {
  note_call("has_window");
  std::lock_guard lock(mutex_);
  return windows_.count(label) > 0;
}

void FakeShell::reload_page(std::string_view label) {
  note_call("reload_page");
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it != windows_.end()) ++it->second.reloads;
}

std::vector<std::string> FakeShell::labels() const {
  note_call("labels");
  std::lock_guard lock(mutex_);
  return order_;
}

Point FakeShell::position(std::string_view label) {
  note_call("position");
  maybe_fail("position", label);
  std::lock_guard lock(mutex_);
  return win(label).position;
}

Size FakeShell::size(std::string_view label) {
  note_call("size");
  maybe_fail("size", label);
  std::lock_guard lock(mutex_);
  return win(label).size;
}

double FakeShell::scale_factor(std::string_view label) {
  note_call("scale_factor");
  Point p = position(label);
  return work_area(monitor_at(p)).scale;
}

void FakeShell::set_position(std::string_view label, Point p) {
  note_call("set_position");
  maybe_fail("set_position", label);
  {
    std::lock_guard lock(mutex_);
    win(label).position = p;
  }
  tell_platform(label, WindowChange::moved);
}

void FakeShell::set_size(std::string_view label, Size s) {
  note_call("set_size");
  {
    std::lock_guard lock(mutex_);
    win(label).size = s;
  }
  tell_platform(label, WindowChange::resized);
}

void FakeShell::set_min_size(std::string_view label, std::optional<Size> s) {
  note_call("set_min_size");
  std::lock_guard lock(mutex_);
  win(label).min_size = s;
}

void FakeShell::set_max_size(std::string_view label, std::optional<Size> s) {
  note_call("set_max_size");
  std::lock_guard lock(mutex_);
  win(label).max_size = s;
}

void FakeShell::set_zoom(std::string_view label, double zoom) {
  note_call("set_zoom");
  maybe_fail("set_zoom", label);
  std::lock_guard lock(mutex_);
  win(label).zoom = zoom;
}

bool FakeShell::is_visible(std::string_view label) {
  note_call("is_visible");
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  return it != windows_.end() && it->second.visible;
}

void FakeShell::show(std::string_view label, bool activate) {
  note_call("show");
  maybe_fail("show", label);
  bool changed = false;
  {
    std::lock_guard lock(mutex_);
    changed = !win(label).visible;
    win(label).visible = true;
    if (activate) foreground_ = std::string(label);
  }
  if (changed) tell_platform(label, WindowChange::shown);
}

void FakeShell::hide(std::string_view label) {
  note_call("hide");
  maybe_fail("hide", label);
  bool changed = false;
  {
    std::lock_guard lock(mutex_);
    changed = win(label).visible;
    win(label).visible = false;
    if (foreground_ == label) foreground_.reset();
  }
  if (!changed) return;
  tell_platform(label, WindowChange::going);
  tell_platform(label, WindowChange::hidden);
}

void FakeShell::focus(std::string_view label) {
  note_call("focus");
  std::lock_guard lock(mutex_);
  win(label);
  foreground_ = std::string(label);
}

void FakeShell::set_owner(std::string_view label, std::optional<std::string> owner) {
  note_call("set_owner");
  std::lock_guard lock(mutex_);
  win(label).owner = std::move(owner);
}

void FakeShell::set_keep_above(std::string_view label, bool above) {
  note_call("set_keep_above");
  std::lock_guard lock(mutex_);
  win(label).keep_above = above;
}

void FakeShell::set_keep_below(std::string_view label, bool below) {
  note_call("set_keep_below");
  std::lock_guard lock(mutex_);
  win(label).keep_below = below;
}

void FakeShell::emit(std::string_view label, std::string_view name, const std::string& json) {
  note_call("emit");
  maybe_fail("emit", label);
  std::function<void(const SentEvent&)> observer;
  SentEvent event{std::string(label), std::string(name), json};
  {
    std::lock_guard lock(mutex_);
    if (auto f = emit_failures_.find(name); f != emit_failures_.end()) throw util::Failure(f->second);
    events_.push_back(event);
    observer = event_observer_;
  }
  if (observer) observer(event);
}

void FakeShell::emit_all(std::string_view name, const std::string& json) {
  note_call("emit_all");
  std::function<void(const SentEvent&)> observer;
  SentEvent event{"*", std::string(name), json};
  {
    std::lock_guard lock(mutex_);
    if (auto f = emit_failures_.find(name); f != emit_failures_.end()) throw util::Failure(f->second);
    events_.push_back(event);
    observer = event_observer_;
  }
  if (observer) observer(event);
}

void FakeShell::set_event_observer(std::function<void(const SentEvent&)> observer) {
  std::lock_guard lock(mutex_);
  event_observer_ = std::move(observer);
}

void FakeShell::fail_emit(std::string name, std::string text) {
  std::lock_guard lock(mutex_);
  if (text.empty()) {
    emit_failures_.erase(name);
  } else {
    emit_failures_[std::move(name)] = std::move(text);
  }
}

std::vector<SentEvent> FakeShell::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<SentEvent> FakeShell::events_to(std::string_view label) const {
  std::lock_guard lock(mutex_);
  std::vector<SentEvent> out;
  for (const auto& e : events_)
    if (e.label == label || e.label == "*") out.push_back(e);
  return out;
}

void FakeShell::clear_events() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

std::optional<FakeWindow> FakeShell::window(std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

void FakeShell::set_monitors(std::vector<FakeMonitor> monitors) {
  std::lock_guard lock(mutex_);
  monitors_ = std::move(monitors);
}

MonitorId FakeShell::primary_monitor() {
  note_call("primary_monitor");
  std::lock_guard lock(mutex_);
  for (const auto& m : monitors_)
    if (m.primary) return m.id;
  return monitors_.empty() ? 0 : monitors_.front().id;
}

MonitorId FakeShell::monitor_at(Point p) {
  note_call("monitor_at");
  std::lock_guard lock(mutex_);
  MonitorId best = 0;
  int64_t best_distance = INT64_MAX;
  for (const auto& m : monitors_) {
    const auto& b = m.bounds;
    int64_t dx = p.x < b.x ? int64_t(b.x) - p.x : (p.x >= b.x + b.width ? int64_t(p.x) - (b.x + b.width - 1) : 0);
    int64_t dy = p.y < b.y ? int64_t(b.y) - p.y : (p.y >= b.y + b.height ? int64_t(p.y) - (b.y + b.height - 1) : 0);
    int64_t d = dx * dx + dy * dy;
    if (d < best_distance) {
      best_distance = d;
      best = m.id;
    }
  }
  return best;
}

const FakeMonitor& FakeShell::find_monitor(MonitorId monitor) const {
  for (const auto& m : monitors_)
    if (m.id == monitor) return m;
  throw util::Failure("monitor not found");
}

WorkArea FakeShell::work_area(MonitorId monitor) {
  note_call("work_area");
  std::lock_guard lock(mutex_);
  return find_monitor(monitor).work;
}

std::optional<std::string> FakeShell::foreground_label() {
  note_call("foreground_label");
  std::lock_guard lock(mutex_);
  return foreground_;
}

void FakeShell::set_foreground(std::optional<std::string> label) {
  std::lock_guard lock(mutex_);
  foreground_ = std::move(label);
}

Point FakeShell::cursor() {
  note_call("cursor");
  std::lock_guard lock(mutex_);
  return cursor_;
}

void FakeShell::set_cursor(Point p) {
  std::lock_guard lock(mutex_);
  cursor_ = p;
}

void FakeShell::fail_create(std::string label, std::string text) {
  std::lock_guard lock(mutex_);
  create_failures_[std::move(label)] = std::move(text);
}

void FakeShell::register_shortcut(const std::string& accelerator, std::function<void()> on_press) {
  note_call("register_shortcut");
  std::lock_guard lock(mutex_);
  if (taken_shortcuts_.count(accelerator)) throw util::Failure("shortcut " + accelerator + " is taken");
  if (strict_shortcuts_ && shortcuts_.count(accelerator))
    throw util::Failure("shortcut " + accelerator + " is already registered");
  shortcuts_[accelerator] = std::move(on_press);
}

void FakeShell::unregister_shortcuts() {
  note_call("unregister_shortcuts");
  std::lock_guard lock(mutex_);
  shortcuts_.clear();
}

void FakeShell::taken_shortcut(std::string accelerator) {
  std::lock_guard lock(mutex_);
  taken_shortcuts_.insert(std::move(accelerator));
}

bool FakeShell::press_shortcut(const std::string& accelerator) {
  std::function<void()> handler;
  {
    std::lock_guard lock(mutex_);
    auto it = shortcuts_.find(accelerator);
    if (it == shortcuts_.end()) return false;
    handler = it->second;
  }
  return post(handler);
}

std::vector<std::string> FakeShell::shortcuts() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [k, v] : shortcuts_) out.push_back(k);
  return out;
}

void FakeShell::note_call(const char* op) const {
  std::function<void(const char*)> hook;
  {
    std::lock_guard lock(mutex_);
    hook = call_hook_;
  }
  if (hook) hook(op);
}

void FakeShell::maybe_fail(const std::string& op, std::string_view label) {
  std::lock_guard lock(mutex_);
  for (const std::string& key : {op + ":" + std::string(label), op + ":*"}) {
    auto it = op_failures_.find(key);
    if (it == op_failures_.end()) continue;
    std::string text = it->second;
    op_failures_.erase(it);
    throw util::Failure(text);
  }
}

void FakeShell::fail_next(const std::string& op, const std::string& label, std::string text) {
  std::lock_guard lock(mutex_);
  op_failures_[op + ":" + label] = std::move(text);
}

void FakeShell::set_call_hook(std::function<void(const char*)> hook) {
  std::lock_guard lock(mutex_);
  call_hook_ = std::move(hook);
}

void FakeShell::set_create_gate(std::function<void(const WindowSpec&)> gate) {
  std::lock_guard lock(mutex_);
  create_gate_ = std::move(gate);
}

std::size_t FakeShell::created() const {
  std::lock_guard lock(mutex_);
  return created_;
}

WorkArea FakeShell::monitor_bounds(MonitorId monitor) {
  note_call("monitor_bounds");
  std::lock_guard lock(mutex_);
  return find_monitor(monitor).bounds;
}

MonitorId FakeShell::fullscreen_monitor() {
  std::lock_guard lock(mutex_);
  return fullscreen_;
}

void FakeShell::set_fullscreen_monitor(MonitorId monitor) {
  std::lock_guard lock(mutex_);
  fullscreen_ = monitor;
}

std::optional<uint32_t> FakeShell::last_input_tick() {
  std::lock_guard lock(mutex_);
  return input_tick_;
}

void FakeShell::set_last_input_tick(std::optional<uint32_t> tick) {
  std::lock_guard lock(mutex_);
  input_tick_ = tick;
}

void FakeShell::set_strict_shortcuts(bool strict) {
  std::lock_guard lock(mutex_);
  strict_shortcuts_ = strict;
}

}  // namespace velmora::shell::fake

namespace velmora::shell::fake {

Platform* FakeShell::platform() {
  std::lock_guard lock(mutex_);
  return platform_;
}

void FakeShell::attach_platform(FakePlatform* platform) {
  std::lock_guard lock(mutex_);
  platform_ = platform;
}

void FakeShell::tell_platform(std::string_view label, WindowChange change) {
  FakePlatform* platform = nullptr;
  {
    std::lock_guard lock(mutex_);
    platform = platform_;
  }
  if (platform) platform->shell_changed(std::string(label), change);
}

}  // namespace velmora::shell::fake
