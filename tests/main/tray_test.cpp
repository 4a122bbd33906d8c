// The tray menu and icon handlers, the second start, the global shortcut,
// and relabelling the menu.
#include <gtest/gtest.h>

#include "desktop/desktop.hpp"
#include "main/handlers.hpp"
#include "main/tray.hpp"
#include "shell/fake/fake_tray.hpp"
#include "support/test_core.hpp"

namespace velmora::main {
namespace {

using shell::TrayAction;
using shell::TrayButton;
using shell::TrayIconEvent;

// Records what the handlers ask of the window manager's native side.
class Hooks : public desktop::Hooks {
 public:
  using desktop::Hooks::Hooks;
  // Counts calls instead of touching native windows. fullscreen 0 is what the shortcut test uses
  // for no full-screen monitor.
  void dismiss_grip_hint() override { ++hint_dismissed; }
  void request_panel_close(int reason) override { closes.push_back(reason); }
  void queue_show_panel() override { ++panel_shows; }
  shell::MonitorId fullscreen_monitor() override { return fullscreen; }
  int hint_dismissed = 0;
  int panel_shows = 0;
  std::vector<int> closes;
  shell::MonitorId fullscreen = 0;
};

struct TrayWorld {
  testing::TestCore core;
  shell::fake::FakeTray tray{core.shell};
  Hooks* hooks = nullptr;
  TrayLabels labels;
  TrayWorld() {
    // The raw pointer is taken before ownership moves into the desk. It stays valid while core
    // lives.
    auto h = std::make_unique<Hooks>(core.app);
    hooks = h.get();
    core.desk.hooks = std::move(h);
    labels.tray = &tray;
    core.app.tray_labels = &labels;
    shell::TraySpec spec;
    spec.menu = tray_menu("de");
    App* app = &core.app;
    // The handlers capture the app by pointer, so a TrayWorld must not be moved or copied after
    // construction.
    spec.on_menu = [app](const std::string& id) { on_tray_menu_event(*app, id); };
    spec.on_icon = [app](TrayIconEvent e) { on_tray_icon_event(*app, e); };
    tray.build(std::move(spec));
  }
  // Reads a copy of the desk's open set, not the live one.
  bool panel_open() { return core.desk.open.copy().count("panel") > 0; }
  // The panel as the window manager has it once its page reported ready.
  void make_panel(bool shown) {
    shell::WindowSpec spec;
    spec.label = "panel";
    core.shell.create_window(spec);
    core.set_view("panel", desktop::new_view("panel"));
    // Marks the panel as having appeared, as its ready report would, so the handlers treat it as
    // an existing panel.
    core.desk.appeared.with([](auto& a) { a["panel"] = 1; });
    if (shown) core.shell.show("panel", false);
  }
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const auto& item : tray.menu()) out.push_back(item.text);
    return out;
  }
};

struct TrayTest : ::testing::Test, TrayWorld {};

TEST_F(TrayTest, OnlyALeftReleaseTogglesThePanel) {
  struct Case {
    const char* name;
    std::optional<bool> panel;  // none: no panel window; else whether it is shown
    TrayIconEvent event;
    std::optional<bool> wanted;  // the panel asked to show (true), to hide (false), or nothing
  };
  // Only the left release acts: it shows a missing or hidden panel and hides a shown one. Every
  // other button or action leaves it alone.
  const Case cases[] = {
      {"no panel, left up", std::nullopt, {TrayAction::up, TrayButton::left}, true},
      {"hidden panel, left up", false, {TrayAction::up, TrayButton::left}, true},
      {"shown panel, left up", true, {TrayAction::up, TrayButton::left}, false},
      {"left down", false, {TrayAction::down, TrayButton::left}, std::nullopt},
      {"left double", false, {TrayAction::double_click, TrayButton::left}, std::nullopt},
      {"right up", false, {TrayAction::up, TrayButton::right}, std::nullopt},
      {"middle up", true, {TrayAction::up, TrayButton::middle}, std::nullopt},
      {"enter", false, {TrayAction::enter, TrayButton::left}, std::nullopt},
      {"move", true, {TrayAction::move, TrayButton::left}, std::nullopt},
      {"leave", true, {TrayAction::leave, TrayButton::left}, std::nullopt},
  };
  for (const auto& c : cases) {
    TrayWorld t;
    if (c.panel) t.make_panel(*c.panel);
    ASSERT_TRUE(t.tray.icon(c.event));
    t.core.pool.wait_idle();
    t.core.shell.drain();
    std::optional<bool> wanted;
    // With no panel beforehand, a newly opened panel counts as a show. A request_panel_close call
    // counts as a hide and wins if both happened.
    if (t.hooks->panel_shows > 0 || (!c.panel && t.panel_open())) wanted = true;
    if (!t.hooks->closes.empty()) wanted = false;
    EXPECT_EQ(wanted, c.wanted) << c.name;
  }
}

TEST_F(TrayTest, MenuItemsOpenTheirWindowOrQuit) {
  ASSERT_TRUE(tray.choose("about"));
  core.pool.wait_idle();
  EXPECT_EQ(hooks->hint_dismissed, 1);
  EXPECT_TRUE(core.shell.has_window("about"));
  ASSERT_TRUE(tray.choose("settings"));
  core.pool.wait_idle();
  EXPECT_EQ(hooks->hint_dismissed, 2);
  EXPECT_TRUE(core.shell.has_window("settings"));
  // Unknown and empty ids do nothing, so the hint count stays at two and no quit code is set.
  ASSERT_TRUE(tray.choose("other"));
  ASSERT_TRUE(tray.choose(""));
  core.pool.wait_idle();
  EXPECT_EQ(hooks->hint_dismissed, 2);
  EXPECT_FALSE(core.shell.quit_code());
  ASSERT_TRUE(tray.choose("quit"));
  core.pool.wait_idle();
  core.shell.drain();
  // Quitting completes only after the posted closures are drained.
  EXPECT_EQ(core.shell.quit_code(), 0);
}

TEST_F(TrayTest, TheMenuInEachLanguage) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"de", {"Einstellungen", "Über velmora", "", "Beenden"}},
      {"en", {"Settings", "About velmora", "", "Quit"}},
      {"fr", {"Paramètres", "À propos de velmora", "", "Quitter"}},
      {"it", {"Impostazioni", "Informazioni su velmora", "", "Esci"}},
      {"xx", {"Settings", "About velmora", "", "Quit"}},
  };
  for (const auto& [code, expected] : cases) {
    std::vector<std::string> got;
    for (const auto& item : tray_menu(code)) got.push_back(item.text);
    EXPECT_EQ(got, expected) << code;
  }
  std::vector<std::string> ids;
  for (const auto& item : tray_menu("de")) ids.push_back(item.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"settings", "about", "", "quit"}));
}

TEST_F(TrayTest, RelabellingSetsTheThreeTexts) {
  relabel_tray(labels, "fr");
  EXPECT_EQ(texts(), (std::vector<std::string>{"Paramètres", "À propos de velmora", "", "Quitter"}));
}

TEST_F(TrayTest, TheFirstFailingItemEndsTheRelabelling) {
  tray.fail_set_text("about", "gone");
  try {
    relabel_tray(labels, "it");
    FAIL() << "relabelled";
  } catch (const util::Failure& e) {
    EXPECT_STREQ(e.what(), "gone");
  }
  // settings was already Italian when about failed, so everything after it keeps German and the
  // item's error text comes through unchanged.
  EXPECT_EQ(texts(), (std::vector<std::string>{"Impostazioni", "Über velmora", "", "Beenden"}));
}

// While the program quits, a second start is not taken on: it waits for the end.
TEST_F(TrayTest, ASecondStartShowsThePanelUnlessQuitting) {
  for (bool quitting : {false, true}) {
    TrayWorld t;
    t.make_panel(false);
    t.core.desk.quitting = quitting;
    bool taken = false;
    // on_second_instance runs on the shell's thread through invoke, and its result says whether
    // the start was taken on.
    t.core.shell.invoke([&] { taken = on_second_instance(t.core.app); });
    t.core.pool.wait_idle();
    t.core.shell.drain();
    EXPECT_EQ(taken, !quitting);
    EXPECT_EQ(t.panel_open(), !quitting);
    EXPECT_EQ(t.hooks->panel_shows, quitting ? 0 : 1);
  }
}

// A request to end from the system is the menu's "quit": a second one while
// quitting (a logout sends SIGHUP and SIGTERM together, a user presses Ctrl+C
// twice) tells no editor again and ends nothing early; once an editor whose
// save failed cancelled the quit, the next one quits again.
TEST_F(TrayTest, ASignalQuitsAsTheMenuDoes) {
  auto note = desktop::new_view("note");
  note.id = 1;
  // An open reader note that appeared, so a quit must first tell it to shut down.
  core.give_window("reader-1", note, true);
  core.desk.appeared.with([](auto& a) { a["reader-1"] = 1; });
  auto signal = [&](std::string_view name) {
    core.shell.invoke([&] { on_end_signal(core.app, name); });
    core.pool.wait_idle();
    core.shell.drain();
  };
  auto told = [&] {
    int n = 0;
    for (const auto& e : core.shell.events_to("reader-1")) n += e.name == "shutdown";
    return n;
  };
  signal("SIGTERM");
  EXPECT_TRUE(core.desk.quitting);
  EXPECT_EQ(told(), 1);
  // While already quitting, neither signal tells the editor again, and the program does not end.
  signal("SIGHUP");
  signal("SIGTERM");
  EXPECT_EQ(told(), 1);
  EXPECT_FALSE(core.shell.quit_code());
  desktop::cancel_quit(core.app);
  // After the cancel, the next signal starts a fresh quit and tells the editor a second time.
  signal("SIGINT");
  EXPECT_EQ(told(), 2);
  EXPECT_FALSE(core.shell.quit_code());
  // With no editor left, it ends the program at once.
  core.desk.views.with([](auto& views) { views.erase("reader-1"); });
  desktop::cancel_quit(core.app);
  signal("SIGTERM");
  EXPECT_EQ(core.shell.quit_code(), 0);
}

TEST_F(TrayTest, TheShortcutOpensComposeOnPressOutsideFullScreen) {
  const std::tuple<const char*, bool, shell::MonitorId, bool> cases[] = {
      {"press", true, 0, true},
      {"release", false, 0, false},
      {"press over a full-screen application", true, 7, false},
  };
  for (auto [name, pressed, fullscreen, opens] : cases) {
    TrayWorld t;
    t.hooks->fullscreen = fullscreen;
    t.core.shell.invoke([&] { on_global_shortcut(t.core.app, pressed); });
    t.core.pool.wait_idle();
    EXPECT_EQ(t.core.shell.has_window("compose"), opens) << name;
    EXPECT_EQ(t.hooks->hint_dismissed, opens ? 1 : 0) << name;
  }
}

}  // namespace
}  // namespace velmora::main
