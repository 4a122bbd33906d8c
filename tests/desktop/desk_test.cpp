#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "desktop/desktop.hpp"
#include "main/app.hpp"

using namespace velmora;
using namespace velmora::desktop;

TEST(Desk, UiScaleDefaultsToOne) {
  Desk desk;
  main::App app;
  app.desk = &desk;
  const std::pair<double, double> cases[] = {{0.0, 1.0}, {-2.0, 1.0}, {std::nan(""), 1.0}, {1.25, 1.25}};
  for (auto [stored, expected] : cases) {
    desk.scale.with([&](double& s) { s = stored; });
    EXPECT_EQ(ui_scale(app), expected);
  }
}

TEST(Desk, ViewOfAnswersCopies) {
  Desk desk;
  main::App app;
  app.desk = &desk;
  EXPECT_FALSE(view_of(app, "panel"));
  desk.views.with([](auto& m) { m["reader-0"] = new_view("note"); });
  auto v = view_of(app, "reader-0");
  ASSERT_TRUE(v);
  v->id = 3;
  EXPECT_FALSE(view_of(app, "reader-0")->id);
  EXPECT_EQ(find_free_note_view(app)->first, "reader-0");
}

TEST(LockCheck, ReportsOrderViolations) {
  Desk desk;
  uint64_t before = lock_check::violations();
  {  // allowed: present, then compose -> views, then hover -> open
    std::lock_guard p(desk.present);
    auto c = desk.compose.lock();
    auto v = desk.views.lock();
  }
  {
    auto h = desk.hover.lock();
    auto o = desk.open.lock();
  }
  EXPECT_EQ(lock_check::violations(), before);
  // Without a handler (the program) every violation is logged with its locks.
  ::testing::internal::CaptureStderr();
  {
    auto v = desk.views.lock();
    auto o = desk.open.lock();  // views -> open is not allowed
  }
  EXPECT_EQ(lock_check::violations(), before + 1);
  {
    auto v = desk.views.lock();
    std::unique_lock p(desk.present, std::try_to_lock);  // checked like lock()
    EXPECT_TRUE(p.owns_lock());
  }
  EXPECT_EQ(lock_check::violations(), before + 2);
  std::thread([&] {
    std::lock_guard p(desk.present);
    std::lock_guard s(desk.sweep);  // sweep after present
  }).join();
  EXPECT_EQ(lock_check::violations(), before + 3);
  {
    auto v = desk.views.lock();
    lock_check::outside_call("shell");
  }
  EXPECT_EQ(lock_check::violations(), before + 4);
  EXPECT_EQ(lock_check::held_part_mutexes(), 0);
  const std::string log = ::testing::internal::GetCapturedStderr();
  for (const char* line : {"velmora: lock order: part mutex open taken while holding views\n",
                           "velmora: lock order: lock present taken while holding views\n",
                           "velmora: lock order: lock sweep taken while holding present\n",
                           "velmora: lock order: shell called while holding part mutex views\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "in:\n" << log;
  }
}
