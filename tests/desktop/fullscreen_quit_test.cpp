// Full-screen applications, op "ready" and quitting.
#include "fixture.hpp"
#include "main/invoke.hpp"
#include "shell/fake/fake_platform.hpp"

using namespace velmora;
using namespace velmora::desktop;
using namespace velmora::desktop::testing;

class Screens : public DeskTest {
 protected:
  Screens() {
    shell.set_monitors({{1, {1, 0, 0, 1920, 1080}, {1, 0, 0, 1920, 1040}, true},
                        {2, {1, 1920, 0, 1920, 1080}, {1, 1920, 0, 1920, 1040}, false}});
  }
  // A shown, wanted, appeared note window at a point.
  std::string shown_note(int64_t id, int32_t x) {
    View v = note(id);
    v.at = std::array<int32_t, 2>{x, 100};
    v.pinned = true;  // pinned notes take the foreground; no active-note bookkeeping
    open_view(app, v, true, false, 0);
    auto label = *note_window_label(app, id);
    ready(label, id);
    settle();
    return label;
  }
};

TEST_F(Screens, FullScreenOnSecondMonitorAndBack) {
  std::string left = shown_note(1, 100);
  std::string right = shown_note(2, 2100);
  std::string hidden = shown_note(3, 2200);
  desk.open.with([&](auto& s) { s.erase(hidden); });
  shell.hide(hidden);
  View menu = new_view("menu");
  menu.owner = right;
  menu.id = 2;
  menu.at = std::array<int32_t, 2>{2300, 300};
  open_view(app, menu, true, false, 0);
  ready("menu");
  ASSERT_TRUE(shell.window("menu")->visible);
  register_compose_shortcut(app);
  shell.clear_events();

  shell.set_fullscreen_monitor(2);
  fullscreen_sweep_task(app, 2);
  EXPECT_FALSE(shell.window(right)->visible);
  EXPECT_EQ(payloads(right, "suspended"), std::vector<std::string>{"true"});
  EXPECT_TRUE(shell.window(left)->visible);
  EXPECT_TRUE(payloads(left, "suspended").empty());
  EXPECT_FALSE(shell.window("menu")->visible);  // closed with its generation, not suspended
  EXPECT_EQ(payloads("menu", "close-editor"), std::vector<std::string>{"1"});
  EXPECT_TRUE(shell.shortcuts().empty());
  EXPECT_EQ(hooks->count("edge 0"), 0u);  // the grip stays on the primary
  // While it lasts, a window that becomes ready there stays hidden.
  ready(right, 2);
  EXPECT_FALSE(shell.window(right)->visible);
  EXPECT_TRUE(desk.suspended.copy().count(right));

  shell.set_fullscreen_monitor(0);
  fullscreen_sweep_task(app, 0);
  EXPECT_TRUE(shell.window(right)->visible);
  EXPECT_EQ(payloads(right, "suspended"), (std::vector<std::string>{"true", "false"}));
  EXPECT_FALSE(shell.window(hidden)->visible);
  EXPECT_FALSE(shell.window("menu")->visible);
  EXPECT_EQ(shell.shortcuts(), std::vector<std::string>{kComposeShortcut});
}

TEST_F(Screens, FullScreenOnThePrimary) {
  std::string left = shown_note(1, 100);
  shell.set_fullscreen_monitor(1);
  fullscreen_sweep_task(app, 1);
  EXPECT_FALSE(shell.window(left)->visible);
  EXPECT_EQ(hooks->count("edge 0"), 1u);
  open_view(app, new_view("settings"), true, false, 0);
  set_panel_visible(app, true);
  EXPECT_FALSE(view_of(app, "settings"));
  EXPECT_FALSE(open("panel"));
  // A stale sweep (the monitor changed meanwhile) does nothing.
  shell.set_fullscreen_monitor(0);
  fullscreen_sweep_task(app, 1);
  EXPECT_FALSE(shell.window(left)->visible);
  fullscreen_sweep_task(app, 0);
  EXPECT_TRUE(shell.window(left)->visible);
}

TEST_F(Screens, RelayoutStartsTheSweepAsATask) {
  std::string left = shown_note(1, 100);
  shell.set_fullscreen_monitor(1);
  std::thread worker([&] { relayout_displays(app); });
  worker.join();
  settle();
  EXPECT_FALSE(shell.window(left)->visible);
}

class Ready : public DeskTest {};

TEST_F(Ready, Outcomes) {
  open_view(app, note(7), true, false, 0);
  settle();
  ready("reader-0", 9);  // an outdated page: "context" again, not shown
  EXPECT_EQ(payloads("reader-0", "context").size(), 1u);
  EXPECT_FALSE(shell.window("reader-0")->visible);
  // A "context" that cannot be sent does not fail the report.
  shell.fail_emit("context", "page gone");
  EXPECT_NO_THROW(ready("reader-0", 9));
  shell.fail_emit("context", "");
  EXPECT_FALSE(shell.window("reader-0")->visible);
  // A plain note that is not the active note is shown without activation.
  desk.active.with([](auto& a) { a.reset(); });
  ready("reader-0", 7);
  EXPECT_TRUE(shell.window("reader-0")->visible);
  EXPECT_NE(shell.foreground_label(), "reader-0");
  // A card preview of a deleted note is told "removed".
  View preview = note(8);
  preview.mode = "card-hover";
  desk.views.with([&](auto& m) { m["reader-5"] = preview; });
  store->row(8).deleted = true;
  ready("reader-5", 8);
  EXPECT_EQ(payloads("reader-5", "close-editor"), std::vector<std::string>{"\"removed\""});
  // A menu of the panel that comes after the panel closed is closed at once.
  View menu = new_view("menu");
  menu.owner = "panel";
  open_view(app, menu, true, false, 0);
  ready("menu");
  EXPECT_EQ(payloads("menu", "close-editor"), std::vector<std::string>{"1"});
  EXPECT_FALSE(shell.window("menu")->visible);
}

TEST_F(Ready, RestoredNotesWaitForTheLoadingWindow) {
  hooks->loading = true;
  store->row(3).pinned = true;
  startup_restore_task(app, {3});
  settle();
  EXPECT_TRUE(view_of(app, "panel"));
  EXPECT_TRUE(view_of(app, "compose"));
  auto label = *note_window_label(app, 3);
  ready(label, 3);
  EXPECT_FALSE(shell.window(label)->visible);
  hooks->loading = false;
  shell.invoke([&] { present_restored_windows(app); });
  EXPECT_TRUE(shell.window(label)->visible);
  EXPECT_NE(shell.foreground_label(), label);  // restored without activation
  EXPECT_EQ(hooks->count("edge 1"), 1u);
}

TEST_F(Ready, RestoreFailureBecomesAToast) {
  shell.fail_create("panel", "kein Fenster");
  startup_restore_task(app, {});
  EXPECT_EQ(hooks->count("ready panel"), 1u);  // the loading window does not wait for it
  EXPECT_FALSE(view_of(app, "panel"));          // a later request can create it
  ASSERT_TRUE(view_of(app, "toast"));
  EXPECT_EQ(view_of(app, "toast")->payload.at("message"), "kein Fenster");
  // The next request to show the panel creates it; once its page is ready it shows.
  set_panel_visible(app, true);
  settle();
  ASSERT_TRUE(shell.window("panel"));
  ready("panel");
  settle();
  EXPECT_TRUE(open("panel"));
  EXPECT_GE(payloads("panel", "appeared").size(), 1u);
}

class Quitting : public DeskTest {
 protected:
  ~Quitting() override { settle(); }  // jobs of the timers end while the desktop is there

  // A note window whose page is up, as an editor's is.
  std::string editor(int64_t id) {
    open_view(app, note(id), true, false, 0);
    settle();
    auto label = *note_window_label(app, id);
    ready(label, id);
    return label;
  }
  // Moves the desktop's clock, and waits for what its timers started.
  void wait_ms(int64_t ms) {
    desktop.advance(ms);
    settle();
  }

  shell::fake::FakePlatform desktop{shell};
};

constexpr int64_t kBound = 10000;  // how long a told editor may stay silent

TEST_F(Quitting, NoEditorsExitsAtOnce) {
  shutdown(app);
  EXPECT_EQ(shell.quit_code(), 0);
}

TEST_F(Quitting, TwoEditorsAndCancel) {
  auto l1 = editor(1), l2 = editor(2);
  shutdown(app);
  shutdown(app);  // told once
  EXPECT_TRUE(desk.quitting);
  EXPECT_EQ(payloads(l1, "shutdown").size(), 1u);
  EXPECT_EQ(payloads(l2, "shutdown").size(), 1u);
  open_view(app, note(3), true, false, 0);  // opens nothing while quitting
  EXPECT_FALSE(note_window_label(app, 3));
  EXPECT_TRUE(close_window(app, l1, false, std::nullopt, std::nullopt));
  EXPECT_FALSE(shell.quit_code());
  cancel_quit(app);  // the second editor could not save
  cancel_quit(app);
  EXPECT_FALSE(desk.quitting);
  EXPECT_TRUE(close_window(app, l2, false, std::nullopt, std::nullopt));
  EXPECT_FALSE(shell.quit_code());
}

TEST_F(Quitting, ExitsAfterTheLastEditorAndKeepsPins) {
  store->row(1).pinned = true;
  auto l1 = editor(1);
  open_view(app, new_view("compose"), false, false, 0);
  desk.open.with([](auto& s) { s.insert("compose"); });
  settle();
  ready("compose");
  shutdown(app);
  EXPECT_EQ(payloads("compose", "shutdown").size(), 1u);
  EXPECT_TRUE(close_window(app, l1, false, std::nullopt, std::nullopt));
  EXPECT_TRUE(store->get(1).pinned);
  EXPECT_FALSE(shell.quit_code());
  EXPECT_TRUE(dismiss_compose(app, "compose", 0));
  EXPECT_EQ(shell.quit_code(), 0);
}

TEST_F(Quitting, EditorWhosePageDiedCountsAsClosed) {
  store->row(1).pinned = true;
  auto l1 = editor(1), l2 = editor(2);
  shutdown(app);
  window_process_gone(app, l1);  // its page can never answer "shutdown"
  EXPECT_FALSE(shell.window(l1));
  EXPECT_TRUE(store->get(1).pinned);
  EXPECT_FALSE(shell.quit_code());
  EXPECT_TRUE(close_window(app, l2, false, std::nullopt, std::nullopt));
  EXPECT_EQ(shell.quit_code(), 0);
}

// A window whose page is lost (its load given up) shows nothing and answers
// nothing: it goes, so that the next open makes it anew instead of sending
// its request to the dead page. The panel stays.
TEST_F(Quitting, AWindowWhosePageIsLostGoesAndOpensAnew) {
  struct Case {
    const char* what;
    std::function<std::string()> open;  // opens the window, answers its label
    bool goes;
  };
  const Case cases[] = {
      {"a pinned note",
       [&] {
         store->row(1).pinned = true;
         return editor(1);
       },
       true},
      {"the spare note window",
       [&] {
         ensure_spare_reader(app);
         settle();
         for (const auto& [label, v] : desk.views.copy())
           if (v.kind == "note" && !v.id) return label;
         return std::string("none");
       },
       true},
      {"the toast",
       [&] {
         show_toast(app, "Gespeichert.", std::nullopt);
         settle();
         return std::string("toast");
       },
       true},
      {"settings",
       [&] {
         open_view(app, new_view("settings"), true, false, 0);
         settle();
         return std::string("settings");
       },
       true},
      {"the panel",
       [&] {
         open_view(app, new_view("panel"), true, false, 0);
         settle();
         return std::string("panel");
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string label = c.open();
    ASSERT_TRUE(shell.window(label)) << label;
    window_page_lost(app, label);
    settle();
    EXPECT_EQ(!shell.window(label), c.goes);
    EXPECT_EQ(!desk.views.copy().count(label), c.goes);
  }
  EXPECT_TRUE(store->get(1).pinned);
  EXPECT_FALSE(desk.quitting);
  // Opened again, the note has a window of its own again.
  open_view(app, note(1), true, false, 0);
  settle();
  EXPECT_TRUE(note_window_label(app, 1));
}

// A page that never reported ready (its load failed, was given up or is
// still under way) was never shown: its window holds nothing to save.
TEST_F(Quitting, WindowsWhosePageNeverCameUpAreNoEditors) {
  store->row(1).pinned = true;
  open_view(app, note(1), true, false, 0);
  open_view(app, new_view("compose"), false, false, 0);
  desk.open.with([](auto& s) { s.insert("compose"); });
  settle();
  auto unloaded = *note_window_label(app, 1);
  shutdown(app);
  EXPECT_EQ(shell.quit_code(), 0);
  EXPECT_TRUE(payloads(unloaded, "shutdown").empty());
  EXPECT_TRUE(payloads("compose", "shutdown").empty());
  EXPECT_TRUE(store->get(1).pinned);
}

TEST_F(Quitting, APageThatComesUpDuringTheQuitIsWaitedFor) {
  auto up = editor(1);
  open_view(app, note(2), true, false, 0);
  settle();
  auto late = *note_window_label(app, 2);
  shutdown(app);
  EXPECT_EQ(payloads(up, "shutdown").size(), 1u);
  EXPECT_TRUE(payloads(late, "shutdown").empty());
  ready(late, 2);  // told now, and waited for
  EXPECT_EQ(payloads(late, "shutdown").size(), 1u);
  EXPECT_TRUE(close_window(app, up, false, std::nullopt, std::nullopt));
  EXPECT_FALSE(shell.quit_code());
  wait_ms(kBound);  // it stays silent
  EXPECT_FALSE(shell.window(late));
  EXPECT_EQ(shell.quit_code(), 0);
}

// The bound: a told editor whose page makes no call is taken as gone, as a
// page whose process died; one that saves is waited for while its save
// lasts, and gets the bound again after its answer.
TEST_F(Quitting, ASilentPageIsTakenAsGoneAfterTheBound) {
  store->row(1).pinned = true;
  auto silent = editor(1), saving = editor(2);
  shell::Reply held;
  auto calls = main::watch_page_calls(app, [&](shell::Invocation call, shell::Reply reply) {
    if (call.command != "dispatch") return false;
    held = std::move(reply);
    return true;
  });
  std::string answer;
  shutdown(app);
  wait_ms(kBound / 2);
  // Its save arrives, and lasts (a command left to the shell is over at once).
  EXPECT_FALSE(calls({saving, "unknown", false, "{}"}, [](bool, std::string) {}));
  ASSERT_TRUE(calls({saving, "dispatch", false, R"({"op":"save","args":{}})"}, [&](bool, std::string text) { answer = text; }));
  wait_ms(kBound / 2 - 1);
  EXPECT_TRUE(shell.window(silent));
  ::testing::internal::CaptureStderr();
  wait_ms(1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "velmora: the page of window " + silent + " did not answer the quit for 10 s; it is taken as gone\n");
  EXPECT_FALSE(shell.window(silent));
  EXPECT_TRUE(store->get(1).pinned);
  EXPECT_FALSE(shell.quit_code());

  for (int i = 0; i < 3; ++i) {  // the save still runs (one bound at a time: each renews it)
    wait_ms(kBound);
    EXPECT_TRUE(shell.window(saving));
  }
  held(true, "null");
  EXPECT_EQ(answer, "null");
  wait_ms(kBound);  // the bound once more from its answer, at least
  EXPECT_TRUE(shell.window(saving));
  EXPECT_FALSE(shell.quit_code());
  wait_ms(kBound);
  EXPECT_FALSE(shell.window(saving));
  EXPECT_EQ(shell.quit_code(), 0);
}

// A call that fails is answered too, at once or from the pool: it leaves no
// call under way, so a later quit does not wait on its page.
TEST_F(Quitting, AFailedCallLeavesNoCallUnderWay) {
  auto label = editor(1);
  auto calls = main::watch_page_calls(app, [&](shell::Invocation call, shell::Reply reply) {
    return main::handle_invoke(app, std::move(call), std::move(reply));
  });
  struct Failing {
    const char* what;
    shell::Invocation call;
  };
  const Failing failing[] = {
      {"a request that is no JSON", {label, "dispatch", false, "{"}},
      {"an op that fails", {label, "dispatch", false, R"({"op":"save","args":{}})"}},
      {"a dispatch of bytes, refused at once", {label, "dispatch", true, "x"}},
      {"an image that cannot be staged", {label, "stage_image", true, "x"}},
  };
  for (const Failing& f : failing) {
    std::atomic<int> answers{0};
    std::atomic<bool> ok{true};
    ASSERT_TRUE(calls(f.call, [&](bool o, std::string) {
      ok = o;
      ++answers;
    })) << f.what;
    settle();
    EXPECT_EQ(answers.load(), 1) << f.what;
    EXPECT_FALSE(ok.load()) << f.what;
    EXPECT_TRUE(desk.page_calls.lock()->under_way.empty()) << f.what;
  }
  shutdown(app);
  ::testing::internal::CaptureStderr();
  wait_ms(kBound);
  ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(shell.window(label));
  EXPECT_EQ(shell.quit_code(), 0);
}

// A save still under way when the quit comes is the page's answer too, as is
// one begun during a quit that was cancelled and asked again; one answered
// before the quit is not.
TEST_F(Quitting, ASaveUnderWayWhenTheQuitComesIsAnAnswer) {
  auto before = editor(1), between = editor(2), answered = editor(3);
  std::map<std::string, shell::Reply> held;
  auto calls = main::watch_page_calls(app, [&](shell::Invocation call, shell::Reply reply) {
    held[call.label] = std::move(reply);
    return true;
  });
  auto save = [&](const std::string& label) {
    ASSERT_TRUE(calls({label, "dispatch", false, R"({"op":"save","args":{}})"}, [](bool, std::string) {}));
  };
  save(before);
  save(answered);
  held[answered](true, "null");
  shutdown(app);
  save(between);
  cancel_quit(app);
  shutdown(app);
  ::testing::internal::CaptureStderr();
  wait_ms(kBound);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "velmora: the page of window " + answered + " did not answer the quit for 10 s; it is taken as gone\n");
  for (int i = 0; i < 3; ++i) {  // the saves last
    EXPECT_TRUE(shell.window(before));
    EXPECT_TRUE(shell.window(between));
    wait_ms(kBound);
  }
  held[before](true, "null");
  held[between](true, "null");
  wait_ms(kBound);  // the bound once more from their answers
  EXPECT_TRUE(shell.window(before));
  EXPECT_TRUE(shell.window(between));
  EXPECT_FALSE(shell.quit_code());
  wait_ms(kBound);
  EXPECT_FALSE(shell.window(before));
  EXPECT_FALSE(shell.window(between));
  EXPECT_EQ(shell.quit_code(), 0);
}

TEST_F(Quitting, ACancelledQuitTakesNoPageAsGone) {
  auto label = editor(1);
  shutdown(app);
  wait_ms(kBound / 2);
  cancel_quit(app);  // its save failed: the program goes on
  wait_ms(2 * kBound);
  EXPECT_TRUE(shell.window(label));
  // Quit, cancel and quit again: the first telling's bound is not the second's.
  shutdown(app);
  wait_ms(kBound / 2);
  cancel_quit(app);
  shutdown(app);
  EXPECT_EQ(payloads(label, "shutdown").size(), 3u);
  wait_ms(kBound - 1);
  EXPECT_TRUE(shell.window(label));
  EXPECT_FALSE(shell.quit_code());
  wait_ms(1);
  EXPECT_FALSE(shell.window(label));
  EXPECT_EQ(shell.quit_code(), 0);
}

// The last wait, once the display is gone: every call of a page under way
// is waited for until it is answered (a save written, then answered), each
// answer renewing the bound; a call that never ends only up to the bound.
TEST_F(Quitting, WithTheDisplayGoneTheCallsUnderWayAreWaitedFor) {
  constexpr auto bound = std::chrono::milliseconds(1000);
  using Clock = std::chrono::steady_clock;
  auto l1 = editor(1), l2 = editor(2);
  // Each call is a pool job held until it is let through, in the order the
  // calls came; it writes, then answers.
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t came = 0, let_through = 0;
  std::vector<std::string> written;
  auto calls = main::watch_page_calls(app, [&](shell::Invocation call, shell::Reply reply) {
    std::size_t turn = 0;
    {
      std::lock_guard lock(mutex);
      turn = came++;
    }
    pool.spawn([&, turn, label = call.label, reply = std::move(reply)] {
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return let_through > turn; });
        written.push_back(label);
      }
      changed.notify_all();
      reply(true, "null");
    });
    return true;
  });
  auto save = [&](const std::string& label) {
    ASSERT_TRUE(calls({label, "dispatch", false, R"({"op":"save","args":{}})"}, [](bool, std::string) {}));
  };
  auto let_one_through = [&] {
    std::unique_lock lock(mutex);
    const std::size_t before = written.size();
    ++let_through;
    changed.notify_all();
    changed.wait(lock, [&] { return written.size() > before; });
  };

  EXPECT_TRUE(wait_for_page_calls(app, bound).empty());  // none under way: at once

  // Saves held one behind another, together past the bound: each is let
  // through a tenth of the bound after the one before it was written, so
  // that only the renewal by each answer keeps the wait going, and a slow
  // machine has most of the bound for every step.
  std::vector<std::string> held;
  for (int i = 0; i < 12; ++i) {
    held.push_back(i % 2 ? l2 : l1);
    save(held.back());
  }
  std::thread gates([&] {
    for (std::size_t i = 0; i < held.size(); ++i) {
      std::this_thread::sleep_for(bound / 10);
      let_one_through();
    }
  });
  EXPECT_TRUE(wait_for_page_calls(app, bound).empty());
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(written, held);
  }
  gates.join();

  // A call that never ends is given up at the bound.
  save(l1);
  const auto start = Clock::now();
  EXPECT_EQ(wait_for_page_calls(app, bound), std::vector<std::string>{l1});
  EXPECT_GE(Clock::now() - start, bound);
  let_one_through();
  settle();
  EXPECT_TRUE(wait_for_page_calls(app, bound).empty());
}
