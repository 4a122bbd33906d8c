/*
 * Runs setup against a world of fakes and checks what it brings into being: the store, dictation,
 * the tray and its labels, the edge grip, the loading window, the first windows and the compose
 * shortcut. A test seeds the store first, then calls setup, and keeps the returned Registered in
 * the world so its parts live as long as the pool and desk. Failing steps must throw util::Failure
 * with the app left unready. The autostart step, given an entry, a setting and a facility state,
 * may keep, rewrite or enable, and its outcome shows in a toast.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>

#include "desktop/desktop.hpp"
#include "fake_autostart.hpp"
#include "main/setup.hpp"
#include "shell/fake/fake_platform.hpp"
#include "shell/fake/fake_shell.hpp"
#include "shell/fake/fake_tray.hpp"
#include "support/test_core.hpp"

namespace velmora::main {
namespace {

// The program before its set-up step: the shell, an empty Desk and the pool.
struct SetupWorld {
  testing::TempDir dir;
  shell::fake::FakeShell shell;
  shell::fake::FakePlatform platform{shell};
  shell::fake::FakeTray tray{shell};
  testing::FakeAutostart autostart;
  desktop::Desk desk;
  // Declared before pool, so it is destroyed after the pool.
  Registered registered;  // outlives the pool's jobs
  util::BlockingPool pool;
  App app;
  SetupInput input;
  // Wires the app to the world's shell, pool and desk. args[0] and program name the same binary,
  // and same_path compares text only. The de_CH system language makes German the default unless a
  // language setting is seeded.
  SetupWorld() {
    app.shell = &shell;
    app.pool = &pool;
    app.desk = &desk;
    input.data_dir = dir.path();
    input.args = {"/p/velmora"};
    input.tray = &tray;
    input.autostart_entry = &autostart;
    input.autostart = &autostart;
    input.program = "/p/velmora";
    input.same_path = [](const std::filesystem::path& a, const std::filesystem::path& b) { return a == b; };
    input.store_options.system_language = [] { return std::string("de_CH.UTF-8"); };
  }
  // Jobs and the main-thread closures they posted must be done before the
  // native layer they touch goes away with the Desk.
  ~SetupWorld() {
    // Waiting and draining alternate, so pool jobs that post closures, and closures that start
    // jobs, both get run before teardown.
    for (int i = 0; i < 3; ++i) {
      pool.wait_idle();
      shell.drain();
    }
  }

  // Two pinned notes, the interface scale 150 % and the given settings.
  std::vector<int64_t> seed(std::vector<std::pair<const char*, int32_t>> settings = {}) {
    // The store opened here closes when seed returns, before setup opens its own.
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
    // ui_scale reads this back as 1.5 in the first test.
    store::set_setting(*store, "scale", 150);
    for (auto [key, value] : settings) store::set_setting(*store, key, value);
    return ids;
  }

  bool grip() { return platform.surface("velmora.edge").has_value(); }
  // The loading window's texts shown so far.
  std::vector<std::string> splash_texts() {
    std::vector<std::string> out;
    for (const auto& f : platform.splash_history())
      if (out.empty() || out.back() != f.text) out.push_back(f.text);
    return out;
  }

  std::vector<std::string> facility_calls() {
    std::vector<std::string> out;
    for (const auto& c : autostart.calls)
      if (c == "is_enabled" || c == "enable" || c == "disable") out.push_back(c);
    return out;
  }
};

struct SetupTest : ::testing::Test, SetupWorld {};

TEST_F(SetupTest, BringsThePartsIntoBeingInOrderAndRestoresTheFirstWindows) {
  auto pinned = seed({{"opacity", 70}});
  registered = setup(app, input);
  EXPECT_EQ(app.store, registered.store.get());
  EXPECT_EQ(app.voice, &registered.dictation->voice());
  EXPECT_EQ(app.tray_labels, registered.tray_labels.get());
  EXPECT_TRUE(app.ready);
  EXPECT_DOUBLE_EQ(desktop::ui_scale(app), 1.5);
  EXPECT_TRUE(grip());
  // The loading window speaks the settings' language once its thread has the start message.
  platform.advance(100);
  ASSERT_FALSE(splash_texts().empty());
  EXPECT_EQ(splash_texts().back(), "Notizen werden geladen …");
  EXPECT_EQ(tray.id(), "velmora");
  EXPECT_EQ(tray.tooltip(), "velmora");
  EXPECT_EQ(tray.menu().front().text, "Einstellungen");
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

TEST_F(SetupTest, TheAutostartFlagAnywhereOnlyReachesTheLoadingThread) {
  seed({{"language", 1}});
  // The flag in third place is still seen. Language setting 1 gives the English menu text below.
  input.args = {"/p/velmora", "x", "--autostart"};
  registered = setup(app, input);
  // No loading window, everything else as usual.
  EXPECT_TRUE(splash_texts().empty());
  EXPECT_TRUE(grip());
  EXPECT_EQ(tray.menu().front().text, "Settings");
}

struct FailureCase {
  const char* name;
  std::function<void(SetupWorld&)> arrange;
  const char* message;
  bool grip;
  bool tray_built;
};

TEST_F(SetupTest, AFailingStepStopsTheStartBeforeAnyWindow) {
  // How far each failure got shows in grip and tray_built. The newer database stops before the
  // edge surface; a failing tray icon stops after it; a failing autostart query stops after the
  // tray is built.
  const FailureCase cases[] = {
      {"newer database",
       [](SetupWorld& t) {
         sqlite3* raw = nullptr;
         ASSERT_EQ(sqlite3_open((t.dir.path() / "notes.db").c_str(), &raw), SQLITE_OK);
         // user_version 2 is what this case treats as a newer database.
         ASSERT_EQ(sqlite3_exec(raw, "PRAGMA user_version=2;", nullptr, nullptr, nullptr), SQLITE_OK);
         sqlite3_close(raw);
       },
       "Diese Datenbank benötigt eine neuere Version von velmora.", false, false},
      {"tray icon", [](SetupWorld& t) { t.tray.fail_build("the tray icon image cannot be decoded"); },
       "the tray icon image cannot be decoded", true, false},
      {"autostart question",
       [](SetupWorld& t) { t.autostart.is_enabled_failure = "Der Autostart-Eintrag konnte nicht gelesen werden."; },
       "Der Autostart-Eintrag konnte nicht gelesen werden.", true, true},
  };
  for (const auto& c : cases) {
    SetupWorld t;
    c.arrange(t);
    try {
      setup(t.app, t.input);
      // Reached only if setup returned instead of throwing.
      ADD_FAILURE() << c.name << ": set up";
    } catch (const util::Failure& e) {
      EXPECT_STREQ(e.what(), c.message) << c.name;
    }
    t.pool.wait_idle();
    EXPECT_EQ(t.grip(), c.grip) << c.name;
    EXPECT_EQ(t.tray.built(), c.tray_built) << c.name;
    EXPECT_FALSE(t.app.ready) << c.name;
    // A failed setup publishes no store, voice or tray labels, opens no window and registers no
    // shortcut.
    EXPECT_EQ(t.app.store, nullptr) << c.name;
    EXPECT_EQ(t.app.voice, nullptr) << c.name;
    EXPECT_EQ(t.app.tray_labels, nullptr) << c.name;
    EXPECT_TRUE(t.shell.labels().empty()) << c.name;
    EXPECT_TRUE(t.shell.shortcuts().empty()) << c.name;
  }
}

struct AutostartCase {
  const char* name;
  bool data_dir_overridden;
  int32_t setting;
  std::optional<std::string> entry;
  bool enabled;
  std::optional<std::string> enable_failure;
  std::vector<std::string> facility;
  std::optional<std::string> entry_after;
  std::optional<std::string> toast;
};

TEST_F(SetupTest, TheAutostartStepKeepsOrEnablesAndNeverRemoves) {
  const std::string current = R"("/p/velmora" --autostart)";
  // With a data folder given, nothing is queried or written. Setting 0 leaves an enabled facility
  // and its entry untouched. An entry equal to this program's bare path becomes the quoted form
  // with --autostart; another copy's entry stays. A failed enable shows a toast with the fixed
  // prefix followed by the error.
  const AutostartCase cases[] = {
      {"data folder given", true, 1, std::nullopt, false, std::nullopt, {}, std::nullopt, std::nullopt},
      {"setting off", false, 0, current, true, std::nullopt, {}, current, std::nullopt},
      {"old entry rewritten", false, 1, "/p/velmora", false, std::nullopt, {}, current, std::nullopt},
      {"entry of another copy", false, 1, "/q/velmora", false, std::nullopt, {}, "/q/velmora", std::nullopt},
      {"enabled", false, 1, std::nullopt, true, std::nullopt, {"is_enabled"}, std::nullopt, std::nullopt},
      {"enables", false, 1, std::nullopt, false, std::nullopt, {"is_enabled", "enable"}, std::nullopt, std::nullopt},
      {"enable fails", false, 1, std::nullopt, false, "kein Zugriff", {"is_enabled", "enable"}, std::nullopt,
       "Autostart konnte nicht aktiviert werden. kein Zugriff"},
  };
  for (const auto& c : cases) {
    SetupWorld t;
    t.seed({{"autostart", c.setting}});
    t.input.data_dir_overridden = c.data_dir_overridden;
    t.autostart.entry = c.entry;
    t.autostart.enabled = c.enabled;
    t.autostart.enable_failure = c.enable_failure;
    t.registered = setup(t.app, t.input);
    t.pool.wait_idle();
    EXPECT_EQ(t.facility_calls(), c.facility) << c.name;
    EXPECT_EQ(t.autostart.entry, c.entry_after) << c.name;
    // No toast view means no message, which must match a nullopt toast.
    auto toast = desktop::view_of(t.app, "toast");
    std::optional<std::string> message;
    if (toast) message = toast->payload.value("message", "");
    EXPECT_EQ(message, c.toast) << c.name;
  }
}

}  // namespace
}  // namespace velmora::main
