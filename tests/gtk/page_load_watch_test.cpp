#include "shell/gtk/page_load_watch.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velmora::shell::gtk {
namespace {

using Step = PageLoadWatch::Step;

// One thing that happens to the watch, at a time in ms from the start.
struct Event {
  enum Kind { add, remove, started, committed, finished, failed, cancelled, gone, reload, tick } kind;
  std::string label;
  int at = 0;
  std::string why;
};

Event add(std::string label, int at) { return {Event::add, std::move(label), at, {}}; }
Event remove(std::string label, int at) { return {Event::remove, std::move(label), at, {}}; }
Event started(std::string label, int at) { return {Event::started, std::move(label), at, {}}; }
Event committed(std::string label, int at) { return {Event::committed, std::move(label), at, {}}; }
Event finished(std::string label, int at) { return {Event::finished, std::move(label), at, {}}; }
Event failed(std::string label, int at, std::string why) { return {Event::failed, std::move(label), at, std::move(why)}; }
Event cancelled(std::string label, int at) { return {Event::cancelled, std::move(label), at, {}}; }
Event gone(std::string label, int at) { return {Event::gone, std::move(label), at, {}}; }
Event reload(std::string label, int at) { return {Event::reload, std::move(label), at, {}}; }
Event tick(int at) { return {Event::tick, {}, at, {}}; }

// A whole load: started, committed, finished at the same moment.
std::vector<Event> loads_at(const std::string& label, int at) {
  return {started(label, at), committed(label, at), finished(label, at)};
}

struct Case {
  const char* name;
  std::vector<std::vector<Event>> script;
  std::vector<std::string> loads;    // "label#attempt@ms", in order
  std::vector<std::string> reports;  // in order
  std::set<std::string> loaded;
  std::optional<std::string> anchor;
};

const std::string lost = "no progress for 10 s (not started); loading it again";
const std::string failure = "velmora://localhost/index.html: Die Seite fehlt";

const Case cases[] = {
    {"a load that reaches every step counts once it finishes",
     {{add("panel", 0), started("panel", 100), committed("panel", 200), finished("panel", 300), tick(60000)}},
     {"panel#0@0"},
     {},
     {"panel"},
     "panel"},
    {"a slow load is not stuck: the bound counts from its last step",
     {{add("panel", 0), started("panel", 9000), tick(10000), committed("panel", 18000), tick(19000),
       finished("panel", 27000), tick(60000)}},
     {"panel#0@0"},
     {},
     {"panel"},
     "panel"},
    {"a load that never starts is loaded again",
     {{add("panel", 0), tick(9999), tick(10000)}, loads_at("panel", 10100), {tick(60000)}},
     {"panel#0@0", "panel#1@10000"},
     {"the page of window panel has not loaded: " + lost},
     {"panel"},
     "panel"},
    {"a load stuck after it committed is loaded again",
     {{add("panel", 0), started("panel", 1), committed("panel", 2), tick(10002)}, loads_at("panel", 10003)},
     {"panel#0@0", "panel#1@10002"},
     {"the page of window panel has not loaded: no progress for 10 s (committed); loading it again"},
     {"panel"},
     "panel"},
    {"a page that never loads is given up after three reloads",
     {{add("panel", 0), tick(10000), tick(20000), tick(30000), tick(40000), tick(90000)}},
     {"panel#0@0", "panel#1@10000", "panel#2@20000", "panel#3@30000"},
     {"the page of window panel has not loaded: " + lost, "the page of window panel has not loaded: " + lost,
      "the page of window panel has not loaded: " + lost,
      "the page of window panel did not load (not started); giving up"},
     {},
     "panel"},
    {"later views wait for the first view's load to commit",
     {{add("panel", 0), add("compose", 1), add("reader-0", 2), started("panel", 3), committed("panel", 4),
       add("reader-1", 5)}},
     {"panel#0@0", "compose#0@4", "reader-0#0@4", "reader-1#0@5"},
     {},
     {},
     "panel"},
    {"a later view waits for the first view's commit at most the bound",
     {{add("panel", 0), add("compose", 5000), tick(10000), tick(15000)}},
     {"panel#0@0", "panel#1@10000", "compose#0@15000"},
     {"the page of window panel has not loaded: " + lost,
      "the page of window compose waited 10 s for the first page; loading it now"},
     {},
     "panel"},
    {"when the first window goes, a committed one takes its place and the waiting views load",
     {{add("panel", 0), add("reader-1", 1), tick(10001), started("reader-1", 10002), committed("reader-1", 10002),
       add("compose", 10003), remove("panel", 10004)}},
     {"panel#0@0", "panel#1@10001", "reader-1#0@10001", "compose#0@10004"},
     {"the page of window panel has not loaded: " + lost,
      "the page of window reader-1 waited 10 s for the first page; loading it now"},
     {},
     "reader-1"},
    {"the first window's failed load lets the waiting views load",
     {{add("panel", 0), add("compose", 1), started("panel", 2), failed("panel", 3, failure), finished("panel", 3)}},
     {"panel#0@0", "compose#0@3"},
     {"the page of window panel failed to load (" + failure + "); loading it again"},
     {},
     "panel"},
    {"a failed load is reported and loaded again; the error page never counts",
     {{add("panel", 0), started("panel", 1), failed("panel", 2, failure), finished("panel", 2)},
      loads_at("panel", 3),
      {tick(1001), tick(1002)},
      loads_at("panel", 1500)},
     {"panel#0@0", "panel#1@1002"},
     {"the page of window panel failed to load (" + failure + "); loading it again"},
     {"panel"},
     "panel"},
    {"a page that fails every time is given up after three reloads",
     {{add("panel", 0), failed("panel", 1, failure), finished("panel", 1), tick(1001), failed("panel", 1002, failure),
       finished("panel", 1002), tick(2002), failed("panel", 2003, failure), finished("panel", 2003), tick(3003),
       failed("panel", 3004, failure), finished("panel", 3004)},
      loads_at("panel", 3005),
      {tick(90000)}},
     {"panel#0@0", "panel#1@1001", "panel#2@2002", "panel#3@3003"},
     {"the page of window panel failed to load (" + failure + "); loading it again",
      "the page of window panel failed to load (" + failure + "); loading it again",
      "the page of window panel failed to load (" + failure + "); loading it again",
      "the page of window panel did not load (failed " + failure + "); giving up"},
     {},
     "panel"},
    {"the finish of a load that gave way to the next is no step",
     {{add("panel", 0), tick(10000), cancelled("panel", 10001), finished("panel", 10001), tick(20000)},
      loads_at("panel", 20001)},
     {"panel#0@0", "panel#1@10000", "panel#2@20000"},
     {"the page of window panel has not loaded: " + lost, "the page of window panel has not loaded: " + lost},
     {"panel"},
     "panel"},
    {"a page whose web process ended is not watched until it is loaded again, with reloads anew",
     {{add("panel", 0), tick(10000), tick(20000)},
      loads_at("panel", 20001),
      {gone("panel", 30000), tick(90000), reload("panel", 90001), tick(100001)},
      loads_at("panel", 100002)},
     {"panel#0@0", "panel#1@10000", "panel#2@20000", "panel#0@90001", "panel#1@100001"},
     {"the page of window panel has not loaded: " + lost, "the page of window panel has not loaded: " + lost,
      "the page of window panel has not loaded: " + lost},
     {"panel"},
     "panel"},
    {"pages loaded again after their web process ended wait for the first window's load to commit",
     {{add("panel", 0)},
      loads_at("panel", 1),
      {add("reader-0", 2)},
      loads_at("reader-0", 3),
      {gone("reader-0", 10), gone("panel", 10), reload("reader-0", 20), reload("panel", 21), started("panel", 22),
       committed("panel", 23)},
      loads_at("reader-0", 24),
      {finished("panel", 25)}},
     {"panel#0@0", "reader-0#0@2", "panel#0@21", "reader-0#0@23"},
     {},
     {"panel", "reader-0"},
     "panel"},
    {"a page loaded again waits at most the bound for a first window that stays gone; a new one does not wait",
     {{add("panel", 0)},
      loads_at("panel", 1),
      {add("reader-0", 2)},
      loads_at("reader-0", 3),
      {gone("reader-0", 10), gone("panel", 10), reload("reader-0", 20), add("reader-1", 30), tick(10020)}},
     {"panel#0@0", "reader-0#0@2", "reader-1#0@30", "reader-0#0@10020"},
     {"the page of window reader-0 waited 10 s for the first page; loading it now"},
     {},
     "panel"},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class PageLoadWatchTest : public testing::TestWithParam<Case> {};

TEST_P(PageLoadWatchTest, Script) {
  const Case& c = GetParam();
  const PageLoadWatch::Time start{};
  int now = 0;
  std::vector<std::string> loads, reports, given_up;
  PageLoadWatch watch(
      PageLoadWatch::Bounds{std::chrono::milliseconds(10000), 3, std::chrono::milliseconds(1000)},
      [&](const std::string& label, int attempt) {
        loads.push_back(label + "#" + std::to_string(attempt) + "@" + std::to_string(now));
      },
      [&](const std::string& line) { reports.push_back(line); },
      [&](const std::string& label) { given_up.push_back(label); });
  EXPECT_EQ(watch.anchor(), std::nullopt);
  std::set<std::string> labels;
  for (const auto& part : c.script) {
    for (const Event& e : part) {
      ASSERT_GE(e.at, now) << "the script goes back in time";
      now = e.at;
      const auto at = start + std::chrono::milliseconds(e.at);
      switch (e.kind) {
        case Event::add: watch.add(e.label, at); labels.insert(e.label); break;
        case Event::remove: watch.remove(e.label, at); labels.erase(e.label); break;
        case Event::started: watch.step(e.label, Step::started, at); break;
        case Event::committed: watch.step(e.label, Step::committed, at); break;
        case Event::finished: watch.step(e.label, Step::finished, at); break;
        case Event::failed: watch.failed(e.label, e.why, at); break;
        case Event::cancelled: watch.cancelled(e.label); break;
        case Event::gone: watch.gone(e.label); break;
        case Event::reload: watch.reload(e.label, at); break;
        case Event::tick: watch.tick(at); break;
      }
    }
  }
  EXPECT_EQ(loads, c.loads);
  EXPECT_EQ(reports, c.reports);
  // The shell hears of each window given up, once, as the error stream does.
  std::vector<std::string> reported_given_up;
  for (const auto& line : c.reports)
    if (line.ends_with("giving up")) reported_given_up.push_back(line.substr(19, line.find(' ', 19) - 19));
  EXPECT_EQ(given_up, reported_given_up);
  std::set<std::string> loaded;
  for (const auto& label : labels)
    if (watch.loaded(label)) loaded.insert(label);
  EXPECT_EQ(loaded, c.loaded);
  EXPECT_EQ(watch.anchor(), c.anchor);
  // Once every window has loaded or been given up, nothing is left to wake for.
  const bool settled = loaded == labels || (!c.reports.empty() && c.reports.back().ends_with("giving up"));
  if (settled) {
    EXPECT_EQ(watch.next_deadline(), std::nullopt);
  }
}

INSTANTIATE_TEST_SUITE_P(Steps, PageLoadWatchTest, testing::ValuesIn(cases), [](const auto& info) {
  std::string name;
  for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
});

}  // namespace
}  // namespace velmora::shell::gtk
