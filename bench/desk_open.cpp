// Opening a note from the panel into the spare reader, and closing it,
// against the fake shell. Reports the median of each.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "desktop/desktop.hpp"
#include "shell/fake/fake_shell.hpp"
#include "util/pool.hpp"

using namespace velmora;
using namespace velmora::desktop;

namespace {

// Stub records: every note exists, has default flags and no stored placement or layout, and every
// write is dropped, so each round times the desk's own work with nothing kept between rounds.
class Notes : public Records {
 public:
  NoteFlags note_flags(int64_t) override { return {}; }
  bool note_exists(int64_t) override { return true; }
  void set_pinned(int64_t, bool) override {}
  std::optional<Geometry> load_placement(int64_t) override { return std::nullopt; }
  void save_placement(int64_t, const Geometry&) override {}
  std::optional<Geometry> load_window_layout(std::string_view) override { return std::nullopt; }
  void save_window_layout(std::string_view, const Geometry&) override {}
  void forget_placement(int64_t) override {}
  void forget_window_layout(std::string_view) override {}
  void hide_placement(int64_t) override {}
  void set_foreground_note(int64_t, bool) override {}
};

// Without a grip, timers would fire at once; the bench keeps the pool itself.
class QuietHooks : public Hooks {
 public:
  using Hooks::Hooks;
  // Arms no timer at all; the loop drains the pool itself with wait_idle before each open.
  void grip_arm_timer(int, int) override {}
};

// Takes the samples by value, so sorting leaves the caller's vector as it was; with an even count
// it picks the upper middle value, e.g. index 1000 of 2000 samples. It expects at least one
// sample.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  shell::fake::FakeShell shell;
  util::BlockingPool pool;
  Desk desk;
  main::App app;
  app.shell = &shell;
  app.pool = &pool;
  app.desk = &desk;
  app.ready = true;
  desk.records = std::make_unique<Notes>();
  desk.hooks = std::make_unique<QuietHooks>(app);
  // Puts "panel" into the desk's open set; each note opened below names it as its owner.
  desk.open.with([](auto& s) { s.insert("panel"); });

  const int rounds = 2000;
  std::vector<double> opens, closes;
  size_t created_before = 0;
  for (int i = 0; i < rounds; ++i) {
    // Untimed preparation: the spare reader is made ready and the pool drained, then its window is
    // reported ready with no note, so the open that follows finds a prepared view.
    ensure_spare_reader(app);
    pool.wait_idle();
    auto free = find_free_note_view(app);
    window_ready(app, free->first, std::nullopt);
    // Taken after the preparation, so the check below catches only web views created by open_view
    // itself.
    created_before = shell.created();
    View v = new_view("note");
    v.id = i + 1;
    v.owner = "panel";
    // Only open_view lies between t0 and t1; the window_ready that follows it stays outside both
    // spans, and the close span covers close_window alone.
    auto t0 = std::chrono::steady_clock::now();
    open_view(app, v, true, false, 0);
    auto t1 = std::chrono::steady_clock::now();
    if (shell.created() != created_before) {
      std::fprintf(stderr, "an open created a web view\n");
      return 1;
    }
    window_ready(app, free->first, i + 1);
    auto t2 = std::chrono::steady_clock::now();
    close_window(app, free->first, false, std::nullopt, std::nullopt);
    auto t3 = std::chrono::steady_clock::now();
    opens.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    closes.push_back(std::chrono::duration<double, std::micro>(t3 - t2).count());
    // Runs at rounds 0, 200, 400 and so on, so the fake shell's recorded events do not build up
    // over all 2000 rounds.
    if (i % 200 == 0) shell.clear_events();
  }
  std::printf("desk_open: %d rounds against the fake shell\n", rounds);
  std::printf("  open a note from the panel (spare reader): median %.1f us\n", median(opens));
  std::printf("  close a note window:                       median %.1f us\n", median(closes));
  return 0;
}
