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
