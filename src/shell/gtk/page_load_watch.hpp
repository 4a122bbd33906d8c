#pragma once
// The watch over each window's first page load: which steps count, when a
// load that makes no progress or fails is loaded again and when that is
// given up, and which window every later web view relates to (so that all
// share one web process) and whose load the others wait for.
//
// Pure policy on the main thread: the shell feeds it the web views' load
// steps and the time, and carries out the loads it asks for; it calls
// tick() at next_deadline().
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::shell::gtk {

class PageLoadWatch {
 public:
  using Clock = std::chrono::steady_clock;
  using Time = Clock::time_point;

  struct Bounds {
    // A load that makes no step for this long is reported and loaded again.
    std::chrono::milliseconds no_progress{10000};
    // How often a page is loaded again, after no progress or a failure,
    // before the watch gives up on it.
    int reloads = 3;
    // The pause between a failed load and the next one.
    std::chrono::milliseconds after_failure{1000};
  };

  // Starts loading the window's page; `attempt` counts the loads begun before.
  using Load = std::function<void(const std::string& label, int attempt)>;
  // A line for the error stream, said on every build.
  using Report = std::function<void(const std::string& line)>;
  // The window's page will not load: the watch gave up on it.
  using GaveUp = std::function<void(const std::string& label)>;

  PageLoadWatch(Bounds bounds, Load load, Report report, GaveUp gave_up = nullptr);

  // The window whose web view a new window's view relates to; none for the first.
  std::optional<std::string> anchor() const;

  // A window was created: its page loads now, or once the anchor's load has
  // committed (at the latest after the no-progress bound).
  void add(const std::string& label, Time now);
  // A window is gone. When it was the anchor, a remaining window takes its
  // place (a committed one if any) and the loads waiting for it begin.
  void remove(std::string_view label, Time now);

  enum class Step { started, committed, finished };
  // The web view's load reached a step.
  void step(std::string_view label, Step step, Time now);
  // The web view's load failed: it is reported and, within the bounds,
  // loaded again after a pause. Nothing counts until then (an error page the
  // web view may load in its place), nor the finish that follows the failure.
  void failed(std::string_view label, std::string_view why, Time now);
  // The web view's load gave way to the next one; its finish is no step.
  void cancelled(std::string_view label);
  // The window's page ended with its web process: nothing is loaded, nor
  // watched, until it is loaded again.
  void gone(std::string_view label);
  // Loads a page that went with its web process again, with the reloads of
  // a new window. Another window's waits, as at creation, until the anchor's
  // page has committed a load again (at the latest the no-progress bound).
  // A window created meanwhile waits only for an anchor whose load is under way.
  void reload(std::string_view label, Time now);

  // Acts on every deadline reached by `now`.
  void tick(Time now);
  // The earliest deadline still to come, if any.
  std::optional<Time> next_deadline() const;

  // The window's page has loaded.
  bool loaded(std::string_view label) const;

 private:
  enum class State { waiting, asked, started, committed, failed, loaded, given_up, gone };
  struct Record {
    State state = State::waiting;
    bool committed = false;  // its page's load has committed at least once
    bool ignore_finish = false;  // the next finish ends a load that failed or gave way
    int attempts = 0;
    std::optional<Time> deadline;
  };

  static bool loading(const Record& r);  // a load it asked for is under way
  Record* find(std::string_view label);
  // Begins, or waits for the anchor; `again`: a page that went is loaded again.
  void start(const std::string& label, Record& r, Time now, bool again);
  void begin(const std::string& label, Record& r, Time now);
  void release_waiting(Time now);
  void overdue(const std::string& label, Record& r, Time now);
  bool out_of_reloads(const std::string& label, Record& r, const std::string& reached);

  Bounds bounds_;
  Load load_;
  Report report_;
  GaveUp gave_up_;
  std::map<std::string, Record, std::less<>> records_;
  std::optional<std::string> anchor_;
};

}  // namespace velmora::shell::gtk
