// The panel's showing and hiding, and the card hover preview.
#include <latch>

#include "fixture.hpp"

using namespace velmora;
using namespace velmora::desktop;
using namespace velmora::desktop::testing;

class Panel : public DeskTest {
 protected:
  void shown_panel() {
    make_window("panel", {1610, 41}, {300, 884});
    desk.views.with([](auto& m) { m["panel"] = new_view("panel"); });
    desk.appeared.with([](auto& m) { m["panel"] = 1; });
    set_panel_visible(app, true);
    settle();
  }
};

TEST_F(Panel, ShowingSendsAppearedWithActiveAndRevision) {
  shown_panel();
  EXPECT_TRUE(open("panel"));
  EXPECT_EQ(payloads("panel", "appeared"), std::vector<std::string>{R"({"active":null,"revision":0})"});
  EXPECT_TRUE(desk.hover.lock()->active);
  EXPECT_TRUE(find_free_note_view(app));  // a spare reader is on its way
}

TEST_F(Panel, HidingClosesWhatBelongsToIt) {
  shown_panel();
  View plain = note(1);
  plain.owner = "panel";
  open_view(app, plain, true, false, 0);
  store->row(2).pinned = true;
  open_view(app, note(2), true, false, 0);
  View compose = new_view("compose");
  desk.views.with([&](auto& m) {
    compose.owner = "panel";
    m["compose"] = compose;
    View menu = new_view("menu");
    menu.owner = "panel";
    menu.popup_generation = 4;
    m["menu"] = menu;
  });
  desk.open.with([](auto& s) { s.insert("compose"); });
  settle();
  auto l1 = *note_window_label(app, 1), l2 = *note_window_label(app, 2);
  shell.invoke([&] { hide_panel_now(app); });
  EXPECT_EQ(payloads(l1, "close-editor"), std::vector<std::string>{"\"selection\""});
  EXPECT_TRUE(payloads(l2, "close-editor").empty());
  EXPECT_EQ(payloads("compose", "close-editor"), std::vector<std::string>{R"({"sidebar":0})"});
  EXPECT_EQ(payloads("menu", "close-editor"), std::vector<std::string>{"4"});
  EXPECT_FALSE(active_note(app));
  EXPECT_FALSE(open("panel"));
  EXPECT_FALSE(shell.window("panel")->visible);
  EXPECT_EQ(hooks->count("timer 6 1500"), 1u);
}

TEST_F(Panel, PinKeepsItOpenForTheGripOnly) {
  shown_panel();
  set_panel_pin(app, true);
  EXPECT_FALSE(panel_may_close(app));
  request_panel_close_from_grip(app);
  settle();
  EXPECT_TRUE(open("panel"));
  set_panel_visible(app, false);
  settle();
  EXPECT_FALSE(open("panel"));
  EXPECT_EQ(hooks->count("panel_close 2"), 1u);
}

TEST_F(Panel, HoveringAnOpenNoteRaisesIt) {
  shown_panel();
  store->row(3).pinned = true;
  open_view(app, note(3), true, false, 0);
  settle();
  auto label = *note_window_label(app, 3);
  ready(label, 3);
  size_t created = shell.created();
  preview_card(app, 3, 1);
  EXPECT_EQ(hooks->count("hover_raise " + label), 1u);
  EXPECT_EQ(shell.created(), created);
}

TEST_F(Panel, FastCardsOpenAtMostTwoPreviews) {
  shown_panel();
  // No spare reader: the first preview has to create a window.
  for (const auto& [label, v] : desk.views.copy())
    if (is_free_note_view(v)) close_window_by_label(app, label, true);
  std::latch release(1);
  std::atomic<int> creating{0};
  shell.set_create_gate([&](const shell::WindowSpec&) {
    if (creating++ == 0) release.wait();
  });
  for (int64_t id = 1; id <= 5; ++id) store->row(id);
  std::thread first([&] { preview_card(app, 1, 1); });
  while (creating.load() == 0) std::this_thread::yield();
  for (uint64_t s = 2; s <= 5; ++s) preview_card(app, int64_t(s), s);  // the loop is busy: stored only
  release.count_down();
  first.join();
  EXPECT_EQ(creating.load(), 2);
  EXPECT_TRUE(note_window_label(app, 5));
  EXPECT_FALSE(note_window_label(app, 3));
  EXPECT_FALSE(desk.hover.lock()->busy);
}

// A click on a draft's card opens the draft in compose, not in the note
// window its hover preview shows: that preview ends, so compose is not under it.
TEST_F(Panel, OpeningADraftCardEndsItsPreview) {
  shown_panel();
  store->row(7).draft = true;
  preview_card(app, 7, 1);
  settle();
  auto label = note_window_label(app, 7);
  ASSERT_TRUE(label);
  ready(*label, 7);
  View draft = new_view("compose");
  draft.id = 7;
  draft.owner = "panel";
  open_card_preview(app, draft, 2);
  settle();
  EXPECT_EQ(payloads(*label, "close-editor"), std::vector<std::string>{"\"selection\""});
  EXPECT_FALSE(open(*label));
  EXPECT_EQ(desk.hover.lock()->hovered_card, std::nullopt);
}

// A Ctrl+click on a card: "open" with a hover sequence and mode "toggle-pin"
// flips the note's pin in the store, raises the revision, shows the note as a
// preview, and makes older sequences from the page stale.
TEST_F(Panel, ToggleFromThePanelFlipsThePinAndPreviews) {
  shown_panel();
  store->row(5);
  View toggle = note(5);
  toggle.owner = "panel";
  toggle.mode = "toggle-pin";
  const uint64_t revision = desk.notes_revision.load();
  open_card_preview(app, toggle, 4);
  settle();
  EXPECT_TRUE(store->get(5).pinned);
  EXPECT_EQ(desk.notes_revision.load(), revision + 1);
  auto label = note_window_label(app, 5);
  ASSERT_TRUE(label);
  EXPECT_EQ(view_of(app, *label)->mode, "card-hover");
  EXPECT_TRUE(view_of(app, *label)->pinned);
  EXPECT_EQ(desk.hover.lock()->hovered_card, 5);
  preview_card(app, 6, 3);  // sent before the open: stale
  EXPECT_EQ(desk.hover.lock()->hovered_card, 5);
  open_card_preview(app, toggle, 5);
  settle();
  EXPECT_FALSE(store->get(5).pinned);
  EXPECT_EQ(desk.notes_revision.load(), revision + 2);
}
