// The reader pool, opening notes from the panel, closing and recycling.
#include "fixture.hpp"

using namespace velmora;
using namespace velmora::desktop;
using namespace velmora::desktop::testing;

class Opening : public DeskTest {
 protected:
  // A spare reader whose page has loaded, as after the panel was shown.
  void spare_reader() {
    ensure_spare_reader(app);
    settle();
    auto free = find_free_note_view(app);
    ASSERT_TRUE(free);
    ready(free->first);
  }
  View from_panel(int64_t id) {
    View v = note(id);
    v.owner = "panel";
    v.requested_at = clock.load();
    return v;
  }
};

TEST_F(Opening, ReaderNumbersAreNeverReused) {
  auto take = [&](const std::string& label, int64_t id) {
    desk.views.with([&](auto& m) { m[label].id = id; });
  };
  ensure_spare_reader(app);
  ensure_spare_reader(app);  // a free reader exists: nothing added
  settle();
  EXPECT_EQ(shell.labels(), std::vector<std::string>{"reader-0"});
  take("reader-0", 1);
  ensure_spare_reader(app);
  settle();
  take("reader-1", 2);
  close_window_by_label(app, "reader-0", false);
  ensure_spare_reader(app);
  settle();
  EXPECT_EQ(shell.labels(), (std::vector<std::string>{"reader-1", "reader-2"}));
}

TEST_F(Opening, BackgroundCreationFailures) {
  // Before set-up: the reader is forgotten and the panel hears why.
  app.ready = false;
  ensure_spare_reader(app);
  settle();
  EXPECT_FALSE(view_of(app, "reader-0"));
  EXPECT_EQ(payloads("panel", "open-error"), std::vector<std::string>{"\"Fenstersystem noch nicht bereit.\""});
  // A window that exists but fails its first zoom is destroyed, not left hidden.
  app.ready = true;
  apply_ui_scale(app, 125);
  shell.fail_next("set_zoom", "reader-1", "zoom failed");
  ensure_spare_reader(app);
  settle();
  EXPECT_FALSE(view_of(app, "reader-1"));
  EXPECT_FALSE(shell.window("reader-1"));
  EXPECT_EQ(payloads("panel", "open-error").back(), "\"zoom failed\"");
  // A reader whose View left the map before its job ran is not created.
  size_t before = shell.created();
  create_window_task(app, "reader-9", new_view("note"));
  EXPECT_EQ(shell.created(), before);
}

TEST_F(Opening, NoteFromPanelUsesTheSpareReader) {
  spare_reader();
  size_t created = shell.created();
  open_view(app, from_panel(5), true, false, 0);
  EXPECT_EQ(shell.created(), created);  // no new web view
  EXPECT_EQ(view_of(app, "reader-0")->id, 5);
  EXPECT_EQ(hooks->count("resume reader-0"), 1u);
  ASSERT_EQ(payloads("reader-0", "context").size(), 1u);
  EXPECT_EQ(active_note(app), 5);
  ready("reader-0", 5);
  EXPECT_TRUE(shell.window("reader-0")->visible);
  EXPECT_EQ(shell.foreground_label(), "reader-0");  // the active note takes the foreground
  EXPECT_EQ(payloads("reader-0", "appeared").size(), 1u);
}

TEST_F(Opening, PicksFromThePanel) {
  desk.open.with([](auto& s) { s.insert("panel"); });
  open_view(app, from_panel(5), true, false, 0);
  settle();
  ready("reader-0", 5);
  settle();  // the spare reader made after presenting
  clock += 1000;
  // A second plain pick closes the first note's window.
  open_view(app, from_panel(6), true, false, 0);
  EXPECT_EQ(payloads("reader-0", "close-editor"), std::vector<std::string>{"\"selection\""});
  EXPECT_FALSE(open("reader-0"));
  EXPECT_EQ(active_note(app), 6);
  auto label6 = note_window_label(app, 6);
  ASSERT_TRUE(label6);
  settle();
  ready(*label6, 6);
  // The same card again while its window is visible toggles it off.
  clock += 1000;
  open_view(app, from_panel(6), true, false, 0);
  EXPECT_EQ(payloads(*label6, "close-editor"), std::vector<std::string>{"\"selection\""});
  EXPECT_FALSE(active_note(app));
  EXPECT_EQ(payloads("panel", "active-note").back(), "null");
}

TEST_F(Opening, DoubleClickBeforeAppearedDoesNotToggleOff) {
  open_view(app, from_panel(5), true, false, 0);
  settle();
  clock += 10;
  ready("reader-0", 5);
  View early = from_panel(5);
  early.requested_at = clock.load() - 5;  // asked for before the window appeared
  open_view(app, early, true, false, 0);
  EXPECT_TRUE(payloads("reader-0", "close-editor").empty());
  EXPECT_EQ(active_note(app), 5);
}

TEST_F(Opening, RetargetExistingWindow) {
  store->row(5).pinned = true;  // a plain second open would toggle it off
  open_view(app, note(5), true, false, 0);
  settle();
  ready("reader-0", 5);
  settle();  // the spare reader made after presenting
  size_t created = shell.created();
  View again = note(5);
  again.mode = "x";
  open_view(app, again, true, false, 0);
  EXPECT_EQ(shell.created(), created);
  EXPECT_EQ(view_of(app, "reader-0")->mode, "x");
  EXPECT_EQ(payloads("reader-0", "context").size(), 1u);
}

TEST_F(Opening, StoreFlagsShapeTheRequest) {
  store->row(9).draft = true;
  store->row(3);
  open_view(app, note(9), true, false, 0);  // a draft goes to compose
  EXPECT_TRUE(shell.window("compose"));
  EXPECT_EQ(desk.compose.lock()->requests.front().id, 9);
  View pin = note(3);
  pin.pinned = true;
  open_view(app, pin, true, false, 0);
  EXPECT_TRUE(store->get(3).pinned);
  EXPECT_EQ(desk.notes_revision.load(), 1u);
  View plain = note(3);  // no `pinned` never unpins
  open_view(app, plain, true, false, 0);
  EXPECT_TRUE(store->get(3).pinned);
  EXPECT_EQ(desk.notes_revision.load(), 1u);
  EXPECT_EQ(failure_of([&] { open_view(app, new_view("nope"), true, false, 0); }), "Unbekanntes Fenster.");
  EXPECT_EQ(failure_of([&] { open_view(app, note(0), true, false, 0); }), "Notiz fehlt.");
}

TEST_F(Opening, QuittingAndFullScreenOpenNothing) {
  desk.quitting = true;
  open_view(app, note(1), true, false, 0);
  open_view(app, new_view("compose"), true, false, 0);
  EXPECT_TRUE(shell.labels().empty());
  EXPECT_TRUE(desk.compose.lock()->requests.empty());
  desk.quitting = false;
  shell.set_fullscreen_monitor(1);
  open_view(app, new_view("settings"), true, false, 0);
  EXPECT_TRUE(shell.labels().empty());
  View restore = note(2);
  restore.pinned = true;
  restore.mode = "restore";
  open_view(app, restore, true, false, 0);
  settle();
  EXPECT_EQ(shell.labels(), std::vector<std::string>{"reader-0"});
}

TEST_F(Opening, CreationFailureLeavesNothingBehind) {
  shell.fail_create("settings", "no window");
  EXPECT_EQ(failure_of([&] { open_view(app, new_view("settings"), true, false, 0); }), "no window");
  EXPECT_FALSE(view_of(app, "settings"));
  EXPECT_FALSE(open("settings"));
}

// --- closing

TEST_F(Opening, StaleDropsAreAnswered) {
  make_window("reader-0", {0, 0}, {400, 265});
  make_window("menu", {0, 0}, {264, 341});
  open_view(app, note(1), true, false, 0);
  View m1 = new_view("menu");
  m1.owner = "reader-0";
  m1.id = 1;
  open_view(app, m1, true, false, 0);
  open_view(app, m1, true, false, 0);
  EXPECT_EQ(view_of(app, "menu")->popup_generation, 2u);
  EXPECT_FALSE(close_window(app, "menu", false, 1, std::nullopt));
  EXPECT_TRUE(view_of(app, "menu"));
  EXPECT_TRUE(close_window(app, "reader-0", false, std::nullopt, 77));
  EXPECT_TRUE(view_of(app, "reader-0"));
  // Closing the note closes the menu it owns first.
  EXPECT_TRUE(close_window(app, "reader-0", false, std::nullopt, 1));
  EXPECT_FALSE(view_of(app, "menu"));
  EXPECT_FALSE(shell.window("menu"));
  EXPECT_FALSE(shell.window("reader-0"));
}

TEST_F(Opening, SelectionKeepsPinnedAndOnTop) {
  store->row(1).always_on_top = true;
  open_view(app, note(1), true, false, 0);
  settle();
  desk.open.with([](auto& s) { s.clear(); });
  EXPECT_FALSE(close_window(app, "reader-0", true, std::nullopt, std::nullopt));
  EXPECT_TRUE(open("reader-0"));
}

TEST_F(Opening, ClosingPinnedNoteUnpinsUnlessQuitting) {
  store->row(1).pinned = true;
  store->row(2).pinned = true;
  open_view(app, note(1), true, false, 0);
  open_view(app, note(2), true, false, 0);
  settle();
  auto l1 = *note_window_label(app, 1), l2 = *note_window_label(app, 2);
  uint64_t rev = desk.notes_revision.load();
  EXPECT_TRUE(close_window(app, l1, false, std::nullopt, std::nullopt));
  EXPECT_FALSE(store->get(1).pinned);
  EXPECT_EQ(desk.notes_revision.load(), rev + 1);
  desk.quitting = true;
  EXPECT_TRUE(close_window(app, l2, false, std::nullopt, std::nullopt));
  EXPECT_TRUE(store->get(2).pinned);
  EXPECT_EQ(shell.quit_code(), 0);
}

TEST_F(Opening, CardPreviewIsRecycledAndReused) {
  make_window("panel", {1610, 41}, {300, 884});
  desk.open.with([](auto& s) { s.insert("panel"); });
  store->row(5);
  store->row(6);
  ensure_spare_reader_for_panel(app);
  settle();
  ready("reader-0");
  preview_card(app, 5, 1);
  EXPECT_EQ(view_of(app, "reader-0")->id, 5);
  ready("reader-0", 5);
  EXPECT_EQ(hooks->count("hover_raise reader-0"), 1u);
  // The pointer leaves the card: the preview is asked to close ...
  preview_card(app, std::nullopt, 2);
  EXPECT_EQ(payloads("reader-0", "close-editor"), std::vector<std::string>{"\"selection\""});
  // ... and its page drops it: recycled into a hidden free reader.
  EXPECT_TRUE(close_window(app, "reader-0", true, std::nullopt, std::nullopt));
  EXPECT_TRUE(is_free_note_view(*view_of(app, "reader-0")));
  EXPECT_FALSE(shell.window("reader-0")->visible);
  ready("reader-0");
  size_t created = shell.created();
  preview_card(app, 6, 3);
  EXPECT_EQ(shell.created(), created);
  EXPECT_EQ(view_of(app, "reader-0")->id, 6);
  // A stale sequence is ignored.
  preview_card(app, 5, 2);
  EXPECT_EQ(desk.hover.lock()->hovered_card, 6);
}

TEST_F(Opening, WaitWhileAppearedIsBounded) {
  EXPECT_FALSE(wait_while_appeared(app, "reader-0"));
  desk.appeared.with([](auto& m) { m["reader-0"] = 1; });
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(wait_while_appeared(app, "reader-0"));
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(24));
  // Closed before or during the wait, the answer is the same; no sleep, so a
  // loaded machine cannot stretch the close past the 24 ms bound.
  std::thread remover([&] { close_window_by_label(app, "reader-0", true); });
  EXPECT_FALSE(wait_while_appeared(app, "reader-0"));
  remover.join();
}

// Menus and previews belong to the window that opened them: natively owned by
// it and kept above; without an owner window they stand alone.
TEST_F(Opening, MenusAndPreviewsAreOwnedAndOnTop) {
  make_window("reader-0", {100, 100}, {400, 265});
  store->row(1);
  for (const char* kind : {"menu", "preview"}) {
    SCOPED_TRACE(kind);
    View v = new_view(kind);
    v.owner = "reader-0";
    v.id = 1;
    v.mode = std::string(kind) == "menu" ? "options" : "qr";
    open_view(app, v, true, false, 0);
    settle();
    ready(kind);
    EXPECT_EQ(shell.window(kind)->owner, "reader-0");
    EXPECT_TRUE(shell.window(kind)->keep_above);
    EXPECT_TRUE(shell.window(kind)->visible);
  }
  close_window_by_label(app, "preview", true);
  View lone = new_view("preview");
  lone.owner = "reader-9";  // no such window
  lone.mode = "qr";
  open_view(app, lone, true, false, 0);
  settle();
  ready("preview");
  EXPECT_FALSE(shell.window("preview")->owner);
  EXPECT_TRUE(shell.window("preview")->visible);
}

// A note opened at a point is placed there when its page is ready; that
// place is saved as the note's placement and the point leaves its View.
TEST_F(Opening, APointIsPlacedSavedAndForgotten) {
  View v = note(5);
  v.pinned = true;
  v.at = std::array<int32_t, 2>{300, 400};
  open_view(app, v, true, false, 0);
  settle();
  auto label = *note_window_label(app, 5);
  ready(label, 5);
  settle();
  EXPECT_EQ(shell.window(label)->position, (shell::Point{300, 400}));
  auto placement = store->get(5).placement;
  ASSERT_TRUE(placement);
  EXPECT_EQ(placement->x, 300);
  EXPECT_EQ(placement->y, 400);
  EXPECT_FALSE(view_of(app, label)->at);
}
