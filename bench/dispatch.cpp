// The dispatch path in process: request JSON text in, route, store, reply JSON
// text out, for "list" (a page of 64 rows) and "save", beside the store call
// alone (list*: through route_op's JSON value, then dumped). Prints the median and the 99th percentile of each and the router's
// share over the store's own time at the median.
//
//   bench_dispatch [--short]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "../tests/support/test_core.hpp"
#include "commands/router.hpp"
#include "commands/web_commands.hpp"
#include "util/json_args.hpp"

using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

struct Figures {
  double median_us;
  double p99_us;
};

Figures figures(std::vector<double>& samples) {
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2], samples[std::min(samples.size() - 1, samples.size() * 99 / 100)]};
}

// Times `a` and `b` in alternation, so both meet the same machine load and
// the same state of the database.
template <class A, class B>
std::pair<Figures, Figures> measure(int rounds, A&& a, B&& b) {
  for (int i = 0; i < rounds / 10 + 1; ++i) a(), b();  // warm caches and statements
  std::vector<double> sa, sb;
  sa.reserve(rounds);
  sb.reserve(rounds);
  auto time = [](auto& f) {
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
  std::printf("%-6s dispatch median %8.1f us  p99 %8.1f us | store alone median %8.1f us  p99 %8.1f us | overhead %5.1f %%\n",
              name, routed.median_us, routed.p99_us, store.median_us, store.p99_us, overhead);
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
  return 0;
}
