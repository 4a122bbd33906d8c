// Ops on windows through the router: the arguments each hands on, the
// replies it assembles itself, and their key order.
#include <gtest/gtest.h>

#include "desktop/desktop.hpp"
#include "support/test_core.hpp"

using nlohmann::json;
using velmora::desktop::View;
using velmora::testing::TestCore;

namespace {

class WindowOps : public ::testing::Test {
 protected:
  View note_view(int64_t id) {
    View v = velmora::desktop::new_view("note");
    v.id = id;
    return v;
  }
  void queue(int n) {
    core.desk.compose.with([&](velmora::desktop::ComposeQueue& q) {
      for (int i = 0; i < n; ++i) {
        View v = velmora::desktop::new_view("compose");
        v.requested_at = i;
        q.requests.push_back(v);
      }
    });
  }
  size_t queued() {
    return core.desk.compose.with([](velmora::desktop::ComposeQueue& q) { return q.requests.size(); });
  }
  TestCore core;
};

}  // namespace

TEST_F(WindowOps, ComposeNextHandsOutTheOldestRequestOnlyToTheCurrentGeneration) {
  EXPECT_EQ(core.ok("compose", "compose-next", {{"generation", 0}}), nullptr);
  queue(2);
  core.desk.compose.with([](velmora::desktop::ComposeQueue& q) { q.generation = 3; });
  EXPECT_EQ(core.ok("compose", "compose-next", {{"generation", 2}}), nullptr);
  EXPECT_EQ(queued(), 2u);
  auto next = core.call("compose", "compose-next", {{"generation", 3}});
  EXPECT_EQ(next.text,
            R"({"always_on_top":false,"anchor":null,"at":null,"id":null,"image":null,"kind":"compose","mode":"",)"
            R"("owner":"","payload":null,"pinned":false,"popup_generation":0,"requested_at":0})");
  EXPECT_EQ(queued(), 1u);
}

TEST_F(WindowOps, ContextRepliesSortedAndBoardOnlyForAPreloadingPanel) {
  auto plain = core.call("settings", "context", {{"preload", true}});
  EXPECT_EQ(plain.text,
            R"({"active":null,"composeGeneration":0,"limits":{"body":100000,"title":200},"panelPin":false,)"
            R"("settings":{"autostart":true,"language":"system","locale":"de","opacity":50,"panel_opacity":100,)"
            R"("scale":0},"view":null})");
  EXPECT_FALSE(core.ok("panel", "context").contains("board"));
  auto board = core.ok("panel", "context", {{"preload", true}})["board"];
  EXPECT_EQ(board.dump(), R"({"counts":[0,0],"hasMore":false,"revision":0,"rows":[]})");
  View v = note_view(7);
  v.anchor = std::array<double, 4>{1, 2, 3, 4};
  v.payload = json{{"z", 1}, {"a", 2}};
  core.set_view("reader-2", v);
  auto view = core.call("reader-2", "context").text;
  EXPECT_NE(view.find(R"("view":{"always_on_top":false,"anchor":[1.0,2.0,3.0,4.0],"at":null,"id":7,)"),
            std::string::npos)
      << view;
  EXPECT_NE(view.find(R"("payload":{"a":2,"z":1})"), std::string::npos) << view;
}

TEST_F(WindowOps, ReadyOfAWindowShowingAnotherNoteSendsItsViewInFieldOrder) {
  core.set_view("reader-1", note_view(7));
  ASSERT_TRUE(core.call("reader-1", "ready", {{"id", 9}}).ok);
  auto events = core.shell.events_to("reader-1");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "context");
  EXPECT_EQ(events[0].json,
            R"({"kind":"note","id":7,"pinned":false,"always_on_top":false,"owner":"","mode":"","image":null,)"
            R"("at":null,"anchor":null,"payload":null,"requested_at":null,"popup_generation":0})");
}

TEST_F(WindowOps, OutsideWithoutArgumentsNamesTheCallerAndNow) {
  core.clock = 1234;
  ASSERT_TRUE(core.call("panel", "outside").ok);
  ASSERT_TRUE(core.call("menu", "outside", {{"target", "desktop"}, {"at", 99}}).ok);
  ASSERT_TRUE(core.call("menu", "outside", {{"target", 5}, {"at", "99"}}).ok);
  auto events = core.shell.events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].label + events[0].json, R"(*{"at":1234,"target":"panel"})");
  EXPECT_EQ(events[1].json, R"({"at":99,"target":"desktop"})");
  EXPECT_EQ(events[2].json, R"({"at":1234,"target":"menu"})");
}

TEST_F(WindowOps, SmallRepliesAndHandOns) {
  core.shell.set_cursor({-20, 35});
  EXPECT_EQ(core.call("panel", "cursor").text, "[-20,35]");
  EXPECT_EQ(core.ok("panel", "panel-hover-point"), nullptr);
  core.facilities.hover_point = std::pair{0.25, 1.0};
  EXPECT_EQ(core.call("panel", "panel-hover-point").text, "[0.25,1.0]");
  core.desk.quitting = true;
  EXPECT_EQ(core.ok("reader-1", "cancel-quit"), nullptr);
  EXPECT_FALSE(core.desk.quitting.load());
  ASSERT_TRUE(core.call("reader-1", "notice", {{"message", "Hallo"}}).ok);
  EXPECT_EQ(velmora::desktop::view_of(core.app, "toast")->payload["message"], "Hallo");
  // A menu whose owner has no window resets nothing.
  View menu = velmora::desktop::new_view("menu");
  menu.owner = "reader-9";
  core.set_view("menu", menu);
  EXPECT_EQ(core.ok("menu", "reset"), nullptr);
}

TEST_F(WindowOps, ViewArgumentsAreReadWhole) {
  EXPECT_EQ(core.error("panel", "open", {{"kind", 5}}).rfind("invalid type", 0), 0u) << core.error("panel", "open", {{"kind", 5}});
  EXPECT_EQ(core.error("panel", "open", {{"kind", "nonsense"}}), "Unbekanntes Fenster.");
  EXPECT_EQ(core.error("panel", "open", {{"kind", "note"}, {"id", 0}}), "Notiz fehlt.");
}

// Ops that hand their arguments on: each argument, under its exact name,
// reaches the window manager (a misspelt name would read as missing).
TEST_F(WindowOps, HandOnsReachTheWindowManagerUnderTheirNames) {
  auto make_window = [&](const std::string& label) {
    velmora::shell::WindowSpec spec;
    spec.label = label;
    spec.size = {300, 200};
    core.shell.create_window(spec);
  };
  auto open = [&](const std::string& label) { return core.desk.open.copy().count(label) > 0; };

  // "panel" with `show`
  ASSERT_TRUE(core.call("reader-1", "panel", {{"show", true}}).ok);
  EXPECT_TRUE(open("panel"));
  core.pool.wait_idle();
  EXPECT_TRUE(core.shell.has_window("panel"));
  ASSERT_TRUE(core.call("reader-1", "panel", {{"show", false}}).ok);
  core.shell.drain();
  EXPECT_FALSE(open("panel"));

  // "panel-pin" and "compose-pin" with `value`
  ASSERT_TRUE(core.call("panel", "panel-pin", {{"value", true}}).ok);
  EXPECT_TRUE(core.desk.panel_pin.load());
  ASSERT_TRUE(core.call("panel", "panel-pin", {{"value", false}}).ok);
  EXPECT_FALSE(core.desk.panel_pin.load());
  core.set_view("compose", velmora::desktop::new_view("compose"));
  const uint64_t revision = core.desk.notes_revision.load();
  ASSERT_TRUE(core.call("compose", "compose-pin", {{"value", true}}).ok);
  EXPECT_TRUE(velmora::desktop::view_of(core.app, "compose")->pinned);
  EXPECT_EQ(core.desk.notes_revision.load(), revision + 1);

  // "drop" with `popupGeneration`, `expectedId` and `selection`
  make_window("menu");
  View menu = velmora::desktop::new_view("menu");
  menu.popup_generation = 3;
  core.set_view("menu", menu);
  EXPECT_EQ(core.call("menu", "drop", {{"popupGeneration", 2}}).text, "false");
  EXPECT_TRUE(core.shell.has_window("menu"));
  EXPECT_EQ(core.call("menu", "drop", {{"popupGeneration", 3}}).text, "true");
  EXPECT_FALSE(core.shell.has_window("menu"));
  make_window("reader-4");
  View pinned = note_view(7);
  pinned.pinned = true;
  core.set_view("reader-4", pinned);
  EXPECT_EQ(core.call("reader-4", "drop", {{"expectedId", 9}}).text, "true");
  EXPECT_TRUE(core.shell.has_window("reader-4"));
  EXPECT_EQ(core.call("reader-4", "drop", {{"selection", true}}).text, "false");
  EXPECT_TRUE(core.shell.has_window("reader-4"));

  // "park": the caller's own window goes to the desktop layer
  EXPECT_EQ(core.error("settings", "park"), "Das Fenster kann nicht auf dem Desktop abgelegt werden.");
  ASSERT_TRUE(core.call("reader-4", "park").ok);
  EXPECT_TRUE(core.shell.window("reader-4")->keep_below);

  // "display-layout": windows go back to their saved places
  make_window("settings");
  core.set_view("settings", velmora::desktop::new_view("settings"));
  core.desk.open.with([](std::set<std::string>& s) { s.insert("settings"); });
  velmora::store::save_window_layout(core.store(), "settings", {40, 50, 448, 600, 600, false});
  ASSERT_TRUE(core.call("panel", "display-layout").ok);
  EXPECT_EQ(core.shell.window("settings")->position, (velmora::shell::Point{40, 50}));

  // "print": the caller's own page
  ASSERT_TRUE(core.call("preview", "print").ok);
  auto taken = core.facilities.taken();
  EXPECT_NE(std::find(taken.begin(), taken.end(), "print_window preview"), taken.end());

  // "shutdown" with no editor open ends the program at once
  core.desk.views.with([](auto& views) { views.erase("reader-4"); });
  ASSERT_TRUE(core.call("panel", "shutdown").ok);
  EXPECT_EQ(core.shell.quit_code(), 0);
}
