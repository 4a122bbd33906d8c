// The native layer's pure rules: grip pixels and place, slide steps,
// snapping, which active window counts as full screen, corner radii, the
// loading progress.
#include <gtest/gtest.h>

#include "glass/glass.hpp"
#include "native/geometry.hpp"
#include "native/loading.hpp"

namespace velmora::native {
namespace {

using shell::ActiveWindow;
using shell::Rect;
using shell::WorkArea;

uint32_t alpha(const std::vector<uint32_t>& px, int32_t w, int32_t x, int32_t y) {
  return px[size_t(y) * size_t(w) + size_t(x)] >> 24;
}

TEST(GripPixels, BarColumnsCornersAndOpacity) {
  struct Case {
    int32_t w, h;
    double g;
    int32_t x, y;
    uint32_t alpha;
  };
  const Case cases[] = {
      {12, 113, 0.5, 6, 56, 21},    // the bar's first column at 50 %: 42 × 0.5
      {12, 113, 1.0, 6, 56, 42},    // at 100 %
      {12, 113, 1.0, 5, 56, 1},     // left of the 6 px bar: invisible but there
      {12, 113, 1.0, 0, 0, 1},
      {12, 113, 1.0, 8, 56, 89},    // the centre mark on column 2 of the bar
      {12, 113, 1.0, 8, 30, 27},    // gradient: 33 − 23 × 30 / 113, outside the mark
      {12, 113, 1.0, 11, 0, 42},    // first row
      {12, 113, 1.0, 6, 0, 1},      // outside the rounded inner corner
      {12, 113, 0.0, 8, 56, 1},     // opacity 0: all alpha 1
      {24, 226, 1.0, 12, 113, 42},  // twice the size: 12 px bar
  };
  for (const auto& c : cases) {
    auto px = draw_grip(c.w, c.h, c.g, std::nullopt);
    ASSERT_EQ(px.size(), size_t(c.w) * size_t(c.h));
    EXPECT_EQ(alpha(px, c.w, c.x, c.y), c.alpha) << c.w << "x" << c.h << " g " << c.g << " at " << c.x << "," << c.y;
    EXPECT_EQ(px[0] & 0x00ffffffu, 0u);
  }
  auto bar = draw_grip(12, 113, 1.0, std::nullopt)[56 * 12 + 6];
  EXPECT_EQ(bar, 42u * 0x01010101u);  // white, premultiplied
  EXPECT_TRUE(draw_grip(0, 113, 1, std::nullopt).empty());
  EXPECT_TRUE(draw_grip(161, 113, 1, std::nullopt).empty());
  EXPECT_TRUE(draw_grip(12, 1501, 1, std::nullopt).empty());
}

TEST(GripPixels, TheSweepBandBrightensItsRows) {
  // At t = 0.5 the band sits at 153 × 0.5 − 20 = 56.5 design rows.
  auto still = draw_grip(12, 113, 1.0, std::nullopt);
  auto sweep = draw_grip(12, 113, 1.0, 0.5);
  EXPECT_GT(alpha(sweep, 12, 7, 56), alpha(still, 12, 7, 56) + 100);
  EXPECT_EQ(alpha(sweep, 12, 7, 100), alpha(still, 12, 7, 100));
}

TEST(GripPlace, RightEdgeOfTheWorkAreaAndNarrowedByThePanel) {
  const WorkArea work{1.0, 0, 0, 1920, 1040};
  EXPECT_EQ(grip_rect(work, std::nullopt), (Rect{1908, 94, 12, 113}));
  EXPECT_EQ(grip_rect(WorkArea{1.5, 0, 0, 1920, 1040}, std::nullopt), (Rect{1902, 94, 18, 170}));
  EXPECT_EQ(grip_rect(work, 1910), (Rect{1910, 94, 10, 113}));  // the gap to the panel
  EXPECT_EQ(grip_rect(work, 1919), (Rect{1919, 94, 1, 113}));   // at least 1
  EXPECT_EQ(grip_rect(work, 1800), (Rect{1904, 94, 16, 113}));  // at most ceil(16 × scale)
}

TEST(Slide, OffsetsProgressAndFade) {
  const struct {
    double p;
    int32_t offset;
  } offsets[] = {{0, 300}, {0.5, 38}, {1, 0}, {0.1, 219}};
  for (const auto& c : offsets) EXPECT_EQ(slide_offset(c.p, 300), c.offset) << c.p;
  EXPECT_DOUBLE_EQ(slide_progress(0, true, 0.12), 0.5);
  EXPECT_DOUBLE_EQ(slide_progress(0.5, true, 0.12), 1.0);  // turned at 0.5: done after 0.12 s
  EXPECT_DOUBLE_EQ(slide_progress(0.5, false, 0.12), 0.0);
  EXPECT_DOUBLE_EQ(slide_progress(1, true, 5), 1.0);
  EXPECT_EQ(grip_fade(0), 255);
  EXPECT_EQ(grip_fade(0.25), 128);
  EXPECT_EQ(grip_fade(0.5), 0);
  EXPECT_EQ(grip_fade(1), 0);
}

TEST(Drag, ClampAndSnapToTheWorkArea) {
  const WorkArea work{1.0, 0, 0, 1920, 1040};
  const struct {
    Rect proposal;
    shell::Point at;
  } cases[] = {
      {{7, 100, 400, 265}, {0, 100}},             // 7 px from the left edge snaps
      {{8, 100, 400, 265}, {8, 100}},             // 8 px stays
      {{1513, 100, 400, 265}, {1520, 100}},       // 7 px from the right edge
      {{500, 768, 400, 265}, {500, 775}},         // bottom edge
      {{-50, -20, 400, 265}, {0, 0}},             // never past the work area
      {{2000, 2000, 400, 265}, {1520, 775}},
      {{300, 300, 2500, 1200}, {0, 0}},           // larger than the work area: pinned left and top
  };
  for (const auto& c : cases)
    EXPECT_EQ(snap_move(work, c.proposal), c.at) << c.proposal.x << "," << c.proposal.y;
  // The snap distance follows the DPI: 12 px at 150 %.
  EXPECT_EQ(snap_move(WorkArea{1.5, 0, 0, 1920, 1040}, {11, 100, 400, 265}), (shell::Point{0, 100}));
}

TEST(FullScreen, WhichActiveWindowCoversItsMonitor) {
  const WorkArea monitor{1.0, 0, 0, 1920, 1080};
  const Rect whole{0, 0, 1920, 1080};
  const Rect part{100, 100, 800, 600};
  auto window = [](Rect frame, Rect client, bool framed) {
    ActiveWindow a;
    a.id = 7;
    a.frame = frame;
    a.client = client;
    a.framed = framed;
    a.monitor = 1;
    return a;
  };
  struct Case {
    const char* name;
    ActiveWindow a;
    bool fullscreen;
  };
  std::vector<Case> cases;
  cases.push_back({"borderless covering", window(whole, whole, false), true});
  cases.push_back({"borderless part", window(part, part, false), false});
  auto state = window(part, part, true);
  state.fullscreen = true;
  cases.push_back({"full-screen state", state, true});
  auto maximized = window(whole, Rect{0, 20, 1920, 1060}, true);
  maximized.maximized = true;
  cases.push_back({"maximised with a caption", maximized, false});
  cases.push_back({"captioned, frame larger than the monitor", window(Rect{-5, -25, 1930, 1110}, whole, true), true});
  auto own = window(whole, whole, false);
  own.own = true;
  cases.push_back({"own window", own, false});
  auto ours = window(whole, whole, false);
  ours.label = "note-1";
  cases.push_back({"one of our windows", ours, false});
  auto desk = window(whole, whole, false);
  desk.desktop = true;
  cases.push_back({"the desktop", desk, false});
  auto dock = window(whole, whole, false);
  dock.dock = true;
  cases.push_back({"a dock", dock, false});
  auto none = window(whole, whole, false);
  none.id = 0;
  cases.push_back({"no active window", none, false});
  for (const auto& c : cases) EXPECT_EQ(is_fullscreen(c.a, monitor), c.fullscreen) << c.name;
}

TEST(GlassCorners, RadiusByKindSizeDpiAndScale) {
  const struct {
    const char* kind;
    int32_t w, h;
    double dpi, scale;
    float radius;
  } cases[] = {
      {"panel", 300, 884, 1, 1, 22},
      {"preview", 620, 460, 1, 1, 18},
      {"preview", 930, 690, 1.5, 1, 27},
      {"note", 400, 120, 1, 1, 14},  // under 150 logical rows
      {"note", 400, 149, 1, 1, 14},
      {"note", 400, 150, 1, 1, 22},
      {"note", 600, 225, 1.5, 1, 33},  // 150 logical at 150 %
      {"compose", 380, 264, 1, 1.25, 27.5},
      {"about", 30, 20, 1, 1, 10},  // capped at half the short side
  };
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(glass::corner_radius(c.kind, c.w, c.h, c.dpi, c.scale), c.radius) << c.kind << " " << c.w << "x" << c.h;
}

TEST(GlassCorners, RegionSpansTheRoundedRectangleAndItsSlide) {
  auto spans = glass::rounded_region(100, 50, 10, false, 0);
  ASSERT_FALSE(spans.empty());
  int32_t rows = 0, left = 100, right = 0;
  for (const auto& s : spans) {
    rows += s.h;
    left = std::min(left, s.x);
    right = std::max(right, s.x + s.w);
  }
  EXPECT_EQ(rows, 50);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(right, 100);
  EXPECT_GT(spans.front().x, 5);  // the top row is inset by the corner
  EXPECT_EQ(spans.front().y, 0);
  // Shifted by a slide: starts at the offset and is cut at the window's edge.
  for (const auto& s : glass::rounded_region(100, 50, 10, false, 60)) {
    EXPECT_GE(s.x, 60);
    EXPECT_LE(s.x + s.w, 100);
  }
  // With a backdrop visual the region's corners are 2 px tighter.
  EXPECT_LT(glass::rounded_region(100, 50, 10, true, 0).front().x, spans.front().x);
  // A window resized from its lower corners keeps them inside its shape.
  EXPECT_GT(spans.back().x, 0);
  auto square = glass::rounded_region(100, 50, 10, false, 0, true);
  EXPECT_EQ(square.back().x, 0);
  EXPECT_EQ(square.back().w, 100);
  EXPECT_EQ(square.back().y + square.back().h, 50);
  EXPECT_EQ(square.front().x, spans.front().x);
}

TEST(Loading, ProgressOverReadyReports) {
  LoadingProgress p(0);
  EXPECT_DOUBLE_EQ(p.target(), 0.04);
  p.report(WindowKey{0, 0}, 1);  // before the start message: nothing expected yet
  p.start(expected_windows({}), 10);
  EXPECT_NEAR(p.target(), 1.0 / 3, 1e-9);
  p.report(*window_key("note", 5), 20);  // not expected: no move
  EXPECT_NEAR(p.target(), 1.0 / 3, 1e-9);
  p.report(*window_key("panel", std::nullopt), 30);
  EXPECT_NEAR(p.target(), 2.0 / 3, 1e-9);
  EXPECT_FALSE(p.finished(30));
  p.report(*window_key("compose", std::nullopt), 40);
  EXPECT_DOUBLE_EQ(p.target(), 1.0);
  EXPECT_TRUE(p.finished(40));
  EXPECT_FALSE(window_key("note", std::nullopt));
  EXPECT_FALSE(window_key("menu", std::nullopt));
  // The shown bar closes 35 % of the gap per step.
  LoadingProgress q(0);
  q.start({WindowKey{0, 0}}, 0);
  ASSERT_TRUE(q.animate());
  EXPECT_NEAR(q.shown(), 0.04 + (0.5 - 0.04) * 0.35, 1e-9);
}

TEST(Loading, TwentySecondsWithoutProgressEnd_ItAndAStrayReportDoesNotCount) {
  LoadingProgress p(0);
  p.start(expected_windows({7}), 0);
  p.report(WindowKey{2, 8}, 15'000'000);  // another note: not progress
  EXPECT_FALSE(p.finished(20'000'000));
  EXPECT_TRUE(p.finished(20'000'001));
  LoadingProgress never(0);  // no start message at all
  EXPECT_TRUE(never.finished(20'000'001));
}

TEST(Hint, OpacityFadesInAndOut) {
  EXPECT_DOUBLE_EQ(hint_opacity(0, true), 0);
  EXPECT_NEAR(hint_opacity(0.09, true), 127.0 / 255, 1e-9);
  EXPECT_DOUBLE_EQ(hint_opacity(3, true), 1);
  EXPECT_NEAR(hint_opacity(5.89, true), 127.0 / 255, 1e-9);
  EXPECT_DOUBLE_EQ(hint_opacity(6, true), 0);
  EXPECT_DOUBLE_EQ(hint_opacity(0, false), 1);
}

TEST(Language, FromTheEnvironment) {
  std::map<std::string, std::string> env;
  auto get = [&](const char* n) -> const char* {
    auto it = env.find(n);
    return it == env.end() ? nullptr : it->second.c_str();
  };
  EXPECT_EQ(environment_language(get), "en");
  env["LANG"] = "fr_CH.UTF-8";
  EXPECT_EQ(environment_language(get), "fr");
  env["LC_MESSAGES"] = "it_IT";
  EXPECT_EQ(environment_language(get), "it");
  env["LC_ALL"] = "de_DE";
  EXPECT_EQ(environment_language(get), "de");
  env["LC_ALL"] = "C";
  EXPECT_EQ(environment_language(get), "en");
}

}  // namespace
}  // namespace velmora::native
