// Compose generations, the compose queue, note-foreground and the shortcut.
#include "fixture.hpp"

using namespace velmora;
using namespace velmora::desktop;
using namespace velmora::desktop::testing;

class Compose : public DeskTest {
 protected:
  // The compose window prepared at start and loaded.
  void prepared() {
    open_view(app, new_view("compose"), false, false, 0);
    ready("compose");
  }
  // The message of the toast window, if one is up.
  std::optional<std::string> toast() {
    auto v = view_of(app, "toast");
    if (!v) return std::nullopt;
    return v->payload.at("message").get<std::string>();
  }
};

TEST_F(Compose, TwoRequestsQueuedPresentedOnce) {
  prepared();
  open_view(app, new_view("compose"), true, false, 0);
  open_view(app, new_view("compose"), true, false, 0);
  EXPECT_EQ(payloads("compose", "compose-request").size(), 2u);
  EXPECT_TRUE(compose_next(app, "compose", 0));
  View last = *compose_next(app, "compose", 0);
  EXPECT_FALSE(compose_next(app, "compose", 0));
  EXPECT_EQ(failure_of([&] { compose_next(app, "panel", 0); }), "Kein Eingabefenster.");
  present_compose(app, "compose", 0, last);
  EXPECT_TRUE(shell.window("compose")->visible);
  EXPECT_TRUE(open("compose"));
  EXPECT_EQ(payloads("compose", "appeared").size(), 1u);
  present_compose(app, "compose", 7, last);  // stale: nothing, no error
  EXPECT_EQ(payloads("compose", "appeared").size(), 1u);
}

TEST_F(Compose, GenerationsGuardDismissAndSave) {
  prepared();
  open_view(app, new_view("compose"), true, false, 0);
  present_compose(app, "compose", 0, *compose_next(app, "compose", 0));
  bind_compose_note(app, 0, 11);
  EXPECT_EQ(view_of(app, "compose")->id, 11);
  EXPECT_TRUE(dismiss_compose(app, "compose", 0));
  EXPECT_EQ(payloads("compose", "compose-reset"), std::vector<std::string>{"1"});
  EXPECT_FALSE(dismiss_compose(app, "compose", 0));
  EXPECT_FALSE(shell.window("compose")->visible);
  EXPECT_FALSE(view_of(app, "compose")->id);
  bind_compose_note(app, 0, 12);  // a stale save binds nothing
  EXPECT_FALSE(view_of(app, "compose")->id);
  EXPECT_EQ(hooks->count("voice_cancel"), 1u);
  EXPECT_EQ(failure_of([&] { dismiss_compose(app, "reader-0", 1); }), "Kein Eingabefenster.");
}

TEST_F(Compose, FailedHideGivesTheGenerationBack) {
  prepared();
  shell.fail_next("hide", "compose", "hide failed");
  EXPECT_EQ(failure_of([&] { dismiss_compose(app, "compose", 0); }), "hide failed");
  EXPECT_EQ(compose_generation(app), 0u);
  EXPECT_TRUE(dismiss_compose(app, "compose", 0));
  EXPECT_EQ(compose_generation(app), 1u);
}

TEST_F(Compose, NoteForeground) {
  prepared();
  // An unsaved compose: only the compose window's layer, no store write.
  set_note_foreground(app, std::nullopt, 0, true);
  EXPECT_TRUE(store->foreground.empty());
  EXPECT_EQ(hooks->count("layer compose 1"), 1u);
  EXPECT_EQ(payloads("compose", "note-foreground"), std::vector<std::string>{"true"});
  const std::string closed = "Der Entwurf wurde bereits geschlossen.";
  EXPECT_EQ(failure_of([&] { set_note_foreground(app, 5, 0, true); }), closed);  // not the compose's note
  EXPECT_EQ(failure_of([&] { set_note_foreground(app, std::nullopt, 3, true); }), closed);  // stale
  EXPECT_EQ(failure_of([&] { set_note_foreground(app, std::nullopt, std::nullopt, true); }), "Notiz fehlt.");
  // On top for the active note clears it.
  open_view(app, note(4), true, false, 0);
  EXPECT_EQ(active_note(app), 4);
  set_note_foreground(app, 4, std::nullopt, true);
  EXPECT_FALSE(active_note(app));
  EXPECT_TRUE(store->foreground.count(4));
  EXPECT_TRUE(view_of(app, *note_window_label(app, 4))->always_on_top);
  store->row(9).deleted = true;
  EXPECT_EQ(failure_of([&] { set_note_foreground(app, 9, std::nullopt, true); }), "Notiz nicht verfügbar.");
}

TEST_F(Compose, PinnedComposeRaisesTheRevision) {
  prepared();
  View request = new_view("compose");
  request.id = 3;
  request.pinned = true;
  store->row(3).draft = true;
  present_compose(app, "compose", 0, request);
  EXPECT_EQ(pinned_compose_note(app), 3);
  EXPECT_EQ(desk.notes_revision.load(), 1u);
  EXPECT_EQ(hooks->count("ready note 3"), 1u);
  set_compose_pinned(app, false);
  EXPECT_FALSE(pinned_compose_note(app));
  EXPECT_EQ(desk.notes_revision.load(), 2u);
}

TEST_F(Compose, ShortcutTakenGivesOneNotice) {
  shell.set_strict_shortcuts(true);
  shell.taken_shortcut(kComposeShortcut);
  register_compose_shortcut(app);
  EXPECT_EQ(shell.shortcuts(), std::vector<std::string>{kComposeShortcutFallback});
  EXPECT_EQ(toast(), "Strg + Alt + N ist belegt. Strg + Alt + Umschalt + N öffnet eine Notiz.");
  close_window_by_label(app, "toast", false);
  // A sweep for a monitor already gone leaves our grab; the next one registers again.
  fullscreen_sweep_task(app, 1);
  fullscreen_sweep_task(app, 0);
  EXPECT_EQ(shell.shortcuts(), std::vector<std::string>{kComposeShortcutFallback});
  EXPECT_FALSE(toast());
}

TEST_F(Compose, OurOwnShortcutIsNotTaken) {
  shell.set_strict_shortcuts(true);
  register_compose_shortcut(app);
  register_compose_shortcut(app);  // e.g. after a stale sweep that did not unregister
  EXPECT_EQ(shell.shortcuts(), std::vector<std::string>{kComposeShortcut});
  EXPECT_FALSE(toast());
  // The shortcut opens compose.
  ASSERT_TRUE(shell.press_shortcut(kComposeShortcut));
  settle();
  EXPECT_TRUE(shell.window("compose"));
}

// The panel shows a pinned draft in the compose window as pinned; dismissing
// it must tell the panel (a new notes revision), as pinning it did.
TEST_F(Compose, DismissingAPinnedDraftRaisesTheRevision) {
  prepared();
  View pinned = new_view("compose");
  pinned.pinned = true;
  pinned.id = 8;
  store->row(8);
  open_view(app, new_view("compose"), true, false, 0);
  compose_next(app, "compose", 0);
  const uint64_t before = desk.notes_revision.load();
  present_compose(app, "compose", 0, pinned);
  EXPECT_EQ(desk.notes_revision.load(), before + 1);
  EXPECT_EQ(pinned_compose_note(app), 8);
  EXPECT_TRUE(dismiss_compose(app, "compose", 0));
  EXPECT_EQ(desk.notes_revision.load(), before + 2);
  EXPECT_FALSE(pinned_compose_note(app));
}
