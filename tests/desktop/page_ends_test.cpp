// A window's page that ended with its web process: loaded again outside a
// quit, lost when it keeps ending or in a quit.
#include "fixture.hpp"

using namespace velmora;
using namespace velmora::desktop;
using namespace velmora::desktop::testing;

class PageLoss : public DeskTest {
 protected:
  // A pinned note window, shown with its page up.
  std::string shown_note(int64_t id) {
    store->row(id).pinned = true;
    open_view(app, note(id), true, false, 0);
    settle();
    auto label = *note_window_label(app, id);
    ready(label, id);
    settle();
    return label;
  }
  // The panel, shown with its page up.
  void shown_panel() {
    open_view(app, new_view("panel"), true, false, 0);
    settle();
    ready("panel");
    settle();
  }
  int reloads(const std::string& label) { return shell.window(label) ? shell.window(label)->reloads : -1; }
  bool appeared(const std::string& label) { return desk.appeared.copy().count(label) > 0; }
  void after_ms(int64_t ms) { clock += ms; }
};

// Outside a quit the page loads again, and its window waits for it: it is
// not taken as appeared until the page reports ready again.
TEST_F(PageLoss, EveryWindowButAPopupLoadsItsPageAgain) {
  struct Case {
    const char* what;
    std::function<std::string()> open;  // opens the window, answers its label
    bool again;
  };
  const Case cases[] = {
      {"a pinned note", [&] { return shown_note(1); }, true},
      {"the panel",
       [&] {
         shown_panel();
         return std::string("panel");
       },
       true},
      {"the spare note window",
       [&] {
         ensure_spare_reader(app);
         settle();
         auto free = find_free_note_view(app);
         ready(free->first);
         return free->first;
       },
       true},
      {"settings",
       [&] {
         open_view(app, new_view("settings"), true, false, 0);
         ready("settings");
         return std::string("settings");
       },
       true},
      {"a menu",
       [&] {
         View menu = new_view("menu");
         menu.owner = "panel";
         open_view(app, menu, true, false, 0);
         ready("menu");
         return std::string("menu");
       },
       false},
      {"the toast",
       [&] {
         show_toast(app, "Gespeichert.", std::nullopt);
         settle();
         return std::string("toast");
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string label = c.open();
    settle();
    ASSERT_TRUE(shell.window(label)) << label;
    window_process_gone(app, label);
    settle();
    EXPECT_EQ(reloads(label), c.again ? 1 : -1);
    EXPECT_EQ(view_of(app, label).has_value(), c.again);
    EXPECT_FALSE(appeared(label));
  }
  EXPECT_TRUE(store->get(1).pinned);
  EXPECT_FALSE(shell.quit_code());
}

// Loaded again, a note shows what the store holds at its place; its window,
// still shown, does not take the foreground from where the user is.
TEST_F(PageLoss, ANoteLoadedAgainStaysWhereItIsWithoutTheForeground) {
  store->row(1).placement = Geometry{.x = 400, .y = 300, .w = 320, .h = 240, .restore_h = 240, .collapsed = false};
  auto label = shown_note(1);
  EXPECT_EQ(shell.foreground_label(), label);
  const auto place = shell.window(label)->position;
  shell.set_foreground(std::nullopt);  // the user works in another program
  window_process_gone(app, label);
  open_view(app, note(1), true, false, 0);  // asked for meanwhile: it waits for its page
  settle();
  EXPECT_NE(shell.foreground_label(), label);
  const size_t appeared_before = payloads(label, "appeared").size();
  ready(label, 1);
  settle();
  EXPECT_TRUE(shell.window(label)->visible);
  EXPECT_EQ(shell.window(label)->position, place);
  EXPECT_NE(shell.foreground_label(), label);
  EXPECT_EQ(payloads(label, "appeared").size(), appeared_before + 1);
  EXPECT_TRUE(appeared(label));
  // A later ready of the same page is an ordinary one again.
  ready(label, 1);
  EXPECT_EQ(shell.foreground_label(), label);
}

TEST_F(PageLoss, ThePanelLoadedAgainShowsOnceItsPageIsReady) {
  shown_panel();
  window_process_gone(app, "panel");
  settle();
  EXPECT_EQ(reloads("panel"), 1);
  EXPECT_TRUE(open("panel"));
  const size_t before = payloads("panel", "appeared").size();
  hooks->clear();
  // Called up while its page loads: still shown, it stays (a closing slide
  // would turn back), and is told it appeared only once its page is ready.
  set_panel_visible(app, true);
  settle();
  EXPECT_EQ(hooks->count("show_panel"), 1u);
  EXPECT_EQ(payloads("panel", "appeared").size(), before);
  ready("panel");
  settle();
  EXPECT_EQ(payloads("panel", "appeared").size(), before + 1);
  EXPECT_TRUE(shell.window("panel")->visible);
}

// A page that keeps ending (the third end within a minute) is lost: a note
// window closes and keeps its pin; the panel hides and loads again when it
// is next called up. Ends further apart load again each time.
TEST_F(PageLoss, APageThatEndsThreeTimesWithinAMinuteIsLost) {
  auto label = shown_note(1);
  shown_panel();
  const std::string spare = find_free_note_view(app)->first;
  // All pages end together, as they do with their one web process.
  auto all_end = [&] {
    for (const auto& l : {label, std::string("panel"), spare}) window_process_gone(app, l);
    settle();
  };
  all_end();
  after_ms(30000);
  ready(label, 1);
  ready("panel");
  ready(spare);
  all_end();
  EXPECT_EQ(reloads(label), 2);
  EXPECT_EQ(reloads("panel"), 2);
  after_ms(29999);
  hooks->clear();
  all_end();
  EXPECT_FALSE(shell.window(label));
  EXPECT_FALSE(shell.window(spare));
  EXPECT_FALSE(note_window_label(app, 1));
  EXPECT_TRUE(store->get(1).pinned);
  EXPECT_EQ(hooks->count("ready panel"), 1u);  // a loading window does not wait for it
  EXPECT_EQ(reloads("panel"), 2);
  EXPECT_FALSE(open("panel"));
  EXPECT_FALSE(shell.window("panel")->visible);
  // Called up, the panel loads again and shows once ready. Its page loads
  // before the new spare note window's, whose web view relates to it: a
  // creation begun first is given the time to come first. (The panel's hiding
  // may have made a spare already: it goes, so that the call-up makes one.)
  while (auto free = find_free_note_view(app)) close_window_by_label(app, free->first, true);
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> order;
  shell.set_call_hook([&](const char* op) {
    lock_check::outside_call(op);
    const std::string name = op;
    if (name != "reload_page" && name != "create_window") return;
    std::unique_lock l(m);
    if (name == "reload_page") cv.wait_for(l, std::chrono::milliseconds(300), [&] { return !order.empty(); });
    order.push_back(name);
    cv.notify_all();
  });
  set_panel_visible(app, true);
  settle();
  shell.set_call_hook([](const char* op) { lock_check::outside_call(op); });
  EXPECT_EQ(order, (std::vector<std::string>{"reload_page", "create_window"}));
  EXPECT_EQ(reloads("panel"), 3);
  EXPECT_EQ(hooks->count("show_panel"), 0u);  // not before its page is up
  ready("panel");
  settle();
  EXPECT_TRUE(shell.window("panel")->visible);
  set_panel_visible(app, true);
  EXPECT_EQ(reloads("panel"), 3);  // loaded once

  // The note, opened again, has a window of its own; ends a minute apart load again.
  auto again = shown_note(1);
  for (int i = 0; i < 4; ++i) {
    window_process_gone(app, again);
    ready(again, 1);
    after_ms(30001);
  }
  EXPECT_EQ(reloads(again), 4);
  // A window closed meanwhile starts counting anew with its next window.
  for (int i = 0; i < 2; ++i) {
    open_view(app, new_view("settings"), true, false, 0);
    ready("settings");
    window_process_gone(app, "settings");
    window_process_gone(app, "settings");
    EXPECT_EQ(reloads("settings"), 2);
    close_window_by_label(app, "settings", false);
  }
  EXPECT_FALSE(shell.quit_code());
}

// In a quit a page that went is lost at once; one loading again when the
// quit comes is no editor to wait for.
TEST_F(PageLoss, InAQuitAPageThatWentIsLost) {
  auto loading = shown_note(1);
  auto other = shown_note(2);
  window_process_gone(app, loading);
  shutdown(app);
  EXPECT_TRUE(payloads(loading, "shutdown").empty());
  EXPECT_EQ(payloads(other, "shutdown").size(), 1u);
  window_process_gone(app, other);
  EXPECT_FALSE(shell.window(other));
  EXPECT_EQ(reloads(other), -1);
  EXPECT_TRUE(store->get(2).pinned);
  EXPECT_EQ(shell.quit_code(), 0);
}

// A pinned note reopened at start waits for the loading window however
// often its page loads, and is shown after it without the foreground.
TEST_F(PageLoss, ARestoredNoteLoadedAgainWaitsForTheLoadingWindow) {
  hooks->loading = true;
  store->row(3).pinned = true;
  startup_restore_task(app, {3});
  settle();
  auto label = *note_window_label(app, 3);
  ready(label, 3);
  window_process_gone(app, label);
  ready(label, 3);  // loaded again while the loading window is up: held back
  EXPECT_FALSE(shell.window(label)->visible);
  EXPECT_EQ(hooks->count("ready note 3"), 2u);  // the loading window counts it once
  window_process_gone(app, label);  // gone again as the loading window closes
  hooks->loading = false;
  shell.invoke([&] { present_restored_windows(app); });
  EXPECT_FALSE(shell.window(label)->visible);  // not up: it shows once it is
  ready(label, 3);
  EXPECT_TRUE(shell.window(label)->visible);
  EXPECT_NE(shell.foreground_label(), label);
}

// An open compose comes back with its note through its own flow: the page,
// loaded again, finds it first in the queue. Its recording went with it.
TEST_F(PageLoss, AnOpenComposeGetsItsNoteBack) {
  open_view(app, new_view("compose"), false, false, 0);
  ready("compose");
  View request = new_view("compose");
  request.pinned = true;
  open_view(app, request, true, false, 0);
  present_compose(app, "compose", 0, *compose_next(app, "compose", 0));
  bind_compose_note(app, 0, 11);
  hooks->clear();
  window_process_gone(app, "compose");
  EXPECT_EQ(reloads("compose"), 1);
  EXPECT_EQ(hooks->count("voice_cancel"), 1u);
  auto next = compose_next(app, "compose", 0);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->id, 11);
  EXPECT_TRUE(next->pinned);
  EXPECT_FALSE(compose_next(app, "compose", 0));
  // A compose that was not open loads its page again with nothing to show.
  EXPECT_TRUE(dismiss_compose(app, "compose", 0));
  window_process_gone(app, "compose");
  EXPECT_EQ(reloads("compose"), 2);
  EXPECT_FALSE(compose_next(app, "compose", 1));
}
