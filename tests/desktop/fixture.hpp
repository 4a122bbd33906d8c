#pragma once
// A window manager on the fake shell: an in-memory note table, recording
// native hooks, a manual clock, the lock-order check and a deadlock watchdog.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "desktop/desktop.hpp"
#include "main/app.hpp"
#include "shell/fake/fake_shell.hpp"
#include "support/failure_text.hpp"
#include "util/failure.hpp"
#include "util/pool.hpp"

namespace velmora::desktop::testing {

using velmora::testing::failure_of;

struct NoteRow {
  bool draft = false;
  bool pinned = false;
  bool always_on_top = false;
  bool deleted = false;
  std::optional<Geometry> placement;
};

class FakeRecords : public Records {
 public:
  std::map<int64_t, NoteRow> notes;
  std::map<std::string, Geometry> layouts;
  std::set<int64_t> foreground;
  std::set<int64_t> hidden;

  NoteRow& row(int64_t id) { return notes[id]; }
  NoteRow get(int64_t id) {
    std::lock_guard l(mutex_);
    return notes.at(id);
  }

  NoteFlags note_flags(int64_t id) override {
    auto r = live(id);
    return NoteFlags{r.draft, r.pinned, r.always_on_top};
  }
  bool note_exists(int64_t id) override {
    enter();
    std::lock_guard l(mutex_);
    auto it = notes.find(id);
    return it != notes.end() && !it->second.deleted;
  }
  void set_pinned(int64_t id, bool pinned) override {
    live(id);
    std::lock_guard l(mutex_);
    notes[id].pinned = pinned;
  }
  std::optional<Geometry> load_placement(int64_t id) override {
    enter();
    std::lock_guard l(mutex_);
    auto it = notes.find(id);
    return it == notes.end() ? std::nullopt : it->second.placement;
  }
  void save_placement(int64_t id, const Geometry& g) override {
    enter();
    std::lock_guard l(mutex_);
    notes[id].placement = g;
  }
  std::optional<Geometry> load_window_layout(std::string_view kind) override {
    enter();
    std::lock_guard l(mutex_);
    auto it = layouts.find(std::string(kind));
    return it == layouts.end() ? std::nullopt : std::optional<Geometry>(it->second);
  }
  void save_window_layout(std::string_view kind, const Geometry& g) override {
    enter();
    std::lock_guard l(mutex_);
    layouts[std::string(kind)] = g;
  }
  void forget_placement(int64_t id) override {
    enter();
    std::lock_guard l(mutex_);
    notes[id].placement.reset();
  }
  void forget_window_layout(std::string_view kind) override {
    enter();
    std::lock_guard l(mutex_);
    layouts.erase(std::string(kind));
  }
  void hide_placement(int64_t id) override {
    enter();
    std::lock_guard l(mutex_);
    hidden.insert(id);
  }
  void set_foreground_note(int64_t id, bool on_top) override {
    live(id);
    std::lock_guard l(mutex_);
    notes[id].always_on_top = on_top;
    if (on_top) foreground.insert(id);
    else foreground.erase(id);
  }

 private:
  void enter() { lock_check::outside_call("store"); }
  NoteRow live(int64_t id) {
    enter();
    std::lock_guard l(mutex_);
    auto it = notes.find(id);
    if (it == notes.end() || it->second.deleted) throw util::Failure("Notiz nicht verfügbar.");
    return it->second;
  }
  std::mutex mutex_;
};

class RecordingHooks : public Hooks {
 public:
  using Hooks::Hooks;
  std::atomic<bool> loading{false};
  std::atomic<bool> park_answer{true};

  std::vector<std::string> calls() {
    std::lock_guard l(mutex_);
    return calls_;
  }
  size_t count(const std::string& call) {
    std::lock_guard l(mutex_);
    return size_t(std::count(calls_.begin(), calls_.end(), call));
  }
  void clear() {
    std::lock_guard l(mutex_);
    calls_.clear();
  }

  void queue_webview_activity(std::string_view label, bool suspend) override {
    log(std::string(suspend ? "suspend " : "resume ") + std::string(label));
  }
  void set_layer(std::string_view label, bool on_top) override {
    log("layer " + std::string(label) + (on_top ? " 1" : " 0"));
    Hooks::set_layer(label, on_top);
  }
  bool hover_raise(std::string_view label, bool on_top) override {
    log("hover_raise " + std::string(label));
    return Hooks::hover_raise(label, on_top);
  }
  void end_hover_raise(std::string_view label) override { log("end_hover_raise " + std::string(label)); }
  bool park(std::string_view label) override {
    log("park " + std::string(label));
    return park_answer && Hooks::park(label);
  }
  void queue_show_panel() override {
    log("show_panel");
    Hooks::queue_show_panel();
  }
  void request_panel_close(int reason) override {
    log("panel_close " + std::to_string(reason));
    Hooks::request_panel_close(reason);
  }
  void grip_arm_timer(int timer, int ms) override {
    log("timer " + std::to_string(timer) + " " + std::to_string(ms));
    Hooks::grip_arm_timer(timer, ms);
  }
  void update_edge_visibility(bool wanted) override { log(std::string("edge ") + (wanted ? "1" : "0")); }
  void set_panel_window(bool shown) override { log(std::string("panel_window ") + (shown ? "1" : "0")); }
  bool loading_active() override { return loading.load(); }
  void report_window_ready(std::string_view kind, std::optional<int64_t> id) override {
    log("ready " + std::string(kind) + (id ? " " + std::to_string(*id) : ""));
  }
  void voice_cancel() override { log("voice_cancel"); }

 private:
  void log(std::string text) {
    lock_check::outside_call("hook");
    std::lock_guard l(mutex_);
    calls_.push_back(std::move(text));
  }
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

// Aborts the test program when a test does not finish in time (a deadlock).
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit) {
    thread_ = std::thread([this, limit] {
      std::unique_lock l(mutex_);
      if (!cv_.wait_for(l, limit, [&] { return done_; })) {
        std::fprintf(stderr, "watchdog: test did not finish within %llds (deadlock?)\n", (long long)limit.count());
        std::abort();
      }
    });
  }
  ~Watchdog() {
    {
      std::lock_guard l(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

class DeskTest : public ::testing::Test {
 protected:
  DeskTest() : watchdog(std::chrono::seconds(20)) {
    app.shell = &shell;
    app.pool = &pool;
    app.desk = &desk;
    app.ready = true;
    auto r = std::make_unique<FakeRecords>();
    store = r.get();
    desk.records = std::move(r);
    auto h = std::make_unique<RecordingHooks>(app);
    hooks = h.get();
    desk.hooks = std::move(h);
    desk.clock = [this] { return clock.load(); };
    lock_check::set_handler([this](const std::string& text) {
      std::lock_guard l(violations_mutex);
      violations.push_back(text);
    });
    shell.set_call_hook([](const char* op) { lock_check::outside_call(op); });
    // Note windows are created outside the present lock, every other kind under it.
    shell.set_create_gate([](const shell::WindowSpec& spec) {
      if (test_made_window()) return;
      bool reader = spec.label.rfind("reader-", 0) == 0;
      if (reader == lock_check::holds(Rank::present))
        lock_check::report("window " + spec.label + (reader ? " created under" : " created outside") +
                           " the present lock");
    });
  }
  ~DeskTest() override {
    settle();
    shell.set_call_hook(nullptr);
    lock_check::set_handler(nullptr);
    std::lock_guard l(violations_mutex);
    for (const auto& v : violations) ADD_FAILURE() << "lock order: " << v;
  }

  // Waits until background jobs and main-thread tasks are done.
  void settle() {
    for (int i = 0; i < 3; ++i) {
      pool.wait_idle();
      shell.drain();
    }
  }

  // The page of `label` reports ready, as its window would.
  void ready(const std::string& label, std::optional<int64_t> id = std::nullopt) { window_ready(app, label, id); }

  // A window the test makes itself, as if it existed already.
  void make_window(const std::string& label, shell::Point at, shell::Size size) {
    shell::WindowSpec spec;
    spec.label = label;
    spec.position = at;
    spec.size = size;
    test_made_window() = true;
    shell.create_window(spec);
    test_made_window() = false;
  }
  static bool& test_made_window() {
    thread_local bool made = false;
    return made;
  }

  // A note request; the note exists in the store.
  View note(int64_t id) {
    store->row(id);
    View v = new_view("note");
    v.id = id;
    return v;
  }

  std::vector<std::string> payloads(const std::string& label, const std::string& name) {
    std::vector<std::string> out;
    for (const auto& e : shell.events())
      if (e.label == label && e.name == name) out.push_back(e.json);
    return out;
  }

  bool open(const std::string& label) { return detail_open(label); }
  bool detail_open(const std::string& label) { return desk.open.copy().count(label) > 0; }

  shell::fake::FakeShell shell;
  util::BlockingPool pool;
  Desk desk;
  main::App app;
  FakeRecords* store = nullptr;
  RecordingHooks* hooks = nullptr;
  std::atomic<int64_t> clock{1'700'000'000'000};
  std::mutex violations_mutex;
  std::vector<std::string> violations;
  Watchdog watchdog;
};

}  // namespace velmora::desktop::testing
