// Parking a note on the desktop, and the menu's park and remove entries.
#include "fixture.hpp"

using namespace velmora;
using namespace velmora::desktop;
using namespace velmora::desktop::testing;

// Exercises parking a note window on the desktop and the menu's park and remove entries, checked
// through the shell's window flags, the close-editor payloads the owner receives, and the store's
// hidden set. The helper opens a note's window and answers its label; the other opens a menu whose
// owner and note id are given, so later calls can address that menu by its popup generation or
// with none.
class Parking : public DeskTest {
 protected:
  std::string window_of(int64_t id) {
    open_view(app, note(id), true, false, 0);
    settle();
    return *note_window_label(app, id);
  }
  void menu_for(const std::string& owner, int64_t id) {
    View m = new_view("menu");
    m.owner = owner;
    m.id = id;
    open_view(app, m, true, false, 0);
  }
};

TEST_F(Parking, ParkingTheActiveNoteClearsIt) {
  auto label = window_of(1);
  EXPECT_EQ(active_note(app), 1);
  // Parking the active note both clears the active note and keeps its window below others.
  park_window(app, label);
  EXPECT_FALSE(active_note(app));
  EXPECT_TRUE(shell.window(label)->keep_below);
  // With the hook refusing, the same call now throws a util::Failure instead of parking.
  hooks->park_answer = false;
  try {
    park_window(app, label);
    FAIL();
  } catch (const util::Failure& f) {
    EXPECT_STREQ(f.what(), "Das Fenster konnte nicht abgelegt werden.");
  }
}

TEST_F(Parking, RefusedForOnTopAndOtherWindows) {
  store->row(2).always_on_top = true;
  auto label = window_of(2);
  // An always-on-top note and a non-note window such as the panel are refused with the same
  // message.
  for (const std::string& caller : {label, std::string("panel")}) {
    try {
      park_window(app, caller);
      FAIL() << caller;
    } catch (const util::Failure& f) {
      EXPECT_STREQ(f.what(), "Das Fenster kann nicht auf dem Desktop abgelegt werden.");
    }
  }
}

TEST_F(Parking, MenuEntries) {
  auto label = window_of(3);
  menu_for(label, 3);
  // Generation 0 is older than the menu just opened, so nothing reaches the owner; generation 1
  // matches and parks it.
  park_owner_window(app, "menu", 0);  // an older menu: nothing
  EXPECT_TRUE(payloads(label, "close-editor").empty());
  park_owner_window(app, "menu", 1);
  EXPECT_EQ(payloads(label, "close-editor"), std::vector<std::string>{"\"desktop\""});
  // With no generation given, removal closes the owner with "remove" and hides note 3 in the
  // store.
  remove_owner_window(app, "menu", std::nullopt);
  EXPECT_EQ(payloads(label, "close-editor").back(), "\"remove\"");
  EXPECT_TRUE(store->hidden.count(3));
  // A window that is not a menu cannot carry these entries.
  EXPECT_EQ(failure_of([&] { park_owner_window(app, "reader-0", std::nullopt); }), "Kein Menü.");
  menu_for(label, 4);  // a menu for another note than its owner shows
  EXPECT_EQ(failure_of([&] { park_owner_window(app, "menu", std::nullopt); }), "Notiz nicht verfügbar.");
}
