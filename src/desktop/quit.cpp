// Quitting: every editor saves and closes itself; the last one ends the
// program. A page that cannot answer does not hold the quit up.
#include <chrono>
#include <cstdio>

#include "desktop/internal.hpp"

namespace velmora::desktop {

using detail::desk;

namespace {

// A live page answers "shutdown" at once, with its save or its close; one
// silent for this long is taken as gone. A call of the page, while it waits
// for its answer (a slow save, begun before the quit or after) and when it
// gets it, renews the bound. Compose waits for its dictated words without a
// call: their transcription counts as a call under way, up to the dictation's
// own bound, and its end as the answer.
constexpr int kAnswerBoundMs = int(quit_answer_bound.count());

bool is_editor_view(const View& v, bool compose_open) {
  return (v.kind == "note" && v.id) || (v.kind == "compose" && compose_open);
}

// The windows that must save before the program ends. A page that never
// reported ready (still loading, or its load given up) was never shown and
// holds nothing to save.
std::vector<std::string> editors(main::App& app) {
  Desk& d = desk(app);
  const bool compose_open = detail::in_set(d.open, "compose");
  std::vector<std::string> out;
  {
    auto views = d.views.lock();
    for (const auto& [label, v] : *views)
      if (is_editor_view(v, compose_open)) out.push_back(label);
  }
  std::erase_if(out, [&](const std::string& label) { return !detail::has_appeared(app, label); });
  return out;
}

void exit_program(main::App& app) {
  lock_check::outside_call("quit");
  app.shell->quit(0);
}

void arm_answer_bound(main::App& app, const std::string& label, uint64_t ask);

void answer_due(main::App& app, const std::string& label, uint64_t ask) {
  Desk& d = desk(app);
  if (!d.quitting.load()) return;
  auto v = view_of(app, label);
  const bool editor = v && is_editor_view(*v, true);
  const bool dictating = editor && v->kind == "compose" && hooks(app).dictation_transcribing_within_hold();
  bool answering = false;
  {
    auto calls = d.page_calls.lock();
    auto it = calls->asked.find(label);
    if (it == calls->asked.end() || it->second.ask != ask) return;
    QuitAsk& q = it->second;
    const bool under_way = calls->under_way.contains(label);
    answering = editor && (under_way || q.steps != q.seen || dictating || q.dictating);
    if (answering) {
      q.seen = q.steps;
      q.dictating = dictating;
    } else {
      calls->asked.erase(it);
    }
  }
  if (answering) return arm_answer_bound(app, label, ask);
  if (!editor) return;
  // One write a line: pages taken as gone together write at once.
  const std::string line = "velmora: the page of window " + label + " did not answer the quit for " +
                           std::to_string(kAnswerBoundMs / 1000) + " s; it is taken as gone\n";
  std::fputs(line.c_str(), stderr);
  window_page_lost(app, label);
}

void arm_answer_bound(main::App& app, const std::string& label, uint64_t ask) {
  hooks(app).run_after(kAnswerBoundMs, [&app, label, ask] {
    detail::spawn(app, [&app, label, ask] { answer_due(app, label, ask); });
  });
}

}  // namespace

namespace detail {

void ask_to_save(main::App& app, const std::string& label) {
  Desk& d = desk(app);
  const uint64_t ask = d.quit_asks.fetch_add(1) + 1;
  d.page_calls.lock()->asked[label] = QuitAsk{.ask = ask};
  emit_quiet(app, label, "shutdown", "null");
  arm_answer_bound(app, label, ask);
}

}  // namespace detail

void shutdown(main::App& app) {
  if (desk(app).quitting.exchange(true)) return;
  auto labels = editors(app);
  if (labels.empty()) {
    exit_program(app);
    return;
  }
  for (const auto& label : labels) detail::ask_to_save(app, label);
}

void exit_when_editors_closed(main::App& app) {
  if (!desk(app).quitting.load() || !editors(app).empty()) return;
  exit_program(app);
}

void cancel_quit(main::App& app) {
  Desk& d = desk(app);
  d.quitting.store(false);
  d.page_calls.lock()->asked.clear();
}

void page_call_began(main::App& app, const std::string& label) {
  if (!app.desk) return;
  auto calls = app.desk->page_calls.lock();
  ++calls->under_way[label];
  if (auto it = calls->asked.find(label); it != calls->asked.end()) ++it->second.steps;
}

void page_call_ended(main::App& app, const std::string& label) {
  if (!app.desk) return;
  {
    auto calls = app.desk->page_calls.lock();
    auto count = calls->under_way.find(label);
    if (count == calls->under_way.end()) return;
    if (--count->second == 0) calls->under_way.erase(count);
    ++calls->answered;
    if (auto it = calls->asked.find(label); it != calls->asked.end()) ++it->second.steps;
  }
  app.desk->page_call_answered.notify_all();
}

std::vector<std::string> wait_for_page_calls(main::App& app, std::chrono::milliseconds bound) {
  if (!app.desk) return {};
  Desk& d = *app.desk;
  using Clock = std::chrono::steady_clock;
  auto calls = d.page_calls.lock();
  uint64_t answered = calls->answered;
  auto deadline = Clock::now() + bound;
  // As in the quit, each answer renews the bound: saves held up one behind
  // another are all waited for, and only a call that makes no headway is not.
  while (!calls->under_way.empty()) {
    if (calls->answered != answered) {
      answered = calls->answered;
      deadline = Clock::now() + bound;
    } else if (Clock::now() >= deadline) {
      break;
    }
    d.page_call_answered.wait_until(calls.guard(), deadline);
  }
  std::vector<std::string> left;
  for (const auto& [label, count] : calls->under_way) left.push_back(label);
  return left;
}

void window_page_lost(main::App& app, const std::string& label) {
  // The panel is only ever hidden.
  if (label == "panel" || !app.shell->has_window(label)) return;
  close_window_by_label(app, label, true);
  exit_when_editors_closed(app);
}

}  // namespace velmora::desktop
