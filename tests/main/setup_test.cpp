#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>

#include "desktop/desktop.hpp"
#include "main/setup.hpp"
#include "shell/fake/fake_shell.hpp"
#include "support/test_core.hpp"

namespace velmora::main {
namespace {

// The program before its set-up step: the shell, an empty Desk and the pool.
struct SetupTest : ::testing::Test {
  testing::TempDir dir;
  shell::fake::FakeShell shell;
  desktop::Desk desk;
  util::BlockingPool pool;
  App app;
  SetupTest() {
    app.shell = &shell;
    app.pool = &pool;
    app.desk = &desk;
  }
  ~SetupTest() override { pool.wait_idle(); }

  // Two pinned notes and the interface scale 150 % in the data folder.
  std::vector<int64_t> seed() {
    auto store = store::open_at(dir.path());
    std::vector<int64_t> ids;
    for (const char* title : {"Eins", "Zwei"}) {
      store::Edit edit;
      edit.title = title;
      edit.source = "typed";
      int64_t id = store::save_note(*store, edit, false).id;
      store::set_pinned(*store, id, true);
      ids.push_back(id);
    }
    store::set_setting(*store, "scale", 150);
    return ids;
  }
};

TEST_F(SetupTest, RegistersTheStoreAndRestoresTheFirstWindowsThroughTheWindowManager) {
  auto pinned = seed();
  auto store = setup(app, dir.path());
  EXPECT_EQ(app.store, store.get());
  EXPECT_TRUE(app.ready);
  EXPECT_DOUBLE_EQ(desktop::ui_scale(app), 1.5);
  pool.wait_idle();

  auto labels = shell.labels();
  for (const char* label : {"panel", "compose"})
    EXPECT_NE(std::find(labels.begin(), labels.end(), label), labels.end()) << label;
  for (int64_t id : pinned) {
    auto label = desktop::note_window_label(app, id);
    ASSERT_TRUE(label) << id;
    EXPECT_TRUE(shell.has_window(*label));
    EXPECT_EQ(desktop::view_of(app, *label)->mode, "restore");
  }
  auto shortcuts = shell.shortcuts();
  EXPECT_NE(std::find(shortcuts.begin(), shortcuts.end(), desktop::kComposeShortcut), shortcuts.end());
  // Nothing is shown before its page reports ready.
  for (const auto& label : shell.labels()) EXPECT_FALSE(shell.is_visible(label)) << label;
}

TEST_F(SetupTest, AStoreThatCannotOpenStopsTheStartBeforeAnyWindow) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open((dir.path() / "notes.db").c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw, "PRAGMA user_version=2;", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(raw);
  try {
    setup(app, dir.path());
    FAIL() << "set up";
  } catch (const util::Failure& e) {
    EXPECT_STREQ(e.what(), "Diese Datenbank benötigt eine neuere Version von velmora.");
  }
  pool.wait_idle();
  EXPECT_FALSE(app.ready);
  EXPECT_EQ(app.store, nullptr);
  EXPECT_TRUE(shell.labels().empty());
  EXPECT_TRUE(shell.shortcuts().empty());
}

}  // namespace
}  // namespace velmora::main
