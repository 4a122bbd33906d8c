/*
 * Checks where and how large `window_geometry` places each kind of window, chosen by kind, mode,
 * owner, anchor, point and saved geometry, on a primary monitor with a 1920 by 1040 work area
 * unless a test sets others. It also covers the saturating rounding helpers, collapsing and
 * expanding a note's height, saving and resetting a layout, and the interface scale. Expected
 * numbers follow from centring in the work area, for example settings at x = (1920 − 448) / 2 =
 * 736 and y = (1040 − 600) / 2 = 220.
 */
#include <cmath>
#include <limits>

#include "fixture.hpp"

using namespace velmora;
using namespace velmora::desktop;
using namespace velmora::desktop::testing;

namespace {

// One placement case: `saved` is passed as the stored geometry, and x, y, w, h are the expected
// outer rectangle.
struct GeometryCase {
  const char* name;
  View view;
  std::optional<Geometry> saved;
  int32_t x, y, w, h;
};

// Builds a bare View of a kind with an optional mode and pin flag, so each case states only what
// matters to it.
View make(const char* kind, const char* mode = "", bool pinned = false) {
  View v = new_view(kind);
  v.mode = mode;
  v.pinned = pinned;
  return v;
}

}  // namespace

class Geometries : public DeskTest {};

TEST_F(Geometries, DefaultsAndPlacementsOnThePrimary) {
  View pinned = make("note", "", true);
  pinned.id = 1;
  View menu = make("menu");
  menu.owner = "reader-9";
  menu.anchor = std::array<double, 4>{10, 20, 42, 52};
  View at = make("note");
  at.at = std::array<int32_t, 2>{300, 400};
  View huge = make("menu");
  // Extreme points and non-finite anchors must not overflow; the expected result is the plain
  // centred menu, since the owner window does not exist.
  huge.at = std::array<int32_t, 2>{std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()};
  huge.anchor = std::array<double, 4>{1e300, NAN, -1e300, INFINITY};
  View about = make("about");
  // The saved cases show clamping: a 100 by 20 note grows to the 220 by 40 minimum, 5000 by 3000
  // shrinks to the work area, and "about" keeps its own 440 by 350.
  const GeometryCase cases[] = {
      {"panel", make("panel"), {}, 1610, 41, 300, 884},
      {"compose", make("compose"), {}, 1210, 145, 380, 264},
      {"note", make("note"), {}, 1190, 145, 400, 265},
      {"toast", make("toast"), {}, 785, 955, 350, 55},
      {"settings", make("settings"), {}, 736, 220, 448, 600},
      {"qr preview", make("preview", "qr"), {}, 801, 349, 318, 342},
      {"share menu centred without owner", make("menu", "share"), {}, 815, 323, 290, 394},
      {"panel menu", [] { View v = make("menu"); v.owner = "panel"; return v; }(), {}, 826, 389, 268, 261},
      {"saved note too small", make("note"), Geometry{50, 60, 100, 20, 20, true}, 50, 60, 220, 40},
      {"saved note too large", make("note"), Geometry{0, 0, 5000, 3000, 3000, false}, 0, 0, 1920, 1040},
      {"saved about keeps its size", about, Geometry{5, 6, 1, 1, 1, false}, 5, 6, 440, 350},
      {"at wins over saved", at, Geometry{50, 60, 300, 200, 200, false}, 300, 400, 300, 200},
      {"huge at, owner gone: centred", huge, {}, 828, 349, 264, 341},
  };
  // SCOPED_TRACE names the failing case, since all cases share these four checks.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WindowGeometry g = window_geometry(app, c.view, c.saved);
    EXPECT_EQ(g.x, c.x);
    EXPECT_EQ(g.y, c.y);
    EXPECT_EQ(g.width, c.w);
    EXPECT_EQ(g.height, c.h);
  }
  // The first pinned note counts itself: its View is entered before creation.
  desk.views.with([&](auto& m) { m["reader-0"] = pinned; });
  // With reader-0 already holding this pinned View, the expected rectangle differs from the plain
  // note default of 1190, 145, 400, 265.
  WindowGeometry g = window_geometry(app, pinned, std::nullopt);
  EXPECT_EQ((std::array<int32_t, 4>{g.x, g.y, g.width, g.height}), (std::array<int32_t, 4>{1244, 171, 320, 235}));
}

TEST_F(Geometries, MenuUnderItsButtonFlipsNearEdges) {
  make_window("reader-0", {1000, 500}, {400, 265});
  View v = make("menu");
  v.owner = "reader-0";
  v.anchor = std::array<double, 4>{10, 20, 42, 52};
  // The owner sits at 1000, 500 and is 400 wide, so x = 1000 + 42 − 264 = 778 puts the menu's
  // right edge at the button's right edge.
  WindowGeometry g = window_geometry(app, v, std::nullopt);
  EXPECT_EQ((std::pair{g.x, g.y}), (std::pair{778, 558}));
  shell.set_position("reader-0", {0, 800});
  g = window_geometry(app, v, std::nullopt);
  // At y 800 a menu below the button would pass the 1040 bottom, so it goes above; both expected y
  // values sit 6 px from the button.
  EXPECT_EQ((std::pair{g.x, g.y}), (std::pair{10, 473}));  // left-aligned, above the button
  const std::array<double, 4> wild[] = {{1e300, NAN, -1e300, INFINITY}, {-1e300, -1e300, NAN, 1e300}};
  for (const auto& a : wild) {  // no overflow; always inside the work area
    v.anchor = a;
    g = window_geometry(app, v, std::nullopt);
    EXPECT_GE(g.x, 0);
    EXPECT_LE(g.x, 1920 - 264);
    EXPECT_GE(g.y, 0);
    EXPECT_LE(g.y, 1040 - 341);
  }
}

TEST_F(Geometries, ScaledMonitorAndInterfaceScale) {
  shell.set_monitors({{1, {1.5, 0, 0, 3840, 2160}, {1.5, 0, 0, 3840, 2100}, true}});
  desk.scale.with([](double& s) { s = 1.25; });
  // The size scales by 1.5 × 1.25 = 1.875, so 380 gives 712.5, rounded to 713, and 264 gives
  // exactly 495.
  WindowGeometry g = window_geometry(app, make("compose"), std::nullopt);
  EXPECT_EQ((std::pair{g.width, g.height}), (std::pair{713, 495}));
}

TEST_F(Geometries, SecondMonitorChosenByPoint) {
  shell.set_monitors({{1, {1, 0, 0, 1920, 1080}, {1, 0, 0, 1920, 1040}, true},
                      {2, {1, 1920, 0, 1280, 1024}, {1, 1920, 0, 1280, 1000}, false}});
  View v = make("settings");
  v.at = std::array<int32_t, 2>{2000, 10};
  // The point 2000, 10 lies on the second monitor, so settings is centred in that monitor's
  // 1280-wide work area.
  WindowGeometry g = window_geometry(app, v, std::nullopt);
  EXPECT_EQ(g.x, 1920 + (1280 - 448) / 2);
}

TEST_F(Geometries, RoundingSaturates) {
  // Halves round away from zero, truncation goes toward zero, NaN gives 0 and out-of-range values
  // saturate at the int32 limits.
  EXPECT_EQ(round_i32(2.5), 3);
  EXPECT_EQ(round_i32(-2.5), -3);
  EXPECT_EQ(trunc_i32(-2.7), -2);
  EXPECT_EQ(round_i32(NAN), 0);
  EXPECT_EQ(round_i32(1e300), std::numeric_limits<int32_t>::max());
  EXPECT_EQ(trunc_i32(-1e300), std::numeric_limits<int32_t>::min());
}

TEST_F(Geometries, HeightCollapseAndExpand) {
  store->row(4).placement = Geometry{100, 100, 400, 265, 265, false};
  View v = note(4);
  desk.views.with([&](auto& m) { m["reader-0"] = v; });
  make_window("reader-0", {100, 100}, {400, 265});
  // Heights outside 40 to 10000 are refused with this message.
  for (int32_t h : {39, 10001})
    EXPECT_EQ(failure_of([&] { set_window_height(app, "reader-0", h, std::nullopt); }), "Ungültige Höhe.") << h;
  // A height of 40 marks the note collapsed while its restore height stays at 265.
  set_window_height(app, "reader-0", 40, std::nullopt);
  EXPECT_EQ(store->get(4).placement, (Geometry{100, 100, 400, 40, 265, true}));
  EXPECT_EQ(shell.window("reader-0")->size, (shell::Size{400, 40}));
  set_window_height(app, "reader-0", 50, std::nullopt);  // expands to max(restore_h, 62)
  EXPECT_EQ(store->get(4).placement, (Geometry{100, 100, 400, 265, 265, false}));
}

TEST_F(Geometries, SaveLayoutAndReset) {
  desk.views.with([&](auto& m) { m["settings"] = new_view("settings"); });
  make_window("settings", {10, 20}, {448, 600});
  save_layout(app, "settings", std::nullopt);
  EXPECT_EQ(store->layouts.at("settings"), (Geometry{10, 20, 448, 600, 600, false}));
  // After the saved layout is removed, the window goes back to the centred default of 736, 220.
  reset_layout(app, "settings");
  EXPECT_EQ(store->layouts.count("settings"), 0u);
  EXPECT_EQ(shell.window("settings")->position, (shell::Point{736, 220}));
}

TEST_F(Geometries, InterfaceScaleEnlargesUnplacedNote) {
  desk.views.with([&](auto& m) { m["reader-0"] = note(8); });
  make_window("reader-0", {1190, 145}, {400, 265});
  // 125 percent scales the unplaced 400 by 265 note to 500 by 331.25, rounded to 331, and sets its
  // zoom.
  apply_ui_scale(app, 125);
  EXPECT_EQ(shell.window("reader-0")->size, (shell::Size{500, 331}));
  EXPECT_EQ(shell.window("reader-0")->zoom, 1.25);
  EXPECT_EQ(ui_scale(app), 1.25);
}
