#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>

#include "desktop/desktop.hpp"
#include "fake_autostart.hpp"
#include "main/setup.hpp"
#include "shell/fake/fake_shell.hpp"
#include "shell/fake/fake_tray.hpp"
#include "support/test_core.hpp"

namespace velmora::main {
namespace {

// The native side of the start, in the order the set-up step asks for it.
class StartHooks : public desktop::Hooks {
 public:
  using desktop::Hooks::Hooks;
  void start_loading(bool autostart) override { steps.push_back(autostart ? "loading --autostart" : "loading"); }
  void create_grip() override {
    steps.push_back("grip");
    if (grip_failure) throw util::Failure(*grip_failure);
  }
  void send_loading_start(const std::string& locale, const std::vector<int64_t>& pinned, bool hint_due) override {
    steps.push_back("start " + locale + " " + std::to_string(pinned.size()) + (hint_due ? " hint" : ""));
  }
  void set_grip_idle_opacity(int32_t percent) override { steps.push_back("opacity " + std::to_string(percent)); }
  std::vector<std::string> steps;
  std::optional<std::string> grip_failure;
};

// The program before its set-up step: the shell, an empty Desk and the pool.
struct SetupWorld {
  testing::TempDir dir;
  shell::fake::FakeShell shell;
  shell::fake::FakeTray tray{shell};
  testing::FakeAutostart autostart;
  desktop::Desk desk;
  Registered registered;  // outlives the pool's jobs
  util::BlockingPool pool;
  App app;
  StartHooks* hooks = nullptr;
  SetupInput input;
  SetupWorld() {
    app.shell = &shell;
    app.pool = &pool;
    app.desk = &desk;
    auto h = std::make_unique<StartHooks>(app);
    hooks = h.get();
    desk.hooks = std::move(h);
    input.data_dir = dir.path();
    input.args = {"/p/velmora"};
    input.tray = &tray;
    input.autostart_entry = &autostart;
    input.autostart = &autostart;
    input.program = "/p/velmora";
    input.same_path = [](const std::filesystem::path& a, const std::filesystem::path& b) { return a == b; };
    input.store_options.system_language = [] { return std::string("de_CH.UTF-8"); };
  }
  ~SetupWorld() { pool.wait_idle(); }

  // Two pinned notes, the interface scale 150 % and the given settings.
  std::vector<int64_t> seed(std::vector<std::pair<const char*, int32_t>> settings = {}) {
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
    for (auto [key, value] : settings) store::set_setting(*store, key, value);
    return ids;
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
  EXPECT_EQ(app.tray_labels, registered.tray_labels.get());
  EXPECT_TRUE(app.ready);
  EXPECT_DOUBLE_EQ(desktop::ui_scale(app), 1.5);
  EXPECT_EQ(hooks->steps, (std::vector<std::string>{"loading", "grip", "start de 2 hint", "opacity 70"}));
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
  input.args = {"/p/velmora", "x", "--autostart"};
  registered = setup(app, input);
  EXPECT_EQ(hooks->steps.front(), "loading --autostart");
  EXPECT_EQ(tray.menu().front().text, "Settings");
}

struct FailureCase {
  const char* name;
  std::function<void(SetupWorld&)> arrange;
  const char* message;
  std::vector<std::string> steps;
  bool tray_built;
};

TEST_F(SetupTest, AFailingStepStopsTheStartBeforeAnyWindow) {
  const FailureCase cases[] = {
      {"newer database",
       [](SetupWorld& t) {
         sqlite3* raw = nullptr;
         ASSERT_EQ(sqlite3_open((t.dir.path() / "notes.db").c_str(), &raw), SQLITE_OK);
         ASSERT_EQ(sqlite3_exec(raw, "PRAGMA user_version=2;", nullptr, nullptr, nullptr), SQLITE_OK);
         sqlite3_close(raw);
       },
       "Diese Datenbank benötigt eine neuere Version von velmora.", {"loading"}, false},
      {"grip", [](SetupWorld& t) { t.hooks->grip_failure = "Griff konnte nicht erstellt werden."; },
       "Griff konnte nicht erstellt werden.", {"loading", "grip"}, false},
      {"tray icon", [](SetupWorld& t) { t.tray.fail_build("the tray icon image cannot be decoded"); },
       "the tray icon image cannot be decoded", {"loading", "grip", "start de 0 hint", "opacity 50"}, false},
      {"autostart question",
       [](SetupWorld& t) { t.autostart.is_enabled_failure = "Der Autostart-Eintrag konnte nicht gelesen werden."; },
       "Der Autostart-Eintrag konnte nicht gelesen werden.", {"loading", "grip", "start de 0 hint", "opacity 50"},
       true},
  };
  for (const auto& c : cases) {
    SetupWorld t;
    c.arrange(t);
    try {
      setup(t.app, t.input);
      ADD_FAILURE() << c.name << ": set up";
    } catch (const util::Failure& e) {
      EXPECT_STREQ(e.what(), c.message) << c.name;
    }
    t.pool.wait_idle();
    EXPECT_EQ(t.hooks->steps, c.steps) << c.name;
    EXPECT_EQ(t.tray.built(), c.tray_built) << c.name;
    EXPECT_FALSE(t.app.ready) << c.name;
    EXPECT_EQ(t.app.store, nullptr) << c.name;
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
    auto toast = desktop::view_of(t.app, "toast");
    std::optional<std::string> message;
    if (toast) message = toast->payload.value("message", "");
    EXPECT_EQ(message, c.toast) << c.name;
  }
}

}  // namespace
}  // namespace velmora::main
