#include "shell/gtk/page_load_watch.hpp"

#include <cstdio>

namespace velmora::shell::gtk {

namespace {

std::string seconds(std::chrono::milliseconds span) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(span.count()) / 1000.0);
  return text;
}

}  // namespace

PageLoadWatch::PageLoadWatch(Bounds bounds, Load load, Report report, GaveUp gave_up)
    : bounds_(bounds), load_(std::move(load)), report_(std::move(report)), gave_up_(std::move(gave_up)) {}

std::optional<std::string> PageLoadWatch::anchor() const { return anchor_; }

bool PageLoadWatch::loading(const Record& r) {
  return r.state == State::asked || r.state == State::started || r.state == State::committed;
}

PageLoadWatch::Record* PageLoadWatch::find(std::string_view label) {
  auto it = records_.find(label);
  return it == records_.end() ? nullptr : &it->second;
}

void PageLoadWatch::add(const std::string& label, Time now) {
  Record& r = records_[label];
  r = Record{};
  // A related view that commits a load before the first view has committed
  // its own sends the first view's load to a new web process, where it may
  // never start while the others stall with it; so later views wait.
  if (!anchor_) anchor_ = label;
  start(label, r, now, false);
}

void PageLoadWatch::start(const std::string& label, Record& r, Time now, bool again) {
  // A new window does not wait for an anchor whose page went and is not
  // loading again (it may stay so for long); a page loaded again after its
  // web process ended does, as at start: the anchor's own load comes soon.
  const Record* first = anchor_ ? find(*anchor_) : nullptr;
  if (first && first != &r && !first->committed && (again || first->state != State::gone)) {
    r.state = State::waiting;
    r.deadline = now + bounds_.no_progress;
    return;
  }
  begin(label, r, now);
}

void PageLoadWatch::remove(std::string_view label, Time now) {
  auto it = records_.find(label);
  if (it == records_.end()) return;
  records_.erase(it);
  if (anchor_ != label) return;
  // Later views relate to one that stays, a committed one if any.
  anchor_.reset();
  const Record* chosen = nullptr;
  for (const auto& [other, r] : records_) {
    if (chosen && (chosen->committed || !r.committed)) continue;
    anchor_ = other;
    chosen = &r;
  }
  release_waiting(now);
}

void PageLoadWatch::begin(const std::string& label, Record& r, Time now) {
  r.state = State::asked;
  r.deadline = now + bounds_.no_progress;
  load_(label, r.attempts++);
}

void PageLoadWatch::release_waiting(Time now) {
  for (auto& [label, r] : records_)
    if (r.state == State::waiting) begin(label, r, now);
}

void PageLoadWatch::step(std::string_view label, Step step, Time now) {
  Record* r = find(label);
  if (!r) return;
  if (step == Step::finished && r->ignore_finish) {
    r->ignore_finish = false;
    return;
  }
  // Steps of nothing the watch asked for (an error page) or of a page it no longer watches.
  if (!loading(*r)) return;
  if (step == Step::finished) {
    r->state = State::loaded;
    r->deadline.reset();
    return;
  }
  if (step == Step::committed) {
    r->committed = true;
    if (anchor_ == label) release_waiting(now);
  }
  r->state = step == Step::started ? State::started : State::committed;
  // A busy machine makes a load slow, not stuck: the bound counts from its last step.
  r->deadline = now + bounds_.no_progress;
}

void PageLoadWatch::failed(std::string_view label, std::string_view why, Time now) {
  Record* r = find(label);
  if (!r) return;
  r->ignore_finish = true;
  if (anchor_ == label) release_waiting(now);
  if (!loading(*r)) return;
  const std::string name(label);
  if (out_of_reloads(name, *r, "failed " + std::string(why))) return;
  report_("the page of window " + name + " failed to load (" + std::string(why) + "); loading it again");
  r->state = State::failed;
  r->deadline = now + bounds_.after_failure;
}

void PageLoadWatch::cancelled(std::string_view label) {
  if (Record* r = find(label)) r->ignore_finish = true;
}

void PageLoadWatch::gone(std::string_view label) {
  Record* r = find(label);
  if (!r) return;
  // A load of its own must commit again before the others follow it.
  *r = Record{};
  r->state = State::gone;
}

void PageLoadWatch::reload(std::string_view label, Time now) {
  Record* r = find(label);
  if (!r) return;
  *r = Record{};
  start(std::string(label), *r, now, true);
}

bool PageLoadWatch::out_of_reloads(const std::string& label, Record& r, const std::string& reached) {
  if (r.attempts <= bounds_.reloads) return false;
  r.state = State::given_up;
  r.deadline.reset();
  report_("the page of window " + label + " did not load (" + reached + "); giving up");
  if (gave_up_) gave_up_(label);
  return true;
}

void PageLoadWatch::overdue(const std::string& label, Record& r, Time now) {
  r.deadline.reset();
  switch (r.state) {
    case State::waiting:
      // The first view's load never committed: this one loads regardless.
      report_("the page of window " + label + " waited " + seconds(bounds_.no_progress) +
              " s for the first page; loading it now");
      begin(label, r, now);
      return;
    case State::failed:
      // Reported when it failed: after the pause, the next load.
      begin(label, r, now);
      return;
    case State::asked:
    case State::started:
    case State::committed: {
      const std::string reached = r.state == State::asked     ? "not started"
                                  : r.state == State::started ? "started"
                                                              : "committed";
      if (out_of_reloads(label, r, reached)) return;
      report_("the page of window " + label + " has not loaded: no progress for " + seconds(bounds_.no_progress) +
              " s (" + reached + "); loading it again");
      begin(label, r, now);
      return;
    }
    case State::loaded:
    case State::given_up:
    case State::gone:
      return;
  }
}

void PageLoadWatch::tick(Time now) {
  for (auto& [label, r] : records_)
    if (r.deadline && *r.deadline <= now) overdue(label, r, now);
}

std::optional<PageLoadWatch::Time> PageLoadWatch::next_deadline() const {
  std::optional<Time> next;
  for (const auto& [label, r] : records_)
    if (r.deadline && (!next || *r.deadline < *next)) next = r.deadline;
  return next;
}

bool PageLoadWatch::loaded(std::string_view label) const {
  auto it = records_.find(label);
  return it != records_.end() && it->second.state == State::loaded;
}

}  // namespace velmora::shell::gtk
