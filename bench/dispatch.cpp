// The dispatch path in process: request JSON text in, route, store, reply JSON
// text out, for "list" (a page of 64 rows) and "save", beside the store call
// alone (list*: through route_op's JSON value, then dumped). Prints the median,
// the 99th percentile and the maximum of each and the router's share over the
// store's own time at the median. Then the first page and a one-letter search
// on a board of notes of realistic length (bench/support/corpus).
//
//   bench_dispatch [--short]    (--short: fewer rounds, 2,000 instead of 100,000 realistic notes)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "../tests/support/test_core.hpp"
#include "corpus.hpp"
#include "commands/router.hpp"
#include "commands/web_commands.hpp"
#include "util/json_args.hpp"

using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

struct Figures {
  double median_us;
  double p99_us;
  double max_us;
};

Figures figures(std::vector<double>& samples) {
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2], samples[std::min(samples.size() - 1, samples.size() * 99 / 100)],
          samples.back()};
}

// Times `a` and `b` in alternation, so both meet the same machine load and
// the same state of the database.
// `prepare` runs, untimed, before each timed call.
template <class A, class B>
std::pair<Figures, Figures> measure(int rounds, A&& a, B&& b, const std::function<void()>& prepare = [] {}) {
  for (int i = 0; i < rounds / 10 + 1; ++i) a(), b();  // warm caches and statements
  std::vector<double> sa, sb;
  sa.reserve(rounds);
  sb.reserve(rounds);
  auto time = [&prepare](auto& f) {
    prepare();
    auto start = Clock::now();
    f();
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
  };
  for (int i = 0; i < rounds; ++i) {
    sa.push_back(time(a));
    sb.push_back(time(b));
  }
  return {figures(sa), figures(sb)};
}

// What the `dispatch` command does around the router: read the request text,
// route, serialise the reply.
std::string dispatch(velmora::main::App& app, const std::string& label, const std::string& request_text) {
  auto request = velmora::commands::read_dispatch_request(request_text);
  return velmora::commands::route_op_text(app, label, request.op, request.args);
}

void report(const char* name, Figures routed, Figures store) {
  double overhead = (routed.median_us - store.median_us) / store.median_us * 100.0;
  std::printf(
      "%-17s dispatch median %8.1f us  p99 %8.1f us  max %8.1f us | store alone median %8.1f us  p99 %8.1f us | "
      "overhead %5.1f %%\n",
      name, routed.median_us, routed.p99_us, routed.max_us, store.median_us, store.p99_us, overhead);
}

}  // namespace

int main(int argc, char** argv) {
  bool quick = argc > 1 && std::string(argv[1]) == "--short";
  int rounds = quick ? 200 : 2000;
  velmora::testing::TestCore core;
  auto& store = core.store();

  // A board with more notes than a page, with text the search and the
  // excerpts have to walk.
  std::string body(600, 'x');
  for (int i = 0; i < 300; ++i) {
    velmora::store::Edit edit;
    edit.title = "Notiz " + std::to_string(i);
    edit.body = body;
    edit.source = "typed";
    velmora::store::save_note(store, edit, false);
  }

  const std::string list_request = R"({"op":"list","args":{"archived":false,"query":"","offset":0,"limit":64}})";
  auto [list_routed, list_store] = measure(
      rounds, [&] { dispatch(core.app, "panel", list_request); },
      [&] { velmora::store::list_notes(store, false, "", 0, 64); });
  report("list", list_routed, list_store);
  // The same through the value form of the router, dumped afterwards.
  auto [list_value, list_store_again] = measure(
      rounds,
      [&] {
        auto request = velmora::commands::read_dispatch_request(list_request);
        velmora::util::json_args::dump(velmora::commands::route_op(core.app, "panel", request.op, request.args));
      },
      [&] { velmora::store::list_notes(store, false, "", 0, 64); });
  report("list*", list_value, list_store_again);
  int64_t revision = velmora::store::load_note(store, 1).revision;
  auto save_request = [&](int64_t rev) {
    return R"({"op":"save","args":{"id":1,"title":"Notiz 1","body":")" + body + std::to_string(rev) +
           R"(","draft":false,"source":"typed","images":[],"revision":)" + std::to_string(rev) + "}}";
  };
  auto [save_routed, save_store] = measure(
      rounds, [&] { revision = json::parse(dispatch(core.app, "reader-0", save_request(revision)))["revision"]; },
      [&] {
    velmora::store::Edit edit;
    edit.id = 1;
    edit.title = "Notiz 1";
    edit.body = body + std::to_string(revision);
    edit.source = "typed";
    edit.revision = revision;
    revision = velmora::store::save_note(store, edit, false).revision;
  });
  report("save", save_routed, save_store);

  const int realistic = quick ? 2000 : 100000;
  velmora::testing::TestCore big;
  velmora::bench::fill_with_corpus(big.store(), realistic);
  std::printf("%d notes of realistic length:\n", realistic);
  // A save ahead of a list: the panel asks for the page again after every change.
  int64_t big_revision = velmora::store::load_note(big.store(), 1).revision;
  auto save_first_note = [&] {
    velmora::store::Edit edit;
    edit.id = 1;
    edit.title = "Notiz";
    edit.body = "geändert " + std::to_string(big_revision);
    edit.source = "typed";
    edit.revision = big_revision;
    big_revision = velmora::store::save_note(big.store(), edit, false).revision;
  };
  struct Case {
    const char* name;
    const char* query;
    bool after_save;
  };
  for (const Case& c : {Case{"list", "", false}, Case{"list after a save", "", true}, Case{"search d", "d", false},
                        Case{"search und", "und", false}, Case{"search vers", "vers", false}}) {
    const std::string request =
        std::string(R"({"op":"list","args":{"archived":false,"query":")") + c.query + R"(","offset":0,"limit":64}})";
    auto [routed, alone] = measure(
        quick ? 40 : 100, [&] { dispatch(big.app, "panel", request); },
        [&] { velmora::store::list_notes(big.store(), false, c.query, 0, 64); },
        c.after_save ? std::function<void()>(save_first_note) : [] {});
    report(c.name, routed, alone);
  }
  return 0;
}
